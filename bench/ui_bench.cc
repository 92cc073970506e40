// The window layer's figures: a grid over a table of a million subscribers
// (searching as the operator types, paging down) and the creation of the
// windows up to the main window shown. Offscreen; run by scripts/bench-ui,
// which also measures the program's cold start and peak memory.
//
//   KORBAL_BENCH_RECORDS  records of the subscriber table (default 1000000)

#include "subscriber_table.h"

#include "shell/startup.h"
#include "storage/dbf_handler.h"
#include "storage/dbf_table.h"
#include "ui/db_grid.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>

#include <cstdlib>
#include <filesystem>
#include <random>

namespace fs = std::filesystem;
using namespace korbal;

namespace {

std::int32_t records()
{
    const char* v = std::getenv("KORBAL_BENCH_RECORDS");
    return v ? std::int32_t(std::atol(v)) : 1000000;
}

//! The subscriber table with its name index NOM.NDX, built once.
void openIndexed(TDbfTable& t)
{
    const fs::path table = bench::ensureSubscriberTable(records());
    const fs::path folder = fs::path(bench::benchFolder()) / ("ui-" + table.stem().string());
    fs::create_directories(folder);
    const fs::path index = folder / "NOM.NDX";
    if (!fs::exists(index) || fs::last_write_time(index) < fs::last_write_time(table)) {
        DbfHandler h(table.string(), false, true);
        h.IndexTo(index.string(), "NOM");
    }
    t.SetDatabaseName(table.parent_path().string());
    t.SetTableName(table.filename().string());
    t.SetIndexFiles({index.string()});
    t.SetIndexName(index.stem().string());
    t.ReadOnly = true;
    t.Open();
}

struct GridOnTable {
    TDbfTable table;
    DataSource source{&table};
    ui::DBGrid grid;
    GridOnTable()
    {
        openIndexed(table);
        grid.setDataSource(&source);
        grid.setColumns({{"NOM", QStringLiteral("Nom")}, {"ADR07", QStringLiteral("CP")}, {"NOABO", {}}});
        grid.resize(600, 600);
        grid.show();
    }
};

// One keystroke of a search by name: a near search on the name index, the
// grid reading the rows around the record found.
void BM_GridSearchAsYouType(benchmark::State& state)
{
    GridOnTable g;
    std::mt19937 random(7);
    const char* letters = "ABCDEFGHIJKLMNOPRSTV";
    for (auto _ : state) {
        std::string key;
        for (int i = 0; i < 3; ++i)
            key += letters[random() % 20];
        benchmark::DoNotOptimize(g.table.Find(key, false, true));
    }
    state.counters["rows"] = g.grid.rowsShown();
}
BENCHMARK(BM_GridSearchAsYouType)->Unit(benchmark::kMicrosecond);

// Paging down through the grid as with the PageDown key.
void BM_GridPageDown(benchmark::State& state)
{
    GridOnTable g;
    for (auto _ : state) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        QApplication::sendEvent(&g.grid, &key);
        if (g.table.Eof())
            g.table.First();
    }
}
BENCHMARK(BM_GridPageDown)->Unit(benchmark::kMicrosecond);

// Creating every window and the data module, then showing the main window.
void BM_WindowsCreatedAndShown(benchmark::State& state)
{
    for (auto _ : state) {
        shell::Windows windows;
        windows.MenuGeneral->Show();
        QApplication::processEvents();
        windows.MenuGeneral->hide();
    }
}
BENCHMARK(BM_WindowsCreatedAndShown)->Unit(benchmark::kMillisecond);

} // namespace
