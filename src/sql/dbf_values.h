#pragma once

#include "storage/codepage.h"
#include "storage/dbf_table_file.h"

#include <optional>
#include <string>
#include <string_view>

struct sqlite3_context;
struct sqlite3_value;

// Field values between their stored bytes and SQLite values:
//  C  text without trailing blanks (a blank field is empty text);
//  N, F  integer without decimals, real with them; blank is NULL;
//  D  text 'YYYY-MM-DD'; blank or no valid day is NULL;
//  L  1 for T/t/Y/y, 0 for F/f/N/n, NULL otherwise;
//  other types: the stored text trimmed.
namespace korbal::sql {

//! The declared type SQLite sees, which gives the column its affinity
//! (CHAR(n): text; NUMERIC(w,d): numbers, so that a quoted number compares
//! as a number; DATE, BOOLEAN).
std::string declaredType(const FieldDescriptor& field);

//! Sets the result of a column from the field's stored bytes.
void resultFromStored(sqlite3_context* ctx, const FieldDescriptor& field, std::string_view stored,
                      const CodePage& codePage);

//! The integer or number a stored numeric field holds; nullopt when blank
//! or not a number.
std::optional<double> storedNumber(std::string_view stored);

//! Writes the stored bytes of an SQLite value into `out` (the field's
//! width); ESqlError with the engine's message when it does not fit.
void storeValue(const FieldDescriptor& field, sqlite3_value* value, const CodePage& codePage, std::uint8_t* out);

//! Stored bytes (exactly the field's width) for an SQLite value; ESqlError
//! with the engine's message when the value does not fit the field.
std::string storedFromValue(const FieldDescriptor& field, sqlite3_value* value, const CodePage& codePage);

//! 'YYYY-MM-DD', 'YYYYMMDD' or 'DD/MM/YYYY' as "YYYYMMDD"; nullopt otherwise.
std::optional<std::string> ymdFromText(std::string_view text);

} // namespace korbal::sql
