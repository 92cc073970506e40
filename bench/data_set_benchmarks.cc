#include "data_set_benchmarks.h"

#include "storage/dbf_handler.h"
#include "storage/dbf_table.h"

#include <chrono>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace korbal::bench {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// NOABO.NDX and CPRUE.NDX beside NOM.NDX, built once.
void ensureIndexes(const SeekFiles& files)
{
    const fs::path folder = fs::path(files.nameIndex).parent_path();
    for (const IndexedKey& key : indexedKeys()) {
        const fs::path index = folder / key.fileName;
        if (fs::exists(index) && fs::last_write_time(index) >= fs::last_write_time(files.table))
            continue;
        DbfHandler table(files.table, false, true);
        table.IndexTo(index.string(), key.expression);
    }
}

void openTable(TDbfTable& t, const SeekFiles& files)
{
    t.SetDatabaseName(fs::path(files.table).parent_path().string());
    t.SetTableName(fs::path(files.table).filename().string());
    std::vector<std::string> indexes;
    for (const IndexedKey& key : indexedKeys())
        indexes.push_back((fs::path(files.nameIndex).parent_path() / key.fileName).string());
    t.SetIndexFiles(indexes);
    t.SetIndexName("NOM");
    t.Open();
}

} // namespace

void dataSetOpen(benchmark::State& state, const SeekFiles& files, int opens)
{
    ensureIndexes(files);
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < opens; ++i) {
            TDbfTable t;
            openTable(t, files);
            benchmark::DoNotOptimize(t.RecNo());
        }
        state.SetIterationTime(secondsSince(start) / opens);
    }
}

void dataSetNearFind(benchmark::State& state, const SeekFiles& files)
{
    ensureIndexes(files);
    std::vector<std::string> prefixes;
    std::ifstream in(files.keys);
    for (std::string line; std::getline(in, line) && prefixes.size() < 20000;)
        prefixes.push_back(line.substr(0, 3));
    TDbfTable t;
    openTable(t, files);
    for (auto _ : state) {
        const auto start = Clock::now();
        int found = 0;
        for (const std::string& p : prefixes)
            found += t.Find(p, false, true) ? 1 : 0;
        state.SetIterationTime(secondsSince(start) / double(prefixes.size()));
        if (found == 0)
            state.SkipWithError("no prefix found");
    }
}

void dataSetFilter(benchmark::State& state, const SeekFiles& files, std::int32_t records)
{
    ensureIndexes(files);
    TDbfTable t;
    openTable(t, files);
    t.SetIndexName("");
    for (auto _ : state) {
        const auto start = Clock::now();
        t.SetFilter("RELANCE <> 5 AND Tabprix<10 AND DERNUSERVI>0");
        t.SetFiltered(true);
        state.SetIterationTime(secondsSince(start));
        t.SetFiltered(false);
        benchmark::DoNotOptimize(records);
    }
}

} // namespace korbal::bench
