// The entry window's figures on a demo dossier made by the installation
// generator (real postal tables, KORBAL_BENCH_SUBSCRIBERS subscribers,
// default 1000000): a keystroke in "Par Nom", the window created and shown
// over the open dossier, the creation of a subscriber, the postal-code
// look-up run on leaving the postal-code field, and each counter of the
// status bar. Offscreen; run by
// scripts/bench-entry, which also reports the peak memory.

#include "demo_installation.h"
#include "subscriber_table.h"
#include "timing.h"

#include "entry/maj_commande.h"
#include "model/data_module.h"
#include "reference/postal_lookups.h"
#include "setup/installation.h"
#include "storage/paths.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>

namespace fs = std::filesystem;
using namespace korbal;

namespace {

//! The installation with its demo dossier, made once and kept between runs
//! (the dossier is re-made when its size differs); the demo folder.
fs::path demoDossier()
{
    static fs::path folder;
    if (!folder.empty())
        return folder;
    const std::int32_t size = bench::envCount("KORBAL_BENCH_SUBSCRIBERS", 1000000);
    const fs::path root = bench::demoInstallation("entry-" + std::to_string(size), size, false);
    folder = setup::dossierFolder(root, setup::DemoDossierFolder);
    paths::setInstallationRoot(root);
    return folder;
}

//! The data module open on the demo dossier, the look-ups and the entry
//! window connected, shown and painted.
struct Entry {
    model::TBaseDeDonnes data;
    reference::TCodePostaux codePostaux;
    reference::TTridis tridis;
    reference::TETRANGER etranger;
    std::unique_ptr<entry::TMajCommande> window;

    Entry()
    {
        data.SetDatabaseName(demoDossier().string());
        data.OpenTables();
        data.Table5.First();
    }
    ~Entry() { data.CloseTables(); }

    void openWindow()
    {
        window = std::make_unique<entry::TMajCommande>();
        window->Connect(data, codePostaux, tridis, etranger);
        window->Show();
        QApplication::processEvents();
    }
};

// One keystroke in "Par Nom": the near search on the name index and the
// grid repainted on the subscriber found. Names are typed letter by letter,
// a new one every four letters.
void BM_EntryKeystrokeByName(benchmark::State& state)
{
    Entry e;
    e.openWindow();
    std::mt19937 random(11);
    const char* letters = "ABCDEFGHIJLMNOPRSTV";
    QString typed;
    for (auto _ : state) {
        if (typed.size() == 4)
            typed.clear();
        typed += QLatin1Char(letters[random() % 19]);
        e.window->Edit1->setText(typed);
        QApplication::processEvents();
    }
    state.counters["records"] = double(e.data.Table1.RecordCount());
}
BENCHMARK(BM_EntryKeystrokeByName)->Unit(benchmark::kMillisecond);

// The entry window made, tied to the open dossier's tables and shown with
// its grid painted, as after the account selection.
void BM_EntryWindowOpened(benchmark::State& state)
{
    Entry e;
    for (auto _ : state) {
        e.openWindow();
        state.PauseTiming();
        e.window.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EntryWindowOpened)->Unit(benchmark::kMillisecond);

// Insert in "Par Nom": the next number from the number index, the
// subscriber and its complement appended and saved, the address opened.
void BM_EntryCreateSubscriber(benchmark::State& state)
{
    Entry e;
    e.openWindow();
    e.window->Edit1->setText(QStringLiteral("NOUVEL ABONNE DE TEST"));
    e.window->Edit2->setText(QStringLiteral("75011"));
    for (auto _ : state) {
        e.window->Insertion();
        QApplication::processEvents();
    }
    e.data.Table1.CheckBrowseMode();
    e.data.Table9.CheckBrowseMode();
}
BENCHMARK(BM_EntryCreateSubscriber)->Unit(benchmark::kMillisecond);

// Leaving the postal-code field with a new code: the postal table opened
// with its key, the code searched and the town line set, the table closed.
void BM_EntryPostalCodeExit(benchmark::State& state)
{
    Entry e;
    e.openWindow();
    e.window->OpenAddress();
    const char* codes[] = {"01090", "13008", "29200", "33000", "44000", "59000", "67000", "75011", "84000", "97400"};
    std::size_t i = 0;
    for (auto _ : state) {
        const char* cp = codes[i++ % std::size(codes)];
        e.data.Table1.FieldByName("ADR07").SetAsString(cp);
        e.window->SVGCP = "00000";
        e.window->DBEdit85Exit();
    }
    state.counters["town"] = double(e.data.Table1.FieldByName("ADR08").AsString().size());
    e.data.Table1.Cancel();
}
BENCHMARK(BM_EntryPostalCodeExit)->Unit(benchmark::kMicrosecond);

// A click on a counter's caption (panels 3 to 7): the entry completed, the
// subscriber file walked through a handle of its own with the figure shown
// every 50 ms, the grid put on the last subscriber of the name order.
void BM_EntryCounter(benchmark::State& state)
{
    Entry e;
    e.openWindow();
    e.window->SVGNOCOMPTE = e.data.Table5.FieldByName("NOCOMPTE").AsString();
    const auto counter = entry::Counter(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        e.data.Table1.First();
        state.ResumeTiming();
        e.window->Counters->Count(counter);
    }
    state.counters["figure"] = e.window->panelText(int(counter)).toDouble();
    state.counters["records"] = double(e.data.Table1.RecordCount());
}
BENCHMARK(BM_EntryCounter)->DenseRange(3, 7)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
