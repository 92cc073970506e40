#include "model/catalogue.h"
#include "shell/dossier_test_support.h"
#include "storage/dbf_handler.h"
#include "shell/menu_general.h"
#include "shell/startup.h"
#include "query/adhoc_form.h"
#include "storage/paths.h"
#include "ui/application.h"
#include "ui_test_support.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>

#include <QtGui/qevent.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace korbal::shell {
namespace {

class StartupTest : public test::WindowTest {};

using ui::Answer;

class MenuGeneralTest : public test::WindowTest {
protected:
    void SetUp() override
    {
        menu.Show();
        QApplication::setActiveWindow(&menu);
    }
    bool enabled(const char* name) { return menu.menuEnabled(QString::fromUtf8(name)); }
    //! The dossier selection as a modal window that ends with `result`.
    void selection(int result)
    {
        dialogs->modal([result](ui::Form& f) { f.setModalResult(result); });
        menu.menuAction(QStringLiteral("SelectionDossier1"))->trigger();
    }

    TMenuGeneral menu;
    ui::Form selectionWindow{QStringLiteral("TSystSelDossier"), QStringLiteral("Choix du dossier")};
};

TEST_F(MenuGeneralTest, MenuCaptionsSeparatorsAndStatusBar)
{
    EXPECT_TRUE(menu.caption().endsWith(QStringLiteral("Version 2.9.5")));
    QStringList top;
    for (QAction* a : menu.menuBar()->actions())
        top << a->text();
    EXPECT_EQ(top, (QStringList{QString::fromUtf8("Mise à Jours"), QStringLiteral("Outils"),
                                QStringLiteral("Sauvegarde"), QString::fromUtf8("Sélection d'un dossier"),
                                QStringLiteral("Quitte")}));
    auto items = [&](const char* group) {
        QStringList out;
        for (QAction* a : menu.menuAction(QString::fromUtf8(group))->menu()->actions())
            out << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return out;
    };
    EXPECT_EQ(items("MiseJours1"),
              (QStringList{"Adresses", "-", "Comptes Clients", "Comptes Tiers Payeurs", "Tarifs Abonnement",
                           "Commande Produits", "-", "Query", "-"}));
    EXPECT_EQ(items("Outils1"), (QStringList{"Etude des Relances", QString::fromUtf8("Mise à Jours Hors Série"), "-",
                                             "Archivage", "-", "Mise à Jours du fichier Aboncpl"}));
    EXPECT_EQ(items("Sauvegarde1"), (QStringList{QString::fromUtf8("Paramétrage"), "Sauvegarde d'un Dossier"}));

    ASSERT_EQ(menu.statusPanelCount(), 6);
    const int widths[] = {200, 50, 50, 50, 50, 50};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(menu.statusPanel(i)->width(), widths[i]);
    menu.setAccountName(QStringLiteral("REVUE DES JARDINS"));
    EXPECT_EQ(menu.panelText(0), QStringLiteral("REVUE DES JARDINS"));
}

TEST_F(MenuGeneralTest, DataMenusFollowTheDossierSelection)
{
    EXPECT_FALSE(enabled("MiseJours1"));
    EXPECT_FALSE(enabled("Outils1"));
    EXPECT_TRUE(enabled("Sauvegarde1"));
    EXPECT_EQ(ui::hintHidePause(), HintHidePause);

    menu.SelectionDossier = [this] { return selectionWindow.ShowModal(); };
    selection(ui::mrCancel);
    EXPECT_FALSE(enabled("MiseJours1")) << "cancelled: still no dossier";
    EXPECT_TRUE(enabled("Sauvegarde1"));

    // The main window gets activated again when the dialog closes; the
    // result is applied after that.
    selection(ui::mrOk);
    EXPECT_TRUE(enabled("MiseJours1"));
    EXPECT_TRUE(enabled("Outils1"));
    EXPECT_FALSE(enabled("Sauvegarde1"));

    // Coming back from another program, or restoring the minimised
    // window, leaves them as they are, as the platform reports it.
    QApplication::setActiveWindow(nullptr);
    QApplicationStateChangeEvent inactive(Qt::ApplicationInactive);
    QCoreApplication::sendEvent(qApp, &inactive);
    QApplicationStateChangeEvent active(Qt::ApplicationActive);
    QCoreApplication::sendEvent(qApp, &active);
    QApplication::setActiveWindow(&menu);
    EXPECT_TRUE(enabled("MiseJours1")) << "back from another program";
    menu.showMinimized();
    QApplication::setActiveWindow(nullptr);
    menu.showNormal();
    QApplication::setActiveWindow(&menu);
    EXPECT_TRUE(enabled("Outils1")) << "restored";
    EXPECT_EQ(menu.activationReason(), ui::ActivationReason::Restored);

    // Coming back from another window disables the data menus again;
    // "Sauvegarde" stays disabled for good, also after a cancelled selection.
    ui::Form other(QStringLiteral("TOther"), QStringLiteral("Autre"));
    other.Show();
    QApplication::setActiveWindow(&other);
    QApplication::setActiveWindow(&menu);
    EXPECT_FALSE(enabled("MiseJours1"));
    selection(ui::mrCancel);
    EXPECT_FALSE(enabled("Outils1"));
    EXPECT_FALSE(enabled("Sauvegarde1"));
    EXPECT_TRUE(dialogs->allUsed());
}

// Items whose window is not there yet are disabled with a hint, also once a
// dossier enables their group; those with a window are enabled, and their
// window is connected at start-up.
TEST_F(MenuGeneralTest, ItemsWithoutAWindowAreDisabledAndSaySo)
{
    const QStringList later{};
    menu.SelectionDossier = [this] { return selectionWindow.ShowModal(); };
    selection(ui::mrOk);
    ASSERT_TRUE(enabled("MiseJours1"));
    const QString hint = QString::fromUtf8(menutext::ComesLater);
    for (const QString& name : later) {
        SCOPED_TRACE(name.toStdString());
        QAction* item = menu.menuAction(name);
        ASSERT_NE(item, nullptr);
        EXPECT_FALSE(item->isEnabled());
        EXPECT_EQ(item->toolTip(), hint);
        EXPECT_EQ(item->statusTip(), hint);
    }
    for (const char* name : ItemsWithWindow) {
        SCOPED_TRACE(name);
        QAction* item = menu.menuAction(QString::fromUtf8(name));
        EXPECT_TRUE(item->isEnabled());
        EXPECT_TRUE(item->statusTip().isEmpty());
    }
    EXPECT_TRUE(menu.menuAction(QStringLiteral("Sauvegarde1"))->menu()->toolTipsVisible());

    Windows windows;
    const std::map<QString, const std::function<void()>*> hooks{
        {"Adresses1", &windows.MenuGeneral->Adresses},           {"ComptesClients1", &windows.MenuGeneral->ComptesClients},
        {"ComptesTiers1", &windows.MenuGeneral->ComptesTiers},   {"Produits2", &windows.MenuGeneral->TarifsAbonnement},
        {"Produits1", &windows.MenuGeneral->CommandeProduits},   {"Query1", &windows.MenuGeneral->Query},
        {"EtudedesRelances1", &windows.MenuGeneral->EtudeDesRelances},
        {"MiseJoursHorsSrie1", &windows.MenuGeneral->HorsSerie}, {"Archivage1", &windows.MenuGeneral->Archivage},
        {"MiseJoursdufichierAboncpl1", &windows.MenuGeneral->MajAboncpl},
        {"Paramtrage1", &windows.MenuGeneral->Parametrage},
        {"SauvegardedunDossier1", &windows.MenuGeneral->SauvegardeDossier}};
    for (const auto& [name, hook] : hooks)
        EXPECT_EQ(bool(*hook), !later.contains(name)) << name.toStdString() << ": enabled exactly when connected";
}

TEST_F(MenuGeneralTest, QuittingAsksFirst)
{
    dialogs->answer(Answer::No);
    menu.menuAction(QStringLiteral("Quitte1"))->trigger();
    EXPECT_TRUE(menu.isVisible()) << "No: everything stays";
    dialogs->answer(Answer::Yes);
    menu.close();
    EXPECT_FALSE(menu.isVisible());
    EXPECT_EQ(dialogs->texts(),
              (QStringList{QStringLiteral("Fermer l'application ?"), QStringLiteral("Fermer l'application ?")}));
}

TEST_F(StartupTest, WindowsAreCreatedOnceInOrderAndNothingIsOpen)
{
    Windows windows;
    EXPECT_EQ(windows.creationOrder(), (std::vector<std::string>{"TMenuGeneral", "TMajCommande", "TCodePostaux", "TTridis",
                                                                 "TSelectClient", "TSystSelDossier", "TMajProduits",
                                                                 "TRapportCheques", "TRapportChequesHP",
                                                                 "TRapportCommandes", "TRapportCommandesDetail",
                                                                 "TRapportEtiquettes", "TAdhocForm", "TSaveQueryAs",
                                                                 "TBaseDeDonnes", "TReportFactureDueTiers",
                                                                 "TReportFacturePayeeTiers", "TETRANGER", "TTarifsAbonnement",
                                                                 "TLISTING", "TCompteTiers", "TIndexReportQuery",
                                                                 "TSelectionReportOrigine", "TSelectionReportQuery",
                                                                 "TListingReexpedition", "TListingOrigine", "TRemboursementQuery",
                                                                 "TArchivage", "TEtudeDesRelances", "TSelectionReportFichier",
                                                                 "TMainForm", "TQueryRepl", "TListeChq", "TEtudeDesHorsSeries",
                                                                 "TReportRemboursement", "TReportCourrier",
                                                                 "TCtlAboncpl",
                                                                 "TSauvegarde", "TMajGTrans"}));
    EXPECT_FALSE(windows.MenuGeneral->isVisible());
    for (TDbfTable* t : windows.BaseDeDonnes->SharedTables())
        EXPECT_FALSE(t->Active());
}

// The notes editor follows the open dossier and opens from the entry
// window's "Aide Dossier"; the backup windows open from the main menu.
TEST_F(StartupTest, NotesEditorAndBackupWindowsAreConnected)
{
    // An installation of the test's own, with no registry and no mail
    // parameters: the windows open on empty lists and say so.
    test::TempDir root;
    paths::setInstallationRoot(root.path());
    Windows windows;
    windows.WorkFolder.SetRepWork("C:\\ABO\\REVUE1");
    EXPECT_EQ(windows.MainForm->Label1->text(), QStringLiteral("C:\\ABO\\REVUE1"));
    QAction* notes = windows.MajCommande->menuAction(QStringLiteral("AideDossier1"));
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->text(), QStringLiteral("Aide Dossier"));
    notes->trigger();
    EXPECT_TRUE(windows.MainForm->isVisible());
    windows.MainForm->close();

    windows.MenuGeneral->SauvegardeDossier();
    EXPECT_TRUE(windows.Sauvegarde->isVisible());
    windows.Sauvegarde->close();
    dialogs->modal([](ui::Form& f) { EXPECT_EQ(f.objectName(), QStringLiteral("TMajGTrans")); });
    windows.MenuGeneral->Parametrage();
    for (const auto& m : dialogs->messages())
        EXPECT_EQ(m.kind, ui::ScriptedDialogs::Kind::Modal) << m.text.toStdString();
    // The missing parameter table was made, with its first record.
    EXPECT_TRUE(std::filesystem::exists(root.path() / "GTRANS.DBF"));
}

// The report windows open from the entry window's items, not modal, and
// read the entry window's values: without an account selected the deposit
// slip says so instead of running its statements.
TEST_F(StartupTest, EntryWindowOpensItsReportWindows)
{
    test::TempDir root;
    paths::setInstallationRoot(root.path());
    Windows windows;
    const std::pair<const char*, report_windows::ReportWindow*> reports[] = {
        {"TRapportCheques", windows.RapportCheques.get()},
        {"TRapportChequesHP", windows.RapportChequesHP.get()},
        {"TRapportCommandes", windows.RapportCommandes.get()},
        {"TRapportCommandesDetail", windows.RapportCommandesDetail.get()},
        {"TReportFacturePayeeTiers", windows.ReportFacturePayeeTiers.get()},
        {"TReportFactureDueTiers", windows.ReportFactureDueTiers.get()},
        {"TReportRemboursement", windows.ReportRemboursement.get()},
        {"TRemboursementQuery", windows.RemboursementQuery.get()},
        {"TReportCourrier", windows.ReportCourrier.get()}};
    for (const auto& [name, window] : reports) {
        SCOPED_TRACE(name);
        windows.MajCommande->Menu->open(name);
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(window->isShowingModal());
        window->close();
    }
    dialogs->clear();
    windows.MajCommande->Menu->open("TRapportCheques");
    windows.RapportCheques->FormActivate();
    EXPECT_TRUE(dialogs->texts().contains(QString::fromUtf8(report_windows::reporttext::NoAccount)));
    EXPECT_FALSE(windows.RapportCheques->Query1.Active());
    windows.RapportCheques->close();
}

// "Selection de Compte" of the entry window: the accounts, modal, in
// selection mode, also when the accounts window was open on its own.
TEST_F(StartupTest, EntryWindowsAccountSelectionIsModalInSelectionMode)
{
    test::TempDir root;
    paths::setInstallationRoot(root.path());
    Windows windows;
    windows.ComptesClients();
    ASSERT_TRUE(windows.SelectClient->isVisible());
    dialogs->modal([](ui::Form& f) {
        ASSERT_EQ(f.objectName(), QStringLiteral("TSelectClient"));
        auto& accounts = static_cast<reference::TSelectClient&>(f);
        EXPECT_TRUE(accounts.BitBtn2->isEnabled()) << "Selection";
        EXPECT_FALSE(accounts.SpeedButton3->isEnabled()) << "Quitte";
    });
    QAction* item = windows.MajCommande->menuAction(QStringLiteral("SelectiondeCompte1"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QStringLiteral("Selection de Compte"));
    item->trigger();
    ASSERT_EQ(dialogs->messages().size(), 1u);
    EXPECT_EQ(dialogs->messages()[0].kind, ui::ScriptedDialogs::Kind::Modal);
}

// The entry window's origin and forwarding listings open modally; the
// origin one asks its range in the dialog the subscriber listing shares.
TEST_F(StartupTest, EntryWindowOpensTheOriginAndForwardingListings)
{
    test::TempDir root;
    paths::setInstallationRoot(root.path());
    for (const model::TableDef* table : model::dossierTables())
        model::createTable(*table, root.path().string());
    Windows windows;
    windows.WorkFolder.SetRepWork(root.path().string());
    dialogs->modal([](ui::Form& f) { EXPECT_EQ(f.objectName(), QStringLiteral("TListingOrigine")); });
    dialogs->modal([&](ui::Form& f) { EXPECT_EQ(&f, windows.SelectionReportOrigine.get()); });
    dialogs->answer(Answer::No); // "Mise à Jour des Zones ?"
    windows.MajCommande->Menu->button(QStringLiteral("ToolButton8"))->trigger();
    dialogs->modal([](ui::Form& f) { EXPECT_EQ(f.objectName(), QStringLiteral("TListingReexpedition")); });
    windows.MajCommande->menuAction(QStringLiteral("ListingReexpedition1"))->trigger();
    EXPECT_EQ(dialogs->texts(), (QStringList{QStringLiteral("TListingOrigine"), QStringLiteral("TSelectionReportOrigine"),
                                             QString::fromUtf8("Mise à Jour des Zones ?"),
                                             QStringLiteral("TListingReexpedition")}));
}

// "Query" opens the saved queries of the installation; an execution runs in
// the open dossier; the program does not end over a query being edited
// without asking to save it.
TEST_F(StartupTest, QueryWindowIsConnectedAndKeepsWhatIsTyped)
{
    test::TempDir root;
    paths::setInstallationRoot(root.path());
    std::ofstream(root.path() / "BKQUERY.INI", std::ios::binary) << "[Liste]\r\nQuery=SELECT 1\r\n";
    Windows windows;
    windows.MenuGeneral->menuAction(QStringLiteral("Query1"))->trigger();
    query::TAdhocForm& adhoc = *windows.AdhocForm;
    EXPECT_TRUE(adhoc.isVisible());
    // The entry window's "Routage" and "Query Replace" open the same windows.
    adhoc.hide();
    windows.MajCommande->menuAction(QStringLiteral("Routage1"))->trigger();
    EXPECT_TRUE(adhoc.isVisible());
    windows.MajCommande->menuAction(QStringLiteral("QueryReplace1"))->trigger();
    EXPECT_TRUE(windows.QueryRepl->isVisible());
    windows.QueryRepl->hide();
    EXPECT_EQ(adhoc.QueryName, "Liste");
    EXPECT_EQ(adhoc.SaveQueryAs, windows.SaveQueryAs.get());
    EXPECT_EQ(adhoc.Exports.fileDialog, windows.SelectionReportFichier.get());
    windows.WorkFolder.SetRepWork("C:\\ABO\\REVUE1");
    EXPECT_EQ(adhoc.RepWork(), "C:\\ABO\\REVUE1");

    adhoc.QueryEdit->selectAll();
    adhoc.QueryEdit->insertPlainText(QStringLiteral("SELECT 2"));
    windows.MenuGeneral->Show();
    dialogs->answer(Answer::Yes);    // "Fermer l'application ?"
    dialogs->answer(Answer::Cancel); // "Query Liste modified, save?"
    windows.MenuGeneral->close();
    EXPECT_TRUE(windows.MenuGeneral->isVisible());
    EXPECT_EQ(dialogs->texts().back(), QStringLiteral("Query Liste modified, save?"));
    dialogs->answer(Answer::Yes);
    dialogs->answer(Answer::No);
    windows.MenuGeneral->close();
    EXPECT_FALSE(windows.MenuGeneral->isVisible());
}

// The selection rebuilds VELMOR.NDX, on which the backup window lists the
// registry: the backup window is closed first, and the selection opens.
TEST_F(StartupTest, SelectionWhileTheBackupWindowIsOpen)
{
    test::TestInstallation install;
    Windows windows;
    windows.MenuGeneral->SauvegardeDossier();
    ASSERT_TRUE(windows.Sauvegarde->isVisible());
    ASSERT_TRUE(windows.Sauvegarde->Registry.Registry.Active());
    dialogs->modal([](ui::Form& f) {
        EXPECT_EQ(f.objectName(), QStringLiteral("TSystSelDossier"));
        EXPECT_TRUE(static_cast<TSystSelDossier&>(f).Registry.Registry.Active());
    });
    windows.MenuGeneral->SelectionDossier();
    EXPECT_FALSE(windows.Sauvegarde->isVisible());
    for (const auto& m : dialogs->messages())
        EXPECT_EQ(m.kind, ui::ScriptedDialogs::Kind::Modal) << m.text.toStdString();
}

// The "Outils" items open their windows modally over the open dossier; the
// issue close's and the complement check's quit buttons then disable the
// data menus until a dossier is selected again.
TEST_F(StartupTest, OutilsItemsOpenTheirWindows)
{
    test::TempDir root;
    paths::setInstallationRoot(root.path());
    test::TempDir dossier;
    const std::string folder = dossier.path().string();
    for (const model::TableDef* table : model::dossierTables())
        model::createTable(*table, folder);
    {
        DbfHandler accounts(folder + "/DESCPT.DBF", true, false);
        accounts.Blank();
        accounts.NumberPut("NOCOMPTE", 1);
        accounts.NumberPut("NOREV", 7);
        accounts.AppendRec();
    }
    for (const model::TableDef* table : model::dossierTables())
        model::buildIndexes(*table, folder);
    Windows windows;
    windows.WorkFolder.SetRepWork(folder);
    windows.BaseDeDonnes->OpenTables();
    TMenuGeneral& menu = *windows.MenuGeneral;
    auto enableDataMenus = [&] {
        menu.setMenuEnabled(QStringLiteral("MiseJours1"), true);
        menu.setMenuEnabled(QStringLiteral("Outils1"), true);
    };
    struct Item {
        const char* name;
        const char* window;
        const char* quit; //!< the button that ends it, and whether it disables the menus
        bool disables;
    };
    const Item items[] = {{"EtudedesRelances1", "TEtudeDesRelances", nullptr, false},
                          {"MiseJoursHorsSrie1", "TEtudeDesHorsSeries", "BitBtn2", false},
                          {"MiseJoursdufichierAboncpl1", "TCtlAboncpl", "BitBtn1", true},
                          {"Archivage1", "TArchivage", "BitBtn1", true}};
    for (const Item& item : items) {
        SCOPED_TRACE(item.name);
        enableDataMenus();
        if (item.window == std::string("TArchivage"))
            dialogs->answer(Answer::No);
        dialogs->modal([&](ui::Form& f) {
            EXPECT_EQ(f.objectName(), QString::fromUtf8(item.window));
            if (item.quit)
                static_cast<QAbstractButton*>(f.control(QString::fromUtf8(item.quit)))->click();
        });
        menu.menuAction(QString::fromUtf8(item.name))->trigger();
        EXPECT_EQ(menu.menuEnabled(QStringLiteral("Outils1")), !item.disables);
        EXPECT_EQ(menu.menuEnabled(QStringLiteral("MiseJours1")), !item.disables);
    }
    windows.BaseDeDonnes->CloseTables();
}

} // namespace
} // namespace korbal::shell
