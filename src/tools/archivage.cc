#include "tools/archivage.h"

#include "backup/dossier_archive.h"
#include "model/data_module.h"
#include "storage/paths.h"
#include "tools/issue_close.h"
#include "ui/application.h"
#include "ui/dialogs.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include <filesystem>

namespace korbal::tools {
namespace {

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

QString fromStd(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace

TArchivage::TArchivage() : Form(QStringLiteral("TArchivage"), text(archivagetext::Caption))
{
    auto* client = new QWidget(this);
    auto* grid = new QGridLayout(client);
    Label1 = heading(text(archivagetext::Wait), client);
    grid->addWidget(Label1, 0, 0, 1, 2);
    for (int i = 0; i < CloseStepCount; ++i) {
        Lines[std::size_t(i)] = new QLabel(text(archivagetext::Steps[i]), client);
        nameControl(Lines[std::size_t(i)], QStringLiteral("Label%1").arg(i + 2));
        Marks[std::size_t(i)] = new QLabel(client);
        nameControl(Marks[std::size_t(i)], QStringLiteral("Label%1").arg(i + 12));
        Marks[std::size_t(i)]->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
        Marks[std::size_t(i)]->setMinimumWidth(40);
        grid->addWidget(Lines[std::size_t(i)], i + 1, 0);
        grid->addWidget(Marks[std::size_t(i)], i + 1, 1);
    }
    Memo1 = new QLabel(client);
    nameControl(Memo1, QStringLiteral("Memo1"));
    Memo1->setWordWrap(true);
    Memo1->setMinimumWidth(480);
    grid->addWidget(Memo1, CloseStepCount + 1, 0, 1, 2);
    BitBtn1 = new QPushButton(text(archivagetext::Quit), client);
    nameControl(BitBtn1, QStringLiteral("BitBtn1"));
    grid->addWidget(BitBtn1, CloseStepCount + 2, 1);
    setCentralWidget(client);

    QObject::connect(BitBtn1, &QPushButton::clicked, this, [this] { ui::guarded([this] { BitBtn1Click(); }); });
    OnShow = [this] { FormShow(); };
    // The close cannot be left while it runs; once the shared tables were
    // closed, leaving by the window's own close box also asks for a new
    // dossier selection.
    OnCloseQuery = [this] { return !m_running; };
    OnClose = [this] {
        if ((m_quitting || m_touched) && DisableDataMenus)
            DisableDataMenus();
        m_quitting = false;
    };
}

TArchivage::~TArchivage() = default;

void TArchivage::RegisterWith(model::WorkFolder& folder)
{
    m_registration = folder.Register("TArchivage", [this](const std::string& repWork) { m_folder = repWork; });
}

void TArchivage::repaintProgress()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TArchivage::note(const QString& line)
{
    Memo1->setText(Memo1->text().isEmpty() ? line : Memo1->text() + QLatin1Char('\n') + line);
    repaintProgress();
}

// Opened: everything hidden, the question, then the close; "Quit" is shown
// whatever the answer and however the close ended.
void TArchivage::FormShow()
{
    BitBtn1->hide();
    for (int i = 0; i < CloseStepCount; ++i) {
        Lines[std::size_t(i)]->hide();
        Marks[std::size_t(i)]->clear();
    }
    Memo1->clear();
    m_running = true;
    try {
        runClose();
    } catch (...) {
        m_running = false;
        BitBtn1->show();
        throw;
    }
    m_running = false;
    BitBtn1->show();
}

void TArchivage::runClose()
{
    IssueCloseHooks hooks;
    hooks.stepStarted = [this](int step) {
        Lines[std::size_t(step - 1)]->show();
        repaintProgress();
    };
    hooks.stepEnded = [this](int step) {
        if (step < CloseStepCount)
            Marks[std::size_t(step - 1)]->setText(text(step <= 2 ? archivagetext::StepOk : archivagetext::StepOkLower));
        repaintProgress();
    };
    hooks.progress = [this] { repaintProgress(); };
    IssueClose close(m_folder, hooks);

    // The question names the issue closed and the next one: those of the
    // stopped close being resumed, if any.
    long long issue = 0;
    std::optional<CloseState> pending;
    try {
        pending = close.Pending();
        issue = pending ? pending->issue : close.CurrentIssue();
    } catch (const IssueCloseError& e) {
        ui::dialogs().error(text(archivagetext::NotStarted).arg(fromStd(e.cause)));
        return;
    } catch (const std::runtime_error& e) {
        ui::dialogs().error(text(archivagetext::NotStarted).arg(QString::fromUtf8(e.what())));
        return;
    }
    QString question = text(archivagetext::Question) + QStringLiteral("\n\n") +
                       text(archivagetext::Issues).arg(issue).arg(issue + 1);
    if (pending)
        question += QLatin1Char('\n') + text(archivagetext::Resume).arg(pending->step);
    if (ui::dialogs().confirm(question) != ui::Answer::Yes)
        return;

    // 1. The shared tables are closed: the close needs every table alone.
    m_touched = true;
    if (m_data) {
        m_data->CloseTables();
    }
    if (!backup(issue))
        return;
    try {
        close.CheckTablesFree();
    } catch (const IssueCloseError& e) {
        ui::dialogs().error(e.held ? text(archivagetext::HeldBeforeStart).arg(fromStd(e.table))
                                   : text(archivagetext::NotStarted).arg(fromStd(e.cause)));
        return;
    }
    try {
        close.Run();
    } catch (const IssueCloseError& e) {
        showStopped(e);
        return;
    }
    if (m_data)
        m_data->ResetIndexes();
    if (!close.NoFinMoiWritten() && close.LastSubscriber() > 0)
        note(text(archivagetext::NoFinMoiKept).arg(close.LastSubscriber()));
}

// The ZIP backup of the dossier into the installation folder, offered
// before anything changes. A failed backup stops everything.
bool TArchivage::backup(long long issue)
{
    const std::filesystem::path dossier = paths::resolve(m_folder);
    const std::string name = dossier.filename().empty() ? dossier.parent_path().filename().string()
                                                        : dossier.filename().string();
    const std::filesystem::path archive =
        paths::installationRoot() / (name + "-avant-archivage-" + std::to_string(issue) + ".zip");
    if (ui::dialogs().confirm(text(archivagetext::OfferBackup).arg(QString::fromStdString(archive.string()))) !=
        ui::Answer::Yes)
        return true;
    try {
        backup::archiveDossier(dossier, archive, [this](std::uint64_t, std::uint64_t) { repaintProgress(); });
    } catch (const std::exception& e) {
        ui::dialogs().error(text(archivagetext::BackupFailed).arg(QString::fromUtf8(e.what())));
        return false;
    }
    note(text(archivagetext::BackupDone).arg(QString::fromStdString(archive.string())));
    return true;
}

void TArchivage::showStopped(const IssueCloseError& e)
{
    const QString step = e.step >= 1 && e.step <= CloseStepCount ? text(archivagetext::Steps[e.step - 1]).trimmed()
                                                                  : QString();
    QString message = e.held ? text(archivagetext::StoppedHeld).arg(e.step).arg(step, fromStd(e.table))
                             : text(archivagetext::Stopped).arg(e.step).arg(step, fromStd(e.table),
                                                                           QString::fromUtf8(e.cause.c_str()));
    message += QLatin1Char('\n') + text(archivagetext::StoppedAdvice);
    note(message);
    ui::dialogs().error(message);
}

// "Quit": the dossier must be selected again before any other work.
void TArchivage::BitBtn1Click()
{
    m_quitting = true;
    if (!close())
        m_quitting = false;
}

} // namespace korbal::tools
