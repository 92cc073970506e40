#include "entry_fixture.h"

#include "entry/order_lines.h"
#include "entry/orders_tab.h"
#include "reference/compte_tiers.h"
#include "reference/maj_produits.h"
#include "storage/dbf_date.h"
#include "ui/db_grid.h"

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <vector>

namespace korbal::entry {
namespace {

using Record = std::map<std::string, std::string>;

//! The entry window with the payer and product windows it picks from.
struct OrderWindows : test::EntryWindows {
    reference::TCompteTiers payers;
    reference::TMajProduits products;

    explicit OrderWindows(bool emptyDossier) : EntryWindows(emptyDossier)
    {
        const std::string folder = data.Table1.DatabaseName();
        payers.DbfTable1.SetDatabaseName(folder);
        products.DbfTable1.SetDatabaseName(folder);
        payers.SetDataModule(data);
        payers.SetEntryState(window);
        products.SetDataModule(data);
        products.SetEntryState(window);
        window.ConnectOrderWindows(payers, products);
    }
    ~OrderWindows()
    {
        payers.hide();
        products.hide();
    }

    OrdersTab& orders() { return *window.Orders; }
    OrderLines& lines() { return *window.Lines; }
    std::string folder() const { return data.Table1.DatabaseName(); }

    //! The subscriber `steps` after the first in number order, current.
    std::int64_t goToSubscriber(int steps)
    {
        data.Table1.SetIndexName("NUMERO");
        data.Table1.First();
        data.Table1.MoveBy(steps);
        return data.Table1.FieldByName("NOABO").AsInteger();
    }
    //! F2 on the subscriber grid, then Insert in the orders grid.
    std::int64_t createOrder()
    {
        test::pressKey(window.DBGrid1, Qt::Key_F2);
        test::pressKey(orders().DBGrid2, Qt::Key_Insert);
        return std::stoll(window.SVGNOCDE);
    }
    //! The header left by its last field: the lines come.
    void leaveHeader()
    {
        // An exit handler on the way may send the focus elsewhere first.
        QWidget* tiers = orders().edit("TIERS");
        for (int i = 0; i < 3 && QApplication::focusWidget() != tiers; ++i)
            tiers->setFocus(Qt::OtherFocusReason);
        test::pressKey(tiers, Qt::Key_Tab);
    }
    //! Insert in the lines grid, the code typed, the issue left as proposed.
    void addLine(const QString& code)
    {
        test::pressKey(lines().DBGrid3, Qt::Key_Insert);
        typeInto(lines().DBEditRefere, code);
        if (lines().Line.typing())
            leave(lines().DBEditNumero);
    }
};

class OrdersTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (w)
            w->dialogs.expectAllUsed();
    }
    OrderWindows& open(bool emptyDossier = false)
    {
        w = std::make_unique<OrderWindows>(emptyDossier);
        return *w;
    }
    std::unique_ptr<OrderWindows> w;
};

//! A table of the dossier through a handle of its own.
void openOwn(TDbfTable& t, const std::string& folder, const char* table, const char* index = nullptr,
             bool withDeleted = false)
{
    t.SetDatabaseName(folder);
    t.SetTableName(table);
    if (index) {
        t.SetIndexFiles({std::string(index) + ".NDX"});
        t.SetIndexName(index);
    }
    t.SetUseDeleted(withDeleted);
    t.Open();
}

Record fieldsOf(const TDbfTable& t)
{
    Record out;
    for (const auto& f : t.Fields())
        out[f->FieldName()] = f->AsString();
    return out;
}

//! An order header as stored; empty when there is none.
Record storedOrder(const std::string& folder, std::int64_t order)
{
    TDbfTable t;
    openOwn(t, folder, "ENTETE", "ENUMCDE");
    return t.Find(std::to_string(order), true, false) ? fieldsOf(t) : Record{};
}

//! The lines of an order as stored, in file order.
std::vector<Record> storedLines(const std::string& folder, std::int64_t order)
{
    TDbfTable t;
    openOwn(t, folder, "COMMANDE");
    std::vector<Record> out;
    for (t.First(); !t.Eof(); t.Next())
        if (t.FieldByName("NO_CDE").AsInteger() == order)
            out.push_back(fieldsOf(t));
    return out;
}

std::string fileBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

//! Stores a product of the current account's prefix.
void addProduct(OrderWindows& w, const std::string& reference, double price)
{
    TDbfTable& p = w.data.Table6;
    p.Append();
    p.FieldByName("REFERE").SetAsString(reference);
    p.FieldByName("DESCRI").SetAsString("PRODUIT " + reference);
    p.FieldByName("PRIX").SetAsFloat(price);
    p.Post();
}

double priceOf(OrderWindows& w, const std::string& reference)
{
    TDbfTable t;
    openOwn(t, w.folder(), "PRODUITS", "Refere");
    return t.Find(reference, true, false) ? t.FieldByName("PRIX").AsFloat() : -1;
}

//! A click on a grid row, as the mouse sends it.
void clickRow(ui::DBGrid* grid, int row)
{
    const QPointF at = grid->visualRect(grid->model()->index(row, 0)).center();
    const QPointF global = grid->viewport()->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(grid->viewport(), &release);
}

//! Puts the orders of the current subscriber on `order`.
bool goToOrder(TDbfTable& headers, std::int64_t order)
{
    for (headers.First(); !headers.Eof(); headers.Next())
        if (headers.FieldByName("NO_CDE").AsInteger() == order)
            return true;
    return headers.FieldByName("NO_CDE").AsInteger() == order;
}

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// ---------------------------------------------------------------------------

TEST(OrderRules, ChequeNumbersInvoicesAndDefaultIssues)
{
    const std::pair<const char*, const char*> cheques[] = {
        {"C", "CREDIT"}, {"N", "NONRECU"}, {"1234567", "1234567"}, {"CR", "CR"}, {"", ""}};
    for (auto [typed, stored] : cheques)
        EXPECT_EQ(StoredChequeNumber(typed), stored) << typed;
    EXPECT_EQ(InvoiceFor(""), InvoiceKind::Due);
    EXPECT_EQ(InvoiceFor("   "), InvoiceKind::Due);
    for (const char* paid : {"1234567", "CREDIT", "NONRECU", "RMBT"})
        EXPECT_EQ(InvoiceFor(paid), InvoiceKind::Paid) << paid;

    struct Case {
        std::int64_t last, issues;
        bool hasTable;
        std::int64_t first;
        const char* issue;
    };
    const Case cases[] = {
        {150, 11, true, 140, "140"}, // the first issue of the current subscription
        {150, 11, false, 120, "120"}, // no price table: the first issue served
        {9999, 99, true, 120, "120"}, // open-ended: 9999 - 99 + 1 is no issue
        {9999, 11, true, 130, "130"},
        {5, 11, true, 3, "3"},        // below 1
        {1200, 11, true, 1190, ""},   // no 3-digit issue at all
    };
    for (const Case& c : cases)
        EXPECT_EQ(DefaultIssue(c.last, c.issues, c.hasTable, c.first), c.issue) << c.last << " " << c.issues;
}

// The first order of an empty dossier is 1; later ones take the highest
// number of the whole dossier (deleted orders included) plus one, whatever
// subscriber they belong to; the header gets its defaults.
TEST_F(OrdersTest, OrdersAreNumberedOverTheWholeDossier)
{
    OrderWindows& e = open(true);
    for (const char* name : {"DUPONT", "MARTIN"}) {
        e.data.Table1.Append();
        e.data.Table1.FieldByName("NOABO").SetAsInteger(name[0] == 'D' ? 1 : 2);
        e.data.Table1.FieldByName("ADR02").SetAsString(name);
        e.data.Table1.Post();
    }
    e.goToSubscriber(0);
    EXPECT_EQ(e.createOrder(), 1);
    const Record first = storedOrder(e.folder(), 1);
    EXPECT_EQ(first.at("NO_CLI"), "1");
    EXPECT_EQ(first.at("LIBELLE"), "DUPONT");
    EXPECT_EQ(first.at("HORSPLAC"), "N");
    EXPECT_EQ(first.at("NOCOMPTE"), e.window.SVGNOCOMPTE);
    EXPECT_EQ(e.data.Table2.FieldByName("DATE_CDE").AsDate(), dbfdate::today());
    EXPECT_EQ(QApplication::focusWidget(), e.orders().edit("NUM_CHQ"));
    EXPECT_TRUE(e.orders().GroupBox1->isEnabled());

    // A second order for the other subscriber, the first one deleted on
    // disk meanwhile: its number is not given again.
    e.goToSubscriber(1);
    EXPECT_FALSE(e.orders().GroupBox1->isEnabled()) << "moving the subscriber ended the order";
    {
        TDbfTable t;
        openOwn(t, e.folder(), "ENTETE", "ENUMCDE");
        t.First();
        t.Delete();
    }
    EXPECT_EQ(e.createOrder(), 2);
    EXPECT_EQ(storedOrder(e.folder(), 2).at("NO_CLI"), "2");
}

TEST_F(OrdersTest, TheNextOrderOfADemoDossierFollowsTheHighestOfAnySubscriber)
{
    OrderWindows& e = open();
    TDbfTable all;
    openOwn(all, e.folder(), "ENTETE", "ENUMCDE", true);
    all.Last();
    const std::int64_t highest = all.FieldByName("NO_CDE").AsInteger();
    all.Close();
    ASSERT_GT(highest, 0);
    // Two subscribers far apart in number order.
    e.goToSubscriber(3);
    EXPECT_EQ(e.createOrder(), highest + 1);
    e.goToSubscriber(200);
    EXPECT_EQ(e.createOrder(), highest + 2);
    EXPECT_EQ(storedOrder(e.folder(), highest + 2).at("NO_CLI"), e.data.Table1.FieldByName("NOABO").AsString());
}

// "C" and "N" are stored as their words and shown so when the order is
// opened again; "Hors Place" takes only O or N.
TEST_F(OrdersTest, ChequeNumberAndHorsPlaceAreCheckedOnLeaving)
{
    OrderWindows& e = open();
    e.goToSubscriber(5);
    const std::pair<const char*, const char*> cases[] = {{"C", "CREDIT"}, {"N", "NONRECU"}, {"0123456", "0123456"}};
    for (auto [typed, stored] : cases) {
        SCOPED_TRACE(typed);
        const std::int64_t order = e.createOrder();
        e.typeInto(e.orders().edit("NUM_CHQ"), QString::fromUtf8(typed));
        EXPECT_EQ(QApplication::focusWidget(), e.orders().edit("HORSPLAC"));
        // A letter other than O or N never reaches the record, and the
        // field cannot be left with it.
        e.typeInto(e.orders().edit("HORSPLAC"), QStringLiteral("X"));
        EXPECT_EQ(QApplication::focusWidget(), e.orders().edit("HORSPLAC"));
        EXPECT_EQ(e.data.Table2.FieldByName("HORSPLAC").AsString(), "N");
        e.typeInto(e.orders().edit("HORSPLAC"), QStringLiteral("O"));
        EXPECT_EQ(QApplication::focusWidget(), e.orders().edit("LIBELLE"));
        e.leaveHeader();
        EXPECT_EQ(e.window.PageControl1->activePage(), QStringLiteral("TabSheet5"));
        EXPECT_EQ(QApplication::focusWidget(), e.lines().DBGrid3);
        const Record header = storedOrder(e.folder(), order);
        EXPECT_EQ(header.at("NUM_CHQ"), stored);
        EXPECT_EQ(header.at("HORSPLAC"), "O");
        // Opened again from the orders grid, as stored.
        test::pressKey(e.lines().DBGrid3, Qt::Key_Escape);
        test::pressKey(e.window.DBGrid1, Qt::Key_F2);
        ASSERT_TRUE(goToOrder(e.data.Table2, order));
        test::pressKey(e.orders().DBGrid2, Qt::Key_Return);
        EXPECT_EQ(e.orders().edit("NUM_CHQ")->text(), QString::fromUtf8(stored));
        test::pressKey(e.orders().DBGrid2, Qt::Key_Escape);
    }
    const auto& texts = e.dialogs->texts();
    EXPECT_EQ(texts.count(text(ordertext::HorsPlace)), 3);
}

// Each code keeps its last 4 digits behind the account's 4; the issue is
// the first of the subscriber's subscription; the total follows every
// change of a line, and an order whose lines all go keeps its header at 0.
// The operator clicks "F2:Commandes" while on "Detail": the page left ends
// the line, which puts the focus elsewhere; one page is shown afterwards,
// the one its tab says.
TEST_F(OrdersTest, ClickingAnotherTabFromTheLinesShowsOnePage)
{
    OrderWindows& e = open();
    e.goToSubscriber(7);
    e.createOrder();
    e.leaveHeader();
    e.addLine(QStringLiteral("1"));
    ui::PageControl* pages = e.window.PageControl1;
    ASSERT_EQ(pages->activePage(), QStringLiteral("TabSheet5"));
    QTabBar* bar = pages->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(pages->indexOf(pages->page(QStringLiteral("TabSheet2")))).center());
    QApplication::processEvents();
    EXPECT_EQ(pages->currentWidget(), pages->widget(bar->currentIndex()));
    int shown = 0;
    for (int i = 0; i < pages->count(); ++i)
        shown += pages->widget(i)->isVisible() ? 1 : 0;
    EXPECT_EQ(shown, 1) << "now on " << pages->activePage().toStdString();
    // The operator stays where he clicked, the focus on that page.
    EXPECT_EQ(pages->activePage(), QStringLiteral("TabSheet2"));
    EXPECT_TRUE(pages->currentWidget()->isAncestorOf(QApplication::focusWidget()));
}

TEST_F(OrdersTest, LinesComposeReferencesAndKeepTheTotal)
{
    OrderWindows& e = open();
    addProduct(e, "00012345", 12.5);
    e.goToSubscriber(7);
    // A subscriber on a price table of a fixed number of issues, up to
    // issue 150.
    TDbfTable prices;
    openOwn(prices, e.folder(), "PRIX");
    prices.First();
    while (!prices.Eof() && prices.FieldByName("NBNUMERO").AsInteger() >= 99)
        prices.Next();
    const std::int64_t issues = prices.FieldByName("NBNUMERO").AsInteger();
    ASSERT_LT(issues, 99);
    TDbfTable& sub = e.data.Table1;
    sub.Edit();
    sub.FieldByName("TABPRIX").SetAsString(prices.FieldByName("TABPRIX").AsString());
    sub.FieldByName("DERNUSERVI").SetAsInteger(150);
    sub.Post();
    ASSERT_EQ(e.data.Table10.FieldByName("NBNUMERO").AsInteger(), issues);
    const std::string issue = std::to_string(150 - issues + 1);

    const std::int64_t order = e.createOrder();
    e.leaveHeader();
    struct Case {
        const char* typed;
        const char* reference;
    };
    const Case cases[] = {{"1", "00010001"}, {"12345", "00012345"}, {"90003", "00010003"}, {"0002", "00010002"}};
    double total = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        e.addLine(QString::fromUtf8(c.typed));
        total += priceOf(e, c.reference);
        const std::vector<Record> stored = storedLines(e.folder(), order);
        ASSERT_FALSE(stored.empty());
        EXPECT_EQ(stored.back().at("REFERE"), c.reference);
        EXPECT_EQ(stored.back().at("NUMERO"), issue);
        EXPECT_EQ(stored.back().at("NOCOMPTE"), e.window.SVGNOCOMPTE);
        EXPECT_DOUBLE_EQ(std::stod(storedOrder(e.folder(), order).at("MONTANT")), total);
        EXPECT_EQ(QApplication::focusWidget(), e.lines().DBGrid3);
    }
    EXPECT_EQ(e.lines().DBGrid3->rowsShown(), 4);

    // Deleted one by one from the grid: the total follows down to 0 and the
    // header stays.
    while (!e.data.Table3.IsEmpty()) {
        const std::string reference = e.data.Table3.FieldByName("REFERE").AsString();
        test::pressKey(e.lines().DBGrid3, Qt::Key_Delete);
        total -= priceOf(e, reference);
        EXPECT_NEAR(std::stod(storedOrder(e.folder(), order).at("MONTANT")), total, 0.001);
    }
    EXPECT_TRUE(storedLines(e.folder(), order).empty());
    EXPECT_EQ(std::stod(storedOrder(e.folder(), order).at("MONTANT")), 0.0);
}

// A code no product has opens the products window in selection mode again
// and again; a pick ends it, two cancels in a row give the new line up.
TEST_F(OrdersTest, AnUnknownProductIsPickedOrTheNewLineGivenUp)
{
    OrderWindows& e = open();
    e.goToSubscriber(9);
    const std::int64_t order = e.createOrder();
    e.leaveHeader();

    auto cancel = [&](ui::Form& f) {
        EXPECT_EQ(&f, &e.products);
        EXPECT_TRUE(e.products.BitBtn1->isEnabled()) << "selection mode";
        EXPECT_FALSE(e.products.SpeedButton3->isEnabled());
    };
    // Cancelled, then picked: the second product of the account.
    e.dialogs->modal(cancel);
    e.dialogs->modal([&](ui::Form&) { clickRow(e.products.List.Grid, 1); });
    e.addLine(QStringLiteral("8888"));
    std::vector<Record> stored = storedLines(e.folder(), order);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].at("REFERE"), "00010002");
    EXPECT_DOUBLE_EQ(std::stod(storedOrder(e.folder(), order).at("MONTANT")), priceOf(e, "00010002"));

    // Cancelled twice: the new line goes, the total is unchanged.
    e.dialogs->modal(cancel);
    e.dialogs->modal(cancel);
    e.addLine(QStringLiteral("8888"));
    EXPECT_EQ(storedLines(e.folder(), order).size(), 1u);
    EXPECT_TRUE(e.dialogs->texts().contains(text(linetext::LineDropped)));
    EXPECT_FALSE(e.lines().Line.active());
    EXPECT_DOUBLE_EQ(std::stod(storedOrder(e.folder(), order).at("MONTANT")), priceOf(e, "00010002"));

    // A line opened again and given an unknown code, cancelled twice: it
    // keeps the reference it had.
    e.data.Table3.First();
    test::pressKey(e.lines().DBGrid3, Qt::Key_Return);
    ASSERT_TRUE(e.lines().Line.typing());
    e.dialogs->modal(cancel);
    e.dialogs->modal(cancel);
    e.typeInto(e.lines().DBEditRefere, QStringLiteral("8888"));
    EXPECT_TRUE(e.dialogs->texts().contains(text(linetext::ReferenceKept).arg(QStringLiteral("00010002"))));
    e.leave(e.lines().DBEditNumero);
    stored = storedLines(e.folder(), order);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].at("REFERE"), "00010002");
    EXPECT_FALSE(e.lines().Line.active());
}

// The lines grid shows the current order's lines only; a subscriber
// without orders shows none.
TEST_F(OrdersTest, TheLinesFollowTheCurrentOrder)
{
    OrderWindows& e = open();
    // A subscriber with at least two orders.
    TDbfTable& sub = e.data.Table1;
    sub.SetIndexName("NUMERO");
    sub.First();
    while (e.data.Table2.RecordCount() < 2 && !sub.Eof())
        sub.Next();
    ASSERT_GE(e.data.Table2.RecordCount(), 2);
    test::pressKey(e.window.DBGrid1, Qt::Key_F2);
    TDbfTable& headers = e.data.Table2;
    int withLines = 0;
    for (headers.First(); !headers.Eof(); headers.Next()) {
        const std::int64_t order = headers.FieldByName("NO_CDE").AsInteger();
        SCOPED_TRACE(order);
        int shown = 0;
        for (e.data.Table3.First(); !e.data.Table3.Eof(); e.data.Table3.Next(), ++shown)
            EXPECT_EQ(e.data.Table3.FieldByName("NO_CDE").AsInteger(), order);
        EXPECT_EQ(shown, int(storedLines(e.folder(), order).size()));
        withLines += shown > 0;
    }
    EXPECT_GE(withLines, 1);

    // A new subscriber has no order and no line.
    e.window.Edit1->setText(QStringLiteral("SANS COMMANDE"));
    test::pressKey(e.window.DBGrid1, Qt::Key_Insert);
    e.typeInto(e.window.DBEdit82, QStringLiteral("BAT A"));
    test::pressKey(e.window.DBGrid1, Qt::Key_F2);
    EXPECT_TRUE(headers.IsEmpty());
    EXPECT_TRUE(e.data.Table3.IsEmpty());
    EXPECT_EQ(e.orders().DBGrid2->rowsShown(), 0);
}

// An order whose deposit date another workstation filled is refused with
// its message and nothing written: opened, deleted, a line deleted, a line
// added.
TEST_F(OrdersTest, ADepositedOrderIsFrozen)
{
    OrderWindows& e = open();
    e.goToSubscriber(11);
    const std::int64_t order = e.createOrder();
    e.leaveHeader();
    e.addLine(QStringLiteral("1"));
    ASSERT_EQ(storedLines(e.folder(), order).size(), 1u);
    // Deposited elsewhere while the lines are shown.
    {
        TDbfTable t;
        openOwn(t, e.folder(), "ENTETE", "ENUMCDE");
        ASSERT_TRUE(t.Find(std::to_string(order), true, false));
        t.Edit();
        t.FieldByName("DATE_DEP").SetAsDate(dbfdate::today());
        t.Post();
    }
    const std::filesystem::path folder = e.folder();
    const std::string headersBefore = fileBytes(folder / "ENTETE.DBF");
    const std::string linesBefore = fileBytes(folder / "COMMANDE.DBF");

    struct Case {
        const char* what;
        std::function<void()> act;
        const char* message;
    };
    const Case cases[] = {
        {"line added", [&] { test::pressKey(e.lines().DBGrid3, Qt::Key_Insert); }, ordertext::NoDetailDeposited},
        {"line deleted", [&] { test::pressKey(e.lines().DBGrid3, Qt::Key_Delete); }, ordertext::NoDeleteDeposited},
        {"line opened", [&] { test::pressKey(e.lines().DBGrid3, Qt::Key_Return); }, ordertext::NoDetailDeposited},
        {"order opened",
         [&] {
             test::pressKey(e.lines().DBGrid3, Qt::Key_Escape);
             test::pressKey(e.window.DBGrid1, Qt::Key_F2);
             ASSERT_TRUE(goToOrder(e.data.Table2, order));
             test::pressKey(e.orders().DBGrid2, Qt::Key_Return);
         },
         ordertext::NoChangeDeposited},
        {"order deleted", [&] { test::pressKey(e.orders().DBGrid2, Qt::Key_Delete); }, ordertext::NoDeleteDeposited},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        e.dialogs->clear();
        c.act();
        EXPECT_EQ(e.dialogs->texts(), QStringList{text(c.message)});
        EXPECT_FALSE(e.lines().Line.active());
        EXPECT_FALSE(e.orders().Header.active());
        EXPECT_EQ(fileBytes(folder / "ENTETE.DBF"), headersBefore);
        EXPECT_EQ(fileBytes(folder / "COMMANDE.DBF"), linesBefore);
    }
}

// However the operator or the program leaves an order in progress, the
// header and the line are saved on their own records, and nothing more is
// written to the record the cursor went to.
TEST_F(OrdersTest, AnOrderInProgressIsSavedOnItsOwnRecordWhateverMoves)
{
    struct Case {
        const char* how;
        std::function<void(OrderWindows&)> leave;
    };
    const Case cases[] = {
        {"subscriber moved by code", [](OrderWindows& e) { e.data.Table1.Next(); }},
        {"subscriber grid entered and moved",
         [](OrderWindows& e) {
             e.window.DBGrid1->setFocus(Qt::OtherFocusReason);
             test::pressKey(e.window.DBGrid1, Qt::Key_Down);
         }},
        {"window closed", [](OrderWindows& e) { EXPECT_TRUE(e.window.finishPendingEntry()); }},
        {"dossier closed", [](OrderWindows& e) { e.data.CloseTables(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        open();
        OrderWindows& e = *w;
        e.goToSubscriber(20);
        const std::int64_t order = e.createOrder();
        e.typeInto(e.orders().edit("NUM_CHQ"), QStringLiteral("C"));
        e.leaveHeader();
        // A line whose code was typed and left, its issue being typed.
        test::pressKey(e.lines().DBGrid3, Qt::Key_Insert);
        e.typeInto(e.lines().DBEditRefere, QStringLiteral("4"));
        ASSERT_TRUE(e.lines().Line.typing());
        e.lines().DBEditNumero->selectAll();
        test::typeText(e.lines().DBEditNumero, QStringLiteral("77"));
        // The next subscriber's orders as they were.
        c.leave(e);
        const Record header = storedOrder(e.folder(), order);
        EXPECT_EQ(header.at("NUM_CHQ"), "CREDIT");
        const std::vector<Record> lines = storedLines(e.folder(), order);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].at("REFERE"), "00010004");
        EXPECT_EQ(lines[0].at("NUMERO"), "77");
        EXPECT_DOUBLE_EQ(std::stod(header.at("MONTANT")), priceOf(e, "00010004"));
        EXPECT_FALSE(e.lines().Line.active());
        EXPECT_FALSE(e.orders().Header.active());
        EXPECT_FALSE(e.orders().GroupBox1->isEnabled());
        EXPECT_FALSE(e.lines().GroupBox4->isEnabled());
        if (e.data.Table2.Active()) {
            EXPECT_EQ(e.data.Table2.State(), DataSetState::dsBrowse);
        }
        w->dialogs.expectAllUsed();
        w.reset();
    }
}

// The header of an order stays on its record when the orders grid moves
// to another order: the header is saved, the other order is not touched.
TEST_F(OrdersTest, MovingInTheOrdersGridSavesTheHeaderOnItsOwnOrder)
{
    OrderWindows& e = open();
    e.goToSubscriber(30);
    const std::int64_t first = e.createOrder();
    e.leaveHeader();
    test::pressKey(e.lines().DBGrid3, Qt::Key_Escape);
    const std::int64_t second = e.createOrder();
    e.orders().edit("LIBELLE")->setFocus(Qt::OtherFocusReason);
    e.orders().edit("LIBELLE")->selectAll();
    test::typeText(e.orders().edit("LIBELLE"), QStringLiteral("PAYEUR"));
    // The operator goes up in the orders grid without leaving the field.
    e.orders().DBGrid2->setFocus(Qt::OtherFocusReason);
    test::pressKey(e.orders().DBGrid2, Qt::Key_Up);
    EXPECT_EQ(storedOrder(e.folder(), second).at("LIBELLE"), "PAYEUR");
    EXPECT_NE(storedOrder(e.folder(), first).at("LIBELLE"), "PAYEUR");
    EXPECT_FALSE(e.orders().GroupBox1->isEnabled());
    EXPECT_EQ(e.data.Table2.State(), DataSetState::dsBrowse);
}

// Delete in the orders grid removes the lines, then the header, with no
// question. A line another workstation holds stops it: the header stays
// with the total of the lines left.
TEST_F(OrdersTest, DeletingAnOrderRemovesItsLinesThenItsHeader)
{
    OrderWindows& e = open();
    e.goToSubscriber(80);
    std::int64_t orders[2];
    for (std::int64_t& order : orders) {
        order = e.createOrder();
        e.leaveHeader();
        e.addLine(QStringLiteral("1"));
        e.addLine(QStringLiteral("2"));
        test::pressKey(e.lines().DBGrid3, Qt::Key_Escape);
    }
    // The second order's last line held elsewhere.
    TDbfTable other;
    openOwn(other, e.folder(), "COMMANDE", "CNUMCDE");
    ASSERT_TRUE(other.Find(std::to_string(orders[1]), true, false));
    other.Next();
    ASSERT_EQ(other.FieldByName("NO_CDE").AsInteger(), orders[1]);
    other.Edit();

    test::pressKey(e.window.DBGrid1, Qt::Key_F2);
    ASSERT_TRUE(goToOrder(e.data.Table2, orders[0]));
    test::pressKey(e.orders().DBGrid2, Qt::Key_Delete);
    EXPECT_TRUE(storedOrder(e.folder(), orders[0]).empty());
    EXPECT_TRUE(storedLines(e.folder(), orders[0]).empty());
    EXPECT_TRUE(e.dialogs->texts().isEmpty());
    EXPECT_NE(e.window.SVGNOCDE, std::to_string(orders[0]));

    ASSERT_TRUE(goToOrder(e.data.Table2, orders[1]));
    test::pressKey(e.orders().DBGrid2, Qt::Key_Delete);
    EXPECT_EQ(e.dialogs->texts(), QStringList{text(ordertext::DeleteIncomplete).arg(orders[1])});
    const Record header = storedOrder(e.folder(), orders[1]);
    ASSERT_FALSE(header.empty());
    const std::vector<Record> left = storedLines(e.folder(), orders[1]);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_DOUBLE_EQ(std::stod(header.at("MONTANT")), priceOf(e, left[0].at("REFERE")));
    EXPECT_EQ(e.data.Table2.State(), DataSetState::dsBrowse);
    other.Cancel();
}

// The total comes from the lines on disk: a line another workstation added
// to the order counts at the next change.
TEST_F(OrdersTest, TheTotalCountsLinesWrittenElsewhere)
{
    OrderWindows& e = open();
    e.goToSubscriber(40);
    const std::int64_t order = e.createOrder();
    e.leaveHeader();
    {
        TDbfTable t;
        openOwn(t, e.folder(), "COMMANDE", "CNUMCDE");
        t.Append();
        t.FieldByName("NO_CDE").SetAsInteger(order);
        t.FieldByName("REFERE").SetAsString("00010008");
        t.Post();
    }
    e.addLine(QStringLiteral("1"));
    const double total = priceOf(e, "00010001") + priceOf(e, "00010008");
    EXPECT_DOUBLE_EQ(std::stod(storedOrder(e.folder(), order).at("MONTANT")), total);

    // A total another program left wrong is put right when the order is
    // opened.
    test::pressKey(e.lines().DBGrid3, Qt::Key_Escape);
    {
        TDbfTable t;
        openOwn(t, e.folder(), "ENTETE", "ENUMCDE");
        ASSERT_TRUE(t.Find(std::to_string(order), true, false));
        t.Edit();
        t.FieldByName("MONTANT").SetAsFloat(1.0);
        t.Post();
    }
    test::pressKey(e.window.DBGrid1, Qt::Key_F2);
    ASSERT_TRUE(goToOrder(e.data.Table2, order));
    test::pressKey(e.orders().DBGrid2, Qt::Key_Return);
    test::pressKey(e.orders().DBGrid2, Qt::Key_Escape);
    EXPECT_DOUBLE_EQ(std::stod(storedOrder(e.folder(), order).at("MONTANT")), total);
}

// An order another workstation holds is not opened: its number is said and
// nothing is enabled.
TEST_F(OrdersTest, AnOrderLockedElsewhereIsNotOpened)
{
    OrderWindows& e = open();
    e.goToSubscriber(50);
    const std::int64_t order = e.createOrder();
    test::pressKey(e.orders().DBGrid2, Qt::Key_Escape);
    TDbfTable other;
    openOwn(other, e.folder(), "ENTETE", "ENUMCDE");
    ASSERT_TRUE(other.Find(std::to_string(order), true, false));
    other.Edit();
    test::pressKey(e.window.DBGrid1, Qt::Key_F2);
    ASSERT_TRUE(goToOrder(e.data.Table2, order));
    for (int key : {Qt::Key_Return, Qt::Key_Delete}) {
        e.dialogs->clear();
        test::pressKey(e.orders().DBGrid2, key);
        EXPECT_EQ(e.dialogs->texts(), QStringList{text(ordertext::OrderLocked).arg(order)});
        EXPECT_FALSE(e.orders().GroupBox1->isEnabled());
        EXPECT_FALSE(storedOrder(e.folder(), order).empty());
    }
    other.Cancel();
}

// An unknown payer number opens the payer window in selection mode, whose
// pick goes into the order; F1 opens it too, and a cancel keeps the number.
TEST_F(OrdersTest, ThePayerIsPickedInThePayerWindow)
{
    OrderWindows& e = open();
    e.goToSubscriber(60);
    const std::int64_t order = e.createOrder();
    ui::DBEdit* tiers = e.orders().edit("TIERS");
    // F1, cancelled: the number typed stays.
    e.typeInto(e.orders().edit("NUM_CHQ"), QStringLiteral("1"));
    tiers->setFocus(Qt::OtherFocusReason);
    test::typeText(tiers, QStringLiteral("999"));
    e.dialogs->modal([&](ui::Form& f) {
        EXPECT_EQ(&f, &e.payers);
        EXPECT_TRUE(e.payers.BitBtn2->isEnabled());
        EXPECT_FALSE(e.payers.SpeedButton3->isEnabled());
    });
    test::pressKey(tiers, Qt::Key_F1);
    EXPECT_TRUE(e.window.TTiers);
    EXPECT_EQ(e.data.Table2.FieldByName("TIERS").AsInteger(), 999);
    // Leaving it with a number no payer has: picked.
    std::string picked;
    e.dialogs->modal([&](ui::Form&) {
        clickRow(e.payers.List.Grid, 0);
        picked = e.data.Table8.FieldByName("TNUMERO").AsString();
    });
    e.leave(tiers);
    ASSERT_FALSE(picked.empty());
    EXPECT_EQ(storedOrder(e.folder(), order).at("TIERS"), picked);
    EXPECT_EQ(e.window.PageControl1->activePage(), QStringLiteral("TabSheet5"));
}

// "Rembourser" marks the order in progress as refunded today, saved, and
// then opens its refund title; the entry goes on.
TEST_F(OrdersTest, TheRefundMarksTheOrderInProgress)
{
    OrderWindows& e = open();
    std::vector<std::string> opened;
    e.window.Menu->setAction("TReportRemboursement", [&] {
        opened.push_back(storedOrder(e.folder(), std::stoll(e.window.SVGNOCDE)).at("NUM_CHQ"));
    });
    e.goToSubscriber(70);
    test::pressKey(e.window.DBGrid1, Qt::Key_F2);
    e.orders().Button3->click();
    EXPECT_EQ(e.dialogs->texts(), QStringList{text(ordertext::OpenFirst)});
    EXPECT_TRUE(opened.empty());

    const std::int64_t order = e.createOrder();
    e.dialogs->clear();
    e.orders().Button3->click();
    EXPECT_TRUE(e.dialogs->texts().isEmpty());
    EXPECT_EQ(opened, std::vector<std::string>{"RMBT"}) << "the title prints the order as refunded";
    const Record header = storedOrder(e.folder(), order);
    EXPECT_EQ(header.at("NUM_CHQ"), "RMBT");
    EXPECT_EQ(e.data.Table2.FieldByName("DATE_CDE").AsDate(), dbfdate::today());
    EXPECT_TRUE(e.orders().Header.typing()) << "the entry goes on";
    EXPECT_EQ(e.data.Table2.State(), DataSetState::dsEdit);
}

// "Facture" opens the paid invoice when the order's cheque number is filled
// (special values included), the invoice to pay otherwise; what is typed in
// the header is saved first, so that the invoice prints it.
TEST_F(OrdersTest, TheInvoiceFollowsTheChequeNumberAsTyped)
{
    OrderWindows& e = open();
    std::vector<std::string> opened;
    for (const char* window : {"TReportFacturePayeeTiers", "TReportFactureDueTiers"})
        e.window.Menu->setAction(window, [&opened, window] { opened.push_back(window); });
    e.goToSubscriber(71);
    const std::int64_t order = e.createOrder();
    EXPECT_TRUE(e.orders().Button2->isEnabled());
    struct Case {
        const char* typed;
        const char* stored;
        const char* window;
    };
    const Case cases[] = {{"", "", "TReportFactureDueTiers"},
                          {"1234567", "1234567", "TReportFacturePayeeTiers"},
                          {"C", "CREDIT", "TReportFacturePayeeTiers"},
                          {"", "", "TReportFactureDueTiers"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        QWidget* cheque = e.orders().edit("NUM_CHQ");
        cheque->setFocus(Qt::OtherFocusReason);
        static_cast<QLineEdit*>(cheque)->selectAll();
        test::pressKey(cheque, Qt::Key_Delete);
        test::typeText(cheque, QString::fromUtf8(c.typed));
        opened.clear();
        e.orders().Button2->click();
        EXPECT_EQ(opened, std::vector<std::string>{c.window});
        EXPECT_EQ(storedOrder(e.folder(), order).at("NUM_CHQ"), c.stored);
        EXPECT_TRUE(e.orders().Header.typing());
    }
}

} // namespace
} // namespace korbal::entry
