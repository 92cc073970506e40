/*
 * Converts between the paragraph-and-run model of notes/rtf.h and a Qt rich text document, in both
 * directions. Loading goes bytes → readNotes → toTextDocument, and saving goes fromTextDocument →
 * writeRtf → bytes, so saveNotes always produces RTF, even for a file opened as plain text.
 * Paragraph indents cross between twips and pixels through TwipsPerPixel, and font sizes between
 * half-points and points. Neighbouring pieces of text with equal formats are joined into one run.
 */
#include "notes/rich_text.h"

#include <QColor>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include <cmath>

namespace korbal::notes {

namespace {

QString fromUtf8(const std::string& text)
{
    QString out = QString::fromUtf8(text.data(), qsizetype(text.size()));
    out.replace(QChar(0x2028), QChar::LineSeparator);
    return out;
}

Qt::Alignment alignmentOf(RtfAlign align)
{
    switch (align) {
    case RtfAlign::Center: return Qt::AlignHCenter;
    case RtfAlign::Right: return Qt::AlignRight;
    case RtfAlign::Justify: return Qt::AlignJustify;
    case RtfAlign::Left: break;
    }
    return Qt::AlignLeft;
}

// Tested in this order because a Qt alignment is a set of flags: centre first, then right, then
// justify. Anything else, including AlignLeft or no horizontal flag at all, reads as Left.
RtfAlign alignOf(Qt::Alignment alignment)
{
    if (alignment & Qt::AlignHCenter)
        return RtfAlign::Center;
    if (alignment & Qt::AlignRight)
        return RtfAlign::Right;
    if (alignment & Qt::AlignJustify)
        return RtfAlign::Justify;
    return RtfAlign::Left;
}

// Only the disc, circle and square styles count as bullets. Numbered lists and blocks in no list
// (null) give false, so they are saved without a bullet.
bool isBulletList(const QTextList* list)
{
    if (!list)
        return false;
    const auto style = list->format().style();
    return style == QTextListFormat::ListDisc || style == QTextListFormat::ListCircle
           || style == QTextListFormat::ListSquare;
}

} // namespace

void toTextDocument(const RtfDocument& source, QTextDocument& document)
{
    // A loaded file is not an edit to undo: nothing is recorded meanwhile,
    // and the undo history starts afresh.
    document.setUndoRedoEnabled(false);
    // clear() leaves one empty block. The first paragraph reformats that block instead of
    // inserting a new one, so the document gets no empty paragraph at its start.
    document.clear();
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    QTextList* list = nullptr;
    bool first = true;
    for (const RtfParagraph& p : source.paragraphs) {
        QTextBlockFormat block;
        block.setAlignment(alignmentOf(p.align));
        // Twips to pixels: a left indent of 720 twips becomes 720 / 15 = 48 pixels.
        block.setTextIndent(p.firstIndent / TwipsPerPixel);
        block.setLeftMargin(p.leftIndent / TwipsPerPixel);
        block.setRightMargin(p.rightIndent / TwipsPerPixel);
        if (first)
            cursor.setBlockFormat(block);
        else
            cursor.insertBlock(block);
        first = false;
        if (p.bullet) {
            // Consecutive bullet paragraphs join the list that the first of them created. A
            // paragraph without a bullet clears list, so the next bullet paragraph starts a new
            // list.
            if (list) {
                list->add(cursor.block());
            } else {
                QTextListFormat format;
                format.setStyle(QTextListFormat::ListDisc);
                list = cursor.createList(format);
            }
            // The paragraph keeps its own indents; merged, so that the
            // block stays in the list.
            cursor.mergeBlockFormat(block);
        } else {
            // A block inserted with its own format is in no list.
            list = nullptr;
        }
        for (const RtfRun& run : p.runs) {
            QTextCharFormat format;
            if (!run.format.font.empty())
                format.setFontFamilies({QString::fromStdString(run.format.font)});
            // Half-points to points: 24 gives 12.0.
            format.setFontPointSize(run.format.halfPoints / 2.0);
            format.setFontWeight(run.format.bold ? QFont::Bold : QFont::Normal);
            format.setFontItalic(run.format.italic);
            format.setFontUnderline(run.format.underline);
            // A run with no colour leaves the foreground unset, so the editor's default text
            // colour applies.
            if (run.format.color)
                format.setForeground(QColor(QRgb(*run.format.color)));
            cursor.insertText(fromUtf8(run.text), format);
        }
    }
    cursor.endEditBlock();
    document.setUndoRedoEnabled(true);
    // Loading does not count as a change, so the save check sees an unmodified document.
    document.setModified(false);
}

RtfDocument fromTextDocument(const QTextDocument& document)
{
    RtfDocument out;
    // A font sized in pixels reports a point size of -1. That is why runs without a size of their
    // own fall back to 12 points here.
    const double defaultSize = document.defaultFont().pointSizeF() > 0 ? document.defaultFont().pointSizeF() : 12.0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        RtfParagraph p;
        const QTextBlockFormat format = block.blockFormat();
        p.align = alignOf(format.alignment());
        // Rounded back to twips: 48 pixels give 48 × 15 = 720.
        p.firstIndent = int(std::lround(format.textIndent() * TwipsPerPixel));
        p.leftIndent = int(std::lround(format.leftMargin() * TwipsPerPixel));
        p.rightIndent = int(std::lround(format.rightMargin() * TwipsPerPixel));
        p.bullet = isBulletList(block.textList());
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QTextCharFormat f = fragment.charFormat();
            RtfRun run;
            QString text = fragment.text();
            text.replace(QChar::LineSeparator, QChar(0x2028));
            run.text = text.toStdString();
            const QStringList families = f.fontFamilies().toStringList();
            // A fragment without a family of its own takes the document's default family, so every
            // run that is written names a font.
            run.format.font = families.isEmpty() ? document.defaultFont().family().toStdString()
                                                 : families.first().toStdString();
            const double size = f.fontPointSize() > 0 ? f.fontPointSize() : defaultSize;
            // Points to half-points: 10.5 gives 21.
            run.format.halfPoints = int(std::lround(size * 2));
            // Weights from Bold upwards count as bold; DemiBold and lighter weights do not.
            run.format.bold = f.fontWeight() >= QFont::Bold;
            run.format.italic = f.fontItalic();
            run.format.underline = f.fontUnderline();
            if (f.foreground().style() != Qt::NoBrush)
                run.format.color = std::uint32_t(f.foreground().color().rgb() & 0xFFFFFF);
            // The model keeps fewer properties than Qt, so Qt fragments with different formats can
            // map to the same model format. Such neighbours become one run.
            if (!p.runs.empty() && p.runs.back().format == run.format)
                p.runs.back().text += run.text;
            else
                p.runs.push_back(std::move(run));
        }
        out.paragraphs.push_back(std::move(p));
    }
    return out;
}

void loadNotes(const QByteArray& bytes, QTextDocument& document)
{
    // The bytes are read as RTF when they begin like RTF, and as plain text otherwise.
    toTextDocument(readNotes(std::string_view(bytes.constData(), std::size_t(bytes.size()))), document);
}

QByteArray saveNotes(const QTextDocument& document)
{
    const std::string rtf = writeRtf(fromTextDocument(document));
    return QByteArray(rtf.data(), qsizetype(rtf.size()));
}

} // namespace korbal::notes
