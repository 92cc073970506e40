#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace korbal::query {

//! The rows of a query result as texts, filled by the thread that runs the
//! query while the interface thread reads them: rows are only ever added,
//! so a row once counted stays as it is. Each row is kept as one packed
//! block of its values (a length, then the bytes, for each column), the
//! blocks laid end to end in large chunks: a million rows cost their bytes
//! and twelve more each.
class ResultRows {
public:
    //! The column names (before any row).
    void SetColumns(std::vector<std::string> columns);
    std::vector<std::string> Columns() const;
    std::size_t ColumnCount() const;
    //! The column of that name, case ignored; -1 when the result has none.
    int ColumnIndex(std::string_view name) const;

    //! Packs the values of one row (as many as columns).
    static std::string Pack(const std::vector<std::string>& values);
    //! Appends one value to a row being packed.
    static void PackValue(std::string& packed, std::string_view value);
    //! Adds packed rows at the end: `rows` holds them end to end,
    //! `lengths` gives the length of each.
    void Append(std::string_view rows, const std::vector<std::uint32_t>& lengths);
    std::size_t Count() const;

    //! One value of a row (row and column in range).
    std::string Value(std::size_t row, int column) const;
    //! Every value of a row.
    void Row(std::size_t row, std::vector<std::string>& values) const;

private:
    static void unpack(std::string_view packed, std::vector<std::string>& values);
    std::string_view packedRow(std::size_t row) const;

    struct Chunk {
        std::unique_ptr<char[]> bytes;
        std::size_t used = 0;
        std::size_t capacity = 0;
    };
    struct Entry {
        std::uint32_t chunk;
        std::uint32_t offset;
        std::uint32_t length;
    };

    mutable std::mutex m_mutex;
    std::vector<std::string> m_columns;
    std::vector<Chunk> m_chunks;
    std::vector<Entry> m_rows;
};

} // namespace korbal::query
