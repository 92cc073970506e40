// The disk file layer: opening and creating, positioned reads and writes and
// their retries, Truncate, Rename, share modes and lock counting. Everything
// here runs in one process: two DiskFile objects on one file conflict as two
// processes do (process_test.cc covers real separate processes).

#include "lock_test_support.h"
#include "test_support.h"
#include "storage/disk_file.h"
#include "storage/errors.h"
#include "storage/paths.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace korbal {
namespace {

using test::errorOf;
using test::message;

using locktest::ScratchDir;

// Writes the file without going through DiskFile, creating or truncating it and storing content
// byte for byte, so each test starts from known bytes.
void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// Reads the whole file through the standard library rather than DiskFile, so checks see what
// reached the disk independently of the object under test.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads up to length bytes at position through DiskFile::Read, then trims the zero-filled buffer
// to the count Read returns, so a read near the end gives a shorter string: for a 10-byte file,
// length 8 at position 6 returns 4 and gives "6789".
std::string readAll(DiskFile& file, std::int64_t length, std::int64_t position = 0)
{
    std::string buffer(std::size_t(length), '\0');
    buffer.resize(std::size_t(file.Read(buffer.data(), length, position)));
    return buffer;
}

// ---------------------------------------------------------------------------
// Opening, creating, reading

TEST(DiskFileOpen, MissingFileIsReportedWithItsResolvedName)
{
    ScratchDir dir;
    std::filesystem::create_directory(dir.path() / "sub");
    // The real folder is spelled "sub", while the name given to DiskFile below uses "SUB"; the
    // expected fileName() and error text carry this resolved spelling.
    const std::string resolved = (dir.path() / "sub" / "Missing.DAT").string();

    // Never there: the name as the program wrote it differs in case from
    // the folder; the message names the file as resolved.
    DiskFile never((dir.path() / "SUB" / "Missing.DAT").string(), true, true);
    EXPECT_EQ(never.fileName(), resolved);
    EXPECT_FALSE(never.exists());
    // Reset on a missing file must raise FileNotFound with the resolved name and leave the object
    // closed.
    EXPECT_EQ(errorOf([&] { never.Reset(); }), message(msg::FileNotFound, {resolved}));
    EXPECT_TRUE(never.isClosed());

    // Removed between construction and opening.
    const std::string goneName = dir.file("gone.dat");
    writeFile(goneName, "x");
    // Built while the file still exists, so the failure must come from the check at Reset time,
    // not at construction.
    DiskFile gone(goneName, false, true);
    std::filesystem::remove(goneName);
    EXPECT_EQ(errorOf([&] { gone.Reset(); }), message(msg::FileNotFound, {goneName}));
    EXPECT_TRUE(gone.isClosed());
}

TEST(DiskFileOpen, ReWriteCreatesAnEmptyOpenFile)
{
    ScratchDir dir;
    const std::string name = dir.file("new.dat");
    DiskFile file(name, true, true);
    ASSERT_FALSE(file.exists());

    // On a file that does not exist, ReWrite creates it and leaves it open with size 0.
    file.ReWrite();
    EXPECT_TRUE(file.exists());
    EXPECT_FALSE(file.isClosed());
    EXPECT_TRUE(std::filesystem::exists(name));
    EXPECT_EQ(file.FileSize(), 0);

    // Writing at position 100 of an empty file extends it to 100 + 3 = 103 bytes; only the bytes
    // from 100 on are checked.
    file.Write("abc", 3, 100);
    EXPECT_EQ(file.FileSize(), 103);
    file.Close();
    EXPECT_EQ(readFile(name).substr(100), "abc");
}

TEST(DiskFileOpen, ReWriteEmptiesAnExistingFile)
{
    ScratchDir dir;
    const std::string name = dir.file("old.dat");
    writeFile(name, std::string(500, 'z'));
    DiskFile file(name, true, true);
    // ReWrite truncates the existing 500 bytes to 0, both as FileSize reports and on disk.
    file.ReWrite();
    EXPECT_EQ(file.FileSize(), 0);
    EXPECT_EQ(std::filesystem::file_size(name), 0u);
}

TEST(DiskFileOpen, ReWriteIsRefusedWhileTheFileIsOpenElsewhere)
{
    ScratchDir dir;
    const std::string name = dir.file("busy.dat");
    writeFile(name, "keep me");
    DiskFile reader(name, false, true);
    // A shared read-only open; its being open is what makes the ReWrite below conflict.
    reader.Reset();

    DiskFile writer(name, true, true);
    // The refusal comes before any truncation: the file keeps its 7 bytes and the reader can still
    // read them.
    EXPECT_EQ(errorOf([&] { writer.ReWrite(); }), message(msg::CouldNotCreate, {name}));
    EXPECT_EQ(readFile(name), "keep me");
    EXPECT_EQ(readAll(reader, 7), "keep me");
}

TEST(DiskFileRead, ReadAtTheEndReturnsWhatIsThere)
{
    ScratchDir dir;
    const std::string name = dir.file("ten.dat");
    writeFile(name, "0123456789");
    DiskFile file(name, false, true);
    file.Reset();

    EXPECT_EQ(file.FileSize(), 10);
    EXPECT_EQ(readAll(file, 4, 3), "3456");
    EXPECT_EQ(readAll(file, 8, 6), "6789");
    EXPECT_EQ(readAll(file, 8, 10), "");
    EXPECT_EQ(readAll(file, 8, 50), "");
}

// ---------------------------------------------------------------------------
// Truncate

TEST(DiskFileTruncate, SharedFileNeedsTheFullFileLock)
{
    enum class Held { Nothing, RecordLock, FullFileLock };
    struct Case {
        const char* what;
        bool shared;
        Held held;
        bool allowed;
    };
    // Only a shared object holding the full-file lock, or an exclusive object, may truncate; a
    // record lock over all 100 bytes is not enough.
    const Case cases[] = {
        {"shared, no lock", true, Held::Nothing, false},
        {"shared, a record lock", true, Held::RecordLock, false},
        {"shared, full-file lock", true, Held::FullFileLock, true},
        {"exclusive", false, Held::Nothing, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh directory and file for each case, so a truncation in one case cannot affect the
        // next.
        ScratchDir dir;
        const std::string name = dir.file("trunc.dat");
        writeFile(name, std::string(100, 'a'));
        DiskFile file(name, true, c.shared);
        file.Reset();
        if (c.held == Held::RecordLock) {
            ASSERT_TRUE(file.LockRecord(0, 100));
        } else if (c.held == Held::FullFileLock) {
            ASSERT_TRUE(file.LockFile());
        }

        if (c.allowed) {
            file.Truncate(40);
            EXPECT_EQ(file.FileSize(), 40);
        } else {
            // A refused Truncate reports RequiresFullAccess with the operation name and the file
            // name, and the size stays at 100.
            EXPECT_EQ(errorOf([&] { file.Truncate(40); }),
                      message(msg::RequiresFullAccess, {"Truncate", file.fileName()}));
            EXPECT_EQ(file.FileSize(), 100);
        }
    }
}

// ---------------------------------------------------------------------------
// Rename

TEST(DiskFileRename, RenamesAndReopensUnderTheNewName)
{
    ScratchDir dir;
    const std::string oldName = dir.file("before.dat");
    const std::string newName = dir.file("after.dat");
    writeFile(oldName, "content");
    DiskFile file(oldName, true, true);
    file.Reset();

    file.Rename(newName);
    // fileName() becomes the full form of the new name, and the object stays open.
    EXPECT_EQ(file.fileName(), paths::fullFileName(newName));
    EXPECT_FALSE(file.isClosed());
    EXPECT_FALSE(std::filesystem::exists(oldName));
    EXPECT_EQ(readAll(file, 7), "content");
    // Overwriting byte 0 turns "content" into "Content" in the file under the new name, so the
    // open handle follows the rename.
    file.Write("C", 1, 0);
    EXPECT_EQ(readFile(newName), "Content");

    // Reopened in its share mode: the new file counts as open.
    DiskFile exclusive(newName, true, false);
    // An exclusive open of the new name is refused because the renamed object holds it open in its
    // shared mode.
    EXPECT_EQ(errorOf([&] { exclusive.Reset(); }), message(msg::AccessDenied, {newName}));
}

TEST(DiskFileRename, FailedRenameKeepsTheFileOpenUnderItsName)
{
    ScratchDir dir;
    const std::string name = dir.file("stay.dat");
    writeFile(name, "content");
    DiskFile file(name, true, true);
    file.Reset();

    // The target folder does not exist, so the rename fails; the error names the old file, and the
    // object stays open and readable under its old name.
    EXPECT_EQ(errorOf([&] { file.Rename(dir.file("no-such-folder/x.dat")); }), message(msg::RenameError, {name}));
    EXPECT_EQ(file.fileName(), name);
    EXPECT_FALSE(file.isClosed());
    EXPECT_EQ(readAll(file, 7), "content");
}

// ---------------------------------------------------------------------------
// Share modes

TEST(DiskFileShareMode, OpensConflictAsTheirModesSay)
{
    struct Mode {
        bool readWrite;
        bool shared;
    };
    struct Case {
        const char* what;
        Mode first;
        Mode second;
        bool secondOpens;
    };
    const Mode sharedRw{true, true}, sharedRo{false, true}, exclusiveRw{true, false}, exclusiveRo{false, false};
    // Every pair with an exclusive side conflicts, whichever side opens first and whether
    // read-only or not; only two shared opens coexist.
    const Case cases[] = {
        {"shared + shared", sharedRw, sharedRw, true},
        {"shared read-only + shared", sharedRo, sharedRw, true},
        {"shared + exclusive", sharedRw, exclusiveRw, false},
        {"shared read-only + exclusive read-only", sharedRo, exclusiveRo, false},
        {"exclusive + shared read-only", exclusiveRw, sharedRo, false},
        {"exclusive read-only + shared read-only", exclusiveRo, sharedRo, false},
        {"exclusive + exclusive", exclusiveRw, exclusiveRw, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const std::string name = dir.file("share.dat");
        writeFile(name, "data");
        // Held through a pointer so it can be closed and rebuilt with the same mode later in the
        // case.
        auto first = std::make_unique<DiskFile>(name, c.first.readWrite, c.first.shared);
        first->Reset();
        DiskFile second(name, c.second.readWrite, c.second.shared);

        if (c.secondOpens) {
            second.Reset();
            EXPECT_EQ(readAll(second, 4), "data");
            continue;
        }
        EXPECT_EQ(errorOf([&] { second.Reset(); }), message(msg::AccessDenied, {name}));
        EXPECT_TRUE(second.isClosed());
        // The refusal lasts as long as the first open, not longer.
        first->Close();
        // Once the first is closed the second opens; rebuilding the first with its mode is then
        // refused, so the conflict holds in both orders.
        second.Reset();
        EXPECT_FALSE(second.isClosed());
        first = std::make_unique<DiskFile>(name, c.first.readWrite, c.first.shared);
        EXPECT_EQ(errorOf([&] { first->Reset(); }), message(msg::AccessDenied, {name}));
    }
}

// ---------------------------------------------------------------------------
// Retries of reads and writes

// Makes the system fail a given number of times before it works again, and
// optionally moves at most a few bytes per call.
class FaultyFile : public DiskFile {
public:
    using DiskFile::DiskFile;

    // How many of the next system calls fail; reads and writes draw from this one counter.
    int failuresLeft = 0;
    int failureCode = EIO;
    std::size_t maxChunk = 0; // 0: no limit
    int readCalls = 0;
    int writeCalls = 0;

protected:
    // Counts every call, failed ones included; while failures remain it sets errno to failureCode
    // and returns -1 without touching the file, otherwise it reads at most chunk(length) bytes.
    ssize_t systemRead(int fd, void* buffer, std::size_t length, off_t position) override
    {
        ++readCalls;
        if (failuresLeft > 0) {
            --failuresLeft;
            errno = failureCode;
            return -1;
        }
        return DiskFile::systemRead(fd, buffer, chunk(length), position);
    }

    ssize_t systemWrite(int fd, const void* buffer, std::size_t length, off_t position) override
    {
        ++writeCalls;
        if (failuresLeft > 0) {
            --failuresLeft;
            errno = failureCode;
            return -1;
        }
        return DiskFile::systemWrite(fd, buffer, chunk(length), position);
    }

private:
    // With maxChunk 3, a request of 14 bytes becomes 3.
    std::size_t chunk(std::size_t length) const { return maxChunk ? std::min(length, maxChunk) : length; }
};

TEST(DiskFileRetry, FailuresAreRetriedThreeTimesThenReported)
{
    enum class Op { Read, Write };
    struct Case {
        const char* what;
        Op op;
        int failures;
        int code;
        int expectedCalls;
        bool reported;
    };
    // expectedCalls counts system calls: one failure gives 1 + 1 = 2 and three give 4; with 50
    // failures the fourth failure is reported, so there are still four calls. EINTR does not count
    // as a failure, so six interruptions plus the success make 7.
    const Case cases[] = {
        {"read fails once", Op::Read, 1, EIO, 2, false},
        {"read fails three times", Op::Read, 3, EIO, 4, false},
        {"read keeps failing", Op::Read, 50, EIO, 4, true},
        {"interrupted reads are not failures", Op::Read, 6, EINTR, 7, false},
        {"write fails three times", Op::Write, 3, ENOSPC, 4, false},
        {"write keeps failing", Op::Write, 50, ENOSPC, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const std::string name = dir.file("flaky.dat");
        writeFile(name, "0123456789");
        FaultyFile file(name, true, true);
        file.Reset();
        // Set after Reset so the open itself is not affected.
        file.failuresLeft = c.failures;
        file.failureCode = c.code;

        char buffer[4] = {};
        std::string error = errorOf([&] {
            if (c.op == Op::Read) {
                EXPECT_EQ(file.Read(buffer, 4, 3), 4);
            } else {
                file.Write("WXYZ", 4, 3);
            }
        });
        const int calls = c.op == Op::Read ? file.readCalls : file.writeCalls;
        EXPECT_EQ(calls, c.expectedCalls);
        if (c.reported) {
            const auto pattern = c.op == Op::Read ? msg::ReadError : msg::WriteError;
            // The message carries the errno value, the file name and the position 3.
            EXPECT_EQ(error, message(pattern, {c.code, name, 3}));
            continue;
        }
        EXPECT_EQ(error, test::NoError);
        // On success, the 4 bytes at position 3 were read, or "WXYZ" replaced "3456".
        if (c.op == Op::Read)
            EXPECT_EQ(std::string(buffer, 4), "3456");
        else
            EXPECT_EQ(readFile(name), "012WXYZ789");
    }
}

TEST(DiskFileRetry, ShortSystemTransfersAreCompleted)
{
    ScratchDir dir;
    const std::string name = dir.file("chunks.dat");
    writeFile(name, "0123456789abcdefghij");
    FaultyFile file(name, true, true);
    file.Reset();
    // Each system call now moves at most 3 bytes, so DiskFile must loop until the whole request is
    // done.
    file.maxChunk = 3;

    // 14 bytes from position 2 take five calls: 3, 3, 3, 3 and 2 bytes.
    EXPECT_EQ(readAll(file, 14, 2), "23456789abcdef");
    // 10 bytes over positions 5 to 14 take four calls: 3, 3, 3 and 1 bytes.
    file.Write("ABCDEFGHIJ", 10, 5);
    EXPECT_EQ(readFile(name), "01234ABCDEFGHIJfghij");
    // At the end of the file the short count is the answer, not a failure.
    EXPECT_EQ(readAll(file, 30, 12), "HIJfghij");
}

// ---------------------------------------------------------------------------
// Lock counting

std::string createdFile(const ScratchDir& dir, const std::string& name, const std::string& content)
{
    // Writes content to a new file in dir and returns its full path.
    const std::string path = dir.file(name);
    writeFile(path, content);
    return path;
}

// Two shared read-write objects on one file.
struct OpenPair {
    // Members are initialized in declaration order: dir first, then name, which needs dir, then a
    // and b, which need name; reordering them would use a member before it is built.
    ScratchDir dir;
    std::string name = createdFile(dir, "locks.dat", std::string(1000, '.'));
    DiskFile a{name, true, true};
    DiskFile b{name, true, true};
    OpenPair()
    {
        a.Reset();
        b.Reset();
    }
};

TEST(DiskFileLock, LevelsOfOneRangeAreCountedAndReleasedAtTheLast)
{
    OpenPair f;
    // The first level records 100 and 10 as lockPosition and lockLength.
    ASSERT_TRUE(f.a.LockRecord(100, 10));
    EXPECT_EQ(f.a.lockCount(), 1);
    EXPECT_EQ(f.a.lockPosition(), 100);
    EXPECT_EQ(f.a.lockLength(), 10);

    // Another object of the same process is refused, and its count stays.
    EXPECT_FALSE(f.b.LockRecord(105, 1));
    // b's refused attempt at 105, inside a's range, leaves b's count at 0.
    EXPECT_EQ(f.b.lockCount(), 0);

    // The same range again adds a level instead of a second lock.
    ASSERT_TRUE(f.a.LockRecord(100, 10));
    EXPECT_EQ(f.a.lockCount(), 2);
    f.a.UnLock();
    EXPECT_EQ(f.a.lockCount(), 1);
    EXPECT_FALSE(f.b.LockRecord(105, 1)) << "released before the last level";
    f.a.UnLock();
    EXPECT_EQ(f.a.lockCount(), 0);
    // The last UnLock frees the range, so b can now lock 105.
    EXPECT_TRUE(f.b.LockRecord(105, 1));
    // A further UnLock with nothing held changes nothing.
    f.a.UnLock();
    EXPECT_EQ(f.a.lockCount(), 0);
    // a is refused at 105 because b now holds it.
    EXPECT_FALSE(f.a.LockRecord(105, 1));
}

TEST(DiskFileLock, AnotherRangeWhileHeldIsAnErrorThatChangesNothing)
{
    OpenPair f;
    ASSERT_TRUE(f.a.LockRecord(100, 10));
    ASSERT_TRUE(f.a.LockRecord(100, 10));
    // Each pair differs from the held 100/10 in offset or length, even where it overlaps; any such
    // request while a level is held raises AnotherLockActive.
    const std::pair<std::int64_t, std::int64_t> others[] = {{200, 10}, {100, 11}, {99, 10}};
    for (const auto& [offset, length] : others) {
        SCOPED_TRACE(offset);
        EXPECT_EQ(errorOf([&] { f.a.LockRecord(offset, length); }), message(msg::AnotherLockActive, {f.name}));
        EXPECT_EQ(f.a.lockCount(), 2);
        EXPECT_EQ(f.a.lockPosition(), 100);
        EXPECT_EQ(f.a.lockLength(), 10);
    }
    // b is still refused at 100, so the held range survived the errors, and b gets 200, so no
    // refused request took a lock.
    EXPECT_FALSE(f.b.LockRecord(100, 1)) << "the held range was released";
    EXPECT_TRUE(f.b.LockRecord(200, 10)) << "the refused range was locked";
}

TEST(DiskFileLock, RefusedFirstLevelKeepsThePreviousState)
{
    OpenPair f;
    ASSERT_TRUE(f.a.LockRecord(300, 5));
    // After UnLock the count is 0, but lockPosition and lockLength keep 300 and 5.
    f.a.UnLock();
    ASSERT_TRUE(f.b.LockRecord(100, 1));

    // b holds 100, so a's first level is refused with false rather than an error, and the
    // remembered 300/5 range is not overwritten.
    EXPECT_FALSE(f.a.LockRecord(100, 1));
    EXPECT_EQ(f.a.lockCount(), 0);
    EXPECT_EQ(f.a.lockPosition(), 300);
    EXPECT_EQ(f.a.lockLength(), 5);
    // Nothing was left behind by the refused attempt: once free it works.
    f.b.UnLock();
    EXPECT_TRUE(f.a.LockRecord(100, 1));
    EXPECT_EQ(f.a.lockCount(), 1);
}

TEST(DiskFileLock, CloseReleasesEveryLevel)
{
    OpenPair f;
    ASSERT_TRUE(f.a.LockRecord(100, 10));
    ASSERT_TRUE(f.a.LockRecord(100, 10));
    // Close drops both levels at once: the count goes to 0 and b can lock the same range.
    f.a.Close();
    EXPECT_EQ(f.a.lockCount(), 0);
    EXPECT_TRUE(f.b.LockRecord(100, 10));
}

TEST(DiskFileLock, ExclusiveFileCountsLocksWithoutTheSystem)
{
    ScratchDir dir;
    const std::string name = dir.file("excl.dat");
    writeFile(name, std::string(1000, '.'));
    DiskFile file(name, true, false);
    file.Reset();

    // On an exclusive open, ranges are only counted, so a second range 500/1 is accepted where a
    // shared object would raise AnotherLockActive.
    EXPECT_TRUE(file.LockRecord(100, 10));
    EXPECT_TRUE(file.LockRecord(100, 10));
    EXPECT_TRUE(file.LockRecord(500, 1));
    EXPECT_EQ(file.lockCount(), 3);
    // LockFile also succeeds; the countdown below starts from 3, so it adds no level here.
    EXPECT_TRUE(file.LockFile());

    // probeLocks tests the ranges from outside this object; none may find a system lock.
    const auto probes = locktest::probeLocks(name, {{100, 10}, {500, 1}, {0, 0x7FFFFFFF}});
    for (const auto& probe : probes)
        EXPECT_FALSE(probe.locked) << "system lock at " << probe.start;

    // Each UnLock removes one level: 3 becomes 2, then 1, then 0.
    for (int level = 3; level > 0; --level) {
        file.UnLock();
        EXPECT_EQ(file.lockCount(), level - 1);
    }
}

} // namespace
} // namespace korbal
