#pragma once

#include "storage/codepage.h"
#include "storage/dbf_table_file.h"

#include <string>
#include <vector>

namespace korbal::dbftool {

//! Writes the current record of a table as one JSON line:
//! {"recno":n,"deleted":bool,"FIELD":value,...}, fields in table order.
//!  - C: the text without its trailing blanks (bytes below 0x21, as the
//!    engine's StringGetN), converted from the code page to UTF-8;
//!  - N, F: a JSON number, the stored text itself when it is already one;
//!  - D: "YYYY-MM-DD", or null when the field holds no date;
//!  - L: true or false, by the engine's LogicGetN rule;
//!  - any other type: the stored text trimmed on both sides, as a string.
//! Stored values the engine cannot read raise the engine's error.
class RecordJson {
public:
    RecordJson(DbfTableFile& table, const CodePage& codePage);

    //! Appends the line of the current record, newline included.
    void append(std::string& out);

private:
    enum class Kind { Text, Number, Date, Logical, Other };
    struct Column {
        int number;
        Kind kind;
        std::string key; //!< ,"NAME": ready to append
    };

    void appendNumber(std::string& out, int number, std::string_view stored);
    void appendDate(std::string& out, int number, std::string_view stored);

    DbfTableFile& m_table;
    const CodePage& m_codePage;
    std::vector<Column> m_columns;
};

} // namespace korbal::dbftool
