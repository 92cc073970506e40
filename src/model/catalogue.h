#pragma once

#include "storage/dbf_table_file.h"
#include "storage/table_index_files.h"

#include <string>
#include <string_view>
#include <vector>

// The table catalogue: the one description of every table the program
// creates, checks or opens (dossier tables, export templates, registry,
// mail settings and postal reference tables), of their index files and of
// the shared table components of the data module with their links and
// lookup fields. Everything that creates or opens a table takes its layout
// from here; no field list is written anywhere else.
namespace korbal::model {

//! Key of the scrambled tables outside the dossiers: the registry and the
//! postal reference tables.
inline constexpr std::string_view ReferenceKey = "tovka";

//! Case forced on a character field by its entry field.
enum class CaseRule { None, Upper, Lower };

struct FieldDef {
    std::string name;
    char type = 'C';
    int width = 0;
    int decimals = 0;
    CaseRule caseRule = CaseRule::None;
    //! Display and edit format of a numeric field ("##,##0.00 €"), or empty.
    std::string displayFormat;

    FieldSpec spec() const { return {name, type, width, decimals}; }
};

//! One single-key NDX file of a table: duplicates allowed, ascending.
struct IndexDef {
    std::string file; //!< "NOM.NDX"
    std::string tag;  //!< the tag the program selects ("NOM", "Aboprele")
    std::string expression;
    //! Built for a window's own grid rather than kept by the shared
    //! component (TEMPTIERS, TEMPPRIX, TEMPPROD).
    bool windowIndex = false;
};

struct TableDef {
    std::string file;     //!< "ABONNES.DBF"
    std::string password; //!< scrambling key, empty for plain tables
    std::vector<FieldDef> fields;
    std::vector<IndexDef> indexes;

    //! The field of that name (case ignored), nullptr when none.
    const FieldDef* field(std::string_view name) const;
    const IndexDef* indexByTag(std::string_view tag) const;
    std::vector<FieldSpec> specs() const;
};

//! A lookup field of a shared component: the value of `resultField` in the
//! record of `lookupComponent` whose `lookupKeyFields` equal `keyFields`.
struct LookupDef {
    std::string name;
    int size = 0; //!< text width; 0 for a number
    std::string lookupComponent;
    std::string keyFields;
    std::string lookupKeyFields;
    std::string resultField;
    std::string displayFormat;
};

//! A shared table component of the data module `TBaseDeDonnes`.
struct ComponentDef {
    std::string component;  //!< "Table2"
    std::string file;       //!< "ENTETE.DBF"
    std::vector<std::string> indexFiles;
    std::string workingTag; //!< empty: natural order
    std::string dataSource; //!< "DataSource2"
    std::string masterComponent; //!< empty when not a detail
    std::string masterFields;
    bool exactCount = false;
    std::vector<LookupDef> lookups;
};

//! Every table of the catalogue; EDbfError "Table %s is not in the catalogue"
//! for an unknown file name (case ignored).
const TableDef& tableDef(std::string_view file);

//! The dossier files in the order the dossier opening copies them from the
//! templates (tables and the two other files, "Planing.txt" and "Report.ndx").
const std::vector<std::string>& dossierFiles();
//! The dossier tables (the DBF files of dossierFiles()).
std::vector<const TableDef*> dossierTables();
//! The index files of every dossier table, those of the windows' own lists
//! included, for the SQL statements on a dossier: their equalities search
//! by them and their writes keep every one current.
std::vector<TableIndexFiles> dossierIndexFiles();
//! ROUTAGE.DBF, ListingExportBase.DBF, ListingExportRelance.DBF.
std::vector<const TableDef*> exportTemplates();
//! COMMUNE.DBF, TRIDIS.DBF, ROU207.DBF.
std::vector<const TableDef*> referenceTables();
const TableDef& registryTable(); //!< VELMOR.DBF
const TableDef& mailTable();     //!< GTRANS.DBF

//! The shared components in the order a dossier opening opens them.
const std::vector<ComponentDef>& moduleComponents();
const ComponentDef& componentDef(std::string_view component);

//! The display and edit format of a field of a shared component, data or
//! lookup field ("##,##0.00 €"); empty when it has none.
std::string displayFormat(std::string_view component, std::string_view field);

//! The index files a dossier opening rebuilds, in their order: table file
//! and index of that table.
struct IndexBuild {
    std::string table;
    const IndexDef* index;
};
const std::vector<IndexBuild>& dossierIndexBuilds();

//! Creates the empty table `folder`/file (replacing any file of that name),
//! scrambled when the table has a password.
void createTable(const TableDef& table, const std::string& folder);
//! Builds every index file of the table in `folder` from its records.
void buildIndexes(const TableDef& table, const std::string& folder);
//! Where the table file at `path` differs from its description: one line
//! per difference, none when it matches. Index files in the same folder are
//! checked for their key expressions.
std::vector<std::string> layoutDifferences(const TableDef& table, const std::string& folder);

} // namespace korbal::model
