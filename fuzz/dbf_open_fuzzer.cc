// Opens arbitrary bytes as a table and reads everything the engine offers on
// it. KorbalError is the engine's way of refusing a damaged file and is
// expected; any other exception, a crash, a sanitizer report or a hang is a
// fault. So is a disagreement between two ways of reading the same record:
// through the read cache and straight from the file, by a walk and by number.

#include "fuzz_files.h"

#include "storage/dbf_handler.h"
#include "storage/errors.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace korbal;

namespace {

constexpr std::int32_t MaxRecords = 10000;
// Field reads per input, across records: keeps a file of thousands of
// zero-width fields from taking seconds.
constexpr long FieldBudget = 200000;
constexpr std::string_view Password = "tovka";

// Where the values read end up, so that no read is optimised away.
volatile std::uint64_t Sink = 0;

const std::string& tablePath()
{
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/korbal-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        static const std::string folder = pattern;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        });
        return folder + "/FUZZ.DBF";
    }();
    return path;
}

void writeInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::writeInputFile(tablePath(), data, size);
}

[[noreturn]] void fault(const char* what, std::int32_t record)
{
    std::fprintf(stderr, "fuzz: %s (record %d)\n", what, record);
    std::abort();
}

template <typename F>
void expectedErrorsOnly(F&& f)
{
    try {
        f();
    } catch (const KorbalError&) {
    }
}

std::unique_ptr<DbfHandler> openTable()
{
    try {
        return std::make_unique<DbfHandler>(tablePath(), false, true);
    } catch (const EDbfEncryptionError&) {
        // A scrambled table: the seed tables use this password.
    } catch (const KorbalError&) {
        return nullptr;
    }
    try {
        return std::make_unique<DbfHandler>(tablePath(), false, true, Password);
    } catch (const KorbalError&) {
        return nullptr;
    }
}

void readHeaderInfo(DbfHandler& t, std::uint64_t& sink)
{
    sink += t.FileVers() + std::uint64_t(t.NumRecs()) + std::uint64_t(t.HeadLen()) + std::uint64_t(t.RecLen());
    sink += std::uint64_t(t.HeaderDate()) + t.HeaderChangeStamp() + t.HeaderUser() + (t.IsEncrypted() ? 1u : 0u);
    const DbfFlaws& flaws = t.Flaws();
    sink += flaws.missingTerminator + flaws.extraHeaderBytes + flaws.recordLengthPadded + flaws.badHeaderDate
          + flaws.zeroLanguage;
    for (int f = 0; f <= t.NumFields() + 1; ++f) // one out of range on each side
        sink += t.FieldName(f).size() + std::uint64_t(t.FieldType(f)) + std::uint64_t(t.FieldLength(f))
              + std::uint64_t(t.FieldDecimals(f)) + std::uint64_t(t.FieldOffset(f));
    expectedErrorsOnly([&] { sink += t.MemoFileName().size(); });
}

void readFields(DbfHandler& t, long& budget, std::uint64_t& sink)
{
    for (int f = 1; f <= t.NumFields() && budget > 0; ++f, --budget) {
        expectedErrorsOnly([&] { sink += t.StringGetN(f).size(); });
        expectedErrorsOnly([&] { sink += std::uint64_t(t.NumberGetN(f) != 0); });
        expectedErrorsOnly([&] { sink += std::uint64_t(t.DateGetN(f)); });
        expectedErrorsOnly([&] { sink += t.LogicGetN(f); });
        sink += t.FieldBytesN(f).size();
    }
}

// The same accessors by name, which go through the name lookup and the type
// checks; once per field on the current record.
void readFieldsByName(DbfHandler& t, std::uint64_t& sink)
{
    for (int f = 1; f <= t.NumFields() && f <= 256; ++f) {
        const std::string name = t.FieldName(f);
        expectedErrorsOnly([&] { sink += t.StringGet(name).size(); });
        expectedErrorsOnly([&] { sink += std::uint64_t(t.NumberGet(name) != 0); });
        expectedErrorsOnly([&] { sink += std::uint64_t(t.DateGet(name)); });
        expectedErrorsOnly([&] { sink += t.LogicGet(name); });
    }
}

void run(const std::uint8_t* data, std::size_t size)
{
    writeInput(data, size);
    static const bool verbose = std::getenv("KORBAL_FUZZ_VERBOSE") != nullptr;
    std::unique_ptr<DbfHandler> table = openTable();
    if (!table) {
        if (verbose)
            std::fprintf(stderr, "fuzz: not opened\n");
        return;
    }
    DbfHandler& t = *table;
    std::uint64_t sink = 0;
    readHeaderInfo(t, sink);

    // Deleted records hidden for half the inputs, so that the walk skips.
    const bool hideDeleted = (size & 1) != 0;
    t.SetUseDeletedRec(!hideDeleted);
    const auto recLen = std::size_t(t.RecLen());
    long budget = FieldBudget;

    // 1. The walk through the read cache, every field of every record.
    std::vector<std::int32_t> walked;
    std::vector<std::uint8_t> walkedBytes;
    bool walkCompleted = false;
    expectedErrorsOnly([&] {
        t.SetReadCache(true);
        std::int32_t previous = 0;
        for (t.GetRec(recno::Top); !t.File_EOF() && !t.File_TOF() && walked.size() < std::size_t(MaxRecords);
             t.GetRec(recno::Next)) {
            if (t.RecNumber() <= previous)
                fault("the walk went backwards or stood still", t.RecNumber());
            if (hideDeleted && t.IsDeletedFlag())
                fault("the walk stopped on a deleted record while they are hidden", t.RecNumber());
            previous = t.RecNumber();
            walked.push_back(previous);
            walkedBytes.insert(walkedBytes.end(), t.CurRecord(), t.CurRecord() + recLen);
            readFields(t, budget, sink);
            if (walked.size() == 1)
                readFieldsByName(t, sink);
        }
        walkCompleted = t.File_EOF();
    });

    // 2. Each record again by number, without the cache: the same bytes, and
    //    the walk visited exactly the visible records.
    t.SetReadCache(false);
    const std::int32_t numRecs = t.NumRecs();
    std::size_t w = 0;
    bool readByNumber = true;
    for (std::int32_t n = 1; n <= numRecs && n <= MaxRecords && readByNumber; ++n) {
        try {
            t.GetRec(n);
        } catch (const KorbalError&) {
            readByNumber = false;
            break;
        }
        if (t.RecNumber() != n || t.File_EOF())
            fault("GetRec(n) did not stand on record n", n);
        if (hideDeleted && t.IsDeletedFlag())
            continue;
        if (w < walked.size()) {
            if (walked[w] != n)
                fault("the walk skipped a visible record", n);
            if (std::memcmp(walkedBytes.data() + w * recLen, t.CurRecord(), recLen) != 0)
                fault("the cached read differs from the direct read", n);
        } else if (walkCompleted) {
            fault("the walk ended before a visible record", n);
        }
        ++w;
    }
    if (readByNumber && walkCompleted && numRecs <= MaxRecords && w != walked.size())
        fault("the walk visited records beyond the visible ones", numRecs);

    // 3. Around the end of the table: the last record (which the file may
    //    not hold), one past it is the end, two past it is not a record (an
    //    empty table answers every number with the end, as it may have grown
    //    meanwhile).
    if (numRecs > 0 && numRecs < 0x7FFFFFFE) {
        expectedErrorsOnly([&] {
            t.GetRec(numRecs);
            if (t.RecNumber() != numRecs || t.File_EOF())
                fault("GetRec(n) did not stand on the last record", numRecs);
        });
        expectedErrorsOnly([&] {
            t.GetRec(numRecs + 1);
            if (!t.File_EOF())
                fault("the record after the last is not the end of the table", numRecs + 1);
        });
        bool refused = false;
        try {
            t.GetRec(numRecs + 2);
        } catch (const KorbalError&) {
            refused = true;
        }
        if (!refused)
            fault("a record two past the end was read", numRecs + 2);
    }

    // 4. The other moves, bounded; fields read wherever they land.
    expectedErrorsOnly([&] {
        t.GetRec(recno::Bottom);
        for (int i = 0; i < 64 && !t.File_TOF() && !t.File_EOF(); ++i) {
            readFields(t, budget, sink);
            t.GetRec(recno::Previous);
        }
    });
    expectedErrorsOnly([&] { t.GetRec(recno::Current); });
    expectedErrorsOnly([&] {
        t.GetRec(0);
        readFields(t, budget, sink);
    });
    expectedErrorsOnly([&] {
        t.GetRec(recno::Top);
        t.Skip(3);
        t.Skip(-2);
    });
    expectedErrorsOnly([&] { t.GetRec(-7); });
    Sink = sink;
    if (verbose)
        std::fprintf(stderr, "fuzz: version %02x, %s, %d records of %d bytes, %d fields, walk %s %zu records\n",
                     t.FileVers(), t.IsEncrypted() ? "scrambled" : "plain", numRecs, t.RecLen(), t.NumFields(),
                     walkCompleted ? "completed after" : "stopped after", walked.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    run(data, size);
    return 0;
}
