#pragma once

#include "model/work_folder.h"
#include "shell/dossier_messages.h"
#include "shell/dossier_registry.h"
#include "shell/dossier_upgrade.h"
#include "sql/query.h"

#include <string>

namespace korbal::model {
class TBaseDeDonnes;
}

namespace korbal::shell {

//! How an opening ended.
enum class OpeningResult {
    Opened,           //!< the shared tables are open; the dialog closes with OK
    DriveUnavailable, //!< told to the operator; nothing created, nothing changed
    TablesNotOpened,  //!< a shared table refused to open; told, tables closed again
};

//! Opens a dossier of the registry: checks its drive, creates its folder
//! and missing files from the templates, upgrades it and rebuilds its
//! indexes (any failure there ends that part silently), points every
//! registered component at the folder, opens the shared tables and reads
//! the dossier's name.
//!
//! States this service settles:
//!  - RepWork and the drive letter change only once the drive is found
//!    available; after an unavailable drive they keep the values of the
//!    last opening, and so does every component.
//!  - When a shared table does not open, the engine's message is shown,
//!    the tables opened before it are closed again, SysDossier is emptied
//!    and TablesNotOpened returned: the dialog stays open and the data
//!    menus stay disabled, no partly opened dossier is worked on.
//!  - After a failure inside the upgrade, the shared components get back
//!    their index lists and working indexes (Table1 keeping its own), so
//!    that they open with the index files on disk.
//!  - The templates come from FICBASE of the installation folder (the
//!    program's C:\KORBAL), whatever that folder is called.
class DossierOpening {
public:
    DossierOpening(model::TBaseDeDonnes& data, model::WorkFolder& workFolder, DossierMessages& messages);

    //! The selection window's query component: the layout statements run
    //! through it, and it works in the dossier folder like every other.
    TQuery Query1;
    //! The upgrade, with its private table component FicMod.
    DossierUpgrade Upgrade;
    //! Progress of an opening; the window shows it when opening takes long.
    DossierProgress OnProgress;

    OpeningResult Open(const DossierEntry& entry);
    //! The window is activated: the shared tables close, no dossier is open.
    void CloseSharedTables();

    //! The dossier folder: drive, ":\" and folder, no trailing backslash.
    const std::string& RepWork() const { return m_workFolder.RepWork(); }
    //! The drive letter of the open dossier, as the registry gives it.
    const std::string& DriveLetter() const { return m_driveLetter; }
    //! The name of the dossier's first account.
    const std::string& SysDossier() const { return m_sysDossier; }
    //! Whether the last opening's upgrade and index rebuild ran to their
    //! end (false when a failure ended them silently).
    bool UpgradeCompleted() const { return m_upgradeCompleted; }

    //! DISQUE + ":\" + REPERTOIRE without a trailing backslash.
    static std::string FolderOf(const DossierEntry& entry);

private:
    void createMissingFiles(const std::string& folder);
    void upgrade(const std::string& folder);
    void progress(std::string_view step, int done);

    model::TBaseDeDonnes& m_data;
    model::WorkFolder& m_workFolder;
    DossierMessages& m_messages;
    model::WorkFolder::Registration m_queryRegistration;
    std::string m_driveLetter;
    std::string m_sysDossier;
    bool m_upgradeCompleted = false;
};

} // namespace korbal::shell
