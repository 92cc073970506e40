#pragma once

#include "entry/entry_state.h"
#include "model/work_folder.h"
#include "sql/table.h"
#include "ui/field_edits.h"
#include "ui/form.h"
#include "ui/pick_modes.h"

#include <QString>

#include <map>
#include <string>
#include <string_view>

class QPushButton;

namespace korbal::model {
class TBaseDeDonnes;
}

namespace korbal::ui {
class DBEdit;
class DBGrid;
class PageControl;
} // namespace korbal::ui

namespace korbal::reference {

//! "Comptes Clients": the accounts of the dossier (DESCPT.DBF through the
//! data module's Table5, in NOCOMPTE order). Lists them, creates and edits
//! them through a guided entry over five tabs, makes one of them the
//! current account (Select) and closes the current cheque deposit
//! ("Maj Dépôt").
//!
//! Opened in selection mode (modal; "Selection" enabled, "Quitte"
//! disabled; Select closes it with OK) or in maintenance mode (not modal;
//! "Quitte" enabled, "Selection" disabled; Select keeps it open).
class TSelectClient : public ui::Form {
public:
    TSelectClient();
    ~TSelectClient() override;

    //! The data module whose Table5 the window shows and edits. The data
    //! module is created after this window, so start-up connects it.
    void SetDataModule(model::TBaseDeDonnes& db);
    //! Where Select publishes the account: its number and deposit number
    //! into the entry state, the magazine's name into the dossier state.
    void SetPublishedState(entry::EntryState& entry, entry::DossierState& dossier)
    {
        m_entry = &entry;
        m_dossier = &dossier;
    }
    //! The windows whose status bars show the current account: the main
    //! window (first panel) and the entry window (first three panels).
    void SetStatusWindows(ui::Form* mainWindow, ui::Form* entryWindow);
    //! The dossier folder of the window's own table component `Entete`.
    void SetDatabaseName(std::string_view folder);
    //! Points `Entete` at every dossier folder `folder` is set to from now
    //! on (and at once when one is set already).
    void RegisterWith(model::WorkFolder& folder) { m_folder = folder.Register("TSelectClient.Entete", *this); }

    //! Selection mode: "Selection" enabled, "Quitte" disabled.
    void PrepareSelection() { Modes.PrepareSelection(); }
    //! Maintenance mode: "Quitte" enabled, "Selection" disabled.
    void PrepareMaintenance() { Modes.PrepareMaintenance(); }

    // Operations.
    void Select();
    void Insertion();
    void Modification();
    void MajDepot();
    void Quitte();

    //! The order headers of the deposits, filtered for "Maj Dépôt".
    TTable Entete;

    // Controls.
    ui::DBGrid* DBGrid1 = nullptr;
    QPushButton* BitBtn2 = nullptr;      //!< "Selection"
    QPushButton* SpeedButton3 = nullptr; //!< "Quitte"
    QPushButton* SpeedButton1 = nullptr; //!< "Insertion"
    QPushButton* SpeedButton2 = nullptr; //!< "Modification"
    QPushButton* SpeedButton4 = nullptr; //!< "Maj Dépôt"
    ui::PageControl* PageControl1 = nullptr;
    //! Which of "Selection" and "Quitte" the caller enabled.
    ui::PickModes Modes{*this};

    //! The edit of a DESCPT field on its own tab ("NODEPOT" on "Client").
    ui::DBEdit* edit(const std::string& field) const;

private:
    void addPage(const char* name, const char* caption,
                 std::initializer_list<std::pair<const char*, int>> fields,
                 std::initializer_list<const char*> repeated = {});
    //! Leaving the last field of a tab: that tab closes, the next one opens
    //! on its first field.
    void nextTab(const char* leaving, const char* next, const char* firstField);
    void NOFINMOIExit();
    void publish(int entryPanel, const std::string& text);

    model::TBaseDeDonnes* m_db = nullptr;
    model::WorkFolder::Registration m_folder;
    entry::EntryState* m_entry = nullptr;
    entry::DossierState* m_dossier = nullptr;
    ui::Form* m_mainWindow = nullptr;
    ui::Form* m_entryWindow = nullptr;
    ui::FieldEdits m_edits{"TSelectClient"};
    std::vector<ui::DBEdit*> m_allEdits;
};

namespace accounttext {
inline const char* const Caption = "Comptes Clients";
inline const char* const DateQuestion = "Mise à Jour de la date d expédition ?";
inline const char* const DepositQuestion = "Mise à Jour du N° de dépôt ?";
inline const char* const OrderLocked =
    "La commande N° %1 est en cours de modification sur un autre poste : le dépôt n'est pas clos.\n"
    "Relancez « Maj Dépôt » quand elle sera libérée : il datera les commandes qui ne le sont pas encore.";
inline const char* const AccountLocked =
    "Le compte N° %1 est en cours de modification sur un autre poste : le N° de dépôt n'a pas changé.";
} // namespace accounttext

} // namespace korbal::reference
