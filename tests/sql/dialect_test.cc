// The operator's SQL as the query windows run it: statements and the rows
// they must give, over a small dossier, with and without its index files.

#include "dossier_fixture.h"
#include "sql/query.h"
#include "sql/sql_error.h"
#include "storage/dbf_handler.h"
#include "storage/index_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace korbal::test {
namespace {

class OperatorDialect : public ::testing::Test {
protected:
    void SetUp() override
    {
        makeTable(dir.file("ABONNES.DBF"), AbonnesFields,
                  {{"MR", "DURAND", "PAUL", "75001", "PARIS", "1", "20", "1", "0", "ANN", "121", "20240105"},
                   {"MME", "MARTIN", "", "13001", "MARSEILLE", "1", "20", "2", "0", "PUB", "125", "20231231"},
                   {"MR", "LEROY", "JEAN", "69001", "LYON", "2", "20", "3", "0", "", "130"},
                   {"MME", "LEF\xD4VRE", "\x82LODIE", "59000", "LILLE", "1", "30", "4", "0", "ANN", "121", "20240201"},
                   {"M", "\x90" "COLE \x80" "A", "", "59000", "LILLE", "0", "30", "5", "0", "HS", "121"}});
        makeTable(dir.file("ABONCPL.DBF"), AboncplFields,
                  {{"1", "1", "DURAND SA", "ABC"}, {"2", "0", "", ""}, {"3", "0", "LEROY ET FILS", "   "},
                   {"4", "0", "", "ABC"}});
        buildDossierIndexes(dir.path().string());
        q.SetDatabaseName(dir.path().string());
        q.SetIndexFiles(dossierIndexes());
    }

    // The values of the first column of every row, joined by ",".
    std::string firstColumn(const std::string& statement)
    {
        q.Close();
        q.SQL.Clear();
        q.SQL.Add(statement);
        q.Open();
        std::string out;
        for (q.First(); !q.Eof(); q.Next())
            out += (out.empty() ? "" : ",") + q.Fields().front()->AsString();
        return out;
    }

    int execute(const std::string& statement)
    {
        q.Close();
        q.SQL.Clear();
        q.SQL.Add(statement);
        q.ExecSQL();
        return q.RowsAffected();
    }

    TempDir dir;
    TQuery q;
};

struct Case {
    std::string statement;
    std::string expected; // first column of every row, joined by ","
};

// Each statement runs with the dossier's index files (equalities searched
// in NOM.NDX, NUMERO.NDX and ABONCPL.NDX) and without any (equalities
// checked during the scan and joins answered from key hashes).
const std::vector<Case> DialectCases = {
    // Trailing blanks count for nothing on either side.
    {"Select Noabo From Abonnes Where Adr02 = 'MARTIN ' Order By Noabo", "2"},
    {"Select Noabo From Abonnes Where Adr02 = 'MARTIN' Order By Noabo", "2"},
    {"Select Noabo From Abonnes Where 'LEROY  ' = Adr02", "3"},
    {"Select Noabo From Abonnes Where Adr02 In ('DURAND  ', 'LEROY') Order By Noabo", "1,3"},
    {"Select Noabo From Aboncpl Where Org1 = '   ' Order By Noabo", "2,3"},
    {"Select Noabo From Aboncpl Where Org1 = '' Order By Noabo", "2,3"},
    {"Select Noabo From Aboncpl Where Org1 <> '  ' Order By Noabo", "1,4"},
    {"Select a.Noabo From Abonnes a, Aboncpl b Where a.Noabo = b.Noabo And b.Org1 = 'ABC ' Order By a.Noabo", "1,4"},
    {"Select a.Noabo From Abonnes a Join Abonnes b On b.Adr08 = a.Adr08 || '  ' Where b.Noabo = 4 "
     "Order By a.Noabo",
     "4,5"},
    // Empty character values are null for every null test.
    {"Select Coalesce(Adr03, 'SANS') From Abonnes Order By Noabo", "PAUL,SANS,JEAN,éLODIE,SANS"},
    {"Select IfNull(Nomlong, Adr02) From Abonnes a, Aboncpl b Where a.Noabo = b.Noabo Order By a.Noabo",
     "DURAND SA,MARTIN,LEROY ET FILS,LEFÈVRE"},
    {"Select Noabo From Abonnes Where Adr03 IsNull Order By Noabo", "2,5"},
    {"Select Noabo From Abonnes Where Adr03 NotNull Order By Noabo", "1,3,4"},
    {"Select Noabo From Abonnes Where Adr03 Not Null Order By Noabo", "1,3,4"},
    {"Select Noabo From Aboncpl Where Org1 Is Null Order By Noabo", "2,3"},
    {"Select Coalesce(Org1, Nomlong, 'RIEN') From Aboncpl Order By Noabo", "ABC,RIEN,LEROY ET FILS,ABC"},
    // Accented letters change case, and LIKE ignores case on them.
    {"Select Upper(Adr03) From Abonnes Where Noabo = 4", "ÉLODIE"},
    {"Select Lower(Adr02) From Abonnes Where Noabo In (4, 5) Order By Noabo", "lefèvre,école ça"},
    {"Select Noabo From Abonnes Where Adr02 Like 'lef_vre' Order By Noabo", "4"},
    {"Select Noabo From Abonnes Where Adr02 Like 'lefèvre' Order By Noabo", "4"},
    {"Select Noabo From Abonnes Where Adr03 Like 'é%' Order By Noabo", "4"},
    {"Select Noabo From Abonnes Where Adr02 Like '%ça' Order By Noabo", "5"},
    {"Select Noabo From Abonnes Where Adr02 Like 'É_O%' Order By Noabo", "5"},
    {"Select Noabo From Abonnes Where Adr02 Like 'd%' Order By Noabo", "1"},
    {"Select Noabo From Abonnes Where Adr02 Like 'D\\%' Escape '\\' Order By Noabo", ""},
    {"Select Noabo From Abonnes Where Adr02 Not Like '%e%' Order By Noabo", "1,2"},
    {"Select Count(*) From Abonnes Where Lower(Adr02) Like Adr02", "5"}, // a pattern per row
    // Dates as operators type them, compared as dates.
    {"Select Noabo From Abonnes Where Date = '2024-01-05'", "1"},
    {"Select Noabo From Abonnes Where Date = '05/01/2024'", "1"},
    {"Select Noabo From Abonnes Where Date > '31/12/2023' Order By Noabo", "1,4"},
    {"Select Noabo From Abonnes Where Date >= {2023-12-31} Order By Noabo", "1,2,4"},
    {"Select Noabo From Abonnes Where Date < DATE '2024-01-06' Order By Noabo", "1,2"},
    {"Select Noabo From Abonnes Where Date Between '01/01/2024' And '01/02/2024' Order By Noabo", "1,4"},
    {"Select Noabo From Abonnes Where Date In ('31/12/2023', '2024-02-01') Order By Noabo", "2,4"},
    {"Select Noabo From Abonnes Where Date < Cast('05/01/2024' As Date) Order By Noabo", "2"},
    {"Select Cast('05/01/2024' As Date)", "2024-01-05"},
    {"Select Cast('05/01/2024' As Date) > Cast('2023-12-31' As Date)", "1"},
    {"Select Noabo From Abonnes Order By Date Desc, Noabo", "4,1,2,3,5"},
    // Double-quoted texts: a select-list alias, a field, a text.
    {"Select Adr02 As \"Nom\" From Abonnes Order By \"Nom\"", "DURAND,LEFÈVRE,LEROY,MARTIN,ÉCOLE ÇA"},
    {"Select Noabo, Adr02 As \"Nom\" From Abonnes Order By \"Nom\" Desc", "5,2,3,4,1"},
    {"Select Noabo From Abonnes Where Origine = \"HS\"", ""}, // the field HS, not the text
    {"Select Noabo From Abonnes Where Origine In (\"HS\", \"PUB\") Order By Noabo", "2,5"},
    {"Select Noabo From Abonnes Where Origine Not In (\"HS\", \"ANN\") Order By Noabo", "2,3"},
};

TEST_F(OperatorDialect, StatementsGiveTheRowsOperatorsExpect)
{
    for (bool indexed : {true, false}) {
        q.Close();
        q.SetIndexFiles(indexed ? dossierIndexes() : std::vector<TableIndexFiles>{});
        for (const Case& c : DialectCases) {
            SCOPED_TRACE(c.statement + (indexed ? " (index files)" : " (no index file)"));
            EXPECT_EQ(firstColumn(c.statement), c.expected);
        }
    }
}

TEST_F(OperatorDialect, TextsLongerThanTheirFieldAreCutToItsWidth)
{
    const std::string longName = "UN NOM BIEN TROP LONG POUR LE CHAMP";
    EXPECT_EQ(execute("Update Abonnes Set Adr02 = '" + longName + "' Where Noabo = 1"), 1);
    EXPECT_EQ(execute("Insert Into Abonnes (Noabo, Adr01, Adr02) Values (9, 'MADAME', '" + longName + "')"), 1);
    EXPECT_EQ(execute("Update Abonnes Set Adr03 = 'ÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉ' Where Noabo = 2"), 1);
    EXPECT_EQ(storedRecord(dir.file("ABONNES.DBF"), 2).substr(1 + 4 + 15, 15), std::string(15, '\x90'));
    // The cut text is what the record and its index keys hold.
    EXPECT_EQ(firstColumn("Select Noabo From Abonnes Where Adr02 = 'UN NOM BIEN TRO' Order By Noabo"), "1,9");
    EXPECT_EQ(firstColumn("Select Adr01 From Abonnes Where Noabo = 9"), "MADA");
    DbfHandler t(dir.file("ABONNES.DBF"), false, true);
    for (const char* file : {"NOM.NDX", "NOMCP.NDX", "NUMERO.NDX"}) {
        IndexFile index(t, dir.file(file), "");
        EXPECT_EQ(index.Tag().Verify(), std::vector<std::string>{}) << file;
    }
}

TEST_F(OperatorDialect, RowCountCountsOnlyTheRowsStatementsWrite)
{
    q.MultiStatements = true;
    struct RowCount {
        std::string statements;
        int rows;
    };
    const std::vector<RowCount> cases = {
        {"Update Abonnes Set Relance = 1 Where Noabo < 3; Select Count(*) From Abonnes", 2},
        {"Update Abonnes Set Relance = 2 Where Noabo = 1; Select Noabo From Abonnes; Select 1", 1},
        {"Select Count(*) From Abonnes", 0},
        {"Delete From Aboncpl Where Noabo = 4; Update Abonnes Set Hs = 1 Where Adr02 = 'PERSONNE'", 1},
    };
    for (const RowCount& c : cases) {
        SCOPED_TRACE(c.statements);
        EXPECT_EQ(execute(c.statements), c.rows);
    }
}

} // namespace
} // namespace korbal::test

namespace korbal::test {
namespace {

// A statement reaches the dossier's tables and nothing else: no other
// database file is opened or created, no extension loaded, the connection's
// settings stay as they are.
TEST_F(OperatorDialect, StatementsReachNothingOutsideTheDossier)
{
    const std::string elsewhere = dir.file("ailleurs.db");
    auto refused = [](const char* what) { return formatMessage(sqlmsg::StatementRefused, {std::string(what)}); };
    struct Refusal {
        std::string statement;
        std::string message;
    };
    const std::vector<Refusal> cases = {
        {"ATTACH DATABASE '" + elsewhere + "' AS x", refused("ATTACH")},
        {"attach '" + elsewhere + "' as x", refused("ATTACH")},
        {"DETACH DATABASE temp", refused("DETACH")},
        {"VACUUM INTO '" + elsewhere + "'", refused("VACUUM")},
        {"/* entretien */ vacuum", refused("VACUUM")},
        {"PRAGMA table_info(abonnes)", refused("PRAGMA")},
        {"pragma writable_schema = 1", refused("PRAGMA")},
        {"Select * From pragma_table_info('ABONNES')", refused("PRAGMA")},
        {"Select load_extension('" + dir.file("libx.so") + "')",
         formatMessage(sqlmsg::FunctionRefused, {std::string("load_extension")})},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.statement);
        q.Close();
        q.SQL.Clear();
        q.SQL.Add(c.statement);
        EXPECT_EQ(errorOf<ESqlError>([&] { q.ExecSQL(); }), c.message);
        EXPECT_EQ(errorOf<ESqlError>([&] { q.Open(); }), c.message);
    }
    EXPECT_FALSE(std::filesystem::exists(elsewhere));
    // The dossier's own tables are still there to be read and written.
    EXPECT_EQ(execute("Update Abonnes Set Hs = 3 Where Noabo = 1"), 1);
    EXPECT_EQ(firstColumn("Select Hs From Abonnes Where Noabo = 1"), "3");
}

} // namespace
} // namespace korbal::test
