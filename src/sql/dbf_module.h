#pragma once

#include <string_view>

struct sqlite3;

namespace korbal::sql {

class SqlConnection;

//! Name under which the connection registers its virtual-table module.
inline constexpr std::string_view ModuleName = "korbal_dbf";

//! Registers the module that serves the DBF tables of `connection` to
//! SQLite: rows stream from the file, equality constraints on a field that
//! one of the caller's index files has as its whole key are answered from
//! that index, and writes go through the table data set with record locks
//! and the caller's index files kept current.
void registerDbfModule(sqlite3* db, SqlConnection& connection);

} // namespace korbal::sql
