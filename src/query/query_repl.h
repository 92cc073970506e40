#pragma once

#include "sql/query.h"
#include "ui/form.h"

#include <functional>
#include <string>

class QPlainTextEdit;
class QPushButton;

namespace korbal::query {

//! "QUERY - REPLACE": runs the statements of its memo in the dossier's
//! folder without asking; an error goes to an error box, a success shows
//! in the status bar how many rows changed. Shown, not modal, by Show().
class TQueryRepl : public ui::Form {
public:
    TQueryRepl();

    QPlainTextEdit* Memo1;
    QPushButton* Button1; //!< "EXECUTE"
    TQuery Query1;

    //! The dossier's folder.
    std::function<std::string()> RepWork;

    void Button1Click();
};

namespace repltext {
inline constexpr std::string_view InitialText = "Update abonnes set dernuservi = dernuservi +1 where routa>9";
inline constexpr std::string_view RowsChanged = "Lignes modifiées : %d";
} // namespace repltext

} // namespace korbal::query
