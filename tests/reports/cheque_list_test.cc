// The cheque list on a dossier of five orders: its order at opening, the
// column titles that sort it, and its index file gone once it closes.

#include "labels_test_support.h"

#include "report_windows/cheque_list.h"
#include "storage/name_text.h"
#include "ui/db_grid.h"

#include <QHeaderView>
#include <QTest>

namespace korbal::test {
namespace {

namespace fs = std::filesystem;

class ChequeListTest : public WindowTest {
protected:
    ChequeListTest() : m_dossier(labelDossier())
    {
        window.RegisterWith(m_folder);
        m_folder.SetRepWork(m_dossier.string());
    }
    void clickTitle(int column)
    {
        // The click lands 5 pixels inside the column's left edge and halfway down the header, so
        // it hits that title and not the border with the previous column.
        QHeaderView* header = window.RxDBGrid1->horizontalHeader();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
    }
    //! The order numbers from the first row on (the table moves).
    std::vector<std::string> orders()
    {
        std::vector<std::string> out;
        // The walk leaves the table at Eof and so moves the current record; the check of the
        // current order number at opening is made before this is first called.
        for (window.DbfTable1.First(); !window.DbfTable1.Eof(); window.DbfTable1.Next())
            out.push_back(window.DbfTable1.FieldByName("NO_CDE").AsString());
        return out;
    }
    bool indexFileThere() const
    {
        // Names are compared with names::sameName instead of plain equality; an empty dossier
        // gives false.
        for (const fs::directory_entry& e : fs::directory_iterator(m_dossier))
            if (names::sameName(e.path().filename().string(), "TempChq.NDX"))
                return true;
        return false;
    }

    fs::path m_dossier;
    model::WorkFolder m_folder;
    report_windows::TListeChq window;
};

TEST_F(ChequeListTest, SortsByTheTitlePressedAndLeavesNoIndexBehind)
{
    // The checks run inside the modal callback, while the window is open; ShowModal below returns
    // only once it has closed.
    dialogs->modal([&](ui::Form& form) {
        EXPECT_EQ(form.caption(), QStringLiteral("LISTE DES CHEQUES"));
        // By order number, the last order selected.
        EXPECT_EQ(window.DbfTable1.FieldByName("NO_CDE").AsString(), "5");
        EXPECT_EQ(window.RxDBGrid1->sortMarkerColumn(), 1);
        EXPECT_EQ(window.DbfTable1.IndexFiles(), std::vector<std::string>{"TempChq.NDX"});
        EXPECT_TRUE(window.RxDBGrid1->gridReadOnly());
        EXPECT_EQ(window.RxDBGrid1->cellText(window.RxDBGrid1->currentRow(), 9), QString::fromUtf8("5,00 €"));
        EXPECT_EQ(orders(), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
        struct Case {
            int column;
            std::vector<std::string> orders;
        };
        // Column 9 is the amount column (its cell reads "5,00 €" at opening); each click re-sorts
        // the table, and the marker must follow the clicked column.
        for (const Case& c : {Case{9, {"5", "2", "3", "1", "4"}}, Case{5, {"4", "2", "3", "5", "1"}}}) {
            SCOPED_TRACE(c.column);
            clickTitle(c.column);
            EXPECT_EQ(window.RxDBGrid1->sortMarkerColumn(), c.column);
            EXPECT_EQ(orders(), c.orders);
        }
    });
    window.ShowModal();
    // After closing, the table must be inactive and its temporary index file removed from the
    // dossier.
    EXPECT_FALSE(window.DbfTable1.Active());
    EXPECT_FALSE(indexFileThere());
}

} // namespace
} // namespace korbal::test
