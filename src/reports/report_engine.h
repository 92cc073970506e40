#pragma once

#include "reports/prepared_report.h"
#include "reports/report_renderer.h"
#include "reports/report_template.h"

#include <QImage>
#include <QPagedPaintDevice>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korbal::reports {

//! The report component a window owns: data sets bound under fixed names,
//! one loaded template, and its output to PDF or to page images. The
//! windows add the preview and the designer (reports/ui); this part needs
//! a QGuiApplication but no widgets.
class ReportEngine {
public:
    ReportEngine();
    ~ReportEngine();

    //! Binds a data set (a query, a table...) under the name the templates
    //! use; binding a name again replaces its data set.
    void bind(const std::string& name, DataSet& dataSet);
    const DataSetBindings& bindings() const { return m_bindings; }

    //! Clears the definition and reads the template at `path`. A missing
    //! file leaves an empty report (one blank A4 page) and returns false
    //! without error. An unreadable template, or a field reference that an
    //! open bound data set lacks, raises EReportError and leaves an empty
    //! report.
    bool loadFromFile(const std::string& path);
    //! Replaces the definition (the designer's edits); `path` is where
    //! saving writes it.
    void setTemplate(ReportTemplate report, std::string path);
    const ReportTemplate& reportTemplate() const { return *m_template; }
    const std::string& fileName() const { return m_path; }
    //! Writes the template to its file.
    void save() const;

    //! Lays the report out over the current rows of the bound data sets
    //! and writes every page to a PDF file (through a temporary file
    //! renamed at the end). Returns the number of pages.
    int exportPdf(const std::string& path);
    //! Lays the report out onto a printer (or any paged device) from page
    //! `from` to page `to` (0: the last); the device's page layout is set to
    //! the template's page. Returns the number of pages printed.
    int print(QPagedPaintDevice& device, int from = 1, int to = 0);
    //! The number of pages, laid out without drawing; `progress` is called
    //! after each page (the preview keeps its window painted meanwhile) and
    //! stops the layout by returning false: the pages laid out so far are
    //! returned then. With `outline`, the groups that begin are listed there.
    int pageCount(const std::function<bool(int page)>& progress = {}, std::vector<OutlineEntry>* outline = nullptr);
    //! Page `number` drawn at `dpi` on a white image; `pageCount` is what
    //! [Pages] prints (0: counted first when the template prints it; -1: not
    //! known yet, [Pages] prints nothing).
    QImage pageImage(int number, double dpi, int pageCount = 0);
    //! The first page from `fromPage` on that prints `text` (ignoring case),
    //! or 0.
    int findText(const QString& text, int fromPage);
    //! A renderer over the current template (checks the references).
    std::unique_ptr<ReportRenderer> renderer() const;

private:
    DataSetBindings m_bindings;
    std::unique_ptr<ReportTemplate> m_template;
    std::string m_path;
};

//! A template without bands: one blank A4 portrait page, 10 mm margins.
ReportTemplate emptyTemplate(const std::string& name);

} // namespace korbal::reports
