// The listing window on a demo dossier, one output per run so that
// `/usr/bin/time -v` gives its peak memory:
//   listing_bench DOSSIER text            "Fichier Texte" of every subscriber
//   listing_bench DOSSIER excel           "Fichier Excel" of every subscriber
//   listing_bench DOSSIER relance         "Fichier Relance Doc" of every subscriber
//   listing_bench DOSSIER pdf OUT.pdf [N] the general listing to PDF (or the
//                                         printed output N: 1 ink-jet labels,
//                                         2 laser labels, 3 reminder labels)
// The installation (export folder, templates) is made in a temporary folder;
// the dossier's Report.NDX is rebuilt there as every run does. The time
// counts the whole run: index build, filter, export and naming.

#include "timing.h"

#include "model/catalogue.h"
#include "report_windows/listing.h"
#include "report_windows/report_query_dialogs.h"
#include "report_windows/selection_report_fichier.h"
#include "report_windows/selection_report_origine.h"
#include "storage/paths.h"
#include "ui/application.h"
#include "ui/radio_group.h"
#include "ui/scripted_dialogs.h"

#include <QLineEdit>
#include <QPushButton>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace korbal;
using report_windows::TLISTING;

int main(int argc, char** argv)
{
    const std::string mode = argc > 2 ? argv[2] : "";
    if (mode != "text" && mode != "excel" && mode != "relance" && mode != "pdf") {
        std::fprintf(stderr, "usage: listing_bench DOSSIER text|excel|relance | DOSSIER pdf OUT.pdf\n");
        return 2;
    }
    const fs::path dossier = fs::absolute(argv[1]);
    const std::string pdf = argc > 3 ? argv[3] : "/dev/null";
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ui::Application application(argc, argv);

    const fs::path root = fs::temp_directory_path() / ("listing-bench-" + std::to_string(::getpid()));
    for (const char* folder : {"EXPORT", "FICBASE", "report"})
        fs::create_directories(root / folder);
    for (const model::TableDef* table : model::exportTemplates())
        model::createTable(*table, (root / "FICBASE").string());
    for (const auto& entry : fs::directory_iterator(fs::path(KORBAL_INSTALL_SOURCE) / "report"))
        fs::copy_file(entry.path(), root / "report" / entry.path().filename());
    paths::setInstallationRoot(root);

    auto service = std::make_unique<ui::ScriptedDialogs>();
    ui::ScriptedDialogs& dialogs = *service;
    ui::setDialogService(std::move(service));
    model::WorkFolder folder;
    report_windows::TIndexReportQuery index;
    report_windows::TSelectionReportOrigine origin;
    report_windows::TSelectionReportQuery condition;
    report_windows::TSelectionReportFichier name;
    TLISTING window;
    window.SetDialogs(index, origin, condition, name);
    window.RegisterWith(folder);
    folder.SetRepWork(dossier.string());

    const TLISTING::Output output = mode == "text"      ? TLISTING::TextFile
                                    : mode == "excel"   ? TLISTING::SpreadsheetFile
                                    : mode == "relance" ? TLISTING::ReminderText
                                                        : static_cast<TLISTING::Output>(argc > 4 ? std::atoi(argv[4]) : 0);
    window.RadioGroup3->setItemIndex(output);
    if (output <= TLISTING::ReminderLabels) {
        dialogs.modal([&window, &pdf](ui::Form&) {
            const auto start = bench::Clock::now();
            const int pages = window.frxReport1.engine().exportPdf(pdf);
            std::printf("pdf: %d pages in %.3f s\n", pages, bench::secondsSince(start));
        });
    } else {
        dialogs.modal([](ui::Form& f) {
            auto& d = static_cast<report_windows::TSelectionReportFichier&>(f);
            d.NomFichier->setText(QStringLiteral("BENCH"));
            d.Button1->click();
        });
    }
    const auto start = bench::Clock::now();
    window.Button1Click();
    const double seconds = bench::secondsSince(start);
    std::uintmax_t bytes = 0;
    for (const auto& entry : fs::directory_iterator(root / "EXPORT"))
        bytes += entry.file_size();
    std::printf("%s: %.3f s, %ju bytes exported, messages:", mode.c_str(), seconds, bytes);
    for (const QString& text : dialogs.texts())
        std::printf(" [%s]", text.toStdString().c_str());
    std::printf("\n");
    fs::remove_all(root);
    return 0;
}
