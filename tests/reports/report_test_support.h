#pragma once

#include "../storage/test_support.h"

#include <string>
#include <vector>

namespace korbal::test {

//! What one run of korbal-report left behind.
struct ReportRun {
    int exitCode = -1;
    std::string err;
};

//! Runs the real korbal-report binary with `args`.
ReportRun runReport(const std::vector<std::string>& args);

//! The text of every page of a PDF file as `pdftotext -layout` gives it, one
//! entry per page, no-break spaces turned into spaces and each line's
//! blanks collapsed to one space and trimmed (empty lines dropped).
std::vector<std::vector<std::string>> pdfPages(const std::string& pdf);

//! One word of a PDF page with its box in points from the page's top left
//! corner, as `pdftotext -bbox` gives it.
struct PdfWord {
    int page = 0; // 1-based
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    std::string text;
};
std::vector<PdfWord> pdfWords(const std::string& pdf);

//! Millimetres in PDF points.
inline double points(double mm) { return mm * 72 / 25.4; }

} // namespace korbal::test
