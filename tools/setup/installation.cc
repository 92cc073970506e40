#include "installation.h"

#include "model/catalogue.h"
#include "storage/codepage.h"
#include "storage/dbf_handler.h"
#include "storage/errors.h"
#include "storage/index_file.h"
#include "storage/name_text.h"
#include "table_writer.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#ifndef KORBAL_INSTALL_SOURCE
#define KORBAL_INSTALL_SOURCE ""
#endif

namespace fs = std::filesystem;

namespace korbal::setup {
namespace {

// Text files the operator opens on Windows are written in its ANSI code
// page with CR LF line ends; the sources are UTF-8 with LF.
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

// A text file of the installation sources, as it is in the source tree.
std::string sourceText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw EDbfError(formatMessage(msg::FileNotFound, {file.string()}));
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void makeTemplates(const fs::path& ficbase, const std::string& planning)
{
    const std::string dir = ficbase.string();
    for (const model::TableDef* table : model::dossierTables())
        model::createTable(*table, dir);
    for (const model::TableDef* table : model::exportTemplates())
        model::createTable(*table, dir);
    writeAnsiFile(ficbase / "Planing.txt", planning);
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

// The names of `folder` that match one of `wanted` whatever their case (the
// program writes its names in many cases).
std::vector<std::string> present(const fs::path& folder, const std::vector<std::string>& wanted)
{
    std::vector<std::string> found;
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return found;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        for (const std::string& w : wanted)
            if (names::sameName(name, w))
                found.push_back(name);
    }
    std::sort(found.begin(), found.end());
    return found;
}

// What makes a folder an installation, and what of it holds the
// operator's own settings.
const std::vector<std::string> InstallationParts{"VELMOR.DBF", "GTRANS.DBF", "BKQUERY.INI", "FICBASE",
                                                  "FICPTT",     "EXPORT",     "report",      "courrier"};

std::string joined(const std::vector<std::string>& names)
{
    std::string out;
    for (const std::string& n : names)
        out += (out.empty() ? "" : ", ") + n;
    return out;
}

} // namespace

fs::path defaultSourceFolder()
{
    if (const char* named = std::getenv("KORBAL_INSTALL_SOURCE"); named && *named)
        return named;
    // An installed program: bin/ and share/korbal side by side under one
    // prefix, wherever that prefix is.
    std::error_code ec;
    const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const fs::path shared = (executable.parent_path() / ".." / "share" / "korbal").lexically_normal();
        if (fs::is_directory(shared / "reference", ec))
            return shared;
    }
    return KORBAL_INSTALL_SOURCE;
}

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
    const fs::path reference = options.sourceFolder / "reference";
    const std::vector<Commune> communes = readCommunes(reference);
    const std::vector<Country> countries = readCountries(reference);
    const std::string planning = sourceText(options.sourceFolder / "FICBASE" / "Planing.txt");
    const std::string queries = sourceText(options.sourceFolder / "BKQUERY.INI");
    result.communes = communes.size();
    result.countries = countries.size();

    // Nothing is written before every refusal is known.
    const std::vector<std::string> installed = present(root, InstallationParts);
    if (!installed.empty() && !options.force)
        throw InstallationRefused(
            "une installation existe déjà dans " + root.string() + " (" + joined(installed) +
            ") : rien n'a été modifié. --force y remplace seulement les modèles (FICBASE) et les tables de "
            "référence (FICPTT), jamais le registre, les paramètres de messagerie, les requêtes sauvegardées ni "
            "un dossier.");
    const fs::path demo = dossierFolder(root, DemoDossierFolder);
    bool makeDemo = options.demoSubscribers.has_value();
    if (makeDemo) {
        const std::vector<std::string> dossierFiles = present(demo, model::dossierFiles());
        if (!dossierFiles.empty()) {
            if (!options.force)
                throw InstallationRefused("le dossier " + demo.string() + " contient déjà les fichiers d'un dossier (" +
                                          joined(dossierFiles) + ") : rien n'a été modifié, un dossier n'est "
                                          "jamais vidé.");
            makeDemo = false;
            result.kept.push_back(demo.string());
        }
    }

    for (const char* folder : {"FICBASE", "FICPTT", "EXPORT", "report", "courrier"})
        fs::create_directories(root / folder);
    makeTemplates(root / "FICBASE", planning);
    // The shipped report and letter templates; a template already there
    // (perhaps changed in the designer) is kept.
    for (const char* folder : {"report", "courrier"}) {
        const fs::path shipped = options.sourceFolder / folder;
        if (fs::is_directory(shipped))
            for (const fs::directory_entry& entry : fs::directory_iterator(shipped))
                if (entry.is_regular_file() && !fs::exists(root / folder / entry.path().filename()))
                    fs::copy_file(entry.path(), root / folder / entry.path().filename());
    }
    writeReferenceTables(root / "FICPTT", communes, countries);
    // The operator's own settings are made only where there are none.
    if (present(root, {model::registryTable().file}).empty())
        makeRegistry(root, makeDemo);
    else
        result.kept.push_back(model::registryTable().file);
    if (present(root, {model::mailTable().file}).empty())
        makeMailSettings(root);
    else
        result.kept.push_back(model::mailTable().file);
    if (present(root, {"BKQUERY.INI"}).empty())
        writeAnsiFile(root / "BKQUERY.INI", queries);
    else
        result.kept.push_back("BKQUERY.INI");

    if (makeDemo) {
        fs::create_directories(demo);
        for (const std::string& file : model::dossierFiles())
            fs::copy_file(root / "FICBASE" / file, demo / file, fs::copy_options::overwrite_existing);
        result.demo = fillDemoDossier(demo, *options.demoSubscribers, options.seed, communes, countries);
        result.demoFolder = demo;
    }
    return result;
}

} // namespace korbal::setup
