// Times the opening of a notes file of about 1 MB in the notes editor:
// reading the RTF, building the rich text document and laying it out in the
// editor window, as the activation of the editor does.
//
//   notes_open_bench [KILOBYTES]     (default 1024)
//
// The file is generated: paragraphs of French text with bold, italic,
// underlined, coloured and accented runs, alignment, indents and bullets.
// Not part of the tests.
#include "notes/main_form.h"
#include "notes/rich_text.h"
#include "notes/rtf.h"
#include "storage/paths.h"

#include <QApplication>
#include <QLabel>
#include <QTextDocument>
#include <QTextEdit>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace korbal::notes;

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const std::size_t wanted = (argc > 1 ? std::size_t(std::atoi(argv[1])) : 1024) * 1024;

    RtfDocument document;
    for (int n = 0; writeRtf(document).size() < wanted; ++n) {
        for (int k = 0; k < 50; ++k, ++n) {
            RtfParagraph p;
            p.align = RtfAlign(n % 4);
            p.leftIndent = (n % 3) * 360;
            p.firstIndent = (n % 2) * 180;
            p.bullet = n % 7 == 0;
            RtfCharFormat plain{"DejaVu Sans", 22, false, false, false, {}};
            RtfCharFormat marked{"DejaVu Serif", 24, n % 2 == 0, n % 3 == 0, n % 5 == 0, 0x1280FF};
            p.runs.push_back({"Réunion du comité n° " + std::to_string(n) + " : ", plain});
            p.runs.push_back({"abonnés à relancer avant l'été", marked});
            p.runs.push_back({", échéance des règlements et préparation du numéro spécial.", plain});
            document.paragraphs.push_back(std::move(p));
        }
    }
    const std::string rtf = writeRtf(document);
    const fs::path folder = fs::temp_directory_path() / "korbal-notes-bench" / "DOSSIER";
    fs::create_directories(folder);
    std::ofstream(folder / "planing.txt", std::ios::binary) << rtf;
    korbal::paths::setInstallationRoot(folder.parent_path() / "KORBAL");

    TMainForm form;
    form.resize(800, 600);
    form.Show();
    form.Label1->setText(QString::fromStdString(folder.string()));
    for (int run = 0; run < 5; ++run) {
        form.Editor->document()->setModified(false);
        const auto start = std::chrono::steady_clock::now();
        form.FormActivate();
        QApplication::processEvents(); // the layout and the first paint
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("open %.2f MB RTF, %zu paragraphs: %.0f ms\n", double(rtf.size()) / 1e6,
                    document.paragraphs.size(), ms);
    }
    const auto start = std::chrono::steady_clock::now();
    const RtfDocument parsed = readRtf(rtf);
    const auto read = std::chrono::steady_clock::now();
    QTextDocument alone;
    toTextDocument(parsed, alone);
    const auto built = std::chrono::steady_clock::now();
    std::printf("RTF reader alone: %.0f ms; rich text document built (no window): %.0f ms\n",
                std::chrono::duration<double, std::milli>(read - start).count(),
                std::chrono::duration<double, std::milli>(built - read).count());
    form.close();
    fs::remove_all(folder.parent_path());
    return parsed.paragraphs.size() == document.paragraphs.size() ? 0 : 1;
}
