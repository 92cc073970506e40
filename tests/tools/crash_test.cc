// Programs killed in the middle of their writes. Several processes append
// and update records of one table through the data set, with three index
// files open, and are killed with SIGKILL at a random moment; after each
// round:
//  - `korbal-dbf check` finds the table itself consistent (the header
//    counts the records the file holds; an append cut short is reported as
//    such and is not part of the table);
//  - no index has lost a record: every counted record has an entry in
//    every index (an update cut short may leave it under its old key too);
//  - after the repair a dossier opening performs (every index rebuilt), the
//    check with the index files finds nothing, and every record whose
//    append returned is in the table exactly once.
//
// KORBAL_CRASH_ROUNDS sets the number of rounds (scripts/stress runs many).

#include "tool_sandbox.h"

#include "storage/dbf_handler.h"
#include "storage/dbf_table.h"
#include "storage/index_file.h"

#include <csignal>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace korbal::testing {
namespace {

constexpr int Writers = 3;
constexpr const char* IndexNames[] = {"TEXT.NDX", "SEQ.NDX", "BOTH.NDX"};

int rounds()
{
    const char* value = std::getenv("KORBAL_CRASH_ROUNDS");
    return value ? std::max(1, std::atoi(value)) : 25;
}

// The writer's loop, until it is killed: appends (writer, seq) and, every
// third record, changes the text (a key) of a record chosen at random.
// Every append that returned is reported on `out`, one line each.
[[noreturn]] void writeUntilKilled(const std::string& table, const std::vector<std::string>& indexes, int writer,
                                   int out, unsigned seed)
{
    std::mt19937 rng(seed);
    TDbfTable t;
    t.SetTableName(table);
    t.SetIndexFiles(indexes);
    t.Open();
    for (int seq = 1;; ++seq) {
        t.Append();
        t.FieldByName("WRITER").SetAsInteger(writer);
        t.FieldByName("SEQ").SetAsInteger(seq);
        t.FieldByName("TEXT").SetAsString("W" + std::to_string(writer) + "S" + std::to_string(seq));
        t.Post();
        const std::string line = std::to_string(writer) + " " + std::to_string(seq) + "\n";
        if (::write(out, line.data(), line.size()) != ssize_t(line.size()))
            _exit(3);
        if (seq % 3 == 0) {
            const std::int32_t count = t.RecordCount();
            t.GotoBookmark(1 + std::int32_t(rng() % std::uint32_t(count)));
            try {
                t.Edit();
                t.FieldByName("TEXT").SetAsString(t.FieldByName("TEXT").AsString() + "+");
                t.Post();
            } catch (const EDatabaseError&) {
                // Another writer holds the record: left alone.
            }
        }
    }
}

class CrashTest : public ToolSandbox {};

TEST_F(CrashTest, KilledWritersLeaveAConsistentTableAndLoseNoReturnedAppend)
{
    create("CRASH.DBF", "WRITER:N:4,SEQ:N:6,TEXT:C:60");
    std::vector<std::string> indexes;
    for (const char* name : IndexNames)
        indexes.push_back(path(name));
    {
        DbfHandler t(path("CRASH.DBF"), true, false);
        t.IndexTo(indexes[0], "TEXT");
        t.IndexTo(indexes[1], "STR(SEQ,6)+STR(WRITER,4)");
        t.IndexTo(indexes[2], "STR(WRITER,4)+LEFT(TEXT,20)");
    }
    std::mt19937 rng(20261213);
    std::set<std::pair<int, int>> returned;
    int unfinishedAppends = 0;
    const int total = rounds();
    for (int round = 0; round < total; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        std::vector<pid_t> children;
        for (int w = 1; w <= Writers; ++w) {
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::close(pipeFds[0]);
                try {
                    writeUntilKilled(path("CRASH.DBF"), indexes, round * Writers + w, pipeFds[1], unsigned(rng()));
                } catch (...) {
                    _exit(4);
                }
            }
            children.push_back(pid);
        }
        ::close(pipeFds[1]);
        ::usleep(useconds_t(5000 + rng() % 60000));
        for (pid_t pid : children)
            ::kill(pid, SIGKILL);
        for (pid_t pid : children) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFSIGNALED(status)) << "a writer stopped on its own, status " << status;
        }
        std::string reported;
        char buffer[4096];
        for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
            reported.append(buffer, std::size_t(n));
        ::close(pipeFds[0]);
        for (std::size_t at = 0; at < reported.size();) {
            const std::size_t end = reported.find('\n', at);
            if (end == std::string::npos)
                break; // a line cut by the kill: its append returned, the report did not
            int writer = 0, seq = 0;
            std::sscanf(reported.c_str() + at, "%d %d", &writer, &seq);
            returned.emplace(writer, seq);
            at = end + 1;
        }

        // The table as the killed writers left it.
        const RunResult check = run({"check", "CRASH.DBF"});
        ASSERT_EQ(check.exitCode, 0) << check.out << check.err;
        unfinishedAppends += check.out.find("did not finish") != std::string::npos ? 1 : 0;
        {
            DbfHandler t(path("CRASH.DBF"), false, true);
            for (const std::string& index : indexes) {
                IndexFile file(t, index, "");
                for (const std::string& fault : file.Tag().Verify(1000))
                    EXPECT_FALSE(fault.ends_with(" has no entry")) << index << ": " << fault;
            }
        }

        // The repair of the next opening: every index rebuilt.
        {
            DbfHandler t(path("CRASH.DBF"), true, false);
            for (const std::string& index : indexes)
                t.OpenIndex(index);
            t.ReIndex();
        }
        std::vector<std::string> args = {"check", "CRASH.DBF"};
        for (const char* name : IndexNames)
            args.push_back(name);
        const RunResult repaired = run(args);
        ASSERT_EQ(repaired.exitCode, 0) << repaired.out << repaired.err;
        ASSERT_TRUE(repaired.out.find("error") == std::string::npos) << repaired.out;
    }

    // Every append that returned is there exactly once.
    std::map<std::pair<int, int>, int> present;
    DbfHandler t(path("CRASH.DBF"), false, true);
    for (t.GetRec(recno::Top); !t.File_EOF(); t.GetRec(recno::Next))
        ++present[{int(t.NumberGetN(1)), int(t.NumberGetN(2))}];
    for (const auto& [record, times] : present)
        EXPECT_EQ(times, 1) << "writer " << record.first << " record " << record.second;
    for (const auto& record : returned)
        EXPECT_TRUE(present.contains(record)) << "lost: writer " << record.first << " record " << record.second;
    std::printf("crash test: %d rounds, %zu appends returned, %zu records, %d rounds left an unfinished append\n",
                total, returned.size(), present.size(), unfinishedAppends);
}

} // namespace
} // namespace korbal::testing
