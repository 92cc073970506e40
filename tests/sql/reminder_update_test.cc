// The batch updates the program runs: the reminder study, the special-issue
// count-down and the origin range updates, checked subscriber by subscriber.

#include "dossier_fixture.h"
#include "sql/query.h"
#include "sql/sql_error.h"
#include "storage/dbf_handler.h"
#include "storage/dbf_table.h"
#include "storage/index_file.h"

#include <gtest/gtest.h>

#include <map>

namespace korbal::test {
namespace {

// Runs one statement as the windows do: close, clear, add, execute.
int run(TQuery& q, const std::string& statement)
{
    q.Close();
    q.SQL.Clear();
    q.SQL.Add(statement);
    q.ExecSQL();
    q.Close();
    return q.RowsAffected();
}

std::map<int, std::string> column(const std::string& folder, const std::string& table, const std::string& field)
{
    TQuery q;
    q.SetDatabaseName(folder);
    q.SQL.Add("Select Noabo, " + field + " From " + table);
    q.Open();
    std::map<int, std::string> out;
    for (; !q.Eof(); q.Next())
        out[int(q.FieldByName("NOABO").AsInteger())] = q.Fields()[1]->AsString();
    return out;
}

// The study's statements for a scheme and rank, built as the window builds
// them: head, issue number, tail.
std::vector<std::string> reminderStatements(int norev, int scheme, int rank)
{
    const int t = norev + rank;
    const std::string tail = "' and origine not in (\"ANN\",\"SRL\") and Tabprix >9 and Tabprix < 90";
    auto mark = [&](int value, int issue) {
        return "Update abonnes set Relance=" + std::to_string(value) + " where routa>0 and Dernuservi" +
               (value == 5 ? "<'" : "='") + std::to_string(issue) + tail;
    };
    std::vector<std::string> out = {"Update abonnes set Relance=0 "};
    if (scheme >= 5)
        out.push_back(mark(1, t + 1));
    out.push_back(mark(1, t));
    for (int v = 2; v <= std::min(scheme, 4); ++v)
        out.push_back(mark(v, t - (v - 1)));
    if (scheme == 6)
        out.push_back(mark(4, t - 4));
    out.push_back(mark(5, t - std::min(scheme - 1, 3) - (scheme == 6 ? 1 : 0)));
    return out;
}

class ReminderStudy : public ::testing::Test {
protected:
    void SetUp() override
    {
        // NOABO = 1000 + DERNUSERVI for the plain subscribers 112..125; the
        // others show why a subscriber is never reminded.
        std::vector<std::vector<std::string>> rows;
        for (int issue = 112; issue <= 125; ++issue)
            rows.push_back({"MR", "NOM" + std::to_string(issue), "", "75001", "PARIS", "1", "20",
                            std::to_string(1000 + issue), "7", issue % 2 ? "PUB" : "", std::to_string(issue)});
        rows.push_back({"MR", "GRATUIT", "", "", "", "1", "9", "2001", "7", "", "122"});
        rows.push_back({"MR", "DIRECT", "", "", "", "1", "90", "2002", "7", "", "122"});
        rows.push_back({"MR", "ANNULE", "", "", "", "1", "20", "2003", "7", "ANN", "122"});
        rows.push_back({"MR", "SUSPENDU", "", "", "", "1", "20", "2004", "7", "SRL", "122"});
        rows.push_back({"MR", "ARRETE", "", "", "", "0", "20", "2005", "7", "", "122"});
        makeTable(dir.file("ABONNES.DBF"), AbonnesFields, rows);
        buildDossierIndexes(dir.path().string());
    }

    std::map<int, int> study(int scheme, int rank)
    {
        TQuery q;
        q.SetDatabaseName(dir.path().string());
        q.SetIndexFiles(dossierIndexes());
        for (const std::string& s : reminderStatements(120, scheme, rank))
            run(q, s);
        std::map<int, int> out;
        for (const auto& [noabo, relance] : column(dir.path().string(), "abonnes", "Relance"))
            out[noabo] = std::stoi(relance);
        return out;
    }

    TempDir dir;
};

TEST_F(ReminderStudy, MarksBySchemeAndRank)
{
    struct Case {
        int scheme, rank;
        std::map<int, int> byIssue; // DERNUSERVI -> RELANCE; missing issues: 0
        int belowAndIncluding;      // issues up to this one get 5
    };
    const std::vector<Case> cases = {
        {3, 2, {{122, 1}, {121, 2}, {120, 3}}, 119},
        {5, 1, {{122, 1}, {121, 1}, {120, 2}, {119, 3}, {118, 4}}, 117},
        {6, 1, {{122, 1}, {121, 1}, {120, 2}, {119, 3}, {118, 4}, {117, 4}}, 116},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("scheme " + std::to_string(c.scheme) + " rank " + std::to_string(c.rank));
        const auto marks = study(c.scheme, c.rank);
        for (int issue = 112; issue <= 125; ++issue) {
            int expected = issue <= c.belowAndIncluding ? 5 : 0;
            if (auto it = c.byIssue.find(issue); it != c.byIssue.end())
                expected = it->second;
            EXPECT_EQ(marks.at(1000 + issue), expected) << "DERNUSERVI " << issue;
        }
        // Price code 9 or 90, origin ANN or SRL, ROUTA 0: always 0.
        for (int noabo = 2001; noabo <= 2005; ++noabo)
            EXPECT_EQ(marks.at(noabo), 0) << noabo;
    }
}

TEST_F(ReminderStudy, SpecialIssuesCountDownOnlyBetweenOneAndNinetyEight)
{
    {
        DbfHandler t(dir.file("ABONNES.DBF"), true, false);
        const std::vector<std::string> hs = {"0", "1", "99", "5", ""};
        int i = 0;
        for (t.GetRec(recno::Top); !t.File_EOF(); t.GetRec(recno::Next)) {
            t.FieldPut("HS", hs[std::size_t(i++ % 5)]);
            t.PutRec(t.RecNumber());
        }
    }
    TQuery q;
    q.SetDatabaseName(dir.path().string());
    EXPECT_EQ(run(q, "Update abonnes set HS=HS-1 where routa>0 and HS>0 and HS<99"), 7);
    const auto hs = column(dir.path().string(), "abonnes", "HS");
    // Records 1, 6, 11... held 0; 2, 7... 1; 3, 8... 99; 4, 9... 5; 5, 10... blank.
    EXPECT_EQ(hs.at(1112), "0");
    EXPECT_EQ(hs.at(1113), "0");
    EXPECT_EQ(hs.at(1114), "99");
    EXPECT_EQ(hs.at(1115), "4");
    EXPECT_EQ(hs.at(1116), "");
    EXPECT_EQ(hs.at(2005), "5") << "ROUTA 0 is not counted down";
}

TEST_F(ReminderStudy, UpdateKeepsIndexesAndLeavesDeletedRecordsAlone)
{
    {
        DbfHandler t(dir.file("ABONNES.DBF"), true, false);
        t.GetRec(3);
        t.DeleteRec();
        t.PutRec(3);
    }
    const std::string before = storedRecord(dir.file("ABONNES.DBF"), 3);
    TQuery q;
    q.SetDatabaseName(dir.path().string());
    q.SetIndexFiles(dossierIndexes());
    // Keys of every index file change; the deleted subscriber is not
    // touched. Then only the postcode, which one key uses inside an
    // expression, and a field no key uses.
    EXPECT_EQ(run(q, "Update abonnes set Noabo=Noabo+10000, Adr02='X' || Adr02 where Tabprix=20"), 16);
    EXPECT_EQ(run(q, "Update abonnes set Adr07='99999' where Noabo > 11118"), 10);
    EXPECT_EQ(run(q, "Update abonnes set Relance=3"), 18);
    EXPECT_EQ(storedRecord(dir.file("ABONNES.DBF"), 3), before);
    DbfHandler t(dir.file("ABONNES.DBF"), false, true);
    for (const char* file : {"NOM.NDX", "NOMCP.NDX", "NUMERO.NDX"}) {
        IndexFile index(t, dir.file(file), "");
        EXPECT_EQ(index.Tag().Verify(), std::vector<std::string>{}) << file;
    }
    TQuery check;
    check.SetDatabaseName(dir.path().string());
    check.SetIndexFiles(dossierIndexes());
    check.SQL.Add("Select Adr02 From Abonnes Where Noabo = 11120");
    check.Open();
    ASSERT_EQ(check.RecordCount(), 1);
    EXPECT_EQ(check.FieldByName("adr02").AsString(), "XNOM120");
}

TEST_F(ReminderStudy, DeleteMarksRecordsAndInsertAppendsWithIndexes)
{
    TQuery q;
    q.SetDatabaseName(dir.path().string());
    q.SetIndexFiles(dossierIndexes());
    EXPECT_EQ(run(q, "Delete From Abonnes Where Noabo < 1115"), 3);
    EXPECT_EQ(run(q, "Insert Into Abonnes (Adr02, Noabo, Routa, Date) Values ('NOUVEAU', 3000, 1, '2024-03-01')"), 1);
    {
        DbfHandler t(dir.file("ABONNES.DBF"), false, true);
        EXPECT_EQ(t.NumRecs(), 20);
        t.GetRec(1);
        EXPECT_TRUE(t.IsDeletedFlag());
        t.GetRec(20);
        EXPECT_EQ(t.StringGet("ADR02"), "NOUVEAU");
        EXPECT_EQ(t.FieldGet("DATE"), "20240301");
        for (const char* file : {"NOM.NDX", "NOMCP.NDX", "NUMERO.NDX"}) {
            IndexFile index(t, dir.file(file), "");
            EXPECT_EQ(index.Tag().Verify(), std::vector<std::string>{}) << file;
        }
    }
    q.SQL.Clear();
    q.SQL.Add("Select count(*) as N, max(Noabo) as M From Abonnes");
    q.Open();
    EXPECT_EQ(rowsOf(q, {"N", "M"}), std::vector<std::string>{"N=17|M=3000"});
}

TEST(OriginUpdates, RangeUpdatesMovePendingCodesToTheirDoneZone)
{
    TempDir dir;
    makeTable(dir.file("ABONNES.DBF"), AbonnesFields,
              {{"MR", "DURAND", "", "", "", "1", "20", "1"},
               {"MR", "MARTIN", "", "", "", "1", "20", "2"},
               {"MR", "SANSCPL", "", "", "", "1", "20", "3"}});
    makeTable(dir.file("ABONCPL.DBF"), AboncplFields,
              {{"1", "0", "", "", "ABO", "CAR", "", "", "", "OLD"}, {"2", "0", "", "ZZZ", "", "", "", "", "", ""}});
    const std::string f = "A", t = "B";
    TQuery q;
    q.SetDatabaseName(dir.path().string());
    q.SQL.Add("Select distinct * From Abonnes left outer join aboncpl on abonnes.noabo = aboncpl.noabo Where "
              "aboncpl.ORG1 >= '" + f + "' and aboncpl.Org1 <= '" + t + "' or  aboncpl.ORG2>='" + f +
              "' and aboncpl.org2<='" + t + "' or  aboncpl.ORG3>='" + f + "' and aboncpl.org3<='" + t +
              "' or  aboncpl.ORG4>='" + f + "' and aboncpl.org4<='" + t + "' Order By Abonnes.adr02, abonnes.Adr03 ");
    q.Open();
    EXPECT_EQ(rowsOf(q, {"ADR02", "NOABO", "NOABO_1", "ORG2"}),
              std::vector<std::string>{"ADR02=DURAND|NOABO=1|NOABO_1=1|ORG2=ABO"});
    q.Close();
    const std::vector<std::pair<std::string, std::string>> heads = {
        {"Update aboncpl set ORG5=ORG1 where ORG1>= '", "' and org1<='"},
        {"Update aboncpl set ORG6=ORG2 where ORG2>='", "' and org2<='"},
        {"Update aboncpl set ORG7=ORG3 where ORG3>='", "' and org3<='"},
        {"Update aboncpl set ORG8=ORG4 where ORG4>='", "' and org4<='"},
        {"Update aboncpl set ORG1='   ' where ORG1>='", "' and org1<='"},
        {"Update aboncpl set ORG2='   ' where ORG2>='", "' and org2<='"},
        {"Update aboncpl set ORG3='   ' where ORG3>='", "' and org3<='"},
        {"Update aboncpl set ORG4='   ' where ORG4>='", "' and org4<='"},
    };
    for (const auto& [head, middle] : heads)
        run(q, head + f + middle + t + "'");
    q.SQL.Clear();
    q.SQL.Add("Select Noabo, Org2, Org3, Org6, Org7, Org8 From Aboncpl Order By Noabo");
    q.Open();
    EXPECT_EQ(rowsOf(q, {"NOABO", "ORG2", "ORG3", "ORG6", "ORG7", "ORG8"}),
              (std::vector<std::string>{"NOABO=1|ORG2=|ORG3=CAR|ORG6=ABO|ORG7=OLD|ORG8=",
                                        "NOABO=2|ORG2=|ORG3=|ORG6=|ORG7=|ORG8="}));
}

} // namespace
} // namespace korbal::test
