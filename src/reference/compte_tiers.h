#pragma once

#include "entry/entry_state.h"
#include "model/work_folder.h"
#include "storage/dbf_table.h"
#include "ui/field_edits.h"
#include "ui/form.h"
#include "ui/pick_modes.h"
#include "ui/reference_list.h"

#include <map>
#include <string>

class QPushButton;

namespace korbal::model {
class TBaseDeDonnes;
}

namespace korbal::ui {
class DBEdit;
class PageControl;
} // namespace korbal::ui

namespace korbal::reference {

//! "Comptes Tiers": the paying third parties of the dossier (TIERS2.DBF).
//! The grid lists them through the window's own component `DbfTable1`
//! sorted by TempTiers.NDX (name order after a dossier opening, any column
//! on a title click); the "Recherche" tab shows the address of the grid's
//! row, the "Saisie" tab enters one through the data module's Table8.
//!
//! Opened in maintenance mode from the main menu (not modal; "Quitte"
//! enabled) or by subscriber and order entry to pick a payer (modal; the OK
//! button "Selection du Compte" enabled): the pick writes the payer's
//! number into the order header's TIERS when the entry window's `TTiers`
//! is set, into the subscriber complement's TIERSPAYE otherwise.
class TCompteTiers : public ui::Form {
public:
    TCompteTiers();

    //! The data module whose Table8 the entry tab edits and whose order
    //! header and complement a pick writes into; the list is attached to it
    //! for the index rebuild of a dossier opening.
    void SetDataModule(model::TBaseDeDonnes& db);
    //! The entry window's state: `TTiers` says where a pick goes.
    void SetEntryState(entry::EntryState& entry) { m_entry = &entry; }
    //! Points `DbfTable1` at every dossier folder set from now on.
    void RegisterWith(model::WorkFolder& folder) { m_folder = folder.Register("TCompteTiers.DbfTable1", DbfTable1); }

    //! Maintenance: "Quitte" enabled, OK disabled.
    void PrepareMaintenance() { Modes.PrepareMaintenance(); }
    //! Picking a payer: OK enabled, "Quitte" disabled.
    void PrepareSelection() { Modes.PrepareSelection(); }

    // Operations.
    void Insertion();
    void Modification();
    void Pick();
    void Quitte();

    //! The window's own component over TIERS2.DBF, sorted by TempTiers.NDX.
    TDbfTable DbfTable1;
    //! The number computed for the payer being created.
    std::string NoTiers;

    // Controls.
    QPushButton* SpeedButton1 = nullptr; //!< "Insertion"
    QPushButton* SpeedButton2 = nullptr; //!< "Modification"
    QPushButton* BitBtn2 = nullptr;      //!< OK, "Selection du Compte"
    QPushButton* SpeedButton3 = nullptr; //!< "Quitte"
    ui::PageControl* PageControl1 = nullptr;
    ui::PickModes Modes;
    ui::ReferenceList List;

    //! The entry edit of a TIERS2 field on the "Saisie" tab ("TADR1").
    ui::DBEdit* edit(const std::string& field) const;
    //! The edit of the "Recherche" tab showing a field of the grid's row.
    ui::DBEdit* shown(const std::string& field) const;

private:
    void TADR6Exit();
    void showTab(const char* tab);

    model::TBaseDeDonnes* m_db = nullptr;
    model::WorkFolder::Registration m_folder;
    entry::EntryState* m_entry = nullptr;
    ui::FieldEdits m_edits{"TCompteTiers"};
    ui::FieldEdits m_shown{"TCompteTiers"};
};

namespace payertext {
inline const char* const Caption = "Comptes Tiers";
inline const char* const SearchTab = "Recherche";
inline const char* const EntryTab = "Saisie";
} // namespace payertext

} // namespace korbal::reference
