/*
 * Fills a table's record buffer from the members of one parsed JSON line of the shape the dump
 * writes. fill blanks the buffer first, then sends each member by its JSON kind and the field's
 * type to putString, putNumber or LogicPutN. Date text is parsed here into a Julian day before
 * DatePutN receives it. The caller gets back the requested deletion flag and acts on it.
 */
#include "record_loader.h"

#include "messages.h"
#include "tool_error.h"

#include "storage/dbf_date.h"

#include <optional>

namespace korbal::dbftool {
namespace {

constexpr std::string_view RecnoMember = "recno";
constexpr std::string_view DeletedMember = "deleted";
constexpr std::size_t IsoDateLength = 10;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Assumes that every character is a digit; parseIsoDate checks this before calling. For example,
// "0152" gives 152.
int digits(std::string_view s)
{
    int value = 0;
    for (char c : s)
        value = value * 10 + (c - '0');
    return value;
}

// "YYYY-MM-DD" of a calendar day as a Julian day number.
std::optional<std::int32_t> parseIsoDate(std::string_view s)
{
    // The length and the two dashes are checked first. A text of the right shape can still fail
    // isValid, for example a 31st day in a 30-day month, and then yields nullopt like any other
    // malformed text.
    if (s.size() != IsoDateLength || s[4] != '-' || s[7] != '-')
        return std::nullopt;
    constexpr std::size_t DigitPositions[] = {0, 1, 2, 3, 5, 6, 8, 9};
    for (std::size_t i : DigitPositions)
        if (!isDigit(s[i]))
            return std::nullopt;
    const int year = digits(s.substr(0, 4));
    const int month = digits(s.substr(5, 2));
    const int day = digits(s.substr(8, 2));
    if (!dbfdate::isValid(year, month, day))
        return std::nullopt;
    return dbfdate::toJulian(year, month, day);
}

bool isNumberField(char type) { return type == 'N' || type == 'F'; }

} // namespace

RecordLoader::RecordLoader(DbfTableFile& table, const CodePage& codePage) : m_table(table), m_codePage(codePage) {}

bool RecordLoader::fill(const std::vector<json::Member>& members, long line)
{
    // Blanking first gives fields absent from the line their blank value, so nothing remains from
    // the previous record.
    m_table.Blank();
    bool deleted = false;
    for (const json::Member& m : members) {
        // The record number in the dump is not stored anywhere.
        if (m.name == RecnoMember)
            continue;
        if (m.name == DeletedMember) {
            if (m.value.kind != json::Kind::Boolean)
                throw ToolError(formatMessage(text::BadDeletedValue, {line}));
            deleted = m.value.boolean;
            continue;
        }
        // The member name is converted into the table's code page before the lookup; a result of 0
        // means no such field.
        const int number = m_table.FieldNumber(m_codePage.fromUtf8(m.name));
        if (number == 0)
            throw ToolError(formatMessage(text::UnknownField, {line, m.name}));
        switch (m.value.kind) {
        case json::Kind::Null: break;
        case json::Kind::String: putString(number, m.value.text, line); break;
        case json::Kind::Number: putNumber(number, m.value); break;
        case json::Kind::Boolean:
            if (m_table.FieldType(number) != 'L')
                throw ToolError(formatMessage(text::NoLogicalInField, {line, m_table.FieldName(number)}));
            m_table.LogicPutN(number, m.value.boolean);
            break;
        }
    }
    return deleted;
}

void RecordLoader::putString(int number, const std::string& value, long line)
{
    // On a date field an empty string stores NoDate instead of failing the ISO parse, which
    // mirrors the "" the header describes for no date.
    if (m_table.FieldType(number) == 'D') {
        if (value.empty()) {
            m_table.DatePutN(number, dbfdate::NoDate);
            return;
        }
        const auto julian = parseIsoDate(value);
        if (!julian)
            throw ToolError(formatMessage(text::BadDateValue, {line, value, m_table.FieldName(number)}));
        m_table.DatePutN(number, *julian);
        return;
    }
    m_table.StringPutN(number, m_codePage.fromUtf8(value));
}

void RecordLoader::putNumber(int number, const json::Value& value)
{
    // Any other field type receives the number's literal text, so 12.50 loaded into a character
    // field keeps that text rather than a reformatted value.
    if (isNumberField(m_table.FieldType(number)))
        m_table.NumberPutN(number, value.number);
    else
        m_table.StringPutN(number, value.text);
}

} // namespace korbal::dbftool
