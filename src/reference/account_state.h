#pragma once

#include <string>

namespace korbal::reference {

//! What making an account current publishes to the other windows: the
//! account's number and current deposit number (held with the entry
//! state: orders carry them, the deposit reports select on them) and the
//! magazine's name (held with the dossier state: status bars, e-mails).
//! All are texts, empty until the first selection; report windows insert
//! the numbers unquoted into SQL.
struct AccountState {
    std::string SVGNOCOMPTE;
    std::string SVGNODEPOT;
    std::string SysDossier;
};

} // namespace korbal::reference
