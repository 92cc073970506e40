#pragma once

#include "model/temporary_index.h"
#include "model/work_folder.h"
#include "report_windows/report_component.h"
#include "storage/data_set.h"
#include "storage/dbf_table.h"
#include "ui/form.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

class QLabel;
class QPushButton;

namespace korbal::model {
class TBaseDeDonnes;
}
namespace korbal::ui {
class RadioGroup;
}

namespace korbal::report_windows {

class TIndexReportQuery;
class TSelectionReportFichier;
class TSelectionReportOrigine;
class TSelectionReportQuery;

namespace listingtext {
inline const char* const Caption = "Listing";
inline const char* const Title = "EDITIONS";
inline const char* const OrderGroup = "Trier par :";
inline const char* const Orders[] = {"Nom Prenom ", "Cp Ville Nom", "Origine Nom", "Query"};
inline const char* const SelectionGroup = "Selection : ";
inline const char* const Selections[] = {"Toutes Adresses", "Services Gratuits", "Origine", "Query"};
inline const char* const OutputGroup = "Sortie Vers : ";
inline const char* const Outputs[] = {"Listing",      "Etiquette Jet d'encre", "Etiquette Lazer",
                                      "Etiquette de Relance", "Fichier Texte",   "Fichier Excel",
                                      "Fichier Relance Doc",  "Fichier Relance Excel"};
inline const char* const Run = "Afficher/Executer";
inline const char* const Define = "Définir";
inline constexpr std::string_view NoExportFolder =
    "Le sous répertoire EXPORT de l'installation (%s) n'existe pas : aucun fichier n'est créé.";
} // namespace listingtext

//! The listing window: prints or exports the dossier's subscribers in a
//! chosen order and selection. Each run builds Report.NDX in the dossier
//! folder on the order's key, filters the subscribers, and either lays a
//! report out over them (preview, or the designer after "Définir") or
//! writes one of the four export files (listing_exports.h) and names it
//! in the export folder. The options stay as chosen between runs.
class TLISTING : public ui::Form {
public:
    //! Positions of the outputs in RadioGroup3.
    enum Output {
        Listing,
        InkJetLabels,
        LaserLabels,
        ReminderLabels,
        TextFile,
        SpreadsheetFile,
        ReminderText,
        ReminderSpreadsheet
    };

    TLISTING();
    ~TLISTING() override;

    //! "REVUE" is SOCIETEE of the current account (the data module's Table5).
    void SetDataModule(model::TBaseDeDonnes& module) { m_data = &module; }
    void SetDialogs(TIndexReportQuery& index, TSelectionReportOrigine& origin, TSelectionReportQuery& condition,
                    TSelectionReportFichier& fileName);
    void RegisterWith(model::WorkFolder& folder);

    QLabel* Label1;              //!< "EDITIONS"
    ui::RadioGroup* RadioGroup1; //!< order
    ui::RadioGroup* RadioGroup2; //!< selection
    ui::RadioGroup* RadioGroup3; //!< output
    QPushButton* Button1;        //!< "Afficher/Executer"
    QPushButton* Button2;        //!< "Définir"

    TDbfTable DbfTable1; //!< ABONNES.DBF on Report.NDX, filtered by the selection
    TDbfTable DbfTable2; //!< DESCPT.DBF
    TDbfTable DbfTable3; //!< PRIX.DBF, the subscriber's price code row
    TDbfTable DbfTable4; //!< ABONCPL.DBF, the subscriber's complement
    TDbfTable DbfTable5; //!< TIERS2.DBF, the complement's paying third party
    DataSource DataSource1{&DbfTable1};
    DataSource DataSource4{&DbfTable4};
    reportwin::ReportComponent frxReport1;

    //! What the index and condition dialogs hand over.
    std::string ReportConditionIndex;
    std::string ReportConditionSelection;
    //! Set by "Définir" for one run: a printed output opens the designer.
    bool Design = false;

    void Button1Click();
    void Button2Click();

    //! The template of a printed output in the installation's report folder.
    static std::filesystem::path templatePath(Output output);

private:
    struct Selection {
        std::string filter;
        std::string title;
    };

    void run();
    bool chooseOrder(std::string& expression);
    bool chooseSelection(Selection& selection);
    void openDetails();
    void closeAll();
    void print();
    void exportFile(Output output);
    std::string revue() const;

    model::TBaseDeDonnes* m_data = nullptr;
    TIndexReportQuery* m_indexDialog = nullptr;
    TSelectionReportOrigine* m_originDialog = nullptr;
    TSelectionReportQuery* m_conditionDialog = nullptr;
    TSelectionReportFichier* m_fileDialog = nullptr;
    model::TemporaryIndex m_reportIndex{DbfTable1, "Report.NDX", "Report"};
    std::vector<model::WorkFolder::Registration> m_registrations;
};

} // namespace korbal::report_windows
