#pragma once

#include "reports/report_template.h"
#include "storage/data_set.h"

#include <QFont>
#include <QImage>
#include <QRectF>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QPainter;

namespace korbal::reports {

//! The data sets a report reads, under the names its templates use.
using DataSetBindings = std::vector<std::pair<std::string, DataSet*>>;

//! Where laid-out pages go: a PDF file, an image, a preview, or nowhere
//! (counting pages).
class PageSink {
public:
    virtual ~PageSink() = default;
    //! Page `number` (1-based) begins: the painter to draw it with, in dots
    //! (ReportRenderer::DotsPerInch) from the paper's top left corner, or
    //! null to lay the page out without drawing it.
    virtual QPainter* beginPage(int number) = 0;
    virtual void endPage(int number) = 0;
    //! Whether to lay out the pages after page `number`.
    virtual bool wantsPageAfter(int number) { return number > 0; }
    //! Whether text() is to be called for every text printed (searching).
    virtual bool wantsTexts() const { return false; }
    virtual void text(int /*page*/, const QString& /*text*/) {}
    //! Whether outline() is to be called for every group that begins.
    virtual bool wantsOutline() const { return false; }
    //! A group of nesting `level` (0: outermost) begins on `page` with the
    //! value `text`.
    virtual void outline(int /*page*/, int /*level*/, const QString& /*text*/) {}
};

//! Lays a template out over the bound data sets, page after page. The data
//! sets are walked from their first row with First/Next and read in place:
//! the renderer keeps only the current and the previous row of the fields
//! the template names, so memory does not grow with the number of rows.
//!
//! Building a renderer checks every [DataSet."FIELD"] reference against the
//! bound data sets: an unknown data set, or a field that an open data set
//! lacks, raises EReportError before anything is drawn. A closed data set
//! reads as empty.
class ReportRenderer {
public:
    static constexpr double DotsPerInch = 1200;
    static constexpr double DotsPerMm = DotsPerInch / 25.4;

    ReportRenderer(const ReportTemplate& report, const std::string& folder, const DataSetBindings& bindings);
    ~ReportRenderer();
    ReportRenderer(const ReportRenderer&) = delete;
    ReportRenderer& operator=(const ReportRenderer&) = delete;

    //! Whether some object prints the page count ([Pages]), which then needs
    //! a first pass that counts the pages.
    bool usesPageCount() const;
    //! Lays the report out into `sink`; `pageCount` is what [Pages] prints
    //! (0: not known yet). Returns the number of pages laid out.
    int run(PageSink& sink, int pageCount);

    //! Paper size in dots.
    double paperWidth() const;
    double paperHeight() const;

    struct Compiled;

private:
    std::unique_ptr<Compiled> m;
};

} // namespace korbal::reports
