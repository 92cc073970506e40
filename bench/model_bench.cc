// The data module over a demo dossier: opening the shared tables, moving
// the subscriber with his details following, and moving the order header,
// which sets the order lines' filter again.
//
// Environment:
//   KORBAL_BENCH_DIR          scratch folder (default $TMPDIR/korbal-bench)
//   KORBAL_BENCH_SUBSCRIBERS  size of the demo dossier (default 100000); the
//                             dossier is made once per run of the program

#include "demo_installation.h"
#include "timing.h"

#include "model/catalogue.h"
#include "model/data_module.h"
#include "setup/installation.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#ifndef KORBAL_INSTALL_SOURCE
#define KORBAL_INSTALL_SOURCE ""
#endif

namespace fs = std::filesystem;
using namespace korbal;

namespace {

const fs::path& demoDossier()
{
    static const fs::path folder = [] {
        const fs::path root =
            bench::demoInstallation("model", bench::envCount("KORBAL_BENCH_SUBSCRIBERS", 100000), true);
        return setup::dossierFolder(root, setup::DemoDossierFolder);
    }();
    return folder;
}

void openTables(benchmark::State& state)
{
    model::TBaseDeDonnes db;
    db.SetDatabaseName(demoDossier().string());
    for (auto _ : state) {
        db.OpenTables();
        db.CloseTables();
    }
}

// Table1 moves in name order; complement, price table, direct debit and
// order headers follow it, and the order lines follow the first header.
void subscriberMoves(benchmark::State& state)
{
    model::TBaseDeDonnes db;
    db.SetDatabaseName(demoDossier().string());
    db.OpenTables();
    db.Table1.First();
    for (auto _ : state) {
        db.Table1.Next();
        if (db.Table1.Eof())
            db.Table1.First();
    }
    state.SetItemsProcessed(state.iterations());
}

// Table2 moves through the orders of the whole dossier in number order,
// each move filtering the order lines again.
void orderMoves(benchmark::State& state)
{
    model::TBaseDeDonnes db;
    db.SetDatabaseName(demoDossier().string());
    db.DataSource1.SetEnabled(false); // every order, not one subscriber's
    db.OpenTables();
    db.Table2.SetIndexName("ENUMCDE");
    db.Table2.First();
    std::int64_t lines = 0;
    for (auto _ : state) {
        db.Table2.Next();
        if (db.Table2.Eof())
            db.Table2.First();
        for (db.Table3.First(); !db.Table3.Eof(); db.Table3.Next())
            ++lines;
    }
    benchmark::DoNotOptimize(lines);
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(openTables)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(subscriberMoves)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(orderMoves)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK_MAIN();
