// Opens arbitrary bytes as the index file of a known table (ndx_table.h) and
// does with it what the program does: moves in its order both ways, inside
// a range too, searches, checks it, follows the current record, and keeps
// it up to date through updates, a deletion and appends, and rebuilds it.
//
// KorbalError is the engine's way of refusing a damaged file and is
// expected; any other exception, a crash, a sanitizer report, a hang or a
// walk longer than the file could hold is a fault. So are answers that
// disagree on a readable tree: a walk from the top that is not the walk
// from the bottom reversed. On a sound index (the engine's own check finds
// nothing beyond records left out of it, and the keys are in the order the
// searches rely on) a key the walk met must be found, and after the
// writes the index must still be sound and hold the records written. After
// a rebuild any index must be sound and hold every record.

#include "fuzz_files.h"
#include "ndx_table.h"

#include "storage/dbf_date.h"
#include "storage/dbf_handler.h"
#include "storage/errors.h"
#include "storage/index_file.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace korbal;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t BlockSize = PageFormat::BlockSize;
// The most entries a block can hold (1-byte keys), for the longest walk a
// file of that size allows.
constexpr std::size_t MostEntriesPerBlock = (BlockSize - PageFormat::EntryStart) / (1 + PageFormat::EntryHeader);
constexpr std::size_t VerifyLimit = 100000;

// Files may not grow past this: an engine writing without end fails a
// write instead of filling the disk, and the failure is a fault.
constexpr rlim_t FileSizeLimit = rlim_t(64) << 20;

[[noreturn]] void fault(const std::string& what)
{
    std::fprintf(stderr, "fuzz: %s\n", what.c_str());
    std::abort();
}

// An engine error is the expected refusal of a damaged file, except for a
// failed write: the disk is fine, so the engine went past the size limit.
void refused(const KorbalError& e)
{
    if (std::string_view(e.what()).find(" in Write of file ") != std::string_view::npos)
        fault(std::string("a file grew past the size limit: ") + e.what());
}

void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    fuzz::writeInputFile(path, data, size);
}

Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Files {
    std::string folder;
    std::string table;
    std::string index;
    Bytes pristine; // the table as made, put back after each run that wrote
    bool tableWritten = false;
};

Files& files()
{
    static Files f = [] {
        Files made;
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/korbal-ndxfuzz-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        made.folder = pattern;
        const rlimit limit{FileSizeLimit, FileSizeLimit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            std::perror("setrlimit");
            std::abort();
        }
        std::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead
        made.table = made.folder + "/FUZZ.DBF";
        made.index = made.folder + "/FUZZ.NDX";
        fuzz::writeNdxTable(made.table);
        made.pristine = readFile(made.table);
        return made;
    }();
    static const bool cleanup = [] {
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(files().folder, ec);
        });
        return true;
    }();
    (void)cleanup;
    return f;
}

std::uint32_t u32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16)
         | (std::uint32_t(p[3]) << 24);
}

struct TreeShape {
    bool readable = true; // every page decodes, each block is reached once
    bool inOrder = true;
    bool emptyEndLeaf = false; // the first or the last leaf is empty, not the whole tree
    bool nanKey = false;       // a numeric key is NaN
    bool leafChildSet = false; // a leaf entry other than the first names a child block
    std::vector<std::int32_t> leafEnds; // the record of the last entry of each leaf
};

// Reads the tree from the file's bytes the way the pages are laid out.
// In order means in the order the searches rely on: the keys of the leaves,
// read left to right, never go down (NaN is no number), and a separator
// (every entry of a node but its last) is not below any key under it. A
// separator above the keys that follow it does no harm: a search that
// finds nothing in the leaf it went down to walks on.
//
// The engine's own check says the same except for a subtree ending with an
// empty leaf, where it does not look at the keys before that leaf.
TreeShape treeShape(const Bytes& file, const PageFormat& format)
{
    TreeShape shape;
    if (file.size() < BlockSize) {
        shape.readable = false;
        return shape;
    }
    const std::size_t blocks = file.size() / BlockSize;
    std::vector<bool> seen(blocks, false);
    const std::uint8_t* last = nullptr; // the last leaf key read
    std::size_t keys = 0;               // leaf keys read so far
    int firstLeafEntries = -1;
    int lastLeafEntries = -1;
    auto notBelow = [&](const std::uint8_t* key, const std::uint8_t* than) {
        if (format.keyType == KeyType::Character)
            return std::memcmp(than, key, std::size_t(format.keyLength)) <= 0;
        double a, b;
        std::memcpy(&a, than, sizeof a);
        std::memcpy(&b, key, sizeof b);
        shape.nanKey = shape.nanKey || std::isnan(b);
        return !std::isnan(b) && a <= b;
    };
    std::function<void(std::uint32_t, int)> visit = [&](std::uint32_t block, int depth) {
        if (block == 0 || block >= blocks || seen[block] || depth >= IndexTag::MaxDepth) {
            shape.readable = false;
            return;
        }
        seen[block] = true;
        const std::uint8_t* page = file.data() + std::size_t(block) * BlockSize;
        const int count = page[0] | (page[1] << 8);
        const bool leaf = u32(page + PageFormat::EntryStart) == 0;
        const int entries = leaf ? count : count + 1;
        if (count > format.maxKeys || entries > format.capacity()) {
            shape.readable = false;
            return;
        }
        if (leaf) {
            if (firstLeafEntries < 0)
                firstLeafEntries = entries;
            lastLeafEntries = entries;
            if (entries > 0)
                shape.leafEnds.push_back(std::int32_t(u32(page + PageFormat::EntryStart
                                                          + std::size_t(entries - 1) * std::size_t(format.entryLength)
                                                          + 4)));
        }
        for (int i = 0; i < entries && shape.readable; ++i) {
            const std::uint8_t* entry = page + PageFormat::EntryStart + std::size_t(i) * std::size_t(format.entryLength);
            const std::uint8_t* key = entry + PageFormat::EntryHeader;
            if (leaf) {
                shape.leafChildSet = shape.leafChildSet || u32(entry) != 0;
                shape.inOrder = shape.inOrder && notBelow(key, last ? last : key);
                last = key;
                ++keys;
                continue;
            }
            const std::size_t keysBefore = keys;
            visit(u32(entry), depth + 1);
            if (i < entries - 1 && keys > keysBefore)
                shape.inOrder = shape.inOrder && notBelow(key, last);
        }
    };
    visit(u32(file.data()), 0);
    shape.inOrder = shape.inOrder && shape.readable;
    shape.emptyEndLeaf = keys > 0 && (firstLeafEntries == 0 || lastLeafEntries == 0);
    return shape;
}

bool isMissingEntry(const std::string& verifyFault)
{
    return verifyFault.starts_with("record ") && verifyFault.ends_with(" has no entry");
}

// Faults of the keys that leave the tree walkable: its pages decode, each
// block is reached once and every entry names a record of the table.
bool leavesTreeWalkable(const std::string& verifyFault)
{
    static constexpr std::string_view harmless[] = {" has no entry", " is out of order", " has more than one entry",
                                                    " does not hold the key of its record",
                                                    " is below the keys under it",
                                                    " is not at the depth of the other leaves"};
    return std::any_of(std::begin(harmless), std::end(harmless),
                       [&](std::string_view h) { return verifyFault.ends_with(h); });
}

// The engine's check, with the records it finds left out of the index set
// aside (the small seeds hold only some records). Empty: nothing else wrong.
std::vector<std::string> verifyFaults(IndexTag& tag, std::vector<std::int32_t>* missing = nullptr)
{
    std::vector<std::string> faults;
    for (std::string& f : tag.Verify(VerifyLimit)) {
        if (!isMissingEntry(f)) {
            faults.push_back(std::move(f));
        } else if (missing) {
            missing->push_back(std::atoi(f.c_str() + 7));
        }
    }
    return faults;
}

struct Soundness {
    bool walkable = false; // both walks must then agree
    bool sound = false;    // searches must find, writes must keep it sound
    std::size_t faults = 0;
    std::vector<std::int32_t> leafEnds;
};

// How far a damaged tree can be trusted: walkable when its faults leave
// both walks meaningful, sound when the check finds nothing and the keys
// are in the order searches rely on.
Soundness checkIndex(IndexTag& tag, const Bytes& file)
{
    Soundness s;
    try {
        const std::vector<std::string> faults = verifyFaults(tag);
        const TreeShape shape = treeShape(file, tag.format());
        s.faults = faults.size();
        s.walkable = std::all_of(faults.begin(), faults.end(), leavesTreeWalkable);
        s.sound = faults.empty() && shape.inOrder;
        s.leafEnds = shape.leafEnds;
    } catch (const KorbalError&) {
    }
    return s;
}

struct Walk {
    std::vector<std::int32_t> records;
    bool completed = false;
};

Walk walk(DbfHandler& t, bool forward, std::size_t bound, const char* what)
{
    Walk w;
    try {
        for (t.GetRec(forward ? recno::Top : recno::Bottom); !t.File_EOF() && !t.File_TOF();
             t.GetRec(forward ? recno::Next : recno::Previous)) {
            if (w.records.size() >= bound)
                fault(std::string(what) + " goes on past " + std::to_string(bound)
                      + " records, more entries than the file can hold");
            w.records.push_back(t.RecNumber());
        }
        w.completed = true;
    } catch (const KorbalError& e) {
        refused(e);
    }
    return w;
}

void expectSameWalk(const Walk& forward, const Walk& backward, const char* what)
{
    if (!forward.completed || !backward.completed)
        return;
    if (!std::equal(forward.records.begin(), forward.records.end(), backward.records.rbegin(), backward.records.rend()))
        fault(std::string(what) + ": the walk from the top (" + std::to_string(forward.records.size())
              + " records) is not the walk from the bottom (" + std::to_string(backward.records.size())
              + " records) reversed");
}

template <typename F>
void expectedErrorsOnly(F&& f)
{
    try {
        f();
    } catch (const KorbalError& e) {
        refused(e);
    }
}

// A search text for a stored key of the tag, or false when the key has no
// text that converts back to it.
bool searchText(const IndexTag& tag, const std::vector<std::uint8_t>& key, std::string& text)
{
    if (tag.keyType() == KeyType::Character) {
        std::size_t n = key.size();
        while (n > 0 && key[n - 1] == ' ')
            --n;
        text.assign(reinterpret_cast<const char*>(key.data()), n);
        return true;
    }
    double d;
    std::memcpy(&d, key.data(), sizeof d);
    if (tag.keyType() == KeyType::Date) {
        if (d == 1e100) {
            text.clear();
            return true;
        }
        if (d != std::floor(d) || d < 1 || d > 1e8)
            return false;
        const auto ymd = dbfdate::formatYmd(std::int32_t(d));
        if (!ymd)
            return false;
        text = *ymd;
        return true;
    }
    if (!std::isfinite(d))
        return false;
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", d);
    text = buffer;
    return true;
}

// On a sound index every key the walk met is found (Find answers true only
// when it stands on a visible record of that key).
void expectKeysFound(DbfHandler& t, IndexTag& tag, const std::vector<std::int32_t>& walked)
{
    if (walked.empty())
        return;
    const std::int32_t picks[] = {walked.front(), walked[walked.size() / 2], walked.back()};
    for (const std::int32_t r : picks) {
        std::vector<std::uint8_t> key;
        std::string text;
        t.DbfTableFile::GetRec(r);
        tag.currentRecordKey(key);
        if (!searchText(tag, key, text))
            continue;
        if (!t.Find(text, true, false))
            fault("the key of record " + std::to_string(r) + " (\"" + text + "\") is not found on a sound index");
    }
}

const std::vector<std::string>& searchKeys(KeyType type)
{
    static const std::vector<std::string> character = {"DUPONT", "DU", "", "DUPONT         X", "MARTIN ",
                                                       "ZZZZZZZZZZZZZZZZ", "\x01", "\xff"};
    static const std::vector<std::string> numeric = {"101", "0", "-5", "102.5", "999999999", "1e300", "-1e300", "x"};
    static const std::vector<std::string> date = {"20240131", "", "00000000", "19991231", "31/12/99", "99991231",
                                                  "20240230", "x"};
    return type == KeyType::Character ? character : type == KeyType::Numeric ? numeric : date;
}

// Low and high ends of a range for each key type.
std::pair<std::string, std::string> rangeEnds(KeyType type)
{
    switch (type) {
    case KeyType::Character: return {"DU", "MARTIN"};
    case KeyType::Numeric: return {"100", "130"};
    case KeyType::Date: return {"20000101", "20240229"};
    }
    return {};
}

void searches(DbfHandler& t, IndexTag& tag)
{
    for (const std::string& key : searchKeys(tag.keyType())) {
        expectedErrorsOnly([&] { t.Find(key, true, false); });
        expectedErrorsOnly([&] { t.Find(key, false, true); });
        expectedErrorsOnly([&] { t.Find(key, false, false); });
    }
    expectedErrorsOnly([&] {
        t.GetRec(recno::Top);
        t.Skip(5);
        t.Skip(-3);
        t.GetRec(recno::Current);
    });
}

void rangeWalks(DbfHandler& t, IndexTag& tag, std::size_t bound, std::size_t variant, bool sound)
{
    const auto [low, high] = rangeEnds(tag.keyType());
    KeyRange range;
    range.low = tag.toSearchKey(low);
    range.high = tag.toSearchKey(high);
    range.partial = (variant & 1) != 0;
    range.lowInclusive = (variant & 2) == 0;
    range.highInclusive = (variant & 4) == 0;
    tag.SetRange(range);
    const Walk forward = walk(t, true, bound, "the walk of a range");
    const Walk backward = walk(t, false, bound, "the walk of a range backwards");
    if (sound)
        expectSameWalk(forward, backward, "a range");
    tag.ClearRange();
}

// Follows the current record, as reading by number does.
void keySyncs(DbfHandler& t, IndexTag& tag)
{
    const std::int32_t records[] = {1, 6, fuzz::NdxAwkwardRecords + 1, t.NumRecs()};
    for (const std::int32_t r : records)
        expectedErrorsOnly([&] { t.GetRec(r); });
    expectedErrorsOnly([&] {
        t.DbfTableFile::GetRec(3);
        tag.KeySync(3);
        tag.KeyRead(recno::Next);
        tag.KeyRead(recno::Previous);
        tag.KeyRead(recno::Current);
    });
}

// An update that changes the key, one of a record the small indexes leave
// out, a deletion (no key change), appends of a repeated, a blank, the
// greatest and the smallest key, and updates that take the last key out of
// the first and of the last leaf (`leafEnds`: their records). Returns the
// records written, or nothing when a step was refused.
std::vector<std::int32_t> writes(DbfHandler& t, std::size_t appends, const std::vector<std::int32_t>& leafEnds)
{
    std::vector<std::int32_t> written;
    t.GetRec(3);
    t.StringPut("NOM", "DUPONTEL");
    t.PutRec(3);
    written.push_back(3);

    t.GetRec(fuzz::NdxAwkwardRecords + 1);
    t.StringPut("NOM", "AARDVARK");
    t.StringPut("NOABO", "7");
    t.PutRec(fuzz::NdxAwkwardRecords + 1);
    written.push_back(fuzz::NdxAwkwardRecords + 1);

    t.GetRec(5);
    t.DeleteRec();

    struct Row {
        const char* nom;
        const char* noabo;
        const char* ne;
    };
    static constexpr Row rows[] = {
        {"DUPONT", "101", "20240131"}, {"", "0", ""},         {"ZZZZZZZZZZZZZZZ", "999999999", "99991231"},
        {"A", "-5", "00010101"},       {"DUPONT", "101", ""}, {"MARTIN", "102", "20240229"},
        {"DUPONT", "103", "19991231"}, {"DUPONTEL", "1", "20000101"},
    };
    for (std::size_t i = 0; i < appends; ++i) {
        const Row& row = rows[i % std::size(rows)];
        t.Blank();
        t.StringPut("NOM", row.nom);
        t.StringPut("NOABO", row.noabo);
        t.StringPut("NE", row.ne);
        t.AppendRec();
        written.push_back(t.RecNumber());
    }
    if (leafEnds.empty())
        return written;
    for (const std::int32_t r : {leafEnds.front(), leafEnds.back()}) {
        if (r < 1 || r > t.NumRecs() || std::find(written.begin(), written.end(), r) != written.end())
            continue;
        t.GetRec(r);
        t.StringPut("NOM", "AARDVARK");
        t.StringPut("NOABO", "-7");
        t.StringPut("NE", "19800101");
        t.PutRec(r);
        written.push_back(r);
    }
    return written;
}

// The index is sound: the engine's check finds nothing but records left
// out, none of `mustHave` among them (no record at all when null; a unique
// index leaves out the records of a key but the first), the keys are in
// order, and both walks (bound > 0) complete and agree.
void expectSound(DbfHandler& t, IndexTag& tag, const std::string& indexFile, const std::string& when,
                 const std::vector<std::int32_t>* mustHave, std::size_t bound)
{
    std::vector<std::int32_t> missing;
    std::vector<std::string> faults;
    try {
        faults = verifyFaults(tag, &missing);
    } catch (const KorbalError& e) {
        fault("the check of the index " + when + " failed: " + e.what());
    }
    if (!faults.empty())
        fault("the index has faults " + when + ", the first: " + faults.front());
    if (!tag.UniqueKey())
        for (const std::int32_t r : missing)
            if (!mustHave || std::find(mustHave->begin(), mustHave->end(), r) != mustHave->end())
                fault("record " + std::to_string(r) + " has no entry " + when);
    const TreeShape shape = treeShape(readFile(indexFile), tag.format());
    if (!shape.inOrder && !shape.nanKey)
        fault("the keys are out of order " + when);
    if (bound == 0)
        return;
    const Walk forward = walk(t, true, bound, "the walk from the top");
    const Walk backward = walk(t, false, bound, "the walk from the bottom");
    if (!forward.completed || !backward.completed)
        fault("the index cannot be walked " + when);
    expectSameWalk(forward, backward, when.c_str());
}

void run(const std::uint8_t* data, std::size_t size)
{
    Files& f = files();
    if (f.tableWritten) {
        writeFile(f.table, f.pristine.data(), f.pristine.size());
        f.tableWritten = false;
    }
    writeFile(f.index, data, size);
    static const bool verbose = std::getenv("KORBAL_FUZZ_VERBOSE") != nullptr;

    // Held exclusively: a rebuild needs the table and its index to itself.
    DbfHandler t(f.table, true, false);
    // Deleted records hidden for half the inputs, so that the walks skip.
    t.SetUseDeletedRec((size & 1) == 0);
    try {
        t.OpenIndex(f.index);
    } catch (const KorbalError& e) {
        if (verbose)
            std::fprintf(stderr, "fuzz: not opened: %s\n", e.what());
        return;
    }
    expectedErrorsOnly([&] { t.SetTagTo("FUZZ"); });
    if (!t.IndexMaster())
        fault("the index file opened but its tag is not the controlling index");
    IndexTag& tag = *t.IndexMaster();

    const Soundness before = checkIndex(tag, Bytes(data, data + size));
    const bool sound = before.sound;
    const std::size_t bound = std::max<std::size_t>(10000, (size / BlockSize + 1) * MostEntriesPerBlock);
    const Walk forward = walk(t, true, bound, "the walk from the top");
    const Walk backward = walk(t, false, bound, "the walk from the bottom");
    if (before.walkable)
        expectSameWalk(forward, backward, "the whole index");
    if (sound)
        expectedErrorsOnly([&] { expectKeysFound(t, tag, forward.records); });

    searches(t, tag);
    expectedErrorsOnly([&] { rangeWalks(t, tag, bound, size / BlockSize, sound); });
    keySyncs(t, tag);

    f.tableWritten = true;
    std::vector<std::int32_t> written;
    expectedErrorsOnly([&] { written = writes(t, 3 + size % 5, before.leafEnds); });
    if (sound && !written.empty())
        expectSound(t, tag, f.index, "after the writes", &written, bound + written.size());

    // A rebuild from the table, in the layout the header gives, makes a sound
    // index of whatever the file held. It reads the whole table, so only half
    // of the inputs go through it (and no walk after it).
    const bool rebuild = (std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(data), size))
                          & 1) == 0;
    bool rebuilt = false;
    if (rebuild)
        expectedErrorsOnly([&] {
            t.ReIndex();
            rebuilt = true;
        });
    if (rebuilt)
        expectSound(t, tag, f.index, "after a rebuild", nullptr, 0);
    if (verbose)
        std::fprintf(stderr, "fuzz: %s key of %d bytes, %s, walks %s %zu / %s %zu, %zu faults, %zu records written\n",
                     tag.keyType() == KeyType::Character ? "character"
                     : tag.keyType() == KeyType::Numeric ? "numeric"
                                                          : "date",
                     tag.format().keyLength, sound ? "sound" : "unsound", forward.completed ? "completed" : "stopped",
                     forward.records.size(), backward.completed ? "completed" : "stopped", backward.records.size(),
                     before.faults, written.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        run(data, size);
    } catch (const KorbalError& e) {
        // Refused at a step no check depends on.
        refused(e);
    } catch (const std::exception& e) {
        fault(std::string("unexpected exception: ") + e.what());
    }
    return 0;
}
