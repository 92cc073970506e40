// NDX index files: layout of built files, the B-tree under inserts and
// updates, searches, moves, ranges and damaged files.

#include "storage/dbf_handler.h"
#include "storage/errors.h"
#include "storage/index_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace korbal {
namespace {

using test::errorOf;
using test::TempDir;

std::uint16_t u16At(const std::vector<std::uint8_t>& b, std::size_t o) { return std::uint16_t(b[o] | (b[o + 1] << 8)); }

// Record numbers in the order of the controlling index.
std::vector<int> order(DbfHandler& t)
{
    std::vector<int> seen;
    for (t.GetRec(recno::Top); !t.File_EOF(); t.GetRec(recno::Next))
        seen.push_back(t.RecNumber());
    return seen;
}

std::vector<int> orderBackwards(DbfHandler& t)
{
    std::vector<int> seen;
    for (t.GetRec(recno::Bottom); !t.File_TOF(); t.GetRec(recno::Previous))
        seen.push_back(t.RecNumber());
    return seen;
}

void append(DbfHandler& t, std::initializer_list<std::string> values)
{
    t.Blank();
    int f = 1;
    for (const std::string& v : values)
        t.StringPutN(f++, v);
    t.AppendRec();
}

// NDX files written by hand from the layout rules, the way other tools
// write them: header values the engine would not choose, a root that is not
// block 1, half-full pages, garbage in the key of a node's last entry and
// a wrong next-free-block field.
class ForeignIndex : public ::testing::Test {
protected:
    struct Entry {
        std::uint32_t child;
        std::uint32_t recno;
        std::vector<std::uint8_t> key;
    };

    static std::vector<std::uint8_t> numberKey(double d)
    {
        std::vector<std::uint8_t> k(8);
        std::memcpy(k.data(), &d, 8);
        return k;
    }
    static std::vector<std::uint8_t> textKey(const std::string& s, std::size_t length)
    {
        std::vector<std::uint8_t> k(s.begin(), s.end());
        k.resize(length, ' ');
        return k;
    }

    // A file of `blocks` blocks with the given header values.
    static std::vector<std::uint8_t> header(std::size_t blocks, std::uint32_t root, int keyLength, int maxKeys,
                                            int entryLength, const std::string& expression, bool numeric)
    {
        std::vector<std::uint8_t> b(blocks * 512, 0);
        test::setU32(b, 0, root);
        test::setU32(b, 4, 0); // next free block: readers must not trust it
        test::setU16(b, 12, std::uint16_t(keyLength));
        test::setU16(b, 14, std::uint16_t(maxKeys));
        test::setU16(b, 16, numeric ? 1 : 0);
        test::setU16(b, 18, std::uint16_t(entryLength));
        std::copy(expression.begin(), expression.end(), b.begin() + 24);
        return b;
    }

    static void page(std::vector<std::uint8_t>& b, std::uint32_t block, int entryLength, bool node,
                     const std::vector<Entry>& entries)
    {
        const std::size_t at = block * 512;
        test::setU16(b, at, std::uint16_t(node ? entries.size() - 1 : entries.size()));
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const std::size_t e = at + 4 + i * std::size_t(entryLength);
            test::setU32(b, e, entries[i].child);
            test::setU32(b, e + 4, entries[i].recno);
            std::copy(entries[i].key.begin(), entries[i].key.end(), b.begin() + long(e + 8));
        }
    }
};

TEST_F(ForeignIndex, NumericIndexWithItsOwnLayoutIsReadAndMaintained)
{
    TempDir dir;
    test::makeTable(dir.file("T.DBF"), "NOABO:N:9", {{"30"}, {"10"}, {"50"}, {"20"}, {"60"}, {"40"}});
    // KeyLength 8 with entries of 16 bytes and 31 keys a page; root at 3.
    auto b = header(4, 3, 8, 31, 16, "noabo", true);
    page(b, 1, 16, false, {{0, 2, numberKey(10)}, {0, 4, numberKey(20)}, {0, 1, numberKey(30)}});
    page(b, 2, 16, false, {{0, 6, numberKey(40)}, {0, 3, numberKey(50)}, {0, 5, numberKey(60)}});
    std::vector<std::uint8_t> garbage(8, 0xAB);
    page(b, 3, 16, true, {{1, 0, numberKey(30)}, {2, 0, garbage}});
    test::writeBytes(dir.file("NOABO.NDX"), b);

    DbfHandler t(dir.file("T.DBF"), true, true);
    t.OpenIndexList("NOABO", "NOABO");
    EXPECT_EQ(t.IndexMaster()->format().entryLength, 16);
    EXPECT_EQ(t.IndexMaster()->format().maxKeys, 31);
    EXPECT_EQ(t.IndexMaster()->KeyExpr(), "NOABO");
    EXPECT_EQ(order(t), (std::vector<int>{2, 4, 1, 6, 3, 5}));
    EXPECT_EQ(orderBackwards(t), (std::vector<int>{5, 3, 6, 1, 4, 2}));
    EXPECT_TRUE(t.Find("40", true, false));
    EXPECT_EQ(t.RecNumber(), 6);
    append(t, {"35"});
    append(t, {"99"});
    EXPECT_EQ(order(t), (std::vector<int>{2, 4, 1, 7, 6, 3, 5, 8}));
    EXPECT_EQ(t.IndexMaster()->Verify(), std::vector<std::string>{});
    const auto after = test::readBytes(dir.file("NOABO.NDX"));
    EXPECT_EQ(u16At(after, 18), 16) << "the header keeps its values";
    EXPECT_EQ(test::u32At(after, 0), 3u);
}

TEST_F(ForeignIndex, CharacterIndexWithHalfFullPages)
{
    TempDir dir;
    test::makeTable(dir.file("T.DBF"), "NOM:C:6", {{"PAUL"}, {"ANNE"}, {"ZOE"}, {"LEA"}, {"MARC"}});
    auto b = header(4, 1, 6, 31, 16, "NOM", false);
    page(b, 2, 16, false, {{0, 2, textKey("ANNE", 6)}, {0, 4, textKey("LEA", 6)}});
    page(b, 3, 16, false, {{0, 5, textKey("MARC", 6)}, {0, 1, textKey("PAUL", 6)}, {0, 3, textKey("ZOE", 6)}});
    page(b, 1, 16, true, {{2, 0, textKey("LEA", 6)}, {3, 0, textKey("", 6)}});
    test::writeBytes(dir.file("NOM.NDX"), b);

    DbfHandler t(dir.file("T.DBF"), true, true);
    t.OpenIndexList("NOM.NDX", "NOM");
    EXPECT_EQ(order(t), (std::vector<int>{2, 4, 5, 1, 3}));
    EXPECT_TRUE(t.Find("MA", false, false));
    EXPECT_EQ(t.StringGetN(1), "MARC");
    t.GetRec(3);
    t.StringPutN(1, "BOB");
    t.PutRec(3);
    EXPECT_EQ(order(t), (std::vector<int>{2, 3, 4, 5, 1}));
    EXPECT_EQ(t.IndexMaster()->Verify(), std::vector<std::string>{});
}

TEST_F(ForeignIndex, DamagedTreesEndTheirWalks)
{
    TempDir dir;
    test::makeTable(dir.file("T.DBF"), "NOM:C:15", {{"A"}, {"B"}, {"C"}});
    auto leaf = [](std::vector<std::string> names, std::vector<std::uint32_t> recnos) {
        std::vector<Entry> e;
        for (std::size_t i = 0; i < names.size(); ++i)
            e.push_back({0, recnos[i], textKey(names[i], 15)});
        return e;
    };
    auto walk = [&](std::vector<std::uint8_t> bytes) {
        test::writeBytes(dir.file("T.NDX"), bytes);
        DbfHandler t(dir.file("T.DBF"), false, true);
        t.OpenIndexList("T", "T");
        return std::make_pair(order(t), orderBackwards(t));
    };
    // Empty leaves at either end are passed over.
    auto b = header(4, 1, 15, 21, 24, "NOM", false);
    page(b, 1, 24, true, {{2, 0, textKey("", 15)}, {3, 0, textKey("C", 15)}});
    page(b, 2, 24, false, leaf({}, {}));
    page(b, 3, 24, false, leaf({"A", "B", "C"}, {1, 2, 3}));
    auto [forward, backward] = walk(b);
    EXPECT_EQ(forward, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(backward, (std::vector<int>{3, 2, 1}));

    const std::string corrupted = "Index file " + (dir.path() / "T.NDX").string() + "->T is corrupted";
    // A leaf entry without a record number.
    b = header(2, 1, 15, 21, 24, "NOM", false);
    page(b, 1, 24, false, leaf({"A", "B", "C"}, {1, 0, 3}));
    EXPECT_EQ(test::errorOf([&] { walk(b); }), corrupted);
    // Thirty nodes whose two entries lead to the same page: a walk that
    // would visit the leaf 2^30 times.
    b = header(32, 1, 15, 21, 24, "NOM", false);
    for (std::uint32_t k = 1; k <= 30; ++k)
        page(b, k, 24, true, {{k + 1, 0, textKey("Z", 15)}, {k + 1, 0, textKey("Z", 15)}});
    page(b, 31, 24, false, leaf({"A"}, {1}));
    EXPECT_EQ(test::errorOf([&] { walk(b); }), corrupted);
    // A separator below the keys of its subtree is found by the check.
    b = header(4, 3, 15, 21, 24, "NOM", false);
    page(b, 1, 24, false, leaf({"A", "B", "C"}, {1, 2, 3}));
    page(b, 2, 24, false, leaf({}, {}));
    page(b, 3, 24, true, {{1, 0, textKey("A", 15)}, {2, 0, textKey("Z", 15)}});
    test::writeBytes(dir.file("T.NDX"), b);
    DbfHandler t(dir.file("T.DBF"), false, true);
    t.OpenIndexList("T", "T");
    EXPECT_EQ(t.IndexMaster()->Verify(),
              std::vector<std::string>{"the key of entry 1 in block 3 is below the keys under it"});
}

TEST(IndexBuild, EmptyTableGivesAHeaderAndAnEmptyRootLeaf)
{
    TempDir dir;
    test::makeTable(dir.file("T.DBF"), "NOM:C:15");
    DbfHandler t(dir.file("T.DBF"), true, true);
    t.IndexTo("NOM", "NOM");
    const auto b = test::readBytes(dir.file("NOM.ndx"));
    ASSERT_EQ(b.size(), 1024u);
    EXPECT_EQ(test::u32At(b, 0), 1u);
    EXPECT_EQ(u16At(b, 12), 15);
    EXPECT_EQ(u16At(b, 14), 21);
    EXPECT_EQ(u16At(b, 16), 0);
    EXPECT_EQ(u16At(b, 18), 24);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[24])), "NOM");
    EXPECT_EQ(u16At(b, 512), 0) << "empty root leaf";
}

TEST(IndexBuild, NumericAndDateLayouts)
{
    TempDir dir;
    test::makeTable(dir.file("T.DBF"), "NOABO:N:9,NE:D", {{"12", "20240101"}, {"3", ""}, {"7", "19991231"}});
    DbfHandler t(dir.file("T.DBF"), true, true);
    t.IndexTo("NOABO", "NOABO");
    t.IndexTo("NE", "NE");
    for (const char* name : {"NOABO.ndx", "NE.ndx"}) {
        const auto b = test::readBytes(dir.file(name));
        EXPECT_EQ(u16At(b, 12), 8) << name;
        EXPECT_EQ(u16At(b, 16), 1) << name;
    }
    const auto n = test::readBytes(dir.file("NOABO.ndx"));
    EXPECT_EQ(u16At(n, 18), 20);
    EXPECT_EQ(u16At(n, 14), 25);
    const auto d = test::readBytes(dir.file("NE.ndx"));
    EXPECT_EQ(u16At(d, 18), 16);
    EXPECT_EQ(u16At(d, 14), 31);

    t.OpenIndexList("NOABO,NE", "NOABO");
    EXPECT_EQ(t.IndexMaster()->format().entryLength, 20);
    EXPECT_EQ(order(t), (std::vector<int>{2, 3, 1}));
    t.SetTagTo("ne");
    EXPECT_EQ(order(t), (std::vector<int>{3, 1, 2})) << "a blank date sorts after every date";
    EXPECT_EQ(orderBackwards(t), (std::vector<int>{2, 1, 3}));
}

TEST(IndexBuild, KeyExpressionsOfSeveralFields)
{
    TempDir dir;
    test::makeTable(dir.file("T.DBF"), "ADR07:C:5,ADR02:C:32",
                    {{"60000", "DUPONT"}, {"60000", "LI"}, {"13000", "ZOLA"}, {"60000", "DUPOND"}});
    DbfHandler t(dir.file("T.DBF"), true, true);
    t.IndexTo("CPNOM", "ADR07 + Left(ADR02,5)");
    const auto b = test::readBytes(dir.file("CPNOM.ndx"));
    EXPECT_EQ(u16At(b, 12), 10) << "5 + 5 characters";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[24])), "ADR07 + Left(ADR02,5)");
    t.OpenIndexList("CPNOM", "CPNOM");
    EXPECT_EQ(t.IndexMaster()->KeyExpr(), "ADR07+LEFT(ADR02,5)");
    EXPECT_EQ(order(t), (std::vector<int>{3, 1, 4, 2}));
    EXPECT_TRUE(t.Find("60000LI", true, false));
    EXPECT_EQ(t.RecNumber(), 2);
    t.GetRec(3);
    t.StringPutN(1, "70000");
    t.PutRec(3);
    EXPECT_EQ(order(t), (std::vector<int>{1, 4, 2, 3}));
    EXPECT_EQ(errorOf([&] { t.IndexTo("BAD", "ADR07 + NOABO"); }), "There is no function for NOABO");
}

TEST(IndexBuild, ConditionAndUniqueKeys)
{
    TempDir dir;
    test::makeTable(dir.file("T.DBF"), "NOM:C:8,TABPRIX:N:2",
                    {{"B", "12"}, {"A", "95"}, {"B", "15"}, {"C", "3"}, {"A", "20"}});
    DbfHandler t(dir.file("T.DBF"), true, true);
    t.IndexTo("REL", "NOM", false, "TABPRIX >= 10 .AND. TABPRIX < 90");
    t.IndexTo("UNI", "NOM", true);
    t.OpenIndexList("REL;UNI", "REL");
    EXPECT_EQ(order(t), (std::vector<int>{5, 1, 3}));
    t.SetTagTo("UNI");
    EXPECT_EQ(order(t), (std::vector<int>{2, 1, 4})) << "the first record of each key";
    append(t, {"A", "50"});
    EXPECT_EQ(order(t), (std::vector<int>{2, 1, 4}));
    EXPECT_THROW(t.IndexTo("X", "NOM", false, "NOM"), EDbfError);
}

// Files built together from one read of the table come out as each file
// built alone: character, numeric and date keys, duplicates across pages,
// a condition, a unique index, deleted records.
TEST(IndexBuild, SeveralFilesFromOneReadAreThoseOfEachFileAlone)
{
    TempDir dir;
    std::vector<std::vector<std::string>> rows;
    std::mt19937 random(5);
    for (int i = 1; i <= 1500; ++i)
        rows.push_back({"N" + std::to_string(random() % 300), std::to_string(random() % 97),
                        i % 11 == 0 ? "        " : "2024" + std::to_string(10 + random() % 3) + "1" + std::to_string(random() % 9)});
    test::makeTable(dir.file("T.DBF"), "NOM:C:20,TABPRIX:N:2,DATE:D", rows);
    {
        DbfHandler t(dir.file("T.DBF"), true, false);
        for (int n = 7; n <= 1500; n += 13) {
            t.GetRec(n);
            t.DeleteRec();
        }
    }
    const std::vector<IndexSpec> specs{{"NOM", "NOM", false, ""},
                                       {"PRIX", "TABPRIX", false, ""},
                                       {"DATES", "DATE", false, ""},
                                       {"COURT", "Left(NOM,3)", false, "TABPRIX < 50"},
                                       {"UNIQUE", "NOM", true, ""}};
    DbfHandler t(dir.file("T.DBF"), true, true);
    t.IndexToSeveral(specs);
    std::vector<std::vector<std::uint8_t>> together;
    for (const IndexSpec& spec : specs)
        together.push_back(test::readBytes(dir.file(spec.fileName + ".ndx")));
    EXPECT_GT(together[0].size(), 80u * 512u);
    for (std::size_t i = 0; i < specs.size(); ++i) {
        t.IndexTo(specs[i].fileName, specs[i].expression, specs[i].unique, specs[i].condition);
        EXPECT_EQ(test::readBytes(dir.file(specs[i].fileName + ".ndx")), together[i]) << specs[i].fileName;
    }

    // A file that cannot be made fails the build before the others are
    // filled: they keep no keys of a half-made build.
    EXPECT_EQ(errorOf([&] {
                  t.IndexToSeveral({{"NOUVEAU", "NOM", false, ""}, {dir.file("MISSING/X.NDX"), "NOM", false, ""}});
              }),
              test::message(msg::CouldNotCreate, {dir.file("MISSING/X.NDX")}));
    EXPECT_EQ(test::readBytes(dir.file("NOUVEAU.ndx")).size(), 0u);
}

TEST(IndexBuild, OtherUsersAppendsAndNumbersThatAreNoNumbers)
{
    TempDir dir;
    test::makeTable(dir.file("T.DBF"), "NOABO:N:6", {{"3"}, {"-2"}, {"0"}});
    DbfHandler mine(dir.file("T.DBF"), true, true);
    DbfHandler theirs(dir.file("T.DBF"), true, true);
    append(theirs, {"1"}); // unknown to `mine` until it reads the header
    // 0/0 on the records whose NOABO is not positive: such keys sort last.
    mine.IndexTo("K", "NOABO + 0/MAX(NOABO,0)");
    mine.OpenIndexList("K", "K");
    EXPECT_EQ(mine.IndexMaster()->Verify(), std::vector<std::string>{});
    EXPECT_EQ(order(mine).size(), 4u);
    EXPECT_EQ(order(mine).front(), 4);
    EXPECT_TRUE(mine.Find("3", true, false));
}

TEST(IndexTree, TheTwentySecondKeySplitsTheRootLeafInPlace)
{
    TempDir dir;
    test::makeTable(dir.file("T.DBF"), "NOM:C:15");
    DbfHandler t(dir.file("T.DBF"), true, true);
    t.IndexTo("NOM", "NOM");
    t.OpenIndexList("NOM");
    for (int i = 0; i < 22; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "NAME%02d", 21 - i); // descending: each insert goes first
        append(t, {name});
    }
    const auto b = test::readBytes(dir.file("NOM.ndx"));
    ASSERT_EQ(b.size(), 4u * 512);
    EXPECT_EQ(test::u32At(b, 0), 1u) << "the root keeps its block";
    const std::size_t root = 512;
    EXPECT_EQ(u16At(b, root), 1) << "a node with two entries";
    const std::uint32_t lower = test::u32At(b, root + 4);
    const std::uint32_t upper = test::u32At(b, root + 4 + 24);
    EXPECT_EQ(std::set<std::uint32_t>({lower, upper}), (std::set<std::uint32_t>{2, 3}));
    EXPECT_EQ(u16At(b, lower * 512), 11);
    EXPECT_EQ(u16At(b, upper * 512), 11);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[root + 4 + 8]), 6), "NAME10");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[lower * 512 + 4 + 8]), 6), "NAME00");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[upper * 512 + 4 + 8]), 6), "NAME11");

    t.SetTagTo("NOM");
    std::vector<int> expected;
    for (int r = 22; r >= 1; --r)
        expected.push_back(r);
    EXPECT_EQ(order(t), expected);
}

TEST(IndexSearch, PartialAndExactMatches)
{
    TempDir dir;
    test::makeTable(dir.file("T.DBF"), "NOM:C:10", {{"MARTIN"}, {"DUPONT"}, {"DURAND"}, {"DUP"}, {"ZOE"}});
    DbfHandler t(dir.file("T.DBF"), true, true);
    t.IndexTo("NOM", "NOM");
    t.OpenIndexList("NOM", "NOM");
    struct Case {
        const char* key;
        bool exact, near;
        bool found;
        const char* at; // record's name afterwards, "" past the end
    };
    const Case cases[] = {
        {"DUP", false, false, true, "DUP"},
        {"DUPO", false, false, true, "DUPONT"},
        {"DUPO", true, false, false, ""},
        {"DUPO", true, true, false, "DUPONT"},
        {"DUP", true, false, true, "DUP"},
        {"DUP  ", true, false, true, "DUP"},
        {"E", false, true, false, "MARTIN"},
        {"ZZZ", false, true, false, ""},
        {"A", false, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.exact ? " exact" : "") + (c.near ? " near" : ""));
        EXPECT_EQ(t.Find(c.key, c.exact, c.near), c.found);
        EXPECT_EQ(t.File_EOF() ? "" : t.StringGetN(1), c.at);
    }
}

TEST(IndexSearch, NumericKeysFromText)
{
    TempDir dir;
    test::makeTable(dir.file("T.DBF"), "NOABO:N:6", {{"5"}, {"12"}, {"120"}});
    DbfHandler t(dir.file("T.DBF"), true, true);
    t.IndexTo("NOABO", "NOABO");
    t.OpenIndexList("NOABO", "NOABO");
    EXPECT_TRUE(t.Find("12", true, false));
    EXPECT_EQ(t.RecNumber(), 2);
    EXPECT_FALSE(t.Find("13", true, false));
    EXPECT_EQ(errorOf([&] { t.Find("douze", true, false); }), "'douze' is not a valid floating point value");
    t.CloseIndexes();
    EXPECT_EQ(errorOf([&] { t.Find("12", true, false); }), "No index is assigned for Find operation");
}

TEST(IndexMaintenance, UpdatesMoveEntriesAndDuplicatesFollowEqualKeys)
{
    TempDir dir;
    test::makeTable(dir.file("T.DBF"), "NOM:C:8,N:N:3", {{"B", "1"}, {"A", "2"}, {"C", "3"}, {"A", "4"}});
    DbfHandler t(dir.file("T.DBF"), true, false); // a rebuild needs the table to itself
    t.IndexTo("NOM", "NOM");
    t.OpenIndexList("NOM", "NOM");
    EXPECT_EQ(order(t), (std::vector<int>{2, 4, 1, 3})) << "equal keys in record order after a build";

    // A key changed to an existing value is read after the records that
    // already have it.
    t.GetRec(1);
    t.StringPutN(1, "A");
    t.PutRec(1);
    EXPECT_EQ(order(t), (std::vector<int>{2, 4, 1, 3}));
    t.GetRec(3);
    t.StringPutN(1, "A");
    t.PutRec(3);
    EXPECT_EQ(order(t), (std::vector<int>{2, 4, 1, 3}));
    t.GetRec(2);
    t.StringPutN(1, "Z");
    t.PutRec(2);
    EXPECT_EQ(order(t), (std::vector<int>{4, 1, 3, 2}));

    // A write that leaves the key alone leaves the file alone.
    const auto before = test::readBytes(dir.file("NOM.ndx"));
    t.GetRec(4);
    t.NumberPutN(2, 40);
    t.PutRec(4);
    EXPECT_EQ(test::readBytes(dir.file("NOM.ndx")), before);

    t.ReIndex();
    EXPECT_EQ(t.IndexMaster()->TagName(), "NOM");
    EXPECT_EQ(order(t), (std::vector<int>{1, 3, 4, 2}));
}

TEST(IndexMaintenance, RandomWorkloadMatchesABuild)
{
    TempDir dir;
    test::makeTable(dir.file("T.DBF"), "NOM:C:12,N:N:6");
    DbfHandler t(dir.file("T.DBF"), true, false); // a rebuild needs the table to itself
    t.IndexTo("NOM", "NOM");
    t.IndexTo("N", "N");
    t.OpenIndexList("NOM;N", "NOM");
    std::mt19937 rng(7);
    auto name = [&] {
        std::string s;
        for (int i = 0; i < 1 + int(rng() % 5); ++i)
            s += char('A' + rng() % 4);
        return s;
    };
    std::vector<std::pair<std::string, int>> expected; // by record
    for (int i = 0; i < 1500; ++i) {
        if (expected.empty() || rng() % 3 != 0) {
            const std::string s = name();
            const int n = int(rng() % 500);
            append(t, {s, std::to_string(n)});
            expected.emplace_back(s, n);
        } else {
            const int r = 1 + int(rng() % expected.size());
            t.GetRec(r);
            const std::string s = name();
            t.StringPutN(1, s);
            t.PutRec(r);
            expected[std::size_t(r - 1)].first = s;
        }
    }
    auto sortedBy = [&](auto key) {
        std::vector<int> recs(expected.size());
        for (std::size_t i = 0; i < recs.size(); ++i)
            recs[i] = int(i + 1);
        std::stable_sort(recs.begin(), recs.end(), [&](int a, int b) { return key(a) < key(b); });
        return recs;
    };
    const auto byName = sortedBy([&](int r) { return expected[std::size_t(r - 1)].first; });
    const auto byNumber = sortedBy([&](int r) { return expected[std::size_t(r - 1)].second; });

    // Same key sets in the same key order; equal keys may differ in order
    // (updates put a record after its equals), so compare the keys seen.
    auto keysInOrder = [&](int field) {
        std::vector<std::string> keys;
        for (t.GetRec(recno::Top); !t.File_EOF(); t.GetRec(recno::Next))
            keys.push_back(field == 1 ? t.StringGetN(1) : std::to_string(int(t.NumberGetN(2))));
        return keys;
    };
    std::vector<std::string> expectedNames, expectedNumbers;
    for (int r : byName)
        expectedNames.push_back(expected[std::size_t(r - 1)].first);
    for (int r : byNumber)
        expectedNumbers.push_back(std::to_string(expected[std::size_t(r - 1)].second));
    EXPECT_EQ(keysInOrder(1), expectedNames);
    t.SetTagTo("N");
    EXPECT_EQ(keysInOrder(2), expectedNumbers);

    // A rebuild gives exactly the record-number order among equal keys.
    t.ReIndex();
    EXPECT_EQ(order(t), byNumber);
    t.SetTagTo("NOM");
    EXPECT_EQ(order(t), byName);
    std::vector<int> back = orderBackwards(t);
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, byName);
}

TEST(IndexMaintenance, AnUpdateRepairsAMissingEntry)
{
    TempDir dir;
    test::makeTable(dir.file("T.DBF"), "NOM:C:8", {{"B"}, {"A"}});
    {
        DbfHandler t(dir.file("T.DBF"), true, true);
        t.IndexTo("NOM", "NOM");
        append(t, {"C"}); // the index is not open: it misses record 3
    }
    DbfHandler t(dir.file("T.DBF"), true, true);
    t.OpenIndexList("NOM", "NOM");
    EXPECT_EQ(order(t), (std::vector<int>{2, 1}));
    EXPECT_EQ(t.IndexMaster()->Verify(), std::vector<std::string>{"record 3 has no entry"});
    t.GetRec(3);
    t.FieldPutN(1, "C"); // same key: the entry is added since none was found
    t.PutRec(3);
    EXPECT_EQ(order(t), (std::vector<int>{2, 1, 3}));
    EXPECT_EQ(t.IndexMaster()->Verify(), std::vector<std::string>{});
}

TEST(IndexMaintenance, ManyDuplicatesAcrossPages)
{
    TempDir dir;
    test::makeTable(dir.file("T.DBF"), "NOM:C:15");
    DbfHandler t(dir.file("T.DBF"), true, true);
    t.IndexTo("NOM", "NOM");
    t.OpenIndexList("NOM", "NOM");
    for (int i = 0; i < 300; ++i)
        append(t, {i % 2 ? "SAME" : (i % 3 ? "AAA" : "ZZZ")});
    // Change one "SAME" far down the duplicates: its old entry must be found
    // among its equals across several pages.
    t.GetRec(300);
    t.StringPutN(1, "MIDDLE");
    t.PutRec(300);
    std::vector<std::string> names;
    for (t.GetRec(recno::Top); !t.File_EOF(); t.GetRec(recno::Next))
        names.push_back(t.StringGetN(1));
    EXPECT_EQ(names.size(), 300u);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(std::count(names.begin(), names.end(), "SAME"), 149);
    EXPECT_EQ(std::count(names.begin(), names.end(), "MIDDLE"), 1);
}

// A long walk reads runs of leaves at once; the next search must still see
// what another user wrote meanwhile, in either direction.
TEST(IndexMaintenance, AWalkAfterAnotherUsersWritesSeesThem)
{
    TempDir dir;
    test::makeTable(dir.file("T.DBF"), "NOM:C:12");
    {
        DbfHandler t(dir.file("T.DBF"), true, true);
        for (int i = 0; i < 2000; ++i)
            append(t, {"N" + std::to_string(10000 + (i * 7919) % 2000)});
        t.IndexTo("NOM", "NOM");
    }
    DbfHandler reader(dir.file("T.DBF"), false, true);
    reader.OpenIndexList("NOM", "NOM");
    DbfHandler writer(dir.file("T.DBF"), true, true);
    writer.OpenIndexList("NOM", "NOM");

    reader.GetRec(recno::Top);
    for (int i = 0; i < 1400; ++i) // deep into the tree: several runs read
        reader.GetRec(recno::Next);
    // A key a little further on, in the leaves the reader's run holds.
    const std::string moved = "N11450";
    ASSERT_TRUE(writer.Find(moved, true, false));
    const std::int32_t movedRecord = writer.RecNumber();
    writer.StringPutN(1, "A");
    writer.PutRec(movedRecord);
    append(writer, {"N10999X"});
    append(writer, {"ZZ"});

    // From a search near where the reader stood, on to the end.
    std::vector<std::string> tail;
    ASSERT_TRUE(reader.Find("N11400", true, false));
    for (; !reader.File_EOF(); reader.GetRec(recno::Next))
        tail.push_back(reader.StringGetN(1));
    EXPECT_EQ(tail.size(), 600u);
    EXPECT_EQ(std::count(tail.begin(), tail.end(), moved), 0);
    EXPECT_EQ(tail.back(), "ZZ");

    std::vector<std::string> names;
    for (reader.GetRec(recno::Top); !reader.File_EOF(); reader.GetRec(recno::Next))
        names.push_back(reader.StringGetN(1));
    ASSERT_EQ(names.size(), 2002u);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(names.front(), "A");
    EXPECT_EQ(names.back(), "ZZ");
    EXPECT_EQ(std::count(names.begin(), names.end(), moved), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "N10999X"), 1);

    std::vector<std::string> back;
    for (reader.GetRec(recno::Bottom); !reader.File_TOF(); reader.GetRec(recno::Previous))
        back.push_back(reader.StringGetN(1));
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, names);
}

TEST(IndexRange, MovesStayInsideTheRange)
{
    TempDir dir;
    test::makeTable(dir.file("T.DBF"), "NOM:C:8",
                    {{"DUPONT"}, {"ABEL"}, {"DURAND"}, {"DUP"}, {"MARTIN"}, {"DU"}, {"DUPONT"}});
    DbfHandler t(dir.file("T.DBF"), true, true);
    t.IndexTo("NOM", "NOM");
    t.OpenIndexList("NOM", "NOM");
    IndexTag& tag = *t.IndexMaster();
    struct Case {
        const char* low;
        const char* high;
        bool partial;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"DUP", "DUP", true, {4, 1, 7}},     // keys beginning with DUP
        {"DUP", "DUP", false, {4}},          // the whole key only
        {"DU", "DUP", false, {6, 4}},
        {"DUR", "", true, {3, 5}},           // no high end
        {"", "DU", true, {2, 6, 4, 1, 7, 3}},
        {"E", "L", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.low) + ".." + c.high + (c.partial ? " partial" : ""));
        KeyRange range;
        if (*c.low)
            range.low = tag.toSearchKey(c.low);
        if (*c.high)
            range.high = tag.toSearchKey(c.high);
        range.partial = c.partial;
        tag.SetRange(range);
        EXPECT_EQ(order(t), c.expected);
        std::vector<int> back = orderBackwards(t);
        std::reverse(back.begin(), back.end());
        EXPECT_EQ(back, c.expected);
    }
    tag.ClearRange();
    EXPECT_EQ(order(t).size(), 7u);
}

TEST(IndexFiles, AnAppendWhoseIndexFailsKeepsItsRecord)
{
    TempDir dir;
    test::makeTable(dir.file("T.DBF"), "NOM:C:15", {{"A"}, {"B"}});
    DbfHandler t(dir.file("T.DBF"), true, false);
    t.IndexTo("NOM", "NOM");
    t.OpenIndexList("NOM");
    auto b = test::readBytes(dir.file("NOM.ndx"));
    test::setU16(b, 512, 99); // the root page holds more keys than a page can
    test::writeBytes(dir.file("NOM.ndx"), b);
    EXPECT_THROW(append(t, {"C"}), EDbfError);
    EXPECT_EQ(t.NumRecs(), 3) << "the record is in the file";
    t.CloseIndexes();
    append(t, {"D"});
    t.GetRec(3);
    EXPECT_EQ(t.StringGetN(1), "C");
    t.GetRec(4);
    EXPECT_EQ(t.StringGetN(1), "D");
}

TEST(IndexFiles, JunkInALeafEntrysChildFieldIsIgnored)
{
    TempDir dir;
    std::vector<std::vector<std::string>> rows;
    for (char c = 'A'; c < 'A' + 21; ++c)
        rows.push_back({std::string(1, c)});
    test::makeTable(dir.file("T.DBF"), "NOM:C:15", rows);
    DbfHandler t(dir.file("T.DBF"), true, false);
    t.IndexTo("NOM", "NOM"); // one full root leaf
    auto b = test::readBytes(dir.file("NOM.ndx"));
    test::setU32(b, 512 + 4 + 11 * 24, 2); // the child field of entry 12
    test::writeBytes(dir.file("NOM.ndx"), b);
    t.OpenIndexList("NOM", "NOM");
    append(t, {"AA"}); // splits the leaf: entry 12 becomes the first of a page
    EXPECT_EQ(t.IndexMaster()->Verify(), std::vector<std::string>{});
    EXPECT_EQ(order(t).size(), 22u);
}

TEST(IndexFiles, SlotsRemovalAndTags)
{
    TempDir dir;
    test::makeTable(dir.file("T.DBF"), "NOM:C:8,N:N:3", {{"B", "2"}, {"A", "1"}, {"C", "3"}});
    DbfHandler t(dir.file("T.DBF"), true, true);
    t.IndexTo("NOM", "NOM");
    t.IndexTo("NUM", "N");
    EXPECT_EQ(t.OpenIndex("nom"), 0);
    EXPECT_EQ(t.OpenIndex("NOM.NDX"), -1);
    EXPECT_TRUE(t.WithIndex());
    EXPECT_EQ(t.OpenIndex(dir.file("num.ndx")), 0);
    EXPECT_EQ(t.IndexCount(), 2);
    EXPECT_EQ(errorOf([&] { t.SetTagTo("PRENOM"); }), "Cannot find index tag PRENOM");
    t.SetTagTo(" num ");
    t.GetRec(3);
    t.IndexFileRemove("NOM"); // not the controlling one
    t.IndexFileRemove("OTHER");
    EXPECT_EQ(t.IndexSlot(1), nullptr);
    EXPECT_FALSE(t.WithIndex());
    t.IndexFileRemove("num.ndx");
    EXPECT_EQ(t.IndexMaster(), nullptr);
    EXPECT_EQ(t.RecNumber(), 3);
    t.GetRec(recno::Next);
    EXPECT_TRUE(t.File_EOF()) << "natural order from record 3";
    EXPECT_EQ(errorOf([&] { t.OpenIndex("NONE"); }), "File " + (dir.path() / "NONE.ndx").string() + " could not be found");
}

TEST(IndexFiles, PackAndZapRebuildOpenIndexes)
{
    TempDir dir;
    test::makeTable(dir.file("T.DBF"), "NOM:C:8", {{"C"}, {"A"}, {"B"}});
    {
        DbfHandler t(dir.file("T.DBF"), true, false);
        t.IndexTo("NOM", "NOM");
        t.OpenIndexList("NOM", "NOM");
        t.Find("A", true, false);
        t.DeleteRec();
        t.Pack();
        EXPECT_EQ(order(t), (std::vector<int>{2, 1}));
        t.Zap();
        EXPECT_EQ(order(t), std::vector<int>{});
        EXPECT_EQ(test::readBytes(dir.file("NOM.ndx")).size(), 1024u);
        append(t, {"Z"});
        append(t, {"Y"});
        EXPECT_EQ(order(t), (std::vector<int>{2, 1}));
    }
}

TEST(IndexFiles, ScrambledTablesScrambleTheirIndexes)
{
    TempDir dir;
    test::makeTable(dir.file("REF.DBF"), "CP:C:5,VILLE:C:10", {{"75001", "PARIS"}, {"13001", "MARSEILLE"}});
    {
        DbfHandler t(dir.file("REF.DBF"), true, false);
        t.SetPassword("", "tovka");
    }
    DbfHandler t(dir.file("REF.DBF"), true, true, "tovka");
    t.IndexTo("CP", "CP");
    const auto b = test::readBytes(dir.file("CP.ndx"));
    EXPECT_NE(std::string(reinterpret_cast<const char*>(&b[24]), 2), "CP");
    t.OpenIndexList("CP", "CP");
    EXPECT_EQ(order(t), (std::vector<int>{2, 1}));
    EXPECT_TRUE(t.Find("750", false, false));
    EXPECT_EQ(t.StringGetN(2), "PARIS");
}

TEST(IndexFiles, PasswordChangeRewritesOpenIndexes)
{
    TempDir dir;
    test::makeTable(dir.file("REF.DBF"), "CP:C:5", {{"75001"}, {"13001"}, {"69001"}});
    {
        DbfHandler t(dir.file("REF.DBF"), true, false);
        t.IndexTo("CP", "CP");
        t.OpenIndexList("CP", "CP");
        t.SetPassword("", "tovka");
        EXPECT_EQ(order(t), (std::vector<int>{2, 3, 1}));
    }
    DbfHandler t(dir.file("REF.DBF"), true, true, "tovka");
    t.OpenIndexList("CP", "CP");
    EXPECT_EQ(order(t), (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(t.IndexMaster()->Verify(), std::vector<std::string>{});
}

TEST(IndexFiles, DamagedFilesAreReportedAsCorrupted)
{
    struct Case {
        const char* what;
        void (*damage)(std::vector<std::uint8_t>&);
    };
    const Case cases[] = {
        {"shorter than a block", [](auto& b) { b.resize(300); }},
        {"root beyond the file", [](auto& b) { test::setU32(b, 0, 99); }},
        {"key length 0", [](auto& b) { test::setU16(b, 12, 0); }},
        {"key length over 488", [](auto& b) { test::setU16(b, 12, 489); }},
        {"one key a page", [](auto& b) { test::setU16(b, 14, 1); }},
        {"more keys than MaxKeys", [](auto& b) { test::setU16(b, 512, 30); }},
        {"a node pointing to itself", [](auto& b) {
             test::setU16(b, 512, 1);
             test::setU32(b, 512 + 4, 1);
             test::setU32(b, 512 + 4 + 24, 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        test::makeTable(dir.file("T.DBF"), "NOM:C:15", {{"A"}, {"B"}});
        {
            DbfHandler t(dir.file("T.DBF"), true, true);
            t.IndexTo("NOM", "NOM");
        }
        auto b = test::readBytes(dir.file("NOM.ndx"));
        c.damage(b);
        test::writeBytes(dir.file("NOM.ndx"), b);
        DbfHandler t(dir.file("T.DBF"), true, true);
        const std::string error = errorOf([&] {
            t.OpenIndexList("NOM", "NOM");
            order(t);
        });
        EXPECT_EQ(error, "Index file " + (dir.path() / "NOM.ndx").string() + "->NOM is corrupted");
    }
}

} // namespace
} // namespace korbal
