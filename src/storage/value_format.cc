#include "storage/value_format.h"

#include "storage/dbf_date.h"

#include <charconv>
#include <cmath>

namespace korbal {

namespace {

constexpr const char* MonthNames[] = {"janvier", "février", "mars",      "avril",   "mai",      "juin",
                                      "juillet", "août",    "septembre", "octobre", "novembre", "décembre"};
constexpr const char* MonthShort[] = {"janv.", "févr.", "mars", "avr.", "mai",  "juin",
                                      "juil.", "août",  "sept.", "oct.", "nov.", "déc."};
// Julian day 0 is a Monday.
constexpr const char* DayNames[] = {"lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi", "dimanche"};
constexpr const char* DayShort[] = {"lun.", "mar.", "mer.", "jeu.", "ven.", "sam.", "dim."};

std::string twoDigits(int n)
{
    std::string out = std::to_string(n % 100);
    return out.size() < 2 ? "0" + out : out;
}

// Shortest text of a number with "." ("12.5", "3", "-0.25").
std::string shortest(double value)
{
    if (value == 0)
        return "0";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

} // namespace

std::string formatNumber(double value, std::string_view pattern)
{
    // 1. Split the pattern: prefix, digit section, suffix.
    const auto first = pattern.find_first_of("#0");
    if (first == std::string_view::npos)
        return std::string(pattern);
    std::size_t last = first;
    while (last < pattern.size() && std::string_view("#0,. ").find(pattern[last]) != std::string_view::npos)
        ++last;
    // A trailing space belongs to the suffix ("0.00 €").
    while (last > first && pattern[last - 1] == ' ')
        --last;
    const std::string_view prefix = pattern.substr(0, first);
    const std::string_view digits = pattern.substr(first, last - first);
    const std::string_view suffix = pattern.substr(last);

    // 2. Read the digit section.
    const auto point = digits.find('.');
    const std::string_view integerPart = digits.substr(0, point);
    const std::string_view decimalPart = point == std::string_view::npos ? std::string_view() : digits.substr(point + 1);
    const bool grouping = integerPart.find_first_of(", ") != std::string_view::npos;
    int minimumInteger = 0;
    for (char c : integerPart)
        minimumInteger += c == '0';
    int decimals = 0, minimumDecimals = 0;
    for (char c : decimalPart) {
        decimals += c == '0' || c == '#';
        if (c == '0')
            minimumDecimals = decimals;
    }

    // 3. Round and print the digits.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::fixed, decimals);
    std::string_view fixed(buffer, std::size_t(result.ptr - buffer));
    const auto dot = fixed.find('.');
    std::string whole(fixed.substr(0, dot));
    std::string fraction = dot == std::string_view::npos ? std::string() : std::string(fixed.substr(dot + 1));
    while (int(fraction.size()) > minimumDecimals && fraction.back() == '0')
        fraction.pop_back();
    if (whole == "0" && minimumInteger == 0 && !fraction.empty())
        whole.clear();
    while (int(whole.size()) < minimumInteger)
        whole.insert(whole.begin(), '0');
    const bool negative = value < 0 && (whole.find_first_not_of('0') != std::string::npos ||
                                        fraction.find_first_not_of('0') != std::string::npos);

    std::string out(prefix);
    if (negative)
        out += '-';
    for (std::size_t i = 0; i < whole.size(); ++i) {
        if (grouping && i > 0 && (whole.size() - i) % 3 == 0)
            out += GroupSeparator;
        out += whole[i];
    }
    if (!fraction.empty())
        out += "," + fraction;
    out += suffix;
    return out;
}

bool isDatePattern(std::string_view pattern)
{
    bool quoted = false, letters = false;
    for (char c : pattern) {
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && (c == '#' || c == '0'))
            return false;
        else if (!quoted && std::string_view("dDmMyY").find(c) != std::string_view::npos)
            letters = true;
    }
    return letters;
}

std::string formatDate(std::int32_t julian, std::string_view pattern)
{
    int year = 0, month = 0, day = 0;
    dbfdate::fromJulian(julian, year, month, day);
    std::string out;
    std::size_t i = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        if (c == '"') {
            const auto end = pattern.find('"', i + 1);
            out += pattern.substr(i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1);
            i = end == std::string_view::npos ? pattern.size() : end + 1;
            continue;
        }
        const char lower = char(c | 0x20);
        if (lower != 'd' && lower != 'm' && lower != 'y') {
            out += c;
            ++i;
            continue;
        }
        std::size_t run = 1;
        while (i + run < pattern.size() && char(pattern[i + run] | 0x20) == lower)
            ++run;
        i += run;
        if (lower == 'd') {
            const int weekday = int(((julian % 7) + 7) % 7);
            out += run == 1 ? std::to_string(day) : run == 2 ? twoDigits(day) : run == 3 ? DayShort[weekday] : DayNames[weekday];
        } else if (lower == 'm') {
            out += run == 1 ? std::to_string(month)
                 : run == 2 ? twoDigits(month)
                 : run == 3 ? MonthShort[month - 1]
                            : MonthNames[month - 1];
        } else {
            out += run <= 2 ? twoDigits(year) : std::to_string(year);
        }
    }
    return out;
}

std::string displayText(const FieldValue& value, std::string_view pattern)
{
    switch (value.kind) {
    case FieldValue::Kind::Null:
        return {};
    case FieldValue::Kind::Text:
        return value.text;
    case FieldValue::Kind::Boolean:
        return value.boolean ? "Oui" : "Non";
    case FieldValue::Kind::Date:
        return formatDate(value.date, !pattern.empty() && isDatePattern(pattern) ? pattern : "dd/mm/yyyy");
    case FieldValue::Kind::Number:
        if (!pattern.empty() && !isDatePattern(pattern) && pattern.find_first_of("#0") != std::string_view::npos)
            return formatNumber(value.number, pattern);
        std::string text = shortest(value.number);
        if (const auto dot = text.find('.'); dot != std::string::npos)
            text[dot] = ',';
        return text;
    }
    return {};
}

std::string rawText(const FieldValue& value)
{
    switch (value.kind) {
    case FieldValue::Kind::Null: return {};
    case FieldValue::Kind::Text: return value.text;
    case FieldValue::Kind::Boolean: return value.boolean ? "1" : "0";
    case FieldValue::Kind::Date: return formatDate(value.date, "yyyymmdd");
    case FieldValue::Kind::Number: return shortest(value.number);
    }
    return {};
}

} // namespace korbal
