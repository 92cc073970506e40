#include "query/query_form.h"

#include "model/catalogue.h"
#include "query/adhoc_form.h"
#include "query/query_repl.h"
#include "query_fixture.h"
#include "report_windows/selection_report_fichier.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>

#include <fstream>
#include <iterator>

namespace korbal::query {
namespace {

namespace fs = std::filesystem;
using report_windows::TSelectionReportFichier;

std::string fileText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const char* const Created = "Le Fichier a été créé dans le sous répertoire EXPORT";
const char* const NameUsed = "Ce nom de fichier est déjà utilisé !";

constexpr const char* MailingQuery =
    "SELECT A.*, C.NOMLONG, C.NOMLONG2 FROM ABONNES A LEFT JOIN ABONCPL C ON C.NOABO = A.NOABO ORDER BY A.NOABO";

class QueryFormTest : public test::WindowTest {
protected:
    void SetUp() override
    {
        install.add("ABONNES.DBF", {{{"NOABO", "1"}, {"ADR01", "M."}, {"ADR02", "DURAND"}, {"ADR04", "3 RUE; BIS"},
                                     {"ADR07", "13001"}, {"ADR08", "MARSEILLE"}, {"ROUTA", "2"}, {"NBEXP", "1"},
                                     {"DERNUSERVI", "120"}, {"PRENUSERVI", "100"}, {"TABPRIX", "12"},
                                     {"ORIGINE", "ANN"}, {"EMAIL", "d@x.fr"}},
                                    {{"NOABO", "2"}, {"ADR02", "MARTIN"}, {"ADR07", "75005"}, {"ADR08", "PARIS"},
                                     {"ROUTA", "1"}, {"NBEXP", "12"}, {"DERNUSERVI", "9999"}}});
        install.add("ABONCPL.DBF", {{{"NOABO", "2"}, {"NOMLONG", "DUPONT SA"}, {"NOMLONG2", "SERVICE ABONNEMENTS"}}});
        fileDialog.DossierName = [] { return std::string("REVUE"); };
        exports.fileDialog = &fileDialog;
        exports.account = [] { return AccountValues{"128", "LA REVUE", "85"}; };
    }

    QuerySetup setup(const std::string& sql) const
    {
        return {install.dossier().string(), model::dossierIndexFiles(), 850, sql};
    }
    //! A result window run to its end.
    std::unique_ptr<TQueryForm> run(const std::string& sql)
    {
        auto form = std::make_unique<TQueryForm>(QStringLiteral("Essai"), setup(sql), exports);
        form->setAttribute(Qt::WA_DeleteOnClose, false);
        form->Execute();
        EXPECT_TRUE(test::waitFor([&] { return !form->Running(); }));
        return form;
    }
    //! The name dialog answered with `name` and "Ok".
    void nameWith(const QString& name)
    {
        dialogs->modal([name](ui::Form& f) {
            auto& d = static_cast<TSelectionReportFichier&>(f);
            d.NomFichier->setText(name);
            d.Button1->click();
        });
    }

    //! The texts of the boxes shown, in order (the windows shown modally
    //! left out).
    QStringList boxes()
    {
        QStringList texts;
        for (const auto& m : dialogs->messages())
            if (m.kind != ui::ScriptedDialogs::Kind::Modal)
                texts << m.text;
        return texts;
    }

    test::QueryInstallation install;
    TSelectionReportFichier fileDialog;
    ExportContext exports;
};

TEST_F(QueryFormTest, ResultShowsItsRowsCountAndStatus)
{
    auto form = run(MailingQuery);
    EXPECT_TRUE(form->Complete());
    EXPECT_EQ(form->StatusLine->text(), QStringLiteral("Query openned"));
    EXPECT_EQ(form->Label1->text(), QStringLiteral("2"));
    EXPECT_EQ(form->QueryLabel->text().toStdString(), MailingQuery);
    const auto& model = *form->DBGrid1->model();
    ASSERT_EQ(model.rowCount(), 2);
    const int nomlong = form->Rows().ColumnIndex("nomlong");
    ASSERT_GE(nomlong, 0);
    EXPECT_EQ(model.index(1, nomlong).data().toString(), QStringLiteral("DUPONT SA"));
    EXPECT_EQ(model.headerData(nomlong, Qt::Horizontal).toString(), QStringLiteral("NOMLONG"));
    EXPECT_TRUE(form->menuEnabled(QStringLiteral("FichierRoutage1")));

    auto none = run("SELECT NOABO FROM ABONNES WHERE NOABO > 100");
    EXPECT_EQ(none->StatusLine->text(), QStringLiteral("Query openned"));
    EXPECT_EQ(none->Label1->text(), QStringLiteral("0"));
}

TEST_F(QueryFormTest, AnErrorShowsInTheStatusLineAndTheGridStaysEmpty)
{
    auto form = run("SELECT XYZ FROM ABONNES");
    const QString status = form->StatusLine->text();
    EXPECT_TRUE(status.startsWith(QStringLiteral("ESqlError: "))) << status.toStdString();
    EXPECT_TRUE(status.contains(QStringLiteral("XYZ"))) << status.toStdString();
    EXPECT_TRUE(status.endsWith(QLatin1Char('.')));
    EXPECT_EQ(form->DBGrid1->model()->columnCount(), 0);
    EXPECT_FALSE(form->Complete());
    EXPECT_FALSE(form->menuEnabled(QStringLiteral("FichierRoutage1")));
}

// Many subscribers crossed with themselves: a query long enough to be
// stopped, or closed, while it runs.
class LongQueryTest : public QueryFormTest {
protected:
    void SetUp() override
    {
        QueryFormTest::SetUp();
        std::vector<test::QueryInstallation::Record> many;
        for (int i = 10; i < 60; ++i)
            many.push_back({{"NOABO", std::to_string(i)}, {"ADR02", "N" + std::to_string(i)}});
        install.add("ABONNES.DBF", many);
    }
    static constexpr const char* Slow =
        "SELECT COUNT(*) FROM ABONNES A, ABONNES B, ABONNES C, ABONNES D, ABONNES E WHERE A.ADR02 <> E.ADR03";
};

TEST_F(LongQueryTest, StopInterruptsTheQuery)
{
    auto form = std::make_unique<TQueryForm>(QStringLiteral("Long"), setup(Slow), exports);
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    form->Execute();
    EXPECT_TRUE(form->Running());
    EXPECT_TRUE(form->menuEnabled(QStringLiteral("Arreter1")));
    form->menuAction(QStringLiteral("Arreter1"))->trigger();
    ASSERT_TRUE(test::waitFor([&] { return !form->Running(); }));
    EXPECT_EQ(form->StatusLine->text(), QString::fromUtf8("ESqlError: Requête interrompue."));
    EXPECT_FALSE(form->Complete());
}

// Closing the window while its query opens destroys it at once, whatever
// the thread was doing; the program goes on.
TEST_F(LongQueryTest, ClosingDuringTheOpeningIsSafe)
{
    for (int delayMs : {0, 5, 50}) {
        SCOPED_TRACE(delayMs);
        QPointer<TQueryForm> form = new TQueryForm(QStringLiteral("Long"), setup(Slow), exports);
        form->Show();
        form->Execute();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < delayMs)
            QCoreApplication::processEvents();
        form->close();
        ASSERT_TRUE(test::waitFor([&] { return form.isNull(); }));
    }
    // A query run afterwards works as before.
    auto after = run("SELECT NOABO FROM ABONNES WHERE NOABO < 3");
    EXPECT_EQ(after->Label1->text(), QStringLiteral("2"));
}

// The grid shows the first rows while the others are still being read.
TEST_F(LongQueryTest, FirstRowsShowBeforeTheResultIsComplete)
{
    auto form = std::make_unique<TQueryForm>(QStringLiteral("Long"),
                                             setup("SELECT A.NOABO, B.NOABO, C.NOABO FROM ABONNES A, ABONNES B, "
                                                   "ABONNES C"),
                                             exports);
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    form->Execute();
    ASSERT_TRUE(test::waitFor([&] { return form->DBGrid1->model()->rowCount() > 0 || !form->Running(); }));
    EXPECT_TRUE(form->Running()) << "rows shown while the query goes on";
    EXPECT_EQ(form->StatusLine->text(), QStringLiteral("Query openned"));
    EXPECT_FALSE(form->menuEnabled(QStringLiteral("FichierRoutage1"))) << "exports wait for the whole result";
    ASSERT_TRUE(test::waitFor([&] { return !form->Running(); }));
    EXPECT_EQ(form->DBGrid1->model()->rowCount(), 52 * 52 * 52);
    EXPECT_EQ(form->Label1->text(), QString::number(52 * 52 * 52));
}

// Two executions in a row: two windows, two threads, each with its own
// result, neither waiting for the other.
TEST_F(LongQueryTest, TwoExecutionsInQuickSuccession)
{
    const fs::path ini = install.root() / "BKQUERY.INI";
    TAdhocForm adhoc(ini);
    adhoc.RepWork = [this] { return install.dossier().string(); };
    adhoc.Exports = exports;
    adhoc.QueryEdit->setPlainText(QString::fromUtf8(Slow));
    adhoc.ExecuteBtnClick();
    adhoc.QueryName = "Deux";
    adhoc.QueryEdit->setPlainText(QStringLiteral("SELECT NOABO, ADR02\nFROM ABONNES\nWHERE NOABO <= 2"));
    adhoc.ExecuteBtnClick();
    const auto windows = adhoc.ResultWindows();
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0]->caption(), QStringLiteral("Query1"));
    EXPECT_EQ(windows[1]->caption(), QStringLiteral("Deux"));
    ASSERT_TRUE(test::waitFor([&] { return !windows[1]->Running(); }));
    EXPECT_EQ(windows[1]->Label1->text(), QStringLiteral("2"));
    EXPECT_EQ(windows[1]->Rows().Value(1, 1), "MARTIN");
    EXPECT_TRUE(windows[0]->Running()) << "the long one is still at work";
    windows[0]->Stop();
    ASSERT_TRUE(test::waitFor([&] { return !windows[0]->Running(); }));
    EXPECT_EQ(windows[1]->Label1->text(), QStringLiteral("2"));
}

TEST_F(QueryFormTest, SerieTextIsNamedAndAUsedNameAskedAgain)
{
    std::ofstream(install.exportFile("PRIS.TXT")) << "someone else's";
    auto form = run(MailingQuery);
    nameWith(QStringLiteral("pris"));
    nameWith(QStringLiteral("ROUTAGE1"));
    form->menuAction(QStringLiteral("FichierSerieText1"))->trigger();
    EXPECT_EQ(boxes(), (QStringList{QString::fromUtf8(NameUsed), QString::fromUtf8(Created)}));
    EXPECT_EQ(fileText(install.exportFile("PRIS.TXT")), "someone else's");
    EXPECT_FALSE(fs::exists(install.exportFile("TEMP.TXT")));
    const std::string text = fileText(install.exportFile("ROUTAGE1.TXT"));
    const std::string tail = fitted("128", 32) + fitted("LA REVUE", 32) + fitted("85", 10);
    EXPECT_EQ(text, fitted("", 32) + fitted("M. DURAND", 32) + fitted("3 RUE; BIS", 32) + fitted("", 64) +
                        fitted("13001MARSEILLE", 32) + fitted("1", 12) + fitted("120", 32) + tail + "A  1 \r\n" +
                        fitted("DUPONT SA", 32) + fitted("SERVICE ABONNEMENTS", 32) + fitted("", 96) +
                        fitted("75005PARIS", 32) + fitted("2", 12) + fitted("9999", 32) + tail + "   12\r\n");
}

TEST_F(QueryFormTest, SerieExcelFillsTheRoutageTable)
{
    auto form = run(MailingQuery);
    nameWith(QStringLiteral("Envoi"));
    form->menuAction(QStringLiteral("FichierSerieExcel1"))->trigger();
    EXPECT_EQ(boxes(), QStringList{QString::fromUtf8(Created)});
    EXPECT_FALSE(fs::exists(install.exportFile("ROUTAGE.DBF")));
    TDbfTable table;
    table.SetDatabaseName((install.root() / "EXPORT").string());
    table.SetTableName("Envoi.XLS");
    table.Open();
    ASSERT_EQ(table.RecordCount(), 2);
    table.Last();
    const std::map<std::string, std::string> expected{
        {"NOMC", "DUPONT SA"}, {"NOM", "SERVICE ABONNEMENTS"}, {"SOCIETE", "SERVICE ABONNEMENTS"}, {"ADR1", ""},
        {"CP", "75005"},       {"VILLE", "PARIS"},             {"NO_CLIENT", "2"},    {"SELE1", "9999"},
        {"SELE2", "128"},      {"SELE3", "LA REVUE"},          {"POIDS", "85"},       {"MODE_ENVOI", ""},
        {"NBR_EX", "12"}};
    for (const auto& [field, value] : expected)
        EXPECT_EQ(table.FieldByName(field).AsString(), value) << field;
    table.First();
    EXPECT_EQ(table.FieldByName("MODE_ENVOI").AsString(), "A");
    EXPECT_EQ(table.FieldByName("NOMC").AsString(), "");
    EXPECT_EQ(table.FieldByName("NOM").AsString(), "M. DURAND");
}

TEST_F(QueryFormTest, SauvegardeCopiesTheResultUnderTheNameFirstAsked)
{
    auto form = run("SELECT NOABO, ADR02 FROM ABONNES ORDER BY NOABO");
    std::ofstream(install.exportFile("COPIE.XLS")) << "taken";
    nameWith(QStringLiteral("Copie"));
    nameWith(QStringLiteral("Copie2"));
    form->menuAction(QStringLiteral("Sauvegarde1"))->trigger();
    EXPECT_EQ(boxes(), (QStringList{QString::fromUtf8(NameUsed), QString::fromUtf8(Created)}));
    EXPECT_FALSE(fs::exists(install.exportFile("Copie2.DBF")));
    TDbfTable table;
    table.SetDatabaseName((install.root() / "EXPORT").string());
    table.SetTableName("Copie2.XLS");
    table.Open();
    ASSERT_EQ(table.RecordCount(), 2);
    table.Last();
    EXPECT_EQ(table.FieldByName("ADR02").AsString(), "MARTIN");
}

TEST_F(QueryFormTest, SeparatedTextKeepsASemicolonInsideAValue)
{
    auto form = run("SELECT A.*, C.NOMLONG, T.TADR1, T.TADR2, T.TADR3, T.TADR4, T.TADR5, T.TADR6 FROM ABONNES A "
                    "LEFT JOIN ABONCPL C ON C.NOABO = A.NOABO LEFT JOIN TIERS2 T ON T.TNUMERO = C.TIERSPAYE "
                    "WHERE A.NOABO = 1");
    nameWith(QStringLiteral("Relance"));
    form->menuAction(QStringLiteral("TexteSeparateur1"))->trigger();
    EXPECT_EQ(fileText(install.exportFile("Relance.DOC")),
              std::string(SeparatedHeader) +
                  "\r\nM. DURAND;3 RUE; BIS;;;13001;MARSEILLE;1;100;120;12;0;ANN;M. DURAND;3 RUE; BIS;;;13001;"
                  "MARSEILLE;M.;DURAND;;d@x.fr\r\n");
}

// A field the result lacks stops the export before any name is asked:
// nothing is written, nothing announced.
TEST_F(QueryFormTest, AMissingFieldStopsTheExportBeforeAnyFile)
{
    auto form = run("SELECT NOABO, ADR01, ADR02 FROM ABONNES");
    for (const char* item : {"FichierSerieText1", "FichierSerieExcel1", "TexteSeparateur1"}) {
        SCOPED_TRACE(item);
        dialogs->clear();
        form->menuAction(QString::fromUtf8(item))->trigger();
        ASSERT_EQ(boxes().size(), 1);
        EXPECT_TRUE(boxes().front().contains(QStringLiteral("ROUTA")) ||
                    boxes().front().contains(QStringLiteral("NOMLONG")))
            << boxes().front().toStdString();
        EXPECT_EQ(dialogs->messages().front().kind, ui::ScriptedDialogs::Kind::Error);
    }
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(install.root() / "EXPORT"))
        ++files;
    EXPECT_EQ(files, 0);
}

// A move that fails, or an export folder that is missing, is reported and
// nothing is announced as created.
TEST_F(QueryFormTest, FailuresAreReportedAndNeverAnnouncedAsSuccess)
{
    auto form = run(MailingQuery);
    dialogs->modal([this](ui::Form& f) {
        // Another program takes the written file away meanwhile.
        fs::remove(install.exportFile("TEMP.TXT"));
        auto& d = static_cast<TSelectionReportFichier&>(f);
        d.NomFichier->setText(QStringLiteral("perdu"));
        d.Button1->click();
    });
    form->menuAction(QStringLiteral("FichierSerieText1"))->trigger();
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_EQ(dialogs->messages().back().kind, ui::ScriptedDialogs::Kind::Error);
    EXPECT_TRUE(boxes().front().contains(QStringLiteral("perdu.TXT"))) << boxes().front().toStdString();
    EXPECT_FALSE(fs::exists(install.exportFile("perdu.TXT")));

    dialogs->clear();
    fs::remove_all(install.root() / "EXPORT");
    for (const auto& [item, file] : {std::pair{"FichierSerieText1", "TEMP.TXT"}, {"FichierSerieExcel1", "ROUTAGE.DBF"}}) {
        SCOPED_TRACE(item);
        dialogs->clear();
        form->menuAction(QString::fromUtf8(item))->trigger();
        ASSERT_EQ(boxes().size(), 1);
        EXPECT_EQ(dialogs->messages().back().kind, ui::ScriptedDialogs::Kind::Error);
        EXPECT_TRUE(boxes().front().startsWith(QString::fromUtf8("Impossible d'écrire le fichier")))
            << boxes().front().toStdString();
        EXPECT_TRUE(boxes().front().contains(QString::fromUtf8(file))) << boxes().front().toStdString();
    }
}

TEST_F(QueryFormTest, FileNameDialogProposesTheDossierThenTheLastNameAndRefusesPaths)
{
    auto form = run(MailingQuery);
    dialogs->modal([](ui::Form& f) {
        auto& d = static_cast<TSelectionReportFichier&>(f);
        EXPECT_EQ(d.NomFichier->text(), QStringLiteral("REVUE"));
        d.NomFichier->setText(QStringLiteral("../dehors"));
        d.Button1->click();
    });
    dialogs->modal([](ui::Form& f) {
        auto& d = static_cast<TSelectionReportFichier&>(f);
        EXPECT_EQ(d.NomFichier->text(), QStringLiteral("../dehors")) << "the last text typed";
        d.NomFichier->setText(QStringLiteral("dedans"));
        d.Button1->click();
    });
    form->menuAction(QStringLiteral("FichierSerieText1"))->trigger();
    ASSERT_EQ(boxes().size(), 2);
    EXPECT_TRUE(boxes().front().contains(QStringLiteral("../dehors")));
    EXPECT_TRUE(fs::exists(install.exportFile("dedans.TXT")));
    EXPECT_FALSE(fs::exists(install.root() / "dehors.TXT"));

    // Closing the dialog without "Ok" gives the export up; the written
    // file stays under its temporary name.
    dialogs->clear();
    dialogs->modal([](ui::Form&) {});
    form->menuAction(QStringLiteral("FichierSerieText1"))->trigger();
    EXPECT_TRUE(boxes().isEmpty());
    EXPECT_TRUE(fs::exists(install.exportFile("TEMP.TXT")));
}

TEST_F(QueryFormTest, UpdateWindowRunsItsTextAndTellsTheRowsChanged)
{
    TQueryRepl repl;
    repl.RepWork = [this] { return install.dossier().string(); };
    EXPECT_EQ(repl.Memo1->toPlainText(),
              QStringLiteral("Update abonnes set dernuservi = dernuservi +1 where routa>9"));
    repl.Memo1->setPlainText(QStringLiteral("UPDATE ABONNES SET DERNUSERVI = DERNUSERVI + 1 WHERE ROUTA > 1;\n"
                                            "UPDATE ABONNES SET NBEXP = 3 WHERE NOABO = 1"));
    repl.Button1->click();
    EXPECT_EQ(repl.panelText(0), QString::fromUtf8("Lignes modifiées : 2"));
    auto after = run("SELECT DERNUSERVI, NBEXP FROM ABONNES ORDER BY NOABO");
    EXPECT_EQ(after->Rows().Value(0, 0), "121");
    EXPECT_EQ(after->Rows().Value(0, 1), "3");
    EXPECT_EQ(after->Rows().Value(1, 0), "9999");

    repl.Memo1->setPlainText(QStringLiteral("UPDATE NULLEPART SET X = 1"));
    repl.Button1->click();
    ASSERT_EQ(dialogs->messages().size(), 1u);
    EXPECT_EQ(dialogs->messages().front().kind, ui::ScriptedDialogs::Kind::Error);
    EXPECT_TRUE(repl.panelText(0).isEmpty()) << "no count after a failure";
}

} // namespace
} // namespace korbal::query
