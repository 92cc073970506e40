#include "data_set_benchmarks.h"

#include "timing.h"

#include "storage/dbf_handler.h"
#include "storage/dbf_table.h"

#include <chrono>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace korbal::bench {
namespace {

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

// The detail tables, made once: a complement record for each of the first
// `count` subscribers in number order, and a price table of 100 codes.
void ensureDetails(const SeekFiles& files, int count)
{
    const fs::path folder = fs::path(files.nameIndex).parent_path();
    const fs::path complement = folder / "CPL.DBF";
    const fs::path prices = folder / "PRIX.DBF";
    if (fs::exists(complement) && fs::exists(prices) && fs::last_write_time(complement) >= fs::last_write_time(files.table))
        return;
    DbfTableFile::Create(complement.string(), DbfTableFile::ParseFieldList("NOABO:N:9,NOTE:C:20"));
    DbfTableFile::Create(prices.string(), DbfTableFile::ParseFieldList("TABPRIX:N:2,PRIX:N:8:2"));
    {
        DbfHandler source(files.table, false, true);
        source.OpenIndex((folder / "NOABO.NDX").string());
        source.SetTagTo("NOABO", false);
        DbfHandler target(complement.string(), true, false);
        const int noabo = source.FieldNumber("NOABO");
        int n = 0;
        for (source.GetRec(recno::Top); !source.File_EOF() && n < count; source.GetRec(recno::Next), ++n) {
            target.Blank();
            target.NumberPutN(1, source.NumberGetN(noabo));
            target.StringPutN(2, "complement");
            target.AppendRec();
        }
        target.IndexTo((folder / "CNOABO.NDX").string(), "NOABO");
    }
    DbfHandler p(prices.string(), true, false);
    for (int code = 0; code < 100; ++code) {
        p.Blank();
        p.NumberPutN(1, code);
        p.NumberPutN(2, 10.5 + code);
        p.AppendRec();
    }
    p.IndexTo((folder / "PTAB.NDX").string(), "TABPRIX");
}

void openDetail(TDbfTable& t, const SeekFiles& files, const char* table, const char* index, DataSource& master,
                const char* fields)
{
    t.SetDatabaseName(fs::path(files.nameIndex).parent_path().string());
    t.SetTableName(table);
    t.SetIndexFiles({index});
    t.SetIndexName(fs::path(index).stem().string());
    t.SetMasterFields(fields);
    t.SetMasterSource(&master);
    t.Open();
}

} // namespace

void dataSetMasterMoves(benchmark::State& state, const SeekFiles& files, int moves)
{
    ensureIndexes(files);
    ensureDetails(files, moves);
    TDbfTable master;
    openTable(master, files);
    master.SetIndexName("NOABO");
    DataSource source(&master);
    TDbfTable complement, prices;
    openDetail(complement, files, "CPL.DBF", "CNOABO.NDX", source, "NOABO");
    openDetail(prices, files, "PRIX.DBF", "PTAB.NDX", source, "TABPRIX");
    for (auto _ : state) {
        master.First();
        const auto start = Clock::now();
        int withComplement = 0;
        for (int i = 0; i < moves; ++i) {
            master.Next();
            withComplement += complement.IsEmpty() ? 0 : 1;
        }
        state.SetIterationTime(secondsSince(start));
        if (withComplement < moves - 1)
            state.SkipWithError("a subscriber lost its complement");
    }
}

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
