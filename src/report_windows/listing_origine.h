#pragma once

#include "model/work_folder.h"
#include "report_windows/report_component.h"
#include "report_windows/selection_report_origine.h"
#include "sql/query.h"
#include "ui/form.h"

#include <string>
#include <string_view>

class QLabel;
class QPushButton;

namespace korbal::model {
class TBaseDeDonnes;
}

namespace korbal::ui {
class RadioGroup;
}

namespace korbal::report_windows {

namespace origintext {
inline const char* const Caption = "Listing des Origines";
inline const char* const Title = "Editions des Origines";
inline const char* const SortBy = "Trier par :";
inline const char* const Orders[] = {"Nom Prenom ", "Cp Ville Nom"};
inline const char* const OutputTo = "Sortie Vers : ";
inline const char* const Outputs[] = {"Listing", "Etiquette Jet d'encre", "Etiquette Lazer"};
inline const char* const Templates[] = {"Listing des Origines.fr3", "Etiquettes Origine jt.fr3",
                                        "Etiquettes Origine lz.fr3"};
//! Asked before the printed codes move to their done zones.
inline const char* const UpdateQuestion = "Mise à Jour des Zones ?";
//! Told when the move fails: nothing has moved.
inline const char* const UpdateFailed =
    "La mise à jour des zones n'a pas été faite, aucun code n'a été déplacé : %s";
} // namespace origintext

//! The subscribers that have a pending code (ORG1 to ORG4 of the
//! complement) from `from` to `to`, compared as text, each listed once;
//! `order` 0 by name and first name (ADR02, ADR03), 1 by postal code, name
//! and first name (ADR07, ADR02, ADR03). The codes are quoted as literals.
//! A subscriber without complement has no pending code: he is never listed.
std::string originSelection(std::string_view from, std::string_view to, int order);

//! The forwarding codes 000 to 999 pending, in file order.
std::string forwardingSelection();

//! Moves every pending code from `from` to `to` to its done zone (ORG1 to
//! ORG5 ... ORG4 to ORG8, replacing what was there) and blanks the pending
//! zone, as ONE statement: each complement is read under its record lock
//! and written once with its copies and its blanks together, and a failure
//! (a complement held by another workstation) leaves every complement as it
//! was. A code typed meanwhile on another workstation is either moved whole
//! or left pending; never blanked without its copy.
std::string moveCodesStatement(std::string_view from, std::string_view to);

//! The report templates' folder of the installation ("report").
std::string reportTemplate(const char* name);

//! "Listing des Origines": lists or labels the subscribers with pending
//! codes in a range asked at each opening, then, on closing and once the
//! operator confirms, moves the codes of that range to their done zones,
//! so that a code is printed once. Shown modally.
class TListingOrigine : public ui::Form {
public:
    TListingOrigine();
    ~TListingOrigine() override;

    //! The range dialog, shared with the subscriber listing.
    void SetRangeDialog(TSelectionReportOrigine& dialog) { m_dialog = &dialog; }
    //! The data module, whose current account names the magazine ("REVUE")
    //! and whose complement table is read again after the move.
    void SetDataModule(model::TBaseDeDonnes& module) { m_data = &module; }
    void RegisterWith(model::WorkFolder& folder);

    QLabel* Label1;               //!< the title
    ui::RadioGroup* RadioGroup1;  //!< "Trier par :"
    ui::RadioGroup* RadioGroup2;  //!< "Sortie Vers : "
    QPushButton* Button1;         //!< "Définir"
    QPushButton* Button2;         //!< "Afficher"
    TQuery Query1;                //!< "frxDBDataset1"
    reportwin::ReportComponent frxReport1;

    //! The range of the last "Ok" of the range dialog, used by the listings
    //! and by the move at closing.
    std::string ReportOrigine1;
    std::string ReportOrigine2;

    void FormShow();
    void Button1Click();
    void Button2Click();
    //! Asks whether the codes move; false (the window stays open) when the
    //! move failed.
    bool FormCloseQuery();

private:
    void loadTemplate();
    void setVariables();

    TSelectionReportOrigine* m_dialog = nullptr;
    model::TBaseDeDonnes* m_data = nullptr;
    std::string m_title;
    model::WorkFolder::Registration m_registration;
};

//! Moves the codes of [from, to] with `query` (closed before and after);
//! then reads the complements of `module` again. A failure is shown with
//! origintext::UpdateFailed: false then, nothing moved.
bool moveCodes(TQuery& query, std::string_view from, std::string_view to, model::TBaseDeDonnes* module);

//! The current account's magazine name (SOCIETEE), empty without one.
std::string magazineName(model::TBaseDeDonnes* module);

} // namespace korbal::report_windows
