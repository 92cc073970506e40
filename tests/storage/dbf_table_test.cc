// The table data set: opening with index lists, fields and their null
// rules, navigation, Find, SetKey/GotoKey, editing with record locks,
// filters, master/detail ranges, lookups and the whole-file methods.

#include "storage/codepage.h"
#include "storage/dbf_date.h"
#include "storage/dbf_handler.h"
#include "storage/dbf_table.h"
#include "storage/paths.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace korbal {
namespace {

using test::TempDir;

template <typename F>
std::string databaseError(F&& f)
{
    return test::errorOf<EDatabaseError>(std::forward<F>(f));
}

// Subscribers with a name index and a number index.
class DbfTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::makeTable(m_dir.file("ABONNES.DBF"), "NOABO:N:7,NOM:C:20,ORIGINE:C:3,TABPRIX:N:2,NE:D,ACTIF:L",
                        {{"3", "MARTIN", "ANN", "12", "19800101", "T"},
                         {"1", "DUPONT", "ROU", "5", "", "F"},
                         {"2", "DURAND", "SRL", "95", "20240229", "T"},
                         {"5", "BERNARD", "ROU", "30", "", "T"},
                         {"4", "DUPUIS", "ANN", "10", "", "F"}});
        DbfHandler t(m_dir.file("ABONNES.DBF"), true, true);
        t.IndexTo("NOM", "NOM");
        t.IndexTo("NOABO", "NOABO");
    }

    void open(TDbfTable& t, std::vector<std::string> indexes = {"NOM.NDX", "NOABO.NDX"}, std::string tag = "NOM")
    {
        t.SetDatabaseName(m_dir.path().string());
        t.SetTableName("abonnes");
        t.SetIndexFiles(std::move(indexes));
        t.SetIndexName(tag);
        t.Open();
    }

    std::vector<std::string> names(TDbfTable& t)
    {
        std::vector<std::string> seen;
        for (t.First(); !t.Eof(); t.Next())
            seen.push_back(t.FieldByName("NOM").AsString());
        return seen;
    }

    TempDir m_dir;
};

TEST_F(DbfTableTest, OpeningChecksTheNamesAndTheIndexList)
{
    TDbfTable t;
    EXPECT_EQ(databaseError([&] { t.Open(); }), "Table name missing");
    t.SetDatabaseName(m_dir.path().string() + "/");
    t.SetTableName("ABSENT");
    EXPECT_EQ(databaseError([&] { t.Open(); }), "Cannot find file " + m_dir.file("ABSENT.DBF"));
    t.SetTableName("ABONNES.DBF");
    t.SetIndexFiles({"NOM.NDX", "PRENOM.NDX"});
    EXPECT_EQ(databaseError([&] { t.Open(); }), "Cannot find file " + m_dir.file("PRENOM.ndx").substr(0, m_dir.file("").size()) + "PRENOM.NDX");
    EXPECT_FALSE(t.Active());
    t.SetIndexFiles({"NOM.NDX"});
    t.SetIndexName("NOABO");
    EXPECT_EQ(databaseError([&] { t.Open(); }), "Cannot find index tag NOABO");
    t.SetIndexName("nom");
    t.Open();
    EXPECT_EQ(names(t), (std::vector<std::string>{"BERNARD", "DUPONT", "DUPUIS", "DURAND", "MARTIN"}));
    EXPECT_EQ(databaseError([&] { t.SetTableName("X"); }),
              "Impossible d'effectuer cette opération sur un ensemble de données ouvert");
    EXPECT_EQ(t.IndexExpression(1), "NOM");
}

TEST_F(DbfTableTest, FieldKindsAndTheValuesOfANewRecord)
{
    TDbfTable t;
    open(t);
    const std::vector<std::pair<const char*, FieldType>> kinds = {
        {"NOABO", FieldType::ftInteger}, {"NOM", FieldType::ftString}, {"TABPRIX", FieldType::ftSmallint},
        {"NE", FieldType::ftDate},       {"ACTIF", FieldType::ftBoolean}};
    for (auto [name, type] : kinds)
        EXPECT_EQ(t.FieldByName(name).DataType(), type) << name;
    EXPECT_EQ(t.FieldByName("NOM").Size(), 20);

    t.Insert();
    EXPECT_EQ(t.FieldByName("NOABO").AsInteger(), 0);
    EXPECT_FALSE(t.FieldByName("NOABO").IsNull());
    EXPECT_TRUE(t.FieldByName("NOM").IsNull());
    EXPECT_TRUE(t.FieldByName("NE").IsNull());
    t.Cancel();
    EXPECT_EQ(databaseError([&] { t.FieldByName("NOM").SetAsString("X"); }), "Dataset not in edit or insert mode");
    t.First();
    EXPECT_EQ(t.FieldByName("NE").AsString(), "");
    t.Find("DURAND", true, false);
    EXPECT_EQ(t.FieldByName("NE").AsDate(), dbfdate::toJulian(2024, 2, 29));
    EXPECT_TRUE(t.FieldByName("ACTIF").AsBoolean());
}

TEST_F(DbfTableTest, FindOnNamesNumbersAndAnEmptyTable)
{
    TDbfTable t;
    open(t);
    struct Case {
        const char* key;
        bool exact, near, found;
        const char* at;
    };
    const Case cases[] = {
        {"DU", false, true, true, "DUPONT"},
        {"DUR", false, false, true, "DURAND"},
        {"DUQ", false, true, false, "DURAND"},   // the next name in order
        {"ZZZ", false, true, false, "MARTIN"},   // beyond every name: the last record
        {"DUP", true, false, false, "MARTIN"},   // exact, not found: the last record
        {"MARTIN", true, false, true, "MARTIN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(t.Find(c.key, c.exact, c.near), c.found);
        EXPECT_EQ(t.FieldByName("NOM").AsString(), c.at);
    }
    t.SetIndexName("NOABO");
    EXPECT_TRUE(t.Find("4", true, false));
    EXPECT_EQ(t.FieldByName("NOM").AsString(), "DUPUIS");
    EXPECT_FALSE(t.Find("9", true, false));
    EXPECT_EQ(t.FieldByName("NOABO").AsInteger(), 5) << "the last record in number order";
    t.SetIndexName("");
    EXPECT_EQ(databaseError([&] { t.Find("1", true, false); }), "No index is assigned for Find operation");

    test::makeTable(m_dir.file("VIDE.DBF"), "NOM:C:10");
    {
        DbfHandler h(m_dir.file("VIDE.DBF"), true, true);
        h.IndexTo("VNOM", "NOM");
    }
    TDbfTable empty;
    empty.SetDatabaseName(m_dir.path().string());
    empty.SetTableName("VIDE");
    empty.SetIndexFiles({"VNOM"});
    empty.SetIndexName("VNOM");
    empty.Open();
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_FALSE(empty.Find("A", false, true));
    EXPECT_TRUE(empty.IsEmpty());
}

TEST_F(DbfTableTest, SetKeyAndGotoKey)
{
    TDbfTable t;
    open(t, {"NOABO.NDX", "NOM.NDX"}, "NOABO");
    EXPECT_EQ(databaseError([&] { t.GotoKey(); }), "No index key has been created");
    t.SetKey();
    EXPECT_EQ(databaseError([&] { t.FieldByName("NOM").SetAsString("X"); }),
              "Le champ 'NOM' n'est pas indexé et ne peut être modifié");
    t.FieldByName("NOABO").SetAsInteger(2);
    EXPECT_TRUE(t.GotoKey());
    EXPECT_EQ(t.FieldByName("NOM").AsString(), "DURAND");
    t.SetKey();
    t.FieldByName("NOABO").SetAsInteger(42);
    EXPECT_FALSE(t.GotoKey());
    EXPECT_EQ(t.FieldByName("NOM").AsString(), "DURAND") << "the current record stays";
}

TEST_F(DbfTableTest, EditingPostsInPlaceAndAppendsAtTheEnd)
{
    TDbfTable t;
    open(t);
    t.Find("DUPONT", true, false);
    t.Edit();
    t.FieldByName("NOM").SetAsString("ÉLOI");
    t.Post();
    EXPECT_EQ(t.RecNo(), 2);
    EXPECT_EQ(test::storedRecord(m_dir.file("ABONNES.DBF"), 2).substr(8, 4), "\x90LOI") << "stored in code page 850";
    EXPECT_EQ(names(t), (std::vector<std::string>{"BERNARD", "DUPUIS", "DURAND", "MARTIN", "ÉLOI"}));

    t.First();
    t.Append();
    t.FieldByName("NOM").SetAsString("ARNAUD");
    t.FieldByName("NOABO").SetAsInteger(6);
    t.Post();
    EXPECT_EQ(t.RecNo(), 6);
    EXPECT_EQ(t.FieldByName("NOM").AsString(), "ARNAUD");
    t.Next();
    EXPECT_EQ(t.FieldByName("NOM").AsString(), "BERNARD") << "the index follows the new record";
    EXPECT_EQ(t.RecordCount(), 6);

    t.Insert();
    t.FieldByName("NOM").SetAsString("ZORRO");
    t.Cancel();
    EXPECT_EQ(t.FieldByName("NOM").AsString(), "BERNARD");
    EXPECT_EQ(t.RecordCount(), 6);
}

TEST_F(DbfTableTest, SourcesTellTheirObserversAndSearchKeysAreConverted)
{
    TDbfTable t;
    open(t);
    DataSource source(&t);
    int changes = 0;
    std::vector<DataSetState> states;
    source.OnDataChange = [&](DataSource&, Field*) { ++changes; };
    source.OnStateChange = [&](DataSource& s) { states.push_back(s.GetDataSet()->State()); };
    t.First();
    t.Next();
    EXPECT_EQ(changes, 2);
    t.Edit();
    t.FieldByName("NOM").SetAsString("ÉMILE");
    t.Post();
    EXPECT_EQ(states, (std::vector<DataSetState>{DataSetState::dsEdit, DataSetState::dsBrowse}));
    // The typed text is converted to the stored code page before the search.
    EXPECT_TRUE(t.Find("ÉM", false, false));
    EXPECT_EQ(t.FieldByName("NOM").AsString(), "ÉMILE");
    source.SetEnabled(false);
    t.First();
    EXPECT_EQ(changes, 6) << "scroll, scroll, edit, field, post, find; none while disabled";
}

TEST_F(DbfTableTest, TwoDataSetsOnOneFile)
{
    TDbfTable first, second;
    open(first);
    open(second);
    first.Find("MARTIN", true, false);
    second.Find("MARTIN", true, false);
    first.Edit();
    EXPECT_EQ(databaseError([&] { second.Edit(); }), "Record is locked by another user");
    EXPECT_EQ(second.State(), DataSetState::dsBrowse);
    first.FieldByName("TABPRIX").SetAsInteger(15);
    first.Post();
    second.Edit();
    EXPECT_EQ(second.FieldByName("TABPRIX").AsInteger(), 15) << "edit reads the record again";
    second.Cancel();

    first.Append();
    first.FieldByName("NOM").SetAsString("AUBRY");
    first.Post();
    second.First();
    EXPECT_EQ(second.FieldByName("NOM").AsString(), "AUBRY");
}

TEST_F(DbfTableTest, DeletedRecordsAndRecall)
{
    TDbfTable t;
    open(t);
    t.Find("DUPUIS", true, false);
    t.Delete();
    EXPECT_EQ(t.FieldByName("NOM").AsString(), "DURAND") << "the next visible record";
    EXPECT_EQ(names(t), (std::vector<std::string>{"BERNARD", "DUPONT", "DURAND", "MARTIN"}));
    for (t.First(); !t.Eof(); t.Next())
        EXPECT_FALSE(t.IsDeleted());
    t.Last();
    t.Delete();
    EXPECT_EQ(t.FieldByName("NOM").AsString(), "DURAND") << "the previous one at the end";

    t.Close();
    t.SetUseDeleted(true);
    t.Open();
    EXPECT_EQ(names(t).size(), 5u);
    t.Find("DUPUIS", true, false);
    EXPECT_TRUE(t.IsDeleted());
    t.Recall();
    EXPECT_FALSE(t.IsDeleted());
    t.Close();
    t.SetUseDeleted(false);
    t.Open();
    EXPECT_EQ(names(t), (std::vector<std::string>{"BERNARD", "DUPONT", "DUPUIS", "DURAND"}));
}

TEST_F(DbfTableTest, FilterHidesRecordsAndFollowsPosts)
{
    TDbfTable t;
    open(t);
    t.SetFilter("ORIGINE<>'ROU'");
    t.SetFiltered(true);
    EXPECT_EQ(names(t), (std::vector<std::string>{"DUPUIS", "DURAND", "MARTIN"}));
    t.Find("MARTIN", true, false);
    t.Edit();
    t.FieldByName("ORIGINE").SetAsString("ROU");
    t.Post();
    EXPECT_EQ(names(t), (std::vector<std::string>{"DUPUIS", "DURAND"}));
    t.SetFilter("ORIGINE <> 'ROU' AND Tabprix<10");
    EXPECT_EQ(names(t), (std::vector<std::string>{}));
    EXPECT_TRUE(t.IsEmpty());
    t.SetFilter("ORIGINE = 'R*'");
    EXPECT_EQ(names(t), (std::vector<std::string>{"BERNARD", "DUPONT", "MARTIN"}));
    EXPECT_EQ(databaseError([&] { t.SetFilter("TABPRIX + 1"); }), "Filter expression must return boolean result");
    // Texts compare in French order: É sorts with E, not after Z.
    t.SetFilter("ORIGINE <> 'ROU'");
    t.Find("DURAND", true, false);
    t.Edit();
    t.FieldByName("NOM").SetAsString("ÉLOI");
    t.Post();
    t.SetFilter("NOM < 'F'");
    EXPECT_EQ(names(t), (std::vector<std::string>{"BERNARD", "DUPONT", "DUPUIS", "ÉLOI"}));
    t.SetFiltered(false);
    EXPECT_EQ(names(t).size(), 5u);
}

// A filter set again and again (a detail following its master) never takes
// the verdicts of an earlier filter for its own, also past the point where
// the verdicts are all cleared at once.
TEST_F(DbfTableTest, FilterSetManyTimesJudgesWithTheCurrentOne)
{
    TDbfTable t;
    open(t);
    t.SetFilter("ORIGINE = 'ROU'");
    t.SetFiltered(true);
    for (int round = 0; round < 300; ++round) {
        const bool rou = round % 2 == 0;
        t.SetFilter(rou ? "ORIGINE = 'ROU'" : "ORIGINE <> 'ROU'");
        ASSERT_EQ(names(t), rou ? (std::vector<std::string>{"BERNARD", "DUPONT"})
                                : (std::vector<std::string>{"DUPUIS", "DURAND", "MARTIN"}))
            << "round " << round;
    }
}

// Records another user appends after the filter was set are judged when
// they are met, in whatever order the index meets them.
TEST_F(DbfTableTest, FilterJudgesRecordsOthersAppendedInIndexOrder)
{
    TDbfTable t;
    t.SetFilter("ORIGINE <> 'ROU'");
    t.SetFiltered(true);
    open(t);
    {
        DbfHandler other(m_dir.file("ABONNES.DBF"), true, true);
        other.OpenIndexList("NOM.NDX,NOABO.NDX", "NOM");
        // Appended in the reverse of name order: the index meets the last
        // record first.
        for (const char* name : {"ZOLA", "YVON", "XAVIER"}) {
            other.Blank();
            other.StringPut("NOM", name);
            other.StringPut("ORIGINE", "ABO");
            other.AppendRec();
        }
    }
    t.Refresh();
    EXPECT_EQ(names(t), (std::vector<std::string>{"DUPUIS", "DURAND", "MARTIN", "XAVIER", "YVON", "ZOLA"}));
}

// A filter that equals the controlling numeric key to a number goes to its
// records through the index; it must show what any other order shows, see
// other users' changes and leave the whole table visible once it is off.
TEST_F(DbfTableTest, FilterOnTheControllingNumericKey)
{
    TDbfTable t;
    open(t, {"NOM.NDX", "NOABO.NDX"}, "NOABO");
    t.SetFilter("NOABO =4");
    t.SetFiltered(true);
    EXPECT_EQ(names(t), (std::vector<std::string>{"DUPUIS"}));
    t.SetFilter("NOABO = 9");
    EXPECT_TRUE(t.IsEmpty());
    t.SetFilter("NOABO = 4");
    {
        DbfHandler other(m_dir.file("ABONNES.DBF"), true, true);
        other.OpenIndexList("NOM.NDX,NOABO.NDX", "NOM");
        other.GetRec(4); // BERNARD
        other.NumberPut("NOABO", 4);
        other.PutRec(4);
    }
    t.Refresh();
    EXPECT_EQ(names(t), (std::vector<std::string>{"DUPUIS", "BERNARD"}));
    EXPECT_TRUE(t.Find("4", true, false));
    EXPECT_FALSE(t.Find("3", true, false));
    t.SetIndexName("NOM");
    EXPECT_EQ(names(t), (std::vector<std::string>{"BERNARD", "DUPUIS"}));
    t.SetIndexName("NOABO");
    t.SetFilter("NOABO = 4 .AND. ORIGINE = 'ANN'");
    EXPECT_EQ(names(t), (std::vector<std::string>{"DUPUIS"}));
    t.SetFilter("NOABO = 4");
    t.SetFiltered(false);
    EXPECT_EQ(names(t).size(), 5u);
}

TEST_F(DbfTableTest, DetailFollowsItsMaster)
{
    test::makeTable(m_dir.file("COMMANDE.DBF"), "NOABO:N:7,REF:C:10",
                    {{"3", "A1"}, {"1", "B1"}, {"3", "A2"}, {"2", "C1"}, {"3", "A3"}});
    {
        DbfHandler h(m_dir.file("COMMANDE.DBF"), true, true);
        h.IndexTo("CNOABO", "NOABO");
    }
    TDbfTable master, detail;
    open(master, {"NOABO.NDX"}, "NOABO");
    DataSource source(&master);
    detail.SetDatabaseName(m_dir.path().string());
    detail.SetTableName("COMMANDE");
    detail.SetIndexFiles({"CNOABO"});
    detail.SetIndexName("CNOABO");
    detail.SetMasterFields("NOABO");
    detail.SetMasterSource(&source);
    detail.Open();
    auto refs = [&] {
        std::vector<std::string> seen;
        for (detail.First(); !detail.Eof(); detail.Next())
            seen.push_back(detail.FieldByName("REF").AsString());
        return seen;
    };
    master.First(); // NOABO 1
    EXPECT_EQ(refs(), std::vector<std::string>{"B1"});
    master.MoveBy(2); // NOABO 3
    EXPECT_EQ(refs(), (std::vector<std::string>{"A1", "A2", "A3"}));
    master.Next(); // NOABO 4: no order
    EXPECT_TRUE(detail.IsEmpty());
    EXPECT_EQ(refs(), std::vector<std::string>{});
    source.SetEnabled(false); // the range goes
    EXPECT_EQ(refs().size(), 5u);
    source.SetEnabled(true);
    EXPECT_EQ(refs(), std::vector<std::string>{});
    // A master left without record (a detail's detail whose master has
    // none): no detail either, not those of the record it stood on.
    master.First();
    master.MoveBy(2); // NOABO 3
    master.SetFilter("NOABO = 99");
    master.SetFiltered(true);
    ASSERT_TRUE(master.IsEmpty());
    EXPECT_EQ(refs(), std::vector<std::string>{});
    master.SetFiltered(false);

    DataSource back(&detail);
    EXPECT_EQ(databaseError([&] { master.SetMasterSource(&back); }), "Liaisons de données circulaires non autorisées");
}

TEST_F(DbfTableTest, LookupFieldsAndLocate)
{
    test::makeTable(m_dir.file("TIERS.DBF"), "TNUMERO:N:5,TNOM:C:20",
                    {{"7", CodePage::get().fromUtf8("Éditions Lune")}, {"9", "Librairie"}});
    {
        DbfHandler h(m_dir.file("TIERS.DBF"), true, true);
        h.IndexTo("TNUMERO", "TNUMERO");
    }
    TDbfTable payers;
    payers.SetDatabaseName(m_dir.path().string());
    payers.SetTableName("TIERS");
    payers.SetIndexFiles({"TNUMERO"});
    payers.SetIndexName("TNUMERO");
    payers.Open();
    payers.Last();

    TDbfTable t;
    t.AddLookupField("PAYEUR", FieldType::ftString, 20, payers, "TABPRIX", "TNUMERO", "TNOM");
    open(t);
    t.Find("MARTIN", true, false);
    EXPECT_TRUE(t.FieldByName("PAYEUR").IsNull());
    t.Edit();
    t.FieldByName("TABPRIX").SetAsInteger(7);
    EXPECT_EQ(t.FieldByName("PAYEUR").AsString(), "Éditions Lune");
    t.Post();
    EXPECT_EQ(payers.FieldByName("TNOM").AsString(), "Librairie") << "a lookup does not move its data set";

    EXPECT_TRUE(t.Locate("ORIGINE;TABPRIX", {FieldValue::Text("ANN"), FieldValue::Number(10)}));
    EXPECT_EQ(t.FieldByName("NOM").AsString(), "DUPUIS");
    EXPECT_TRUE(t.Locate("NOM", {FieldValue::Text("dur")}, true, true));
    EXPECT_EQ(t.FieldByName("NOM").AsString(), "DURAND");
    EXPECT_FALSE(t.Locate("NOM", {FieldValue::Text("NOBODY")}));
    EXPECT_EQ(t.FieldByName("NOM").AsString(), "DURAND");
    EXPECT_EQ(t.Lookup("NOABO", {FieldValue::Number(5)}, "NOM").text, "BERNARD");
    EXPECT_EQ(t.FieldByName("NOM").AsString(), "DURAND");
}

TEST_F(DbfTableTest, IndexOnPackZapAndCopies)
{
    TDbfTable t;
    t.Exclusive = true;
    open(t);
    t.IndexOn("ORIG", "ORIG", "ORIGINE+NOM");
    EXPECT_EQ(names(t), (std::vector<std::string>{"MARTIN", "DUPONT", "DURAND", "BERNARD", "DUPUIS"}))
        << "natural order until the list is set again";
    t.Index("NOM.NDX;ORIG.NDX", "ORIG");
    EXPECT_EQ(names(t), (std::vector<std::string>{"DUPUIS", "MARTIN", "BERNARD", "DUPONT", "DURAND"}));

    test::makeTable(m_dir.file("ARCHIVE.DBF"), "NOABO:N:7,NOM:C:20,ORIGINE:C:3,TABPRIX:N:2,NE:D,ACTIF:L");
    TDbfTable archive;
    archive.SetDatabaseName(m_dir.path().string());
    archive.SetTableName("ARCHIVE");
    EXPECT_EQ(databaseError([&] { t.CopyRecordTo(archive); }),
              "Impossible d'effectuer cette opération sur un ensemble de données fermé");
    archive.Open();
    t.First();
    t.Delete();
    t.CopyRecordTo(archive);
    EXPECT_EQ(archive.FieldByName("NOM").AsString(), "MARTIN");
    EXPECT_FALSE(archive.IsDeleted());

    t.Pack();
    EXPECT_EQ(t.RecordCount(), 4);
    EXPECT_EQ(names(t), (std::vector<std::string>{"MARTIN", "BERNARD", "DUPONT", "DURAND"}));
    t.Zap();
    EXPECT_TRUE(t.IsEmpty());
    EXPECT_EQ(t.RecordCount(), 0);
}

TEST_F(DbfTableTest, BookmarksAndExactCounts)
{
    TDbfTable t;
    open(t);
    t.Find("DURAND", true, false);
    const auto mark = t.GetBookmark();
    t.First();
    t.GotoBookmark(mark);
    EXPECT_EQ(t.FieldByName("NOM").AsString(), "DURAND");
    t.Name = "Table1";
    EXPECT_EQ(databaseError([&] { t.GotoBookmark(99); }), "Bookmark is invalid for table Table1");
    t.SetFilter("ACTIF");
    t.SetFiltered(true);
    EXPECT_EQ(t.RecordCount(), 5) << "the header's count";
    t.ExactCount = true;
    EXPECT_EQ(t.RecordCount(), 3);
}

} // namespace
} // namespace korbal

namespace korbal {
namespace {

TEST_F(DbfTableTest, VisitAroundReadsNeighboursWithoutMovingOrEvents)
{
    TDbfTable t;
    open(t);
    int scrolls = 0;
    t.AfterScroll = [&](DataSet&) { ++scrolls; };
    ASSERT_TRUE(t.Find("DUPUIS", true, false));
    scrolls = 0;
    std::vector<std::string> seen;
    auto visit = [&](DataSet::Bookmark) { seen.push_back(t.FieldByName("NOM").AsString()); };
    // Order: BERNARD DUPONT DUPUIS DURAND MARTIN.
    EXPECT_EQ(t.VisitAround(5, 1, visit), 2) << "only two records stand before DUPUIS";
    EXPECT_EQ(seen, (std::vector<std::string>{"BERNARD", "DUPONT", "DUPUIS", "DURAND"}));
    EXPECT_EQ(t.FieldByName("NOM").AsString(), "DUPUIS");
    EXPECT_EQ(scrolls, 0);
    t.Next();
    EXPECT_EQ(t.FieldByName("NOM").AsString(), "DURAND") << "the index position was kept too";

    seen.clear();
    t.Edit();
    EXPECT_EQ(t.VisitAround(1, 1, visit), 0);
    EXPECT_TRUE(seen.empty()) << "nothing is read over a record being edited";
    t.Cancel();
}

} // namespace
} // namespace korbal
