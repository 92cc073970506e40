#pragma once

#include "storage/dbf_table_file.h"

#include <string>
#include <vector>

namespace korbal::sql {

//! Adds fields at the end of a table: with the table held exclusively, a
//! new file with the added fields receives every record not marked deleted
//! with its values (the added fields blank) and takes the table's place;
//! then `indexFiles` that exist are rebuilt, since record numbers changed.
//! ESqlError when a field already exists.
void addFields(const std::string& tablePath, const std::vector<FieldSpec>& fields,
               const std::vector<std::string>& indexFiles);

} // namespace korbal::sql
