// korbal: the desktop program. Creates every window once, in the fixed
// order, shows the main window and runs until it closes.
//
//   korbal [--root DIR] [--screenshot FILE] [--screenshot-entry FILE] [--exit-when-shown]
//
// --root names the installation folder (else KORBAL_ROOT, else ~/KORBAL).
// --screenshot saves a picture of the main window once it is shown and
// ends the program (for the documentation); --screenshot-entry does the
// same with the entry window over the demo dossier (C:\ABO\DEMO), a
// subscriber's address open; --exit-when-shown ends it as soon as the main
// window is shown (to time the start).

#include "shell/startup.h"
#include "storage/paths.h"
#include "ui/application.h"

#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

struct Options {
    std::filesystem::path root;
    QString screenshot;
    QString entryScreenshot;
    bool exitWhenShown = false;
};

bool parse(int argc, char** argv, Options& options)
{
    options.root = korbal::paths::defaultInstallationRoot();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--root" || arg == "--screenshot" || arg == "--screenshot-entry") && i + 1 < argc) {
            if (arg == "--root")
                options.root = argv[++i];
            else if (arg == "--screenshot")
                options.screenshot = QString::fromLocal8Bit(argv[++i]);
            else
                options.entryScreenshot = QString::fromLocal8Bit(argv[++i]);
        } else if (arg == "--exit-when-shown") {
            options.exitWhenShown = true;
        } else if (arg.rfind("--root=", 0) == 0) {
            options.root = arg.substr(7);
        } else {
            std::fprintf(stderr,
                         "usage: korbal [--root DIR] [--screenshot FILE] [--screenshot-entry FILE] [--exit-when-shown]\n");
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options))
        return 2;
    std::error_code ec;
    if (!std::filesystem::is_directory(options.root, ec)) {
        std::fprintf(stderr,
                     "korbal: the installation folder %s does not exist; make one with korbal-setup %s --demo\n",
                     options.root.c_str(), options.root.c_str());
        return 2;
    }
    korbal::paths::setInstallationRoot(std::filesystem::absolute(options.root));

    korbal::ui::Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("korbal"));
    korbal::shell::Windows windows;
    windows.MenuGeneral->Show();

    if (!options.screenshot.isEmpty()) {
        QTimer::singleShot(200, [&] {
            const bool saved = windows.MenuGeneral->grab().save(options.screenshot);
            if (!saved)
                std::fprintf(stderr, "korbal: cannot write %s\n", options.screenshot.toLocal8Bit().constData());
            QApplication::exit(saved ? 0 : 1);
        });
    }
    if (!options.entryScreenshot.isEmpty()) {
        // The demo dossier open, its first account current, a subscriber
        // found by name and its address open for modification.
        korbal::model::TBaseDeDonnes& data = *windows.BaseDeDonnes;
        data.SetDatabaseName(korbal::paths::resolve("C:\\ABO\\DEMO").string());
        data.OpenTables();
        data.Table5.First();
        korbal::entry::TMajCommande& entry = *windows.MajCommande;
        entry.Show();
        entry.Edit1->setText(QStringLiteral("MAR"));
        entry.DBGrid1->setFocus(Qt::OtherFocusReason);
        entry.OpenAddress();
        QTimer::singleShot(300, [&] {
            const bool saved = entry.grab().save(options.entryScreenshot);
            if (!saved)
                std::fprintf(stderr, "korbal: cannot write %s\n", options.entryScreenshot.toLocal8Bit().constData());
            data.Table1.Cancel();
            data.Table9.Cancel();
            QApplication::exit(saved ? 0 : 1);
        });
    }
    if (options.exitWhenShown)
        QTimer::singleShot(0, [] { QApplication::exit(0); });
    return QApplication::exec();
}
