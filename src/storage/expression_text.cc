#include "storage/expression_text.h"

#include "storage/codepage.h"
#include "storage/dbf_date.h"

#include <map>
#include <memory>
#include <mutex>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace korbal {
namespace {

// The code point of a UTF-8 text holding one character, or -1.
UChar32 singleCodePoint(std::string_view utf8)
{
    std::int32_t i = 0;
    const auto length = std::int32_t(utf8.size());
    UChar32 c = 0;
    U8_NEXT(utf8.data(), i, length, c);
    return i == length ? c : -1;
}

std::string toUtf8(UChar32 c)
{
    char buffer[U8_MAX_LENGTH];
    std::int32_t length = 0;
    UBool error = false;
    U8_APPEND(buffer, length, U8_MAX_LENGTH, c, error);
    return error ? std::string() : std::string(buffer, std::size_t(length));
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
