/*
 * Copies the result of one SQL query into a new dBASE table. dbaseFieldNames turns result column
 * names into distinct upper-case field names of at most 10 characters. fieldFromDeclared keeps the
 * field a column's declared type describes. ValueShape sizes a field from the values themselves
 * when a column has no usable declared type. TBatchMove::Execute ties these together: it lays out
 * the fields, creates the file, writes the rows in blocks straight after the header, and stores
 * the record count in the header last.
 */
#include "sql/batch_move.h"

#include "sql/dbf_values.h"
#include "sql/query.h"
#include "sql/sql_error.h"
#include "sql/sql_text.h"
#include "storage/codepage.h"
#include "storage/dbf_handler.h"
#include "storage/dbf_table.h"
#include "storage/name_text.h"

#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <filesystem>

namespace korbal {

namespace sql {

// Names are made in column order and checked against those already made. For example, "order date"
// gives "ORDER_DATE", "1st" gives "F1ST", and a second "AMOUNT" gives "AMOUNT1".
std::vector<std::string> dbaseFieldNames(const std::vector<std::string>& columns)
{
    constexpr std::size_t MaxName = 10;
    std::vector<std::string> out;
    auto taken = [&](const std::string& name) {
        for (const std::string& t : out)
            if (t == name)
                return true;
        return false;
    };
    for (const std::string& column : columns) {
        std::string name;
        for (char c : names::upperCase(column))
            name += (std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80) || c == '_'
                        ? c
                        : '_';
        if (name.empty() || std::isdigit(static_cast<unsigned char>(name.front())))
            name = "F" + name;
        name.resize(std::min(name.size(), MaxName));
        const std::string base = name;
        // The suffix replaces the end of the truncated base so the name stays within 10
        // characters. A second "CUSTOMERNAME" becomes "CUSTOMERNA", then "CUSTOMERN1".
        for (int n = 1; taken(name); ++n) {
            const std::string suffix = std::to_string(n);
            name = base.substr(0, std::min(base.size(), MaxName - suffix.size())) + suffix;
        }
        out.push_back(name);
    }
    return out;
}

namespace {

// The field a column of declared type gets: the table field it comes from.
bool fieldFromDeclared(const char* declared, FieldSpec& f)
{
    // A null declared type, as for an expression column, leaves the field to be derived from the
    // values.
    if (!declared)
        return false;
    const std::string d = names::upperCase(declared);
    int width = 0, decimals = 0;
    // Reads "(width,decimals)"; "NUMERIC(10,2)" gives width 10 and 2 decimals. A "CHAR" or
    // "NUMERIC" with no readable width is rejected below and is derived instead.
    if (const auto open = d.find('('); open != std::string::npos) {
        const char* end = d.data() + d.size();
        const char* p = std::from_chars(d.data() + open + 1, end, width).ptr;
        if (p < end && *p == ',')
            std::from_chars(p + 1, end, decimals);
    }
    if (d.starts_with("CHAR") && width > 0) {
        f.type = 'C';
        f.width = width;
    } else if (d.starts_with("NUMERIC") && width > 0) {
        f.type = 'N';
        f.width = width;
        f.decimals = decimals;
    } else if (d == "DATE") {
        f.type = 'D';
        f.width = 8;
    } else if (d == "BOOLEAN") {
        f.type = 'L';
        f.width = 1;
    } else {
        return false;
    }
    return true;
}

// What the values of an expression column need.
struct ValueShape {
    bool text = false;
    bool real = false;
    std::size_t textBytes = 1;
    int integerDigits = 1;
    int decimals = 0;
    bool negative = false;

    void add(sqlite3_stmt* stmt, int c, const CodePage& codePage)
    {
        switch (sqlite3_column_type(stmt, c)) {
        // NULL values widen nothing; a column of only NULLs ends as an N field of width 1.
        case SQLITE_NULL: return;
        case SQLITE_INTEGER: {
            const std::int64_t v = sqlite3_column_int64(stmt, c);
            negative = negative || v < 0;
            integerDigits = std::max(integerDigits, int(std::to_string(v < 0 ? -v : v).size()));
            return;
        }
        case SQLITE_FLOAT: {
            real = true;
            const double v = sqlite3_column_double(stmt, c);
            negative = negative || v < 0;
            char buffer[64];
            // The fixed six-decimal text, with its trailing zeros trimmed, gives the digits on
            // each side of the point. -12.5 gives "12.5", so 2 integer digits and 1 decimal. 3.0
            // gives "3.", so no decimals.
            const auto r = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(v), std::chars_format::fixed, 6);
            std::string t(buffer, r.ptr);
            while (!t.empty() && t.back() == '0')
                t.pop_back();
            const auto dot = t.find('.');
            integerDigits = std::max(integerDigits, int(dot));
            decimals = std::max(decimals, int(t.size() - dot - 1));
            return;
        }
        default: {
            text = true;
            const auto* raw = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
            // Text is measured in the table's code page bytes, which are what the field stores.
            const std::string oem = codePage.fromUtf8(raw ? raw : "");
            textBytes = std::max(textBytes, oem.size());
            return;
        }
        }
    }

    FieldSpec field() const
    {
        FieldSpec f;
        // Integers too long for a 20-character N field fall back to text, one character wider than
        // their digits.
        if (text || (!real && integerDigits + (negative ? 1 : 0) > 19)) {
            f.type = 'C';
            f.width = int(std::min<std::size_t>(std::max<std::size_t>(textBytes, std::size_t(integerDigits) + 1), 254));
        } else {
            f.type = 'N';
            f.decimals = real ? std::max(decimals, 1) : 0;
            // Values -12.5 and 3.25 give 2 integer digits, 2 decimals and a sign, so width 2+1+3 =
            // 6. Decimals are then capped at width-2, so a width clipped to 20 still keeps room
            // for the point.
            f.width = std::min(20, integerDigits + (negative ? 1 : 0) + (f.decimals > 0 ? f.decimals + 1 : 0));
            f.decimals = std::min(f.decimals, std::max(0, f.width - 2));
        }
        return f;
    }
};

} // namespace

} // namespace sql

std::int64_t TBatchMove::Execute()
{
    if (!Source)
        throw ESqlError(std::string(sqlmsg::NoSource));
    if (!Destination || Destination->TableName().empty())
        throw ESqlError(std::string(sqlmsg::NoDestination));
    // Exactly one statement is accepted; none and several get different errors.
    const auto statements = sql::splitStatements(Source->SQL.Text());
    if (statements.size() != 1)
        throw ESqlError(std::string(statements.empty() ? sqlmsg::EmptyStatement : sqlmsg::SeveralStatements));
    sql::SqlConnection& connection = Source->Connection();
    const CodePage& codePage = CodePage::get(connection.CodePageNumber());
    sql::Statement statement = connection.Prepare(statements.front());
    sqlite3_stmt* stmt = statement.get();
    const int columns = sqlite3_column_count(stmt);
    if (columns == 0)
        throw ESqlError(std::string(sqlmsg::NoResult));

    // 1. A field per column: the table field it reads, else one wide enough
    // for every value of the column (a first pass over the rows).
    std::vector<std::string> columnNames;
    for (int c = 0; c < columns; ++c)
        columnNames.emplace_back(sqlite3_column_name(stmt, c));
    const std::vector<std::string> fieldNames = sql::dbaseFieldNames(sql::uniqueColumnNames(columnNames));
    std::vector<FieldSpec> layout(static_cast<std::size_t>(columns));
    std::vector<int> derived;
    for (int c = 0; c < columns; ++c) {
        layout[std::size_t(c)].name = fieldNames[std::size_t(c)];
        if (!sql::fieldFromDeclared(sqlite3_column_decltype(stmt, c), layout[std::size_t(c)]))
            derived.push_back(c);
    }
    // The extra pass runs only when some column needs derived sizing. sqlite3_reset rewinds the
    // statement so the write loop sees the same rows again.
    if (!derived.empty()) {
        std::vector<sql::ValueShape> shapes(derived.size());
        while (connection.Step(stmt))
            for (std::size_t k = 0; k < derived.size(); ++k)
                shapes[k].add(stmt, derived[k], codePage);
        sqlite3_reset(stmt);
        for (std::size_t k = 0; k < derived.size(); ++k) {
            FieldSpec f = shapes[k].field();
            f.name = layout[std::size_t(derived[k])].name;
            layout[std::size_t(derived[k])] = f;
        }
    }

    // 2. The table, replacing any of that name.
    const std::string path = Destination->FullTableName();
    // Any file already at that path is discarded, not appended to.
    std::filesystem::remove(path);
    DbfTableFile::Create(path, layout);

    // 3. Every row, gathered in large blocks written at the end of the new
    // file (nobody else has it yet); the header then counts them.
    DbfHandler table(path, true, false);
    const std::size_t length = std::size_t(table.RecLen());
    // Blocks hold about 1 MiB of records, and at least one. A 100-byte record gives 10485 records
    // per block.
    const std::size_t perBlock = std::max<std::size_t>(1, (1u << 20) / length);
    std::vector<std::uint8_t> block;
    block.reserve(perBlock * length);
    // The first record goes right after the header. The header's count stays as created until
    // every row is written.
    std::int64_t position = table.HeadLen();
    auto flush = [&] {
        table.Write(block.data(), std::int64_t(block.size()), position);
        position += std::int64_t(block.size());
        block.clear();
    };
    m_moved = 0;
    while (connection.Step(stmt)) {
        const std::size_t at = block.size();
        block.resize(at + length);
        // Each record starts with its deletion flag, and each field is stored at its descriptor's
        // offset within the record.
        block[at] = DbfTableFile::ActiveFlag;
        for (int c = 0; c < columns; ++c) {
            const FieldDescriptor& f = table.Field(c + 1);
            sql::storeValue(f, sqlite3_column_value(stmt, c), codePage, block.data() + at + f.offset);
        }
        ++m_moved;
        if (block.size() >= perBlock * length)
            flush();
    }
    // The end-of-file mark is appended to the last block, which is therefore always written, even
    // with no rows.
    block.push_back(DbfTableFile::EofMark);
    flush();
    const auto count = std::uint32_t(m_moved);
    // The count is stored little-endian at header offset 4. For example, 70000 (0x11170) is stored
    // as 0x70, 0x11, 0x01, 0x00.
    const std::uint8_t stored[4] = {std::uint8_t(count), std::uint8_t(count >> 8), std::uint8_t(count >> 16),
                                    std::uint8_t(count >> 24)};
    table.Write(stored, 4, 4); // the record count of the header
    table.Close();
    return m_moved;
}

} // namespace korbal
