#include "entry/maj_commande.h"

#include "entry/direct_debit_tab.h"
#include "entry/journal.h"
#include "entry/order_lines.h"
#include "entry/orders_tab.h"
#include "entry/renewal.h"
#include "entry/status_keys.h"
#include "entry/subscription_tab.h"

#include "model/catalogue.h"
#include "model/data_module.h"
#include "model/numbering.h"
#include "reference/postal_lookups.h"
#include "storage/dbf_date.h"
#include "ui/application.h"
#include "ui/dialogs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QRegularExpressionValidator>
#include <QStatusBar>
#include <QVBoxLayout>

#include <charconv>

namespace korbal::entry {

namespace {

//! Shows a look-up modally; one shown on its own is taken over first.
int showPicker(ui::Form& picker)
{
    if (picker.isVisible() && !picker.isShowingModal())
        picker.hide();
    return picker.ShowModal();
}

std::string trimRight(std::string s)
{
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& q) { return q.toStdString(); }

//! Width of a field of a dossier table, as the catalogue describes it.
int fieldWidth(const char* table, const char* field)
{
    return model::tableDef(table).field(field)->width;
}

//! A foreign destination's code: five digits from 99000 up.
bool foreignCode(const std::string& cp)
{
    return cp.size() == 5 && cp.find_first_not_of("0123456789") == std::string::npos && cp >= "99000";
}

//! Text of a value read from a table.
std::string valueText(const FieldValue& v)
{
    switch (v.kind) {
    case FieldValue::Kind::Text: return v.text;
    case FieldValue::Kind::Number: return std::to_string(std::int64_t(v.number));
    default: return {};
    }
}

} // namespace

StreetKey splitStreet(const std::string& street)
{
    StreetKey out;
    std::string word = trimRight(street);
    const std::size_t star = word.find('*');
    if (star != std::string::npos) {
        out.houseNumber = word.substr(0, star) + " ";
        word = trimRight(word.substr(star + 1, 32));
    }
    std::size_t blank = word.find(' ');
    if (blank != std::string::npos) {
        // Without "*" the first word is the house number, when it is one: a
        // street typed without number keeps no word of it in front.
        if (star == std::string::npos && word[0] >= '0' && word[0] <= '9')
            out.houseNumber = word.substr(0, blank) + " ";
        while (blank != std::string::npos) {
            word = trimRight(word.substr(blank + 1, 32));
            blank = word.find(' ');
        }
    }
    out.keyWord = word;
    return out;
}

TMajCommande::TMajCommande() : Form(QStringLiteral("TMajCommande"), QString::fromUtf8(majtext::Caption))
{
    auto* central = new QWidget(this);
    auto* outer = new QVBoxLayout(central);
    auto* body = new QHBoxLayout;
    outer->addLayout(body, 1);

    Panel1 = new QWidget(central);
    Form::nameControl(Panel1, QStringLiteral("Panel1"));
    buildSearchArea(Panel1);
    body->addWidget(Panel1, 1);

    PageControl1 = new ui::PageControl(central);
    Form::nameControl(PageControl1, QStringLiteral("PageControl1"));
    buildAddressTab(PageControl1->addPage(QStringLiteral("TabSheet1"), QStringLiteral("Ent:Adresse")));
    // The tabs of the orders, the subscription, the renewal and the direct
    // debits open by their keys only.
    for (auto [name, caption] : {std::pair{"TabSheet2", "F2:Commandes"}, std::pair{"TabSheet5", "Detail"},
                                 std::pair{"TabSheet3", "F4:Abonnement"}, std::pair{"TabSheet4", "F6:Réabonnement"},
                                 std::pair{"TabSheet6", "F8:Prélèvement"}}) {
        PageControl1->addPage(QString::fromUtf8(name), QString::fromUtf8(caption));
        PageControl1->setPageEnabled(QString::fromUtf8(name), false);
    }
    Subscription = std::make_unique<SubscriptionTab>(*this, PageControl1->page(QStringLiteral("TabSheet3")));
    Renewal = std::make_unique<RenewalTab>(*this, PageControl1->page(QStringLiteral("TabSheet4")));
    DirectDebit = std::make_unique<DirectDebitTab>(*this, PageControl1->page(QStringLiteral("TabSheet6")));
    Status = std::make_unique<StatusKeys>(*this);
    // Another tab shown while a subscription or a renewal is entered ends
    // that entry, as going to another subscriber does.
    PageControl1->OnChange = [this] {
        const QString page = PageControl1->activePage();
        if ((Subscription->entering() && page != QStringLiteral("TabSheet3"))
            || (Renewal->entering() && page != QStringLiteral("TabSheet4")))
            Entry.finish();
    };
    Orders = std::make_unique<OrdersTab>(*this, PageControl1->page(QStringLiteral("TabSheet2")));
    Lines = std::make_unique<OrderLines>(*this, PageControl1->page(QStringLiteral("TabSheet5")));
    body->addWidget(PageControl1, 1);

    // Captions above the panels of the status bar.
    const int widths[] = {140, 140, 60, 60, 60, 60, 60, 60};
    const char* captions[][2] = {{"REVUE", "Titre du magazine"},
                                 {"EDITEUR", "Nom de l'éditeur ou message lors de la saisie !"},
                                 {"N°", "Le numéro du magazine en cours"},
                                 {"Nb Adr.", "Cliquez ici pour calculer le nombre d'adresses !"},
                                 {"Abonnés", "Cliquez ici pour calculer le nombre d'abonnés !"},
                                 {"Gratuits", "Cliquez ici pour calculer le nombre de services gratuits !"},
                                 {"Prélèvemnt", "Cliquez ici pour calculer le nombre de prélèvements automatiques !"},
                                 {"Exempl.", ""}};
    std::vector<ui::StatusPanel> panels;
    for (int i = 0; i < 8; ++i)
        panels.push_back({widths[i], i >= 2 ? Qt::AlignHCenter : Qt::AlignLeft, QString::fromUtf8(captions[i][0]),
                          QString::fromUtf8(captions[i][1])});
    setCentralWidget(central);
    setStatusPanels(panels);
    Counters = std::make_unique<EntryCounters>(EntryCounters::Window{
        this, [this]() -> TDbfTable& { return table1(); }, [this] { return accountField("NOREV"); },
        [this] { Entry.finish(); }});

    Menu = std::make_unique<EntryMenu>(*this);
    Menu->setAction("Information", [this] { InformationMenu(); });
    // "Quitte" hides the window; closing saves the entry in progress first.
    Menu->setAction("Quitte", [this] { close(); });

    resize(1000, 640);
    OnShow = [this] { ShowAccount(); };
    // Closing the window (its close box) saves the entry in progress.
    OnCloseQuery = [this] { return finishPendingEntry(); };
}

TMajCommande::~TMajCommande() = default;

void TMajCommande::buildSearchArea(QWidget* parent)
{
    auto* layout = new QVBoxLayout(parent);
    auto* fields = new QGridLayout;
    auto addEdit = [&](const char* name, const char* label, int row, ui::CharCase charCase) {
        auto* caption = new QLabel(QString::fromUtf8(label), parent);
        auto* edit = new ui::Edit(parent);
        Form::nameControl(edit, QString::fromUtf8(name), QString::fromUtf8(label));
        edit->setCharCase(charCase);
        caption->setBuddy(edit);
        fields->addWidget(caption, row, 0);
        fields->addWidget(edit, row, 1);
        onKeyDown(edit, [this](int key, Qt::KeyboardModifiers) { return KeyCommand(key, false); });
        return edit;
    };
    Edit1 = addEdit("Edit1", "Par Nom", 0, ui::CharCase::Upper);
    Edit2 = addEdit("Edit2", "Par CP", 1, ui::CharCase::Upper);
    Edit3 = addEdit("Edit3", "Par Numéro", 2, ui::CharCase::Normal);
    Edit2->setHint(QStringLiteral("99 : adresses à l'étranger"));
    // The name searched is also the name of a new subscriber: no longer
    // than its long name can hold (the name field keeps its first 15).
    Edit1->setMaxLength(fieldWidth("ABONCPL.DBF", "NOMLONG"));
    Edit1->setHint(QString::fromUtf8("Nom cherché, et nom d'un nouvel abonné (%1 caractères au plus)")
                       .arg(fieldWidth("ABONCPL.DBF", "NOMLONG")));
    // A subscriber number: digits only, as many as the number holds.
    Edit3->setMaxLength(fieldWidth("ABONNES.DBF", "NOABO"));
    Edit3->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), Edit3));
    QObject::connect(Edit1, &QLineEdit::textChanged, Edit1, [this] { ui::guarded([this] { Edit1Change(); }); });
    QObject::connect(Edit2, &QLineEdit::textChanged, Edit2, [this] { ui::guarded([this] { Edit2Change(); }); });
    QObject::connect(Edit3, &QLineEdit::textChanged, Edit3, [this] { ui::guarded([this] { Edit3Change(); }); });

    Button1 = new QPushButton(QStringLiteral("&Recherche"), parent);
    Form::nameControl(Button1, QStringLiteral("Button1"));
    QObject::connect(Button1, &QPushButton::clicked, Button1, [this] { ui::guarded([this] { Button1Click(); }); });
    fields->addWidget(Button1, 3, 0);
    Label70 = new QLabel(parent);
    Form::nameControl(Label70, QStringLiteral("Label70"));
    Label70->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    fields->addWidget(Label70, 3, 1);
    layout->addLayout(fields);

    DBGrid1 = new ui::DBGrid(parent);
    Form::nameControl(DBGrid1, QStringLiteral("DBGrid1"));
    DBGrid1->setGridReadOnly(true);
    DBGrid1->setColumns({{"ADR02", QStringLiteral("Nom"), 140, true},
                         {"ADR03", QString::fromUtf8("Prénom"), 120, true},
                         {"ADR07", QStringLiteral("CP"), 60, true},
                         {"NOABO", QString::fromUtf8("Numéro"), 70, true}});
    DBGrid1->OnCellClick = [this](int) { OpenAddress(); };
    onKeyDown(DBGrid1, [this](int key, Qt::KeyboardModifiers) { return KeyCommand(key, true); });
    layout->addWidget(DBGrid1, 1);

    // Coming back to the search shows the address of the subscriber found.
    for (QWidget* w : {static_cast<QWidget*>(Edit1), static_cast<QWidget*>(Edit2), static_cast<QWidget*>(Edit3),
                       static_cast<QWidget*>(DBGrid1)})
        onEnter(w, [this] { PageControl1->setActivePage(QStringLiteral("TabSheet1")); });
}

QPushButton* TMajCommande::addToolButton(QWidget* page, QVBoxLayout* tools, const char* name, const char* caption,
                                         std::function<void()> click)
{
    auto* b = new QPushButton(QString::fromUtf8(caption), page);
    Form::nameControl(b, QString::fromUtf8(name));
    b->setFocusPolicy(Qt::NoFocus);
    if (click)
        QObject::connect(b, &QPushButton::clicked, b, [click] { ui::guarded(click); });
    else
        b->setEnabled(false);
    tools->addWidget(b);
    return b;
}

// The letter and the two confirmation e-mails stand on the tool columns of
// the address, subscription and renewal tabs; `suffix` keeps the names of
// each tab's buttons apart.
void TMajCommande::addMailTools(QWidget* page, QVBoxLayout* tools, const char* suffix)
{
    auto name = [suffix](const char* base) { return std::string(base) + suffix; };
    // The letter goes to the subscriber on the screen; its report window is
    // enabled, as the menu's, by the list of windows that exist.
    if (entryItemHasWindow("TReportCourrier")) {
        addToolButton(page, tools, name("BitBtnCourrier").c_str(), "Courrier", [this] {
            SVGNOABO = field("NOABO");
            Menu->open("TReportCourrier");
        });
    } else {
        QPushButton* letter = addToolButton(page, tools, name("BitBtnCourrier").c_str(), "Courrier", {});
        letter->setToolTip(QString::fromUtf8(entrymenutext::ComesLater));
        letter->setStatusTip(QString::fromUtf8(entrymenutext::ComesLater));
    }
    addToolButton(page, tools, name("BitBtnMailConf").c_str(), "Mail Conf.", [this] { MailConfClick(); });
    addToolButton(page, tools, name("BitBtnMailAuto").c_str(), "Mail Auto", [this] { MailAutoClick(); });
}

void TMajCommande::buildAddressTab(QWidget* page)
{
    auto* layout = new QHBoxLayout(page);
    auto* tools = new QVBoxLayout;
    addMailTools(page, tools, "");
    ButtonCodePostaux = addToolButton(page, tools, "BitBtnCodePostaux", "Code Postaux", [this] { CodePostauxClick(); });
    ButtonEtranger = addToolButton(page, tools, "BitBtnEtranger", "Etranger", [this] { EtrangerClick(); });
    ButtonFichierRue = addToolButton(page, tools, "BitBtnFichierRue", "Fichier Rue", [this] { FichierRueClick(); });
    tools->addStretch(1);
    layout->addLayout(tools);

    Panel10 = new QWidget(page);
    Form::nameControl(Panel10, QStringLiteral("Panel10"));
    auto* grid = new QGridLayout(Panel10);
    int row = 0;
    auto addField = [&](const char* name, const char* label, ui::CharCase charCase, const char* hint = nullptr) {
        auto* edit = new ui::DBEdit(Panel10);
        Form::nameControl(edit, QString::fromUtf8(name), QString::fromUtf8(label));
        edit->setCharCase(charCase);
        if (hint)
            edit->setHint(QString::fromUtf8(hint));
        if (*label) {
            auto* caption = new QLabel(QString::fromUtf8(label), Panel10);
            caption->setBuddy(edit);
            grid->addWidget(caption, row, 0);
        }
        grid->addWidget(edit, row++, 1, 1, 2);
        return edit;
    };
    const auto U = ui::CharCase::Upper;
    DBEdit76 = addField("DBEdit76", "Titre Nom et Prénom", U);
    DBEdit77 = addField("DBEdit77", "", U, "Nom de l'abonné (obligatoire)");
    DBEdit78 = addField("DBEdit78", "", U, "Prénom");
    DBEdit79 = addField("DBEdit79", "Société", U);
    DBEdit80 = addField("DBEdit80", "Complément Société", U);
    DBEdit81 = addField("DBEdit81", "Adresse @mail", ui::CharCase::Lower);
    DBEdit85 = addField("DBEdit85", "Code Postal et Ville", U);
    DBEdit84 = addField("DBEdit84", "Commune / Lieu Dit", U);
    DBEdit83 = addField("DBEdit83", "Rue", U);
    DBEdit82 = addField("DBEdit82", "Bat Esc.", U);
    Button12 = new QPushButton(QStringLiteral("C"), Panel10);
    Form::nameControl(Button12, QStringLiteral("Button12"));
    Button13 = new QPushButton(QStringLiteral("G"), Panel10);
    Form::nameControl(Button13, QStringLiteral("Button13"));
    Button13->setEnabled(false);
    grid->addWidget(Button12, row, 1);
    grid->addWidget(Button13, row++, 2);
    DBEdit86 = addField("DBEdit86", "", U, "Ville");
    grid->setRowStretch(row, 1);
    // The town line stands beside the postal code, as on an envelope.
    layout->addWidget(Panel10, 1);
    QObject::connect(Button12, &QPushButton::clicked, Button12, [this] { ui::guarded([this] { Button12Click(); }); });
    QObject::connect(Button13, &QPushButton::clicked, Button13, [this] { ui::guarded([this] { Button13Click(); }); });

    QWidget* order[] = {DBEdit76, DBEdit77, DBEdit78, DBEdit79, DBEdit80, DBEdit81, DBEdit85,
                        DBEdit84, DBEdit83, DBEdit82, Button12,  Button13,  DBEdit86};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);

    onExit(DBEdit78, [this] { DBEdit78Exit(); });
    onEnter(DBEdit85, [this] { DBEdit85Enter(); });
    onExit(DBEdit85, [this] { DBEdit85Exit(); });
    onExit(DBEdit84, [this] { DBEdit84Exit(); });
    onEnter(DBEdit83, [this] { DBEdit83Enter(); });
    onExit(DBEdit83, [this] { DBEdit83Exit(); });
    onExit(DBEdit82, [this] { DBEdit82Exit(); });
    setAddressPanel(false);
}

void TMajCommande::Connect(model::TBaseDeDonnes& module, reference::TCodePostaux& codePostaux,
                           reference::TTridis& tridis, reference::TETRANGER& etranger, DossierState* dossier)
{
    m_data = &module;
    m_codePostaux = &codePostaux;
    m_tridis = &tridis;
    m_etranger = &etranger;
    m_dossier = dossier;
    Entry.watch(module.Table1);
    Orders->Connect(module);
    Lines->Connect(module);
    codePostaux.SetEntryState(this);
    etranger.SetEntryState(this);
    tridis.PostalCode = [this] { return field("ADR07"); };
    DBGrid1->setDataSource(&module.DataSource1);
    for (ui::DBEdit* e : {DBEdit76, DBEdit77, DBEdit78, DBEdit81, DBEdit85, DBEdit84, DBEdit83, DBEdit82, DBEdit86})
        e->setDataSource(&module.DataSource1);
    DBEdit79->setDataSource(&module.DataSource9);
    DBEdit80->setDataSource(&module.DataSource9);
    const std::pair<ui::DBEdit*, const char*> fields[] = {
        {DBEdit76, "ADR01"}, {DBEdit77, "ADR02"}, {DBEdit78, "ADR03"}, {DBEdit79, "NOMLONG"},
        {DBEdit80, "NOMLONG2"}, {DBEdit81, "EMAIL"}, {DBEdit85, "ADR07"}, {DBEdit84, "ADR06"},
        {DBEdit83, "ADR05"}, {DBEdit82, "ADR04"}, {DBEdit86, "ADR08"}};
    for (auto [edit, name] : fields)
        edit->setDataField(name);
    Subscription->connect(module);
    Renewal->connect(module);
    DirectDebit->connect(module);
}

void TMajCommande::SetSubscriptionWindows(reference::TTarifsAbonnement& prices, reference::TCompteTiers& payers)
{
    m_prices = &prices;
    m_payers = &payers;
}

void TMajCommande::ConnectOrderWindows(reference::TCompteTiers& payers, reference::TMajProduits& products)
{
    Orders->SetPayerWindow(payers);
    Lines->SetProductWindow(products);
}

TDbfTable& TMajCommande::table1() const
{
    if (!m_data)
        throw std::logic_error("TMajCommande is not connected to the data module");
    return m_data->Table1;
}

TDbfTable& TMajCommande::table9() const
{
    if (!m_data)
        throw std::logic_error("TMajCommande is not connected to the data module");
    return m_data->Table9;
}

std::string TMajCommande::field(const char* name) const
{
    TDbfTable& t = table1();
    if (!t.Active() || (t.IsEmpty() && t.State() == DataSetState::dsBrowse))
        return {};
    return t.FieldByName(name).AsString();
}

void TMajCommande::setField(TDbfTable& table, const char* name, const std::string& value)
{
    if (table.State() == DataSetState::dsBrowse)
        table.Edit();
    table.FieldByName(name).SetAsString(value);
}

void TMajCommande::setAddressPanel(bool enabled)
{
    Panel10->setEnabled(enabled);
}

std::string TMajCommande::accountField(const char* name) const
{
    if (!m_data || !m_data->Table5.Active())
        return {};
    std::int64_t number = 0;
    const char* end = SVGNOCOMPTE.data() + SVGNOCOMPTE.size();
    const auto [at, ec] = std::from_chars(SVGNOCOMPTE.data(), end, number);
    if (SVGNOCOMPTE.empty() || ec != std::errc() || at != end)
        return {};
    return valueText(m_data->Table5.Lookup("NOCOMPTE", {FieldValue::Number(double(number))}, name));
}

bool TMajCommande::accountSelected() const
{
    return !accountField("NOCOMPTE").empty();
}

std::string TMajCommande::magazineName() const
{
    if (m_dossier && !m_dossier->SysDossier.empty())
        return m_dossier->SysDossier;
    return accountField("SOCIETEE");
}

void TMajCommande::ShowAccount()
{
    if (!m_data || !m_data->Table5.Active())
        return;
    // The account selected, whatever record the accounts window left the
    // table on; the account selection names it in the dossier state.
    setPanelText(0, q(magazineName()));
    setPanelText(1, q(accountField("DESTINAT")));
    setPanelText(2, q(accountField("NOREV")));
}

bool TMajCommande::finishPendingEntry()
{
    try {
        Entry.finish();
        return true;
    } catch (...) {
        ui::reportError(std::current_exception());
        return false;
    }
}

// ---------------------------------------------------------------------------
// Search

// A search moves the subscriber cursor: the entry in progress is saved
// first, on its own subscriber.
void TMajCommande::Edit1Change()
{
    Entry.finish();
    Label70->clear();
    TDbfTable& t = table1();
    if (!t.Active())
        return;
    if (t.IndexName() != "NOM")
        t.SetIndexName("NOM");
    t.Find(s(Edit1->text()), false, true);
}

void TMajCommande::Edit2Change()
{
    Entry.finish();
    Label70->clear();
    TDbfTable& t = table1();
    if (!t.Active())
        return;
    if (t.IndexName() != "NOMCP")
        t.SetIndexName("NOMCP");
    t.Find(s(Edit2->text() + Edit1->text()), false, true);
}

void TMajCommande::Edit3Change()
{
    Entry.finish();
    TDbfTable& t = table1();
    const std::string typed = s(Edit3->text().trimmed());
    // An emptied box is no search: nothing to report missing.
    if (!t.Active() || typed.empty()) {
        Label70->clear();
        return;
    }
    if (t.IndexName() != "NUMERO")
        t.SetIndexName("NUMERO");
    t.Find(typed, true, true);
    const bool same = !t.IsEmpty() && t.FieldByName("NOABO").AsString() == typed;
    Label70->setText(same ? QString() : QString::fromUtf8(majtext::NumberMissing));
}

void TMajCommande::Button1Click()
{
    for (const char* page : {"TabSheet2", "TabSheet5", "TabSheet3", "TabSheet4", "TabSheet6"})
        PageControl1->setPageEnabled(QString::fromUtf8(page), false);
    Edit1->setFocus(Qt::OtherFocusReason);
}

bool TMajCommande::KeyCommand(int key, bool inGrid)
{
    switch (key) {
    case Qt::Key_Insert: Insertion(); return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // In a search box too: the subscriber found is the one opened, but
        // never the nearest one of a number that does not exist.
        if (!inGrid && !Label70->text().isEmpty())
            return true;
        OpenAddress();
        return true;
    case Qt::Key_F1: InformationKeys(); return true;
    case Qt::Key_F2: Orders->ShowOrders(); return true;
    case Qt::Key_F4: Subscription->start(); return true;
    case Qt::Key_F6: Renewal->start(); return true;
    case Qt::Key_F8: DirectDebit->start(); return true;
    case Qt::Key_F9:
    case Qt::Key_F10:
    case Qt::Key_F11:
    case Qt::Key_F12: return Status->run(key);
    case Qt::Key_Delete:
        // In a search box the key deletes what is typed.
        if (!inGrid)
            return false;
        return Status->run(key);
    default: return false;
    }
}

// The orders, subscription, renewal and status windows are not there yet:
// their keys say so instead of doing nothing.
void TMajCommande::comingLater(const QString& line)
{
    ui::dialogs().inform(QString::fromUtf8(majtext::ComingLater).arg(line));
}

void TMajCommande::InformationKeys()
{
    ui::dialogs().inform(QString::fromUtf8(majtext::KeysInformation));
}

void TMajCommande::InformationMenu()
{
    ui::dialogs().inform(QString::fromUtf8(majtext::MenuInformation));
}

// ---------------------------------------------------------------------------
// Opening and creating

void TMajCommande::OpenAddress()
{
    // An entry in progress ends first, on its own subscriber.
    Entry.finish();
    TDbfTable& t1 = table1();
    if (!t1.Active() || t1.IsEmpty())
        return;
    t1.CheckBrowseMode();
    // The subscriber is taken before anything changes: one that another
    // workstation is editing is refused with nothing enabled or appended.
    if (!takeSubscriber(*this))
        return;
    setAddressPanel(true);
    PageControl1->setActivePage(QStringLiteral("TabSheet1"));
    MajAdresse = "M";
    Entry.begin([this] { CompleteAddress(); });
    Button13->setEnabled(!field("ADR03").empty());
    DBEdit76->setFocus(Qt::OtherFocusReason);
}

void TMajCommande::Insertion()
{
    // An entry in progress ends first, on its own subscriber.
    Entry.finish();
    TDbfTable& t1 = table1();
    TDbfTable& t9 = table9();
    if (!t1.Active())
        return;
    t1.CheckBrowseMode();
    t9.CheckBrowseMode();
    // A new subscriber is served from the next issue of the account
    // selected: without one there is no first issue to give.
    if (!accountSelected()) {
        ui::dialogs().inform(QString::fromUtf8(majtext::NoAccount));
        return;
    }
    MajAdresse = "I";
    if (t1.IndexName() != "NUMERO")
        t1.SetIndexName("NUMERO");

    // The next number over every subscriber, deleted ones included, taken
    // under the file's append lock.
    const std::string name = s(Edit1->text());
    const std::int64_t number = model::AppendNumbered(t1, "NOABO", "NUMERO.NDX", [&](TDbfTable& t) {
        t.FieldByName("ADR02").SetAsString(name);
        t.FieldByName("ADR07").SetAsString(s(Edit2->text()));
    });
    SVGNOABO = std::to_string(number);
    const std::string saved = t1.FieldByName("ADR02").AsString();
    setAddressPanel(true);

    t9.Append();
    t9.FieldByName("NOABO").SetAsInteger(number);
    // A name longer than the name field is kept whole as the long name.
    if (saved != trimRight(name))
        t9.FieldByName("NOMLONG").SetAsString(name);
    t9.Post();

    PageControl1->setActivePage(QStringLiteral("TabSheet1"));
    t1.Edit();
    t9.Edit();
    Entry.begin([this] { CompleteAddress(); });
    Button13->setEnabled(false);
    // The postal code carried from "Par CP" fills the town line as a code
    // typed in the field does.
    if (!field("ADR07").empty()) {
        SVGCP.clear();
        applyPostalCode();
    }
    DBEdit76->setFocus(Qt::OtherFocusReason);
}

// ---------------------------------------------------------------------------
// Address fields

void TMajCommande::DBEdit78Exit()
{
    Button13->setEnabled(!trimRight(field("ADR03")).empty());
}

void TMajCommande::DBEdit85Enter()
{
    SVGCP = field("ADR07");
}

void TMajCommande::DBEdit85Exit()
{
    if (Entry.typing())
        applyPostalCode();
}

void TMajCommande::applyPostalCode()
{
    TDbfTable& t1 = Entry.record();
    const std::string cp = field("ADR07");
    const bool changed = cp != SVGCP;
    // 1. A new code puts its distributing office in the town line; a code
    // no table knows opens the postal-code picker near it.
    if (changed && !cp.empty() && cp != "99" && !foreignCode(cp)) {
        m_codePostaux->OpenTable("CP");
        TDbfTable& c = m_codePostaux->DbfTable1;
        if (c.Find(cp, true, false)) {
            setField(t1, "ADR08", c.FieldByName("BUREAU").AsString());
        } else {
            m_codePostaux->OpenTable("CPLOC");
            m_codePostaux->DbfTable1.Find(cp, false, true);
            askCodePostaux();
        }
    }
    // 2. A foreign code takes the destination's name; an unknown one opens
    // the country picker.
    if (foreignCode(cp)) {
        m_etranger->OpenTable("CP207");
        TDbfTable& e = m_etranger->DbfTable1;
        if (e.Find(cp, true, false)) {
            setField(t1, "ADR08", e.FieldByName("NOM_BUR").AsString());
        } else if (changed) {
            e.Find(cp, false, true);
            if (showPicker(*m_etranger) == ui::mrOk) {
                setField(t1, "ADR07", RCP);
                setField(t1, "ADR08", RCommune);
            }
        }
        m_etranger->CloseTable();
    }
    // 3. "99" alone: the operator picks the country.
    if (cp == "99") {
        m_etranger->OpenTable("CP207");
        if (showPicker(*m_etranger) == ui::mrOk) {
            setField(t1, "ADR07", RCP);
            setField(t1, "ADR08", RCommune);
        }
        m_etranger->CloseTable();
    }
    // 4. No code: look the locality up, else let the operator pick.
    if (cp.empty()) {
        m_codePostaux->OpenTable("CPLOC");
        TDbfTable& c = m_codePostaux->DbfTable1;
        if (c.Find(cp + field("ADR06"), true, true))
            applyLocality();
        else
            askCodePostaux();
    }
    // 5. The reference table is open only for the look-up.
    m_codePostaux->CloseTable();
}

void TMajCommande::DBEdit84Exit()
{
    if (!Entry.typing())
        return;
    const std::string locality = field("ADR06");
    const std::string cp = field("ADR07");
    if (!locality.empty() && cp < "99000") {
        m_codePostaux->OpenTable("CPLOC");
        TDbfTable& c = m_codePostaux->DbfTable1;
        if (c.Find(cp + locality, true, true))
            applyLocality();
        else
            askCodePostaux();
    }
    m_codePostaux->CloseTable();
    DBEdit83->setFocus(Qt::OtherFocusReason);
}

// The postal-code record found decides the town line and the locality line;
// the later rows of the table override the earlier ones.
void TMajCommande::applyLocality()
{
    TDbfTable& t1 = Entry.record();
    TDbfTable& c = m_codePostaux->DbfTable1;
    const std::string p = c.FieldByName("P").AsString();
    const std::string bureau = c.FieldByName("BUREAU").AsString();
    if (p != "L") {
        setField(t1, "ADR08", c.FieldByName("LOCALITE").AsString());
        setField(t1, "ADR06", "");
    } else {
        setField(t1, "ADR06", c.FieldByName("LOCALITE").AsString());
        setField(t1, "ADR08", bureau);
    }
    if (p == "C" || p == "X" || c.FieldByName("I").AsString() == "*") {
        setField(t1, "ADR08", bureau);
        setField(t1, "ADR06", "");
    }
}

// The table stands near the key searched; the picker starts there.
void TMajCommande::askCodePostaux()
{
    if (showPicker(*m_codePostaux) == ui::mrOk) {
        TDbfTable& t1 = Entry.record();
        setField(t1, "ADR07", RCP);
        setField(t1, "ADR08", RCommune);
        setField(t1, "ADR06", RLocalite);
    }
}

void TMajCommande::DBEdit83Enter()
{
    m_tridis->OpenTable("TRIDIS");
    const std::string cp = field("ADR07");
    if (!cp.empty() && m_tridis->DbfTable1.Find(cp, false, false))
        setPanelText(1, QString::fromUtf8(majtext::StreetHelp));
    m_tridis->CloseTable();
}

void TMajCommande::DBEdit83Exit()
{
    if (!Entry.typing())
        return;
    SVGNUMRUE.clear();
    const std::string street = trimRight(field("ADR05"));
    const StreetKey key = splitStreet(street);
    m_tridis->OpenTable("TRIDIS");
    TDbfTable& r = m_tridis->DbfTable1;
    const std::string cp = field("ADR07");
    // No street typed, no street to look for.
    if (!cp.empty() && !key.keyWord.empty() && r.Find(cp, false, false)) {
        PositNO = int(street.find('*') + 1); // 0 when there is none
        Posit = int(street.find(' ') + 1);
        SVGNUMRUE = key.houseNumber;
        RMotDirecteur = key.keyWord;
        r.Find(cp + RMotDirecteur, true, true);
        if (showPicker(*m_tridis) == ui::mrOk)
            setField(Entry.record(), "ADR05", SVGNUMRUE + m_tridis->StreetLine());
    }
    m_tridis->CloseTable();
    setPanelText(1, q(accountField("DESTINAT")));
}

// Leaving "Bat Esc." ends the address.
void TMajCommande::DBEdit82Exit()
{
    if (!Entry.typing())
        return;
    m_addressLeftByLastField = true;
    try {
        Entry.finish();
    } catch (...) {
        m_addressLeftByLastField = false;
        throw;
    }
    m_addressLeftByLastField = false;
    // A new subscriber's subscription follows its address.
    if (MajAdresse == "I")
        Subscription->startNew();
    else
        DBGrid1->setFocus(Qt::OtherFocusReason);
}

// The end of the address, however the entry ends: its last field left, the
// operator going to another subscriber or searching, the window or the
// dossier closed.
void TMajCommande::CompleteAddress()
{
    TDbfTable& t1 = Entry.record();
    TDbfTable& t9 = table9();
    Button13->setEnabled(false);
    // The complement first: saving the subscriber moves its details.
    if (t9.Active()) {
        if (t9.State() == DataSetState::dsBrowse && !t9.IsEmpty())
            t9.Edit();
        t9.CheckBrowseMode();
    }
    if (t1.State() == DataSetState::dsBrowse)
        t1.Edit();
    t1.CheckBrowseMode();

    if (MajAdresse == "I") {
        // The subscription defaults of a new subscriber, saved at once: the
        // subscription entry that follows the address starts from them. An
        // address ended by going elsewhere ends the new subscriber there,
        // with its defaults, journalled as a subscription entry would be.
        t1.Edit();
        t1.FieldByName("ROUTA").SetAsInteger(1);
        t1.FieldByName("PRENUSERVI").SetAsString(accountField("NOREV"));
        t1.FieldByName("NBEXP").SetAsInteger(1);
        t1.FieldByName("DATE").SetAsDate(dbfdate::today());
        t1.FieldByName("RELANCE").SetAsInteger(0);
        t1.FieldByName("AC").SetAsInteger(0);
        if (!m_addressLeftByLastField)
            appendToJournal(t1, m_data->Table7, false);
        t1.Post();
    } else if (MajAdresse == "M") {
        TDbfTable& journal = m_data->Table7;
        if (journal.Active())
            t1.CopyRecordTo(journal);
    }
    setAddressPanel(false);
}

void TMajCommande::Button12Click()
{
    Entry.record(); // the complement follows the subscriber of the entry
    setField(table9(), "NOMLONG", s(Edit1->text()));
    DBEdit79->setFocus(Qt::OtherFocusReason);
}

void TMajCommande::Button13Click()
{
    auto part = [](const std::string& text) { return q(trimRight(text)).toLower().replace(QLatin1Char(' '), QLatin1Char('-')); };
    const QString address = part(field("ADR03")) + QLatin1Char('.') + part(field("ADR02")) + QLatin1Char('@');
    setField(Entry.record(), "EMAIL", s(address));
    DBEdit81->setFocus(Qt::OtherFocusReason);
    DBEdit81->setCursorPosition(int(DBEdit81->text().size()));
}

// ---------------------------------------------------------------------------
// Look-up windows shown on their own

void TMajCommande::CodePostauxClick()
{
    m_codePostaux->OpenTable("CPLOC");
    m_codePostaux->Show();
}

void TMajCommande::EtrangerClick()
{
    m_etranger->OpenTable("CP207");
    m_etranger->Show();
}

void TMajCommande::FichierRueClick()
{
    m_tridis->OpenTable("TRIDIS");
    m_tridis->Show();
}

// ---------------------------------------------------------------------------
// Confirmation e-mails

// The subscriber on the screen, as typed so far when an entry is in
// progress: the e-mail confirms what the operator sees.
ConfirmationFields TMajCommande::confirmationFields() const
{
    ConfirmationFields f;
    const std::pair<std::string*, const char*> fields[] = {
        {&f.ADR01, "ADR01"}, {&f.ADR02, "ADR02"}, {&f.ADR03, "ADR03"}, {&f.ADR04, "ADR04"},
        {&f.ADR05, "ADR05"}, {&f.ADR06, "ADR06"}, {&f.ADR07, "ADR07"}, {&f.ADR08, "ADR08"},
        {&f.PRENUSERVI, "PRENUSERVI"}, {&f.DERNUSERVI, "DERNUSERVI"}};
    for (auto [into, name] : fields)
        *into = field(name);
    TDbfTable& t9 = table9();
    if (t9.Active() && !(t9.IsEmpty() && t9.State() == DataSetState::dsBrowse)) {
        f.NOMLONG = t9.FieldByName("NOMLONG").AsString();
        f.NOMLONG2 = t9.FieldByName("NOMLONG2").AsString();
    }
    return f;
}

void TMajCommande::MailAutoClick()
{
    Mail.Send(confirmationFields(), magazineName(), s(DBEdit81->text()));
}

void TMajCommande::MailConfClick()
{
    Mail.Prepare(confirmationFields(), magazineName(), s(DBEdit81->text()));
}

} // namespace korbal::entry
