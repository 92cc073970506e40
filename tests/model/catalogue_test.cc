#include "model/catalogue.h"

#include "storage/dbf_handler.h"
#include "storage/dbf_table.h"
#include "storage/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace korbal::model {
namespace {

using test::TempDir;

std::vector<std::string> fieldNames(const TableDef& t)
{
    std::vector<std::string> out;
    for (const FieldDef& f : t.fields)
        out.push_back(f.name);
    return out;
}

// The SQL statements on a dossier get every index file of every table, the
// windows' own sort files included (a statement's writes keep them
// current), and no entry for a table without one.
TEST(Catalogue, DossierIndexListNamesEveryIndexFileOfEveryTable)
{
    const std::vector<TableIndexFiles> list = dossierIndexFiles();
    std::size_t files = 0;
    for (const TableDef* t : dossierTables())
        files += t->indexes.size();
    std::size_t listed = 0;
    for (const TableIndexFiles& entry : list) {
        SCOPED_TRACE(entry.table);
        EXPECT_FALSE(entry.files.empty());
        EXPECT_EQ(entry.files.size(), tableDef(entry.table).indexes.size());
        listed += entry.files.size();
    }
    EXPECT_EQ(listed, files);
    const auto of = [&](const std::string& table) {
        for (const TableIndexFiles& entry : list)
            if (entry.table == table)
                return entry.files;
        return std::vector<std::string>{};
    };
    EXPECT_EQ(of("ABONNES.DBF"), (std::vector<std::string>{"NOM.NDX", "NOMCP.NDX", "NUMERO.NDX"}));
    EXPECT_EQ(of("PRODUITS.DBF"), (std::vector<std::string>{"Refere.NDX", "TEMPPROD.NDX"}));
    EXPECT_EQ(of("MAJ.DBF"), std::vector<std::string>{});
}

// Every table the catalogue describes is created as described, its index
// files carry their key expressions, and the check finds nothing to report.
TEST(Catalogue, EveryTableIsCreatedAsDescribed)
{
    TempDir dir;
    std::vector<const TableDef*> all = dossierTables();
    for (const auto& list : {exportTemplates(), referenceTables()})
        all.insert(all.end(), list.begin(), list.end());
    all.push_back(&registryTable());
    all.push_back(&mailTable());
    ASSERT_EQ(all.size(), 15u + 3 + 3 + 2);
    for (const TableDef* t : all) {
        SCOPED_TRACE(t->file);
        createTable(*t, dir.path().string());
        buildIndexes(*t, dir.path().string());
        EXPECT_EQ(layoutDifferences(*t, dir.path().string()), std::vector<std::string>{});
        const auto bytes = test::readBytes(dir.file(t->file));
        EXPECT_EQ(bytes[29], 0x02) << "code page 850 recorded";
        EXPECT_EQ(bytes[15] != 0, !t->password.empty()) << "scrambled exactly when it has a key";
    }
}

// The data set reads numbers by width: the widths chosen must give each
// field the kind the program expects, and the fixed widths must be exact.
TEST(Catalogue, NumericWidthsGiveTheExpectedFieldKinds)
{
    TempDir dir;
    struct Case {
        const char* table;
        const char* field;
        FieldType kind;
        int width; //!< 0: any width giving that kind
    };
    const Case cases[] = {
        {"ABONNES", "NOABO", FieldType::ftInteger, 0},     {"ABONNES", "ROUTA", FieldType::ftSmallint, 0},
        {"ABONNES", "TABPRIX", FieldType::ftSmallint, 0},  {"ABONNES", "DERNUSERVI", FieldType::ftSmallint, 4},
        {"ABONNES", "HS", FieldType::ftSmallint, 2},       {"ABONNES", "NUMTD", FieldType::ftInteger, 0},
        {"ABONCPL", "TIERSPAYE", FieldType::ftSmallint, 0}, {"ENTETE", "NO_CDE", FieldType::ftInteger, 0},
        {"ENTETE", "MONTANT", FieldType::ftFloat, 0},      {"ENTETE", "TIERS", FieldType::ftSmallint, 0},
        {"PRIX", "TVA", FieldType::ftFloat, 0},            {"PRIX", "HS", FieldType::ftSmallint, 2},
        {"TIERS2", "TNUMERO", FieldType::ftSmallint, 0},   {"ABOPRELE", "E", FieldType::ftInteger, 0},
        {"ABOPRELE", "NA", FieldType::ftSmallint, 0},      {"DESCPT", "NOREV", FieldType::ftInteger, 0},
        {"DESCPT", "POIDS", FieldType::ftSmallint, 4},     {"DESCPT", "RELANCE", FieldType::ftSmallint, 1},
        {"DESCPT", "RANG", FieldType::ftSmallint, 1},      {"DESCPT", "NOFINMOI", FieldType::ftInteger, 5},
        {"MAJ", "NUMTD", FieldType::ftInteger, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + "." + c.field);
        const TableDef& def = tableDef(c.table);
        if (!std::filesystem::exists(dir.file(def.file)))
            createTable(def, dir.path().string());
        TDbfTable t;
        t.SetDatabaseName(dir.path().string());
        t.SetTableName(def.file);
        t.Open();
        EXPECT_EQ(t.FieldByName(c.field).DataType(), c.kind);
        if (c.width != 0) {
            EXPECT_EQ(def.field(c.field)->width, c.width);
        }
    }
    // MAJ.DBF must hold the marker 999999 in NUMTD.
    EXPECT_GE(tableDef("MAJ").field("NUMTD")->width, 6);
}

TEST(Catalogue, LayoutsFollowTheDescribedFieldOrder)
{
    EXPECT_EQ(fieldNames(tableDef("ABONNES")),
              (std::vector<std::string>{"ADR01", "ADR02", "ADR03", "ADR04", "ADR05", "ADR06", "ADR07", "ADR08",
                                        "ROUTA", "TABPRIX", "PRENUSERVI", "NBEXP", "DATE", "NOABO", "RELANCE",
                                        "ORIGINE", "DERNUSERVI", "AC", "TABPRIX1", "TABPRIX2", "NUMTD", "EMAIL",
                                        "HS"}));
    EXPECT_EQ(fieldNames(tableDef("MAJ")), fieldNames(tableDef("ABONNES")));
    EXPECT_EQ(fieldNames(tableDef("ABONARC")), fieldNames(tableDef("ABONNES")));
    EXPECT_EQ(fieldNames(tableDef("ACPLARC")), fieldNames(tableDef("ABONCPL")));
    EXPECT_EQ(tableDef("DESCPT").fields.size(), 41u);
    EXPECT_EQ(tableDef("DESCPT").fields.back().name, "NOFINMOI");
    EXPECT_EQ(tableDef("ABOPRELE").fields.size(), 15u);

    // The full export table: the columns of the text listing, with their
    // header names for the repeated ones.
    const auto base = fieldNames(tableDef("ListingExportBase"));
    ASSERT_EQ(base.size(), 50u);
    EXPECT_EQ(base[22], "HS");
    EXPECT_EQ(base[23], "TABPRIX_1");
    EXPECT_EQ(base[30], "HS_1");
    EXPECT_EQ(base[31], "NOABO_1");
    EXPECT_EQ(base[42], "ORG8");
    EXPECT_EQ(base.back(), "TNUMERO");
    for (const FieldDef& f : tableDef("ListingExportBase").fields)
        EXPECT_EQ(f.type, 'C') << f.name << ": values are written as text";
    EXPECT_EQ(fieldNames(tableDef("ListingExportRelance")),
              (std::vector<std::string>{"ADR01", "ADR04", "ADR05", "ADR06", "ADR07", "ADR08", "NOABO",
                                        "PRENUSERVI", "DERNUSERVI", "TABPRIX", "RELANCE", "ORIGINE", "ADR1", "ADR4",
                                        "ADR5", "ADR6", "ADR7", "ADR8", "ADR11", "ADR02", "ADR03", "EMAIL"}));
    EXPECT_EQ(fieldNames(tableDef("ROUTAGE")),
              (std::vector<std::string>{"NOMC", "NOM", "SOCIETE", "ADR1", "ADR2", "ADR3", "CP", "VILLE",
                                        "NO_CLIENT", "SELE1", "SELE2", "SELE3", "POIDS", "MODE_ENVOI", "NBR_EX"}));
    EXPECT_EQ(tableDef("ABONNES").indexByTag("NOMCP")->expression, "ADR07 + Left(ADR02,5)");
    EXPECT_EQ(dossierIndexBuilds().size(), 15u);
    EXPECT_EQ(dossierFiles().size(), 17u);
    EXPECT_THROW(tableDef("NOSUCH.DBF"), EDbfError);

    EXPECT_EQ(displayFormat("Table2", "MONTANT"), "##,##0.00 €");
    EXPECT_EQ(displayFormat("Table3", "Prix"), "##,##0.00 €");
    EXPECT_EQ(displayFormat("Table3", "Tva"), "00.00 %");
    EXPECT_EQ(displayFormat("Table10", "PRIXREVUE"), "###0.00 Eur");
    EXPECT_EQ(displayFormat("Table11", "E"), "##,##0 Cts");
    EXPECT_EQ(displayFormat("Table1", "ADR02"), "");
}

// The check reports a table made by an older layout and an index built on
// another key.
TEST(Catalogue, TheLayoutCheckReportsDifferences)
{
    TempDir dir;
    const TableDef& def = tableDef("PRIX");
    std::vector<FieldSpec> old = def.specs();
    old.pop_back();        // no HS yet
    old[1].width = 12;     // PRIX wider
    DbfTableFile::Create(dir.file(def.file), old);
    {
        DbfHandler h(dir.file(def.file), true, false);
        h.IndexTo(dir.file("TabPrix.NDX"), "PRIX");
        h.IndexTo(dir.file("TEMPPRIX.NDX"), "PRIX");
    }
    const auto differences = layoutDifferences(def, dir.path().string());
    ASSERT_EQ(differences.size(), 3u);
    EXPECT_EQ(differences[0], "PRIX.DBF: 7 fields instead of 8");
    EXPECT_EQ(differences[1], "PRIX.DBF: field 2 is PRIX N(12,2) instead of PRIX N(8,2)");
    EXPECT_EQ(differences[2], "TabPrix.NDX: key PRIX instead of TABPRIX");
}

} // namespace
} // namespace korbal::model
