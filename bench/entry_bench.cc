// The entry window's figures on a demo dossier made by the installation
// generator (real postal tables, KORBAL_BENCH_SUBSCRIBERS subscribers,
// default 1000000): a keystroke in "Par Nom", the window created and shown
// over the open dossier, the creation of a subscriber, the postal-code
// look-up run on leaving the postal-code field, an order of three lines
// entered, and each counter of the status bar. Offscreen; run by
// scripts/bench-entry, which also reports the peak memory.

#include "demo_installation.h"
#include "subscriber_table.h"
#include "timing.h"

#include "entry/maj_commande.h"
#include "entry/order_lines.h"
#include "entry/orders_tab.h"
#include "entry/renewal.h"
#include "model/data_module.h"
#include "reference/compte_tiers.h"
#include "reference/postal_lookups.h"
#include "reference/tarifs_abonnement.h"
#include "setup/installation.h"
#include "storage/paths.h"
#include "ui/db_controls.h"
#include "ui/scripted_dialogs.h"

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
    reference::TTarifsAbonnement prices;
    reference::TCompteTiers payers;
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
        window->SVGNOCOMPTE = data.Table5.FieldByName("NOCOMPTE").AsString();
        window->SVGNODEPOT = data.Table5.FieldByName("NODEPOT").AsString();
        window->Connect(data, codePostaux, tridis, etranger);
        prices.SetDataModule(data);
        prices.DbfTable1.SetDatabaseName(demoDossier().string());
        payers.SetDataModule(data);
        payers.DbfTable1.SetDatabaseName(demoDossier().string());
        window->SetSubscriptionWindows(prices, payers);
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

// A renewal from F6 to the answer Yes to "Enregistrer ?": the subscriber
// and its complement taken, the counters shifted, the price code typed and
// left (its price table read, the new end computed), the fields left in
// turn, the journal copy appended and marked deleted, subscriber and
// complement saved. Each renewal is on another subscriber, found by number
// outside the timing.
void BM_EntryRenewal(benchmark::State& state)
{
    Entry e;
    e.openWindow();
    auto service = std::make_unique<ui::ScriptedDialogs>();
    ui::ScriptedDialogs& dialogs = *service;
    auto previous = ui::setDialogService(std::move(service));
    // The account selected: the first one, as the account window leaves it.
    e.window->SVGNOCOMPTE = e.data.Table5.FieldByName("NOCOMPTE").AsString();
    entry::RenewalTab& renewal = *e.window->Renewal;
    TDbfTable& t1 = e.data.Table1;
    t1.SetIndexName("NUMERO");
    t1.Last();
    const std::int64_t highest = t1.FieldByName("NOABO").AsInteger();
    std::mt19937 random(7);
    const char* codes[] = {"10", "11", "13", "99"};
    std::size_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        t1.Find(std::to_string(1 + std::int64_t(random() % std::uint32_t(highest))), true, true);
        dialogs.answer(ui::Answer::Yes);
        state.ResumeTiming();
        e.window->KeyCommand(Qt::Key_F6, true);
        t1.FieldByName("TABPRIX").SetAsString(codes[i++ % std::size(codes)]);
        renewal.TABPRIXExit();
        renewal.DERNUSERVIExit();
        renewal.ORIGINEExit();
        renewal.EMAILExit();
        for (int n = 1; n <= 4; ++n)
            renewal.ORGExit(n);
    }
    if (!dialogs.allUsed() || e.window->Entry.active())
        state.SkipWithError("the renewal did not reach its question");
    state.counters["journal"] = double(e.data.Table7.RecordCount());
    ui::setDialogService(std::move(previous));
}
BENCHMARK(BM_EntryRenewal)->Unit(benchmark::kMillisecond);

// An order entered as the operator does it: F2, Insert in the orders grid
// (the next number over the whole dossier, the header stored and locked), a
// cheque number, the header left on its payer, three lines each stored with
// its product reference composed and the order total read again from the
// lines on disk, then Escape in the lines grid. A subscriber further on in
// number order each time.
void BM_EntryOrderWithThreeLines(benchmark::State& state)
{
    Entry e;
    e.openWindow();
    e.data.Table1.SetIndexName("NUMERO");
    e.data.Table1.First();
    entry::OrdersTab& orders = *e.window->Orders;
    entry::OrderLines& lines = *e.window->Lines;
    for (auto _ : state) {
        e.data.Table1.MoveBy(97);
        e.window->KeyCommand(Qt::Key_F2, true);
        orders.CreateOrder();
        e.data.Table2.FieldByName("NUM_CHQ").SetAsString("1234567");
        orders.NUM_CHQExit();
        orders.TIERSExit();
        for (const char* code : {"1", "4", "9"}) {
            lines.AddLine();
            e.data.Table3.FieldByName("REFERE").SetAsString(code);
            lines.REFEREExit();
            lines.NUMEROExit();
        }
        lines.LeaveLines();
        QApplication::processEvents();
    }
    state.counters["order"] = std::stod(e.window->SVGNOCDE);
    state.counters["total"] = e.data.Table2.FieldByName("MONTANT").AsFloat();
}
BENCHMARK(BM_EntryOrderWithThreeLines)->Unit(benchmark::kMillisecond);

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
