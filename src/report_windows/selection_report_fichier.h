#pragma once

#include "ui/form.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QLineEdit;
class QPushButton;

namespace korbal::report_windows {

//! "Saisir un nom de fichier": the base name of an export file, asked
//! modally by the exports. The field keeps its last text between uses; on
//! its first use it proposes the name of the open dossier.
class TSelectionReportFichier : public ui::Form {
public:
    TSelectionReportFichier();

    QLineEdit* NomFichier;
    QPushButton* Button1; //!< "Ok"

    //! The name of the open dossier (SysDossier).
    std::function<std::string()> DossierName;

    void FormActivate();
    void NomFichierEnter();
    void Button1Click();
};

namespace exportmsg {
inline constexpr std::string_view NameUsed = "Ce nom de fichier est déjà utilisé !";
inline constexpr std::string_view Created = "Le Fichier a été créé dans le sous répertoire EXPORT";
inline constexpr std::string_view BadName =
    "Le nom de fichier « %s » ne convient pas : il doit être non vide et sans / ni \\";
} // namespace exportmsg

//! The installation's export folder EXPORT (it must exist; it is not created).
std::filesystem::path exportFolder();

//! Gives `from` the name `to` unless a file of that name exists (another
//! program's included): false then, and nothing changed. KorbalError with
//! the reason for any other failure.
bool moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

//! Asks the name of an export file until the operator gives one under which
//! no file of the export folder lies with `extension` (".TXT"): a name in
//! use is refused with exportmsg::NameUsed, a name that would leave the
//! folder with exportmsg::BadName. The final file's path; nullopt when the
//! operator closes the dialog without "Ok".
std::optional<std::filesystem::path> askExportName(TSelectionReportFichier& dialog, std::string_view extension);

//! Asks the name as askExportName does and gives the written `temporary`
//! file that name, never replacing a file (a name taken meanwhile is asked
//! again), then tells the operator: exportmsg::Created, followed by
//! `remark` when not empty. The final path; nullopt when the operator gave
//! up (the temporary file then stays). KorbalError when the move fails: no
//! success is announced.
std::optional<std::filesystem::path> nameExportFile(TSelectionReportFichier& dialog,
                                                    const std::filesystem::path& temporary,
                                                    std::string_view extension, const std::string& remark = {});

} // namespace korbal::report_windows
