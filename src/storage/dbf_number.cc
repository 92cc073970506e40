#include "storage/dbf_number.h"

#include <charconv>
#include <cstdint>
#include <cmath>

namespace korbal::dbfnumber {
namespace {

// The common stored form: an optional "-", at most 15 digits with an
// optional ".". The digits make an exact integer and the division by an
// exact power of ten rounds once, so the result is the one from_chars
// gives. Anything else is left to from_chars.
std::optional<double> parseShortDecimal(std::string_view text)
{
    static constexpr double Powers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    std::size_t i = 0;
    const bool negative = text[0] == '-';
    if (negative)
        ++i;
    std::uint64_t digits = 0;
    int count = 0;
    int decimals = -1;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            if (++count > 15)
                return std::nullopt;
            digits = digits * 10 + std::uint64_t(c - '0');
            if (decimals >= 0)
                ++decimals;
        } else if (c == '.' && decimals < 0) {
            decimals = 0;
        } else {
            return std::nullopt;
        }
    }
    if (count == 0)
        return std::nullopt;
    double value = double(digits);
    if (decimals > 0)
        value /= Powers[decimals];
    return negative ? -value : value;
}

} // namespace

std::optional<double> parse(std::string_view text)
{
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ')
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
        text.remove_suffix(1);
    if (text.empty())
        return 0.0;
    if (text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || text.front() == '+')
        return std::nullopt;
    if (auto quick = parseShortDecimal(text))
        return quick;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value,
                                           std::chars_format::fixed);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<std::string> format(double value, int decimals)
{
    if (std::isnan(value))
        return std::nullopt;
    char buf[400];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (ec != std::errc())
        return std::nullopt;
    std::string out(buf, end);
    if (out.front() == '-' && out.find_first_not_of("-0.") == std::string::npos)
        out.erase(0, 1); // -0.00 is 0.00
    return out;
}

std::optional<std::string> formatInWidth(double value, int width, int decimals, std::string& formatted)
{
    auto text = format(value, decimals);
    if (!text) {
        formatted = std::isnan(value) ? "NaN" : "";
        return std::nullopt;
    }
    formatted = *text;
    if (std::isinf(value) || int(text->size()) > width)
        return std::nullopt;
    return std::string(std::size_t(width) - text->size(), ' ') + *text;
}

} // namespace korbal::dbfnumber
