#include "storage/dbf_date.h"

#include <ctime>

namespace korbal::dbfdate {
namespace {

constexpr std::int32_t LastJulian = 5373484; // 31 December 9999

bool isDigits(std::string_view s)
{
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return !s.empty();
}

int toInt(std::string_view s)
{
    int v = 0;
    for (char c : s)
        v = v * 10 + (c - '0');
    return v;
}

} // namespace

std::int32_t toJulian(int year, int month, int day)
{
    // Fliegel and Van Flandern, proleptic Gregorian calendar.
    const int a = (14 - month) / 12;
    const int y = year + 4800 - a;
    const int m = month + 12 * a - 3;
    return day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

void fromJulian(std::int32_t julian, int& year, int& month, int& day)
{
    const int a = julian + 32044;
    const int b = (4 * a + 3) / 146097;
    const int c = a - 146097 * b / 4;
    const int d = (4 * c + 3) / 1461;
    const int e = c - 1461 * d / 4;
    const int m = (5 * e + 2) / 153;
    day = e - (153 * m + 2) / 5 + 1;
    month = m + 3 - 12 * (m / 10);
    year = 100 * b + d - 4800 + m / 10;
}

bool isValid(int year, int month, int day)
{
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1)
        return false;
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int last = (month == 2 && leap) ? 29 : days[month - 1];
    return day <= last;
}

std::optional<std::int32_t> parseYmd(std::string_view text)
{
    if (text.size() != 8 || !isDigits(text))
        return std::nullopt;
    const int y = toInt(text.substr(0, 4));
    const int m = toInt(text.substr(4, 2));
    const int d = toInt(text.substr(6, 2));
    if (!isValid(y, m, d))
        return std::nullopt;
    return toJulian(y, m, d);
}

std::optional<std::int32_t> parseShortDate(std::string_view text)
{
    const auto s1 = text.find('/');
    if (s1 == std::string_view::npos)
        return std::nullopt;
    const auto s2 = text.find('/', s1 + 1);
    if (s2 == std::string_view::npos)
        return std::nullopt;
    const std::string_view ds = text.substr(0, s1);
    const std::string_view ms = text.substr(s1 + 1, s2 - s1 - 1);
    const std::string_view ys = text.substr(s2 + 1);
    if (ds.size() > 2 || ms.size() > 2 || (ys.size() != 2 && ys.size() != 4) || !isDigits(ds)
        || !isDigits(ms) || !isDigits(ys))
        return std::nullopt;
    int y = toInt(ys);
    if (ys.size() == 2)
        y += y < 30 ? 2000 : 1900;
    const int m = toInt(ms);
    const int d = toInt(ds);
    if (!isValid(y, m, d))
        return std::nullopt;
    return toJulian(y, m, d);
}

std::optional<std::string> formatYmd(std::int32_t julian)
{
    if (julian <= NoDate || julian > LastJulian)
        return std::nullopt;
    int y, m, d;
    fromJulian(julian, y, m, d);
    if (y < 1)
        return std::nullopt;
    std::string out(8, '0');
    for (int i = 3; i >= 0; --i, y /= 10)
        out[std::size_t(i)] = char('0' + y % 10);
    out[4] = char('0' + m / 10);
    out[5] = char('0' + m % 10);
    out[6] = char('0' + d / 10);
    out[7] = char('0' + d % 10);
    return out;
}

std::int32_t today()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return toJulian(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

} // namespace korbal::dbfdate
