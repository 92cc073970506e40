#include "query/saved_queries.h"

#include "storage/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace korbal::query {
namespace {

std::string fileText(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every kind of line break is one break; stored texts come back with CR LF.
TEST(SavedQueryText, LineBreaksBecomeBackslashNAndComeBackAsCrLf)
{
    struct Case {
        std::string text;
        std::string stored;
        std::string readBack;
    };
    const Case cases[] = {
        {"SELECT *\r\nFROM ABONNES\r\nWHERE ROUTA > 0", "SELECT *\\nFROM ABONNES\\nWHERE ROUTA > 0",
         "SELECT *\r\nFROM ABONNES\r\nWHERE ROUTA > 0"},
        {"a\nb\nc", "a\\nb\\nc", "a\r\nb\r\nc"},
        {"a\rb\rc", "a\\nb\\nc", "a\r\nb\r\nc"},
        {"a\n\rb", "a\\nb", "a\r\nb"},
        {"a\r\n\r\nb", "a\\n\\nb", "a\r\n\r\nb"},
        {"a\n\nb", "a\\n\\nb", "a\r\n\r\nb"},
        {"a\r\rb\n", "a\\n\\nb\\n", "a\r\n\r\nb\r\n"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(toIniValue(c.text), c.stored);
        EXPECT_EQ(fromIniValue(c.stored), c.readBack);
    }
}

TEST(SavedQueryText, LimitsOf4096Characters)
{
    const std::string longest(IniValueLimit, 'x');
    EXPECT_EQ(toIniValue(longest), longest);
    EXPECT_EQ(fromIniValue(longest), longest);
    EXPECT_EQ(test::errorOf<EIniError>([&] { toIniValue(longest + "x"); }), inimsg::TooLargeToSave);
    EXPECT_EQ(test::errorOf<EIniError>([&] { fromIniValue(longest + "x"); }), inimsg::TooLargeToRead);
    // A text within the limit whose stored form is not: saving it would
    // write a query that can never be read back, so it is refused too.
    std::string lines(IniValueLimit - 10, 'x');
    for (int i = 0; i < 10; ++i)
        lines += '\n';
    ASSERT_EQ(lines.size(), IniValueLimit);
    EXPECT_EQ(test::errorOf<EIniError>([&] { toIniValue(lines); }), inimsg::TooLargeToSave);
}

TEST(SavedQueriesFile, ReadsWritesAndErasesSectionsInFileOrder)
{
    test::TempDir dir;
    const auto file = dir.path() / "BKQUERY.INI";
    TIniFile ini(file);
    EXPECT_TRUE(ini.ReadSections().empty()) << "a missing file reads as an empty one";
    EXPECT_EQ(ini.ReadString("Q", "Query", "none"), "none");

    std::ofstream(file, std::ios::binary) << "[Premi\xE8re]\r\nQuery=SELECT 1\r\n\r\n[Deux]\nQuery = SELECT 2 \n";
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Première", "Deux"}));
    EXPECT_EQ(ini.ReadString("première", "QUERY"), "SELECT 1") << "names are matched without regard to case";
    EXPECT_EQ(ini.ReadString("Deux", "Query"), "SELECT 2");

    ini.WriteString("Deux", "Query", "SELECT 22");
    ini.WriteString("Trois", "Query", "SELECT 3\\nFROM X");
    EXPECT_EQ(fileText(file), "[Premi\xE8re]\r\nQuery=SELECT 1\r\n\r\n[Deux]\r\nQuery=SELECT 22\r\n\r\n"
                              "[Trois]\r\nQuery=SELECT 3\\nFROM X\r\n");
    ini.EraseSection("DEUX");
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Première", "Trois"}));
    // Written in one step: no file is left beside it.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
        ++files;
    EXPECT_EQ(files, 1);
}

// Text the file's code page cannot hold is refused, not saved as "?".
TEST(SavedQueriesFile, RefusesTextItsCodePageCannotHold)
{
    test::TempDir dir;
    const auto file = dir.path() / "BKQUERY.INI";
    TIniFile ini(file);
    ini.WriteString("Q", "Query", "SELECT 'é€'");
    const std::string before = fileText(file);
    EXPECT_NE(test::errorOf<EIniError>([&] { ini.WriteString("Q", "Query", "SELECT '\xE2\x96\x88'"); }),
              test::NoError);
    EXPECT_EQ(fileText(file), before);
    EXPECT_EQ(ini.ReadString("Q", "Query"), "SELECT 'é€'");
}

} // namespace
} // namespace korbal::query
