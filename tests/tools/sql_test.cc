#include "tool_sandbox.h"

namespace korbal::testing {
namespace {

class Sql : public ToolSandbox {
protected:
    void SetUp() override
    {
        ToolSandbox::SetUp();
        create("ABONNES.DBF", "NOABO:N:6,ADR02:C:15,DATE:D,MONTANT:N:8:2");
        load("ABONNES.DBF", {R"({"NOABO":1,"ADR02":"DURAND, \"P\"","DATE":"2024-01-05","MONTANT":3.5})",
                             R"({"NOABO":2,"ADR02":"MARTIN","MONTANT":12})"});
        ASSERT_EQ(run({"index", "ABONNES.DBF", "NUMERO.NDX", "NOABO"}).exitCode, 0);
        ASSERT_EQ(run({"index", "ABONNES.DBF", "NOM.NDX", "ADR02"}).exitCode, 0);
    }
};

TEST_F(Sql, PrintsRowsAsJsonLinesOrCsv)
{
    const std::string folder = path("");
    RunResult r = run({"sql", folder, "Select * From \"abonnes.dbf\" Where Montant > 1 Order By Noabo Desc"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.outLines(), (std::vector<std::string>{
                                R"({"NOABO":2,"ADR02":"MARTIN","DATE":null,"MONTANT":12})",
                                R"({"NOABO":1,"ADR02":"DURAND, \"P\"","DATE":"2024-01-05","MONTANT":3.5})"}));
    r = run({"sql", folder, "Select a.Adr02, b.Adr02 From Abonnes.Dbf a, Abonnes b Where a.Noabo = b.Noabo",
             "--format", "csv", "--index", "ABONNES=NUMERO.NDX"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.outLines(), (std::vector<std::string>{"ADR02,ADR02_1", R"("DURAND, ""P""","DURAND, ""P""")",
                                                      "MARTIN,MARTIN"}));
}

TEST_F(Sql, UpdatePrintsTheRowsChangedAndKeepsTheGivenIndexesConsistent)
{
    const RunResult r = run({"sql", path(""), "Update Abonnes Set Noabo = Noabo + 10, Adr02 = 'A' || Adr02",
                             "--index", "ABONNES=NUMERO.NDX,NOM.NDX"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "2\n");
    const RunResult check = run({"check", "ABONNES.DBF", "NUMERO.NDX", "NOM.NDX"});
    EXPECT_EQ(check.exitCode, 0) << check.out;
    EXPECT_EQ(check.out, "ok\n");
    const RunResult found =
        run({"sql", path(""), "Select Adr02 From Abonnes Where Noabo = 12", "--index", "ABONNES=NUMERO.NDX"});
    EXPECT_EQ(found.out, "{\"ADR02\":\"AMARTIN\"}\n");
}

TEST_F(Sql, ErrorsAndBadOptions)
{
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"sql", ".", "Select * From Nulle"}, 1, "no such table: Nulle\n"},
        {{"sql", ".", "Select 1; Select 2"}, 1, "Une seule instruction SQL est permise à la fois\n"},
        {{"sql", ".", "Select 1", "--format", "xml"}, 2, ""},
        {{"sql", ".", "Select 1", "--index", "NUMERO.NDX"}, 2, ""},
        {{"dump", "ABONNES.DBF", "--format", "csv"}, 2, ""},
    };
    for (const Case& c : cases) {
        const RunResult r = run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args[2];
        if (!c.err.empty()) {
            EXPECT_EQ(r.err, c.err);
        }
    }
}

} // namespace
} // namespace korbal::testing
