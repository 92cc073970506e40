#pragma once

#include "json.h"

#include "storage/codepage.h"
#include "storage/dbf_table_file.h"

#include <vector>

namespace korbal::dbftool {

//! Fills the record buffer of a table from one parsed input line, the shape
//! the dump writes: "recno" is ignored, "deleted" says whether the record
//! is to be deleted, every other member names a field (case ignored).
//!  - a string goes through the code page and StringPutN, so the engine's
//!    rules of the field's type apply; a date field takes "YYYY-MM-DD"
//!    ("" for no date);
//!  - a number goes to NumberPutN for N and F fields, elsewhere its literal
//!    to StringPutN;
//!  - true/false go to LogicPutN, and only a logical field takes them;
//!  - null leaves the blank value.
class RecordLoader {
public:
    RecordLoader(DbfTableFile& table, const CodePage& codePage);

    //! Blanks the buffer and puts the members; returns whether the record
    //! is to be deleted. ToolError (naming the line) for a member the table
    //! cannot take, the engine's error for a value it refuses.
    bool fill(const std::vector<json::Member>& members, long line);

private:
    void putString(int number, const std::string& value, long line);
    void putNumber(int number, const json::Value& value);

    DbfTableFile& m_table;
    const CodePage& m_codePage;
};

} // namespace korbal::dbftool
