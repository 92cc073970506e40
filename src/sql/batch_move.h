#pragma once

#include "storage/dbf_table_file.h"

#include <cstdint>
#include <string>
#include <vector>

namespace korbal {

class TDbfTable;
class TQuery;

enum class TBatchMode { batCopy };

//! The batch-copy component: copies the rows of a query into a new dBase
//! table, the destination component's table in its folder, replacing any
//! table of that name. The rows stream from the query's statement to the
//! new file; the statement runs again for this, the query itself stays
//! where it is.
class TBatchMove {
public:
    TQuery* Source = nullptr;
    TDbfTable* Destination = nullptr;
    TBatchMode Mode = TBatchMode::batCopy;

    //! Creates the table and copies every row; returns the rows copied.
    std::int64_t Execute();
    std::int64_t MovedCount() const { return m_moved; }

private:
    std::int64_t m_moved = 0;
};

namespace sql {

//! Field names for result columns: upper case, characters a dBase name
//! cannot hold replaced by "_", cut to 10 characters and made unique
//! (a repeated name ends in a number instead).
std::vector<std::string> dbaseFieldNames(const std::vector<std::string>& columns);

} // namespace sql

} // namespace korbal
