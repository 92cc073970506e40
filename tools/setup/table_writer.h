#pragma once

#include "storage/codepage.h"
#include "storage/dbf_handler.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace korbal::setup {

//! Appends records to a table held exclusively under the full-file lock, so
//! that the header is written once at the end rather than at every record.
//! No index file is open: indexes are built in one pass afterwards.
class TableWriter {
public:
    TableWriter(const std::string& path, std::string_view password = {});
    ~TableWriter();
    TableWriter(const TableWriter&) = delete;
    TableWriter& operator=(const TableWriter&) = delete;

    //! Starts a new record (every field blank).
    void begin();
    //! Text in UTF-8, stored in the table's code page, cut at the width.
    void text(std::string_view field, std::string_view utf8);
    void number(std::string_view field, double value);
    //! Julian day number; 0 leaves the date blank.
    void date(std::string_view field, std::int32_t julian);
    //! Appends the record begun last, deleted when asked.
    void append(bool deleted = false);
    //! Writes the header and closes the table.
    void close();
    std::int32_t count() const { return m_table.NumRecs(); }

private:
    int fieldNumber(std::string_view field) const;

    DbfHandler m_table;
    const CodePage& m_codePage;
    bool m_open = true;
};

} // namespace korbal::setup
