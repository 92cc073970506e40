#include "notes/rtf.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <map>
#include <functional>
#include <memory>

namespace korbal::notes {

namespace {

// Groups nested deeper than this are not pushed; only their braces are counted. This bounds the
// stack's size for deeply nested input.
constexpr int MaxDepth = 1000;
constexpr int DefaultCodePage = 1252;

// Code points of Windows-1252 bytes 0x80 to 0x9F (0: unassigned).
constexpr std::array<char16_t, 32> Cp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// ICU converter names for the supported code pages. Any other number, including an unknown
// \ansicpg value, falls back to windows-1252.
std::string icuName(int codePage)
{
    switch (codePage) {
    case 874: return "windows-874";
    case 932: return "Shift_JIS";
    case 936: return "GBK";
    case 949: return "windows-949";
    case 950: return "Big5";
    default:
        if (codePage >= 1250 && codePage <= 1258)
            return "windows-" + std::to_string(codePage);
        return "windows-1252";
    }
}

// Maps font charsets to code pages. Charset 0 and unknown charsets return 0, which callers replace
// with the document's code page.
int codePageOfCharset(int charset)
{
    switch (charset) {
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    default: return 0; // the document's code page
    }
}

// Encodes one code point as one to four UTF-8 bytes: U+00E9 gives C3 A9.
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

std::string utf16ToUtf8(const std::u16string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate followed by a low one is combined: D83D DE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = 0x1F600.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD; // a lone surrogate
        }
        appendUtf8(out, c);
    }
    return out;
}

//! Whether bytes are valid UTF-8 (no overlong forms, no surrogates).
bool validUtf8(std::string_view bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        int extra;
        char32_t min;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            min = 0x10000;
        } else {
            return false;
        }
        // The lead byte needs `extra` continuation bytes after it; if fewer remain, the sequence
        // is truncated.
        if (i + std::size_t(extra) >= bytes.size())
            return false;
        // Keeps the lead byte's payload bits: 0x1F for a two-byte lead, 0x0F for three bytes, 0x07
        // for four.
        char32_t value = c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(bytes[i + std::size_t(k)]);
            if ((d & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (d & 0x3F);
        }
        // Rejects overlong forms (C0 80 decodes to 0, below the two-byte minimum of 0x80), values
        // beyond Unicode, and surrogates.
        if (value < min || value > 0x10FFFF || (value >= 0xD800 && value < 0xE000))
            return false;
        i += std::size_t(extra) + 1;
    }
    return true;
}

struct ConverterClose {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

//! Converters of the code pages met in one document.
class Decoder {
public:
    std::u16string decode(std::string_view bytes, int codePage)
    {
        // Windows-1252, and code pages that are unset or negative, use the built-in table without
        // ICU.
        if (codePage == DefaultCodePage || codePage <= 0)
            return cp1252(bytes);
        UConverter* converter = converterFor(codePage);
        if (!converter)
            return cp1252(bytes);
        // The buffer is sized generously. If ICU still reports a failure, the bytes are decoded as
        // Windows-1252 instead.
        std::u16string out(bytes.size() * 2 + 4, u'\0');
        UErrorCode status = U_ZERO_ERROR;
        // Clears any partial state the cached converter kept from an earlier decode in the same
        // code page.
        ucnv_reset(converter);
        const int32_t n = ucnv_toUChars(converter, reinterpret_cast<UChar*>(out.data()), int32_t(out.size()),
                                        bytes.data(), int32_t(bytes.size()), &status);
        if (U_FAILURE(status))
            return cp1252(bytes);
        out.resize(std::size_t(n));
        return out;
    }

    static std::u16string cp1252(std::string_view bytes)
    {
        std::u16string out;
        out.reserve(bytes.size());
        for (char b : bytes) {
            const auto c = static_cast<unsigned char>(b);
            // Bytes 0x80 to 0x9F go through the table, and unassigned ones become U+FFFD. Every
            // other byte equals its code point.
            if (c >= 0x80 && c < 0xA0)
                out += Cp1252High[c - 0x80] ? Cp1252High[c - 0x80] : char16_t(0xFFFD);
            else
                out += char16_t(c);
        }
        return out;
    }

private:
    UConverter* converterFor(int codePage)
    {
        auto it = m_converters.find(codePage);
        // A converter that fails to open is cached as null too. It is not retried, and decode
        // falls back to Windows-1252 for that code page.
        if (it == m_converters.end()) {
            UErrorCode status = U_ZERO_ERROR;
            UConverter* c = ucnv_open(icuName(codePage).c_str(), &status);
            if (U_FAILURE(status))
                c = nullptr;
            it = m_converters.emplace(codePage, std::unique_ptr<UConverter, ConverterClose>(c)).first;
        }
        return it->second.get();
    }
    std::map<int, std::unique_ptr<UConverter, ConverterClose>> m_converters;
};

// Where the current group's text goes: into the body, into the font or colour table, or nowhere.
enum class Destination { Text, FontTable, ColorTable, Skip };

struct ParagraphProps {
    RtfAlign align = RtfAlign::Left;
    int firstIndent = 0;
    int leftIndent = 0;
    int rightIndent = 0;
    bool bullet = false;
};

struct GroupState {
    Destination destination = Destination::Text;
    RtfCharFormat format;
    int font = -1;
    int uc = 1;
    ParagraphProps paragraph;
};

struct FontEntry {
    std::string name;
    // 0 means the font's charset named no code page, so the document's code page is used instead.
    int codePage = 0;
};

class Reader {
public:
    explicit Reader(std::string_view input) : m_in(input) {}

    RtfDocument run()
    {
        while (m_pos < m_in.size()) {
            const char c = m_in[m_pos];
            if (c == '{') {
                ++m_pos;
                flushBytes();
                m_skip = 0;
                openGroup();
            } else if (c == '}') {
                ++m_pos;
                flushBytes();
                m_skip = 0;
                closeGroup();
            } else if (c == '\\') {
                ++m_pos;
                controlWord();
            } else if (c == '\r' || c == '\n') {
                ++m_pos;
            } else {
                ++m_pos;
                if (m_skip > 0) {
                    --m_skip;
                    continue;
                }
                // High bytes are gathered so that multi-byte code pages decode whole sequences. An
                // ASCII character flushes them first, which keeps the text in order.
                if (static_cast<unsigned char>(c) >= 0x80) {
                    m_bytes += c;
                } else {
                    flushBytes();
                    textChar(char16_t(c));
                }
            }
        }
        flushBytes();
        // Ends the last run and keeps a final paragraph that has text but no closing \par.
        endRun();
        if (!m_paragraph.runs.empty())
            finishParagraph();
        // Runs written before any \f, or naming a font number missing from the table, get the
        // default font's name. That name can itself be empty.
        for (RtfParagraph& p : m_document.paragraphs)
            for (RtfRun& r : p.runs)
                if (r.format.font.empty())
                    r.format.font = defaultFontName();
        return std::move(m_document);
    }

private:
    GroupState& state() { return m_stack.back(); }

    void openGroup()
    {
        // Past the depth limit the group is not pushed, so its content uses the enclosing state.
        // m_overflow counts the group so that its closing brace pops nothing.
        if (m_stack.size() >= MaxDepth) {
            ++m_overflow;
            return;
        }
        m_stack.push_back(m_stack.back());
        // Marks the next control word as the first in its group, which is where destinations such
        // as \fonttbl are recognised.
        m_groupStart = true;
    }

    void closeGroup()
    {
        if (m_overflow > 0) {
            --m_overflow;
            return;
        }
        if (m_stack.size() <= 1)
            return; // an unbalanced brace of a damaged file
        const GroupState closing = m_stack.back();
        // A font table's last entry may lack its ';', so any open entry is stored when the table's
        // group closes.
        if (closing.destination == Destination::FontTable && m_fontNumber >= 0)
            endFontEntry();
        // If the format reverts at '}', the text so far ends as a run in the group's format. In
        // "{\b bold} rest", "bold" is bold and " rest" is not.
        const bool formatChanges = closing.format != m_stack[m_stack.size() - 2].format;
        if (formatChanges && closing.destination == Destination::Text)
            endRun();
        m_stack.pop_back();
        m_groupStart = false;
    }

    int readNumber(bool& has)
    {
        has = false;
        bool negative = false;
        if (m_pos < m_in.size() && m_in[m_pos] == '-') {
            negative = true;
            ++m_pos;
        }
        long long value = 0;
        int digits = 0;
        while (m_pos < m_in.size() && m_in[m_pos] >= '0' && m_in[m_pos] <= '9') {
            // Only the first ten digits build the value, so a long digit string cannot overflow
            // long long; the later digits are still consumed. The result is clamped to half the
            // int range.
            if (digits < 10)
                value = value * 10 + (m_in[m_pos] - '0');
            ++digits;
            ++m_pos;
        }
        has = digits > 0;
        value = std::clamp<long long>(negative ? -value : value, INT_MIN / 2, INT_MAX / 2);
        return int(value);
    }

    void controlWord()
    {
        if (m_pos >= m_in.size())
            return;
        const char c = m_in[m_pos];
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            ++m_pos;
            controlSymbol(c);
            return;
        }
        const std::size_t start = m_pos;
        // A control word is letters only, at most 32 of them. A number right after it, negative or
        // not, is its parameter, and one space after that is a delimiter, not text.
        while (m_pos < m_in.size() && m_pos - start < 32 && std::isalpha(static_cast<unsigned char>(m_in[m_pos])))
            ++m_pos;
        const std::string word(m_in.substr(start, m_pos - start));
        bool has = false;
        const int value = readNumber(has);
        if (m_pos < m_in.size() && m_in[m_pos] == ' ')
            ++m_pos;
        // \bin N skips N raw bytes, capped at the end of the input. A missing or non-positive N
        // skips nothing.
        if (word == "bin") {
            // Binary data (of pictures): never text.
            m_pos += std::min<std::size_t>(has && value > 0 ? std::size_t(value) : 0, m_in.size() - m_pos);
            return;
        }
        const bool groupStart = m_groupStart;
        m_groupStart = false;
        if (word != "u" && !m_bytes.empty())
            flushBytes();
        if (m_skip > 0 && word != "u" && word != "bin") {
            --m_skip;
            return;
        }
        apply(word, has, value, groupStart);
    }

    void controlSymbol(char c)
    {
        m_groupStart = false;
        if (c == '\'') {
            // A \' escape too near the end to hold two hex digits ends the scan.
            if (m_pos + 2 > m_in.size()) {
                m_pos = m_in.size();
                return;
            }
            const std::string hex(m_in.substr(m_pos, 2));
            m_pos += 2;
            if (m_skip > 0) {
                --m_skip;
                return;
            }
            char* end = nullptr;
            const long byte = std::strtol(hex.c_str(), &end, 16);
            // Both characters must be hex digits; otherwise the escape is dropped.
            if (end != hex.c_str() + 2)
                return;
            // Escaped bytes are kept only in body text and font names; elsewhere, such as in a
            // colour table, they are ignored.
            if (state().destination == Destination::FontTable || state().destination == Destination::Text)
                m_bytes += char(byte);
            return;
        }
        // Pending bytes are decoded before the symbol is handled, so the text keeps its order.
        flushBytes();
        if (m_skip > 0) {
            --m_skip;
            return;
        }
        switch (c) {
        case '\\':
        case '{':
        case '}':
            textChar(char16_t(c));
            break;
        case '~':
            textChar(0x00A0);
            break;
        case '_':
            textChar(0x2011);
            break;
        case '*':
            // \* applies to the next control word only, because apply() clears the flag. A starred
            // destination that apply() does not handle is skipped whole.
            m_starred = true;
            return;
        case '\r':
        case '\n':
            paragraphBreak();
            break;
        case '\t':
            textChar(u'\t');
            break;
        default:
            break; // \- optional hyphen, \| and others: nothing shown
        }
    }

    void setFormat(const std::function<void(RtfCharFormat&)>& change)
    {
        RtfCharFormat next = state().format;
        change(next);
        // Only a real change ends the pending run, so repeated words such as \b\b do not split the
        // text. Outside the body the format still changes, but no run is open there.
        if (next != state().format) {
            if (state().destination == Destination::Text)
                endRun();
            state().format = next;
        }
    }

    void apply(const std::string& word, bool has, int value, bool groupStart)
    {
        const bool starred = m_starred;
        m_starred = false;
        GroupState& s = state();
        // A skipped group ignores every word. Groups nested inside it copy the Skip destination,
        // so their content is dropped too.
        if (s.destination == Destination::Skip)
            return;

        // Destinations.
        if (groupStart || starred) {
            if (word == "fonttbl") {
                s.destination = Destination::FontTable;
                m_fontNumber = -1;
                return;
            }
            if (word == "colortbl") {
                s.destination = Destination::ColorTable;
                m_colorParts = {-1, -1, -1};
                return;
            }
            // The bullet's own text is skipped. The enclosing group's paragraph properties take
            // the bullet mark, and finishParagraph reads it at the next break.
            if (word == "pntext" || word == "listtext" || word == "pn") {
                // The bullet's own text: the paragraph around has a bullet.
                if (m_stack.size() >= 2)
                    m_stack[m_stack.size() - 2].paragraph.bullet = true;
                s.destination = Destination::Skip;
                return;
            }
            static const char* const Skipped[] = {
                "stylesheet", "info", "pict", "object", "header", "headerl", "headerr", "headerf", "footer", "footerl",
                "footerr", "footerf", "footnote", "listtable", "listoverridetable", "rsidtbl", "generator",
                "xmlnstbl", "mmathPr", "themedata", "colorschememapping", "latentstyles", "datastore", "fldinst",
                "bkmkstart", "bkmkend", "filetbl", "revtbl", "annotation", "atnid", "shp", "shpinst", "nonshppict",
                "template", "userprops", "docvar", "pgdsctbl", "author", "operator", "title", "company"};
            // Any starred destination not handled above is skipped, as are the listed ones.
            if (starred || std::find_if(std::begin(Skipped), std::end(Skipped), [&](const char* w) {
                               return word == w;
                           }) != std::end(Skipped)) {
                s.destination = Destination::Skip;
                return;
            }
        }

        if (s.destination == Destination::FontTable) {
            // Each \f starts a new entry and stores the previous one if it is still open. The name
            // arrives as text up to the ';'.
            if (word == "f") {
                if (m_fontNumber >= 0)
                    endFontEntry();
                m_fontNumber = value;
                m_fontCharset = 0;
                m_fontName.clear();
            } else if (word == "fcharset") {
                m_fontCharset = value;
            }
            return;
        }
        if (s.destination == Destination::ColorTable) {
            if (word == "red")
                m_colorParts[0] = std::clamp(value, 0, 255);
            else if (word == "green")
                m_colorParts[1] = std::clamp(value, 0, 255);
            else if (word == "blue")
                m_colorParts[2] = std::clamp(value, 0, 255);
            return;
        }

        if (word == "ansicpg" && has) {
            m_codePage = value;
        } else if (word == "deff" && has) {
            m_defaultFont = value;
        } else if (word == "uc" && has) {
            s.uc = std::clamp(value, 0, 16);
        } else if (word == "u" && has) {
            flushBytes();
            textChar(char16_t(value < 0 ? value + 65536 : value));
            m_skip = s.uc;
        } else if (word == "par" || word == "page" || word == "sect" || word == "row") {
            paragraphBreak();
        } else if (word == "line") {
            textChar(0x2028);
        } else if (word == "tab" || word == "cell") {
            textChar(u'\t');
        } else if (word == "emdash") {
            textChar(0x2014);
        } else if (word == "endash") {
            textChar(0x2013);
        } else if (word == "bullet") {
            textChar(0x2022);
        } else if (word == "lquote") {
            textChar(0x2018);
        } else if (word == "rquote") {
            textChar(0x2019);
        } else if (word == "ldblquote") {
            textChar(0x201C);
        } else if (word == "rdblquote") {
            textChar(0x201D);
        } else if (word == "pard") {
            // \pard resets the paragraph properties to their defaults, bullet included, before the
            // paragraph's own words follow.
            s.paragraph = ParagraphProps{};
        } else if (word == "ql" || word == "qc" || word == "qr" || word == "qj") {
            s.paragraph.align = word == "qc"   ? RtfAlign::Center
                                : word == "qr" ? RtfAlign::Right
                                : word == "qj" ? RtfAlign::Justify
                                               : RtfAlign::Left;
        } else if (word == "fi") {
            s.paragraph.firstIndent = value;
        } else if (word == "li" || word == "lin") {
            s.paragraph.leftIndent = value;
        } else if (word == "ri" || word == "rin") {
            s.paragraph.rightIndent = value;
        } else if (word == "ls" || word == "pnlvlblt") {
            s.paragraph.bullet = true;
        } else if (word == "plain") {
            // \plain resets every character property and selects the document's default font
            // (\deff), which need not be font 0.
            const int font = m_defaultFont;
            setFormat([&](RtfCharFormat& f) {
                f = RtfCharFormat{};
                f.font = fontName(font);
            });
            s.font = font;
        } else if (word == "f" && has) {
            s.font = value;
            setFormat([&](RtfCharFormat& f) { f.font = fontName(value); });
        } else if (word == "fs" && has) {
            // Half-points are clamped to the range 2 to 3276: \fs24 is 12 points.
            setFormat([&](RtfCharFormat& f) { f.halfPoints = std::clamp(value, 2, 3276); });
        } else if (word == "b") {
            // \b and \b1 turn bold on and \b0 turns it off. The same holds for \i and for the
            // underline words.
            setFormat([&](RtfCharFormat& f) { f.bold = !has || value != 0; });
        } else if (word == "i") {
            setFormat([&](RtfCharFormat& f) { f.italic = !has || value != 0; });
        } else if (word == "ul" || word == "uld" || word == "uldb" || word == "ulw" || word == "uldash"
                   || word == "ulth" || word == "ulwave") {
            setFormat([&](RtfCharFormat& f) { f.underline = !has || value != 0; });
        } else if (word == "ulnone") {
            setFormat([&](RtfCharFormat& f) { f.underline = false; });
        } else if (word == "cf" && has) {
            setFormat([&](RtfCharFormat& f) {
                // Colour 0 and out-of-range indexes give no colour, which means the editor's
                // default. Index n is the entry before the (n+1)-th ';', so the usually empty
                // first entry is index 0.
                f.color = value > 0 && std::size_t(value) < m_colors.size() ? m_colors[std::size_t(value)]
                                                                           : std::nullopt;
            });
        }
    }

    std::string fontName(int number) const
    {
        const auto it = m_fonts.find(number);
        return it == m_fonts.end() ? std::string() : it->second.name;
    }
    std::string defaultFontName() const { return fontName(m_defaultFont); }

    int currentCodePage() const
    {
        // The current font's charset picks the code page when it maps to one. Otherwise the
        // document's \ansicpg applies, 1252 unless the file sets it.
        const auto it = m_fonts.find(m_stack.back().font);
        if (it != m_fonts.end() && it->second.codePage > 0)
            return it->second.codePage;
        return m_codePage;
    }

    void flushBytes()
    {
        if (m_bytes.empty())
            return;
        const std::string bytes = std::move(m_bytes);
        m_bytes.clear();
        // Font names are decoded in the code page of the entry's own \fcharset, because no \f has
        // selected that font yet.
        if (state().destination == Destination::FontTable) {
            const int cp = codePageOfCharset(m_fontCharset);
            m_fontName += utf16ToUtf8(m_decoder.decode(bytes, cp > 0 ? cp : m_codePage));
            return;
        }
        for (char16_t c : m_decoder.decode(bytes, currentCodePage()))
            textChar(c);
    }

    void textChar(char16_t c)
    {
        switch (state().destination) {
        case Destination::Text:
            // A run takes the format its first character came with; any
            // change of format ends the run first.
            if (m_text.empty())
                m_runFormat = state().format;
            m_text += c;
            break;
        case Destination::FontTable:
            // ';' closes the font entry. Characters that come before any \f number are dropped.
            if (c == u';')
                endFontEntry();
            else if (m_fontNumber >= 0)
                appendUtf8(m_fontName, c);
            break;
        case Destination::ColorTable:
            if (c == u';') {
                // An entry with no components, such as the usual leading ';', is stored as no
                // colour, and a missing component counts as 0. For example, \red255\blue128; gives
                // 0xFF0080.
                if (m_colorParts[0] < 0 && m_colorParts[1] < 0 && m_colorParts[2] < 0)
                    m_colors.push_back(std::nullopt);
                else
                    m_colors.push_back(std::uint32_t(std::max(0, m_colorParts[0])) << 16
                                       | std::uint32_t(std::max(0, m_colorParts[1])) << 8
                                       | std::uint32_t(std::max(0, m_colorParts[2])));
                m_colorParts = {-1, -1, -1};
            }
            break;
        case Destination::Skip:
            break;
        }
    }

    void endFontEntry()
    {
        if (m_fontNumber < 0)
            return;
        std::string name = m_fontName;
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
        while (!name.empty() && name.front() == ' ')
            name.erase(name.begin());
        // A later entry with the same number replaces the earlier one.
        m_fonts[m_fontNumber] = {name, codePageOfCharset(m_fontCharset)};
        m_fontNumber = -1;
        m_fontName.clear();
    }

    void endRun()
    {
        if (m_text.empty())
            return;
        RtfRun run{utf16ToUtf8(m_text), m_runFormat};
        m_text.clear();
        // A run whose format equals the previous run's is joined to it. In "{\b x}{\b y}", the
        // first group's close ends "x", and "y" is then appended to make "xy".
        if (!m_paragraph.runs.empty() && m_paragraph.runs.back().format == run.format)
            m_paragraph.runs.back().text += run.text;
        else
            m_paragraph.runs.push_back(std::move(run));
    }

    void paragraphBreak()
    {
        // Only body text makes paragraphs; an escaped line end inside a font or colour table adds
        // none.
        if (state().destination != Destination::Text)
            return;
        endRun();
        finishParagraph();
    }

    void finishParagraph()
    {
        // The properties come from the group that is current at the break, so a \par after a group
        // has closed uses the outer group's settings.
        const ParagraphProps& p = state().paragraph;
        m_paragraph.align = p.align;
        m_paragraph.firstIndent = p.firstIndent;
        m_paragraph.leftIndent = p.leftIndent;
        m_paragraph.rightIndent = p.rightIndent;
        m_paragraph.bullet = p.bullet;
        // A bullet written as text ("•" and a tab) is a bullet too.
        if (!m_paragraph.runs.empty() && m_paragraph.runs.front().text.rfind("\xE2\x80\xA2\t", 0) == 0) {
            m_paragraph.bullet = true;
            m_paragraph.runs.front().text.erase(0, 4);
            if (m_paragraph.runs.front().text.empty())
                m_paragraph.runs.erase(m_paragraph.runs.begin());
        }
        m_document.paragraphs.push_back(std::move(m_paragraph));
        m_paragraph = RtfParagraph{};
    }

    std::string_view m_in;
    std::size_t m_pos = 0;
    std::vector<GroupState> m_stack{GroupState{}};
    int m_overflow = 0;
    bool m_groupStart = false;
    bool m_starred = false;
    int m_skip = 0;
    std::string m_bytes;
    Decoder m_decoder;
    int m_codePage = DefaultCodePage;
    int m_defaultFont = 0;
    std::map<int, FontEntry> m_fonts;
    int m_fontNumber = -1;
    int m_fontCharset = 0;
    std::string m_fontName;
    std::vector<std::optional<std::uint32_t>> m_colors;
    std::array<int, 3> m_colorParts{-1, -1, -1};
    std::u16string m_text;
    RtfCharFormat m_runFormat;
    RtfParagraph m_paragraph;
    RtfDocument m_document;
};

} // namespace

bool isRtf(std::string_view bytes)
{
    // The RTF signature may follow that three-byte prefix and any blank characters.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    while (!bytes.empty() && (bytes.front() == ' ' || bytes.front() == '\r' || bytes.front() == '\n'
                              || bytes.front() == '\t'))
        bytes.remove_prefix(1);
    return bytes.substr(0, 5) == "{\\rtf";
}

RtfDocument readRtf(std::string_view bytes)
{
    return Reader(bytes).run();
}

std::string decodeCodePage(std::string_view bytes, int codePage)
{
    Decoder decoder;
    return utf16ToUtf8(decoder.decode(bytes, codePage));
}

RtfDocument readPlainText(std::string_view bytes)
{
    std::string text;
    // Valid UTF-8 is kept as it is, minus that three-byte prefix; anything else is decoded as
    // Windows-1252.
    if (validUtf8(bytes)) {
        if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
            bytes.remove_prefix(3);
        text = std::string(bytes);
    } else {
        text = decodeCodePage(bytes, DefaultCodePage);
    }
    RtfDocument document;
    std::size_t start = 0;
    for (;;) {
        // Splits the text at CR, LF or CRLF into one paragraph per line, each with a single run in
        // the default format. Empty lines give paragraphs without runs: "a\r\n\nb" gives "a", "",
        // "b".
        std::size_t end = text.find_first_of("\r\n", start);
        RtfParagraph paragraph;
        const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty())
            paragraph.runs.push_back({line, RtfCharFormat{}});
        if (end == std::string::npos) {
            // Text ending in a line break adds no trailing empty paragraph, but empty input still
            // gives one paragraph.
            if (!line.empty() || document.paragraphs.empty())
                document.paragraphs.push_back(std::move(paragraph));
            break;
        }
        document.paragraphs.push_back(std::move(paragraph));
        // A CRLF counts as one break, as does a lone CR or LF.
        start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
        if (start >= text.size())
            break;
    }
    return document;
}

RtfDocument readNotes(std::string_view bytes)
{
    return isRtf(bytes) ? readRtf(bytes) : readPlainText(bytes);
}

namespace {

//! The Windows-1252 byte of a code point, 0 when it has none.
unsigned char cp1252Byte(char32_t c)
{
    // Code points 0xA0 to 0xFF have the same byte value. Bytes 0x80 to 0x9F are found by searching
    // the table.
    if (c >= 0xA0 && c <= 0xFF)
        return static_cast<unsigned char>(c);
    for (std::size_t i = 0; i < Cp1252High.size(); ++i)
        if (Cp1252High[i] != 0 && Cp1252High[i] == c)
            return static_cast<unsigned char>(0x80 + i);
    return 0;
}

std::u32string utf8ToUtf32(std::string_view text)
{
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Number of continuation bytes after the lead byte, 0 to 3, or -1 for a stray continuation
        // byte or an invalid lead byte.
        const int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || (extra > 0 && i + std::size_t(extra) >= text.size())) {
            out += 0xFFFD;
            ++i;
            continue;
        }
        char32_t value = extra == 0 ? c : c & (0x3F >> extra);
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(text[i + std::size_t(k)]);
            ok = ok && (d & 0xC0) == 0x80;
            value = (value << 6) | (d & 0x3F);
        }
        // A bad sequence gives U+FFFD and moves on by one byte only, so the bytes after it are
        // read afresh.
        out += ok ? value : char32_t(0xFFFD);
        i += ok ? std::size_t(extra) + 1 : 1;
    }
    return out;
}

void writeText(std::string& out, std::string_view text)
{
    char buffer[24];
    for (char32_t c : utf8ToUtf32(text)) {
        // RTF's three special characters are escaped with a backslash.
        if (c == '\\' || c == '{' || c == '}') {
            out += '\\';
            out += char(c);
        } else if (c == '\t') {
            out += "\\tab ";
        } else if (c == 0x2028 || c == '\n' || c == '\r') {
            out += "\\line ";
        } else if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else if (const unsigned char b = cp1252Byte(c)) {
            std::snprintf(buffer, sizeof buffer, "\\'%02x", b);
            out += buffer;
        } else if (c < 0x20) {
            // Other control characters are not text.
        } else {
            auto unit = [&](unsigned value) {
                std::snprintf(buffer, sizeof buffer, "\\u%d?", value >= 0x8000 ? int(value) - 65536 : int(value));
                out += buffer;
            };
            if (c >= 0x10000) {
                unit(0xD800 + ((c - 0x10000) >> 10));
                unit(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                unit(unsigned(c));
            }
        }
    }
}

} // namespace

std::string writeRtf(const RtfDocument& document)
{
    std::vector<std::string> fonts;
    std::vector<std::uint32_t> colors;
    // Fonts are numbered in order of first use, so \f0, which the header names as \deff0, is the
    // first run's font.
    auto fontIndex = [&](const std::string& name) {
        const auto it = std::find(fonts.begin(), fonts.end(), name);
        if (it != fonts.end())
            return int(it - fonts.begin());
        fonts.push_back(name);
        return int(fonts.size() - 1);
    };
    // Colours are numbered from 1 because the table that is written starts with an empty entry at
    // index 0, which means the default colour.
    auto colorIndex = [&](std::uint32_t color) {
        const auto it = std::find(colors.begin(), colors.end(), color);
        if (it != colors.end())
            return int(it - colors.begin()) + 1;
        colors.push_back(color);
        return int(colors.size());
    };
    std::string body;
    char buffer[96];
    for (const RtfParagraph& p : document.paragraphs) {
        // \pard resets the paragraph properties, so each paragraph states its own alignment and
        // indents.
        body += "\\pard";
        switch (p.align) {
        case RtfAlign::Left: body += "\\ql"; break;
        case RtfAlign::Center: body += "\\qc"; break;
        case RtfAlign::Right: body += "\\qr"; break;
        case RtfAlign::Justify: body += "\\qj"; break;
        }
        std::snprintf(buffer, sizeof buffer, "\\fi%d\\li%d\\ri%d", p.firstIndent, p.leftIndent, p.rightIndent);
        body += buffer;
        // The bullet groups end with a brace, after which a blank would be
        // text; the control words need one as delimiter.
        if (p.bullet)
            body += "{\\pntext\\f0\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnindent0{\\pntxtb\\'b7}}";
        else
            body += ' ';
        for (const RtfRun& run : p.runs) {
            const RtfCharFormat& f = run.format;
            // Each run sits in its own group, so its formatting ends with it. An empty font name
            // is written as Arial.
            std::snprintf(buffer, sizeof buffer, "{\\f%d\\fs%d", fontIndex(f.font.empty() ? "Arial" : f.font),
                          f.halfPoints);
            body += buffer;
            if (f.bold)
                body += "\\b";
            if (f.italic)
                body += "\\i";
            if (f.underline)
                body += "\\ul";
            if (f.color) {
                std::snprintf(buffer, sizeof buffer, "\\cf%d", colorIndex(*f.color));
                body += buffer;
            }
            // The space ends the last control word, so the text that follows is not read as part
            // of it.
            body += ' ';
            writeText(body, run.text);
            body += '}';
        }
        // \par ends the paragraph. The CRLF only wraps lines for people reading the file; RTF
        // readers, Reader included, ignore it.
        body += "\\par\r\n";
    }
    // A document without runs still gets a font 0, which \deff0 names.
    if (fonts.empty())
        fonts.push_back("Arial");

    // The header goes before the body but is built last, once the body has collected the font and
    // colour tables.
    std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl";
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        std::snprintf(buffer, sizeof buffer, "{\\f%zu\\fnil\\fcharset0 ", i);
        out += buffer;
        writeText(out, fonts[i]);
        out += ";}";
    }
    out += "}\r\n{\\colortbl ;";
    for (std::uint32_t c : colors) {
        std::snprintf(buffer, sizeof buffer, "\\red%u\\green%u\\blue%u;", (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
        out += buffer;
    }
    out += "}\r\n\\viewkind4 ";
    out += body;
    out += "}\r\n";
    return out;
}

} // namespace korbal::notes
