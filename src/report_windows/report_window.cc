#include "report_windows/report_window.h"

#include "entry/entry_state.h"
#include "model/catalogue.h"
#include "storage/paths.h"
#include "ui/application.h"
#include "ui/dialogs.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace korbal::report_windows {

namespace fs = std::filesystem;

namespace {

struct ValueRule {
    EntryValue value;
    std::string entry::EntryState::*field;
    std::string CurrentValues::*out;
    const char* missing;
    const char* what; //!< "le numéro <what>"
};

const ValueRule Rules[] = {
    {EntryValue::Account, &entry::EntryState::SVGNOCOMPTE, &CurrentValues::account, reporttext::NoAccount, "de compte"},
    {EntryValue::Deposit, &entry::EntryState::SVGNODEPOT, &CurrentValues::deposit, reporttext::NoDeposit, "de dépôt"},
    {EntryValue::Order, &entry::EntryState::SVGNOCDE, &CurrentValues::order, reporttext::NoOrder, "de commande"},
    {EntryValue::Subscriber, &entry::EntryState::SVGNOABO, &CurrentValues::subscriber, reporttext::NoSubscriber,
     "d'abonné"},
};

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The dossier's index files, those the data module keeps: the statements'
// equality conditions on numbers (No_Cde, Noabo, Tnumero) use them.
std::vector<TableIndexFiles> keptIndexFiles()
{
    std::vector<TableIndexFiles> indexes;
    for (const model::TableDef* table : model::dossierTables()) {
        TableIndexFiles entry{table->file, {}};
        for (const model::IndexDef& index : table->indexes)
            if (!index.windowIndex)
                entry.files.push_back(index.file);
        if (!entry.files.empty())
            indexes.push_back(std::move(entry));
    }
    return indexes;
}

} // namespace

std::optional<std::string> checkValues(const entry::EntryState& state, const std::vector<EntryValue>& needed,
                                       CurrentValues& out)
{
    for (const ValueRule& rule : Rules) {
        const std::string value = trimmed(state.*rule.field);
        const bool number =
            !value.empty() && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
        // A value the statements can do without is given only when it is a
        // number, and never refused.
        if (std::find(needed.begin(), needed.end(), rule.value) == needed.end()) {
            if (number)
                out.*rule.out = value;
            continue;
        }
        if (value.empty())
            return std::string(rule.missing);
        if (!number)
            return QString::fromUtf8(reporttext::NotANumber)
                .arg(QString::fromUtf8(rule.what), QString::fromStdString(value))
                .toStdString();
        out.*rule.out = value;
    }
    return std::nullopt;
}

fs::path reportFolder() { return paths::matchCase(paths::installationRoot() / "report"); }

void addDefineShowButtons(QWidget* client, QVBoxLayout* column, QPushButton*& define, QPushButton*& show)
{
    define = new QPushButton(QString::fromUtf8(reporttext::Define), client);
    ui::Form::nameControl(define, QStringLiteral("Button1"));
    show = new QPushButton(QString::fromUtf8(reporttext::Show), client);
    ui::Form::nameControl(show, QStringLiteral("Button2"));
    show->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(define);
    buttons->addWidget(show);
    column->addLayout(buttons);
}

fs::path letterFolder() { return paths::matchCase(paths::installationRoot() / "courrier"); }

ReportWindow::ReportWindow(const char* name, const char* caption, const char* heading,
                           std::vector<std::string> dataSets, std::vector<EntryValue> needed)
    : Form(QString::fromUtf8(name), QString::fromUtf8(caption)), frxReport1(this), m_dataSets(std::move(dataSets)),
      m_needed(std::move(needed))
{
    auto* client = new QWidget(this);
    auto* column = new QVBoxLayout(client);
    Label1 = Form::heading(QString::fromUtf8(heading), client);
    column->addWidget(Label1, 0, Qt::AlignHCenter);
    Controls = new QVBoxLayout;
    column->addLayout(Controls);
    addDefineShowButtons(client, column, Button1, Button2);
    setCentralWidget(client);

    Query1.Name = std::string(name) + ".Query1";
    Query2.Name = std::string(name) + ".Query2";
    const auto indexes = keptIndexFiles();
    for (TQuery* q : queries())
        q->SetIndexFiles(indexes);
    for (std::size_t i = 0; i < queries().size(); ++i)
        frxReport1.bind(m_dataSets[i], *queries()[i]);

    QObject::connect(Button1, &QPushButton::clicked, this, [this] { ui::guarded([this] { Button1Click(); }); });
    QObject::connect(Button2, &QPushButton::clicked, this, [this] { ui::guarded([this] { Button2Click(); }); });
    OnActivate = [this] { FormActivate(); };
    OnClose = [this] { FormClose(); };
}

ReportWindow::~ReportWindow() = default;

std::vector<TQuery*> ReportWindow::queries()
{
    if (m_dataSets.size() >= 2)
        return {&Query1, &Query2};
    return {&Query1};
}

// Another dossier opened while the window is open closes its queries (they
// read the former dossier's files): the next activation builds them in the
// new one.
void ReportWindow::RegisterWith(model::WorkFolder& folder)
{
    for (TQuery* q : queries())
        m_registrations.push_back(folder.Register(q->Name, [this, q](const std::string& dossier) {
            if (q->Active())
                closeQueries();
            q->SetDatabaseName(dossier);
        }));
}

void ReportWindow::closeQueries()
{
    for (TQuery* q : queries())
        q->Close();
    m_prepared = false;
}

// Each query in order: its text cleared, the statement of the current
// values added, the query opened. The values are checked before any
// statement is built, so that an empty or foreign value never reaches the
// SQL text.
void ReportWindow::FormActivate()
{
    closeQueries();
    std::string failure;
    CurrentValues values;
    if (!m_state) {
        failure = reporttext::NoAccount;
    } else if (auto refused = checkValues(*m_state, m_needed, values)) {
        failure = *refused;
    } else {
        const std::vector<std::string> statements = Statements(values);
        const std::vector<TQuery*> list = queries();
        try {
            for (std::size_t i = 0; i < list.size(); ++i) {
                list[i]->SQL.Clear();
                list[i]->SQL.Add(statements.at(i));
                list[i]->Open();
            }
        } catch (const std::exception& e) {
            closeQueries();
            failure = e.what();
        }
    }
    m_failure = failure;
    if (failure.empty()) {
        m_prepared = true;
        m_failureShown.clear();
        return;
    }
    // Coming back from the box that said it activates the window again:
    // the same failure is not said twice in a row.
    if (failure == m_failureShown)
        return;
    m_failureShown = failure;
    ui::dialogs().error(QString::fromStdString(failure));
}

void ReportWindow::loadAnd(bool design)
{
    BeforeLoad();
    frxReport1.LoadFromFile(TemplatePath().string());
    if (design)
        frxReport1.DesignReport();
    else
        frxReport1.ShowReport();
    close();
}

void ReportWindow::Button1Click() { loadAnd(true); }

// Nothing is previewed from closed queries: what stopped them is said again.
void ReportWindow::Button2Click()
{
    if (!m_prepared) {
        ui::dialogs().error(QString::fromStdString(m_failure.empty() ? reporttext::NoAccount : m_failure));
        return;
    }
    loadAnd(false);
}

void ReportWindow::FormClose()
{
    closeQueries();
    m_failureShown.clear();
}

} // namespace korbal::report_windows
