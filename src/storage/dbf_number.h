#pragma once

#include <optional>
#include <string>
#include <string_view>

// Numbers as the DBF files store them: decimal text with "." whatever the
// process locale.
namespace korbal::dbfnumber {

//! Stored number text, trimmed on both sides: empty text is 0; a leading
//! "+" is accepted; nullopt when the rest is not a number.
std::optional<double> parse(std::string_view text);

//! The value rounded to `decimals` places (no "-" before a value that
//! rounds to zero). Fails (nullopt) on NaN.
std::optional<std::string> format(double value, int decimals);

//! format() right-aligned in `width`; nullopt when it does not fit, with
//! the unpadded text in `formatted` for the message.
std::optional<std::string> formatInWidth(double value, int width, int decimals, std::string& formatted);

} // namespace korbal::dbfnumber
