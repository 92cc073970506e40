#pragma once

#include "model/work_folder.h"
#include "storage/dbf_table.h"
#include "ui/field_edits.h"
#include "ui/form.h"
#include "ui/pick_modes.h"
#include "ui/reference_list.h"

#include <map>
#include <optional>
#include <string>

class QFrame;
class QPushButton;

namespace korbal::model {
class TBaseDeDonnes;
}

namespace korbal::ui {
class DBEdit;
class Edit;
} // namespace korbal::ui

namespace korbal::reference {

//! A whole number written in digits (a minus sign first allowed), or none.
std::optional<long> WholeNumber(const QString& text);

//! "Tarifs Abonnement": the subscription price codes (PRIX.DBF). The grid
//! lists them through the window's own component `DbfTable1` sorted by
//! TempPrix.NDX; the entry strip under it enters one through the data
//! module's Table10, the detail of the subscribers by TABPRIX.
//!
//! While the window is active the subscriber table's data source is
//! disabled, so that the price table is no longer restricted to the
//! current subscriber's code: every code is found. Closing the window
//! enables it again.
//!
//! Opened in maintenance mode from the main menu (not modal) or by
//! subscriber entry to pick a code (modal; OK enabled), where the pick
//! writes the code into the subscriber's TABPRIX.
class TTarifsAbonnement : public ui::Form {
public:
    TTarifsAbonnement();

    void SetDataModule(model::TBaseDeDonnes& db);
    void RegisterWith(model::WorkFolder& folder)
    {
        m_folder = folder.Register("TTarifsAbonnement.DbfTable1", DbfTable1);
    }

    void PrepareMaintenance() { Modes.PrepareMaintenance(); }
    void PrepareSelection() { Modes.PrepareSelection(); }

    // Operations.
    void Insertion();
    void Modification();
    void Pick();
    void Quitte();

    //! The window's own component over PRIX.DBF, sorted by TempPrix.NDX.
    TDbfTable DbfTable1;

    // Controls.
    QPushButton* SpeedButton1 = nullptr; //!< "Insertion"
    QPushButton* SpeedButton2 = nullptr; //!< "Modification"
    QPushButton* BitBtn1 = nullptr;      //!< OK
    QPushButton* SpeedButton3 = nullptr; //!< "Quitte"
    QFrame* Panel1 = nullptr;            //!< the entry strip
    ui::Edit* Edit1 = nullptr;           //!< the price code
    ui::PickModes Modes;
    ui::ReferenceList List;

    //! The strip's edit of a PRIX field ("NBNUMERO").
    ui::DBEdit* edit(const std::string& field) const;

private:
    void FormActivate();
    void FormClose();
    void Edit1Exit();
    void NBNUMEROExit();
    void HSExit();
    void openStrip(bool enabled);
    void closeStrip();

    model::TBaseDeDonnes* m_db = nullptr;
    model::WorkFolder::Registration m_folder;
    ui::FieldEdits m_edits{"TTarifsAbonnement"};
    bool m_awaitingCode = false;
    //! The number of issues when its field was entered: what the record
    //! gets back when the number typed is refused.
    std::string m_issuesBefore;
};

namespace pricetext {
inline const char* const Caption = "Tarifs Abonnement";
inline const char* const Duplicate = "Référence de Produit déjà utilisée...";
inline const char* const CodeOutOfRange = "Le code prix est un nombre entier de 0 à 999.";
inline const char* const IssuesOutOfRange = "Le nombre de numéros est un nombre entier de 0 à 99.";
inline const char* const CodeHint = "0 à 9 : services gratuits, jamais relancés\n"
                                    "10 à 89 : abonnements, gratuits au prix 0, sinon payants et relancés\n"
                                    "90 à 99 : abonnements spéciaux (90 à vie, 98 prospect, 99 prélèvement)";
} // namespace pricetext

} // namespace korbal::reference
