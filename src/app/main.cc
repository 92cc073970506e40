// korbal: the desktop program. Creates every window once, in the fixed
// order, shows the main window and runs until it closes.
//
//   korbal [--root DIR] [--screenshot FILE] [--screenshot-selection FILE]
//          [--screenshot-entry FILE] [--screenshot-references FOLDER]
//          [--screenshot-reports FOLDER] [--select-dossier NAME] [--exit-when-shown]
//
// --root names the installation folder (else KORBAL_ROOT, else ~/KORBAL).
// Without one (no such folder, or an empty one), the program offers to
// make it, with or without the demo dossier, from the installation sources
// korbal-setup uses, and ends when the operator declines.
// The other options serve the documentation and the measurements:
// --screenshot saves a picture of the main window once it is shown and
// ends the program; --screenshot-selection does the same for the dossier
// selection shown over it; --screenshot-entry with the entry window over
// the demo dossier (C:\ABO\DEMO), a subscriber's address open;
// --screenshot-references saves into FOLDER the payers', products' and
// price codes' windows opened from the main menu over the demo dossier
// (payers.png, products.png, prices.png), the whole screen with each one
// (*-screen.png), where the window system's frame and placement show, and
// each with its first row open for entry (*-entry.png), left unchanged;
// --screenshot-reports saves into FOLDER the entry window's report and
// listing windows, each opened from its toolbar or menu item over the demo
// dossier's first account, last order and first subscriber (listing.png,
// order-labels.png, deposit-slip.png, letter.png, cheque-list.png,
// origin-range.png, origin-listing.png, and the whole screen with each:
// *-screen.png), then ends without closing them
// (closing asks about updates nobody is there to answer);
// --select-dossier chooses the dossier NAME in the selection window at
// start, as the operator would, and tells how long the opening took;
// --exit-when-shown ends the program as soon as the main window is shown
// (after that opening, when one is asked for).

#include "setup/installation.h"
#include "shell/first_start.h"
#include "shell/startup.h"
#include "storage/paths.h"
#include "ui/application.h"
#include "ui/translations.h"

#include <QAction>
#include <QElapsedTimer>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTranslator>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Options {
    std::filesystem::path root;
    QString screenshot;
    QString selectionScreenshot;
    QString entryScreenshot;
    QString referenceScreenshots;
    QString reportScreenshots;
    std::string dossier;
    bool exitWhenShown = false;

    //! Run by a script rather than an operator: nobody to answer a question.
    bool unattended() const
    {
        return !screenshot.isEmpty() || !selectionScreenshot.isEmpty() || !entryScreenshot.isEmpty() ||
               !referenceScreenshots.isEmpty() || !reportScreenshots.isEmpty() || !dossier.empty() || exitWhenShown;
    }
};

bool parse(int argc, char** argv, Options& options)
{
    options.root = korbal::paths::defaultInstallationRoot();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--root" && hasValue) {
            options.root = argv[++i];
        } else if (arg == "--screenshot" && hasValue) {
            options.screenshot = QString::fromLocal8Bit(argv[++i]);
        } else if (arg == "--screenshot-selection" && hasValue) {
            options.selectionScreenshot = QString::fromLocal8Bit(argv[++i]);
        } else if (arg == "--screenshot-entry" && hasValue) {
            options.entryScreenshot = QString::fromLocal8Bit(argv[++i]);
        } else if (arg == "--screenshot-references" && hasValue) {
            options.referenceScreenshots = QString::fromLocal8Bit(argv[++i]);
        } else if (arg == "--screenshot-reports" && hasValue) {
            options.reportScreenshots = QString::fromLocal8Bit(argv[++i]);
        } else if (arg == "--select-dossier" && hasValue) {
            options.dossier = argv[++i];
        } else if (arg == "--exit-when-shown") {
            options.exitWhenShown = true;
        } else if (arg.rfind("--root=", 0) == 0) {
            options.root = arg.substr(7);
        } else {
            std::fprintf(stderr, "usage: korbal [--root DIR] [--screenshot FILE] [--screenshot-selection FILE]\n"
                                 "              [--screenshot-entry FILE] [--screenshot-references FOLDER]\n"
                                 "              [--screenshot-reports FOLDER] [--select-dossier NAME]\n"
                                 "              [--exit-when-shown]\n");
            return false;
        }
    }
    return true;
}

//! A picture of a window; with `caption`, under a title strip bearing it
//! (the offscreen platform draws no window frame).
bool savePicture(QWidget& window, const QString& file, const QString& caption = {})
{
    QPixmap picture = window.grab();
    if (!caption.isEmpty()) {
        const int strip = 26;
        QPixmap framed(picture.width(), picture.height() + strip);
        framed.fill(window.palette().color(QPalette::Window));
        QPainter painter(&framed);
        painter.fillRect(0, 0, framed.width(), strip, QColor(0x1f, 0x4e, 0x8c));
        painter.setPen(Qt::white);
        QFont font = painter.font();
        font.setBold(true);
        painter.setFont(font);
        painter.drawText(QRect(8, 0, framed.width() - 16, strip), Qt::AlignVCenter | Qt::AlignLeft, caption);
        painter.drawPixmap(0, strip, picture);
        painter.end();
        picture = framed;
    }
    const bool saved = picture.save(file);
    if (!saved)
        std::fprintf(stderr, "korbal: cannot write %s\n", file.toLocal8Bit().constData());
    return saved;
}

//! "Sélection d'un dossier" from the main menu, with `inDialog` run once the
//! dialog is up (inside its modal loop); the dialog's result.
int runSelection(korbal::shell::Windows& windows, std::function<void(korbal::shell::TSystSelDossier&)> inDialog)
{
    korbal::shell::TSystSelDossier& selection = *windows.SystSelDossier;
    QTimer::singleShot(0, &selection, [&selection, inDialog] { inDialog(selection); });
    windows.MenuGeneral->menuAction(QStringLiteral("SelectionDossier1"))->trigger();
    return selection.modalResult();
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options))
        return 2;
    std::error_code ec;
    if (options.unattended() && !std::filesystem::is_directory(options.root, ec)) {
        std::fprintf(stderr,
                     "korbal: the installation folder %s does not exist; make one with korbal-setup %s --demo\n",
                     options.root.c_str(), options.root.c_str());
        return 2;
    }

    korbal::ui::Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("korbal"));
    // The icon and the menu entry of the installed program (share/icons,
    // share/applications).
    QApplication::setDesktopFileName(QStringLiteral("korbal"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("korbal")));
    // Qt's own buttons and dialogs in French, like the rest of the program.
    QTranslator qtTexts;
    korbal::ui::installQtTranslations(qtTexts);

    if (!options.unattended() && korbal::shell::installationMissing(options.root)) {
        korbal::shell::FirstStartOptions first;
        first.root = options.root;
        first.sourceFolder = korbal::setup::defaultSourceFolder();
        if (!korbal::shell::offerInstallation(first)) {
            std::fprintf(stderr, "korbal: no installation folder %s\n", options.root.c_str());
            return 2;
        }
    }
    if (!std::filesystem::is_directory(options.root, ec)) {
        std::fprintf(stderr, "korbal: the installation folder %s is not a folder\n", options.root.c_str());
        return 2;
    }
    korbal::paths::setInstallationRoot(std::filesystem::absolute(options.root));

    korbal::shell::Windows windows;
    windows.MenuGeneral->Show();

    int exitCode = 0;
    if (!options.dossier.empty()) {
        const int result = runSelection(windows, [&options](korbal::shell::TSystSelDossier& selection) {
            if (!selection.Locate(options.dossier)) {
                std::fprintf(stderr, "korbal: no dossier %s in the registry\n", options.dossier.c_str());
                selection.BitBtn1->click();
                return;
            }
            QElapsedTimer clock;
            clock.start();
            selection.BitBtn2->click();
            // Seconds with a point whatever the locale: the scripts read it.
            char seconds[32];
            const auto written = std::to_chars(seconds, seconds + sizeof seconds - 1,
                                               double(clock.nsecsElapsed()) / 1e9, std::chars_format::fixed, 3);
            *written.ptr = '\0';
            std::fprintf(stderr, "korbal: dossier %s opened through the selection window in %s s\n",
                         options.dossier.c_str(), seconds);
        });
        if (result != korbal::ui::mrOk)
            exitCode = 1;
    }
    if (!options.selectionScreenshot.isEmpty()) {
        QTimer::singleShot(0, [&] {
            runSelection(windows, [&](korbal::shell::TSystSelDossier& selection) {
                // Painted once the window system has laid it out.
                QTimer::singleShot(200, &selection, [&] {
                    exitCode = savePicture(selection, options.selectionScreenshot, selection.caption()) ? 0 : 1;
                    selection.BitBtn1->click();
                });
            });
            QApplication::exit(exitCode);
        });
    }
    if (!options.entryScreenshot.isEmpty()) {
        // The demo dossier open, its first account current, a subscriber
        // found by name and its address open for modification.
        korbal::model::TBaseDeDonnes& data = *windows.BaseDeDonnes;
        windows.WorkFolder.SetRepWork(korbal::paths::resolve("C:\\ABO\\DEMO").string());
        data.OpenTables();
        data.Table5.First();
        korbal::entry::TMajCommande& entry = *windows.MajCommande;
        entry.Show();
        entry.Edit1->setText(QStringLiteral("MAR"));
        entry.DBGrid1->setFocus(Qt::OtherFocusReason);
        entry.OpenAddress();
        QTimer::singleShot(300, [&] {
            const bool saved = savePicture(entry, options.entryScreenshot);
            data.Table1.Cancel();
            data.Table9.Cancel();
            QApplication::exit(saved ? 0 : 1);
        });
    }
    if (!options.referenceScreenshots.isEmpty()) {
        // The demo dossier open, each window opened from its menu item in
        // turn, pictured once the window system has placed it, then closed.
        windows.WorkFolder.SetRepWork(korbal::paths::resolve("C:\\ABO\\DEMO").string());
        windows.BaseDeDonnes->OpenTables();
        struct Shot {
            const char* name;
            korbal::ui::Form* form;
            std::function<void()> open;
            QPushButton* modification;
            korbal::TDbfTable* shared;
        };
        static std::vector<Shot> shots;
        shots = {{"payers", windows.CompteTiers.get(), [&windows] { windows.ComptesTiers(); },
                  windows.CompteTiers->SpeedButton2, &windows.BaseDeDonnes->Table8},
                 {"products", windows.MajProduits.get(), [&windows] { windows.CommandeProduits(); },
                  windows.MajProduits->SpeedButton2, &windows.BaseDeDonnes->Table6},
                 {"prices", windows.TarifsAbonnement.get(), [&windows] { windows.TarifsAbonnementMaintenance(); },
                  windows.TarifsAbonnement->SpeedButton2, &windows.BaseDeDonnes->Table10}};
        static std::function<void(std::size_t)> next;
        next = [&options, &exitCode](std::size_t i) {
            if (i == shots.size()) {
                QApplication::exit(exitCode);
                return;
            }
            shots[i].open();
            QTimer::singleShot(500, [&options, &exitCode, i] {
                const QString base = options.referenceScreenshots + QLatin1Char('/') + QLatin1String(shots[i].name);
                if (!savePicture(*shots[i].form, base + QStringLiteral(".png"), shots[i].form->caption()))
                    exitCode = 1;
                if (QScreen* screen = shots[i].form->screen())
                    if (!screen->grabWindow(0).save(base + QStringLiteral("-screen.png")))
                        exitCode = 1;
                // The first row open for entry, pictured, then left as it was.
                shots[i].modification->click();
                QTimer::singleShot(300, [&exitCode, i, base] {
                    if (!savePicture(*shots[i].form, base + QStringLiteral("-entry.png"), shots[i].form->caption()))
                        exitCode = 1;
                    shots[i].shared->Cancel();
                    shots[i].form->close();
                    next(i + 1);
                });
            });
        };
        QTimer::singleShot(300, [] { next(0); });
    }
    if (!options.reportScreenshots.isEmpty()) {
        // The entry window over the demo dossier's first account, its last
        // order and first subscriber; each window opened by its item in
        // turn and pictured once placed. The modal ones come last: each
        // later step runs inside the modal loops of the earlier ones.
        korbal::model::TBaseDeDonnes& data = *windows.BaseDeDonnes;
        windows.WorkFolder.SetRepWork(korbal::paths::resolve("C:\\ABO\\DEMO").string());
        data.OpenTables();
        data.Table5.First();
        korbal::entry::TMajCommande& entry = *windows.MajCommande;
        entry.Show();
        entry.SVGNOCOMPTE = data.Table5.FieldByName("NOCOMPTE").AsString();
        entry.SVGNODEPOT = data.Table5.FieldByName("NODEPOT").AsString();
        data.Table1.First();
        entry.SVGNOABO = data.Table1.FieldByName("NOABO").AsString();
        struct Shot {
            const char* file;
            const char* item; //!< the entry window's item that opens it, or null
            std::function<QWidget*()> window;
        };
        static std::vector<Shot> shots;
        auto form = [](auto& w) { return [&w]() -> QWidget* { return w.get(); }; };
        auto modal = [] { return QApplication::activeModalWidget(); };
        shots = {{"listing", "TLISTING", form(windows.Listing)},
                 {"order-labels", "TRapportEtiquettes", form(windows.RapportEtiquettes)},
                 {"deposit-slip", "TRapportCheques", form(windows.RapportCheques)},
                 {"letter", "TReportCourrier", form(windows.ReportCourrier)},
                 {"cheque-list", "TListeChq", modal},
                 {"origin-range", "TListingOrigine", modal},
                 {"origin-listing", nullptr, modal}};
        static std::function<void(std::size_t)> next;
        next = [&options, &exitCode, &entry, &windows](std::size_t i) {
            if (i == shots.size()) {
                QApplication::exit(exitCode);
                return;
            }
            // Each step is posted, so that a modal window opened by the
            // previous one runs its loop meanwhile.
            QTimer::singleShot(0, [&, i] {
                if (shots[i].item)
                    entry.Menu->open(shots[i].item);
                else if (i > 0 && std::string_view(shots[i - 1].file) == "origin-range")
                    windows.SelectionReportOrigine->Button1->click();
            });
            QTimer::singleShot(700, [&, i] {
                QWidget* w = shots[i].window();
                const QString file = options.reportScreenshots + QLatin1Char('/') +
                                     QLatin1String(shots[i].file) + QStringLiteral(".png");
                if (!w || !savePicture(*w, file, w->windowTitle()))
                    exitCode = 1;
                // The whole screen too: the frame and the placement over
                // the entry window, where a window manager runs.
                if (QScreen* screen = w ? w->screen() : nullptr) {
                    const QString whole = options.reportScreenshots + QLatin1Char('/') + QLatin1String(shots[i].file) +
                                          QStringLiteral("-screen.png");
                    if (!screen->grabWindow(0).save(whole))
                        exitCode = 1;
                }
                next(i + 1);
            });
        };
        QTimer::singleShot(300, [] { next(0); });
    }
    if (!options.screenshot.isEmpty()) {
        QTimer::singleShot(200, [&] { QApplication::exit(savePicture(*windows.MenuGeneral, options.screenshot) ? 0 : 1); });
    }
    if (options.exitWhenShown)
        QTimer::singleShot(0, [&exitCode] { QApplication::exit(exitCode); });
    return QApplication::exec();
}
