#pragma once

#include <array>
#include <string>
#include <string_view>
#include <unordered_map>

namespace korbal {

//! A single-byte OEM code page of the DBF files (850 by default), converted
//! to and from the program's UTF-8 text. Conversion tables are built once
//! from ICU; bytes 0x00-0x7F are ASCII whatever ICU's control-code swaps.
class CodePage {
public:
    static constexpr int DefaultNumber = 850;

    //! The code page of that number; EDbfError when the system does not
    //! know it as a single-byte code page.
    static const CodePage& get(int number = DefaultNumber);

    int number() const { return m_number; }

    //! Appends the UTF-8 form of OEM bytes.
    void appendUtf8(std::string& out, std::string_view oem) const;
    std::string toUtf8(std::string_view oem) const;

    //! The OEM bytes of UTF-8 text; characters the code page cannot hold, and
    //! malformed UTF-8, become "?".
    std::string fromUtf8(std::string_view utf8) const;
    //! As fromUtf8, adding to `replaced` the number of characters written
    //! as "?" because the code page cannot hold them.
    std::string fromUtf8(std::string_view utf8, std::size_t& replaced) const;

private:
    explicit CodePage(int number);

    struct Utf8Char {
        char bytes[4];
        unsigned char length;
    };

    int m_number;
    std::array<Utf8Char, 256> m_toUtf8{};
    std::unordered_map<char32_t, unsigned char> m_fromUnicode;
};

} // namespace korbal
