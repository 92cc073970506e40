#pragma once

#include "sql/sql_connection.h"

#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;

namespace korbal::bench {

//! Sizes of the generated dossier.
struct DossierSize {
    std::int32_t subscribers = 100000; //!< ABONNES and ABONCPL
    std::int32_t orders = 300000;      //!< ENTETE; two lines each in COMMANDE
    std::int32_t deposits = 300;       //!< orders spread evenly over them
};

//! A dossier folder for the SQL measurements: ABONNES, ABONCPL, ENTETE,
//! COMMANDE, PRODUITS, DESCPT, TIERS2 and PRIX with the fields of the
//! dossier layouts that the program's statements use (ABONNES complete),
//! generated with fixed values when missing, and the dossier's index files.
//! Returns the folder.
std::string ensureSqlDossier(const DossierSize& size);

//! The dossier's index files, as the data module lists them.
std::vector<TableIndexFiles> sqlDossierIndexes();

//! A native SQLite database file beside the dossier holding the same rows
//! in ordinary tables (character values without trailing blanks, blank
//! dates NULL), with an index on every key of the dossier's index files.
//! Built from the dossier when missing. Returns its path.
std::string ensureNativeCopy(const std::string& dossier);

} // namespace korbal::bench
