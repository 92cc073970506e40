// The order labels window on a korbal-setup installation: the selection of
// one deposit printed as labels, listing or spreadsheet file, and the
// dispatch dating when the window closes.

#include "labels_test_support.h"

#include "model/catalogue.h"
#include "report_windows/order_labels.h"
#include "report_windows/report_designer.h"
#include "report_windows/report_preview.h"
#include "report_windows/selection_report_fichier.h"
#include "storage/dbf_date.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <fstream>
#include <set>
#include <sstream>

namespace korbal::test {
namespace {

namespace fs = std::filesystem;
using report_windows::TRapportEtiquettes;
namespace labelstext = report_windows::labelstext;

std::string fileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string joined(const std::vector<std::vector<std::string>>& pages)
{
    std::string text;
    for (const auto& page : pages)
        for (const std::string& line : page)
            text += line + "\n";
    return text;
}

int occurrences(const std::string& text, const std::string& word)
{
    int n = 0;
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size()))
        ++n;
    return n;
}

class OrderLabelsTest : public WindowTest {
protected:
    OrderLabelsTest() : m_dossier(labelDossier())
    {
        m_state.SVGNOCOMPTE = "1";
        m_state.SVGNODEPOT = "5";
        window.RegisterWith(m_folder);
        window.SetEntryState(m_state);
        window.SetFileDialog(m_fileDialog);
        m_folder.SetRepWork(m_dossier.string());
    }
    ~OrderLabelsTest() override
    {
        window.OnClose = nullptr;
        window.hide();
        std::error_code ec;
        for (const char* name : {"TEMP.DBF", "ETQ.XLS", "ETQ2.XLS"})
            fs::remove(report_windows::exportFolder() / name, ec);
    }

    void choose(QRadioButton* output) { output->setChecked(true); }
    //! Presses `button`; the preview that comes is written to a PDF file,
    //! whose text is returned.
    std::string printed(QPushButton* button)
    {
        const std::string pdf = (m_dossier / "sortie.pdf").string();
        dialogs->fileName(QString::fromStdString(pdf));
        dialogs->modal([](ui::Form& form) {
            auto& preview = dynamic_cast<reportwin::ReportPreview&>(form);
            preview.findChild<QAction*>("ExportPdf")->trigger();
        });
        button->click();
        return joined(pdfPages(pdf));
    }
    //! Closes the window answering the dating question.
    void closeAnswering(ui::Answer answer)
    {
        window.Show();
        dialogs->answer(answer);
        window.close();
    }
    //! The file name dialog: `name` typed, then "Ok".
    void nameTyped(const QString& name)
    {
        dialogs->modal([name](ui::Form& form) {
            auto& dialog = static_cast<report_windows::TSelectionReportFichier&>(form);
            dialog.NomFichier->setText(name);
            dialog.Button1->click();
        });
    }

    //! Every file of the dossier with its bytes.
    std::map<std::string, std::string> dossierFiles() const
    {
        std::map<std::string, std::string> files;
        for (const fs::directory_entry& e : fs::directory_iterator(m_dossier))
            files[e.path().filename().string()] = fileBytes(e.path());
        return files;
    }

    fs::path m_dossier;
    entry::EntryState m_state;
    model::WorkFolder m_folder;
    report_windows::TSelectionReportFichier m_fileDialog;
    TRapportEtiquettes window;
};

// Every printed output holds one entry per labelled order line of the
// deposit: the long name of a complement in place of the name, a
// subscriber without complement under his name, never a product whose
// labels are off, nothing of another deposit or account.
TEST_F(OrderLabelsTest, EveryOutputHoldsTheLabelledLinesOfTheDeposit)
{
    struct Case {
        QRadioButton* output;
        const char* count; // what the output says of the number of labels, if anything
    };
    for (const Case& c : {Case{window.RadioButton1, nullptr}, Case{window.RadioButton2, nullptr},
                          Case{window.RadioButton4, "Total des étiquettes : 4"}}) {
        SCOPED_TRACE(c.output->text().toStdString());
        choose(c.output);
        const std::string text = printed(window.Button2);
        EXPECT_EQ(occurrences(text, "JARDINS DE FRANCE SARL"), 2) << text;
        EXPECT_EQ(occurrences(text, "MARTIN"), 2) << text;
        EXPECT_EQ(occurrences(text, "DURAND"), 0) << "the long name replaces the name\n" << text;
        EXPECT_EQ(occurrences(text, "FRAIS DE PORT"), 0) << text;
        EXPECT_EQ(occurrences(text, "PETIT"), 0) << "another deposit\n" << text;
        EXPECT_EQ(occurrences(text, "BERNARD"), 0) << "another account\n" << text;
        if (c.count)
            EXPECT_NE(text.find(c.count), std::string::npos) << text;
        else
            EXPECT_EQ(occurrences(text, "REVUE DES JARDINS"), 3) << text;
    }
}

// A label: name, address lines, postal code and town, the product and issue
// in small print, each inside the label's cell.
TEST_F(OrderLabelsTest, LabelLinesStayInsideTheirCell)
{
    choose(window.RadioButton1);
    const std::string pdf = (m_dossier / "sortie.pdf").string();
    dialogs->fileName(QString::fromStdString(pdf));
    dialogs->modal([](ui::Form& form) {
        dynamic_cast<reportwin::ReportPreview&>(form).findChild<QAction*>("ExportPdf")->trigger();
    });
    window.Button2->click();
    const auto pages = pdfPages(pdf);
    ASSERT_EQ(pages.size(), 1u);
    const std::vector<std::string> firstLabel = {"JARDINS DE FRANCE SARL", "BAT C", "3 RUE DES LILAS", "75001 PARIS"};
    for (std::size_t i = 0; i < firstLabel.size(); ++i)
        EXPECT_EQ(pages[0][i].substr(0, firstLabel[i].size()), firstLabel[i]) << pages[0][i];
    // Labels of 70 x 37.125 mm, three across: four labels fill the first
    // row and begin the second.
    std::set<std::pair<int, int>> cells;
    for (const PdfWord& w : pdfWords(pdf)) {
        const int column = int(w.xMin / points(70));
        const int row = int(w.yMin / points(37.125));
        cells.insert({row, column});
        EXPECT_LE(w.xMax, points(70) * (column + 1)) << w.text;
        EXPECT_LE(w.yMax, points(37.125) * (row + 1)) << w.text;
    }
    EXPECT_EQ(cells, (std::set<std::pair<int, int>>{{0, 0}, {0, 1}, {0, 2}, {1, 0}}));
}

TEST_F(OrderLabelsTest, ClosingDatesTheUndispatchedOrdersOfTheDepositOnYesOnly)
{
    const auto before = dossierFiles();
    closeAnswering(ui::Answer::No);
    EXPECT_EQ(dossierFiles(), before) << "No changes nothing";
    EXPECT_EQ(dialogs->texts(), QStringList{QString::fromUtf8(labelstext::DatingQuestion)});

    // The intermediate edition leaves out the order already dispatched.
    choose(window.RadioButton4);
    EXPECT_NE(printed(window.Button5).find("Total des étiquettes : 3"), std::string::npos);

    closeAnswering(ui::Answer::Yes);
    const std::string today = *dbfdate::formatYmd(dbfdate::today());
    const std::map<std::string, std::string> expected = {
        {"1", today}, {"2", today}, {"3", "20260102"}, {"4", ""}, {"5", ""}};
    EXPECT_EQ(dispatchDates(m_dossier), expected);

    EXPECT_NE(printed(window.Button5).find("Total des étiquettes : 0"), std::string::npos);
    EXPECT_NE(printed(window.Button2).find("Total des étiquettes : 4"), std::string::npos);
}

// An order another workstation is editing is left undated and named; the
// others are dated all the same, and the next closing dates it.
TEST_F(OrderLabelsTest, AnOrderHeldElsewhereIsNamedAndDatedNextTime)
{
    const std::string today = *dbfdate::formatYmd(dbfdate::today());
    {
        TDbfTable other;
        other.SetDatabaseName(m_dossier.string());
        other.SetTableName("ENTETE.DBF");
        other.SetIndexFiles(model::componentDef("Table2").indexFiles);
        other.Open();
        ASSERT_TRUE(other.Locate("NO_CDE", {FieldValue::Number(2)}));
        other.Edit();
        closeAnswering(ui::Answer::Yes);
        other.Cancel();
    }
    EXPECT_EQ(dialogs->texts().last(), QString::fromUtf8(labelstext::NotDated).arg(QStringLiteral("2")));
    EXPECT_EQ(dispatchDates(m_dossier).at("1"), today);
    EXPECT_EQ(dispatchDates(m_dossier).at("2"), "");

    closeAnswering(ui::Answer::Yes);
    EXPECT_EQ(dispatchDates(m_dossier).at("2"), today);
    EXPECT_EQ(dialogs->texts().last(), QString::fromUtf8(labelstext::DatingQuestion));
}

// Without an account or a deposit the buttons say so and the closing asks
// nothing (there is nothing to date).
TEST_F(OrderLabelsTest, WithoutAccountTheOperatorIsTold)
{
    struct Case {
        const char* compte;
        const char* depot;
    };
    for (const Case& c : {Case{"", "5"}, Case{"1", ""}, Case{"1 or 1=1", "5"}}) {
        SCOPED_TRACE(std::string(c.compte) + "/" + c.depot);
        dialogs->clear();
        m_state.SVGNOCOMPTE = c.compte;
        m_state.SVGNODEPOT = c.depot;
        for (QPushButton* b : {window.Button1, window.Button2, window.Button5})
            b->click();
        window.Show();
        window.close(); // no question: a box would be an unscripted one, shown as an error
        EXPECT_EQ(dialogs->texts(), QStringList(3, QString::fromUtf8(labelstext::NoAccount)));
        EXPECT_FALSE(window.Query3.Active());
    }
}

// PREPARATION: the designer on the chosen output's shipped template, over
// the selection.
TEST_F(OrderLabelsTest, PreparationDesignsTheChosenTemplate)
{
    struct Case {
        QRadioButton* output;
        const char* file;
    };
    for (const Case& c : {Case{window.RadioButton1, report_windows::InkJetLabelsTemplate},
                          Case{window.RadioButton2, report_windows::LaserLabelsTemplate},
                          Case{window.RadioButton4, report_windows::LabelListingTemplate}}) {
        SCOPED_TRACE(c.file);
        choose(c.output);
        dialogs->modal([&](ui::Form& form) {
            auto& designer = dynamic_cast<reportwin::ReportDesigner&>(form);
            ASSERT_TRUE(designer.reportTemplate().masterData);
            EXPECT_EQ(designer.reportTemplate().masterData->dataSet, "EditionCommandes");
        });
        window.Button1->click();
        EXPECT_EQ(fs::path(window.frxReport1.engine().fileName()).filename(), fs::u8path(c.file));
        EXPECT_EQ(window.Query3.RecordCount(), 4);
    }
    // Another dossier opened while the selection is open takes it along.
    const fs::path other = labelDossier();
    EXPECT_NO_THROW(m_folder.SetRepWork(other.string()));
    EXPECT_FALSE(window.Query3.Active());
    EXPECT_EQ(window.Query3.DatabaseName(), other.string());
}

// "Fichier Excel": PREPARATION opens the selection and nothing else;
// EDITION writes it as a dBase table under the name asked, with the
// extension XLS, asking again for a name in use.
TEST_F(OrderLabelsTest, SpreadsheetFileHoldsTheRowsUnderANewName)
{
    choose(window.RadioButton3);
    window.Button1->click();
    EXPECT_TRUE(window.Query3.Active());
    EXPECT_EQ(window.Query3.RecordCount(), 4);
    EXPECT_TRUE(dialogs->messages().empty());

    nameTyped(QStringLiteral("ETQ"));
    window.Button2->click();
    nameTyped(QStringLiteral("ETQ"));
    nameTyped(QStringLiteral("ETQ2"));
    window.Button2->click();
    const QString created = QString::fromUtf8(report_windows::exportmsg::Created);
    const QString used = QString::fromUtf8(report_windows::exportmsg::NameUsed);
    QStringList shown;
    for (const auto& m : dialogs->messages())
        if (m.kind == ui::ScriptedDialogs::Kind::Inform)
            shown << m.text;
    EXPECT_EQ(shown, (QStringList{created, used, created}));

    const fs::path folder = report_windows::exportFolder();
    EXPECT_FALSE(fs::exists(folder / "TEMP.DBF"));
    for (const char* name : {"ETQ.XLS", "ETQ2.XLS"}) {
        SCOPED_TRACE(name);
        TDbfTable xls;
        xls.SetDatabaseName(folder.string());
        xls.SetTableName(name);
        xls.Open();
        std::multiset<std::string> rows;
        for (xls.First(); !xls.Eof(); xls.Next())
            rows.insert(xls.FieldByName("REFERE").AsString() + " " + xls.FieldByName("NUMERO").AsString() + " " +
                        xls.FieldByName("ADR02").AsString() + " " + xls.FieldByName("NOMLONG").AsString());
        EXPECT_EQ(rows, (std::multiset<std::string>{"00010001 12 DURAND JARDINS DE FRANCE SARL",
                                                    "00010001 11 DURAND JARDINS DE FRANCE SARL",
                                                    "00010001 12 MARTIN ", "00010003 HS1 MARTIN "}));
    }
}

// A spreadsheet file that cannot take its name is not announced as made:
// the operator is told why, and TEMP.DBF stays where it was written.
TEST_F(OrderLabelsTest, AFailedNamingSaysSoAndKeepsTheWrittenFile)
{
    choose(window.RadioButton3);
    nameTyped(QString(300, QLatin1Char('E')));
    window.Button2->click();
    ASSERT_EQ(dialogs->messages().size(), 2u);
    const auto& shown = dialogs->messages().back();
    EXPECT_EQ(shown.kind, ui::ScriptedDialogs::Kind::Error);
    EXPECT_TRUE(shown.text.contains(QStringLiteral("TEMP.DBF"))) << shown.text.toStdString();
    EXPECT_TRUE(fs::exists(report_windows::exportFolder() / "TEMP.DBF"));
}

} // namespace
} // namespace korbal::test
