#pragma once

// Helpers of the file-access, lock and multi-process tests: a scratch
// folder, small tables, child processes and a look at the locks of a file
// from a process of its own.

#include "test_support.h"
#include "storage/dbf_table_file.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace korbal::locktest {

//! A fresh folder, removed with everything in it at the end of the test.
using ScratchDir = test::TempDir;

//! Field list of the tables of these tests: who wrote the record, its
//! sequence number, and a text derived from both (see recordText).
inline constexpr const char* SubscriberFields = "WRITER:N:4,SEQ:N:6,TEXT:C:40";

//! The TEXT field of the record that `writer` wrote as number `seq`.
std::string recordText(int writer, int seq);

//! Appends the record `writer` writes as number `seq`.
void appendSubscriber(DbfTableFile& table, int writer, int seq);

//! Creates a table of SubscriberFields holding `records` records written by
//! writer 0, numbered 1..records.
void makeSubscriberTable(const std::string& path, int records);

//! The record count stored in the header of a table file.
std::uint32_t headerRecordCount(const std::string& path);

std::int64_t fileSizeOf(const std::string& path);

//! A one-way signal between two processes: a pipe on which one side writes
//! a byte and the other waits for it.
class Signal {
public:
    Signal();
    ~Signal();
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    void post();
    //! False when the other side closed the pipe without posting.
    bool wait();
    //! Keeps only the end this process uses after a fork.
    void keepWriteEnd();
    void keepReadEnd();

private:
    int m_fd[2] = {-1, -1};
};

//! A forked child running `body`; its return value is the exit status. The
//! child leaves with _exit (no at-exit handler of the test program runs), and
//! an exception leaving `body` gives status 100.
class Child {
public:
    explicit Child(const std::function<int()>& body);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    //! The exit status, or -1 when the child did not exit normally.
    int wait();
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_status = -1;
    bool m_waited = false;
};

//! Runs `body` in a child process and returns its exit status.
int runInChild(const std::function<int()>& body);

//! What another process learns with F_OFD_GETLK about a write lock on one
//! range of a file: the first conflicting lock, if any.
struct LockProbe {
    bool locked = false;
    std::int64_t start = 0;
    std::int64_t length = 0;
};

//! Asks, from a child process with a descriptor of its own, about each of
//! `ranges` (offset, length).
std::vector<LockProbe> probeLocks(const std::string& path,
                                  const std::vector<std::pair<std::int64_t, std::int64_t>>& ranges);

//! Whether a child process with a descriptor of its own can take a write
//! lock on the range (it releases it at once).
bool lockableFromOtherProcess(const std::string& path, std::int64_t offset, std::int64_t length);

} // namespace korbal::locktest
