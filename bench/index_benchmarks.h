#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace korbal::bench {

//! One index of the measurements: a short name for the benchmark names, the
//! key expression and the file name in the index folder.
struct IndexedKey {
    const char* label;
    const char* expression;
    const char* fileName;
};

//! The three indexes measured: the 15-character name, the 9-digit number
//! and the postcode with the start of the street.
const std::vector<IndexedKey>& indexedKeys();

//! Folder of the index files, seek keys and append copy of a generated
//! table ("SUBS_V2_1000000.DBF" -> "SUBS_V2_1000000_IDX"); created when
//! missing.
std::string indexFolder(const std::string& tablePath);

//! The files the seek and index-order measurements read.
struct SeekFiles {
    std::string table;
    std::string nameIndex;    //!< NOM.NDX, key NOM
    std::string keys;         //!< one existing name a line, UTF-8, trimmed
    std::string expected;     //!< for each key, the record an exact seek finds
};

//! Builds NOM.NDX and writes `count` seek keys (names of random records)
//! with the record number of the first record of each name, unless files
//! newer than the table are already there.
SeekFiles prepareSeekFiles(const std::string& tablePath, std::int32_t count);

// Benchmarks: each iteration is one whole pass, timed by hand
// (UseManualTime); the preparation outside the timed part.

//! DbfHandler::IndexTo on the table opened shared and read-only.
void indexBuild(benchmark::State& state, const std::string& tablePath, IndexedKey key);
//! The same keys evaluated into a vector of (key, record number) while
//! the table is read once, then std::sort.
void readAndSort(benchmark::State& state, const std::string& tablePath, IndexedKey key);
//! Exact seeks of every key of the seek file: through IndexTag::KeyFind
//! (`handlerFind` false) or DbfHandler::Find with NOM controlling.
void seekKeys(benchmark::State& state, const SeekFiles& files, bool handlerFind);
//! Appends `count` new records to a copy of the table opened read/write and
//! shared, with the three indexes open (built fresh for each pass); with
//! `nameOrder` the name index controls the order.
void appendIndexed(benchmark::State& state, const std::string& tablePath, std::int32_t count, bool nameOrder);
//! Every record in name order (GetRec Top, then Next); `mapped`: records read through the table's
//! mapping instead of one system call each.
void indexOrderScan(benchmark::State& state, const SeekFiles& files, std::int32_t records, bool mapped = false);
//! Floors for that scan without the engine: the records read in name order
//! (record numbers taken from the index beforehand) with one pread each,
//! or copied out of a read-only mapping of the file (`mapped`).
void rawIndexOrder(benchmark::State& state, const SeekFiles& files, bool mapped);

} // namespace korbal::bench
