#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/dbf_table_file.h"

namespace korbal::bench {

//! The subscriber layout the measurements run on: 18 fields, 251 bytes a
//! record with the deletion flag. NOABO holds distinct 9-digit numbers, NOM
//! (15 characters) a few hundred thousand distinct surnames, ADR07 the
//! postcode (5 characters) and ADR02 the street (20).
std::vector<FieldSpec> subscriberFields();

//! Record length of subscriberFields(), deletion flag included.
int subscriberRecordLength();

//! Writes record `index` (0-based) of the generated table into `record`
//! (subscriberRecordLength() bytes), exactly as stored. The same index gives
//! the same bytes on every run; some names and towns carry accented letters
//! in the default code page.
void fillSubscriber(std::uint64_t index, std::uint8_t* record);

//! The folder of the generated tables: KORBAL_BENCH_DIR, else
//! $TMPDIR/korbal-bench (or /tmp/korbal-bench); created when missing.
std::string benchFolder();

//! Path of a subscriber table of `records` records in benchFolder(),
//! generated when it is missing or does not have the expected size, header
//! and first and last records; the name carries the layout's version.
//! Generation writes the records raw in large batches beside the final name
//! and renames the file into place once complete.
std::string ensureSubscriberTable(std::int32_t records);

} // namespace korbal::bench
