#pragma once

#include <cstdint>

namespace korbal::dbftool {

//! The language byte (offset 29 of the header) that names a code page, 0
//! for a code page without one.
std::uint8_t languageDriverOf(int codePage);

} // namespace korbal::dbftool
