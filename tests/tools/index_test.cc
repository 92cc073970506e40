// The index subcommands: build, dump in index order, seek, check, and
// loads that keep indexes current.

#include "tool_sandbox.h"

namespace korbal::testing {
namespace {

class IndexCommands : public ToolSandbox {
protected:
    void SetUp() override
    {
        ToolSandbox::SetUp();
        create("ABO.DBF", "NOABO:N:7,NOM:C:15");
        load("ABO.DBF", {R"({"NOABO":30,"NOM":"MARTIN"})", R"({"NOABO":10,"NOM":"DUPONT"})",
                         R"({"NOABO":20,"NOM":"DURAND","deleted":true})", R"({"NOABO":40,"NOM":"ÉMILE"})"});
    }

    std::vector<std::string> recnos(const std::vector<std::string>& lines) const
    {
        std::vector<std::string> out;
        for (const std::string& l : lines)
            out.push_back(l.substr(0, l.find(',')));
        return out;
    }
};

TEST_F(IndexCommands, BuildDumpInOrderAndSeek)
{
    ASSERT_EQ(run({"index", "ABO.DBF", "NOM.NDX", "NOM"}).exitCode, 0);
    ASSERT_EQ(run({"index", "ABO.DBF", "NUM.NDX", "NOABO"}).exitCode, 0);
    EXPECT_EQ(recnos(dump("ABO.DBF", {"--index", "NOM.NDX", "--deleted"})),
              (std::vector<std::string>{R"({"recno":2)", R"({"recno":3)", R"({"recno":1)", R"({"recno":4)"}));
    EXPECT_EQ(recnos(dump("ABO.DBF", {"--index", "NUM.NDX"})),
              (std::vector<std::string>{R"({"recno":2)", R"({"recno":1)", R"({"recno":4)"}));

    const RunResult partial = run({"seek", "ABO.DBF", "NOM.NDX"}, "DUP\nDUR\nÉMILE\nZ\nMARTIN   \n");
    EXPECT_EQ(partial.exitCode, 0) << partial.err;
    EXPECT_EQ(partial.outLines(), (std::vector<std::string>{"2", "3", "4", "0", "1"}));
    const RunResult exact = run({"seek", "ABO.DBF", "NOM.NDX", "--exact"}, "DUP\nDUPONT\n");
    EXPECT_EQ(exact.outLines(), (std::vector<std::string>{"0", "2"}));
    const RunResult numbers = run({"seek", "ABO.DBF", "NUM.NDX", "--exact"}, "40\n41\n");
    EXPECT_EQ(numbers.outLines(), (std::vector<std::string>{"4", "0"}));
}

TEST_F(IndexCommands, LoadKeepsIndexesCurrentAndCheckAgrees)
{
    ASSERT_EQ(run({"index", "ABO.DBF", "NOM.NDX", "NOM"}).exitCode, 0);
    ASSERT_EQ(run({"index", "ABO.DBF", "NUM.NDX", "NOABO"}).exitCode, 0);
    std::vector<std::string> lines;
    for (int i = 0; i < 200; ++i)
        lines.push_back(R"({"NOABO":)" + std::to_string(1000 - i) + R"(,"NOM":"N)" + std::to_string(i % 37) + "\"}");
    load("ABO.DBF", lines, {"--index", "NOM.NDX", "--index", "NUM.NDX"});
    const RunResult ok = run({"check", "ABO.DBF", "NOM.NDX", "NUM.NDX"});
    EXPECT_EQ(ok.exitCode, 0) << ok.out << ok.err;
    EXPECT_EQ(ok.outLines(), std::vector<std::string>{"ok"});

    // Records appended without the index: the index misses them.
    load("ABO.DBF", {R"({"NOABO":5,"NOM":"AAA"})"});
    const RunResult stale = run({"check", "ABO.DBF", "NOM.NDX"});
    EXPECT_EQ(stale.exitCode, 1);
    EXPECT_EQ(stale.outLines(), std::vector<std::string>{"error: NOM.NDX: record 205 has no entry"});
}

// Loads write their records in runs of about a megabyte. Into an empty
// table the index files come out byte for byte as a rebuild writes them;
// a disk that fills up half-way keeps the runs before it, counted and
// indexed, and check agrees.
TEST_F(IndexCommands, LoadsInRunsLeaveTheFilesOfARebuildAndSurviveAFullDisk)
{
    const std::vector<std::string> indexes{"--index", "BNOM.NDX", "--index", "BNUM.NDX", "--index", "BNOTE.NDX"};
    auto makeTable = [&] {
        create("BIG.DBF", "NOABO:N:7,NOM:C:15,NOTE:C:200");
        for (auto [file, key] : {std::pair{"BNOM.NDX", "NOM"}, {"BNUM.NDX", "NOABO"}, {"BNOTE.NDX", "Left(NOTE,12)"}})
            ASSERT_EQ(run({"index", "BIG.DBF", file, key}).exitCode, 0);
    };
    std::vector<std::string> lines;
    for (int i = 0; i < 12000; ++i)
        lines.push_back(R"({"NOABO":)" + std::to_string(50000 - i) + R"(,"NOM":"N)" + std::to_string(i * 7 % 1301) +
                        R"(","NOTE":"NOTE )" + std::to_string(i % 977) + "\"" +
                        (i % 13 == 0 ? R"(,"deleted":true)" : "") + "}");

    makeTable();
    load("BIG.DBF", lines, indexes);
    const RunResult ok = run({"check", "BIG.DBF", "BNOM.NDX", "BNUM.NDX", "BNOTE.NDX"});
    EXPECT_EQ(ok.outLines(), std::vector<std::string>{"ok"}) << ok.err;
    for (auto [file, key] : {std::pair{"BNOM.NDX", "NOM"}, {"BNUM.NDX", "NOABO"}, {"BNOTE.NDX", "Left(NOTE,12)"}}) {
        ASSERT_EQ(run({"index", "BIG.DBF", "REBUILT.NDX", key}).exitCode, 0);
        EXPECT_EQ(readBytes(file), readBytes("REBUILT.NDX")) << file;
    }

    // 223 bytes a record: two whole runs fit under the limit, the third
    // does not.
    const std::int64_t head = 32 + 3 * 32 + 1;
    const std::int64_t perRun = (1 << 20) / 223;
    makeTable();
    const RunResult full = runWithFileSizeLimit({"load", "BIG.DBF", "--index", "BNOM.NDX", "--index", "BNUM.NDX",
                                                 "--index", "BNOTE.NDX"},
                                                joinLines(lines), head + perRun * 223 * 5 / 2);
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_NE(full.err.find("in Write of file"), std::string::npos) << full.err;
    EXPECT_EQ(dump("BIG.DBF", {"--deleted"}).size(), std::size_t(2 * perRun));
    const RunResult after = run({"check", "BIG.DBF", "BNOM.NDX", "BNUM.NDX", "BNOTE.NDX"});
    EXPECT_EQ(after.outLines(), std::vector<std::string>{"ok"}) << after.err;

    // A load after records already there puts its keys into the trees.
    load("BIG.DBF", std::vector<std::string>(lines.begin(), lines.begin() + 500), indexes);
    EXPECT_EQ(dump("BIG.DBF", {"--deleted"}).size(), std::size_t(2 * perRun + 500));
    const RunResult more = run({"check", "BIG.DBF", "BNOM.NDX", "BNUM.NDX", "BNOTE.NDX"});
    EXPECT_EQ(more.outLines(), std::vector<std::string>{"ok"}) << more.err;
}

TEST_F(IndexCommands, DamagedIndexAndBadExpressions)
{
    ASSERT_EQ(run({"index", "ABO.DBF", "NOM.NDX", "NOM"}).exitCode, 0);
    auto bytes = readBytes("NOM.NDX");
    bytes[512 + 4 + 8] = 'Z'; // the first key no longer matches its record
    writeBytes("NOM.NDX", bytes);
    const RunResult wrongKey = run({"check", "ABO.DBF", "NOM.NDX"});
    EXPECT_EQ(wrongKey.exitCode, 1);
    EXPECT_EQ(wrongKey.outLines(),
              (std::vector<std::string>{"error: NOM.NDX: the entry of record 2 does not hold the key of its record",
                                        "error: NOM.NDX: the key of record 3 in block 1 is out of order"}));

    bytes.resize(100);
    writeBytes("NOM.NDX", bytes);
    const RunResult cut = run({"check", "ABO.DBF", "NOM.NDX"});
    EXPECT_EQ(cut.exitCode, 1);
    EXPECT_EQ(cut.outLines(), std::vector<std::string>{"error: NOM.NDX: Index file " + path("NOM.NDX") +
                                                       "->NOM is corrupted"});

    const RunResult badExpression = run({"index", "ABO.DBF", "X.NDX", "PRENOM"});
    EXPECT_EQ(badExpression.exitCode, 1);
    EXPECT_EQ(badExpression.errLines().size(), 1u);
}

} // namespace
} // namespace korbal::testing
