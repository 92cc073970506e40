#include "tool_sandbox.h"

#include "storage/errors.h"

namespace korbal::testing {
namespace {

class Load : public ToolSandbox {};

TEST_F(Load, PutsEachJsonKindByTheFieldsType)
{
    create("L.DBF", "NAME:C:10,AMOUNT:N:8:2,BORN:D,OK:L");
    load("L.DBF", {
                      R"({"name":"lower","amount":"12.5","BORN":""})", // names in any case; text into a number
                      R"({"NAME":12345,"AMOUNT":null,"OK":null})",      // a number into text keeps its literal
                      R"({"NAME":"abcdefghijklmnop","BORN":"1999-12-31","OK":true})", // too long text is cut
                      R"({"deleted":false,"recno":"ignored"})",
                  });
    EXPECT_EQ(dump("L.DBF"), (std::vector<std::string>{
                                 R"({"recno":1,"deleted":false,"NAME":"lower","AMOUNT":12.50,"BORN":null,"OK":false})",
                                 R"({"recno":2,"deleted":false,"NAME":"12345","AMOUNT":0.00,"BORN":null,"OK":false})",
                                 R"({"recno":3,"deleted":false,"NAME":"abcdefghij","AMOUNT":0.00,"BORN":"1999-12-31","OK":true})",
                                 R"({"recno":4,"deleted":false,"NAME":"","AMOUNT":0.00,"BORN":null,"OK":false})",
                             }));
}

TEST_F(Load, AppendsAfterTheRecordsAlreadyThere)
{
    create("A.DBF", "N:N:3:0");
    load("A.DBF", {R"({"N":1})"});
    load("A.DBF", {R"({"N":2})"});
    EXPECT_EQ(dump("A.DBF"), (std::vector<std::string>{R"({"recno":1,"deleted":false,"N":1})",
                                                        R"({"recno":2,"deleted":false,"N":2})"}));
}

// A faulty line stops the load with one line on stderr; the records of
// the lines before it stay in the table, none after it is added. Line
// numbers count blank lines too.
TEST_F(Load, AFaultyLineStopsTheLoadKeepingTheRecordsBeforeIt)
{
    struct Case {
        std::string line;
        std::string message;
    } cases[] = {
        {R"({"AMOUNT":123456.5})", formatMessage(msg::NumericTooBig, {"AMOUNT - 123456.50"})},
        {R"({"AMOUNT":"abc"})", formatMessage(msg::InvalidValue, {"Number", "AMOUNT"})},
        {R"({"NAME":"x","NOPE":1})", "line 4: There is no field name NOPE"},
        {R"({"NAME":"x")", "line 4: invalid JSON at column 12: expected ',' or '}'"},
        {R"({"NAME":["x"]})", "line 4: invalid JSON at column 9: nested objects and arrays are not accepted"},
        {R"({"BORN":"2024-02-30"})", R"(line 4: invalid date "2024-02-30" for field BORN (YYYY-MM-DD expected))"},
        {R"({"BORN":"30/01/2024"})", R"(line 4: invalid date "30/01/2024" for field BORN (YYYY-MM-DD expected))"},
        {R"({"NAME":true})", "line 4: field NAME cannot hold true or false"},
        {R"({"deleted":1})", R"(line 4: "deleted" must be true or false)"},
    };
    for (const Case& c : cases) {
        create("E.DBF", "NAME:C:5,AMOUNT:N:8:2,BORN:D");
        const RunResult r =
            run({"load", "E.DBF"}, joinLines({R"({"NAME":"one"})", "", R"({"NAME":"two"})", c.line, R"({"NAME":"late"})"}));
        EXPECT_EQ(r.exitCode, 1) << c.line;
        EXPECT_EQ(r.err, c.message + "\n");
        EXPECT_EQ(r.out, "");
        const auto records = dump("E.DBF");
        ASSERT_EQ(records.size(), 2u) << c.line;
        EXPECT_NE(records[1].find(R"("NAME":"two")"), std::string::npos);
    }
}

} // namespace
} // namespace korbal::testing
