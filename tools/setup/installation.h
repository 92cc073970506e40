#pragma once

#include "demo_dossier.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace korbal::setup {

struct InstallationOptions {
    std::filesystem::path root;       //!< the installation folder (the program's C:\KORBAL)
    //! The installation sources (install/ of the source tree): reference/
    //! with communes.txt and pays.txt, BKQUERY.INI, FICBASE/Planing.txt.
    std::filesystem::path sourceFolder;
    std::optional<std::int32_t> demoSubscribers;
    std::uint64_t seed = 20261212;
    //! Over an existing installation, replaces the templates (FICBASE) and
    //! the reference tables (FICPTT) and makes what is missing; the
    //! registry, the mail settings, the saved queries and every dossier
    //! stay as they are.
    bool force = false;
};

struct InstallationResult {
    std::filesystem::path root;
    std::optional<std::filesystem::path> demoFolder;
    DemoCounts demo;
    std::size_t communes = 0;
    std::size_t countries = 0;
    //! What was there already and stayed as it was (with force).
    std::vector<std::string> kept;
};

//! An installation tool never destroys an operator's data: making an
//! installation where one exists (without force), or a demo dossier in a
//! folder that holds a dossier's files, is refused before anything is
//! written. The message says what was found, in French.
class InstallationRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

//! The name of the demo dossier in the registry and its folder on drive C.
inline constexpr const char* DemoDossierName = "LA REVUE DU JARDIN";
inline constexpr const char* DemoDossierFolder = "ABO\\DEMO";

//! Creates a complete installation folder: FICBASE with the empty template
//! of every dossier file and the export templates, FICPTT with the
//! scrambled postal reference tables and their indexes, the registry
//! VELMOR.DBF, the mail settings GTRANS.DBF, BKQUERY.INI and the folders
//! EXPORT, report and courrier. With a demo size, also the demo dossier
//! beside the installation folder (drive C), listed in the registry.
//! InstallationRefused, with nothing written, when the folder already holds
//! an installation (unless `force`, see InstallationOptions) or when the
//! demo dossier's folder already holds a dossier's files (with `force`, the
//! demo dossier is then left as it is).
InstallationResult createInstallation(const InstallationOptions& options);

//! The installation sources a program finds by itself: the folder named by
//! the environment variable KORBAL_INSTALL_SOURCE when it is set; else
//! share/korbal of the prefix the program is installed in (../share/korbal
//! from the folder of the running executable) when it holds the reference
//! data; else the install/ folder of the source tree it was built from.
std::filesystem::path defaultSourceFolder();

//! The folder of a dossier given by drive C and its REPERTOIRE value.
std::filesystem::path dossierFolder(const std::filesystem::path& root, const std::string& repertoire);

} // namespace korbal::setup
