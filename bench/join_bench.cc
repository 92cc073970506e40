// The joins of the program's statements on a demo dossier, each run with the
// dossier's index files given to the connection and without them, and the
// plan SQLite chose for each. Wall-clock times on a shared machine vary by a
// factor of two; for instruction counts run one statement alone under
// callgrind, collecting only the statement:
//
//   valgrind --tool=callgrind --toggle-collect='*runStatement*'
//       build-bench/bench/join_bench FOLDER --only NAME --list on|off --runs 1
//
//   join_bench FOLDER [--only NAME] [--list on|off] [--runs N] [--plans]

#include "timing.h"

#include "model/catalogue.h"
#include "sql/sql_connection.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace korbal;

namespace {

struct Join {
    const char* name;
    std::string text;
};

std::vector<Join> joins()
{
    return {
        {"subscriber_join", "Select a.Noabo, a.Adr02, b.Nomlong From Abonnes a, Aboncpl b Where a.Noabo = b.Noabo"},
        {"query_window_join", "SELECT A.*, C.NOMLONG, C.NOMLONG2 FROM ABONNES A, ABONCPL C WHERE C.NOABO = A.NOABO"},
        {"query_window_left_join",
         "SELECT A.*, C.NOMLONG, C.NOMLONG2 FROM ABONNES A LEFT JOIN ABONCPL C ON C.NOABO = A.NOABO"},
        {"orders_with_subscriber",
         "Select a.No_Cde, a.Montant, e.Adr02 From Entete a, Abonnes e Where e.Noabo = a.No_Cli"},
        {"account_orders_with_subscriber",
         "Select a.No_Cde, a.Montant, e.Adr02 From Entete a, Abonnes e Where a.NoCompte = 1 And e.Noabo = a.No_Cli"},
        {"invoice_one_order",
         "Select * From Entete.Dbf a left outer join Tiers2 f on a.Tiers=f.Tnumero, Commande.Dbf b, Produits.Dbf c, "
         "Descpt.Dbf d, Abonnes.Dbf e  Left Outer Join Aboncpl on e.Noabo=Aboncpl.Noabo Where a.No_Cde =1000 And "
         "b.No_Cde =1000 And d.NoCompte =1 And e.Noabo = a.No_Cli And c.Refere = b.Refere"},
        {"order_report_one_deposit",
         "Select b.Refere, b.Numero, a.Descri, a.Prix, a.Tva, c.Num_Chq, c.Libelle, C.Date_Cde From Commande.Dbf b, "
         "Produits.Dbf a, Entete.Dbf c Where NoCompte=1 And NoDepot=2 And b.Refere = a.Refere And b.No_Cde = "
         "c.No_Cde Order By a.tva,b.Refere"},
        {"one_subscriber_with_complement",
         "Select a.Noabo, a.Adr02, b.Nomlong From Abonnes a, Aboncpl b Where a.Noabo = 4354 And b.Noabo = a.Noabo"},
        {"one_subscriber", "Select * From Abonnes Where Noabo = 4354"},
    };
}

// Steps the statement to its end reading every column as text; the rows.
__attribute__((noinline)) long runStatement(sql::SqlConnection& connection, const std::string& text, long& bytes)
{
    sql::Statement statement = connection.Prepare(text);
    // The column count is read once, before stepping, and used for every row. `bytes` is added to
    // and never reset, so across several calls it holds the total of all of them; main divides it
    // by the number of runs.
    const int columns = sqlite3_column_count(statement.get());
    long rows = 0;
    while (connection.Step(statement.get())) {
        for (int c = 0; c < columns; ++c) {
            // The text pointer is discarded: the call makes SQLite convert each column to text, so
            // that conversion is part of the measured work, and the following sqlite3_column_bytes
            // then reports the length of that text.
            sqlite3_column_text(statement.get(), c);
            bytes += sqlite3_column_bytes(statement.get(), c);
        }
        ++rows;
    }
    return rows;
}

// Column 3 of each EXPLAIN QUERY PLAN row is its detail text; every plan row becomes one line
// indented by four spaces, ready to print under the timing line.
std::string plan(sql::SqlConnection& connection, const std::string& text)
{
    sql::Statement statement = connection.Prepare("EXPLAIN QUERY PLAN " + text);
    std::string out;
    while (connection.Step(statement.get()))
        out += std::string("    ") + reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 3)) + "\n";
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    // The folder is the only required argument; without it the usage goes to stderr and the exit
    // status is 2.
    if (argc < 2) {
        std::fprintf(stderr, "usage: join_bench FOLDER [--only NAME] [--list on|off] [--runs N] [--plans]\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::string only, list;
    int runs = 5;
    bool plans = false;
    // Unknown arguments are ignored. An option given without its value falls through the branches
    // and is ignored too. A `--runs` value that atoi reads as 0 or less, "abc" for example,
    // becomes 1.
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--only") && i + 1 < argc)
            only = argv[++i];
        else if (!std::strcmp(argv[i], "--list") && i + 1 < argc)
            list = argv[++i];
        else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--plans"))
            plans = true;
    }
    for (const Join& join : joins()) {
        if (!only.empty() && only != join.name)
            continue;
        // Each join runs first with the dossier's index list and then without it. Only "on" or
        // "off" drops one of the two; any other `--list` value, empty included, keeps both.
        for (bool withList : {true, false}) {
            if ((list == "on" && !withList) || (list == "off" && withList))
                continue;
            std::vector<double> times;
            long rows = 0, bytes = 0;
            std::string chosen;
            for (int r = 0; r < runs; ++r) {
                // Every run builds a new connection, so nothing a connection holds is carried from
                // one run into the next.
                sql::SqlConnection connection;
                connection.SetFolder(folder);
                if (withList)
                    connection.SetIndexFiles(model::dossierIndexFiles());
                // The plan is taken once, on the first run, before the clock starts, so preparing
                // the EXPLAIN statement is not timed.
                if (plans && r == 0)
                    chosen = plan(connection, join.text);
                // The timed part covers prepare, stepping and column reads; building and
                // configuring the connection are outside it.
                const auto start = bench::Clock::now();
                // `rows` is overwritten on each run, so the count printed is that of the last run.
                rows = runStatement(connection, join.text, bytes);
                times.push_back(bench::secondsSince(start));
            }
            // Sorting makes times[size/2] the median: with 5 runs that is index 2, the third
            // fastest; with 4 runs it is index 2, the upper of the two middle values.
            std::sort(times.begin(), times.end());
            // `bytes` holds the sum over all runs, so bytes / runs is the per-run figure; with
            // identical runs it equals one run's byte count.
            std::printf("%-32s %-13s %8ld rows %10ld bytes  median %9.2f ms  (%.2f .. %.2f, %d runs)\n", join.name,
                        withList ? "index list" : "no index list", rows, bytes / runs, times[times.size() / 2] * 1e3,
                        times.front() * 1e3, times.back() * 1e3, runs);
            if (!chosen.empty())
                std::printf("%s", chosen.c_str());
            // Each result line is flushed as soon as its join finishes, so output piped to a file
            // or another program keeps pace with the runs.
            std::fflush(stdout);
        }
    }
    return 0;
}
