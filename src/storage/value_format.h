#pragma once

#include "storage/data_set.h"

#include <string>
#include <string_view>

// Values as shown in windows and printed on reports, the French way whatever the process locale:
// decimal comma, groups of three digits separated by a no-break space, dates
// day first with French month and day names.
namespace korbal {

//! The no-break space between groups of digits ("1 234,56").
inline constexpr std::string_view GroupSeparator = "\u00a0";

//! A number through a pattern such as "##,##0.00 €", "0.0", "# ##0": in the
//! pattern "," marks grouping and "." the decimal point; "0" digits are
//! always printed, "#" digits only when needed; text before and after the
//! digits is copied. "1234.5" through "##,##0.00 €" gives "1 234,50 €".
std::string formatNumber(double value, std::string_view pattern);

//! A date (Julian day number) through a pattern of d, dd, ddd, dddd, m, mm,
//! mmm, mmmm, yy, yyyy (any case); other characters are copied, and text in
//! double quotes is copied as it stands. "dd/mm/yyyy", "d mmmm yyyy".
std::string formatDate(std::int32_t julian, std::string_view pattern);

//! Whether a pattern is a date pattern (holds d, m or y outside quotes and no
//! digit placeholder).
bool isDatePattern(std::string_view pattern);

//! A value as printed: through `pattern` when it suits the value's kind,
//! otherwise numbers with a decimal comma and no grouping, dates as
//! "dd/mm/yyyy", logicals as "Oui"/"Non", null as empty text.
std::string displayText(const FieldValue& value, std::string_view pattern);

//! A value as conditions and group expressions compare it: numbers with
//! "." and no useless zeros, dates as "yyyymmdd", logicals "1"/"0".
std::string rawText(const FieldValue& value);

} // namespace korbal
