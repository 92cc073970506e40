#include "backup/sauvegarde.h"

#include "backup/dossier_archive.h"
#include "mail/mail_error.h"
#include "mail/smtp_sender.h"
#include "model/catalogue.h"
#include "storage/paths.h"
#include "ui/application.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace korbal::backup {

namespace {

QString fromText(const std::string& text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

const QString GridName = QStringLiteral("RxDBGrid1");

//! Scales a byte count to the progress bar's range (an int).
int scaled(std::uint64_t value, std::uint64_t total, int maximum)
{
    if (total == 0)
        return 0;
    return int(std::min<std::uint64_t>(total, value) * std::uint64_t(maximum) / total);
}

constexpr int ProgressSteps = 1000;

} // namespace

TSauvegarde::TSauvegarde() : Form(QStringLiteral("TSauvegarde"), QString::fromUtf8(sauvegardetext::Caption))
{
    Table1.Name = "Table1";
    Table1.SetTableName(model::mailTable().file);

    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);
    Label1 = new QLabel(QString::fromUtf8(sauvegardetext::Heading), client);
    nameControl(Label1, QStringLiteral("Label1"));
    layout->addWidget(Label1);

    RxDBGrid1 = new ui::DBGrid(client);
    nameControl(RxDBGrid1, GridName, QStringLiteral("Dossiers"));
    RxDBGrid1->setColumns({{"DOSSIER", {}, 200}, {"REPERTOIRE", {}, 160}, {"DISQUE", {}, 50}});
    RxDBGrid1->setGridReadOnly(true);
    RxDBGrid1->setDataSource(&DataSource1);
    RxDBGrid1->OnCellClick = [this](int column) { RxDBGrid1CellClick(column); };
    layout->addWidget(RxDBGrid1, 1);

    auto* sendRow = new QHBoxLayout;
    BitBtn1 = new QPushButton(QString::fromUtf8(sauvegardetext::Send), client);
    nameControl(BitBtn1, QStringLiteral("BitBtn1"));
    Memo1 = new QPlainTextEdit(client);
    nameControl(Memo1, QStringLiteral("Memo1"), QStringLiteral("Compte rendu"));
    Memo1->setReadOnly(true);
    Memo1->setPlainText(QString::fromUtf8(sauvegardetext::Waiting));
    Memo1->setFixedHeight(60);
    sendRow->addWidget(BitBtn1);
    sendRow->addWidget(Memo1, 1);
    layout->addLayout(sendRow);

    Label2 = new QLabel(QString::fromUtf8(sauvegardetext::Note), client);
    nameControl(Label2, QStringLiteral("Label2"));
    layout->addWidget(Label2);

    ProgressBar1 = new QProgressBar(client);
    nameControl(ProgressBar1, QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, ProgressSteps);
    ProgressBar1->setValue(0);
    layout->addWidget(ProgressBar1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    BitBtn2 = new QPushButton(QString::fromUtf8(sauvegardetext::Delete), client);
    nameControl(BitBtn2, QStringLiteral("BitBtn2"));
    BitBtn3 = new QPushButton(QString::fromUtf8(sauvegardetext::Quit), client);
    nameControl(BitBtn3, QStringLiteral("BitBtn3"));
    buttons->addWidget(BitBtn2);
    buttons->addWidget(BitBtn3);
    layout->addLayout(buttons);
    setCentralWidget(client);
    resize(560, 420);

    connect(BitBtn1, &QPushButton::clicked, this, [this] { ui::guarded([this] { BitBtn1Click(); }); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { ui::guarded([this] { BitBtn2Click(); }); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { ui::guarded([this] { BitBtn3Click(); }); });
    OnShow = [this] { FormShow(); };
    OnClose = [this] { FormClose(); };
}

TSauvegarde::~TSauvegarde()
{
    RxDBGrid1->setDataSource(nullptr);
}

std::string TSauvegarde::ArchiveBaseName(const std::string& dossier)
{
    std::string name = dossier;
    for (char& c : name)
        if (c == ' ' || c == '/' || c == '\\')
            c = '-';
    return name;
}

std::filesystem::path TSauvegarde::ArchivePath() const
{
    return paths::resolve(ledAttachment.empty() ? "C:\\korbal\\" + Revue + ".zip" : ledAttachment);
}

// Shown: the registry sorted by dossier name, and the mail parameters. The
// list is read at each showing, not at each activation, so that a box
// closing over the window leaves the chosen row where it is.
void TSauvegarde::FormShow()
{
    Registry.Show();
    Table1.Close();
    const std::string root = paths::installationRoot().string();
    Table1.SetDatabaseName(root);
    // Without parameters (never set), sending says so.
    if (std::filesystem::exists(paths::resolve(root + "/" + model::mailTable().file)))
        Table1.Open();
    focusControl(GridName);
}

void TSauvegarde::FormClose()
{
    Registry.Registry.Close();
    Table1.Close();
}

void TSauvegarde::showStatus(const QString& text)
{
    Memo1->setPlainText(text);
}

void TSauvegarde::repaintProgress()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// A row is chosen: the dossier is packed now, whole, before anything can be
// sent. A failure is said in the status box and leaves nothing to send.
void TSauvegarde::RxDBGrid1CellClick(int)
{
    if (m_busy)
        return;
    TDbfTable& registry = Registry.Registry;
    if (!registry.Active() || registry.IsEmpty())
        return;
    ProgressBar1->setValue(0);
    showStatus({});
    m_archiveReady = false;

    const shell::DossierEntry entry = Registry.Current();
    m_dossierName = entry.DOSSIER;
    Disk = entry.DISQUE;
    RepWork = entry.DISQUE + ":\\" + entry.REPERTOIRE;
    Revue = ArchiveBaseName(entry.DOSSIER);
    ledAttachment = "C:\\korbal\\" + Revue + ".zip";

    if (Disk.empty() || !paths::driveAvailable(Disk[0])) {
        showStatus(QString::fromUtf8(sauvegardetext::ErrorPrefix)
                   + QString::fromUtf8("le lecteur %1: du dossier n'est pas disponible").arg(fromText(Disk)));
        focusControl(QStringLiteral("BitBtn1"));
        return;
    }
    m_busy = true;
    try {
        archiveDossier(paths::resolve(RepWork), ArchivePath(), [this](std::uint64_t done, std::uint64_t total) {
            const int value = scaled(done, total, ProgressSteps);
            if (value != ProgressBar1->value()) {
                ProgressBar1->setValue(value);
                repaintProgress();
            }
        });
        m_archiveReady = true;
    } catch (const BackupError& e) {
        showStatus(QString::fromUtf8(sauvegardetext::ErrorPrefix) + QString::fromUtf8(e.what()));
    }
    m_busy = false;
    focusControl(QStringLiteral("BitBtn1"));
}

// "ENVOI PAR @MAIL": a new message each time, with the archive attached once.
void TSauvegarde::BitBtn1Click()
{
    if (m_busy)
        return;
    ProgressBar1->setValue(0);
    auto fail = [this](const std::string& reason) {
        showStatus(QString::fromUtf8(sauvegardetext::ErrorPrefix) + fromText(reason));
        focusControl(QStringLiteral("BitBtn2"));
    };
    std::error_code ec;
    const std::filesystem::path archive = ArchivePath();
    if (Revue.empty() || !m_archiveReady || !std::filesystem::exists(archive, ec)) {
        fail(sauvegardetext::NoArchive);
        return;
    }
    if (!Table1.Active() && std::filesystem::exists(paths::resolve(Table1.DatabaseName() + "/" + model::mailTable().file)))
        Table1.Open();
    if (Table1.Active())
        Table1.First();
    if (!Table1.Active() || Table1.IsEmpty()) {
        fail("les paramètres de transfert (Sauvegarde, Paramétrage) sont vides");
        return;
    }
    auto field = [this](const char* name) { return Table1.FieldByName(name).AsString(); };

    m_busy = true;
    try {
        mail::SmtpServer server;
        server.host = field("HOST");
        server.port = mail::parsePort(field("PORT"));
        mail::Message message;
        message.from = field("MAIL_FROM");
        message.to = mail::splitRecipients(field("MAIL_TO"));
        message.subject = field("SUBJECT");
        message.body = field("BODY") + m_dossierName;
        message.attachments = {archive};
        mail::SmtpSender::send(server, message, [&](std::uint64_t sent, std::uint64_t total) {
            // The share of the message written so far: the archive is
            // nearly all of it.
            const int value = scaled(sent, total, ProgressSteps);
            if (value != ProgressBar1->value()) {
                ProgressBar1->setValue(value);
                repaintProgress();
            }
        });
        showStatus(QString::fromUtf8(sauvegardetext::Sent));
    } catch (const mail::MailError& e) {
        showStatus(QString::fromUtf8(sauvegardetext::ErrorPrefix) + QString::fromUtf8(e.what()));
    }
    m_busy = false;
    focusControl(QStringLiteral("BitBtn2"));
}

void TSauvegarde::BitBtn2Click()
{
    if (m_busy)
        return;
    std::error_code ec;
    if (!Revue.empty() && std::filesystem::exists(ArchivePath(), ec)) {
        std::filesystem::remove(ArchivePath(), ec);
        if (ec)
            showStatus(QString::fromUtf8(sauvegardetext::ErrorPrefix) + QString::fromUtf8("Le fichier ")
                       + fromText(ArchivePath().string()) + QString::fromUtf8(" ne peut pas être supprimé : ")
                       + fromText(ec.message()));
    }
    m_archiveReady = false;
    focusControl(QStringLiteral("BitBtn3"));
}

void TSauvegarde::BitBtn3Click()
{
    close();
}

} // namespace korbal::backup
