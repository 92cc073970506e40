#include "entry/order_lines.h"

#include "entry/maj_commande.h"
#include "entry/orders_tab.h"
#include "model/data_module.h"
#include "reference/maj_produits.h"
#include "ui/application.h"
#include "ui/db_controls.h"
#include "ui/db_grid.h"
#include "ui/dialogs.h"

#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include <stdexcept>

namespace korbal::entry {

namespace {

const QString LinesPage = QStringLiteral("TabSheet5");

//! A read-only handle of its own on a table of the dossier, on one index.
void openReader(TDbfTable& reader, const TDbfTable& shared, const char* table, const char* indexFile, const char* tag)
{
    reader.SetDatabaseName(shared.DatabaseName());
    reader.SetTableName(table);
    reader.SetIndexFiles({indexFile});
    reader.SetIndexName(tag);
    reader.ReadOnly = true;
    reader.CodePageNumber = shared.CodePageNumber;
    reader.Open();
}

bool lockedElsewhere(const EDatabaseError& e)
{
    return std::string_view(e.what()) == dbmsg::RecordLocked;
}

std::string issueText(std::int64_t n)
{
    return n >= 1 && n <= 999 ? std::to_string(n) : std::string();
}

} // namespace

double OrderTotal(const TDbfTable& lines, const TDbfTable& products, std::int64_t order)
{
    if (order <= 0)
        return 0;
    TDbfTable l;
    openReader(l, lines, "COMMANDE.DBF", "CNUMCDE.NDX", "CNUMCDE");
    TDbfTable p;
    openReader(p, products, "PRODUITS.DBF", "Refere.NDX", "REFERE");
    double total = 0;
    if (l.Find(std::to_string(order), true, false)) {
        for (; !l.Eof() && l.FieldByName("NO_CDE").AsInteger() == order; l.Next()) {
            const std::string reference = l.FieldByName("REFERE").AsString();
            if (!reference.empty() && p.Find(reference, true, false))
                total += p.FieldByName("PRIX").AsFloat();
        }
    }
    return total;
}

std::string DefaultIssue(std::int64_t lastServed, std::int64_t issuesOfTable, bool hasTable, std::int64_t firstServed)
{
    if (hasTable && lastServed != 9999 && issuesOfTable != 99) {
        std::string issue = issueText(lastServed - issuesOfTable + 1);
        if (!issue.empty())
            return issue;
    }
    return issueText(firstServed);
}

OrderLines::OrderLines(TMajCommande& window, QWidget* page) : m_window(window)
{
    auto* layout = new QVBoxLayout(page);
    DBGrid3 = new ui::DBGrid(page);
    ui::Form::nameControl(DBGrid3, QStringLiteral("DBGrid3"), QString::fromUtf8("Lignes de la commande"));
    DBGrid3->setGridReadOnly(true);
    DBGrid3->setColumns({{"REFERE", QStringLiteral("Ref"), 80, true},
                         {"NUMERO", QString::fromUtf8("N°"), 40, true},
                         {"Descriptif", QStringLiteral("Descriptif"), 200, true},
                         {"Prix", QStringLiteral("Prix"), 80, true},
                         {"Tva", QStringLiteral("Tva"), 60, true}});
    layout->addWidget(DBGrid3, 1);

    auto* bottom = new QGridLayout;
    GroupBox4 = new QGroupBox(page);
    ui::Form::nameControl(GroupBox4, QStringLiteral("GroupBox4"));
    auto* fields = new QGridLayout(GroupBox4);
    auto addField = [&](const char* name, const char* field, const char* label, int row) {
        auto* e = new ui::DBEdit(GroupBox4);
        ui::Form::nameControl(e, QString::fromUtf8(name), QString::fromUtf8(label));
        e->setDataField(field);
        auto* caption = new QLabel(QString::fromUtf8(label), GroupBox4);
        caption->setBuddy(e);
        fields->addWidget(caption, row, 0);
        fields->addWidget(e, row, 1);
        return e;
    };
    DBEditRefere = addField("DBEditREFERE", "REFERE", "Référence ", 0);
    DBEditNumero = addField("DBEditNUMERO", "NUMERO", "N° Commandé ", 1);
    DBEditNumero->setCharCase(ui::CharCase::Upper);
    DBEditNoCde = addField("DBEditNO_CDE", "NO_CDE", "Cde N° ", 2);
    DBEditNoCde->setReadOnlyField(true);
    DBEditNoCde->setFocusPolicy(Qt::NoFocus);
    DBEditRefere->setHint(QString::fromUtf8("Code du produit : le N° de compte est mis devant"));
    QWidget::setTabOrder(DBEditRefere, DBEditNumero);
    bottom->addWidget(GroupBox4, 0, 0, 2, 1);

    auto* totalCaption = new QLabel(QStringLiteral("TOTAL"), page);
    DBEditTotal = new ui::DBEdit(page);
    ui::Form::nameControl(DBEditTotal, QStringLiteral("DBEditMONTANT"), QStringLiteral("TOTAL"));
    DBEditTotal->setDataField("MONTANT");
    DBEditTotal->setReadOnlyField(true);
    DBEditTotal->setFocusPolicy(Qt::NoFocus);
    QFont big = DBEditTotal->font();
    big.setPointSize(big.pointSize() * 2);
    big.setBold(true);
    DBEditTotal->setFont(big);
    DBEditTotal->setAlignment(Qt::AlignRight);
    bottom->addWidget(totalCaption, 0, 1);
    bottom->addWidget(DBEditTotal, 1, 1);
    bottom->setColumnStretch(0, 2);
    bottom->setColumnStretch(1, 1);
    layout->addLayout(bottom);

    m_window.onKeyDown(DBGrid3, [this](int key, Qt::KeyboardModifiers) {
        switch (key) {
        case Qt::Key_Insert: AddLine(); return true;
        case Qt::Key_Return:
        case Qt::Key_Enter: OpenLine(); return true;
        case Qt::Key_Delete: DeleteLine(); return true;
        case Qt::Key_Escape: LeaveLines(); return true;
        default: return false;
        }
    });
    m_window.onExit(DBEditRefere, [this] { REFEREExit(); });
    m_window.onExit(DBEditNumero, [this] { NUMEROExit(); });
    setLineFields(false);
}

void OrderLines::Connect(model::TBaseDeDonnes& data)
{
    m_data = &data;
    Line.watch(data.Table3);
    DBGrid3->setDataSource(&data.DataSource3);
    for (ui::DBEdit* e : {DBEditRefere, DBEditNumero, DBEditNoCde})
        e->setDataSource(&data.DataSource3);
    DBEditTotal->setDataSource(&data.DataSource2);
}

TDbfTable& OrderLines::lines() const
{
    if (!m_data)
        throw std::logic_error("the order lines are not connected to the data module");
    return m_data->Table3;
}

void OrderLines::setLineFields(bool enabled)
{
    GroupBox4->setEnabled(enabled);
}

void OrderLines::ShowLines()
{
    m_window.PageControl1->setPageEnabled(LinesPage, true);
    m_window.PageControl1->setActivePage(LinesPage);
    DBGrid3->setFocus(Qt::OtherFocusReason);
}

// A line of the current order, stored at once with the order's numbers and
// opened for entry on its reference. A deposited order takes no new line.
void OrderLines::AddLine()
{
    // A header still being typed is saved before its lines change.
    m_window.Orders->Header.finish();
    Line.finish();
    OrdersTab& orders = *m_window.Orders;
    const std::int64_t order = orders.CurrentOrder();
    if (order == 0 || orders.RefuseDeposited(ordertext::NoDetailDeposited))
        return;
    // The line carries its header's deposit and account.
    const TDbfTable& header = m_data->Table2;
    const std::string deposit = header.FieldByName("NODEPOT").AsString();
    const std::string account = header.FieldByName("NOCOMPTE").AsString();
    TDbfTable& t = lines();
    t.CheckBrowseMode();
    t.Append();
    try {
        t.FieldByName("NO_CDE").SetAsInteger(order);
        t.FieldByName("NODEPOT").SetAsString(deposit);
        t.FieldByName("NOCOMPTE").SetAsString(account);
        t.Post();
    } catch (...) {
        t.Cancel();
        throw;
    }
    t.Edit();
    m_newLine = true;
    m_openedReference.clear();
    Line.begin([this] { completeLine(); });
    setLineFields(true);
    DBEditRefere->setFocus(Qt::OtherFocusReason);
}

void OrderLines::OpenLine()
{
    m_window.Orders->Header.finish();
    Line.finish();
    TDbfTable& t = lines();
    if (!t.Active() || t.IsEmpty())
        return;
    if (m_window.Orders->RefuseDeposited(ordertext::NoDetailDeposited))
        return;
    try {
        t.Edit();
    } catch (const EDatabaseError& e) {
        if (!lockedElsewhere(e))
            throw;
        ui::dialogs().inform(QString::fromUtf8(linetext::LineLocked).arg(m_window.Orders->CurrentOrder()));
        return;
    }
    m_newLine = false;
    m_openedReference = t.FieldByName("REFERE").AsString();
    Line.begin([this] { completeLine(); });
    setLineFields(true);
    DBEditRefere->setFocus(Qt::OtherFocusReason);
}

void OrderLines::DeleteLine()
{
    m_window.Orders->Header.finish();
    Line.finish();
    TDbfTable& t = lines();
    if (!t.Active() || t.IsEmpty())
        return;
    if (m_window.Orders->RefuseDeposited(ordertext::NoDeleteDeposited))
        return;
    try {
        t.Delete();
    } catch (const EDatabaseError& e) {
        if (!lockedElsewhere(e))
            throw;
        ui::dialogs().inform(QString::fromUtf8(linetext::LineLocked).arg(m_window.Orders->CurrentOrder()));
        return;
    }
    UpdateTotal();
    DBGrid3->setFocus(Qt::OtherFocusReason);
}

// The order is over: its total written again, the order ended, the
// subscriber's last order shown, the focus back on the subscribers.
void OrderLines::LeaveLines()
{
    Line.finish();
    UpdateTotal();
    OrdersTab& orders = *m_window.Orders;
    orders.FinishOrder();
    TDbfTable& header = m_data->Table2;
    if (header.Active() && !header.IsEmpty())
        header.Last();
    m_window.PageControl1->setPageEnabled(QStringLiteral("TabSheet2"), true);
    m_window.PageControl1->setActivePage(QStringLiteral("TabSheet2"));
    m_window.DBGrid1->setFocus(Qt::OtherFocusReason);
}

// 1-2. The code typed, on 4 digits behind the account's 4; 3. the products
// window until a product has that reference; 4. the first issue of the
// subscriber's current subscription.
void OrderLines::REFEREExit()
{
    if (!Line.typing())
        return;
    TDbfTable& t = Line.record();
    const std::string typed = t.FieldByName("REFERE").AsString();
    const std::string reference = reference::ProductReference(m_window.SVGNOCOMPTE, typed);
    if (reference != typed)
        t.FieldByName("REFERE").SetAsString(reference);
    if (!pickProduct()) {
        if (m_newLine) {
            // Nothing but an unknown code was typed: the line goes.
            t.Cancel();
            t.Delete();
            Line.end();
            setLineFields(false);
            UpdateTotal();
            ui::dialogs().inform(QString::fromUtf8(linetext::LineDropped));
            DBGrid3->setFocus(Qt::OtherFocusReason);
        } else {
            Line.record().FieldByName("REFERE").SetAsString(m_openedReference);
            ui::dialogs().inform(
                QString::fromUtf8(linetext::ReferenceKept).arg(QString::fromStdString(m_openedReference)));
            DBEditNumero->setFocus(Qt::OtherFocusReason);
        }
        return;
    }
    const TDbfTable& subscriber = m_data->Table1;
    const TDbfTable& prices = m_data->Table10;
    const bool hasTable = prices.Active() && !prices.IsEmpty();
    const std::string issue = DefaultIssue(subscriber.FieldByName("DERNUSERVI").AsInteger(),
                                           hasTable ? prices.FieldByName("NBNUMERO").AsInteger() : 0, hasTable,
                                           subscriber.FieldByName("PRENUSERVI").AsInteger());
    if (!issue.empty())
        Line.record().FieldByName("NUMERO").SetAsString(issue);
}

bool OrderLines::pickProduct()
{
    auto known = [this] { return !Line.record().FieldByName("Descriptif").AsString().empty(); };
    int cancels = 0;
    while (!known()) {
        if (!m_products)
            return false;
        if (m_products->isVisible() && !m_products->isShowingModal())
            m_products->hide();
        m_products->PrepareSelection();
        if (m_products->ShowModal() == ui::mrOk)
            cancels = 0;
        else if (++cancels == 2 && !known())
            return false;
    }
    return true;
}

// The issue left ends the line; the lines grid comes back on the last line.
void OrderLines::NUMEROExit()
{
    if (!Line.typing())
        return;
    Line.finish();
    TDbfTable& t = lines();
    if (t.Active() && !t.IsEmpty())
        t.Last();
    DBGrid3->setFocus(Qt::OtherFocusReason);
}

// However the line ends: stored on its own record (a new line left without
// any reference is removed: nothing was typed into it), the total written
// again, the cursor back on the line.
void OrderLines::completeLine()
{
    TDbfTable& t = Line.record();
    t.CheckBrowseMode();
    const bool empty = m_newLine && t.FieldByName("REFERE").AsString().empty();
    const DataSet::Bookmark mark = t.GetBookmark();
    if (empty)
        t.Delete();
    setLineFields(false);
    UpdateTotal();
    if (!empty && t.Active() && !t.IsEmpty() && t.GetBookmark() != mark) {
        // The total's write sets the lines' filter again; back on the line
        // when it is still among them.
        t.GotoBookmark(mark);
        if (!t.RecordAccepted())
            t.First();
    }
}

void OrderLines::UpdateTotal()
{
    OrdersTab& orders = *m_window.Orders;
    const std::int64_t order = orders.CurrentOrder();
    if (order == 0)
        return;
    orders.WriteTotal(order, OrderTotal(lines(), m_data->Table6, order));
}

} // namespace korbal::entry
