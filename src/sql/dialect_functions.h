#pragma once

#include <string_view>

struct sqlite3;

// The functions and collations through which SQLite reads values as the
// operators of the dBase tables expect:
//  - character columns compare without their trailing blanks (RTRIM), so
//    'MARTIN ' equals MARTIN and '   ' equals a blank code;
//  - date columns compare as dates whatever form a text gives them in
//    ('2024-01-05', '05/01/2024', '20240105');
//  - COALESCE and IFNULL pass over empty texts as over nulls;
//  - UPPER, LOWER and LIKE know accented letters (ICU, French rules), LIKE
//    ignoring case on them as on the others;
//  - cast_date(x), what CAST(x AS DATE) becomes: 'YYYY-MM-DD' or null.
namespace korbal::sql {

//! Collation of the character columns.
inline constexpr std::string_view TextCollation = "RTRIM";
//! Collation of the date columns.
inline constexpr std::string_view DateCollation = "DBF_DATE";
//! The function CAST(x AS DATE) is rewritten to.
inline constexpr std::string_view CastDateFunction = "cast_date";

//! Registers the collations and functions on a connection.
void registerDialect(sqlite3* db);

//! Whether `pattern` matches `text` as the LIKE operator decides: "%" any
//! run of characters, "_" one character, `escape` (0: none) taking the
//! next character literally, case ignored on every letter.
bool likeMatches(std::string_view pattern, std::string_view text, char32_t escape);

} // namespace korbal::sql
