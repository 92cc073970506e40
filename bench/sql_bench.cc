// The program's SQL over a dossier of realistic size, each statement timed
// on the DBF files through the SQL layer and, in the same run, on native
// SQLite tables holding the same rows with an index on every key of the
// dossier's index files.
//
// Environment:
//   KORBAL_BENCH_DIR          folder of the generated dossier (default
//                             $TMPDIR/korbal-bench); reused when complete
//   KORBAL_BENCH_SUBSCRIBERS  subscribers (default 100000)
//   KORBAL_BENCH_ORDERS       orders, two lines each (default 300000)
//   KORBAL_BENCH_PASSES       passes of each benchmark (default 5)
//   KORBAL_DBF                the korbal-dbf binary timed for the dump
//                             (default: the one built beside this program)

#include "sql_dossier.h"
#include "subscriber_table.h"
#include "timing.h"

#include "sql/batch_move.h"
#include "sql/query.h"
#include "sql/table.h"

#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

namespace fs = std::filesystem;
using namespace korbal;
using korbal::bench::Clock;
using korbal::bench::envCount;
using korbal::bench::secondsSince;

namespace {

bench::DossierSize dossierSize()
{
    bench::DossierSize size;
    size.subscribers = envCount("KORBAL_BENCH_SUBSCRIBERS", size.subscribers);
    size.orders = envCount("KORBAL_BENCH_ORDERS", size.orders);
    return size;
}

const std::string& dossier()
{
    static const std::string folder = bench::ensureSqlDossier(dossierSize());
    return folder;
}

int passes() { return envCount("KORBAL_BENCH_PASSES", 5); }

// Seconds of every pass by benchmark name, for the summary.
std::map<std::string, std::vector<double>>& figures()
{
    static std::map<std::string, std::vector<double>> f;
    return f;
}

void record(benchmark::State& state, const std::string& name, double seconds)
{
    state.SetIterationTime(seconds);
    figures()[name].push_back(seconds);
}

// ---------------------------------------------------------------------------
// The two engines.

class DbfEngine {
public:
    DbfEngine()
    {
        m_query.SetDatabaseName(dossier());
        m_query.SetIndexFiles(bench::sqlDossierIndexes());
    }
    void execute(const std::string& statement)
    {
        m_query.Close();
        m_query.SQL.Clear();
        m_query.SQL.Add(statement);
        m_query.ExecSQL();
    }
    //! Opens, reads every field of every row, closes; the rows read.
    std::int64_t select(const std::string& statement)
    {
        m_query.Close();
        m_query.SQL.Clear();
        m_query.SQL.Add(statement);
        m_query.Open();
        std::int64_t rows = 0;
        for (; !m_query.Eof(); m_query.Next()) {
            for (const auto& field : m_query.Fields())
                benchmark::DoNotOptimize(field->Value());
            ++rows;
        }
        m_query.Close();
        return rows;
    }
    TQuery& query() { return m_query; }

private:
    TQuery m_query;
};

class NativeEngine {
public:
    NativeEngine()
    {
        const std::string path = bench::ensureNativeCopy(dossier());
        if (sqlite3_open(path.c_str(), &m_db) != SQLITE_OK)
            throw std::runtime_error("bench: cannot open " + path);
    }
    ~NativeEngine() { sqlite3_close(m_db); }
    void execute(const std::string& statement)
    {
        char* error = nullptr;
        if (sqlite3_exec(m_db, statement.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string message = error ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error("bench: " + message + " in " + statement);
        }
    }
    std::int64_t select(const std::string& statement)
    {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, statement.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("bench: ") + sqlite3_errmsg(m_db));
        std::int64_t rows = 0;
        const int columns = sqlite3_column_count(stmt);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            for (int c = 0; c < columns; ++c)
                benchmark::DoNotOptimize(sqlite3_column_text(stmt, c));
            ++rows;
        }
        sqlite3_finalize(stmt);
        return rows;
    }

private:
    sqlite3* m_db = nullptr;
};

// ---------------------------------------------------------------------------
// Statements, as the windows build them. The native forms name the tables
// without extension, qualify the shared columns and quote texts in single
// quotes, which plain SQLite needs.

std::vector<std::string> reminderStudy(bool native)
{
    // NOREV 120, scheme 4, rank 1: T = 121.
    const std::string tail = native ? "' and origine not in ('ANN','SRL') and Tabprix >9 and Tabprix < 90"
                                    : "' and origine not in (\"ANN\",\"SRL\") and Tabprix >9 and Tabprix < 90";
    auto mark = [&](int value, int issue) {
        return "Update abonnes set Relance=" + std::to_string(value) + " where routa>0 and Dernuservi" +
               (value == 5 ? "<'" : "='") + std::to_string(issue) + tail;
    };
    return {"Update abonnes set Relance=0 ", mark(1, 121), mark(2, 120), mark(3, 119), mark(4, 118), mark(5, 118)};
}

std::string invoice(int order, int account, bool native)
{
    const std::string o = std::to_string(order), a = std::to_string(account);
    const std::string dbf = native ? "" : ".Dbf";
    return "Select * From Entete" + dbf + " a left outer join Tiers2 f on a.Tiers=f.Tnumero, Commande" + dbf +
           " b, Produits" + dbf + " c, Descpt" + dbf + " d, Abonnes" + dbf +
           " e  Left Outer Join Aboncpl on e.Noabo=Aboncpl.Noabo Where a.No_Cde =" + o + " And b.No_Cde =" + o +
           " And d.NoCompte =" + a + " And e.Noabo = a.No_Cli And c.Refere = b.Refere";
}

std::string orderReport(int account, int deposit, bool native)
{
    const std::string dbf = native ? "" : ".Dbf";
    const std::string q = native ? "b." : "";
    return "Select b.Refere, b.Numero, a.Descri, a.Prix, a.Tva, c.Num_Chq, c.Libelle, C.Date_Cde From Commande" + dbf +
           " b, Produits" + dbf + " a, Entete" + dbf + " c Where " + q + "NoCompte=" + std::to_string(account) +
           " And " + q + "NoDepot=" + std::to_string(deposit) +
           " And b.Refere = a.Refere And b.No_Cde = c.No_Cde Order By a.tva,b.Refere";
}

// Deposit d belongs to account d % 3 + 1 (see the generator).
int accountOfDeposit(int deposit) { return deposit % 3 + 1; }

// ---------------------------------------------------------------------------

template <typename Engine>
void reminderStudyBench(benchmark::State& state, bool native, const char* name)
{
    Engine engine;
    const auto statements = reminderStudy(native);
    for (auto _ : state) {
        const auto start = Clock::now();
        for (const std::string& s : statements)
            engine.execute(s);
        record(state, name, secondsSince(start));
    }
}

template <typename Engine>
void rewriteAllBench(benchmark::State& state, const char* name)
{
    Engine engine;
    for (auto _ : state) {
        const auto start = Clock::now();
        engine.execute("Update abonnes set NBEXP = 3 - NBEXP");
        record(state, name, secondsSince(start));
    }
}

template <typename Engine>
void invoiceBench(benchmark::State& state, bool native, const char* name)
{
    Engine engine;
    const bench::DossierSize size = dossierSize();
    int next = 0;
    constexpr int Statements = 50;
    std::int64_t rows = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < Statements; ++i) {
            const int order = int((std::int64_t(next++) * 7919) % size.orders) + 1;
            rows += engine.select(invoice(order, 1, native));
        }
        record(state, name, secondsSince(start) / Statements);
    }
    state.counters["rows"] = double(rows);
}

template <typename Engine>
void orderReportBench(benchmark::State& state, bool native, const char* name)
{
    Engine engine;
    const bench::DossierSize size = dossierSize();
    int next = 0;
    constexpr int Statements = 5;
    std::int64_t rows = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < Statements; ++i) {
            const int deposit = (next++ * 37) % size.deposits + 1;
            rows += engine.select(orderReport(accountOfDeposit(deposit), deposit, native));
        }
        record(state, name, secondsSince(start) / Statements);
    }
    state.counters["rows"] = double(rows);
}

// Every subscriber with its complement: the join of two tables of the
// dossier's size on the subscriber number, with the dossier's index list
// and without it (equalities answered from key hashes only).
const char* const SubscriberJoin =
    "Select a.Noabo, a.Adr02, b.Nomlong From Abonnes a, Aboncpl b Where a.Noabo = b.Noabo";

template <typename Engine>
void subscriberJoinBench(benchmark::State& state, const char* name, bool indexList)
{
    Engine engine;
    if constexpr (std::is_same_v<Engine, DbfEngine>)
        if (!indexList)
            engine.query().SetIndexFiles({});
    std::int64_t rows = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        rows += engine.select(SubscriberJoin);
        record(state, name, secondsSince(start));
    }
    state.counters["rows"] = double(rows);
}

void batchCopyBench(benchmark::State& state)
{
    DbfEngine engine;
    const std::string exportFolder = dossier() + "/EXPORT";
    fs::create_directories(exportFolder);
    for (auto _ : state) {
        const auto start = Clock::now();
        engine.query().Close();
        engine.query().SQL.Clear();
        engine.query().SQL.Add("Select * From Abonnes");
        TTable temp;
        temp.SetDatabaseName(exportFolder);
        temp.SetTableName("TEMP");
        TBatchMove move;
        move.Source = &engine.query();
        move.Destination = &temp;
        move.Execute();
        record(state, "batch_copy_abonnes/dbf", secondsSince(start));
    }
}

void nativeCopyBench(benchmark::State& state)
{
    NativeEngine engine;
    for (auto _ : state) {
        const auto start = Clock::now();
        engine.execute("DROP TABLE IF EXISTS TEMP; CREATE TABLE TEMP AS SELECT * FROM ABONNES");
        record(state, "batch_copy_abonnes/native", secondsSince(start));
    }
    engine.execute("DROP TABLE IF EXISTS TEMP");
}

std::string toolPath()
{
    if (const char* v = std::getenv("KORBAL_DBF"); v && *v)
        return v;
    return KORBAL_DBF_PATH;
}

void toolDumpBench(benchmark::State& state)
{
    const std::string command = toolPath() + " dump '" + dossier() + "/ABONNES.DBF' > /dev/null";
    for (auto _ : state) {
        const auto start = Clock::now();
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("korbal-dbf dump failed");
        record(state, "dump_abonnes/korbal-dbf", secondsSince(start));
    }
}

void registerAll()
{
    const int n = passes();
    auto add = [&](const char* name, auto fn) {
        benchmark::RegisterBenchmark(name, fn)->UseManualTime()->Iterations(n)->Unit(benchmark::kMillisecond);
    };
    add("reminder_study/dbf", [](benchmark::State& s) { reminderStudyBench<DbfEngine>(s, false, "reminder_study/dbf"); });
    add("reminder_study/native",
        [](benchmark::State& s) { reminderStudyBench<NativeEngine>(s, true, "reminder_study/native"); });
    add("update_every_record/dbf", [](benchmark::State& s) { rewriteAllBench<DbfEngine>(s, "update_every_record/dbf"); });
    add("update_every_record/native",
        [](benchmark::State& s) { rewriteAllBench<NativeEngine>(s, "update_every_record/native"); });
    add("invoice_one_order/dbf", [](benchmark::State& s) { invoiceBench<DbfEngine>(s, false, "invoice_one_order/dbf"); });
    add("invoice_one_order/native",
        [](benchmark::State& s) { invoiceBench<NativeEngine>(s, true, "invoice_one_order/native"); });
    add("order_report_one_deposit/dbf",
        [](benchmark::State& s) { orderReportBench<DbfEngine>(s, false, "order_report_one_deposit/dbf"); });
    add("order_report_one_deposit/native",
        [](benchmark::State& s) { orderReportBench<NativeEngine>(s, true, "order_report_one_deposit/native"); });
    add("subscriber_join/dbf",
        [](benchmark::State& s) { subscriberJoinBench<DbfEngine>(s, "subscriber_join/dbf", true); });
    add("subscriber_join_no_index_list/dbf", [](benchmark::State& s) {
        subscriberJoinBench<DbfEngine>(s, "subscriber_join_no_index_list/dbf", false);
    });
    add("subscriber_join/native",
        [](benchmark::State& s) { subscriberJoinBench<NativeEngine>(s, "subscriber_join/native", true); });
    add("batch_copy_abonnes/dbf", batchCopyBench);
    add("batch_copy_abonnes/native", nativeCopyBench);
    add("dump_abonnes/korbal-dbf", toolDumpBench);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void summary()
{
    auto m = [](const std::string& name) { return median(figures()[name]); };
    std::printf("\nSummary (median of passes; native = same statement on SQLite tables holding the same rows)\n");
    struct Line {
        const char* what;
        const char* name;
        double target; // seconds, 0: none
    };
    const Line lines[] = {
        {"reminder study, 6 statements", "reminder_study", 1.5},
        {"update of every subscriber", "update_every_record", 0},
        {"invoice statement, one order", "invoice_one_order", 0.1},
        {"order report, one deposit", "order_report_one_deposit", 0.1},
        {"subscribers joined to their complement", "subscriber_join", 0},
        {"Select * From Abonnes to a new table", "batch_copy_abonnes", 0},
    };
    for (const Line& l : lines) {
        const double dbf = m(std::string(l.name) + "/dbf"), native = m(std::string(l.name) + "/native");
        std::printf("  %-38s dbf %9.1f ms  native %9.1f ms  ratio %5.1fx", l.what, dbf * 1e3, native * 1e3,
                    native > 0 ? dbf / native : 0.0);
        if (l.target > 0)
            std::printf("  target < %.0f ms: %s", l.target * 1e3, dbf < l.target ? "met" : "MISSED");
        std::printf("\n");
    }
    const double withList = m("subscriber_join/dbf"), withoutList = m("subscriber_join_no_index_list/dbf");
    std::printf("  join with the index list %.1f ms, without it %.1f ms: ratio %.2f\n", withList * 1e3,
                withoutList * 1e3, withoutList > 0 ? withList / withoutList : 0.0);
    const double copy = m("batch_copy_abonnes/dbf"), dump = m("dump_abonnes/korbal-dbf");
    std::printf("  batch copy against korbal-dbf dump (%.1f ms): %.2fx  target within 3x: %s\n", dump * 1e3,
                dump > 0 ? copy / dump : 0.0, dump > 0 && copy <= 3 * dump ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::printf("Dossier: %s\n", dossier().c_str());
    std::fflush(stdout);
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    summary();
    return 0;
}
