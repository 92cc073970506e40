/*
 * Restores a dossier archive and records it in the installation's registry table. registryPlaceOf
 * turns the target folder into a drive letter plus a backslash-separated folder below the deepest
 * drive root that contains it. restoreAndRegister checks the name and field widths, opens the
 * registry and refuses a name already listed. Only then does it unpack with restoreDossier and
 * append the record.
 */
#include "backup/dossier_restore.h"

#include "backup/dossier_archive.h"
#include "model/catalogue.h"
#include "storage/dbf_table.h"
#include "storage/errors.h"
#include "storage/paths.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <optional>

namespace korbal::backup {

namespace fs = std::filesystem;

namespace {

std::string upper(std::string text)
{
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Component-wise prefix test: "/srv/c/REVUE1" is under "/srv/c" but "/srv/cc" is not. Empty
// components of drive, from a trailing slash, are skipped.
bool isUnder(const fs::path& folder, const fs::path& drive)
{
    auto f = folder.begin();
    for (auto d = drive.begin(); d != drive.end(); ++d, ++f) {
        if (d->empty())
            continue;
        if (f == folder.end() || *f != *d)
            return false;
    }
    return true;
}

//! Characters of a UTF-8 text (the registry's widths count characters).
std::size_t characters(const std::string& text)
{
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so "é", two bytes,
    // counts once.
    return std::size_t(std::count_if(text.begin(), text.end(),
                                     [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

} // namespace

RegisteredDossier registryPlaceOf(const fs::path& folder)
{
    std::error_code ec;
    // weakly_canonical resolves links and ".." in the existing part, so folder and drive roots
    // compare in one form.
    const fs::path wanted = fs::weakly_canonical(fs::absolute(folder), ec);
    // The drive nearest to the folder: a drive's folder may lie on another.
    std::optional<RegisteredDossier> best;
    std::size_t bestDepth = 0;
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
        const auto drive = paths::driveFolder(letter);
        if (!drive || !fs::is_directory(*drive, ec))
            continue;
        const fs::path root = fs::weakly_canonical(*drive, ec);
        const auto depth = std::size_t(std::distance(root.begin(), root.end()));
        // The drive root itself is excluded. On equal depth the earlier letter stays, since a
        // later one needs a strictly deeper root.
        if (wanted == root || !isUnder(wanted, root) || (best && depth <= bestDepth))
            continue;
        // Root /srv/c and folder /srv/c/ABO/REVUE1 give "ABO\REVUE1" with drive "C".
        std::string below = fs::relative(wanted, root, ec).string();
        std::replace(below.begin(), below.end(), '/', '\\');
        best = RegisteredDossier{{}, below, std::string(1, letter)};
        bestDepth = depth;
    }
    if (best)
        return *best;
    throw BackupError("Le dossier " + folder.string() + " n'est sur aucun lecteur : le lecteur C est "
                      + paths::driveFolder('C').value_or(fs::path()).string()
                      + ", les autres sont dans DRIVES.INI de l'installation.");
}

RegisteredDossier restoreAndRegister(const fs::path& archive, const fs::path& target, std::string name)
{
    const model::TableDef& registryDef = model::registryTable();
    if (name.empty()) {
        // Default name from the archive file: "REVUE-ABONNES.zip" becomes "REVUE ABONNES".
        name = archive.stem().string();
        std::replace(name.begin(), name.end(), '-', ' ');
    }
    RegisteredDossier entry = registryPlaceOf(target);
    entry.DOSSIER = name;
    // Limits of 30 and 60 characters, counted by characters() rather than by bytes.
    if (name.empty() || characters(name) > 30 || characters(entry.REPERTOIRE) > 60)
        throw BackupError("Le nom « " + name + " » (30 caractères au plus) ou le répertoire « " + entry.REPERTOIRE
                          + " » (60 au plus) est trop long pour le registre des dossiers.");

    TDbfTable registry;
    registry.SetDatabaseName(paths::installationRoot().string());
    registry.SetTableName(registryDef.file);
    registry.SetEncryptionKey(registryDef.password);
    try {
        registry.Open();
    } catch (const EDbfError& e) {
        throw BackupError(std::string("Le registre des dossiers ne peut pas être ouvert : ") + e.what());
    }
    // Case-insensitive duplicate search, done before anything is unpacked, so a refusal leaves the
    // disk unchanged.
    for (registry.First(); !registry.Eof(); registry.Next()) {
        if (upper(registry.FieldByName("DOSSIER").AsString()) == upper(name))
            throw BackupRefused("Le dossier « " + name + " » est déjà inscrit au registre : choisissez un autre nom.");
    }

    // Runs only once the registry is open and the name is free. If the append below fails, the
    // restored folder is kept and the message tells the operator to register it.
    restoreDossier(archive, target);
    try {
        registry.Append();
        registry.FieldByName("DOSSIER").SetAsString(entry.DOSSIER);
        registry.FieldByName("REPERTOIRE").SetAsString(entry.REPERTOIRE);
        registry.FieldByName("DISQUE").SetAsString(entry.DISQUE);
        registry.Post();
    } catch (const std::exception& e) {
        throw BackupError("Le dossier a été restauré dans " + target.string()
                          + " mais n'a pas pu être inscrit au registre (" + e.what()
                          + ") : inscrivez-le dans « Choix du dossier ».");
    }
    return entry;
}

} // namespace korbal::backup
