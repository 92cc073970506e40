#include "installation.h"

#include "model/catalogue.h"
#include "storage/codepage.h"
#include "storage/dbf_handler.h"
#include "storage/errors.h"
#include "storage/index_file.h"
#include "storage/name_text.h"
#include "table_writer.h"

#include <fstream>

namespace fs = std::filesystem;

namespace korbal::setup {
namespace {

// Text files the operator opens on Windows are written in its ANSI code page.
void writeAnsiFile(const fs::path& file, std::string_view utf8)
{
    std::string text;
    for (char c : utf8) {
        if (c == '\n')
            text += '\r';
        text += c;
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    const std::string bytes = CodePage::get(1252).fromUtf8(text);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out)
        throw EDbfError(formatMessage(msg::CouldNotCreate, {file.string()}));
}

constexpr std::string_view PlanningText =
    "Notes du dossier\n"
    "\n"
    "Calendrier de parution, dates de bouclage et de routage, consignes du dossier.\n";

// Saved queries as an operator writes them; each line break of the SQL is
// stored as the two characters backslash and n.
constexpr std::string_view SavedQueries =
    "[Abonnes par ville]\n"
    "Query=SELECT ADR02, ADR03, ADR05, ADR07, ADR08, NOABO, DERNUSERVI\\nFROM ABONNES\\n"
    "WHERE ADR08 LIKE 'PARIS%' AND ROUTA > 0\\nORDER BY ADR07, ADR02\n"
    "\n"
    "[Abonnes non renouveles]\n"
    "Query=SELECT NOABO, ADR01, ADR02, ADR03, ADR07, ADR08, TABPRIX, DERNUSERVI, RELANCE, ORIGINE\\n"
    "FROM ABONNES\\nWHERE RELANCE = 5 AND ORIGINE <> 'ANN'\\nORDER BY ADR02, ADR03\n"
    "\n"
    "[Payeurs et leurs abonnes]\n"
    "Query=SELECT T.TNUMERO, T.TADR1, T.TADR6, A.NOABO, A.ADR02, A.ADR03, A.DERNUSERVI\\n"
    "FROM TIERS2 T, ABONCPL C, ABONNES A\\nWHERE C.TIERSPAYE = T.TNUMERO AND A.NOABO = C.NOABO\\n"
    "ORDER BY T.TADR1, A.ADR02\n"
    "\n"
    "[Routage numero en cours]\n"
    "Query=SELECT A.*, C.NOMLONG, C.NOMLONG2, T.TADR1, T.TADR2, T.TADR3, T.TADR4, T.TADR5, T.TADR6\\n"
    "FROM ABONNES A LEFT JOIN ABONCPL C ON C.NOABO = A.NOABO\\n"
    "LEFT JOIN TIERS2 T ON T.TNUMERO = C.TIERSPAYE\\nWHERE A.ROUTA > 0\\nORDER BY A.ADR07, A.ADR02\n"
    "\n"
    "[Commandes non deposees]\n"
    "Query=SELECT E.NO_CDE, E.NO_CLI, E.NUM_CHQ, E.LIBELLE, E.MONTANT, E.NODEPOT\\nFROM ENTETE E\\n"
    "WHERE E.DATE_DEP IS NULL\\nORDER BY E.NO_CDE\n";

void makeTemplates(const fs::path& ficbase)
{
    const std::string dir = ficbase.string();
    for (const model::TableDef* table : model::dossierTables())
        model::createTable(*table, dir);
    for (const model::TableDef* table : model::exportTemplates())
        model::createTable(*table, dir);
    writeAnsiFile(ficbase / "Planing.txt", PlanningText);
    // Report.ndx: the listing's order file, rebuilt by every listing run; the
    // template is a valid index on the empty subscriber table.
    DbfHandler subscribers((ficbase / "ABONNES.DBF").string(), true, false);
    IndexFile::Build(subscribers, (ficbase / "Report.ndx").string(), "ADR02+ADR03", false, {});
}

void makeRegistry(const fs::path& root, bool withDemo)
{
    const model::TableDef& registry = model::registryTable();
    model::createTable(registry, root.string());
    if (withDemo) {
        TableWriter w((root / registry.file).string(), registry.password);
        w.begin();
        w.text("DOSSIER", DemoDossierName);
        w.text("REPERTOIRE", DemoDossierFolder);
        w.text("DISQUE", "C");
        w.append();
        w.close();
    }
    model::buildIndexes(registry, root.string());
}

void makeMailSettings(const fs::path& root)
{
    const model::TableDef& mail = model::mailTable();
    model::createTable(mail, root.string());
    TableWriter w((root / mail.file).string());
    w.begin();
    w.text("HOST", "127.0.0.1");
    w.text("PORT", "25");
    w.text("MAIL_FROM", "abonnements@localhost");
    w.text("MAIL_TO", "sauvegarde@localhost");
    w.text("SUBJECT", "Sauvegarde du dossier");
    // The dossier's name follows the body directly.
    w.text("BODY", "Sauvegarde ci-jointe. Dossier=");
    w.append();
    w.close();
}

// Removes what an earlier demo dossier left: the dossier files and every
// index file the catalogue names, nothing else.
void clearDossier(const fs::path& folder)
{
    std::vector<std::string> files = model::dossierFiles();
    for (const model::TableDef* table : model::dossierTables())
        for (const model::IndexDef& index : table->indexes)
            files.push_back(index.file);
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        for (const std::string& f : files)
            if (names::sameName(name, f))
                fs::remove(entry.path());
    }
}

} // namespace

fs::path dossierFolder(const fs::path& root, const std::string& repertoire)
{
    fs::path folder = root.parent_path();
    for (const std::string& part : names::splitList(repertoire, "\\"))
        folder /= part;
    return folder;
}

InstallationResult createInstallation(const InstallationOptions& options)
{
    InstallationResult result;
    fs::path root = fs::absolute(options.root).lexically_normal();
    if (!root.has_filename())
        root = root.parent_path();
    result.root = root;

    // Read the reference data first: a missing data file stops before
    // anything is written.
    const std::vector<Commune> communes = readCommunes(options.dataFolder);
    const std::vector<Country> countries = readCountries(options.dataFolder);
    result.communes = communes.size();
    result.countries = countries.size();

    for (const char* folder : {"FICBASE", "FICPTT", "EXPORT", "report", "courrier"})
        fs::create_directories(root / folder);
    makeTemplates(root / "FICBASE");
    writeReferenceTables(root / "FICPTT", communes, countries);
    makeRegistry(root, options.demoSubscribers.has_value());
    makeMailSettings(root);
    writeAnsiFile(root / "BKQUERY.INI", SavedQueries);

    if (options.demoSubscribers) {
        const fs::path demo = dossierFolder(root, DemoDossierFolder);
        fs::create_directories(demo);
        clearDossier(demo);
        for (const std::string& file : model::dossierFiles())
            fs::copy_file(root / "FICBASE" / file, demo / file, fs::copy_options::overwrite_existing);
        result.demo = fillDemoDossier(demo, *options.demoSubscribers, options.seed, communes, countries);
        result.demoFolder = demo;
    }
    return result;
}

} // namespace korbal::setup
