// The report windows of the entry window on a dossier (by default a copy of
// the 1,000,000-subscriber demo dossier): for each window, its activation
// (the statements built from the entry window's values and its queries
// opened) and "Afficher" up to the first page of the preview, several runs
// each, the best and the median printed. Offscreen; run by
// scripts/bench-report-windows under /usr/bin/time for the peak memory.
//
//   report_windows_bench DOSSIER [RUNS]
//
// The templates are those of install/ (an installation folder of its own
// is made for them); the dossier is only read.

#include "timing.h"

#include "entry/entry_state.h"
#include "model/work_folder.h"
#include "report_windows/deposit_reports.h"
#include "report_windows/invoice_reports.h"
#include "report_windows/letters.h"
#include "report_windows/report_preview.h"
#include "sql/query.h"
#include "storage/paths.h"
#include "ui/application.h"
#include "ui/scripted_dialogs.h"

#include <QApplication>
#include <QLineEdit>

#include <algorithm>
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace korbal;
using bench::Clock;

namespace {

std::string firstValue(const std::string& dossier, const std::string& statement)
{
    TQuery q;
    q.SetDatabaseName(dossier);
    q.SQL.Add(statement);
    q.Open();
    std::string value = q.Eof() ? std::string() : q.Fields().front()->AsString();
    q.Close();
    return value;
}

struct Figures {
    std::vector<double> activation, firstPage;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ui::Application app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: report_windows_bench DOSSIER [RUNS]\n");
        return 2;
    }
    const std::string dossier = fs::absolute(argv[1]).string();
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    // An installation folder holding the shipped templates.
    const fs::path root = fs::temp_directory_path() / ("korbal-report-windows-" + std::to_string(::getpid()));
    for (const char* folder : {"report", "courrier"}) {
        fs::create_directories(root / folder);
        for (const auto& entry : fs::directory_iterator(fs::path(KORBAL_INSTALL_SOURCE) / folder))
            fs::copy_file(entry.path(), root / folder / entry.path().filename(), fs::copy_options::overwrite_existing);
    }
    paths::setInstallationRoot(root);

    // The values of the entry window: account 1 and its current deposit, a
    // paid order of several lines of that account, a subscriber with a
    // complement in the middle of the file.
    entry::EntryState state;
    state.SVGNOCOMPTE = "1";
    state.SVGNODEPOT = firstValue(dossier, "select NODEPOT from Descpt.Dbf where NOCOMPTE = 1");
    state.SVGNOCDE = firstValue(dossier, "select NO_CDE from Commande.Dbf where NOCOMPTE = 1 and NO_CDE > 500000 "
                                         "group by NO_CDE having count(*) > 1 limit 1");
    state.SVGNOABO = firstValue(dossier, "select NOABO from Aboncpl.Dbf where NOABO > 500000 limit 1");
    std::printf("Dossier %s: account %s, deposit %s, order %s, subscriber %s\n", dossier.c_str(),
                state.SVGNOCOMPTE.c_str(), state.SVGNODEPOT.c_str(), state.SVGNOCDE.c_str(), state.SVGNOABO.c_str());

    auto service = std::make_unique<ui::ScriptedDialogs>();
    ui::ScriptedDialogs& dialogs = *service;
    ui::setDialogService(std::move(service));

    model::WorkFolder folder;
    std::vector<std::unique_ptr<report_windows::ReportWindow>> windows;
    windows.push_back(std::make_unique<report_windows::TRapportCheques>());
    windows.push_back(std::make_unique<report_windows::TRapportChequesHP>());
    windows.push_back(std::make_unique<report_windows::TRapportCommandes>());
    windows.push_back(std::make_unique<report_windows::TRapportCommandesDetail>());
    windows.push_back(std::make_unique<report_windows::TReportFacturePayeeTiers>());
    windows.push_back(std::make_unique<report_windows::TReportFactureDueTiers>());
    windows.push_back(std::make_unique<report_windows::TReportRemboursement>());
    windows.push_back(std::make_unique<report_windows::TRemboursementQuery>());
    auto letter = std::make_unique<report_windows::TReportCourrier>();
    letter->FilenameEdit1->setText(QStringLiteral("Lettre de bienvenue.fr3"));
    windows.push_back(std::move(letter));
    for (auto& w : windows) {
        w->SetEntryState(state);
        w->RegisterWith(folder);
    }
    folder.SetRepWork(dossier);

    bool failed = false;
    std::printf("%-26s %14s %14s %16s %16s\n", "window", "activation", "(median)", "Afficher->page 1",
                "(median)");
    for (auto& w : windows) {
        Figures f;
        for (int run = 0; run < runs; ++run) {
            w->Show();
            const auto start = Clock::now();
            w->FormActivate();
            f.activation.push_back(bench::secondsSince(start));
            if (!w->Prepared()) {
                std::fprintf(stderr, "%s: %s\n", w->objectName().toUtf8().constData(), w->Failure().c_str());
                failed = true;
                break;
            }
            Clock::time_point click;
            dialogs.modal([&](ui::Form& form) {
                // The preview shows its first page before it runs modally.
                f.firstPage.push_back(bench::secondsSince(click));
                (void)dynamic_cast<reportwin::ReportPreview&>(form);
            });
            click = Clock::now();
            w->Button2Click();
        }
        std::printf("%-26s %11.1f ms %11.1f ms %13.1f ms %13.1f ms\n", w->objectName().toUtf8().constData(),
                    1000 * *std::min_element(f.activation.begin(), f.activation.end()), 1000 * median(f.activation),
                    f.firstPage.empty() ? 0.0 : 1000 * *std::min_element(f.firstPage.begin(), f.firstPage.end()),
                    1000 * median(f.firstPage));
    }
    for (const auto& m : dialogs.messages())
        if (m.kind != ui::ScriptedDialogs::Kind::Modal)
            std::fprintf(stderr, "message: %s\n", m.text.toUtf8().constData());
    windows.clear();
    fs::remove_all(root);
    return failed ? 1 : 0;
}
