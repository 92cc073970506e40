// Damaged prepared reports that once broke the reader, kept as they were
// found (fuzz/regressions/prepared): each is refused with the reader's own
// message, at opening or when a page is read, and nothing else happens.

#include "reports/prepared_report.h"
#include "reports/report_messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace korbal::reports {
namespace {

const std::filesystem::path Regressions = std::filesystem::path(KORBAL_SOURCE_DIR) / "fuzz/regressions/prepared";

// What the preview does with a file: open it, draw and search its pages.
// The files refused, at opening or at a page.
std::string readAsThePreviewDoes(const std::string& path)
{
    try {
        auto report = PreparedReport::open(path);
        for (int page = 1; page <= std::min(report->pageCount(), 3); ++page)
            report->pageImage(page, 24);
        report->findText(QStringLiteral("korbal"), 1);
    } catch (const EReportError& e) {
        return e.what();
    }
    return {};
}

TEST(PreparedReportRegressions, EveryFindingIsRefusedAsDamaged)
{
    struct Finding {
        const char* file;
        bool opens; //!< refused only when its page is read
    };
    const Finding findings[] = {
        // A page whose list of texts claims two billion entries: the count
        // was taken as it came and reserved before anything was read.
        {"page-text-count.kbp", true},
        // A paper height of 1e-260 dots: the page image had no pixel.
        {"paper-size.kbp", false},
    };
    for (const Finding& f : findings) {
        SCOPED_TRACE(f.file);
        const std::string path = (Regressions / f.file).string();
        ASSERT_TRUE(std::filesystem::exists(path));
        if (f.opens) {
            EXPECT_NO_THROW(PreparedReport::open(path));
        }
        EXPECT_EQ(readAsThePreviewDoes(path), formatMessage(text::NotPrepared, {path}));
    }
    // Every other finding kept there reads as the preview reads it without
    // anything but the reader's own refusal.
    for (const auto& entry : std::filesystem::directory_iterator(Regressions)) {
        const std::string path = entry.path().string();
        SCOPED_TRACE(path);
        const std::string refusal = readAsThePreviewDoes(path);
        EXPECT_TRUE(refusal.empty() || refusal == formatMessage(text::NotPrepared, {path})) << refusal;
    }
}

} // namespace
} // namespace korbal::reports
