// Opening the demo dossier as the selection window does: the layout check,
// the 15 index rebuilds, the obsolete files and the shared tables opened,
// then the dossier's name read.
//
// Environment:
//   KORBAL_BENCH_ROOT         an installation made by korbal-setup --demo N,
//                             used as it is (so that peak memory counts the
//                             opening only)
//   KORBAL_BENCH_DIR          otherwise, scratch folder for a new one
//                             (default $TMPDIR/korbal-bench)
//   KORBAL_BENCH_SUBSCRIBERS  its demo size (default 100000)

#include "demo_installation.h"
#include "timing.h"

#include "model/data_module.h"
#include "model/work_folder.h"
#include "setup/installation.h"
#include "shell/dossier_opening.h"
#include "storage/paths.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#ifndef KORBAL_INSTALL_SOURCE
#define KORBAL_INSTALL_SOURCE ""
#endif

namespace fs = std::filesystem;
using namespace korbal;

namespace {

void useInstallation()
{
    static const bool ready = [] {
        const char* root = std::getenv("KORBAL_BENCH_ROOT");
        if (root && *root) {
            paths::setInstallationRoot(root);
            return true;
        }
        const fs::path installation =
            bench::demoInstallation("dossier", bench::envCount("KORBAL_BENCH_SUBSCRIBERS", 100000), true);
        paths::setInstallationRoot(installation);
        return true;
    }();
    (void)ready;
}

//! Counts what an opening would show; an up-to-date dossier shows nothing.
class CountedMessages : public shell::DossierMessages {
public:
    void Inform(std::string_view) override { ++shown; }
    void ShowError(std::string_view text) override { std::cerr << text << '\n'; ++shown; }
    int shown = 0;
};

void openDemoDossier(benchmark::State& state)
{
    useInstallation();
    model::WorkFolder workFolder;
    model::TBaseDeDonnes data(workFolder);
    CountedMessages messages;
    shell::DossierOpening opening(data, workFolder, messages);
    const shell::DossierEntry demo{setup::DemoDossierName, setup::DemoDossierFolder, "C"};
    for (auto _ : state) {
        if (opening.Open(demo) != shell::OpeningResult::Opened || !opening.UpgradeCompleted()) {
            state.SkipWithError("the demo dossier did not open with its indexes rebuilt");
            break;
        }
        state.PauseTiming();
        opening.CloseSharedTables();
        state.ResumeTiming();
    }
    data.OpenTables();
    state.counters["subscribers"] = double(data.Table1.RecordCount());
    data.CloseTables();
    state.counters["messages"] = messages.shown;
}

} // namespace

BENCHMARK(openDemoDossier)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_MAIN();
