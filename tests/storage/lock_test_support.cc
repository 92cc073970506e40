/*
 * Supports multi-process DBF locking tests: it builds and fills a subscriber table, reads the
 * record count straight from the header bytes, and runs code in forked children. Signal wraps a
 * pipe so a parent and a child can hand each other one-byte go-aheads, each side first closing the
 * end it does not use. Child forks at construction and runs the body only in the child, which
 * exits with the body's return value. probeLocks and lockableFromOtherProcess query or take fcntl
 * locks from a separate child with its own open of the file.
 */
#include "lock_test_support.h"

#include "storage/dbf_handler.h"
#include "storage/dbf_table_file.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korbal::locktest {

std::string recordText(int writer, int seq)
{
    // The trailing number is writer*7919+seq, so the text can be recomputed from fields 1 and 2;
    // writer 2, seq 3 gives "W2/S3/15841".
    return "W" + std::to_string(writer) + "/S" + std::to_string(seq) + "/" + std::to_string(writer * 7919 + seq);
}

void appendSubscriber(DbfTableFile& t, int writer, int seq)
{
    t.Blank();
    t.NumberPutN(1, writer);
    t.NumberPutN(2, seq);
    t.StringPutN(3, recordText(writer, seq));
    t.AppendRec();
}

void makeSubscriberTable(const std::string& path, int records)
{
    DbfTableFile::Create(path, DbfTableFile::ParseFieldList(SubscriberFields));
    DbfHandler table(path, true, false);
    // Every seeded record belongs to writer 0, with seq running from 1 to records.
    for (int seq = 1; seq <= records; ++seq)
        appendSubscriber(table, 0, seq);
}

std::uint32_t headerRecordCount(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    unsigned char header[8] = {};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    if (!in)
        throw std::runtime_error("cannot read the header of " + path);
    // Bytes 4..7 of a DBF header hold the record count little-endian; assembling byte by byte
    // keeps the result independent of host byte order.
    return std::uint32_t(header[4]) | (std::uint32_t(header[5]) << 8) | (std::uint32_t(header[6]) << 16)
         | (std::uint32_t(header[7]) << 24);
}

std::int64_t fileSizeOf(const std::string& path)
{
    struct stat st;
    // A missing or unreadable file yields -1 rather than throwing.
    if (::stat(path.c_str(), &st) != 0)
        return -1;
    return st.st_size;
}

// ---------------------------------------------------------------------------
// Signal

Signal::Signal()
{
    // O_CLOEXEC only affects exec; fork still shares both ends with the child.
    if (::pipe2(m_fd, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
}

Signal::~Signal()
{
    for (int& fd : m_fd) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void Signal::post()
{
    const char byte = 1;
    ssize_t n;
    do
        n = ::write(m_fd[1], &byte, 1);
    while (n < 0 && errno == EINTR);
}

bool Signal::wait()
{
    char byte = 0;
    ssize_t n;
    do
        n = ::read(m_fd[0], &byte, 1);
    while (n < 0 && errno == EINTR);
    // Read returns 0 only once every write end is closed, so a waiter gets false instead of
    // blocking when its peer is gone; keepReadEnd is what makes that possible.
    return n == 1;
}

void Signal::keepWriteEnd()
{
    if (m_fd[0] >= 0)
        ::close(m_fd[0]);
    m_fd[0] = -1;
}

void Signal::keepReadEnd()
{
    if (m_fd[1] >= 0)
        ::close(m_fd[1]);
    m_fd[1] = -1;
}

// ---------------------------------------------------------------------------
// Child processes

Child::Child(const std::function<int()>& body)
{
    m_pid = ::fork();
    if (m_pid < 0)
        throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        // 100 marks a thrown exception; _exit skips atexit handlers and stdio buffers copied from
        // the parent.
        int status = 100;
        try {
            status = body();
        } catch (...) {
            status = 100;
        }
        ::_exit(status);
    }
}

Child::~Child()
{
    // A test that failed before waiting must not leave the child behind.
    if (!m_waited && m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        wait();
    }
}

int Child::wait()
{
    // A second waitpid on a reaped pid would fail, so the first result is cached.
    if (m_waited)
        return m_status;
    int status = 0;
    pid_t r;
    do
        r = ::waitpid(m_pid, &status, 0);
    while (r < 0 && errno == EINTR);
    m_waited = true;
    // -1 covers a failed waitpid and death by signal, such as the SIGKILL from the destructor.
    m_status = (r == m_pid && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    return m_status;
}

int runInChild(const std::function<int()>& body)
{
    Child child(body);
    return child.wait();
}

// ---------------------------------------------------------------------------
// Looking at locks from another process

std::vector<LockProbe> probeLocks(const std::string& path,
                                  const std::vector<std::pair<std::int64_t, std::int64_t>>& ranges)
{
    int fd[2];
    if (::pipe2(fd, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    // One fixed-size LockProbe per range goes over the pipe; exits 2, 3 and 4 mark open, fcntl and
    // write failures.
    Child child([&] {
        ::close(fd[0]);
        const int file = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (file < 0)
            return 2;
        for (const auto& [offset, length] : ranges) {
            struct flock fl {};
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            fl.l_start = offset;
            fl.l_len = length;
            // GETLK reports any conflicting lock from another open file description, including the
            // parent's, and sets l_type to F_UNLCK when there is none.
            if (::fcntl(file, F_OFD_GETLK, &fl) != 0)
                return 3;
            LockProbe probe{fl.l_type != F_UNLCK, fl.l_start, fl.l_len};
            if (::write(fd[1], &probe, sizeof probe) != ssize_t(sizeof probe))
                return 4;
        }
        return 0;
    });
    ::close(fd[1]);
    std::vector<LockProbe> probes;
    LockProbe probe;
    while (::read(fd[0], &probe, sizeof probe) == ssize_t(sizeof probe))
        probes.push_back(probe);
    ::close(fd[0]);
    if (child.wait() != 0 || probes.size() != ranges.size())
        throw std::runtime_error("lock probe failed on " + path);
    return probes;
}

bool lockableFromOtherProcess(const std::string& path, std::int64_t offset, std::int64_t length)
{
    const int status = runInChild([&] {
        const int file = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (file < 0)
            return 2;
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = offset;
        fl.l_len = length;
        // SETLK does not block; a refused lock exits 1, and a granted one is dropped when the
        // child exits.
        return ::fcntl(file, F_OFD_SETLK, &fl) == 0 ? 0 : 1;
    });
    // Any other status means open failed or the child died abnormally.
    if (status != 0 && status != 1)
        throw std::runtime_error("lock attempt failed on " + path);
    return status == 0;
}

} // namespace korbal::locktest
