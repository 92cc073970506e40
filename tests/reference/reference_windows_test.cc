#include "reference/compte_tiers.h"
#include "reference/maj_produits.h"
#include "reference/tarifs_abonnement.h"

#include "model/catalogue.h"
#include "shell/dossier_opening.h"
#include "shell/startup.h"
#include "ui/db_controls.h"
#include "ui/db_grid.h"
#include "ui/edits.h"
#include "ui/page_control.h"
#include "ui_test_support.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace korbal::reference {
namespace {

using test::TempDir;
using ui::Answer;
using Record = std::vector<std::pair<std::string, std::string>>;

// The whole program's windows on an empty dossier made from the catalogue;
// each test stores the records it needs, then opens the dossier as a
// dossier selection would (index files rebuilt, every component pointed at
// the folder, the shared tables opened).
class ReferenceWindowsTest : public test::WindowTest {
protected:
    void SetUp() override
    {
        for (const model::TableDef* t : model::dossierTables())
            model::createTable(*t, dir.path().string());
    }
    void TearDown() override
    {
        for (ui::Form* f : {static_cast<ui::Form*>(&payers), static_cast<ui::Form*>(&products),
                            static_cast<ui::Form*>(&prices)})
            f->hide();
        windows.BaseDeDonnes->CloseTables();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        WindowTest::TearDown();
    }

    //! Stores a record in a dossier table, before the dossier is opened.
    void add(const std::string& file, const Record& fields, bool deleted = false)
    {
        TDbfTable t;
        t.SetDatabaseName(dir.path().string());
        t.SetTableName(file);
        t.Open();
        t.Append();
        for (const auto& [field, value] : fields)
            t.FieldByName(field).SetAsString(value);
        t.Post();
        if (deleted)
            t.Delete();
    }
    void openDossier()
    {
        for (const model::TableDef* t : model::dossierTables())
            model::buildIndexes(*t, dir.path().string());
        windows.WorkFolder.SetRepWork(dir.path().string());
        windows.BaseDeDonnes->OpenTables();
    }
    //! A subscriber with its complement, one order and one order line.
    void addSubscriberWithOrder(const std::string& priceCode = "12")
    {
        add("ABONNES.DBF", {{"NOABO", "1"}, {"ADR02", "DUPONT"}, {"TABPRIX", priceCode}});
        add("ABONCPL.DBF", {{"NOABO", "1"}, {"TIERSPAYE", "0"}});
        add("ENTETE.DBF", {{"NO_CLI", "1"}, {"NO_CDE", "10"}, {"TIERS", "0"}});
        add("COMMANDE.DBF", {{"NO_CDE", "10"}, {"REFERE", ""}});
    }

    //! A window shown from its main menu item, active.
    void showFromMenu(ui::Form& w, const char* item)
    {
        windows.MenuGeneral->menuAction(QString::fromUtf8(item))->trigger();
        QApplication::setActiveWindow(&w);
    }
    //! A click on a grid row, sent as the mouse's press and release. Sent
    //! straight to the grid: a click that closes a modal window would leave
    //! the platform's record of the press behind otherwise.
    static void clickRow(ui::DBGrid* grid, int row)
    {
        const QPointF at = grid->visualRect(grid->model()->index(row, 0)).center();
        const QPointF global = grid->viewport()->mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(grid->viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(grid->viewport(), &release);
    }
    static void clickTitle(ui::DBGrid* grid, int column)
    {
        QHeaderView* header = grid->horizontalHeader();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 4, header->height() / 2));
    }
    //! Leaves a field with Tab, as the operator does.
    static void leave(QWidget* field)
    {
        field->setFocus(Qt::OtherFocusReason);
        test::pressKey(field, Qt::Key_Tab);
    }
    static void type(QWidget* field, const QString& text)
    {
        field->setFocus(Qt::OtherFocusReason);
        if (auto* e = qobject_cast<QLineEdit*>(field))
            e->selectAll();
        test::typeText(field, text);
    }
    //! The records a data set shows, counted one by one.
    static int visible(TDbfTable& t)
    {
        int n = 0;
        for (t.First(); !t.Eof(); t.Next())
            ++n;
        return n;
    }
    static QStringList column(ui::DBGrid* grid, int c)
    {
        QStringList out;
        for (int row = 0; row < grid->rowsShown(); ++row)
            out << grid->cellText(row, c);
        return out;
    }
    //! The values of a field over the records of a dossier table, deleted
    //! ones left out.
    std::vector<std::string> stored(const std::string& file, const std::string& field)
    {
        TDbfTable t;
        t.SetDatabaseName(dir.path().string());
        t.SetTableName(file);
        t.Open();
        std::vector<std::string> out;
        for (t.First(); !t.Eof(); t.Next())
            out.push_back(t.FieldByName(field).AsString());
        return out;
    }

    TempDir dir;
    shell::Windows windows;
    TCompteTiers& payers = *windows.CompteTiers;
    TMajProduits& products = *windows.MajProduits;
    TTarifsAbonnement& prices = *windows.TarifsAbonnement;
    model::TBaseDeDonnes& db = *windows.BaseDeDonnes;
};

// ---------------------------------------------------------------------------
// Paying third parties

// A new payer takes the highest number plus one, deleted payers included,
// whether the Insertion button or the Insert key starts it.
TEST_F(ReferenceWindowsTest, APayerIsNumberedAfterTheHighestNumber)
{
    add("TIERS2.DBF", {{"TNUMERO", "1"}, {"TADR1", "ALPHA"}});
    add("TIERS2.DBF", {{"TNUMERO", "2"}, {"TADR1", "BETA"}});
    add("TIERS2.DBF", {{"TNUMERO", "5"}, {"TADR1", "GAMMA"}});
    openDossier();
    showFromMenu(payers, "ComptesTiers1");
    EXPECT_TRUE(payers.isVisible());
    EXPECT_TRUE(payers.SpeedButton3->isEnabled());
    EXPECT_FALSE(payers.BitBtn2->isEnabled());
    EXPECT_EQ(column(payers.List.Grid, 0), (QStringList{"ALPHA", "BETA", "GAMMA"})) << "name order at opening";
    EXPECT_EQ(payers.List.SortHint->text(), QStringLiteral("Cliquer sur une colonne pour trier"));

    struct Case {
        const char* how;
        const char* number;
    };
    for (const Case& c : {Case{"button", "6"}, Case{"Insert key", "7"}}) {
        SCOPED_TRACE(c.how);
        if (std::string(c.how) == "button") {
            payers.SpeedButton1->click();
        } else {
            payers.List.Grid->setFocus();
            test::pressKey(payers.List.Grid, Qt::Key_Insert);
        }
        EXPECT_EQ(payers.NoTiers, c.number);
        EXPECT_EQ(db.Table8.FieldByName("TNUMERO").AsString(), c.number);
        EXPECT_EQ(db.Table8.State(), DataSetState::dsEdit) << "stored, then open for entry";
        EXPECT_EQ(payers.PageControl1->activePage(), QStringLiteral("TabSheet2"));
        EXPECT_EQ(QApplication::focusWidget(), payers.edit("TADR1"));
        type(payers.edit("TADR1"), QStringLiteral("nouveau"));
        leave(payers.edit("TADR6"));
        EXPECT_EQ(db.Table8.State(), DataSetState::dsBrowse);
    }
    EXPECT_EQ(stored("TIERS2.DBF", "TNUMERO"), (std::vector<std::string>{"1", "2", "5", "6", "7"}));
    EXPECT_EQ(stored("TIERS2.DBF", "TADR1")[3], "NOUVEAU") << "typed in upper case";
}

TEST_F(ReferenceWindowsTest, TheFirstPayerOfAnEmptyTableIsNumberOneAndARemovedHighestIsNotGivenAgain)
{
    add("TIERS2.DBF", {{"TNUMERO", "3"}, {"TADR1", "PARTI"}}, true);
    openDossier();
    showFromMenu(payers, "ComptesTiers1");
    EXPECT_EQ(payers.List.Grid->rowsShown(), 0);
    payers.SpeedButton1->click();
    EXPECT_EQ(payers.NoTiers, "4");

    TempDir empty;
    for (const model::TableDef* t : model::dossierTables()) {
        model::createTable(*t, empty.path().string());
        model::buildIndexes(*t, empty.path().string());
    }
    payers.close();
    db.CloseTables();
    windows.WorkFolder.SetRepWork(empty.path().string());
    db.OpenTables();
    showFromMenu(payers, "ComptesTiers1");
    payers.SpeedButton1->click();
    EXPECT_EQ(payers.NoTiers, "1");
    payers.close();
}

// TNUMERO holds 4 digits: past 9999 the operator is told so in French and
// nothing is written.
TEST_F(ReferenceWindowsTest, NoPayerIsCreatedPastTheWidestNumber)
{
    add("TIERS2.DBF", {{"TNUMERO", "9999"}, {"TADR1", "DERNIER"}});
    openDossier();
    showFromMenu(payers, "ComptesTiers1");
    payers.SpeedButton1->click();
    EXPECT_EQ(dialogs->texts(), QStringList{QString::fromUtf8("Plus aucun numéro libre : le champ TNUMERO ne tient que "
                                                              "4 chiffres et son plus haut numéro est 9999.")});
    EXPECT_EQ(stored("TIERS2.DBF", "TNUMERO"), std::vector<std::string>{"9999"});
    EXPECT_EQ(db.Table8.State(), DataSetState::dsBrowse);
    EXPECT_EQ(payers.PageControl1->activePage(), QStringLiteral("TabSheet1"));
    EXPECT_FALSE(payers.List.Entry.active());
}

// Whatever column the list was sorted by, the end of an entry brings it
// back in number order, on the payer just entered.
TEST_F(ReferenceWindowsTest, AfterAPayerEntryTheListIsInNumberOrderOnThatPayer)
{
    add("TIERS2.DBF", {{"TNUMERO", "1"}, {"TADR1", "ZOE"}, {"TADR6", "PARIS"}});
    add("TIERS2.DBF", {{"TNUMERO", "2"}, {"TADR1", "ADAM"}, {"TADR6", "LYON"}});
    add("TIERS2.DBF", {{"TNUMERO", "3"}, {"TADR1", "MARC"}, {"TADR6", "NANCY"}});
    openDossier();
    showFromMenu(payers, "ComptesTiers1");
    ui::DBGrid* grid = payers.List.Grid;
    EXPECT_EQ(grid->sortMarkerColumn(), 0);
    for (int c : {5, 0}) {
        SCOPED_TRACE(c);
        clickTitle(grid, c);
        EXPECT_EQ(grid->sortMarkerColumn(), c);
        const QStringList shown = column(grid, c);
        QStringList sorted = shown;
        sorted.sort();
        EXPECT_EQ(shown, sorted);
    }
    clickRow(grid, 2); // ZOE, number 1
    EXPECT_EQ(db.Table8.FieldByName("TNUMERO").AsString(), "1");
    EXPECT_EQ(db.Table8.State(), DataSetState::dsEdit) << "a click in maintenance mode modifies";
    EXPECT_EQ(payers.PageControl1->activePage(), QStringLiteral("TabSheet2"));
    type(payers.edit("TADR1"), QStringLiteral("AARON"));
    leave(payers.edit("TADR6"));

    EXPECT_EQ(grid->sortMarkerColumn(), 6);
    EXPECT_EQ(column(grid, 6), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(grid->cellText(grid->currentRow(), 0), QStringLiteral("AARON"));
    EXPECT_EQ(payers.PageControl1->activePage(), QStringLiteral("TabSheet1"));
    EXPECT_EQ(payers.shown("TADR1")->text(), QStringLiteral("AARON"));
    EXPECT_EQ(QApplication::focusWidget(), grid);
    EXPECT_EQ(stored("TIERS2.DBF", "TADR1"), (std::vector<std::string>{"AARON", "ADAM", "MARC"}));
}

// A pick writes the payer's number where the entry window asks for it and
// leaves the other field as it was.
TEST_F(ReferenceWindowsTest, APickWritesTheOrderOrTheComplementAsTTiersSays)
{
    add("TIERS2.DBF", {{"TNUMERO", "4"}, {"TADR1", "MUTUELLE"}});
    add("TIERS2.DBF", {{"TNUMERO", "9"}, {"TADR1", "COMITE"}});
    addSubscriberWithOrder();
    openDossier();
    struct Case {
        bool forOrder;
        int row;
        const char* tiers;
        const char* tierspaye;
    };
    for (const Case& c : {Case{true, 0, "9", "0"}, Case{false, 1, "9", "4"}}) {
        SCOPED_TRACE(c.forOrder ? "order" : "subscriber");
        windows.MajCommande->TTiers = c.forOrder;
        payers.PrepareSelection();
        payers.Show();
        QApplication::setActiveWindow(&payers);
        clickRow(payers.List.Grid, c.row); // name order: COMITE, MUTUELLE
        EXPECT_FALSE(payers.isVisible());
        EXPECT_EQ(stored("ENTETE.DBF", "TIERS"), std::vector<std::string>{c.tiers});
        EXPECT_EQ(stored("ABONCPL.DBF", "TIERSPAYE"), std::vector<std::string>{c.tierspaye});
    }
}

// The grid's delete asks first; the payer being entered is stored before
// another one goes, and once gone no index of the shared table finds it.
TEST_F(ReferenceWindowsTest, AGridDeletionAsksFirstAndLeavesNoIndexOnTheRemovedPayer)
{
    add("TIERS2.DBF", {{"TNUMERO", "1"}, {"TADR1", "ALPHA"}});
    add("TIERS2.DBF", {{"TNUMERO", "2"}, {"TADR1", "BETA"}});
    openDossier();
    showFromMenu(payers, "ComptesTiers1");
    ui::DBGrid* grid = payers.List.Grid;
    clickRow(grid, 1); // BETA: an entry starts on it
    type(payers.edit("TADR2"), QStringLiteral("service abonnements"));
    grid->setFocus();
    test::pressKey(grid, Qt::Key_Up); // the list on ALPHA, the entry still on BETA
    ASSERT_EQ(payers.List.CurrentKey(), "1");

    dialogs->answer(Answer::No);
    test::pressKey(grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(column(grid, 0), (QStringList{"ALPHA", "BETA"}));
    EXPECT_TRUE(payers.List.Entry.active()) << "No: nothing changes";

    dialogs->answer(Answer::Yes);
    test::pressKey(grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(dialogs->texts(), (QStringList{QString::fromUtf8(ui::DeleteRecordQuestion),
                                             QString::fromUtf8(ui::DeleteRecordQuestion)}));
    EXPECT_EQ(column(grid, 0), QStringList{"BETA"});
    EXPECT_FALSE(payers.List.Entry.active());
    EXPECT_EQ(stored("TIERS2.DBF", "TADR2"), std::vector<std::string>{"SERVICE ABONNEMENTS"})
        << "the entry in progress is stored, on its own payer";
    EXPECT_FALSE(db.Table8.Find("1", true, false));
    EXPECT_EQ(stored("TIERS2.DBF", "TNUMERO"), std::vector<std::string>{"2"});

    // The payer the shared table stands on goes: the table leaves it.
    ASSERT_TRUE(db.Table8.Find("2", true, false));
    dialogs->answer(Answer::Yes);
    test::pressKey(grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(grid->rowsShown(), 0);
    EXPECT_TRUE(db.Table8.IsEmpty());
    payers.SpeedButton1->click();
    EXPECT_EQ(payers.NoTiers, "3") << "the removed numbers are not given again";
    leave(payers.edit("TADR6"));
}

// ---------------------------------------------------------------------------
// Products

// The reference is the account on 4 digits followed by the code on 4.
TEST_F(ReferenceWindowsTest, AProductReferenceIsMadeOfTheAccountAndTheCode)
{
    openDossier();
    windows.MajCommande->SVGNODEPOT = "1";
    showFromMenu(products, "Produits1");
    EXPECT_FALSE(products.Panel1->isVisible());
    clickTitle(products.List.Grid, 0); // by description: the entries bring the reference order back
    struct Case {
        const char* account;
        const char* code;
        const char* reference;
    };
    for (const Case& c : {Case{"2", "7", "00020007"}, Case{"2", "123456", "00023456"}, Case{"12345", "1", "23450001"}}) {
        SCOPED_TRACE(c.reference);
        EXPECT_EQ(ProductReference(c.account, c.code), c.reference);
        windows.MajCommande->SVGNOCOMPTE = c.account;
        products.SpeedButton1->click();
        EXPECT_TRUE(products.Panel1->isVisible());
        EXPECT_EQ(QApplication::focusWidget(), products.Edit1);
        type(products.Edit1, QString::fromUtf8(c.code));
        leave(products.Edit1);
        EXPECT_EQ(products.Edit1->text(), QString::fromUtf8(c.reference));
        EXPECT_EQ(db.Table6.FieldByName("REFERE").AsString(), c.reference);
        EXPECT_EQ(QApplication::focusWidget(), products.edit("DESCRI"));
        type(products.edit("ETQ"), QStringLiteral("N"));
        type(products.edit("STATE"), QStringLiteral("O"));
        leave(products.edit("STATE"));
        EXPECT_FALSE(products.Panel1->isVisible());
    }
    EXPECT_EQ(stored("PRODUITS.DBF", "REFERE"), (std::vector<std::string>{"00020007", "00023456", "23450001"}));
    EXPECT_EQ(products.List.Grid->sortMarkerColumn(), 1);
    EXPECT_EQ(column(products.List.Grid, 1), (QStringList{"00020007", "00023456", "23450001"}));
    EXPECT_EQ(products.List.CurrentKey(), "23450001") << "on the product entered last";
    EXPECT_TRUE(dialogs->messages().empty());
}

// A reference already there, and a code that is not digits, are refused at
// the code box: a message, the focus stays, nothing is stored.
TEST_F(ReferenceWindowsTest, ATakenReferenceOrABadCodeIsRefusedAtTheCodeBox)
{
    add("PRODUITS.DBF", {{"REFERE", "00020007"}, {"DESCRI", "ABONNEMENT 1 AN"}});
    openDossier();
    windows.MajCommande->SVGNOCOMPTE = "2";
    windows.MajCommande->SVGNODEPOT = "1";
    showFromMenu(products, "Produits1");
    struct Case {
        const char* typed;
        const char* message;
    };
    for (const Case& c : {Case{"7", "Référence de Produit déjà utilisée..."}, Case{"0007", "Référence de Produit déjà utilisée..."},
                          Case{"12A", "Le code du produit se tape en chiffres."}, Case{"", "Le code du produit se tape en chiffres."}}) {
        SCOPED_TRACE(c.typed);
        dialogs->clear();
        products.SpeedButton1->click();
        type(products.Edit1, QString::fromUtf8(c.typed));
        leave(products.Edit1);
        EXPECT_EQ(dialogs->texts(), QStringList{QString::fromUtf8(c.message)});
        EXPECT_EQ(QApplication::focusWidget(), products.Edit1);
        EXPECT_EQ(stored("PRODUITS.DBF", "REFERE"), std::vector<std::string>{"00020007"});
        EXPECT_EQ(db.Table6.State(), DataSetState::dsBrowse);
    }
    // Escape gives the insertion up: the strip goes, nothing is asked.
    dialogs->clear();
    test::pressKey(products.Edit1, Qt::Key_Escape);
    EXPECT_FALSE(products.Panel1->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), products.List.Grid);
    EXPECT_TRUE(dialogs->messages().empty());
    EXPECT_EQ(stored("PRODUITS.DBF", "REFERE"), std::vector<std::string>{"00020007"});
}

// The label flag takes "O" or "N": a lower-case o is made upper case and
// taken, any other letter is refused with a message and never stored.
TEST_F(ReferenceWindowsTest, TheLabelFlagTakesOOrNOnly)
{
    add("PRODUITS.DBF", {{"REFERE", "00010001"}, {"DESCRI", "ABONNEMENT"}, {"ETQ", "N"}});
    openDossier();
    showFromMenu(products, "Produits1");
    clickRow(products.List.Grid, 0);
    ASSERT_EQ(db.Table6.State(), DataSetState::dsEdit);
    EXPECT_EQ(products.Edit1->text(), QStringLiteral("00010001"));
    EXPECT_EQ(QApplication::focusWidget(), products.edit("DESCRI"));
    struct Case {
        const char* typed;
        const char* stored;
        bool taken;
    };
    for (const Case& c : {Case{"X", "N", false}, Case{"o", "O", true}}) {
        SCOPED_TRACE(c.typed);
        dialogs->clear();
        type(products.edit("ETQ"), QString::fromUtf8(c.typed));
        leave(products.edit("ETQ"));
        EXPECT_EQ(db.Table6.FieldByName("ETQ").AsString(), c.stored);
        EXPECT_EQ(QApplication::focusWidget(), c.taken ? products.edit("TVA") : products.edit("ETQ"));
        EXPECT_EQ(dialogs->texts(), c.taken ? QStringList{} : QStringList{QString::fromUtf8("Tapez O (oui) ou N (non).")});
    }
    type(products.edit("STATE"), QStringLiteral("n"));
    leave(products.edit("STATE"));
    EXPECT_EQ(stored("PRODUITS.DBF", "ETQ"), std::vector<std::string>{"O"});
    EXPECT_EQ(stored("PRODUITS.DBF", "STATE"), std::vector<std::string>{"N"});
}

// No account chosen since start: the account window comes first, and again
// as long as none is chosen.
TEST_F(ReferenceWindowsTest, AProductInsertionWithoutAnAccountAsksForOneUntilChosen)
{
    add("DESCPT.DBF", {{"NOCOMPTE", "3"}, {"SOCIETEE", "LA REVUE"}, {"NODEPOT", "8"}});
    openDossier();
    showFromMenu(products, "Produits1");
    TSelectClient& accounts = *windows.SelectClient;
    dialogs->modal([&](ui::Form& f) {
        EXPECT_EQ(&f, &accounts);
        EXPECT_TRUE(accounts.BitBtn2->isEnabled());
    });
    dialogs->modal([&](ui::Form&) { accounts.BitBtn2->click(); });
    products.SpeedButton1->click();
    EXPECT_EQ(windows.MajCommande->SVGNOCOMPTE, "3");
    EXPECT_EQ(QApplication::focusWidget(), products.Edit1);
    type(products.Edit1, QStringLiteral("12"));
    leave(products.Edit1);
    EXPECT_EQ(db.Table6.FieldByName("REFERE").AsString(), "00030012");
    products.close();
}

// Picking lists the current account's products only and writes the
// reference into the order line; maintenance lists every product again.
TEST_F(ReferenceWindowsTest, APickListsTheAccountsProductsAndWritesTheOrderLine)
{
    add("PRODUITS.DBF", {{"REFERE", "00010001"}, {"DESCRI", "ABONNEMENT COMPTE 1"}});
    add("PRODUITS.DBF", {{"REFERE", "00020001"}, {"DESCRI", "ABONNEMENT COMPTE 2"}});
    add("PRODUITS.DBF", {{"REFERE", "00022000"}, {"DESCRI", "ANCIEN NUMERO"}});
    addSubscriberWithOrder();
    openDossier();
    windows.MajCommande->SVGNOCOMPTE = "2";
    products.PrepareSelection();
    dialogs->modal([&](ui::Form&) {
        EXPECT_EQ(column(products.List.Grid, 1), (QStringList{"00020001", "00022000"}));
        clickRow(products.List.Grid, 1);
    });
    EXPECT_EQ(products.ShowModal(), ui::mrOk);
    EXPECT_EQ(stored("COMMANDE.DBF", "REFERE"), std::vector<std::string>{"00022000"});
    EXPECT_EQ(db.Table3.FieldByName("Descriptif").AsString(), "ANCIEN NUMERO");

    showFromMenu(products, "Produits1");
    EXPECT_EQ(column(products.List.Grid, 1), (QStringList{"00010001", "00020001", "00022000"}));
}

// ---------------------------------------------------------------------------
// Price tables

// A price code must be a whole number from 0 to 999 that no price table
// has: anything else is refused at the code box with a message, the focus
// stays and nothing is stored; a code of another subscriber's class is
// found too.
TEST_F(ReferenceWindowsTest, APriceCodeIsAWholeNumberFrom0To999NotTakenYet)
{
    add("PRIX.DBF", {{"TABPRIX", "12"}, {"PRIX", "30"}, {"NBNUMERO", "11"}});
    add("PRIX.DBF", {{"TABPRIX", "30"}, {"PRIX", "55"}, {"NBNUMERO", "22"}});
    addSubscriberWithOrder("12");
    openDossier();
    ASSERT_EQ(visible(db.Table10), 1) << "the price table follows the subscriber's code";
    showFromMenu(prices, "Produits2");
    EXPECT_EQ(column(prices.List.Grid, 0), (QStringList{"12", "30"}));
    const QString range = QString::fromUtf8("Le code prix est un nombre entier de 0 à 999.");
    const QString taken = QString::fromUtf8("Référence de Produit déjà utilisée...");
    struct Case {
        const char* typed;
        QString message;
    };
    for (const Case& c : {Case{"abc", range}, Case{"1000", range}, Case{"-1", range}, Case{"12.5", range},
                          Case{"", range}, Case{"30", taken}, Case{"12", taken}}) {
        SCOPED_TRACE(c.typed);
        dialogs->clear();
        prices.SpeedButton1->click();
        type(prices.Edit1, QString::fromUtf8(c.typed));
        leave(prices.Edit1);
        EXPECT_EQ(dialogs->texts(), QStringList{c.message});
        EXPECT_EQ(QApplication::focusWidget(), prices.Edit1);
        EXPECT_EQ(stored("PRIX.DBF", "TABPRIX"), (std::vector<std::string>{"12", "30"}));
    }
    dialogs->clear();
    type(prices.Edit1, QStringLiteral("0"));
    leave(prices.Edit1);
    EXPECT_TRUE(dialogs->messages().empty());
    EXPECT_EQ(QApplication::focusWidget(), prices.edit("PRIX"));
    leave(prices.edit("HS"));
    EXPECT_EQ(stored("PRIX.DBF", "TABPRIX"), (std::vector<std::string>{"12", "30", "0"}));
    EXPECT_EQ(column(prices.List.Grid, 0), (QStringList{"0", "12", "30"})) << "code order after an entry";
}

// The number of issues is 0 to 99: another number is refused at the field
// with a message and never reaches the record.
TEST_F(ReferenceWindowsTest, TheNumberOfIssuesIsFrom0To99)
{
    add("PRIX.DBF", {{"TABPRIX", "12"}, {"PRIX", "30"}, {"NBNUMERO", "11"}});
    openDossier();
    showFromMenu(prices, "Produits2");
    clickRow(prices.List.Grid, 0);
    ASSERT_EQ(db.Table10.State(), DataSetState::dsEdit);
    EXPECT_EQ(QApplication::focusWidget(), prices.edit("PRIX"));
    struct Case {
        const char* typed;
        const char* stored;
        bool taken;
    };
    for (const Case& c : {Case{"150", "11", false}, Case{"-1", "11", false}, Case{"9a", "11", false},
                          Case{"99", "99", true}, Case{"0", "0", true}}) {
        SCOPED_TRACE(c.typed);
        dialogs->clear();
        type(prices.edit("NBNUMERO"), QString::fromUtf8(c.typed));
        leave(prices.edit("NBNUMERO"));
        EXPECT_EQ(db.Table10.FieldByName("NBNUMERO").AsString(), c.stored);
        EXPECT_EQ(QApplication::focusWidget() == prices.edit("NBNUMERO"), !c.taken);
        EXPECT_EQ(dialogs->texts(), c.taken ? QStringList{}
                                            : QStringList{QString::fromUtf8("Le nombre de numéros est un nombre entier de 0 à 99.")});
    }
    leave(prices.edit("HS"));
    EXPECT_EQ(stored("PRIX.DBF", "NBNUMERO"), std::vector<std::string>{"0"});
}

// While the price window is up every price code is reached, whatever the
// current subscriber's; the pick writes the subscriber's code, and once the
// window closes the price table follows the subscriber again.
TEST_F(ReferenceWindowsTest, ThePriceWindowSuspendsTheSubscribersLinksUntilItCloses)
{
    add("PRIX.DBF", {{"TABPRIX", "12"}, {"PRIX", "30"}});
    add("PRIX.DBF", {{"TABPRIX", "30"}, {"PRIX", "55"}});
    add("PRIX.DBF", {{"TABPRIX", "90"}, {"PRIX", "400"}});
    addSubscriberWithOrder("12");
    openDossier();
    ASSERT_EQ(visible(db.Table10), 1);
    prices.PrepareSelection();
    dialogs->modal([&](ui::Form&) {
        EXPECT_FALSE(db.DataSource1.Enabled());
        EXPECT_TRUE(db.Table10.Find("90", true, false)) << "a code other than the subscriber's is found";
        clickTitle(prices.List.Grid, 1); // by price: 12 (30), 30 (55), 90 (400)
        EXPECT_EQ(prices.List.Grid->sortMarkerColumn(), 1);
        clickRow(prices.List.Grid, 1);
    });
    EXPECT_EQ(prices.ShowModal(), ui::mrOk);
    EXPECT_TRUE(db.DataSource1.Enabled());
    EXPECT_EQ(stored("ABONNES.DBF", "TABPRIX"), std::vector<std::string>{"30"});
    EXPECT_EQ(db.Table10.FieldByName("PRIX").AsString(), "55");
    EXPECT_EQ(visible(db.Table10), 1) << "the price table follows the subscriber again";
}

// ---------------------------------------------------------------------------
// Main menu and dossier opening

// The three items open their windows, not modal, in maintenance mode; a
// dossier opening rebuilds each window's list in its first order.
TEST_F(ReferenceWindowsTest, TheMainMenuOpensTheThreeWindowsInMaintenance)
{
    openDossier();
    struct Case {
        const char* item;
        ui::Form* window;
        QPushButton* pick;
        QPushButton* quit;
        const char* caption;
    };
    for (const Case& c : {Case{"ComptesTiers1", &payers, payers.BitBtn2, payers.SpeedButton3, "Comptes Tiers"},
                          Case{"Produits2", &prices, prices.BitBtn1, prices.SpeedButton3, "Tarifs Abonnement"},
                          Case{"Produits1", &products, products.BitBtn1, products.SpeedButton3,
                               "Fichiers des Produits"}}) {
        SCOPED_TRACE(c.item);
        c.pick->setEnabled(true);
        c.quit->setEnabled(false);
        EXPECT_TRUE(windows.MenuGeneral->menuAction(QString::fromUtf8(c.item))->isEnabled());
        showFromMenu(*c.window, c.item);
        EXPECT_TRUE(c.window->isVisible());
        EXPECT_FALSE(c.window->isShowingModal());
        EXPECT_EQ(c.window->windowTitle(), QString::fromUtf8(c.caption));
        EXPECT_TRUE(c.quit->isEnabled());
        EXPECT_FALSE(c.pick->isEnabled());
        c.quit->click();
        EXPECT_FALSE(c.window->isVisible());
    }
    for (const char* tag : {"TempTiers", "TempProd", "TempPrix"})
        EXPECT_NE(db.WindowIndex(tag), nullptr) << tag;
    EXPECT_EQ(db.WindowIndex("TempTiers")->Table().Active(), false) << "closed with its window";
}

// A dossier opening rebuilds each list through the window's own component,
// in its first order; a window left open meanwhile has its list closed, so
// that the dossier folder can be set.
TEST_F(ReferenceWindowsTest, ADossierOpeningRebuildsTheListsThroughTheWindowsComponents)
{
    add("TIERS2.DBF", {{"TNUMERO", "1"}, {"TADR1", "ZOE"}});
    openDossier();
    showFromMenu(payers, "ComptesTiers1");
    clickTitle(payers.List.Grid, 6);
    ASSERT_TRUE(payers.DbfTable1.Active());

    windows.SystSelDossier->Opening().CloseSharedTables();
    EXPECT_FALSE(payers.DbfTable1.Active());
    add("TIERS2.DBF", {{"TNUMERO", "2"}, {"TADR1", "ADAM"}});
    windows.WorkFolder.SetRepWork(dir.path().string());
    windows.SystSelDossier->Opening().Upgrade.RebuildIndexes(dir.path().string());
    EXPECT_FALSE(payers.DbfTable1.Active());
    EXPECT_EQ(payers.DbfTable1.IndexFiles(), std::vector<std::string>{"TEMPTIERS.NDX"});
    db.OpenTables();
    QApplication::setActiveWindow(&payers);
    payers.List.Open();
    EXPECT_EQ(payers.List.Grid->sortMarkerColumn(), 0);
    EXPECT_EQ(column(payers.List.Grid, 0), (QStringList{"ADAM", "ZOE"}));
}

} // namespace
} // namespace korbal::reference
