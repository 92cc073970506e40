#include "language_driver.h"

namespace korbal::dbftool {
namespace {

struct LanguageDriver {
    int codePage;
    std::uint8_t id;
};

// The identifiers other DBF readers expect for the code pages in use here.
constexpr LanguageDriver Drivers[] = {
    {437, 0x01}, {850, 0x02}, {1252, 0x03}, {852, 0x64}, {866, 0x65},
    {865, 0x66}, {861, 0x67}, {1250, 0xC8}, {1251, 0xC9},
};

} // namespace

std::uint8_t languageDriverOf(int codePage)
{
    for (const LanguageDriver& d : Drivers)
        if (d.codePage == codePage)
            return d.id;
    return 0;
}

} // namespace korbal::dbftool
