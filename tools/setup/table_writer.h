#pragma once

#include "storage/bulk_append.h"
#include "storage/codepage.h"
#include "storage/dbf_handler.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace korbal::setup {

//! Appends records to a table held exclusively under the full-file lock, in
//! runs of many records a write (BulkAppend). No index file is open:
//! indexes are built in one pass afterwards.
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
    //! Records appended so far.
    std::int32_t count() const { return m_appended; }

private:
    int fieldNumber(std::string_view field) const;

    DbfHandler m_table;
    const CodePage& m_codePage;
    std::unique_ptr<BulkAppend> m_bulk;
    std::int32_t m_appended = 0;
    bool m_open = true;
};

} // namespace korbal::setup
