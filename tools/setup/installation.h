#pragma once

#include "demo_dossier.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace korbal::setup {

struct InstallationOptions {
    std::filesystem::path root;       //!< the installation folder (the program's C:\KORBAL)
    //! The installation sources (install/ of the source tree): reference/
    //! with communes.txt and pays.txt, BKQUERY.INI, FICBASE/Planing.txt.
    std::filesystem::path sourceFolder;
    std::optional<std::int32_t> demoSubscribers;
    std::uint64_t seed = 20261212;
};

struct InstallationResult {
    std::filesystem::path root;
    std::optional<std::filesystem::path> demoFolder;
    DemoCounts demo;
    std::size_t communes = 0;
    std::size_t countries = 0;
};

//! The name of the demo dossier in the registry and its folder on drive C.
inline constexpr const char* DemoDossierName = "LA REVUE DU JARDIN";
inline constexpr const char* DemoDossierFolder = "ABO\\DEMO";

//! Creates (or renews) a complete installation folder: FICBASE with the
//! empty template of every dossier file and the export templates, FICPTT
//! with the scrambled postal reference tables and their indexes, the
//! registry VELMOR.DBF, the mail settings GTRANS.DBF, BKQUERY.INI and the
//! folders EXPORT, report and courrier. With a demo size, also the demo
//! dossier beside the installation folder (drive C), listed in the
//! registry. Files of the same names are replaced; nothing else is removed.
InstallationResult createInstallation(const InstallationOptions& options);

//! The folder of a dossier given by drive C and its REPERTOIRE value.
std::filesystem::path dossierFolder(const std::filesystem::path& root, const std::string& repertoire);

} // namespace korbal::setup
