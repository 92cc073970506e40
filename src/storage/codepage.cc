#include "storage/codepage.h"

#include "storage/errors.h"

#include <map>
#include <memory>
#include <mutex>
#include <unicode/ucnv.h>

namespace korbal {
namespace {

constexpr char Unmappable = '?';

int encodeUtf8(char32_t cp, char* out)
{
    if (cp < 0x80) {
        out[0] = char(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = char(0xC0 | (cp >> 6));
        out[1] = char(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = char(0xE0 | (cp >> 12));
        out[1] = char(0x80 | ((cp >> 6) & 0x3F));
        out[2] = char(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (cp >> 18));
    out[1] = char(0x80 | ((cp >> 12) & 0x3F));
    out[2] = char(0x80 | ((cp >> 6) & 0x3F));
    out[3] = char(0x80 | (cp & 0x3F));
    return 4;
}

// Decodes one UTF-8 character at s[i], advancing i; returns U+FFFD for a
// malformed sequence (one byte consumed).
char32_t decodeUtf8(std::string_view s, std::size_t& i)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    int extra = 0;
    char32_t cp = 0;
    if (b0 < 0x80) {
        ++i;
        return b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        cp = b0 & 0x07;
    } else {
        ++i;
        return 0xFFFD;
    }
    if (i + std::size_t(extra) >= s.size()) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    i += std::size_t(extra) + 1;
    return cp;
}

} // namespace

const CodePage& CodePage::get(int number)
{
    static std::mutex mutex;
    static auto* pages = new std::map<int, std::unique_ptr<CodePage>>;
    std::lock_guard lock(mutex);
    auto& page = (*pages)[number];
    if (!page)
        page.reset(new CodePage(number));
    return *page;
}

CodePage::CodePage(int number) : m_number(number)
{
    UConverter* conv = nullptr;
    for (const char* prefix : {"windows-", "ibm-", "cp"}) {
        UErrorCode status = U_ZERO_ERROR;
        const std::string name = prefix + std::to_string(number);
        conv = ucnv_open(name.c_str(), &status);
        if (U_SUCCESS(status) && conv && ucnv_getMaxCharSize(conv) == 1)
            break;
        if (conv)
            ucnv_close(conv);
        conv = nullptr;
    }
    if (!conv)
        throw EDbfError(formatMessage("Unknown code page %d", {number}));

    for (int b = 0; b < 256; ++b) {
        char32_t cp = char32_t(b);
        if (b >= 0x80) {
            const char in = char(b);
            UChar out[4];
            UErrorCode status = U_ZERO_ERROR;
            const int n = ucnv_toUChars(conv, out, 4, &in, 1, &status);
            cp = (U_SUCCESS(status) && n == 1 && out[0] != 0xFFFD && out[0] != 0x1A) ? out[0] : U'?';
        }
        Utf8Char& c = m_toUtf8[std::size_t(b)];
        c.length = static_cast<unsigned char>(encodeUtf8(cp, c.bytes));
        if (b < 0x80 || cp != U'?')
            m_fromUnicode.emplace(cp, static_cast<unsigned char>(b));
    }
    ucnv_close(conv);
}

void CodePage::appendUtf8(std::string& out, std::string_view oem) const
{
    // Runs of ASCII bytes are copied as they are; only the others are looked
    // up one by one.
    std::size_t i = 0;
    while (i < oem.size()) {
        std::size_t run = i;
        while (run < oem.size() && static_cast<unsigned char>(oem[run]) < 0x80)
            ++run;
        out.append(oem.data() + i, run - i);
        for (i = run; i < oem.size() && static_cast<unsigned char>(oem[i]) >= 0x80; ++i) {
            const Utf8Char& c = m_toUtf8[static_cast<unsigned char>(oem[i])];
            out.append(c.bytes, c.length);
        }
    }
}

std::string CodePage::toUtf8(std::string_view oem) const
{
    std::string out;
    out.reserve(oem.size());
    appendUtf8(out, oem);
    return out;
}

std::string CodePage::fromUtf8(std::string_view utf8) const
{
    std::size_t replaced = 0;
    return fromUtf8(utf8, replaced);
}

std::string CodePage::fromUtf8(std::string_view utf8, std::size_t& replaced) const
{
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            out += char(b);
            ++i;
            continue;
        }
        const char32_t cp = decodeUtf8(utf8, i);
        const auto it = m_fromUnicode.find(cp);
        if (it == m_fromUnicode.end()) {
            out += Unmappable;
            ++replaced;
        } else {
            out += char(it->second);
        }
    }
    return out;
}

} // namespace korbal
