#pragma once

#include "model/work_folder.h"
#include "sql/query.h"
#include "ui/form.h"

class QLabel;
class QPushButton;

namespace korbal::model {
class TBaseDeDonnes;
}

namespace korbal::tools {

namespace horsseriestext {
inline const char* const Caption = "EtudeDesHorsSéries";
inline const char* const Title = "Mise à Jours des Hors Séries";
inline const char* const Ok = "Ok";
inline const char* const Close = "Fermer";
inline const char* const Done = "Les Hors Séries ont été décrémentés d un numéro";
} // namespace horsseriestext

//! The special-issue update: "Ok" counts down HS of every served
//! subscriber owing special issues (99, unlimited, excepted), once per
//! opening of the window.
class TEtudeDesHorsSeries : public ui::Form {
public:
    TEtudeDesHorsSeries();
    ~TEtudeDesHorsSeries() override;

    void SetDataModule(model::TBaseDeDonnes& module) { m_data = &module; }
    void RegisterWith(model::WorkFolder& folder);

    QLabel* Label1;       //!< the title
    QLabel* Label2;       //!< the message line
    QPushButton* BitBtn1; //!< "Ok"
    QPushButton* BitBtn2; //!< closes the window
    TQuery Query1;

    void FormShow();
    void BitBtn1Click();

private:
    model::TBaseDeDonnes* m_data = nullptr;
    model::WorkFolder::Registration m_registration;
};

} // namespace korbal::tools
