// The handler: navigation over visible records, the read cache, and the
// whole-file operations Pack, Zap and the copies.

#include "storage/dbf_handler.h"
#include "storage/errors.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace korbal {
namespace {

using test::TempDir;

std::string walk(DbfHandler& t, int field = 1)
{
    std::string seen;
    for (t.GetRec(recno::Top); !t.File_EOF(); t.GetRec(recno::Next))
        seen += t.StringGetN(field);
    return seen;
}

std::string walkBack(DbfHandler& t, int field = 1)
{
    std::string seen;
    for (t.GetRec(recno::Bottom); !t.File_TOF(); t.GetRec(recno::Previous))
        seen += t.StringGetN(field);
    return seen;
}

// Five records A..E with B and E deleted.
void makeLetters(const std::string& path)
{
    test::makeTable(path, "L:C:1,N:N:3", {{"A", "1"}, {"B", "2"}, {"C", "3"}, {"D", "4"}, {"E", "5"}});
    DbfHandler t(path, true, false);
    for (int n : {2, 5}) {
        t.GetRec(n);
        t.DeleteRec();
    }
}

// Accepts only records whose number field is odd.
class OddFilter : public DbfHandler {
public:
    using DbfHandler::DbfHandler;
    bool TestFilter() override { return int(NumberGetN(2)) % 2 == 1; }
};

TEST(DbfHandler, NavigationSkipsDeletedRecordsUnlessShown)
{
    TempDir dir;
    makeLetters(dir.file("T.DBF"));
    DbfHandler t(dir.file("T.DBF"), false, true);
    EXPECT_EQ(walk(t), "ABCDE") << "deleted records are visible by default at this layer";
    t.SetUseDeletedRec(false);
    EXPECT_EQ(walk(t), "ACD");
    EXPECT_EQ(walkBack(t), "DCA");
    EXPECT_EQ(t.CountVisible(), 3);
    t.GetRec(2); // an explicit number reads whatever is there
    EXPECT_EQ(t.StringGetN(1), "B");
    t.GetRec(recno::Top);
    t.Skip(2);
    EXPECT_EQ(t.StringGetN(1), "D");
    t.Skip(-1);
    EXPECT_EQ(t.StringGetN(1), "C");
}

TEST(DbfHandler, FilterHidesRecords)
{
    TempDir dir;
    makeLetters(dir.file("T.DBF"));
    OddFilter t(dir.file("T.DBF"), false, true);
    t.SetUseDeletedRec(false);
    EXPECT_EQ(walk(t), "AC");
    EXPECT_EQ(walkBack(t), "CA");
}

TEST(DbfHandler, RecordZeroBlanksTheBufferAtTheEnd)
{
    TempDir dir;
    makeLetters(dir.file("T.DBF"));
    DbfHandler t(dir.file("T.DBF"), false, true);
    t.GetRec(3);
    t.GetRec(0);
    EXPECT_TRUE(t.File_EOF());
    EXPECT_EQ(t.StringGetN(1), "");
    EXPECT_EQ(t.FieldGetN(2), "  0");
}

TEST(DbfHandler, CacheServesSequentialReadsAndSeesWrites)
{
    TempDir dir;
    const std::string path = dir.file("T.DBF");
    // 300-byte records: 109 of them fit the 32 KB cache.
    test::makeTable(path, "N:N:5,PAD:C:294");
    {
        DbfHandler t(path, true, false);
        for (int i = 1; i <= 250; ++i) {
            t.Blank();
            t.NumberPutN(1, i);
            t.AppendRec();
        }
    }
    DbfHandler t(path, true, true);
    t.SetReadCache(true);
    int expected = 1;
    for (t.GetRec(recno::Top); !t.File_EOF(); t.GetRec(recno::Next))
        ASSERT_EQ(t.NumberGetN(1), expected++);
    EXPECT_EQ(expected, 251);

    // A write into the cached range is seen by the next read.
    t.GetRec(240);
    t.NumberPutN(1, 9999);
    t.PutRec(240);
    t.GetRec(239);
    t.GetRec(240);
    EXPECT_EQ(t.NumberGetN(1), 9999);

    // Past the end of the file the cache reads nothing.
    std::vector<std::uint8_t> buffer(std::size_t(t.RecLen()));
    EXPECT_EQ(t.Read(buffer.data(), t.RecLen(), t.HeadLen() + 250LL * t.RecLen() + 1), 0);
}

TEST(DbfHandler, MappedReadsSeeWritesAndAppendsOfOthers)
{
    TempDir dir;
    const std::string path = dir.file("T.DBF");
    makeLetters(path);
    DbfHandler reader(path, false, true);
    DbfHandler writer(path, true, true);
    reader.SetMappedReads(true);
    EXPECT_EQ(walk(reader), "ABCDE");
    writer.GetRec(3);
    writer.StringPutN(1, "Z");
    writer.PutRec(3);
    writer.Blank();
    writer.StringPutN(1, "F");
    writer.AppendRec();
    EXPECT_EQ(walk(reader), "ABZDEF");
    EXPECT_EQ(walkBack(reader), "FEDZBA");
    reader.SetMappedReads(false);
    EXPECT_EQ(walk(reader), "ABZDEF");
}

TEST(DbfHandler, CacheIsOnlyUsedWhenAllowed)
{
    TempDir dir;
    makeLetters(dir.file("T.DBF"));
    DbfHandler t(dir.file("T.DBF"), false, true);
    t.SetCacheAllowed(false);
    t.SetReadCache(true);
    EXPECT_FALSE(t.CacheRead());
}

TEST(DbfHandler, PackKeepsTheActiveRecordsInOrder)
{
    TempDir dir;
    const std::string path = dir.file("T.DBF");
    makeLetters(path);
    {
        DbfHandler t(path, true, false);
        t.SetUseDeletedRec(false);
        t.Pack();
        EXPECT_EQ(t.NumRecs(), 3);
        EXPECT_EQ(t.RecNumber(), 1);
        EXPECT_EQ(walk(t), "ACD");
        t.Blank();
        t.StringPutN(1, "F");
        t.AppendRec();
    }
    const auto b = test::readBytes(path);
    EXPECT_EQ(test::u32At(b, 4), 4u);
    EXPECT_EQ(b.size(), std::size_t(b[8] | (b[9] << 8)) + 4 * 5 + 1);
    EXPECT_EQ(b.back(), 0x1A);
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(DbfHandler, PackOfAnAllDeletedTableLeavesNoRecord)
{
    TempDir dir;
    const std::string path = dir.file("T.DBF");
    test::makeTable(path, "L:C:1", {{"A"}, {"B"}});
    DbfHandler t(path, true, false);
    for (int n : {1, 2}) {
        t.GetRec(n);
        t.DeleteRec();
    }
    t.Pack();
    EXPECT_EQ(t.NumRecs(), 0);
    EXPECT_TRUE(t.File_EOF());
}

TEST(DbfHandler, PackOfAScrambledTable)
{
    TempDir dir;
    const std::string path = dir.file("T.DBF");
    makeLetters(path);
    {
        DbfHandler t(path, true, false);
        t.SetPassword("", "tovka");
    }
    DbfHandler t(path, true, false, "tovka");
    t.Pack();
    EXPECT_EQ(walk(t), "ACD");
}

TEST(DbfHandler, WholeFileOperationsNeedFullAccess)
{
    TempDir dir;
    makeLetters(dir.file("T.DBF"));
    DbfHandler t(dir.file("T.DBF"), true, true);
    for (auto [name, op] : std::initializer_list<std::pair<const char*, void (DbfHandler::*)()>>{
             {"Pack", &DbfHandler::Pack}, {"Zap", &DbfHandler::Zap}}) {
        try {
            (t.*op)();
            ADD_FAILURE() << name << " on a shared table";
        } catch (const EDbfError& e) {
            EXPECT_EQ(std::string(e.what()), std::string(name) + " requires full access to file " + t.fileName());
        }
    }
    EXPECT_EQ(t.NumRecs(), 5);
}

TEST(DbfHandler, ZapLeavesTheHeaderAndTheEndMark)
{
    TempDir dir;
    const std::string path = dir.file("T.DBF");
    test::makeTable(path, "TEXTE:M,L:C:1", {{"", "A"}, {"", "B"}});
    {
        // Give the memo file some content beyond its first block.
        auto memo = test::readBytes(dir.file("T.DBT"));
        memo.resize(2048, 'x');
        test::writeBytes(dir.file("T.DBT"), memo);
    }
    DbfHandler t(path, true, false);
    t.Zap();
    EXPECT_EQ(t.NumRecs(), 0);
    const auto b = test::readBytes(path);
    ASSERT_EQ(b.size(), std::size_t(t.HeadLen()) + 1);
    EXPECT_EQ(b.back(), 0x1A);
    EXPECT_EQ(test::u32At(b, 4), 0u);
    const auto memo = test::readBytes(dir.file("T.DBT"));
    EXPECT_EQ(memo.size(), 512u);
    EXPECT_EQ(test::u32At(memo, 0), 1u);
}

TEST(DbfHandler, CopiesMakeTablesOfTheSameStructure)
{
    TempDir dir;
    makeLetters(dir.file("T.DBF"));
    DbfHandler t(dir.file("T.DBF"), false, true);
    t.SetUseDeletedRec(false);
    t.CopyStructure(dir.file("EMPTY.DBF"));
    t.CopyRecords(dir.file("COPY.DBF"));

    DbfHandler empty(dir.file("EMPTY.DBF"), false, true);
    EXPECT_EQ(empty.NumRecs(), 0);
    EXPECT_EQ(empty.RecLen(), t.RecLen());
    DbfHandler copy(dir.file("COPY.DBF"), false, true);
    EXPECT_EQ(walk(copy), "ACD");
}

} // namespace
} // namespace korbal
