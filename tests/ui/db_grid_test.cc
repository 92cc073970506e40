#include "ui/db_grid.h"
#include "ui/form.h"
#include "ui_test_support.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace korbal::ui {
namespace {

class DbGridEmptyTest : public test::WindowTest {};


// A grid of 500 subscribers in name order, NOABO and NOM shown.
class DbGridTest : public test::WindowTest {
protected:
    void SetUp() override
    {
        test::makeSubscribers(m_dir, 500);
        test::openSubscribers(table, m_dir);
        grid.setDataSource(&source);
        grid.setColumns({{"NOABO", QStringLiteral("Numéro")}, {"NOM", QStringLiteral("Nom")}});
        grid.resize(400, 300);
        grid.show();
    }
    std::string current() { return table.FieldByName("NOM").AsString(); }
    QString shownCurrent() { return grid.cellText(grid.currentRow(), 1); }
    void click(int row)
    {
        const QRect r = grid.visualRect(grid.model()->index(row, 1));
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, r.center());
    }

    test::TempDir m_dir;
    TDbfTable table;
    DataSource source{&table};
    DBGrid grid;
};

TEST_F(DbGridTest, TheCurrentRowIsTheCurrentRecordBothWays)
{
    const int cap = grid.rowCapacity();
    ASSERT_GT(cap, 4);
    EXPECT_EQ(grid.rowsShown(), cap) << "only the rows there is room for are read";
    EXPECT_EQ(grid.currentRow(), 0);
    EXPECT_EQ(grid.model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Nom"));

    // Moves made by code move the grid.
    table.Find("NOM0250", false, true);
    EXPECT_EQ(shownCurrent(), QStringLiteral("NOM0250"));
    table.Last();
    EXPECT_EQ(shownCurrent(), QStringLiteral("NOM0500"));
    EXPECT_EQ(grid.currentRow(), cap - 1) << "at the end the grid fills from the bottom";
    EXPECT_EQ(grid.rowsShown(), cap);
    EXPECT_EQ(grid.recordScrollBar()->value(), 2);

    // Moves in the grid move the data set.
    test::pressKey(&grid, Qt::Key_Up);
    EXPECT_EQ(current(), "NOM0499");
    EXPECT_EQ(grid.currentRow(), cap - 2);
    int clicked = -1;
    grid.OnCellClick = [&](int column) {
        clicked = column;
        EXPECT_EQ(current(), "NOM" + std::to_string(500 - cap + 2).insert(0, 4 - std::to_string(500 - cap + 2).size(), '0'));
    };
    click(1);
    EXPECT_EQ(grid.currentRow(), 1);
    EXPECT_EQ(clicked, 1);
    test::pressKey(&grid, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(current(), "NOM0001");
    EXPECT_EQ(grid.recordScrollBar()->value(), 0);
    test::pressKey(&grid, Qt::Key_PageDown);
    EXPECT_EQ(table.FieldByName("NOABO").AsInteger(), 500 - cap);
    EXPECT_EQ(shownCurrent(), QString::fromStdString(current()));
}

// A click whose handler closes the table (a pick that closes its window)
// empties the grid once the click is done; the view keeps nothing of the
// rows it showed (the leak checker of the test build sees what it would).
TEST_F(DbGridTest, AClickThatClosesTheTableEmptiesTheGridAfterTheClick)
{
    int clicks = 0;
    grid.OnCellClick = [&](int) {
        ++clicks;
        table.Close();
        EXPECT_GT(grid.rowsShown(), 0) << "not under the view's own mouse handling";
    };
    click(2);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(grid.rowsShown(), 0);
    grid.OnCellClick = nullptr;
    table.Open();
    EXPECT_EQ(grid.rowsShown(), grid.rowCapacity());
    EXPECT_EQ(shownCurrent(), QStringLiteral("NOM0001"));
}

TEST_F(DbGridTest, ASmallMoveKeepsTheRowsShownAndNaturalOrderFollowsRecordNumbers)
{
    table.Find("NOM0100", false, true);
    const QString top = grid.cellText(0, 1);
    table.Next();
    EXPECT_EQ(grid.cellText(0, 1), top) << "the record was on screen: the rows stay";
    EXPECT_EQ(shownCurrent(), QStringLiteral("NOM0101"));

    table.SetIndexName("");
    EXPECT_EQ(grid.recordScrollBar()->maximum(), 499);
    EXPECT_EQ(grid.recordScrollBar()->value(), table.RecNo() - 1);
    grid.recordScrollBar()->setSliderPosition(299);
    EXPECT_EQ(table.RecNo(), 300) << "dragging goes to the record number";
}

TEST_F(DbGridTest, TitleButtonsAndTheSortMarker)
{
    EXPECT_EQ(grid.sortMarkerColumn(), -1) << "no title buttons, no marker";
    grid.setTitleButtons(true);
    EXPECT_EQ(grid.sortMarkerColumn(), 1);
    EXPECT_TRUE(grid.horizontalHeader()->isSortIndicatorShown());
    table.SetIndexName("NOABO");
    EXPECT_EQ(grid.sortMarkerColumn(), 0);
    EXPECT_EQ(grid.horizontalHeader()->sortIndicatorSection(), 0);
    table.SetIndexName("");
    EXPECT_EQ(grid.sortMarkerColumn(), -1);

    std::string pressed;
    grid.OnTitleBtnClick = [&](int, const std::string& field) {
        pressed = field;
        table.SetIndexName(field == "NOM" ? "NOM" : "NOABO");
    };
    QHeaderView* header = grid.horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(1) + 5, header->height() / 2));
    EXPECT_EQ(pressed, "NOM");
    EXPECT_EQ(grid.sortMarkerColumn(), 1);
}

TEST_F(DbGridTest, TheGridsOwnDeleteAsksFirst)
{
    dialogs->answer(Answer::No);
    dialogs->answer(Answer::Yes);
    test::pressKey(&grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(current(), "NOM0001");
    test::pressKey(&grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(current(), "NOM0002");
    EXPECT_EQ(grid.cellText(0, 1), QStringLiteral("NOM0002")) << "the deleted record left the grid";
    EXPECT_EQ(dialogs->texts().size(), 2);

    grid.setGridReadOnly(true);
    test::pressKey(&grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(current(), "NOM0002");
    EXPECT_TRUE(dialogs->allUsed());
    EXPECT_EQ(dialogs->texts().size(), 2) << "a read-only grid deletes nothing and asks nothing";
}

TEST_F(DbGridTest, EditingInPlaceWritesTheFieldAndLeavingTheRowPosts)
{
    QAbstractItemModel* model = grid.model();
    const QModelIndex cell = model->index(grid.currentRow(), 1);
    EXPECT_TRUE(model->flags(cell) & Qt::ItemIsEditable);
    ASSERT_TRUE(model->setData(cell, QStringLiteral("ZORRO"), Qt::EditRole));
    EXPECT_EQ(table.State(), DataSetState::dsEdit);
    EXPECT_EQ(shownCurrent(), QStringLiteral("ZORRO"));
    test::pressKey(&grid, Qt::Key_Down);
    EXPECT_EQ(table.State(), DataSetState::dsBrowse);
    table.Last();
    EXPECT_EQ(current(), "ZORRO");

    test::pressKey(&grid, Qt::Key_Insert);
    EXPECT_EQ(table.State(), DataSetState::dsInsert);
    EXPECT_EQ(grid.cellText(grid.currentRow(), 1), QString()) << "a blank row for the new record";
    test::pressKey(&grid, Qt::Key_Escape);
    EXPECT_EQ(table.State(), DataSetState::dsBrowse);
    EXPECT_EQ(shownCurrent(), QString::fromStdString(current()));

    grid.setGridReadOnly(true);
    EXPECT_FALSE(model->flags(cell) & Qt::ItemIsEditable);
}

// A number with a display format shows the French way in the grid, aligned
// right, and is typed in as it stands; the format holds across a reopening.
TEST_F(DbGridTest, FormattedNumbersShowTheFrenchWayAndAreTypedAsTheyAre)
{
    table.Close();
    table.SetDisplayFormat("noabo", "##,##0.00 €");
    table.Open();
    table.Last(); // NOM0500, number 1
    QAbstractItemModel* model = grid.model();
    const QModelIndex cell = model->index(grid.currentRow(), 0);
    EXPECT_EQ(grid.cellText(grid.currentRow(), 0), QString::fromUtf8("1,00 €"));
    EXPECT_EQ(model->data(cell, Qt::EditRole).toString(), QStringLiteral("1"));
    EXPECT_EQ(model->data(cell, Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
    EXPECT_FALSE(model->data(model->index(grid.currentRow(), 1), Qt::TextAlignmentRole).isValid());
    ASSERT_TRUE(model->setData(cell, QStringLiteral("12345"), Qt::EditRole));
    EXPECT_EQ(grid.cellText(grid.currentRow(), 0), QString::fromUtf8("12\u00a0345,00 €"));
    EXPECT_EQ(table.FieldByName("NOABO").AsInteger(), 12345);
    table.Cancel();
}

// Columns given before their table opens, as windows give them at start:
// once open and shown, each is at least as wide as its title and the texts
// it shows, and together they fill the grid; a grid too narrow for them
// keeps every title whole.
TEST_F(DbGridEmptyTest, ColumnsFitTheirTextsWithinTheGrid)
{
    test::TempDir dir;
    test::makeTable(dir.file("PAYS.DBF"), "CODE:C:5,NOM:C:40,P:C:1",
                    {{"99004", "AFGHANISTAN", "C"},
                     {"99099", "TERRES AUSTRALES ET ANTARCTIQUES FRANCAISES", ""},
                     {"99135", "ILES TURQUES ET CAIQUES", "L"}});
    TDbfTable table;
    table.SetDatabaseName(dir.path().string());
    table.SetTableName("PAYS");
    DataSource source(&table);
    DBGrid grid;
    grid.setDataSource(&source);
    grid.setColumns({{"CODE", QStringLiteral("Code"), 0, true},
                     {"NOM", QStringLiteral("Pays"), 0, true},
                     {"P", QStringLiteral("P"), 0, true}});
    grid.resize(640, 200);
    table.Open();
    grid.show();

    auto columnsTotal = [&] {
        int total = 0;
        for (int c = 0; c < 3; ++c)
            total += grid.columnWidth(c);
        return total;
    };
    ASSERT_EQ(grid.rowsShown(), 3);
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 3; ++c)
            EXPECT_GE(grid.columnWidth(c), grid.fontMetrics().horizontalAdvance(grid.cellText(row, c)))
                << grid.cellText(row, c).toStdString();
    EXPECT_EQ(columnsTotal(), grid.viewport()->width()) << "no empty width beside the columns";

    grid.resize(200, 200);
    QApplication::processEvents();
    EXPECT_LE(columnsTotal(), std::max(grid.viewport()->width(), 0) + 1) << "within the grid";
    for (int c = 0; c < 3; ++c) {
        const QString title = grid.model()->headerData(c, Qt::Horizontal).toString();
        EXPECT_GE(grid.columnWidth(c), grid.horizontalHeader()->fontMetrics().horizontalAdvance(title));
    }
}

TEST_F(DbGridEmptyTest, EmptyAndClosedDataSetsShowNoRows)
{
    test::TempDir dir;
    test::makeSubscribers(dir, 0);
    TDbfTable table;
    test::openSubscribers(table, dir);
    DataSource source(&table);
    DBGrid grid;
    grid.setDataSource(&source);
    EXPECT_EQ(grid.rowsShown(), 0);
    EXPECT_EQ(grid.model()->columnCount(), 3) << "every field when no columns are chosen";
    table.Append();
    table.FieldByName("NOM").SetAsString("SEUL");
    table.Post();
    EXPECT_EQ(grid.rowsShown(), 1);
    EXPECT_EQ(grid.cellText(0, 1), QStringLiteral("SEUL"));
    table.Close();
    EXPECT_EQ(grid.rowsShown(), 0);
}

} // namespace
} // namespace korbal::ui
