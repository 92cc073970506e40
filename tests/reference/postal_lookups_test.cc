#include "entry/entry_state.h"
#include "entry/entry_fixture.h"
#include "reference/postal_lookups.h"
#include "storage/errors.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace korbal::reference {
namespace {

using test::DemoInstallation;

class PostalLookupTest : public test::WindowTest {
protected:
    void SetUp() override { DemoInstallation::get(); }
    entry::EntryState state;
};

TEST_F(PostalLookupTest, ThePickHandsBackTownAndLocalityByTheKindOfRow)
{
    TCodePostaux w;
    w.SetEntryState(&state);
    w.OpenTable("CPLOC");
    struct Case {
        const char* locality;
        const char* town;
        const char* handedLocality;
    };
    const Case cases[] = {
        {"LE HAMEAU", "BOURG OFFICE", "LE HAMEAU"}, // P = "L"
        {"LES ETANGS", "BOURG OFFICE", ""},         // P = "L" and I = "*"
        {"SAINT ALBAN", "BOURG OFFICE", ""},        // P = "C"
        {"VILLENEUVE", "VILLENEUVE", ""},           // any other row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locality);
        state.RLocalite = "BEFORE";
        ASSERT_TRUE(w.DbfTable1.Find(std::string("01995") + c.locality, true, false));
        w.OkClick();
        EXPECT_EQ(state.RCP, "01995");
        EXPECT_EQ(state.RCommune, c.town);
        EXPECT_EQ(state.RLocalite, c.handedLocality);
    }
    w.CloseTable();
}

TEST_F(PostalLookupTest, SearchBoxesMoveToTheFirstKeyEqualOrAfterAndStopAtTheLast)
{
    TCodePostaux w;
    w.SetEntryState(&state);
    w.OpenTable("CPLOC");
    w.Edit1->setText(QStringLiteral("600"));
    EXPECT_EQ(w.DbfTable1.IndexName(), "CPLOC");
    const std::string cp = w.DbfTable1.FieldByName("CP").AsString();
    EXPECT_GE(cp, "600");
    w.DbfTable1.Prior();
    EXPECT_LT(w.DbfTable1.FieldByName("CP").AsString(), "600");

    w.Edit2->setText(QStringLiteral("ZZZZ"));
    EXPECT_EQ(w.DbfTable1.IndexName(), "LOCALITE");
    const std::string last = w.DbfTable1.FieldByName("LOCALITE").AsString();
    w.DbfTable1.Next();
    EXPECT_TRUE(w.DbfTable1.Eof()) << "nothing after the text: the last row";
    EXPECT_LT(last, "ZZZZ");
    // The grid shows the row found.
    w.Edit2->setText(QStringLiteral("VILLENEUVE"));
    EXPECT_EQ(w.DBGrid1->cellText(w.DBGrid1->currentRow(), 0), QStringLiteral("VILLENEUVE"));
    w.CloseTable();
}

TEST_F(PostalLookupTest, TheStreetSearchStaysAmongTheStreetsOfTheCodeShown)
{
    TTridis w;
    std::string code = "75002";
    w.PostalCode = [&] { return code; };
    w.OpenTable("TRIDIS");
    w.Edit1->setText(QStringLiteral("B"));
    EXPECT_EQ(w.DbfTable1.FieldByName("CODEPOSTAL").AsString(), "75002");
    EXPECT_GE(w.Street(), "B");
    code = "69003";
    w.Edit1->setText(QStringLiteral("A"));
    EXPECT_EQ(w.DbfTable1.FieldByName("CODEPOSTAL").AsString(), "69003");
    EXPECT_GE(w.Street(), "A");
    w.CloseTable();
}

TEST_F(PostalLookupTest, ForeignPicksKeepTheLocalityAndTheGridIsReadOnly)
{
    TETRANGER w;
    w.SetEntryState(&state);
    w.OpenTable("CP207");
    state.RLocalite = "KEPT";
    w.Edit1->setText(QStringLiteral("99380"));
    w.OkClick();
    EXPECT_EQ(state.RCP, "99380");
    EXPECT_EQ(state.RCommune, "ITALIE");
    EXPECT_EQ(state.RLocalite, "KEPT");
    EXPECT_TRUE(w.DBGrid1->gridReadOnly());
    // Shown on its own, the window owns its table until it closes.
    w.Show();
    QApplication::setActiveWindow(&w);
    QApplication::processEvents();
    EXPECT_TRUE(w.DbfTable1.Active());
    w.CloseClick();
    EXPECT_FALSE(w.DbfTable1.Active());
}

// Each look-up shown on its own opens centred over the window that opens
// it, its columns holding the whole texts of the rows shown.
TEST_F(PostalLookupTest, LookupsOpenOverTheirOpenerWithWholeColumns)
{
    ui::Form opener(QStringLiteral("TMajCommande"), QString::fromUtf8("Mise à Jour"));
    opener.resize(760, 560);
    opener.Show();
    TCodePostaux codes;
    TTridis streets;
    TETRANGER foreign;
    for (PostalLookup* w : std::initializer_list<PostalLookup*>{&codes, &streets, &foreign}) {
        SCOPED_TRACE(w->objectName().toStdString());
        w->SetEntryState(&state);
        QApplication::setActiveWindow(&opener);
        w->OpenTable(w == &codes ? "CPLOC" : w == &streets ? "TRIDIS" : "CP207");
        w->Show();
        QApplication::processEvents();
        EXPECT_LE((w->frameGeometry().center() - opener.frameGeometry().center()).manhattanLength(), 2);
        ui::DBGrid& grid = *w->DBGrid1;
        ASSERT_GT(grid.rowsShown(), 0);
        int total = 0;
        for (int c = 0; c < grid.model()->columnCount(); ++c) {
            total += grid.columnWidth(c);
            for (int row = 0; row < grid.rowsShown(); ++row)
                EXPECT_GE(grid.columnWidth(c), grid.fontMetrics().horizontalAdvance(grid.cellText(row, c)))
                    << grid.cellText(row, c).toStdString();
        }
        EXPECT_LE(total, grid.viewport()->width());
        w->CloseClick();
    }
}

TEST_F(PostalLookupTest, AMissingReferenceFolderFailsWithTheEnginesError)
{
    TCodePostaux w;
    w.SetDatabaseName((DemoInstallation::get().root() / "NOWHERE").string());
    EXPECT_THROW(w.OpenTable("CPLOC"), KorbalError);
    EXPECT_FALSE(w.DbfTable1.Active());
}

} // namespace
} // namespace korbal::reference
