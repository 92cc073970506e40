#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Where the program's files live on a system without drive letters.
//
// The program names its files the way the operators know them
// ("C:\KORBAL\EXPORT\TEMP.TXT", "ABO\REVUE1", "Nom.NDX"). Every file access
// of the engine turns such a name into a real path here:
//  - drive C is the parent folder of the installation folder, so that
//    C:\KORBAL is the installation folder itself; other letters come from
//    the [Drives] section of DRIVES.INI in the installation folder;
//  - a name holding two consecutive backslashes (a network name) or whose
//    first ":" stands at the third character or later is used unchanged;
//    any other name is made absolute against the current folder;
//  - each component is then matched case-insensitively against what
//    exists; a component that matches nothing keeps the case as written.
namespace korbal::paths {

//! Sets the installation folder for the whole process (forgets the drive
//! mapping read from the previous one).
void setInstallationRoot(const std::filesystem::path& root);

//! The installation folder; defaultInstallationRoot() until one is set.
std::filesystem::path installationRoot();

//! KORBAL_ROOT when set, else ~/KORBAL.
std::filesystem::path defaultInstallationRoot();

//! The folder standing for a drive letter, whether or not it exists;
//! nullopt when the letter has no mapping.
std::optional<std::filesystem::path> driveFolder(char letter);

//! Whether a drive letter maps to an existing folder.
bool driveAvailable(char letter);

//! The real path of a file or folder name given by the program. A drive
//! letter without mapping gives the name itself under a "/unmapped-drive-X"
//! root, which never exists, so that opening it fails as a missing file.
std::filesystem::path resolve(std::string_view name);

//! resolve() as a string, the "full file name" used in the engine's messages.
std::string fullFileName(std::string_view name);

//! Matches each component of an absolute path case-insensitively against
//! the file system, from the root down.
std::filesystem::path matchCase(const std::filesystem::path& absolute);

} // namespace korbal::paths
