#pragma once

#include "mail/smtp_sender.h"
#include "reports/prepared_report.h"
#include "ui/form.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPrinter;
class QScrollArea;
class QSpinBox;
class QTreeWidget;

namespace korbal::reports {
class ReportEngine;
}

namespace korbal::reportwin {

//! The modal preview of a report: pages drawn one at a time as they are
//! shown (only the page on screen is drawn), page navigation, zoom, print,
//! export to PDF, sending the report as a PDF attachment by e-mail; a report
//! saved as prepared and opened again later, the outline of its groups, the
//! page setup, page tools, and the designer to change the template.
class ReportPreview : public ui::Form {
public:
    ReportPreview(reports::ReportEngine& engine, QWidget* parent = nullptr);
    ~ReportPreview() override;

    //! Shows the first page at once, its page count not known yet.
    void start();
    //! Lays the whole report out once to count its pages, the window
    //! painting meanwhile (page navigation waits for the count), then draws
    //! the page again when it prints the page count. Done once; the preview
    //! runs it as soon as it is on screen. Closing the window meanwhile
    //! stops the count, which is then left undone.
    void countPages();
    int pageCount() const { return m_pageCount; }
    //! Whether countPages() went to the end.
    bool counted() const { return m_counted; }
    int currentPage() const { return m_page; }
    void showPage(int number);
    //! Zoom in percent (100: the page at its real size on a 96 dpi screen).
    void setZoom(int percent);
    int zoom() const { return m_zoom; }
    //! The page on screen, as drawn.
    QImage shownPage() const;

    //! Goes to the next page from the current one on (the current one
    //! included when `again` is false) that prints `text`; tells the operator
    //! when none does. False when not found.
    bool find(const QString& text, bool again);
    void exportPdf();
    void print();
    //! Asks the recipients (preset with those of the mail parameters) and
    //! the subject, and sends the report as a PDF attachment through the
    //! server of the mail parameters. When the message does not go, the
    //! operator is told why and where the PDF was left.
    void sendMail();
    //! Asks for the printer and the pages to print; a QPrintDialog unless
    //! replaced (tests). False when cancelled.
    std::function<bool(QPrinter&)> choosePrinter;

    //! Asks for a prepared report and shows it in place of the report.
    void openPrepared();
    //! Shows the prepared report at `path`; false (the operator told why)
    //! when it cannot be read.
    bool openPreparedFile(const QString& path);
    //! Asks for a file name and saves the report shown as prepared.
    void savePrepared();
    //! The prepared report shown, or null when the report is laid out from
    //! its data sets.
    const reports::PreparedReport* prepared() const { return m_prepared.get(); }

    //! The groups of the report with the page each begins on (known once
    //! the pages are counted); a report without groups lists its pages.
    const std::vector<reports::OutlineEntry>& outline() const { return m_outline; }
    void setOutlineVisible(bool visible);
    bool outlineVisible() const;
    //! The outline as shown, item by item, for checking.
    QTreeWidget* outlineTree() const { return m_outlineTree; }

    //! Changes the paper, its orientation and margins of the report shown
    //! (not of its template file) and lays it out again.
    void pageSetup();
    //! Asks for the page setup; a QPageSetupDialog unless replaced (tests).
    //! False when cancelled.
    std::function<bool(reports::PageSetup&)> choosePageSetup;
    //! Opens the designer on the template, then shows the report again as
    //! the template now stands.
    void editReport();

    // Page tools.
    //! Zoom at which the whole page fits in the window, or its width.
    void fitPage();
    void fitWidth();
    //! The page shown to the clipboard, as an image.
    void copyPage();
    //! The page shown to a PNG file.
    void savePageImage();

private:
    void updateControls();
    //! Enables or disables every control but "Fermer" around the count.
    void setCountingControls(bool enabled);
    std::optional<mail::SmtpServer> mailParameters(mail::Message& message);
    //! The report is shown again from its first page, counted anew.
    void restart();
    void fillOutline();
    void writePdf(const std::string& path);
    QString reportName() const;

    reports::ReportEngine& m_engine;
    int m_pageCount = 0;
    bool m_counted = false;
    bool m_counting = false;
    bool m_stopCount = false;
    int m_page = 0;
    int m_zoom = 100;
    QImage* m_image = nullptr;
    QScrollArea* m_scroll = nullptr;
    QLabel* m_pageLabel = nullptr;
    QSpinBox* m_pageBox = nullptr;
    QLabel* m_ofPages = nullptr;
    QComboBox* m_zoomBox = nullptr;
    QLineEdit* m_findBox = nullptr;
    QTreeWidget* m_outlineTree = nullptr;
    std::unique_ptr<reports::PreparedReport> m_prepared;
    std::vector<reports::OutlineEntry> m_outline;
};

} // namespace korbal::reportwin
