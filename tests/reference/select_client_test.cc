#include "entry/maj_commande.h"
#include "reference/select_client.h"

#include "model/catalogue.h"
#include "setup/demo_dossier.h"
#include "shell/startup.h"
#include "storage/dbf_date.h"
#include "ui/db_controls.h"
#include "ui/db_grid.h"
#include "ui/page_control.h"
#include "storage/lock_test_support.h"
#include "ui_test_support.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <tuple>

namespace korbal::reference {
namespace {

using test::TempDir;
using ui::Answer;

// One order header as the deposit closing sees it.
struct Order {
    std::int64_t account = 0, deposit = 0;
    std::string depositDate;
    bool operator==(const Order&) const = default;
};

// The whole program's windows on a small demo dossier (accounts 1 "LA REVUE
// DU JARDIN", deposit 212, and 2, deposit 58), the shared tables open, and
// an entry window stand-in with its eight status panels.
class SelectClientTest : public test::WindowTest {
protected:
    void SetUp() override { openDossier(true); }
    void TearDown() override
    {
        windows.BaseDeDonnes->CloseTables();
        WindowTest::TearDown();
    }

    void openDossier(bool demo)
    {
        for (const model::TableDef* t : model::dossierTables()) {
            model::createTable(*t, dir.path().string());
            if (!demo)
                model::buildIndexes(*t, dir.path().string());
        }
        if (demo)
            setup::fillDemoDossier(dir.path(), 300, 11, {{"25000", "BESANCON", ""}},
                                   {{"99276", "ALLEMAGNE", "Allemagne (DE)"}});
        windows.BaseDeDonnes->SetDatabaseName(dir.path().string());
        windows.BaseDeDonnes->OpenTables();
        w.SetDatabaseName(dir.path().string());
        entry.setStatusPanels(std::vector<ui::StatusPanel>(8));
        windows.ConnectEntryWindow(&entry);
    }

    //! The accounts window shown in maintenance mode and active.
    void showMaintenance()
    {
        windows.MenuGeneral->menuAction(QStringLiteral("ComptesClients1"))->trigger();
        QApplication::setActiveWindow(&w);
    }
    //! A click on a grid row, as the operator does it.
    void clickRow(int row)
    {
        const QRect cell = w.DBGrid1->visualRect(w.DBGrid1->model()->index(row, 0));
        QTest::mouseClick(w.DBGrid1->viewport(), Qt::LeftButton, {}, cell.center());
    }
    bool tabEnabled(const char* tab) { return w.PageControl1->pageEnabled(QString::fromUtf8(tab)); }
    TDbfTable& accounts() { return windows.BaseDeDonnes->Table5; }

    //! Order headers by number, read from the file.
    std::map<std::int64_t, Order> orders()
    {
        TDbfTable t;
        t.SetDatabaseName(dir.path().string());
        t.SetTableName("ENTETE");
        t.Open();
        std::map<std::int64_t, Order> out;
        for (t.First(); !t.Eof(); t.Next())
            out[t.FieldByName("NO_CDE").AsInteger()] = {t.FieldByName("NOCOMPTE").AsInteger(),
                                                       t.FieldByName("NODEPOT").AsInteger(),
                                                       t.FieldByName("DATE_DEP").AsString()};
        return out;
    }

    TempDir dir;
    shell::Windows windows;
    TSelectClient& w = *windows.SelectClient;
    ui::Form entry{QStringLiteral("TMajCommande"), QString::fromUtf8("Mise à Jour")};
};

TEST_F(SelectClientTest, AGridClickInMaintenanceMakesTheAccountCurrentAndPublishesIt)
{
    showMaintenance();
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.SpeedButton3->isEnabled());
    EXPECT_FALSE(w.BitBtn2->isEnabled());
    EXPECT_FALSE(w.SpeedButton4->isEnabled()) << "no deposit to close before a selection";
    for (const char* tab : {"TabSheet1", "TabSheet2", "TabSheet3", "TabSheet4"})
        EXPECT_FALSE(tabEnabled(tab)) << tab;
    EXPECT_TRUE(tabEnabled("TabSheet5"));
    EXPECT_EQ(w.DBGrid1->cellText(0, 0), QStringLiteral("LA REVUE DU JARDIN"));

    clickRow(1);
    EXPECT_EQ(windows.MajCommande->SVGNOCOMPTE, "2");
    EXPECT_EQ(windows.MajCommande->SVGNODEPOT, "58");
    EXPECT_EQ(windows.Dossier.SysDossier, "LA REVUE DU JARDIN - AU NUMÉRO");
    EXPECT_EQ(windows.MenuGeneral->panelText(0), QString::fromUtf8("LA REVUE DU JARDIN - AU NUMÉRO"));
    EXPECT_EQ(entry.panelText(0), QString::fromUtf8("LA REVUE DU JARDIN - AU NUMÉRO"));
    EXPECT_EQ(entry.panelText(1), QString::fromUtf8("ÉDITIONS DU POTAGER"));
    EXPECT_EQ(entry.panelText(2), QString::fromStdString(accounts().FieldByName("NOREV").AsString()));
    EXPECT_FALSE(entry.panelText(2).isEmpty());
    EXPECT_TRUE(w.SpeedButton4->isEnabled());
    EXPECT_TRUE(w.isVisible()) << "maintenance mode stays open";
    EXPECT_TRUE(dialogs->messages().empty());
}

// Opened from the main window: centred over it, on its first tab with every
// tab in sight, the grid's columns holding the whole names.
TEST_F(SelectClientTest, TheWindowOpensOverTheMainWindowOnItsFirstTabWithWholeNames)
{
    ui::Form& main = *windows.MenuGeneral;
    main.Show();
    QApplication::setActiveWindow(&main);
    showMaintenance();
    QApplication::processEvents();
    EXPECT_LE((w.frameGeometry().center() - main.frameGeometry().center()).manhattanLength(), 2);
    EXPECT_EQ(w.PageControl1->activePage(), QStringLiteral("TabSheet1"));
    QTabBar* tabs = w.PageControl1->tabBar();
    for (int i = 0; i < tabs->count(); ++i)
        EXPECT_TRUE(tabs->rect().contains(tabs->tabRect(i))) << tabs->tabText(i).toStdString() << " in sight";
    int total = 0;
    for (int c = 0; c < 2; ++c) {
        total += w.DBGrid1->columnWidth(c);
        for (int row = 0; row < w.DBGrid1->rowsShown(); ++row)
            EXPECT_GE(w.DBGrid1->columnWidth(c),
                      w.DBGrid1->fontMetrics().horizontalAdvance(w.DBGrid1->cellText(row, c)));
    }
    EXPECT_LE(total, w.DBGrid1->viewport()->width());
}

// "Adresses" always passes through the account selection, then shows the
// entry window, whether an account was selected or the window was closed.
TEST_F(SelectClientTest, AdressesSelectsAnAccountModallyThenShowsTheEntryWindow)
{
    for (bool select : {false, true}) {
        SCOPED_TRACE(select ? "selected" : "closed without selecting");
        entry.hide();
        int result = -1;
        dialogs->modal([&](ui::Form& f) {
            EXPECT_EQ(&f, &w);
            EXPECT_FALSE(w.SpeedButton3->isEnabled());
            EXPECT_TRUE(w.BitBtn2->isEnabled());
            if (select) {
                accounts().Last();
                w.BitBtn2->click();
                result = f.modalResult();
            }
        });
        windows.MenuGeneral->menuAction(QStringLiteral("Adresses1"))->trigger();
        EXPECT_TRUE(dialogs->allUsed());
        EXPECT_TRUE(entry.isVisible());
        EXPECT_EQ(windows.MajCommande->SVGNOCOMPTE, select ? "2" : "");
        EXPECT_EQ(result, select ? ui::mrOk : -1);
    }
}

// The operator's first path through the real windows: "Adresses", an
// account picked, then the entry window showing that account and finding a
// subscriber as the name is typed.
TEST_F(SelectClientTest, AdressesLeadsToTheRealEntryWindowOnThePickedAccount)
{
    windows.ConnectEntryWindow(windows.MajCommande.get());
    entry::TMajCommande& majCommande = *windows.MajCommande;
    dialogs->modal([&](ui::Form&) {
        accounts().Last();
        w.BitBtn2->click();
    });
    windows.MenuGeneral->menuAction(QStringLiteral("Adresses1"))->trigger();
    EXPECT_TRUE(dialogs->allUsed());
    ASSERT_TRUE(majCommande.isVisible());
    EXPECT_EQ(majCommande.SVGNOCOMPTE, "2");
    EXPECT_EQ(majCommande.panelText(0), QString::fromUtf8("LA REVUE DU JARDIN - AU NUMÉRO"));

    TDbfTable& subscribers = windows.BaseDeDonnes->Table1;
    subscribers.Last();
    const std::string name = subscribers.FieldByName("ADR02").AsString();
    subscribers.First();
    majCommande.Edit1->setText(QString::fromStdString(name.substr(0, 4)));
    EXPECT_EQ(subscribers.FieldByName("ADR02").AsString().substr(0, 4), name.substr(0, 4));
    majCommande.hide();
}

TEST_F(SelectClientTest, InsertionTakesTheNumberAfterTheHighestAndOpensTheClientTab)
{
    showMaintenance();
    clickRow(0);
    struct Case {
        const char* how;
        const char* expected;
    };
    for (const Case& c : {Case{"button", "3"}, Case{"Insert key", "4"}}) {
        SCOPED_TRACE(c.how);
        w.DBGrid1->setFocus();
        if (std::string(c.how) == "button")
            w.SpeedButton1->click();
        else
            test::pressKey(w.DBGrid1, Qt::Key_Insert);
        EXPECT_EQ(windows.MajCommande->SVGNOCOMPTE, c.expected);
        EXPECT_EQ(accounts().FieldByName("NOCOMPTE").AsString(), c.expected);
        EXPECT_EQ(accounts().State(), DataSetState::dsEdit) << "posted, then open for entry";
        EXPECT_TRUE(tabEnabled("TabSheet1"));
        EXPECT_EQ(w.PageControl1->activePage(), QStringLiteral("TabSheet1"));
        EXPECT_EQ(QApplication::focusWidget(), w.edit("SOCIETEE"));
        accounts().Cancel();
        // Account 2 goes: the next number still follows the highest one.
        if (std::string(c.how) == "button") {
            ASSERT_TRUE(accounts().Find("2", true, false));
            dialogs->answer(Answer::Yes);
            test::pressKey(w.DBGrid1, Qt::Key_Delete, Qt::ControlModifier);
            ASSERT_FALSE(accounts().Find("2", true, false));
        }
    }
    EXPECT_TRUE(dialogs->allUsed());
    EXPECT_EQ(dialogs->texts(), QStringList{QString::fromUtf8(ui::DeleteRecordQuestion)});
    // Both new accounts are stored; the deposit and the status bars still
    // are those of the account selected before.
    EXPECT_TRUE(accounts().Find("3", true, false));
    EXPECT_TRUE(accounts().Find("4", true, false));
    EXPECT_EQ(windows.MajCommande->SVGNODEPOT, "212");
    EXPECT_EQ(entry.panelText(0), QStringLiteral("LA REVUE DU JARDIN"));

    // The highest account deleted: its number is not given again.
    accounts().Delete();
    ASSERT_FALSE(accounts().Find("4", true, false));
    w.SpeedButton1->click();
    EXPECT_EQ(windows.MajCommande->SVGNOCOMPTE, "5");
    EXPECT_EQ(accounts().FieldByName("NOCOMPTE").AsString(), "5");
    accounts().Cancel();
}

class SelectClientEmptyTest : public SelectClientTest {
protected:
    void SetUp() override { openDossier(false); }
};

TEST_F(SelectClientEmptyTest, TheFirstAccountOfAnEmptyTableIsNumberOne)
{
    showMaintenance();
    ASSERT_TRUE(accounts().IsEmpty());
    w.SpeedButton1->click();
    EXPECT_EQ(windows.MajCommande->SVGNOCOMPTE, "1");
    EXPECT_EQ(accounts().State(), DataSetState::dsEdit);
    accounts().Cancel();
    DbfHandler stored(dir.file("DESCPT.DBF"), false, true);
    ASSERT_EQ(stored.NumRecs(), 1);
    stored.GetRec(1);
    EXPECT_EQ(stored.NumberGet("NOCOMPTE"), 1);
}

// Modification, then leaving the last field of each tab opens the next one;
// leaving NOFINMOI stores the account and comes back to the grid.
TEST_F(SelectClientTest, GuidedEntryGoesThroughTheFiveTabsAndPostsAtTheEnd)
{
    showMaintenance();
    clickRow(1);
    w.SpeedButton2->click();
    EXPECT_EQ(accounts().State(), DataSetState::dsEdit);
    EXPECT_EQ(QApplication::focusWidget(), w.edit("SOCIETEE"));
    w.edit("SOCIETEE")->selectAll();
    test::typeText(w.edit("SOCIETEE"), QString::fromUtf8("REVUE DES VERGERS"));
    EXPECT_EQ(w.edit("TELEPHONE")->maxLength(), 12);
    EXPECT_EQ(w.edit("PVILLE")->maxLength(), 26);

    struct Step {
        const char* leave;
        const char* closes;
        const char* opens;
        const char* focus;
    };
    for (const Step& s : {Step{"NODEPOT", "TabSheet1", "TabSheet2", "BANQUE"},
                          Step{"RIB", "TabSheet2", "TabSheet3", "PNOM"},
                          Step{"PFAX", "TabSheet3", "TabSheet4", "COMMENT1"},
                          Step{"COMMENT3", "TabSheet4", "TabSheet5", "NOREV"}}) {
        SCOPED_TRACE(s.leave);
        w.edit(s.leave)->setFocus(Qt::OtherFocusReason);
        test::pressKey(w.edit(s.leave), Qt::Key_Tab);
        EXPECT_FALSE(tabEnabled(s.closes));
        EXPECT_TRUE(tabEnabled(s.opens));
        EXPECT_EQ(w.PageControl1->activePage(), QString::fromUtf8(s.opens));
        EXPECT_EQ(QApplication::focusWidget(), w.edit(s.focus));
        EXPECT_EQ(accounts().State(), DataSetState::dsEdit) << "nothing stored before the end";
    }
    w.edit("NOFINMOI")->setFocus(Qt::OtherFocusReason);
    test::pressKey(w.edit("NOFINMOI"), Qt::Key_Tab);
    EXPECT_EQ(accounts().State(), DataSetState::dsBrowse);
    EXPECT_EQ(QApplication::focusWidget(), w.DBGrid1);
    EXPECT_EQ(w.PageControl1->activePage(), QStringLiteral("TabSheet1"));
    EXPECT_TRUE(tabEnabled("TabSheet5")) << "the subscription variables stay open";

    DbfHandler stored(dir.file("DESCPT.DBF"), false, true);
    stored.GetRec(2);
    EXPECT_EQ(stored.StringGet("SOCIETEE"), "REVUE DES VERGERS");
    EXPECT_EQ(stored.NumberGet("NOCOMPTE"), 2);
}

// Closing a deposit: the first question dates the undated orders of the
// current account and deposit only, the second moves the account to the
// deposit after the one made current.
TEST_F(SelectClientTest, MajDepotDatesTheCurrentDepositAndRaisesTheNumberOnItsTwoQuestions)
{
    showMaintenance();
    clickRow(0); // account 1, deposit 212
    // Orders around the current deposit: undated ones of account 1 and
    // deposit 212 get dated, one dated by hand keeps its date, and neither
    // the deposit before nor another account's deposit 212 is touched.
    {
        TDbfTable t;
        t.SetDatabaseName(dir.path().string());
        t.SetTableName("ENTETE");
        t.SetIndexFiles({"ENUMCDE.NDX", "ENUMERO.NDX"});
        t.Open();
        const std::tuple<int, int, int, const char*> added[] = {
            {90001, 1, 212, ""}, {90002, 1, 212, "02/01/2020"}, {90003, 1, 212, ""},
            {90004, 1, 211, ""}, {90005, 2, 212, ""},           {90006, 1, 212, ""}};
        for (const auto& [number, account, deposit, date] : added) {
            t.Append();
            t.FieldByName("NO_CLI").SetAsInteger(1);
            t.FieldByName("NO_CDE").SetAsInteger(number);
            t.FieldByName("NOCOMPTE").SetAsInteger(account);
            t.FieldByName("NODEPOT").SetAsInteger(deposit);
            t.FieldByName("DATE_DEP").SetAsString(date);
            t.Post();
        }
    }
    const std::int64_t predated = 90002;
    const std::string today = [] {
        int y, m, d;
        dbfdate::fromJulian(dbfdate::today(), y, m, d);
        char text[11];
        std::snprintf(text, sizeof text, "%02d/%02d/%04d", d, m, y);
        return std::string(text);
    }();

    struct Case {
        Answer dates, deposit;
        std::string depositAfter;
    };
    for (const Case& c : {Case{Answer::No, Answer::No, "212"}, Case{Answer::Yes, Answer::Yes, "213"},
                          Case{Answer::No, Answer::Yes, "214"}}) {
        SCOPED_TRACE(c.depositAfter);
        auto expected = orders();
        int toDate = 0;
        if (c.dates == Answer::Yes)
            for (auto& [number, o] : expected)
                if (o.account == 1 && o.deposit == 212 && o.depositDate.empty()) {
                    o.depositDate = today;
                    ++toDate;
                }
        if (c.dates == Answer::Yes) {
            ASSERT_GE(toDate, 3);
        }
        dialogs->clear();
        dialogs->answer(c.dates);
        dialogs->answer(c.deposit);
        w.SpeedButton4->click();
        EXPECT_EQ(dialogs->texts(), (QStringList{QString::fromUtf8("Mise à Jour de la date d expédition ?"),
                                                 QString::fromUtf8("Mise à Jour du N° de dépôt ?")}));
        EXPECT_EQ(orders(), expected);
        EXPECT_EQ(windows.MajCommande->SVGNODEPOT, c.depositAfter);
        ASSERT_TRUE(accounts().Find("1", true, false));
        EXPECT_EQ(accounts().FieldByName("NODEPOT").AsString(), c.depositAfter);
        EXPECT_FALSE(w.Entete.Active());
    }
    EXPECT_EQ(orders().at(predated).depositDate, "02/01/2020");
}

TEST_F(SelectClientTest, MajDepotCountsFromTheSelectedDepositAndSkipsAVanishedAccount)
{
    showMaintenance();
    clickRow(1); // account 2, deposit 58
    // The stored number changed after the selection: the next number still
    // follows the deposit that was made current.
    accounts().Edit();
    accounts().FieldByName("NODEPOT").SetAsInteger(70);
    accounts().Post();
    dialogs->answer(Answer::No);
    dialogs->answer(Answer::Yes);
    w.SpeedButton4->click();
    EXPECT_EQ(windows.MajCommande->SVGNODEPOT, "59");

    // An account that is no longer there is left alone, without a message.
    windows.MajCommande->SVGNOCOMPTE = "9";
    const auto before = orders();
    dialogs->answer(Answer::No);
    dialogs->answer(Answer::Yes);
    w.SpeedButton4->click();
    EXPECT_EQ(windows.MajCommande->SVGNODEPOT, "59");
    EXPECT_EQ(dialogs->messages().size(), 4u);
    EXPECT_EQ(orders(), before);
}

// An account whose deposit number was left blank closes deposit 0 and goes
// on with deposit 1.
TEST_F(SelectClientTest, ABlankDepositNumberCountsAsZero)
{
    showMaintenance();
    accounts().First();
    accounts().Edit();
    accounts().FieldByName("NODEPOT").Clear();
    accounts().Post();
    clickRow(0);
    ASSERT_EQ(windows.MajCommande->SVGNODEPOT, "0") << "a blank number reads as 0";
    dialogs->answer(Answer::Yes);
    dialogs->answer(Answer::Yes);
    w.SpeedButton4->click();
    EXPECT_EQ(windows.MajCommande->SVGNODEPOT, "1");
}

// An order of the deposit that another workstation is editing: nothing is
// dated, the deposit number stays, the message names the order; once it is
// free, running "Maj Dépôt" again closes the deposit.
TEST_F(SelectClientTest, MajDepotIsAllOrNothingWhenAnOrderIsEditedElsewhere)
{
    showMaintenance();
    clickRow(0); // account 1, deposit 212
    auto openOrders = [&](TDbfTable& t) {
        t.SetDatabaseName(dir.path().string());
        t.SetTableName("ENTETE");
        t.SetIndexFiles({"ENUMCDE.NDX", "ENUMERO.NDX"});
        t.Open();
    };
    {
        TDbfTable t;
        openOrders(t);
        for (int number : {90011, 90012, 90013}) {
            t.Append();
            t.FieldByName("NO_CLI").SetAsInteger(1);
            t.FieldByName("NO_CDE").SetAsInteger(number);
            t.FieldByName("NOCOMPTE").SetAsInteger(1);
            t.FieldByName("NODEPOT").SetAsInteger(212);
            t.Post();
        }
    }
    const auto before = orders();

    locktest::Signal held, release;
    locktest::Child other([&] {
        held.keepWriteEnd();
        release.keepReadEnd();
        TDbfTable t;
        openOrders(t);
        if (!t.Locate("NO_CDE", {FieldValue::Number(90012)}))
            return 1;
        t.Edit();
        held.post();
        release.wait();
        t.Cancel();
        return 0;
    });
    held.keepReadEnd();
    release.keepWriteEnd();
    ASSERT_TRUE(held.wait());

    dialogs->answer(Answer::Yes);
    w.SpeedButton4->click();
    EXPECT_EQ(orders(), before) << "no order dated";
    EXPECT_EQ(windows.MajCommande->SVGNODEPOT, "212");
    ASSERT_EQ(dialogs->texts().size(), 2) << dialogs->texts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(dialogs->texts()[1].startsWith(QString::fromUtf8("La commande N° 90012 est en cours de modification")));
    EXPECT_TRUE(dialogs->allUsed());
    EXPECT_FALSE(w.Entete.Active());

    release.post();
    EXPECT_EQ(other.wait(), 0);
    dialogs->answer(Answer::Yes);
    dialogs->answer(Answer::Yes);
    w.SpeedButton4->click();
    for (const auto& [number, order] : orders()) {
        if (order.account == 1 && order.deposit == 212) {
            EXPECT_FALSE(order.depositDate.empty()) << number;
        }
    }
    EXPECT_EQ(windows.MajCommande->SVGNODEPOT, "213");
}

// An address being typed in the entry window is saved before the dossier
// selection closes the tables, and before the program ends; answering No to
// the end keeps it in progress.
TEST_F(SelectClientTest, TheEntryInProgressIsSavedBeforeADossierSelectionAndBeforeTheEnd)
{
    entry::TMajCommande& majCommande = *windows.MajCommande;
    TDbfTable& subscribers = windows.BaseDeDonnes->Table1;
    auto storedTitle = [&](const std::string& number) {
        TDbfTable t;
        t.SetDatabaseName(dir.path().string());
        t.SetTableName("ABONNES");
        t.SetIndexFiles({"NUMERO.NDX"});
        t.SetIndexName("NUMERO");
        t.Open();
        return t.Find(number, true, false) ? t.FieldByName("ADR01").AsString() : std::string("?");
    };
    auto typeTitle = [&](const QString& title) {
        majCommande.Show();
        QApplication::setActiveWindow(&majCommande);
        subscribers.First();
        majCommande.DBGrid1->setFocus(Qt::OtherFocusReason);
        test::pressKey(majCommande.DBGrid1, Qt::Key_Return);
        majCommande.DBEdit76->setFocus(Qt::OtherFocusReason);
        majCommande.DBEdit76->selectAll();
        test::pressKey(majCommande.DBEdit76, Qt::Key_Delete);
        test::typeText(majCommande.DBEdit76, title);
        return subscribers.FieldByName("NOABO").AsString();
    };

    // The selection, cancelled: the tables were closed all the same.
    const std::string first = typeTitle(QStringLiteral("MME"));
    dialogs->modal([](ui::Form& f) { f.setModalResult(ui::mrCancel); });
    windows.MenuGeneral->menuAction(QStringLiteral("SelectionDossier1"))->trigger();
    EXPECT_TRUE(dialogs->allUsed());
    EXPECT_FALSE(subscribers.Active());
    EXPECT_EQ(storedTitle(first), "MME");
    EXPECT_FALSE(majCommande.Entry.active());

    // The end of the program: No keeps the entry, Yes saves it.
    windows.BaseDeDonnes->OpenTables();
    const std::string second = typeTitle(QStringLiteral("MLLE"));
    dialogs->answer(Answer::No);
    EXPECT_FALSE(windows.MenuGeneral->close());
    EXPECT_TRUE(majCommande.Entry.active());
    EXPECT_NE(storedTitle(second), "MLLE");
    dialogs->answer(Answer::Yes);
    EXPECT_TRUE(windows.MenuGeneral->close());
    EXPECT_EQ(storedTitle(second), "MLLE");
    EXPECT_FALSE(majCommande.Entry.active());
    majCommande.hide();
}

} // namespace
} // namespace korbal::reference
