#pragma once

#include "storage/codepage.h"

#include <cstdint>
#include <string>
#include <string_view>

// Appending JSON tokens to an output string, without allocating beyond the
// string's own growth.
namespace korbal::dbftool::jsonout {

//! Appends OEM text of `codePage` as a quoted JSON string: UTF-8, with '"',
//! '\' and the control characters escaped.
void appendString(std::string& out, std::string_view oem, const CodePage& codePage);

void appendInteger(std::string& out, std::int64_t value);

//! The shortest text that reads back as the same double (valid JSON for
//! every finite value).
void appendDouble(std::string& out, double value);

} // namespace korbal::dbftool::jsonout
