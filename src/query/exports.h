#pragma once

#include "query/result_rows.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace korbal::query {

//! The values of the selected account (DESCPT) that the mailing exports
//! write on every line.
struct AccountValues {
    std::string NOREV;
    std::string SOCIETEE;
    std::string POIDS;
};

//! The two 32-character parts of the addressee's name in the mailing
//! exports: the name (NOMLONG, else ADR01 to ADR03 trimmed and joined with
//! single spaces) and NOMLONG2 when there is one; otherwise a blank part
//! and the name.
struct NameBlock {
    std::string A;
    std::string B;
};
NameBlock nameBlock(std::string_view nomlong, std::string_view nomlong2, std::string_view adr01,
                    std::string_view adr02, std::string_view adr03);
//! The name on its own: NOMLONG, else ADR01 to ADR03 joined.
std::string addresseeName(std::string_view nomlong, std::string_view adr01, std::string_view adr02,
                          std::string_view adr03);
//! "A  " when ROUTA is "2", else three spaces; then NBEXP in 2 characters.
std::string modeAndCount(std::string_view routa, std::string_view nbexp);
//! The text filled with spaces to `width` characters and cut to it.
std::string fitted(std::string_view utf8, std::size_t width);

//! The fields each export reads, by name.
const std::vector<std::string>& serieFields();
const std::vector<std::string>& separatedFields();
//! Stops an export whose result lacks one of `fields`, naming it, before
//! anything is written.
void requireFields(const ResultRows& rows, const std::vector<std::string>& fields);

//! The values of one row of a result read by field name (case ignored).
class RowFields {
public:
    explicit RowFields(const ResultRows& rows);
    void Load(std::size_t row);
    //! The value of a field of the loaded row, named in upper case; empty
    //! when the result has no such field.
    std::string_view operator()(std::string_view upperName) const;

private:
    const ResultRows& m_rows;
    std::map<std::string, std::size_t, std::less<>> m_columns; //!< upper-case name -> first column
    std::vector<std::string> m_values;
};

//! One line of "Fichier Série Text": 315 characters, no line end.
std::string serieLine(const RowFields& value, const AccountValues& account);
//! The header line of "Texte Séparateur ;" and one data line.
extern const std::string_view SeparatedHeader;
std::string separatedLine(const RowFields& value);

//! The exports' text files: Windows-1252 with CR LF line ends. Each writer
//! returns how many characters the code page could not hold (written "?").
std::size_t writeSerieText(const ResultRows& rows, const AccountValues& account,
                           const std::filesystem::path& file);
std::size_t writeSeparatedText(const ResultRows& rows, const std::filesystem::path& file);
//! "Fichier Série Excel": `file` becomes a copy of the ROUTAGE template with
//! one record per row.
void writeRoutageTable(const ResultRows& rows, const AccountValues& account,
                       const std::filesystem::path& templateFile, const std::filesystem::path& file);

//! What the final message adds when characters were replaced; empty for 0.
std::string replacedRemark(std::size_t replaced);

namespace exporttext {
inline constexpr std::string_view MissingField =
    "Le résultat de la requête n'a pas de champ %s : l'export n'est pas fait";
inline constexpr std::string_view Replaced =
    "%d caractère(s) que le jeu de caractères Windows-1252 ne contient pas ont été remplacés par « ? ».";
} // namespace exporttext

} // namespace korbal::query
