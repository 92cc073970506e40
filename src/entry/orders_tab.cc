#include "entry/orders_tab.h"

#include "entry/maj_commande.h"
#include "entry/order_lines.h"
#include "model/data_module.h"
#include "model/numbering.h"
#include "reference/compte_tiers.h"
#include "storage/dbf_date.h"
#include "ui/application.h"
#include "ui/db_controls.h"
#include "ui/db_grid.h"
#include "ui/dialogs.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace korbal::entry {

namespace {

const QString OrdersPage = QStringLiteral("TabSheet2");
const QString LinesPage = QStringLiteral("TabSheet5");

std::string trimmedText(std::string_view s)
{
    const std::size_t first = s.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return std::string(s.substr(first, s.find_last_not_of(' ') - first + 1));
}

//! Whether an error of the engine is another workstation holding the record.
bool lockedElsewhere(const EDatabaseError& e)
{
    return std::string_view(e.what()) == dbmsg::RecordLocked;
}

//! A header field: its label and whether the operator types into it.
struct HeaderField {
    const char* field;
    const char* label;
    bool typed;
};
const HeaderField HeaderFields[] = {
    {"NO_CLI", "N° CLient :", false},  {"NUM_CHQ", "N° Chèque :", true},   {"HORSPLAC", "Hors Place :", true},
    {"LIBELLE", "Libellé :", true},    {"TIERS", "Tiers :", true},          {"MONTANT", "Montant :", false},
    {"DATE_CDE", "Date Cde :", false}, {"NOCOMPTE", "N° de Compte et Dépôt :", false},
    {"NODEPOT", "", false},            {"Societe", "", false},              {"Destinataire", "", false},
    {"Tadr1", "", false},              {"Tadr2", "", false},                {"DATE_EXP", "Date Exp :", false},
};

} // namespace

std::string StoredChequeNumber(std::string_view typed)
{
    const std::string text = trimmedText(typed);
    if (text == "C")
        return "CREDIT";
    if (text == "N")
        return "NONRECU";
    return std::string(typed);
}

InvoiceKind InvoiceFor(std::string_view chequeNumber)
{
    return trimmedText(chequeNumber).empty() ? InvoiceKind::Due : InvoiceKind::Paid;
}

StoredOrder ReadStoredOrder(const TDbfTable& headers, std::int64_t order)
{
    TDbfTable reader;
    reader.SetDatabaseName(headers.DatabaseName());
    reader.SetTableName(headers.TableName());
    reader.SetIndexFiles({"ENUMCDE.NDX"});
    reader.SetIndexName("ENUMCDE");
    reader.ReadOnly = true;
    reader.CodePageNumber = headers.CodePageNumber;
    reader.Open();
    StoredOrder out;
    out.found = order > 0 && reader.Find(std::to_string(order), true, false);
    out.deposited = out.found && !reader.FieldByName("DATE_DEP").IsNull();
    if (out.found)
        out.chequeNumber = reader.FieldByName("NUM_CHQ").AsString();
    reader.Close();
    return out;
}

OrdersTab::OrdersTab(TMajCommande& window, QWidget* page) : m_window(window)
{
    auto* layout = new QHBoxLayout(page);
    auto* tools = new QVBoxLayout;
    auto addButton = [&](const char* name, const char* caption) {
        auto* b = new QPushButton(QString::fromUtf8(caption), page);
        ui::Form::nameControl(b, QString::fromUtf8(name));
        b->setFocusPolicy(Qt::NoFocus);
        tools->addWidget(b);
        return b;
    };
    Button2 = addButton("Button2", "Facture");
    QObject::connect(Button2, &QPushButton::clicked, Button2, [this] { ui::guarded([this] { FactureClick(); }); });
    Button3 = addButton("Button3", "Rembourser");
    QObject::connect(Button3, &QPushButton::clicked, Button3, [this] { ui::guarded([this] { RembourserClick(); }); });
    tools->addStretch(1);
    layout->addLayout(tools);

    DBGrid2 = new ui::DBGrid(page);
    ui::Form::nameControl(DBGrid2, QStringLiteral("DBGrid2"), QString::fromUtf8("Commandes"));
    DBGrid2->setGridReadOnly(true);
    DBGrid2->setColumns({{"NO_CDE", QString::fromUtf8("N° Commande"), 90, true}});
    DBGrid2->setMaximumWidth(160);
    layout->addWidget(DBGrid2);

    GroupBox1 = new QGroupBox(page);
    ui::Form::nameControl(GroupBox1, QStringLiteral("GroupBox1"));
    auto* grid = new QGridLayout(GroupBox1);
    int row = 0;
    for (const HeaderField& f : HeaderFields) {
        auto* e = new ui::DBEdit(GroupBox1);
        ui::Form::nameControl(e, QStringLiteral("DBEdit") + QString::fromUtf8(f.field), QString::fromUtf8(f.label));
        e->setDataField(f.field);
        if (f.typed) {
            e->setCharCase(ui::CharCase::Upper);
        } else {
            e->setReadOnlyField(true);
            e->setFocusPolicy(Qt::NoFocus);
        }
        if (*f.label) {
            auto* caption = new QLabel(QString::fromUtf8(f.label), GroupBox1);
            caption->setBuddy(e);
            grid->addWidget(caption, row, 0);
        }
        grid->addWidget(e, row++, 1);
        m_edits.add(f.field, e);
    }
    grid->setRowStretch(row, 1);
    layout->addWidget(GroupBox1, 1);

    // "O" or "N" only reach the record; another letter stays on the screen
    // until the field is left, and is refused there.
    edit("HORSPLAC")->setMaxLength(1);
    edit("HORSPLAC")->Accepts = [](const QString& text) {
        return text == QLatin1String("O") || text == QLatin1String("N");
    };
    edit("TIERS")->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit("TIERS")));
    edit("TIERS")->setHint(QString::fromUtf8("N° du tiers payeur (F1 : liste des tiers)"));
    edit("NUM_CHQ")->setHint(QString::fromUtf8("C : crédit, N : non reçu, vide : facture payable à réception"));
    QWidget* order[] = {edit("NUM_CHQ"), edit("HORSPLAC"), edit("LIBELLE"), edit("TIERS")};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);

    m_window.onKeyDown(DBGrid2, [this](int key, Qt::KeyboardModifiers) {
        switch (key) {
        case Qt::Key_Insert: CreateOrder(); return true;
        case Qt::Key_Return:
        case Qt::Key_Enter: OpenOrder(false); return true;
        case Qt::Key_Delete: DeleteOrder(); return true;
        case Qt::Key_Escape: LeaveOrders(); return true;
        default: return false;
        }
    });
    DBGrid2->OnCellClick = [this](int) { OpenOrder(true); };
    m_window.onExit(edit("NUM_CHQ"), [this] { NUM_CHQExit(); });
    m_window.onExit(edit("HORSPLAC"), [this] { HORSPLACExit(); });
    m_window.onExit(edit("TIERS"), [this] { TIERSExit(); });
    m_window.onKeyDown(edit("TIERS"), [this](int key, Qt::KeyboardModifiers) {
        if (key != Qt::Key_F1)
            return false;
        PickPayer();
        return true;
    });
    // Another tab shown ends what was being entered on the tabs left.
    m_pageChange = QObject::connect(m_window.PageControl1, &QTabWidget::currentChanged, page,
                                    [this] { ui::guarded([this] { pageChanged(); }); });
    setHeaderFields(false);
}

OrdersTab::~OrdersTab()
{
    QObject::disconnect(m_pageChange);
}

void OrdersTab::Connect(model::TBaseDeDonnes& data)
{
    m_data = &data;
    Header.watch(data.Table2);
    DBGrid2->setDataSource(&data.DataSource2);
    m_edits.bind(&data.DataSource2);
}

TDbfTable& OrdersTab::headers() const
{
    if (!m_data)
        throw std::logic_error("the orders tab is not connected to the data module");
    return m_data->Table2;
}

void OrdersTab::setHeaderFields(bool enabled)
{
    GroupBox1->setEnabled(enabled);
}

std::int64_t OrdersTab::CurrentOrder() const
{
    const TDbfTable& t = headers();
    if (!t.Active() || t.IsEmpty())
        return 0;
    return t.FieldByName("NO_CDE").AsInteger();
}

bool OrdersTab::RefuseDeposited(const char* refusal) const
{
    const std::int64_t order = CurrentOrder();
    const StoredOrder stored = ReadStoredOrder(headers(), order);
    if (!stored.found) {
        ui::dialogs().inform(QString::fromUtf8(ordertext::OrderGone).arg(order));
        return true;
    }
    if (stored.deposited) {
        ui::dialogs().inform(QString::fromUtf8(refusal));
        return true;
    }
    return false;
}

void OrdersTab::pageChanged()
{
    const QString page = m_window.PageControl1->activePage();
    if (!m_window.Lines)
        return; // still being built
    if (page != LinesPage) {
        m_window.Lines->Line.finish();
        m_window.PageControl1->setPageEnabled(LinesPage, false);
    }
    if (page != OrdersPage)
        Header.finish();
    if (page != OrdersPage && page != LinesPage && m_inOrder)
        m_window.Entry.finish();
}

// ---------------------------------------------------------------------------
// Orders grid

void OrdersTab::ShowOrders()
{
    m_window.Entry.finish();
    m_window.PageControl1->setPageEnabled(OrdersPage, true);
    m_window.PageControl1->setActivePage(OrdersPage);
    TDbfTable& t = headers();
    if (t.Active() && !t.IsEmpty())
        t.Last();
    DBGrid2->setFocus(Qt::OtherFocusReason);
}

// 1. The next number over the whole dossier (deleted orders included),
// under the append lock; 2-3. the header of the current subscriber with its
// defaults, stored at once and opened for entry on the cheque number.
void OrdersTab::CreateOrder()
{
    m_window.Entry.finish();
    TDbfTable& subscribers = m_data->Table1;
    TDbfTable& t = headers();
    if (!subscribers.Active() || subscribers.IsEmpty()) {
        ui::dialogs().inform(QString::fromUtf8(ordertext::NoSubscriber));
        return;
    }
    if (m_window.SVGNOCOMPTE.empty()) {
        ui::dialogs().inform(QString::fromUtf8(ordertext::NoAccount));
        return;
    }
    const std::string subscriber = subscribers.FieldByName("NOABO").AsString();
    const std::string name = subscribers.FieldByName("ADR02").AsString();
    const std::int64_t number = model::AppendNumbered(t, "NO_CDE", "ENUMCDE.NDX", [&](TDbfTable& h) {
        h.FieldByName("NO_CLI").SetAsString(subscriber);
        h.FieldByName("LIBELLE").SetAsString(name);
        h.FieldByName("DATE_CDE").SetAsDate(dbfdate::today());
        h.FieldByName("HORSPLAC").SetAsString("N");
        h.FieldByName("NODEPOT").SetAsString(m_window.SVGNODEPOT);
        h.FieldByName("NOCOMPTE").SetAsString(m_window.SVGNOCOMPTE);
    });
    m_window.SVGNOCDE = std::to_string(number);
    // Nobody else knows the new number yet: the lock is granted.
    t.Edit();
    beginOrder();
}

bool OrdersTab::takeCurrentHeader(const char* refusal)
{
    m_window.Entry.finish();
    TDbfTable& t = headers();
    if (!t.Active() || t.IsEmpty())
        return false;
    t.CheckBrowseMode();
    if (!t.FieldByName("DATE_DEP").IsNull()) {
        ui::dialogs().inform(QString::fromUtf8(refusal));
        return false;
    }
    return lockHeader(refusal);
}

// A deposited order is refused with nothing changed; another one is locked,
// becomes the current order and opens on the cheque number.
void OrdersTab::OpenOrder(bool clicked)
{
    if (!takeCurrentHeader(ordertext::NoChangeDeposited))
        return;
    TDbfTable& t = headers();
    m_window.SVGNOCDE = t.FieldByName("NO_CDE").AsString();
    // The total as the lines on disk make it, should a deletion or another
    // program have left it behind; saved with the header.
    const std::int64_t order = t.FieldByName("NO_CDE").AsInteger();
    const double total = std::round(OrderTotal(m_data->Table3, m_data->Table6, order) * 100) / 100;
    if (std::fabs(t.FieldByName("MONTANT").AsFloat() - total) >= 0.005)
        t.FieldByName("MONTANT").SetAsFloat(total);
    // A click shows no payer as an empty field, not as 0.
    if (clicked && t.FieldByName("TIERS").AsInteger() == 0)
        t.FieldByName("TIERS").Clear();
    beginOrder();
}

// The lines first, then the header, with no question. A line that another
// workstation holds stops the deletion: the header stays with the total of
// the lines left.
void OrdersTab::DeleteOrder()
{
    if (!takeCurrentHeader(ordertext::NoDeleteDeposited))
        return;
    TDbfTable& t = headers();
    const std::int64_t order = t.FieldByName("NO_CDE").AsInteger();
    TDbfTable& lines = m_data->Table3;
    try {
        lines.First();
        while (!lines.IsEmpty())
            lines.Delete();
    } catch (const EDatabaseError& e) {
        if (!lockedElsewhere(e)) {
            t.Cancel();
            throw;
        }
        t.FieldByName("MONTANT").SetAsFloat(OrderTotal(lines, m_data->Table6, order));
        t.Post();
        ui::dialogs().inform(QString::fromUtf8(ordertext::DeleteIncomplete).arg(order));
        return;
    }
    t.Delete();
    if (m_window.SVGNOCDE == std::to_string(order))
        m_window.SVGNOCDE.clear();
    DBGrid2->setFocus(Qt::OtherFocusReason);
}

// Back on the subscriber, found again by number.
void OrdersTab::LeaveOrders()
{
    FinishOrder();
    TDbfTable& subscribers = m_data->Table1;
    if (subscribers.Active() && !subscribers.IsEmpty()) {
        const std::string number = subscribers.FieldByName("NOABO").AsString();
        if (subscribers.IndexName() != "NUMERO")
            subscribers.SetIndexName("NUMERO");
        subscribers.Find(number, true, true);
    }
    m_window.DBGrid1->setFocus(Qt::OtherFocusReason);
}

bool OrdersTab::lockHeader(const char* depositedRefusal)
{
    TDbfTable& t = headers();
    const std::string number = t.FieldByName("NO_CDE").AsString();
    try {
        t.Edit();
    } catch (const EDatabaseError& e) {
        if (!lockedElsewhere(e))
            throw;
        ui::dialogs().inform(QString::fromUtf8(ordertext::OrderLocked).arg(QString::fromStdString(number)));
        return false;
    }
    // Read again under the lock: another workstation may have deleted or
    // deposited the order since the grid showed it.
    if (t.IsDeleted()) {
        t.Cancel();
        ui::dialogs().inform(QString::fromUtf8(ordertext::OrderGone).arg(QString::fromStdString(number)));
        return false;
    }
    if (!t.FieldByName("DATE_DEP").IsNull()) {
        t.Cancel();
        ui::dialogs().inform(QString::fromUtf8(depositedRefusal));
        return false;
    }
    return true;
}

void OrdersTab::beginOrder()
{
    m_window.Entry.begin([this] { CompleteOrder(); });
    m_inOrder = true;
    Header.begin([this] { completeHeader(); });
    setHeaderFields(true);
    edit("NUM_CHQ")->setFocus(Qt::OtherFocusReason);
}

void OrdersTab::FinishOrder()
{
    if (m_inOrder)
        m_window.Entry.finish();
}

// However the order ends (its lines left, another subscriber, another tab,
// the window or the dossier closed): its line, then its header, saved on
// their own records.
void OrdersTab::CompleteOrder()
{
    m_window.Lines->Line.finish();
    Header.finish();
    m_inOrder = false;
    setHeaderFields(false);
    if (m_window.PageControl1->activePage() == LinesPage)
        m_window.PageControl1->setActivePage(OrdersPage);
    m_window.PageControl1->setPageEnabled(LinesPage, false);
}

void OrdersTab::completeHeader()
{
    TDbfTable& t = Header.record();
    if (t.State() == DataSetState::dsEdit) {
        const std::string cheque = t.FieldByName("NUM_CHQ").AsString();
        const std::string stored = StoredChequeNumber(cheque);
        if (stored != cheque)
            t.FieldByName("NUM_CHQ").SetAsString(stored);
    }
    t.CheckBrowseMode();
    setHeaderFields(false);
}

// ---------------------------------------------------------------------------
// Header fields

void OrdersTab::NUM_CHQExit()
{
    if (!Header.typing())
        return;
    TDbfTable& t = Header.record();
    const std::string cheque = t.FieldByName("NUM_CHQ").AsString();
    const std::string stored = StoredChequeNumber(cheque);
    if (stored != cheque) {
        t.Edit();
        t.FieldByName("NUM_CHQ").SetAsString(stored);
    }
}

void OrdersTab::HORSPLACExit()
{
    if (!Header.typing())
        return;
    const QString text = edit("HORSPLAC")->text();
    if (text != QLatin1String("O") && text != QLatin1String("N")) {
        ui::dialogs().inform(QString::fromUtf8(ordertext::HorsPlace));
        edit("HORSPLAC")->setFocus(Qt::OtherFocusReason);
        return;
    }
    edit("LIBELLE")->setFocus(Qt::OtherFocusReason);
}

// The last header field: an unknown payer is picked in the payer window,
// then the header is saved and the lines come.
void OrdersTab::TIERSExit()
{
    if (!Header.typing())
        return;
    m_window.TTiers = true;
    TDbfTable& t = Header.record();
    if (t.FieldByName("TIERS").AsInteger() > 0 && t.FieldByName("Tadr1").AsString().empty())
        PickPayer();
    Header.finish();
    m_window.Lines->ShowLines();
}

// The payer window in selection mode: the payer picked goes into the
// order's TIERS (TTiers set); cancelling leaves the number as typed.
void OrdersTab::PickPayer()
{
    m_window.TTiers = true;
    if (!m_payers || !Header.typing())
        return;
    if (m_payers->isVisible() && !m_payers->isShowingModal())
        m_payers->hide();
    m_payers->PrepareSelection();
    m_payers->ShowModal();
}

// The refund of the order being entered: marked "RMBT" and dated today,
// saved at once, then its refund title.
void OrdersTab::RembourserClick()
{
    if (!Header.active()) {
        ui::dialogs().inform(QString::fromUtf8(ordertext::OpenFirst));
        return;
    }
    TDbfTable& t = Header.record();
    t.Edit();
    t.FieldByName("NUM_CHQ").SetAsString("RMBT");
    t.FieldByName("DATE_CDE").SetAsDate(dbfdate::today());
    saveHeaderAndGoOn();
    m_window.Menu->open("TReportRemboursement");
}

void OrdersTab::saveHeaderAndGoOn()
{
    TDbfTable& t = Header.record();
    t.Post();
    // The entry goes on: the header is ours again.
    try {
        t.Edit();
    } catch (const EDatabaseError& e) {
        if (!lockedElsewhere(e))
            throw;
        Header.end();
        setHeaderFields(false);
    }
}

// The invoice prints the order as stored: the header being typed is saved
// first (its cheque number as stored), so that it prints what the screen
// shows; which invoice follows from that stored cheque number.
void OrdersTab::FactureClick()
{
    if (Header.typing()) {
        TDbfTable& t = Header.record();
        if (t.State() == DataSetState::dsEdit) {
            const std::string cheque = t.FieldByName("NUM_CHQ").AsString();
            const std::string stored = StoredChequeNumber(cheque);
            if (stored != cheque)
                t.FieldByName("NUM_CHQ").SetAsString(stored);
            saveHeaderAndGoOn();
        }
    }
    std::string cheque;
    const std::string& current = m_window.SVGNOCDE;
    if (!current.empty() && current.size() < 10 &&
        std::all_of(current.begin(), current.end(), [](char c) { return c >= '0' && c <= '9'; }))
        cheque = ReadStoredOrder(headers(), std::stoll(current)).chequeNumber;
    m_window.Menu->open(InvoiceFor(cheque) == InvoiceKind::Paid ? "TReportFacturePayeeTiers"
                                                                 : "TReportFactureDueTiers");
}

// ---------------------------------------------------------------------------
// Total

void OrdersTab::WriteTotal(std::int64_t order, double total)
{
    TDbfTable& t = headers();
    if (CurrentOrder() != order)
        throw std::logic_error("the order total goes to another header than the current one");
    total = std::round(total * 100) / 100;
    Field& amount = t.FieldByName("MONTANT");
    if (t.State() != DataSetState::dsBrowse) {
        amount.SetAsFloat(total);
        return;
    }
    try {
        t.Edit();
    } catch (const EDatabaseError& e) {
        if (!lockedElsewhere(e))
            throw;
        ui::dialogs().inform(QString::fromUtf8(linetext::TotalLocked).arg(order));
        return;
    }
    // Read again under the lock: a deposited order is never written, and a
    // right total is left as it is.
    if (!t.FieldByName("DATE_DEP").IsNull() || std::fabs(amount.AsFloat() - total) < 0.005) {
        t.Cancel();
        return;
    }
    amount.SetAsFloat(total);
    t.Post();
}

} // namespace korbal::entry
