#include "tool_sandbox.h"

#include "storage/errors.h"

#include <functional>

namespace korbal::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The table every case damages: NAME C 10 and BORN D, three records.
// HeadLen 97 (32 + 2 * 32 + the terminator), RecLen 19, size 97 + 3 * 19 + 1.
constexpr std::size_t HeadLen = 97;
constexpr std::size_t RecLen = 19;
constexpr std::size_t Size = HeadLen + 3 * RecLen + 1;

void setHeadLen(Bytes& b, std::size_t headLen)
{
    b[8] = std::uint8_t(headLen);
    b[9] = std::uint8_t(headLen >> 8);
}

class Check : public ToolSandbox {
protected:
    void makeTable()
    {
        create("C.DBF", "NAME:C:10,BORN:D");
        load("C.DBF", {R"({"NAME":"a"})", R"({"NAME":"b","BORN":"2001-01-01"})", R"({"NAME":"c"})"});
        ASSERT_EQ(readBytes("C.DBF").size(), Size);
    }
};

TEST_F(Check, ReportsEachFaultOnItsOwnLine)
{
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        int exitCode;
        std::vector<std::string> report;
    } cases[] = {
        {"intact", [](Bytes&) {}, 0, {"ok"}},
        {"count larger than the file holds", [](Bytes& b) { b[4] = 5; }, 1,
         {"error: the header counts 5 records but the file holds only 3"}},
        {"truncated inside the last record", [](Bytes& b) { b.resize(HeadLen + 2 * RecLen + 7); }, 1,
         {"error: the header counts 3 records but the file holds only 2"}},
        // One record and its end mark past the count is what an append cut
        // short leaves; more is a count that lost records.
        {"one record past the count", [](Bytes& b) { b.insert(b.end() - 1, b.end() - 1 - RecLen, b.end() - 1); },
         0, {"warning: an append that did not finish left " + std::to_string(RecLen)
             + " bytes after the last record (not part of the table; the next append takes their place)"}},
        {"two whole records more than counted",
         [](Bytes& b) {
             b.insert(b.end() - 1, b.end() - 1 - RecLen, b.end() - 1);
             b.insert(b.end() - 1, b.end() - 1 - RecLen, b.end() - 1);
         },
         1, {"error: the file holds 5 records but the header counts only 3"}},
        {"stray bytes instead of the end mark",
         [](Bytes& b) {
             b.back() = 'X';
             b.push_back('Y');
         },
         1, {"error: stray bytes after the last record: 2"}},
        {"no end mark", [](Bytes& b) { b.pop_back(); }, 0,
         {"warning: the end mark 0x1A after the last record is missing"}},
        {"zero language byte", [](Bytes& b) { b[29] = 0; }, 0, {"warning: the language byte of the header is zero"}},
        {"30 February as header date",
         [](Bytes& b) {
             b[2] = 2;
             b[3] = 30;
         },
         0, {"warning: the date of last update in the header is not a real date"}},
        {"no terminator after the descriptors",
         [](Bytes& b) {
             b.erase(b.begin() + HeadLen - 1);
             setHeadLen(b, HeadLen - 1);
         },
         0, {"warning: the field descriptors are not followed by the terminator 0x0D"}},
        {"extra header bytes",
         [](Bytes& b) {
             b.insert(b.begin() + HeadLen, 5, 0);
             setHeadLen(b, HeadLen + 5);
         },
         0, {"warning: the header holds bytes beyond its field descriptors"}},
        {"two fields of one name", [](Bytes& b) { std::copy_n("NAME", 4, b.begin() + 64); }, 1,
         {"error: field name NAME appears more than once"}},
        {"date field of the wrong width",
         [](Bytes& b) {
             b[32 + 16] = 12; // NAME 10 -> 12 and BORN 8 -> 6 keep the record length
             b[64 + 16] = 6;
         },
         1, {"error: date field BORN is 6 bytes wide instead of 8"}},
        {"several faults",
         [](Bytes& b) {
             b[29] = 0;
             b[4] = 4;
         },
         1,
         {"error: the header counts 4 records but the file holds only 3",
          "warning: the language byte of the header is zero"}},
    };
    for (const Case& c : cases) {
        makeTable();
        Bytes bytes = readBytes("C.DBF");
        c.damage(bytes);
        writeBytes("C.DBF", bytes);
        const RunResult r = run({"check", "C.DBF"});
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what;
        EXPECT_EQ(r.outLines(), c.report) << c.what;
        EXPECT_EQ(r.err, "") << c.what;
    }
}

TEST_F(Check, AFileTheEngineCannotOpenGivesItsMessage)
{
    struct Case {
        const char* what;
        std::string content;
        std::string_view pattern;
    } cases[] = {
        {"text", std::string(200, 'x'), msg::HeaderInvalid},
        {"shorter than a header", "\x03\x7c\x01\x01", msg::ShortRead},
        {"header of no field", std::string("\x03\x7c\x01\x01\0\0\0\0\x21\0\x01\0", 12) + std::string(21, '\0'),
         msg::HeaderInvalid},
    };
    for (const Case& c : cases) {
        writeBytes("X.DBF", Bytes(c.content.begin(), c.content.end()));
        const RunResult r = run({"check", "X.DBF"});
        EXPECT_EQ(r.exitCode, 1) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(r.err, formatMessage(c.pattern, {path("X.DBF")}) + "\n") << c.what;
    }
}

} // namespace
} // namespace korbal::testing
