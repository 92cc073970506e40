#pragma once

#include "index_benchmarks.h"

#include <benchmark/benchmark.h>

namespace korbal::bench {

// The table data set over the generated table with its name index; each
// iteration is one whole pass, timed by hand.

//! Opening TDbfTable with the name, number and postcode indexes and
//! standing on the first record in name order, `opens` times.
void dataSetOpen(benchmark::State& state, const SeekFiles& files, int opens);
//! Near searches on the name index (the first three letters of each seek
//! key), as typing in a search field does.
void dataSetNearFind(benchmark::State& state, const SeekFiles& files);
//! Setting a filter of three conditions over every record.
void dataSetFilter(benchmark::State& state, const SeekFiles& files, std::int32_t records);
//! Moving the table through `moves` subscribers in number order with two
//! details following it: a complement table by NOABO and a price table by
//! TABPRIX.
void dataSetMasterMoves(benchmark::State& state, const SeekFiles& files, int moves);

} // namespace korbal::bench
