#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korbal {

class CodePage;

//! Case rules of one OEM code page, byte for byte: the stored bytes of a
//! text are mapped without leaving the code page. A letter whose other case
//! the code page cannot hold keeps its byte.
class CaseRules {
public:
    //! The rules of `page`, built once per code page from its characters.
    static const CaseRules& get(const CodePage& page);

    unsigned char upper(unsigned char c) const { return m_upper[c]; }
    unsigned char lower(unsigned char c) const { return m_lower[c]; }
    bool isLetter(unsigned char c) const { return m_letter[c] != 0; }

    //! Appends `text` in upper (lower) case to `out`.
    void appendUpper(std::string& out, std::string_view text) const;
    void appendLower(std::string& out, std::string_view text) const;

private:
    explicit CaseRules(const CodePage& page);

    std::array<unsigned char, 256> m_upper{};
    std::array<unsigned char, 256> m_lower{};
    std::array<unsigned char, 256> m_letter{};
};

//! `text` without blanks (spaces and control characters) on either side.
std::string_view trimBlanks(std::string_view text);

//! `text` without trailing (leading) spaces.
std::string_view trimRightSpaces(std::string_view text);
std::string_view trimLeftSpaces(std::string_view text);

//! A date text by the engine's date rules: blank or "00000000" is no date
//! (0), eight digits are YYYYMMDD (no date when not a calendar day),
//! anything else the operators' short date format; nullopt when it is none
//! of these.
std::optional<std::int32_t> readDateText(std::string_view text);

//! Whether `text` matches `pattern` as a whole, `anyRun` standing for any
//! run of bytes (possibly empty) and `anyOne` for exactly one byte. Runs in
//! time proportional to the product of the lengths at worst.
bool matchesWildcards(std::string_view text, std::string_view pattern, char anyRun, char anyOne);

} // namespace korbal
