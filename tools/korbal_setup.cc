// korbal-setup ROOT [--demo [N]] [--seed S] [--source DIR] [--force]
// korbal-setup [ROOT] --restore ARCHIVE DOSSIER_FOLDER [--name NAME]
//
// Creates the installation folder ROOT (the program's C:\KORBAL) and, with
// --demo, a demo dossier of N subscribers (5000 by default) beside it on
// drive C. Over an existing installation it refuses (exit 3) and writes
// nothing; --force then replaces the templates and the reference tables
// only, never the registry, the mail settings, the saved queries or a
// dossier. The installation sources come from --source DIR, else
// $KORBAL_INSTALL_SOURCE, else share/korbal of the prefix the tool is
// installed in, else the install/ folder of the source tree.
//
// --restore unpacks a dossier backup (the ZIP archive of the backup window)
// into the new folder DOSSIER_FOLDER and adds it to the registry of the
// installation ROOT (KORBAL_ROOT, else ~/KORBAL, when not given) under NAME,
// by default the archive's name with "-" read as spaces. It refuses (exit 3)
// a folder that exists, a name already registered and a folder on no drive.
#include "backup/dossier_archive.h"
#include "backup/dossier_restore.h"
#include "setup/installation.h"
#include "storage/paths.h"

#include "storage/errors.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view Usage = "usage: korbal-setup ROOT [--demo [N]] [--seed S] [--source DIR] [--force]\n"
                                   "       korbal-setup [ROOT] --restore ARCHIVE DOSSIER_FOLDER [--name NAME]";
//! Exit status of a refusal: an installation or a dossier is there already.
constexpr int Refused = 3;
constexpr std::int32_t DefaultDemoSize = 5000;

template <typename T>
bool parseNumber(std::string_view text, T& value)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

int fail(std::string_view message)
{
    std::cerr << "korbal-setup: " << message << '\n';
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace korbal::setup;
    InstallationOptions options;
    // --source, else KORBAL_INSTALL_SOURCE, else share/korbal of the
    // installed program, else the source tree's install/ folder.
    options.sourceFolder = defaultSourceFolder();
    bool haveRoot = false;
    bool restore = false;
    std::string restoreArchive;
    std::string restoreFolder;
    std::string restoreName;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--restore") {
            if (i + 2 >= argc)
                return fail("--restore needs an archive and a new dossier folder");
            restore = true;
            restoreArchive = argv[++i];
            restoreFolder = argv[++i];
        } else if (arg == "--name") {
            if (!hasValue)
                return fail("--name needs a dossier name");
            restoreName = argv[++i];
        } else if (arg == "--demo") {
            // The size is optional: a few thousand subscribers by default.
            std::int32_t n = DefaultDemoSize;
            if (hasValue && parseNumber(argv[i + 1], n))
                ++i;
            if (n < 0)
                return fail("--demo needs a number of subscribers");
            options.demoSubscribers = n;
        } else if (arg == "--seed") {
            if (!hasValue || !parseNumber(argv[++i], options.seed))
                return fail("--seed needs a number");
        } else if (arg == "--force") {
            options.force = true;
        } else if (arg == "--source") {
            if (!hasValue)
                return fail("--source needs a folder");
            options.sourceFolder = argv[++i];
        } else if (!arg.starts_with("--") && !haveRoot) {
            options.root = arg;
            haveRoot = true;
        } else {
            return fail(Usage);
        }
    }
    if (restore) {
        korbal::paths::setInstallationRoot(haveRoot ? std::filesystem::path(options.root)
                                                    : korbal::paths::defaultInstallationRoot());
        try {
            const auto entry = korbal::backup::restoreAndRegister(restoreArchive, restoreFolder, restoreName);
            std::cout << "Dossier " << entry.DOSSIER << " restauré dans " << restoreFolder << " (disque "
                      << entry.DISQUE << ", répertoire " << entry.REPERTOIRE << ") et inscrit au registre\n";
        } catch (const korbal::backup::BackupRefused& e) {
            std::cerr << "korbal-setup: " << e.what() << '\n';
            return Refused;
        } catch (const std::exception& e) {
            std::cerr << "korbal-setup: " << e.what() << '\n';
            return 1;
        }
        return 0;
    }
    if (!haveRoot)
        return fail(Usage);

    try {
        const InstallationResult r = createInstallation(options);
        std::cout << "Installation " << r.root.string() << '\n'
                  << "  FICBASE   modèles des fichiers d'un dossier et des exports\n"
                  << "  FICPTT    COMMUNE " << r.communes << " codes postaux, ROU207 " << r.countries
                  << " destinations étrangères, TRIDIS rues générées\n"
                  << "  VELMOR.DBF, GTRANS.DBF, BKQUERY.INI, EXPORT, report, courrier\n";
        for (const std::string& kept : r.kept)
            std::cout << "  gardé tel quel : " << kept << '\n';
        if (r.demoFolder) {
            const DemoCounts& d = r.demo;
            std::cout << "Dossier de démonstration " << r.demoFolder->string() << " (C:\\" << DemoDossierFolder
                      << ")\n"
                      << "  " << d.subscribers << " abonnés dont " << d.deleted << " supprimés, " << d.complements
                      << " compléments, " << d.payers << " tiers payeurs, " << d.directDebits << " prélèvements\n"
                      << "  " << d.orders << " commandes, " << d.orderLines << " lignes, " << d.journal
                      << " copies au journal\n";
            for (const std::string& kept : r.kept)
                if (kept == "VELMOR.DBF")
                    std::cout << "  absent du registre gardé : inscrivez-le dans « Choix du dossier » (" << DemoDossierName
                              << ", répertoire " << DemoDossierFolder << ", disque C)\n";
        }
    } catch (const InstallationRefused& e) {
        std::cerr << "korbal-setup: " << e.what() << '\n';
        return Refused;
    } catch (const std::exception& e) {
        std::cerr << "korbal-setup: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
