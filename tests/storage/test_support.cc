#include "test_support.h"

#include "storage/dbf_handler.h"
#include "storage/dbf_table.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace korbal::test {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "korbal-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::vector<std::uint8_t> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::uint32_t u32At(const std::vector<std::uint8_t>& b, std::size_t o)
{
    return std::uint32_t(b[o]) | (std::uint32_t(b[o + 1]) << 8) | (std::uint32_t(b[o + 2]) << 16)
         | (std::uint32_t(b[o + 3]) << 24);
}

void setU32(std::vector<std::uint8_t>& b, std::size_t o, std::uint32_t v)
{
    for (std::size_t i = 0; i < 4; ++i)
        b[o + i] = std::uint8_t(v >> (8 * i));
}

void setU16(std::vector<std::uint8_t>& b, std::size_t o, std::uint16_t v)
{
    b[o] = std::uint8_t(v);
    b[o + 1] = std::uint8_t(v >> 8);
}

void makeTable(const std::string& path, const std::string& fields, const std::vector<std::vector<std::string>>& rows)
{
    DbfTableFile::Create(path, DbfTableFile::ParseFieldList(fields));
    if (rows.empty())
        return;
    DbfHandler table(path, true, false);
    for (const auto& row : rows) {
        table.Blank();
        for (std::size_t i = 0; i < row.size(); ++i)
            table.StringPutN(int(i + 1), row[i]);
        table.AppendRec();
    }
}

std::string storedRecord(const std::string& path, int n)
{
    const auto bytes = readBytes(path);
    const std::size_t headLen = std::size_t(bytes[8] | (bytes[9] << 8));
    const std::size_t recLen = std::size_t(bytes[10] | (bytes[11] << 8));
    const std::size_t at = headLen + std::size_t(n - 1) * recLen;
    return std::string(bytes.begin() + long(at), bytes.begin() + long(at + recLen));
}

void appendRecords(const std::filesystem::path& folder, const std::string& table,
                   const std::vector<std::map<std::string, std::string>>& records)
{
    TDbfTable t;
    t.SetDatabaseName(folder.string());
    t.SetTableName(table);
    t.Open();
    for (const auto& record : records) {
        t.Append();
        for (const auto& [field, value] : record)
            t.FieldByName(field).SetAsString(value);
        t.Post();
    }
    t.Close();
}

} // namespace korbal::test
