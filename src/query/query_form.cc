#include "query/query_form.h"

#include "report_windows/selection_report_fichier.h"
#include "sql/batch_move.h"
#include "sql/query.h"
#include "storage/dbf_table.h"
#include "storage/paths.h"
#include "ui/application.h"
#include "ui/dialogs.h"

#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMetaObject>
#include <QTableView>
#include <QVBoxLayout>

#include <filesystem>

namespace korbal::query {

namespace fs = std::filesystem;

namespace {

QString fromView(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

} // namespace

ResultModel::ResultModel(std::shared_ptr<const ResultRows> rows, QObject* parent)
    : QAbstractTableModel(parent), m_rows(std::move(rows))
{
}

void ResultModel::ShowColumns()
{
    beginResetModel();
    m_columns = m_rows->Columns();
    m_shown = 0;
    endResetModel();
}

void ResultModel::ShowNewRows()
{
    const int count = int(m_rows->Count());
    if (count <= m_shown)
        return;
    beginInsertRows({}, m_shown, count - 1);
    m_shown = count;
    endInsertRows();
}

int ResultModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_shown; }

int ResultModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_columns.size()); }

QVariant ResultModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_shown)
        return {};
    return QString::fromStdString(m_rows->Value(std::size_t(index.row()), index.column()));
}

QVariant ResultModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal && section >= 0 && section < int(m_columns.size()))
        return QString::fromStdString(m_columns[std::size_t(section)]);
    if (orientation == Qt::Vertical)
        return section + 1;
    return {};
}

TQueryForm::TQueryForm(const QString& queryName, QuerySetup setup, ExportContext exports)
    : Form(QStringLiteral("TQueryForm"), queryName),
      m_setup(std::move(setup)),
      m_exports(std::move(exports)),
      m_rows(std::make_shared<ResultRows>())
{
    setAttribute(Qt::WA_DeleteOnClose, true);
    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);
    QueryLabel = new QLabel(QString::fromStdString(m_setup.sql), client);
    nameControl(QueryLabel, QStringLiteral("QueryLabel"));
    QueryLabel->setWordWrap(true);
    QueryLabel->setTextFormat(Qt::PlainText);
    DBGrid1 = new QTableView(client);
    nameControl(DBGrid1, QStringLiteral("DBGrid1"));
    m_model = new ResultModel(m_rows, DBGrid1);
    DBGrid1->setModel(m_model);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    // Rows of one height: a result of a million rows scrolls at once.
    DBGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    DBGrid1->verticalHeader()->setDefaultSectionSize(DBGrid1->fontMetrics().height() + 6);
    DBGrid1->verticalHeader()->hide();
    DBGrid1->setMinimumSize(640, 300);
    Label1 = new QLabel(client);
    nameControl(Label1, QStringLiteral("Label1"));
    StatusLine = new QLabel(fromView(querytext::Opening), client);
    nameControl(StatusLine, QStringLiteral("StatusLine"));
    StatusLine->setWordWrap(true);
    StatusLine->setTextFormat(Qt::PlainText);
    layout->addWidget(QueryLabel);
    layout->addWidget(DBGrid1, 1);
    layout->addWidget(Label1);
    layout->addWidget(StatusLine);
    setCentralWidget(client);

    addMenuItem(nullptr, QStringLiteral("Sauvegarde1"), QStringLiteral("Sauvegarde"),
                [this] { ui::guarded([this] { Sauvegarde1Click(); }); });
    QMenu* routage = addMenuGroup(QStringLiteral("FichierRoutage1"), QStringLiteral("Fichier Routage"));
    addMenuItem(routage, QStringLiteral("FichierSerieText1"), QString::fromUtf8("Fichier Série Text"),
                [this] { ui::guarded([this] { FichierSerieText1Click(); }); });
    addMenuItem(routage, QStringLiteral("FichierSerieExcel1"), QString::fromUtf8("Fichier Série Excel"),
                [this] { ui::guarded([this] { FichierSerieExcel1Click(); }); });
    QMenu* relance = addMenuGroup(QStringLiteral("FichierRelance1"), QStringLiteral("Fichier Relance"));
    addMenuItem(relance, QStringLiteral("TexteSeparateur1"), QString::fromUtf8("Texte Séparateur ;"),
                [this] { ui::guarded([this] { TexteSeparateur1Click(); }); });
    addMenuItem(nullptr, QStringLiteral("Arreter1"), QString::fromUtf8("Arrêter"), [this] { Stop(); });
    setExportsEnabled(false);
    setMenuEnabled(QStringLiteral("Arreter1"), false);
}

TQueryForm::~TQueryForm()
{
    // The thread is stopped and waited for before the window goes: what it
    // still sends is addressed to this window and dropped with it.
    m_thread.reset();
}

void TQueryForm::Execute()
{
    if (m_thread)
        return;
    QueryEvents events;
    events.opened = [this] { opened(); };
    events.rowsAdded = [this] { rowsAdded(); };
    events.finished = [this] { finished(); };
    events.failed = [this](const std::string& message) { failed(message); };
    // Every change to the window is made on the interface thread.
    auto post = [this](std::function<void()> call) {
        QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
    };
    m_thread = std::make_unique<TQueryThread>(m_setup, m_rows, std::move(events), std::move(post));
    m_running = true;
    setMenuEnabled(QStringLiteral("Arreter1"), true);
    m_thread->Start();
}

void TQueryForm::Stop()
{
    if (m_thread && m_running)
        m_thread->Stop();
}

void TQueryForm::opened()
{
    m_model->ShowColumns();
    StatusLine->setText(fromView(querytext::Opened));
}

void TQueryForm::rowsAdded()
{
    m_model->ShowNewRows();
    Label1->setText(QString::number(m_model->rowCount()));
}

void TQueryForm::finished()
{
    if (m_model->columnCount() == 0)
        opened(); // a result without rows
    rowsAdded();
    m_complete = true;
    setExportsEnabled(true);
    ended();
}

void TQueryForm::failed(const std::string& message)
{
    m_model->ShowNewRows();
    StatusLine->setText(QString::fromStdString(message));
    ended();
}

void TQueryForm::ended()
{
    m_running = false;
    setMenuEnabled(QStringLiteral("Arreter1"), false);
    if (m_thread)
        m_thread->Wait();
    if (OnQueryEnd)
        OnQueryEnd();
}

void TQueryForm::setExportsEnabled(bool enabled)
{
    for (const char* name : {"Sauvegarde1", "FichierRoutage1", "FichierRelance1"})
        setMenuEnabled(QString::fromUtf8(name), enabled);
}

AccountValues TQueryForm::account() const
{
    return m_exports.account ? m_exports.account() : AccountValues{};
}

// "Sauvegarde": the name first, then a dBase copy of the whole result
// under that name, then the spreadsheet's extension.
void TQueryForm::Sauvegarde1Click()
{
    if (!m_complete || !m_exports.fileDialog)
        return;
    const auto target = report_windows::askExportName(*m_exports.fileDialog, ".XLS");
    if (!target)
        return;
    const std::string name = target->stem().string();
    TQuery source;
    source.SetDatabaseName(m_setup.folder);
    source.SetIndexFiles(m_setup.indexes);
    source.SetCodePage(m_setup.codePage);
    source.SQL.SetText(m_setup.sql);
    TDbfTable destination;
    destination.SetDatabaseName(target->parent_path().string());
    destination.SetTableName(name + ".DBF");
    TBatchMove copy;
    copy.Source = &source;
    copy.Destination = &destination;
    copy.Execute();
    const fs::path written = destination.FullTableName();
    // The spreadsheet's name was free when asked; a file given that name
    // since is never replaced: another name is asked.
    fs::path final = *target;
    while (!report_windows::moveWithoutReplacing(written, final)) {
        ui::dialogs().inform(fromView(report_windows::exportmsg::NameUsed));
        const auto other = report_windows::askExportName(*m_exports.fileDialog, ".XLS");
        if (!other)
            return; // the copy stays under its dBase name
        final = *other;
    }
    ui::dialogs().inform(fromView(report_windows::exportmsg::Created));
}

void TQueryForm::FichierSerieText1Click()
{
    if (!m_complete || !m_exports.fileDialog)
        return;
    requireFields(*m_rows, serieFields());
    const fs::path temporary = paths::matchCase(report_windows::exportFolder() / "TEMP.TXT");
    const std::size_t replaced = writeSerieText(*m_rows, account(), temporary);
    report_windows::nameExportFile(*m_exports.fileDialog, temporary, ".TXT", replacedRemark(replaced));
}

void TQueryForm::FichierSerieExcel1Click()
{
    if (!m_complete || !m_exports.fileDialog)
        return;
    requireFields(*m_rows, serieFields());
    const fs::path temporary = paths::matchCase(report_windows::exportFolder() / "ROUTAGE.DBF");
    writeRoutageTable(*m_rows, account(), paths::matchCase(paths::installationRoot() / "FICBASE" / "ROUTAGE.DBF"), temporary);
    report_windows::nameExportFile(*m_exports.fileDialog, temporary, ".XLS");
}

void TQueryForm::TexteSeparateur1Click()
{
    if (!m_complete || !m_exports.fileDialog)
        return;
    requireFields(*m_rows, separatedFields());
    const fs::path temporary = paths::matchCase(report_windows::exportFolder() / "TEMP.DOC");
    const std::size_t replaced = writeSeparatedText(*m_rows, temporary);
    report_windows::nameExportFile(*m_exports.fileDialog, temporary, ".DOC", replacedRemark(replaced));
}

} // namespace korbal::query
