// Statements of the report windows over a small dossier, checked row by
// row; the older operator dialect; values, errors and the literal helper.

#include "dossier_fixture.h"
#include "sql/batch_move.h"
#include "sql/query.h"
#include "sql/table.h"
#include "sql/sql_error.h"
#include "storage/dbf_date.h"
#include "storage/dbf_handler.h"
#include "storage/index_file.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>

namespace korbal::test {
namespace {

// Fixture that writes a small dossier of eight DBF tables into a fresh folder before each test,
// builds their index files and points the query at that folder with the dossier's index list.
// Tests run statements through select and compare rows written as FIELD=value pairs joined by '|'.
class ReportQueries : public ::testing::Test {
protected:
    void SetUp() override
    {
        // REVUE A is account 1 with deposit 3 and REVUE B is account 2 with deposit 1. The
        // FromClauseForms count depends on only REVUE A having deposit 3.
        makeTable(dir.file("DESCPT.DBF"), DescptFields, {{"REVUE A", "1", "3", "120"}, {"REVUE B", "2", "1", "50"}});
        makeTable(dir.file("PRODUITS.DBF"), ProduitsFields,
                  {{"ABONNEMENT 1 AN", "00010001", "30", "N", "2.1"},
                   {"NUMERO SPECIAL", "00010002", "8.5", "O", "5.5"},
                   {"ABONNEMENT 2 ANS", "00010003", "55", "N", "2.1"},
                   {"LIVRE", "00020001", "12", "O", "5.5"}});
        makeTable(dir.file("ABONNES.DBF"), AbonnesFields,
                  {{"MR", "DURAND", "PAUL", "75001", "PARIS", "1", "20", "1", "0", "", "121", "20240105"},
                   {"MME", "MARTIN", "", "13001", "MARSEILLE", "1", "20", "2", "0", "PUB", "125"},
                   {"MR", "LEROY", "JEAN", "69001", "LYON", "2", "20", "3"}});
        makeTable(dir.file("ABONCPL.DBF"), AboncplFields, {{"1", "1", "DURAND SA"}, {"2", "0"}});
        makeTable(dir.file("TIERS2.DBF"), Tiers2Fields, {{"MAIRIE DE PARIS", "SERVICE COURRIER", "1"}});
        makeTable(dir.file("PRIX.DBF"), PrixFields, {{"20", "45", "10"}, {"30", "60", "10"}});
        // Columns as the tests read them: subscriber, order number, cheque, label, order date,
        // then the payer (TIERS, 1 only for order 10), HORSPLAC, amount, deposit and account.
        // Order 11 already has a dispatch date, order 13 is deposit 2, and order 14's cheque text
        // is not numeric. The deposit selections rely on each of these.
        makeTable(dir.file("ENTETE.DBF"), EnteteFields,
                  {{"1", "10", "1234567", "DURAND", "20240105", "", "", "1", "N", "38.5", "3", "1"},
                   {"2", "11", "", "MARTIN", "20240106", "", "20240110", "0", "N", "55", "3", "1"},
                   {"3", "12", "7654321", "LEROY", "20240107", "", "", "0", "O", "12", "3", "1"},
                   {"1", "13", "2222222", "DURAND", "20240108", "", "", "0", "N", "8.5", "2", "1"},
                   {"2", "14", "CREDIT", "MARTIN", "20240109", "", "", "0", "N", "20", "3", "1"}});
        // Order lines: order number, reference, issue number, deposit, account. Orders 10 and 12
        // carry the two products marked 'O' for labels.
        makeTable(dir.file("COMMANDE.DBF"), CommandeFields,
                  {{"10", "00010001", "120", "3", "1"},
                   {"10", "00010002", "5", "3", "1"},
                   {"11", "00010003", "121", "3", "1"},
                   {"12", "00020001", "1", "3", "1"},
                   {"13", "00010002", "9", "2", "1"}});
        // Indexes are built after every table exists and before the query opens, so the first
        // statement can already search them.
        buildDossierIndexes(dir.path().string());
        q.SetDatabaseName(dir.path().string());
        q.SetIndexFiles(dossierIndexes());
    }

    // Runs one statement on the fixture query and returns its rows. The query is left open so the
    // test can walk or edit it afterwards.
    std::vector<std::string> select(const std::string& statement, const std::vector<std::string>& fields)
    {
        // Closing and clearing first lets the same query run statement after statement. Without
        // the clear, Add would append to the previous text.
        q.Close();
        q.SQL.Clear();
        q.SQL.Add(statement);
        q.Open();
        auto rows = rowsOf(q, fields);
        // The count the query reports must match the rows actually walked. This catches a record
        // count taken from a different plan than the one read.
        EXPECT_EQ(q.RecordCount(), std::int32_t(rows.size()));
        return rows;
    }

    // How many tables of a statement SQLite would read from end to end.
    int fullScans(const std::string& statement)
    {
        // Each EXPLAIN QUERY PLAN row carries its detail text in column 3. Because the plan is
        // prepared on q's own connection, it reflects whatever index list q currently has.
        sql::Statement plan = q.Connection().Prepare("EXPLAIN QUERY PLAN " + statement);
        int scans = 0;
        while (q.Connection().Step(plan.get())) {
            const std::string detail = reinterpret_cast<const char*>(sqlite3_column_text(plan.get(), 3));
            if (detail.find("VIRTUAL TABLE INDEX 0:") != std::string::npos)
                ++scans;
        }
        return scans;
    }

    // Folder holding the dossier's DBF and index files for a single test.
    TempDir dir;
    // Query every fixture test drives through select.
    TQuery q;
};

// Builds the invoice window's statement for one order and one account. The order number filters
// both the order header and its lines. The two left outer joins keep an order whose payer or
// subscriber complement is missing, and those columns come back empty.
std::string invoiceStatement(int order, int account)
{
    const std::string o = std::to_string(order), a = std::to_string(account);
    return "Select * From Entete.Dbf a left outer join Tiers2 f on a.Tiers=f.Tnumero, Commande.Dbf b, Produits.Dbf "
           "c, Descpt.Dbf d, Abonnes.Dbf e  Left Outer Join Aboncpl on e.Noabo=Aboncpl.Noabo Where a.No_Cde =" +
           o + " And b.No_Cde =" + o + " And d.NoCompte =" + a + " And e.Noabo = a.No_Cli" + " And c.Refere = b.Refere";
}

// Builds the order report for one account and deposit. NoCompte and NoDepot are unqualified, so
// they resolve to Commande, the first table listed that has them. Rows are sorted by VAT rate,
// then by reference.
std::string orderReportStatement(int account, int deposit)
{
    return "Select b.Refere, b.Numero, a.Descri, a.Prix, a.Tva, c.Num_Chq, c.Libelle, C.Date_Cde From Commande.Dbf "
           "b, Produits.Dbf a, Entete.Dbf c Where NoCompte=" +
           std::to_string(account) + " And NoDepot=" + std::to_string(deposit) +
           " And b.Refere = a.Refere And b.No_Cde = c.No_Cde Order By a.tva,b.Refere";
}

TEST_F(ReportQueries, ChequeDepositReportsSplitNationalAndOutOfTown)
{
    const std::string head = "Select * From Entete.Dbf Where NoCompte=1 And NoDepot=3";
    // String comparison keeps only numeric cheque texts. For account 1, deposit 3: order 10
    // passes, order 11's blank cheque falls below '0000000', order 12 is out of town, and order
    // 14's 'CREDIT' sorts above '9999999'. Order 13 is dropped by the deposit.
    const std::string national = " And NUM_CHQ >= '0000000' And NUM_CHQ <= '9999999' And Montant > 0 And HORSPLAC='N'";
    const std::string outOfTown = " And NUM_CHQ >= '0000000' And NUM_CHQ <='9999999' And Montant > 0 And HORSPLAC='O'";
    EXPECT_EQ(select(head + national + " Order By Montant", {"NO_CDE", "MONTANT", "DATE_CDE"}),
              std::vector<std::string>{"NO_CDE=10|MONTANT=38.5|DATE_CDE=05/01/2024"});
    EXPECT_EQ(select(head + outOfTown + " Order By Montant", {"NO_CDE", "LIBELLE"}),
              std::vector<std::string>{"NO_CDE=12|LIBELLE=LEROY"});
    EXPECT_EQ(select("Select * From Descpt.Dbf Where NoCompte=1", {"SOCIETEE", "NOREV"}),
              std::vector<std::string>{"SOCIETEE=REVUE A|NOREV=120"});
}

TEST_F(ReportQueries, OrderReportTakesSharedColumnsFromTheFirstTable)
{
    // Deposit 3 holds the lines of orders 10, 11 and 12. Rate 2.1 comes first (references 00010001
    // and 00010003), then rate 5.5. Order 11 has no cheque, so its NUM_CHQ is empty.
    EXPECT_EQ(select(orderReportStatement(1, 3), {"REFERE", "NUMERO", "DESCRI", "TVA", "NUM_CHQ"}),
              (std::vector<std::string>{
                  "REFERE=00010001|NUMERO=120|DESCRI=ABONNEMENT 1 AN|TVA=2.1|NUM_CHQ=1234567",
                  "REFERE=00010003|NUMERO=121|DESCRI=ABONNEMENT 2 ANS|TVA=2.1|NUM_CHQ=",
                  "REFERE=00010002|NUMERO=5|DESCRI=NUMERO SPECIAL|TVA=5.5|NUM_CHQ=1234567",
                  "REFERE=00020001|NUMERO=1|DESCRI=LIVRE|TVA=5.5|NUM_CHQ=7654321",
              }));
    // Deposit 2 holds only order 13's line.
    EXPECT_EQ(select(orderReportStatement(1, 2), {"REFERE", "NUMERO"}),
              std::vector<std::string>{"REFERE=00010002|NUMERO=9"});
    // Only the order lines are read through; every other table is searched
    // through its index.
    EXPECT_LE(fullScans(orderReportStatement(1, 3)), 1);
}

TEST_F(ReportQueries, InvoiceGivesOneRowPerLineWithItsPayerAndComplement)
{
    // Column names that repeat take _1 and _2 in FROM order. NOCOMPTE comes from Entete,
    // NOCOMPTE_1 from Commande and NOCOMPTE_2 from Descpt. Order 10 has two lines, so two rows.
    // Its payer 1 gives the Tiers2 address, and subscriber 1's complement gives the long name.
    EXPECT_EQ(select(invoiceStatement(10, 1),
                     {"NO_CDE", "NO_CDE_1", "REFERE", "DESCRI", "TADR1", "SOCIETEE", "ADR02", "NOMLONG", "NOABO",
                      "NOABO_1", "NOCOMPTE", "NOCOMPTE_1", "NOCOMPTE_2"}),
              (std::vector<std::string>{
                  "NO_CDE=10|NO_CDE_1=10|REFERE=00010001|DESCRI=ABONNEMENT 1 AN|TADR1=MAIRIE DE PARIS|SOCIETEE=REVUE "
                  "A|ADR02=DURAND|NOMLONG=DURAND SA|NOABO=1|NOABO_1=1|NOCOMPTE=1|NOCOMPTE_1=1|NOCOMPTE_2=1",
                  "NO_CDE=10|NO_CDE_1=10|REFERE=00010002|DESCRI=NUMERO SPECIAL|TADR1=MAIRIE DE PARIS|SOCIETEE=REVUE "
                  "A|ADR02=DURAND|NOMLONG=DURAND SA|NOABO=1|NOABO_1=1|NOCOMPTE=1|NOCOMPTE_1=1|NOCOMPTE_2=1",
              }));
    // No payer and a complement without long name: empty values.
    EXPECT_EQ(select(invoiceStatement(11, 1), {"REFERE", "TADR1", "TNUMERO", "NOMLONG", "ADR02"}),
              std::vector<std::string>{"REFERE=00010003|TADR1=|TNUMERO=|NOMLONG=|ADR02=MARTIN"});
    // With the index list in place, every table of the invoice is reached through a search, not a
    // full read.
    EXPECT_EQ(fullScans(invoiceStatement(10, 1)), 0);
}

TEST_F(ReportQueries, JoinsWithoutIndexFilesSearchKeyHashes)
{
    // The same statements, with no index file given: each table is read
    // from end to end at most once, the joined ones through key hashes.
    std::vector<std::vector<std::string>> indexed;
    // The rows are first collected with the index list; the same statements are then rerun without
    // it and must give identical rows.
    for (const std::string& s : {invoiceStatement(10, 1), orderReportStatement(1, 3)})
        indexed.push_back(select(s, {"REFERE", "NUM_CHQ", "DESCRI"}));
    // The query is closed before its index list changes, so the next open uses the empty list.
    q.Close();
    q.SetIndexFiles({});
    EXPECT_EQ(select(invoiceStatement(10, 1), {"REFERE", "NUM_CHQ", "DESCRI"}), indexed[0]);
    EXPECT_EQ(select(orderReportStatement(1, 3), {"REFERE", "NUM_CHQ", "DESCRI"}), indexed[1]);
    q.Close();
    // Without indexes, the order report reads exactly one table whole; the comment above says the
    // others are joined through key hashes.
    EXPECT_EQ(fullScans(orderReportStatement(1, 3)), 1);
}

TEST(JoinSearches, GiveTheSameRowsWhetherIndexedOrHashedMidStatement)
{
    // 300 subscribers; complements for most, some twice, some missing: the
    // index searches of the join give way to key hashes partway through,
    // and no row may be lost or doubled at the change.
    TempDir dir;
    std::vector<std::vector<std::string>> subscribers, complements;
    std::vector<std::string> expected;
    for (int n = 1; n <= 300; ++n) {
        subscribers.push_back({"MR", "NOM" + std::to_string(n), "", "", "", "1", "20", std::to_string(n)});
        // n % 7 is tested first: 35 gets no complement, 10 gets two, 11 gets one. This yields 258
        // subscribers with a complement, 52 of them twice, so 310 rows in all.
        const int copies = n % 7 == 0 ? 0 : (n % 5 == 0 ? 2 : 1);
        for (int c = 0; c < copies; ++c) {
            complements.push_back({std::to_string(n), std::to_string(c), "CPL" + std::to_string(n)});
            // Generation runs by subscriber, then copy number, which is already the statement's
            // Order By. The list can therefore be compared as it is.
            expected.push_back(std::to_string(n) + "|" + std::to_string(c));
        }
    }
    makeTable(dir.file("ABONNES.DBF"), AbonnesFields, subscribers);
    makeTable(dir.file("ABONCPL.DBF"), AboncplFields, complements);
    buildDossierIndexes(dir.path().string());
    // Both passes read the same files with a fresh query. Only the index list differs, so any row
    // lost or doubled at the switch to hashing shows as a mismatch.
    for (bool indexList : {true, false}) {
        SCOPED_TRACE(indexList ? "index list" : "no index list");
        TQuery q;
        q.SetDatabaseName(dir.path().string());
        if (indexList)
            q.SetIndexFiles(dossierIndexes());
        q.SQL.Add("Select a.Noabo, b.Tierspaye From Abonnes a, Aboncpl b Where b.Noabo = a.Noabo "
                  "Order By a.Noabo, b.Tierspaye");
        q.Open();
        std::vector<std::string> rows;
        for (q.First(); !q.Eof(); q.Next())
            rows.push_back(q.FieldByName("NOABO").AsString() + "|" + q.FieldByName("TIERSPAYE").AsString());
        EXPECT_EQ(rows, expected);
    }
}

TEST(JoinSearches, TheIndexListLeavesTheJoinOrderOfWholeTablesAsItIs)
{
    // A join of two whole tables reads one from end to end and hashes the
    // other, with the index list as without it (after its first searches):
    // the planner must put the same table outside. 3,000 subscribers, 5,700
    // orders (the dossiers' proportion), 900 complements.
    TempDir dir;
    std::vector<std::vector<std::string>> subscribers, orders, complements;
    // The loop makes 30,000 subscribers. n % 10 < 3 keeps three in ten, giving 9,000 complements.
    for (int n = 1; n <= 30000; ++n) {
        subscribers.push_back({"MR", "NOM" + std::to_string(n), "", "", "", "1", "20", std::to_string(n)});
        if (n % 10 < 3)
            complements.push_back({std::to_string(n), "0", "CPL" + std::to_string(n)});
    }
    for (int o = 1; o <= 57000; ++o)
        orders.push_back({std::to_string((o * 7) % 30000 + 1), std::to_string(o), "", "", "20240105", "", "", "0",
                          "N", "10", "1", "1"});
    makeTable(dir.file("ABONNES.DBF"), AbonnesFields, subscribers);
    makeTable(dir.file("ENTETE.DBF"), EnteteFields, orders);
    makeTable(dir.file("ABONCPL.DBF"), AboncplFields, complements);
    buildDossierIndexes(dir.path().string());
    // The plan's tables, outermost first.
    auto order = [&](const std::string& statement, bool indexList) {
        // A fresh connection per call keeps one call's index list and statistics out of the other.
        sql::SqlConnection connection;
        connection.SetFolder(dir.path().string());
        if (indexList)
            connection.SetIndexFiles(dossierIndexes());
        sql::Statement plan = connection.Prepare("EXPLAIN QUERY PLAN " + statement);
        std::string tables;
        while (connection.Step(plan.get())) {
            std::string detail = reinterpret_cast<const char*>(sqlite3_column_text(plan.get(), 3));
            detail = detail.substr(0, detail.find(" VIRTUAL"));
            tables += detail.substr(detail.rfind(' ') + 1) + " ";
        }
        return tables;
    };
    // The complement join appears in both FROM orders. Each must get the same table order with and
    // without the index list.
    for (const char* statement :
         {"Select a.No_Cde, e.Adr02 From Entete a, Abonnes e Where e.Noabo = a.No_Cli",
          "Select e.Adr02, b.Nomlong From Abonnes e, Aboncpl b Where e.Noabo = b.Noabo",
          "Select e.Adr02, b.Nomlong From Aboncpl b, Abonnes e Where b.Noabo = e.Noabo"}) {
        SCOPED_TRACE(statement);
        EXPECT_EQ(order(statement, true), order(statement, false));
    }
}

TEST(JoinSearches, WholeTableJoinsHashEarlyWhileSelectiveOnesKeepIndexSearches)
{
    // 3,000 subscribers (an index search repeated 46 times changes over to
    // key hashes on its own); a complement for each, of payer 1 for the
    // first 40, so that their rows lie together at the start of the file,
    // then of payer 2 for two in three and 0 for the others.
    TempDir dir;
    std::vector<std::vector<std::string>> subscribers, complements;
    for (int n = 1; n <= 3000; ++n) {
        subscribers.push_back({"MR", "NOM" + std::to_string(n), "", "", "", "1", "20", std::to_string(n)});
        // Payer 1 for subscribers 1 to 40, then 2 unless n is a multiple of 3. Of 41 to 3,000
        // (2,960 numbers), 987 are multiples of 3, leaving the 1,973 rows of the last case.
        const char* payer = n <= 40 ? "1" : (n % 3 != 0 ? "2" : "0");
        complements.push_back({std::to_string(n), payer, "CPL" + std::to_string(n)});
    }
    makeTable(dir.file("ABONNES.DBF"), AbonnesFields, subscribers);
    makeTable(dir.file("ABONCPL.DBF"), AboncplFields, complements);
    buildDossierIndexes(dir.path().string());
    // The expected row count, a ceiling on index searches and the exact number of hash tables
    // built.
    struct Case {
        const char* what;
        std::string statement;
        std::int64_t rows;
        std::int64_t mostIndexSearches;
        std::int64_t hashBuilds;
    };
    const Case cases[] = {
        // Every record of one table drives the join: a few searches show
        // it, then the other table's keys are hashed.
        {"whole tables", "Select a.Adr02, b.Nomlong From Aboncpl b, Abonnes a Where a.Noabo = b.Noabo", 3000, 16, 1},
        {"left join", "Select a.Adr02, b.Nomlong From Abonnes a Left Join Aboncpl b On b.Noabo = a.Noabo", 3000,
         16, 1},
        // One subscriber: two searches, no pass over a table.
        {"one subscriber", "Select a.Adr02, b.Nomlong From Abonnes a, Aboncpl b Where a.Noabo = 1234 And "
                           "b.Noabo = a.Noabo", 1, 2, 0},
        // The scan checks its rows: those it found first promise nothing
        // of the rest of the file, and 40 searches stay searches.
        {"rows lying together", "Select a.Adr02 From Aboncpl b, Abonnes a Where b.Tierspaye = 1 And "
                                "a.Noabo = b.Noabo", 40, 40, 0},
        // Checked rows found all over the file: a sample of it shows them.
        {"rows all over the file", "Select a.Adr02 From Aboncpl b, Abonnes a Where b.Tierspaye = 2 And "
                                   "a.Noabo = b.Noabo", 1973, 16, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new connection per case, so Searches counts only this statement's work.
        sql::SqlConnection connection;
        connection.SetFolder(dir.path().string());
        connection.SetIndexFiles(dossierIndexes());
        sql::Statement statement = connection.Prepare(c.statement);
        std::int64_t rows = 0;
        while (connection.Step(statement.get()))
            ++rows;
        EXPECT_EQ(rows, c.rows);
        // The search count is only bounded, since the switch to hashing may come a few searches
        // earlier or later. The number of hashes built is exact.
        EXPECT_LE(connection.Searches().indexSearches, c.mostIndexSearches);
        EXPECT_EQ(connection.Searches().hashBuilds, c.hashBuilds);
    }
}

TEST_F(ReportQueries, SubscriberStatementCombinesEveryAccount)
{
    // Descpt has no condition, so each account repeats the row. Tabprix 20 picks price 45, and
    // subscriber 1's complement names payer 1, which the second left join finds in Tiers2.
    const std::string statement =
        "Select * from descpt, prix, abonnes left outer join aboncpl on aboncpl.noabo=abonnes.noabo left outer join "
        "tiers2 on tiers2.Tnumero=aboncpl.tierspaye Where prix.Tabprix=abonnes.tabprix and  abonnes.Noabo=1";
    EXPECT_EQ(select(statement, {"SOCIETEE", "PRIX", "ADR02", "TADR1"}),
              (std::vector<std::string>{"SOCIETEE=REVUE A|PRIX=45|ADR02=DURAND|TADR1=MAIRIE DE PARIS",
                                        "SOCIETEE=REVUE B|PRIX=45|ADR02=DURAND|TADR1=MAIRIE DE PARIS"}));
}

TEST_F(ReportQueries, LabelSelectionAndItsUndispatchedPart)
{
    // Account 1, deposit 3 order lines for products marked 'O' for labels: order 10's special
    // issue and order 12's book. Subscriber 3 has no complement, so NOMLONG comes back empty.
    const std::string head =
        "Select * From Commande.Dbf b, Produits.Dbf a, Entete.Dbf c, descpt e, Abonnes.Dbf d  Left outer join Aboncpl "
        "on d.Noabo = Aboncpl.Noabo Where b.NoCompte=1 And b.NoDepot=3 And e.NoCompte =1 And b.Refere = a.Refere And "
        "b.No_Cde = c.No_Cde And d.Noabo = c.No_Cli And a.Etq = 'O' And c.NoCompte=1 And c.Nodepot=3";
    const std::string order = " Order By b.Refere, b.Numero, d.Adr07";
    EXPECT_EQ(select(head + order, {"REFERE", "ADR02", "NOMLONG"}),
              (std::vector<std::string>{"REFERE=00010002|ADR02=DURAND|NOMLONG=DURAND SA",
                                        "REFERE=00020001|ADR02=LEROY|NOMLONG="}));
    {
        // Order 12 is dispatched: the intermediate selection leaves it out.
        DbfHandler t(dir.file("ENTETE.DBF"), true, false);
        // Record 3 of ENTETE is order 12.
        t.GetRec(3);
        t.StringPut("DATE_EXP", "20240111");
        t.PutRec(3);
    }
    EXPECT_EQ(select(head + " And c.Date_Exp is null" + order, {"REFERE", "ADR02"}),
              std::vector<std::string>{"REFERE=00010002|ADR02=DURAND"});
}

TEST_F(ReportQueries, ValuesAndOperatorDialect)
{
    struct Case {
        std::string expression;
        std::string expected;
    };
    // Each expression is evaluated on order 10, whose label is DURAND. SUBSTRING counts from 1:
    // FROM 2 FOR 3 gives URA. January plus day 5 gives 6. A date concatenated as text reads as
    // year-month-day, and a blank date reads as null.
    const std::vector<Case> cases = {
        {"LIBELLE", "DURAND"}, // trailing blanks removed
        {"length(LIBELLE)", "6"},
        {"typeof(NO_CDE)", "integer"},
        {"typeof(MONTANT)", "real"},
        {"DATE_CDE || ''", "2024-01-05"},
        {"typeof(DATE_DEP)", "null"},
        {"SUBSTRING(LIBELLE FROM 2 FOR 3)", "URA"},
        {"SUBSTRING(LIBELLE FROM 3)", "RAND"},
        {"TRIM(BOTH 'D' FROM LIBELLE)", "URAN"},
        {"TRIM(LEADING 'D' FROM LIBELLE)", "URAND"},
        {"TRIM(TRAILING 'D' FROM LIBELLE)", "DURAN"},
        {"TRIM(' x ')", "x"},
        {"EXTRACT(YEAR FROM DATE_CDE)", "2024"},
        {"EXTRACT(MONTH FROM DATE_CDE) + EXTRACT(DAY FROM DATE_CDE)", "6"},
        {"UPPER('abc') || LOWER(LIBELLE) || '-' || NUM_CHQ", "ABCdurand-1234567"},
        {"SUBSTRING(UPPER(TRIM(LEADING 'D' FROM LIBELLE)) FROM 1 FOR 2)", "UR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(select("Select " + c.expression + " as V From Entete Where No_Cde = 10", {"V"}),
                  std::vector<std::string>{"V=" + c.expected});
    }
}

TEST_F(ReportQueries, ConditionsOnBlankValues)
{
    struct Case {
        std::string where;
        std::string expected; // NOABO of the matching subscribers
    };
    // By these cases, a blank character field matches both "is null" and "= ''". A blank origin
    // still counts as outside a list, and a blank Dernuservi sorts below '125'. Subscriber 1 is
    // the only one with a Date.
    const std::vector<Case> cases = {
        {"ADR03 is null", "2"},
        {"abonnes.ADR03 IS NOT NULL", "1,3"},
        {"ADR03 = ''", "2"},
        {"origine not in (\"ANN\",\"SRL\")", "1,2,3"}, // a blank origin is no ANN
        {"origine in (\"PUB\")", "2"},
        {"Date is null", "2,3"},
        {"Dernuservi = '121'", "1"},
        {"Dernuservi < '125'", "1,3"},
        {"ADR02 LIKE 'd%'", "1"},
        {"ADR02 = \"LEROY\"", "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        // select's rows are discarded; the test walks the still-open query to join the numbers
        // with commas.
        select("Select Noabo From Abonnes Where " + c.where + " Order By Noabo", {"NOABO"});
        std::string got;
        for (q.First(); !q.Eof(); q.Next())
            got += (got.empty() ? "" : ",") + q.FieldByName("noabo").AsString();
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(ReportQueries, FromClauseForms)
{
    struct Case {
        std::string statement;
        std::string expected;
    };
    // First case: subscriber 2's blank long name and subscriber 3's missing complement both fail
    // <>. Second: complements exist for subscribers 1 and 2. Third: only subscriber 1 has payer 1.
    const std::vector<Case> cases = {
        {"Select count(*) as N From (Abonnes a Left Join Aboncpl b On a.Noabo = b.Noabo) Where Nomlong <> ''", "1"},
        {"Select N From (Select count(*) as N From \"ABONNES.DBF\" Where Noabo In (Select Noabo From Aboncpl))", "2"},
        {"Select count(*) as N From Abonnes As a, Aboncpl As b Where a.Noabo = b.Noabo And TiersPaye = 1", "1"},
        // NODEPOT is read from DESCPT, the first table that has it: 5, not 8.
        {"Select count(*) as N From descpt, Entete.Dbf e Where e.NoCompte = 1 And Nodepot = 3", "5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        EXPECT_EQ(select(c.statement, {"N"}), std::vector<std::string>{"N=" + c.expected});
    }
}

TEST_F(ReportQueries, AccentedTextsAreStoredInTheCodePage)
{
    q.SQL.Clear();
    // ExecSQL runs an update that returns no result set.
    q.SQL.Add("Update Abonnes Set Adr02 = 'LEFÈVRE' Where Noabo = 2");
    q.ExecSQL();
    EXPECT_NE(storedRecord(dir.file("ABONNES.DBF"), 2).find("LEF\xD4VRE"), std::string::npos); // code page 850
    // Found through the name index, and through key hashes in a join.
    EXPECT_EQ(select("Select Noabo From Abonnes Where Adr02 = 'LEFÈVRE'", {"NOABO"}),
              std::vector<std::string>{"NOABO=2"});
    // The query is closed and its index list emptied, so the self-join below has to match the
    // accented name through key hashes.
    q.Close();
    q.SetIndexFiles({});
    EXPECT_EQ(select("Select b.Noabo From Abonnes a, Abonnes b Where a.Noabo = 2 And b.Adr02 = a.Adr02", {"NOABO"}),
              std::vector<std::string>{"NOABO=2"});
}

TEST_F(ReportQueries, LiteralHelperKeepsOperatorTextInside)
{
    // The quote inside is doubled and the whole text wrapped in quotes.
    EXPECT_EQ(TQuery::QuotedText("O'NEIL"), "'O''NEIL'");
    // The operator text stays inside one literal, so it is compared as a name that no subscriber
    // has and returns no rows.
    EXPECT_EQ(select("Select Noabo From Abonnes Where Adr02 = " + TQuery::QuotedText("x' or '1'='1"), {"NOABO"}),
              std::vector<std::string>{});
    EXPECT_EQ(select("Select Noabo From Abonnes Where Adr02 = " + TQuery::QuotedText("LEROY"), {"NOABO"}),
              std::vector<std::string>{"NOABO=3"});
}

TEST_F(ReportQueries, NavigationBackwardsAndBookmarks)
{
    // Subscribers 1, 2 and 3 in order.
    select("Select Noabo From Abonnes Order By Noabo", {"NOABO"});
    q.Last();
    EXPECT_EQ(q.FieldByName("NOABO").AsInteger(), 3);
    q.Prior();
    EXPECT_EQ(q.FieldByName("NOABO").AsInteger(), 2);
    const auto mark = q.GetBookmark();
    q.First();
    q.GotoBookmark(mark);
    EXPECT_EQ(q.FieldByName("NOABO").AsInteger(), 2);
    // The first Next reaches subscriber 3. The second sets Eof without leaving that row, so Prior
    // then returns to 2.
    q.Next();
    q.Next();
    EXPECT_TRUE(q.Eof());
    EXPECT_EQ(q.FieldByName("NOABO").AsInteger(), 3); // Eof stays on the last row
    q.Prior();
    EXPECT_EQ(q.FieldByName("NOABO").AsInteger(), 2);
}

TEST_F(ReportQueries, ErrorsComeBackAsSqlErrors)
{
    struct Case {
        std::string statement;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"Select * From Nulle", "no such table: Nulle"},
        {"Select * From Nulle.Dbf", "no such table: Nulle.DBF"},
        {"Select * From Abonnes; Select * From Descpt", std::string(sqlmsg::SeveralStatements)},
        {"   ", std::string(sqlmsg::EmptyStatement)},
        {"Update Abonnes Set Routa = 1", std::string(sqlmsg::NoResult)},
        {"Select Nimporte From Abonnes", "no such column: Nimporte"},
        {"Select * From Abonnes Where", "incomplete input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        // Each case closes the query and replaces its text. After the error, the query must not be
        // left active.
        q.Close();
        q.SQL.Clear();
        q.SQL.Add(c.statement);
        EXPECT_EQ(errorOf<ESqlError>([&] { q.Open(); }), c.message);
        EXPECT_FALSE(q.Active());
    }
    // A value the field cannot hold stops the update with the engine's text.
    q.SQL.Clear();
    // 12345 is too wide for ROUTA; the engine's message comes back unchanged.
    q.SQL.Add("Update Abonnes Set Routa = 12345 Where Noabo = 1");
    EXPECT_EQ(errorOf<ESqlError>([&] { q.ExecSQL(); }), "numeric value too big in field ROUTA");
    // The result of a query is read-only.
    select("Select * From Abonnes", {});
    EXPECT_THROW(q.Edit(), ESqlError);
}

TEST_F(ReportQueries, UpdateWindowRunsSeveralStatementsInOrder)
{
    q.MultiStatements = true;
    // Statements are split on ';' despite the CR-LF and the trailing separator.
    q.SQL.SetText("Update abonnes set Relance = 1;\r\nUpdate abonnes set Relance = Relance + 1 where Noabo = 2;");
    q.ExecSQL();
    // Rows affected add up over statements: three from the first update and one from the second.
    EXPECT_EQ(q.RowsAffected(), 4);
    EXPECT_EQ(select("Select Noabo, Relance From Abonnes Order By Noabo", {"NOABO", "RELANCE"}),
              (std::vector<std::string>{"NOABO=1|RELANCE=1", "NOABO=2|RELANCE=2", "NOABO=3|RELANCE=1"}));
}

TEST_F(ReportQueries, AlterTableAddsFieldsKeepingActiveRows)
{
    {
        // The deletion mark is written to record 2 before the ALTERs, which then keep only the two
        // active rows.
        DbfHandler t(dir.file("ABONNES.DBF"), true, false);
        t.GetRec(2);
        t.DeleteRec();
        t.PutRec(2);
    }
    select("Select count(*) as N From Abonnes", {"N"}); // this component knows the old layout
    // A separate query runs the ALTERs while q still holds its result from the count.
    TQuery upgrade;
    upgrade.SetDatabaseName(dir.path().string());
    upgrade.SetIndexFiles(dossierIndexes());
    for (const char* statement :
         {"ALTER TABLE \"ABONNES.DBF\" ADD EMAIL CHAR(50)", "ALTER TABLE \"ABONNES.DBF\" ADD POIDS NUMERIC(4,0)"}) {
        upgrade.SQL.Clear();
        upgrade.SQL.Add(statement);
        upgrade.ExecSQL();
    }
    {
        DbfHandler t(dir.file("ABONNES.DBF"), false, true);
        ASSERT_EQ(t.NumFields(), 15);
        EXPECT_EQ(t.Field(14).name, "EMAIL");
        EXPECT_EQ(t.Field(14).width, 50);
        EXPECT_EQ(t.Field(15).type, 'N');
        EXPECT_EQ(t.Field(15).width, 4);
        // The file holds only records 1 and 3 after the rewrite, and both index files must still
        // match them.
        EXPECT_EQ(t.NumRecs(), 2);
        for (const char* file : {"NOM.NDX", "NUMERO.NDX"}) {
            IndexFile index(t, dir.file(file), "");
            EXPECT_EQ(index.Tag().Verify(), std::vector<std::string>{}) << file;
        }
    }
    // The other component reads the new layout, values in place.
    EXPECT_EQ(select("Select Noabo, Adr02, Date, Email, Poids From Abonnes", {"NOABO", "ADR02", "DATE", "EMAIL",
                                                                             "POIDS"}),
              (std::vector<std::string>{"NOABO=1|ADR02=DURAND|DATE=05/01/2024|EMAIL=|POIDS=0",
                                        "NOABO=3|ADR02=LEROY|DATE=|EMAIL=|POIDS=0"}));
    upgrade.SQL.Clear();
    // The field name is compared without regard to case, so Email clashes with the EMAIL just
    // added.
    upgrade.SQL.Add("alter table abonnes add Email char(10)");
    EXPECT_EQ(errorOf<ESqlError>([&] { upgrade.ExecSQL(); }),
              formatMessage(sqlmsg::FieldExists, {"EMAIL", "ABONNES.DBF"}));
    // The table must not be in use elsewhere.
    DbfHandler other(dir.file("ABONNES.DBF"), false, true);
    upgrade.SQL.Clear();
    upgrade.SQL.Add("alter table abonnes add Fax char(14)");
    EXPECT_EQ(errorOf<ESqlError>([&] { upgrade.ExecSQL(); }),
              formatMessage(msg::AccessDenied, {dir.file("ABONNES.DBF")}));
}

TEST_F(ReportQueries, FilteredCursorLoopDatesEveryUndispatchedOrderOnce)
{
    // "=NULL" becomes EMPTY() and "<> null" becomes !EMPTY(); the rest of the filter passes
    // through unchanged.
    EXPECT_EQ(TTable::EngineFilter("Date_Exp=NULL And NoCompte=1 And Nodepot=3"),
              "EMPTY(Date_Exp) And NoCompte=1 And Nodepot=3");
    EXPECT_EQ(TTable::EngineFilter("Date_Dep <> null"), "!EMPTY(Date_Dep)");
    TTable entete;
    entete.SetDatabaseName(dir.path().string());
    entete.SetTableName("entete");
    entete.SetFilter("Date_Exp=NULL And NoCompte=1 And Nodepot=3");
    entete.SetFiltered(true);
    entete.Open();
    int posted = 0;
    // The loop never calls Next. Once Post dates an order, that order leaves the filter and the
    // cursor moves on to the next match. The cap of 10 stops the loop if it never does.
    for (entete.First(); !entete.Eof() && posted < 10; ++posted) {
        entete.Edit();
        // Julian day of 1 February 2024, read back day first as 01/02/2024.
        entete.FieldByName("DATE_EXP").SetAsDate(dbfdate::toJulian(2024, 2, 1));
        entete.Post();
    }
    entete.Close();
    EXPECT_EQ(posted, 3); // orders 10, 12 and 14; 11 was dispatched, 13 is another deposit
    EXPECT_EQ(select("Select No_Cde, Date_Exp From Entete Order By No_Cde", {"NO_CDE", "DATE_EXP"}),
              (std::vector<std::string>{"NO_CDE=10|DATE_EXP=01/02/2024", "NO_CDE=11|DATE_EXP=10/01/2024",
                                        "NO_CDE=12|DATE_EXP=01/02/2024", "NO_CDE=13|DATE_EXP=",
                                        "NO_CDE=14|DATE_EXP=01/02/2024"}));
}

TEST_F(ReportQueries, BatchCopyCreatesTheTableFromTheColumns)
{
    std::filesystem::create_directory(dir.file("EXPORT"));
    // An existing TEMP with a field OLD must be replaced, not appended to.
    makeTable(dir.file("EXPORT/TEMP.DBF"), "OLD:C:3", {{"X"}}); // replaced
    q.SQL.Clear();
    q.SQL.Add(invoiceStatement(10, 1));
    TTable temp;
    temp.SetDatabaseName(dir.file("EXPORT"));
    temp.SetTableName("TEMP");
    TBatchMove move;
    move.Source = &q;
    move.Destination = &temp;
    // The two invoice lines of order 10.
    EXPECT_EQ(move.Execute(), 2);
    {
        DbfHandler t(dir.file("EXPORT/TEMP.DBF"), false, true);
        EXPECT_EQ(t.FieldNumber("OLD"), 0);
        // The created fields take their type and width from the result columns: the cheque is 7
        // characters wide, the amount numeric with 2 decimals, the order date a date. Suffixed
        // duplicate names are kept.
        const FieldDescriptor& cheque = t.Field(t.FieldNumber("NUM_CHQ"));
        EXPECT_EQ(cheque.type, 'C');
        EXPECT_EQ(cheque.width, 7);
        const FieldDescriptor& amount = t.Field(t.FieldNumber("MONTANT"));
        EXPECT_EQ(amount.type, 'N');
        EXPECT_EQ(amount.decimals, 2);
        EXPECT_EQ(t.Field(t.FieldNumber("DATE_CDE")).type, 'D');
        EXPECT_NE(t.FieldNumber("NO_CDE_1"), 0);
        EXPECT_NE(t.FieldNumber("NOCOMPTE_2"), 0);
    }
    // Expression columns get fields wide enough for their values.
    q.SQL.Clear();
    q.SQL.Add("Select Adr02 || ' ' || Adr03 as NOM_ET_PRENOM, Noabo * 1.5 as MOITIE_PLUS, count(*) as N "
              "From Abonnes Group By Noabo Order By Noabo");
    // The same destination is reused, and the table is created again from the new columns.
    EXPECT_EQ(move.Execute(), 3);
    TQuery copy;
    copy.SetDatabaseName(dir.file("EXPORT"));
    copy.SQL.Add("Select * From Temp");
    copy.Open();
    // Names are cut to ten characters: NOM_ET_PRENOM becomes NOM_ET_PRE.
    EXPECT_EQ(rowsOf(copy, {"NOM_ET_PRE", "MOITIE_PLU", "N"}),
              (std::vector<std::string>{"NOM_ET_PRE=DURAND PAUL|MOITIE_PLU=1.5|N=1",
                                        "NOM_ET_PRE=MARTIN|MOITIE_PLU=3|N=1",
                                        "NOM_ET_PRE=LEROY JEAN|MOITIE_PLU=4.5|N=1"}));
    copy.Close();
    DbfHandler t(dir.file("EXPORT/TEMP.DBF"), false, true);
    // The longest value, DURAND PAUL, is 11 characters, so the field is 11 wide.
    EXPECT_EQ(t.Field(1).width, 11);
}

TEST(BatchCopyNames, CutToTenCharactersAndKeptUnique)
{
    // Names are upper-cased and cut to ten characters. A cut name already taken has its last
    // character replaced by a digit (TRES_LONG1). A dot becomes an underscore, and a leading digit
    // gets an F in front.
    EXPECT_EQ(sql::dbaseFieldNames({"NOABO", "NOABO_1", "TRES_LONG_NOM_A", "tres_long_nom_b", "a.b", "1X"}),
              (std::vector<std::string>{"NOABO", "NOABO_1", "TRES_LONG_", "TRES_LONG1", "A_B", "F1X"}));
}

} // namespace
} // namespace korbal::test
