#include "report_windows/report_preview.h"

#include "report_windows/report_designer.h"
#include "mail/mail_error.h"
#include "mail/smtp_sender.h"
#include "model/catalogue.h"
#include "reports/report_engine.h"
#include "storage/dbf_table.h"
#include "storage/paths.h"
#include "ui/dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QMenu>
#include <QPageSetupDialog>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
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
#include <QSaveFile>
#include <QScrollArea>
#include <QScrollBar>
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
inline const char* const Open = "Ouvrir";
inline const char* const OpenCaption = "Ouvrir un état préparé";
inline const char* const Save = "Enregistrer";
inline const char* const SaveCaption = "Enregistrer l'état préparé";
inline const char* const Outline = "Plan";
inline const char* const PageSetup = "Mise en page";
inline const char* const Tools = "Outils";
inline const char* const FitPage = "Page entière";
inline const char* const FitWidth = "Largeur de page";
inline const char* const CopyPage = "Copier la page";
inline const char* const SavePage = "Enregistrer la page en image…";
inline const char* const PngFilter = "Images PNG (*.png)";
inline const char* const Edit = "Modifier";
inline const char* const EditHint = "Modifier le modèle de l'état dans le concepteur";
inline const char* const PreparedHint = "État préparé : il se montre tel qu'il a été enregistré";
inline const char* const PageItem = "Page %1";
inline const char* const CannotWriteImage = "Impossible d'écrire l'image « %1 »";
} // namespace text

constexpr int ZoomSteps[] = {25, 50, 75, 100, 150, 200, 300};

ReportPreview::ReportPreview(reports::ReportEngine& engine, QWidget* parent)
    : ui::Form("ReportPreview", text::Caption, parent), m_engine(engine)
{
    // Two rows: the document (open, save, print, export, setup, tools, edit,
    // close) above, the reading (outline, pages, zoom, find) below, so that
    // every button shows in the window's width.
    auto* bar = addToolBar("Document");
    bar->setObjectName("DocumentBar");
    bar->setMovable(false);
    addToolBarBreak();
    auto* reading = addToolBar("Lecture");
    reading->setObjectName("ReadingBar");
    reading->setMovable(false);
    auto addAction = [this](QToolBar* to, const char* name, const char* caption, std::function<void()> handler,
                            QKeySequence key) {
        QAction* action = to->addAction(caption);
        action->setObjectName(name);
        action->setShortcut(key);
        connect(action, &QAction::triggered, this, [handler] { handler(); });
        return action;
    };
    // Page moves show their icon, their caption being their tooltip.
    auto withIcon = [this](QAction* action, QStyle::StandardPixmap icon) {
        action->setIcon(style()->standardIcon(icon));
        return action;
    };

    addAction(bar, "Open", text::Open, [this] { openPrepared(); }, QKeySequence::Open);
    addAction(bar, "Save", text::Save, [this] { savePrepared(); }, QKeySequence::Save);
    bar->addSeparator();
    addAction(bar, "Print", text::Print, [this] { print(); }, QKeySequence::Print);
    addAction(bar, "ExportPdf", text::Export, [this] { exportPdf(); }, QKeySequence());
    addAction(bar, "Mail", text::Mail, [this] { sendMail(); }, QKeySequence());
    bar->addSeparator();
    addAction(bar, "PageSetup", text::PageSetup, [this] { pageSetup(); }, QKeySequence());
    auto* tools = new QMenu(text::Tools, this);
    tools->setObjectName("ToolsMenu");
    auto addTool = [&](const char* name, const char* caption, std::function<void()> handler) {
        QAction* action = tools->addAction(caption);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, [handler] { handler(); });
    };
    addTool("FitPage", text::FitPage, [this] { fitPage(); });
    addTool("FitWidth", text::FitWidth, [this] { fitWidth(); });
    tools->addSeparator();
    addTool("CopyPage", text::CopyPage, [this] { copyPage(); });
    addTool("SavePage", text::SavePage, [this] { savePageImage(); });
    auto* toolsButton = new QToolButton(bar);
    toolsButton->setObjectName("Tools");
    toolsButton->setText(text::Tools);
    toolsButton->setMenu(tools);
    toolsButton->setPopupMode(QToolButton::InstantPopup);
    bar->addWidget(toolsButton);
    QAction* edit = addAction(bar, "Edit", text::Edit, [this] { editReport(); }, QKeySequence());
    edit->setToolTip(text::EditHint);
    bar->addSeparator();
    addAction(bar, "Close", text::Close, [this] { setModalResult(ui::mrOk); close(); }, QKeySequence(Qt::Key_Escape));

    QAction* outline = addAction(reading, "Outline", text::Outline, [this] { setOutlineVisible(!outlineVisible()); },
                                 QKeySequence(Qt::CTRL | Qt::Key_L));
    outline->setCheckable(true);
    reading->addSeparator();
    withIcon(addAction(reading, "First", text::First, [this] { showPage(1); }, QKeySequence(Qt::CTRL | Qt::Key_Home)),
             QStyle::SP_MediaSkipBackward);
    withIcon(addAction(reading, "Prior", text::Previous, [this] { showPage(m_page - 1); }, QKeySequence(Qt::Key_PageUp)),
             QStyle::SP_MediaSeekBackward);
    m_pageBox = new QSpinBox(reading);
    m_pageBox->setObjectName("PageNumber");
    m_pageBox->setMinimum(1);
    reading->addWidget(m_pageBox);
    m_ofPages = new QLabel(reading);
    reading->addWidget(m_ofPages);
    connect(m_pageBox, &QSpinBox::editingFinished, this, [this] { showPage(m_pageBox->value()); });
    withIcon(addAction(reading, "Next", text::Next, [this] { showPage(m_page + 1); }, QKeySequence(Qt::Key_PageDown)),
             QStyle::SP_MediaSeekForward);
    withIcon(addAction(reading, "Last", text::Last, [this] { showPage(m_pageCount); }, QKeySequence(Qt::CTRL | Qt::Key_End)),
             QStyle::SP_MediaSkipForward);
    reading->addSeparator();
    m_zoomBox = new QComboBox(reading);
    m_zoomBox->setObjectName("Zoom");
    for (int step : ZoomSteps)
        m_zoomBox->addItem(QString("%1 %").arg(step), step);
    m_zoomBox->setCurrentIndex(3);
    reading->addWidget(m_zoomBox);
    connect(m_zoomBox, &QComboBox::activated, this, [this](int index) { setZoom(m_zoomBox->itemData(index).toInt()); });
    reading->addSeparator();
    m_findBox = new QLineEdit(reading);
    m_findBox->setObjectName("FindText");
    m_findBox->setPlaceholderText(text::Find);
    m_findBox->setMinimumWidth(200);
    reading->addWidget(m_findBox);
    connect(m_findBox, &QLineEdit::returnPressed, this, [this] { find(m_findBox->text(), false); });
    addAction(reading, "FindNext", text::FindNext, [this] { find(m_findBox->text(), true); }, QKeySequence(Qt::Key_F3));

    auto* split = new QSplitter(this);
    m_outlineTree = new QTreeWidget(split);
    m_outlineTree->setObjectName("OutlineTree");
    m_outlineTree->setHeaderHidden(true);
    m_outlineTree->setMinimumWidth(160);
    m_outlineTree->hide();
    connect(m_outlineTree, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* item) { showPage(item->data(0, Qt::UserRole).toInt()); });
    connect(m_outlineTree, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { showPage(item->data(0, Qt::UserRole).toInt()); });
    m_scroll = new QScrollArea(split);
    m_scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_pageLabel = new QLabel(m_scroll);
    m_pageLabel->setObjectName("Page");
    m_scroll->setWidget(m_pageLabel);
    split->addWidget(m_outlineTree);
    split->addWidget(m_scroll);
    split->setStretchFactor(1, 1);
    split->setSizes({180, 820});
    setCentralWidget(split);
    resize(900, 1000);
    OnClose = [this] { m_stopCount = true; };

    choosePrinter = [this](QPrinter& printer) {
        QPrintDialog dialog(&printer, this);
        dialog.setMinMax(1, m_pageCount);
        return dialog.exec() == QDialog::Accepted;
    };
    choosePageSetup = [this](reports::PageSetup& page) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setPageLayout(QPageLayout(
            QPageSize(QSizeF(page.width, page.height), QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch),
            page.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
            QMarginsF(page.left, page.top, page.right, page.bottom), QPageLayout::Millimeter));
        QPageSetupDialog dialog(&printer, this);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        const QPageLayout layout = printer.pageLayout();
        const QSizeF size = layout.pageSize().size(QPageSize::Millimeter);
        page.width = std::min(size.width(), size.height());
        page.height = std::max(size.width(), size.height());
        page.landscape = layout.orientation() == QPageLayout::Landscape;
        switch (layout.pageSize().id()) {
        case QPageSize::A3: page.size = "A3"; break;
        case QPageSize::A4: page.size = "A4"; break;
        case QPageSize::A5: page.size = "A5"; break;
        case QPageSize::Letter: page.size = "Letter"; break;
        case QPageSize::Legal: page.size = "Legal"; break;
        default: page.size = "custom";
        }
        const QMarginsF margins = layout.margins(QPageLayout::Millimeter);
        page.left = margins.left();
        page.top = margins.top();
        page.right = margins.right();
        page.bottom = margins.bottom();
        return true;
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
    if (m_counted || m_counting || m_prepared)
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
    }, &m_outline);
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
    fillOutline();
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
    const double dpi = 96.0 * m_zoom / 100;
    m_image = new QImage(m_prepared ? m_prepared->pageImage(number, dpi)
                                    : m_engine.pageImage(number, dpi, m_counted ? m_pageCount : -1));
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
        else if (name == "Edit" || name == "PageSetup")
            action->setEnabled(!m_prepared); // a prepared report stays as it was saved
    }
}

bool ReportPreview::find(const QString& wanted, bool again)
{
    if (wanted.isEmpty())
        return false;
    int page = 0;
    try {
        const int from = again ? m_page + 1 : m_page;
        page = m_prepared ? m_prepared->findText(wanted, from) : m_engine.findText(wanted, from);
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

void ReportPreview::writePdf(const std::string& path)
{
    if (m_prepared)
        m_prepared->exportPdf(path);
    else
        m_engine.exportPdf(path);
}

QString ReportPreview::reportName() const
{
    return m_prepared ? m_prepared->name()
                      : QFileInfo(QString::fromStdString(m_engine.fileName())).completeBaseName();
}

void ReportPreview::exportPdf()
{
    const QString folder = QFileInfo(QString::fromStdString(m_engine.fileName())).absolutePath();
    const QString path = ui::dialogs().saveFileName(text::Export, folder, text::PdfFilter);
    if (path.isEmpty())
        return;
    try {
        writePdf(path.toStdString());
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
    const QString name = reportName();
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
        writePdf(pdf.toStdString());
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
        const int from = range ? printer.fromPage() : 1, to = range ? printer.toPage() : 0;
        if (m_prepared)
            m_prepared->print(printer, from, to);
        else
            m_engine.print(printer, from, to);
    } catch (const KorbalError& e) {
        ui::dialogs().error(QString::fromUtf8(e.what()));
    }
}

// ------------------------------------------------------------------
// Prepared reports

void ReportPreview::openPrepared()
{
    const QString folder = QFileInfo(QString::fromStdString(m_engine.fileName())).absolutePath();
    const QString path = ui::dialogs().openFileName(text::OpenCaption, folder, reports::PreparedReport::filter());
    if (!path.isEmpty())
        openPreparedFile(path);
}

bool ReportPreview::openPreparedFile(const QString& path)
{
    if (m_counting)
        return false;
    std::unique_ptr<reports::PreparedReport> report;
    try {
        report = reports::PreparedReport::open(path.toStdString());
    } catch (const KorbalError& e) {
        ui::dialogs().error(QString::fromUtf8(e.what()));
        return false;
    }
    m_prepared = std::move(report);
    m_outline = m_prepared->outline();
    m_pageCount = std::max(1, m_prepared->pageCount());
    m_counted = true;
    m_pageBox->setMaximum(m_pageCount);
    m_ofPages->setText(QString(" / %1 ").arg(m_pageCount));
    setWindowTitle(QString("%1 - %2").arg(QString::fromUtf8(text::Caption), m_prepared->name()));
    setToolTip(text::PreparedHint);
    fillOutline();
    m_page = 0;
    showPage(1);
    return true;
}

void ReportPreview::savePrepared()
{
    if (m_counting)
        return;
    const QString folder = QFileInfo(QString::fromStdString(m_engine.fileName())).absolutePath();
    QString path = ui::dialogs().saveFileName(text::SaveCaption, folder, reports::PreparedReport::filter());
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty())
        path += QString(".") + reports::PreparedReport::Extension;
    try {
        if (m_prepared) {
            // Saved again under another name: the pages as they were read.
            if (QFileInfo(path).absoluteFilePath() == QFileInfo(QString::fromStdString(m_prepared->fileName())).absoluteFilePath())
                return;
            QFile source(QString::fromStdString(m_prepared->fileName()));
            QSaveFile target(path);
            if (!source.open(QIODevice::ReadOnly) || !target.open(QIODevice::WriteOnly))
                throw reports::EReportError(QString(text::SaveCaption).append(" : ").append(path).toStdString());
            while (!source.atEnd()) {
                const QByteArray chunk = source.read(1 << 20);
                if (chunk.isEmpty() || target.write(chunk) != chunk.size())
                    throw reports::EReportError(QString(text::SaveCaption).append(" : ").append(path).toStdString());
            }
            if (!target.commit())
                throw reports::EReportError(QString(text::SaveCaption).append(" : ").append(path).toStdString());
        } else {
            reports::PreparedReport::write(m_engine, path.toStdString());
        }
    } catch (const KorbalError& e) {
        ui::dialogs().error(QString::fromUtf8(e.what()));
    }
}

// ------------------------------------------------------------------
// Outline

void ReportPreview::fillOutline()
{
    m_outlineTree->clear();
    std::vector<QTreeWidgetItem*> parents;
    auto add = [&](int level, const QString& caption, int page) {
        level = std::max(0, level);
        if (std::size_t(level) > parents.size())
            level = int(parents.size());
        parents.resize(std::size_t(level));
        auto* item = parents.empty() ? new QTreeWidgetItem(m_outlineTree) : new QTreeWidgetItem(parents.back());
        item->setText(0, caption);
        item->setData(0, Qt::UserRole, page);
        parents.push_back(item);
    };
    if (m_outline.empty()) {
        for (int page = 1; page <= m_pageCount; ++page)
            add(0, QString(text::PageItem).arg(page), page);
    } else {
        for (const reports::OutlineEntry& entry : m_outline)
            add(entry.level, entry.text.trimmed().isEmpty() ? QString(text::PageItem).arg(entry.page) : entry.text.trimmed(),
                entry.page);
    }
    m_outlineTree->expandToDepth(0);
}

void ReportPreview::setOutlineVisible(bool visible)
{
    m_outlineTree->setVisible(visible);
    if (auto* action = findChild<QAction*>("Outline"))
        action->setChecked(visible);
}

bool ReportPreview::outlineVisible() const { return !m_outlineTree->isHidden(); }

// ------------------------------------------------------------------
// Page setup and designer

void ReportPreview::restart()
{
    m_counted = false;
    m_pageCount = 1;
    m_outline.clear();
    m_outlineTree->clear();
    m_ofPages->setText(" / … ");
    m_page = 0;
    showPage(1);
    countPages();
}

void ReportPreview::pageSetup()
{
    if (m_prepared || m_counting)
        return;
    reports::PageSetup page = m_engine.reportTemplate().page;
    if (!choosePageSetup(page) || page == m_engine.reportTemplate().page)
        return;
    reports::ReportTemplate changed = m_engine.reportTemplate();
    changed.page = page;
    m_engine.setTemplate(std::move(changed), m_engine.fileName());
    restart();
}

void ReportPreview::editReport()
{
    if (m_prepared || m_counting)
        return;
    ReportDesigner::designOver(m_engine, this);
    restart();
}

// ------------------------------------------------------------------
// Page tools

void ReportPreview::fitPage()
{
    if (!m_image || m_image->isNull())
        return;
    const QSize room = m_scroll->viewport()->size();
    const double ratio = std::min(double(room.width()) / m_image->width(), double(room.height()) / m_image->height());
    setZoom(int(m_zoom * ratio));
}

void ReportPreview::fitWidth()
{
    if (!m_image || m_image->isNull())
        return;
    const int room = m_scroll->viewport()->width() - m_scroll->verticalScrollBar()->sizeHint().width();
    setZoom(int(m_zoom * double(room) / m_image->width()));
}

void ReportPreview::copyPage()
{
    if (m_image)
        QApplication::clipboard()->setImage(*m_image);
}

void ReportPreview::savePageImage()
{
    if (!m_image)
        return;
    const QString folder = QFileInfo(QString::fromStdString(m_engine.fileName())).absolutePath();
    QString path = ui::dialogs().saveFileName(text::SavePage, folder, text::PngFilter);
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty())
        path += ".png";
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !m_image->save(&file, "PNG") || !file.commit())
        ui::dialogs().error(QString(text::CannotWriteImage).arg(QDir::toNativeSeparators(path)));
}

} // namespace korbal::reportwin
