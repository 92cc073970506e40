#include "report_windows/report_preview.h"

#include "mail/mail_error.h"
#include "mail/smtp_sender.h"
#include "model/catalogue.h"
#include "reports/report_engine.h"
#include "storage/dbf_table.h"
#include "storage/paths.h"
#include "ui/dialogs.h"

#include <QComboBox>
#include <QDir>
#include <QTemporaryDir>
#include <QCoreApplication>
#include <QTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollArea>
#include <QSpinBox>
#include <QToolBar>

namespace korbal::reportwin {

namespace text {
inline const char* const Caption = "Aperçu";
inline const char* const First = "Première page";
inline const char* const Previous = "Page précédente";
inline const char* const Next = "Page suivante";
inline const char* const Last = "Dernière page";
inline const char* const Print = "Imprimer";
inline const char* const Export = "Exporter en PDF";
inline const char* const Mail = "Envoyer par e-mail";
inline const char* const Recipients = "Destinataire(s) du rapport, séparés par des virgules :";
inline const char* const Subject = "Objet du message :";
inline const char* const Body = "Veuillez trouver ci-joint le rapport « %1 ».";
inline const char* const NoRecipient = "Aucun destinataire : le rapport n'est pas envoyé";
inline const char* const NoParameters =
    "Envoi impossible : les paramètres de transfert (Sauvegarde, Paramétrage) sont vides";
inline const char* const Sent = "Envoi terminé";
inline const char* const SendFailed = "L'envoi a échoué : %1\nLe rapport reste dans le fichier %2";
inline const char* const ExportFailed = "Envoi impossible : %1";
inline const char* const Close = "Fermer";
inline const char* const Find = "Rechercher";
inline const char* const FindNext = "Suivant";
inline const char* const NotFound = "Texte « %1 » introuvable";
inline const char* const PdfFilter = "Fichiers PDF (*.pdf)";
} // namespace text

constexpr int ZoomSteps[] = {25, 50, 75, 100, 150, 200, 300};

ReportPreview::ReportPreview(reports::ReportEngine& engine, QWidget* parent)
    : ui::Form("ReportPreview", text::Caption, parent), m_engine(engine)
{
    auto* bar = addToolBar("Outils");
    bar->setMovable(false);
    auto addAction = [&](const char* name, const char* caption, std::function<void()> handler, QKeySequence key) {
        QAction* action = bar->addAction(caption);
        action->setObjectName(name);
        action->setShortcut(key);
        connect(action, &QAction::triggered, this, [handler] { handler(); });
        return action;
    };
    addAction("First", text::First, [this] { showPage(1); }, QKeySequence(Qt::CTRL | Qt::Key_Home));
    addAction("Prior", text::Previous, [this] { showPage(m_page - 1); }, QKeySequence(Qt::Key_PageUp));
    m_pageBox = new QSpinBox(bar);
    m_pageBox->setObjectName("PageNumber");
    m_pageBox->setMinimum(1);
    bar->addWidget(m_pageBox);
    m_ofPages = new QLabel(bar);
    bar->addWidget(m_ofPages);
    connect(m_pageBox, &QSpinBox::editingFinished, this, [this] { showPage(m_pageBox->value()); });
    addAction("Next", text::Next, [this] { showPage(m_page + 1); }, QKeySequence(Qt::Key_PageDown));
    addAction("Last", text::Last, [this] { showPage(m_pageCount); }, QKeySequence(Qt::CTRL | Qt::Key_End));
    bar->addSeparator();
    m_zoomBox = new QComboBox(bar);
    m_zoomBox->setObjectName("Zoom");
    for (int step : ZoomSteps)
        m_zoomBox->addItem(QString("%1 %").arg(step), step);
    m_zoomBox->setCurrentIndex(3);
    bar->addWidget(m_zoomBox);
    connect(m_zoomBox, &QComboBox::activated, this, [this](int index) { setZoom(m_zoomBox->itemData(index).toInt()); });
    bar->addSeparator();
    m_findBox = new QLineEdit(bar);
    m_findBox->setObjectName("FindText");
    m_findBox->setPlaceholderText(text::Find);
    m_findBox->setMaximumWidth(160);
    bar->addWidget(m_findBox);
    connect(m_findBox, &QLineEdit::returnPressed, this, [this] { find(m_findBox->text(), false); });
    addAction("FindNext", text::FindNext, [this] { find(m_findBox->text(), true); }, QKeySequence(Qt::Key_F3));
    bar->addSeparator();
    addAction("Print", text::Print, [this] { print(); }, QKeySequence::Print);
    addAction("ExportPdf", text::Export, [this] { exportPdf(); }, QKeySequence());
    addAction("Mail", text::Mail, [this] { sendMail(); }, QKeySequence());
    bar->addSeparator();
    addAction("Close", text::Close, [this] { setModalResult(ui::mrOk); close(); }, QKeySequence(Qt::Key_Escape));

    m_scroll = new QScrollArea(this);
    m_scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_pageLabel = new QLabel(m_scroll);
    m_pageLabel->setObjectName("Page");
    m_scroll->setWidget(m_pageLabel);
    setCentralWidget(m_scroll);
    resize(900, 1000);
    OnClose = [this] { m_stopCount = true; };

    choosePrinter = [this](QPrinter& printer) {
        QPrintDialog dialog(&printer, this);
        dialog.setMinMax(1, m_pageCount);
        return dialog.exec() == QDialog::Accepted;
    };
}

ReportPreview::~ReportPreview() { delete m_image; }

void ReportPreview::start()
{
    m_counted = false;
    m_pageCount = 1;
    m_ofPages->setText(" / … ");
    m_page = 0;
    showPage(1);
    OnShow = [this] { QTimer::singleShot(0, this, [this] { countPages(); }); };
}

void ReportPreview::countPages()
{
    if (m_counted || m_counting)
        return;
    // The window takes input while it counts, so that it can be closed;
    // everything else that lays the report out waits for the count, which
    // walks the same data sets.
    m_counting = true;
    m_stopCount = false;
    setCountingControls(false);
    const int counted = m_engine.pageCount([this](int page) {
        if (page % 20 == 0) {
            m_ofPages->setText(QString(" / %1… ").arg(page));
            QCoreApplication::processEvents();
        }
        return !m_stopCount;
    });
    m_counting = false;
    setCountingControls(true);
    if (m_stopCount) {
        // Closed meanwhile: the count is partial and nothing is shown any more.
        m_ofPages->setText(" / … ");
        return;
    }
    m_counted = true;
    m_pageCount = counted;
    m_pageBox->setMaximum(std::max(1, m_pageCount));
    m_ofPages->setText(QString(" / %1 ").arg(m_pageCount));
    const int page = m_page;
    m_page = 0;
    showPage(page);
}

void ReportPreview::setCountingControls(bool enabled)
{
    for (auto* action : findChildren<QAction*>())
        if (action->objectName() != "Close")
            action->setEnabled(enabled);
    m_pageBox->setEnabled(enabled);
    m_zoomBox->setEnabled(enabled);
    m_findBox->setEnabled(enabled);
}

void ReportPreview::showPage(int number)
{
    if (m_counting)
        return;
    number = std::clamp(number, 1, std::max(1, m_pageCount));
    if (number == m_page && m_image)
        return;
    m_page = number;
    delete m_image;
    m_image = new QImage(m_engine.pageImage(number, 96.0 * m_zoom / 100, m_counted ? m_pageCount : -1));
    m_pageLabel->setPixmap(QPixmap::fromImage(*m_image));
    m_pageLabel->resize(m_image->size());
    updateControls();
}

void ReportPreview::setZoom(int percent)
{
    m_zoom = std::clamp(percent, 10, 400);
    for (int i = 0; i < m_zoomBox->count(); ++i)
        if (m_zoomBox->itemData(i).toInt() == m_zoom)
            m_zoomBox->setCurrentIndex(i);
    const int page = m_page;
    m_page = 0;
    showPage(page);
}

QImage ReportPreview::shownPage() const { return m_image ? *m_image : QImage(); }

void ReportPreview::updateControls()
{
    m_pageBox->setValue(m_page);
    for (auto* action : findChildren<QAction*>()) {
        const QString name = action->objectName();
        if (name == "First" || name == "Prior")
            action->setEnabled(m_page > 1);
        else if (name == "Next" || name == "Last")
            action->setEnabled(m_page < m_pageCount);
    }
}

bool ReportPreview::find(const QString& wanted, bool again)
{
    if (wanted.isEmpty())
        return false;
    int page = 0;
    try {
        page = m_engine.findText(wanted, again ? m_page + 1 : m_page);
    } catch (const KorbalError& e) {
        ui::dialogs().error(QString::fromUtf8(e.what()));
        return false;
    }
    if (page == 0) {
        ui::dialogs().inform(QString(text::NotFound).arg(wanted));
        return false;
    }
    showPage(page);
    return true;
}

void ReportPreview::exportPdf()
{
    const QString folder = QFileInfo(QString::fromStdString(m_engine.fileName())).absolutePath();
    const QString path = ui::dialogs().saveFileName(text::Export, folder, text::PdfFilter);
    if (path.isEmpty())
        return;
    try {
        m_engine.exportPdf(path.toStdString());
    } catch (const KorbalError& e) {
        ui::dialogs().error(QString::fromUtf8(e.what()));
    }
}

// The first record of the mail parameters (GTRANS) of the installation
// folder, the same the dossier backup sends with; nullopt when the table is
// missing or empty.
std::optional<mail::SmtpServer> ReportPreview::mailParameters(mail::Message& message)
{
    const std::string root = paths::installationRoot().string();
    if (!std::filesystem::exists(paths::resolve(root + "/" + model::mailTable().file)))
        return std::nullopt;
    TDbfTable table;
    table.SetDatabaseName(root);
    table.SetTableName(model::mailTable().file);
    table.ReadOnly = true;
    table.Open();
    table.First();
    if (table.IsEmpty())
        return std::nullopt;
    mail::SmtpServer server;
    server.host = table.FieldByName("HOST").AsString();
    server.port = mail::parsePort(table.FieldByName("PORT").AsString());
    message.from = table.FieldByName("MAIL_FROM").AsString();
    message.to = mail::splitRecipients(table.FieldByName("MAIL_TO").AsString());
    return server;
}

void ReportPreview::sendMail()
{
    mail::Message message;
    std::optional<mail::SmtpServer> server;
    try {
        server = mailParameters(message);
    } catch (const KorbalError& e) {
        ui::dialogs().error(QString(text::ExportFailed).arg(QString::fromUtf8(e.what())));
        return;
    } catch (const mail::MailError& e) {
        ui::dialogs().error(QString(text::ExportFailed).arg(QString::fromUtf8(e.what())));
        return;
    }
    if (!server) {
        ui::dialogs().error(text::NoParameters);
        return;
    }
    std::string preset;
    for (const std::string& to : message.to)
        preset += (preset.empty() ? "" : ", ") + to;
    QString recipients = QString::fromStdString(preset);
    if (!ui::dialogs().askText(text::Recipients, recipients))
        return;
    message.to = mail::splitRecipients(recipients.toStdString());
    if (message.to.empty()) {
        ui::dialogs().error(text::NoRecipient);
        return;
    }
    const QString name = QFileInfo(QString::fromStdString(m_engine.fileName())).completeBaseName();
    QString subject = name;
    if (!ui::dialogs().askText(text::Subject, subject))
        return;
    message.subject = subject.toStdString();
    message.body = QString(text::Body).arg(name).toStdString();

    // The PDF goes in a folder of its own so that the attachment bears the
    // report's name; it stays there when the message does not go.
    QTemporaryDir folder(QDir::tempPath() + "/korbal-rapport-XXXXXX");
    if (!folder.isValid()) {
        ui::dialogs().error(QString(text::ExportFailed).arg(folder.errorString()));
        return;
    }
    const QString pdf = folder.filePath((name.isEmpty() ? QStringLiteral("rapport") : name) + ".pdf");
    try {
        m_engine.exportPdf(pdf.toStdString());
    } catch (const KorbalError& e) {
        ui::dialogs().error(QString(text::ExportFailed).arg(QString::fromUtf8(e.what())));
        return;
    }
    message.attachments = {pdf.toStdString()};
    try {
        mail::SmtpSender::send(*server, message);
    } catch (const mail::MailError& e) {
        folder.setAutoRemove(false);
        ui::dialogs().error(QString(text::SendFailed).arg(QString::fromUtf8(e.what()), QDir::toNativeSeparators(pdf)));
        return;
    }
    ui::dialogs().inform(text::Sent);
}

void ReportPreview::print()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setFromTo(1, m_pageCount);
    if (!choosePrinter(printer))
        return;
    const bool range = printer.printRange() == QPrinter::PageRange;
    try {
        m_engine.print(printer, range ? printer.fromPage() : 1, range ? printer.toPage() : 0);
    } catch (const KorbalError& e) {
        ui::dialogs().error(QString::fromUtf8(e.what()));
    }
}

} // namespace korbal::reportwin
