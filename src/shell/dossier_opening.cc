#include "shell/dossier_opening.h"

#include "model/catalogue.h"
#include "model/data_module.h"
#include "storage/name_text.h"
#include "storage/paths.h"

#include <cctype>
#include <filesystem>

namespace korbal::shell {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view DriveUnavailableMessage = "Le disque spécifié n est pas disponible !";
constexpr std::string_view FolderCreatedMessage = "Nouveau Dossier créé";
constexpr std::string_view UpgradeStep = "Mise à jour du dossier";
constexpr std::string_view OpenStep = "Ouverture des tables";
//! Layout upgrade, the rebuilt index files, the opening of the tables.
const int ProgressSteps = 1 + int(model::dossierIndexBuilds().size()) + 1;

std::string copiedMessage(std::string_view file)
{
    return "Fichier " + names::upperCase(file) + " créé !";
}

} // namespace

DossierOpening::DossierOpening(model::TBaseDeDonnes& data, model::WorkFolder& workFolder, DossierMessages& messages)
    : Upgrade(data, Query1, messages),
      m_data(data),
      m_workFolder(workFolder),
      m_messages(messages),
      m_queryRegistration(workFolder.Register("TSystSelDossier.Query1", Query1))
{
    Query1.Name = "Query1";
    // Statements of the upgrade keep the dossier's index files current.
    Query1.SetIndexFiles(model::dossierIndexFiles());
    Upgrade.OnProgress = [this](std::string_view step, int done, int) { progress(step, 1 + done); };
}

std::string DossierOpening::FolderOf(const DossierEntry& entry)
{
    std::string folder = std::string(names::trimmed(entry.REPERTOIRE));
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
        folder.pop_back();
    return std::string(names::trimmed(entry.DISQUE)) + ":\\" + folder;
}

void DossierOpening::progress(std::string_view step, int done)
{
    if (OnProgress)
        OnProgress(step, done, ProgressSteps);
}

void DossierOpening::CloseSharedTables()
{
    m_data.CloseTables();
}

OpeningResult DossierOpening::Open(const DossierEntry& entry)
{
    // 1. The folder of the chosen row.
    const std::string drive(names::trimmed(entry.DISQUE));
    const std::string folder = FolderOf(entry);

    // 2. The drive must be there; a lower-case letter is the same drive.
    const bool letter = drive.size() == 1 && std::isalpha(static_cast<unsigned char>(drive[0]));
    if (!letter || !paths::driveAvailable(names::upper(drive[0]))) {
        m_messages.Inform(DriveUnavailableMessage);
        return OpeningResult::DriveUnavailable;
    }
    m_driveLetter = drive;
    progress(UpgradeStep, 0);
    // The window closes them when it is activated; an opening never starts
    // over open shared tables, which the exclusive check would meet.
    m_data.CloseTables();

    // 3. A new dossier's folder: its last level only.
    const fs::path path = paths::resolve(folder);
    std::error_code ec;
    if (!fs::exists(path, ec) && fs::create_directory(path, ec))
        m_messages.Inform(FolderCreatedMessage);

    // 4. Missing files from the templates.
    createMissingFiles(folder);

    // 5. Upgrade, pointing, indexes, obsolete files.
    upgrade(folder);
    progress(OpenStep, ProgressSteps - 1);

    // 6. The shared tables in their order.
    m_sysDossier.clear();
    try {
        m_data.OpenTables();
    } catch (const std::exception& e) {
        m_messages.ShowError(e.what());
        m_data.CloseTables();
        return OpeningResult::TablesNotOpened;
    }

    // 7. The dossier's name: its first account in number order.
    m_data.Table5.First();
    if (!m_data.Table5.IsEmpty())
        m_sysDossier = m_data.Table5.FieldByName("SOCIETEE").AsString();
    progress(OpenStep, ProgressSteps);
    return OpeningResult::Opened;
}

void DossierOpening::createMissingFiles(const std::string& folder)
{
    const fs::path templates = paths::matchCase(paths::installationRoot() / "FICBASE");
    for (const std::string& file : model::dossierFiles()) {
        const fs::path target = paths::resolve(folder + "\\" + file);
        std::error_code ec;
        if (fs::exists(target, ec))
            continue;
        const fs::path source = paths::matchCase(templates / file);
        // Only a real copy is announced; a missing template leaves the file
        // missing and the later steps fail on it.
        if (fs::is_regular_file(source, ec) && fs::copy_file(source, target, ec))
            m_messages.Inform(copiedMessage(file));
    }
}

void DossierOpening::upgrade(const std::string& folder)
{
    const std::string subscriberTag = m_data.Table1.IndexName();
    m_upgradeCompleted = false;
    try {
        Upgrade.UpgradeLayout(folder);
        m_workFolder.SetRepWork(folder);
        Upgrade.RebuildIndexes(folder);
        Upgrade.DeleteObsoleteFiles(folder);
        m_upgradeCompleted = true;
        return;
    } catch (const std::exception&) {
        // Any failure ends the upgrade without a word (the dossier may be
        // in use elsewhere); the dossier still opens with the index files
        // on disk.
    }
    Upgrade.Abandon();
    Query1.Close();
    m_data.CloseTables();
    m_data.ResetIndexes();
    m_data.Table1.SetIndexName(subscriberTag);
    m_workFolder.SetRepWork(folder);
}

} // namespace korbal::shell
