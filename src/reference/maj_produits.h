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
#include <string_view>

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

class TSelectClient;

//! The reference of a product: the account number on 4 digits followed by
//! the product code on 4 digits, each the last 4 characters of "0000"
//! followed by the text. Account "2" and code "7" give "00020007"; code
//! "123456" keeps "3456" ("00023456"); account "12345" keeps "2345"
//! ("23450001" with code "1").
std::string ProductReference(std::string_view account, std::string_view code);

//! "Fichiers des Produits": the products that can be ordered (PRODUITS.DBF).
//! The grid lists them through the window's own component `DbfTable1`
//! sorted by TempProd.NDX; the entry strip under it enters one through the
//! data module's Table6. A new product's reference is the current account's
//! number followed by the code typed.
//!
//! Opened in maintenance mode from the main menu ("Commande Produits", not
//! modal) or by order entry to pick a product for an order line (modal; OK
//! enabled), where only the current account's products are listed and the
//! pick writes the reference into the order line's REFERE.
class TMajProduits : public ui::Form {
public:
    TMajProduits();

    //! The data module whose Table6 the strip edits and whose order line a
    //! pick writes into.
    void SetDataModule(model::TBaseDeDonnes& db);
    //! The current account (SVGNOCOMPTE, SVGNODEPOT) of the entry window.
    void SetEntryState(entry::EntryState& entry) { m_entry = &entry; }
    //! The account window, shown when an insertion finds no account chosen.
    void SetAccountWindow(TSelectClient& accounts) { m_accounts = &accounts; }
    void RegisterWith(model::WorkFolder& folder) { m_folder = folder.Register("TMajProduits.DbfTable1", DbfTable1); }

    void PrepareMaintenance() { Modes.PrepareMaintenance(); }
    void PrepareSelection() { Modes.PrepareSelection(); }

    // Operations.
    void Insertion();
    void Modification();
    void Pick();
    void Quitte();

    //! The window's own component over PRODUITS.DBF, sorted by TempProd.NDX.
    TDbfTable DbfTable1;

    // Controls.
    QPushButton* SpeedButton1 = nullptr; //!< "Insertion"
    QPushButton* SpeedButton2 = nullptr; //!< "Modification"
    QPushButton* BitBtn1 = nullptr;      //!< OK
    QPushButton* SpeedButton3 = nullptr; //!< "Quitte"
    QFrame* Panel1 = nullptr;            //!< the entry strip
    ui::Edit* Edit1 = nullptr;           //!< the product code, then the reference
    ui::PickModes Modes;
    ui::ReferenceList List;

    //! The strip's edit of a PRODUITS field ("DESCRI").
    ui::DBEdit* edit(const std::string& field) const;

private:
    void FormActivate();
    void Edit1Exit();
    void ETQExit();
    void STATEExit();
    void openStrip(bool enabled);
    void closeStrip();
    //! The list restricted to the current account's products while a
    //! product is picked, every product otherwise.
    void applyAccountFilter();

    model::TBaseDeDonnes* m_db = nullptr;
    model::WorkFolder::Registration m_folder;
    entry::EntryState* m_entry = nullptr;
    TSelectClient* m_accounts = nullptr;
    ui::FieldEdits m_edits{"TMajProduits"};
    //! Between the Insertion and the code left: the code box makes the record.
    bool m_awaitingCode = false;
};

namespace producttext {
inline const char* const Caption = "Fichiers des Produits";
inline const char* const Duplicate = "Référence de Produit déjà utilisée...";
inline const char* const CodeNotDigits = "Le code du produit se tape en chiffres.";
inline const char* const FlagOuiNon = "Tapez O (oui) ou N (non).";
inline const char* const CodeHint = "0000 à 1000 tous les tarifs d'abonnement\n"
                                    "1000 à 1999 les hors série\n"
                                    "2000 à 2999 les aniens numéros\n"
                                    "3000 à 3999 les reliures";
} // namespace producttext

} // namespace korbal::reference
