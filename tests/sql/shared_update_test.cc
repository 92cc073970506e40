// Statements that write a shared table while other users work on it: a
// statement is all or nothing, and its writes exclude a window's edit of
// the same record whatever index files either side has open.

#include "../storage/lock_test_support.h"
#include "sql/query.h"
#include "sql/sql_error.h"
#include "storage/dbf_handler.h"
#include "storage/dbf_table.h"
#include "storage/index_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korbal::test {
namespace {

using locktest::Child;
using locktest::Signal;

constexpr const char* Fields = "NOABO:N:6,NOM:C:20,HS:N:3";

class SharedUpdate : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::vector<std::vector<std::string>> rows;
        for (int n = 1; n <= 20; ++n)
            rows.push_back({std::to_string(n), "NOM" + std::to_string(100 + n), std::to_string(n == 15 ? 999 : 5)});
        makeTable(table, Fields, rows);
        DbfHandler t(table, true, false);
        t.IndexTo(dir.file("NUMERO.NDX"), "NOABO");
        t.IndexTo(dir.file("NOM.NDX"), "NOM");
    }

    // Runs a statement as the windows do; the error it gives, if any.
    std::string run(const std::string& statement)
    {
        TQuery q;
        q.SetDatabaseName(dir.path().string());
        q.SetIndexFiles({{"ABONNES", {"NUMERO.NDX", "NOM.NDX"}}});
        q.SQL.Add(statement);
        return errorOf<ESqlError>([&] { q.ExecSQL(); });
    }

    std::vector<std::string> records()
    {
        std::vector<std::string> out;
        DbfTableFile t(table, false, true);
        for (int n = 1; n <= t.NumRecs(); ++n)
            out.push_back(storedRecord(table, n));
        return out;
    }

    // Every index file holds exactly the keys of the records.
    void expectIndexesWhole()
    {
        DbfHandler t(table, false, true);
        for (const char* file : {"NUMERO.NDX", "NOM.NDX"}) {
            IndexFile index(t, dir.file(file), "");
            EXPECT_EQ(index.Tag().Verify(), std::vector<std::string>{}) << file;
        }
    }

    TempDir dir;
    std::string table = dir.file("ABONNES.DBF");
};

TEST_F(SharedUpdate, AStatementFailingOnARowWritesNothing)
{
    // Row 15 cannot take the new value: the rows before it are put back,
    // keys included, so that running the statement again after the fault
    // is mended counts nobody down twice.
    struct Case {
        const char* what;
        std::string statement;
    };
    const std::vector<Case> cases = {
        {"a value too wide", "Update abonnes set HS=HS+1"},
        {"a key field changed before the failure", "Update abonnes set NOM='X'||NOM, HS=HS+1"},
        {"the number key changed before the failure", "Update abonnes set NOABO=NOABO+1000, HS=HS+1 where NOABO>=10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> before = records();
        EXPECT_NE(run(c.statement), NoError);
        EXPECT_EQ(records(), before);
        expectIndexesWhole();
    }
    EXPECT_EQ(run("Update abonnes set HS=HS-1 where NOABO<>15"), NoError);
    DbfTableFile t(table, false, true);
    t.GetRec(3);
    EXPECT_EQ(t.NumberGetN(3), 4);
    expectIndexesWhole();
}

TEST_F(SharedUpdate, ARecordAWindowEditsStopsTheStatementBeforeAnyWrite)
{
    // The window has the name index open (its lock sits at one place) and
    // the statement sets a field no index uses (its writer opens none, its
    // lock would sit at the other place): they must exclude each other.
    Signal holding, done;
    Child window([&] {
        holding.keepWriteEnd();
        done.keepReadEnd();
        TDbfTable t;
        t.SetTableName(table);
        t.SetIndexFiles({dir.file("NOM.NDX")});
        t.SetIndexName("NOM");
        t.Open();
        if (!t.Find("NOM112", true, false))
            return 1;
        t.Edit();
        t.FieldByName("HS").SetAsInteger(42);
        holding.post();
        if (!done.wait())
            return 2;
        t.Post();
        t.Close();
        return 0;
    });
    holding.keepReadEnd();
    done.keepWriteEnd();
    ASSERT_TRUE(holding.wait());

    const std::vector<std::string> before = records();
    EXPECT_EQ(run("Update abonnes set HS=HS-1 where NOABO<>15"), std::string(dbmsg::RecordLocked));
    EXPECT_EQ(records(), before) << "rows written before the locked one stayed written";

    done.post();
    EXPECT_EQ(window.wait(), 0);
    EXPECT_EQ(run("Update abonnes set HS=HS-1 where NOABO<>15"), NoError);
    DbfTableFile t(table, false, true);
    t.GetRec(12);
    EXPECT_EQ(t.NumberGetN(3), 41) << "the window's post was lost or the statement missed the record";
    t.GetRec(11);
    EXPECT_EQ(t.NumberGetN(3), 4);
    expectIndexesWhole();
}

} // namespace
} // namespace korbal::test
