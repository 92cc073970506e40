#pragma once

#include "storage/errors.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace korbal::query {

//! The longest text a saved query may hold, in the file as in the window.
inline constexpr std::size_t IniValueLimit = 4096;

namespace inimsg {
inline constexpr std::string_view TooLargeToSave = "String to large to save in INI file";
inline constexpr std::string_view TooLargeToRead = "String to read from an INI file";
inline constexpr std::string_view NotInCodePage =
    "La requête contient des caractères que le fichier des requêtes ne peut pas contenir : %s";
} // namespace inimsg

//! Errors of the saved queries file; what() is the text shown.
class EIniError : public KorbalError {
public:
    using KorbalError::KorbalError;
};

//! The stored form of a query text: every line break (CR LF, LF CR, a lone
//! CR or a lone LF) becomes backslash and "n". EIniError when the text, or
//! its stored form, is longer than IniValueLimit: what is saved can always
//! be read back.
std::string toIniValue(std::string_view text);
//! A stored value back to text: backslash "n" becomes CR LF. EIniError when
//! the value is longer than IniValueLimit.
std::string fromIniValue(std::string_view stored);

//! An initialisation file (sections in square brackets, then key=value
//! lines), Windows-1252 text with CR LF line ends. Every call reads the
//! file as it is on the disk, and every change writes the whole file anew
//! in one step (see replaceFile), so that two programs changing different
//! queries do not undo each other's saves. Section and key names are
//! matched without regard to case. A missing file reads as an empty one.
class TIniFile {
public:
    explicit TIniFile(std::filesystem::path file) : m_file(std::move(file)) {}

    const std::filesystem::path& FileName() const { return m_file; }
    //! Section names, in file order.
    std::vector<std::string> ReadSections() const;
    //! The value of a key, `fallback` when absent.
    std::string ReadString(std::string_view section, std::string_view key, std::string_view fallback = {}) const;
    //! Sets a key (the section is added at the end when absent).
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    //! Removes a section and its keys; nothing when absent.
    void EraseSection(std::string_view section);

private:
    struct Entry {
        std::string key;
        std::string value;
        std::string line; //!< a line that is no key=value, kept as it stands
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
    };
    std::vector<Section> read() const;
    void write(const std::vector<Section>& sections) const;

    std::filesystem::path m_file;
};

} // namespace korbal::query
