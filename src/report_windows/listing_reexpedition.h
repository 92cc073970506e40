#pragma once

#include "model/work_folder.h"
#include "report_windows/report_component.h"
#include "sql/query.h"
#include "ui/form.h"

class QLabel;
class QPushButton;

namespace korbal::model {
class TBaseDeDonnes;
}

namespace korbal::report_windows {

namespace forwardingtext {
inline const char* const Caption = "Listing Réexpédition";
inline const char* const Title = "LISTE DES REEXPEDITIONS";
inline const char* const Template = "ListingReexpedition.fr3";
inline const char* const DataSet = "Listing Réexpédition";
} // namespace forwardingtext

//! "Listing Réexpédition": lists the subscribers with a pending forwarding
//! code (000 to 999); once shown, and once the operator confirms, those
//! codes move to their done zones and the window closes. Shown modally.
class TListingReexpedition : public ui::Form {
public:
    TListingReexpedition();
    ~TListingReexpedition() override;

    //! The data module, whose complement table is read again after the move.
    void SetDataModule(model::TBaseDeDonnes& module) { m_data = &module; }
    void RegisterWith(model::WorkFolder& folder);

    QLabel* Label1;       //!< the title
    QPushButton* Button1; //!< "Définir"
    QPushButton* Button2; //!< "Afficher"
    TQuery Query2;        //!< "Listing Réexpédition"
    reportwin::ReportComponent frxReport1;

    void FormShow();
    void Button1Click();
    void Button2Click();

private:
    model::TBaseDeDonnes* m_data = nullptr;
    model::WorkFolder::Registration m_registration;
};

} // namespace korbal::report_windows
