// The issue close on a small dossier, record by record; stopped at every
// point of the procedure (the process killed, a table held by another
// process) and run again, it must leave the dossier an uninterrupted close
// leaves.

#include "dossier_builder.h"
#include "storage/dbf_handler.h"
#include "storage/dbf_table.h"
#include "storage/lock_test_support.h"
#include "tools/close_state.h"
#include "tools/issue_close.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

namespace korbal::test {
namespace {

using tools::IssueClose;
using tools::IssueCloseError;

std::vector<std::string> snapshotAfterOneClose()
{
    DossierBuilder d;
    fillIssueCloseDossier(d);
    IssueClose(d.folder()).Run();
    return d.snapshot();
}

bool stateFileExists(const DossierBuilder& d)
{
    return std::filesystem::exists(d.file(tools::CloseStateFile));
}

TEST(IssueClose, ArchivesRemovesAndMovesToTheNextIssue)
{
    DossierBuilder d;
    fillIssueCloseDossier(d);
    IssueClose close(d.folder());
    EXPECT_EQ(close.CurrentIssue(), 120);
    close.Run();

    EXPECT_EQ(d.rows("ABONNES.DBF", {"NOABO", "ADR02"}),
              (std::vector<std::string>{"NOABO=1|ADR02=DUPONT", "NOABO=3|ADR02=DURAND", "NOABO=4521|ADR02=PETIT"}));
    // The deleted subscribers are live records of the archive, marked CTL.
    EXPECT_EQ(d.rows("ABONARC.DBF", {"NOABO", "ADR02", "ORIGINE"}),
              (std::vector<std::string>{"NOABO=70|ADR02=ANCIEN|ORIGINE=CTL", "NOABO=2|ADR02=MARTIN|ORIGINE=CTL",
                                        "NOABO=4|ADR02=BERNARD|ORIGINE=CTL"}));
    // Orphans (2 lost its subscriber, 99 never had one) and the deleted 3
    // go to the archive in file order.
    EXPECT_EQ(d.rows("ABONCPL.DBF", {"NOABO", "NOMLONG"}),
              (std::vector<std::string>{"NOABO=1|NOMLONG=DUPONT JEAN", "NOABO=4521|NOMLONG=PETIT LEA"}));
    EXPECT_EQ(d.rows("ACPLARC.DBF", {"NOABO", "NOMLONG"}),
              (std::vector<std::string>{"NOABO=50|NOMLONG=ANCIEN COMPLEMENT", "NOABO=2|NOMLONG=MARTIN PAUL",
                                        "NOABO=99|NOMLONG=SANS ABONNE", "NOABO=3|NOMLONG=DURAND ANNE"}));
    // The unused first code goes and the next is still examined; 55 (only
    // TABPRIX2) and 21 (TABPRIX1 and TABPRIX) stay; 30 was used by deleted
    // subscribers only.
    EXPECT_EQ(d.rows("PRIX.DBF", {"TABPRIX"}),
              (std::vector<std::string>{"TABPRIX=20", "TABPRIX=55", "TABPRIX=21"}));
    EXPECT_TRUE(d.rows("MAJ.DBF", {"NOABO"}).empty());
    EXPECT_EQ(d.rows("DESCPT.DBF", {"NOCOMPTE", "NOREV", "NOFINMOI"}),
              (std::vector<std::string>{"NOCOMPTE=2|NOREV=999|NOFINMOI=7", "NOCOMPTE=1|NOREV=121|NOFINMOI=4521"}));
    EXPECT_FALSE(stateFileExists(d));

    // The index files describe the packed tables.
    struct IndexCase {
        const char* table;
        const char* file;
        const char* tag;
        const char* field;
        const char* key;
        bool found;
    };
    const IndexCase cases[] = {{"ABONNES", "NUMERO.NDX", "NUMERO", "NOABO", "4521", true},
                               {"ABONNES", "NUMERO.NDX", "NUMERO", "NOABO", "2", false},
                               {"ABONNES", "NOM.NDX", "NOM", "ADR02", "PETIT", true},
                               {"ABONCPL", "ABONCPL.NDX", "ABONCPL", "NOABO", "4521", true},
                               {"ABONCPL", "ABONCPL.NDX", "ABONCPL", "NOABO", "99", false},
                               {"PRIX", "TabPrix.NDX", "TABPRIX", "TABPRIX", "55", true},
                               {"PRIX", "TabPrix.NDX", "TABPRIX", "TABPRIX", "90", false}};
    for (const IndexCase& c : cases) {
        TDbfTable t;
        t.SetDatabaseName(d.folder());
        t.SetTableName(c.table);
        t.SetIndexFiles({c.file});
        t.SetIndexName(c.tag);
        t.Open();
        EXPECT_EQ(t.Find(c.key, true, false), c.found) << c.table << " " << c.key;
        if (c.found) {
            EXPECT_EQ(t.FieldByName(c.field).AsString(), c.key);
        }
        int visible = 0;
        for (t.First(); !t.Eof(); t.Next())
            ++visible;
        EXPECT_EQ(visible, t.RecordCount()) << c.table;
    }
}

TEST(IssueClose, RunTwiceMovesTheIssueTwice)
{
    DossierBuilder d;
    fillIssueCloseDossier(d);
    IssueClose(d.folder()).Run();
    IssueClose(d.folder()).Run();
    EXPECT_EQ(d.rows("DESCPT.DBF", {"NOCOMPTE", "NOREV"}).back(), "NOCOMPTE=1|NOREV=122");
}

TEST(IssueClose, SubscriberNumberTooLongForNofinmoiKeepsItAndStillMovesTheIssue)
{
    DossierBuilder d;
    d.add("ABONNES.DBF", {{"NOABO", "1234567"}});
    d.add("DESCPT.DBF", {{"NOCOMPTE", "1"}, {"NOREV", "40"}, {"NOFINMOI", "812"}});
    d.buildIndexes();
    IssueClose close(d.folder());
    close.Run();
    EXPECT_FALSE(close.NoFinMoiWritten());
    EXPECT_EQ(close.LastSubscriber(), 1234567);
    EXPECT_EQ(d.rows("DESCPT.DBF", {"NOREV", "NOFINMOI"}), std::vector<std::string>{"NOREV=41|NOFINMOI=812"});
}

// A state file that cannot be read must not make the close start over (it
// would archive again and move the issue twice): nothing is done.
TEST(IssueClose, UnreadableStateStopsBeforeAnything)
{
    DossierBuilder d;
    fillIssueCloseDossier(d);
    const auto before = d.snapshot();
    std::ofstream(d.file(tools::CloseStateFile)) << "etape=quatre\n";
    const std::string error = errorOf<std::runtime_error>([&] { IssueClose(d.folder()).Run(); });
    EXPECT_NE(error.find("illisible"), std::string::npos) << error;
    EXPECT_EQ(d.snapshot(), before);
}

TEST(IssueClose, HeldTableBeforeTheStartChangesNothing)
{
    DossierBuilder d;
    fillIssueCloseDossier(d);
    const auto before = d.snapshot();
    locktest::Signal held, release;
    locktest::Child holder([&] {
        held.keepWriteEnd();
        release.keepReadEnd();
        DbfHandler prices(d.file("PRIX.DBF"), true, false);
        held.post();
        release.wait();
        return 0;
    });
    held.keepReadEnd();
    release.keepWriteEnd();
    ASSERT_TRUE(held.wait());
    IssueClose close(d.folder());
    try {
        close.CheckTablesFree();
        ADD_FAILURE() << "the held table was not noticed";
    } catch (const IssueCloseError& e) {
        EXPECT_EQ(e.step, 0);
        EXPECT_EQ(e.table, "PRIX.DBF");
        EXPECT_TRUE(e.held);
    }
    release.post();
    EXPECT_EQ(holder.wait(), 0);
    EXPECT_EQ(d.snapshot(), before);
    EXPECT_FALSE(stateFileExists(d));
}

// Another program takes ABONCPL once the subscribers are packed: the
// close stops at step 4 naming it, and a rerun once it is free finishes.
TEST(IssueClose, TableHeldOnTheWayStopsAtItsStepAndARerunFinishes)
{
    const auto expected = snapshotAfterOneClose();
    DossierBuilder d;
    fillIssueCloseDossier(d);
    locktest::Signal held, release;
    std::unique_ptr<locktest::Child> holder;
    tools::IssueCloseHooks hooks;
    // Taken once the subscribers are done and closed (a child forked while
    // a table is open would share its lock).
    hooks.stepEnded = [&](int step) {
        if (step != 3 || holder)
            return;
        holder = std::make_unique<locktest::Child>([&] {
            held.keepWriteEnd();
            release.keepReadEnd();
            DbfHandler complements(d.file("ABONCPL.DBF"), true, false);
            held.post();
            release.wait();
            return 0;
        });
        held.keepReadEnd();
        release.keepWriteEnd();
        ASSERT_TRUE(held.wait());
    };
    try {
        IssueClose(d.folder(), hooks).Run();
        ADD_FAILURE() << "the close went through a held table";
    } catch (const IssueCloseError& e) {
        EXPECT_EQ(e.step, 4);
        EXPECT_EQ(e.table, "ABONCPL.DBF");
        EXPECT_TRUE(e.held);
    }
    ASSERT_TRUE(stateFileExists(d));
    EXPECT_EQ(tools::readCloseState(d.folder())->step, 4);
    release.post();
    EXPECT_EQ(holder->wait(), 0);

    IssueClose(d.folder()).Run();
    EXPECT_EQ(d.snapshot(), expected);
}

// The process dies at one point of the close; the next close must leave the
// dossier as one uninterrupted close does.
struct KillPoint {
    int step;
    const char* point;
};

class IssueCloseKilled : public ::testing::TestWithParam<KillPoint> {};

TEST_P(IssueCloseKilled, RerunGivesTheDossierOfOneClose)
{
    static const std::vector<std::string> expected = snapshotAfterOneClose();
    const KillPoint kill = GetParam();
    DossierBuilder d;
    fillIssueCloseDossier(d);
    locktest::Child child([&] {
        tools::IssueCloseHooks hooks;
        hooks.checkpoint = [&](int step, std::string_view point) {
            if (step == kill.step && point == kill.point)
                std::raise(SIGKILL);
        };
        IssueClose(d.folder(), hooks).Run();
        return 0;
    });
    EXPECT_EQ(child.wait(), -1) << "the close did not reach the point";
    ASSERT_TRUE(stateFileExists(d));

    IssueClose rerun(d.folder());
    EXPECT_EQ(rerun.Pending()->issue, 120);
    rerun.Run();
    EXPECT_EQ(d.snapshot(), expected);
    EXPECT_FALSE(stateFileExists(d));
}

INSTANTIATE_TEST_SUITE_P(EveryStep, IssueCloseKilled,
                         ::testing::Values(KillPoint{1, "start"}, KillPoint{1, "record"}, KillPoint{2, "start"},
                                           KillPoint{3, "start"}, KillPoint{3, "packed"}, KillPoint{4, "start"},
                                           KillPoint{4, "record"}, KillPoint{5, "record"}, KillPoint{6, "start"},
                                           KillPoint{6, "packed"}, KillPoint{7, "start"}, KillPoint{8, "record"},
                                           KillPoint{9, "packed"}, KillPoint{10, "start"}, KillPoint{10, "end"}),
                         [](const ::testing::TestParamInfo<KillPoint>& point) {
                             return "Step" + std::to_string(point.param.step) + "_" + point.param.point;
                         });

} // namespace
} // namespace korbal::test
