#pragma once

#include "model/work_folder.h"
#include "report_windows/report_component.h"
#include "sql/batch_move.h"
#include "sql/query.h"
#include "sql/table.h"
#include "storage/dbf_table.h"
#include "ui/form.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class QLabel;
class QPushButton;
class QRadioButton;

namespace korbal::entry {
struct EntryState;
}
namespace korbal::model {
class TBaseDeDonnes;
}

namespace korbal::report_windows {

class TSelectionReportFichier;

namespace labelstext {
inline const char* const Caption = "Etiquettes";
inline const char* const Heading = "Editions des Commandes";
inline const char* const Preparation = "PREPARATION";
inline const char* const Edition = "EDITION";
inline const char* const Intermediate = "EDITION INTERMEDIAIRE";
inline const char* const Excel = "Fichier Excel";
inline const char* const Listing = "Listing";
inline const char* const InkJet = "Etiquettes Jet d'Encre";
inline const char* const Laser = "Etiquettes Laser";
inline const char* const DatingQuestion = "Mise à Jour de la date d expédition ?";
inline const char* const NoAccount =
    "Aucun compte sélectionné : choisissez un compte (Comptes, Selection de Compte) avant d'éditer les commandes.";
inline const char* const NotDated =
    "Les commandes N° %1 sont en cours de modification sur un autre poste : elles n'ont pas reçu de date "
    "d'expédition.\nFermez à nouveau cette fenêtre quand elles seront libérées : les commandes sans date "
    "d'expédition seront datées.";
} // namespace labelstext

// The templates, in the installation's report folder.
inline const char* const InkJetLabelsTemplate = "Etiquettes de commandes jt.fr3";
inline const char* const LaserLabelsTemplate = "Etiquettes de commandes lz.fr3";
inline const char* const LabelListingTemplate = "Rapport Etiquettes de commandes.fr3";

//! The label selection of an account's deposit: one row per order line
//! whose product is labelled (ETQ "O"), with its product, order header,
//! account, subscriber and the subscriber's complement when there is one,
//! by product, issue and postal code. `undispatched`: only the orders
//! without a dispatch date. The numbers go into the text as they are: the
//! caller checks them (numbersGiven).
std::string labelSelection(std::string_view compte, std::string_view depot, bool undispatched);

//! The index files the selection is searched through: those the dossier
//! keeps on the tables it reads.
std::vector<TableIndexFiles> labelSelectionIndexFiles();

//! Whether an account and a deposit are selected: both are numbers.
bool numbersGiven(std::string_view compte, std::string_view depot);

//! The orders of an account's deposit without a dispatch date, given today
//! as theirs: record by record, each locked while it is written. An order
//! another workstation holds is left undated and listed in the result (its
//! order number); one dated or moved elsewhere meanwhile is left as it is.
//! `entete` is a closed component on the dossier's ENTETE.DBF.
std::vector<std::string> dateDispatch(TTable& entete, std::int32_t compte, std::int32_t depot, std::int32_t today);

//! "Etiquettes": the shipping labels of the orders of the current account's
//! deposit, as ink-jet or laser label sheets, a listing, or a spreadsheet
//! file (a dBase table named .XLS in the export folder); the intermediate
//! edition takes only the orders not yet dispatched. Closing the window
//! offers to give today's date as the dispatch date of every undispatched
//! order of the deposit.
class TRapportEtiquettes : public ui::Form {
public:
    TRapportEtiquettes();
    ~TRapportEtiquettes() override;

    //! Query3 and Entete work in the dossier folder.
    void RegisterWith(model::WorkFolder& folder);
    //! The entry window's state: SVGNOCOMPTE and SVGNODEPOT.
    void SetEntryState(const entry::EntryState& state) { m_entry = &state; }
    //! The file name dialog of the spreadsheet file.
    void SetFileDialog(TSelectionReportFichier& dialog) { m_fileDialog = &dialog; }
    //! The shared tables: the order headers shown elsewhere are read again
    //! once dated.
    void SetDataModule(model::TBaseDeDonnes& module) { m_data = &module; }

    QLabel* Label1;        //!< "Editions des Commandes"
    QPushButton* Button1;  //!< "PREPARATION"
    QPushButton* Button2;  //!< "EDITION"
    QPushButton* Button5;  //!< "EDITION INTERMEDIAIRE"
    QRadioButton* RadioButton3; //!< "Fichier Excel"
    QRadioButton* RadioButton4; //!< "Listing"
    QRadioButton* RadioButton1; //!< "Etiquettes Jet d'Encre"
    QRadioButton* RadioButton2; //!< "Etiquettes Laser"

    TQuery Query3;      //!< the label selection, data set "EditionCommandes"
    TDbfTable Table1;   //!< TEMP in the export folder
    TBatchMove BatchMove1;
    TTable Entete;      //!< the order headers dated on closing
    reportwin::ReportComponent frxReport1;

    void Button1Click();
    void Button2Click();
    void Button5Click();
    void FormClose();

private:
    //! Opens Query3 on the selection; false (the operator told) when no
    //! account is selected.
    bool openSelection(bool undispatched);
    //! EDITION and EDITION INTERMEDIAIRE.
    void edition(bool undispatched);
    void exportSpreadsheet();
    //! The template of the output chosen; empty for the spreadsheet.
    std::string templatePath() const;
    std::string compte() const;
    std::string depot() const;

    const entry::EntryState* m_entry = nullptr;
    TSelectionReportFichier* m_fileDialog = nullptr;
    model::TBaseDeDonnes* m_data = nullptr;
    std::vector<model::WorkFolder::Registration> m_registrations;
};

} // namespace korbal::report_windows
