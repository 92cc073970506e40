#pragma once

#include "storage/dbf_table.h"

#include <cstdint>
#include <functional>
#include <string_view>

namespace korbal::model {

//! Appends a record numbered after the highest number of the table: the
//! value of `numberField` in the last record of the index file `indexFile`
//! (a numeric index on that field, one of the table's own), deleted records
//! included, plus one; 1 in an empty table. Lower free numbers are never
//! reused, and a number once given to a record that was deleted later is
//! not given again.
//!
//! The table's append lock is held from the reading of the highest number
//! to the writing of the new record, so that two workstations creating at
//! the same moment get two numbers. `fill` sets the other fields of the new
//! record before it is stored. A number wider than its field ends the
//! creation with NumbersExhausted, nothing written. The table stands on the new record, in
//! browse state. Every numbering of the dossier (subscribers, accounts,
//! orders, payers, price codes) goes through here.
//! The message of a table whose numbers reached the widest its field holds.
inline constexpr std::string_view NumbersExhausted =
    "Plus aucun numéro libre : le champ %s ne tient que %d chiffres et son plus haut numéro est %d.";

std::int64_t AppendNumbered(TDbfTable& table, std::string_view numberField, std::string_view indexFile,
                            const std::function<void(TDbfTable&)>& fill = {});

//! Appends a record whose key was typed by the operator (a price code, a
//! product reference) when no record of the table has that key yet: the
//! key is looked up on `indexFile` (an index on `keyField`, one of the
//! table's own) through a handle of its own, deleted records left out, and
//! the record stored with it, both under the table's append lock, so that
//! two workstations typing the same key at the same moment make one record.
//! `fill` sets the other fields before the record is stored. Returns false,
//! with nothing written and the table where it was, when the key is taken;
//! otherwise the table stands on the new record, in browse state.
bool AppendWithKey(TDbfTable& table, std::string_view keyField, std::string_view indexFile, std::string_view key,
                   const std::function<void(TDbfTable&)>& fill = {});

//! The highest value of `numberField` over every record of the table,
//! deleted ones included, read on `indexFile` through a handle of its own
//! (the table's cursor does not move); 0 when the table is empty.
std::int64_t HighestNumber(const TDbfTable& table, std::string_view numberField, std::string_view indexFile);

} // namespace korbal::model
