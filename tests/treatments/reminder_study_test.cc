// The reminder study's statements, run by the SQL engine on a dossier:
// which RELANCE each subscriber ends with, by scheme, rank and last issue.

#include "dossier_builder.h"
#include "sql/query.h"
#include "tools/reminder_study.h"

#include <gtest/gtest.h>

#include <map>

namespace korbal::test {
namespace {

// Subscribers numbered by their last issue (110 to 125) are remindable;
// 2001 onwards show why a subscriber is never reminded, or is at the
// price-code boundaries.
class ReminderStudy : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int issue = 110; issue <= 125; ++issue)
            d.add("ABONNES.DBF", {{"NOABO", std::to_string(issue)}, {"ROUTA", "1"}, {"TABPRIX", "20"},
                                  {"DERNUSERVI", std::to_string(issue)}, {"RELANCE", "3"}, {"HS", "0"}});
        struct Other {
            const char* noabo;
            const char* routa;
            const char* tabprix;
            const char* origine;
        };
        for (const Other& o : {Other{"2001", "1", "9", ""}, Other{"2002", "1", "10", ""},
                               Other{"2003", "1", "89", ""}, Other{"2004", "1", "90", ""},
                               Other{"2005", "1", "20", "ANN"}, Other{"2006", "1", "20", "SRL"},
                               Other{"2007", "0", "20", ""}, Other{"2008", "2", "20", "PUB"}})
            d.add("ABONNES.DBF", {{"NOABO", o.noabo}, {"ROUTA", o.routa}, {"TABPRIX", o.tabprix},
                                  {"ORIGINE", o.origine}, {"DERNUSERVI", "121"}, {"RELANCE", "4"}});
        d.buildIndexes();
    }

    std::map<int, int> study(int norev, int scheme, int rank)
    {
        TQuery q;
        q.SetDatabaseName(d.folder());
        for (const std::string& statement : tools::reminderStatements(norev, scheme, rank)) {
            q.Close();
            q.SQL.Clear();
            q.SQL.Add(statement);
            q.ExecSQL();
            q.Close();
        }
        std::map<int, int> out;
        for (const std::string& row : d.rows("ABONNES.DBF", {"NOABO", "RELANCE"})) {
            const auto bar = row.find('|');
            out[std::stoi(row.substr(6, bar - 6))] = std::stoi(row.substr(bar + 9));
        }
        return out;
    }

    DossierBuilder d;
};

TEST_F(ReminderStudy, MarksByLastIssue)
{
    struct Case {
        int scheme;
        int rank;
        std::map<int, int> marks; //!< last issue -> RELANCE; absent: 0
        int lapsedBelow;          //!< issues below this one are marked 5
    };
    const Case cases[] = {
        {3, 2, {{122, 1}, {121, 2}, {120, 3}}, 120},
        {5, 1, {{122, 1}, {121, 1}, {120, 2}, {119, 3}, {118, 4}}, 118},
        {6, 1, {{122, 1}, {121, 1}, {120, 2}, {119, 3}, {118, 4}, {117, 4}}, 117},
        {1, 1, {{121, 1}}, 121},
        {2, 3, {{123, 1}, {122, 2}}, 122},
        {4, 1, {{121, 1}, {120, 2}, {119, 3}, {118, 4}}, 118},
        {0, 1, {}, 0}, // no scheme chosen: every mark back to 0
    };
    for (const Case& c : cases) {
        const std::map<int, int> got = study(120, c.scheme, c.rank);
        for (int issue = 110; issue <= 125; ++issue) {
            const auto mark = c.marks.find(issue);
            const int expected = mark != c.marks.end() ? mark->second : issue < c.lapsedBelow ? 5 : 0;
            EXPECT_EQ(got.at(issue), expected) << "scheme " << c.scheme << " rank " << c.rank << " issue " << issue;
        }
    }
}

TEST_F(ReminderStudy, OnlyServedSubscribersOfRemindedPriceCodes)
{
    // DERNUSERVI 121 with NOREV 120, scheme 1, rank 1: the first reminder.
    const std::map<int, int> got = study(120, 1, 1);
    const std::map<int, int> expected = {{2001, 0}, {2002, 1}, {2003, 1}, {2004, 0},
                                         {2005, 0}, {2006, 0}, {2007, 0}, {2008, 1}};
    for (const auto& [noabo, relance] : expected)
        EXPECT_EQ(got.at(noabo), relance) << noabo;
}

TEST(SpecialIssues, CountDownSparesNoneAndUnlimited)
{
    DossierBuilder d;
    struct Case {
        const char* noabo;
        const char* routa;
        const char* hs;
        const char* after;
    };
    const Case cases[] = {{"1", "1", "0", "0"}, {"2", "1", "1", "0"}, {"3", "1", "5", "4"},
                          {"4", "1", "99", "99"}, {"5", "0", "5", "5"}, {"6", "2", "98", "97"}};
    for (const Case& c : cases)
        d.add("ABONNES.DBF", {{"NOABO", c.noabo}, {"ROUTA", c.routa}, {"HS", c.hs}});
    TQuery q;
    q.SetDatabaseName(d.folder());
    q.SQL.Add(tools::SpecialIssueStatement);
    q.ExecSQL();
    std::vector<std::string> expected;
    for (const Case& c : cases)
        expected.push_back(std::string("NOABO=") + c.noabo + "|HS=" + c.after);
    EXPECT_EQ(d.rows("ABONNES.DBF", {"NOABO", "HS"}), expected);
}

} // namespace
} // namespace korbal::test
