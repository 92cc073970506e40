#include "storage/codepage.h"
#include "storage/errors.h"

#include <gtest/gtest.h>

namespace korbal {
namespace {

TEST(CodePage, Cp850BothWays)
{
    const CodePage& cp = CodePage::get();
    struct Case {
        const char* utf8;
        const char* oem;
    };
    const Case cases[] = {
        {"DUPONT", "DUPONT"},
        {"é", "\x82"},
        {"Hélène Çà", "H\x82l\x8Ane \x80\x85"},
        {"ß£", "\xE1\x9C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(cp.fromUtf8(c.utf8), c.oem);
        EXPECT_EQ(cp.toUtf8(c.oem), c.utf8);
    }
}

TEST(CodePage, WhatTheCodePageCannotHoldBecomesAQuestionMark)
{
    const CodePage& cp = CodePage::get(850);
    EXPECT_EQ(cp.fromUtf8("cœur 5€"), "c?ur 5?");
    EXPECT_EQ(cp.fromUtf8("a\xFF" "b\xC3"), "a?b?"); // malformed UTF-8
    // The replacements are counted, added to what the caller counted so far.
    std::size_t replaced = 1;
    EXPECT_EQ(cp.fromUtf8("cœur 5€ ?", replaced), "c?ur 5? ?");
    EXPECT_EQ(replaced, 3u) << "a question mark typed is no replacement";
}

TEST(CodePage, ControlBytesStayAsciiAndEveryByteRoundTrips)
{
    const CodePage& cp = CodePage::get();
    for (int b = 1; b < 256; ++b) {
        const std::string oem(1, char(b));
        const std::string utf8 = cp.toUtf8(oem);
        if (b < 0x80) {
            EXPECT_EQ(utf8, oem) << b;
        }
        EXPECT_EQ(cp.fromUtf8(utf8), oem) << b;
    }
}

TEST(CodePage, OtherCodePagesAndUnknownOnes)
{
    EXPECT_EQ(CodePage::get(1252).fromUtf8("é€"), "\xE9\x80");
    EXPECT_EQ(CodePage::get(437).toUtf8("\x82"), "é");
    EXPECT_THROW(CodePage::get(99999), EDbfError);
}

} // namespace
} // namespace korbal
