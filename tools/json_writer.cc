#include "json_writer.h"

#include <array>
#include <charconv>

namespace korbal::dbftool::jsonout {
namespace {

// Bytes that need an escape inside a JSON string: the quote, the backslash
// and the control characters below 0x20.
constexpr std::array<bool, 256> makeEscapeTable()
{
    std::array<bool, 256> table{};
    for (int b = 0; b < 0x20; ++b)
        table[std::size_t(b)] = true;
    table['"'] = true;
    table['\\'] = true;
    return table;
}
constexpr std::array<bool, 256> NeedsEscape = makeEscapeTable();

void appendEscape(std::string& out, unsigned char b)
{
    static constexpr char Hex[] = "0123456789abcdef";
    switch (b) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
    }
    const char code[6] = {'\\', 'u', '0', '0', Hex[b >> 4], Hex[b & 0xF]};
    out.append(code, sizeof code);
}

} // namespace

void appendString(std::string& out, std::string_view oem, const CodePage& codePage)
{
    out += '"';
    // Runs of bytes that need no escape are copied whole: plain ASCII
    // directly, runs with OEM bytes through the code page.
    std::size_t runStart = 0;
    bool runHasOem = false;
    auto flushRun = [&](std::size_t end) {
        if (end == runStart)
            return;
        const std::string_view run = oem.substr(runStart, end - runStart);
        if (runHasOem)
            codePage.appendUtf8(out, run);
        else
            out.append(run);
    };
    for (std::size_t i = 0; i < oem.size(); ++i) {
        const auto b = static_cast<unsigned char>(oem[i]);
        if (NeedsEscape[b]) {
            flushRun(i);
            appendEscape(out, b);
            runStart = i + 1;
            runHasOem = false;
        } else if (b >= 0x80) {
            runHasOem = true;
        }
    }
    flushRun(oem.size());
    out += '"';
}

void appendInteger(std::string& out, std::int64_t value)
{
    char buffer[24];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, end);
}

void appendDouble(std::string& out, double value)
{
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, end);
}

} // namespace korbal::dbftool::jsonout
