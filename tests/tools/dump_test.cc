#include "tool_sandbox.h"

#include "storage/errors.h"

namespace korbal::testing {
namespace {

class Dump : public ToolSandbox {
protected:
    // A one-record table whose stored AMOUNT (N 6:2) and BORN (D) bytes are
    // then overwritten, to show how the dump reads what other programs
    // write. The record starts at HeadLen 97: flag, AMOUNT at +1, BORN at +7.
    void makeStored(const std::string& amount, const std::string& born)
    {
        create("N.DBF", "AMOUNT:N:6:2,BORN:D");
        load("N.DBF", {"{}"});
        auto bytes = readBytes("N.DBF");
        ASSERT_EQ(amount.size(), 6u);
        ASSERT_EQ(born.size(), 8u);
        std::copy(amount.begin(), amount.end(), bytes.begin() + 98);
        std::copy(born.begin(), born.end(), bytes.begin() + 104);
        writeBytes("N.DBF", bytes);
    }
};

TEST_F(Dump, RoundTripsWhatLoadWrote)
{
    create("T.DBF", "NAME:C:20,AMOUNT:N:10:2,QTY:N:5:0,BORN:D,OK:L");
    load("T.DBF", {
                      R"({"NAME":"Zoé Façade","AMOUNT":-12.5,"QTY":42,"BORN":"1987-03-14","OK":true})",
                      R"({"NAME":"œuvre","AMOUNT":1234567.89,"QTY":-7,"BORN":null,"OK":false,"deleted":true})",
                      "",
                      R"({"recno":99,"NAME":"  Q\"b\\c\td\u00e9","AMOUNT":3.14159,"BORN":"2000-02-29"})",
                  });
    // Integers without a point, decimals as stored, blanks kept in front and
    // removed behind, escapes back as written, "œ" (not in 850) as "?".
    const std::string first =
        R"({"recno":1,"deleted":false,"NAME":"Zoé Façade","AMOUNT":-12.50,"QTY":42,"BORN":"1987-03-14","OK":true})";
    const std::string second =
        R"({"recno":2,"deleted":true,"NAME":"?uvre","AMOUNT":1234567.89,"QTY":-7,"BORN":null,"OK":false})";
    const std::string third =
        R"({"recno":3,"deleted":false,"NAME":"  Q\"b\\c\tdé","AMOUNT":3.14,"QTY":0,"BORN":"2000-02-29","OK":false})";
    EXPECT_EQ(dump("T.DBF"), (std::vector<std::string>{first, third}));
    EXPECT_EQ(dump("T.DBF", {"--deleted"}), (std::vector<std::string>{first, second, third}));
}

TEST_F(Dump, TextGoesThroughTheChosenCodePage)
{
    create("CP.DBF", "NAME:C:10");
    load("CP.DBF", {R"({"NAME":"œuvre"})"}, {"--codepage", "1252"});
    EXPECT_EQ(readBytes("CP.DBF").at(66), 0x9C); // œ in 1252
    EXPECT_EQ(dump("CP.DBF", {"--codepage", "1252"}),
              std::vector<std::string>{R"({"recno":1,"deleted":false,"NAME":"œuvre"})"});
    // The same byte read as 850 is "£".
    EXPECT_EQ(dump("CP.DBF"), std::vector<std::string>{R"({"recno":1,"deleted":false,"NAME":"£uvre"})"});
}

TEST_F(Dump, ControlCharactersAreEscaped)
{
    create("C.DBF", "NAME:C:6");
    load("C.DBF", {R"({"NAME":"a\u0001\n\u001fz"})"});
    EXPECT_EQ(dump("C.DBF"), std::vector<std::string>{R"({"recno":1,"deleted":false,"NAME":"a\u0001\n\u001fz"})"});
}

TEST_F(Dump, StoredValuesOtherProgramsWriteAreReadAsTheEngineReadsThem)
{
    struct Case {
        std::string amount, born;
        std::string json;
    } cases[] = {
        {"  12.5", "20240229", R"("AMOUNT":12.5,"BORN":"2024-02-29")"},
        {"-0.00 ", "        ", R"("AMOUNT":-0.00,"BORN":null)"},
        {" +5.00", "00000000", R"("AMOUNT":5,"BORN":null)"},
        {"   .5 ", "20230229", R"("AMOUNT":0.5,"BORN":null)"}, // no 29 February in 2023: no date
        {"      ", "31/01/24", R"("AMOUNT":0,"BORN":"2024-01-31")"},
        {"007.50", "1/2/1999", R"("AMOUNT":7.5,"BORN":"1999-02-01")"},
    };
    for (const Case& c : cases) {
        makeStored(c.amount, c.born);
        EXPECT_EQ(dump("N.DBF"), std::vector<std::string>{R"({"recno":1,"deleted":false,)" + c.json + "}"})
            << "[" << c.amount << "] [" << c.born << "]";
    }
}

TEST_F(Dump, GarbageInAFieldStopsWithTheEnginesMessageAfterTheGoodRecords)
{
    struct Case {
        std::string amount, born;
        std::string message;
    } cases[] = {
        {"12a.00", "20240101", formatMessage(msg::InvalidNumeric, {"N->AMOUNT (12a.00)"})},
        {"  1e5 ", "20240101", formatMessage(msg::InvalidNumeric, {"N->AMOUNT (1e5)"})},
        {"  1.00", "2024-1-1", formatMessage(msg::InvalidDate, {"N->BORN (2024-1-1)"})},
    };
    for (const Case& c : cases) {
        makeStored(c.amount, c.born);
        load("N.DBF", {R"({"AMOUNT":1})"}); // a good second record
        // The faulty record moves to the end: swap the two records' bytes.
        auto bytes = readBytes("N.DBF");
        std::swap_ranges(bytes.begin() + 97, bytes.begin() + 112, bytes.begin() + 112);
        writeBytes("N.DBF", bytes);
        const RunResult r = run({"dump", "N.DBF"});
        EXPECT_EQ(r.exitCode, 1) << c.message;
        EXPECT_EQ(r.err, c.message + "\n");
        EXPECT_EQ(r.out, R"({"recno":1,"deleted":false,"AMOUNT":1.00,"BORN":null})"
                         "\n");
    }
}

} // namespace
} // namespace korbal::testing
