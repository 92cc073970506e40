// Tables shared between processes: where record, file and append locks sit
// in the file, what another process sees of them, share modes across
// processes, appends from several processes at once, and locks left behind
// when a program ends.
//
// Children are forked; they do their work with the engine or with plain
// system calls and report through their exit status (0 = as expected), never
// through test assertions.

#include "lock_test_support.h"
#include "test_support.h"
#include "storage/dbf_handler.h"
#include "storage/index_file.h"
#include "storage/errors.h"
#include "storage/paths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace korbal {
namespace {

using test::errorOf;
using test::message;

using locktest::Child;
using locktest::ScratchDir;
using locktest::Signal;

constexpr std::int64_t FileLockOffset = 0x40000000;
constexpr std::int64_t FileLockLength = 0x3FFFFFFF;
// The byte an append locks. Record locks of a handle with an index are counted down from it.
constexpr std::int64_t AppendLockOffset = 0x7FFFFFFE;

// A table of the subscriber layout with a few records, in a scratch folder.
struct SharedTable {
    // Six records by default; the tests index records up to 6.
    explicit SharedTable(int records = 6)
    {
        locktest::makeSubscriberTable(path, records);
    }
    ScratchDir dir;
    std::string path = dir.file("subs.dbf");
    // The full file name, as the engine puts it into the error messages compared below.
    std::string name = paths::fullFileName(path);
};

// A table object as the index layer makes it once index files are open.
class IndexedTable : public DbfHandler {
public:
    using DbfHandler::DbfHandler;
    // Returning true switches RecordLockOffset to the placement counted down from
    // AppendLockOffset.
    bool WithIndex() override { return true; }
};

// Child body: opens the table shared and tries to lock record n; 0 when
// the lock was refused, 1 when it was granted.
int refusedInChild(const std::string& path, std::int32_t record)
{
    // The lambda captures by reference; this is sound because the forked child works on its own
    // copy of this frame.
    return locktest::runInChild([&] {
        DbfHandler t(path, true, true);
        t.GetRec(record);
        return t.RLock() ? 1 : 0;
    });
}

using locktest::appendSubscriber;

// `writers` processes, started together, each appending `records` records
// (writer number, sequence) to the table with the index files `indexes` open.
void runParallelWriters(const std::string& path, int writers, int records, const std::string& indexes)
{
    // One pipe serves all writers. The parent posts one byte per writer, so each child's wait
    // consumes exactly one byte, and they start as close together as the scheduler allows.
    Signal start;
    std::vector<std::unique_ptr<Child>> children;
    for (int w = 1; w <= writers; ++w) {
        // w is captured by value because the loop variable changes before the children run.
        children.push_back(std::make_unique<Child>([&, w] {
            start.keepReadEnd();
            // A false wait means the parent closed the pipe without posting; the writer then
            // reports 2 and does not append.
            if (!start.wait())
                return 2;
            DbfHandler t(path, true, true);
            // An empty list opens the table with no index.
            if (!indexes.empty())
                t.OpenIndexList(indexes);
            for (int seq = 1; seq <= records; ++seq)
                appendSubscriber(t, w, seq);
            return 0;
        }));
    }
    // Posting only after all children are forked means no writer starts before the others exist.
    for (int w = 0; w < writers; ++w)
        start.post();
    for (int w = 0; w < writers; ++w)
        EXPECT_EQ(children[std::size_t(w)]->wait(), 0) << "writer " << w + 1;
}

// ---------------------------------------------------------------------------
// Record and file locks as another process sees them

TEST(ProcessTableLock, RecordLockCoversExactlyItsByte)
{
    SharedTable table;
    // The same checks run once per placement of the record lock.
    for (const bool withIndex : {false, true}) {
        SCOPED_TRACE(withIndex ? "with index" : "without index");
        std::unique_ptr<DbfHandler> t = withIndex ? std::make_unique<IndexedTable>(table.path, true, true)
                                                  : std::make_unique<DbfHandler>(table.path, true, true);
        // Record 5 shows the two placements. With an index, the lock sits at 0x7FFFFFFE - 5.
        // Without one, it sits at 0x40000000 plus the header length plus 4 record lengths, which
        // is where record 5's data starts in the file.
        const std::int64_t expected = withIndex ? 0x7FFFFFFE - 5 : 0x40000000 + t->HeadLen() + 4 * t->RecLen();
        EXPECT_EQ(t->RecordLockOffset(5), expected);

        t->GetRec(5);
        ASSERT_TRUE(t->RLock());
        EXPECT_EQ(t->lockPosition(), expected);
        EXPECT_EQ(t->lockLength(), 1);
        // Probing the byte before, the byte itself and the byte after proves the lock is exactly
        // one byte wide.
        const auto probes = locktest::probeLocks(table.path, {{expected - 1, 1}, {expected, 1}, {expected + 1, 1}});
        EXPECT_FALSE(probes[0].locked);
        EXPECT_TRUE(probes[1].locked);
        EXPECT_EQ(probes[1].start, expected);
        EXPECT_EQ(probes[1].length, 1);
        EXPECT_FALSE(probes[2].locked);
        t->UnLock();
        // After UnLock nothing is left for another process to see.
        EXPECT_FALSE(locktest::probeLocks(table.path, {{expected, 1}})[0].locked);
    }
}

TEST(ProcessTableLock, SecondRecordWhileOneIsHeldIsRefused)
{
    SharedTable table;
    DbfHandler t(table.path, true, true);
    t.GetRec(5);
    ASSERT_TRUE(t.RLock());
    t.GetRec(6);
    // A second record lock is reported by an exception, not by a false return, and the first lock
    // stays as it was.
    EXPECT_EQ(errorOf([&] { t.RLock(); }), message(msg::AnotherLockActive, {table.name}));
    EXPECT_EQ(t.lockCount(), 1);
    EXPECT_EQ(t.lockPosition(), t.RecordLockOffset(5));
    // The held record stays locked for others, while record 6 was never locked.
    EXPECT_FALSE(locktest::lockableFromOtherProcess(table.path, t.RecordLockOffset(5), 1));
    EXPECT_TRUE(locktest::lockableFromOtherProcess(table.path, t.RecordLockOffset(6), 1));
}

TEST(ProcessTableLock, RecordLockedTwiceIsFreedBySecondRelease)
{
    SharedTable table;
    DbfHandler t(table.path, true, true);
    t.GetRec(3);
    ASSERT_TRUE(t.RLock());
    // Locking the same record again nests; it takes no second byte.
    ASSERT_TRUE(t.RLock());
    EXPECT_EQ(refusedInChild(table.path, 3), 0);
    EXPECT_EQ(refusedInChild(table.path, 4), 1) << "another record is free";

    t.UnLock();
    // The first UnLock only lowers the nesting; the byte stays held until the second.
    EXPECT_EQ(refusedInChild(table.path, 3), 0) << "released at the first of two releases";
    t.UnLock();
    EXPECT_EQ(refusedInChild(table.path, 3), 1);
}

TEST(ProcessTableLock, FileLockTakesItsRangeAndRereadsTheHeader)
{
    SharedTable table(3);
    DbfHandler t(table.path, true, true);
    {
        // A second handle in this process appends two records, so t's count of 3 goes stale.
        DbfHandler other(table.path, true, true);
        appendSubscriber(other, 1, 1);
        appendSubscriber(other, 1, 2);
    }
    // FLock rereads the header, so t now counts the 3 records plus the 2 appended by the other
    // handle.
    ASSERT_TRUE(t.FLock());
    EXPECT_TRUE(t.FileIsLocked());
    EXPECT_EQ(t.NumRecs(), 5);

    // The probes cover the byte before the range, the range itself and the byte after it.
    const auto probes = locktest::probeLocks(
        table.path, {{FileLockOffset - 1, 1}, {FileLockOffset, FileLockLength}, {FileLockOffset + FileLockLength, 1}});
    EXPECT_FALSE(probes[0].locked);
    EXPECT_TRUE(probes[1].locked);
    EXPECT_EQ(probes[1].start, FileLockOffset);
    EXPECT_EQ(probes[1].length, FileLockLength);
    EXPECT_FALSE(probes[2].locked);
    // Record 2's lock byte lies inside the file-lock range, so no other process can lock it.
    EXPECT_EQ(refusedInChild(table.path, 2), 0) << "a record lock elsewhere while the file is locked";
}

TEST(ProcessTableLock, FileLockRefusedWhileAnotherProcessHoldsARecord)
{
    SharedTable table;
    Signal locked, release;
    // The holder keeps record 2 locked until the parent posts release.
    Child holder([&] {
        locked.keepWriteEnd();
        release.keepReadEnd();
        DbfHandler t(table.path, true, true);
        t.GetRec(2);
        if (!t.RLock())
            return 1;
        locked.post();
        release.wait();
        return 0;
    });
    // The parent goes on only once the child's lock is in place.
    ASSERT_TRUE(locked.wait());

    DbfHandler t(table.path, true, true);
    // A conflicting record lock makes FLock return false, leaving no lock level behind.
    EXPECT_FALSE(t.FLock());
    EXPECT_FALSE(t.FileIsLocked());
    EXPECT_EQ(t.lockCount(), 0);

    release.post();
    EXPECT_EQ(holder.wait(), 0);
    // The child has exited, its lock went with it, and the file lock is now granted.
    EXPECT_TRUE(t.FLock());
}

TEST(ProcessTableLock, LockOffReleasesAtTheLastLevelAndWritesTheHeader)
{
    SharedTable table(3);
    DbfHandler t(table.path, true, true);
    ASSERT_TRUE(t.FLock());
    // The second FLock adds a level; no new range is taken.
    ASSERT_TRUE(t.FLock());
    appendSubscriber(t, 1, 1);

    // Leaving the outer level keeps the range held, as the refusal just below shows.
    t.LockOff();
    EXPECT_TRUE(t.FileIsLocked());
    EXPECT_EQ(refusedInChild(table.path, 1), 0) << "released before the last level";

    t.LockOff();
    EXPECT_FALSE(t.FileIsLocked());
    EXPECT_EQ(t.lockCount(), 0);
    EXPECT_EQ(refusedInChild(table.path, 1), 1);
    // The count is written to the header on the last release: 3 records plus 1 appended gives 4.
    EXPECT_EQ(locktest::headerRecordCount(table.path), 4u);
    DbfHandler reader(table.path, false, true);
    reader.GetRec(4);
    // Field 3 is TEXT, so this checks the appended record came through whole.
    EXPECT_EQ(reader.StringGetN(3), locktest::recordText(1, 1));
}

TEST(ProcessTableLock, AppendsUnderTheFileLockAreAllKept)
{
    SharedTable table(3);
    DbfHandler t(table.path, true, true);
    ASSERT_TRUE(t.FLock());
    appendSubscriber(t, 1, 1);
    appendSubscriber(t, 1, 2);
    // The count is 3 records plus 2 appends, held by the handle while the file lock lasts.
    EXPECT_EQ(t.NumRecs(), 5);
    t.LockOff();

    // The header reaches 5 only through LockOff.
    EXPECT_EQ(locktest::headerRecordCount(table.path), 5u);
    DbfHandler reader(table.path, false, true);
    ASSERT_EQ(reader.NumRecs(), 5);
    for (int seq = 1; seq <= 2; ++seq) {
        reader.GetRec(3 + seq);
        EXPECT_EQ(reader.StringGetN(3), locktest::recordText(1, seq)) << "record " << 3 + seq;
    }
}

TEST(ProcessTableLock, AppendKeepsTheRecordLockHeld)
{
    SharedTable table;
    DbfHandler t(table.path, true, true);
    t.GetRec(2);
    ASSERT_TRUE(t.RLock());
    // The append's own lock, at AppendLockOffset, must not replace or drop the record lock held
    // before it.
    appendSubscriber(t, 1, 1);

    EXPECT_EQ(t.lockCount(), 1);
    EXPECT_EQ(t.lockPosition(), t.RecordLockOffset(2));
    EXPECT_EQ(refusedInChild(table.path, 2), 0);
    // The append byte is free again once the append returns.
    EXPECT_TRUE(locktest::lockableFromOtherProcess(table.path, AppendLockOffset, 1)) << "append lock left behind";
}

// ---------------------------------------------------------------------------
// The append lock

// A child holding the append byte with plain system calls until released.
struct AppendLockHolder {
    // A holdMilliseconds of -1 holds the lock until release is posted. Any other value holds it
    // for that many milliseconds, and the child then exits, which drops the lock with the
    // descriptor.
    explicit AppendLockHolder(const std::string& path, int holdMilliseconds = -1)
        : child([this, path, holdMilliseconds] {
              held.keepWriteEnd();
              release.keepReadEnd();
              // A plain open and a non-blocking F_OFD_SETLK. If either fails, the child reports 1
              // and does not post held.
              const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
              struct flock fl {};
              fl.l_type = F_WRLCK;
              fl.l_whence = SEEK_SET;
              fl.l_start = AppendLockOffset;
              fl.l_len = 1;
              if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &fl) != 0)
                  return 1;
              held.post();
              if (holdMilliseconds < 0)
                  release.wait();
              else
                  std::this_thread::sleep_for(std::chrono::milliseconds(holdMilliseconds));
              return 0;
          })
    {
        // The parent keeps the opposite ends from the child: it reads held and writes release.
        held.keepReadEnd();
        release.keepWriteEnd();
    }

    Signal held;
    Signal release;
    // Declared after held and release, so both pipes exist before the constructor forks this
    // child.
    Child child;
};

TEST(ProcessAppendLock, AppendGivesUpWhileAnotherProcessHoldsTheAppendLock)
{
    SharedTable table(3);
    DbfHandler t(table.path, true, true);
    const std::int64_t sizeBefore = locktest::fileSizeOf(table.path);

    AppendLockHolder holder(table.path);
    ASSERT_TRUE(holder.held.wait());
    // The append is refused with CannotLock and leaves the count, the lock count, the file size
    // and the header unchanged.
    EXPECT_EQ(errorOf([&] { appendSubscriber(t, 1, 1); }), message(msg::CannotLock, {table.name}));
    EXPECT_EQ(t.NumRecs(), 3);
    EXPECT_EQ(t.lockCount(), 0);
    EXPECT_EQ(locktest::fileSizeOf(table.path), sizeBefore);
    EXPECT_EQ(locktest::headerRecordCount(table.path), 3u);

    holder.release.post();
    ASSERT_EQ(holder.child.wait(), 0);
    // Once the holder has exited, the same append goes through, and the header is updated at once.
    appendSubscriber(t, 1, 1);
    EXPECT_EQ(t.NumRecs(), 4);
    EXPECT_EQ(locktest::headerRecordCount(table.path), 4u);
}

TEST(ProcessAppendLock, AppendWaitsForAShortHold)
{
    SharedTable table(3);
    DbfHandler t(table.path, true, true);
    // The holder drops the byte after 300 ms; the append must wait at least that long instead of
    // giving up.
    AppendLockHolder holder(table.path, 300);
    ASSERT_TRUE(holder.held.wait());
    appendSubscriber(t, 1, 1);
    EXPECT_EQ(t.NumRecs(), 4);
    EXPECT_EQ(holder.child.wait(), 0);
}

// ---------------------------------------------------------------------------
// Several processes on one table

TEST(ProcessConcurrency, ParallelAppendsKeepEveryRecordWhole)
{
    constexpr int Writers = 4;
    constexpr int RecordsEach = 500;
    // An empty table, so every record in it comes from the writers.
    SharedTable table(0);

    runParallelWriters(table.path, Writers, RecordsEach, {});

    DbfHandler t(table.path, false, true);
    const std::int32_t total = Writers * RecordsEach;
    EXPECT_EQ(locktest::headerRecordCount(table.path), std::uint32_t(total));
    // The expected size is the header, 4 × 500 = 2000 records and one closing byte; any extra or
    // lost record changes it.
    EXPECT_EQ(locktest::fileSizeOf(table.path), t.HeadLen() + std::int64_t(total) * t.RecLen() + 1);
    std::set<std::pair<int, int>> seen;
    int torn = 0;
    for (t.GetRec(recno::Top); !t.File_EOF(); t.GetRec(recno::Next)) {
        const int writer = int(t.NumberGetN(1));
        const int seq = int(t.NumberGetN(2));
        // A record counts as torn when it is flagged deleted or its TEXT does not match its own
        // WRITER and SEQ.
        if (t.IsDeletedFlag() || t.StringGetN(3) != locktest::recordText(writer, seq))
            ++torn;
        // emplace returns false for a pair already seen, which means one record was written twice.
        EXPECT_TRUE(seen.emplace(writer, seq).second) << "twice: writer " << writer << " record " << seq;
    }
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(seen.size(), std::size_t(total));
    // The first and last record of each writer must be there, beyond the total count.
    for (int w = 1; w <= Writers; ++w)
        EXPECT_TRUE(seen.contains({w, 1}) && seen.contains({w, RecordsEach})) << "writer " << w;
}

TEST(ProcessConcurrency, ParallelAppendsKeepSharedIndexesWhole)
{
    constexpr int Writers = 3;
    constexpr int RecordsEach = 300;
    SharedTable table(0);
    {
        DbfHandler t(table.path, true, true);
        // IndexTo takes an index name and a key expression.
        t.IndexTo("TEXT", "TEXT");
        // The key puts SEQ first and WRITER second, both as fixed-width strings, so records of
        // different writers interleave in this index.
        t.IndexTo("SEQ", "STR(SEQ,6)+STR(WRITER,4)");
    }
    runParallelWriters(table.path, Writers, RecordsEach, "TEXT;SEQ");

    // Each index holds every record once, in order, with its key: pages
    // split by one writer were not overwritten by another.
    DbfHandler t(table.path, false, true);
    t.OpenIndexList("TEXT;SEQ");
    for (int slot : {1, 2}) {
        SCOPED_TRACE(slot);
        // Verify returns a list of problems; an empty list means the index is consistent.
        EXPECT_EQ(t.IndexSlot(slot)->Tag().Verify(), std::vector<std::string>{});
        // The walk below then follows this index's order, not record numbers.
        t.SetTagTo(t.IndexSlot(slot)->Tag().TagName());
        int count = 0;
        for (t.GetRec(recno::Top); !t.File_EOF(); t.GetRec(recno::Next))
            ++count;
        EXPECT_EQ(count, Writers * RecordsEach);
    }
}

TEST(ProcessConcurrency, ExclusiveOpenRefusedWhileAnotherProcessHasTheTable)
{
    SharedTable table;
    Signal opened, release;
    Child user([&] {
        opened.keepWriteEnd();
        release.keepReadEnd();
        // The child holds a shared read-only handle until release is posted.
        DbfHandler t(table.path, false, true);
        opened.post();
        release.wait();
        return 0;
    });
    ASSERT_TRUE(opened.wait());

    // An exclusive open fails while any other process has the table open, even read-only, but a
    // shared open still succeeds.
    EXPECT_EQ(errorOf([&] { DbfHandler t(table.path, true, false); }), message(msg::AccessDenied, {table.name}));
    DbfHandler shared(table.path, true, true);
    shared.Close();

    release.post();
    EXPECT_EQ(user.wait(), 0);
    // test::NoError stands for no exception: with the child gone, the exclusive open succeeds.
    EXPECT_EQ(errorOf([&] { DbfHandler t(table.path, true, false); }), test::NoError);
}

TEST(ProcessConcurrency, OpenRefusedInAnotherProcessWhileTheTableIsExclusive)
{
    SharedTable table;
    const std::string denied = message(msg::AccessDenied, {table.name});
    // The child's status is 1 when the open succeeded, 0 when it got AccessDenied and 2 for any
    // other error.
    auto openInChild = [&](bool readWrite, bool shared) {
        return locktest::runInChild([&] {
            const std::string error = errorOf([&] { DbfHandler t(table.path, readWrite, shared); });
            return error == test::NoError ? 1 : error == denied ? 0 : 2;
        });
    };

    // Held through a pointer so reset() can close the exclusive handle in the middle of the test.
    auto exclusive = std::make_unique<DbfHandler>(table.path, true, false);
    EXPECT_EQ(openInChild(false, true), 0) << "shared read-only open";
    EXPECT_EQ(openInChild(true, true), 0) << "shared open";
    EXPECT_EQ(openInChild(true, false), 0) << "exclusive open";

    exclusive.reset();
    // With the exclusive handle closed, a child's shared open succeeds again.
    EXPECT_EQ(openInChild(true, true), 1) << "shared open after the exclusive one ended";
}

TEST(ProcessConcurrency, ReaderSeesRecordsAppendedByAnotherProcess)
{
    SharedTable table(3);
    DbfHandler reader(table.path, false, true);
    // The reader sits on what was then the last record, before the child appends.
    reader.GetRec(3);

    const int status = locktest::runInChild([&] {
        DbfHandler t(table.path, true, true);
        appendSubscriber(t, 1, 1);
        appendSubscriber(t, 1, 2);
        return 0;
    });
    ASSERT_EQ(status, 0);

    // Moving on from record 3 finds the records the child appended, so the reader does not stop at
    // the count it had when it opened.
    reader.GetRec(recno::Next);
    EXPECT_FALSE(reader.File_EOF());
    EXPECT_EQ(reader.RecNumber(), 4);
    EXPECT_EQ(reader.StringGetN(3), locktest::recordText(1, 1));
    reader.GetRec(5);
    EXPECT_EQ(reader.NumRecs(), 5);
    EXPECT_EQ(reader.StringGetN(3), locktest::recordText(1, 2));

    // Asking for the record one past the end is no error; it only sets EOF. One further is an
    // error.
    EXPECT_EQ(errorOf([&] { reader.GetRec(6); }), test::NoError);
    EXPECT_TRUE(reader.File_EOF());
    EXPECT_EQ(errorOf([&] { reader.GetRec(7); }), message(msg::RecordNotInTable, {7, table.name}));
}

TEST(ProcessConcurrency, TwoObjectsOfOneProcessConflictAsProcessesDo)
{
    SharedTable table;
    DbfHandler first(table.path, true, true);
    DbfHandler second(table.path, true, true);

    first.GetRec(2);
    ASSERT_TRUE(first.RLock());
    second.GetRec(2);
    // Two handles in one process conflict just as handles in two processes do: the same record and
    // the file lock are both refused, while another record is free.
    EXPECT_FALSE(second.RLock());
    EXPECT_FALSE(second.FLock());
    second.GetRec(3);
    EXPECT_TRUE(second.RLock());
    second.UnLock();

    first.UnLock();
    ASSERT_TRUE(second.FLock());
    // The second handle's file lock keeps the first from locking a record.
    EXPECT_FALSE(first.RLock());
    second.LockOff();
    EXPECT_TRUE(first.RLock());

    // An exclusive open fails even while the only other handles belong to this same process.
    EXPECT_EQ(errorOf([&] { DbfHandler t(table.path, true, false); }), message(msg::AccessDenied, {table.name}));
}

// ---------------------------------------------------------------------------
// Locks when a program ends

// A table the ending child never closes; reachable from here so that the
// leak check at exit does not count it.
DbfHandler* tableLeftOpen = nullptr;

TEST(ProcessExit, RecordLockReleasedWhenTheProgramEnds)
{
    // The kernel drops a lock only with the last descriptor of its open
    // file; a program the ending one started keeps that descriptor open
    // (here a forked helper that outlives it). The lock must go all the
    // same, released by the program's own end.
    SharedTable table;
    Signal helperReady, helperGo;
    const int status = locktest::runInChild([&] {
        // Created with new and never deleted, so only the program's end can take the lock away.
        tableLeftOpen = new DbfHandler(table.path, true, true);
        tableLeftOpen->GetRec(4);
        if (!tableLeftOpen->RLock())
            return 1;
        // The forked helper inherits the table's descriptor and keeps it open past the child's
        // end.
        if (::fork() == 0) { // the helper: inherits the table's descriptor
            helperReady.keepWriteEnd();
            helperGo.keepReadEnd();
            helperReady.post();
            helperGo.wait();
            _exit(0);
        }
        helperReady.keepReadEnd();
        if (!helperReady.wait())
            return 3;
        // std::exit runs the program's exit handlers, unlike the _exit that Child uses. That is
        // the only way here for the record lock to be released.
        std::exit(0);
        // Never reached; it gives the lambda an int return type.
        return 2;
    });
    ASSERT_EQ(status, 0) << "the child could not lock the record";
    // The parent keeps only the ends it uses: it reads helperReady and writes helperGo.
    helperReady.keepReadEnd();
    helperGo.keepWriteEnd();

    DbfHandler t(table.path, true, true);
    t.GetRec(4);
    // The helper still holds the inherited descriptor at this point, so the lock being free shows
    // it was dropped by the child's end.
    EXPECT_TRUE(t.RLock()) << "the lock outlived the program that took it";
    // Lets the helper exit so it does not outlive the test.
    helperGo.post();
}

TEST(ProcessExit, EndingChildLeavesTheParentsLocksAlone)
{
    SharedTable table;
    DbfHandler t(table.path, true, true);
    t.GetRec(4);
    ASSERT_TRUE(t.RLock());

    // A child that inherited the open table and ends normally.
    const int status = locktest::runInChild([] {
        // The child inherited t's descriptor; its normal exit must not release the parent's lock.
        std::exit(0);
        return 2;
    });
    ASSERT_EQ(status, 0);

    // Neither the lock count of the handle nor the lock itself changed.
    EXPECT_EQ(t.lockCount(), 1);
    EXPECT_FALSE(locktest::lockableFromOtherProcess(table.path, t.RecordLockOffset(4), 1))
        << "the parent's record lock was released by its child";
}

} // namespace
} // namespace korbal
