#pragma once

#include "../storage/test_support.h"
#include "storage/data_set.h"
#include "sql/sql_connection.h"

#include <string>
#include <vector>

namespace korbal::test {

// Layouts of the dossier tables, cut to the fields the statements use.
inline constexpr const char* AbonnesFields =
    "ADR01:C:4,ADR02:C:15,ADR03:C:15,ADR07:C:5,ADR08:C:27,ROUTA:N:1,TABPRIX:N:3,NOABO:N:6,RELANCE:N:1,"
    "ORIGINE:C:3,DERNUSERVI:N:4,DATE:D,HS:N:2";
inline constexpr const char* AboncplFields =
    "NOABO:N:6,TIERSPAYE:N:3,NOMLONG:C:32,ORG1:C:3,ORG2:C:3,ORG3:C:3,ORG4:C:3,ORG5:C:3,ORG6:C:3,ORG7:C:3,ORG8:C:3";
inline constexpr const char* EnteteFields =
    "NO_CLI:N:6,NO_CDE:N:6,NUM_CHQ:C:7,LIBELLE:C:15,DATE_CDE:D,DATE_DEP:D,DATE_EXP:D,TIERS:N:3,HORSPLAC:C:1,"
    "MONTANT:N:10:2,NODEPOT:N:3,NOCOMPTE:N:3";
inline constexpr const char* CommandeFields = "NO_CDE:N:6,REFERE:C:8,NUMERO:C:3,NODEPOT:N:3,NOCOMPTE:N:3";
inline constexpr const char* ProduitsFields = "DESCRI:C:24,REFERE:C:8,PRIX:N:8:2,ETQ:C:1,TVA:N:5:2";
inline constexpr const char* DescptFields = "SOCIETEE:C:32,NOCOMPTE:N:3,NODEPOT:N:3,NOREV:N:5";
inline constexpr const char* Tiers2Fields = "TADR1:C:32,TADR2:C:32,TNUMERO:N:3";
inline constexpr const char* PrixFields = "TABPRIX:N:3,PRIX:N:7:2,NBNUMERO:N:2";

//! Builds one NDX file on a table (key expression, duplicates allowed).
void buildIndex(const std::string& table, const std::string& file, const std::string& expression);

//! The dossier's index files as the data module lists them.
std::vector<TableIndexFiles> dossierIndexes();

//! Builds the index files of dossierIndexes() for the tables present in
//! `folder`.
void buildDossierIndexes(const std::string& folder);

//! Every row of a data set as "FIELD=value" texts joined by "|", fields in
//! the order given (values as AsString gives them).
std::vector<std::string> rowsOf(DataSet& data, const std::vector<std::string>& fields);

} // namespace korbal::test
