#include "sql/alter_table.h"

#include "sql/sql_error.h"
#include "storage/dbf_handler.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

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
    std::unique_ptr<DbfHandler> target;
    try {
        target = std::make_unique<DbfHandler>(temporary.string(), true, false);
        source.SetUseDeletedRec(false);
        source.SetReadCache(true);
        const int oldFields = source.NumFields();
        for (source.GetRec(recno::Top); !source.File_EOF(); source.GetRec(recno::Next)) {
            target->Blank();
            for (int n = 1; n <= oldFields; ++n)
                std::memcpy(target->CurRecord() + target->FieldOffset(n), source.CurRecord() + source.FieldOffset(n),
                            std::size_t(source.FieldLength(n)));
            target->AppendRec();
        }
        target->Flush();
        // 4. The new file takes the table's place while both are held
        //    exclusively: nobody opens the old file or the new one before
        //    the index files follow the new record numbers.
        target->RenameOpen(tablePath);
    } catch (...) {
        target.reset();
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw;
    }
    source.Close();
    for (const std::string& file : indexFiles)
        if (fs::exists(file))
            target->OpenIndex(file);
    if (target->IndexCount() > 0)
        target->ReIndex();
    target->Close();
}

} // namespace korbal::sql
