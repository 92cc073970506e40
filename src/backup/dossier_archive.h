#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

namespace korbal::backup {

//! An archive that could not be made or unpacked; what() is a French
//! message for the operator.
class BackupError : public std::runtime_error {
public:
    explicit BackupError(const std::string& message) : std::runtime_error(message) {}
};

//! A refusal that protects what exists: a folder or a registry entry that
//! a restore would replace.
class BackupRefused : public BackupError {
public:
    using BackupError::BackupError;
};

//! Bytes of the dossier read so far and their expected total.
using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

//! Deflate level of dossier archives: fast, as a dossier of tables packs
//! well at low levels already.
inline constexpr int DefaultLevel = 2;

//! Packs the folder `dossier`, with everything in it, into the ZIP archive
//! `archive`, under the folder's own name ("REVUE1/ABONNES.DBF").
//!
//! Each table (".DBF", with its ".DBT" memo file) is read while its file
//! lock is held shared, as a reader of the whole table takes it: no other
//! user writes it during the copy, so it is never archived half written.
//! A table that stays locked by another user (or held exclusively) stops
//! the backup with a BackupError naming it. Index files are copied as they
//! are: opening a dossier rebuilds them.
//!
//! The archive is written under a temporary name beside `archive` and put
//! in its place only when complete and flushed: a failure (disk full, a
//! locked table) leaves any previous archive as it was and no partial file.
void archiveDossier(const std::filesystem::path& dossier, const std::filesystem::path& archive,
                    const Progress& progress = {}, int level = DefaultLevel);

//! Unpacks an archive made by archiveDossier() into the folder `target`,
//! which must not exist: the files go to a temporary folder beside it that
//! takes the name `target` when everything is written. Entries whose names
//! leave the folder are refused.
void restoreDossier(const std::filesystem::path& archive, const std::filesystem::path& target);

} // namespace korbal::backup
