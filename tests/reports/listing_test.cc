// The listing window over a small dossier of the test's own: the export
// files byte for byte, the selections and orders, the payer in the reminder
// outputs, the naming of the files, the faults that must stop a run with
// nothing written, and the printed outputs read back from PDF.

#include "report_windows/listing.h"
#include "report_windows/listing_exports.h"
#include "report_windows/report_query_dialogs.h"
#include "report_windows/selection_report_fichier.h"
#include "report_windows/selection_report_origine.h"

#include "model/catalogue.h"
#include "model/data_module.h"
#include "model/work_folder.h"
#include "query/exports.h"
#include "storage/paths.h"
#include "ui/edits.h"
#include "ui/radio_group.h"
#include "storage/test_support.h"
#include "ui/ui_test_support.h"

#include "report_test_support.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <sys/resource.h>

namespace korbal::report_windows {
namespace {

namespace fs = std::filesystem;
using Record = std::map<std::string, std::string>;

enum Order { NomPrenom, CpVilleNom, OrigineNom, OrderQuery };
enum Selection { Toutes, Gratuits, Origine, SelectionQuery };

std::string fileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

//! One line of an export file: the values joined by ";", ended by CR LF.
std::string line(const std::vector<std::string>& values)
{
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i)
        out += (i ? ";" : "") + values[i];
    return out + "\r\n";
}

class ListingTest : public test::WindowTest {
public:
    ListingTest()
    {
        paths::setInstallationRoot(root());
        for (const char* sub : {"EXPORT", "FICBASE", "report"})
            fs::create_directories(root() / sub);
        // The export templates and the report templates, as korbal-setup
        // installs them.
        for (const model::TableDef* table : model::exportTemplates())
            model::createTable(*table, (root() / "FICBASE").string());
        for (const auto& entry : fs::directory_iterator(fs::path(KORBAL_SOURCE_DIR) / "install" / "report"))
            fs::copy_file(entry.path(), root() / "report" / entry.path().filename());
        fs::create_directories(dossier());
        for (const model::TableDef* table : model::dossierTables())
            model::createTable(*table, dossier().string());
        fill();
        for (const model::TableDef* table : model::dossierTables())
            model::buildIndexes(*table, dossier().string());

        data.SetDatabaseName(dossier().string());
        data.OpenTables();
        data.Table5.Append();
        data.Table5.FieldByName("NOCOMPTE").SetAsInteger(1);
        data.Table5.FieldByName("SOCIETEE").SetAsString("LA REVUE DES LECTEURS");
        data.Table5.Post();
        window.SetDataModule(data);
        window.SetDialogs(indexDialog, originDialog, conditionDialog, fileDialog);
        window.RegisterWith(folder);
        folder.SetRepWork(dossier().string());
        fileDialog.DossierName = [] { return std::string("REVUE"); };
    }
    ~ListingTest() override
    {
        data.CloseTables();
        paths::setInstallationRoot(paths::defaultInstallationRoot());
    }

    fs::path root() const { return m_dir.path() / "KORBAL"; }
    fs::path dossier() const { return m_dir.path() / "ABO" / "REVUE"; }
    fs::path exported(const std::string& name) const { return root() / "EXPORT" / name; }

    void add(const char* table, const std::vector<Record>& records) { test::appendRecords(dossier(), table, records); }

    // Seven subscribers: DURAND paid by a third party, BÉRANGER without
    // complement and with a town Windows-1252 cannot hold, DABADIE with a
    // long name, a routing subscriber (ROU), origins on both sides of the
    // range A to C and one with a quote.
    void fill()
    {
        add("ABONNES.DBF",
            {{{"NOABO", "1"}, {"ADR01", "M"}, {"ADR02", "DURAND"}, {"ADR03", "PAUL"}, {"ADR04", "BAT A"},
              {"ADR05", "3 RUE DES LILAS"}, {"ADR07", "75001"}, {"ADR08", "PARIS"}, {"ROUTA", "1"}, {"TABPRIX", "12"},
              {"PRENUSERVI", "100"}, {"NBEXP", "1"}, {"DATE", "20260115"}, {"RELANCE", "2"}, {"ORIGINE", "ABO"},
              {"DERNUSERVI", "120"}, {"EMAIL", "paul@exemple.fr"}, {"HS", "0"}},
             {{"NOABO", "2"}, {"ADR01", "MME"}, {"ADR02", "BÉRANGER"}, {"ADR03", "HÉLÈNE"},
              {"ADR05", "8 AVENUE FOCH"}, {"ADR07", "10100"}, {"ADR08", "BALıKESIR"}, {"ROUTA", "1"},
              {"TABPRIX", "5"}, {"PRENUSERVI", "110"}, {"NBEXP", "2"}, {"RELANCE", "0"}, {"ORIGINE", "BUL"},
              {"DERNUSERVI", "9999"}, {"HS", "99"}},
             {{"NOABO", "3"}, {"ADR02", "CARON"}, {"ORIGINE", "CAR"}, {"TABPRIX", "5"}, {"ROUTA", "0"}},
             {{"NOABO", "4"}, {"ADR01", "STE"}, {"ADR02", "DABADIE"}, {"ADR05", " 1 RUE HAUTE "}, {"ADR07", "33000"},
              {"ADR08", "BORDEAUX"}, {"ORIGINE", "DAB"}, {"TABPRIX", "12"}, {"ROUTA", "1"}},
             {{"NOABO", "5"}, {"ADR02", "ROUTEUR"}, {"ORIGINE", "ROU"}, {"TABPRIX", "5"}, {"ROUTA", "1"}},
             {{"NOABO", "6"}, {"ADR02", "O'NEIL"}, {"ORIGINE", "A'B"}, {"TABPRIX", "12"}, {"ROUTA", "2"}},
             {{"NOABO", "7"}, {"ADR02", "ABEL"}, {"ORIGINE", "ANN"}, {"TABPRIX", "3"}, {"ROUTA", "2"}}});
        // DURAND's second complement comes after his first: the first is his.
        add("ABONCPL.DBF", {{{"NOABO", "1"}, {"TIERSPAYE", "7"}, {"ORG1", "X1"}},
                            {{"NOABO", "4"}, {"TIERSPAYE", "0"}, {"NOMLONG", "ETS DABADIE ET FILS"}},
                            {{"NOABO", "1"}, {"TIERSPAYE", "0"}, {"NOMLONG", "SECOND"}, {"ORG1", "X2"}}});
        // A deleted complement of BÉRANGER's is no complement of his.
        {
            TDbfTable t;
            t.SetDatabaseName(dossier().string());
            t.SetTableName("ABONCPL.DBF");
            t.Open();
            t.Append();
            t.FieldByName("NOABO").SetAsString("2");
            t.FieldByName("TIERSPAYE").SetAsString("7");
            t.FieldByName("NOMLONG").SetAsString("EFFACE");
            t.Post();
            t.Delete();
            t.Close();
        }
        add("TIERS2.DBF", {{{"TNUMERO", "7"}, {"TADR1", "LIBRAIRIE DU CENTRE"}, {"TADR2", "SERVICE ABONNEMENTS"},
                            {"TADR4", "12 PLACE DU MARCHE"}, {"TADR5", "69002"}, {"TADR6", "LYON"}}});
        add("PRIX.DBF", {{{"TABPRIX", "12"}, {"PRIX", "45.5"}, {"NBNUMERO", "11"}, {"PORG", "ABO"},
                          {"COMMENTAIR", "UN AN"}, {"PRIXREVUE", "4.5"}, {"TVA", "2.1"}, {"HS", "1"}},
                         {{"TABPRIX", "5"}, {"PRIX", "0"}, {"NBNUMERO", "11"}, {"COMMENTAIR", "SERVICE"},
                          {"PRIXREVUE", "0"}, {"TVA", "0"}, {"HS", "0"}}});
    }

    void choose(int order, int selection, TLISTING::Output output)
    {
        window.RadioGroup1->setItemIndex(order);
        window.RadioGroup2->setItemIndex(selection);
        window.RadioGroup3->setItemIndex(output);
    }
    void condition(const QString& text, const QString& title = QStringLiteral(" "))
    {
        dialogs->modal([text, title](ui::Form& f) {
            auto& d = static_cast<TSelectionReportQuery&>(f);
            d.Edit1->setText(text);
            d.Edit2->setText(title);
            d.Button1->click();
        });
    }
    void index(const QString& expression)
    {
        dialogs->modal([expression](ui::Form& f) {
            auto& d = static_cast<TIndexReportQuery&>(f);
            d.Edit1->setText(expression);
            d.Button1->click();
        });
    }
    void origins(const QString& from, const QString& to)
    {
        dialogs->modal([from, to](ui::Form& f) {
            auto& d = static_cast<TSelectionReportOrigine&>(f);
            d.Edit1->setText(from);
            d.Edit2->setText(to);
            d.Edit3->setText(QStringLiteral("ORIGINES"));
            d.Button1->click();
        });
    }
    void name(const QString& text)
    {
        dialogs->modal([text](ui::Form& f) {
            auto& d = static_cast<TSelectionReportFichier&>(f);
            d.NomFichier->setText(text);
            d.Button1->click();
        });
    }
    //! The boxes shown (modal windows left out).
    QStringList boxes()
    {
        QStringList out;
        for (const auto& m : dialogs->messages())
            if (m.kind != ui::ScriptedDialogs::Kind::Modal)
                out << m.text;
        return out;
    }
    std::set<std::string> exportFiles() const
    {
        std::set<std::string> out;
        for (const auto& entry : fs::directory_iterator(root() / "EXPORT"))
            out.insert(entry.path().filename().string());
        return out;
    }
    //! The subscriber numbers of a "Fichier Texte" file, in order.
    std::vector<std::string> numbers(const std::string& file) const
    {
        std::vector<std::string> out;
        std::istringstream in(fileBytes(exported(file)));
        std::string text;
        std::getline(in, text); // the header
        while (std::getline(in, text)) {
            std::vector<std::string> values;
            std::istringstream columns(text);
            for (std::string v; std::getline(columns, v, ';');)
                values.push_back(v);
            out.push_back(values.at(13));
        }
        return out;
    }

    test::TempDir m_dir;
    model::TBaseDeDonnes data;
    model::WorkFolder folder;
    TIndexReportQuery indexDialog;
    TSelectionReportOrigine originDialog;
    TSelectionReportQuery conditionDialog;
    TSelectionReportFichier fileDialog;
    TLISTING window;
};

const std::string Created = "Le Fichier a été créé dans le sous répertoire EXPORT";

// The header, every column of a subscriber with price row, complement and
// payer, and of one without complement; accents in Windows-1252, the
// character it lacks replaced and counted.
TEST_F(ListingTest, TextFileHoldsEveryColumnAsStored)
{
    choose(NomPrenom, SelectionQuery, TLISTING::TextFile);
    condition(QStringLiteral("NOABO<=2"));
    name(QStringLiteral("LISTE"));
    window.Button1->click();

    // The columns the layout enumerates: 23 of the subscriber, 8 of his
    // price row, 12 of his complement, 7 of the payer.
    const std::string header = "ADR01;ADR02;ADR03;ADR04;ADR05;ADR06;ADR07;ADR08;ROUTA;TABPRIX;PRENUSERVI;NBEXP;DATE;"
                               "NOABO;RELANCE;ORIGINE;DERNUSERVI;AC;TABPRIX1;TABPRIX2;NUMTD;EMAIL;HS;TABPRIX_1;PRIX;"
                               "NBNUMERO;PORG;COMMENTAIR;PRIXREVUE;TVA;HS_1;NOABO_1;TIERSPAYE;NOMLONG;NOMLONG2;ORG1;"
                               "ORG2;ORG3;ORG4;ORG5;ORG6;ORG7;ORG8;TADR1;TADR2;TADR3;TADR4;TADR5;TADR6;TNUMERO\r\n";
    const std::vector<std::string> beranger{
        "MME", "B\xC9RANGER", "H\xC9L\xC8NE", "", "8 AVENUE FOCH", "", "10100", "BAL?KESIR", "1", "5", "110", "2",
        "", "2", "0", "BUL", "9999", "0", "0", "0", "0", "", "99",
        "5", "0.00", "11", "", "SERVICE", "0.00", "0.00", "0",
        "", "", "", "", "", "", "", "", "", "", "", "",
        "", "", "", "", "", "", ""};
    const std::vector<std::string> durand{
        "M", "DURAND", "PAUL", "BAT A", "3 RUE DES LILAS", "", "75001", "PARIS", "1", "12", "100", "1",
        "20260115", "1", "2", "ABO", "120", "0", "0", "0", "0", "paul@exemple.fr", "0",
        "12", "45.50", "11", "ABO", "UN AN", "4.50", "2.10", "1",
        "1", "7", "", "", "X1", "", "", "", "", "", "", "",
        "LIBRAIRIE DU CENTRE", "SERVICE ABONNEMENTS", "", "12 PLACE DU MARCHE", "69002", "LYON", "7"};
    ASSERT_EQ(beranger.size(), 50u);
    ASSERT_EQ(durand.size(), 50u);
    EXPECT_EQ(fileBytes(exported("LISTE.TXT")), header + line(beranger) + line(durand));
    EXPECT_EQ(boxes(), QStringList{QString::fromStdString(Created + "\n" + query::replacedRemark(1))});
    EXPECT_EQ(exportFiles(), std::set<std::string>{"LISTE.TXT"}) << "no temporary file left";
}

// The reminder file addresses each subscriber to his paying third party
// when he has one, with his own name and address after; without payer the
// long name, else the composed name, with his address trimmed.
TEST_F(ListingTest, ReminderTextAddressesThePayer)
{
    choose(NomPrenom, SelectionQuery, TLISTING::ReminderText);
    condition(QStringLiteral("NOABO<=2 OR NOABO=4"));
    name(QStringLiteral("RELANCE"));
    window.Button1->click();

    const std::string expected =
        "ADR01;ADR04;ADR05;ADR06;ADR07;ADR08;NOABO;PRENUSERVI;DERNUSERVI;TABPRIX;RELANCE;ORIGINE;ADR1;ADR4;ADR5;"
        "ADR6;ADR7;ADR8;ADR11;ADR02;ADR03;EMAIL\r\n" +
        line({"MME B\xC9RANGER H\xC9L\xC8NE", "", "8 AVENUE FOCH", "", "10100", "BAL?KESIR", "2", "110", "9999", "5",
              "0", "BUL", "MME B\xC9RANGER H\xC9L\xC8NE", "", "8 AVENUE FOCH", "", "10100", "BAL?KESIR", "MME",
              "B\xC9RANGER", "H\xC9L\xC8NE", ""}) +
        line({"ETS DABADIE ET FILS", "", "1 RUE HAUTE", "", "33000", "BORDEAUX", "4", "0", "0", "12", "0", "DAB",
              "ETS DABADIE ET FILS", "", " 1 RUE HAUTE", "", "33000", "BORDEAUX", "STE", "DABADIE", "", ""}) +
        line({"LIBRAIRIE DU CENTRE", "SERVICE ABONNEMENTS", "", "12 PLACE DU MARCHE", "69002", "LYON", "1", "100",
              "120", "12", "2", "ABO", "M DURAND PAUL", "BAT A", "3 RUE DES LILAS", "", "75001", "PARIS", "M",
              "DURAND", "PAUL", "paul@exemple.fr"});
    EXPECT_EQ(fileBytes(exported("RELANCE.DOC")), expected);
    EXPECT_EQ(boxes(), QStringList{QString::fromStdString(Created + "\n" + query::replacedRemark(2))});
}

// The two tables: a copy of their template with one record per
// subscriber, every value as text.
TEST_F(ListingTest, SpreadsheetTablesFollowTheirTemplates)
{
    struct Case {
        TLISTING::Output output;
        std::vector<std::map<std::string, std::string>> records;
    };
    const Case cases[] = {
        {TLISTING::SpreadsheetFile,
         {{{"ADR02", "BÉRANGER"}, {"ADR08", "BALıKESIR"}, {"DATE", ""}, {"TABPRIX_1", "5"}, {"NOABO_1", ""},
           {"TADR1", ""}, {"TNUMERO", ""}},
          {{"ADR02", "DURAND"}, {"DATE", "20260115"}, {"PRIX", "45.50"}, {"HS_1", "1"}, {"NOABO_1", "1"},
           {"ORG1", "X1"}, {"TADR1", "LIBRAIRIE DU CENTRE"}, {"TNUMERO", "7"}}}},
        {TLISTING::ReminderSpreadsheet,
         {{{"ADR01", "MME BÉRANGER HÉLÈNE"}, {"ADR08", "BALıKESIR"}, {"ADR1", "MME BÉRANGER HÉLÈNE"},
           {"ADR11", "MME"}},
          {{"ADR01", "LIBRAIRIE DU CENTRE"}, {"ADR04", "SERVICE ABONNEMENTS"}, {"ADR07", "69002"},
           {"ADR08", "LYON"}, {"ADR1", "M DURAND PAUL"}, {"ADR4", "BAT A"}, {"ADR7", "75001"}, {"ADR11", "M"},
           {"ADR02", "DURAND"}, {"EMAIL", "paul@exemple.fr"}, {"DERNUSERVI", "120"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.output));
        const QString file = QStringLiteral("TABLE%1").arg(int(c.output));
        choose(NomPrenom, SelectionQuery, c.output);
        condition(QStringLiteral("NOABO<=2"));
        name(file);
        window.Button1->click();
        TDbfTable t;
        t.SetDatabaseName((root() / "EXPORT").string());
        t.SetTableName((file + QStringLiteral(".XLS")).toStdString());
        t.Open();
        ASSERT_EQ(t.RecordCount(), int(c.records.size()));
        t.First();
        for (const auto& record : c.records) {
            for (const auto& [field, value] : record)
                EXPECT_EQ(t.FieldByName(field).AsString(), value) << field;
            t.Next();
        }
        t.Close();
    }
    EXPECT_EQ(exportFiles(), (std::set<std::string>{"TABLE5.XLS", "TABLE7.XLS"}));
}

// The selections and the orders, read from the subscriber numbers of the
// text file. "Origine" compares the codes as text: A to C holds ABO, ANN,
// A'B and BUL but neither CAR (after C) nor DAB; ROU is never listed.
TEST_F(ListingTest, SelectionsAndOrders)
{
    struct Case {
        const char* trace;
        int order;
        int selection;
        QString from, to; // origin range, or the index expression
        std::vector<std::string> numbers;
    };
    const Case cases[] = {
        {"Toutes Adresses", NomPrenom, Toutes, {}, {}, {"7", "2", "3", "4", "1", "6"}},
        {"Services Gratuits", NomPrenom, Gratuits, {}, {}, {"7", "2"}},
        {"Origine A to C", NomPrenom, Origine, QStringLiteral("A"), QStringLiteral("C"), {"7", "2", "1", "6"}},
        {"a quote in the codes", NomPrenom, Origine, QStringLiteral("A'B"), QStringLiteral("A'B"), {"6"}},
        {"Origine Nom", OrigineNom, Toutes, {}, {}, {"6", "1", "7", "2", "3", "4"}},
        {"Cp Ville Nom", CpVilleNom, Toutes, {}, {}, {"7", "3", "6", "2", "4", "1"}},
        {"an index typed", OrderQuery, Gratuits, QStringLiteral("ORIGINE"), {}, {"7", "2"}},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        choose(c.order, c.selection, TLISTING::TextFile);
        if (c.order == OrderQuery)
            index(c.from);
        if (c.selection == Origine)
            origins(c.from, c.to);
        const std::string file = "SEL" + std::to_string(++run);
        name(QString::fromStdString(file));
        window.Button1->click();
        EXPECT_EQ(numbers(file + ".TXT"), c.numbers);
    }
}

// A name in use is refused and asked again; the first file stays as it was.
TEST_F(ListingTest, TwoRunsUnderOneNameAskAgain)
{
    choose(NomPrenom, Gratuits, TLISTING::TextFile);
    name(QStringLiteral("MEME"));
    window.Button1->click();
    const std::string first = fileBytes(exported("MEME.TXT"));

    choose(NomPrenom, Toutes, TLISTING::TextFile);
    name(QStringLiteral("MEME"));
    name(QStringLiteral("AUTRE"));
    window.Button1->click();
    // BÉRANGER's town holds a character Windows-1252 lacks.
    const QString created = QString::fromStdString(Created + "\n" + query::replacedRemark(1));
    EXPECT_EQ(boxes(), (QStringList{created, QString::fromUtf8(exportmsg::NameUsed), created}));
    EXPECT_EQ(fileBytes(exported("MEME.TXT")), first);
    EXPECT_EQ(numbers("AUTRE.TXT").size(), 6u);
    EXPECT_EQ(exportFiles(), (std::set<std::string>{"AUTRE.TXT", "MEME.TXT"}));
}

// What stops a run: the engine's message (or ours) in an error box, no
// file named, nothing left in the export folder, and the next run works.
TEST_F(ListingTest, FaultsStopTheRunWithNothingWritten)
{
    struct Case {
        const char* trace;
        std::function<void(ListingTest&)> prepare;
        const char* message; // part of the error shown
    };
    const Case cases[] = {
        {"invalid condition",
         [](ListingTest& t) {
             t.choose(NomPrenom, SelectionQuery, TLISTING::TextFile);
             t.condition(QStringLiteral("NOABO <= "));
         },
         ""},
        {"condition on a field that does not exist",
         [](ListingTest& t) {
             t.choose(NomPrenom, SelectionQuery, TLISTING::SpreadsheetFile);
             t.condition(QStringLiteral("ADR99 = 'X'"));
         },
         "ADR99"},
        {"invalid index",
         [](ListingTest& t) {
             t.choose(OrderQuery, Toutes, TLISTING::TextFile);
             t.index(QStringLiteral("ADR02+"));
         },
         ""},
        {"index on a field that does not exist",
         [](ListingTest& t) {
             t.choose(OrderQuery, Toutes, TLISTING::ReminderText);
             t.index(QStringLiteral("NOPE"));
         },
         "NOPE"},
        {"export folder missing",
         [](ListingTest& t) {
             fs::rename(t.root() / "EXPORT", t.root() / "EXPORT.old");
             t.choose(NomPrenom, Toutes, TLISTING::TextFile);
         },
         "Le sous répertoire EXPORT"},
        {"a column missing from the template",
         [](ListingTest& t) {
             model::TableDef def = model::tableDef("ListingExportBase.DBF");
             std::erase_if(def.fields, [](const model::FieldDef& f) { return f.name == "EMAIL"; });
             fs::remove(t.root() / "FICBASE" / "ListingExportBase.DBF");
             model::createTable(def, (t.root() / "FICBASE").string());
             t.choose(NomPrenom, Toutes, TLISTING::SpreadsheetFile);
         },
         "Le modèle ListingExportBase.DBF n'a pas de champ EMAIL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        dialogs->clear();
        c.prepare(*this);
        window.Button1->click();
        const QStringList shown = boxes();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(dialogs->messages().back().kind, ui::ScriptedDialogs::Kind::Error);
        EXPECT_TRUE(shown[0].contains(QString::fromUtf8(c.message))) << shown[0].toStdString();
        if (fs::exists(root() / "EXPORT.old"))
            fs::rename(root() / "EXPORT.old", root() / "EXPORT");
        EXPECT_TRUE(exportFiles().empty());
        EXPECT_FALSE(window.DbfTable1.Active());
    }
    // The window runs again as before.
    dialogs->clear();
    choose(NomPrenom, Gratuits, TLISTING::TextFile);
    name(QStringLiteral("APRES"));
    window.Button1->click();
    EXPECT_EQ(numbers("APRES.TXT"), (std::vector<std::string>{"7", "2"}));
}

// A disk that fills up half-way: the error of the write, no success
// announced, no file left.
TEST_F(ListingTest, ADiskFullLeavesNoFile)
{
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    // Room for the header (of the copied template) and a line or two.
    const std::pair<TLISTING::Output, rlim_t> cases[] = {{TLISTING::TextFile, 600},
                                                         {TLISTING::ReminderSpreadsheet, 1500}};
    for (const auto& [output, room] : cases) {
        SCOPED_TRACE(int(output));
        dialogs->clear();
        choose(NomPrenom, Toutes, output);
        rlimit small = previous;
        small.rlim_cur = room;
        setrlimit(RLIMIT_FSIZE, &small);
        window.Button1->click();
        setrlimit(RLIMIT_FSIZE, &previous);
        ASSERT_EQ(dialogs->messages().size(), 1u);
        EXPECT_EQ(dialogs->messages()[0].kind, ui::ScriptedDialogs::Kind::Error);
        EXPECT_FALSE(dialogs->messages()[0].text.contains(QStringLiteral("Impossible de copier")))
            << "the template was copied: the records failed";
        EXPECT_TRUE(exportFiles().empty());
    }
    std::signal(SIGXFSZ, SIG_DFL);
}

// The printed outputs laid out over the selection, in its order, with the
// title and the magazine; the reminder labels address the payer.
TEST_F(ListingTest, PrintedOutputs)
{
    struct Case {
        TLISTING::Output output;
        QString condition;
        std::vector<std::string> shown;
        std::vector<std::string> hidden;
    };
    const Case cases[] = {
        {TLISTING::Listing, QStringLiteral("ROUTA>0"),
         {"TITRE", "LA REVUE DES LECTEURS", "7 ABEL", "2 MME BÉRANGER HÉLÈNE 8 AVENUE FOCH 10100 BALıKESIR BUL 5 9999",
          "1 M DURAND PAUL BAT A 3 RUE DES LILAS 75001 PARIS ABO 12 120", "6 abonnés"},
         {"CARON"}},
        {TLISTING::LaserLabels, QStringLiteral("NOABO=2"), {"MME BÉRANGER HÉLÈNE", "10100 BALıKESIR"}, {}},
        {TLISTING::InkJetLabels, QStringLiteral("NOABO=1"), {"M DURAND PAUL", "75001 PARIS"}, {}},
        // The reminder labels go to the payer when there is one, else to the
        // subscriber under his long name when he has one.
        {TLISTING::ReminderLabels, QStringLiteral("NOABO=1"),
         {"LIBRAIRIE DU CENTRE", "SERVICE ABONNEMENTS", "12 PLACE DU MARCHE", "LYON", "RELANCE N° 2"},
         {"DURAND", "75001"}},
        {TLISTING::ReminderLabels, QStringLiteral("NOABO=2"), {"MME BÉRANGER HÉLÈNE", "10100 BALıKESIR"},
         {"RELANCE N°", "LIBRAIRIE"}},
        {TLISTING::ReminderLabels, QStringLiteral("NOABO=4"), {"ETS DABADIE ET FILS", "33000 BORDEAUX"},
         {"STE DABADIE", "LIBRAIRIE"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition.toStdString() + " " + std::to_string(int(c.output)));
        choose(NomPrenom, SelectionQuery, c.output);
        condition(c.condition, QStringLiteral("TITRE"));
        const std::string pdf = m_dir.file("sortie.pdf");
        dialogs->modal([this, pdf](ui::Form&) { window.frxReport1.engine().exportPdf(pdf); });
        window.Button1->click();
        std::string printed;
        for (const auto& page : test::pdfPages(pdf))
            for (const std::string& text : page)
                printed += text + "\n";
        for (const std::string& text : c.shown)
            EXPECT_NE(printed.find(text), std::string::npos) << text << " in\n" << printed;
        for (const std::string& text : c.hidden)
            EXPECT_EQ(printed.find(text), std::string::npos) << text << " in\n" << printed;
    }
    EXPECT_FALSE(window.DbfTable1.Active());
}

// "Définir" opens the designer on the chosen template for one run; the
// next "Afficher/Executer" shows the preview again.
TEST_F(ListingTest, DefineOpensTheDesignerOnce)
{
    choose(NomPrenom, Toutes, TLISTING::LaserLabels);
    QString first, second;
    dialogs->modal([&first](ui::Form& f) { first = f.objectName(); });
    window.Button2->click();
    dialogs->modal([&second](ui::Form& f) { second = f.objectName(); });
    window.Button1->click();
    EXPECT_NE(first, second);
    EXPECT_TRUE(first.contains(QStringLiteral("Designer"))) << first.toStdString();
    EXPECT_TRUE(second.contains(QStringLiteral("Preview"))) << second.toStdString();
    EXPECT_EQ(window.frxReport1.engine().fileName(), TLISTING::templatePath(TLISTING::LaserLabels).string());
}

} // namespace
} // namespace korbal::report_windows
