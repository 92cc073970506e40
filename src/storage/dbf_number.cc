#include "storage/dbf_number.h"

#include <charconv>
#include <cmath>

namespace korbal::dbfnumber {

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
