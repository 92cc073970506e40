#include "model/numbering.h"

#include "storage/name_text.h"

#include <filesystem>
#include <string>

namespace korbal::model {

namespace {

//! A read-only handle of its own on the table, ordered by `indexFile`: the
//! shared component keeps its cursor, its order and its view.
void openReader(TDbfTable& reader, const TDbfTable& table, std::string_view indexFile, bool withDeleted)
{
    reader.SetDatabaseName(table.DatabaseName());
    reader.SetTableName(table.TableName());
    reader.SetIndexFiles({std::string(indexFile)});
    reader.SetIndexName(std::filesystem::path(std::string(indexFile)).stem().string());
    reader.SetUseDeleted(withDeleted);
    reader.ReadOnly = true;
    reader.CodePageNumber = table.CodePageNumber;
    reader.Open();
}

//! Runs `work` under the table's append lock, from a browse state.
template <typename Work>
auto underAppendLock(TDbfTable& table, Work&& work)
{
    table.CheckBrowseMode();
    DBFObject* file = table.DBFHandle();
    if (!file)
        throw EDatabaseError(std::string(dbmsg::DataSetClosed));
    file->LockAppend();
    try {
        auto result = work();
        file->UnlockAppend();
        return result;
    } catch (...) {
        file->UnlockAppend();
        throw;
    }
}

//! Appends and stores one record; cancelled when a field or the write fails.
void appendRecord(TDbfTable& table, const std::function<void(TDbfTable&)>& fill)
{
    table.Append();
    try {
        fill(table);
        table.Post();
    } catch (...) {
        table.Cancel();
        throw;
    }
}

//! Refuses a number wider than its field, in words the operator reads,
//! before anything is appended (the engine would refuse it in English).
void checkWidth(const TDbfTable& table, std::string_view field, std::int64_t highest, std::int64_t number)
{
    for (const FieldDescriptor& f : table.DBFHandle()->Fields()) {
        if (!names::sameName(f.name, field))
            continue;
        std::int64_t widest = 1;
        for (int i = 0; i < f.width && widest < (std::int64_t(1) << 60); ++i)
            widest *= 10;
        if (number >= widest)
            throw EDatabaseError(formatMessage(NumbersExhausted, {std::string(field), int(f.width), highest}));
    }
}

} // namespace

std::int64_t HighestNumber(const TDbfTable& table, std::string_view numberField, std::string_view indexFile)
{
    // Deleted records count: their numbers are not given again.
    TDbfTable reader;
    openReader(reader, table, indexFile, true);
    reader.Last();
    const std::int64_t highest = reader.IsEmpty() ? 0 : reader.FieldByName(numberField).AsInteger();
    reader.Close();
    return highest;
}

std::int64_t AppendNumbered(TDbfTable& table, std::string_view numberField, std::string_view indexFile,
                            const std::function<void(TDbfTable&)>& fill)
{
    return underAppendLock(table, [&] {
        const std::int64_t highest = HighestNumber(table, numberField, indexFile);
        const std::int64_t number = highest + 1;
        checkWidth(table, numberField, highest, number);
        appendRecord(table, [&](TDbfTable& t) {
            t.FieldByName(numberField).SetAsInteger(number);
            if (fill)
                fill(t);
        });
        return number;
    });
}

bool AppendWithKey(TDbfTable& table, std::string_view keyField, std::string_view indexFile, std::string_view key,
                   const std::function<void(TDbfTable&)>& fill)
{
    return underAppendLock(table, [&] {
        {
            TDbfTable reader;
            openReader(reader, table, indexFile, false);
            const bool taken = reader.Find(key, true, false);
            reader.Close();
            if (taken)
                return false;
        }
        appendRecord(table, [&](TDbfTable& t) {
            t.FieldByName(keyField).SetAsString(key);
            if (fill)
                fill(t);
        });
        return true;
    });
}

} // namespace korbal::model
