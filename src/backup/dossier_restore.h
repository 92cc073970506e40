#pragma once

#include <filesystem>
#include <string>

namespace korbal::backup {

//! A dossier as the registry lists it.
struct RegisteredDossier {
    std::string DOSSIER;
    std::string REPERTOIRE; //!< folder on its drive, with backslashes
    std::string DISQUE;     //!< drive letter
};

//! The registry's place of a folder: the drive (C, or a letter of
//! DRIVES.INI) whose folder holds it, and the path below. BackupError when
//! no drive holds it.
RegisteredDossier registryPlaceOf(const std::filesystem::path& folder);

//! Unpacks a dossier archive into the new folder `target` and adds it to
//! the registry of the installation under `name` (the archive's name with
//! "-" as spaces when empty). Refuses, before writing anything, a folder
//! that exists, a name already in the registry, and a folder on no drive.
RegisteredDossier restoreAndRegister(const std::filesystem::path& archive, const std::filesystem::path& target,
                                     std::string name = {});

} // namespace korbal::backup
