#include "report_windows/report_component.h"
#include "report_windows/report_designer.h"
#include "report_windows/report_preview.h"
#include "reports/report_engine.h"
#include "storage/dbf_table.h"
#include "ui/scripted_dialogs.h"

#include "mail/smtp_sink.h"
#include "model/catalogue.h"
#include "report_test_support.h"
#include "storage/paths.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <fstream>

namespace korbal::reportwin {
namespace {

using reports::ReportTemplate;

constexpr const char* Listing = R"(<report>
  <pageHeader height="8"><text width="60" height="6">Nom</text></pageHeader>
  <group expression="[frxDBDataset1.&quot;ADR07&quot;]">
    <header height="7"><text width="100" height="6">CP [frxDBDataset1."ADR07"]</text></header>
    <footer height="7"><text x="60" width="80" height="6">[COUNT(frxDBDataset1)] abonnés</text></footer>
  </group>
  <masterData dataSet="frxDBDataset1" height="6">
    <text width="60" height="6">[frxDBDataset1."ADR02"]</text>
    <text x="60" width="30" height="6" align="right" format="000000">[frxDBDataset1."NOABO"]</text>
  </masterData>
  <pageFooter height="8"><text width="190" height="6" align="center">Page [Page] / [Pages]</text></pageFooter>
</report>)";

class ReportWindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::vector<std::vector<std::string>> rows;
        for (int n = 1; n <= 100; ++n)
            rows.push_back({std::to_string(n), "NOM " + std::to_string(n), n <= 50 ? "13002" : "75001"});
        test::makeTable(m_dir.file("ABONNES.DBF"), "NOABO:N:6,ADR02:C:15,ADR07:C:5", rows);
        m_table.SetDatabaseName(m_dir.path().string());
        m_table.SetTableName("ABONNES.DBF");
        m_table.Open();
        std::ofstream(m_dir.file("Listing.fr3")) << Listing;
        auto service = std::make_unique<ui::ScriptedDialogs>();
        m_dialogs = service.get();
        m_previous = ui::setDialogService(std::move(service));
        m_component.bind("frxDBDataset1", m_table);
        m_component.LoadFromFile(m_dir.file("Listing.fr3"));
    }
    void TearDown() override
    {
        EXPECT_TRUE(m_dialogs->allUsed()) << m_dialogs->unusedScripts().toStdString();
        ui::setDialogService(std::move(m_previous));
    }
    static void mouse(QWidget* widget, QEvent::Type type, QPointF at)
    {
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    }

    test::TempDir m_dir;
    TDbfTable m_table;
    ReportComponent m_component;
    ui::ScriptedDialogs* m_dialogs = nullptr;
    std::unique_ptr<ui::DialogService> m_previous;
};

TEST_F(ReportWindowsTest, PreviewPagesZoomsAndExports)
{
    const std::string pdf = m_dir.file("copie.pdf");
    m_dialogs->fileName(QString::fromStdString(pdf));
    m_dialogs->modal([&](ui::Form& form) {
        auto& preview = dynamic_cast<ReportPreview&>(form);
        // The first page is there before the report is counted.
        EXPECT_EQ(preview.currentPage(), 1);
        EXPECT_FALSE(preview.shownPage().isNull());
        preview.countPages();
        EXPECT_EQ(preview.pageCount(), 3);
        EXPECT_EQ(preview.currentPage(), 1);
        EXPECT_EQ(preview.shownPage().size(), QSize(794, 1123)); // A4 at 96 dpi, zoom 100 %
        preview.findChild<QAction*>("Last")->trigger();
        EXPECT_EQ(preview.currentPage(), 3);
        EXPECT_FALSE(preview.findChild<QAction*>("Next")->isEnabled());
        preview.findChild<QAction*>("Prior")->trigger();
        EXPECT_EQ(preview.currentPage(), 2);
        preview.setZoom(50);
        EXPECT_EQ(preview.currentPage(), 2);
        EXPECT_EQ(preview.shownPage().width(), 397);
        // Find: rows 43 to 83 are on page 2, 84 to 100 on page 3; "again"
        // starts after the current page.
        EXPECT_TRUE(preview.find("nom 60", false));
        EXPECT_EQ(preview.currentPage(), 2);
        EXPECT_TRUE(preview.find("NOM 9", true));
        EXPECT_EQ(preview.currentPage(), 3);
        EXPECT_FALSE(preview.find("NOM 101", false));
        EXPECT_EQ(preview.currentPage(), 3);
        // Printing pages 2 to 3 (to a PDF printer here).
        preview.choosePrinter = [&](QPrinter& printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(QString::fromStdString(m_dir.file("imprimé.pdf")));
            printer.setPrintRange(QPrinter::PageRange);
            printer.setFromTo(2, 3);
            return true;
        };
        preview.findChild<QAction*>("Print")->trigger();
        preview.findChild<QAction*>("ExportPdf")->trigger();
    });
    m_component.ShowReport();
    EXPECT_TRUE(m_dialogs->texts().contains("Texte « NOM 101 » introuvable"));
    const auto pages = test::pdfPages(pdf);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[2].back(), "Page 3 / 3");
    const auto printed = test::pdfPages(m_dir.file("imprimé.pdf"));
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_EQ(printed[0].back(), "Page 2 / 3");
    EXPECT_EQ(printed[1], pages[2]);
}

// A report of some hundred pages: closing the preview while it counts them
// stops the count; the window closes at once and the report shows again
// afterwards, counted in full.
TEST_F(ReportWindowsTest, ClosingThePreviewStopsThePageCount)
{
    std::vector<std::vector<std::string>> rows;
    for (int n = 1; n <= 12000; ++n)
        rows.push_back({std::to_string(n), "NOM " + std::to_string(n), "13002"});
    test::makeTable(m_dir.file("GRAND.DBF"), "NOABO:N:6,ADR02:C:15,ADR07:C:5", rows);
    TDbfTable big;
    big.SetDatabaseName(m_dir.path().string());
    big.SetTableName("GRAND.DBF");
    big.Open();
    ReportComponent component;
    component.bind("frxDBDataset1", big);
    component.LoadFromFile(m_dir.file("Listing.fr3"));

    m_dialogs->modal([&](ui::Form& form) {
        auto& preview = dynamic_cast<ReportPreview&>(form);
        bool closedDuringCount = false;
        QTimer::singleShot(0, &preview, [&] {
            // What the operator finds while the count runs: everything but
            // "Fermer" waits.
            EXPECT_FALSE(preview.findChild<QAction*>("Next")->isEnabled());
            EXPECT_FALSE(preview.findChild<QAction*>("Mail")->isEnabled());
            EXPECT_FALSE(preview.findChild<QSpinBox*>("PageNumber")->isEnabled());
            QAction* close = preview.findChild<QAction*>("Close");
            EXPECT_TRUE(close->isEnabled());
            closedDuringCount = true;
            close->trigger();
        });
        preview.countPages();
        EXPECT_TRUE(closedDuringCount);
        EXPECT_FALSE(preview.counted());
        EXPECT_FALSE(preview.isVisible());
    });
    component.ShowReport();

    int full = 0;
    m_dialogs->modal([&](ui::Form& form) {
        auto& preview = dynamic_cast<ReportPreview&>(form);
        preview.countPages();
        EXPECT_TRUE(preview.counted());
        full = preview.pageCount();
        preview.findChild<QAction*>("Last")->trigger();
        EXPECT_EQ(preview.currentPage(), full);
    });
    component.ShowReport();
    EXPECT_GT(full, 200);
}

// Colours are typed as #RRGGBB: taken once whole, an incomplete one is
// refused on leaving the field and the object keeps its colour.
TEST_F(ReportWindowsTest, DesignerColoursLinesAndRectangles)
{
    m_dialogs->modal([&](ui::Form& form) {
        auto& designer = dynamic_cast<ReportDesigner&>(form);
        designer.select({reports::BandKind::PageHeader, -1}, -1);
        designer.addObject(reports::ObjectKind::Line);
        auto* color = designer.findChild<QLineEdit*>("ObjectColor");
        auto* fill = designer.findChild<QLineEdit*>("ObjectFill");
        ASSERT_TRUE(color->isEnabled());
        EXPECT_FALSE(fill->isEnabled()) << "a line has no inside";
        auto type = [](QLineEdit* edit, const QString& text) {
            edit->setText(text);
            emit edit->textEdited(text);
        };
        struct Case {
            const char* typed;
            const char* kept;
        };
        for (const Case& c : {Case{"#C0", ""}, Case{"#C00000", "#c00000"}, Case{"#C0000G", "#c00000"},
                              Case{"rouge", "#c00000"}, Case{"", ""}, Case{" #00ff00 ", "#00ff00"}}) {
            type(color, c.typed);
            EXPECT_EQ(designer.selected()->color, c.kept) << c.typed;
        }
        type(color, "#C00000");
        type(color, "#C000");
        emit color->editingFinished();
        EXPECT_EQ(color->text(), "#c00000") << "the field shows the colour kept";

        designer.addObject(reports::ObjectKind::Rect);
        ASSERT_TRUE(fill->isEnabled());
        EXPECT_EQ(color->text(), "");
        type(fill, "#E0E0E0");
        designer.select({reports::BandKind::PageHeader, -1}, 1);
        EXPECT_EQ(color->text(), "#c00000");
        EXPECT_TRUE(designer.save());
        designer.setModalResult(ui::mrOk);
    });
    m_component.DesignReport();
    EXPECT_EQ(m_dialogs->texts().back(),
              "Couleur « #C000 » incorrecte : écrivez #RRGGBB, par exemple #C00000 (vide : noir)");
    const ReportTemplate after = reports::readTemplateFile(m_dir.file("Listing.fr3"));
    const auto& objects = after.pageHeader->objects;
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[1].color, "#c00000");
    EXPECT_EQ(objects[2].fill, "#e0e0e0");
    EXPECT_EQ(objects[2].color, "");
}

// The image file is chosen in a file dialog and kept relative to the
// template's folder; a file that is no image is refused.
TEST_F(ReportWindowsTest, DesignerChoosesTheImageFile)
{
    std::filesystem::create_directories(m_dir.path() / "images");
    QImage logo(20, 10, QImage::Format_RGB32);
    logo.fill(Qt::red);
    ASSERT_TRUE(logo.save(QString::fromStdString(m_dir.file("images/logo.png"))));
    std::ofstream(m_dir.file("notes.png")) << "pas une image";
    m_dialogs->fileName(QString::fromStdString(m_dir.file("notes.png")));
    m_dialogs->fileName(QString::fromStdString(m_dir.file("images/logo.png")));
    m_dialogs->fileName(QString());
    m_dialogs->modal([&](ui::Form& form) {
        auto& designer = dynamic_cast<ReportDesigner&>(form);
        designer.select({reports::BandKind::PageHeader, -1}, -1);
        designer.addObject(reports::ObjectKind::Image);
        auto* choose = designer.findChild<QPushButton*>("ChooseImage");
        ASSERT_TRUE(choose->isEnabled());
        choose->click();
        EXPECT_EQ(designer.selected()->file, "");
        choose->click();
        EXPECT_EQ(designer.selected()->file, "images/logo.png");
        EXPECT_EQ(designer.findChild<QLineEdit*>("ObjectImage")->text(), "images/logo.png");
        choose->click(); // cancelled: nothing changes
        EXPECT_EQ(designer.selected()->file, "images/logo.png");
        designer.select({reports::BandKind::PageHeader, -1}, 0);
        EXPECT_FALSE(choose->isEnabled()) << "a text has no image";
        EXPECT_TRUE(designer.save());
        designer.setModalResult(ui::mrOk);
    });
    m_component.DesignReport();
    EXPECT_TRUE(m_dialogs->texts().contains(
        QString::fromStdString("Le fichier « " + m_dir.file("notes.png") + " » n'est pas une image lisible")));
    // The saved template prints the image.
    const ReportTemplate after = reports::readTemplateFile(m_dir.file("Listing.fr3"));
    EXPECT_EQ(after.pageHeader->objects.back().file, "images/logo.png");
    reports::ReportEngine engine;
    engine.bind("frxDBDataset1", m_table);
    ASSERT_TRUE(engine.loadFromFile(m_dir.file("Listing.fr3")));
    const QImage page = engine.pageImage(1, 96);
    int red = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < page.width(); ++x)
            red += page.pixelColor(x, y) == QColor(Qt::red);
    EXPECT_GT(red, 100);
}

// Mail parameters of an installation folder for the preview's "Envoyer par
// e-mail"; the previous installation folder comes back at the end.
class PreviewMailTest : public ReportWindowsTest {
protected:
    void SetUp() override
    {
        ReportWindowsTest::SetUp();
        m_previousRoot = paths::installationRoot();
        std::filesystem::create_directories(m_dir.path() / "KORBAL");
        paths::setInstallationRoot(m_dir.path() / "KORBAL");
    }
    void TearDown() override
    {
        paths::setInstallationRoot(m_previousRoot);
        ReportWindowsTest::TearDown();
    }
    void setParameters(int port)
    {
        const std::string root = (m_dir.path() / "KORBAL").string();
        model::createTable(model::mailTable(), root);
        TDbfTable t;
        t.SetDatabaseName(root);
        t.SetTableName("GTRANS.DBF");
        t.Open();
        t.Append();
        t.FieldByName("HOST").SetAsString("127.0.0.1");
        t.FieldByName("PORT").SetAsString(std::to_string(port));
        t.FieldByName("MAIL_FROM").SetAsString("abonnements@editeur.fr");
        t.FieldByName("MAIL_TO").SetAsString("sauvegarde@editeur.fr");
        t.Post();
    }
    //! Runs the preview, pressing "Envoyer par e-mail" once.
    void sendFromPreview()
    {
        m_dialogs->modal([](ui::Form& form) { form.findChild<QAction*>("Mail")->trigger(); });
        m_component.ShowReport();
    }
    std::vector<ui::ScriptedDialogs::Message> shown(ui::ScriptedDialogs::Kind kind) const
    {
        std::vector<ui::ScriptedDialogs::Message> out;
        for (const auto& m : m_dialogs->messages())
            if (m.kind == kind)
                out.push_back(m);
        return out;
    }

    std::filesystem::path m_previousRoot;
};

TEST_F(PreviewMailTest, SendsTheReportAsPdfToTheTypedRecipients)
{
    test::SmtpSink sink(m_dir.path() / "serveur");
    setParameters(sink.port());
    m_dialogs->text(QString("lecteur@exemple.fr, copie@exemple.fr"));
    m_dialogs->text(QString("Listing des abonnés"));
    sendFromPreview();
    ASSERT_EQ(shown(ui::ScriptedDialogs::Kind::Error).size(), 0u) << m_dialogs->texts().join("\n").toStdString();
    EXPECT_TRUE(m_dialogs->texts().contains("Envoi terminé"));
    ASSERT_EQ(sink.count(), 1);
    const auto received = sink.message(1);
    EXPECT_NE(received.raw.find("lecteur@exemple.fr"), std::string::npos);
    EXPECT_NE(received.raw.find("copie@exemple.fr"), std::string::npos);
    EXPECT_EQ(received.raw.find("sauvegarde@editeur.fr"), std::string::npos) << "the typed list replaces the preset";
    EXPECT_NE(received.body.find("Listing"), std::string::npos);
    ASSERT_EQ(received.attachments.size(), 1u);
    EXPECT_EQ(received.attachmentNames[0], "Listing.pdf");
    EXPECT_EQ(received.attachments[0].substr(0, 4), "%PDF");
    const std::string copy = m_dir.file("reçu.pdf");
    std::ofstream(copy, std::ios::binary) << received.attachments[0];
    const auto pages = test::pdfPages(copy);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[2].back(), "Page 3 / 3");
}

// Cancelled questions send nothing; missing parameters and an empty
// recipient list are told; a server that does not answer leaves the PDF
// where the operator is told it is.
TEST_F(PreviewMailTest, TellsWhyNothingWentAndKeepsThePdf)
{
    sendFromPreview();
    EXPECT_EQ(m_dialogs->texts().back(),
              "Envoi impossible : les paramètres de transfert (Sauvegarde, Paramétrage) sont vides");

    test::SmtpSink sink(m_dir.path() / "serveur");
    setParameters(sink.port());
    m_dialogs->clear();
    m_dialogs->text(std::nullopt);
    sendFromPreview();
    m_dialogs->text(QString("sauvegarde@editeur.fr"));
    m_dialogs->text(std::nullopt);
    sendFromPreview();
    EXPECT_EQ(shown(ui::ScriptedDialogs::Kind::Error).size(), 0u);
    EXPECT_EQ(sink.count(), 0);

    m_dialogs->text(QString(" , "));
    sendFromPreview();
    EXPECT_EQ(m_dialogs->texts().back(), "Aucun destinataire : le rapport n'est pas envoyé");
    EXPECT_EQ(sink.count(), 0);

    TDbfTable t;
    t.SetDatabaseName((m_dir.path() / "KORBAL").string());
    t.SetTableName("GTRANS.DBF");
    t.Open();
    t.Edit();
    t.FieldByName("PORT").SetAsString(std::to_string(test::unusedPort()));
    t.Post();
    t.Close();
    m_dialogs->clear();
    m_dialogs->text(QString("sauvegarde@editeur.fr"));
    m_dialogs->text(QString("Listing"));
    sendFromPreview();
    const auto errors = shown(ui::ScriptedDialogs::Kind::Error);
    ASSERT_EQ(errors.size(), 1u);
    const QString error = errors[0].text;
    EXPECT_TRUE(error.startsWith("L'envoi a échoué : ")) << error.toStdString();
    const QString kept = error.section("Le rapport reste dans le fichier ", 1);
    ASSERT_FALSE(kept.isEmpty()) << error.toStdString();
    EXPECT_TRUE(kept.endsWith("Listing.pdf"));
    EXPECT_EQ(test::pdfPages(kept.toStdString()).size(), 3u);
    std::filesystem::remove_all(std::filesystem::path(kept.toStdString()).parent_path());
}

// A report saved as prepared shows, searches, prints and exports again as
// it was laid out, after its data changed; its outline lists the groups with
// the page each begins on.
TEST_F(ReportWindowsTest, PreparedReportOpensAsItWasSaved)
{
    const std::string prepared = m_dir.file("listing du jour");
    const std::string pdf = m_dir.file("relu.pdf");
    QImage livePage2;
    m_dialogs->fileName(QString::fromStdString(prepared));
    m_dialogs->modal([&](ui::Form& form) {
        auto& preview = dynamic_cast<ReportPreview&>(form);
        preview.countPages();
        const std::vector<reports::OutlineEntry> groups{{1, 0, "13002"}, {2, 0, "75001"}};
        EXPECT_EQ(preview.outline(), groups);
        preview.findChild<QAction*>("Outline")->trigger();
        EXPECT_TRUE(preview.outlineVisible());
        ASSERT_EQ(preview.outlineTree()->topLevelItemCount(), 2);
        emit preview.outlineTree()->itemClicked(preview.outlineTree()->topLevelItem(1), 0);
        EXPECT_EQ(preview.currentPage(), 2);
        livePage2 = preview.shownPage();
        preview.findChild<QAction*>("Save")->trigger();
    });
    m_component.ShowReport();
    ASSERT_TRUE(std::filesystem::exists(prepared + ".kbp")) << "the extension is added";

    // The data change; the prepared report does not.
    m_table.Close();
    test::makeTable(m_dir.file("ABONNES.DBF"), "NOABO:N:6,ADR02:C:15,ADR07:C:5", {{"1", "AUTRE", "99999"}});
    m_table.Open();
    m_dialogs->fileName(QString::fromStdString(prepared + ".kbp"));
    m_dialogs->fileName(QString::fromStdString(pdf));
    m_dialogs->modal([&](ui::Form& form) {
        auto& preview = dynamic_cast<ReportPreview&>(form);
        preview.countPages();
        EXPECT_EQ(preview.pageCount(), 1);
        preview.findChild<QAction*>("Open")->trigger();
        ASSERT_NE(preview.prepared(), nullptr);
        EXPECT_EQ(preview.pageCount(), 3);
        EXPECT_EQ(preview.outline().size(), 2u);
        EXPECT_FALSE(preview.findChild<QAction*>("Edit")->isEnabled());
        EXPECT_FALSE(preview.findChild<QAction*>("PageSetup")->isEnabled());
        preview.showPage(2);
        EXPECT_EQ(preview.shownPage(), livePage2) << "drawn again as it was on screen";
        EXPECT_TRUE(preview.find("NOM 90", false));
        EXPECT_EQ(preview.currentPage(), 3);
        EXPECT_FALSE(preview.find("AUTRE", false));
        preview.findChild<QAction*>("ExportPdf")->trigger();
        preview.choosePrinter = [&](QPrinter& printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(QString::fromStdString(m_dir.file("imprimé.pdf")));
            printer.setPrintRange(QPrinter::PageRange);
            printer.setFromTo(3, 3);
            return true;
        };
        preview.findChild<QAction*>("Print")->trigger();
    });
    m_component.ShowReport();
    EXPECT_TRUE(m_dialogs->texts().contains("Texte « AUTRE » introuvable"));
    const auto pages = test::pdfPages(pdf);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[2].back(), "Page 3 / 3");
    EXPECT_EQ(pages[0][1], "CP 13002");
    const auto printed = test::pdfPages(m_dir.file("imprimé.pdf"));
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0], pages[2]);
}

// Whatever lies in a file given as a prepared report, it is refused with a
// message naming it; the report shown stays.
TEST_F(ReportWindowsTest, DamagedPreparedReportsAreRefused)
{
    std::string whole;
    m_dialogs->fileName(QString::fromStdString(m_dir.file("bon.kbp")));
    m_dialogs->modal([&](ui::Form& form) {
        auto& preview = dynamic_cast<ReportPreview&>(form);
        preview.countPages();
        preview.savePrepared();
    });
    m_component.ShowReport();
    {
        std::ifstream in(m_dir.file("bon.kbp"), std::ios::binary);
        whole.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(whole.size(), 100u);
    std::string flipped = whole;
    flipped[flipped.size() - 10] = char(0x7F); // the page table's place
    const std::vector<std::pair<const char*, std::string>> cases{
        {"vide.kbp", ""},
        {"texte.kbp", "<report></report>"},
        {"tronque.kbp", whole.substr(0, whole.size() / 2)},
        {"fin.kbp", flipped},
    };
    for (const auto& [name, content] : cases) {
        std::ofstream(m_dir.file(name), std::ios::binary) << content;
        m_dialogs->clear();
        m_dialogs->modal([&, name = name](ui::Form& form) {
            auto& preview = dynamic_cast<ReportPreview&>(form);
            preview.countPages();
            EXPECT_FALSE(preview.openPreparedFile(QString::fromStdString(m_dir.file(name)))) << name;
            EXPECT_EQ(preview.prepared(), nullptr);
            EXPECT_EQ(preview.pageCount(), 3);
        });
        m_component.ShowReport();
        EXPECT_EQ(m_dialogs->texts().last(), QString::fromStdString("Le fichier « " + m_dir.file(name) +
                                                                     " » n'est pas un état préparé"));
    }
    m_dialogs->clear();
    m_dialogs->modal([&](ui::Form& form) {
        auto& preview = dynamic_cast<ReportPreview&>(form);
        EXPECT_FALSE(preview.openPreparedFile(QString::fromStdString(m_dir.file("absent.kbp"))));
    });
    m_component.ShowReport();
    EXPECT_EQ(m_dialogs->texts().last(),
              QString::fromStdString("Impossible de lire l'état préparé « " + m_dir.file("absent.kbp") + " »"));
}

// The page setup turns the report shown to landscape and lays it out again;
// the template's file is left as it was. The designer opened from the
// preview shows the report as it now stands.
TEST_F(ReportWindowsTest, PreviewPageSetupAndDesigner)
{
    const std::string fileBefore = [&] {
        std::ifstream in(m_dir.file("Listing.fr3"));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    m_dialogs->modal([&](ui::Form& form) {
        auto& preview = dynamic_cast<ReportPreview&>(form);
        preview.countPages();
        preview.choosePageSetup = [](reports::PageSetup& page) {
            page.landscape = true;
            return true;
        };
        preview.findChild<QAction*>("PageSetup")->trigger();
        EXPECT_GT(preview.shownPage().width(), preview.shownPage().height());
        EXPECT_EQ(preview.pageCount(), 4) << "fewer rows on a landscape page";
        // The designer: the page header's caption changed and saved.
        m_dialogs->modal([&](ui::Form& designerForm) {
            auto& designer = dynamic_cast<ReportDesigner&>(designerForm);
            designer.select({reports::BandKind::PageHeader, -1}, 0);
            designer.beginChange();
            designer.selected()->text = "Abonné";
            designer.changed();
            EXPECT_TRUE(designer.save());
            designer.setModalResult(ui::mrOk);
        });
        preview.findChild<QAction*>("Edit")->trigger();
        EXPECT_EQ(preview.pageCount(), 4);
        EXPECT_TRUE(preview.find("Abonné", false));
    });
    m_component.ShowReport();
    const reports::ReportTemplate saved = reports::readTemplateFile(m_dir.file("Listing.fr3"));
    EXPECT_EQ(saved.pageHeader->objects[0].text, "Abonné");
    EXPECT_TRUE(saved.page.landscape) << "what the designer saves is the template as shown";
    EXPECT_NE(fileBefore.find("Nom"), std::string::npos);
}

// The designer's save writes what was moved and nothing else.
TEST_F(ReportWindowsTest, DesignerMovesAnObjectAndSavesOnlyThat)
{
    const ReportTemplate before = m_component.engine().reportTemplate();
    m_dialogs->modal([&](ui::Form& form) {
        auto& designer = dynamic_cast<ReportDesigner&>(form);
        auto* canvas = designer.findChild<QWidget*>("Canvas");
        const BandRef master{reports::BandKind::MasterData, -1};
        const QRectF area = designer.objectArea(master, 1);
        ASSERT_FALSE(area.isEmpty());
        // Dragged 20 mm right and 2 mm down with the mouse (whole grid steps)...
        const QPointF from = area.center();
        const QPointF to = from + QPointF(20, 2) * (96 / 25.4);
        mouse(canvas, QEvent::MouseButtonPress, from);
        mouse(canvas, QEvent::MouseMove, (from + to) / 2);
        mouse(canvas, QEvent::MouseMove, to);
        mouse(canvas, QEvent::MouseButtonRelease, to);
        EXPECT_EQ(designer.selectedObject(), 1);
        // ... then one arrow step left, one undone, and widened by two steps.
        QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
        QApplication::sendEvent(canvas, &left);
        designer.undo();
        for (int i = 0; i < 2; ++i) {
            QKeyEvent wider(QEvent::KeyPress, Qt::Key_Right, Qt::ShiftModifier);
            QApplication::sendEvent(canvas, &wider);
        }
        EXPECT_TRUE(designer.save());
        designer.setModalResult(ui::mrOk);
    });
    m_component.DesignReport();

    const ReportTemplate after = reports::readTemplateFile(m_dir.file("Listing.fr3"));
    ReportTemplate expected = before;
    reports::ReportObject& moved = expected.masterData->objects[1];
    moved.x += 20;
    moved.y += 2;
    moved.width += 1;
    EXPECT_EQ(after, expected);
    EXPECT_EQ(m_component.engine().reportTemplate(), expected);
}

// The band's part of the property panel: height, group expression, repeat.
TEST_F(ReportWindowsTest, DesignerEditsBandsInThePanel)
{
    m_dialogs->modal([&](ui::Form& form) {
        auto& designer = dynamic_cast<ReportDesigner&>(form);
        designer.select({reports::BandKind::GroupHeader, 0}, -1);
        auto* expression = designer.findChild<QLineEdit*>("GroupExpression");
        ASSERT_TRUE(expression->isEnabled());
        EXPECT_EQ(expression->text(), "[frxDBDataset1.\"ADR07\"]");
        expression->setText("[frxDBDataset1.\"ADR02\"]");
        emit expression->textEdited(expression->text());
        designer.findChild<QDoubleSpinBox*>("BandHeight")->setValue(12.5);
        designer.select({reports::BandKind::MasterData, -1}, -1);
        EXPECT_FALSE(designer.findChild<QLineEdit*>("GroupExpression")->isEnabled());
        EXPECT_EQ(designer.findChild<QComboBox*>("BandDataSet")->currentText(), "frxDBDataset1");
        // Both edits of the group band are one undo step; undone, then done again.
        designer.undo();
        EXPECT_EQ(designer.reportTemplate().groups[0].expression, "[frxDBDataset1.\"ADR07\"]");
        designer.select({reports::BandKind::GroupHeader, 0}, -1);
        designer.findChild<QDoubleSpinBox*>("BandHeight")->setValue(12.5);
        EXPECT_TRUE(designer.save());
        designer.setModalResult(ui::mrOk);
    });
    m_component.DesignReport();
    const ReportTemplate after = reports::readTemplateFile(m_dir.file("Listing.fr3"));
    EXPECT_DOUBLE_EQ(after.groups[0].header->height, 12.5);
    EXPECT_EQ(after.groups[0].expression, "[frxDBDataset1.\"ADR07\"]");
}

// A listing made into a label sheet in the panel, landscape A5.
TEST_F(ReportWindowsTest, DesignerSetsUpThePage)
{
    m_dialogs->modal([&](ui::Form& form) {
        auto& designer = dynamic_cast<ReportDesigner&>(form);
        designer.findChild<QComboBox*>("PageSize")->setCurrentText("A5");
        designer.findChild<QCheckBox*>("Landscape")->setChecked(true);
        designer.findChild<QCheckBox*>("LabelSheet")->setChecked(true);
        const std::pair<const char*, double> values[] = {{"LabelColumns", 2}, {"LabelRows", 4},
                                                         {"LabelWidth", 90}, {"LabelHeight", 30.5},
                                                         {"LabelFirst", 3}, {"LabelDown", 1}};
        for (const auto& [name, value] : values)
            designer.findChild<QDoubleSpinBox*>(name)->setValue(value);
        EXPECT_TRUE(designer.save());
        designer.setModalResult(ui::mrOk);
    });
    m_component.DesignReport();
    const reports::PageSetup page = reports::readTemplateFile(m_dir.file("Listing.fr3")).page;
    EXPECT_EQ(page.size, "A5");
    EXPECT_TRUE(page.landscape);
    EXPECT_DOUBLE_EQ(page.paperWidth(), 210);
    ASSERT_TRUE(page.labels);
    EXPECT_EQ(*page.labels, (reports::LabelSheet{2, 4, 90, 30.5, 0, 0, reports::FillOrder::DownThenAcross, 3}));
}

// Leaving the designer with changes asks whether to save them.
TEST_F(ReportWindowsTest, DesignerAsksBeforeDroppingChanges)
{
    m_dialogs->answer(ui::Answer::No);
    m_dialogs->modal([&](ui::Form& form) {
        auto& designer = dynamic_cast<ReportDesigner&>(form);
        designer.select({reports::BandKind::PageHeader, -1}, 0);
        designer.deleteSelected();
        designer.addBand({reports::BandKind::Summary, -1});
        designer.insertField("frxDBDataset1.\"NOABO\"");
        EXPECT_EQ(designer.reportTemplate().summary->objects.at(0).text, "[frxDBDataset1.\"NOABO\"]");
        EXPECT_TRUE(designer.modified());
        designer.close();
    });
    m_component.DesignReport();
    EXPECT_EQ(m_dialogs->texts(), (QStringList{"ReportDesigner", "Enregistrer les modifications du modèle ?"}));
    EXPECT_EQ(reports::readTemplateFile(m_dir.file("Listing.fr3")), m_component.engine().reportTemplate());
    EXPECT_FALSE(m_component.engine().reportTemplate().summary);
}

} // namespace
} // namespace korbal::reportwin
