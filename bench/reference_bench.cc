// The reference windows' figures: a column title pressed in the payers',
// products' and price codes' lists (the window's own index rebuilt, the grid
// read and painted again) and the opening of each window from the main
// menu, over a dossier of 100,000 payers, 10,000 products and 1,000 price
// codes. Offscreen; peak memory with /usr/bin/time -v.
//
//   KORBAL_BENCH_PAYERS    payers (default 100000)
//   KORBAL_BENCH_PRODUCTS  products (default 10000)
//   KORBAL_BENCH_PRICES    price codes, at most 1000 (default 1000)

#include "subscriber_table.h"
#include "timing.h"

#include "model/catalogue.h"
#include "model/data_module.h"
#include "reference/compte_tiers.h"
#include "reference/maj_produits.h"
#include "reference/tarifs_abonnement.h"
#include "shell/startup.h"
#include "storage/dbf_table.h"
#include "ui/db_grid.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>

namespace fs = std::filesystem;
using namespace korbal;

namespace {

std::int32_t payers() { return bench::envCount("KORBAL_BENCH_PAYERS", 100000); }
std::int32_t products() { return bench::envCount("KORBAL_BENCH_PRODUCTS", 10000); }
std::int32_t prices() { return std::min(bench::envCount("KORBAL_BENCH_PRICES", 1000), 1000); }

std::string word(std::mt19937& random, int length)
{
    std::string out;
    for (int i = 0; i < length; ++i)
        out += char('A' + random() % 26);
    return out;
}

//! Appends `count` records filled by `fill` through a table component.
template <typename Fill>
void fillTable(const fs::path& folder, const char* file, std::int32_t count, Fill fill)
{
    TDbfTable t;
    t.SetDatabaseName(folder.string());
    t.SetTableName(file);
    t.Open();
    for (std::int32_t i = 0; i < count; ++i) {
        t.Append();
        fill(t, i);
        t.Post();
    }
    t.Close();
}

//! The dossier of the figures, made once per set of counts.
fs::path dossier()
{
    const fs::path folder = fs::path(bench::benchFolder()) /
                            ("reference-" + std::to_string(payers()) + "-" + std::to_string(products()) + "-" +
                             std::to_string(prices()));
    if (fs::exists(folder / "complete"))
        return folder;
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const model::TableDef* t : model::dossierTables())
        model::createTable(*t, folder.string());
    std::mt19937 random(11);
    fillTable(folder, "TIERS2.DBF", payers(), [&](TDbfTable& t, std::int32_t i) {
        // TNUMERO holds 4 digits: past 9999 payers the numbers come round.
        t.FieldByName("TNUMERO").SetAsInteger(i % 9999 + 1);
        t.FieldByName("TADR1").SetAsString("MUTUELLE " + word(random, 12));
        t.FieldByName("TADR3").SetAsString(std::to_string(random() % 200) + " RUE " + word(random, 10));
        t.FieldByName("TADR5").SetAsString(std::to_string(10000 + random() % 85000));
        t.FieldByName("TADR6").SetAsString(word(random, 9));
    });
    fillTable(folder, "PRODUITS.DBF", products(), [&](TDbfTable& t, std::int32_t i) {
        char reference[24];
        std::snprintf(reference, sizeof reference, "%04d%04d", 1 + i / 5000, i % 5000);
        t.FieldByName("REFERE").SetAsString(reference);
        t.FieldByName("DESCRI").SetAsString("PRODUIT " + word(random, 10));
        t.FieldByName("PRIX").SetAsFloat(double(random() % 10000) / 100);
        t.FieldByName("ETQ").SetAsString(random() % 2 ? "O" : "N");
        t.FieldByName("TVA").SetAsFloat(2.1);
        t.FieldByName("STATE").SetAsString("O");
    });
    fillTable(folder, "PRIX.DBF", prices(), [&](TDbfTable& t, std::int32_t i) {
        t.FieldByName("TABPRIX").SetAsInteger(i);
        t.FieldByName("PRIX").SetAsFloat(double(random() % 20000) / 100);
        t.FieldByName("NBNUMERO").SetAsInteger(random() % 100);
        t.FieldByName("PORG").SetAsString(word(random, 3));
        t.FieldByName("COMMENTAIR").SetAsString("TARIF " + word(random, 8));
    });
    for (const model::TableDef* t : model::dossierTables())
        model::buildIndexes(*t, folder.string());
    std::ofstream(folder / "complete") << "ok";
    return folder;
}

//! Every window of the program on the dossier, the shared tables open.
struct Program {
    shell::Windows windows;
    Program()
    {
        windows.WorkFolder.SetRepWork(dossier().string());
        windows.BaseDeDonnes->OpenTables();
    }
};

Program& program()
{
    static Program p;
    return p;
}

struct Window {
    ui::Form* form;
    ui::ReferenceList* list;
    const char* columns[2]; //!< two columns pressed in turn
    std::function<void()> open;
};

Window window(int which)
{
    shell::Windows& w = program().windows;
    switch (which) {
    case 0: return {w.CompteTiers.get(), &w.CompteTiers->List, {"TADR6", "TADR1"}, [&w] { w.ComptesTiers(); }};
    case 1: return {w.MajProduits.get(), &w.MajProduits->List, {"DESCRI", "PRIX"}, [&w] { w.CommandeProduits(); }};
    default:
        return {w.TarifsAbonnement.get(), &w.TarifsAbonnement->List, {"COMMENTAIR", "PRIX"},
                [&w] { w.TarifsAbonnementMaintenance(); }};
    }
}

const char* const WindowNames[] = {"payers", "products", "prices"};

// The window opened from the main menu and painted, then closed; the
// openings come first, so that the first one is the window's first showing.
void BM_OpenWindow(benchmark::State& state)
{
    Window w = window(int(state.range(0)));
    double first = -1;
    for (auto _ : state) {
        const auto start = bench::Clock::now();
        w.open();
        w.form->repaint();
        const double seconds = bench::secondsSince(start);
        state.SetIterationTime(seconds);
        if (first < 0)
            first = seconds;
        w.form->close();
    }
    // The first opening lays the window out and opens its list cold.
    state.counters["first_ms"] = first * 1000;
    state.SetLabel(WindowNames[state.range(0)]);
}
BENCHMARK(BM_OpenWindow)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);


// A column title pressed: the window's index file rebuilt on that column,
// the component reopened on it and the grid read and painted again.
void BM_ColumnSort(benchmark::State& state)
{
    Window w = window(int(state.range(0)));
    w.open();
    QApplication::processEvents();
    ui::DBGrid* grid = w.list->Grid;
    int turn = 0;
    for (auto _ : state) {
        const char* field = w.columns[turn++ % 2];
        const auto start = bench::Clock::now();
        const int column = [&] {
            for (int c = 0; c < int(grid->columns().size()); ++c)
                if (grid->columns()[std::size_t(c)].fieldName == field)
                    return c;
            return 0;
        }();
        emit grid->horizontalHeader()->sectionClicked(column);
        grid->repaint();
        state.SetIterationTime(bench::secondsSince(start));
        if (grid->sortMarkerColumn() != column)
            state.SkipWithError("the list is not sorted by the column pressed");
    }
    state.SetLabel(WindowNames[state.range(0)]);
    w.form->close();
}
BENCHMARK(BM_ColumnSort)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
