#pragma once

#include "reports/report_template.h"

#include <QFile>
#include <QImage>
#include <QPagedPaintDevice>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace korbal::reports {

class ReportEngine;

//! A line of a report's outline: the value of a group that begins on
//! `page`, `level` 0 for the outermost group.
struct OutlineEntry {
    int page = 0;
    int level = 0;
    QString text;
    bool operator==(const OutlineEntry&) const = default;
};

//! A report laid out once and kept in a file: every page as recorded
//! drawing commands with the texts it prints, the outline and the paper.
//! It is shown, searched, printed and exported again without its data sets
//! or its template (an invoice of last month as it was printed).
//!
//! The file is written beside its final name and renamed at the end, so an
//! existing prepared report is never half overwritten. Pages are read one
//! at a time: opening reads only the header and the table of page offsets.
class PreparedReport {
public:
    //! File extension and file-dialog filter.
    static constexpr const char* Extension = "kbp";
    static const char* filter();

    //! Lays the engine's report out over its bound data sets and writes it
    //! to `path`; returns the number of pages. Raises EReportError.
    static int write(ReportEngine& engine, const std::string& path);
    //! Opens a prepared report; raises EReportError naming the file when it
    //! is missing, unreadable or not a prepared report.
    static std::unique_ptr<PreparedReport> open(const std::string& path);

    ~PreparedReport();

    const QString& name() const { return m_name; }
    const std::string& fileName() const { return m_path; }
    const PageSetup& page() const { return m_page; }
    int pageCount() const { return int(m_offsets.size()); }
    const std::vector<OutlineEntry>& outline() const { return m_outline; }

    //! Page `number` (1-based) drawn at `dpi` on a white image.
    QImage pageImage(int number, double dpi) const;
    //! The first page from `fromPage` on that prints `text` (ignoring
    //! case), or 0.
    int findText(const QString& text, int fromPage) const;
    //! Writes pages to a PDF file (through a temporary file).
    void exportPdf(const std::string& path) const;
    //! Prints pages `from` to `to` (0: the last); returns how many.
    int print(QPagedPaintDevice& device, int from = 1, int to = 0) const;

private:
    struct Page;
    explicit PreparedReport(std::string path);
    Page readPage(int number) const;

    std::string m_path;
    mutable QFile m_file;
    QString m_name;
    PageSetup m_page;
    double m_paperWidth = 0, m_paperHeight = 0; // dots
    std::vector<std::int64_t> m_offsets;
    std::int64_t m_tail = 0; //!< where the pages end and the outline begins
    std::vector<OutlineEntry> m_outline;
};

} // namespace korbal::reports
