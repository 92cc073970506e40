#pragma once

#include "model/work_folder.h"
#include "sql/query.h"
#include "ui/form.h"

#include <string>

class QLabel;
class QPushButton;

namespace korbal::model {
class TBaseDeDonnes;
}
namespace korbal::ui {
class RadioGroup;
}

namespace korbal::tools {

namespace relancestext {
inline const char* const Caption = "EtudeDesRelances";
inline const char* const Title = "CONTROL DES RELANCES";
inline const char* const Run = "Etude des relances";
inline const char* const Schemes[] = {"1 Relance",
                                      "2 Relances",
                                      "3 Relances",
                                      "4 Relances",
                                      "5 Relances (2 1ère Relance)",
                                      "6 Relances (2 1ère-4ème Relance)"};
inline const char* const Ranks[] = {"Rang 1 N° en Cours", "Rang 2 N° en cours +1", "Rang 3 N° en cours +2"};
inline const char* const NoAccount = "Aucun compte n'est sélectionné : l'étude des relances a besoin du numéro en "
                                     "cours du compte. Choisissez d'abord un compte.";
} // namespace relancestext

//! The reminder study: the scheme and rank of the current account are
//! preselected; "Etude des relances" marks RELANCE of every subscriber by
//! running the study's statements one by one through Query1, stores the
//! chosen scheme and rank in the account and closes the window.
class TEtudeDesRelances : public ui::Form {
public:
    TEtudeDesRelances();
    ~TEtudeDesRelances() override;

    //! The current account is the data module's Table5.
    void SetDataModule(model::TBaseDeDonnes& module) { m_data = &module; }
    void RegisterWith(model::WorkFolder& folder);

    QLabel* Label1;
    ui::RadioGroup* RadioGroup1; //!< scheme, 1 to 6 reminders
    ui::RadioGroup* RadioGroup2; //!< rank, 1 to 3
    QPushButton* Button1;        //!< "Etude des relances"
    TQuery Query1;

    void FormShow();
    void Button1Click();

private:
    void run(const std::string& statement);

    model::TBaseDeDonnes* m_data = nullptr;
    model::WorkFolder::Registration m_registration;
};

} // namespace korbal::tools
