#include "query/result_rows.h"

#include "storage/name_text.h"

#include <algorithm>
#include <cstring>

namespace korbal::query {

namespace {

constexpr std::size_t ChunkSize = 1 << 20;

void putLength(std::string& out, std::size_t n)
{
    while (n >= 0x80) {
        out += char(0x80 | (n & 0x7F));
        n >>= 7;
    }
    out += char(n);
}

std::size_t getLength(std::string_view in, std::size_t& at)
{
    std::size_t n = 0;
    int shift = 0;
    while (at < in.size()) {
        const auto b = static_cast<unsigned char>(in[at++]);
        n |= std::size_t(b & 0x7F) << shift;
        if (!(b & 0x80))
            break;
        shift += 7;
    }
    return n;
}

} // namespace

void ResultRows::SetColumns(std::vector<std::string> columns)
{
    std::lock_guard lock(m_mutex);
    m_columns = std::move(columns);
}

std::vector<std::string> ResultRows::Columns() const
{
    std::lock_guard lock(m_mutex);
    return m_columns;
}

std::size_t ResultRows::ColumnCount() const
{
    std::lock_guard lock(m_mutex);
    return m_columns.size();
}

int ResultRows::ColumnIndex(std::string_view name) const
{
    std::lock_guard lock(m_mutex);
    const std::string wanted = names::upperCase(name);
    for (std::size_t c = 0; c < m_columns.size(); ++c)
        if (names::upperCase(m_columns[c]) == wanted)
            return int(c);
    return -1;
}

std::string ResultRows::Pack(const std::vector<std::string>& values)
{
    std::string out;
    for (const std::string& v : values)
        PackValue(out, v);
    return out;
}

void ResultRows::PackValue(std::string& packed, std::string_view value)
{
    putLength(packed, value.size());
    packed.append(value);
}

void ResultRows::Append(std::string_view rows, const std::vector<std::uint32_t>& lengths)
{
    std::lock_guard lock(m_mutex);
    std::size_t at = 0;
    for (const std::uint32_t length : lengths) {
        if (m_chunks.empty() || m_chunks.back().capacity - m_chunks.back().used < length) {
            Chunk chunk;
            chunk.capacity = std::max<std::size_t>(ChunkSize, length);
            chunk.bytes = std::make_unique_for_overwrite<char[]>(chunk.capacity);
            m_chunks.push_back(std::move(chunk));
        }
        Chunk& chunk = m_chunks.back();
        std::memcpy(chunk.bytes.get() + chunk.used, rows.data() + at, length);
        m_rows.push_back({std::uint32_t(m_chunks.size() - 1), std::uint32_t(chunk.used), length});
        chunk.used += length;
        at += length;
    }
}

std::string_view ResultRows::packedRow(std::size_t row) const
{
    const Entry& e = m_rows[row];
    return {m_chunks[e.chunk].bytes.get() + e.offset, e.length};
}

std::size_t ResultRows::Count() const
{
    std::lock_guard lock(m_mutex);
    return m_rows.size();
}

std::string ResultRows::Value(std::size_t row, int column) const
{
    std::lock_guard lock(m_mutex);
    const std::string_view packed = packedRow(row);
    std::size_t at = 0;
    for (int c = 0; at < packed.size(); ++c) {
        const std::size_t n = getLength(packed, at);
        if (c == column)
            return std::string(packed.substr(at, n));
        at += n;
    }
    return {};
}

void ResultRows::Row(std::size_t row, std::vector<std::string>& values) const
{
    std::lock_guard lock(m_mutex);
    unpack(packedRow(row), values);
    values.resize(m_columns.size());
}

void ResultRows::unpack(std::string_view packed, std::vector<std::string>& values)
{
    // The strings of `values` are reused from row to row.
    std::size_t count = 0;
    std::size_t at = 0;
    while (at < packed.size()) {
        const std::size_t n = getLength(packed, at);
        if (count == values.size())
            values.emplace_back();
        values[count++].assign(packed.substr(at, n));
        at += n;
    }
    values.resize(count);
}

} // namespace korbal::query
