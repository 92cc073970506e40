#include "reports/report_engine.h"
#include "reports/report_variables.h"
#include "storage/dbf_handler.h"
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

// A subscriber's complement and, through it, his paying third party follow
// each row of the listing; a subscriber without complement shows none.
TEST_F(EngineTest, DetailsFollowEachRowOfTheMasterBand)
{
    test::makeTable(m_dir.file("ABONCPL.DBF"), "NOABO:N:6,NOMLONG:C:20,TIERSPAYE:N:4",
                    {{"1", "DURAND ET FILS", "7"}, {"3", "AUTRE", "0"}});
    test::makeTable(m_dir.file("TIERS2.DBF"), "TNUMERO:N:4,TADR1:C:20", {{"7", "MAIRIE DE PARIS"}});
    {
        DbfHandler complements(m_dir.file("ABONCPL.DBF"), true, true);
        complements.IndexTo("ABONCPL", "NOABO");
        DbfHandler payers(m_dir.file("TIERS2.DBF"), true, true);
        payers.IndexTo("TIERS2", "TNUMERO");
    }
    auto detail = [&](TDbfTable& t, const char* table, const char* index, const char* fields, DataSource& master) {
        t.SetDatabaseName(m_dir.path().string());
        t.SetTableName(table);
        t.SetIndexFiles({index});
        t.SetIndexName(index);
        t.SetMasterFields(fields);
        t.SetMasterSource(&master);
    };
    DataSource subscribers(&m_table);
    TDbfTable complements, payers;
    detail(complements, "ABONCPL.DBF", "ABONCPL", "NOABO", subscribers);
    DataSource complement(&complements);
    detail(payers, "TIERS2.DBF", "TIERS2", "TIERSPAYE", complement);
    m_table.Open();
    complements.Open();
    payers.Open();
    m_engine.bind("frxDBDataset4", complements);
    m_engine.bind("frxDBDataset5", payers);
    ASSERT_TRUE(m_engine.loadFromFile(writeTemplate(R"(<report>
  <masterData dataSet="frxDBDataset1" height="6"><text width="190" height="6">[frxDBDataset1."ADR02"] / [frxDBDataset4."NOMLONG"] / [frxDBDataset5."TADR1"]</text></masterData>
</report>)")));
    const std::string pdf = m_dir.file("out.pdf");
    EXPECT_EQ(m_engine.exportPdf(pdf), 1);
    const auto pages = test::pdfPages(pdf);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0], (std::vector<std::string>{"DURAND / DURAND ET FILS / MAIRIE DE PARIS", "LEFÈVRE / /"}));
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

// Calculations: arithmetic on fields, rounding, and aggregates of a
// calculation per row (an invoice's amounts before tax from prices with
// tax); a division by zero prints nothing; a faulty calculation is refused
// at load like any faulty reference.
TEST_F(EngineTest, CalculationsOnFieldsAndAggregates)
{
    test::makeTable(m_dir.file("LIGNES.DBF"), "PRIX:N:8:2,TVA:N:5:2,ADR04:C:10,ADR05:C:10",
                    {{"45.00", "2.10", "", "RUE A"}, {"12.00", "20.00", "BAT B", ""}, {"10.00", "2.10", "", ""}});
    TDbfTable lines;
    lines.SetDatabaseName(m_dir.path().string());
    lines.SetTableName("LIGNES.DBF");
    lines.Open();
    m_engine.bind("Lignes", lines);
    auto printed = [&](const std::string& body) {
        m_engine.loadFromFile(writeTemplate(R"(<report>
  <masterData dataSet="Lignes" height="12"><text width="190" height="12" format="0.00">)" + body +
                                            R"(</text></masterData>
  <summary height="6"><text width="190" height="6" format="0.00">[=ROUND(SUM(Lignes."PRIX" * 100 / (100 + Lignes."TVA")), 2)] [=SUM(Lignes."PRIX") - ROUND(SUM(Lignes."PRIX" * 100 / (100 + Lignes."TVA")), 2)] [=COUNT(Lignes) * 2]</text></summary>
</report>)"));
        const std::string pdf = m_dir.file("out.pdf");
        m_engine.exportPdf(pdf);
        return test::pdfPages(pdf).at(0);
    };
    // Each row's amount before tax, rounded to the cent; the count of the
    // rows so far plus one; the totals before tax, of the tax and twice the
    // row count (the object's format applies to every number).
    EXPECT_EQ(printed(R"([=ROUND(Lignes."PRIX" * 100 / (100 + Lignes."TVA"), 2)] [=COUNT(Lignes) + 1] [=-(1 + 2) * 3 / 2])"),
              (std::vector<std::string>{"44,07 1,00 -4,50", "10,00 2,00 -4,50", "9,79 3,00 -4,50", "63,87 3,13 6,00"}));
    // A division by zero, and a field that is not a number, count as
    // nothing and as 0.
    EXPECT_EQ(printed(R"(([=Lignes."PRIX" / (Lignes."TVA" - Lignes."TVA")]) [=Lignes."ADR04" + 1])").front(),
              "() 1,00");

    // Empty lines of an address are dropped when asked.
    m_engine.loadFromFile(writeTemplate(R"(<report>
  <masterData dataSet="Lignes" height="20"><text width="90" height="20" hideEmptyLines="true">[Lignes."ADR04"]
[Lignes."ADR05"]
FIN</text><text x="100" width="90" height="20">[Lignes."ADR04"]
[Lignes."ADR05"]
FIN</text></masterData>
</report>)"));
    const std::string pdf = m_dir.file("lines.pdf");
    m_engine.exportPdf(pdf);
    const auto words = test::pdfWords(pdf);
    auto top = [&](double xFrom, const std::string& text, int nth) {
        for (const auto& w : words)
            if (w.text == text && w.xMin > test::points(xFrom) - 1 && w.xMin < test::points(xFrom + 90) && nth-- == 0)
                return w.yMin;
        return -1.0;
    };
    // The same lines left (empty ones dropped) and right (kept): row 1 has
    // no ADR04, row 3 neither ADR04 nor ADR05.
    const double line = top(110, "FIN", 0) - top(110, "RUE", 0);
    EXPECT_GT(line, test::points(3));
    EXPECT_NEAR(top(10, "RUE", 0), top(110, "RUE", 0) - line, 1);
    EXPECT_NEAR(top(10, "FIN", 0), top(110, "FIN", 0) - line, 1);
    EXPECT_NEAR(top(10, "FIN", 1), top(110, "FIN", 1) - line, 1) << "row 2 has ADR04 but no ADR05";
    EXPECT_NEAR(top(10, "FIN", 2), top(110, "FIN", 2) - 2 * line, 1);

    const std::pair<const char*, const char*> faults[] = {
        {"[=1 +]", "1 +"},
        {"[=SUM(Lignes.\"PRIX\" + frxDBDataset1.\"NOABO\")]", "SUM(Lignes.\"PRIX\" + frxDBDataset1.\"NOABO\")"},
        {"[=ROUND(1, 12)]", "ROUND(1, 12)"},
        {"[=FOO(1)]", "FOO(1)"},
    };
    m_table.Open();
    for (const auto& [text, reference] : faults) {
        SCOPED_TRACE(text);
        EXPECT_EQ(test::errorOf<EReportError>([&] {
                      m_engine.loadFromFile(writeTemplate(std::string(R"(<report><title height="6"><text width="90" height="6">)") +
                                                          text + "</text></title></report>"));
                  }),
                  std::string("Modèle « Listing » : référence « [=") + reference + "] » incorrecte (title)");
    }
}

} // namespace
} // namespace korbal::reports
