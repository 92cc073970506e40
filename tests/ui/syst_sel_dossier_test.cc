#include "shell/syst_sel_dossier.h"

#include "model/catalogue.h"
#include "shell/dossier_test_support.h"
#include "shell/startup.h"
#include "ui_test_support.h"

#include <QAction>
#include <QHeaderView>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace korbal::shell {
namespace {

namespace fs = std::filesystem;

// The whole program's windows over a test installation whose registry holds
// a dossier not created yet (drive C), one on a lower-case drive letter, one
// on a drive that does not exist and one whose parent folder is missing.
class SelectionTest : public test::WindowTest {
protected:
    SelectionTest()
    {
        TDbfTable t;
        t.SetDatabaseName(install.root().string());
        t.SetTableName("VELMOR.DBF");
        t.SetEncryptionKey(model::ReferenceKey);
        t.Open();
        for (const DossierEntry& e : {DossierEntry{"REVUE NEUVE", "ABO\\NEUVE", "C"},
                                      DossierEntry{"REVUE BASSE", "ABO\\BASSE", "c"},
                                      DossierEntry{"REVUE ABSENTE", "ABO\\X", "E"},
                                      DossierEntry{"REVUE PERDUE", "NULLE\\PART", "C"}}) {
            t.Append();
            t.FieldByName("DOSSIER").SetAsString(e.DOSSIER);
            t.FieldByName("REPERTOIRE").SetAsString(e.REPERTOIRE);
            t.FieldByName("DISQUE").SetAsString(e.DISQUE);
            t.Post();
        }
    }

    void SetUp() override
    {
        menu().Show();
        QApplication::setActiveWindow(&menu());
    }

    TMenuGeneral& menu() { return *windows.MenuGeneral; }
    TSystSelDossier& selection() { return *windows.SystSelDossier; }
    bool enabled(const char* name) { return menu().menuEnabled(QString::fromUtf8(name)); }

    //! "Sélection d'un dossier" with the operator's part in the dialog.
    void select(std::function<void(TSystSelDossier&)> script)
    {
        dialogs->modal([script](ui::Form& f) { script(static_cast<TSystSelDossier&>(f)); });
        menu().menuAction(QStringLiteral("SelectionDossier1"))->trigger();
    }
    static void clickRow(TSystSelDossier& w, int row)
    {
        ui::DBGrid& grid = *w.RxDBGrid1;
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(grid.model()->index(row, 0)).center());
    }
    static void clickTitle(TSystSelDossier& w, int column)
    {
        QHeaderView* header = w.RxDBGrid1->horizontalHeader();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
    }
    static QStringList names(TSystSelDossier& w)
    {
        QStringList out;
        for (int row = 0; row < w.RxDBGrid1->rowsShown(); ++row)
            out << w.RxDBGrid1->cellText(row, 0);
        return out;
    }
    static void pick(TSystSelDossier& w, const char* name)
    {
        ASSERT_TRUE(w.Locate(name)) << name;
        w.BitBtn2->click();
    }

    test::TestInstallation install;
    Windows windows;
};

QStringList createdMessages()
{
    QStringList out{QString::fromUtf8("Nouveau Dossier créé")};
    for (const char* file : {"ABONARC.DBF", "ABONCPL.DBF", "ABONNES.DBF", "ABOPRELE.DBF", "ACPLARC.DBF",
                             "COMMANDE.DBF", "DESCPT.DBF", "ENTETE.DBF", "MAJ.DBF", "NUMSTATE.DBF", "PRELEVEM.DBF",
                             "PRIX.DBF", "PRODUITS.DBF", "STATE.DBF", "TIERS2.DBF", "PLANING.TXT", "REPORT.NDX"})
        out << QString::fromUtf8("Fichier %1 créé !").arg(QLatin1String(file));
    return out;
}

TEST_F(SelectionTest, ClickingANewDossierCreatesAndOpensItThenAReopeningSaysNothing)
{
    EXPECT_EQ(selection().caption(), QStringLiteral("Choix du dossier"));

    select([](TSystSelDossier& w) {
        EXPECT_EQ(names(w), (QStringList{"REVUE ABSENTE", "REVUE BASSE", "REVUE NEUVE", "REVUE PERDUE"}));
        EXPECT_EQ(QApplication::focusWidget(), w.RxDBGrid1);
        clickRow(w, 2);
        EXPECT_EQ(w.modalResult(), ui::mrOk);
    });
    EXPECT_EQ(dialogs->texts().mid(1), createdMessages()); // after the modal window itself
    EXPECT_TRUE(fs::is_directory(install.dossier("NEUVE")));
    EXPECT_EQ(selection().RepWork(), "C:\\ABO\\NEUVE");
    // Components of other windows follow the dossier too.
    EXPECT_EQ(windows.SelectClient->Entete.DatabaseName(), windows.BaseDeDonnes->Table1.DatabaseName());
    for (TDbfTable* table : windows.BaseDeDonnes->SharedTables()) {
        EXPECT_TRUE(table->Active()) << table->Name;
        EXPECT_EQ(table->DatabaseName(), "C:\\ABO\\NEUVE") << table->Name;
    }
    EXPECT_EQ(selection().Opening().Query1.DatabaseName(), "C:\\ABO\\NEUVE");
    // An activation the window system delivers late to the closed dialog
    // leaves the dossier open.
    QEvent lateActivation(QEvent::WindowActivate);
    QApplication::sendEvent(&selection(), &lateActivation);
    EXPECT_TRUE(windows.BaseDeDonnes->Table1.Active());
    EXPECT_TRUE(enabled("MiseJours1"));
    EXPECT_TRUE(enabled("Outils1"));
    EXPECT_FALSE(enabled("Sauvegarde1"));

    // The dossier gets its account; chosen again with OK it opens with no
    // message, and its name reaches the status bar.
    TDbfTable& accounts = windows.BaseDeDonnes->Table5;
    accounts.Append();
    accounts.FieldByName("NOCOMPTE").SetAsInteger(1);
    accounts.FieldByName("SOCIETEE").SetAsString("LA REVUE NEUVE");
    accounts.Post();
    dialogs->clear();
    select([this](TSystSelDossier& w) {
        EXPECT_FALSE(windows.BaseDeDonnes->Table5.Active()) << "no dossier open while choosing";
        pick(w, "REVUE NEUVE");
    });
    EXPECT_EQ(dialogs->texts(), QStringList{QStringLiteral("TSystSelDossier")});
    EXPECT_EQ(selection().SysDossier(), "LA REVUE NEUVE");
    EXPECT_EQ(menu().panelText(0), QStringLiteral("LA REVUE NEUVE"));
    EXPECT_TRUE(enabled("MiseJours1"));
    EXPECT_TRUE(dialogs->allUsed());
}

TEST_F(SelectionTest, LowerCaseDriveOpensWithItsProgressShown)
{
    selection().ProgressDelay = 0;
    select([](TSystSelDossier& w) {
        pick(w, "REVUE BASSE");
        EXPECT_EQ(w.modalResult(), ui::mrOk);
    });
    EXPECT_EQ(selection().DriveLetter(), "c");
    EXPECT_EQ(selection().RepWork(), "c:\\ABO\\BASSE");
    EXPECT_TRUE(fs::exists(install.dossier("BASSE") / "ABONNES.DBF"));
    EXPECT_TRUE(enabled("Outils1"));
    // The progress went to its end, and is hidden once the dossier is open.
    EXPECT_EQ(selection().ProgressBar1->value(), selection().ProgressBar1->maximum());
    EXPECT_GT(selection().ProgressBar1->maximum(), 1);
    EXPECT_FALSE(selection().ProgressBar1->isVisible());
}

// A dossier that cannot be opened keeps the dialog up, the focus on the
// grid, for another choice; Cancel then leaves no dossier open.
TEST_F(SelectionTest, ADossierThatDoesNotOpenKeepsTheDialogOpenAndCancelOpensNothing)
{
    using Kind = ui::ScriptedDialogs::Kind;
    const struct {
        const char* dossier;
        Kind kind;
        const char* message; // empty: the engine's own
    } cases[] = {
        {"REVUE ABSENTE", Kind::Inform, "Le disque spécifié n est pas disponible !"},
        {"REVUE PERDUE", Kind::Error, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dossier);
        dialogs->clear();
        select([&c](TSystSelDossier& w) {
            pick(w, c.dossier);
            EXPECT_TRUE(w.isVisible());
            EXPECT_EQ(w.modalResult(), ui::mrNone);
            EXPECT_EQ(QApplication::focusWidget(), w.RxDBGrid1);
            w.BitBtn1->click();
            EXPECT_FALSE(w.isVisible());
            EXPECT_EQ(w.modalResult(), ui::mrCancel);
        });
        ASSERT_EQ(dialogs->messages().size(), 2u);
        EXPECT_EQ(dialogs->messages()[1].kind, c.kind);
        if (*c.message) {
            EXPECT_EQ(dialogs->messages()[1].text, QString::fromUtf8(c.message));
        }
        EXPECT_FALSE(enabled("MiseJours1"));
        EXPECT_FALSE(enabled("Outils1"));
        EXPECT_TRUE(enabled("Sauvegarde1"));
        EXPECT_EQ(menu().panelText(0), QString());
        for (TDbfTable* table : windows.BaseDeDonnes->SharedTables())
            EXPECT_FALSE(table->Active()) << table->Name;
    }
    EXPECT_FALSE(fs::exists(install.driveC() / "NULLE"));
}

TEST_F(SelectionTest, WithoutARegistryTheListIsEmptyAndOkOpensNothing)
{
    fs::remove(install.root() / "VELMOR.DBF");
    select([](TSystSelDossier& w) {
        EXPECT_EQ(w.RxDBGrid1->rowsShown(), 0);
        w.BitBtn2->click();
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(QApplication::focusWidget(), w.RxDBGrid1);
        w.BitBtn1->click();
    });
    EXPECT_EQ(dialogs->texts(), QStringList{QStringLiteral("TSystSelDossier")});
    EXPECT_FALSE(enabled("MiseJours1"));
}

// What the operator saw is taken inside the dialogs and checked after
// them; the fixture's end checks that both dialogs were shown.
TEST_F(SelectionTest, TitleResortsUntilTheDialogIsShownAgain)
{
    QStringList shown, sorted, afterActivation, shownAgain;
    int markerShown = -1, markerSorted = -1, markerShownAgain = -1;
    select([&](TSystSelDossier& w) {
        shown = names(w);
        markerShown = w.RxDBGrid1->sortMarkerColumn();
        clickTitle(w, 1);
        sorted = names(w);
        markerSorted = w.RxDBGrid1->sortMarkerColumn();
        // An activation (a box closing over the dialog) keeps the order.
        QApplication::setActiveWindow(&menu());
        QApplication::setActiveWindow(&w);
        afterActivation = names(w);
        w.BitBtn1->click();
    });
    select([&](TSystSelDossier& w) {
        shownAgain = names(w);
        markerShownAgain = w.RxDBGrid1->sortMarkerColumn();
        w.BitBtn1->click();
    });
    const QStringList byName{"REVUE ABSENTE", "REVUE BASSE", "REVUE NEUVE", "REVUE PERDUE"};
    const QStringList byFolder{"REVUE BASSE", "REVUE NEUVE", "REVUE ABSENTE", "REVUE PERDUE"};
    EXPECT_EQ(shown, byName);
    EXPECT_EQ(markerShown, 0);
    EXPECT_EQ(sorted, byFolder) << "sorted on REPERTOIRE";
    EXPECT_EQ(markerSorted, 1);
    EXPECT_EQ(afterActivation, byFolder);
    EXPECT_EQ(shownAgain, byName) << "shown again: by name";
    EXPECT_EQ(markerShownAgain, 0);
    EXPECT_EQ(dialogs->texts(), (QStringList{QStringLiteral("TSystSelDossier"), QStringLiteral("TSystSelDossier")}));
}

TEST_F(SelectionTest, ADossierDeclaredWithTheNavigatorIsKeptWhenOpenedAtOnce)
{
    select([](TSystSelDossier& w) {
        w.DBNavigator1->press(ui::NavButton::Insert);
        TDbfTable& registry = w.Registry.Registry;
        registry.FieldByName("DOSSIER").SetAsString("REVUE DECLAREE");
        registry.FieldByName("REPERTOIRE").SetAsString("ABO\\DECLAREE");
        registry.FieldByName("DISQUE").SetAsString("C");
        w.BitBtn2->click();
        EXPECT_EQ(w.modalResult(), ui::mrOk);
    });
    EXPECT_EQ(selection().RepWork(), "C:\\ABO\\DECLAREE");
    select([](TSystSelDossier& w) {
        EXPECT_EQ(names(w), (QStringList{"REVUE ABSENTE", "REVUE BASSE", "REVUE DECLAREE", "REVUE NEUVE", "REVUE PERDUE"}));
        w.BitBtn1->click();
    });
}

} // namespace
} // namespace korbal::shell
