#include "reports/report_template.h"

#include "../storage/test_support.h"

#include <gtest/gtest.h>

#include <fstream>

namespace korbal::reports {
namespace {

constexpr const char* Listing = R"(<?xml version="1.0" encoding="UTF-8"?>
<report version="1">
  <page size="A4" orientation="landscape" left="12.5" top="10" right="10" bottom="8"/>
  <title height="12"><text width="190" height="10" size="14" bold="true" align="center">[Titre] – [REVUE]</text></title>
  <pageHeader height="8"><text width="60" height="6">Nom</text><line y="7" width="190" lineWidth="0.5" color="#c00000"/></pageHeader>
  <group expression="[D.&quot;ADR07&quot;]" repeatHeader="true">
    <header height="7"><text width="100" height="6">CP [D."ADR07"]</text></header>
    <footer height="7" hideIf="[COUNT(D)] &lt; 2"><text x="90" width="100" height="6" align="right" format="0">[COUNT(D)] abonnés</text></footer>
  </group>
  <masterData dataSet="D" height="6">
    <text name="nom" width="60" height="6" autoHeight="true" font="DejaVu Serif" italic="true">[D."ADR02"] [D."ADR03"]</text>
    <text x="60" width="30" height="6" format="dd/mm/yyyy" valign="middle" wordWrap="false">[D."DATE"]</text>
    <rect x="100" width="10" height="5" fill="#e0e0e0"/>
    <image x="120" width="10" height="5" file="logo.png" hideIf="[D.&quot;ROUTA&quot;] = 0"/>
  </masterData>
  <detailData dataSet="E" height="5"><text x="10" width="60" height="5" frame="true">[E."LIBELLE"]</text></detailData>
  <pageFooter height="8"><text width="190" height="6" align="right">Page [Page] / [Pages]</text></pageFooter>
  <summary height="8"><text width="190" height="6" format="##,##0.00 €">[SUM(D."PRIX")]</text></summary>
</report>
)";

TEST(ReportTemplate, ReadsEveryPartOfTheFormat)
{
    const ReportTemplate report = parseTemplate(Listing, "Listing");
    EXPECT_TRUE(report.page.landscape);
    EXPECT_DOUBLE_EQ(report.page.left, 12.5);
    EXPECT_DOUBLE_EQ(report.page.paperWidth(), 297);
    ASSERT_EQ(report.groups.size(), 1u);
    EXPECT_EQ(report.groups[0].expression, "[D.\"ADR07\"]");
    EXPECT_TRUE(report.groups[0].repeatHeader);
    EXPECT_EQ(report.groups[0].footer->hideIf, "[COUNT(D)] < 2");
    ASSERT_TRUE(report.masterData);
    EXPECT_EQ(report.masterData->dataSet, "D");
    const auto& objects = report.masterData->objects;
    ASSERT_EQ(objects.size(), 4u);
    EXPECT_EQ(objects[0].text, "[D.\"ADR02\"] [D.\"ADR03\"]");
    EXPECT_TRUE(objects[0].autoHeight);
    EXPECT_EQ(objects[0].font.family, "DejaVu Serif");
    EXPECT_FALSE(objects[1].wordWrap);
    EXPECT_EQ(objects[1].valign, VAlign::Middle);
    EXPECT_EQ(objects[2].kind, ObjectKind::Rect);
    EXPECT_EQ(report.pageHeader->objects[1].color, "#c00000");
    EXPECT_EQ(objects[3].file, "logo.png");
    EXPECT_EQ(report.title->objects[0].text, "[Titre] – [REVUE]");
    EXPECT_TRUE(report.detailData->objects[0].frame);
}

TEST(ReportTemplate, WritingAndReadingBackChangesNothing)
{
    const ReportTemplate report = parseTemplate(Listing, "Listing");
    const std::string written = templateXml(report);
    // Field references read as they are written by hand, in texts and in attributes.
    EXPECT_NE(written.find(">[D.\"ADR02\"] [D.\"ADR03\"]</text>"), std::string::npos) << written;
    EXPECT_NE(written.find("expression=\"[D.&quot;ADR07&quot;]\""), std::string::npos) << written;
    const ReportTemplate again = parseTemplate(written, "Listing");
    EXPECT_EQ(again, report);
    EXPECT_EQ(templateXml(again), written);

    ReportTemplate labels;
    labels.name = "Etiquettes";
    labels.page.labels = LabelSheet{3, 8, 70, 37, 2.5, 0, FillOrder::DownThenAcross, 5};
    labels.page.size = "custom";
    labels.page.width = 100;
    labels.page.height = 150;
    EXPECT_EQ(parseTemplate(templateXml(labels), "Etiquettes"), labels);
}

TEST(ReportTemplate, FaultsNameTheTemplateAndTheLine)
{
    struct Case {
        const char* xml;
        const char* message;
    };
    const Case cases[] = {
        {"<report><masterData height=\"5\"/></report>",
         "Modèle « T », ligne 1 : la bande <masterData> ne nomme pas son jeu de données"},
        {"<report>\n<page size=\"A7\"/></report>", "Modèle « T », ligne 2 : valeur « A7 » incorrecte pour size"},
        {"<report><title height=\"-3\"/></report>", "Modèle « T », ligne 1 : valeur « -3 » incorrecte pour height"},
        {"<report><title height=\"5,5\"/></report>", "Modèle « T », ligne 1 : valeur « 5,5 » incorrecte pour height"},
        {"<report><title><text bold=\"oui\"/></title></report>",
         "Modèle « T », ligne 1 : valeur « oui » incorrecte pour bold"},
        {"<report><title><line color=\"rouge vif\"/></title></report>",
         "Modèle « T », ligne 1 : valeur « rouge vif » incorrecte pour color"},
        {"<report><title><circle/></title></report>", "Modèle « T », ligne 1 : élément <circle> inconnu"},
        {"<report><title/><title/></report>", "Modèle « T », ligne 1 : la bande <title> est déjà définie"},
        {"<report><page><labels columns=\"3\" rows=\"8\" first=\"25\"/></page></report>",
         "Modèle « T », ligne 1 : valeur « 25 » incorrecte pour first"},
        {"<listing/>", "Le fichier « T » n'est pas un modèle d'état"},
    };
    for (const Case& c : cases) {
        std::string message = "(no error)";
        try {
            parseTemplate(c.xml, "T");
        } catch (const EReportError& e) {
            message = e.what();
        }
        EXPECT_EQ(message, c.message) << c.xml;
    }
    // Broken XML: the parser's own explanation follows the line.
    try {
        parseTemplate("<report><title>\n</report>", "T");
        ADD_FAILURE() << "no error";
    } catch (const EReportError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("Modèle « T » illisible, ligne 2 : ")) << e.what();
    }
}

TEST(ReportTemplate, SavingReplacesTheFileWholeOrNotAtAll)
{
    test::TempDir dir;
    const std::string path = dir.file("Listing.fr3");
    ReportTemplate report = parseTemplate(Listing, "Listing");
    saveTemplateFile(report, path);
    EXPECT_EQ(readTemplateFile(path), report);
    // A folder that does not exist: the error names the file.
    const std::string elsewhere = dir.file("absent/Listing.fr3");
    try {
        saveTemplateFile(report, elsewhere);
        ADD_FAILURE() << "no error";
    } catch (const EReportError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("Impossible d'enregistrer le modèle « " + elsewhere))
            << e.what();
    }
    EXPECT_EQ(readTemplateFile(path), report);
}

} // namespace
} // namespace korbal::reports
