// The treatments of the "Outils" menu on a generated dossier, one per run
// so that /usr/bin/time -v gives the peak memory of each (bench/treatments.sh):
//
//   close_bench DOSSIER delete PERCENT   marks every n-th subscriber deleted
//                                        until PERCENT % of them are
//   close_bench DOSSIER study            the reminder study (4 reminders, rank 1)
//   close_bench DOSSIER check            the complement check
//   close_bench DOSSIER close            the issue close (no backup)
//
// Each prints its time in seconds; the issue close also prints the longest
// time between two repaints of its window.

#include "timing.h"

#include "sql/query.h"
#include "storage/dbf_handler.h"
#include "tools/complement_check.h"
#include "tools/issue_close.h"
#include "tools/reminder_study.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace korbal;

namespace {

int markDeleted(const std::string& folder, double percent)
{
    DbfHandler subscribers(folder + "/ABONNES.DBF", true, false);
    subscribers.SetUseDeletedRec(true);
    const std::int32_t total = subscribers.NumRecs();
    std::int32_t deleted = 0;
    for (std::int32_t n = 1; n <= total; ++n) {
        subscribers.GetRec(n);
        deleted += subscribers.IsDeletedFlag() ? 1 : 0;
    }
    const std::int32_t wanted = std::int32_t(double(total) * percent / 100.0);
    const std::int32_t every = wanted > deleted ? std::max(1, total / (wanted - deleted)) : 0;
    for (std::int32_t n = every; every > 0 && n <= total && deleted < wanted; n += every) {
        subscribers.GetRec(n);
        if (subscribers.IsDeletedFlag())
            continue;
        subscribers.DeleteRec();
        ++deleted;
    }
    subscribers.HdrWrite(true);
    std::printf("%d subscribers, %d deleted\n", int(total), int(deleted));
    return 0;
}

int study(const std::string& folder)
{
    const auto start = bench::Clock::now();
    tools::IssueClose account(folder);
    const std::int64_t norev = account.CurrentIssue();
    TQuery q;
    q.SetDatabaseName(folder);
    for (const std::string& statement : tools::reminderStatements(norev, 4, 1)) {
        const auto one = bench::Clock::now();
        q.Close();
        q.SQL.Clear();
        q.SQL.Add(statement);
        q.ExecSQL();
        const int rows = q.RowsAffected();
        q.Close();
        std::printf("  %.2f s, %d rows: %.60s\n", bench::secondsSince(one), rows, statement.c_str());
    }
    std::printf("reminder study: %.2f s\n", bench::secondsSince(start));
    return 0;
}

int check(const std::string& folder)
{
    const auto start = bench::Clock::now();
    tools::ComplementCheck check(folder);
    check.Run();
    const auto& c = check.Counters();
    std::printf("complement check: %.2f s (not found %lld, restored %lld, created %lld, orphans %lld)\n",
                bench::secondsSince(start), (long long)c.notFound, (long long)c.restored, (long long)c.created,
                (long long)c.orphans);
    return 0;
}

int close(const std::string& folder)
{
    const auto start = bench::Clock::now();
    auto last = start;
    double longest = 0;
    tools::IssueCloseHooks hooks;
    auto tick = [&] {
        const auto now = bench::Clock::now();
        longest = std::max(longest, std::chrono::duration<double>(now - last).count());
        last = now;
    };
    hooks.progress = tick;
    hooks.stepStarted = [&](int) { tick(); };
    hooks.stepEnded = [&](int step) {
        tick();
        std::printf("  step %2d done at %.2f s\n", step, bench::secondsSince(start));
    };
    tools::IssueClose close(folder, hooks);
    close.Run();
    std::printf("issue close: %.2f s, longest time between two repaints %.2f s\n", bench::secondsSince(start),
                longest);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: close_bench DOSSIER delete PERCENT | study | check | close\n");
        return 2;
    }
    const std::string folder = argv[1];
    const std::string what = argv[2];
    if (what == "delete" && argc == 4)
        return markDeleted(folder, std::strtod(argv[3], nullptr));
    if (what == "study")
        return study(folder);
    if (what == "check")
        return check(folder);
    if (what == "close")
        return close(folder);
    std::fprintf(stderr, "close_bench: unknown treatment %s\n", what.c_str());
    return 2;
}
