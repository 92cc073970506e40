// Key and filter expressions: the language (tokens, priorities, operators,
// names), its errors, the rebuilt text, the fields used, key values, filter
// comparison options, other tables by alias, and evaluation on whatever
// record buffer the table points at.

#include "storage/codepage.h"
#include "storage/dbf_date.h"
#include "storage/dbf_table_file.h"
#include "storage/expression.h"
#include "storage/expression_error.h"
#include "expression_test_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>

namespace korbal {
namespace {

using test::TempDir;

constexpr const char* Layout = "NOABO:N:6,ADR02:C:10,ADR07:C:5,ORIGINE:C:3,TABPRIX:N:2,PRIX:N:8:2,"
                               "DATECDE:D,ACTIF:L,NO_CDE:N:8,DERNUSERVI:N:4";

using test::describe;

class ExpressionLanguage : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_path = m_dir.file("T.DBF");
        test::makeTable(m_path, Layout,
                        {{"42", "DUPONT", "60000", "ROU", "5", "12.5", "20240315", "T", "7", "9999"},
                         {"43", "LI", "75001", "", "12", "0", "", "F", "8", "0"}});
        m_table = std::make_unique<DbfTableFile>(m_path, true, true);
        m_table->GetRec(1);
    }

    // The value of `text` on the current record, or "error: " and the
    // message of the expression error.
    std::string outcome(std::string_view text, ExpressionContext* context = nullptr)
    {
        return test::outcome(m_table.get(), text, context);
    }

    TempDir m_dir;
    std::string m_path;
    std::unique_ptr<DbfTableFile> m_table;
};

struct Case {
    const char* text;
    const char* expected;
};

TEST_F(ExpressionLanguage, ValuesOfTheSystemsKeysAndFilters)
{
    const Case cases[] = {
        {"ADR07 + Left(ADR02,5)", "C:60000DUPON"},
        {"ADR02", "C:DUPONT    "}, // full width, trailing spaces included
        {"Tabprix", "N:5"},
        {"No_Cde", "N:7"},
        {"DERNUSERVICE", "N:9999"}, // a longer name is looked up by its first 10
        {"PRIX", "N:12.5"},
        {"DATECDE", "D:20240315"},
        {"ACTIF", "L:T"},
        {"Tabprix<10", "L:T"},
        {"ORIGINE<>'ROU'", "L:F"},
        {"ORIGINE <> 'ROU' AND Tabprix<10 AND NOABO>0", "L:F"},
        {"Origine>='RA' AND Origine<='RZ'", "L:T"},
        {"LEFT(ADR02,5) = 'DUPON'", "L:T"},
        {"ORIGINE = 'RO*'", "L:T"}, // wildcards are on by default
        {"ORIGINE = '*U'", "L:T"},
        {"ORIGINE = 'R?U*'", "L:T"},
        {"ORIGINE = 'X*'", "L:F"},
        {"ORIGINE < 'X*'", "L:T"}, // a pattern that does not match is less
        {"ORIGINE = 'R?U'", "L:F"}, // not a pattern: ends with neither run
        {"T->ADR07", "C:60000"},    // the table's own alias
        {"t.adr07", "C:60000"},
        {"TRUE", "L:T"},
        {"false", "L:F"},
        {"PI", "N:3.141592653589793"},
        {"{20240315} = DATECDE", "L:T"},
        {"DATECDE > {14/03/2024}", "L:T"},
        {"DATECDE + 1", "D:20240316"},
        {"1 + DATECDE", "D:20240316"},
        {"DATECDE - 1", "D:20240314"},
        {"DATECDE - {01/03/2024}", "N:14"}, // days between two dates
        {"{}", "D:none"},
        {"{00000000}", "D:none"},
        {"{20240231}", "D:none"}, // eight digits that name no day
        {"[a'b] + \"c\"", "C:a'bc"},
        {"'AB  ' + 'CD'", "C:AB  CD"},
        {"'AB  ' - 'CD'", "C:ABCD  "},
        {"'' + ADR07", "C:60000"},
        {"'AB' $ 'XABY'", "L:T"},
        {"'ab' $ 'XABY'", "L:F"},
        {"-5 + 2", "N:-3"},
        {"+5", "N:5"},
        {"1.50 * 2", "N:3"},
        {"7/2", "N:3.5"},
        {"RECNO()", "N:1"},
        {"DELETED()", "L:F"},
        {"BOF() .OR. EOF()", "L:F"},
        {"TYPE('adr02') + TYPE('DATECDE') + TYPE('NONE')", "C:CDU"},
        {"FIELDNO('ADR07') * 10 + FIELDNO('X')", "N:30"},
        {"Len(ADR02)", "N:10"}, // the global LEN, not the table's
    };
    for (const Case& c : cases)
        EXPECT_EQ(outcome(c.text), c.expected) << c.text;

    // A blank ORIGINE differs from ROU.
    m_table->GetRec(2);
    EXPECT_EQ(outcome("ORIGINE<>'ROU'"), "L:T");
    EXPECT_EQ(outcome("ORIGINE = ''"), "L:T");
}

TEST_F(ExpressionLanguage, OperatorsBindByPriorityThenFromLeftToRight)
{
    const Case cases[] = {
        {"1+2*3", "N:7"},
        {"(1+2)*3", "N:9"},
        {"10-4-3", "N:3"},
        {"2^3^2", "N:64"},
        {"2**3", "N:8"},
        {"-2*3^2", "N:-18"},
        {"1+1=2", "L:T"},
        // A AND B OR C is (A AND B) OR C.
        {".F. AND .T. OR .T.", "L:T"},
        // A AND NOT B OR C is A AND ((NOT B) OR C).
        {".F. AND NOT .T. OR .T.", "L:F"},
        {".T. AND NOT .F. OR .F.", "L:T"},
        // A negation opening the text applies to its operand, after the
        // comparisons.
        {"NOT 1 = 2", "L:T"},
        {".NOT. .T.", "L:F"},
        {"!.T.", "L:F"},
        {"not .f.", "L:T"},
        {"NOT NOT .T.", "L:T"},
        {"1 = 1 .AND. 2 > 1", "L:T"},
        {"1 EQ 1 and 1 NE 2 and 2 GT 1 and 1 LT 2 and 1 GE 1 and 1 LE 1", "L:T"},
        {"1 => 1 .and. 1 =< 1 .and. 1 == 1 .and. 1 <> 2", "L:T"},
        {"1 != 1 .or. 1 # 1 .or. 1 .GT. 2", "L:F"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outcome(c.text), c.expected) << c.text;
}

TEST_F(ExpressionLanguage, EveryFaultGivesItsMessage)
{
    const Case cases[] = {
        {"NOABO + 'X'", "error: The two sides of an operation do not match"},
        {"ACTIF = 1", "error: The two sides of an operation do not match"},
        {"FOO", "error: There is no function for FOO"},
        {"foo(1)", "error: There is no function for foo"},
        {"DATE", "error: There is no function for DATE"}, // a function needs its parentheses
        {"LEFT(ADR02)", "error: Number needed for Argument 2 of LEFT"},
        {"LEFT(5, 2)", "error: Text needed for Argument 1 of LEFT"},
        {"LEFT(, 2)", "error: Text needed for Argument 1 of LEFT"},
        {"LEFT(ADR02,1,2)", "error: Syntax Error in expression \"LEFT(ADR02,1,2)\""},
        {"'A' * 'B'", "error: A assigned value is required but invalid"},
        {".T. + .F.", "error: A number value is required but invalid"},
        {".T. > .F.", "error: A assigned value is required but invalid"},
        {"1 AND 2", "error: A assigned value is required but invalid"},
        {"NOT 'X'", "error: A boolean value is required but invalid"},
        {"+", "error: Target value missing for + operation"},
        {"1 +", "error: Target value missing for + operation"},
        {"* 2", "error: Target value missing for * operation"},
        {"NOT", "error: Target value missing for .NOT. operation"},
        {"1 2", "error: Syntax Error in expression \"1 2\""},
        {"ADR02 ADR07", "error: Syntax Error in expression \"ADR02 ADR07\""},
        {"1 + * 2", "error: Syntax Error in expression \"1 + * 2\""},
        {"  ADR02 @ 1 ", "error: Syntax Error in expression \"ADR02 @ 1\""},
        {"(1+2", "error: Missing closing parentheses"},
        {"LEFT(ADR02, 5", "error: Missing closing parentheses"},
        {"('a)'", "error: Missing closing parentheses"},
        {".X.", "error: Expecting \".T.\" or \".F.\""},
        {".T", "error: Missing closing period"},
        {"'abc", "error: Missing closing \"'\" on literal"},
        {"\"abc", "error: Missing closing \"\"\" on literal"},
        {"[abc", "error: Missing closing \"]\" on literal"},
        {"{2024", "error: Missing closing \"}\" on literal"},
        {"{xx}", "error: A date value is required but invalid"},
        {"()", "error: Expression cannot be evaluated"},
        {"1 NOT 2", "error: Expression cannot be evaluated"},
        {"ZZZ->NOM", "error: Field/variable ZZZ->NOM is unknown"},
        {"ACOS(2)", "error: Argument for ACOS must be -1 to +1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outcome(c.text), c.expected) << c.text;
}

TEST_F(ExpressionLanguage, TextIsRebuiltFromTheTreeAndFieldsAreListedOnce)
{
    struct Rebuild {
        const char* text;
        const char* rebuilt;
        const char* fields;
    };
    const Rebuild cases[] = {
        {"ADR07 + Left(ADR02,5)", "ADR07+LEFT(ADR02,5)", "ADR07;ADR02"},
        {"Tabprix", "TABPRIX", "TABPRIX"},
        {"ADR02+ADR07+adr02", "ADR02+ADR07+ADR02", "ADR02;ADR07"},
        {"ORIGINE <> 'ROU' AND Tabprix<10", "ORIGINE#\"ROU\".AND.TABPRIX<10", "ORIGINE;TABPRIX"},
        {"(1 + 2.50) * -3", "(1+2.50)*-3", ""},
        {".T. and not .F. or .T.", ".T..AND.(.NOT..F..OR..T.)", ""},
        {"not ACTIF", ".NOT.ACTIF", "ACTIF"},
        {"DATECDE >= {15/03/2024} .OR. DATECDE = {}", "DATECDE>={15/03/2024}.OR.DATECDE={}", "DATECDE"},
        {"'say \"hi\"' $ [it's]", "'say \"hi\"'$\"it's\"", ""},
        {"IIF(ACTIF,PI,0) == 1 EQ 2 !=3 => 4 =< 5 ** 6", "IIF(ACTIF,PI,0)=1=2#3>=4<=5^6", "ACTIF"},
        {"T->NOABO + t.PRIX", "NOABO+PRIX", "NOABO;PRIX"},
        {"SUBSTR(ADR02,2,)", "SUBSTR(ADR02,2,)", "ADR02"},
        {"5/0/-0", "5/0/0", ""},
    };
    for (const Rebuild& c : cases) {
        ExpressionHandler h(m_table.get(), false, "", c.text);
        EXPECT_EQ(h.ExpressionText(), c.rebuilt) << c.text;
        EXPECT_EQ(h.FieldNames(), c.fields) << c.text;
        // The rebuilt text compiles to the same text again.
        ExpressionHandler again(m_table.get(), false, "", h.ExpressionText());
        EXPECT_EQ(again.ExpressionText(), c.rebuilt) << c.text;
    }
    // A written -0 is zero: its rebuilt text "0" gives the same value.
    ExpressionHandler negativeZero(m_table.get(), false, "", "5/0/-0");
    ExpressionHandler rebuilt(m_table.get(), false, "", negativeZero.ExpressionText());
    EXPECT_EQ(describe(negativeZero.Evaluate()), describe(rebuilt.Evaluate()));
}

TEST_F(ExpressionLanguage, KeysTakeTheTypeAndLengthOfTheResult)
{
    struct KeyCase {
        const char* text;
        char type;
        int length;
        const char* keyText;
        double number;
    };
    const KeyCase cases[] = {
        {"ADR07 + Left(ADR02,5)", 'C', 10, "60000DUPON", 0},
        {"ADR02+ADR07", 'C', 15, "DUPONT    60000", 0},
        {"ACTIF", 'C', 1, "T", 0},
        {"NOABO", 'N', 8, "", 42},
        {"DATECDE", 'D', 8, "", double(dbfdate::toJulian(2024, 3, 15))},
    };
    ExpressionKey key;
    for (const KeyCase& c : cases) {
        ExpressionHandler h(m_table.get(), false, "", c.text);
        h.EvaluateKey(key);
        EXPECT_EQ(key.type, c.type) << c.text;
        EXPECT_EQ(key.Length(), c.length) << c.text;
        EXPECT_EQ(key.text, c.keyText) << c.text;
        EXPECT_EQ(key.number, c.number) << c.text;
    }
    // Record 2: a short name is padded, a blank date is no date.
    m_table->GetRec(2);
    ExpressionHandler name(m_table.get(), false, "", "ADR07 + Left(ADR02,5)");
    name.EvaluateKey(key);
    EXPECT_EQ(key.text, "75001LI   ");
    ExpressionHandler date(m_table.get(), false, "", "DATECDE");
    date.EvaluateKey(key);
    EXPECT_EQ(key.number, dbfdate::NoDate);
}

TEST_F(ExpressionLanguage, HandlerKeepsCountsLengthsAndTheLastResultType)
{
    ExpressionHandler h(m_table.get(), false, "", "PRIX > 1.125 AND LEFT(ADR02, 3) = 'DUP'");
    EXPECT_EQ(h.OperandCount(), 6); // PRIX, 1.125, LEFT, ADR02, 3, 'DUP'
    EXPECT_EQ(h.MaxLength(), 10);   // ADR02
    EXPECT_EQ(h.MaxDecimals(), 3);  // 1.125
    EXPECT_EQ(h.LastResultType(), ResultType::rtUnknown);
    h.Evaluate();
    EXPECT_EQ(h.LastResultType(), ResultType::rtBoolean);

    // No text, no tree: an empty text of unknown type, no operand.
    h.SetExpression("   ");
    EXPECT_FALSE(h.HasTree());
    EXPECT_EQ(h.OperandCount(), 0);
    const ExpressionValue& none = h.Evaluate();
    EXPECT_EQ(none.type, ResultType::rtUnknown);
    EXPECT_TRUE(none.text.empty());
    EXPECT_EQ(h.ExpressionText(), "");

    // A new text replaces the tree; a failed one leaves none.
    h.SetExpression("NOABO");
    EXPECT_EQ(describe(h.Evaluate()), "N:42");
    EXPECT_THROW(h.SetExpression("NOABO +* 1"), EDbfExpressionError);
    EXPECT_FALSE(h.HasTree());
}

TEST_F(ExpressionLanguage, FieldsAreReadFromWhateverBufferTheTablePointsAt)
{
    ExpressionHandler h(m_table.get(), false, "", "ADR07 + LEFT(ADR02, 3) + STR(NOABO, 3)");
    EXPECT_EQ(describe(h.Evaluate()), "C:60000DUP 42");

    // A key buffer of the data set: a blank record with the key fields set.
    std::vector<std::uint8_t> keyBuffer(std::size_t(m_table->RecLen()), ' ');
    m_table->SetCurRecord(keyBuffer.data());
    m_table->StringPut("ADR07", "13000");
    m_table->StringPut("ADR02", "MARTIN");
    m_table->NumberPut("NOABO", 7);
    EXPECT_EQ(describe(h.Evaluate()), "C:13000MAR  7");

    // The before-image while the record buffer is being edited.
    m_table->SetCurRecord(nullptr);
    m_table->StringPut("ADR07", "99999");
    EXPECT_EQ(describe(h.Evaluate()), "C:99999DUP 42");
    std::vector<std::uint8_t> before(m_table->OrigRec(), m_table->OrigRec() + m_table->RecLen());
    m_table->SetCurRecord(before.data());
    EXPECT_EQ(describe(h.Evaluate()), "C:60000DUP 42");
    m_table->SetCurRecord(nullptr);
}

TEST_F(ExpressionLanguage, UnreadableStoredValuesRaiseTheTablesErrors)
{
    std::vector<std::uint8_t> buffer(m_table->CurRecord(), m_table->CurRecord() + m_table->RecLen());
    m_table->SetCurRecord(buffer.data());
    m_table->FieldPut("DATECDE", "ab/cd/ef");
    m_table->FieldPut("NOABO", "12x");
    ExpressionHandler date(m_table.get(), false, "", "DATECDE");
    try {
        date.Evaluate();
        ADD_FAILURE() << "no error";
    } catch (const EDbfError& e) {
        EXPECT_STREQ(e.what(), "Invalid date in field T->DATECDE (ab/cd/ef)");
    }
    ExpressionHandler number(m_table.get(), false, "", "NOABO");
    EXPECT_THROW(number.Evaluate(), EDbfError);
    m_table->SetCurRecord(nullptr);
}

TEST_F(ExpressionLanguage, FilterComparisonOptions)
{
    struct Option {
        bool sqlMode;
        bool wildcards;
        bool caseInsensitive;
        const char* text;
        bool expected;
    };
    const Option cases[] = {
        {false, false, false, "ORIGINE = 'RO*'", false}, // wildcards off: plain texts
        {false, false, false, "ORIGINE < 'RO*'", false},
        {false, true, false, "ORIGINE = 'ro*'", false},
        {false, true, true, "ORIGINE = 'ro*'", true},
        {false, false, true, "ORIGINE = 'rou'", true},
        {false, false, false, "ORIGINE = 'rou'", false},
        {false, false, true, "'o' $ ORIGINE", true},
        {true, true, false, "ORIGINE = 'RO%'", true},
        {true, true, false, "ORIGINE = 'R_U%'", true},
        {true, true, false, "ORIGINE = 'RO*'", false},
        {false, true, false, "ADR02 = 'DUPONT'", true}, // trailing spaces do not count
        {false, true, false, "ADR02 = 'DUPONT  '", true},
        {false, true, false, "ADR02 = 'DUP'", false},   // no partial match
        {false, true, false, "ADR02 > 'DUP'", true},
    };
    for (const Option& c : cases) {
        ExpressionHandler h(m_table.get(), c.sqlMode, "", c.text);
        h.SetWildcards(c.wildcards);
        h.SetCaseInsensitive(c.caseInsensitive);
        const ExpressionValue& v = h.Evaluate();
        ASSERT_EQ(v.type, ResultType::rtBoolean) << c.text;
        EXPECT_EQ(v.logical, c.expected) << c.text << " sql " << c.sqlMode << " wildcards " << c.wildcards
                                         << " case " << c.caseInsensitive;
    }
}

// A data set's context: one other table by alias, literals converted to
// the code page, and a comparison that records its calls.
class TestContext : public ExpressionContext {
public:
    DbfTableFile* other = nullptr;
    bool translate = false;
    mutable int comparisons = 0;

    DbfTableFile* TableForAlias(std::string_view alias) override
    {
        return alias.size() == 5 && strncasecmp(alias.data(), "CMDES", 5) == 0 ? other : nullptr;
    }
    bool TranslateLiterals() const override { return translate; }
    int CompareText(std::string_view left, std::string_view right) const override
    {
        ++comparisons;
        return ExpressionContext::CompareText(left, right);
    }
};

TEST_F(ExpressionLanguage, OtherTablesAreReachedThroughTheirAlias)
{
    const std::string orders = m_dir.file("COMMANDE.DBF");
    test::makeTable(orders, "NO_CDE:N:8,REFERE:C:6", {{"7", "REV01"}, {"9", "REV02"}});
    DbfTableFile other(orders, false, true);
    other.GetRec(1);
    TestContext context;
    context.other = &other;

    ExpressionHandler h(m_table.get(), false, "", "NO_CDE = Cmdes->NO_CDE .AND. CMDES.REFERE = 'REV01'", &context);
    EXPECT_EQ(h.ExpressionText(), "NO_CDE=CMDES->NO_CDE.AND.CMDES->REFERE=\"REV01\"");
    EXPECT_EQ(h.FieldNames(), "NO_CDE"); // only the table's own fields
    EXPECT_TRUE(h.Evaluate().logical);
    EXPECT_GT(context.comparisons, 0);
    other.GetRec(2);
    EXPECT_FALSE(h.Evaluate().logical);

    EXPECT_EQ(outcome("CMDES->NOPE", &context), "error: Field/variable CMDES->NOPE is unknown");
    EXPECT_EQ(outcome("OTHER->NO_CDE", &context), "error: Field/variable OTHER->NO_CDE is unknown");
    // Without the context the alias is unknown.
    EXPECT_EQ(outcome("CMDES->NO_CDE"), "error: Field/variable CMDES->NO_CDE is unknown");
}

TEST_F(ExpressionLanguage, CaseRulesAndLiteralsFollowTheOemCodePage)
{
    // Stored texts are code page 850 bytes.
    const CodePage& page = CodePage::get(850);
    std::vector<std::uint8_t> buffer(m_table->CurRecord(), m_table->CurRecord() + m_table->RecLen());
    m_table->SetCurRecord(buffer.data());
    m_table->FieldPut("ADR02", page.fromUtf8("Éloïse"));

    ExpressionHandler upper(m_table.get(), false, "", "UPPER(ADR02)");
    EXPECT_EQ(std::string(upper.Evaluate().text), page.fromUtf8("ÉLOÏSE    "));
    ExpressionHandler lower(m_table.get(), false, "", "LOWER(ADR02)");
    EXPECT_EQ(std::string(lower.Evaluate().text), page.fromUtf8("éloïse    "));
    ExpressionHandler proper(m_table.get(), false, "", "PROPER(LOWER(ADR02))");
    EXPECT_EQ(std::string(proper.Evaluate().text), page.fromUtf8("Éloïse    "));

    // Literals are compared as written, unless the context converts them.
    TestContext context;
    EXPECT_FALSE(ExpressionHandler(m_table.get(), false, "", "ADR02 = 'Éloïse'", &context).Evaluate().logical);
    context.translate = true;
    ExpressionHandler translated(m_table.get(), false, "", "ADR02 = 'Éloïse'", &context);
    EXPECT_TRUE(translated.Evaluate().logical);
    EXPECT_EQ(translated.ExpressionText(), "ADR02=\"Éloïse\""); // rebuilt as written
    translated.SetCaseInsensitive(true);
    translated.SetExpression("ADR02 = 'ÉLOÏSE'");
    EXPECT_TRUE(translated.Evaluate().logical);
    m_table->SetCurRecord(nullptr);
}

TEST_F(ExpressionLanguage, HostileTextsGiveExpressionErrorsWithinBounds)
{
    const std::string deep = std::string(5000, '(') + "1" + std::string(5000, ')');
    std::string chain = "1";
    for (int i = 0; i < 3000; ++i)
        chain += "+1";
    std::string nots = ".T.";
    for (int i = 0; i < 3000; ++i)
        nots += " AND NOT .T.";
    const std::string cases[] = {
        deep,
        chain,
        nots,
        "SPACE(70000)",
        "LEFT('a', 10^300)",
        "PADL('a', 65536)",
        "STR(1, 10^9)",
        "STRTRAN(SPACE(1000), ' ', SPACE(1000))",
        "SPACE(40000) + SPACE(40000)",
        "CHR(10^300)",
        "SUBSTR('abc', -10^300, 10^300)",
        "ROUND(10^300, 20) + ROUND(1, -400) + MOD(1, 0) + 1/0",
        std::string("'a") + '\0' + "b'",
        std::string(1, '\0'),
        "\xC3\xA9",
    };
    for (const std::string& text : cases) {
        try {
            ExpressionHandler h(m_table.get(), false, "", text);
            h.Evaluate();
            h.ExpressionText();
        } catch (const EDbfExpressionError&) {
            continue; // refused: fine
        }
    }
    // A long chain within the depth limit still evaluates.
    std::string sum = "0";
    for (int i = 0; i < 500; ++i)
        sum += "+1";
    EXPECT_EQ(outcome(sum), "N:500");
    EXPECT_EQ(outcome("SPACE(70000)"), "error: Argument for SPACE must be a length up to 65535");
    EXPECT_EQ(outcome("SPACE(40000) + SPACE(40000)"), "error: Argument for + must be a length up to 65535");
    EXPECT_EQ(outcome(deep), "error: Expression cannot be evaluated");
}

TEST_F(ExpressionLanguage, RepeatedEvaluationReusesItsBuffers)
{
    ExpressionHandler h(m_table.get(), false, "", "ADR07 + UPPER(LEFT(ADR02, 5)) + DTOS(DATECDE) + STR(NOABO, 6)");
    const char* first = h.Evaluate().text.data();
    m_table->GetRec(2);
    const ExpressionValue& v = h.Evaluate();
    EXPECT_EQ(describe(v), "C:75001LI               43");
    EXPECT_EQ(v.text.data(), first);
}

} // namespace
} // namespace korbal
