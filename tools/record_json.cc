#include "record_json.h"

#include "json_writer.h"

#include "storage/dbf_date.h"
#include "storage/stored_text.h"

#include <algorithm>

namespace korbal::dbftool {
namespace {

using stored::trimBoth;
using stored::trimRight;

constexpr std::string_view RecnoKey = "{\"recno\":";
constexpr std::string_view DeletedKey = ",\"deleted\":";
constexpr std::string_view True = "true";
constexpr std::string_view False = "false";
constexpr std::string_view Null = "null";
constexpr std::string_view LineEnd = "}\n";
constexpr std::string_view TrueLetters = "TtYyJj"; // as DbfTableFile::LogicGetN

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether stored number text can be copied to the output as it is: a JSON
// number without exponent, -?(0|[1-9][0-9]*)(.[0-9]+)?, which the engine's
// number reader also accepts with the same value.
bool isPlainJsonNumber(std::string_view s)
{
    std::size_t i = 0;
    if (i < s.size() && s[i] == '-')
        ++i;
    if (i >= s.size() || !isDigit(s[i]))
        return false;
    if (s[i] == '0') {
        ++i;
    } else {
        while (i < s.size() && isDigit(s[i]))
            ++i;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        const std::size_t fraction = i;
        while (i < s.size() && isDigit(s[i]))
            ++i;
        if (i == fraction)
            return false;
    }
    return i == s.size();
}

void appendIsoDate(std::string& out, std::string_view ymd)
{
    const char text[12] = {'"', ymd[0], ymd[1], ymd[2], ymd[3], '-', ymd[4], ymd[5], '-', ymd[6], ymd[7], '"'};
    out.append(text, sizeof text);
}

} // namespace

RecordJson::RecordJson(DbfTableFile& table, const CodePage& codePage) : m_table(table), m_codePage(codePage)
{
    for (const FieldDescriptor& f : table.Fields()) {
        Column c{f.number, Kind::Other, ","};
        switch (f.type) {
        case 'C': c.kind = Kind::Text; break;
        case 'N':
        case 'F': c.kind = Kind::Number; break;
        case 'D': c.kind = Kind::Date; break;
        case 'L': c.kind = Kind::Logical; break;
        default: break;
        }
        jsonout::appendString(c.key, f.name, codePage);
        c.key += ':';
        m_columns.push_back(std::move(c));
    }
}

void RecordJson::append(std::string& out)
{
    out += RecnoKey;
    jsonout::appendInteger(out, m_table.RecNumber());
    out += DeletedKey;
    out += m_table.IsDeletedFlag() ? True : False;
    for (const Column& c : m_columns) {
        out += c.key;
        const std::string_view stored = m_table.FieldBytesN(c.number);
        switch (c.kind) {
        case Kind::Text: jsonout::appendString(out, trimRight(stored), m_codePage); break;
        case Kind::Number: appendNumber(out, c.number, stored); break;
        case Kind::Date: appendDate(out, c.number, stored); break;
        case Kind::Logical:
            out += !stored.empty() && TrueLetters.find(stored[0]) != std::string_view::npos ? True : False;
            break;
        case Kind::Other: jsonout::appendString(out, trimBoth(stored), m_codePage); break;
        }
    }
    out += LineEnd;
}

// The stored text when it is a plain JSON number (the usual case, and exact
// whatever the width); otherwise the engine reads the value, raising its
// error on garbage, and the value is written in its shortest exact form
// ("+5", " .5" and blanks become 5, 0.5 and 0).
void RecordJson::appendNumber(std::string& out, int number, std::string_view stored)
{
    const std::string_view text = trimBoth(stored);
    if (isPlainJsonNumber(text)) {
        out += text;
        return;
    }
    jsonout::appendDouble(out, m_table.NumberGetN(number));
}

// Eight digits are read here directly (the usual case); anything else goes
// through the engine's date reader, which accepts blanks and the short
// DD/MM/YYYY form and raises its error on garbage. An impossible date of
// eight digits is no date, as for the engine.
void RecordJson::appendDate(std::string& out, int number, std::string_view stored)
{
    const std::string_view text = trimBoth(stored);
    if (text.size() == 8 && std::all_of(text.begin(), text.end(), isDigit)) {
        const int year = (text[0] - '0') * 1000 + (text[1] - '0') * 100 + (text[2] - '0') * 10 + (text[3] - '0');
        const int month = (text[4] - '0') * 10 + (text[5] - '0');
        const int day = (text[6] - '0') * 10 + (text[7] - '0');
        if (dbfdate::isValid(year, month, day))
            appendIsoDate(out, text);
        else
            out += Null;
        return;
    }
    const std::int32_t julian = m_table.DateGetN(number);
    const auto ymd = dbfdate::formatYmd(julian);
    if (ymd)
        appendIsoDate(out, *ymd);
    else
        out += Null;
}

} // namespace korbal::dbftool
