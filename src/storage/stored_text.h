#pragma once

#include <string_view>

// The text of a stored field as the engine reads it: a character field
// loses its trailing bytes below 0x21 (blanks, NULs, control bytes other
// tools leave), numbers, dates and logicals their blanks on both sides.
namespace korbal::stored {

inline std::string_view trimRight(std::string_view s, unsigned char below = 0x21)
{
    while (!s.empty() && static_cast<unsigned char>(s.back()) < below)
        s.remove_suffix(1);
    return s;
}

inline std::string_view trimBoth(std::string_view s)
{
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
        s.remove_prefix(1);
    return trimRight(s);
}

} // namespace korbal::stored
