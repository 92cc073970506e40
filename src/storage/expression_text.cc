#include "storage/expression_text.h"

#include "storage/codepage.h"
#include "storage/dbf_date.h"

#include <map>
#include <memory>
#include <mutex>
#include <unicode/uchar.h>

namespace korbal {
namespace {

// The code point of a UTF-8 text holding one character, or -1.
UChar32 singleCodePoint(std::string_view utf8)
{
    if (utf8.empty())
        return -1;
    const auto b0 = static_cast<unsigned char>(utf8[0]);
    const std::size_t length = b0 < 0x80 ? 1 : (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : (b0 & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || length != utf8.size())
        return -1;
    UChar32 c = length == 1 ? b0 : b0 & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if ((b & 0xC0) != 0x80)
            return -1;
        c = (c << 6) | (b & 0x3F);
    }
    return c;
}

std::string toUtf8(UChar32 c)
{
    std::string out;
    const auto byte = [&](UChar32 v) { out += static_cast<char>(static_cast<unsigned char>(v)); };
    if (c < 0x80) {
        byte(c);
    } else if (c < 0x800) {
        byte(0xC0 | (c >> 6));
        byte(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        byte(0xE0 | (c >> 12));
        byte(0x80 | ((c >> 6) & 0x3F));
        byte(0x80 | (c & 0x3F));
    } else {
        byte(0xF0 | (c >> 18));
        byte(0x80 | ((c >> 12) & 0x3F));
        byte(0x80 | ((c >> 6) & 0x3F));
        byte(0x80 | (c & 0x3F));
    }
    return out;
}

} // namespace

const CaseRules& CaseRules::get(const CodePage& page)
{
    static std::mutex mutex;
    static auto* rules = new std::map<int, std::unique_ptr<CaseRules>>;
    std::lock_guard lock(mutex);
    auto& r = (*rules)[page.number()];
    if (!r)
        r.reset(new CaseRules(page));
    return *r;
}

CaseRules::CaseRules(const CodePage& page)
{
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<unsigned char>(b);
        m_upper[byte] = m_lower[byte] = byte;
        const UChar32 c = singleCodePoint(page.toUtf8(std::string_view(reinterpret_cast<const char*>(&byte), 1)));
        if (c < 0 || (b >= 0x80 && c == U'?'))
            continue;
        m_letter[byte] = u_isalpha(c) ? 1 : 0;
        // Maps to the byte of the other case when the code page holds it.
        const auto mapTo = [&](UChar32 other) -> unsigned char {
            if (other == c)
                return byte;
            const std::string oem = page.fromUtf8(toUtf8(other));
            if (oem.size() != 1 || oem[0] == '?')
                return byte;
            return static_cast<unsigned char>(oem[0]);
        };
        m_upper[byte] = mapTo(u_toupper(c));
        m_lower[byte] = mapTo(u_tolower(c));
    }
}

void CaseRules::appendUpper(std::string& out, std::string_view text) const
{
    const std::size_t at = out.size();
    out.resize(at + text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        out[at + i] = char(m_upper[static_cast<unsigned char>(text[i])]);
}

void CaseRules::appendLower(std::string& out, std::string_view text) const
{
    const std::size_t at = out.size();
    out.resize(at + text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        out[at + i] = char(m_lower[static_cast<unsigned char>(text[i])]);
}

std::string_view trimBlanks(std::string_view text)
{
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ')
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
        text.remove_suffix(1);
    return text;
}

std::string_view trimRightSpaces(std::string_view text)
{
    const auto end = text.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

std::string_view trimLeftSpaces(std::string_view text)
{
    const auto begin = text.find_first_not_of(' ');
    return begin == std::string_view::npos ? std::string_view() : text.substr(begin);
}

std::optional<std::int32_t> readDateText(std::string_view text)
{
    text = trimBlanks(text);
    if (text.empty())
        return dbfdate::NoDate;
    if (text.size() == 8 && text.find_first_not_of("0123456789") == std::string_view::npos)
        return dbfdate::parseYmd(text).value_or(dbfdate::NoDate);
    return dbfdate::parseShortDate(text);
}

bool matchesWildcards(std::string_view text, std::string_view pattern, char anyRun, char anyOne)
{
    // Greedy match that remembers the last run wildcard and, on a mismatch,
    // lets that run absorb one more byte.
    std::size_t t = 0, p = 0;
    std::size_t runAt = std::string_view::npos, runText = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == anyRun) {
            runAt = p++;
            runText = t;
        } else if (p < pattern.size() && (pattern[p] == anyOne || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (runAt != std::string_view::npos) {
            p = runAt + 1;
            t = ++runText;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == anyRun)
        ++p;
    return p == pattern.size();
}

} // namespace korbal
