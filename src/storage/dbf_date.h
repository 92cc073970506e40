#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Dates inside the engine are Julian day numbers (1 January 1980 is
// 2444240); 0 or less means no date.
namespace korbal::dbfdate {

inline constexpr std::int32_t NoDate = 0;

std::int32_t toJulian(int year, int month, int day);
void fromJulian(std::int32_t julian, int& year, int& month, int& day);

//! Whether year/month/day name a calendar day of years 1 to 9999.
bool isValid(int year, int month, int day);

//! "YYYYMMDD" text of exactly 8 digits forming a valid date.
std::optional<std::int32_t> parseYmd(std::string_view text);

//! The operators' short date format, "DD/MM/YYYY" (a two-digit year is
//! taken in 1930-2029); nullopt when the text is not such a date.
std::optional<std::int32_t> parseShortDate(std::string_view text);

//! "YYYYMMDD" of a Julian day number; nullopt for no date or a day number
//! beyond the year 9999.
std::optional<std::string> formatYmd(std::int32_t julian);

//! Today's date as a Julian day number (local time).
std::int32_t today();

} // namespace korbal::dbfdate
