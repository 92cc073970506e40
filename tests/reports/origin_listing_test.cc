// The origin range dialog, the origin listing and the forwarding listing
// on a small dossier: what they list, in which order, and how the printed
// codes move to their done zones.

#include "report_windows/listing_origine.h"
#include "report_windows/listing_reexpedition.h"
#include "report_windows/report_preview.h"
#include "report_windows/selection_report_origine.h"

#include "dossier_builder.h"
#include "model/data_module.h"
#include "report_test_support.h"
#include "storage/dbf_handler.h"
#include "storage/dbf_table.h"
#include "storage/lock_test_support.h"
#include "storage/paths.h"
#include "ui/edits.h"
#include "ui/radio_group.h"
#include "ui/ui_test_support.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>

namespace korbal::report_windows {
namespace {

class SelectionReportOrigineTest : public test::WindowTest {
protected:
    //! Answers the dialog by typing into its boxes (empty: left as it is)
    //! and pressing "Ok".
    void typeAndOk(const QString& from, const QString& to, const QString& title)
    {
        dialogs->modal([=](ui::Form& f) {
            auto& d = static_cast<TSelectionReportOrigine&>(f);
            EXPECT_EQ(QApplication::focusWidget(), d.Edit1);
            const std::pair<ui::Edit*, QString> typed[] = {{d.Edit1, from}, {d.Edit2, to}, {d.Edit3, title}};
            for (const auto& [edit, text] : typed) {
                if (text.isEmpty())
                    continue;
                edit->clear();
                test::typeText(edit, text);
            }
            d.Button1->click();
        });
    }
    TSelectionReportOrigine dialog;
};

TEST_F(SelectionReportOrigineTest, OkHandsOverUpperCaseCodesAndKeepsTheTexts)
{
    typeAndOk(QStringLiteral("abcd"), QStringLiteral("b'"), QStringLiteral("Cadeaux de juin"));
    const auto range = dialog.Ask();
    ASSERT_TRUE(range);
    EXPECT_EQ(range->ReportOrigine1, "ABC");
    EXPECT_EQ(range->ReportOrigine2, "B'");
    EXPECT_EQ(range->title, "CADEAUX DE JUIN");

    // The next use shows the texts again; "Ok" alone hands them over again.
    dialogs->modal([](ui::Form& f) {
        auto& d = static_cast<TSelectionReportOrigine&>(f);
        EXPECT_EQ(d.Edit1->text(), QStringLiteral("ABC"));
        EXPECT_EQ(d.Edit3->text(), QStringLiteral("CADEAUX DE JUIN"));
        d.Button1->click();
    });
    EXPECT_EQ(dialog.Ask()->ReportOrigine2, "B'");

    // Closed without "Ok": nothing handed over, the last range stays.
    dialogs->modal([](ui::Form& f) {
        static_cast<TSelectionReportOrigine&>(f).Edit1->setText(QStringLiteral("ZZZ"));
    });
    EXPECT_FALSE(dialog.Ask());
    EXPECT_EQ(dialog.LastRange().ReportOrigine1, "ABC");
}

// The filter is read by the table engine: whatever the codes hold, the
// subscribers selected are those whose origin lies in the range.
TEST(OriginFilterTest, SelectsTheOriginsOfTheRangeWhateverTheCodesHold)
{
    test::TempDir dir;
    const std::vector<std::string> origins = {"ABO", "A'B", "A\"B", "A]B", "'\"]", "BUL", "CAR", "'", "\"A"};
    std::vector<std::vector<std::string>> rows;
    for (std::size_t i = 0; i < origins.size(); ++i)
        rows.push_back({std::to_string(i + 1), origins[i]});
    test::makeTable(dir.file("ABONNES.DBF"), "NOABO:N:6,ORIGINE:C:3", rows);

    struct Case {
        std::string from, to;
        std::vector<std::string> selected;
    };
    const Case cases[] = {
        {"A", "C", {"ABO", "A'B", "A\"B", "A]B", "BUL"}},
        {"A'B", "A'B", {"A'B"}},
        {"A\"B", "A]B", {"A\"B", "A]B"}},
        {"'\"]", "'\"]", {"'\"]"}},
        {"'", "'\"]", {"'\"]", "'"}},
        {"\"", "\"B", {"\"A"}},
    };
    for (const auto& c : cases) {
        const std::string filter = originFilter(OriginRange{c.from, c.to, {}});
        SCOPED_TRACE(filter);
        TDbfTable table;
        table.SetDatabaseName(dir.path().string());
        table.SetTableName("ABONNES.DBF");
        table.SetFilter(filter);
        table.SetFiltered(true);
        table.Open();
        std::vector<std::string> selected;
        for (table.First(); !table.Eof(); table.Next())
            selected.push_back(table.FieldByName("ORIGINE").AsString());
        EXPECT_EQ(selected, c.selected);
    }
    EXPECT_EQ(originFilter(OriginRange{"A", "B", {}}), "Origine>='A' AND Origine<='B'");
}

namespace fs = std::filesystem;
using ui::Answer;

const std::vector<std::string> ComplementFields = {"NOABO", "ORG1", "ORG2", "ORG3", "ORG4",
                                                   "ORG5", "ORG6", "ORG7", "ORG8"};

//! A dossier open in a data module under an installation of the test's own
//! holding the shipped report templates. Subscribers and their complements:
//!   1 DUPONT  75001  ORG2 ABO, ORG3 CAR, ORG7 OLD
//!   2 ALLARD  13002  ORG1 BUL
//!   3 MARTIN  69001  no complement (origin ABO)
//!   4 BERNARD 13001  ORG1 AZZ, ORG4 250, ORG8 111
//!   5 CLEMENT 75002  ORG1 A'B
//!   6 DURAND  75003  ORG3 ZZZ, ORG5 DON
class OriginListingTest : public test::WindowTest {
protected:
    void SetUp() override
    {
        paths::setInstallationRoot(m_root.path());
        fs::create_directories(m_root.path() / "report");
        for (const auto& entry : fs::directory_iterator(fs::path(KORBAL_SOURCE_DIR) / "install" / "report"))
            fs::copy_file(entry.path(), m_root.path() / "report" / entry.path().filename());
        dossier.add("DESCPT.DBF", {{"NOCOMPTE", "1"}, {"SOCIETEE", "LA GAZETTE"}, {"NOREV", "120"}});
        const test::Values subscribers[] = {
            {{"NOABO", "1"}, {"ADR02", "DUPONT"}, {"ADR03", "JEAN"}, {"ADR07", "75001"}, {"ADR08", "PARIS"}},
            {{"NOABO", "2"}, {"ADR02", "ALLARD"}, {"ADR03", "LUC"}, {"ADR07", "13002"}, {"ADR08", "MARSEILLE"}},
            {{"NOABO", "3"}, {"ADR02", "MARTIN"}, {"ADR03", "PAUL"}, {"ADR07", "69001"}, {"ORIGINE", "ABO"}},
            {{"NOABO", "4"}, {"ADR02", "BERNARD"}, {"ADR03", "ANNE"}, {"ADR07", "13001"}, {"ADR08", "MARSEILLE"}},
            {{"NOABO", "5"}, {"ADR02", "CLEMENT"}, {"ADR03", "EVE"}, {"ADR07", "75002"}, {"ADR08", "PARIS"}},
            {{"NOABO", "6"}, {"ADR02", "DURAND"}, {"ADR03", "MARC"}, {"ADR07", "75003"}, {"ADR08", "PARIS"}},
        };
        for (const auto& s : subscribers)
            dossier.add("ABONNES.DBF", s);
        dossier.add("ABONCPL.DBF", {{"NOABO", "1"}, {"ORG2", "ABO"}, {"ORG3", "CAR"}, {"ORG7", "OLD"}});
        dossier.add("ABONCPL.DBF", {{"NOABO", "2"}, {"ORG1", "BUL"}});
        dossier.add("ABONCPL.DBF", {{"NOABO", "4"}, {"ORG1", "AZZ"}, {"ORG4", "250"}, {"ORG8", "111"}});
        dossier.add("ABONCPL.DBF", {{"NOABO", "5"}, {"ORG1", "A'B"}});
        dossier.add("ABONCPL.DBF", {{"NOABO", "6"}, {"ORG3", "ZZZ"}, {"ORG5", "DON"}});
        dossier.buildIndexes();
        fs::copy_file(dossier.file("ABONCPL.DBF"), m_root.file("ABONCPL.DBF"));
        open();
        origine.SetRangeDialog(dialog);
        origine.SetDataModule(data);
        origine.RegisterWith(folder);
        forwarding.SetDataModule(data);
        forwarding.RegisterWith(folder);
    }
    void TearDown() override
    {
        data.CloseTables();
        test::WindowTest::TearDown();
    }
    void open()
    {
        folder.SetRepWork(dossier.folder());
        data.OpenTables();
        data.Table5.First();
    }

    //! The complements back as they were at the start.
    void restore()
    {
        data.CloseTables();
        fs::copy_file(m_root.file("ABONCPL.DBF"), dossier.file("ABONCPL.DBF"), fs::copy_options::overwrite_existing);
        open();
    }
    //! Every byte of the subscribers and their complements.
    std::vector<std::uint8_t> tableBytes() const
    {
        auto bytes = test::readBytes(dossier.file("ABONCPL.DBF"));
        const auto subscribers = test::readBytes(dossier.file("ABONNES.DBF"));
        bytes.insert(bytes.end(), subscribers.begin(), subscribers.end());
        return bytes;
    }

    //! The range dialog answered with these codes and title.
    void giveRange(const QString& from, const QString& to, const QString& title = QStringLiteral("CADEAUX"))
    {
        dialogs->modal([=](ui::Form& f) {
            auto& d = static_cast<TSelectionReportOrigine&>(f);
            d.Edit1->setText(from);
            d.Edit2->setText(to);
            d.Edit3->setText(title);
            d.Button1->click();
        });
    }
    //! The preview of the next report written to a PDF; its lines.
    void previewToPdf()
    {
        dialogs->fileName(QString::fromStdString(pdf()));
        dialogs->modal([](ui::Form& f) { f.findChild<QAction*>("ExportPdf")->trigger(); });
    }
    std::string pdf() const { return m_root.file("listing.pdf"); }
    std::vector<std::string> printedLines() const
    {
        std::vector<std::string> lines;
        for (const auto& page : test::pdfPages(pdf()))
            lines.insert(lines.end(), page.begin(), page.end());
        return lines;
    }
    //! The subscribers' names printed, in their order.
    std::vector<std::string> printedNames() const
    {
        std::vector<std::string> names;
        for (const std::string& line : printedLines())
            for (const char* name : {"DUPONT", "ALLARD", "MARTIN", "BERNARD", "CLEMENT", "DURAND"})
                if (line.find(name) != std::string::npos)
                    names.push_back(name);
        return names;
    }

    //! Opens the origin listing with the range, shows it in `order` to a
    //! PDF and closes the window answering `answer`.
    void listOrigins(const QString& from, const QString& to, int order, Answer answer)
    {
        dialogs->modal([=, this](ui::Form&) {
            origine.RadioGroup1->setItemIndex(order);
            origine.Button2->click();
        });
        giveRange(from, to);
        previewToPdf();
        dialogs->answer(answer);
        origine.ShowModal();
    }
    std::vector<std::string> complements() const { return dossier.rows("ABONCPL.DBF", ComplementFields); }

    test::TempDir m_root;
    test::DossierBuilder dossier;
    model::WorkFolder folder;
    model::TBaseDeDonnes data{folder};
    TSelectionReportOrigine dialog;
    TListingOrigine origine;
    TListingReexpedition forwarding;
};

TEST_F(OriginListingTest, ListsTheRangeOnceInTheChosenOrderAndMovesThePrintedCodes)
{
    struct Case {
        QString from, to;
        int order;
        std::vector<std::string> names;
        std::vector<std::string> after; //!< the complements after "Yes"
    };
    const Case cases[] = {
        // BUL lies after B, ZZZ and the subscriber without complement are
        // out; CAR of DUPONT stays pending beside his printed ABO.
        {"A", "B", 0, {"BERNARD", "CLEMENT", "DUPONT"},
         {"NOABO=1|ORG1=|ORG2=|ORG3=CAR|ORG4=|ORG5=|ORG6=ABO|ORG7=OLD|ORG8=",
          "NOABO=2|ORG1=BUL|ORG2=|ORG3=|ORG4=|ORG5=|ORG6=|ORG7=|ORG8=",
          "NOABO=4|ORG1=|ORG2=|ORG3=|ORG4=250|ORG5=AZZ|ORG6=|ORG7=|ORG8=111",
          "NOABO=5|ORG1=|ORG2=|ORG3=|ORG4=|ORG5=A'B|ORG6=|ORG7=|ORG8=",
          "NOABO=6|ORG1=|ORG2=|ORG3=ZZZ|ORG4=|ORG5=DON|ORG6=|ORG7=|ORG8="}},
        // No first code: a blank zone is no code, DURAND's DON stays.
        {"", "B", 0, {"BERNARD", "CLEMENT", "DUPONT"},
         {"NOABO=1|ORG1=|ORG2=|ORG3=CAR|ORG4=|ORG5=|ORG6=ABO|ORG7=OLD|ORG8=",
          "NOABO=2|ORG1=BUL|ORG2=|ORG3=|ORG4=|ORG5=|ORG6=|ORG7=|ORG8=",
          "NOABO=4|ORG1=|ORG2=|ORG3=|ORG4=|ORG5=AZZ|ORG6=|ORG7=|ORG8=250",
          "NOABO=5|ORG1=|ORG2=|ORG3=|ORG4=|ORG5=A'B|ORG6=|ORG7=|ORG8=",
          "NOABO=6|ORG1=|ORG2=|ORG3=ZZZ|ORG4=|ORG5=DON|ORG6=|ORG7=|ORG8="}},
        // "Cp Ville Nom": postal code first.
        {"A", "B", 1, {"BERNARD", "DUPONT", "CLEMENT"}, {}},
        // A quote inside the codes stays inside its literal.
        {"A'A", "A'Z", 0, {"CLEMENT"},
         {"NOABO=1|ORG1=|ORG2=ABO|ORG3=CAR|ORG4=|ORG5=|ORG6=|ORG7=OLD|ORG8=",
          "NOABO=2|ORG1=BUL|ORG2=|ORG3=|ORG4=|ORG5=|ORG6=|ORG7=|ORG8=",
          "NOABO=4|ORG1=AZZ|ORG2=|ORG3=|ORG4=250|ORG5=|ORG6=|ORG7=|ORG8=111",
          "NOABO=5|ORG1=|ORG2=|ORG3=|ORG4=|ORG5=A'B|ORG6=|ORG7=|ORG8=",
          "NOABO=6|ORG1=|ORG2=|ORG3=ZZZ|ORG4=|ORG5=DON|ORG6=|ORG7=|ORG8="}},
        // The whole alphabet; a blank pending zone leaves its done zone alone.
        {"A", "ZZZ", 1, {"BERNARD", "ALLARD", "DUPONT", "CLEMENT", "DURAND"},
         {"NOABO=1|ORG1=|ORG2=|ORG3=|ORG4=|ORG5=|ORG6=ABO|ORG7=CAR|ORG8=",
          "NOABO=2|ORG1=|ORG2=|ORG3=|ORG4=|ORG5=BUL|ORG6=|ORG7=|ORG8=",
          "NOABO=4|ORG1=|ORG2=|ORG3=|ORG4=250|ORG5=AZZ|ORG6=|ORG7=|ORG8=111",
          "NOABO=5|ORG1=|ORG2=|ORG3=|ORG4=|ORG5=A'B|ORG6=|ORG7=|ORG8=",
          "NOABO=6|ORG1=|ORG2=|ORG3=|ORG4=|ORG5=DON|ORG6=|ORG7=ZZZ|ORG8="}},
    };
    const auto before = tableBytes();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from.toStdString() + " " + c.to.toStdString() + " order " + std::to_string(c.order));
        const bool update = !c.after.empty();
        listOrigins(c.from, c.to, c.order, update ? Answer::Yes : Answer::No);
        EXPECT_EQ(printedNames(), c.names);
        if (update)
            EXPECT_EQ(complements(), c.after);
        else
            EXPECT_EQ(tableBytes(), before) << "No leaves the tables byte for byte";
        // The moved codes are not listed again.
        if (update) {
            listOrigins(c.from, c.to, c.order, Answer::No);
            EXPECT_EQ(printedNames(), std::vector<std::string>{});
        }
        restore();
    }
}


// The title typed and the account's magazine reach the listing.
TEST_F(OriginListingTest, ListingCarriesTheTitleAndTheMagazine)
{
    listOrigins(QStringLiteral("A"), QStringLiteral("B"), 0, Answer::No);
    const auto lines = printedLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "CADEAUX");
    EXPECT_EQ(lines[1], "LA GAZETTE");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "3 abonnés"), lines.end());
}

// "Définir" opens the designer on the template of the chosen output.
TEST_F(OriginListingTest, DefineOpensTheChosenOutputsTemplate)
{
    const char* templates[] = {"Listing des Origines.fr3", "Etiquettes Origine jt.fr3", "Etiquettes Origine lz.fr3"};
    dialogs->modal([&](ui::Form&) {
        for (int output = 0; output < 3; ++output) {
            origine.RadioGroup2->setItemIndex(output);
            dialogs->modal([&, output](ui::Form& designer) {
                EXPECT_EQ(designer.objectName(), QStringLiteral("ReportDesigner"));
                EXPECT_EQ(fs::path(origine.frxReport1.engine().fileName()).filename(), templates[output]);
            });
            origine.Button1->click();
        }
    });
    giveRange(QStringLiteral("A"), QStringLiteral("B"));
    dialogs->answer(Answer::No);
    origine.ShowModal();
}

// The forwarding listing takes the codes 000 to 999 only, moves them once
// shown and confirmed, and closes.
TEST_F(OriginListingTest, ForwardingListingMovesTheForwardingCodesOnly)
{
    for (Answer answer : {Answer::No, Answer::Yes}) {
        dialogs->modal([this](ui::Form&) {
            forwarding.Button2->click();
            EXPECT_FALSE(forwarding.isVisible()) << "the window closes itself";
        });
        previewToPdf();
        dialogs->answer(answer);
        const auto before = tableBytes();
        forwarding.ShowModal();
        EXPECT_EQ(printedNames(), std::vector<std::string>{"BERNARD"});
        if (answer == Answer::No) {
            EXPECT_EQ(tableBytes(), before);
            continue;
        }
        const auto rows = complements();
        EXPECT_EQ(rows[2], "NOABO=4|ORG1=AZZ|ORG2=|ORG3=|ORG4=|ORG5=|ORG6=|ORG7=|ORG8=250");
        EXPECT_EQ(rows[0], "NOABO=1|ORG1=|ORG2=ABO|ORG3=CAR|ORG4=|ORG5=|ORG6=|ORG7=OLD|ORG8=");
    }
}

// A complement held by another workstation (its entry window editing it):
// the move is refused whole, said so, and the window stays open until the
// move is done or declined.
TEST_F(OriginListingTest, ComplementHeldElsewhereMovesNothingAndKeepsTheWindowOpen)
{
    data.CloseTables(); // the child must not share the module's open files
    locktest::Signal held, release;
    locktest::Child holder([&] {
        held.keepWriteEnd();
        release.keepReadEnd();
        DbfHandler complements(dossier.file("ABONCPL.DBF"), true, true);
        if (!complements.HoldRecord(1)) // DUPONT's
            return 1;
        held.post();
        release.wait();
        return 0;
    });
    held.keepReadEnd();
    release.keepWriteEnd();
    ASSERT_TRUE(held.wait());
    open();
    const auto before = complements();

    dialogs->answer(Answer::Yes);
    dialogs->answer(Answer::Yes);
    dialogs->modal([&](ui::Form&) {
        origine.close();
        EXPECT_TRUE(origine.isVisible()) << "a failed move keeps the window open";
        EXPECT_EQ(complements(), before) << "nothing moved, BERNARD's and CLEMENT's codes included";
        const auto& last = dialogs->messages().back();
        EXPECT_EQ(last.kind, ui::ScriptedDialogs::Kind::Error);
        EXPECT_TRUE(last.text.startsWith(
            QStringLiteral("La mise à jour des zones n'a pas été faite, aucun code n'a été déplacé : ")))
            << last.text.toStdString();
        release.post();
        EXPECT_EQ(holder.wait(), 0);
    });
    giveRange(QStringLiteral("A"), QStringLiteral("B"));
    origine.ShowModal();
    EXPECT_EQ(complements()[3], "NOABO=5|ORG1=|ORG2=|ORG3=|ORG4=|ORG5=A'B|ORG6=|ORG7=|ORG8=");
}

} // namespace
} // namespace korbal::report_windows
