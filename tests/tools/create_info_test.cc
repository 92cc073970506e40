#include "tool_sandbox.h"

#include "storage/errors.h"

namespace korbal::testing {
namespace {

class CreateInfo : public ToolSandbox {};

TEST_F(CreateInfo, InfoDescribesTheCreatedTableExactly)
{
    create("SUBS.DBF", "name:C:30,AMOUNT:N:10:2,BORN:D,OK:L,NOTES:M");
    const RunResult r = run({"info", "SUBS.DBF"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // A memo field makes a version 0x83 table; names are upper-cased.
    EXPECT_EQ(r.out,
              R"({"version":131,"records":0,"header_length":193,"record_length":60,"fields":[)"
              R"({"name":"NAME","type":"C","width":30,"decimals":0},)"
              R"({"name":"AMOUNT","type":"N","width":10,"decimals":2},)"
              R"({"name":"BORN","type":"D","width":8,"decimals":0},)"
              R"({"name":"OK","type":"L","width":1,"decimals":0},)"
              R"({"name":"NOTES","type":"M","width":10,"decimals":0}]})"
              "\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(CreateInfo, InfoCountsLoadedRecordsAndAddsTheDbfExtension)
{
    create("subs", "NAME:C:5");
    load("subs", {R"({"NAME":"a"})", R"({"NAME":"b","deleted":true})"});
    const RunResult r = run({"info", "subs"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, R"({"version":3,"records":2,"header_length":65,"record_length":6,)"
                     R"("fields":[{"name":"NAME","type":"C","width":5,"decimals":0}]})"
                     "\n");
}

// The language byte names the code page given at creation, so that a new
// table has no flaw to report.
TEST_F(CreateInfo, CreateRecordsTheCodePageInTheLanguageByte)
{
    struct Case {
        std::vector<std::string> options;
        std::uint8_t languageByte;
    } cases[] = {{{}, 0x02}, {{"--codepage", "437"}, 0x01}, {{"--codepage=1252"}, 0x03}};
    for (const Case& c : cases) {
        create("LANG.DBF", "NAME:C:5", c.options);
        EXPECT_EQ(readBytes("LANG.DBF").at(29), c.languageByte) << ::testing::PrintToString(c.options);
        const RunResult r = run({"check", "LANG.DBF"});
        EXPECT_EQ(r.out, "ok\n");
    }
}

TEST_F(CreateInfo, CreateWithAPasswordMakesAScrambledTable)
{
    create("SECRET.DBF", "NAME:C:10", {"--password", "key"});
    load("SECRET.DBF", {R"({"NAME":"hidden"})"}, {"--password", "key"});
    EXPECT_EQ(readBytes("SECRET.DBF").at(15), 1); // the scrambled flag
    const auto bytes = readBytes("SECRET.DBF");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("hidden"), std::string::npos);
    EXPECT_EQ(dump("SECRET.DBF", {"--password", "key"}),
              std::vector<std::string>{R"({"recno":1,"deleted":false,"NAME":"hidden"})"});

    const RunResult none = run({"info", "SECRET.DBF"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.err, formatMessage(msg::NoPassword, {path("SECRET.DBF")}) + "\n");
}

TEST_F(CreateInfo, BadFieldListsGiveTheEnginesMessageAndNoFile)
{
    struct Case {
        const char* fields;
        std::string message;
    } cases[] = {
        {"NAME", "Invalid field definition NAME"},
        {"NAME:C", "Invalid field definition NAME:C"},
        {"NAME:X:5", "Invalid field type X"},
        {"1NAME:C:5", "Invalid field name 1NAME"},
        {"A:C:5,a:N:3", "Duplicate field name A"},
        {"AMOUNT:N:5:4", "Invalid width for field AMOUNT"},
    };
    for (const Case& c : cases) {
        const RunResult r = run({"create", "BAD.DBF", c.fields});
        EXPECT_EQ(r.exitCode, 1) << c.fields;
        EXPECT_EQ(r.err, c.message + "\n");
        EXPECT_FALSE(std::filesystem::exists(path("BAD.DBF"))) << c.fields;
    }
}

} // namespace
} // namespace korbal::testing
