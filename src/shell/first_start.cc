#include "shell/first_start.h"

#include "setup/installation.h"
#include "ui/dialogs.h"

#include <QApplication>
#include <QString>

#include <unistd.h>

namespace fs = std::filesystem;

namespace korbal::shell {
namespace {

QString text(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

//! The wait cursor while the installation is made (a few seconds with the
//! demo dossier).
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

void removeQuietly(const fs::path& folder)
{
    std::error_code ec;
    fs::remove_all(folder, ec);
}

} // namespace

bool installationMissing(const fs::path& root)
{
    std::error_code ec;
    const fs::file_status status = fs::status(root, ec);
    if (!fs::exists(status))
        return true;
    return fs::is_directory(status) && fs::is_empty(root, ec) && !ec;
}

bool offerInstallation(const FirstStartOptions& options)
{
    fs::path root = fs::absolute(options.root).lexically_normal();
    if (!root.has_filename())
        root = root.parent_path();
    std::error_code ec;
    const bool exists = fs::exists(root, ec);
    const QString question =
        (exists ? QString::fromUtf8("Le dossier d'installation %1 est vide.") :
                  QString::fromUtf8("Le dossier d'installation %1 n'existe pas encore.")) +
        QString::fromUtf8("\n\nLe créer maintenant ? Il recevra les modèles des fichiers, les tables de "
                          "référence postales et le registre des dossiers.");
    if (ui::dialogs().confirm(question.arg(text(root))) != ui::Answer::Yes)
        return false;

    const fs::path demo = setup::dossierFolder(root, setup::DemoDossierFolder);
    const bool withDemo =
        ui::dialogs().confirm(QString::fromUtf8("Y ajouter le dossier de démonstration « %1 » (%2 abonnés fictifs, "
                                                "dans %3) ?")
                                  .arg(QString::fromUtf8(setup::DemoDossierName))
                                  .arg(options.demoSubscribers)
                                  .arg(text(demo))) == ui::Answer::Yes;

    // Made complete under a name of its own beside the installation folder,
    // then renamed: no program ever sees half an installation under the
    // folder's name. Drive C being the parent folder either way, the demo
    // dossier is made in its final place.
    const fs::path partial =
        root.parent_path() / ("." + root.filename().string() + ".creation-" + std::to_string(::getpid()));
    const bool demoExisted = fs::exists(demo, ec);
    setup::InstallationResult result;
    try {
        WaitCursor wait;
        fs::create_directories(root.parent_path());
        removeQuietly(partial);
        setup::InstallationOptions made;
        made.root = partial;
        made.sourceFolder = options.sourceFolder;
        if (withDemo)
            made.demoSubscribers = options.demoSubscribers;
        made.seed = options.seed;
        result = setup::createInstallation(made);
    } catch (const std::exception& e) {
        removeQuietly(partial);
        if (withDemo && !demoExisted)
            removeQuietly(demo);
        ui::dialogs().error(QString::fromUtf8("L'installation n'a pas pu être créée dans %1 :\n%2")
                                .arg(text(root), QString::fromUtf8(e.what())));
        return false;
    }
    // An empty folder of that name is replaced; one that another program
    // filled in the meantime is left alone.
    fs::rename(partial, root, ec);
    if (ec) {
        removeQuietly(partial);
        ui::dialogs().error(QString::fromUtf8("L'installation n'a pas pu être mise en place dans %1 :\n%2")
                                .arg(text(root), QString::fromStdString(ec.message())));
        return false;
    }

    QString done = QString::fromUtf8("Installation créée dans %1.").arg(text(root));
    if (result.demoFolder)
        done += QString::fromUtf8("\n\nLe dossier de démonstration « %1 » (%2) s'ouvre par « Sélection d'un dossier ».")
                    .arg(QString::fromUtf8(setup::DemoDossierName), text(demo));
    else
        done += QString::fromUtf8("\n\nCréez vos dossiers par « Sélection d'un dossier ».");
    ui::dialogs().inform(done);
    return true;
}

} // namespace korbal::shell
