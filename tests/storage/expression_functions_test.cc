// The function catalogue of the expression language: each function's value
// on ordinary, boundary and wrong arguments.

#include "storage/dbf_date.h"
#include "storage/dbf_table_file.h"
#include "storage/expression.h"
#include "storage/expression_error.h"
#include "expression_test_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <charconv>

namespace korbal {
namespace {

using test::outcome;

// One catalogue entry: the expression text and the expected outcome, a type letter and value such
// as "N:2.5" or "C:ABC", or "error: " followed by the message.
struct Case {
    const char* text;
    const char* expected;
};

// Worked numbers: ROUND(2.5) + ROUND(-2.5) is 3 + -3 = 0, so halves round away from zero. MOD(-7,
// 3) keeps the dividend's sign and gives -1. At rate 0, FV and PV of 100 over 12 periods are 1200
// each, 2400 in all. ROUND(5, -400) + ROUND(0.5, 400) is 0 + 0.5.
TEST(ExpressionFunctions, Catalogue)
{
    // Text rules: LEFT pads past the length ("ABC  ") but RIGHT does not. AT counts overlapping
    // matches, so the second "AA" in "AAAA" starts at 2. PADC puts the odd fill on the right, so
    // 'ab' to 5 gives "-ab--". STR fills the width with asterisks when the number does not fit.
    // MAX takes its first argument's type, so a date and a day number give a date.
    const Case cases[] = {
        // Numbers.
        {"ABS(-2.5)", "N:2.5"},
        {"ACOS(1) + ASIN(0) + ATAN(0)", "N:0"},
        {"ASIN(-1.5)", "error: Argument for ASIN must be -1 to +1"},
        {"ATN2(1, 1) = PI() / 4", "L:T"},
        {"CEILING(1.2) + FLOOR(-1.2) + INT(-1.7)", "N:-1"},
        {"COS(0) + SIN(0) + TAN(0)", "N:1"},
        {"RTOD(DTOR(180))", "N:180"},
        {"LOG(1) + LOG10(100)", "N:2"},
        {"MOD(7, 3)", "N:1"},
        {"MOD(-7, 3)", "N:-1"},
        {"MOD(7.9, 3)", "N:1"},
        {"ROUND(2.5) + ROUND(-2.5)", "N:0"},
        {"ROUND(2.5)", "N:3"},
        {"ROUND(1.2345, 2)", "N:1.23"},
        {"ROUND(1250, -2)", "N:1300"},
        {"ROUND(5, -400) + ROUND(0.5, 400)", "N:0.5"},
        {"FV(100, 0, 12) + PV(100, 0, 12)", "N:2400"},
        {"ROUND(FV(100, 0.1, 2), 6)", "N:210"},
        {"ROUND(PV(121, 0.1, 2), 6)", "N:210"},
        {"VAL('12.5') + VAL(' -3 ')", "N:9.5"},
        {"VAL('') + VAL('abc') + VAL('1,5')", "N:0"},
        {"ABS('x')", "error: Number needed for Argument 1 of ABS"},
        // Texts.
        {"ALLTRIM('  a b  ')", "C:a b"},
        {"LTRIM('  a ')", "C:a "},
        {"RTRIM(' a  ') + TRIM(' b ')", "C: a b"},
        {"ASC('A') + ASC('')", "N:65"},
        {"AT('B', 'ABAB')", "N:2"},
        {"AT('B', 'ABAB', 2)", "N:4"},
        {"AT('B', 'ABAB', 3) + AT('', 'AB') + AT('B', 'ABAB', 0)", "N:0"},
        {"AT('AA', 'AAAA', 2)", "N:2"},
        {"ATC('b', 'ABAB', 2)", "N:4"},
        {"CHR(65)", "C:A"},
        {"CHR(256)", "error: A Byte value is required but invalid"},
        {"CHR(-1)", "error: A Byte value is required but invalid"},
        {"LEFT('ABC', 2)", "C:AB"},
        {"LEFT('ABC', 5)", "C:ABC  "},
        {"LEFT('ABC', 0) + LEFT('ABC', -1)", "C:"},
        {"LEN('ABC ')", "N:4"},
        {"LOWER('ABc') + UPPER('abC')", "C:abcABC"},
        {"PADL('ab ', 4)", "C:  ab"},
        {"PADR('ab', 4, '*')", "C:ab**"},
        {"PADC('ab', 5, '-')", "C:-ab--"},
        {"PADL('abc', 2)", "C:abc"},
        {"PROPER('jean-pierre DUPONT')", "C:Jean-Pierre Dupont"},
        {"PROPER(\"d'artagnan 2ND\")", "C:D'Artagnan 2nd"},
        {"RIGHT('ABC', 2)", "C:BC"},
        {"RIGHT('ABC', 5)", "C:ABC"},
        {"RIGHT('ABC', 0)", "C:"},
        {"SOUNDEX('Robert') + SOUNDEX('Rupert')", "C:R163R163"},
        {"SOUNDEX('Ashcraft') + SOUNDEX('Tymczak') + SOUNDEX('Pfister')", "C:A261T522P236"},
        {"SOUNDEX('Lee')", "C:L000"},
        {"SPACE(3) + SPACE(0) + SPACE(-2)", "C:   "},
        {"STR(3.14159, 6, 2)", "C:  3.14"},
        {"STR(42)", "C:        42"},
        {"STR(12345, 3)", "C:***"},
        {"STR(-1.5, 5, 1)", "C: -1.5"},
        {"STR(1, 3, 5)", "C:***"},
        {"STR(-0.001, 5, 2)", "C: 0.00"},
        {"STRZERO(42, 5)", "C:00042"},
        {"STRZERO(-12, 6)", "C:-00012"},
        {"STRTRAN('a-b-c', '-')", "C:abc"},
        {"STRTRAN('a-b-c', '-', '+')", "C:a+b+c"},
        {"STRTRAN('a-b-c-d', '-', '+', 2)", "C:a-b+c+d"},
        {"STRTRAN('a-b-c-d', '-', '+', 2, 1)", "C:a-b+c-d"},
        {"STRTRAN('abc', '', 'x')", "C:abc"},
        {"SUBSTR('ABCDE', 2, 3)", "C:BCD"},
        {"SUBSTR('ABCDE', 4)", "C:DE"},
        {"SUBSTR('ABCDE', 2, 10)", "C:BCDE"},
        {"SUBSTR('ABCDE', 0) + SUBSTR('ABCDE', 9) + SUBSTR('ABCDE', 2, 0)", "C:"},
        {"left('ABC', 1)", "C:A"},
        // Dates.
        {"CTOD('15/03/2024')", "D:20240315"},
        {"CTOD('20240315')", "D:20240315"},
        {"CTOD('  ')", "D:none"},
        {"CTOD('bad')", "error: A date value is required but invalid"},
        {"DOW({15/03/2024})", "N:6"}, // a Friday
        {"DOW({17/03/2024}) + DOW({})", "N:1"},
        {"DTOC({15/03/2024})", "C:15/03/2024"},
        {"DTOC({15/03/2024}, 1)", "C:20240315"},
        {"DTOC({})", "C:  /  /    "},
        {"DTOS({15/03/2024})", "C:20240315"},
        {"DTOS({})", "C:        "},
        {"DTOS(2460385)", "C:20240315"}, // a number stands for a date
        {"DTOS('x')", "error: Date needed for Argument 1 of DTOS"},
        // Any type.
        {"BETWEEN(5, 1, 10)", "L:T"},
        {"BETWEEN(0, 1, 10)", "L:F"},
        {"BETWEEN('B', 'A', 'C')", "L:T"},
        {"BETWEEN(5, 'A', 10)", "error: The two sides of an operation do not match"},
        {"DESCEND(5)", "N:-5"},
        {"DESCEND(.T.)", "L:F"},
        {"DESCEND('AB') = CHR(190) + CHR(189)", "L:T"},
        {"DESCEND({16/03/2024}) < DESCEND({15/03/2024})", "L:T"},
        {"DESCEND({15/03/2024}) + {15/03/2024} = 5231808", "L:T"},
        {"EMPTY('   ') .AND. EMPTY(0) .AND. EMPTY({}) .AND. EMPTY(.F.) .AND. EMPTY('')", "L:T"},
        {"EMPTY('a') .OR. EMPTY(1) .OR. EMPTY({15/03/2024}) .OR. EMPTY(.T.)", "L:F"},
        {"IIF(.T., 1, 'x')", "N:1"},
        {"IIF(.F., 1, 'x')", "C:x"},
        {"IIF(1, 2, 3)", "error: Boolean needed for Argument 1 of IIF"},
        {"IIF(.T., 1)", "error: Any needed for Argument 3 of IIF"},
        {"INLIST('B  ', 'A', 'B')", "L:T"},
        {"INLIST(3, 1, 2)", "L:F"},
        {"INLIST(1)", "error: Any needed for Argument 2 of INLIST"},
        {"MAX(1, 3, 2) * 10 + MIN(3, 1, 2)", "N:31"},
        {"MAX('A', 'C', 'B')", "C:C"},
        {"MAX({15/03/2024}, 2460386)", "D:20240316"}, // the type of the first
        {"MAX(1, 'A')", "error: The two sides of an operation do not match"},
        {"PI()", "N:3.141592653589793"},
        {"PI(1)", "error: Syntax Error in expression \"PI(1)\""},
        // Table functions need a table.
        {"RECNO()", "error: There is no function for RECNO"},
    };
    // No table is passed, so table functions such as RECNO are unknown; each failure prints its
    // expression text.
    for (const Case& c : cases)
        EXPECT_EQ(outcome(nullptr, c.text), c.expected) << c.text;
}

TEST(ExpressionFunctions, DateIsToday)
{
    // DATE() must give today's date, shown in the same year-month-day form the catalogue uses for
    // dates.
    EXPECT_EQ(outcome(nullptr, "DATE()"), "D:" + *dbfdate::formatYmd(dbfdate::today()));
}

TEST(ExpressionFunctions, TableFunctionsFollowTheTablesPosition)
{
    test::TempDir dir;
    const std::string path = dir.file("T.DBF");
    // One character field NOM of width 5 and two records, "A" and "B".
    test::makeTable(path, "NOM:C:5", {{"A"}, {"B"}});
    DbfTableFile table(path, true, true);
    // Record 2 is made current and marked deleted, so RECNO and DELETED report on it.
    table.GetRec(2);
    table.DeleteRec();
    EXPECT_EQ(outcome(&table, "RECNO()"), "N:2");
    EXPECT_EQ(outcome(&table, "DELETED()"), "L:T");
    // Record 3 is one past the last of two, so EOF is true.
    table.GetRec(3); // one past the last record
    EXPECT_EQ(outcome(&table, "EOF()"), "L:T");
    // Back on the first record, which is not deleted and is neither past the end nor before the
    // start.
    table.GetRec(1);
    EXPECT_EQ(outcome(&table, "DELETED() .OR. EOF() .OR. BOF()"), "L:F");
}

} // namespace
} // namespace korbal
