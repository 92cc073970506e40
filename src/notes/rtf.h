#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korbal::notes {

//! Character formatting of a run of text.
struct RtfCharFormat {
    std::string font;      //!< font name, empty: the document's default
    int halfPoints = 24;   //!< size in half points (\fs)
    bool bold = false;
    bool italic = false;
    bool underline = false;
    std::optional<std::uint32_t> color; //!< 0xRRGGBB, none: automatic
    bool operator==(const RtfCharFormat&) const = default;
};

struct RtfRun {
    std::string text; //!< UTF-8; "\t" for a tab, U+2028 for a line break
    RtfCharFormat format;
    bool operator==(const RtfRun&) const = default;
};

enum class RtfAlign { Left, Center, Right, Justify };

struct RtfParagraph {
    RtfAlign align = RtfAlign::Left;
    int firstIndent = 0; //!< twips, relative to the left indent (\fi)
    int leftIndent = 0;  //!< twips (\li)
    int rightIndent = 0; //!< twips (\ri)
    bool bullet = false;
    std::vector<RtfRun> runs;
    bool operator==(const RtfParagraph&) const = default;
};

//! What the notes editor formats, independent of any widget.
struct RtfDocument {
    std::vector<RtfParagraph> paragraphs;
    bool operator==(const RtfDocument&) const = default;
};

//! Whether bytes begin (after blanks and a UTF-8 byte order mark) with an
//! RTF header "{\rtf".
bool isRtf(std::string_view bytes);

//! Reads RTF: fonts, sizes, bold, italic, underline, colours, alignment,
//! indents, bullets, the Windows code pages of \ansicpg and \fcharset with
//! \'hh escapes, and \u escapes. Unknown control words are ignored and
//! unknown destinations skipped; damaged input gives what could be read,
//! never a crash (nesting is bounded).
RtfDocument readRtf(std::string_view bytes);

//! Reads a text file without RTF header: UTF-8 when it is valid UTF-8 (a
//! byte order mark dropped), Windows-1252 otherwise; one paragraph a line.
RtfDocument readPlainText(std::string_view bytes);

//! readRtf() or readPlainText(), as the header says.
RtfDocument readNotes(std::string_view bytes);

//! Writes RTF (Windows-1252 with \u escapes for other characters) that
//! readRtf() and other word processors read with the same formatting.
std::string writeRtf(const RtfDocument& document);

//! Decodes bytes of a Windows code page (1250 to 1258, 874, 932, 936, 949,
//! 950; 1252 for any other) to UTF-8.
std::string decodeCodePage(std::string_view bytes, int codePage);

} // namespace korbal::notes
