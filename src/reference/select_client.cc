#include "reference/select_client.h"

#include "model/catalogue.h"
#include "model/data_module.h"
#include "model/numbering.h"
#include "ui/application.h"
#include "storage/dbf_date.h"
#include "ui/db_controls.h"
#include "ui/db_grid.h"
#include "ui/dialogs.h"
#include "ui/page_control.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <charconv>
#include <stdexcept>

namespace korbal::reference {

namespace {

// Tabs of the guided entry, in their order.
const char* const TabClient = "TabSheet1";
const char* const TabBanque = "TabSheet2";
const char* const TabPrestataire = "TabSheet3";
const char* const TabDivers = "TabSheet4";
const char* const TabVariables = "TabSheet5";

//! The label shown beside each account field.
const std::map<std::string, const char*>& fieldLabels()
{
    static const std::map<std::string, const char*> labels{
        {"SOCIETEE", "Revue"},          {"DESTINAT", "Editeur"},
        {"ADRESS1", "Contact"},         {"ADRESS2", "Adresse"},
        {"ADRESS3", "Adresse (suite)"}, {"CODEPOS", "Code postal"},
        {"VILLE", "Ville"},             {"TELEPHONE", "Téléphone"},
        {"FAX", "Fax"},                 {"TVAINTER", "N° TVA intracommunautaire"},
        {"NOCOMPTE", "N° de compte"},   {"NODEPOT", "N° de dépôt"},
        {"BANQUE", "Banque"},           {"DESTBQUE", "Destinataire"},
        {"AD1BQ", "Adresse"},           {"AD2BQ", "Adresse (suite)"},
        {"AD3BQ", "Adresse (fin)"},     {"CPBQ", "Code postal"},
        {"VILLEBQ", "Ville"},           {"LABEL", "Intitulé du compte"},
        {"CODEBQUE", "Code banque"},    {"CODEGUIC", "Code guichet"},
        {"NUMCPTE", "N° de compte bancaire"}, {"RIB", "Clé RIB"},
        {"PNOM", "Prestataire"},        {"PADRESSE1", "Adresse"},
        {"PADRESSE2", "Adresse (suite)"}, {"PADRESSE3", "Adresse (fin)"},
        {"PCP", "Code postal"},         {"PVILLE", "Ville"},
        {"PTELEPHONE", "Téléphone"},    {"PFAX", "Fax"},
        {"COMMENT1", "Commentaire 1"},  {"COMMENT2", "Commentaire 2"},
        {"COMMENT3", "Commentaire 3"},  {"NOREV", "Prochain numéro à servir du magazine"},
        {"POIDS", "Poids"},             {"RELANCE", "Nombre de relances"},
        {"RANG", "Rang des relances"},  {"NOFINMOI", "Dernier N° abonné de la période"},
    };
    return labels;
}

//! A number of the shared state as the SQL filter and the index take it.
//! An account whose deposit number was left blank holds 0 for the engine
//! (a blank numeric field), so an empty text counts as 0 here too.
long numberOrZero(const std::string& text)
{
    long value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

QPushButton* button(QWidget* parent, QHBoxLayout* row, const char* name, const char* caption)
{
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    ui::Form::nameControl(b, QString::fromUtf8(name));
    row->addWidget(b);
    return b;
}

} // namespace

TSelectClient::TSelectClient() : Form(QStringLiteral("TSelectClient"), QString::fromUtf8(accounttext::Caption))
{
    Entete.Name = "Entete";
    Entete.SetTableName("entete");
    // With the index files every other window opens ENTETE with: the record
    // locks of a table file stand where its index files put them, so the
    // deposit closing sees the orders another workstation is editing.
    Entete.SetIndexFiles(model::componentDef("Table2").indexFiles);
    Entete.SetFiltered(true);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);

    DBGrid1 = new ui::DBGrid(central);
    nameControl(DBGrid1, QStringLiteral("DBGrid1"), QString::fromUtf8(accounttext::Caption));
    DBGrid1->setColumns({{"SOCIETEE", QStringLiteral("Revue"), 0, false},
                         {"DESTINAT", QStringLiteral("Editeur"), 0, false}});
    layout->addWidget(DBGrid1, 1);

    auto* buttons = new QHBoxLayout;
    SpeedButton1 = button(central, buttons, "SpeedButton1", "Insertion");
    SpeedButton2 = button(central, buttons, "SpeedButton2", "Modification");
    SpeedButton4 = button(central, buttons, "SpeedButton4", "Maj Dépôt");
    BitBtn2 = button(central, buttons, "BitBtn2", "Selection");
    SpeedButton3 = button(central, buttons, "SpeedButton3", "Quitte");
    layout->addLayout(buttons);

    Modes.SetButtons(BitBtn2, SpeedButton3);

    PageControl1 = new ui::PageControl(central);
    nameControl(PageControl1, QStringLiteral("PageControl1"));
    layout->addWidget(PageControl1, 1);
    setCentralWidget(central);

    addPage(TabClient, "Client",
            {{"SOCIETEE", 0}, {"DESTINAT", 0}, {"ADRESS1", 0}, {"ADRESS2", 0}, {"ADRESS3", 0}, {"CODEPOS", 0},
             {"VILLE", 0}, {"TELEPHONE", 12}, {"FAX", 12}, {"TVAINTER", 0}, {"NOCOMPTE", 0}, {"NODEPOT", 0}});
    addPage(TabBanque, "Banque",
            {{"BANQUE", 0}, {"DESTBQUE", 0}, {"AD1BQ", 0}, {"AD2BQ", 0}, {"AD3BQ", 0}, {"CPBQ", 0}, {"VILLEBQ", 0},
             {"LABEL", 0}, {"CODEBQUE", 0}, {"CODEGUIC", 0}, {"NUMCPTE", 0}, {"RIB", 0}},
            {"NOCOMPTE", "NODEPOT"});
    addPage(TabPrestataire, "Prestataire",
            {{"PNOM", 0}, {"PADRESSE1", 0}, {"PADRESSE2", 0}, {"PADRESSE3", 0}, {"PCP", 0}, {"PVILLE", 26},
             {"PTELEPHONE", 12}, {"PFAX", 12}});
    addPage(TabDivers, "Divers", {{"COMMENT1", 0}, {"COMMENT2", 0}, {"COMMENT3", 0}});
    addPage(TabVariables, "Variables Abonnement",
            {{"NOREV", 0}, {"POIDS", 0}, {"RELANCE", 0}, {"RANG", 0}, {"NOFINMOI", 0}});

    // Field help of the settings the periodic treatments read.
    edit("NOREV")->setHint(QString::fromUtf8("Prochain numéro à servir du magazine"));
    edit("RELANCE")->setHint(
        QString::fromUtf8("Pour les mensuels : 4\nPour les bimestriels et Trimestriels : 3"));
    edit("COMMENT1")->setHint(QString::fromUtf8("TVA INTRACOMMUNAUTAIRE :"));
    edit("COMMENT2")->setHint(QString::fromUtf8("IBAN :"));
    edit("COMMENT3")->setHint(QString::fromUtf8("BIC :"));

    // The account number is given by Insertion and never typed.
    edit("NOCOMPTE")->setReadOnlyField(true);
    edit("NOCOMPTE")->setFocusPolicy(Qt::NoFocus);

    // Only the subscription variables are open until an entry starts.
    for (const char* tab : {TabClient, TabBanque, TabPrestataire, TabDivers})
        PageControl1->setPageEnabled(QString::fromUtf8(tab), false);
    PageControl1->setActivePage(QString::fromUtf8(TabVariables));
    // The window opens on its first tab, the account's name and address.
    OnShow = [this] { PageControl1->setActivePage(QString::fromUtf8(TabClient)); };
    // Closing a deposit needs a current account.
    SpeedButton4->setEnabled(false);

    onExit(edit("NODEPOT"), [this] { nextTab(TabClient, TabBanque, "BANQUE"); });
    onExit(edit("RIB"), [this] { nextTab(TabBanque, TabPrestataire, "PNOM"); });
    onExit(edit("PFAX"), [this] { nextTab(TabPrestataire, TabDivers, "COMMENT1"); });
    onExit(edit("COMMENT3"), [this] { nextTab(TabDivers, TabVariables, "NOREV"); });
    onExit(edit("NOFINMOI"), [this] { NOFINMOIExit(); });

    connect(BitBtn2, &QPushButton::clicked, this, [this] { ui::guarded([this] { Select(); }); });
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { ui::guarded([this] { Insertion(); }); });
    connect(SpeedButton2, &QPushButton::clicked, this, [this] { ui::guarded([this] { Modification(); }); });
    connect(SpeedButton4, &QPushButton::clicked, this, [this] { ui::guarded([this] { MajDepot(); }); });
    connect(SpeedButton3, &QPushButton::clicked, this, [this] { ui::guarded([this] { Quitte(); }); });
    DBGrid1->OnCellClick = [this](int) { Select(); };
    onKeyDown(DBGrid1, [this](int key, Qt::KeyboardModifiers modifiers) {
        if (key != Qt::Key_Insert || modifiers != Qt::NoModifier)
            return false;
        Insertion();
        return true;
    });

    // A window closed in the middle of an entry leaves no pending record on
    // the shared table: other windows would otherwise find it in edit mode.
    OnClose = [this] {
        if (m_db && m_db->Table5.Active())
            m_db->Table5.CheckBrowseMode();
    };
}

TSelectClient::~TSelectClient() = default;

void TSelectClient::addPage(const char* name, const char* caption,
                            std::initializer_list<std::pair<const char*, int>> fields,
                            std::initializer_list<const char*> repeated)
{
    auto* page = PageControl1->addPage(QString::fromUtf8(name), QString::fromUtf8(caption));
    auto* form = new QFormLayout(page);
    auto add = [&](const char* field, int limit, bool readOnly) {
        auto* e = new ui::DBEdit(page);
        const QString label = QString::fromUtf8(fieldLabels().at(field));
        nameControl(e, QStringLiteral("DBEdit%1").arg(m_allEdits.size() + 1), label);
        e->setDataField(field);
        if (limit > 0)
            e->setMaxLength(limit);
        if (readOnly) {
            e->setReadOnlyField(true);
            e->setFocusPolicy(Qt::NoFocus);
        } else {
            m_edits.add(field, e);
        }
        m_allEdits.push_back(e);
        form->addRow(label, e);
    };
    // Fields repeated from another tab are shown, not edited.
    for (const char* field : repeated)
        add(field, 0, true);
    for (const auto& [field, limit] : fields)
        add(field, limit, false);
}

ui::DBEdit* TSelectClient::edit(const std::string& field) const
{
    return m_edits.at(field);
}

void TSelectClient::SetDataModule(model::TBaseDeDonnes& db)
{
    m_db = &db;
    DBGrid1->setDataSource(&db.DataSource5);
    for (ui::DBEdit* e : m_allEdits)
        e->setDataSource(&db.DataSource5);
}

void TSelectClient::SetStatusWindows(ui::Form* mainWindow, ui::Form* entryWindow)
{
    m_mainWindow = mainWindow;
    m_entryWindow = entryWindow;
}

void TSelectClient::SetDatabaseName(std::string_view folder)
{
    Entete.Close();
    Entete.SetDatabaseName(folder);
}

void TSelectClient::publish(int entryPanel, const std::string& text)
{
    if (m_entryWindow && entryPanel < m_entryWindow->statusPanelCount())
        m_entryWindow->setPanelText(entryPanel, QString::fromStdString(text));
}

// Makes the account under the grid cursor the current account: its name,
// number and deposit number become the shared state read by order entry
// and the reports, and the status bars show it.
void TSelectClient::Select()
{
    TDbfTable& t = m_db->Table5;
    // An empty table has no account to make current: the state stays.
    if (t.Active() && !t.IsEmpty()) {
        const std::string name = t.FieldByName("SOCIETEE").AsString();
        // 1. The magazine's name.
        if (m_dossier)
            m_dossier->SysDossier = name;
        publish(0, name);
        if (m_mainWindow)
            m_mainWindow->setPanelText(0, QString::fromStdString(name));
        // 2. Deposit and account numbers.
        if (m_entry) {
            m_entry->SVGNODEPOT = t.FieldByName("NODEPOT").AsString();
            m_entry->SVGNOCOMPTE = t.FieldByName("NOCOMPTE").AsString();
        }
        // 3. Publisher and next issue in the entry window.
        publish(1, t.FieldByName("DESTINAT").AsString());
        publish(2, t.FieldByName("NOREV").AsString());
        // 4. A deposit can be closed from now on.
        SpeedButton4->setEnabled(true);
    }
    if (Modes.Selecting())
        Modes.Close(ui::mrOk);
}

// A new account numbered after the highest one (lower free numbers are
// never reused), posted at once and opened for the guided entry.
void TSelectClient::Insertion()
{
    TDbfTable& t = m_db->Table5;
    // 1-2, 4. The number after the highest one (deleted accounts included),
    // stored at once under the file's append lock.
    const std::int64_t number = model::AppendNumbered(t, "NOCOMPTE", "Descpt.NDX");
    // 3. The new account becomes the current account number.
    if (m_entry)
        m_entry->SVGNOCOMPTE = std::to_string(number);
    // 4. Opened for entry.
    t.Edit();
    PageControl1->setPageEnabled(QString::fromUtf8(TabClient), true);
    PageControl1->setActivePage(QString::fromUtf8(TabClient));
    edit("SOCIETEE")->setFocus(Qt::OtherFocusReason);
}

void TSelectClient::Modification()
{
    PageControl1->setPageEnabled(QString::fromUtf8(TabClient), true);
    PageControl1->setActivePage(QString::fromUtf8(TabClient));
    m_db->Table5.Edit();
    edit("SOCIETEE")->setFocus(Qt::OtherFocusReason);
}

void TSelectClient::nextTab(const char* leaving, const char* next, const char* firstField)
{
    PageControl1->setPageEnabled(QString::fromUtf8(leaving), false);
    PageControl1->setPageEnabled(QString::fromUtf8(next), true);
    PageControl1->setActivePage(QString::fromUtf8(next));
    edit(firstField)->setFocus(Qt::OtherFocusReason);
}

// The end of the guided entry. The subscription variables stay open: they
// are the only tab open outside an entry, where the next issue number and
// the reminder settings are corrected from one issue to the next.
void TSelectClient::NOFINMOIExit()
{
    if (m_db && m_db->Table5.Active())
        m_db->Table5.CheckBrowseMode();
    DBGrid1->setFocus(Qt::OtherFocusReason);
    PageControl1->setActivePage(QString::fromUtf8(TabClient));
}

// Closes the current cheque deposit: dates the orders of the current
// account and deposit that have no deposit date yet, then moves the account
// to its next deposit number. Each step has its own question.
//
// Dating is all or nothing: an order of the deposit that another workstation
// is editing stops it before any order is dated, with a message naming the
// order, and the deposit number is then left as it is. Should an order be
// taken elsewhere between that check and its dating, the orders dated stay
// dated and a second run dates the rest (the view holds only the undated
// ones); the deposit number waits for that run too.
void TSelectClient::MajDepot()
{
    const long compte = numberOrZero(m_entry ? m_entry->SVGNOCOMPTE : std::string());
    const long depot = numberOrZero(m_entry ? m_entry->SVGNODEPOT : std::string());

    // 1. Deposit date of the orders still undated.
    if (ui::dialogs().confirm(QString::fromUtf8(accounttext::DateQuestion)) == ui::Answer::Yes) {
        Entete.Close();
        Entete.SetFilter("Date_Dep=NULL And NoCompte=" + std::to_string(compte) +
                         " And Nodepot=" + std::to_string(depot));
        Entete.SetFiltered(true);
        Entete.Open();
        std::string locked;
        try {
            // Every order of the deposit must be free before one is dated.
            for (Entete.First(); !Entete.Eof() && locked.empty(); Entete.Next()) {
                if (Entete.DBFHandle()->RLock())
                    Entete.DBFHandle()->LockOff();
                else
                    locked = Entete.FieldByName("NO_CDE").AsString();
            }
            const std::int32_t today = dbfdate::today();
            Entete.First();
            while (locked.empty() && !Entete.Eof()) {
                const DataSet::Bookmark dated = Entete.GetBookmark();
                const std::string order = Entete.FieldByName("NO_CDE").AsString();
                try {
                    Entete.Edit();
                } catch (const EDatabaseError& e) {
                    if (std::string_view(e.what()) != dbmsg::RecordLocked)
                        throw;
                    locked = order;
                    break;
                }
                Entete.FieldByName("DATE_DEP").SetAsDate(today);
                Entete.Post();
                // A posted record leaves the view; one that stayed would
                // be dated again for ever.
                if (!Entete.Eof() && Entete.GetBookmark() == dated)
                    break;
            }
        } catch (...) {
            Entete.Close();
            throw;
        }
        Entete.Close();
        if (!locked.empty()) {
            ui::dialogs().inform(QString::fromUtf8(accounttext::OrderLocked).arg(QString::fromStdString(locked)));
            return;
        }
    }

    // 2. Next deposit number of the account, from the deposit made current.
    if (ui::dialogs().confirm(QString::fromUtf8(accounttext::DepositQuestion)) == ui::Answer::Yes) {
        TDbfTable& t = m_db->Table5;
        t.CheckBrowseMode();
        if (t.Find(std::to_string(compte), true, false)) {
            try {
                t.Edit();
            } catch (const EDatabaseError& e) {
                if (std::string_view(e.what()) != dbmsg::RecordLocked)
                    throw;
                ui::dialogs().inform(QString::fromUtf8(accounttext::AccountLocked).arg(compte));
                return;
            }
            t.FieldByName("NODEPOT").SetAsInteger(depot + 1);
            t.Post();
            if (m_entry)
                m_entry->SVGNODEPOT = t.FieldByName("NODEPOT").AsString();
        }
    }
}

void TSelectClient::Quitte()
{
    Modes.Close(ui::mrCancel);
}

} // namespace korbal::reference
