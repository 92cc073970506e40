#pragma once

#include <string>
#include <vector>

namespace korbal {

//! The index files of one table that writes keep current and that
//! equality searches use ("ABONNES" -> NOM.NDX, NOMCP.NDX, NUMERO.NDX).
struct TableIndexFiles {
    std::string table; //!< table name, with or without ".DBF", any case
    std::vector<std::string> files;
};

} // namespace korbal
