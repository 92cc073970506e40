#include "tool_sandbox.h"

#include "messages.h"

#include "storage/errors.h"

namespace korbal::testing {
namespace {

class Arguments : public ToolSandbox {
protected:
    void SetUp() override
    {
        ToolSandbox::SetUp();
        create("T.DBF", "NAME:C:5");
        load("T.DBF", {R"({"NAME":"é"})"});
    }
};

// A command line the tool cannot act on: exit 2, nothing on stdout, and one
// line on stderr naming the problem before the usage text.
TEST_F(Arguments, BadCommandLinesNameTheProblemWithTheUsage)
{
    struct Case {
        std::vector<std::string> args;
        std::string problem;
    } cases[] = {
        {{}, "no command given"},
        {{"T.DBF"}, "unknown command 'T.DBF'"},
        {{"drop", "T.DBF"}, "unknown command 'drop'"},
        {{"dump"}, "no table file given"},
        {{"create", "NEW.DBF"}, "no field list given"},
        {{"info", "T.DBF", "T2.DBF"}, "unexpected argument 'T2.DBF'"},
        {{"info", "T.DBF", "--deleted"}, "option --deleted is not accepted by info"},
        {{"dump", "T.DBF", "--verbose"}, "unknown option '--verbose'"},
        {{"dump", "T.DBF", "--password"}, "option --password needs a value"},
        {{"dump", "T.DBF", "--codepage"}, "option --codepage needs a value"},
        {{"dump", "T.DBF", "--codepage", "cp850"}, "invalid code page 'cp850'"},
        {{"dump", "T.DBF", "--codepage=-1"}, "invalid code page '-1'"},
    };
    for (const Case& c : cases) {
        const RunResult r = run(c.args);
        const std::string args = ::testing::PrintToString(c.args);
        EXPECT_EQ(r.exitCode, 2) << args;
        EXPECT_EQ(r.out, "") << args;
        EXPECT_EQ(r.err, "korbal-dbf: " + c.problem + "; " + std::string(dbftool::text::Usage) + "\n") << args;
    }
    EXPECT_FALSE(std::filesystem::exists(path("NEW.DBF")));
}

// Errors of the engine: exit 1 and its exact message as the only line.
TEST_F(Arguments, EngineErrorsGiveTheEnginesExactMessage)
{
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"info", "MISSING.DBF"}, formatMessage(msg::FileNotFound, {path("MISSING.DBF")})},
        {{"load", "MISSING.DBF"}, formatMessage(msg::FileNotFound, {path("MISSING.DBF")})},
        {{"dump", "T.DBF", "--password", "key"}, formatMessage(msg::PasswordForUnencrypted, {path("T.DBF")})},
        {{"dump", "T.DBF", "--codepage", "999"}, "Unknown code page 999"},
        {{"create", "NEW.DBF", "NAME:C:5", "--codepage", "999"}, "Unknown code page 999"},
    };
    for (const Case& c : cases) {
        const RunResult r = run(c.args);
        const std::string args = ::testing::PrintToString(c.args);
        EXPECT_EQ(r.exitCode, 1) << args;
        EXPECT_EQ(r.out, "") << args;
        EXPECT_EQ(r.err, c.message + "\n") << args;
    }
    EXPECT_FALSE(std::filesystem::exists(path("NEW.DBF")));
}

TEST_F(Arguments, GlobalOptionsMayStandAnywhere)
{
    const std::string line = R"({"recno":1,"deleted":false,"NAME":"é"})";
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--codepage", "850", "dump", "T.DBF"},
                                                 std::vector<std::string>{"dump", "--codepage=850", "T.DBF"},
                                                 std::vector<std::string>{"dump", "--", "T.DBF"}}) {
        const RunResult r = run(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, line + "\n") << ::testing::PrintToString(args);
    }
}

TEST_F(Arguments, HelpPrintsTheUsage)
{
    const RunResult r = run({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, std::string(dbftool::text::Usage) + "\n");
}

} // namespace
} // namespace korbal::testing
