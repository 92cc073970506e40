// Throughput of the table engine on a subscriber file of realistic size.
//
// Every scan, append and index benchmark is one whole pass per iteration;
// the summary printed after the runs sets the figures against their targets
// (median of the passes, with the fastest and slowest).
//
// Environment:
//   KORBAL_BENCH_DIR      folder of the generated tables (default
//                         $TMPDIR/korbal-bench); a table already there is reused
//   KORBAL_BENCH_RECORDS  records of the scanned table (default 1000000)
//   KORBAL_BENCH_APPENDS  records appended per pass (default 100000)
//   KORBAL_BENCH_SEEKS    exact seeks per pass on the name index (default 100000)
//   KORBAL_BENCH_PASSES   passes of each benchmark (default 5, some 3): 1 for a
//                         profiler run
//
// `korbal_bench --prepare-seek-files` only makes the table, its name index
// and the seek keys, prints their paths (table, index, keys, records the
// seeks must find, one a line) and exits: scripts/bench times the
// command-line tool's seeks on them.

#include "data_set_benchmarks.h"
#include "index_benchmarks.h"
#include "subscriber_table.h"
#include "timing.h"

#include "storage/codepage.h"
#include "storage/dbf_handler.h"
#include "storage/errors.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace korbal;

namespace {

using bench::envCount;

// Default number of passes for most benchmarks; a KORBAL_BENCH_PASSES above 0 replaces it and the
// per-benchmark counts of 3 alike.
constexpr int Repetitions = 5;
// Chunk size of the raw baseline read, 32 KiB, matching the "scan/raw_pread_32k" name.
constexpr std::size_t RawChunk = 32 * 1024;

// Drops trailing bytes below 0x21, meaning spaces and control characters, from the end only: "ABC
// " gives "ABC", and leading spaces are kept. An all-blank field gives an empty view.
std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && static_cast<unsigned char>(s.back()) < 0x21)
        s.remove_suffix(1);
    return s;
}

// A mismatch marks the run as failed. SummaryReporter ignores failed runs, so that benchmark then
// has no figure and its summary line is left out.
void checkCount(benchmark::State& state, std::int64_t seen, std::int64_t expected)
{
    if (seen != expected)
        state.SkipWithError(("read " + std::to_string(seen) + " records, expected " + std::to_string(expected)).c_str());
}

// The per-pass totals are multiplied by the iteration count, so the library can report items and
// bytes per second. Under `pass` there is one iteration per repetition.
void setPassCounters(benchmark::State& state, std::int64_t records, std::int64_t bytes)
{
    state.SetItemsProcessed(records * state.iterations());
    state.SetBytesProcessed(bytes * state.iterations());
}

// (a) baseline: the file read in 32 KiB chunks, nothing else.
void rawPread(benchmark::State& state, const std::string& path, std::int32_t records)
{
    // Taken once, outside the passes: every pass must read exactly this many bytes.
    const std::int64_t size = std::int64_t(fs::file_size(path));
    std::vector<std::uint8_t> buffer(RawChunk);
    for (auto _ : state) {
        // The open and the close fall inside the iteration and are timed with the reads.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            state.SkipWithError("open failed");
            break;
        }
        std::int64_t total = 0;
        std::uint64_t sum = 0;
        // The loop ends when pread returns 0 at the end of the file or -1 on error. A short read
        // total then fails the pass through checkCount. Only the first byte of each chunk goes
        // into `sum`, which DoNotOptimize keeps alive.
        for (ssize_t n; (n = ::pread(fd, buffer.data(), RawChunk, off_t(total))) > 0; total += n)
            sum += buffer[0];
        ::close(fd);
        benchmark::DoNotOptimize(sum);
        checkCount(state, total, size);
    }
    setPassCounters(state, records, size);
}

// (a) every record through the handler, as a sequential scan reads them.
void handlerScan(benchmark::State& state, const std::string& path, std::int32_t records, bool cache)
{
    for (auto _ : state) {
        // The handler is built and destroyed in every pass, so opening and closing the table count
        // in the scan time.
        DbfHandler table(path, false, true);
        table.SetReadCache(cache);
        std::int64_t seen = 0;
        std::uint64_t sum = 0;
        // Top, then Next until File_EOF. `seen` counts the records visited and must equal
        // `records`.
        for (table.GetRec(recno::Top); !table.File_EOF(); table.GetRec(recno::Next)) {
            // One byte of each record buffer is summed, so the compiler cannot drop the reads.
            sum += table.CurRecord()[1];
            ++seen;
        }
        benchmark::DoNotOptimize(sum);
        checkCount(state, seen, records);
    }
    // The byte counter uses the whole file size, header included, not records times record length.
    setPassCounters(state, records, std::int64_t(fs::file_size(path)));
}

// (b) the scan with every field turned into its typed value. `allocating`
// uses StringGetN and toUtf8, a new string per text field, instead of the
// stored bytes appended to one reused string.
void typedScan(benchmark::State& state, const std::string& path, std::int32_t records, bool allocating)
{
    const CodePage& page = CodePage::get();
    for (auto _ : state) {
        DbfHandler table(path, false, true);
        table.SetReadCache(true);
        // Field types are gathered once per pass, so the inner switch does not ask the handler for
        // the type of every field of every record.
        std::vector<char> types;
        for (int f = 1; f <= table.NumFields(); ++f)
            types.push_back(table.FieldType(f));
        std::string text;
        std::int64_t seen = 0;
        std::uint64_t textBytes = 0;
        std::int64_t dates = 0;
        double numbers = 0;
        int logicals = 0;
        for (table.GetRec(recno::Top); !table.File_EOF(); table.GetRec(recno::Next)) {
            // Field numbers start at 1, so the type of field f is at index f - 1.
            for (int f = 1; f <= int(types.size()); ++f) {
                switch (types[std::size_t(f - 1)]) {
                case 'C':
                    if (allocating) {
                        textBytes += page.toUtf8(table.StringGetN(f)).size();
                    } else {
                        // The string is cleared, not replaced. Its capacity survives across fields
                        // and records, so it reallocates only when a field is longer than any seen
                        // before.
                        text.clear();
                        page.appendUtf8(text, trimmed(table.FieldBytesN(f)));
                        textBytes += text.size();
                    }
                    break;
                // Each kind of value is summed into its own total; the DoNotOptimize calls after
                // the loop keep every conversion from being removed.
                case 'N': numbers += table.NumberGetN(f); break;
                case 'D': dates += table.DateGetN(f); break;
                case 'L': logicals += table.LogicGetN(f) ? 1 : 0; break;
                // Fields of other types are neither read nor counted.
                default: break;
                }
            }
            ++seen;
        }
        benchmark::DoNotOptimize(textBytes);
        benchmark::DoNotOptimize(numbers);
        benchmark::DoNotOptimize(dates);
        benchmark::DoNotOptimize(logicals);
        checkCount(state, seen, records);
    }
    setPassCounters(state, records, std::int64_t(fs::file_size(path)));
}

// One row as the program hands it to the table: texts already in the code
// page, numbers, a date and a flag.
struct Row {
    // Sized to NumFields + 1 in sampleRows, so index 0 is unused and each text sits at its field
    // number; `numbers` follows the same layout.
    std::vector<std::string> texts; // by field number, empty for the others
    std::vector<double> numbers;
    // Only one date and one flag are kept per row; if a table had several D or L fields, the last
    // one read would win.
    std::int32_t date = 0;
    bool active = false;
};

// Rows read back from generated records, so that the appended values are
// those of the scanned table.
std::vector<Row> sampleRows(int count)
{
    // The rows come from a table of `count` generated records, made or reused through the same
    // helper as the scanned table.
    const std::string path = bench::ensureSubscriberTable(count);
    DbfHandler table(path, false, true);
    std::vector<Row> rows;
    for (table.GetRec(recno::Top); !table.File_EOF(); table.GetRec(recno::Next)) {
        Row row;
        row.texts.resize(std::size_t(table.NumFields()) + 1);
        row.numbers.resize(std::size_t(table.NumFields()) + 1);
        for (int f = 1; f <= table.NumFields(); ++f) {
            switch (table.FieldType(f)) {
            case 'C': row.texts[std::size_t(f)] = table.StringGetN(f); break;
            case 'N': row.numbers[std::size_t(f)] = table.NumberGetN(f); break;
            case 'D': row.date = table.DateGetN(f); break;
            case 'L': row.active = table.LogicGetN(f); break;
            default: break;
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// (c) appends to a shared table without index. With `fieldPuts` each record
// is blanked and filled field by field; otherwise a stored record is copied
// into the buffer, which leaves AppendRec alone in the loop.
void append(benchmark::State& state, std::int32_t count, bool fieldPuts)
{
    // APPEND.DBF in the bench folder is recreated in every pass and removed after the last one.
    const std::string path = (fs::path(bench::benchFolder()) / "APPEND.DBF").string();
    // Appended record i takes sample row i % 64: record 100, for example, takes row 36.
    const std::vector<Row> rows = sampleRows(64);
    const auto recLen = std::size_t(bench::subscriberRecordLength());
    std::vector<std::uint8_t> stored(rows.size() * recLen);
    // The same 64 records as raw bytes from the generator, so that both modes should write
    // identical records.
    for (std::size_t i = 0; i < rows.size(); ++i)
        bench::fillSubscriber(i, stored.data() + i * recLen);

    for (auto _ : state) {
        // Removing and recreating the file are not timed.
        state.PauseTiming();
        fs::remove(path);
        DbfTableFile::Create(path, bench::subscriberFields());
        state.ResumeTiming();
        {
            // The scope closes the handler before the check. Its destruction, and so the close,
            // stays inside the timed part, and the check reads the table as written.
            DbfHandler table(path, true, true);
            const int fields = table.NumFields();
            for (std::int32_t i = 0; i < count; ++i) {
                const std::size_t k = std::size_t(i) % rows.size();
                if (fieldPuts) {
                    const Row& row = rows[k];
                    // Blank first, so fields of types the switch does not set keep blank values
                    // and not those of the previous record.
                    table.Blank();
                    for (int f = 1; f <= fields; ++f) {
                        switch (table.FieldType(f)) {
                        case 'C': table.StringPutN(f, row.texts[std::size_t(f)]); break;
                        case 'N': table.NumberPutN(f, row.numbers[std::size_t(f)]); break;
                        case 'D': table.DatePutN(f, row.date); break;
                        case 'L': table.LogicPutN(f, row.active); break;
                        default: break;
                        }
                    }
                } else {
                    // The whole record buffer is overwritten, so nothing from the previous
                    // AppendRec remains.
                    std::memcpy(table.CurRecord(), stored.data() + k * recLen, recLen);
                }
                table.AppendRec();
            }
        }
        // The check runs with timing paused and does not count in the pass.
        state.PauseTiming();
        // Both ways must leave the same records: the generated ones.
        DbfHandler check(path, false, true);
        if (check.NumRecs() != count) {
            state.SkipWithError("appended table has the wrong record count");
        } else {
            // Only the last record is compared. Its sample is (count - 1) % 64: with 100000
            // appends that is 99999 % 64 = 31.
            check.GetRec(count);
            const std::size_t k = std::size_t(count - 1) % rows.size();
            if (std::memcmp(check.CurRecord(), stored.data() + k * recLen, recLen) != 0)
                state.SkipWithError("last appended record differs from the generated one");
        }
        state.ResumeTiming();
    }
    // Items and the records/s rate are both `count` per pass; kIsRate divides the counter by the
    // measured time.
    state.SetItemsProcessed(std::int64_t(count) * state.iterations());
    state.counters["records/s"] = benchmark::Counter(double(count) * double(state.iterations()),
                                                     benchmark::Counter::kIsRate);
    fs::remove(path);
}

// (d) opening a table and reading its first record; the object is closed
// at the end of each iteration, so the figure includes the close.
void openFirst(benchmark::State& state, const std::string& path, bool readWrite)
{
    for (auto _ : state) {
        // No Iterations(1) is set for this benchmark, so the library chooses the iteration count.
        // Each iteration opens the table, reads the first record and destroys the object.
        DbfHandler table(path, readWrite, true);
        table.GetRec(recno::Top);
        benchmark::DoNotOptimize(table.CurRecord()[1]);
    }
}

// The engine must read back exactly the generated bytes; a benchmark of a
// wrong read is worthless.
bool sampleMatches(const std::string& path, std::int32_t records)
{
    DbfHandler table(path, false, true);
    std::vector<std::uint8_t> expected(static_cast<std::size_t>(bench::subscriberRecordLength()));
    // Spot-checks the first, middle and last records: with 1000000 records these are 1, 500001 and
    // 1000000. With 1 record all three are record 1, and numbers below 1 (0 records) are skipped.
    for (std::int32_t n : {std::int32_t(1), records / 2 + 1, records}) {
        if (n < 1 || n > records)
            continue;
        table.GetRec(n);
        // The generator takes a zero-based index, so record n is generated as n - 1.
        bench::fillSubscriber(std::uint64_t(n - 1), expected.data());
        if (std::memcmp(table.CurRecord(), expected.data(), expected.size()) != 0) {
            std::fprintf(stderr, "record %d of %s differs from the generated one\n", n, path.c_str());
            return false;
        }
    }
    return true;
}

// Keeps the median, fastest and slowest pass of each benchmark for the
// summary (the machine may be shared: the median resists a disturbed pass,
// the fastest shows what the code does undisturbed, the range the noise).
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    explicit SummaryReporter(OutputOptions options) : ConsoleReporter(options) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // Only aggregate rows are kept (median and the custom min and max); single repetitions
            // and failed runs are skipped.
            if (run.run_type != Run::RT_Aggregate || run.error_occurred || run.iterations <= 0)
                continue;
            // Accumulated time divided by iterations is the time of one pass under Iterations(1),
            // and the time of one open for the open benchmarks.
            const double perIteration = run.real_accumulated_time / double(run.iterations);
            if (run.aggregate_name == "median")
                m_median[run.run_name.function_name] = perIteration;
            else if (run.aggregate_name == "min")
                m_min[run.run_name.function_name] = perIteration;
            else if (run.aggregate_name == "max")
                m_max[run.run_name.function_name] = perIteration;
        }
        // The rows are still passed on, so the usual console table is printed as well.
        ConsoleReporter::ReportRuns(runs);
    }

    // The median of a benchmark, looked up by its registered name; empty when the benchmark
    // failed, was not run or was filtered out.
    std::optional<double> seconds(const std::string& name) const { return find(m_median, name); }
    std::optional<double> fastest(const std::string& name) const { return find(m_min, name); }
    std::optional<double> slowest(const std::string& name) const { return find(m_max, name); }

private:
    static std::optional<double> find(const std::map<std::string, double>& from, const std::string& name)
    {
        const auto it = from.find(name);
        if (it == from.end())
            return std::nullopt;
        return it->second;
    }

    std::map<std::string, double> m_median;
    std::map<std::string, double> m_min;
    std::map<std::string, double> m_max;
};

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

// One figure: the median pass, the fastest and slowest in brackets.
std::string figure(const SummaryReporter& r, const std::string& name, double scale, const char* unit)
{
    // 96 bytes holds the three numbers and the unit; snprintf would cut a longer text short rather
    // than overflow.
    char text[96];
    const auto median = r.seconds(name);
    const auto fastest = r.fastest(name);
    const auto slowest = r.slowest(name);
    // A missing median, minimum or maximum prints as 0.
    std::snprintf(text, sizeof text, "%9.4g %-2s (%.4g .. %.4g)", median.value_or(0) * scale, unit,
                  fastest.value_or(0) * scale, slowest.value_or(0) * scale);
    return text;
}

// Each line appears only when its benchmark produced a median; a ratio needs both of its parts.
void printSummary(const SummaryReporter& r, std::int32_t records, std::int32_t appends, std::int32_t seeks,
                  std::int64_t fileBytes)
{
    std::printf("\nSummary (median of the passes): %d records of %d bytes (%.1f MB), %d appends per pass\n",
                records, bench::subscriberRecordLength(), double(fileBytes) / 1e6, appends);
    const auto raw = r.seconds("scan/raw_pread_32k");
    const auto cached = r.seconds("scan/handler_cached");
    if (raw)
        std::printf("  (a) raw pread, 32 KiB chunks        %s  %6.0f MB/s\n",
                    figure(r, "scan/raw_pread_32k", 1, "s").c_str(), double(fileBytes) / *raw / 1e6);
    if (cached)
        std::printf("  (a) DbfHandler scan, read cache on  %s  %6.2f M records/s\n",
                    figure(r, "scan/handler_cached", 1, "s").c_str(), records / *cached / 1e6);
    if (raw && cached) {
        const auto rawFast = r.fastest("scan/raw_pread_32k");
        const auto cachedFast = r.fastest("scan/handler_cached");
        // The verdict is judged on the medians only; the ratio of the fastest passes is printed
        // for comparison. For example, 0.30 s cached against 0.12 s raw gives 2.5 x, which is
        // MISSED.
        std::printf("      ratio scan / raw pread          %9.2f x  (fastest passes %.2f x)  target <= 2 x: %s\n",
                    *cached / *raw, cachedFast.value_or(0) / rawFast.value_or(1), verdict(*cached / *raw <= 2.0));
    }
    if (const auto uncached = r.seconds("scan/handler_uncached"))
        std::printf("      scan with the read cache off    %s  %.1f x raw pread\n",
                    figure(r, "scan/handler_uncached", 1, "s").c_str(), raw ? *uncached / *raw : 0.0);
    if (const auto typed = r.seconds("scan/typed_fields"))
        std::printf("  (b) scan with typed fields          %s  target < 0.5 s: %s\n",
                    figure(r, "scan/typed_fields", 1, "s").c_str(), verdict(*typed < 0.5));
    if (r.seconds("scan/typed_fields_stringget"))
        std::printf("      same through StringGetN/toUtf8  %s\n",
                    figure(r, "scan/typed_fields_stringget", 1, "s").c_str());
    if (const auto puts = r.seconds("append/field_puts")) {
        // Appends per second from the median pass: 100000 appends in 0.8 s give 125000/s, which
        // meets the target.
        const double rate = appends / *puts;
        std::printf("  (c) append, shared, field puts      %s  %6.0f records/s  target >= 100000/s: %s\n",
                    figure(r, "append/field_puts", 1, "s").c_str(), rate, verdict(rate >= 100000));
    }
    if (const auto stored = r.seconds("append/stored_record"))
        std::printf("      AppendRec alone                 %s  %6.0f records/s\n",
                    figure(r, "append/stored_record", 1, "s").c_str(), appends / *stored);
    if (const auto open = r.seconds("open/first_record_readonly"))
        std::printf("  (d) open + first record, read-only  %s  target < 1000 us: %s\n",
                    figure(r, "open/first_record_readonly", 1e6, "us").c_str(), verdict(*open < 1e-3));
    if (r.seconds("open/first_record_readwrite"))
        std::printf("      same, opened read-write         %s\n",
                    figure(r, "open/first_record_readwrite", 1e6, "us").c_str());

    // Indexes.
    for (const bench::IndexedKey& key : bench::indexedKeys()) {
        // These names must match exactly those registered in main for the same key label, or the
        // lines are silently left out.
        const std::string build = std::string("index/build_") + key.label;
        const std::string sort = std::string("index/read_sort_") + key.label;
        const auto built = r.seconds(build);
        const auto sorted = r.seconds(sort);
        if (built)
            std::printf("  (e) IndexTo %-21s %s  target < 0.6 s: %s\n", key.expression,
                        figure(r, build, 1, "s").c_str(), verdict(*built < 0.6));
        if (sorted)
            std::printf("      read + std::sort, same keys     %s\n", figure(r, sort, 1, "s").c_str());
        if (built && sorted)
            std::printf("      ratio build / (read + sort)     %9.2f x  (fastest passes %.2f x)  target <= 2 x: %s\n",
                        *built / *sorted, r.fastest(build).value_or(0) / r.fastest(sort).value_or(1),
                        verdict(*built / *sorted <= 2.0));
    }
    if (const auto keyFind = r.seconds("index/seek_keyfind"))
        std::printf("  (f) %d exact seeks, KeyFind     %s  %6.2f us/seek  target < 0.4 s: %s\n", seeks,
                    figure(r, "index/seek_keyfind", 1, "s").c_str(), *keyFind / seeks * 1e6, verdict(*keyFind < 0.4));
    if (const auto find = r.seconds("index/seek_handler_find"))
        std::printf("      same through DbfHandler::Find   %s  %6.2f us/seek  target < 0.4 s: %s\n",
                    figure(r, "index/seek_handler_find", 1, "s").c_str(), *find / seeks * 1e6, verdict(*find < 0.4));
    if (const auto add = r.seconds("index/append_three_indexes")) {
        const double rate = appends / add.value();
        std::printf("  (g) append, shared, 3 indexes       %s  %6.0f records/s  target >= 30000/s: %s\n",
                    figure(r, "index/append_three_indexes", 1, "s").c_str(), rate, verdict(rate >= 30000));
    }
    if (const auto add = r.seconds("index/append_three_indexes_name_order"))
        std::printf("      same, name index controlling    %s  %6.0f records/s\n",
                    figure(r, "index/append_three_indexes_name_order", 1, "s").c_str(), appends / *add);
    const auto ordered = r.seconds("index/order_name");
    const auto physical = r.seconds("index/order_physical_cached");
    if (ordered)
        std::printf("  (h) all records in name order       %s  %6.2f M records/s\n",
                    figure(r, "index/order_name", 1, "s").c_str(), records / *ordered / 1e6);
    if (physical)
        std::printf("      physical order, read cache on   %s\n", figure(r, "index/order_physical_cached", 1, "s").c_str());
    if (ordered && physical)
        std::printf("      ratio name order / physical     %9.2f x  (fastest passes %.2f x)  target <= 3 x: %s\n",
                    *ordered / *physical,
                    r.fastest("index/order_name").value_or(0) / r.fastest("index/order_physical_cached").value_or(1),
                    verdict(*ordered / *physical <= 3.0));
    // The mapped scan is also compared with the physical cached scan; the line is printed only
    // when both medians exist.
    if (const auto mapped = r.seconds("index/order_name_mapped"); mapped && physical)
        std::printf("      name order, mapped reads        %s  ratio %.2f x  target <= 3 x: %s\n",
                    figure(r, "index/order_name_mapped", 1, "s").c_str(), *mapped / *physical,
                    verdict(*mapped / *physical <= 3.0));
    if (r.seconds("index/order_raw_pread"))
        std::printf("      floor: one pread per record     %s\n", figure(r, "index/order_raw_pread", 1, "s").c_str());
    if (r.seconds("index/order_raw_mmap"))
        std::printf("      floor: copies from a mapping    %s\n", figure(r, "index/order_raw_mmap", 1, "s").c_str());
}

} // namespace

int main(int argc, char** argv)
{
    // Our own option, before the library sees the arguments.
    bool prepareOnly = false;
    for (int i = 1; i < argc; ++i) {
        // The option is taken out of argv before benchmark::Initialize, which would otherwise
        // report it as unrecognized. The copy runs to argv + argc + 1 so it also moves the
        // terminating null pointer, and --i examines the argument shifted into this slot.
        if (std::string_view(argv[i]) == "--prepare-seek-files") {
            prepareOnly = true;
            std::copy(argv + i + 1, argv + argc + 1, argv + i);
            --argc;
            --i;
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    const std::int32_t records = envCount("KORBAL_BENCH_RECORDS", 1000000);
    const std::int32_t appends = envCount("KORBAL_BENCH_APPENDS", 100000);
    const std::int32_t seeks = envCount("KORBAL_BENCH_SEEKS", 100000);
    // 0 means not set: each benchmark then keeps its own repetition count.
    const std::int32_t passes = envCount("KORBAL_BENCH_PASSES", 0);
    std::string path;
    try {
        // The table is made or reused and spot-checked before anything is timed; a mismatch or an
        // exception ends the program with status 1.
        path = bench::ensureSubscriberTable(records);
        if (!sampleMatches(path, records))
            return 1;
        // This mode prints the four paths and exits before the warm-up and the benchmarks.
        if (prepareOnly) {
            const bench::SeekFiles files = bench::prepareSeekFiles(path, seeks);
            std::printf("%s\n%s\n%s\n%s\n", files.table.c_str(), files.nameIndex.c_str(), files.keys.c_str(),
                        files.expected.c_str());
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::printf("Table: %s\n", path.c_str());

    // Warm the page cache so that every pass reads from memory.
    {
        // Reads the file in 1 MiB blocks until pread returns 0 or an error and discards the data.
        // If the open fails, the loop body never runs.
        std::vector<std::uint8_t> buffer(1 << 20);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        for (off_t at = 0; fd >= 0 && ::pread(fd, buffer.data(), buffer.size(), at) > 0; at += off_t(buffer.size())) {
        }
        if (fd >= 0)
            ::close(fd);
    }

    // Custom statistics over the repetition values. Registered as "min" and "max", these are the
    // aggregate names SummaryReporter stores.
    auto minimum = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    auto maximum = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
    // A whole pass is one iteration; the repetitions give the median.
    auto pass = [&](benchmark::internal::Benchmark* b, int repetitions) {
        // One iteration per repetition, so each repetition is one whole pass; only the aggregates
        // are shown.
        b->Iterations(1)->Repetitions(passes > 0 ? passes : repetitions)->DisplayAggregatesOnly(true);
        b->ComputeStatistics("min", minimum)->ComputeStatistics("max", maximum);
        // Wall-clock time, so time spent waiting on the disk or the kernel counts.
        b->UseRealTime()->Unit(benchmark::kMillisecond);
    };
    // The same, timed by the benchmark itself around the measured part.
    auto timedPass = [&](benchmark::internal::Benchmark* b, int repetitions) {
        b->Iterations(1)->Repetitions(passes > 0 ? passes : repetitions)->DisplayAggregatesOnly(true);
        b->ComputeStatistics("min", minimum)->ComputeStatistics("max", maximum);
        // Manual time: the function reports the duration of its own measured part, leaving its
        // preparation out.
        b->UseManualTime()->Unit(benchmark::kMillisecond);
    };
    pass(benchmark::RegisterBenchmark("scan/raw_pread_32k", rawPread, path, records), Repetitions);
    pass(benchmark::RegisterBenchmark("scan/handler_cached", handlerScan, path, records, true), Repetitions);
    // The uncached scan and the StringGetN variant default to 3 passes instead of 5.
    pass(benchmark::RegisterBenchmark("scan/handler_uncached", handlerScan, path, records, false), 3);
    pass(benchmark::RegisterBenchmark("scan/typed_fields", typedScan, path, records, false), Repetitions);
    pass(benchmark::RegisterBenchmark("scan/typed_fields_stringget", typedScan, path, records, true), 3);
    pass(benchmark::RegisterBenchmark("append/field_puts", append, appends, true), Repetitions);
    pass(benchmark::RegisterBenchmark("append/stored_record", append, appends, false), Repetitions);
    for (const bool readWrite : {false, true}) {
        // The names here are the ones printSummary looks up. Microseconds as the display unit
        // match the 1e6 scale the summary uses for these two.
        benchmark::RegisterBenchmark(readWrite ? "open/first_record_readwrite" : "open/first_record_readonly",
                                     openFirst, path, readWrite)
            ->Repetitions(passes > 0 ? passes : Repetitions)
            ->DisplayAggregatesOnly(true)
            ->ComputeStatistics("min", minimum)
            ->ComputeStatistics("max", maximum)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
    }

    // Indexes. The name index and the seek keys are made when a benchmark
    // first needs them (outside its timed part) and kept for later runs.
    for (const bench::IndexedKey& key : bench::indexedKeys()) {
        timedPass(benchmark::RegisterBenchmark((std::string("index/build_") + key.label).c_str(), bench::indexBuild,
                                               path, key),
                  Repetitions);
        timedPass(benchmark::RegisterBenchmark((std::string("index/read_sort_") + key.label).c_str(),
                                               bench::readAndSort, path, key),
                  Repetitions);
    }
    // The static belongs to this one lambda, and every copy captured below shares it.
    // prepareSeekFiles therefore runs once, on the first call inside whichever benchmark needs the
    // files first, and every later call reuses the result.
    auto seekFiles = [path, seeks]() -> const bench::SeekFiles& {
        static const bench::SeekFiles files = bench::prepareSeekFiles(path, seeks);
        return files;
    };
    for (const bool handlerFind : {false, true}) {
        timedPass(benchmark::RegisterBenchmark(handlerFind ? "index/seek_handler_find" : "index/seek_keyfind",
                                               [seekFiles, handlerFind](benchmark::State& state) {
                                                   bench::seekKeys(state, seekFiles(), handlerFind);
                                               }),
                  Repetitions);
    }
    timedPass(benchmark::RegisterBenchmark("index/append_three_indexes", bench::appendIndexed, path, appends, false),
              Repetitions);
    timedPass(benchmark::RegisterBenchmark("index/append_three_indexes_name_order", bench::appendIndexed, path,
                                           appends, true),
              3);
    timedPass(benchmark::RegisterBenchmark("dataset/open_three_indexes",
                                           [seekFiles](benchmark::State& state) {
                                               bench::dataSetOpen(state, seekFiles(), 100);
                                           }),
              Repetitions);
    timedPass(benchmark::RegisterBenchmark("dataset/near_find",
                                           [seekFiles](benchmark::State& state) {
                                               bench::dataSetNearFind(state, seekFiles());
                                           }),
              Repetitions);
    timedPass(benchmark::RegisterBenchmark("dataset/filter",
                                           [seekFiles, records](benchmark::State& state) {
                                               bench::dataSetFilter(state, seekFiles(), records);
                                           }),
              Repetitions);
    timedPass(benchmark::RegisterBenchmark("dataset/master_moves",
                                           [seekFiles](benchmark::State& state) {
                                               bench::dataSetMasterMoves(state, seekFiles(), 10000);
                                           }),
              Repetitions);
    timedPass(benchmark::RegisterBenchmark("index/order_name",
                                           [seekFiles, records](benchmark::State& state) {
                                               bench::indexOrderScan(state, seekFiles(), records);
                                           }),
              Repetitions);
    timedPass(benchmark::RegisterBenchmark("index/order_name_mapped",
                                           [seekFiles, records](benchmark::State& state) {
                                               bench::indexOrderScan(state, seekFiles(), records, true);
                                           }),
              Repetitions);
    // The same handlerScan as scan/handler_cached, registered under an index name as the
    // denominator of the name-order ratios.
    pass(benchmark::RegisterBenchmark("index/order_physical_cached", handlerScan, path, records, true), Repetitions);
    for (const bool mapped : {false, true}) {
        timedPass(benchmark::RegisterBenchmark(mapped ? "index/order_raw_mmap" : "index/order_raw_pread",
                                               [seekFiles, mapped](benchmark::State& state) {
                                                   bench::rawIndexOrder(state, seekFiles(), mapped);
                                               }),
                  Repetitions);
    }

    // Colour only when stdout is a terminal.
    SummaryReporter reporter(::isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                     : benchmark::ConsoleReporter::OO_Tabular);
    // An exception escaping a benchmark ends the program with status 1 and no summary.
    try {
        benchmark::RunSpecifiedBenchmarks(&reporter);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    // The summary uses the figures the reporter kept and the file size for the MB numbers.
    printSummary(reporter, records, appends, seeks, std::int64_t(fs::file_size(path)));
    benchmark::Shutdown();
    return 0;
}
