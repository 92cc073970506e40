#pragma once

#include "report_windows/report_window.h"

class QLineEdit;
class QToolButton;

namespace korbal::report_windows {

//! The current subscriber (SVGNOABO) with complement, paying third party and
//! price table, once for every account of DESCPT.
std::string subscriberStatement(const CurrentValues& values);

//! The refund letter of the current subscriber, with the first number of
//! the refund (Edit1, at most 4 characters) given to the letter as the
//! report variable "NORMB".
class TRemboursementQuery : public ReportWindow {
public:
    TRemboursementQuery();
    std::vector<std::string> Statements(const CurrentValues& values) const override;
    std::filesystem::path TemplatePath() const override;

    QLineEdit* Edit1 = nullptr;
    //! The text of Edit1 as last changed.
    std::string RMBQUERY;

    void Edit1Change();
    //! "NORMB" := RMBQUERY; the focus goes to "Afficher".
    void Edit1Exit();

protected:
    void BeforeLoad() override;
};

//! A letter to the current subscriber on a template the operator picks,
//! starting in the installation's letter folder. The field starts with
//! "Ouvrir", which names no template: the report is then empty. A name
//! without folder is taken in the letter folder.
class TReportCourrier : public ReportWindow {
public:
    TReportCourrier();
    std::vector<std::string> Statements(const CurrentValues& values) const override;
    std::filesystem::path TemplatePath() const override;

    QLineEdit* FilenameEdit1 = nullptr;
    QToolButton* BrowseButton = nullptr;

    //! Asks for the template, from the letter folder.
    void BrowseClick();
};

namespace lettertext {
inline const char* const RefundHeading = "N° de Départ du Remboursement ";
inline const char* const LetterHeading = "COURRIER A L'ABONNE";
inline const char* const Choose = "Choisir le fichier à utiliser :";
inline const char* const Open = "Ouvrir";
inline const char* const BrowseCaption = "Choisir le modèle de courrier";
inline const char* const Filter = "Modèles de courrier (*.fr3);;Tous les fichiers (*)";
} // namespace lettertext

} // namespace korbal::report_windows
