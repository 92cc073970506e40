// The query windows on a demo dossier of a million subscribers (offscreen):
// how long the result window takes to show the first rows of ABONNES joined
// with ABONCPL, to hold every row and to scroll to the last one, and how
// long "Fichier Série Text" takes to write the whole result. Run by
// scripts/bench-query under /usr/bin/time -v for the peak memory.
//
//   KORBAL_BENCH_SUBSCRIBERS  subscribers of the demo dossier (default 1000000)
//   KORBAL_BENCH_RUNS         runs of each statement (default 3)

#include "demo_installation.h"
#include "timing.h"

#include "model/catalogue.h"
#include "query/adhoc_form.h"
#include "query/exports.h"
#include "query/query_form.h"
#include "setup/installation.h"
#include "sql/sql_connection.h"
#include "storage/paths.h"
#include "ui/application.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QScrollBar>
#include <QTableView>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using namespace korbal;

namespace {

// ABONNES joined with ABONCPL: the subscribers that have a complement, then
// every subscriber with its complement if any (the mailing's query).
constexpr const char* Join = "SELECT A.*, C.NOMLONG, C.NOMLONG2 FROM ABONNES A, ABONCPL C WHERE C.NOABO = A.NOABO";
constexpr const char* LeftJoin =
    "SELECT A.*, C.NOMLONG, C.NOMLONG2 FROM ABONNES A LEFT JOIN ABONCPL C ON C.NOABO = A.NOABO";

//! The process's peak resident memory so far, in MiB.
long peakMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6)) / 1024;
    return 0;
}

//! Runs the event loop, sleeping while nothing comes, until `done`; the
//! loop is quit by the events that may change the answer.
void waitUntil(const std::function<bool()>& done, QEventLoop& loop)
{
    while (!done())
        loop.exec();
}

//! The figures of one statement: the engine alone, then `runs` result
//! windows, each followed by "Fichier Série Text" of its whole result.
void measure(const char* statementText, const fs::path& root, const fs::path& dossier, int runs)
{
    std::printf("%s\n", statementText);
    const query::QuerySetup setup{dossier.string(), model::dossierIndexFiles(), 850, statementText};
    {
        // The engine alone: every row of the statement stepped through,
        // nothing read from them.
        const auto start = bench::Clock::now();
        sql::SqlConnection connection;
        connection.SetFolder(setup.folder);
        connection.SetIndexFiles(setup.indexes);
        sql::Statement statement = connection.Prepare(statementText);
        long rows = 0;
        while (connection.Step(statement.get()))
            ++rows;
        std::printf("the statement alone: %ld rows stepped in %.3f s\n", rows, bench::secondsSince(start));
        std::fflush(stdout);
    }
    for (int run = 1; run <= runs; ++run) {
        const auto start = bench::Clock::now();
        const std::clock_t cpu = std::clock();
        auto* form = new query::TQueryForm(QStringLiteral("Routage"), setup, {});
        QEventLoop loop;
        // The window's own events wake the loop: rows shown, query ended.
        QObject::connect(form->DBGrid1->model(), &QAbstractItemModel::rowsInserted, &loop, [&loop] { loop.quit(); });
        form->OnQueryEnd = [&loop] { loop.quit(); };
        form->resize(900, 600);
        form->Show();
        form->Execute();
        waitUntil([&] { return form->DBGrid1->model()->rowCount() > 0 || !form->Running(); }, loop);
        QCoreApplication::processEvents(); // the rows painted
        const double first = bench::secondsSince(start);
        waitUntil([&] { return !form->Running(); }, loop);
        const double all = bench::secondsSince(start);
        const double allCpu = double(std::clock() - cpu) / CLOCKS_PER_SEC;
        const auto scrollStart = bench::Clock::now();
        form->DBGrid1->scrollToBottom();
        form->DBGrid1->setCurrentIndex(form->DBGrid1->model()->index(form->DBGrid1->model()->rowCount() - 1, 0));
        QCoreApplication::processEvents();
        const double scroll = bench::secondsSince(scrollStart);
        std::printf("run %d: %d rows; first rows shown %.3f s; every row %.3f s (%.3f s of processor, both "
                    "threads); last row shown %.3f s later (%.3f s from the start); peak so far %ld MiB\n",
                    run, form->DBGrid1->model()->rowCount(), first, all, allCpu, scroll, all + scroll, peakMiB());
        std::fflush(stdout);

        const auto exportStart = bench::Clock::now();
        const std::clock_t exportCpu = std::clock();
        const fs::path file = root / "EXPORT" / "TEMP.TXT";
        query::writeSerieText(form->Rows(), {"128", "LA REVUE", "85"}, file);
        const double exportSeconds = bench::secondsSince(exportStart);
        std::printf("run %d: Fichier Série Text of %zu rows, %.1f MB, in %.3f s (%.3f s of processor); peak so far "
                    "%ld MiB\n",
                    run, form->Rows().Count(), double(fs::file_size(file)) / 1e6, exportSeconds,
                    double(std::clock() - exportCpu) / CLOCKS_PER_SEC, peakMiB());
        std::fflush(stdout);
        fs::remove(file);
        delete form;
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ui::Application app(argc, argv);
    const std::int32_t subscribers = bench::envCount("KORBAL_BENCH_SUBSCRIBERS", 1000000);
    const std::int32_t runs = bench::envCount("KORBAL_BENCH_RUNS", 3);
    const fs::path root = bench::demoInstallation("query-" + std::to_string(subscribers), subscribers, false);
    paths::setInstallationRoot(root);
    const fs::path dossier = setup::dossierFolder(root, setup::DemoDossierFolder);
    for (const char* statementText : {Join, LeftJoin})
        measure(statementText, root, dossier, runs);
    return 0;
}
