/*
 * Tests the data module TBaseDeDonnes against one dossier that is generated in a temporary folder
 * for the whole suite. The tests check that the tables start closed, open in a fixed order with
 * their indexes, and move their detail tables when the subscriber table moves. Expected values
 * come from reading the DBF files directly with DbfHandler, so they do not depend on the links
 * under test. Each test gets a fresh TBaseDeDonnes pointed at the shared folder. The one test that
 * writes builds a dossier of its own.
 */
#include "model/data_module.h"

#include "model/catalogue.h"
#include "setup/demo_dossier.h"
#include "storage/dbf_handler.h"
#include "storage/test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace korbal::model {
namespace {

using test::TempDir;

// Records a data set shows, counted by a walk: without an exact count the
// record count is the file's.
int walked(TDbfTable& t)
{
    int n = 0;
    // A walk counts only what the filters and master links let through, so a filtered or linked
    // table is measured by what it shows.
    for (t.First(); !t.Eof(); t.Next())
        ++n;
    return n;
}

// A small generated dossier: enough subscribers for orders, complements,
// payers and direct debits of every kind.
class DataModuleTest : public ::testing::Test {
protected:
    // The dossier is built once per suite and only read by the tests that share it.
    static void SetUpTestSuite()
    {
        s_dir = new TempDir;
        // 400 subscribers are enough for every kind of related record to appear at least once.
        makeDossier(s_dir->path(), 400);
    }
    static void makeDossier(const std::filesystem::path& folder, int subscribers)
    {
        // Every dossier table is created empty in the folder before the demo data is written into
        // it.
        for (const TableDef* t : dossierTables())
            createTable(*t, folder.string());
        // BESANCON has an empty third field while the Paris and Marseille districts carry one, so
        // both shapes reach the generated addresses.
        const std::vector<setup::Commune> communes{{"25000", "BESANCON", ""},
                                                   {"75001", "PARIS 1ER ARRONDISSEMENT", "PARIS"},
                                                   {"13001", "MARSEILLE 1ER ARRONDISSEMENT", "MARSEILLE"}};
        const std::vector<setup::Country> countries{{"99276", "ALLEMAGNE", "Allemagne (DE)"}};
        // 7 is the seed; the installation tests check that the same seed gives byte-identical
        // data.
        setup::fillDemoDossier(folder, subscribers, 7, communes, countries);
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }

    // Only the folder is set here; no table is open until a test calls OpenTables.
    void SetUp() override { m_db.SetDatabaseName(s_dir->path().string()); }

    //! Values of `field` grouped by `key` over the visible records of a file.
    static std::multimap<std::int64_t, std::int64_t> scan(const char* file, const char* key, const char* field)
    {
        std::multimap<std::int64_t, std::int64_t> out;
        // The file is read raw, outside the module. Duplicate keys are kept, so a subscriber with
        // three orders gives three entries under his number.
        DbfHandler h(s_dir->file(file), false, true);
        for (h.GetRec(recno::Top); !h.File_EOF(); h.GetRec(recno::Next))
            out.emplace(std::int64_t(h.NumberGet(key)), std::int64_t(h.NumberGet(field)));
        return out;
    }

    static TempDir* s_dir;
    TBaseDeDonnes m_db;
};

TempDir* DataModuleTest::s_dir = nullptr;

TEST_F(DataModuleTest, NothingIsOpenAfterCreationAndOpeningFollowsTheFixedOrder)
{
    std::vector<std::string> opened;
    for (TDbfTable* t : m_db.SharedTables()) {
        EXPECT_FALSE(t->Active()) << t->Name;
        // Each open appends the table's name, so a missing or repeated open shows in the list
        // compared below.
        t->AfterOpen = [&](DataSet& d) { opened.push_back(d.Name); };
    }
    m_db.OpenTables();
    // Table4 is not among the shared tables that OpenTables opens; the order of the list is the
    // order of the calls.
    EXPECT_EQ(opened, (std::vector<std::string>{"Table1", "Table2", "Table3", "Table5", "Table6", "Table7", "Table8",
                                                "Table9", "Table10", "Table11"}));
    EXPECT_EQ(m_db.Table1.IndexFiles(), (std::vector<std::string>{"NOM.NDX", "NOMCP.NDX", "NUMERO.NDX"}));
    EXPECT_EQ(m_db.Table1.IndexName(), "NOM");
    EXPECT_EQ(m_db.Table2.IndexName(), "ENUMERO");
    // The order headers and lines count exactly, while the subscriber table reports the file's
    // count, which is why `walked` exists.
    EXPECT_TRUE(m_db.Table2.ExactCount && m_db.Table3.ExactCount);
    EXPECT_FALSE(m_db.Table1.ExactCount);
    EXPECT_TRUE(m_db.Table7.IndexFiles().empty());
    EXPECT_EQ(m_db.DataSource4.GetDataSet(), &m_db.Table10);
    EXPECT_EQ(m_db.DataSource10.GetDataSet(), &m_db.Table7);
    // Table5 opens positioned on its first record in NOCOMPTE order.
    EXPECT_EQ(m_db.Table5.FieldByName("SOCIETEE").AsString(), "LA REVUE DU JARDIN") << "first account in NOCOMPTE order";
    m_db.CloseTables();
    for (TDbfTable* t : m_db.SharedTables())
        EXPECT_FALSE(t->Active()) << t->Name;
}

TEST_F(DataModuleTest, MovingTheSubscriberMovesHisDetails)
{
    // Orders per subscriber as the file holds them: NO_CLI mapped to NO_CDE.
    const auto orders = scan("ENTETE.DBF", "NO_CLI", "NO_CDE");
    m_db.OpenTables();
    int withComplement = 0, withDebit = 0, withOrders = 0;
    for (m_db.Table1.First(); !m_db.Table1.Eof(); m_db.Table1.Next()) {
        const std::int64_t noabo = m_db.Table1.FieldByName("NOABO").AsInteger();
        SCOPED_TRACE(noabo);
        // A complement is optional, but when present it is the subscriber's own and the only one
        // shown.
        if (!m_db.Table9.IsEmpty()) {
            ++withComplement;
            EXPECT_EQ(m_db.Table9.FieldByName("NOABO").AsInteger(), noabo);
            EXPECT_EQ(walked(m_db.Table9), 1);
        }
        EXPECT_FALSE(m_db.Table10.IsEmpty()) << "every price code has its table";
        EXPECT_EQ(m_db.Table10.FieldByName("TABPRIX").AsInteger(), m_db.Table1.FieldByName("TABPRIX").AsInteger());
        // Price code 99 marks the subscribers that must show exactly one Table11 record, and no
        // other subscriber shows one.
        const bool debit = m_db.Table1.FieldByName("TABPRIX").AsInteger() == 99;
        EXPECT_EQ(!m_db.Table11.IsEmpty(), debit);
        if (debit) {
            ++withDebit;
            EXPECT_EQ(m_db.Table11.FieldByName("NOABO").AsInteger(), noabo);
        }
        std::multiset<std::int64_t> seen;
        // Table2 is linked to the current subscriber, so every order walked must carry his NO_CLI.
        for (m_db.Table2.First(); !m_db.Table2.Eof(); m_db.Table2.Next()) {
            EXPECT_EQ(m_db.Table2.FieldByName("NO_CLI").AsInteger(), noabo);
            seen.insert(m_db.Table2.FieldByName("NO_CDE").AsInteger());
        }
        std::multiset<std::int64_t> expected;
        for (auto [it, end] = orders.equal_range(noabo); it != end; ++it)
            expected.insert(it->second);
        // Multisets are compared, so a duplicated or missing order number fails even when the
        // distinct numbers agree.
        EXPECT_EQ(seen, expected);
        withOrders += seen.empty() ? 0 : 1;
    }
    // These guards keep the loop from passing on a dossier with no complement, debit or order at
    // all.
    EXPECT_GT(withComplement, 0);
    EXPECT_GT(withDebit, 0);
    EXPECT_GT(withOrders, 0);
}

TEST_F(DataModuleTest, TheOrderHeaderFiltersItsLinesAndEmptyOrdersShowNone)
{
    const auto lines = scan("COMMANDE.DBF", "NO_CDE", "NOCOMPTE");
    m_db.OpenTables();
    // A subscriber with orders: each header shows exactly its lines, with
    // the product lookups filled.
    m_db.Table1.SetIndexName("NUMERO");
    int checked = 0;
    // `checked` counts order headers. The outer test stops after the subscriber whose orders pass
    // 20.
    for (m_db.Table1.First(); !m_db.Table1.Eof() && checked < 20; m_db.Table1.Next()) {
        for (m_db.Table2.First(); !m_db.Table2.Eof(); m_db.Table2.Next(), ++checked) {
            const std::int64_t order = m_db.Table2.FieldByName("NO_CDE").AsInteger();
            // The filter text is exact: no space after '=' for a numbered order, unlike the
            // "No_Cde = 0" of an empty header.
            EXPECT_EQ(m_db.Table3.Filter(), "No_Cde =" + std::to_string(order));
            EXPECT_TRUE(m_db.Table3.Filtered());
            // RecordCount of the filtered lines must equal the raw count for that order, e.g. 3
            // lines in COMMANDE.DBF gives 3.
            EXPECT_EQ(m_db.Table3.RecordCount(), std::int32_t(lines.count(order)));
            double total = 0;
            for (m_db.Table3.First(); !m_db.Table3.Eof(); m_db.Table3.Next()) {
                EXPECT_EQ(m_db.Table3.FieldByName("NO_CDE").AsInteger(), order);
                EXPECT_FALSE(m_db.Table3.FieldByName("Descriptif").AsString().empty());
                total += m_db.Table3.FieldByName("Prix").AsFloat();
            }
            // The header amount is the sum of its lines' prices, within 0.001 for rounding.
            EXPECT_NEAR(total, m_db.Table2.FieldByName("MONTANT").AsFloat(), 0.001) << "order " << order;
            EXPECT_EQ(m_db.Table2.FieldByName("Societe").AsString().rfind("LA REVUE DU JARDIN", 0), 0u);
        }
    }
    EXPECT_GT(checked, 0);

    // A new header has no order number yet: the lines are those of order 0.
    m_db.Table2.Append();
    EXPECT_EQ(m_db.Table3.Filter(), "No_Cde = 0");
    EXPECT_TRUE(m_db.Table3.IsEmpty());
    // Cancel discards the new header, so the shared dossier is left unchanged.
    m_db.Table2.Cancel();

    // A subscriber without any order.
    bool found = false;
    for (m_db.Table1.First(); !m_db.Table1.Eof(); m_db.Table1.Next())
        if (m_db.Table2.IsEmpty()) {
            found = true;
            EXPECT_EQ(m_db.Table3.Filter(), "No_Cde = 0");
            EXPECT_TRUE(m_db.Table3.IsEmpty());
            break;
        }
    EXPECT_TRUE(found);
}

// A data change of the header filters the lines anew, even for the same
// order: a line another user moved to this order shows.
TEST_F(DataModuleTest, TheLinesAreFilteredAnewAtEveryHeaderChange)
{
    // A dossier of its own, since this test writes an order line.
    TempDir own;
    makeDossier(own.path(), 40);
    TBaseDeDonnes db;
    db.SetDatabaseName(own.path().string());
    db.OpenTables();
    db.Table1.SetIndexName("NUMERO");
    db.Table1.First();
    // Moves to the first subscriber, in number order, who has at least one order.
    while (db.Table2.IsEmpty())
        db.Table1.Next();
    const std::int64_t order = db.Table2.FieldByName("NO_CDE").AsInteger();
    const int before = walked(db.Table3);
    {
        // Another user's program keeps the order-line index current.
        DbfHandler other(own.file("COMMANDE.DBF"), true, true);
        other.OpenIndexList(own.file("CNUMCDE.NDX"), "");
        // Moves the first line of any other order into this order, so the filter text stays the
        // same but one more line matches.
        for (other.GetRec(recno::Top); !other.File_EOF(); other.GetRec(recno::Next))
            if (std::int64_t(other.NumberGet("NO_CDE")) != order) {
                other.NumberPut("NO_CDE", double(order));
                other.PutRec(other.RecNumber());
                break;
            }
    }
    // Refresh raises a data change on the header, which must filter the lines anew and show the
    // moved line.
    db.Table2.Refresh();
    EXPECT_EQ(db.Table3.Filter(), "No_Cde =" + std::to_string(order));
    EXPECT_EQ(walked(db.Table3), before + 1);
}

TEST_F(DataModuleTest, PayerLookupsFollowTheComplementAndTheOrder)
{
    m_db.OpenTables();
    int payers = 0;
    for (m_db.Table1.First(); !m_db.Table1.Eof(); m_db.Table1.Next()) {
        // Subscribers without a complement, or whose complement has no payer, are skipped. Their
        // payer address lookup must then be null.
        if (m_db.Table9.IsEmpty() || m_db.Table9.FieldByName("TIERSPAYE").AsInteger() == 0) {
            if (!m_db.Table9.IsEmpty()) {
                EXPECT_TRUE(m_db.Table9.FieldByName("Tadr1").IsNull());
            }
            continue;
        }
        ++payers;
        const std::int64_t payer = m_db.Table9.FieldByName("TIERSPAYE").AsInteger();
        // The payer must exist in Table8, whose address fields are the reference for both lookups.
        ASSERT_TRUE(m_db.Table8.Find(std::to_string(payer), true, false));
        EXPECT_EQ(m_db.Table9.FieldByName("Tadr1").AsString(), m_db.Table8.FieldByName("TADR1").AsString());
        // Only orders billed to this same payer are compared with the payer's address.
        for (m_db.Table2.First(); !m_db.Table2.Eof(); m_db.Table2.Next())
            if (m_db.Table2.FieldByName("TIERS").AsInteger() == payer) {
                EXPECT_EQ(m_db.Table2.FieldByName("Tadr1").AsString(), m_db.Table8.FieldByName("TADR1").AsString());
                EXPECT_EQ(m_db.Table2.FieldByName("Tadr2").AsString(), m_db.Table8.FieldByName("TADR2").AsString());
            }
    }
    // At least one subscriber must have a payer, or the lookups were never checked.
    EXPECT_GT(payers, 0);
}

} // namespace
} // namespace korbal::model
