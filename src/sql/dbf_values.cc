#include "sql/dbf_values.h"

#include "sql/sql_error.h"
#include "storage/dbf_date.h"
#include "storage/dbf_number.h"
#include "storage/errors.h"
#include "storage/stored_text.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace korbal::sql {

namespace {

using stored::trimBoth;
using stored::trimRight;

// Text results are handed over with their terminating NUL (length -1), so
// that SQLite marks them terminated and reading them back as C text later
// (sqlite3_value_text) needs no reallocation per value.
void resultText(sqlite3_context* ctx, std::string_view text)
{
    char local[256];
    if (text.size() < sizeof local && std::memchr(text.data(), 0, text.size()) == nullptr) {
        std::memcpy(local, text.data(), text.size());
        local[text.size()] = 0;
        sqlite3_result_text(ctx, local, -1, SQLITE_TRANSIENT);
    } else {
        sqlite3_result_text(ctx, text.data(), int(text.size()), SQLITE_TRANSIENT);
    }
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
        if (isAscii(t))
            resultText(ctx, t);
        else
            resultText(ctx, codePage.toUtf8(t));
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
        const char text[11] = {t[0], t[1], t[2], t[3], '-', t[4], t[5], '-', t[6], t[7], 0};
        sqlite3_result_text(ctx, text, -1, SQLITE_TRANSIENT);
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
        resultText(ctx, codePage.toUtf8(trimBoth(stored)));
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

void storeValue(const FieldDescriptor& field, sqlite3_value* value, const CodePage& codePage, std::uint8_t* out)
{
    const auto width = std::size_t(field.width);
    auto put = [&](std::string_view bytes) {
        const std::size_t n = std::min(bytes.size(), width);
        if (n > 0)
            std::memcpy(out, bytes.data(), n);
        std::memset(out + n, ' ', width - n);
    };
    const int type = sqlite3_value_type(value);
    if (type == SQLITE_NULL)
        return put({});
    switch (field.type) {
    case 'N':
    case 'F': {
        double number = 0;
        if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
            number = sqlite3_value_double(value);
        } else {
            const auto parsed = dbfnumber::parse(valueText(value));
            if (!parsed)
                throw ESqlError(formatMessage(msg::InvalidNumeric, {field.name}));
            number = *parsed;
        }
        if (type == SQLITE_INTEGER && field.decimals == 0) {
            // Integers right-aligned without going through text formatting.
            char digits[24];
            const auto r = std::to_chars(digits, digits + sizeof digits, sqlite3_value_int64(value));
            const auto n = std::size_t(r.ptr - digits);
            if (n > width)
                throw ESqlError(formatMessage(msg::NumericTooBig, {field.name}));
            std::memset(out, ' ', width - n);
            std::memcpy(out + width - n, digits, n);
            return;
        }
        std::string formatted;
        const auto text = dbfnumber::formatInWidth(number, field.width, field.decimals, formatted);
        if (!text)
            throw ESqlError(formatMessage(msg::NumericTooBig, {field.name}));
        return put(*text);
    }
    case 'D': {
        const auto* raw = reinterpret_cast<const char*>(sqlite3_value_text(value));
        const std::string_view text(raw ? raw : "", raw ? std::size_t(sqlite3_value_bytes(value)) : 0);
        if (text.empty())
            return put({});
        if (text.size() == 10 && text[4] == '-' && text[7] == '-' && width >= 8) {
            // 'YYYY-MM-DD', the form the module gives dates in.
            const char ymd[8] = {text[0], text[1], text[2], text[3], text[5], text[6], text[8], text[9]};
            if (dbfdate::parseYmd(std::string_view(ymd, 8)))
                return put(std::string_view(ymd, 8));
        }
        const auto ymd = ymdFromText(text);
        if (!ymd)
            throw ESqlError(formatMessage(msg::InvalidDate, {field.name}));
        return put(*ymd);
    }
    case 'L': {
        if (type == SQLITE_INTEGER || type == SQLITE_FLOAT)
            return put(sqlite3_value_double(value) != 0 ? "T" : "F");
        const std::string text = valueText(value);
        const char c = text.empty() ? ' ' : text.front();
        if (c == 'T' || c == 't' || c == 'Y' || c == 'y' || c == 'O' || c == 'o')
            return put("T");
        if (c == 'F' || c == 'f' || c == 'N' || c == 'n')
            return put("F");
        if (c != ' ')
            throw ESqlError(formatMessage(msg::InvalidValue, {"logical", field.name}));
        return put({});
    }
    default: {
        const auto* raw = reinterpret_cast<const char*>(sqlite3_value_text(value));
        const std::string_view text(raw ? raw : "", raw ? std::size_t(sqlite3_value_bytes(value)) : 0);
        if (isAscii(text))
            return put(text);
        return put(codePage.fromUtf8(text));
    }
    }
}

std::string storedFromValue(const FieldDescriptor& field, sqlite3_value* value, const CodePage& codePage)
{
    std::string out(std::size_t(field.width), ' ');
    storeValue(field, value, codePage, reinterpret_cast<std::uint8_t*>(out.data()));
    return out;
}

} // namespace korbal::sql
