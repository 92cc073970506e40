// Appends in runs: the files they leave against one append at a time and
// against a rebuild, and what a write refused half-way leaves.

#include "storage/bulk_append.h"
#include "storage/dbf_handler.h"
#include "storage/errors.h"
#include "storage/index_file.h"
#include "lock_test_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/resource.h>

namespace korbal {
namespace {

using test::TempDir;

const char* const Fields = "NOM:C:30,NOABO:N:7,DATE:D,NOTE:C:200";
constexpr int RecordLength = 1 + 30 + 7 + 8 + 200;
const std::vector<IndexSpec> Indexes{
    {"NOM", "NOM", false, ""}, {"NUM", "NOABO", false, ""}, {"DATES", "DATE", false, ""}};

// Record i of the loads: names repeat (duplicates across pages), numbers
// fall, some dates are missing, every ninth record is deleted (true).
bool fillRecord(DbfHandler& t, int i)
{
    t.Blank();
    t.StringPutN(1, "NOM" + std::to_string((i * 7919) % 211));
    t.NumberPutN(2, 100000 - i);
    if (i % 5 != 0)
        t.DatePutN(3, 2460000 + (i * 37) % 400);
    t.StringPutN(4, "NOTE " + std::to_string(i));
    return i % 9 == 0;
}

// One append at a time, as the data set appends.
void appendOne(DbfHandler& t, int i)
{
    const bool deleted = fillRecord(t, i);
    t.AppendRec();
    if (deleted)
        t.DeleteRec();
}

// A table with its three index files built, `records` records in it.
std::string makeIndexedTable(const TempDir& dir, const std::string& name, int records)
{
    const std::string path = dir.file(name + ".DBF");
    DbfTableFile::Create(path, DbfTableFile::ParseFieldList(Fields));
    DbfHandler t(path, true, true);
    for (int i = 1; i <= records; ++i)
        appendOne(t, i);
    std::vector<IndexSpec> specs;
    for (const IndexSpec& s : Indexes)
        specs.push_back({dir.file(name + "_" + s.fileName + ".NDX"), s.expression, false, ""});
    t.IndexToSeveral(specs);
    return path;
}

void openIndexes(DbfHandler& t, const TempDir& dir, const std::string& name)
{
    for (const IndexSpec& s : Indexes)
        t.OpenIndex(dir.file(name + "_" + s.fileName + ".NDX"));
}

// Records `from`..`to` appended in runs of `run` records; after a failure
// what was written is finished, as the table tool does.
void bulkLoad(DbfHandler& t, int from, int to, int run)
{
    BulkAppend bulk(t, run);
    try {
        for (int i = from; i <= to; ++i) {
            if (fillRecord(t, i))
                t.CurRecord()[0] = DbfTableFile::DeletedFlag;
            bulk.Append();
        }
    } catch (...) {
        try {
            bulk.Finish();
        } catch (const EDbfError&) {
        }
        throw;
    }
    bulk.Finish();
}

std::vector<std::uint8_t> recordBytes(const std::string& path)
{
    auto bytes = test::readBytes(path);
    DbfTableFile t(path, false, true);
    return {bytes.begin() + t.HeadLen(), bytes.end()};
}

// Every index of the table agrees with it: no fault, one entry per record.
void expectConsistent(const TempDir& dir, const std::string& name, std::int32_t records)
{
    DbfHandler t(dir.file(name + ".DBF"), false, true);
    EXPECT_EQ(t.NumRecs(), records);
    EXPECT_EQ(std::int64_t(test::readBytes(dir.file(name + ".DBF")).size()),
              std::int64_t(t.HeadLen()) + std::int64_t(records) * RecordLength + 1)
        << "bytes past the counted records";
    openIndexes(t, dir, name);
    for (int slot = 1; slot <= int(Indexes.size()); ++slot) {
        IndexTag& tag = t.IndexSlot(slot)->Tag();
        EXPECT_EQ(tag.Verify(), std::vector<std::string>{}) << tag.TagName();
        std::int32_t entries = 0;
        tag.forEachEntry([&](const std::uint8_t*, std::uint32_t) { ++entries; });
        EXPECT_EQ(entries, records) << tag.TagName();
    }
}

TEST(BulkAppend, IntoAnEmptyTableLeavesTheFilesOfOneAppendAtATimeAndARebuild)
{
    TempDir dir;
    const std::string bulk = makeIndexedTable(dir, "BULK", 0);
    const std::string single = makeIndexedTable(dir, "SINGLE", 0);
    {
        DbfHandler t(bulk, true, true);
        openIndexes(t, dir, "BULK");
        bulkLoad(t, 1, 1000, 64);
    }
    {
        DbfHandler t(single, true, true);
        openIndexes(t, dir, "SINGLE");
        for (int i = 1; i <= 1000; ++i)
            appendOne(t, i);
    }
    EXPECT_EQ(recordBytes(bulk), recordBytes(single));
    expectConsistent(dir, "BULK", 1000);
    // The index files are those of a build from the table.
    std::vector<std::vector<std::uint8_t>> loaded;
    for (const IndexSpec& s : Indexes)
        loaded.push_back(test::readBytes(dir.file("BULK_" + s.fileName + ".NDX")));
    DbfHandler t(bulk, true, true);
    for (std::size_t i = 0; i < Indexes.size(); ++i) {
        t.IndexTo(dir.file("REBUILT.NDX"), Indexes[i].expression);
        EXPECT_EQ(test::readBytes(dir.file("REBUILT.NDX")), loaded[i]) << Indexes[i].fileName;
    }
}

TEST(BulkAppend, AfterRecordsAlreadyThereKeysGoInInOrder)
{
    TempDir dir;
    const std::string bulk = makeIndexedTable(dir, "BULK", 300);
    const std::string single = makeIndexedTable(dir, "SINGLE", 300);
    {
        DbfHandler t(bulk, true, true);
        openIndexes(t, dir, "BULK");
        bulkLoad(t, 301, 1200, 100);
    }
    {
        DbfHandler t(single, true, true);
        openIndexes(t, dir, "SINGLE");
        for (int i = 301; i <= 1200; ++i)
            appendOne(t, i);
    }
    EXPECT_EQ(recordBytes(bulk), recordBytes(single));
    expectConsistent(dir, "BULK", 1200);
    // The same order as one append at a time: equal keys by record number.
    for (const IndexSpec& s : Indexes) {
        std::vector<std::uint32_t> orders[2];
        int k = 0;
        for (const char* name : {"BULK", "SINGLE"}) {
            DbfHandler t(dir.file(std::string(name) + ".DBF"), false, true);
            t.OpenIndex(dir.file(std::string(name) + "_" + s.fileName + ".NDX"));
            t.IndexSlot(1)->Tag().forEachEntry([&](const std::uint8_t*, std::uint32_t r) { orders[k].push_back(r); });
            ++k;
        }
        EXPECT_EQ(orders[0], orders[1]) << s.fileName;
    }
}

// A load killed between a run's keys and its count leaves records and keys
// past the count: the next load takes the keys out and the bytes away.
TEST(BulkAppend, WhatAKilledRunLeftGoesAtTheNextLoad)
{
    TempDir dir;
    const std::string path = makeIndexedTable(dir, "T", 300);
    {
        DbfHandler t(path, true, true);
        openIndexes(t, dir, "T");
        for (int i = 301; i <= 360; ++i)
            appendOne(t, i);
    }
    auto bytes = test::readBytes(path);
    test::setU32(bytes, 4, 300); // the count of before the run
    test::writeBytes(path, bytes);
    {
        DbfHandler t(path, true, true);
        openIndexes(t, dir, "T");
        bulkLoad(t, 1001, 1050, 16);
    }
    expectConsistent(dir, "T", 350);
}

// The disk fills up half-way (a file-size limit): the runs written before
// stay, counted and indexed; nothing of the failing run remains. The limit
// falls in the table file, or in an index file whose keys are long.
TEST(BulkAppend, ARefusedWriteLeavesTheRunsBeforeItCountedAndIndexed)
{
    struct Case {
        const char* what;
        int before;            // records in the table first
        bool longKeys;         // an index file that outgrows the table
        std::int32_t expected; // records counted afterwards; -1: some runs, not all
    } cases[] = {
        {"empty table, table full", 0, false, 400},
        {"records there, table full", 300, false, 700},
        // Two keys a page: the name index needs about 512 bytes a key
        // against 246 a record. The table takes every record; the index
        // is refused its blocks.
        {"empty table, index full", 0, true, 0},
        {"records there, index full", 300, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = makeIndexedTable(dir, "T", c.before);
        if (c.longKeys) {
            DbfHandler t(path, true, true);
            t.IndexTo(dir.file("T_NOM.NDX"), "NOM + NOM + NOM + NOM + NOM + NOM");
        }
        const std::int64_t head = DbfTableFile(path, false, true).HeadLen();
        // Table full: whole runs of 100 records fit up to 450 records past
        // those there, the fifth run of the load is refused.
        const std::int64_t limit = c.longKeys ? head + std::int64_t(c.before + 1000) * RecordLength + 8192
                                              : head + std::int64_t(c.before + 450) * RecordLength;
        const int status = locktest::runInChild([&] {
            std::signal(SIGXFSZ, SIG_IGN);
            DbfHandler t(path, true, true);
            openIndexes(t, dir, "T");
            rlimit l{};
            l.rlim_cur = l.rlim_max = rlim_t(limit);
            if (setrlimit(RLIMIT_FSIZE, &l) != 0)
                return 3;
            try {
                bulkLoad(t, c.before + 1, c.before + 1000, 100);
            } catch (const EDbfError&) {
                return 0;
            }
            return 4;
        });
        EXPECT_EQ(status, 0);
        std::int32_t counted = DbfTableFile(path, false, true).NumRecs();
        if (c.expected >= 0) {
            EXPECT_EQ(counted, c.expected);
        } else {
            EXPECT_GT(counted, c.before);
            EXPECT_LT(counted, c.before + 1000);
            EXPECT_EQ((counted - c.before) % 100, 0);
        }
        expectConsistent(dir, "T", counted);
        // The next load goes on from there.
        {
            DbfHandler t(path, true, true);
            openIndexes(t, dir, "T");
            bulkLoad(t, counted + 1, counted + 50, 16);
        }
        expectConsistent(dir, "T", counted + 50);
    }
}

} // namespace
} // namespace korbal
