/*
 * Tests the installation as createInstallation and the korbal-setup tool make it. The checks cover
 * the folder layout, the empty templates, the keyed reference tables and their indexes, the
 * registry, the mail settings, the saved queries and the demo dossier's data invariants. One
 * installation built in SetUpTestSuite serves the tests that only read. Tests that run the tool or
 * write build their own TempDir. Tool runs go through std::system with output redirected to a
 * file, and checks read that file and the exit status: 0 on success, 2 for bad arguments, 3 for a
 * refusal and 1 for missing sources. Demo data is read raw with DbfHandler and compared with what
 * TBaseDeDonnes shows.
 */
#include "setup/installation.h"

#include "backup/dossier_archive.h"

#include "model/catalogue.h"
#include "model/data_module.h"
#include "storage/dbf_handler.h"
#include "storage/dbf_table.h"
#include "storage/index_file.h"
#include "storage/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/wait.h>
#include <map>
#include <set>

namespace korbal::setup {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Also the expected number of subscribers before deletions, when the visible ones are counted.
constexpr int DemoSize = 400;

// One installation with its demo dossier for the whole suite, made as the
// tool makes it.
class InstallationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new TempDir;
        InstallationOptions options;
        options.root = s_dir->path() / "KORBAL";
        // The reference sources come from a path set at build time, so the suite needs them
        // present to set up.
        options.sourceFolder = KORBAL_INSTALL_SOURCE;
        options.demoSubscribers = DemoSize;
        // The result lives for the whole suite, and later tests read the root, the demo folder and
        // the demo statistics from it.
        s_result = new InstallationResult(createInstallation(options));
    }
    static void TearDownTestSuite()
    {
        delete s_result;
        delete s_dir;
    }

    // The root as the installation reports it, not as it was requested.
    static fs::path root() { return s_result->root; }

    // A table of the installation opened as the program opens it.
    static void open(TDbfTable& t, const fs::path& folder, const model::TableDef& def, const std::string& tag = {},
                     bool withKey = true)
    {
        // Every property is set before Open: folder, table, all index files of the definition in
        // order, then the active tag. The key is set only when `withKey` is true, so a test can
        // try opening without it.
        t.SetDatabaseName(folder.string());
        t.SetTableName(def.file);
        std::vector<std::string> files;
        for (const model::IndexDef& i : def.indexes)
            files.push_back(i.file);
        t.SetIndexFiles(files);
        t.SetIndexName(tag);
        if (withKey)
            t.SetEncryptionKey(def.password);
        t.Open();
    }

    static TempDir* s_dir;
    static InstallationResult* s_result;
};

TempDir* InstallationTest::s_dir = nullptr;
InstallationResult* InstallationTest::s_result = nullptr;

TEST_F(InstallationTest, TheFoldersAndTemplatesAreAllThere)
{
    // The installation root holds these five folders.
    for (const char* folder : {"FICBASE", "FICPTT", "EXPORT", "report", "courrier"})
        EXPECT_TRUE(fs::is_directory(root() / folder)) << folder;
    for (const char* report : {"Listing général.fr3", "Etiquettes lz.fr3"})
        EXPECT_TRUE(fs::is_regular_file(root() / "report" / report)) << report;
    for (const std::string& file : model::dossierFiles())
        EXPECT_TRUE(fs::exists(root() / "FICBASE" / file)) << file;
    for (const model::TableDef* t : model::dossierTables()) {
        // A template carries the full layout but no index file, so each index of the definition
        // counts as one difference and nothing else may differ.
        EXPECT_EQ(model::layoutDifferences(*t, (root() / "FICBASE").string()).size(), t->indexes.size())
            << t->file << ": a template has its layout and no index file";
        DbfTableFile f((root() / "FICBASE" / t->file).string(), false, true);
        // Templates are created with no records.
        EXPECT_EQ(f.NumRecs(), 0) << t->file;
    }
    for (const model::TableDef* t : model::exportTemplates())
        EXPECT_EQ(model::layoutDifferences(*t, (root() / "FICBASE").string()), std::vector<std::string>{});
}

TEST_F(InstallationTest, ReferenceTablesOpenWithTheKeyOnly)
{
    for (const model::TableDef* def : model::referenceTables()) {
        SCOPED_TRACE(def->file);
        // Each index tag is opened in turn. Verify returns the problems it finds, so an empty list
        // means the index agrees with the data.
        for (const model::IndexDef& index : def->indexes) {
            TDbfTable t;
            open(t, root() / "FICPTT", *def, index.tag);
            EXPECT_GT(t.RecordCount(), 0);
            EXPECT_EQ(t.DBFHandle()->IndexMaster()->Verify(), std::vector<std::string>{}) << index.file;
        }
        TDbfTable plain;
        // The same reference table opened without its key must fail with KorbalError.
        EXPECT_THROW(open(plain, root() / "FICPTT", *def, {}, false), KorbalError);
    }
    EXPECT_EQ(s_result->communes, 35683u);
}

// The lookups subscriber entry makes: postal code and locality in CPLOC,
// postal code in CP and CP207, postal code and street in TRIDIS.
TEST_F(InstallationTest, PostalLookupsFindRealPlaces)
{
    // One lookup: table, index tag, search key, and the field whose value the found record must
    // hold.
    struct Case {
        const char* table;
        const char* tag;
        const char* key;
        const char* field;
        const char* expected;
    };
    const Case cases[] = {
        {"COMMUNE", "CPLOC", "25000BESANCON", "LOCALITE", "BESANCON"},
        {"COMMUNE", "CPLOC", "75001PARIS", "BUREAU", "PARIS"},
        {"COMMUNE", "CPLOC", "75001PARIS 1ER", "P", "C"},
        {"COMMUNE", "CPLOC", "13001MARSEILLE 1ER ARRONDISSEMENT", "BUREAU", "MARSEILLE"},
        {"COMMUNE", "CP", "69003", "LOCALITE", "LYON 3E ARRONDISSEMENT"},
        {"COMMUNE", "LOCALITE", "BESANCON", "CP", "25000"},
        {"ROU207", "CP207", "99276", "NOM_BUR", "ALLEMAGNE"},
        {"ROU207", "PAYS", "BELGIQUE", "COD_POSTAL", "99056"},
        {"TRIDIS", "TRIDIS", "75001", "CODEPOSTAL", "75001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " " + c.key);
        TDbfTable t;
        open(t, root() / "FICPTT", model::tableDef(c.table), c.tag);
        // The same Find flags serve every case; only the type-ahead search below passes true as
        // the last one.
        EXPECT_TRUE(t.Find(c.key, false, false));
        EXPECT_EQ(t.FieldByName(c.field).AsString(), c.expected);
    }
    // The search as one types: 600 stands on the first code beginning with it.
    TDbfTable t;
    open(t, root() / "FICPTT", model::tableDef("COMMUNE"), "CPLOC");
    // Searching "600" must land on a code beginning with those three digits.
    t.Find("600", false, true);
    EXPECT_EQ(t.FieldByName("CP").AsString().substr(0, 3), "600");
}

TEST_F(InstallationTest, RegistryMailSettingsAndSavedQueries)
{
    TDbfTable registry;
    // The registry must hold exactly the demo dossier's row after a fresh installation.
    open(registry, root(), model::registryTable(), "VELMOR");
    ASSERT_EQ(registry.RecordCount(), 1);
    EXPECT_EQ(registry.FieldByName("DOSSIER").AsString(), DemoDossierName);
    EXPECT_EQ(registry.FieldByName("DISQUE").AsString(), "C");
    // REPERTOIRE is relative and resolved against the root. It must lead to the folder the
    // installation reported for the demo.
    const fs::path dossier = dossierFolder(root(), registry.FieldByName("REPERTOIRE").AsString());
    EXPECT_EQ(dossier, *s_result->demoFolder);
    // With the root at /tmp/x/KORBAL the dossier is /tmp/x/ABO/DEMO, two levels below the root's
    // parent.
    EXPECT_EQ(dossier.parent_path().parent_path(), root().parent_path()) << "the dossier lies on drive C";

    TDbfTable mail;
    open(mail, root(), model::mailTable());
    ASSERT_EQ(mail.RecordCount(), 1);
    EXPECT_EQ(mail.FieldByName("HOST").AsString(), "127.0.0.1");
    EXPECT_EQ(mail.FieldByName("PORT").AsString(), "25");
    EXPECT_FALSE(mail.FieldByName("MAIL_TO").AsString().empty());

    // Binary mode keeps the CR, so the line-ending check sees it.
    std::ifstream ini(root() / "BKQUERY.INI", std::ios::binary);
    std::string line;
    std::set<std::string> sections;
    // Each line must end in CR LF. Lines in brackets are section names, and any other non-empty
    // line must be a Query= entry.
    while (std::getline(ini, line)) {
        ASSERT_TRUE(line.ends_with('\r')) << "lines end with CR LF";
        line.pop_back();
        if (line.starts_with("[")) {
            sections.insert(line);
        } else if (!line.empty()) {
            EXPECT_TRUE(line.starts_with("Query=")) << line;
        }
    }
    EXPECT_TRUE(sections.count("[Abonnes par ville]"));
    EXPECT_TRUE(sections.count("[Abonnes non renouveles]"));
    EXPECT_TRUE(sections.count("[Payeurs et leurs abonnes]"));
}

// The demo dossier opens in the data module with every index sound, and
// its data keeps the invariants the program relies on.
TEST_F(InstallationTest, TheDemoDossierOpensAndKeepsTheInvariants)
{
    // The demo folder is reported as an optional, which a demo installation must fill.
    const fs::path dossier = *s_result->demoFolder;
    for (const model::TableDef* t : model::dossierTables()) {
        SCOPED_TRACE(t->file);
        // Unlike a template, every demo table must match its definition with all index files
        // present.
        EXPECT_EQ(model::layoutDifferences(*t, dossier.string()), std::vector<std::string>{});
        for (const model::IndexDef& index : t->indexes) {
            TDbfTable table;
            open(table, dossier, *t, index.tag);
            EXPECT_EQ(table.DBFHandle()->IndexMaster()->Verify(), std::vector<std::string>{}) << index.file;
        }
    }
    model::TBaseDeDonnes db;
    db.SetDatabaseName(dossier.string());
    db.OpenTables();
    int shown = 0;
    for (db.Table1.First(); !db.Table1.Eof(); db.Table1.Next())
        ++shown;
    // The number of visible subscribers is 400 minus the deleted ones, and there must be deleted
    // ones so that the hiding is really tested.
    EXPECT_EQ(shown, DemoSize - s_result->demo.deleted) << "deleted subscribers are hidden";
    EXPECT_GT(s_result->demo.deleted, 0);

    // Subscribers: unique numbers, open-ended exactly on open-ended tables,
    // a direct-debit record for each direct-debit subscriber.
    std::map<int, int> issuesOf;
    // Disabling Table10's master source lets the walk see every price table, not just the one
    // linked to the current subscriber.
    for (db.Table10.MasterSource()->SetEnabled(false), db.Table10.First(); !db.Table10.Eof(); db.Table10.Next())
        issuesOf[int(db.Table10.FieldByName("TABPRIX").AsInteger())] = int(db.Table10.FieldByName("NBNUMERO").AsInteger());
    db.DataSource1.SetEnabled(true);
    std::set<std::int64_t> numbers;
    std::set<std::string> statuses;
    for (db.Table1.First(); !db.Table1.Eof(); db.Table1.Next()) {
        const std::int64_t noabo = db.Table1.FieldByName("NOABO").AsInteger();
        EXPECT_TRUE(numbers.insert(noabo).second) << noabo;
        const int code = int(db.Table1.FieldByName("TABPRIX").AsInteger());
        ASSERT_TRUE(issuesOf.count(code)) << code;
        // DERNUSERVI is 9999 exactly for subscribers whose price table has NBNUMERO 99.
        EXPECT_EQ(db.Table1.FieldByName("DERNUSERVI").AsInteger() == 9999, issuesOf[code] == 99) << noabo;
        // Exactly the subscribers on price code 99 show a Table11 record.
        EXPECT_EQ(!db.Table11.IsEmpty(), code == 99) << noabo;
        statuses.insert(db.Table1.FieldByName("ORIGINE").AsString());
        // RELANCE 5 is collected as "lapsed" beside the ORIGINE codes, so one set holds all
        // statuses to check.
        if (db.Table1.FieldByName("RELANCE").AsInteger() == 5)
            statuses.insert("lapsed");
    }
    for (const char* s : {"ANN", "NPA", "lapsed"})
        EXPECT_TRUE(statuses.count(s)) << s;

    // Orders: every kind of payment; lines carry their header's deposit and
    // account, and the total is the sum of the lines' prices.
    std::map<std::int64_t, std::pair<double, std::int64_t>> headers; // order -> total, deposit
    std::set<std::string> kinds;
    {
        DbfHandler h((dossier / "ENTETE.DBF").string(), false, true);
        for (h.GetRec(recno::Top); !h.File_EOF(); h.GetRec(recno::Next)) {
            // Each order number is mapped to its amount and deposit, for the line checks below.
            headers[std::int64_t(h.NumberGet("NO_CDE"))] = {h.NumberGet("MONTANT"), std::int64_t(h.NumberGet("NODEPOT"))};
            const std::string cheque = h.StringGet("NUM_CHQ");
            // Classification: an empty cheque field gives "payer" when TIERS is positive and
            // "invoice" otherwise. An all-digit cheque gives "cheque", or "cheque outside" when
            // HORSPLAC is "O". Anything else is kept as is, e.g. "CREDIT".
            kinds.insert(cheque.empty()                           ? (h.NumberGet("TIERS") > 0 ? "payer" : "invoice")
                         : cheque.find_first_not_of("0123456789") == std::string::npos
                             ? (h.StringGet("HORSPLAC") == "O" ? "cheque outside" : "cheque")
                             : cheque);
        }
    }
    // All seven payment kinds must occur in the demo data.
    EXPECT_EQ(kinds, (std::set<std::string>{"CREDIT", "NONRECU", "RMBT", "cheque", "cheque outside", "invoice",
                                            "payer"}));
    std::map<std::string, double> prices;
    {
        DbfHandler p((dossier / "PRODUITS.DBF").string(), false, true);
        for (p.GetRec(recno::Top); !p.File_EOF(); p.GetRec(recno::Next))
            prices[p.StringGet("REFERE")] = p.NumberGet("PRIX");
    }
    std::map<std::int64_t, double> totals;
    DbfHandler lines((dossier / "COMMANDE.DBF").string(), false, true);
    for (lines.GetRec(recno::Top); !lines.File_EOF(); lines.GetRec(recno::Next)) {
        const std::int64_t order = std::int64_t(lines.NumberGet("NO_CDE"));
        // Every line must belong to an existing header and carry that header's deposit number.
        ASSERT_TRUE(headers.count(order)) << order;
        EXPECT_EQ(std::int64_t(lines.NumberGet("NODEPOT")), headers[order].second);
        ASSERT_TRUE(prices.count(lines.StringGet("REFERE"))) << lines.StringGet("REFERE");
        totals[order] += prices[lines.StringGet("REFERE")];
    }
    // A header with no line gets a total of 0 from the map, so its amount must be 0 too.
    for (const auto& [order, header] : headers)
        EXPECT_NEAR(totals[order], header.first, 0.001) << order;
}

TEST(Installation, MissingReferenceDataStopsBeforeWriting)
{
    TempDir dir;
    InstallationOptions options;
    options.root = dir.path() / "KORBAL";
    options.sourceFolder = dir.path() / "nothing";
    // The missing source makes creation throw EDbfError before the root folder is created.
    EXPECT_THROW(createInstallation(options), EDbfError);
    EXPECT_FALSE(fs::exists(options.root));
}

// The whole content of a text file.
std::string textOf(const std::string& path)
{
    std::ifstream text(path);
    // Reads the stream to its end through stream buffer iterators; a file that cannot be opened
    // gives an empty string.
    return std::string{std::istreambuf_iterator<char>(text), std::istreambuf_iterator<char>()};
}

// Runs korbal-setup with `arguments`, its output to the file `out`; its
// exit status, -1 when it did not exit normally.
int runSetupTool(const std::string& arguments, const std::string& out)
{
    // The shell redirects both stdout and stderr into `out`, so arguments are parsed by the shell
    // and quoted names reach the tool as one argument.
    const int status = std::system((std::string(KORBAL_SETUP_PATH) + " " + arguments + " >" + out + " 2>&1").c_str());
    // A run killed by a signal gives -1, which no expected exit code matches.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The tool as the run script calls it.
TEST(Installation, TheToolMakesAnInstallationAndRefusesBadArguments)
{
    TempDir dir;
    const std::string root = (dir.path() / "KORBAL").string();
    const std::string out = dir.file("out.txt");
    auto run = [&](const std::string& arguments) { return runSetupTool(arguments, out); };
    // Each malformed command line must exit with 2: no root, an option without the root, a
    // non-numeric or negative demo size, an extra positional argument, or an option missing its
    // value.
    for (const char* bad : {"", "--demo 10", "ROOT --demo ten", "ROOT --demo -5", "ROOT OTHER", "ROOT --seed"})
        EXPECT_EQ(run(bad), 2) << bad;
    EXPECT_FALSE(fs::exists(dir.path() / "ROOT"));

    ASSERT_EQ(run(root + " --demo 30"), 0);
    const std::string output = textOf(out);
    // The tool reports the number of demo subscribers it made.
    EXPECT_NE(output.find("30 abonnés"), std::string::npos) << output;
    // The demo dossier is made beside the root, under ABO/DEMO.
    EXPECT_TRUE(fs::exists(dir.path() / "ABO" / "DEMO" / "ABONNES.DBF"));
    EXPECT_TRUE(fs::exists(dir.path() / "KORBAL" / "FICPTT" / "CPLOC.ndx"));

    // A source folder that does not exist makes the tool exit with 1.
    EXPECT_EQ(run(root + " --source " + dir.file("none")), 1) << "missing sources are an error";
}

// Run again over an installation the operator has worked with: refused with
// nothing written; with --force only the templates and reference tables are
// made again, never the registry, the mail settings, the saved queries or a
// dossier.
TEST(Installation, TheToolNeverReplacesAnOperatorsData)
{
    TempDir dir;
    const std::string root = (dir.path() / "KORBAL").string();
    const std::string out = dir.file("out.txt");
    auto run = [&](const std::string& arguments) { return runSetupTool(arguments, out); };
    auto output = [&] { return textOf(out); };
    ASSERT_EQ(run(root + " --demo 30"), 0);

    // The operator's work: a dossier registered, the mail server set, a
    // query saved.
    const model::TableDef& registryDef = model::registryTable();
    {
        TDbfTable registry;
        registry.SetDatabaseName(root);
        registry.SetTableName(registryDef.file);
        registry.SetEncryptionKey(registryDef.password);
        registry.Open();
        registry.Append();
        registry.FieldByName("DOSSIER").SetAsString("MA REVUE");
        registry.FieldByName("REPERTOIRE").SetAsString("ABO\\REVUE");
        registry.FieldByName("DISQUE").SetAsString("C");
        registry.Post();
        TDbfTable mail;
        mail.SetDatabaseName(root);
        mail.SetTableName(model::mailTable().file);
        mail.Open();
        mail.Edit();
        mail.FieldByName("HOST").SetAsString("smtp.editeur.fr");
        mail.Post();
    }
    std::ofstream(root + "/BKQUERY.INI", std::ios::app) << "[Ma requete]\r\nQuery=select * from abonnes\r\n";
    // Byte snapshots taken after the operator's changes; every later run must leave these files
    // identical.
    const auto mailBefore = test::readBytes(root + "/GTRANS.DBF");
    const auto queriesBefore = test::readBytes(root + "/BKQUERY.INI");
    const auto registryBefore = test::readBytes(root + "/VELMOR.DBF");
    auto expectOperatorsDataKept = [&] {
        EXPECT_EQ(test::readBytes(root + "/VELMOR.DBF"), registryBefore);
        EXPECT_EQ(test::readBytes(root + "/GTRANS.DBF"), mailBefore);
        EXPECT_EQ(test::readBytes(root + "/BKQUERY.INI"), queriesBefore);
        EXPECT_EQ(DbfTableFile(dir.file("ABO/DEMO/ABONNES.DBF"), false, true).NumRecs(), 30);
        // The registry holds two rows, the demo's and the operator's, and the demo dossier keeps
        // its 30 subscribers.
        EXPECT_EQ(DbfTableFile(root + "/VELMOR.DBF", false, true, model::ReferenceKey).NumRecs(), 2);
    };

    // A second installation is refused with 3, with or without a demo size, and writes nothing.
    for (const char* again : {" --demo 20", "", " --demo"}) {
        EXPECT_EQ(run(root + again), 3) << again;
        EXPECT_NE(output().find("une installation existe déjà dans"), std::string::npos) << output();
        expectOperatorsDataKept();
    }

    // --force: the templates and the reference tables come back, the rest
    // stays.
    fs::remove(root + "/FICBASE/ABONNES.DBF");
    fs::remove(root + "/FICPTT/CPLOC.ndx");
    ASSERT_EQ(run(root + " --force --demo 20"), 0) << output();
    EXPECT_TRUE(fs::exists(root + "/FICBASE/ABONNES.DBF"));
    EXPECT_TRUE(fs::exists(root + "/FICPTT/CPLOC.ndx"));
    // The tool reports the registry as kept unchanged.
    EXPECT_NE(output().find("gardé tel quel : VELMOR.DBF"), std::string::npos) << output();
    expectOperatorsDataKept();

    // A dossier in the demo dossier's folder is never emptied, even for a
    // new installation.
    fs::remove_all(root);
    EXPECT_EQ(run(root + " --demo 20"), 3);
    EXPECT_NE(output().find("contient déjà les fichiers d'un dossier"), std::string::npos) << output();
    EXPECT_FALSE(fs::exists(root));
    EXPECT_EQ(DbfTableFile(dir.file("ABO/DEMO/ABONNES.DBF"), false, true).NumRecs(), 30);
}

// A dossier backup restored by the tool into a new folder: the same files,
// registered under the new name; a second restore into that folder or under
// that name is refused with nothing changed.
TEST(Installation, TheToolRestoresADossierBackupOnce)
{
    TempDir dir;
    const std::string root = (dir.path() / "KORBAL").string();
    const std::string out = dir.file("out.txt");
    auto run = [&](const std::string& arguments) { return runSetupTool(arguments, out); };
    auto output = [&] { return textOf(out); };
    auto registry = [&] {
        std::vector<std::pair<std::string, std::string>> rows;
        TDbfTable t;
        t.SetDatabaseName(root);
        t.SetTableName(model::registryTable().file);
        t.SetEncryptionKey(model::registryTable().password);
        t.Open();
        for (t.First(); !t.Eof(); t.Next())
            rows.emplace_back(t.FieldByName("DOSSIER").AsString(), t.FieldByName("REPERTOIRE").AsString());
        return rows;
    };
    auto filesOf = [](const fs::path& folder) {
        std::map<std::string, std::vector<std::uint8_t>> files;
        for (const auto& e : fs::recursive_directory_iterator(folder))
            if (e.is_regular_file())
                files[fs::relative(e.path(), folder).generic_string()] = test::readBytes(e.path().string());
        return files;
    };
    ASSERT_EQ(run(root + " --demo 20"), 0) << output();
    const fs::path demo = dir.path() / "ABO" / "DEMO";
    const fs::path archive = dir.path() / "sauvegardes" / "REVUE-DU-JARDIN.zip";
    fs::create_directories(archive.parent_path());
    // The demo dossier is archived so that its files can be restored under another folder and
    // name.
    backup::archiveDossier(demo, archive);
    const auto demoFiles = filesOf(demo);
    ASSERT_TRUE(demoFiles.contains("ABONNES.DBF"));

    const fs::path copy = dir.path() / "ABO" / "COPIE";
    // The name is quoted because it passes through the shell and contains a space.
    ASSERT_EQ(run(root + " --restore " + archive.string() + " " + copy.string() + " --name 'JARDIN COPIE'"), 0)
        << output();
    EXPECT_EQ(filesOf(copy), demoFiles);
    const auto rows = registry();
    ASSERT_EQ(rows.size(), 2u);
    // The restored dossier is appended after the demo row, and its folder is stored relative with
    // a backslash.
    EXPECT_EQ(rows[1], std::make_pair(std::string("JARDIN COPIE"), std::string("ABO\\COPIE")));

    // Refused: the same folder, the same name in another folder, the demo
    // dossier's name (the archive's own, read with spaces, is free).
    const auto registryBefore = test::readBytes(root + "/" + model::registryTable().file);
    const fs::path other = dir.path() / "ABO" / "AUTRE";
    // Three refusals: the folder already used, the name already used in different case, and the
    // demo dossier's name. None may touch the registry, the restored copy or the new folder.
    for (const std::string& again :
         {archive.string() + " " + copy.string() + " --name AUTRE", archive.string() + " " + other.string() +
                                                                       " --name 'jardin copie'",
          archive.string() + " " + other.string() + " --name '" + DemoDossierName + "'"}) {
        SCOPED_TRACE(again);
        EXPECT_EQ(run(root + " --restore " + again), 3) << output();
        EXPECT_EQ(test::readBytes(root + "/" + model::registryTable().file), registryBefore);
        EXPECT_EQ(filesOf(copy), demoFiles);
        EXPECT_FALSE(fs::exists(other));
    }
    // Without --name the archive's name is used, "-" read as spaces.
    ASSERT_EQ(run(root + " --restore " + archive.string() + " " + other.string()), 0) << output();
    EXPECT_EQ(registry().back().first, "REVUE DU JARDIN");
    EXPECT_EQ(filesOf(other), demoFiles);
}

TEST(Installation, TheSameSeedMakesTheSameDossier)
{
    TempDir dir;
    const std::vector<Commune> communes{{"25000", "BESANCON", ""}, {"75001", "PARIS 1ER ARRONDISSEMENT", "PARIS"}};
    const std::vector<Country> countries{{"99276", "ALLEMAGNE", "Allemagne (DE)"}};
    std::vector<std::vector<std::uint8_t>> made;
    // Folders A and B use seed 1 and C uses seed 2, so A and B must match and C must differ.
    for (const char* name : {"A", "B", "C"}) {
        const fs::path folder = dir.path() / name;
        fs::create_directories(folder);
        for (const model::TableDef* t : model::dossierTables())
            model::createTable(*t, folder.string());
        fillDemoDossier(folder, 150, name[0] == 'C' ? 2 : 1, communes, countries);
        auto bytes = test::readBytes((folder / "ENTETE.DBF").string());
        std::fill(bytes.begin(), bytes.begin() + 32, 0); // the header holds the day and a stamp
        made.push_back(bytes);
    }
    // Same seed, same order file.
    EXPECT_EQ(made[0], made[1]);
    EXPECT_NE(made[0], made[2]);
}

} // namespace
} // namespace korbal::setup
