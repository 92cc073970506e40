#include "reports/report_engine.h"
#include "reports/report_variables.h"
#include "storage/dbf_table.h"

#include "report_test_support.h"

#include <gtest/gtest.h>

#include <fstream>

namespace korbal::reports {
namespace {

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::makeTable(m_dir.file("ABONNES.DBF"), "NOABO:N:6,ADR02:C:15,ADR07:C:5",
                        {{"1", "DURAND", "75001"}, {"2", "LEF\xD4VRE", "13002"}}); // OEM text as stored: È
        m_table.SetDatabaseName(m_dir.path().string());
        m_table.SetTableName("ABONNES.DBF");
        m_engine.bind("frxDBDataset1", m_table);
    }
    std::string writeTemplate(const std::string& xml)
    {
        std::ofstream(m_dir.file("Listing.fr3")) << xml;
        return m_dir.file("Listing.fr3");
    }

    test::TempDir m_dir;
    TDbfTable m_table;
    ReportEngine m_engine;
};

constexpr const char* Listing = R"(<report>
  <title height="8"><text width="190" height="6">[Titre] ([REVUE])</text></title>
  <masterData dataSet="frxDBDataset1" height="6"><text width="190" height="6">[frxDBDataset1."ADR07"] [frxDBDataset1."ADR02"]</text></masterData>
</report>)";

// A table is walked in its own order from its first row, whatever its
// current record, and the variables are those of the whole process.
TEST_F(EngineTest, PrintsABoundTableWithTheProcessVariables)
{
    m_table.Open();
    m_table.Last();
    ReportVariables::global().set("Titre", "LISTING GENERAL");
    ReportVariables::global().set("REVUE", "Revue des Jardins");
    ASSERT_TRUE(m_engine.loadFromFile(writeTemplate(Listing)));
    const std::string pdf = m_dir.file("out.pdf");
    EXPECT_EQ(m_engine.exportPdf(pdf), 1);
    const auto pages = test::pdfPages(pdf);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0], (std::vector<std::string>{"LISTING GENERAL (Revue des Jardins)", "75001 DURAND",
                                                  "13002 LEFÈVRE"}));
}

// A data set still closed when the template is loaded is checked when the
// report is built.
TEST_F(EngineTest, ReferencesIntoADataSetClosedAtLoadAreCheckedWhenBuilding)
{
    ASSERT_TRUE(m_engine.loadFromFile(writeTemplate(R"(<report>
  <masterData dataSet="frxDBDataset1" height="6"><text width="190" height="6">[frxDBDataset1."ADR99"]</text></masterData>
</report>)")));
    m_table.Open();
    const std::string expected = "Modèle « Listing » : le champ « ADR99 » n'existe pas dans le jeu de données "
                                 "« frxDBDataset1 » (masterData)";
    EXPECT_EQ(test::errorOf<EReportError>([&] { m_engine.exportPdf(m_dir.file("out.pdf")); }), expected);
    // Loaded again with the table open, the fault is found at once and the report left empty.
    EXPECT_EQ(test::errorOf<EReportError>([&] { m_engine.loadFromFile(m_dir.file("Listing.fr3")); }), expected);
    EXPECT_FALSE(m_engine.reportTemplate().masterData);
}

TEST_F(EngineTest, MissingTemplateLeavesAnEmptyA4Report)
{
    m_table.Open();
    ASSERT_TRUE(m_engine.loadFromFile(writeTemplate(Listing)));
    EXPECT_FALSE(m_engine.loadFromFile(m_dir.file("Absent.fr3")));
    const ReportTemplate& report = m_engine.reportTemplate();
    EXPECT_FALSE(report.title || report.masterData);
    EXPECT_EQ(report.page, PageSetup{});
    EXPECT_EQ(m_engine.pageCount(), 1);
    const QImage page = m_engine.pageImage(1, 50);
    EXPECT_EQ(page.width(), std::lround(210 / 25.4 * 50));
    EXPECT_EQ(page.height(), std::lround(297 / 25.4 * 50));
}

// Lines and rectangles are drawn in their colour (black when none is given).
TEST_F(EngineTest, LinesAndRectanglesTakeTheirColour)
{
    m_table.Open();
    ASSERT_TRUE(m_engine.loadFromFile(writeTemplate(R"(<report>
  <title height="40">
    <line width="100" lineWidth="2" color="#ff0000"/>
    <rect y="10" width="50" height="20" lineWidth="2" color="#0000ff" fill="#00ff00"/>
    <line y="35" width="100" lineWidth="2"/>
  </title>
</report>)")));
    const QImage page = m_engine.pageImage(1, 96);
    int red = 0, blue = 0, green = 0, black = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            red += c == QColor(Qt::red);
            blue += c == QColor(Qt::blue);
            green += c == QColor(Qt::green);
            black += c == QColor(Qt::black);
        }
    EXPECT_GT(red, 100);
    EXPECT_GT(blue, 100);
    EXPECT_GT(green, 1000);
    EXPECT_GT(black, 100);
}

} // namespace
} // namespace korbal::reports
