#include "notes/rich_text.h"
#include "notes/rtf.h"

#include <QApplication>
#include <QFile>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include <gtest/gtest.h>

namespace korbal::notes {
namespace {

std::string fixture(const char* name)
{
    QFile file(QString::fromUtf8(KORBAL_SOURCE_DIR) + "/tests/fixtures/notes/" + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

//! All the text of a document, paragraphs joined by "|".
std::string textOf(const RtfDocument& d)
{
    std::string out;
    for (const RtfParagraph& p : d.paragraphs) {
        if (!out.empty())
            out += '|';
        for (const RtfRun& r : p.runs)
            out += r.text;
    }
    return out;
}

//! The run holding `text` (the first one that contains it).
const RtfRun* runWith(const RtfDocument& d, const std::string& text)
{
    for (const RtfParagraph& p : d.paragraphs)
        for (const RtfRun& r : p.runs)
            if (r.text.find(text) != std::string::npos)
                return &r;
    return nullptr;
}

const RtfParagraph* paragraphWith(const RtfDocument& d, const std::string& text)
{
    for (const RtfParagraph& p : d.paragraphs)
        for (const RtfRun& r : p.runs)
            if (r.text.find(text) != std::string::npos)
                return &p;
    return nullptr;
}

// Every formatting the editor offers, put in a document the way the editor
// puts it, written as RTF and read back: the same document.
TEST(Rtf, EveryFormattingOfTheEditorSurvivesARoundTrip)
{
    QTextDocument original;
    QTextCursor c(&original);
    auto run = [&](const QString& text, const QString& font, double size, bool b, bool i, bool u,
                   std::optional<QColor> color = {}) {
        QTextCharFormat f;
        f.setFontFamilies({font});
        f.setFontPointSize(size);
        f.setFontWeight(b ? QFont::Bold : QFont::Normal);
        f.setFontItalic(i);
        f.setFontUnderline(u);
        if (color)
            f.setForeground(*color);
        c.insertText(text, f);
    };
    auto paragraph = [&](Qt::Alignment a, double first, double left, double right) {
        QTextBlockFormat b;
        b.setAlignment(a);
        b.setTextIndent(first);
        b.setLeftMargin(left);
        b.setRightMargin(right);
        c.insertBlock(b);
    };
    c.setBlockFormat(QTextBlockFormat());
    run(QString::fromUtf8("Planning été — “notes” {accolades} \\ barre"), "DejaVu Sans", 10, false, false, false);
    run(QStringLiteral(" gras"), "DejaVu Sans", 10, true, false, false);
    run(QStringLiteral(" italique"), "DejaVu Serif", 14, false, true, false);
    run(QStringLiteral(" souligné"), "DejaVu Sans Mono", 9, false, false, true, QColor(0x12, 0x80, 0xFF));
    paragraph(Qt::AlignHCenter, 20, 40, 8);
    run(QString::fromUtf8("centré\tavec tabulation") + QChar::LineSeparator + QStringLiteral("et saut de ligne"),
        "DejaVu Sans", 12, true, true, true, QColor(Qt::red));
    paragraph(Qt::AlignRight, 0, 0, 60);
    run(QString::fromUtf8("à droite: ελληνικά, русский, 漢字, 😀"), "DejaVu Sans", 11, false, false, false);
    paragraph(Qt::AlignJustify, -12, 24, 0);
    run(QStringLiteral("justifié"), "DejaVu Sans", 12, false, false, false);
    paragraph(Qt::AlignLeft, 0, 0, 0);
    run(QStringLiteral("premier point"), "DejaVu Sans", 12, false, false, false);
    QTextListFormat bullets;
    bullets.setStyle(QTextListFormat::ListDisc);
    QTextList* list = c.createList(bullets);
    paragraph(Qt::AlignLeft, 0, 0, 0);
    list->add(c.block());
    run(QStringLiteral("second point"), "DejaVu Sans", 12, false, false, false);
    paragraph(Qt::AlignLeft, 0, 0, 0);
    run(QStringLiteral("après la liste"), "DejaVu Sans", 12, false, false, false);

    const RtfDocument expected = fromTextDocument(original);
    ASSERT_EQ(expected.paragraphs.size(), 7u);
    EXPECT_TRUE(expected.paragraphs[4].bullet && expected.paragraphs[5].bullet && !expected.paragraphs[6].bullet);

    const QByteArray rtf = saveNotes(original);
    for (char ch : rtf)
        ASSERT_LT(static_cast<unsigned char>(ch), 0x80u) << "RTF is 7-bit text";
    QTextDocument again;
    loadNotes(rtf, again);
    EXPECT_EQ(fromTextDocument(again), expected)
        << "written:\n" << rtf.toStdString() << "read back:\n" << writeRtf(fromTextDocument(again));
    // And a second time, the RTF itself is stable.
    EXPECT_EQ(saveNotes(again), rtf);
}

TEST(Rtf, CodePagesAndEscapes)
{
    struct Case {
        const char* rtf;
        const char* text;
    } cases[] = {
        {"{\\rtf1\\ansi\\ansicpg1252 caf\\'e9 \\'80}", "café €"},
        {"{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2}", "Привет"},
        {"{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset238 Arial CE;}}\\f1 \\'9c\\'b9}", "śą"},
        {"{\\rtf1\\ansi\\uc1 \\u8364?\\u-10179?\\u-8704? ok}", "€😀 ok"},
        {"{\\rtf1\\ansi\\uc2 \\u955\\'3f\\'3fx}", "λx"},
        {"{\\rtf1 a\\{b\\}c\\\\d\\~e\\emdash\\bullet\\lquote x\\rquote}", "a{b}c\\d\xC2\xA0" "e—•‘x’"},
        {"{\\rtf1 un\\par deux\\line trois\\tab quatre}", "un|deux\xE2\x80\xA8trois\tquatre"},
        {"{\\rtf1{\\*\\unknown ignored {nested}}{\\info{\\title T}}{\\foo kept}\\bar text}", "kepttext"},
        {"{\\rtf1{\\field{\\*\\fldinst HYPERLINK x}{\\fldrslt lien}}}", "lien"},
        {"{\\rtf1 a\\bin4 {}\\zb}", "ab"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(textOf(readRtf(c.rtf)), c.text) << c.rtf;
}

TEST(Rtf, DamagedInputNeverCrashes)
{
    const std::string damaged[] = {
        "", "{", "}", "{\\rtf1", "{\\rtf1 \\'", "{\\rtf1 \\'z", "{\\rtf1 \\u", "{\\rtf1 \\u-99999999999999 x}",
        "{\\rtf1 \\fs-5 a\\fs99999999999 b}", "{\\rtf1}}}}} text {", std::string(5000, '{') + "x" + std::string(5000, '}'),
        "{\\rtf1{\\colortbl;\\red999\\green-4;}\\cf7 x\\cf-1 y}", "{\\rtf1{\\fonttbl{\\f0\\fcharset999 ;}}\\f0\\f-3 \\'ff}",
        "{\\rtf1 \\" + std::string(300, 'a') + "1234567890123456789 x}",
    };
    for (const std::string& input : damaged) {
        const RtfDocument d = readRtf(input);
        (void)writeRtf(d);
    }
    EXPECT_EQ(textOf(readRtf(std::string(5000, '{') + "x" + std::string(5000, '}'))), "x");
}

TEST(Rtf, PlainTextIsReadAsText)
{
    // planing.txt as installed: Windows-1252 text with CRLF lines.
    const RtfDocument cp1252 = readNotes("Planning de l'\xE9t\xE9\r\n\r\nR\xE9union \x80 lundi\r\n");
    EXPECT_EQ(textOf(cp1252), "Planning de l'été||Réunion € lundi");
    const RtfDocument utf8 = readNotes("\xEF\xBB\xBFNotes \xC3\xA9t\xC3\xA9\nsuite");
    EXPECT_EQ(textOf(utf8), "Notes été|suite");
    EXPECT_EQ(textOf(readNotes("{ pas du RTF }")), "{ pas du RTF }");
    QTextDocument document;
    loadNotes(QByteArray("ligne 1\r\nligne 2\r\n"), document);
    EXPECT_EQ(document.toPlainText(), QStringLiteral("ligne 1\nligne 2"));
}

// Files written by other word processors, read with their formatting.
TEST(Rtf, FilesOfOtherWordProcessors)
{
    for (const char* name : {"pandoc.rtf"}) {
        SCOPED_TRACE(name);
        const RtfDocument d = readRtf(fixture(name));
        const RtfRun* bold = runWith(d, "gras");
        ASSERT_NE(bold, nullptr) << textOf(d);
        EXPECT_TRUE(bold->format.bold);
        const RtfRun* italic = runWith(d, "italique");
        ASSERT_NE(italic, nullptr);
        EXPECT_TRUE(italic->format.italic);
        EXPECT_FALSE(italic->format.bold);
        const RtfRun* accented = runWith(d, "Réunion");
        ASSERT_NE(accented, nullptr) << textOf(d);
        const RtfParagraph* bullet = paragraphWith(d, "premier point");
        ASSERT_NE(bullet, nullptr);
        EXPECT_TRUE(bullet->bullet);
        EXPECT_EQ(bullet->runs.front().text.rfind("premier", 0), 0u) << "the bullet's own text is not text";
        const RtfParagraph* plain = paragraphWith(d, "Fin");
        ASSERT_NE(plain, nullptr);
        EXPECT_FALSE(plain->bullet);
    }
}

} // namespace
} // namespace korbal::notes

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
