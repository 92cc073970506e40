// The report engine on a generated 10,000-subscriber table, one measurement
// per run so that `/usr/bin/time -v` gives its peak memory:
//   report_bench listing OUT.pdf   a listing with page header and footer
//   report_bench labels OUT.pdf    3 x 8 labels per A4 sheet
//   report_bench preview           the first page of the listing as the preview draws it
// KORBAL_BENCH_ROWS changes the number of rows (10,000).

#include "subscriber_table.h"
#include "timing.h"

#include "reports/report_engine.h"
#include "sql/query.h"

#include <QGuiApplication>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr const char* Listing = R"(<report>
  <title height="12"><text width="190" height="10" size="14" bold="true" align="center">Listing général</text></title>
  <pageHeader height="8">
    <text width="20" height="6" bold="true">N°</text><text x="22" width="70" height="6" bold="true">Nom</text>
    <text x="95" width="50" height="6" bold="true">Ville</text><text x="150" width="40" height="6" bold="true" align="right">Montant</text>
    <line y="7" width="190"/>
  </pageHeader>
  <masterData dataSet="frxDBDataset1" height="5">
    <text width="20" height="5" size="9">[frxDBDataset1."NOABO"]</text>
    <text x="22" width="70" height="5" size="9">[frxDBDataset1."NOM"] [frxDBDataset1."PRENOM"]</text>
    <text x="95" width="50" height="5" size="9">[frxDBDataset1."ADR07"] [frxDBDataset1."VILLE"]</text>
    <text x="150" width="40" height="5" size="9" align="right" format="##,##0.00 €">[frxDBDataset1."MONTANT"]</text>
  </masterData>
  <pageFooter height="8"><text width="190" height="6" align="center">Page [Page] / [Pages]</text></pageFooter>
  <summary height="8"><text width="190" height="6" align="right" format="##,##0.00 €">[COUNT(frxDBDataset1)] abonnés, total [SUM(frxDBDataset1."MONTANT")]</text></summary>
</report>)";

constexpr const char* Labels = R"(<report>
  <page size="A4" left="0" top="0" right="0" bottom="0">
    <labels columns="3" rows="8" width="70" height="37.125" order="across"/>
  </page>
  <masterData dataSet="frxDBDataset1" height="37">
    <text x="4" y="4" width="62" height="5">[frxDBDataset1."PRENOM"] [frxDBDataset1."NOM"]</text>
    <text x="4" y="9" width="62" height="5">[frxDBDataset1."ADR02"]</text>
    <text x="4" y="14" width="62" height="5">[frxDBDataset1."ADR03"]</text>
    <text x="4" y="24" width="62" height="5" bold="true">[frxDBDataset1."ADR07"] [frxDBDataset1."VILLE"]</text>
    <text x="44" y="30" width="22" height="4" size="7" align="right">[frxDBDataset1."NOABO"]</text>
  </masterData>
</report>)";

} // namespace

int main(int argc, char** argv)
{
    using namespace korbal;
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode != "listing" && mode != "labels" && mode != "preview") {
        std::fprintf(stderr, "usage: report_bench listing|labels OUT.pdf | preview\n");
        return 2;
    }
    const std::string out = argc > 2 ? argv[2] : "/dev/null";
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);

    const std::int32_t rows = bench::envCount("KORBAL_BENCH_ROWS", 10000);
    const std::filesystem::path table = bench::ensureSubscriberTable(rows);
    const std::filesystem::path templ = table.parent_path() / (mode == "labels" ? "labels.fr3" : "listing.fr3");
    std::ofstream(templ) << (mode == "labels" ? Labels : Listing);

    const auto start = bench::Clock::now();
    TQuery query;
    query.SetDatabaseName(table.parent_path().string());
    query.SQL.SetText("select * from " + table.filename().string());
    query.Open();
    reports::ReportEngine engine;
    engine.bind("frxDBDataset1", query);
    engine.loadFromFile(templ.string());
    if (mode == "preview") {
        // As the preview does: the first page at once, then the count.
        const QImage page = engine.pageImage(1, 96, -1);
        std::printf("preview: first page %dx%d in %.3f s\n", page.width(), page.height(), bench::secondsSince(start));
        const int pages = engine.pageCount();
        std::printf("preview: %d pages counted after %.3f s\n", pages, bench::secondsSince(start));
        return 0;
    }
    const int pages = engine.exportPdf(out);
    std::printf("%s: %d rows, %d pages in %.3f s\n", mode.c_str(), rows, pages, bench::secondsSince(start));
    return 0;
}
