// Every listing template of install/report: its references hold against the
// data sets its window binds, it prints, and the designer's save after moving one
// object changes that object's line and nothing else.

#include "report_windows/report_designer.h"
#include "reports/report_engine.h"
#include "reports/report_variables.h"
#include "storage/dbf_table.h"

#include "report_test_support.h"

#include <QApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace korbal::reportwin {
namespace {

namespace fs = std::filesystem;

std::string fileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class ShippedTemplates : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The listings' data sets: frxDBDataset1 the subscribers (with
        // their complement's pending codes for the origin listing), the
        // forwarding listing's "Listing Réexpédition", and the order labels'
        // EditionCommandes (order lines with their product and subscriber).
        test::makeTable(m_dir.file("ABONNES.DBF"),
                        "ADR01:C:4,ADR02:C:15,ADR03:C:15,ADR04:C:32,ADR05:C:32,ADR06:C:32,ADR07:C:5,ADR08:C:27,"
                        "NOABO:N:6,DERNUSERVI:N:4,ORG1:C:3,ORG2:C:3,ORG3:C:3,ORG4:C:3,"
                        "NOMLONG:C:32,REFERE:C:8,DESCRI:C:24,NUMERO:C:3,SOCIETEE:C:32,ORIGINE:C:3,TABPRIX:N:3,"
                        "RELANCE:N:1,TADR1:C:32,TADR2:C:32,TADR3:C:32,TADR4:C:32,TADR5:C:32,TADR6:C:32",
                        {{"MME", "DURAND", "ANNE", "", "3 RUE DES LILAS", "", "75001", "PARIS", "17", "120", "ABO", "",
                          "", "", "", "00010001", "REVUE", "12", "LA REVUE", "ABO", "12", "1", "", "", "", "", "", ""},
                         {"M", "MARTIN", "PAUL", "BAT B", "8 AVENUE FOCH", "", "13002", "MARSEILLE", "18", "9999", "",
                          "250", "", "", "", "00010001", "REVUE", "12", "LA REVUE", "ANN", "99", "0", "LIBRAIRIE",
                          "SERVICE", "", "1 PLACE", "69002", "LYON"}});
        m_table.SetDatabaseName(m_dir.path().string());
        m_table.SetTableName("ABONNES.DBF");
        m_table.Open();
        m_engine.bind("frxDBDataset1", m_table);
        m_engine.bind("Listing Réexpédition", m_table);
        m_engine.bind("EditionCommandes", m_table);
        // The reminder labels' complement and paying third party.
        m_engine.bind("frxDBDataset4", m_table);
        m_engine.bind("frxDBDataset5", m_table);
    }

    test::TempDir m_dir;
    TDbfTable m_table;
    reports::ReportEngine m_engine;
};

TEST_F(ShippedTemplates, PrintAndSurviveTheDesigner)
{
    const fs::path shipped = fs::path(KORBAL_SOURCE_DIR) / "install" / "report";
    int count = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(shipped)) {
        SCOPED_TRACE(entry.path().filename().string());
        // The templates of the subscriber listings; those of the entry
        // window's reports are printed from a dossier by their own tests.
        if (fileText(entry.path()).find("frxDBDataset1") == std::string::npos)
            continue;
        ++count;
        const fs::path copy = m_dir.path() / entry.path().filename();
        fs::copy_file(entry.path(), copy);
        const std::string original = fileText(copy);

        // Loads without a reference fault and prints every subscriber.
        ASSERT_TRUE(m_engine.loadFromFile(copy.string()));
        reports::ReportVariables::global().set("Titre", "LISTING GENERAL");
        const std::string pdf = m_dir.file("out.pdf");
        m_engine.exportPdf(pdf);
        std::string printed;
        for (const auto& page : test::pdfPages(pdf))
            for (const std::string& line : page)
                printed += line + "\n";
        EXPECT_NE(printed.find("DURAND"), std::string::npos) << printed;
        EXPECT_NE(printed.find("13002 MARSEILLE"), std::string::npos) << printed;

        // Through the designer: one object moved one step right, saved.
        ReportDesigner designer(m_engine.reportTemplate(), copy.string(), m_engine.bindings());
        designer.select({reports::BandKind::MasterData, -1}, 0);
        QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
        QApplication::sendEvent(designer.findChild<QWidget*>("Canvas"), &right);
        ASSERT_TRUE(designer.save());
        const auto before = linesOf(original), after = linesOf(fileText(copy));
        ASSERT_EQ(after.size(), before.size());
        std::vector<std::size_t> changed;
        for (std::size_t i = 0; i < before.size(); ++i)
            if (before[i] != after[i])
                changed.push_back(i);
        ASSERT_EQ(changed.size(), 1u);
        const auto& object = m_engine.reportTemplate().masterData->objects[0];
        EXPECT_NE(after[changed[0]].find("x=\"" + std::to_string(int(object.x)) + ".5\""), std::string::npos)
            << after[changed[0]];
    }
    EXPECT_GE(count, 2);
}

} // namespace
} // namespace korbal::reportwin
