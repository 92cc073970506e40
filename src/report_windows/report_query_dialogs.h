#pragma once

#include "ui/form.h"

#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace korbal::report_windows {

namespace reportquerytext {
inline const char* const IndexCaption = "IndexReportQuery";
inline const char* const IndexPrompt = "Saisissez l'instruction valide pour la définition de l'index";
inline const char* const IndexButton = "Valide";
inline const char* const SelectionCaption = "SelectionReportQuery";
inline const char* const Condition = "CONDITION";
inline const char* const Title = "TITRE SUR SORTIE";
inline const char* const SelectionButton = "OK";
} // namespace reportquerytext

//! Asks the key expression of the listing's own order. "Valide" hands the
//! text to Store (the listing's ReportConditionIndex) and closes with
//! mrOk; closing the window otherwise hands nothing over.
class TIndexReportQuery : public ui::Form {
public:
    TIndexReportQuery();

    QLabel* Label1;
    QLineEdit* Edit1;     //!< the key expression; "Edit1" at first
    QPushButton* Button1; //!< "Valide"

    std::function<void(const std::string&)> Store;

    void FormActivate();
    void Button1Click();
};

//! Asks the filter condition of the listing's selection and the title of
//! its output. "OK" hands the condition to Store (the listing's
//! ReportConditionSelection) and closes with mrOk; the listing reads the
//! title from Edit2 itself.
class TSelectionReportQuery : public ui::Form {
public:
    TSelectionReportQuery();

    QLabel* Label1;       //!< "CONDITION"
    QLineEdit* Edit1;     //!< the filter condition
    QLabel* Label2;       //!< "TITRE SUR SORTIE"
    QLineEdit* Edit2;     //!< the title; one space at first
    QPushButton* Button1; //!< "OK"

    std::function<void(const std::string&)> Store;

    void FormActivate();
    void Button1Click();
};

} // namespace korbal::report_windows
