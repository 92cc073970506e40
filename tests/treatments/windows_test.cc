// The "Outils" windows on a small dossier, headless with their real
// widgets and a scripted dialog service.

#include "dossier_builder.h"
#include "model/data_module.h"
#include "storage/dbf_handler.h"
#include "storage/lock_test_support.h"
#include "storage/paths.h"
#include "tools/archivage.h"
#include "tools/close_state.h"
#include "tools/ctl_aboncpl.h"
#include "tools/etude_hors_series.h"
#include "tools/etude_relances.h"
#include "tools/issue_close.h"
#include "ui/radio_group.h"
#include "ui_test_support.h"

#include <QLabel>
#include <QPushButton>

#include <csignal>
#include <filesystem>
#include <fstream>

namespace korbal::test {
namespace {

using ui::Answer;

//! The dossier open in a data module, as a dossier selection leaves it,
//! under an installation folder of the test's own.
class ToolsWindowTest : public WindowTest {
protected:
    void SetUp() override
    {
        paths::setInstallationRoot(root.path());
        fillIssueCloseDossier(dossier);
        open();
    }
    void TearDown() override
    {
        data.CloseTables();
        WindowTest::TearDown();
    }
    void open()
    {
        folder.SetRepWork(dossier.folder());
        data.OpenTables();
        data.Table5.First();
    }

    TempDir root;
    DossierBuilder dossier;
    model::WorkFolder folder;
    model::TBaseDeDonnes data{folder};
    int menusDisabled = 0;

    //! The texts of the boxes shown, windows left out.
    QStringList boxes()
    {
        QStringList out;
        for (const auto& m : dialogs->messages())
            if (m.kind != ui::ScriptedDialogs::Kind::Modal)
                out << m.text;
        return out;
    }
};

class ArchivageTest : public ToolsWindowTest {
protected:
    void SetUp() override
    {
        ToolsWindowTest::SetUp();
        window.SetDataModule(data);
        window.RegisterWith(folder);
        window.DisableDataMenus = [this] { ++menusDisabled; };
    }
    //! Opens the window as the menu does; `script` runs once the close
    //! ran, then "Quit" is pressed.
    void openWindow(const std::function<void()>& script = {})
    {
        dialogs->modal([&](ui::Form&) {
            EXPECT_TRUE(window.BitBtn1->isVisible()) << "Quit shown at the end";
            if (script)
                script();
            window.BitBtn1->click();
        });
        window.ShowModal();
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(menusDisabled, 1) << "Quit disables the data menus";
    }
    QString question(int step = 0) const
    {
        QString q = QString::fromUtf8(tools::archivagetext::Question) +
                    QStringLiteral("\n\nLe numéro 120 sera clôturé ; le nouveau numéro en cours sera le 121.");
        if (step)
            q += QStringLiteral("\nUn archivage interrompu à l'étape %1 sera repris là où il s'est arrêté.").arg(step);
        return q;
    }
    QString backupQuestion() const
    {
        return QString::fromUtf8(tools::archivagetext::OfferBackup).arg(QString::fromStdString(backupFile().string()));
    }
    std::filesystem::path backupFile() const
    {
        return root.path() / (std::filesystem::path(dossier.folder()).filename().string() + "-avant-archivage-120.zip");
    }

    tools::TArchivage window;
};

TEST_F(ArchivageTest, NoChangesNothingAndLeavesTheTablesOpen)
{
    const auto before = dossier.snapshot();
    dialogs->answer(Answer::No);
    openWindow([&] {
        for (QLabel* line : window.Lines)
            EXPECT_FALSE(line->isVisible());
    });
    EXPECT_EQ(boxes(), QStringList{question()});
    EXPECT_EQ(dossier.snapshot(), before);
    EXPECT_TRUE(data.Table1.Active());
}

TEST_F(ArchivageTest, YesBacksUpThenClosesTheIssueWithEveryLineMarked)
{
    dialogs->answer(Answer::Yes);
    dialogs->answer(Answer::Yes);
    openWindow([&] {
        for (int i = 0; i < tools::CloseStepCount; ++i) {
            EXPECT_TRUE(window.Lines[std::size_t(i)]->isVisible()) << i + 1;
            const char* mark = i < 2 ? " OK " : i < 9 ? " Ok " : "";
            EXPECT_EQ(window.Marks[std::size_t(i)]->text(), QString::fromUtf8(mark)) << i + 1;
        }
        EXPECT_TRUE(window.Memo1->text().contains(QStringLiteral("Sauvegarde faite")));
    });
    EXPECT_EQ(boxes(), (QStringList{question(), backupQuestion()}));
    EXPECT_TRUE(std::filesystem::exists(backupFile()));
    EXPECT_FALSE(data.Table1.Active()) << "the shared tables wait for a new selection";
    EXPECT_EQ(dossier.rows("DESCPT.DBF", {"NOCOMPTE", "NOREV"}).back(), "NOCOMPTE=1|NOREV=121");
    EXPECT_EQ(dossier.rows("ABONNES.DBF", {"NOABO"}).size(), 3u);
    EXPECT_EQ(data.Table1.IndexFiles(), (std::vector<std::string>{"NOM.NDX", "NOMCP.NDX", "NUMERO.NDX"}));
}

TEST_F(ArchivageTest, FailedBackupStopsBeforeAnythingChanges)
{
    // The installation folder is a file: no archive can be written there.
    const std::filesystem::path notAFolder = root.path() / "FICHIER";
    std::ofstream(notAFolder) << "x";
    paths::setInstallationRoot(notAFolder);
    const auto before = dossier.snapshot();
    dialogs->answer(Answer::Yes);
    dialogs->answer(Answer::Yes);
    openWindow();
    EXPECT_EQ(dialogs->messages().back().kind, ui::ScriptedDialogs::Kind::Error);
    ASSERT_EQ(boxes().size(), 3);
    EXPECT_TRUE(boxes()[2].startsWith(QStringLiteral("La sauvegarde du dossier a échoué : ")));
    EXPECT_TRUE(boxes()[2].endsWith(
        QStringLiteral("L'archivage n'a pas été lancé, le dossier n'a pas été modifié.")));
    EXPECT_EQ(dossier.snapshot(), before);
    EXPECT_FALSE(std::filesystem::exists(dossier.file(tools::CloseStateFile)));
}

TEST_F(ArchivageTest, TableHeldByAnotherProgramIsNamedAndNothingChanges)
{
    data.CloseTables(); // the child must not share the module's open files
    locktest::Signal held, release;
    locktest::Child holder([&] {
        held.keepWriteEnd();
        release.keepReadEnd();
        // Another program working on the price codes, shared as we do.
        DbfHandler prices(dossier.file("PRIX.DBF"), true, true);
        held.post();
        release.wait();
        return 0;
    });
    held.keepReadEnd();
    release.keepWriteEnd();
    ASSERT_TRUE(held.wait());
    open();
    const auto before = dossier.snapshot();
    dialogs->answer(Answer::Yes);
    dialogs->answer(Answer::No);
    openWindow();
    EXPECT_EQ(boxes().back(),
              QStringLiteral("La table PRIX.DBF est utilisée par un autre programme : l'archivage n'a pas été lancé, "
                             "le dossier n'a pas été modifié.\nFermez l'autre programme puis relancez l'archivage."));
    release.post();
    EXPECT_EQ(holder.wait(), 0);
    EXPECT_EQ(dossier.snapshot(), before);
}

TEST_F(ArchivageTest, StopOnTheWayNamesTheStepAndTheTable)
{
    // An archive that cannot take the subscribers' records.
    data.CloseTables();
    DbfTableFile::Create(dossier.file("ABONARC.DBF"), DbfTableFile::ParseFieldList("NOABO:N:7"));
    open();
    dialogs->answer(Answer::Yes);
    dialogs->answer(Answer::No);
    const QString expected = QStringLiteral(
        "L'archivage s'est arrêté à l'étape 1 « Recherche des fiches annulées par ctrl sup abonnes » (table "
        "ABONARC.DBF) : La table ABONARC.DBF n'a pas la structure de ABONNES.DBF : ses fiches ne peuvent pas y "
        "être archivées\nLes étapes précédentes sont faites. Sélectionnez de nouveau le dossier puis relancez "
        "l'archivage : il reprendra à cette étape.");
    openWindow([&] { EXPECT_EQ(window.Memo1->text(), expected); });
    EXPECT_EQ(boxes().back(), expected);
    EXPECT_EQ(dialogs->messages().back().kind, ui::ScriptedDialogs::Kind::Error);
}

TEST_F(ArchivageTest, StoppedCloseIsResumedWithTheIssueItBegan)
{
    data.CloseTables();
    locktest::Child killed([&] {
        tools::IssueCloseHooks hooks;
        hooks.checkpoint = [](int step, std::string_view point) {
            if (step == 6 && point == "packed")
                std::raise(SIGKILL);
        };
        tools::IssueClose(dossier.folder(), hooks).Run();
        return 0;
    });
    ASSERT_EQ(killed.wait(), -1);
    open();
    dialogs->answer(Answer::Yes);
    dialogs->answer(Answer::No);
    openWindow();
    EXPECT_EQ(boxes(), (QStringList{question(4), backupQuestion()}));
    EXPECT_EQ(dossier.rows("DESCPT.DBF", {"NOCOMPTE", "NOREV"}).back(), "NOCOMPTE=1|NOREV=121");
    EXPECT_EQ(dossier.rows("ACPLARC.DBF", {"NOABO"}).size(), 4u) << "nothing archived twice";
    EXPECT_FALSE(std::filesystem::exists(dossier.file(tools::CloseStateFile)));
}

class EtudeDesRelancesTest : public ToolsWindowTest {
protected:
    void SetUp() override
    {
        ToolsWindowTest::SetUp();
        window.SetDataModule(data);
        window.RegisterWith(folder);
    }
    tools::TEtudeDesRelances window;
};

TEST_F(EtudeDesRelancesTest, PresetsTheAccountsChoiceRunsTheStudyAndStoresTheNewOne)
{
    data.Table5.Edit();
    data.Table5.FieldByName("RELANCE").SetAsInteger(3);
    data.Table5.FieldByName("RANG").SetAsInteger(2);
    data.Table5.Post();
    dialogs->modal([&](ui::Form&) {
        EXPECT_EQ(window.RadioGroup1->itemIndex(), 2);
        EXPECT_EQ(window.RadioGroup2->itemIndex(), 1);
        window.RadioGroup1->setItemIndex(0);
        window.RadioGroup2->setItemIndex(0);
        window.Button1->click();
        EXPECT_FALSE(window.isVisible()) << "the study closes the window";
    });
    window.ShowModal();
    EXPECT_EQ(dossier.rows("DESCPT.DBF", {"NOCOMPTE", "RELANCE", "RANG"}).back(), "NOCOMPTE=1|RELANCE=1|RANG=1");

    // An account without a valid choice keeps the buttons of the last use.
    data.Table5.Edit();
    data.Table5.FieldByName("RELANCE").SetAsInteger(0);
    data.Table5.FieldByName("RANG").SetAsInteger(7);
    data.Table5.Post();
    dialogs->modal([&](ui::Form&) {
        EXPECT_EQ(window.RadioGroup1->itemIndex(), 0);
        EXPECT_EQ(window.RadioGroup2->itemIndex(), 0);
    });
    window.ShowModal();
}

TEST_F(EtudeDesRelancesTest, MarksTheSubscribersOfTheCurrentIssue)
{
    // NOREV 120, one reminder, rank 1: DERNUSERVI 121 is reminded.
    data.Table1.First();
    for (const char* noabo : {"1", "3"}) {
        ASSERT_TRUE(data.Table1.Locate("NOABO", {FieldValue::Number(std::stod(noabo))}));
        data.Table1.Edit();
        data.Table1.FieldByName("ROUTA").SetAsInteger(1);
        data.Table1.FieldByName("DERNUSERVI").SetAsInteger(noabo == std::string("1") ? 121 : 119);
        data.Table1.FieldByName("RELANCE").SetAsInteger(4);
        data.Table1.Post();
    }
    dialogs->modal([&](ui::Form&) {
        window.RadioGroup1->setItemIndex(0);
        window.RadioGroup2->setItemIndex(0);
        window.Button1->click();
    });
    window.ShowModal();
    const auto rows = dossier.rows("ABONNES.DBF", {"NOABO", "RELANCE"});
    EXPECT_EQ(rows[0], "NOABO=1|RELANCE=1");
    EXPECT_EQ(rows[2], "NOABO=3|RELANCE=5");
    EXPECT_EQ(rows[4], "NOABO=4521|RELANCE=0");
}

// The study's and the special issues' queries leave no table open behind
// them: the issue close that follows has every table to itself.
TEST_F(EtudeDesRelancesTest, QueriesLeaveTheTablesFreeForTheIssueClose)
{
    tools::TEtudeDesHorsSeries horsSeries;
    horsSeries.SetDataModule(data);
    horsSeries.RegisterWith(folder);
    dialogs->modal([&](ui::Form&) { window.Button1->click(); });
    window.ShowModal();
    dialogs->modal([&](ui::Form&) { horsSeries.BitBtn1->click(); });
    horsSeries.ShowModal();

    tools::TArchivage archivage;
    archivage.SetDataModule(data);
    archivage.RegisterWith(folder);
    dialogs->answer(Answer::Yes);
    dialogs->answer(Answer::No);
    dialogs->modal([&](ui::Form&) { archivage.BitBtn1->click(); });
    archivage.ShowModal();
    EXPECT_EQ(boxes().size(), 2) << boxes().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(dossier.rows("DESCPT.DBF", {"NOCOMPTE", "NOREV"}).back(), "NOCOMPTE=1|NOREV=121");
}

TEST_F(ToolsWindowTest, SpecialIssuesCountDownOncePerOpening)
{
    data.CloseTables();
    DossierBuilder other;
    other.add("ABONNES.DBF", {{"NOABO", "1"}, {"ROUTA", "1"}, {"HS", "3"}});
    other.add("ABONNES.DBF", {{"NOABO", "2"}, {"ROUTA", "1"}, {"HS", "99"}});
    other.add("DESCPT.DBF", {{"NOCOMPTE", "1"}, {"NOREV", "10"}});
    other.buildIndexes();
    folder.SetRepWork(other.folder());
    data.OpenTables();
    tools::TEtudeDesHorsSeries window;
    window.SetDataModule(data);
    window.RegisterWith(folder);
    for (const char* hs : {"2", "1"}) {
        dialogs->modal([&](ui::Form&) {
            EXPECT_TRUE(window.BitBtn1->isEnabled());
            EXPECT_TRUE(window.Label2->text().isEmpty());
            window.BitBtn1->click();
            window.BitBtn1->click();
            EXPECT_FALSE(window.BitBtn1->isEnabled());
            EXPECT_EQ(window.Label2->text(), QStringLiteral("Les Hors Séries ont été décrémentés d un numéro"));
        });
        window.ShowModal();
        EXPECT_EQ(other.rows("ABONNES.DBF", {"HS"}), (std::vector<std::string>{std::string("HS=") + hs, "HS=99"}));
    }
}

TEST_F(ToolsWindowTest, ComplementCheckShowsItsCountersThenQuitAsksForANewSelection)
{
    tools::TCtlAboncpl window;
    window.SetDataModule(data);
    window.RegisterWith(folder);
    window.DisableDataMenus = [this] { ++menusDisabled; };
    dialogs->modal([&](ui::Form&) {
        ASSERT_TRUE(window.BitBtn1->isVisible());
        // Subscribers 2 and 4 (deleted) are not counted; 3 lost its
        // complement (deleted), 99 has no subscriber.
        EXPECT_EQ(window.Edit2->text(), QStringLiteral("1"));
        EXPECT_EQ(window.Edit3->text(), QStringLiteral("0"));
        EXPECT_EQ(window.Edit4->text(), QStringLiteral("1"));
        EXPECT_EQ(window.Edit5->text(), QStringLiteral("2"));
        window.BitBtn1->click();
    });
    window.ShowModal();
    EXPECT_EQ(menusDisabled, 1);
    EXPECT_FALSE(data.Table9.Active()) << "the shared tables wait for a new selection";
    EXPECT_EQ(dossier.rows("ABONCPL.DBF", {"NOABO", "NOMLONG"}),
              (std::vector<std::string>{"NOABO=1|NOMLONG=DUPONT JEAN", "NOABO=2|NOMLONG=NON TROUVE!",
                                        "NOABO=99|NOMLONG=NON TROUVE!", "*NOABO=3|NOMLONG=DURAND ANNE",
                                        "NOABO=4521|NOMLONG=PETIT LEA", "NOABO=3|NOMLONG="}));
}

} // namespace
} // namespace korbal::test
