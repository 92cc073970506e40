#pragma once

#include "storage/dbf_table_file.h"
#include "storage/errors.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace korbal::test {

//! What an engine error of class `Error` raised by `f` says, or
//! NoError when `f` raises nothing.
inline constexpr const char* NoError = "(no error)";
template <typename Error = EDbfError, typename F>
std::string errorOf(F&& f)
{
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return NoError;
}

//! A message template filled as the engine fills it.
inline std::string message(std::string_view pattern, std::initializer_list<MessageArg> args)
{
    return formatMessage(pattern, args);
}

//! A fresh folder removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string file(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

std::vector<std::uint8_t> readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

std::uint32_t u32At(const std::vector<std::uint8_t>& bytes, std::size_t offset);
void setU32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value);
void setU16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint16_t value);

//! Creates a table with `fields` and appends one record per row; each row
//! holds the stored text of every field, given through StringPutN.
void makeTable(const std::string& path, const std::string& fields,
               const std::vector<std::vector<std::string>>& rows = {});

//! Appends to the table `table` of `folder` one record per map, each field
//! set from its text as an operator's entry would (its indexes kept).
void appendRecords(const std::filesystem::path& folder, const std::string& table,
                   const std::vector<std::map<std::string, std::string>>& records);

//! The stored bytes of record n (1-based) of a table file.
std::string storedRecord(const std::string& path, int n);

} // namespace korbal::test
