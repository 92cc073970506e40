// Writes the seed files of the prepared-report fuzzer into the folder given
// as the only argument: small reports laid out and saved by the engine.

#include "reports/prepared_report.h"
#include "reports/report_engine.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace korbal::reports;

namespace {

ReportObject text(double x, double y, const std::string& value)
{
    ReportObject object;
    object.kind = ObjectKind::Text;
    object.x = x;
    object.y = y;
    object.width = 80;
    object.height = 8;
    object.text = value;
    object.frame = true;
    return object;
}

ReportObject shape(ObjectKind kind, double x, double y, double width, double height)
{
    ReportObject object;
    object.kind = kind;
    object.x = x;
    object.y = y;
    object.width = width;
    object.height = height;
    object.fill = kind == ObjectKind::Rect ? "#c0c0ff" : "";
    return object;
}

void save(const ReportTemplate& report, const std::string& path)
{
    ReportEngine engine;
    engine.setTemplate(report, {});
    PreparedReport::write(engine, path);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: prepared_report_seeds FOLDER\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication application(argc, argv);
    const std::string folder = argv[1];
    try {
        // A title with texts, a line and a filled rectangle; a footer.
        ReportTemplate listing = emptyTemplate("listing");
        Band title;
        title.height = 40;
        title.objects = {text(10, 0, "Liste des abonnés"), text(10, 10, "Page [Page]"),
                         shape(ObjectKind::Line, 10, 20, 150, 0), shape(ObjectKind::Rect, 10, 25, 60, 10)};
        listing.title = title;
        Band footer;
        footer.height = 10;
        footer.objects = {text(150, 0, "Korbal")};
        listing.pageFooter = footer;
        save(listing, folder + "/listing.kbp");
        // A landscape A5 page, nothing on it but a frame.
        ReportTemplate blank = emptyTemplate("vide");
        blank.page.size = "A5";
        blank.page.width = 148;
        blank.page.height = 210;
        blank.page.landscape = true;
        Band summary;
        summary.height = 20;
        summary.objects = {shape(ObjectKind::Rect, 0, 0, 100, 15)};
        blank.summary = summary;
        save(blank, folder + "/blank.kbp");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "prepared_report_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
