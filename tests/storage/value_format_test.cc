#include "storage/value_format.h"
#include "storage/dbf_date.h"

#include <gtest/gtest.h>

namespace korbal {
namespace {

// The printed text with the no-break space shown as "_".
std::string shown(std::string text)
{
    for (auto at = text.find(GroupSeparator); at != std::string::npos; at = text.find(GroupSeparator, at))
        text.replace(at, GroupSeparator.size(), "_");
    return text;
}

TEST(ValueFormat, NumbersThroughPatterns)
{
    struct Case {
        double value;
        const char* pattern;
        const char* expected;
    };
    const Case cases[] = {
        {1234.56, "##,##0.00 €", "1_234,56 €"},
        {1234.5, "##,##0.00 €", "1_234,50 €"},
        {1234567.891, "##,##0.00", "1_234_567,89"},
        {-1234.5, "##,##0.00 €", "-1_234,50 €"},
        {0, "##,##0.00 €", "0,00 €"},
        {0.004, "0.00", "0,00"},      // rounds to zero: no "-0,00" either
        {-0.004, "0.00", "0,00"},
        {0.005, "0.00", "0,01"},
        {999.995, "#,##0.00", "1_000,00"}, // rounding carries into a new group
        {1234.5, "0.##", "1234,5"},
        {1234, "0.##", "1234"},
        {42, "00000", "00042"},
        {0.5, "#.00", ",50"},
        {12, "Total : 0 F", "Total : 12 F"},
        {100, "# ##0", "100"},
        {1000, "# ##0", "1_000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shown(formatNumber(c.value, c.pattern)), c.expected) << c.value << " " << c.pattern;
}

TEST(ValueFormat, DatesThroughPatterns)
{
    const std::int32_t saturday = dbfdate::toJulian(2026, 12, 12);
    const std::int32_t newYear = dbfdate::toJulian(2027, 1, 1);
    struct Case {
        std::int32_t date;
        const char* pattern;
        const char* expected;
    };
    const Case cases[] = {
        {saturday, "dd/mm/yyyy", "12/12/2026"},
        {newYear, "dd/mm/yyyy", "01/01/2027"},
        {newYear, "d/m/yy", "1/1/27"},
        {saturday, "dddd d mmmm yyyy", "samedi 12 décembre 2026"},
        {newYear, "ddd d mmm yyyy", "ven. 1 janv. 2027"},
        {saturday, "DD.MM.YYYY", "12.12.2026"},
        {saturday, "\"le \"d\" du mois\"", "le 12 du mois"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatDate(c.date, c.pattern), c.expected) << c.pattern;
}

TEST(ValueFormat, DisplayFollowsTheValueKind)
{
    EXPECT_EQ(shown(displayText(FieldValue::Number(1234.5), "##,##0.00 €")), "1_234,50 €");
    EXPECT_EQ(displayText(FieldValue::Number(12.5), ""), "12,5");
    EXPECT_EQ(displayText(FieldValue::Number(3), "dd/mm/yyyy"), "3"); // a date pattern leaves numbers alone
    EXPECT_EQ(displayText(FieldValue::Date(dbfdate::toJulian(2026, 3, 9)), ""), "09/03/2026");
    EXPECT_EQ(displayText(FieldValue::Date(dbfdate::toJulian(2026, 3, 9)), "##0.00"), "09/03/2026");
    EXPECT_EQ(displayText(FieldValue::Text("Zoé"), "##0.00"), "Zoé");
    EXPECT_EQ(displayText(FieldValue::Boolean(true), ""), "Oui");
    EXPECT_EQ(displayText(FieldValue{}, "##0.00"), "");
    EXPECT_EQ(rawText(FieldValue::Number(12.5)), "12.5");
    EXPECT_EQ(rawText(FieldValue::Date(dbfdate::toJulian(2026, 3, 9))), "20260309");
}

} // namespace
} // namespace korbal
