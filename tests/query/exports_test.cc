#include "query/exports.h"

#include "storage/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>

namespace korbal::query {
namespace {

std::string fileText(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string pad(std::string_view s, std::size_t width) { return fitted(s, width); }

//! A result with the given columns and rows of values by column name.
std::unique_ptr<ResultRows> result(const std::vector<std::string>& columns, const std::vector<std::map<std::string, std::string>>& rows)
{
    auto r = std::make_unique<ResultRows>();
    r->SetColumns(columns);
    std::string packed;
    std::vector<std::uint32_t> lengths;
    for (const auto& row : rows) {
        std::vector<std::string> values;
        for (const std::string& c : columns)
            values.push_back(row.contains(c) ? row.at(c) : std::string());
        const std::string one = ResultRows::Pack(values);
        packed += one;
        lengths.push_back(std::uint32_t(one.size()));
    }
    r->Append(packed, lengths);
    return r;
}

const std::vector<std::string> SerieColumns{"Routa", "NBEXP", "Nomlong", "Nomlong2", "adr01", "adr02", "adr03",
                                            "adr04", "adr05", "adr06", "adr07", "adr08", "Noabo", "Dernuservi"};

TEST(ExportNameBlock, NameFromNomlongOrTheFirstThreeAddressLines)
{
    struct Case {
        const char* nomlong;
        const char* nomlong2;
        const char* adr01;
        const char* adr02;
        const char* adr03;
        const char* a;
        const char* b;
    };
    const Case cases[] = {
        {"DUPONT SA", "SERVICE ABONNEMENTS", "M.", "X", "", "DUPONT SA", "SERVICE ABONNEMENTS"},
        {"DUPONT SA", "", "M.", "X", "", "", "DUPONT SA"},
        {"", "", "M.", "DURAND", "", "", "M. DURAND"},
        {"", "", "  M. ", " DURAND ", " Jean", "", "M. DURAND Jean"},
        {"", "", "", "", "", "", ""},
        {"", "SERVICE", "", "DURAND", "", "DURAND", "SERVICE"},
        {"UNE RAISON SOCIALE BIEN TROP LONGUE POUR TENIR", "", "", "", "", "",
         "UNE RAISON SOCIALE BIEN TROP LON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.nomlong) + "|" + c.adr02);
        const NameBlock block = nameBlock(c.nomlong, c.nomlong2, c.adr01, c.adr02, c.adr03);
        EXPECT_EQ(block.A, pad(c.a, 32));
        EXPECT_EQ(block.B, pad(c.b, 32));
    }
}

TEST(ExportNameBlock, ModeAndCount)
{
    EXPECT_EQ(modeAndCount("2", "1"), "A  1 ");
    EXPECT_EQ(modeAndCount("1", "12"), "   12");
    EXPECT_EQ(modeAndCount("0", ""), "     ");
    EXPECT_EQ(modeAndCount("2", "123"), "A  12");
    // Widths count characters, not bytes.
    EXPECT_EQ(fitted("Éé", 3), "Éé ");
    EXPECT_EQ(fitted("ÉéÈè", 3), "ÉéÈ");
}

// Every line is 315 characters whatever the lengths of the values, fields
// at their places, longer values cut, ADR07 and ADR08 run together.
TEST(ExportSerieText, FixedLinesOf315CharactersInWindows1252)
{
    test::TempDir dir;
    const auto rows = result(
        SerieColumns,
        {{{"Routa", "2"}, {"NBEXP", "1"}, {"Nomlong", "DUPONT SA"}, {"Nomlong2", "SERVICE ABONNEMENTS"},
          {"adr04", "12 RUE DES ÉCOLES"}, {"adr05", " BAT B"}, {"adr07", "75005"}, {"adr08", "PARIS"},
          {"Noabo", "42"}, {"Dernuservi", "130"}},
         {{"Routa", "1"}, {"NBEXP", "12"}, {"adr01", "M."}, {"adr02", "DURAND"},
          {"adr04", std::string(40, 'X') + "Y"}, {"adr07", "13001"}, {"adr08", "MARSEILLE \xE2\x96\x88"},
          {"Noabo", "7"}, {"Dernuservi", "9999"}}});
    const AccountValues account{"128", "LA REVUE", "85"};
    const auto file = dir.path() / "TEMP.TXT";
    EXPECT_EQ(writeSerieText(*rows, account, file), 1u) << "the block character has no Windows-1252 byte";

    const std::string tail = pad("128", 32) + pad("LA REVUE", 32) + pad("85", 10);
    const std::string first = pad("DUPONT SA", 32) + pad("SERVICE ABONNEMENTS", 32) + pad("12 RUE DES \xC9" "COLES", 32) +
                              pad(" BAT B", 32) + pad("", 32) + pad("75005PARIS", 32) + pad("42", 12) +
                              pad("130", 32) + tail + "A  1 ";
    const std::string second = pad("", 32) + pad("M. DURAND", 32) + std::string(32, 'X') + pad("", 32) + pad("", 32) +
                               pad("13001MARSEILLE ?", 32) + pad("7", 12) + pad("9999", 32) + tail + "   12";
    EXPECT_EQ(first.size(), 315u);
    EXPECT_EQ(second.size(), 315u);
    EXPECT_EQ(fileText(file), first + "\r\n" + second + "\r\n");
}

// The recipient first (the payer when there is one), then the subscriber;
// a ";" inside a value is written as it is and shifts what follows.
TEST(ExportSeparatedText, HeaderAndOneLinePerRow)
{
    test::TempDir dir;
    std::vector<std::string> columns = {"NOMLONG", "ADR01", "ADR02", "ADR03", "ADR04", "ADR05", "ADR06",
                                        "ADR07",   "ADR08", "NOABO", "PRENUSERVI", "DERNUSERVI", "TABPRIX",
                                        "RELANCE", "ORIGINE", "EMAIL", "TADR1", "TADR2", "TADR3", "TADR4",
                                        "TADR5", "TADR6"};
    const auto rows = result(
        columns,
        {{{"ADR01", "M."}, {"ADR02", "DURAND"}, {"ADR04", " 3 RUE; BIS"}, {"ADR07", "13001"}, {"ADR08", "MARSEILLE"},
          {"NOABO", "7"}, {"PRENUSERVI", "100"}, {"DERNUSERVI", "120"}, {"TABPRIX", "12"}, {"RELANCE", "0"},
          {"ORIGINE", "ANN"}, {"EMAIL", "d@x.fr"}},
         {{"NOMLONG", "DUPONT SA"}, {"ADR04", "1 PLACE"}, {"NOABO", "8"}, {"TADR1", "PAYEUR"},
          {"TADR2", " 2 AV"}, {"TADR6", "LYON"}}});
    const auto file = dir.path() / "TEMP.DOC";
    EXPECT_EQ(writeSeparatedText(*rows, file), 0u);
    EXPECT_EQ(fileText(file),
              std::string(SeparatedHeader) + "\r\n" +
                  "M. DURAND;3 RUE; BIS;;;13001;MARSEILLE;7;100;120;12;0;ANN;M. DURAND; 3 RUE; BIS;;;13001;MARSEILLE;"
                  "M.;DURAND;;d@x.fr\r\n"
                  "PAYEUR; 2 AV;;;;LYON;8;;;;;;DUPONT SA;1 PLACE;;;;;;;;\r\n");
}

TEST(ExportFiles, EmptyResultsAndMissingFields)
{
    test::TempDir dir;
    const auto serie = result(SerieColumns, {});
    EXPECT_EQ(writeSerieText(*serie, {}, dir.path() / "A.TXT"), 0u);
    EXPECT_EQ(fileText(dir.path() / "A.TXT"), "");
    const auto separated = result(separatedFields(), {});
    writeSeparatedText(*separated, dir.path() / "A.DOC");
    EXPECT_EQ(fileText(dir.path() / "A.DOC"), std::string(SeparatedHeader) + "\r\n");

    // A field the result lacks stops the export before any file is made.
    std::vector<std::string> lacking = SerieColumns;
    lacking.erase(lacking.begin() + 1); // NBEXP
    const auto without = result(lacking, {{{"Noabo", "1"}}});
    EXPECT_EQ(test::errorOf<KorbalError>([&] { writeSerieText(*without, {}, dir.path() / "B.TXT"); }),
              formatMessage(exporttext::MissingField, {"NBEXP"}));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "B.TXT"));
}

} // namespace
} // namespace korbal::query
