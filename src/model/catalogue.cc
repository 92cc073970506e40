#include "model/catalogue.h"

#include "storage/dbf_handler.h"
#include "storage/errors.h"
#include "storage/index_file.h"
#include "storage/name_text.h"

#include <algorithm>
#include <filesystem>
#include <map>

namespace korbal::model {
namespace {

// Widths the program leaves open are chosen here, within the ranges the
// data set's field kinds allow: numbers without decimals read as small
// integers are 1 to 4 digits wide, those read as integers 5 digits or more,
// amounts carry 2 decimals.
//   subscriber, order and direct-debit numbers  N(7)  (up to 9 999 999)
//   price table codes                            N(3)  (at most 999)
//   issue numbers                                N(4)
//   payer and account numbers, deposit numbers   N(4)
//   order totals, product prices                 N(10,2)
//   subscription and magazine prices             N(8,2)
//   VAT rates                                    N(5,2)
//   amounts in cents of a direct debit           N(9)
// Registry, mail settings and reference tables have no fixed widths; theirs
// are chosen to hold the installed data (a commune name of 32 characters,
// a distributing office of 32, a mail body of 254).

FieldDef C(std::string name, int width, CaseRule rule = CaseRule::None)
{
    return {std::move(name), 'C', width, 0, rule, {}};
}
FieldDef U(std::string name, int width) { return C(std::move(name), width, CaseRule::Upper); }
FieldDef N(std::string name, int width, int decimals = 0, std::string format = {})
{
    return {std::move(name), 'N', width, decimals, CaseRule::None, std::move(format)};
}
FieldDef D(std::string name) { return {std::move(name), 'D', 8, 0, CaseRule::None, {}}; }

constexpr const char* Euro = "##,##0.00 €";

std::vector<FieldDef> subscriberFields()
{
    return {
        U("ADR01", 4),      U("ADR02", 15),  U("ADR03", 15),    U("ADR04", 32),  U("ADR05", 32),
        U("ADR06", 32),     U("ADR07", 5),   C("ADR08", 27),    N("ROUTA", 1),   N("TABPRIX", 3),
        N("PRENUSERVI", 4), N("NBEXP", 2),   D("DATE"),         N("NOABO", 7),   N("RELANCE", 1),
        U("ORIGINE", 3),    N("DERNUSERVI", 4), N("AC", 3),     N("TABPRIX1", 3), N("TABPRIX2", 3),
        N("NUMTD", 7),      C("EMAIL", 50, CaseRule::Lower),    N("HS", 2),
    };
}

std::vector<FieldDef> complementFields()
{
    return {N("NOABO", 7), N("TIERSPAYE", 4), U("NOMLONG", 32), U("NOMLONG2", 32), U("ORG1", 3), U("ORG2", 3),
            U("ORG3", 3),  U("ORG4", 3),      C("ORG5", 3),     C("ORG6", 3),      C("ORG7", 3),  C("ORG8", 3)};
}

std::vector<FieldDef> priceFields()
{
    return {N("TABPRIX", 3),  N("PRIX", 8, 2, "###0.00 €"),       N("NBNUMERO", 2),           C("PORG", 3),
            C("COMMENTAIR", 25), N("PRIXREVUE", 8, 2, "###0.00 Eur"), N("TVA", 5, 2, "00.00%"), N("HS", 2)};
}

std::vector<FieldDef> payerFields()
{
    return {U("TADR1", 32), U("TADR2", 32), U("TADR3", 32), U("TADR4", 32),
            U("TADR5", 5),  U("TADR6", 26), N("TNUMERO", 4)};
}

IndexDef ndx(std::string file, std::string tag, std::string expression, bool window = false)
{
    return {std::move(file), std::move(tag), std::move(expression), window};
}

// Export templates: every value is written into them as text, so each
// column is a character field as wide as the text of its source.
FieldDef asText(const FieldDef& f, std::string name = {})
{
    return C(name.empty() ? f.name : std::move(name), f.width);
}

std::vector<FieldDef> listingExportBaseFields()
{
    std::vector<FieldDef> out;
    for (const FieldDef& f : subscriberFields())
        out.push_back(asText(f));
    for (const FieldDef& f : priceFields())
        out.push_back(asText(f, f.name == "TABPRIX" ? "TABPRIX_1" : f.name == "HS" ? "HS_1" : ""));
    for (const FieldDef& f : complementFields())
        out.push_back(asText(f, f.name == "NOABO" ? "NOABO_1" : ""));
    for (const FieldDef& f : payerFields())
        out.push_back(asText(f));
    return out;
}

std::vector<FieldDef> listingExportRelanceFields()
{
    const auto sub = subscriberFields();
    auto src = [&](std::string_view name) {
        return *std::find_if(sub.begin(), sub.end(), [&](const FieldDef& f) { return f.name == name; });
    };
    // The send-to name and the own name may be a long name or a payer's name.
    std::vector<FieldDef> out{C("ADR01", 32)};
    for (const char* n : {"ADR04", "ADR05", "ADR06", "ADR07", "ADR08"})
        out.push_back(asText(src(n)));
    for (const char* n : {"NOABO", "PRENUSERVI", "DERNUSERVI", "TABPRIX", "RELANCE", "ORIGINE"})
        out.push_back(asText(src(n)));
    out.push_back(C("ADR1", 32));
    for (const char* n : {"ADR04", "ADR05", "ADR06", "ADR07", "ADR08"})
        out.push_back(asText(src(n), std::string("ADR") + n[4]));
    out.push_back(asText(src("ADR01"), "ADR11"));
    out.push_back(asText(src("ADR02")));
    out.push_back(asText(src("ADR03")));
    out.push_back(asText(src("EMAIL")));
    return out;
}

std::vector<TableDef> makeTables()
{
    std::vector<TableDef> t;
    // Dossier tables.
    t.push_back({"ABONARC.DBF", {}, subscriberFields(), {}});
    t.push_back({"ABONCPL.DBF", {}, complementFields(), {ndx("ABONCPL.NDX", "ABONCPL", "NOABO")}});
    t.push_back({"ABONNES.DBF",
                 {},
                 subscriberFields(),
                 {ndx("NOM.NDX", "NOM", "ADR02"), ndx("NOMCP.NDX", "NOMCP", "ADR07 + Left(ADR02,5)"),
                  ndx("NUMERO.NDX", "NUMERO", "NOABO")}});
    t.push_back({"ABOPRELE.DBF",
                 {},
                 {C("C2", 24), C("D1", 24), C("G1", 5), C("D3", 5), C("D4", 11), C("RIB", 2),
                  N("E", 9, 0, "##,##0 Cts"), N("NA", 2), C("NT", 1), N("NOABO", 7), N("ND", 2), C("C1", 12),
                  C("F", 31), N("NR", 2), N("NP", 4)},
                 {ndx("ABOPRELE.NDX", "Aboprele", "NOABO")}});
    t.push_back({"ACPLARC.DBF", {}, complementFields(), {}});
    t.push_back({"COMMANDE.DBF",
                 {},
                 {N("NO_CDE", 7), C("REFERE", 8), U("NUMERO", 3), N("NODEPOT", 4), N("NOCOMPTE", 4)},
                 {ndx("CNUMCDE.NDX", "CNUMCDE", "NO_CDE")}});
    t.push_back({"DESCPT.DBF",
                 {},
                 {C("SOCIETEE", 32),   N("NOCOMPTE", 4),  C("DESTINAT", 32),   C("ADRESS1", 32),  C("ADRESS2", 32),
                  C("ADRESS3", 32),    C("CODEPOS", 5),   C("VILLE", 26),      C("BANQUE", 32),   C("LABEL", 32),
                  C("NUMCPTE", 11),    C("RIB", 2),       C("CODEGUIC", 5),    C("CODEBQUE", 5),  C("DESTBQUE", 32),
                  C("AD1BQ", 32),      C("AD2BQ", 32),    C("AD3BQ", 32),      C("CPBQ", 5),      C("VILLEBQ", 26),
                  N("NODEPOT", 4),     N("NBLIGNE", 3),   C("COMMENT1", 53),   C("COMMENT2", 53), C("COMMENT3", 53),
                  C("TELEPHONE", 14),  C("FAX", 14),      C("TVAINTER", 23),   C("PNOM", 32),     C("PADRESSE1", 32),
                  C("PADRESSE2", 32),  C("PADRESSE3", 32), C("PCP", 5),        C("PVILLE", 27),   C("PTELEPHONE", 14),
                  C("PFAX", 14),       N("NOREV", 6),     N("POIDS", 4),       N("RELANCE", 1),   N("RANG", 1),
                  N("NOFINMOI", 5)},
                 {ndx("Descpt.NDX", "Descpt", "NOCOMPTE")}});
    t.push_back({"ENTETE.DBF",
                 {},
                 {N("NO_CLI", 7), N("NO_CDE", 7), U("NUM_CHQ", 7), U("LIBELLE", 15), D("DATE_CDE"), D("DATE_DEP"),
                  D("DATE_EXP"), N("TIERS", 4), U("HORSPLAC", 1), N("MONTANT", 10, 2, Euro), N("NODEPOT", 4),
                  N("NOCOMPTE", 4)},
                 {ndx("ENUMCDE.NDX", "ENUMCDE", "NO_CDE"), ndx("ENUMERO.NDX", "ENUMERO", "NO_CLI")}});
    t.push_back({"MAJ.DBF", {}, subscriberFields(), {}});
    // The system only copies these three; their layouts are ours.
    t.push_back({"NUMSTATE.DBF", {}, {N("NUMERO", 4), N("NBABO", 7), N("NBSERVI", 7), D("DATE")}, {}});
    t.push_back({"PRELEVEM.DBF", {}, {N("NOABO", 7), D("DATE"), N("E", 9), C("LIGNE", 160)}, {}});
    t.push_back({"PRIX.DBF",
                 {},
                 priceFields(),
                 {ndx("TabPrix.NDX", "TABPRIX", "TABPRIX"), ndx("TEMPPRIX.NDX", "TempPrix", "PRIX", true)}});
    t.push_back({"PRODUITS.DBF",
                 {},
                 {C("DESCRI", 24), C("REFERE", 8), N("PRIX", 10, 2, Euro), U("ETQ", 1), N("TVA", 5, 2, "00.00 %"),
                  C("STATE", 1)},
                 {ndx("Refere.NDX", "REFERE", "REFERE"), ndx("TEMPPROD.NDX", "TempProd", "REFERE", true)}});
    t.push_back({"STATE.DBF", {}, {C("REFERE", 8), N("NUMERO", 4), N("QUANTITE", 7), N("MONTANT", 10, 2)}, {}});
    t.push_back({"TIERS2.DBF",
                 {},
                 payerFields(),
                 {ndx("TIERS2.NDX", "TIERS2", "TNUMERO"), ndx("TEMPTIERS.NDX", "TempTiers", "TADR1", true)}});

    // Export templates.
    t.push_back({"ROUTAGE.DBF",
                 {},
                 {C("NOMC", 32), C("NOM", 32), C("SOCIETE", 32), C("ADR1", 32), C("ADR2", 32), C("ADR3", 32),
                  C("CP", 5), C("VILLE", 27), C("NO_CLIENT", 12), C("SELE1", 32), C("SELE2", 32), C("SELE3", 32),
                  C("POIDS", 10), C("MODE_ENVOI", 3), C("NBR_EX", 2)},
                 {}});
    t.push_back({"ListingExportBase.DBF", {}, listingExportBaseFields(), {}});
    t.push_back({"ListingExportRelance.DBF", {}, listingExportRelanceFields(), {}});

    // Installation tables.
    t.push_back({"VELMOR.DBF",
                 std::string(ReferenceKey),
                 {C("DOSSIER", 30), C("REPERTOIRE", 60), C("DISQUE", 1)},
                 {ndx("VELMOR.NDX", "VELMOR", "DOSSIER")}});
    t.push_back({"GTRANS.DBF",
                 {},
                 {C("HOST", 60), C("PORT", 5), C("MAIL_FROM", 60), C("MAIL_TO", 120), C("SUBJECT", 80),
                  C("BODY", 254)},
                 {}});
    t.push_back({"COMMUNE.DBF",
                 std::string(ReferenceKey),
                 {U("CP", 5), U("LOCALITE", 32), U("BUREAU", 32), U("P", 1), U("I", 1)},
                 {ndx("CP.ndx", "CP", "CP"), ndx("CPLOC.ndx", "CPLOC", "CP+LOCALITE"),
                  ndx("LOCALITE.ndx", "LOCALITE", "LOCALITE")}});
    t.push_back({"TRIDIS.DBF",
                 std::string(ReferenceKey),
                 {U("LIBELLVOIE", 32), U("CODEPOSTAL", 5)},
                 {ndx("TRIDIS.ndx", "TRIDIS", "CODEPOSTAL+LIBELLVOIE")}});
    t.push_back({"ROU207.DBF",
                 std::string(ReferenceKey),
                 {U("COD_POSTAL", 5), U("NOM_BUR", 27), C("LIB_CASE", 40)},
                 {ndx("CP207.ndx", "CP207", "COD_POSTAL"), ndx("PAYS.ndx", "PAYS", "NOM_BUR")}});
    return t;
}

const std::vector<TableDef>& tables()
{
    static const std::vector<TableDef> all = makeTables();
    return all;
}

std::vector<ComponentDef> makeComponents()
{
    const std::string Eur = Euro;
    return {
        {"Table1", "ABONNES.DBF", {"NOM.NDX", "NOMCP.NDX", "NUMERO.NDX"}, "NOM", "DataSource1", {}, {}, false, {}},
        {"Table2",
         "ENTETE.DBF",
         {"ENUMCDE.NDX", "ENUMERO.NDX"},
         "ENUMERO",
         "DataSource2",
         "Table1",
         "NOABO",
         true,
         {{"Societe", 32, "Table5", "NOCOMPTE", "NOCOMPTE", "SOCIETEE", {}},
          {"Destinataire", 32, "Table5", "NOCOMPTE", "NOCOMPTE", "DESTINAT", {}},
          {"Tadr1", 32, "Table8", "TIERS", "TNUMERO", "TADR1", {}},
          {"Tadr2", 32, "Table8", "TIERS", "TNUMERO", "TADR2", {}}}},
        {"Table3",
         "COMMANDE.DBF",
         {"CNUMCDE.NDX"},
         "CNUMCDE",
         "DataSource3",
         {},
         {},
         true,
         {{"Descriptif", 32, "Table6", "REFERE", "REFERE", "DESCRI", {}},
          {"Etq", 1, "Table6", "REFERE", "REFERE", "ETQ", {}},
          {"Prix", 0, "Table6", "REFERE", "REFERE", "PRIX", Eur},
          {"Tva", 0, "Table6", "REFERE", "REFERE", "TVA", "00.00 %"}}},
        {"Table5", "DESCPT.DBF", {"Descpt.NDX"}, "Descpt", "DataSource5", {}, {}, false, {}},
        {"Table6", "PRODUITS.DBF", {"Refere.NDX"}, "REFERE", "DataSource6", {}, {}, false, {}},
        {"Table7", "MAJ.DBF", {}, {}, "DataSource10", {}, {}, false, {}},
        {"Table8", "TIERS2.DBF", {"TIERS2.NDX"}, "TIERS2", "DataSource8", {}, {}, false, {}},
        {"Table9",
         "ABONCPL.DBF",
         {"ABONCPL.NDX"},
         "ABONCPL",
         "DataSource9",
         "Table1",
         "NOABO",
         false,
         {{"Tadr1", 32, "Table8", "TIERSPAYE", "TNUMERO", "TADR1", {}}}},
        {"Table10", "PRIX.DBF", {"TabPrix.NDX"}, "TABPRIX", "DataSource4", "Table1", "TABPRIX", false, {}},
        {"Table11", "ABOPRELE.DBF", {"ABOPRELE.NDX"}, "Aboprele", "DataSource11", "Table1", "NOABO", false, {}},
    };
}

std::string joinPath(const std::string& folder, std::string_view file)
{
    return (std::filesystem::path(folder) / std::string(file)).string();
}

} // namespace

const FieldDef* TableDef::field(std::string_view name) const
{
    for (const FieldDef& f : fields)
        if (names::sameName(f.name, name))
            return &f;
    return nullptr;
}

const IndexDef* TableDef::indexByTag(std::string_view tag) const
{
    for (const IndexDef& i : indexes)
        if (names::sameName(i.tag, tag))
            return &i;
    return nullptr;
}

std::vector<FieldSpec> TableDef::specs() const
{
    std::vector<FieldSpec> out;
    for (const FieldDef& f : fields)
        out.push_back(f.spec());
    return out;
}

const TableDef& tableDef(std::string_view file)
{
    const std::string wanted = names::withDefaultExtension(file, ".DBF");
    for (const TableDef& t : tables())
        if (names::sameName(t.file, wanted))
            return t;
    throw EDbfError(formatMessage("Table %s is not in the catalogue", {wanted}));
}

const std::vector<std::string>& dossierFiles()
{
    static const std::vector<std::string> files{
        "ABONARC.DBF", "ABONCPL.DBF",  "ABONNES.DBF", "ABOPRELE.DBF", "ACPLARC.DBF", "COMMANDE.DBF",
        "DESCPT.DBF",  "ENTETE.DBF",   "MAJ.DBF",     "NUMSTATE.DBF", "PRELEVEM.DBF", "PRIX.DBF",
        "PRODUITS.DBF", "STATE.DBF",   "TIERS2.DBF",  "Planing.txt",  "Report.ndx"};
    return files;
}

std::vector<const TableDef*> dossierTables()
{
    std::vector<const TableDef*> out;
    for (const std::string& f : dossierFiles())
        if (f.ends_with(".DBF"))
            out.push_back(&tableDef(f));
    return out;
}

std::vector<TableIndexFiles> dossierIndexFiles()
{
    std::vector<TableIndexFiles> indexes;
    for (const TableDef* table : dossierTables()) {
        TableIndexFiles entry{table->file, {}};
        // Files not in the folder are left out by the SQL engine.
        for (const IndexDef& index : table->indexes)
            entry.files.push_back(index.file);
        if (!entry.files.empty())
            indexes.push_back(std::move(entry));
    }
    return indexes;
}

std::vector<const TableDef*> exportTemplates()
{
    return {&tableDef("ROUTAGE.DBF"), &tableDef("ListingExportBase.DBF"), &tableDef("ListingExportRelance.DBF")};
}

std::vector<const TableDef*> referenceTables()
{
    return {&tableDef("COMMUNE.DBF"), &tableDef("TRIDIS.DBF"), &tableDef("ROU207.DBF")};
}

const TableDef& registryTable() { return tableDef("VELMOR.DBF"); }
const TableDef& mailTable() { return tableDef("GTRANS.DBF"); }

const std::vector<ComponentDef>& moduleComponents()
{
    static const std::vector<ComponentDef> all = makeComponents();
    return all;
}

const ComponentDef& componentDef(std::string_view component)
{
    for (const ComponentDef& c : moduleComponents())
        if (c.component == component)
            return c;
    throw EDbfError(formatMessage("Component %s is not in the catalogue", {component}));
}

std::string displayFormat(std::string_view component, std::string_view field)
{
    const ComponentDef& def = componentDef(component);
    for (const LookupDef& lookup : def.lookups)
        if (names::sameName(lookup.name, field))
            return lookup.displayFormat;
    const FieldDef* f = tableDef(def.file).field(field);
    return f ? f->displayFormat : std::string();
}

const std::vector<IndexBuild>& dossierIndexBuilds()
{
    static const std::vector<IndexBuild> builds = [] {
        const std::pair<const char*, const char*> order[] = {
            {"PRODUITS.DBF", "REFERE"},  {"TIERS2.DBF", "TIERS2"},    {"ABONNES.DBF", "NOM"},
            {"ABONNES.DBF", "NUMERO"},   {"ABONNES.DBF", "NOMCP"},    {"ABONCPL.DBF", "ABONCPL"},
            {"ENTETE.DBF", "ENUMCDE"},   {"ENTETE.DBF", "ENUMERO"},   {"COMMANDE.DBF", "CNUMCDE"},
            {"TIERS2.DBF", "TempTiers"}, {"PRIX.DBF", "TABPRIX"},     {"PRIX.DBF", "TempPrix"},
            {"PRODUITS.DBF", "TempProd"}, {"ABOPRELE.DBF", "Aboprele"}, {"DESCPT.DBF", "Descpt"},
        };
        std::vector<IndexBuild> out;
        for (auto [file, tag] : order)
            out.push_back({file, tableDef(file).indexByTag(tag)});
        return out;
    }();
    return builds;
}

void createTable(const TableDef& table, const std::string& folder)
{
    const std::string path = joinPath(folder, table.file);
    // The creation rewrites a file of the same name in any letter case.
    DbfTableFile::Create(path, table.specs());
    // The engine leaves the language byte at zero; other dBase readers take
    // the tables' OEM code page 850 from its identifier 0x02.
    {
        constexpr std::uint8_t CodePage850 = 0x02;
        DiskFile file(path, true, false);
        file.Reset();
        file.Write(&CodePage850, 1, 29);
        file.Flush();
    }
    if (!table.password.empty()) {
        DbfHandler scrambled(path, true, false);
        scrambled.SetPassword("", table.password);
    }
}

void buildIndexes(const TableDef& table, const std::string& folder)
{
    if (table.indexes.empty())
        return;
    DbfHandler handler(joinPath(folder, table.file), true, false, table.password);
    std::vector<IndexSpec> specs;
    for (const IndexDef& index : table.indexes)
        specs.push_back({joinPath(folder, index.file), index.expression, false, {}});
    handler.IndexToSeveral(std::move(specs));
}

std::vector<std::string> layoutDifferences(const TableDef& table, const std::string& folder)
{
    std::vector<std::string> out;
    DbfTableFile file(joinPath(folder, table.file), false, true, table.password);
    const auto& stored = file.Fields();
    if (stored.size() != table.fields.size())
        out.push_back(formatMessage("%s: %d fields instead of %d",
                                    {table.file, int(stored.size()), int(table.fields.size())}));
    for (std::size_t i = 0; i < std::min(stored.size(), table.fields.size()); ++i) {
        const FieldDef& want = table.fields[i];
        const FieldDescriptor& have = stored[i];
        if (have.name != want.name || have.type != want.type || have.width != want.width
            || have.decimals != want.decimals)
            out.push_back(formatMessage("%s: field %d is %s %s(%d,%d) instead of %s %s(%d,%d)",
                                        {table.file, int(i + 1), have.name, std::string(1, have.type), have.width,
                                         have.decimals, want.name, std::string(1, want.type), want.width,
                                         want.decimals}));
    }
    for (const IndexDef& index : table.indexes) {
        const std::string path = joinPath(folder, index.file);
        try {
            IndexFile ndx(file, path, table.password);
            if (!names::sameName(names::trimmed(ndx.Tag().StoredExpression()), index.expression))
                out.push_back(formatMessage("%s: key %s instead of %s",
                                            {index.file, ndx.Tag().StoredExpression(), index.expression}));
        } catch (const EDbfError& e) {
            out.push_back(formatMessage("%s: %s", {index.file, e.what()}));
        }
    }
    return out;
}

} // namespace korbal::model
