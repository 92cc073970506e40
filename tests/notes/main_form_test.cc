#include "notes/about_box.h"
#include "notes/main_form.h"
#include "notes/rich_text.h"
#include "storage/paths.h"
#include "storage/test_support.h"
#include "ui_test_support.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolBar>
#include <QUrl>

#include <gtest/gtest.h>

#include <fstream>

namespace korbal::notes {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

//! The editor on a dossier C:\ABO\REVUE whose notes are the installed
//! plain text (Windows-1252).
class MainFormTest : public test::WindowTest {
protected:
    void SetUp() override
    {
        paths::setInstallationRoot(dir.path() / "KORBAL");
        fs::create_directories(dir.path() / "KORBAL");
        fs::create_directories(dossier());
        std::ofstream(notes(), std::ios::binary) << "Planning de l'\xE9t\xE9\r\nR\xE9union lundi\r\n";
        form.Label1->setText(QStringLiteral("C:\\ABO\\REVUE"));
        form.FormActivate();
    }
    void TearDown() override
    {
        form.Editor->document()->setModified(false);
        form.close();
        WindowTest::TearDown();
    }
    fs::path dossier() const { return dir.path() / "ABO" / "REVUE"; }
    fs::path notes() const { return dossier() / "planing.txt"; }
    void type(const QString& text) { test::typeText(form.Editor, text); }

    test::TempDir dir;
    TMainForm form;
};

TEST_F(MainFormTest, ActivationShowsTheNotesFileAsText)
{
    form.resize(640, 460); // wide enough for the lines not to wrap
    form.Show();
    EXPECT_EQ(form.Editor->toPlainText(), QString::fromUtf8("Planning de l'été\nRéunion lundi"));
    EXPECT_EQ(form.FFileName.toStdString(), notes().string());
    EXPECT_EQ(form.caption(), QStringLiteral("planing.txt - ") + TMainForm::applicationTitle());
    EXPECT_EQ(form.panelText(0), QStringLiteral("Line:   1   Col:   1"));
    EXPECT_EQ(form.panelText(1), QString());
    EXPECT_FALSE(form.CopyButton->isEnabled());

    form.Editor->moveCursor(QTextCursor::End);
    type(QStringLiteral("!"));
    EXPECT_EQ(form.panelText(0), QStringLiteral("Line:   2   Col:  15"));
    EXPECT_EQ(form.panelText(1), QStringLiteral("Modified"));
    EXPECT_TRUE(form.UndoButton->isEnabled());
}

// The status bar counts lines as the editor shows them: a wrapped
// paragraph takes several, and the column starts again on each.
TEST_F(MainFormTest, LineAndColumnFollowTheDisplayedLines)
{
    form.resize(420, 400);
    form.Show();
    form.Editor->setPlainText(QStringLiteral("mot ").repeated(80).trimmed() + QStringLiteral("\nfin"));
    form.Editor->document()->setModified(true); // typed: an activation keeps it
    QTextCursor cursor = form.Editor->textCursor();
    cursor.movePosition(QTextCursor::Start);
    form.Editor->setTextCursor(cursor);
    EXPECT_EQ(form.panelText(0), QStringLiteral("Line:   1   Col:   1"));
    // Down the first paragraph's displayed lines, to the last paragraph.
    int displayed = 1;
    while (form.Editor->textCursor().blockNumber() == 0) {
        form.Editor->moveCursor(QTextCursor::Down);
        form.Editor->moveCursor(QTextCursor::StartOfLine);
        ++displayed;
        if (form.Editor->textCursor().blockNumber() == 0) {
            EXPECT_EQ(form.panelText(0), QStringLiteral("Line: %1   Col:   1").arg(displayed, 3));
        }
        ASSERT_LT(displayed, 100);
    }
    ASSERT_GT(displayed, 3) << "the first paragraph wraps";
    form.Editor->moveCursor(QTextCursor::End);
    EXPECT_EQ(form.panelText(0), QStringLiteral("Line: %1   Col:   4").arg(displayed, 3));
    // Wider, the caret stays and its line comes up.
    form.resize(1200, 400);
    QApplication::processEvents();
    EXPECT_EQ(form.Editor->textCursor().position(), form.Editor->document()->characterCount() - 1);
    const QString wider = form.panelText(0);
    EXPECT_NE(wider, QStringLiteral("Line: %1   Col:   4").arg(displayed, 3));
    EXPECT_TRUE(wider.endsWith(QStringLiteral("Col:   4"))) << wider.toStdString();
}

TEST_F(MainFormTest, SavedNotesAreRtfAndReopenWithTheirFormatting)
{
    QTextCursor cursor = form.Editor->textCursor();
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::EndOfWord, QTextCursor::KeepAnchor);
    form.Editor->setTextCursor(cursor);
    EXPECT_TRUE(form.CopyButton->isEnabled());
    form.BoldButton->trigger();
    form.CenterAlign->trigger();
    ASSERT_TRUE(form.FileSave());
    EXPECT_EQ(read(notes()).rfind("{\\rtf1", 0), 0u);
    EXPECT_EQ(form.panelText(1), QString());

    TMainForm again;
    again.Label1->setText(QStringLiteral("C:\\ABO\\REVUE"));
    again.FormActivate();
    const RtfDocument shown = fromTextDocument(*again.Editor->document());
    ASSERT_EQ(shown.paragraphs.size(), 2u);
    EXPECT_EQ(shown.paragraphs[0].align, RtfAlign::Center);
    ASSERT_GE(shown.paragraphs[0].runs.size(), 2u);
    EXPECT_EQ(shown.paragraphs[0].runs[0].text, "Planning");
    EXPECT_TRUE(shown.paragraphs[0].runs[0].format.bold);
    EXPECT_FALSE(shown.paragraphs[0].runs[1].format.bold);
    again.close();
}

TEST_F(MainFormTest, UntitledAsksForANameAndOverwritingAsksFirst)
{
    form.FileNew();
    EXPECT_EQ(form.FFileName, QStringLiteral("Untitled"));
    type(QStringLiteral("procédure"));
    const fs::path chosen = dir.path() / "procedure.rtf";
    std::ofstream(chosen) << "ancien";
    // The name exists: No keeps the old file and the new text unsaved.
    dialogs->fileName(QString::fromStdString(chosen.string()));
    dialogs->answer(ui::Answer::No);
    EXPECT_FALSE(form.FileSave());
    EXPECT_EQ(read(chosen), "ancien");
    EXPECT_EQ(form.FFileName, QStringLiteral("Untitled"));
    // Yes writes it and takes the name.
    dialogs->fileName(QString::fromStdString(chosen.string()));
    dialogs->answer(ui::Answer::Yes);
    EXPECT_TRUE(form.FileSave());
    EXPECT_NE(read(chosen).find("proc\\'e9dure"), std::string::npos);
    EXPECT_EQ(form.caption(), QStringLiteral("procedure.rtf - ") + TMainForm::applicationTitle());
    EXPECT_EQ(dialogs->texts(), (QStringList{"Save As", QStringLiteral("OK to overwrite %1").arg(chosen.c_str()),
                                             "Save As", QStringLiteral("OK to overwrite %1").arg(chosen.c_str())}));
}

TEST_F(MainFormTest, SaveCheckCancelKeepsTheWindowAndTheText)
{
    form.Show();
    form.Editor->moveCursor(QTextCursor::End);
    type(QStringLiteral(" modifié"));
    const QString text = form.Editor->toPlainText();
    dialogs->answer(ui::Answer::Cancel);
    form.close();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.Editor->toPlainText(), text);
    EXPECT_EQ(dialogs->texts(), QStringList{QStringLiteral("Save changes to %1?").arg(form.FFileName)});
    // The same question before opening another file; No goes on.
    const fs::path other = dir.path() / "autre.txt";
    std::ofstream(other) << "autre texte";
    dialogs->answer(ui::Answer::No);
    dialogs->fileName(QString::fromStdString(other.string()));
    form.FileOpen();
    EXPECT_EQ(form.Editor->toPlainText(), QStringLiteral("autre texte"));
}

// Typed text is never thrown away by an activation: the notes are read
// again only while the editor holds no unsaved change.
TEST_F(MainFormTest, ActivationKeepsUnsavedText)
{
    form.Editor->moveCursor(QTextCursor::End);
    type(QStringLiteral(" en cours"));
    std::ofstream(notes(), std::ios::binary) << "changé ailleurs";
    form.FormActivate();
    EXPECT_TRUE(form.Editor->toPlainText().endsWith(QStringLiteral(" en cours")));
    form.Editor->document()->setModified(false);
    form.FormActivate();
    EXPECT_EQ(form.Editor->toPlainText(), QString::fromUtf8("changé ailleurs"));
}

// Another dossier opened: its notes are shown at the next activation; a
// file the operator opened stays until the window is shown again.
TEST_F(MainFormTest, ActivationFollowsTheOpenDossier)
{
    fs::create_directories(dir.path() / "ABO" / "AUTRE");
    std::ofstream(dir.path() / "ABO" / "AUTRE" / "Planing.txt") << "autre dossier";
    form.Label1->setText(QStringLiteral("C:\\ABO\\AUTRE"));
    form.FormActivate();
    EXPECT_EQ(form.Editor->toPlainText(), QStringLiteral("autre dossier"));

    const fs::path chosen = dir.path() / "choisi.txt";
    std::ofstream(chosen) << "choisi";
    dialogs->fileName(QString::fromStdString(chosen.string()));
    form.FileOpen();
    form.FormActivate();
    EXPECT_EQ(form.Editor->toPlainText(), QStringLiteral("choisi"));
    form.Show();
    form.FormActivate();
    EXPECT_EQ(form.Editor->toPlainText(), QStringLiteral("autre dossier"));
}

// The open dialog's read-only box: the file is shown and cannot be typed
// into or reformatted; the next file opened without it, or a new one, is
// editable again.
TEST_F(MainFormTest, OpenedReadOnlyTheTextCannotChange)
{
    form.Show();
    const fs::path chosen = dir.path() / "consignes.txt";
    std::ofstream(chosen) << "consignes";
    dialogs->fileName(QString::fromStdString(chosen.string()), true);
    form.FileOpen();
    EXPECT_EQ(form.Editor->toPlainText(), QStringLiteral("consignes"));
    EXPECT_TRUE(form.Editor->isReadOnly());
    form.Editor->moveCursor(QTextCursor::End);
    type(QStringLiteral(" changées"));
    form.Editor->selectAll();
    form.BoldButton->trigger();
    form.BulletsButton->trigger();
    form.CenterAlign->trigger();
    form.FontSize->setValue(30);
    EXPECT_EQ(form.Editor->toPlainText(), QStringLiteral("consignes"));
    EXPECT_FALSE(form.Editor->document()->isModified());
    EXPECT_FALSE(form.BoldButton->isChecked());
    EXPECT_FALSE(form.BulletsButton->isChecked());
    EXPECT_TRUE(form.LeftAlign->isChecked());
    const RtfDocument shown = fromTextDocument(*form.Editor->document());
    ASSERT_EQ(shown.paragraphs.size(), 1u);
    EXPECT_EQ(shown.paragraphs[0].align, RtfAlign::Left);
    EXPECT_FALSE(shown.paragraphs[0].runs[0].format.bold);

    dialogs->fileName(QString::fromStdString(chosen.string()));
    form.FileOpen();
    EXPECT_FALSE(form.Editor->isReadOnly());
    dialogs->fileName(QString::fromStdString(chosen.string()), true);
    form.FileOpen();
    dialogs->fileName(QString()); // cancelled: the file stays read-only
    form.FileOpen();
    EXPECT_TRUE(form.Editor->isReadOnly());
    form.FileNew();
    EXPECT_FALSE(form.Editor->isReadOnly());
    type(QStringLiteral("nouveau"));
    EXPECT_EQ(form.Editor->toPlainText(), QStringLiteral("nouveau"));
}

// The mouse on a tool button: its hint's long part fills the status bar
// in place of the panels, which come back when it leaves.
TEST_F(MainFormTest, ToolButtonHintsShowInTheStatusBar)
{
    form.resize(640, 460);
    form.Show();
    const QString position = form.panelText(0);
    const std::pair<QAction*, const char*> cases[] = {
        {form.StandardToolBar->findChild<QAction*>(QStringLiteral("OpenButton")), "Open an existing file"},
        {form.BoldButton, "Bold"},
        {form.BulletsButton, "Bullets"},
    };
    for (const auto& [action, hint] : cases) {
        ASSERT_NE(action, nullptr) << hint;
        QWidget* button = form.StandardToolBar->widgetForAction(action);
        ASSERT_NE(button, nullptr) << hint;
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), button->mapToGlobal(QPointF(2, 2)));
        QApplication::sendEvent(button, &enter);
        EXPECT_EQ(form.statusBar()->currentMessage(), QString::fromUtf8(hint));
        EXPECT_FALSE(form.statusPanel(0)->isVisible()) << hint;
        QStatusTipEvent leave{QString()}; // what Qt sends when the mouse leaves
        QApplication::sendEvent(button, &leave);
        EXPECT_EQ(form.statusBar()->currentMessage(), QString());
        EXPECT_TRUE(form.statusPanel(0)->isVisible()) << hint;
        EXPECT_EQ(form.panelText(0), position);
    }
}

// A file dropped on the text: the save check first, then the file.
TEST_F(MainFormTest, ADroppedFileIsOpenedAfterTheSaveCheck)
{
    form.Show();
    const fs::path dropped = dir.path() / "lettre.rtf";
    std::ofstream(dropped) << "{\\rtf1\\ansi {\\b Lettre} type\\par}";
    auto drop = [&] {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(dropped.string()))});
        const QPointF at(10, 10);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.Editor->viewport(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent dropEvent(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.Editor->viewport(), &dropEvent);
    };
    form.Editor->moveCursor(QTextCursor::End);
    type(QStringLiteral(" à garder"));
    const QString typed = form.Editor->toPlainText();
    dialogs->answer(ui::Answer::Cancel);
    drop();
    EXPECT_EQ(form.Editor->toPlainText(), typed);
    EXPECT_EQ(form.FFileName.toStdString(), notes().string());

    dialogs->answer(ui::Answer::Yes); // saved, then the file opened
    drop();
    EXPECT_EQ(form.Editor->toPlainText(), QStringLiteral("Lettre type"));
    EXPECT_EQ(form.FFileName.toStdString(), dropped.string());
    EXPECT_EQ(form.caption(), QStringLiteral("lettre.rtf - ") + TMainForm::applicationTitle());
    EXPECT_NE(read(notes()).find("garder"), std::string::npos) << "Yes saved the notes first";
    EXPECT_EQ(dialogs->texts(), (QStringList{QStringLiteral("Save changes to %1?").arg(notes().c_str()),
                                             QStringLiteral("Save changes to %1?").arg(notes().c_str())}));
    // Unmodified: no question.
    drop();
    EXPECT_EQ(dialogs->texts().size(), 2);
}

// Bullets on the caret's paragraph and the size field on the selection:
// written to the file, read back, and shown again by the controls.
TEST_F(MainFormTest, BulletsAndFontSizeAreSavedAndShown)
{
    form.Show();
    QTextCursor cursor = form.Editor->textCursor();
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::NextBlock);
    form.Editor->setTextCursor(cursor);
    form.BulletsButton->trigger();
    EXPECT_TRUE(form.BulletsButton->isChecked());
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::EndOfWord, QTextCursor::KeepAnchor);
    form.Editor->setTextCursor(cursor);
    EXPECT_FALSE(form.BulletsButton->isChecked());
    form.FontSize->setValue(18);
    // Nothing selected: the size goes to what is typed next.
    form.Editor->moveCursor(QTextCursor::End);
    form.FontSize->setValue(9);
    type(QStringLiteral(" petit"));
    ASSERT_TRUE(form.FileSave());

    TMainForm again;
    again.Label1->setText(QStringLiteral("C:\\ABO\\REVUE"));
    again.FormActivate();
    const RtfDocument shown = fromTextDocument(*again.Editor->document());
    ASSERT_EQ(shown.paragraphs.size(), 2u);
    EXPECT_FALSE(shown.paragraphs[0].bullet);
    EXPECT_TRUE(shown.paragraphs[1].bullet);
    ASSERT_GE(shown.paragraphs[0].runs.size(), 2u);
    EXPECT_EQ(shown.paragraphs[0].runs[0].text, "Planning");
    EXPECT_EQ(shown.paragraphs[0].runs[0].format.halfPoints, 36);
    EXPECT_NE(shown.paragraphs[0].runs[1].format.halfPoints, 36);
    EXPECT_EQ(shown.paragraphs[1].runs.back().text, " petit");
    EXPECT_EQ(shown.paragraphs[1].runs.back().format.halfPoints, 18);
    // The controls show the caret's place without changing the text.
    QTextCursor at = again.Editor->textCursor();
    at.movePosition(QTextCursor::Start);
    at.movePosition(QTextCursor::Right);
    again.Editor->setTextCursor(at);
    EXPECT_EQ(again.FontSize->value(), 18);
    EXPECT_FALSE(again.BulletsButton->isChecked());
    again.Editor->moveCursor(QTextCursor::End);
    EXPECT_EQ(again.FontSize->value(), 9);
    EXPECT_TRUE(again.BulletsButton->isChecked());
    EXPECT_FALSE(again.Editor->document()->isModified());
    // Bullets off again.
    again.BulletsButton->trigger();
    EXPECT_FALSE(again.Editor->textCursor().currentList());
    EXPECT_FALSE(fromTextDocument(*again.Editor->document()).paragraphs[1].bullet);
    again.Editor->document()->setModified(false);
    again.close();
}

TEST_F(MainFormTest, RulerMarkersFollowTheParagraphIndents)
{
    form.resize(640, 460);
    form.Show();
    QTextBlockFormat b;
    b.setLeftMargin(40);  // 30 points
    b.setTextIndent(20);  // first line at 60 pixels, 45 points
    b.setRightMargin(32); // 24 points
    QTextCursor cursor = form.Editor->textCursor();
    cursor.setBlockFormat(b);
    form.Editor->setTextCursor(cursor);
    form.SelectionChange();
    const int width = form.Ruler->width();
    EXPECT_EQ(form.FirstInd->x(), 62);
    EXPECT_EQ(form.LeftInd->x(), 42);
    EXPECT_EQ(form.RightInd->x(), width - 40 - 6); // (24 + 6) * 4/3 = 40

    // The left marker released at 86 (grab offset 6): left indent
    // (86 + 6 - 6) * 3/4 = 64.5 points from 0, the first line staying at 45
    // points.
    form.FDragOfs = 6;
    form.MarkerReleased(form.LeftInd, 86);
    const QTextBlockFormat after = form.Editor->textCursor().blockFormat();
    EXPECT_EQ(after.leftMargin() + after.textIndent(), 60) << "the first line stays";
    EXPECT_NEAR(after.leftMargin(), 86, 1);
    form.MarkerReleased(form.RightInd, width - 60);
    // (width + 6 - (width - 60) - 2) * 3/4 - 12 = 36 points = 48 pixels.
    EXPECT_EQ(form.Editor->textCursor().blockFormat().rightMargin(), 48);
}

TEST_F(MainFormTest, PrintsTheDocument)
{
    const fs::path pdf = dir.path() / "notes.pdf";
    dialogs->fileName(QString());
    form.FilePrint(); // cancelled: nothing printed
    EXPECT_FALSE(fs::exists(pdf));
    dialogs->fileName(QString::fromStdString(pdf.string()));
    form.FilePrint();
    ASSERT_TRUE(fs::exists(pdf));
    const fs::path text = dir.path() / "notes.txt";
    ASSERT_EQ(std::system(("pdftotext '" + pdf.string() + "' '" + text.string() + "'").c_str()), 0);
    EXPECT_NE(read(text).find("Réunion lundi"), std::string::npos) << read(text);
}

// "&About..." shows the About box modally with the memory as /proc/meminfo
// gives it; OK closes it.
TEST_F(MainFormTest, AboutBoxShowsTheMemory)
{
    form.Show();
    const MemoryStatus status = readMemoryStatus();
    ASSERT_GT(status.physicalKb, 0);
    EXPECT_GE(status.load, 0);
    EXPECT_LE(status.load, 100);
    dialogs->modal([&](ui::Form& box) {
        EXPECT_EQ(box.caption(), QStringLiteral("About"));
        const QString memory = static_cast<QLabel*>(box.control(QStringLiteral("PhysMem")))->text();
        EXPECT_TRUE(memory.contains(QRegularExpression(QStringLiteral("^[0-9]{1,3}(,[0-9]{3})* KB$"))))
            << memory.toStdString();
        const QString load = static_cast<QLabel*>(box.control(QStringLiteral("MemLoad")))->text();
        EXPECT_TRUE(load.contains(QRegularExpression(QStringLiteral("^[0-9]{1,3} %$")))) << load.toStdString();
        static_cast<QPushButton*>(box.control(QStringLiteral("OKButton")))->click();
    });
    form.menuAction(QStringLiteral("HelpAboutItem"))->trigger();
    EXPECT_EQ(form.AboutBox->modalResult(), ui::mrOk);
    EXPECT_EQ(dialogs->messages().back().kind, ui::ScriptedDialogs::Kind::Modal);

    const std::pair<long long, const char*> cases[] = {
        {0, " KB"}, {999, "999 KB"}, {1000, "1,000 KB"}, {16318440, "16,318,440 KB"}};
    for (const auto& [kb, text] : cases)
        EXPECT_EQ(physicalMemoryText(kb), QString::fromUtf8(text)) << kb;
    EXPECT_EQ(memoryLoadText(7), QStringLiteral("7 %"));
}

} // namespace
} // namespace korbal::notes
