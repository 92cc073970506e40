// The field layer: stored text of every type, conversions both ways, and
// the errors of bad values and bad names.

#include "storage/dbf_date.h"
#include "storage/dbf_number.h"
#include "storage/dbf_table_file.h"
#include "storage/errors.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <clocale>
#include <charconv>
#include <cmath>
#include <random>

namespace korbal {
namespace {

using test::errorOf;
using test::TempDir;

class DbfFields : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_path = m_dir.file("T.DBF");
        DbfTableFile::Create(m_path, DbfTableFile::ParseFieldList("NOM:C:6,N5:N:5,N72:N:7:2,F:F:6:1,NE:D,OK:L"));
        m_table = std::make_unique<DbfTableFile>(m_path, true, true);
        m_table->Blank();
    }

    std::string field(int n) const { return std::string(m_table->FieldBytesN(n)); }

    TempDir m_dir;
    std::string m_path;
    std::unique_ptr<DbfTableFile> m_table;
};

TEST_F(DbfFields, BlankRecordHoldsZeroInNumbersAndSpacesElsewhere)
{
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m_table->CurRecord()), std::size_t(m_table->RecLen())),
              std::string(7, ' ') + "    0" + "   0.00" + "   0.0" + std::string(8, ' ') + " ");
    for (int n = 0; n <= m_table->NumFields(); ++n)
        EXPECT_TRUE(m_table->FieldChanged(n));
}

TEST_F(DbfFields, NumbersAreRightAlignedWithTheFieldsDecimals)
{
    struct Case {
        int field;
        double value;
        const char* stored;
    };
    const Case cases[] = {
        {2, 3, "    3"},    {2, -12, "  -12"},    {2, 99999, "99999"},   {2, 2.4, "    2"},
        {3, -1.5, "  -1.50"}, {3, 1234.567, "1234.57"}, {3, -0.001, "   0.00"}, {4, 12.25, "  12.2"},
    };
    // A French process locale must not change the decimal point.
    const char* oldLocale = std::setlocale(LC_ALL, nullptr);
    const std::string saved = oldLocale ? oldLocale : "C";
    std::setlocale(LC_ALL, "fr_FR.UTF-8");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        m_table->NumberPutN(c.field, c.value);
        EXPECT_EQ(field(c.field), c.stored);
        EXPECT_NEAR(m_table->NumberGetN(c.field), std::stod(c.stored), 1e-9);
    }
    std::setlocale(LC_ALL, saved.c_str());
}

TEST_F(DbfFields, NumberWiderThanTheFieldIsAnErrorNotACut)
{
    m_table->NumberPutN(2, 7);
    EXPECT_EQ(errorOf([&] { m_table->NumberPutN(2, 123456); }), "numeric value too big in field N5 - 123456");
    EXPECT_EQ(errorOf([&] { m_table->NumberPutN(3, -10000); }), "numeric value too big in field N72 - -10000.00");
    EXPECT_EQ(errorOf([&] { m_table->NumberPutN(2, INFINITY); }).substr(0, 27), "numeric value too big in fi");
    EXPECT_EQ(errorOf([&] { m_table->NumberPutN(2, NAN); }), "Invalid Number value for field N5");
    EXPECT_EQ(field(2), "    7") << "a refused value leaves the field as it was";
}

TEST_F(DbfFields, StoredNumberTextIsReadLeniently)
{
    struct Case {
        const char* stored;
        double value;
    };
    for (const Case& c : {Case{"     ", 0}, Case{"  +12", 12}, Case{" 12  ", 12}, Case{"   .5", 0.5}, Case{"  -0 ", 0}}) {
        SCOPED_TRACE(c.stored);
        m_table->FieldPutN(2, c.stored);
        EXPECT_EQ(m_table->NumberGetN(2), c.value);
    }
    for (const char* garbage : {"  1a2", "*****", "1,5  ", "  -  ", " 1 2 "}) {
        SCOPED_TRACE(garbage);
        m_table->FieldPutN(2, garbage);
        std::string text = garbage;
        text.erase(0, text.find_first_not_of(' '));
        text.erase(text.find_last_not_of(' ') + 1);
        EXPECT_EQ(errorOf([&] { m_table->NumberGetN(2); }), "Invalid numeric value in field T->N5 (" + text + ")");
    }
}

TEST_F(DbfFields, NumbersFromText)
{
    m_table->StringPutN(2, "42  ");
    EXPECT_EQ(field(2), "   42");
    m_table->StringPutN(2, "");
    EXPECT_EQ(field(2), "    0");
    m_table->StringPutN(3, "-3.456");
    EXPECT_EQ(field(3), "  -3.46");
    EXPECT_EQ(errorOf([&] { m_table->StringPutN(2, "douze"); }), "Invalid Number value for field N5");
}

TEST_F(DbfFields, LogicalsReadAndWritten)
{
    for (char c : std::string("TtYyJj")) {
        m_table->FieldPutN(6, std::string(1, c));
        EXPECT_TRUE(m_table->LogicGetN(6)) << c;
    }
    for (char c : std::string("FfNn? 0")) {
        m_table->FieldPutN(6, std::string(1, c));
        EXPECT_FALSE(m_table->LogicGetN(6)) << c;
    }
    struct Case {
        const char* text;
        const char* stored;
    };
    for (const Case& c : {Case{"Ja", "T"}, Case{"non", "F"}, Case{"1", "T"}, Case{"0", "F"}, Case{"-2.5", "T"}}) {
        m_table->StringPutN(6, c.text);
        EXPECT_EQ(field(6), c.stored) << c.text;
    }
    EXPECT_EQ(errorOf([&] { m_table->StringPutN(6, "Oui"); }), "Invalid Logical value for field OK");
    m_table->LogicPut("ok", false);
    EXPECT_EQ(field(6), "F");
}

TEST_F(DbfFields, DatesFollowTheDateRules)
{
    EXPECT_EQ(dbfdate::toJulian(1980, 1, 1), 2444240);
    struct Case {
        const char* stored;
        std::int32_t julian;
    };
    const Case cases[] = {
        {"19800101", 2444240},
        {"20240229", dbfdate::toJulian(2024, 2, 29)},
        {"20230229", dbfdate::NoDate}, // no such day
        {"20240230", dbfdate::NoDate},
        {"00000000", dbfdate::NoDate},
        {"        ", dbfdate::NoDate},
        {"29/02/24", dbfdate::toJulian(2024, 2, 29)}, // the operators' short format
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        m_table->FieldPutN(5, c.stored);
        EXPECT_EQ(m_table->DateGetN(5), c.julian);
    }
    m_table->FieldPutN(5, "garbage!");
    EXPECT_EQ(errorOf([&] { m_table->DateGetN(5); }), "Invalid date in field T->NE (garbage!)");

    m_table->DatePutN(5, 2444240);
    EXPECT_EQ(field(5), "19800101");
    m_table->DatePutN(5, 0);
    EXPECT_EQ(field(5), "        ");
    m_table->StringPutN(5, "14/07/1989");
    EXPECT_EQ(field(5), "19890714");
    m_table->StringPutN(5, "20230229");
    EXPECT_EQ(field(5), "        ");
    EXPECT_EQ(errorOf([&] { m_table->DatePutN(5, 99999999); }), "Invalid Date value for field NE");
    EXPECT_EQ(errorOf([&] { m_table->StringPutN(5, "demain"); }), "Invalid Date value for field NE");
}

TEST_F(DbfFields, TextIsCutToTheWidthAndReadWithoutTrailingBlanks)
{
    m_table->StringPutN(1, "DUPONTEL");
    EXPECT_EQ(field(1), "DUPONT");
    m_table->StringPutN(1, "AB");
    EXPECT_EQ(field(1), "AB    ");
    m_table->FieldPutN(1, std::string("X\t\x01  ", 5));
    EXPECT_EQ(m_table->StringGetN(1), "X");
    EXPECT_EQ(m_table->FieldGetN(1), std::string("X\t\x01   ", 6));
}

TEST_F(DbfFields, NamesAndTypesAreChecked)
{
    m_table->StringPut("nom  ", "X");
    EXPECT_EQ(m_table->StringGet("Nom"), "X");
    EXPECT_EQ(errorOf([&] { m_table->StringGet("PRENOM"); }), "There is no field name " + m_table->fileName() + "->PRENOM");
    EXPECT_EQ(errorOf([&] { m_table->NumberGet("NOM"); }), "Field NOM is the incorrect type");
    EXPECT_EQ(errorOf([&] { m_table->DatePut("N5", 1); }), "Field N5 is the incorrect type");
    EXPECT_EQ(errorOf([&] { m_table->LogicGet("NE"); }), "Field NE is the incorrect type");
    EXPECT_NO_THROW(m_table->NumberGet("F"));

    const std::string before(reinterpret_cast<const char*>(m_table->CurRecord()), std::size_t(m_table->RecLen()));
    for (int n : {0, 7, -1}) {
        m_table->StringPutN(n, "Z");
        m_table->NumberPutN(n, 1);
        EXPECT_EQ(m_table->StringGetN(n), "");
        EXPECT_EQ(m_table->NumberGetN(n), 0);
        EXPECT_EQ(m_table->FieldName(n), "");
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m_table->CurRecord()), std::size_t(m_table->RecLen())), before);
}

} // namespace
} // namespace korbal

namespace korbal {
namespace {

// The quick path for short decimals must give exactly what from_chars gives.
TEST(DbfNumberText, ShortDecimalsReadExactly)
{
    std::mt19937_64 rng(3);
    for (int i = 0; i < 20000; ++i) {
        const int decimals = int(rng() % 6);
        const double value = double(std::int64_t(rng() % 2000000000000ULL) - 1000000000000LL) / std::pow(10.0, decimals);
        const std::string text = *dbfnumber::format(value, decimals);
        double expected = 0;
        std::from_chars(text.data(), text.data() + text.size(), expected);
        ASSERT_EQ(dbfnumber::parse(text), expected) << text;
    }
    EXPECT_EQ(dbfnumber::parse("1234567890123456.5"), 1234567890123456.5);
    EXPECT_FALSE(dbfnumber::parse("1.2.3"));
    EXPECT_FALSE(dbfnumber::parse("-"));
}

} // namespace
} // namespace korbal
