#pragma once

#include <cstdint>
#include <filesystem>

namespace korbal::shell {

//! What the program needs to make an installation folder at its first
//! start: where, from which sources, and how big a demo dossier.
struct FirstStartOptions {
    std::filesystem::path root;         //!< the installation folder (C:\KORBAL)
    std::filesystem::path sourceFolder; //!< the installation sources (share/korbal)
    std::int32_t demoSubscribers = 5000;
    std::uint64_t seed = 20261212;
};

//! Whether the program has no installation folder to start on: the folder
//! does not exist, or exists and is empty (made by hand). A folder holding
//! anything is the operator's and is used as it is.
bool installationMissing(const std::filesystem::path& root);

//! The first start without an installation folder: asks the operator
//! whether to make one, and whether with the demo dossier, through the
//! dialog service; then makes it as korbal-setup does and says where.
//! True when the installation folder is there afterwards. The folder is
//! made under a temporary name beside it and renamed once complete, so that
//! a program that dies half-way leaves no half installation under its name;
//! a failure is shown in an error box and removes what was made.
bool offerInstallation(const FirstStartOptions& options);

} // namespace korbal::shell
