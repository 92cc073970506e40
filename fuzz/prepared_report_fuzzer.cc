// Prepared reports (.kbp files) of any content opened as the preview opens
// them: never a crash, a hang or an unbounded allocation. A file the reader
// accepts has each of its first pages drawn and searched.

#include "fuzz_files.h"

#include "reports/prepared_report.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

std::string inputPath()
{
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/prepared-" + std::to_string(::getpid()) + ".kbp";
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Pages are drawn with fonts: a GUI application without a display.
    // Qt's warnings on damaged drawing commands would drown the run's output.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    static QGuiApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace korbal::reports;
    static const std::string path = inputPath();
    korbal::fuzz::writeInputFile(path, data, size);
    std::unique_ptr<PreparedReport> report;
    try {
        report = PreparedReport::open(path);
    } catch (const EReportError&) {
        return 0;
    }
    // A low resolution keeps the images small (the largest page the reader
    // accepts, 10 m a side, is some 2,400 dots here); an accepted report
    // always has a page to draw on.
    for (int page = 1; page <= std::min(report->pageCount(), 3); ++page) {
        try {
            const QImage image = report->pageImage(page, 6);
            if (image.isNull())
                std::abort();
        } catch (const EReportError&) {
        }
    }
    try {
        report->findText(QStringLiteral("korbal"), 1);
    } catch (const EReportError&) {
    }
    return 0;
}
