// The table file layer: layout of created files, record access, header
// maintenance, scrambling and damaged files.

#include "storage/dbf_handler.h"
#include "storage/dbf_table_file.h"
#include "storage/errors.h"
#include "storage/index_file.h"
#include "storage/paths.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <ctime>

namespace korbal {
namespace {

using test::errorOf;
using test::message;
using test::TempDir;

TEST(DbfCreate, WritesHeaderDescriptorsTerminatorAndEndMark)
{
    TempDir dir;
    const std::string path = dir.file("T.DBF");
    DbfTableFile::Create(path, DbfTableFile::ParseFieldList("nom:C:30,MONTANT:N:10:2,NE:D,OK:L,LONG:C:300"));
    const auto b = test::readBytes(path);
    const int fields = 5;
    const std::size_t location = 32 * fields + 33;
    ASSERT_EQ(b.size(), location + 1);
    EXPECT_EQ(b[0], 0x03);
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    EXPECT_EQ(b[1], (tm.tm_year + 1900) % 100);
    EXPECT_EQ(b[2], tm.tm_mon + 1);
    EXPECT_EQ(b[3], tm.tm_mday);
    EXPECT_EQ(test::u32At(b, 4), 0u);
    EXPECT_EQ(b[8] | (b[9] << 8), int(location));
    EXPECT_EQ(b[10] | (b[11] << 8), 1 + 30 + 10 + 8 + 1 + 300);
    for (std::size_t i = 12; i < 32; ++i)
        EXPECT_EQ(b[i], 0) << "header byte " << i;
    EXPECT_EQ(std::string(b.begin() + 32, b.begin() + 35), "NOM");
    EXPECT_EQ(b[32 + 11], 'C');
    // A character field of width 300: low byte 44, high byte 1.
    const std::size_t longField = 32 + 4 * 32;
    EXPECT_EQ(b[longField + 16], 44);
    EXPECT_EQ(b[longField + 17], 1);
    EXPECT_EQ(b[location - 1], 0x0D);
    EXPECT_EQ(b[location], 0x1A);

    DbfTableFile table(path, false, true);
    EXPECT_EQ(table.NumFields(), 5);
    EXPECT_EQ(table.FieldLength(5), 300);
    EXPECT_EQ(table.FieldOffset(5), 1 + 30 + 10 + 8 + 1);
    EXPECT_EQ(table.FieldDecimals(2), 2);
}

TEST(DbfCreate, MemoTableGetsVersion83AndAnInitialMemoBlock)
{
    TempDir dir;
    DbfTableFile::Create(dir.file("NOTES.DBF"), DbfTableFile::ParseFieldList("TEXTE:M,NOM:C:10"));
    EXPECT_EQ(test::readBytes(dir.file("NOTES.DBF"))[0], 0x83);
    const auto memo = test::readBytes(dir.file("NOTES.DBT"));
    ASSERT_EQ(memo.size(), 513u);
    EXPECT_EQ(test::u32At(memo, 0), 1u);
    EXPECT_EQ(std::string(memo.begin() + 8, memo.begin() + 13), "NOTES");
    EXPECT_EQ(memo[512], 0x1A);
}

TEST(DbfCreate, RefusesBadDefinitions)
{
    TempDir dir;
    for (const char* fields : {"", "NOM", "NOM:X:3", "NOM:C:0", "1NOM:C:3", "A:C:3,a:C:4", "N:N:5:4", "NOM:C"}) {
        SCOPED_TRACE(fields);
        EXPECT_THROW(DbfTableFile::Create(dir.file("T.DBF"), DbfTableFile::ParseFieldList(fields)), EDbfError);
    }
}

TEST(DbfRecords, EmptyTableThenFirstAppend)
{
    TempDir dir;
    const std::string path = dir.file("T.DBF");
    test::makeTable(path, "NOM:C:5");
    DbfTableFile table(path, true, true);
    table.GetRec(recno::Top);
    EXPECT_TRUE(table.File_EOF());
    EXPECT_TRUE(table.File_TOF());
    table.GetRec(recno::Bottom);
    EXPECT_TRUE(table.File_EOF());
    EXPECT_TRUE(table.File_TOF());

    table.Blank();
    table.StringPutN(1, "ABC");
    table.AppendRec();
    EXPECT_EQ(table.RecNumber(), 1);

    const auto b = test::readBytes(path);
    ASSERT_EQ(b.size(), std::size_t(table.HeadLen()) + 6 + 1);
    EXPECT_EQ(std::string(b.begin() + table.HeadLen(), b.end()), " ABC  \x1A");
    EXPECT_EQ(test::u32At(b, 4), 1u);
}

TEST(DbfRecords, ReadingOneBeyondTheEndIsEofTwoBeyondIsAnError)
{
    TempDir dir;
    const std::string path = dir.file("T.DBF");
    test::makeTable(path, "NOM:C:5", {{"A"}, {"B"}});
    DbfTableFile table(path, false, true);
    table.GetRec(2);
    EXPECT_EQ(table.StringGetN(1), "B");
    table.GetRec(3);
    EXPECT_TRUE(table.File_EOF());
    EXPECT_EQ(errorOf([&] { table.GetRec(4); }), message(msg::RecordNotInTable, {4, table.fileName()}));
    EXPECT_EQ(errorOf([&] { table.GetRec(-7); }), message(msg::RecordNotInTable, {-7, table.fileName()}));
}

TEST(DbfRecords, RelativeMovesInPhysicalOrder)
{
    TempDir dir;
    const std::string path = dir.file("T.DBF");
    test::makeTable(path, "NOM:C:5", {{"A"}, {"B"}, {"C"}});
    DbfTableFile table(path, false, true);
    std::string seen;
    for (table.GetRec(recno::Top); !table.File_EOF(); table.GetRec(recno::Next))
        seen += table.StringGetN(1);
    EXPECT_EQ(seen, "ABC");
    // Backwards from the end of the file.
    seen.clear();
    for (table.GetRec(recno::Previous); !table.File_TOF(); table.GetRec(recno::Previous))
        seen += table.StringGetN(1);
    EXPECT_EQ(seen, "CBA");
}

TEST(DbfRecords, UpdateWritesTheRecordAndOnlyTheChangeStamp)
{
    TempDir dir;
    const std::string path = dir.file("T.DBF");
    test::makeTable(path, "NOM:C:5", {{"A"}, {"B"}});
    // Reserved and foreign bytes are written back as read; the table-flag
    // byte keeps its bits 0-2 only when the whole header is written.
    auto b = test::readBytes(path);
    b[12] = 0x11;
    b[14] = 0x01;
    b[24] = 0x22;
    b[28] = 0xF9;
    b[29] = 0x57;
    b[30] = 0x33;
    test::setU32(b, 4, 2);
    test::writeBytes(path, b);
    {
        DbfTableFile table(path, true, true);
        table.GetRec(2);
        table.StringPutN(1, "XY");
        table.PutRec(2);
    }
    auto after = test::readBytes(path);
    EXPECT_EQ(test::storedRecord(path, 2), " XY   ");
    EXPECT_EQ(after[28], 0xF9) << "an update does not rewrite the whole header";
    {
        DbfTableFile table(path, true, true);
        table.Blank();
        table.AppendRec();
    }
    after = test::readBytes(path);
    EXPECT_EQ(test::u32At(after, 4), 3u);
    EXPECT_EQ(after[12], 0x11);
    EXPECT_EQ(after[14], 0x01);
    EXPECT_EQ(after[24], 0x22);
    EXPECT_EQ(after[28], 0x01);
    EXPECT_EQ(after[29], 0x57);
    EXPECT_EQ(after[30], 0x33);
}

// While a handle holds the whole file range its records are read by
// blocks: what it wrote reads back at once, scrambled tables too, another
// handle then reads the same, and the change stamp of the last write is in
// the header once the range is released (another user sees the change).
TEST(DbfRecords, RecordsReadUnderTheHeldRangeAreWhatTheFileHolds)
{
    for (const char* password : {"", "tovka"}) {
        SCOPED_TRACE(*password ? "scrambled" : "plain");
        TempDir dir;
        const std::string path = dir.file("T.DBF");
        std::vector<std::vector<std::string>> rows;
        for (int i = 1; i <= 700; ++i)
            rows.push_back({std::to_string(i)});
        test::makeTable(path, "N:N:6", rows);
        if (*password) {
            DbfHandler t(path, true, false);
            t.SetPassword("", password);
        }
        auto value = [](DbfTableFile& t) {
            std::string v = t.FieldGetN(1);
            v.erase(0, v.find_first_not_of(' '));
            v.erase(v.find_last_not_of(' ') + 1);
            return v;
        };
        DbfTableFile other(path, false, true, password);
        other.GetRec(1);
        const std::uint32_t stampBefore = test::u32At(test::readBytes(path), 16);
        {
            DbfTableFile table(path, true, true, password);
            ASSERT_TRUE(table.HoldFileRange());
            for (int n = 1; n <= 700; ++n) {
                table.GetRec(n);
                ASSERT_EQ(value(table), std::to_string(n)) << n;
                if (n % 3 == 0) {
                    table.StringPutN(1, std::to_string(n * 10));
                    table.PutRec(n);
                }
            }
            for (int n : {3, 300, 699, 1, 2})
            {
                table.GetRec(n);
                EXPECT_EQ(value(table), std::to_string(n % 3 ? n : n * 10)) << n;
            }
            table.ReleaseHeld();
        }
        for (int n : {3, 4, 300, 699, 700}) {
            other.GetRec(n);
            EXPECT_EQ(value(other), std::to_string(n % 3 ? n : n * 10)) << n;
        }
        EXPECT_NE(test::u32At(test::readBytes(path), 16), stampBefore);
        EXPECT_EQ(other.ExternalChange() & 2, 2) << "the other handle sees the change";
    }
}

TEST(DbfRecords, DeleteAndRecallWriteNothingWhenAlreadySo)
{
    TempDir dir;
    const std::string path = dir.file("T.DBF");
    test::makeTable(path, "NOM:C:5", {{"A"}, {"B"}});
    {
        DbfTableFile table(path, true, true);
        table.GetRec(1);
        table.DeleteRec();
    }
    EXPECT_EQ(test::storedRecord(path, 1), "*A    ");
    // Read-only: any write would fail, so these must not write.
    DbfTableFile table(path, false, true);
    table.GetRec(1);
    EXPECT_NO_THROW(table.DeleteRec());
    table.GetRec(2);
    EXPECT_NO_THROW(table.Undelete());
}

TEST(DbfRecords, PutRecRefusesRecordsOutsideTheTable)
{
    TempDir dir;
    const std::string path = dir.file("T.DBF");
    test::makeTable(path, "NOM:C:5", {{"A"}});
    DbfTableFile table(path, true, true);
    EXPECT_EQ(errorOf([&] { table.PutRec(2); }), message(msg::RecordNotInTable, {2, table.fileName()}));
    EXPECT_EQ(errorOf([&] { table.PutRec(0); }), message(msg::RecordNotInTable, {0, table.fileName()}));
}

TEST(DbfRecords, ChangeDetectionTellsWhoChangedTheTable)
{
    TempDir dir;
    const std::string path = dir.file("T.DBF");
    test::makeTable(path, "NOM:C:5", {{"A"}});
    DbfTableFile mine(path, true, true);
    DbfTableFile theirs(path, true, true);
    EXPECT_EQ(mine.ExternalChange(), 0);
    mine.Blank();
    mine.AppendRec();
    EXPECT_EQ(mine.ExternalChange(), 1);
    EXPECT_EQ(theirs.ExternalChange(), 2);
    EXPECT_EQ(theirs.NumRecs(), 2);
    theirs.GetRec(1);
    theirs.StringPutN(1, "Z");
    theirs.PutRec(1);
    mine.GetRec(1);
    EXPECT_EQ(mine.StringGetN(1), "Z");
}

TEST(DbfRecords, AppendsUnderTheFileLockReachTheHeaderWhenTheLockGoes)
{
    TempDir dir;
    const std::string path = dir.file("T.DBF");
    test::makeTable(path, "NOM:C:5", {{"A"}});
    {
        DbfTableFile table(path, true, true);
        ASSERT_TRUE(table.FLock());
        table.Blank();
        table.AppendRec();
        EXPECT_EQ(test::u32At(test::readBytes(path), 4), 1u) << "header waits for the lock to go";
        table.LockOff();
        EXPECT_EQ(test::u32At(test::readBytes(path), 4), 2u);
        ASSERT_TRUE(table.FLock());
        table.Blank();
        table.AppendRec();
        // Closed with the lock still held: the count must not be lost.
    }
    EXPECT_EQ(test::u32At(test::readBytes(path), 4), 3u);
}

// ---------------------------------------------------------------------------
// Versions and damaged files

std::vector<std::uint8_t> smallTable(const TempDir& dir)
{
    test::makeTable(dir.file("T.DBF"), "NOM:C:5,N:N:3", {{"A", "1"}, {"B", "2"}});
    return test::readBytes(dir.file("T.DBF"));
}

TEST(DbfOpen, AcceptsEveryKnownVersionAndRefusesOthers)
{
    for (int version : {0x03, 0x83, 0x04, 0x8B, 0xF5, 0x02, 0x00, 0xFF, 0x31}) {
        SCOPED_TRACE(version);
        TempDir dir;
        auto b = smallTable(dir);
        b[0] = std::uint8_t(version);
        test::writeBytes(dir.file("T.DBF"), b);
        const bool known = version == 0x03 || version == 0x83 || version == 0x04 || version == 0x8B || version == 0xF5;
        const std::string error = errorOf([&] {
            DbfTableFile table(dir.file("T.DBF"), false, true);
            table.GetRec(2);
            EXPECT_EQ(table.StringGetN(1), "B");
        });
        EXPECT_EQ(error, known ? "(no error)" : message(msg::HeaderInvalid, {paths::fullFileName(dir.file("T.DBF"))}));
    }
}

TEST(DbfOpen, Version30HasABacklinkAreaBeforeTheRecords)
{
    TempDir dir;
    auto b = smallTable(dir);
    const std::size_t location = b[8] | (b[9] << 8);
    b[0] = 0x30;
    b.insert(b.begin() + long(location), 263, 0);
    test::setU16(b, 8, std::uint16_t(location + 263));
    test::writeBytes(dir.file("T.DBF"), b);
    DbfTableFile table(dir.file("T.DBF"), false, true);
    EXPECT_EQ(table.NumFields(), 2);
    table.GetRec(2);
    EXPECT_EQ(table.StringGetN(1), "B");
    EXPECT_EQ(table.NumberGetN(2), 2);
}

TEST(DbfOpen, DamagedFilesGiveTheirErrorAndAreNotWritten)
{
    struct Case {
        const char* what;
        void (*damage)(std::vector<std::uint8_t>&);
        std::string_view expected;
    };
    const Case cases[] = {
        {"header cut short", [](auto& b) { b.resize(20); }, msg::ShortRead},
        {"descriptors cut short", [](auto& b) { b.resize(50); }, msg::ShortRead},
        {"empty file", [](auto& b) { b.clear(); }, msg::ShortRead},
        {"not a table", [](auto& b) { b.assign({'H', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}); b.resize(200, ' '); }, msg::HeaderInvalid},
        {"record length larger than the fields", [](auto& b) { test::setU16(b, 10, 12); }, msg::HeaderInvalid},
        {"record length smaller than the fields", [](auto& b) { test::setU16(b, 10, 5); }, msg::HeaderInvalid},
        {"record length zero", [](auto& b) { test::setU16(b, 10, 0); }, msg::HeaderInvalid},
        {"header length without any field", [](auto& b) { test::setU16(b, 8, 33); }, msg::HeaderInvalid},
        {"record count beyond any table", [](auto& b) { test::setU32(b, 4, 0xFFFFFFF0u); }, msg::HeaderInvalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        auto b = smallTable(dir);
        c.damage(b);
        test::writeBytes(dir.file("T.DBF"), b);
        const std::string error = errorOf([&] { DbfTableFile table(dir.file("T.DBF"), true, true); });
        EXPECT_EQ(error, message(c.expected, {paths::fullFileName(dir.file("T.DBF"))}));
        EXPECT_EQ(test::readBytes(dir.file("T.DBF")), b);
    }
}

TEST(DbfOpen, RecordCountLargerThanTheFileIsBoundByWhatItHolds)
{
    // A damaged count never drives reading or allocation: the table holds
    // the records the file has room for.
    for (const std::uint32_t count : {5u, 60000000u, 0x7FFFFFFFu}) {
        SCOPED_TRACE(count);
        TempDir dir;
        auto b = smallTable(dir);
        test::setU32(b, 4, count);
        test::writeBytes(dir.file("T.DBF"), b);
        for (const bool shared : {false, true}) {
            DbfHandler table(dir.file("T.DBF"), false, shared);
            EXPECT_EQ(table.NumRecs(), 2);
            table.GetRec(2);
            EXPECT_EQ(table.StringGetN(1), "B");
            table.GetRec(3);
            EXPECT_TRUE(table.File_EOF());
        }
        DbfHandler table(dir.file("T.DBF"), true, false);
        table.IndexTo(dir.file("K.NDX"), "NOM");
        table.OpenIndex(dir.file("K.NDX"));
        EXPECT_EQ(table.IndexSlot(1)->Tag().Verify(), std::vector<std::string>{});
    }
}

TEST(DbfOpen, ToleratesMissingTerminatorExtraByteAndMissingEndMark)
{
    TempDir dir;
    const auto good = smallTable(dir);
    const std::size_t location = good[8] | (good[9] << 8);

    auto noTerminator = good;
    noTerminator.erase(noTerminator.begin() + long(location - 1));
    test::setU16(noTerminator, 8, std::uint16_t(location - 1));
    auto extraByte = good;
    extraByte.insert(extraByte.begin() + long(location), 0x00);
    test::setU16(extraByte, 8, std::uint16_t(location + 1));
    auto noEndMark = good;
    noEndMark.pop_back();

    for (const auto* bytes : {&noTerminator, &extraByte, &noEndMark}) {
        test::writeBytes(dir.file("T.DBF"), *bytes);
        {
            DbfTableFile table(dir.file("T.DBF"), true, true);
            EXPECT_EQ(table.NumFields(), 2);
            table.GetRec(2);
            EXPECT_EQ(table.StringGetN(1), "B");
            table.Blank();
            table.StringPutN(1, "C");
            table.AppendRec();
        }
        DbfTableFile table(dir.file("T.DBF"), false, true);
        table.GetRec(3);
        EXPECT_EQ(table.StringGetN(1), "C");
        EXPECT_EQ(table.Flaws().missingTerminator, bytes == &noTerminator);
        EXPECT_EQ(table.Flaws().extraHeaderBytes, bytes == &extraByte);
    }
}

TEST(DbfOpen, PaddingAfterTheTerminatorAddsNoField)
{
    for (std::uint8_t fill : {std::uint8_t(0), std::uint8_t(' ')}) {
        SCOPED_TRACE(int(fill));
        TempDir dir;
        auto b = smallTable(dir);
        const std::size_t location = b[8] | (b[9] << 8);
        b.insert(b.begin() + long(location), 64, fill);
        test::setU16(b, 8, std::uint16_t(location + 64));
        test::writeBytes(dir.file("T.DBF"), b);
        DbfTableFile table(dir.file("T.DBF"), false, true);
        EXPECT_EQ(table.NumFields(), 2);
        EXPECT_TRUE(table.Flaws().extraHeaderBytes);
        table.GetRec(2);
        EXPECT_EQ(table.StringGetN(1), "B");
    }
}

TEST(DbfOpen, ZeroRecordCountWithRecordsInTheFileShowsAnEmptyTable)
{
    TempDir dir;
    auto b = smallTable(dir);
    test::setU32(b, 4, 0);
    test::writeBytes(dir.file("T.DBF"), b);
    DbfTableFile table(dir.file("T.DBF"), false, true);
    table.GetRec(recno::Top);
    EXPECT_TRUE(table.File_EOF());
    EXPECT_TRUE(table.File_TOF());
}

TEST(DbfOpen, MissingFileAndDefaultExtension)
{
    TempDir dir;
    smallTable(dir);
    DbfTableFile table(dir.file("t"), false, true); // ".DBF" added, case matched
    EXPECT_EQ(table.NumRecs(), 2);
    EXPECT_EQ(errorOf([&] { DbfTableFile missing(dir.file("NONE"), false, true); }),
              message(msg::FileNotFound, {paths::fullFileName(dir.file("NONE.DBF"))}));
}

// ---------------------------------------------------------------------------
// Scrambling

TEST(DbfScramble, PasswordChangeScramblesRecordsAndDescriptors)
{
    TempDir dir;
    const std::string path = dir.file("REF.DBF");
    test::makeTable(path, "NOM:C:8,CP:N:5", {{"PARIS", "75001"}, {"LYON", "69001"}});
    {
        DbfHandler table(path, true, false);
        table.GetRec(2);
        table.DeleteRec();
        table.SetPassword("", "tovka");
    }
    const auto b = test::readBytes(path);
    EXPECT_EQ(b[15], 1);
    // Each record is scrambled on its own, from password byte 0.
    const std::string plain = "*LYON    69001";
    const std::string stored = test::storedRecord(path, 2);
    const std::string password = "tovka";
    for (std::size_t i = 0; i < plain.size(); ++i)
        EXPECT_EQ(std::uint8_t(stored[i]), std::uint8_t(plain[i]) ^ std::uint8_t((i & 0xFF) | std::uint8_t(password[i % 5])));
    EXPECT_NE(std::string(b.begin() + 32, b.begin() + 35), "NOM");

    const std::string full = paths::fullFileName(path);
    EXPECT_EQ(errorOf<EDbfEncryptionError>([&] { DbfTableFile t(path, false, true); }), message(msg::NoPassword, {full}));
    for (const char* wrong : {"x", "tovxa", "a much longer password"}) {
        SCOPED_TRACE(wrong);
        EXPECT_EQ(errorOf<EDbfEncryptionError>([&] { DbfTableFile t(path, false, true, wrong); }),
                  message(msg::InvalidPassword, {full}));
    }
    DbfTableFile table(path, true, true, "tovka");
    table.GetRec(1);
    EXPECT_EQ(table.StringGetN(1), "PARIS");
    EXPECT_EQ(table.NumberGetN(2), 75001);
    table.Blank();
    table.StringPutN(1, "NANTES");
    table.AppendRec();
    table.GetRec(3);
    EXPECT_EQ(table.StringGetN(1), "NANTES");
}

TEST(DbfScramble, PasswordForAnUnscrambledTableIsRefused)
{
    TempDir dir;
    smallTable(dir);
    EXPECT_EQ(errorOf<EDbfEncryptionError>([&] { DbfTableFile t(dir.file("T.DBF"), false, true, "tovka"); }),
              message(msg::PasswordForUnencrypted, {paths::fullFileName(dir.file("T.DBF"))}));
}

TEST(DbfScramble, PasswordChangeNeedsTheCurrentPasswordAndFullAccess)
{
    TempDir dir;
    const std::string path = dir.file("REF.DBF");
    test::makeTable(path, "NOM:C:8", {{"PARIS"}});
    {
        DbfHandler shared(path, true, true);
        EXPECT_EQ(errorOf([&] { shared.SetPassword("", "x"); }),
                  message(msg::RequiresFullAccess, {"SetPassword", shared.fileName()}));
    }
    {
        DbfHandler table(path, true, false);
        table.SetPassword("", "abc");
        table.SetPassword("wrong", "def"); // ignored
        table.SetPassword("abc", "");       // back to plain
    }
    DbfTableFile table(path, false, true);
    table.GetRec(1);
    EXPECT_EQ(table.StringGetN(1), "PARIS");
}

} // namespace
} // namespace korbal
