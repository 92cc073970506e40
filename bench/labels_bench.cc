// The order labels and the cheque list on a demo dossier (bench/labels.sh),
// one step per run so that /usr/bin/time -v gives the peak memory of each:
//
//   labels_bench DOSSIER add N DEPOT   appends N orders of account 2 in deposit
//                                      DEPOT, each with a labelled line and a
//                                      line without label
//   labels_bench DOSSIER labels DEPOT TEMPLATE OUT.pdf
//                                      the label selection of that deposit
//                                      printed through TEMPLATE, as the
//                                      window's "EDITION" does
//   labels_bench DOSSIER cheques       the cheque list opened (its index
//                                      built, the last order selected), then
//                                      closed
//
// Each prints its time in seconds.

#include "timing.h"

#include "model/catalogue.h"
#include "model/work_folder.h"
#include "report_windows/cheque_list.h"
#include "report_windows/order_labels.h"
#include "reports/report_engine.h"
#include "sql/query.h"
#include "storage/dbf_date.h"
#include "storage/dbf_table.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace korbal;

namespace {

// Opens t on the file, index files and working tag that the catalogue gives for the component
// name. All of these are set before Open.
void openWithIndexes(TDbfTable& t, const std::string& folder, const char* component)
{
    const model::ComponentDef& def = model::componentDef(component);
    t.SetDatabaseName(folder);
    t.SetTableName(def.file);
    t.SetIndexFiles(def.indexFiles);
    t.SetIndexName(def.workingTag);
    t.Open();
}

// The first product of account 2 whose ETQ is `etq`.
std::string product(const std::string& folder, const char* etq)
{
    // Scans Table6 in its working-tag order, so "first" means first in that order. A match needs
    // both the ETQ and a REFERE starting with "0002".
    TDbfTable products;
    openWithIndexes(products, folder, "Table6");
    for (products.First(); !products.Eof(); products.Next())
        if (products.FieldByName("ETQ").AsString() == etq && products.FieldByName("REFERE").AsString().starts_with("0002"))
            return products.FieldByName("REFERE").AsString();
    // No match ends the whole program with status 1, so no caller ever receives an empty
    // reference.
    std::fprintf(stderr, "no product of account 2 with ETQ %s\n", etq);
    std::exit(1);
}

int add(const std::string& folder, int count, int depot)
{
    // Both references are looked up before the clock starts, so only the appending is timed. ETQ
    // "O" gives the labelled line and "N" the unlabelled one, as the printout names them.
    const std::string labelled = product(folder, "O"), unlabelled = product(folder, "N");
    const auto start = bench::Clock::now();
    TDbfTable orders, lines, subscribers;
    openWithIndexes(orders, folder, "Table2");
    openWithIndexes(lines, folder, "Table3");
    openWithIndexes(subscribers, folder, "Table1");
    // With the ENUMCDE tag, Last gives the NO_CDE that new numbers continue from, one higher per
    // appended order.
    orders.SetIndexName("ENUMCDE");
    orders.Last();
    std::int64_t number = orders.FieldByName("NO_CDE").AsInteger();
    // The count is only needed for NO_CLI below, so the table closes at once. The modulo there
    // needs the count above zero.
    const std::int32_t subscriberCount = subscribers.RecordCount();
    subscribers.Close();
    const std::int32_t today = dbfdate::today();
    for (int i = 0; i < count; ++i) {
        ++number;
        orders.Append();
        // Spreads clients by stepping 197 through the subscriber numbers. With 1000 subscribers, i
        // = 0, 1, 2 give clients 1, 198 and 395, and i = 6 gives 1 + 1182 % 1000 = 183.
        orders.FieldByName("NO_CLI").SetAsInteger(1 + (std::int64_t(i) * 197) % subscriberCount);
        orders.FieldByName("NO_CDE").SetAsInteger(number);
        // Cheque numbers start at 1000000 on every run and rise by one per order, so a second run
        // repeats them.
        orders.FieldByName("NUM_CHQ").SetAsString(std::to_string(1000000 + i));
        orders.FieldByName("LIBELLE").SetAsString("BENCH");
        orders.FieldByName("DATE_CDE").SetAsDate(today);
        orders.FieldByName("HORSPLAC").SetAsString("N");
        orders.FieldByName("MONTANT").SetAsFloat(45.5);
        orders.FieldByName("NODEPOT").SetAsInteger(depot);
        orders.FieldByName("NOCOMPTE").SetAsInteger(2);
        orders.Post();
        // Each order gets two lines, the labelled product then the unlabelled one. Both carry the
        // order's number, the deposit and account 2, and NUMERO cycles from 100 to 106 with i.
        for (const std::string& refere : {labelled, unlabelled}) {
            lines.Append();
            lines.FieldByName("NO_CDE").SetAsInteger(number);
            lines.FieldByName("REFERE").SetAsString(refere);
            lines.FieldByName("NUMERO").SetAsString(std::to_string(100 + i % 7));
            lines.FieldByName("NODEPOT").SetAsInteger(depot);
            lines.FieldByName("NOCOMPTE").SetAsInteger(2);
            lines.Post();
        }
    }
    // The closes fall inside the timed span, before the printout.
    orders.Close();
    lines.Close();
    std::printf("%d orders added to deposit %d (labelled %s, not %s): %.2f s\n", count, depot, labelled.c_str(),
                unlabelled.c_str(), bench::secondsSince(start));
    return 0;
}

int labels(const std::string& folder, const std::string& depot, const std::string& templ, const std::string& pdf)
{
    // The timer covers building the query too. opened stops at the query's open, while the last
    // figure is cumulative and includes the PDF export.
    const auto start = bench::Clock::now();
    TQuery query;
    query.SetDatabaseName(folder);
    query.SetIndexFiles(report_windows::labelSelectionIndexFiles());
    query.SQL.Add(report_windows::labelSelection("2", depot, false));
    query.Open();
    const double opened = bench::secondsSince(start);
    reports::ReportEngine engine;
    // The query is bound before the template is loaded and the PDF exported.
    engine.bind("EditionCommandes", query);
    engine.loadFromFile(templ);
    const int pages = engine.exportPdf(pdf);
    std::printf("%d labels on %d pages: selection opened in %.2f s, PDF written in %.2f s in all\n",
                int(query.RecordCount()), pages, opened, bench::secondsSince(start));
    return 0;
}

int cheques(const std::string& folder)
{
    // Registration and SetRepWork both come before the clock starts, so the timed span is Show and
    // the event pass after it.
    model::WorkFolder work;
    report_windows::TListeChq window;
    window.RegisterWith(work);
    work.SetRepWork(folder);
    const auto start = bench::Clock::now();
    window.Show();
    // One event pass lets work queued by Show run before the time is read.
    QApplication::processEvents();
    const double opened = bench::secondsSince(start);
    // Read after the open, this is the order DbfTable1 stands on.
    const std::string last = window.DbfTable1.FieldByName("NO_CDE").AsString();
    const auto closing = bench::Clock::now();
    // Closing is timed on its own, from the closing mark.
    window.close();
    std::printf("cheque list opened in %.2f s on order %s, closed in %.2f s\n", opened, last.c_str(),
                bench::secondsSince(closing));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Uses the offscreen platform unless the caller chose one, so the bench runs without a
    // display.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // Dispatches on argv[2], and each mode checks its own argument count. Anything else prints the
    // usage and returns 2. atoi turns a non-numeric N into 0, which appends no orders.
    if (argc >= 5 && std::string(argv[2]) == "add")
        return add(argv[1], std::atoi(argv[3]), std::atoi(argv[4]));
    if (argc >= 6 && std::string(argv[2]) == "labels")
        return labels(argv[1], argv[3], argv[4], argv[5]);
    if (argc >= 3 && std::string(argv[2]) == "cheques")
        return cheques(argv[1]);
    std::fprintf(stderr, "usage: labels_bench DOSSIER add N DEPOT | labels DEPOT TEMPLATE OUT.pdf | cheques\n");
    return 2;
}
