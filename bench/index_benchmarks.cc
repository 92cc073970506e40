#include "index_benchmarks.h"

#include "subscriber_table.h"

#include "timing.h"

#include "storage/codepage.h"
#include "storage/dbf_handler.h"
#include "storage/index_file.h"
#include "storage/index_key.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string_view>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>

namespace fs = std::filesystem;

namespace korbal::bench {
namespace {

std::string_view trimmedRight(std::string_view s)
{
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

// Whether `file` exists and was written after `than`.
bool newerThan(const std::string& file, const std::string& than)
{
    std::error_code ec;
    const auto a = fs::last_write_time(file, ec);
    if (ec)
        return false;
    const auto b = fs::last_write_time(than, ec);
    return !ec && a >= b;
}

std::string inFolder(const std::string& folder, std::string_view name)
{
    return (fs::path(folder) / name).string();
}

// Keys of every record in physical order with their record numbers, sorted
// by key then record number: what an index holds, the cheapest way the
// standard library gets there.
struct SortedKeys {
    std::vector<std::pair<std::string, std::uint32_t>> text;
    std::vector<std::pair<double, std::uint32_t>> number;

    std::vector<std::uint32_t> recnos() const
    {
        std::vector<std::uint32_t> out;
        out.reserve(text.size() + number.size());
        for (const auto& k : text)
            out.push_back(k.second);
        for (const auto& k : number)
            out.push_back(k.second);
        return out;
    }
};

SortedKeys readAndSortKeys(const std::string& tablePath, const char* expression)
{
    SortedKeys out;
    DbfHandler table(tablePath, false, true);
    table.SetReadCache(true);
    const auto key = compileKey(table, expression);
    const bool text = key->type() == KeyType::Character;
    const std::int32_t total = table.NumRecs();
    if (text)
        out.text.reserve(std::size_t(total));
    else
        out.number.reserve(std::size_t(total));
    KeyValue value;
    for (std::int32_t n = 1; n <= total; ++n) {
        table.GetRec(n);
        key->evaluate(value);
        if (text)
            out.text.emplace_back(value.text, std::uint32_t(n));
        else
            out.number.emplace_back(value.number, std::uint32_t(n));
    }
    std::sort(out.text.begin(), out.text.end());
    std::sort(out.number.begin(), out.number.end());
    return out;
}

// Record numbers of an index file in key order.
std::vector<std::uint32_t> indexOrder(const std::string& tablePath, const std::string& indexPath)
{
    DbfHandler table(tablePath, false, true);
    table.OpenIndex(indexPath);
    std::vector<std::uint32_t> out;
    out.reserve(std::size_t(table.NumRecs()));
    table.IndexSlot(1)->Tag().forEachEntry([&](const std::uint8_t*, std::uint32_t recno) { out.push_back(recno); });
    return out;
}

void writeLines(const std::string& path, const std::vector<std::string>& lines)
{
    const std::string part = path + ".tmp";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        for (const std::string& line : lines)
            out << line << '\n';
        if (!out)
            throw std::runtime_error("bench: cannot write " + part);
    }
    fs::rename(part, path);
}

std::vector<std::string> readLines(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(std::move(line));
    return lines;
}

// Benchmarks verified once in this process (the checks are slow).
bool firstTime(const std::string& what)
{
    static std::set<std::string> done;
    return done.insert(what).second;
}

} // namespace

const std::vector<IndexedKey>& indexedKeys()
{
    static const std::vector<IndexedKey> keys = {
        {"name", "NOM", "NOM.NDX"},
        {"number", "NOABO", "NOABO.NDX"},
        {"postcode_street", "ADR07+LEFT(ADR02,5)", "CPRUE.NDX"},
    };
    return keys;
}

std::string indexFolder(const std::string& tablePath)
{
    const fs::path table(tablePath);
    const fs::path folder = table.parent_path() / (table.stem().string() + "_IDX");
    fs::create_directories(folder);
    return folder.string();
}

SeekFiles prepareSeekFiles(const std::string& tablePath, std::int32_t count)
{
    const std::string folder = indexFolder(tablePath);
    SeekFiles files;
    files.table = tablePath;
    files.nameIndex = inFolder(folder, "NOM.NDX");
    files.keys = inFolder(folder, "SEEK_KEYS_" + std::to_string(count) + ".txt");
    files.expected = inFolder(folder, "SEEK_FOUND_" + std::to_string(count) + ".txt");

    if (!newerThan(files.nameIndex, tablePath)) {
        // Built under another name and renamed, so that an interrupted
        // build leaves nothing that looks complete.
        const std::string part = inFolder(folder, "NOM_PART.NDX");
        {
            DbfHandler table(tablePath, false, true);
            table.IndexTo(part, "NOM");
        }
        fs::rename(part, files.nameIndex);
    }
    if (newerThan(files.keys, tablePath) && newerThan(files.expected, tablePath))
        return files;

    DbfHandler table(tablePath, false, true);
    const int nameField = table.FieldNumber("NOM");
    const std::int32_t total = table.NumRecs();
    if (nameField == 0 || total == 0)
        throw std::runtime_error("bench: the table has no NOM field or no record");
    // Names of random records: frequent names come up often, as they do
    // when operators look subscribers up.
    std::mt19937_64 random(20240611);
    std::vector<std::string> keys;
    keys.reserve(std::size_t(count));
    for (std::int32_t i = 0; i < count; ++i) {
        table.GetRec(std::int32_t(random() % std::uint64_t(total)) + 1);
        keys.emplace_back(trimmedRight(table.FieldBytesN(nameField)));
    }
    // An exact seek finds the first entry of the name: the lowest record
    // number, equal keys being kept in record order.
    std::unordered_map<std::string, std::uint32_t> first;
    for (const std::string& k : keys)
        first.emplace(k, 0);
    table.SetReadCache(true);
    for (std::int32_t n = 1; n <= total; ++n) {
        table.GetRec(n);
        const auto it = first.find(std::string(trimmedRight(table.FieldBytesN(nameField))));
        if (it != first.end() && it->second == 0)
            it->second = std::uint32_t(n);
    }
    const CodePage& page = CodePage::get();
    std::vector<std::string> utf8, found;
    for (const std::string& k : keys) {
        utf8.push_back(page.toUtf8(k));
        found.push_back(std::to_string(first.at(k)));
    }
    writeLines(files.keys, utf8);
    writeLines(files.expected, found);
    return files;
}

void indexBuild(benchmark::State& state, const std::string& tablePath, IndexedKey key)
{
    const std::string target = inFolder(indexFolder(tablePath), std::string("BUILD_") + key.fileName);
    for (auto _ : state) {
        std::error_code ec;
        fs::remove(target, ec);
        const auto start = Clock::now();
        {
            DbfHandler table(tablePath, false, true);
            table.IndexTo(target, key.expression);
        }
        state.SetIterationTime(secondsSince(start));
    }
    // The built index must hold every record in (key, record number) order.
    if (firstTime(std::string("build ") + key.label)
        && indexOrder(tablePath, target) != readAndSortKeys(tablePath, key.expression).recnos())
        state.SkipWithError("the built index is not in the order of the sorted keys");
    std::error_code ec;
    fs::remove(target, ec);
}

void readAndSort(benchmark::State& state, const std::string& tablePath, IndexedKey key)
{
    std::size_t entries = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const SortedKeys keys = readAndSortKeys(tablePath, key.expression);
        state.SetIterationTime(secondsSince(start));
        entries = keys.text.size() + keys.number.size();
        benchmark::DoNotOptimize(entries);
    }
    state.counters["keys"] = double(entries);
}

void seekKeys(benchmark::State& state, const SeekFiles& files, bool handlerFind)
{
    const CodePage& page = CodePage::get();
    std::vector<std::string> keys = readLines(files.keys);
    for (std::string& k : keys)
        k = page.fromUtf8(k);
    std::vector<std::uint32_t> expected;
    for (const std::string& line : readLines(files.expected))
        expected.push_back(std::uint32_t(std::stoul(line)));
    if (keys.empty() || keys.size() != expected.size()) {
        state.SkipWithError("the seek keys and their records do not match");
        return;
    }
    std::vector<std::uint32_t> found(keys.size());
    for (auto _ : state) {
        const auto start = Clock::now();
        {
            DbfHandler table(files.table, false, true);
            table.OpenIndex(files.nameIndex);
            if (handlerFind) {
                table.SetTagTo("NOM");
                for (std::size_t i = 0; i < keys.size(); ++i)
                    found[i] = table.Find(keys[i], true, false) ? std::uint32_t(table.RecNumber()) : 0;
            } else {
                IndexTag& tag = table.IndexSlot(1)->Tag();
                for (std::size_t i = 0; i < keys.size(); ++i)
                    found[i] = tag.KeyFind(keys[i], true);
            }
        }
        state.SetIterationTime(secondsSince(start));
        const auto bad = std::mismatch(found.begin(), found.end(), expected.begin());
        if (bad.first != found.end()) {
            const std::size_t i = std::size_t(bad.first - found.begin());
            state.SkipWithError(("seek of '" + page.toUtf8(keys[i]) + "' found record " + std::to_string(found[i])
                                 + ", expected " + std::to_string(expected[i]))
                                    .c_str());
            break;
        }
    }
    state.SetItemsProcessed(std::int64_t(keys.size()) * state.iterations());
}

void appendIndexed(benchmark::State& state, const std::string& tablePath, std::int32_t count, bool nameOrder)
{
    const std::string folder = indexFolder(tablePath);
    const std::string copy = inFolder(folder, "APPEND.DBF");
    std::vector<std::string> indexes;
    std::string list;
    for (const IndexedKey& key : indexedKeys()) {
        indexes.push_back(inFolder(folder, std::string("A_") + key.fileName));
        list += (list.empty() ? "" : ",") + indexes.back();
    }
    std::int32_t base = 0;
    {
        DbfHandler table(tablePath, false, true);
        base = table.NumRecs();
    }
    // New subscribers: the records the generator would put after the last.
    const auto recLen = std::size_t(subscriberRecordLength());
    std::vector<std::uint8_t> stored(std::size_t(count) * recLen);
    for (std::int32_t i = 0; i < count; ++i)
        fillSubscriber(std::uint64_t(base + i), stored.data() + std::size_t(i) * recLen);

    for (auto _ : state) {
        // A fresh copy with fresh indexes, written out to the disk so that
        // their write-back does not fall into the timed part.
        fs::copy_file(tablePath, copy, fs::copy_options::overwrite_existing);
        {
            DbfHandler table(copy, false, true);
            for (std::size_t k = 0; k < indexes.size(); ++k) {
                std::error_code ec;
                fs::remove(indexes[k], ec);
                table.IndexTo(indexes[k], indexedKeys()[k].expression);
            }
        }
        ::sync();

        const auto start = Clock::now();
        {
            DbfHandler table(copy, true, true);
            table.OpenIndexList(list, nameOrder ? "A_NOM" : "");
            for (std::int32_t i = 0; i < count; ++i) {
                std::memcpy(table.CurRecord(), stored.data() + std::size_t(i) * recLen, recLen);
                table.AppendRec();
            }
        }
        state.SetIterationTime(secondsSince(start));

        DbfHandler check(copy, false, true);
        if (check.NumRecs() != base + count) {
            state.SkipWithError("the table has the wrong record count after the appends");
            break;
        }
        check.GetRec(base + count);
        if (std::memcmp(check.CurRecord(), stored.data() + std::size_t(count - 1) * recLen, recLen) != 0) {
            state.SkipWithError("the last appended record differs from the generated one");
            break;
        }
        // Once: every index holds every record, in order, with its key.
        if (firstTime(nameOrder ? "append name order" : "append")) {
            check.OpenIndexList(list);
            for (int slot = 1; slot <= check.IndexCount(); ++slot) {
                const auto faults = check.IndexSlot(slot)->Tag().Verify(3);
                if (!faults.empty()) {
                    state.SkipWithError((check.IndexSlot(slot)->ShortName() + ": " + faults.front()).c_str());
                    break;
                }
            }
        }
    }
    state.SetItemsProcessed(std::int64_t(count) * state.iterations());
    state.counters["records/s"] =
        benchmark::Counter(double(count) * double(state.iterations()), benchmark::Counter::kIsRate);
    std::error_code ec;
    fs::remove(copy, ec);
    for (const std::string& index : indexes)
        fs::remove(index, ec);
}

void indexOrderScan(benchmark::State& state, const SeekFiles& files, std::int32_t records, bool mapped)
{
    for (auto _ : state) {
        const auto start = Clock::now();
        std::int64_t seen = 0;
        std::uint64_t sum = 0;
        {
            DbfHandler table(files.table, false, true);
            table.OpenIndex(files.nameIndex);
            table.SetTagTo("NOM");
            table.SetMappedReads(mapped);
            for (table.GetRec(recno::Top); !table.File_EOF(); table.GetRec(recno::Next)) {
                sum += table.CurRecord()[1];
                ++seen;
            }
        }
        state.SetIterationTime(secondsSince(start));
        benchmark::DoNotOptimize(sum);
        if (seen != records) {
            state.SkipWithError(("read " + std::to_string(seen) + " records in index order, expected "
                                 + std::to_string(records))
                                    .c_str());
            break;
        }
    }
    // Once: the records came in name order, equal names in record order.
    if (firstTime("index order")) {
        DbfHandler table(files.table, false, true);
        table.OpenIndex(files.nameIndex);
        table.SetTagTo("NOM");
        const int nameField = table.FieldNumber("NOM");
        std::string previous;
        std::int32_t previousRecno = 0;
        for (table.GetRec(recno::Top); !table.File_EOF(); table.GetRec(recno::Next)) {
            const std::string name(table.FieldBytesN(nameField));
            const int c = name.compare(previous);
            if (previousRecno != 0 && (c < 0 || (c == 0 && table.RecNumber() < previousRecno))) {
                state.SkipWithError(("record " + std::to_string(table.RecNumber()) + " is out of name order").c_str());
                break;
            }
            previous = name;
            previousRecno = table.RecNumber();
        }
    }
}

void rawIndexOrder(benchmark::State& state, const SeekFiles& files, bool mapped)
{
    static const std::vector<std::uint32_t> order = indexOrder(files.table, files.nameIndex);
    std::int64_t headLen = 0, recLen = 0;
    {
        DbfHandler table(files.table, false, true);
        headLen = table.HeadLen();
        recLen = table.RecLen();
    }
    std::vector<std::uint8_t> record(static_cast<std::size_t>(recLen));
    for (auto _ : state) {
        const auto start = Clock::now();
        const int fd = ::open(files.table.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            state.SkipWithError("open failed");
            break;
        }
        std::uint64_t sum = 0;
        std::int64_t read = 0;
        if (mapped) {
            const auto size = std::size_t(fs::file_size(files.table));
            void* base = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
            if (base == MAP_FAILED) {
                ::close(fd);
                state.SkipWithError("mmap failed");
                break;
            }
            const auto* bytes = static_cast<const std::uint8_t*>(base);
            for (const std::uint32_t r : order) {
                std::memcpy(record.data(), bytes + headLen + std::int64_t(r - 1) * recLen, record.size());
                sum += record[1];
                ++read;
            }
            ::munmap(base, size);
        } else {
            for (const std::uint32_t r : order) {
                if (::pread(fd, record.data(), record.size(), off_t(headLen + std::int64_t(r - 1) * recLen)) != recLen)
                    break;
                sum += record[1];
                ++read;
            }
        }
        ::close(fd);
        state.SetIterationTime(secondsSince(start));
        benchmark::DoNotOptimize(sum);
        if (read != std::int64_t(order.size())) {
            state.SkipWithError("short read");
            break;
        }
    }
}

} // namespace korbal::bench
