#include "sql/alter_table.h"

#include "sql/sql_error.h"
#include "storage/dbf_handler.h"

#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace korbal::sql {

void addFields(const std::string& tablePath, const std::vector<FieldSpec>& fields,
               const std::vector<std::string>& indexFiles)
{
    // 1. The table, held exclusively: nobody reads it while it is replaced.
    DbfHandler source(tablePath, true, false);
    const std::string tableName = fs::path(tablePath).filename().string();
    std::vector<FieldSpec> layout;
    for (const FieldDescriptor& f : source.Fields()) {
        if (f.type == 'M' || f.type == 'B' || f.type == 'G')
            throw ESqlError(formatMessage(sqlmsg::MemoNotSupported, {tableName}));
        layout.push_back({f.name, f.type, f.width, f.decimals});
    }
    for (const FieldSpec& f : fields) {
        if (source.FieldNumber(f.name) != 0)
            throw ESqlError(formatMessage(sqlmsg::FieldExists, {f.name, tableName}));
        layout.push_back(f);
    }

    // 2. The new file beside it, with the table's language byte.
    const fs::path temporary = fs::path(tablePath).parent_path() / ("~" + fs::path(tablePath).stem().string() + ".TMP");
    fs::remove(temporary);
    DbfTableFile::Create(temporary.string(), layout);
    {
        std::fstream patch(temporary, std::ios::in | std::ios::out | std::ios::binary);
        patch.seekp(29);
        patch.put(static_cast<char>(source.RawHeader()[29]));
    }

    // 3. Every active record, field by field at its new place.
    try {
        DbfHandler target(temporary.string(), true, false);
        source.SetUseDeletedRec(false);
        source.SetReadCache(true);
        const int oldFields = source.NumFields();
        for (source.GetRec(recno::Top); !source.File_EOF(); source.GetRec(recno::Next)) {
            target.Blank();
            for (int n = 1; n <= oldFields; ++n)
                std::memcpy(target.CurRecord() + target.FieldOffset(n), source.CurRecord() + source.FieldOffset(n),
                            std::size_t(source.FieldLength(n)));
            target.AppendRec();
        }
        target.Close();
    } catch (...) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw;
    }

    // 4. The new file takes the table's place while the old one is still
    // held, then the index files follow the new record numbers.
    fs::rename(temporary, tablePath);
    source.Close();
    std::vector<std::string> existing;
    for (const std::string& file : indexFiles)
        if (fs::exists(file))
            existing.push_back(file);
    if (existing.empty())
        return;
    DbfHandler table(tablePath, true, false);
    for (const std::string& file : existing)
        table.OpenIndex(file);
    table.ReIndex();
    table.Close();
}

} // namespace korbal::sql
