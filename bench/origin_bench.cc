// The origin and forwarding listings on a dossier, one measurement per run
// so that /usr/bin/time -v gives the peak memory of each
// (bench/origin_listings.sh):
//
//   origin_bench DOSSIER seed              forwarding code 250 in ORG4 of
//                                          every complement with ORG1 CAD
//   origin_bench DOSSIER listing FROM TO   "Afficher" of the origin listing
//                                          ("Cp Ville Nom"): first preview
//                                          page, then the page count
//   origin_bench DOSSIER forwarding        the same for the forwarding listing
//   origin_bench DOSSIER move FROM TO      the move of the printed codes
//
// The statements and templates are the windows' own.

#include "timing.h"

#include "report_windows/listing_origine.h"
#include "reports/report_engine.h"
#include "reports/report_variables.h"
#include "sql/query.h"

#include <QGuiApplication>
#include <QImage>

#include <cstdio>
#include <string>

using namespace korbal;

namespace {

int show(const std::string& dossier, const std::string& statement, const std::string& dataSet, const char* templ)
{
    const auto start = bench::Clock::now();
    TQuery query;
    query.SetDatabaseName(dossier);
    query.SQL.Add(statement);
    query.Open();
    reports::ReportVariables::global().set("Titre", "CADEAUX");
    reports::ReportVariables::global().set("REVUE", "LA GAZETTE");
    reports::ReportEngine engine;
    engine.bind(dataSet, query);
    engine.loadFromFile(std::string(KORBAL_INSTALL_SOURCE) + "/report/" + templ);
    // As the preview does: the first page at once, then the count.
    const QImage page = engine.pageImage(1, 96, -1);
    std::printf("first page %dx%d in %.3f s\n", page.width(), page.height(), bench::secondsSince(start));
    const int pages = engine.pageCount();
    std::printf("%d pages counted after %.3f s\n", pages, bench::secondsSince(start));
    return 0;
}

int execute(const std::string& dossier, const std::string& statement, const char* what)
{
    const auto start = bench::Clock::now();
    TQuery query;
    query.SetDatabaseName(dossier);
    query.SQL.Add(statement);
    query.ExecSQL();
    std::printf("%s: %d complements in %.3f s\n", what, query.RowsAffected(), bench::secondsSince(start));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 2 ? argv[2] : "";
    const bool range = mode == "listing" || mode == "move";
    if (argc < 3 || (range && argc < 5) || (!range && mode != "seed" && mode != "forwarding")) {
        std::fprintf(stderr, "usage: origin_bench DOSSIER seed|forwarding|listing FROM TO|move FROM TO\n");
        return 2;
    }
    const std::string dossier = argv[1];
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    using namespace report_windows;
    if (mode == "seed")
        return execute(dossier, "Update aboncpl set ORG4='250' where ORG1='CAD'", "seed");
    if (mode == "forwarding")
        return show(dossier, forwardingSelection(), "Listing Réexpédition", "ListingReexpedition.fr3");
    if (mode == "listing")
        return show(dossier, originSelection(argv[3], argv[4], 1), "frxDBDataset1", "Listing des Origines.fr3");
    return execute(dossier, moveCodesStatement(argv[3], argv[4]), "move");
}
