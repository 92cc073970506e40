#include "report_windows/selection_report_origine.h"

#include "storage/dbf_table.h"
#include "ui/edits.h"
#include "ui/ui_test_support.h"

#include <QApplication>
#include <QPushButton>

#include <gtest/gtest.h>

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

} // namespace
} // namespace korbal::report_windows
