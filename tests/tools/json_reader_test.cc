#include "json.h"

#include <gtest/gtest.h>

namespace korbal::dbftool::json {
namespace {

std::vector<Member> parse(std::string_view text)
{
    std::vector<Member> members;
    parseFlatObject(text, members);
    return members;
}

TEST(JsonReader, ReadsEveryKindOfValueInOrder)
{
    const auto m = parse(R"( { "s" : "a\"b\\c\/d\b\f\n\r\t" , "n":-12.50,"t":true,"f":false,"z":null,"s":"" } )");
    ASSERT_EQ(m.size(), 6u);
    EXPECT_EQ(m[0].name, "s");
    EXPECT_EQ(m[0].value.kind, Kind::String);
    EXPECT_EQ(m[0].value.text, "a\"b\\c/d\b\f\n\r\t");
    EXPECT_EQ(m[1].value.kind, Kind::Number);
    EXPECT_EQ(m[1].value.text, "-12.50"); // the literal is kept as written
    EXPECT_EQ(m[1].value.number, -12.5);
    EXPECT_EQ(m[2].value.kind, Kind::Boolean);
    EXPECT_TRUE(m[2].value.boolean);
    EXPECT_EQ(m[3].value.kind, Kind::Boolean);
    EXPECT_FALSE(m[3].value.boolean);
    EXPECT_EQ(m[4].value.kind, Kind::Null);
    EXPECT_EQ(m[5].name, "s"); // a repeated name is kept
    EXPECT_EQ(m[5].value.text, "");
    EXPECT_TRUE(parse("{}").empty());
}

TEST(JsonReader, DecodesUnicodeEscapesToUtf8)
{
    struct Case {
        std::string json;
        std::string utf8;
    } cases[] = {
        {R"({"k":"\u0041"})", "A"},
        {R"({"k":"\u00e9\u00E7"})", "\xC3\xA9\xC3\xA7"},        // é ç
        {R"({"k":"\u0153"})", "\xC5\x93"},                      // œ
        {R"({"k":"\u20ac"})", "\xE2\x82\xAC"},                  // €
        {R"({"k":"\ud83d\ude00"})", "\xF0\x9F\x98\x80"},        // a surrogate pair: U+1F600
        {R"({"k":"x\u0000y"})", std::string("x\0y", 3)},         // NUL inside the text
        {"{\"k\":\"d\xC3\xA9j\xC3\xA0\"}", "d\xC3\xA9j\xC3\xA0"}, // raw UTF-8 passes through
    };
    for (const Case& c : cases) {
        const auto m = parse(c.json);
        ASSERT_EQ(m.size(), 1u) << c.json;
        EXPECT_EQ(m[0].value.text, c.utf8) << c.json;
    }
}

TEST(JsonReader, KeepsNumberLiteralsAndTheirValues)
{
    struct Case {
        const char* literal;
        double value;
    } cases[] = {{"0", 0}, {"-0", -0.0}, {"42", 42}, {"12.50", 12.5}, {"1e3", 1000}, {"-1.5E-2", -0.015}, {"2E+2", 200}};
    for (const Case& c : cases) {
        const auto m = parse(std::string("{\"n\":") + c.literal + "}");
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(m[0].value.kind, Kind::Number) << c.literal;
        EXPECT_EQ(m[0].value.text, c.literal);
        EXPECT_EQ(m[0].value.number, c.value) << c.literal;
    }
}

TEST(JsonReader, RefusesMalformedInputNamingTheColumn)
{
    struct Case {
        std::string json;
        std::size_t column;
    } cases[] = {
        {"", 1},
        {"[1]", 1},
        {"{", 2},
        {R"({"a":1,})", 8},
        {R"({"a" 1})", 6},
        {R"({a:1})", 2},
        {R"({"a":1} x)", 9},
        {R"({"a":1}{})", 8},
        {R"({"a":[1]})", 6},
        {R"({"a":{"b":1}})", 6},
        {R"({"a":tru})", 6},
        {R"({"a":01})", 7},
        {R"({"a":1.})", 8},
        {R"({"a":-})", 7},
        {R"({"a":.5})", 6},
        {R"({"a":+1})", 6},
        {R"({"a":1e})", 8},
        {R"({"a":1e999})", 6},
        {R"({"a":"x)", 8},
        {"{\"a\":\"x\ty\"}", 8},
        {R"({"a":"x\qy"})", 9},
        {R"({"a":"\u12G4"})", 11},
        {R"({"a":"\ud800"})", 13},
        {R"({"a":"\ud800\u0041"})", 15},
        {R"({"a":"\udc00"})", 9},
    };
    for (const Case& c : cases) {
        std::vector<Member> members;
        try {
            parseFlatObject(c.json, members);
            ADD_FAILURE() << "accepted: " << c.json;
        } catch (const ParseError& e) {
            EXPECT_EQ(e.column(), c.column) << c.json << ": " << e.what();
        }
    }
}

} // namespace
} // namespace korbal::dbftool::json
