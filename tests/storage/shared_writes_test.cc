// Writes to a table that other programs use at the same moment, and writes
// that stop half-way (a failed system call, a process that dies): no lost
// update, no lost record, no count that disagrees with the file.
//
// Children are forked and report through their exit status (0 = as
// expected), never through test assertions.

#include "lock_test_support.h"
#include "test_support.h"
#include "storage/dbf_handler.h"
#include "storage/dbf_table.h"
#include "storage/index_file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <cstring>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace korbal {
namespace {

using locktest::Child;
using locktest::ScratchDir;
using locktest::Signal;
using test::errorOf;

// The same scratch table as in the process tests, without the full name used there for error
// messages.
struct SharedTable {
    explicit SharedTable(int records = 6) { locktest::makeSubscriberTable(path, records); }
    ScratchDir dir;
    std::string path = dir.file("subs.dbf");
};

using locktest::appendSubscriber;

// A table data set over the subscriber table, with the TEXT index when asked.
std::unique_ptr<TDbfTable> openDataSet(const std::string& path, const std::string& index = {})
{
    auto t = std::make_unique<TDbfTable>();
    t->SetTableName(path);
    if (!index.empty()) {
        t->SetIndexFiles({index});
        // The index name is the file's stem, so "TEXT.NDX" selects "TEXT".
        t->SetIndexName(std::filesystem::path(index).stem().string());
    }
    t->Open();
    return t;
}

void goToRecord(TDbfTable& t, std::int32_t record)
{
    // Goes through the data set in its current order until RecNo matches.
    for (t.First(); !t.Eof(); t.Next())
        if (t.RecNo() == record)
            return;
    // FAIL records a fatal failure and returns from this helper only.
    FAIL() << "no record " << record;
}

// ---------------------------------------------------------------------------
// Record locks

TEST(SharedWrites, RecordLocksExcludeEachOtherWithOrWithoutAnIndexOpen)
{
    SharedTable table;
    {
        DbfHandler t(table.path, true, false);
        // The index is built once with an exclusive handle, then opened by the handles below as
        // each case needs.
        t.IndexTo(table.dir.file("TEXT.NDX"), "TEXT");
    }
    for (const bool holderIndexed : {false, true}) {
        for (const bool otherIndexed : {false, true}) {
            SCOPED_TRACE(std::string(holderIndexed ? "indexed" : "plain") + " holder, "
                         + (otherIndexed ? "indexed" : "plain") + " other");
            // Created inside the loop, so each of the four cases starts with a fresh handle and no
            // lock.
            DbfHandler holder(table.path, true, true);
            if (holderIndexed)
                holder.OpenIndex(table.dir.file("TEXT.NDX"));
            holder.GetRec(5);
            ASSERT_TRUE(holder.RLock());
            const int status = locktest::runInChild([&] {
                DbfHandler other(table.path, true, true);
                if (otherIndexed)
                    other.OpenIndex(table.dir.file("TEXT.NDX"));
                other.GetRec(5);
                // Getting record 5 at all gives status 1; a refused neighbour gives 2.
                if (other.RLock())
                    return 1;
                other.GetRec(4); // a neighbour stays free
                return other.RLock() ? 0 : 2;
            });
            EXPECT_EQ(status, 0);
            holder.LockOff();
            // After LockOff the child must be able to lock record 5; status 1 means part of the
            // holder's lock outlived the release.
            EXPECT_EQ(locktest::runInChild([&] {
                          DbfHandler other(table.path, true, true);
                          other.GetRec(5);
                          return other.RLock() ? 0 : 1;
                      }),
                      0)
                << "the lock's second place stayed held";
        }
    }
}

TEST(SharedWrites, DeleteAndRecallWaitForTheEditorAndKeepItsPost)
{
    SharedTable table;
    for (const bool recall : {false, true}) {
        SCOPED_TRACE(recall ? "recall" : "delete");
        // For recall, record 3 is first deleted so there is a flag to clear.
        if (recall) {
            DbfHandler t(table.path, true, true);
            t.GetRec(3);
            t.DeleteRec();
        }
        auto mine = openDataSet(table.path);
        // Deleted records must stay visible, or record 3 could not be found in the recall case.
        mine->SetUseDeleted(true);
        // mine's buffer holds record 3 as it was before the editor's post.
        goToRecord(*mine, 3); // the buffer as it is before the other's post

        Signal editing, posted, goOn;
        Child editor([&] {
            editing.keepWriteEnd();
            posted.keepWriteEnd();
            goOn.keepReadEnd();
            auto other = openDataSet(table.path);
            other->SetUseDeleted(true);
            goToRecord(*other, 3);
            // Edit takes the record lock. The editor then signals and holds it until goOn.
            other->Edit();
            other->FieldByName("TEXT").SetAsString(recall ? "RECALL EDIT" : "DELETE EDIT");
            editing.post();
            if (!goOn.wait())
                return 2;
            other->Post();
            posted.post();
            return 0;
        });
        editing.keepReadEnd();
        posted.keepReadEnd();
        goOn.keepWriteEnd();
        ASSERT_TRUE(editing.wait());

        auto act = [&] {
            if (recall)
                mine->Recall();
            else
                mine->Delete();
        };
        // While the editor holds the record, Delete or Recall fails with RecordLocked, and the
        // stored flag ('*' means deleted) stays as it was.
        EXPECT_EQ(errorOf<EDatabaseError>(act), std::string(dbmsg::RecordLocked));
        EXPECT_EQ(test::storedRecord(table.path, 3)[0], recall ? '*' : ' ') << "written under the editor's lock";

        goOn.post();
        ASSERT_TRUE(posted.wait());
        EXPECT_EQ(editor.wait(), 0);
        // Repeated after the editor's post, the action changes the flag and keeps the editor's
        // TEXT. So it must not write back mine's buffer, which was read before the post.
        act();
        const std::string stored = test::storedRecord(table.path, 3);
        EXPECT_EQ(stored[0], recall ? ' ' : '*');
        EXPECT_NE(stored.find(recall ? "RECALL EDIT" : "DELETE EDIT"), std::string::npos)
            << "the editor's post was written over";
    }
}

// ---------------------------------------------------------------------------
// Appends

TEST(SharedWrites, AFailedAppendNeverWritesAStaleCount)
{
    // 10 records; another process appends 20; our append then fails at the
    // file-size limit. The header keeps 30, and the records stay readable.
    SharedTable table(10);
    Signal opened, appended;
    Child failing([&] {
        opened.keepWriteEnd();
        appended.keepReadEnd();
        // With SIGXFSZ ignored, a write past the size limit fails with an error instead of killing
        // the child.
        std::signal(SIGXFSZ, SIG_IGN);
        DbfHandler t(table.path, true, true);
        opened.post();
        if (!appended.wait())
            return 2;
        rlimit limit{};
        // The limit is set to the current size, which already holds the other process's 20
        // records, so the append's first growth fails.
        limit.rlim_cur = limit.rlim_max = rlim_t(locktest::fileSizeOf(table.path));
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 3;
        try {
            appendSubscriber(t, 9, 1);
            // Status 4 means the append went through despite the limit.
            return 4;
        } catch (const EDbfError&) {
        }
        // Closing the failing handle must not write back the count of 10 it read at opening.
        t.Close();
        return 0;
    });
    opened.keepReadEnd();
    appended.keepWriteEnd();
    ASSERT_TRUE(opened.wait());
    {
        DbfHandler other(table.path, true, true);
        // These 20 appends happen while the failing child still has the table open with 10 records
        // counted.
        for (int seq = 1; seq <= 20; ++seq)
            appendSubscriber(other, 2, seq);
    }
    appended.post();
    EXPECT_EQ(failing.wait(), 0);

    // 10 + 20 = 30 must survive the failed append and its Close.
    EXPECT_EQ(locktest::headerRecordCount(table.path), 30u);
    DbfHandler t(table.path, true, true);
    appendSubscriber(t, 3, 1);
    // Record 31 means the new append did not land on one of the other process's records; record 30
    // keeps that process's last text.
    EXPECT_EQ(t.RecNumber(), 31) << "the next append wrote over another user's record";
    t.GetRec(30);
    EXPECT_EQ(t.StringGetN(3), locktest::recordText(2, 20));
}

TEST(SharedWrites, AnAppendWhoseKeysFailStandsOnTheCountedRecord)
{
    SharedTable table(3);
    {
        DbfHandler t(table.path, true, false);
        t.IndexTo(table.dir.file("TEXT.NDX"), "TEXT");
    }
    auto data = openDataSet(table.path, table.dir.file("TEXT.NDX"));
    // The index's root page damaged under the open data set.
    auto bytes = test::readBytes(table.dir.file("TEXT.NDX"));
    // The first 32-bit value of the index file is taken as the root page number; pages are 512
    // bytes.
    const std::uint32_t root = test::u32At(bytes, 0);
    // Filling the root with 0xFF makes the key insert fail, while the data set still has the index
    // open.
    std::memset(bytes.data() + root * 512, 0xFF, 512);
    test::writeBytes(table.dir.file("TEXT.NDX"), bytes);

    data->Append();
    data->FieldByName("WRITER").SetAsInteger(7);
    data->FieldByName("TEXT").SetAsString("NEW");
    EXPECT_NE(errorOf<EDbfError>([&] { data->Post(); }), test::NoError);
    // The data set must go back to browse after the failed Post; staying in insert would append
    // the record a second time on the next Save.
    EXPECT_EQ(data->State(), DataSetState::dsBrowse) << "a second Save would append the record again";
    EXPECT_EQ(data->RecNo(), 4);
    // The record was counted and stays record 4, even though its keys were not stored.
    EXPECT_EQ(locktest::headerRecordCount(table.path), 4u) << "the typed record was lost";
}

TEST(SharedWrites, AnAppendThatDiedLeavesNoRecordAndItsKeysGoAtTheNextAppend)
{
    // A process dies after writing its record past the count, or after its
    // keys too: the table still counts 3 records, walks and searches never
    // meet the unfinished one, and the next append takes its place.
    for (const bool afterKeys : {false, true}) {
        SCOPED_TRACE(afterKeys ? "died after the keys" : "died after the record");
        SharedTable table(3);
        {
            DbfHandler t(table.path, true, false);
            t.IndexTo(table.dir.file("TEXT.NDX"), "TEXT");
        }
        // dbPostWrite ends the child with _exit, which runs no destructor and releases nothing in
        // an orderly way. Without afterKeys it exits before the base handler runs; with afterKeys,
        // after it.
        class Dying : public DbfHandler {
        public:
            Dying(const std::string& path, bool afterKeys) : DbfHandler(path, true, true), m_afterKeys(afterKeys) {}
            void DBFEvent(DbfEvent event, std::int32_t record) override
            {
                if (event == DbfEvent::dbPostWrite && !m_afterKeys)
                    _exit(0);
                DbfHandler::DBFEvent(event, record);
                if (event == DbfEvent::dbPostWrite)
                    _exit(0);
            }

        private:
            bool m_afterKeys;
        };
        ASSERT_EQ(locktest::runInChild([&] {
                      Dying t(table.path, afterKeys);
                      t.OpenIndex(table.dir.file("TEXT.NDX"));
                      // Its key sorts before every other, so a stray key would be met first.
                      appendSubscriber(t, 9, 9); // "A..." sorts first
                      // Reached only if no dbPostWrite fired; runInChild must see the 0 from _exit
                      // instead.
                      return 1;
                  }),
                  0);
        // The count stays 3, so the unfinished record is not part of the table.
        EXPECT_EQ(locktest::headerRecordCount(table.path), 3u);

        DbfHandler t(table.path, true, true);
        t.OpenIndexList(table.dir.file("TEXT.NDX"), "TEXT");
        int seen = 0;
        for (t.GetRec(recno::Top); !t.File_EOF(); t.GetRec(recno::Next))
            ++seen;
        EXPECT_EQ(seen, 3);
        // Neither the index walk nor a search meets the dead record's key.
        EXPECT_FALSE(t.Find(locktest::recordText(9, 9), true, false));

        appendSubscriber(t, 5, 5);
        // The next append takes number 4, the place of the unfinished record.
        EXPECT_EQ(t.RecNumber(), 4);
        // After that append the index verifies clean and holds no key of the dead record.
        EXPECT_EQ(t.IndexSlot(1)->Tag().Verify(), std::vector<std::string>{});
        EXPECT_FALSE(t.Find(locktest::recordText(9, 9), true, false));
        EXPECT_TRUE(t.Find(locktest::recordText(5, 5), true, false));
        EXPECT_EQ(t.RecNumber(), 4);
    }
}

// ---------------------------------------------------------------------------
// The count under the file lock, and whole-file operations

TEST(SharedWrites, AppendsUnderTheFileLockSurviveAHeaderReread)
{
    SharedTable table(4);
    DbfHandler t(table.path, true, true);
    ASSERT_TRUE(t.FLock());
    for (int seq = 1; seq <= 3; ++seq)
        appendSubscriber(t, 1, seq);
    // Record 8 is past the 4 + 3 = 7 records; rereading the header here must not drop the appends
    // still held under the lock.
    t.GetRec(8); // past the end: the header is asked again
    EXPECT_TRUE(t.File_EOF());
    EXPECT_EQ(t.NumRecs(), 7);
    t.LockOff();
    // The count reaches the header at LockOff.
    EXPECT_EQ(locktest::headerRecordCount(table.path), 7u);
}

TEST(SharedWrites, ARebuildOfASharedIndexIsRefused)
{
    // Another user's handle would go on from the root it read at opening.
    SharedTable table;
    DbfHandler t(table.path, true, true);
    t.IndexTo(table.dir.file("TEXT.NDX"), "TEXT");
    t.OpenIndex(table.dir.file("TEXT.NDX"));
    // With the table opened shared, ReIndex is refused and the message names the index file.
    EXPECT_EQ(errorOf([&] { t.ReIndex(); }),
              test::message(msg::RequiresFullAccess, {"ReIndex", t.IndexSlot(1)->fileName()}));
}

TEST(SharedWrites, ZapThatStopsAfterItsFirstWriteLeavesTheTableWhole)
{
    // The header write fails: nothing else is done, so the count never
    // names records the file no longer holds.
    SharedTable table(5);
    class FailingHeader : public DbfHandler {
    public:
        using DbfHandler::DbfHandler;

    protected:
        // Every write at offset 0, where the header sits, fails with EIO; all other writes go
        // through.
        ssize_t systemWrite(int fd, const void* buffer, std::size_t length, off_t position) override
        {
            if (position == 0) {
                errno = EIO;
                return -1;
            }
            return DbfHandler::systemWrite(fd, buffer, length, position);
        }
    };
    {
        FailingHeader t(table.path, true, false);
        // Zap must fail without touching anything beyond the header write it started with.
        EXPECT_NE(errorOf([&] { t.Zap(); }), test::NoError);
    }
    EXPECT_EQ(locktest::headerRecordCount(table.path), 5u);
    DbfHandler t(table.path, false, true);
    // The size is still 5 records plus the closing byte, and record 5 is intact.
    EXPECT_EQ(locktest::fileSizeOf(table.path), t.HeadLen() + 5 * t.RecLen() + 1);
    t.GetRec(5);
    EXPECT_EQ(t.StringGetN(3), locktest::recordText(0, 5));
}

TEST(SharedWrites, NobodyOpensTheTableWhilePackReplacesIt)
{
    // A process that keeps trying to open the table never gets in between
    // the packed file's rename and the pack's hold on it.
    SharedTable table(300);
    const std::string stopFile = table.dir.file("stop");
    // Held exclusive during all 40 packs, so any open the prober gets would have slipped in while
    // the file was replaced.
    DbfHandler t(table.path, true, false);
    Signal started;
    Child prober([&] {
        started.keepWriteEnd();
        started.post();
        int opened = 0;
        while (!std::filesystem::exists(stopFile)) {
            try {
                // Each attempt is a shared read-only open; a refused open throws EDbfError and the
                // loop tries again.
                DbfTableFile other(table.path, false, true);
                ++opened;
            } catch (const EDbfError&) {
            }
        }
        // Status 0 only if every attempt was refused.
        return opened == 0 ? 0 : 1;
    });
    started.keepReadEnd();
    ASSERT_TRUE(started.wait());
    for (int round = 0; round < 40; ++round) {
        // Each round deletes one record and packs, so the table is replaced 40 times.
        t.GetRec(1 + round);
        t.DeleteRec();
        t.Pack();
    }
    // The stop file ends the prober's loop.
    test::writeBytes(stopFile, {});
    EXPECT_EQ(prober.wait(), 0) << "another program opened the table during a Pack";
}

// ---------------------------------------------------------------------------
// Keys of one shared index changed by two processes at once

TEST(SharedWrites, TwoProcessesChangingKeysKeepTheSharedIndexWhole)
{
    constexpr int Records = 400;
    SharedTable table(Records);
    {
        DbfHandler t(table.path, true, false);
        t.IndexTo(table.dir.file("TEXT.NDX"), "TEXT");
    }
    Signal start;
    std::vector<std::unique_ptr<Child>> writers;
    for (int w = 1; w <= 2; ++w)
        writers.push_back(std::make_unique<Child>([&, w] {
            start.keepReadEnd();
            if (!start.wait())
                return 2;
            auto t = openDataSet(table.path, table.dir.file("TEXT.NDX"));
            // Clears the index order of the data set, so GotoBookmark goes by record number.
            t->SetIndexName("");
            // Writer 1 takes the odd records and writer 2 the even ones, so the two never edit the
            // same record but do change keys of the same index.
            for (int r = w; r <= Records; r += 2) {
                t->GotoBookmark(r);
                t->Edit();
                // The new text depends on Records - r, which moves each key far from where it was.
                t->FieldByName("TEXT").SetAsString(locktest::recordText(w, Records - r));
                t->Post();
            }
            return 0;
        }));
    start.keepWriteEnd();
    // One byte per writer.
    start.post();
    start.post();
    for (auto& w : writers)
        EXPECT_EQ(w->wait(), 0);
    DbfHandler t(table.path, false, true);
    t.OpenIndex(table.dir.file("TEXT.NDX"));
    // After both writers' edits, the index must still verify clean.
    EXPECT_EQ(t.IndexSlot(1)->Tag().Verify(), std::vector<std::string>{});
}

} // namespace
} // namespace korbal
