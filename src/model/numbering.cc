#include "model/numbering.h"

#include <filesystem>
#include <string>

namespace korbal::model {

std::int64_t HighestNumber(const TDbfTable& table, std::string_view numberField, std::string_view indexFile)
{
    // A handle of its own: the shared component keeps its cursor, its
    // order and its view without deleted records.
    TDbfTable reader;
    reader.SetDatabaseName(table.DatabaseName());
    reader.SetTableName(table.TableName());
    reader.SetIndexFiles({std::string(indexFile)});
    reader.SetIndexName(std::filesystem::path(std::string(indexFile)).stem().string());
    reader.SetUseDeleted(true);
    reader.ReadOnly = true;
    reader.CodePageNumber = table.CodePageNumber;
    reader.Open();
    reader.Last();
    const std::int64_t highest = reader.IsEmpty() ? 0 : reader.FieldByName(numberField).AsInteger();
    reader.Close();
    return highest;
}

std::int64_t AppendNumbered(TDbfTable& table, std::string_view numberField, std::string_view indexFile,
                            const std::function<void(TDbfTable&)>& fill)
{
    table.CheckBrowseMode();
    DBFObject* file = table.DBFHandle();
    if (!file)
        throw EDatabaseError(std::string(dbmsg::DataSetClosed));
    file->LockAppend();
    try {
        const std::int64_t number = HighestNumber(table, numberField, indexFile) + 1;
        table.Append();
        try {
            table.FieldByName(numberField).SetAsInteger(number);
            if (fill)
                fill(table);
            table.Post();
        } catch (...) {
            table.Cancel();
            throw;
        }
        file->UnlockAppend();
        return number;
    } catch (...) {
        file->UnlockAppend();
        throw;
    }
}

} // namespace korbal::model
