#include "sql/dbf_values.h"

#include "sql/sql_error.h"
#include "storage/dbf_date.h"
#include "storage/dbf_number.h"
#include "storage/errors.h"

#include <sqlite3.h>

#include <charconv>
#include <cmath>

namespace korbal::sql {

namespace {

std::string_view trimRight(std::string_view s)
{
    while (!s.empty() && static_cast<unsigned char>(s.back()) < 0x21)
        s.remove_suffix(1);
    return s;
}

std::string_view trimBoth(std::string_view s)
{
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
        s.remove_prefix(1);
    return trimRight(s);
}

bool isAscii(std::string_view s)
{
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

std::string valueText(sqlite3_value* value)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return text ? std::string(text, std::size_t(sqlite3_value_bytes(value))) : std::string();
}

} // namespace

std::string declaredType(const FieldDescriptor& field)
{
    switch (field.type) {
    case 'C': return "CHAR(" + std::to_string(field.width) + ")";
    case 'N':
    case 'F': return "NUMERIC(" + std::to_string(field.width) + "," + std::to_string(field.decimals) + ")";
    case 'D': return "DATE";
    case 'L': return "BOOLEAN";
    default: return "TEXT";
    }
}

std::optional<double> storedNumber(std::string_view stored)
{
    const std::string_view t = trimBoth(stored);
    if (t.empty())
        return std::nullopt;
    std::int64_t integer = 0;
    const char* end = t.data() + t.size();
    const char* begin = t.front() == '+' ? t.data() + 1 : t.data();
    if (auto [p, ec] = std::from_chars(begin, end, integer); ec == std::errc() && p == end)
        return double(integer);
    return dbfnumber::parse(t);
}

void resultFromStored(sqlite3_context* ctx, const FieldDescriptor& field, std::string_view stored,
                      const CodePage& codePage)
{
    switch (field.type) {
    case 'C': {
        const std::string_view t = trimRight(stored);
        if (isAscii(t)) {
            sqlite3_result_text(ctx, t.data(), int(t.size()), SQLITE_TRANSIENT);
        } else {
            const std::string utf8 = codePage.toUtf8(t);
            sqlite3_result_text(ctx, utf8.data(), int(utf8.size()), SQLITE_TRANSIENT);
        }
        return;
    }
    case 'N':
    case 'F': {
        const std::string_view t = trimBoth(stored);
        if (t.empty())
            return sqlite3_result_null(ctx);
        if (field.decimals == 0) {
            std::int64_t integer = 0;
            const char* end = t.data() + t.size();
            const char* begin = t.front() == '+' ? t.data() + 1 : t.data();
            if (auto [p, ec] = std::from_chars(begin, end, integer); ec == std::errc() && p == end)
                return sqlite3_result_int64(ctx, integer);
        }
        const auto number = dbfnumber::parse(t);
        if (!number)
            return sqlite3_result_null(ctx);
        if (field.decimals == 0 && std::nearbyint(*number) == *number && std::fabs(*number) < 9e15)
            return sqlite3_result_int64(ctx, std::int64_t(*number));
        return sqlite3_result_double(ctx, *number);
    }
    case 'D': {
        const std::string_view t = trimBoth(stored);
        if (t.size() != 8 || !dbfdate::parseYmd(t))
            return sqlite3_result_null(ctx);
        char text[10] = {t[0], t[1], t[2], t[3], '-', t[4], t[5], '-', t[6], t[7]};
        sqlite3_result_text(ctx, text, 10, SQLITE_TRANSIENT);
        return;
    }
    case 'L': {
        const char c = stored.empty() ? ' ' : stored.front();
        if (c == 'T' || c == 't' || c == 'Y' || c == 'y')
            return sqlite3_result_int(ctx, 1);
        if (c == 'F' || c == 'f' || c == 'N' || c == 'n')
            return sqlite3_result_int(ctx, 0);
        return sqlite3_result_null(ctx);
    }
    default: {
        const std::string utf8 = codePage.toUtf8(trimBoth(stored));
        sqlite3_result_text(ctx, utf8.data(), int(utf8.size()), SQLITE_TRANSIENT);
        return;
    }
    }
}

std::optional<std::string> ymdFromText(std::string_view text)
{
    const std::string_view t = trimBoth(text);
    if (t.size() == 10 && t[4] == '-' && t[7] == '-') {
        const std::string ymd = std::string(t.substr(0, 4)) + std::string(t.substr(5, 2)) + std::string(t.substr(8, 2));
        if (dbfdate::parseYmd(ymd))
            return ymd;
        return std::nullopt;
    }
    if (t.size() == 8 && dbfdate::parseYmd(t))
        return std::string(t);
    if (auto julian = dbfdate::parseShortDate(t))
        return dbfdate::formatYmd(*julian);
    return std::nullopt;
}

std::string storedFromValue(const FieldDescriptor& field, sqlite3_value* value, const CodePage& codePage)
{
    const int type = sqlite3_value_type(value);
    std::string out;
    switch (field.type) {
    case 'C':
        if (type != SQLITE_NULL)
            out = codePage.fromUtf8(valueText(value));
        break;
    case 'N':
    case 'F': {
        if (type == SQLITE_NULL)
            break;
        double number = 0;
        if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
            number = sqlite3_value_double(value);
        } else {
            const std::string text = valueText(value);
            const auto parsed = dbfnumber::parse(text);
            if (!parsed)
                throw ESqlError(formatMessage(msg::InvalidNumeric, {field.name}));
            number = *parsed;
        }
        std::string formatted;
        const auto text = dbfnumber::formatInWidth(number, field.width, field.decimals, formatted);
        if (!text)
            throw ESqlError(formatMessage(msg::NumericTooBig, {field.name}));
        out = *text;
        break;
    }
    case 'D':
        if (type != SQLITE_NULL) {
            const std::string text = valueText(value);
            if (!text.empty()) {
                const auto ymd = ymdFromText(text);
                if (!ymd)
                    throw ESqlError(formatMessage(msg::InvalidDate, {field.name}));
                out = *ymd;
            }
        }
        break;
    case 'L':
        if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
            out = sqlite3_value_double(value) != 0 ? "T" : "F";
        } else if (type != SQLITE_NULL) {
            const std::string text = valueText(value);
            const char c = text.empty() ? ' ' : text.front();
            if (c == 'T' || c == 't' || c == 'Y' || c == 'y' || c == 'O' || c == 'o')
                out = "T";
            else if (c == 'F' || c == 'f' || c == 'N' || c == 'n')
                out = "F";
            else if (c != ' ')
                throw ESqlError(formatMessage(msg::InvalidValue, {"logical", field.name}));
        }
        break;
    default:
        if (type != SQLITE_NULL)
            out = codePage.fromUtf8(valueText(value));
        break;
    }
    if (out.size() > std::size_t(field.width))
        out.resize(std::size_t(field.width));
    out.resize(std::size_t(field.width), ' ');
    return out;
}

} // namespace korbal::sql
