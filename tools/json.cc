/*
 * Parses one line holding a flat JSON object into name/value members, in the order written, with a
 * byte cursor (Reader). object() drives the grammar and calls string(), value() and number().
 * Every fault throws ParseError with the 1-based cursor position, so a step that finds a fault
 * after consuming input first moves m_pos back to the start of the bad token. Strings are decoded
 * to UTF-8 with escapes and surrogate pairs resolved. Numbers are checked against strict JSON
 * syntax before from_chars converts them.
 */
#include "json.h"

#include <charconv>
#include <cmath>

namespace korbal::dbftool::json {
namespace {

// These messages go into ParseError. The fault is located by the position carried with them, not
// by their text.
constexpr const char* ExpectedObject = "expected '{'";
constexpr const char* ExpectedName = "expected a string as member name";
constexpr const char* ExpectedColon = "expected ':'";
constexpr const char* ExpectedCommaOrEnd = "expected ',' or '}'";
constexpr const char* TrailingText = "unexpected text after the object";
constexpr const char* NestedValue = "nested objects and arrays are not accepted";
constexpr const char* BadValue = "expected a string, number, true, false or null";
constexpr const char* Unterminated = "unterminated string";
constexpr const char* ControlInString = "control character in string";
constexpr const char* BadEscape = "invalid escape sequence";
constexpr const char* BadUnicodeEscape = "invalid \\u escape";
constexpr const char* LoneSurrogate = "unpaired surrogate in \\u escape";
constexpr const char* BadNumber = "invalid number";
constexpr const char* NumberOutOfRange = "number out of range";

// Only ASCII digits count, whatever the locale.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Encodes a code point in one to four bytes. For example, U+00E9 gives 0xC0|3 then 0x80|0x29, that
// is C3 A9.
void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// A cursor over one line; every fault is reported at the cursor.
class Reader {
public:
    // Only a view is kept, so the text must outlive the Reader.
    explicit Reader(std::string_view text) : m_text(text) {}

    void object(std::vector<Member>& members)
    {
        // The vector is cleared first, so reuse starts empty. After a throw it may hold the
        // members read so far, including the one being parsed.
        members.clear();
        skipSpace();
        expect('{', ExpectedObject);
        skipSpace();
        // An empty object "{}" is valid and yields no members.
        if (peek() == '}') {
            ++m_pos;
        } else {
            while (true) {
                skipSpace();
                // Also catches a trailing comma: in {"a":1,} the '}' is found where a name is
                // expected.
                if (peek() != '"')
                    fail(ExpectedName);
                // The member is added before its parts are read, so string() and value() fill it
                // in place.
                Member& m = members.emplace_back();
                string(m.name);
                skipSpace();
                expect(':', ExpectedColon);
                skipSpace();
                value(m.value);
                skipSpace();
                if (peek() == ',') {
                    ++m_pos;
                    continue;
                }
                expect('}', ExpectedCommaOrEnd);
                break;
            }
        }
        skipSpace();
        // Text after the closing brace, such as a second object, is refused.
        if (m_pos != m_text.size())
            fail(TrailingText);
    }

private:
    // The position is made 1-based, so a fault at the first byte reports column 1.
    [[noreturn]] void fail(const char* what) const { throw ParseError(what, m_pos + 1); }

    // '\0' past the end: never a valid character where a token is expected.
    char peek() const { return m_pos < m_text.size() ? m_text[m_pos] : '\0'; }

    void expect(char c, const char* what)
    {
        if (peek() != c)
            fail(what);
        ++m_pos;
    }

    // Only the four JSON white-space characters are skipped.
    void skipSpace()
    {
        while (m_pos < m_text.size()
               && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t' || m_text[m_pos] == '\r' || m_text[m_pos] == '\n'))
            ++m_pos;
    }

    bool literal(std::string_view word)
    {
        // substr is clamped at the end, so "tru" at the end of the line simply fails to match.
        // After "trueX" the match succeeds and the caller then meets the X.
        if (m_text.substr(m_pos, word.size()) != word)
            return false;
        m_pos += word.size();
        return true;
    }

    void value(Value& v)
    {
        // The reset keeps no field from an earlier kind. That is why "false" needs no assignment
        // beyond its kind.
        v = Value{};
        const char c = peek();
        if (c == '"') {
            v.kind = Kind::String;
            string(v.text);
        } else if (c == '-' || isDigit(c)) {
            number(v);
        } else if (literal("true")) {
            v.kind = Kind::Boolean;
            v.boolean = true;
        } else if (literal("false")) {
            v.kind = Kind::Boolean;
        } else if (literal("null")) {
            v.kind = Kind::Null;
        } else if (c == '{' || c == '[') {
            fail(NestedValue);
        } else {
            fail(BadValue);
        }
    }

    // Strict JSON number syntax: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
    void number(Value& v)
    {
        const std::size_t start = m_pos;
        auto digits = [&] {
            const std::size_t from = m_pos;
            while (isDigit(peek()))
                ++m_pos;
            return m_pos > from;
        };
        if (peek() == '-')
            ++m_pos;
        // A lone leading zero is taken here. Digits after it are rejected further on.
        if (peek() == '0') {
            ++m_pos;
        } else if (!digits()) {
            // Catches "-" alone and "-x".
            fail(BadNumber);
        }
        if (peek() == '.') {
            ++m_pos;
            if (!digits())
                fail(BadNumber);
        }
        if (peek() == 'e' || peek() == 'E') {
            ++m_pos;
            if (peek() == '+' || peek() == '-')
                ++m_pos;
            if (!digits())
                fail(BadNumber);
        }
        // With "01", the cursor stops after the 0 at the 1. No fraction or exponent follows, so
        // the digit is an error.
        if (isDigit(peek())) // "01": a leading zero followed by digits
            fail(BadNumber);
        v.kind = Kind::Number;
        // The literal is kept as written next to the converted double.
        v.text.assign(m_text.substr(start, m_pos - start));
        const char* first = m_text.data() + start;
        const char* last = m_text.data() + m_pos;
        const auto [end, ec] = std::from_chars(first, last, v.number);
        // "1e999" overflows and fails here. The cursor returns to the number's start so the column
        // points at it.
        if (ec != std::errc() || end != last || !std::isfinite(v.number)) {
            m_pos = start;
            fail(NumberOutOfRange);
        }
    }

    unsigned hex4()
    {
        // All four digits must be present before any is read.
        if (m_pos + 4 > m_text.size())
            fail(BadUnicodeEscape);
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_text[m_pos];
            unsigned digit;
            if (c >= '0' && c <= '9')
                digit = unsigned(c - '0');
            else if (c >= 'a' && c <= 'f')
                digit = unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                digit = unsigned(c - 'A' + 10);
            else
                fail(BadUnicodeEscape);
            // For "00E9" the value grows 0, 0, 14, then 233.
            value = value * 16 + digit;
            ++m_pos;
        }
        return value;
    }

    // At a '\u' already consumed: one character, a surrogate pair taking
    // the following '\uXXXX' as its low half.
    char32_t unicodeEscape()
    {
        const std::size_t start = m_pos;
        const unsigned high = hex4();
        // A low half arriving first is unpaired. The position goes back to its digits.
        if (high >= 0xDC00 && high <= 0xDFFF) {
            m_pos = start;
            fail(LoneSurrogate);
        }
        // Characters outside the surrogate range stand alone.
        if (high < 0xD800 || high > 0xDBFF)
            return char32_t(high);
        if (m_text.substr(m_pos, 2) != "\\u")
            fail(LoneSurrogate);
        m_pos += 2;
        const std::size_t lowStart = m_pos;
        const unsigned low = hex4();
        if (low < 0xDC00 || low > 0xDFFF) {
            m_pos = lowStart;
            fail(LoneSurrogate);
        }
        // For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        return char32_t(0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00));
    }

    // This must be called with the cursor on the opening quote.
    void string(std::string& out)
    {
        out.clear();
        ++m_pos; // the opening quote
        while (true) {
            // Copy the run of plain characters in one go.
            const std::size_t runStart = m_pos;
            // A run stops at a quote, a backslash, a control byte or the end. Bytes from 0x80 up
            // are copied as they are.
            while (m_pos < m_text.size() && m_text[m_pos] != '"' && m_text[m_pos] != '\\'
                   && static_cast<unsigned char>(m_text[m_pos]) >= 0x20)
                ++m_pos;
            out.append(m_text.substr(runStart, m_pos - runStart));
            if (m_pos >= m_text.size())
                fail(Unterminated);
            const char c = m_text[m_pos];
            if (c == '"') {
                ++m_pos;
                return;
            }
            // Raw control bytes inside a string are not allowed, only their escapes.
            if (c != '\\')
                fail(ControlInString);
            ++m_pos;
            // A backslash as the last byte leaves the string open.
            if (m_pos >= m_text.size())
                fail(Unterminated);
            const char e = m_text[m_pos++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': appendUtf8(out, unicodeEscape()); break;
            default:
                // Stepping back makes the column name the bad escape letter.
                --m_pos;
                fail(BadEscape);
            }
        }
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
};

} // namespace

void parseFlatObject(std::string_view text, std::vector<Member>& members)
{
    // The Reader is a temporary that lives only for this one parse.
    Reader(text).object(members);
}

} // namespace korbal::dbftool::json
