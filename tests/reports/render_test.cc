// Layouts checked on the PDF files that korbal-report writes, read back
// with pdftotext: texts in order per page, and word positions for labels.

#include "report_test_support.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

namespace korbal::test {
namespace {

class RenderTest : public ::testing::Test {
protected:
    std::string writeTemplate(const std::string& name, const std::string& xml)
    {
        std::ofstream(m_dir.file(name)) << xml;
        return m_dir.file(name);
    }
    //! Renders `templ` over ENTETE.DBF selected by `statement` as data set E.
    ReportRun render(const std::string& templ, const std::string& statement,
                     const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> args = {templ, "--dossier", m_dir.path().string(), "--sql", "E=" + statement,
                                         "--pdf", pdf()};
        args.insert(args.end(), extra.begin(), extra.end());
        return runReport(args);
    }
    std::string pdf() const { return m_dir.file("out.pdf"); }
    //! ENTETE.DBF with rows "Client N" (N from 1 to `count`), in groups of `perGroup` by TVA.
    void makeOrders(int count, int perGroup)
    {
        std::vector<std::vector<std::string>> rows;
        for (int n = 1; n <= count; ++n)
            rows.push_back({std::to_string(n), "Client " + std::to_string(n), n <= perGroup ? "5.50" : "20.00",
                            std::to_string(n * 100) + ".25", "20261213"});
        makeTable(m_dir.file("ENTETE.DBF"), "NO_CDE:N:6,LIBELLE:C:20,TVA:N:5:2,MONTANT:N:10:2,DATE_CDE:D", rows);
    }

    TempDir m_dir;
};

constexpr const char* GroupedListing = R"(<report>
  <title height="12"><text width="190" height="10" size="14" align="center">[Titre]</text></title>
  <pageHeader height="8"><text width="60" height="6">Libellé</text></pageHeader>
  <group expression="[E.&quot;TVA&quot;]" repeatHeader="true">
    <header height="7"><text width="100" height="6" format="0.00">TVA [E."TVA"] %</text></header>
    <footer height="7"><text x="60" width="120" height="6" format="##,##0.00 €">Total TVA : [SUM(E."MONTANT")] (dernier : [E."LIBELLE"])</text></footer>
  </group>
  <masterData dataSet="E" height="6">
    <text width="60" height="6">[E."LIBELLE"]</text>
    <text x="60" width="30" height="6" format="dd/mm/yyyy">[E."DATE_CDE"]</text>
    <text x="100" width="40" height="6" align="right" format="##,##0.00 €">[E."MONTANT"]</text>
  </masterData>
  <pageFooter height="8"><text width="190" height="6" align="center">Page [Page] / [Pages] ([COUNT(E)] lignes)</text></pageFooter>
  <summary height="8"><text width="190" height="6" format="##,##0.00 €">Total : [SUM(E."MONTANT")] pour [COUNT(E)] commandes</text></summary>
</report>)";

TEST_F(RenderTest, ListingPrintsRowsInOrderWithGroupTotals)
{
    makeOrders(3, 2);
    const std::string templ = writeTemplate("Listing.fr3", GroupedListing);
    const ReportRun run = render(templ, "select * from entete order by tva desc, no_cde desc", {"--var", "Titre=Liste générale"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto pages = pdfPages(pdf());
    ASSERT_EQ(pages.size(), 1u);
    const std::vector<std::string> expected = {
        "Liste générale",
        "Libellé",
        "TVA 20,00 %",
        "Client 3 13/12/2026 300,25 €",
        "Total TVA : 300,25 € (dernier : Client 3)",
        "TVA 5,50 %",
        "Client 2 13/12/2026 200,25 €",
        "Client 1 13/12/2026 100,25 €",
        "Total TVA : 300,50 € (dernier : Client 1)",
        "Total : 600,75 € pour 3 commandes",
        "Page 1 / 1 (3 lignes)",
    };
    EXPECT_EQ(pages[0], expected);
}

// 120 rows of 6 mm: no band is cut, the group header comes back at the top
// of every page, footers carry page numbers, the summary ends the last page.
TEST_F(RenderTest, PagesBreakBetweenBandsAndRepeatGroupHeaders)
{
    makeOrders(120, 120);
    const std::string templ = writeTemplate("Listing.fr3", GroupedListing);
    const ReportRun run = render(templ, "select * from entete order by no_cde", {"--var", "Titre=Liste"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto pages = pdfPages(pdf());
    // First page: 297 - 10 - 10 - 8 (footer) = 269 mm; title 12, header 8, group header 7: 242 mm = 40 rows.
    // Next pages: header 8, repeated group header 7: 254 mm = 42 rows; 40 + 42 = 82, 38 left on page 3.
    ASSERT_EQ(pages.size(), 3u);
    int next = 1;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        const auto& lines = pages[p];
        int rows = 0;
        for (const std::string& line : lines)
            if (line.starts_with("Client ")) {
                EXPECT_EQ(line.substr(0, line.find(" 13/")), "Client " + std::to_string(next)) << "page " << p + 1;
                ++next, ++rows;
            }
        EXPECT_EQ(rows, p == 0 ? 40 : p == 1 ? 42 : 38) << "page " << p + 1;
        // The page footer counts the rows of its page.
        EXPECT_EQ(lines.back(), "Page " + std::to_string(p + 1) + " / 3 (" + std::to_string(rows) + " lignes)");
        EXPECT_EQ(lines[p == 0 ? 2 : 1], "TVA 5,50 %") << "page " << p + 1;
        const bool last = p + 1 == pages.size();
        EXPECT_EQ(lines[lines.size() - 2] == "Total : 726 030,00 € pour 120 commandes", last) << "page " << p + 1;
    }
    EXPECT_EQ(next, 121);
}

// A band taller than the space left goes whole to the next page; a band
// taller than a page is cut across pages.
TEST_F(RenderTest, OnlyABandTallerThanAPageIsCut)
{
    makeOrders(3, 3);
    const std::string templ = writeTemplate("Tall.fr3", R"(<report>
  <masterData dataSet="E" height="200">
    <text width="60" height="6">Haut [E."NO_CDE"]</text>
    <text y="190" width="60" height="6">Bas [E."NO_CDE"]</text>
  </masterData>
  <summary height="400">
    <text width="60" height="6">Début du résumé</text>
    <text y="390" width="60" height="6">Fin du résumé</text>
  </summary>
</report>)");
    ASSERT_EQ(render(templ, "select * from entete order by no_cde").exitCode, 0);
    const auto pages = pdfPages(pdf());
    const std::vector<std::vector<std::string>> expected = {
        {"Haut 1", "Bas 1"}, {"Haut 2", "Bas 2"}, {"Haut 3", "Bas 3"}, {"Début du résumé"}, {"Fin du résumé"}};
    EXPECT_EQ(pages, expected);

    // A page header taller than the page is cut at its foot on every page.
    const std::string header = writeTemplate("Header.fr3", R"(<report>
  <pageHeader height="400"><text width="60" height="6">En-tête</text><text y="390" width="60" height="6">Perdu</text></pageHeader>
  <masterData dataSet="E" height="6"><text width="60" height="6">[E."LIBELLE"]</text></masterData>
</report>)");
    ASSERT_EQ(render(header, "select * from entete order by no_cde").exitCode, 0);
    EXPECT_EQ(pdfPages(pdf()), (std::vector<std::vector<std::string>>{
                                   {"En-tête", "Client 1"}, {"En-tête", "Client 2"}, {"En-tête", "Client 3"}}));
}

// After each master row, the detail band prints every row of its data set
// from the first; aggregates of the detail rows count them all.
TEST_F(RenderTest, DetailRowsFollowEachMasterRow)
{
    makeOrders(2, 2);
    makeTable(m_dir.file("LIGNES.DBF"), "REFERE:C:8,PRIX:N:8:2", {{"REV01", "12.50"}, {"REV02", "7.00"}});
    const std::string templ = writeTemplate("Detail.fr3", R"(<report>
  <masterData dataSet="E" height="6"><text width="100" height="6">[E."LIBELLE"]</text></masterData>
  <detailData dataSet="L" height="5"><text x="10" width="100" height="5" format="0.00">[L."REFERE"] [L."PRIX"]</text></detailData>
  <summary height="6"><text width="100" height="6" format="0.00">[COUNT(L)] lignes, [SUM(L."PRIX")]</text></summary>
</report>)");
    ASSERT_EQ(render(templ, "select * from entete order by no_cde", {"--sql", "L=select * from lignes"}).exitCode, 0);
    const auto pages = pdfPages(pdf());
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0], (std::vector<std::string>{"Client 1", "REV01 12,50", "REV02 7,00", "Client 2", "REV01 12,50",
                                                  "REV02 7,00", "4 lignes, 39,00"}));
}

struct LabelCase {
    const char* order;
    int first;
    int rows;
    // Expected cell (column, row) of label 1 and of the last label, and labels per page.
    int firstColumn, firstRow, lastColumn, lastRow;
    std::vector<int> perPage;
};

class LabelSheetTest : public RenderTest, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(LabelSheetTest, LabelsFillTheRightCells)
{
    const LabelCase& c = GetParam();
    makeOrders(c.rows, c.rows);
    const std::string templ = writeTemplate("Etiquettes.fr3", std::string(R"(<report>
  <page size="A4" left="5" top="8.5">
    <labels columns="3" rows="8" width="66" height="35" hgap="2" vgap="0" order=")") + c.order +
                                                                 R"(" first=")" + std::to_string(c.first) + R"("/>
  </page>
  <masterData dataSet="E" height="35">
    <text x="3" y="2" width="60" height="6">L[E."NO_CDE"]</text>
    <text x="3" y="8" width="60" height="6">[E."LIBELLE"]</text>
  </masterData>
</report>)");
    ASSERT_EQ(render(templ, "select * from entete order by no_cde").exitCode, 0);
    const auto words = pdfWords(pdf());
    std::vector<int> perPage;
    auto cellOf = [&](const PdfWord& word) {
        // The word starts 3 mm right of and 2 mm below its label's corner.
        const double column = (word.xMin - points(5 + 3)) / points(68);
        const double row = (word.yMin - points(8.5 + 2)) / points(35);
        return std::pair{column, row};
    };
    // Labels by number; pdftotext lists them in reading order.
    std::map<int, PdfWord> labels;
    for (const PdfWord& word : words) {
        if (word.text.size() >= 2 && word.text[0] == 'L') {
            EXPECT_TRUE(labels.emplace(std::stoi(word.text.substr(1)), word).second) << word.text;
        }
    }
    int count = 0;
    for (const auto& [label, word] : labels) {
        EXPECT_EQ(label, ++count);
        // Pages are filled in label order.
        EXPECT_GE(word.page, labels.begin()->second.page);
        if (int(perPage.size()) < word.page)
            perPage.resize(std::size_t(word.page), 0);
        ++perPage[std::size_t(word.page - 1)];
        const auto [column, row] = cellOf(word);
        // The text lies inside its cell, its corner within half a millimetre.
        EXPECT_NEAR(column, std::round(column), 0.5 / 68) << word.text;
        EXPECT_NEAR(row, std::round(row), 0.5 / 35 + 0.02) << word.text;
        if (label == 1) {
            EXPECT_EQ(int(std::round(column)), c.firstColumn);
            EXPECT_EQ(int(std::round(row)), c.firstRow);
        }
        if (label == c.rows) {
            EXPECT_EQ(int(std::round(column)), c.lastColumn);
            EXPECT_EQ(int(std::round(row)), c.lastRow);
        }
    }
    EXPECT_EQ(count, c.rows);
    EXPECT_EQ(perPage, c.perPage);
}

INSTANTIATE_TEST_SUITE_P(Sheets, LabelSheetTest,
                         ::testing::Values(
                             // 30 labels across from the first cell: 24, then 6 ending at row 1, column 2.
                             LabelCase{"across", 1, 30, 0, 0, 2, 1, {24, 6}},
                             // Starting at the 5th label (row 1, column 1): 20 on the first sheet.
                             LabelCase{"across", 5, 30, 1, 1, 0, 3, {20, 10}},
                             // Down first: the 10th label of a sheet is column 1, row 1.
                             LabelCase{"down", 1, 10, 0, 0, 1, 1, {10}},
                             LabelCase{"down", 24, 2, 2, 7, 0, 0, {1, 1}}),
                         [](const ::testing::TestParamInfo<LabelCase>& param) {
                             return std::string(param.param.order) + "_from" + std::to_string(param.param.first) +
                                    "_" + std::to_string(param.param.rows) + "labels";
                         });

TEST_F(RenderTest, MissingFieldIsAnErrorAtLoad)
{
    makeOrders(3, 3);
    const std::string templ = writeTemplate("Listing.fr3", R"(<report>
  <masterData dataSet="E" height="6"><text name="montant" width="60" height="6">[E."MONTNAT"]</text></masterData>
</report>)");
    const ReportRun run = render(templ, "select * from entete");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "korbal-report : Modèle « Listing » : le champ « MONTNAT » n'existe pas dans le jeu de "
                       "données « E » (masterData, montant)\n");
    EXPECT_FALSE(std::filesystem::exists(pdf()));

    writeTemplate("Autre.fr3", R"(<report><title height="6"><text width="60" height="6">[Entete."NO_CDE"]</text></title></report>)");
    EXPECT_EQ(render(m_dir.file("Autre.fr3"), "select * from entete").err,
              "korbal-report : Modèle « Autre » : le jeu de données « Entete » n'est pas lié à l'état (title)\n");
}

TEST_F(RenderTest, MissingTemplateGivesAnEmptyReport)
{
    makeOrders(3, 3);
    const ReportRun run = render(m_dir.file("Absent.fr3"), "select * from entete");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const auto words = pdfWords(pdf());
    EXPECT_TRUE(words.empty());
    EXPECT_EQ(pdfPages(pdf()).size(), 1u);

    // Its one page as an image; no second page.
    const std::string png = m_dir.file("page.png");
    EXPECT_EQ(runReport({m_dir.file("Absent.fr3"), "--png-page", "1", png, "--dpi", "50"}).exitCode, 0);
    EXPECT_EQ(QImage(QString::fromStdString(png)).size(), QSize(413, 585));
    const ReportRun second = runReport({m_dir.file("Absent.fr3"), "--png-page", "2", png});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.err, "korbal-report : La page 2 n'existe pas : l'état en a 1\n");
}

TEST_F(RenderTest, ConditionsHideObjectsAndBands)
{
    makeOrders(4, 2);
    const std::string templ = writeTemplate("Cond.fr3", R"(<report>
  <masterData dataSet="E" height="6" hideIf="[E.&quot;NO_CDE&quot;] = 3">
    <text width="60" height="6">[E."LIBELLE"]</text>
    <text x="60" width="60" height="6" hideIf="[E.&quot;TVA&quot;] &lt; 10">taux normal</text>
    <text x="120" width="50" height="6" hideIf="[Absente]">variable absente</text>
    <text x="170" width="20" height="6" hideIf="[E.&quot;NO_CDE&quot;] = 1 OR [E.&quot;TVA&quot;] &gt;= 10 and [E.&quot;NO_CDE&quot;] = 4">ouet</text>
  </masterData>
  <summary height="6"><text width="100" height="6">[COUNT(E)] lignes imprimées</text></summary>
</report>)");
    ASSERT_EQ(render(templ, "select * from entete order by no_cde").exitCode, 0);
    // The hidden row counts for nothing.
    auto pages = pdfPages(pdf());
    ASSERT_EQ(pages.size(), 1u);
    // "or" binds less than "and": hidden for order 1, and for order 4 (rate
    // 10 or more and number 4), shown for order 2.
    EXPECT_EQ(pages[0], (std::vector<std::string>{"Client 1 variable absente", "Client 2 variable absente ouet",
                                                  "Client 4 taux normal variable absente", "3 lignes imprimées"}));
}

} // namespace
} // namespace korbal::test
