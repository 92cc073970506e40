#pragma once

#include "storage/data_set.h"
#include "storage/dbf_handler.h"
#include "storage/expression_context.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korbal {

class CodePage;
class ExpressionHandler;
class TDbfTable;

namespace dbmsg {
inline constexpr std::string_view TableNameMissing = "Table name missing";
inline constexpr std::string_view CannotFindFile = "Cannot find file %s";
inline constexpr std::string_view IndexAlreadyOpen = "Index file %s already open";
inline constexpr std::string_view ErrorGetting = "Error getting %s";
inline constexpr std::string_view NoIndexForFind = "No index is assigned for Find operation";
inline constexpr std::string_view NoIndexKey = "No index key has been created";
inline constexpr std::string_view RecordLocked = "Record is locked by another user";
inline constexpr std::string_view CannotDelete = "Cannot delete the record";
inline constexpr std::string_view CannotRecall = "Cannot recall the record";
inline constexpr std::string_view BookmarkInvalid = "Bookmark is invalid for table ";
inline constexpr std::string_view BeyondRange = "Record request beyond range of table";
inline constexpr std::string_view NoIndexForDetail = "Master/Detail relation failed, no index open for %s";
inline constexpr std::string_view DetailMismatch = "Master/Detail relation failed, field missmatch for %s";
inline constexpr std::string_view FieldNotIndexed = "Le champ '%s' n'est pas indexé et ne peut être modifié";
inline constexpr std::string_view CannotFindTag = "Cannot find index tag %s";
inline constexpr std::string_view FilterNotBoolean = "Filter expression must return boolean result";
} // namespace dbmsg

//! Field kind of numeric fields with 10 or more digits and no decimals.
enum class LargeIntegerKind { asInteger, asLargeInt, asFloat };

//! The engine table object of one data set: it asks the data set whether a
//! record passes its filter and hands progress notifications on to it.
class DBFObject : public DbfHandler {
public:
    DBFObject(TDbfTable& owner, std::string_view fileName, bool readWrite, bool shared, std::string_view password);
    bool TestFilter() override;
    void StatusUpdate(int kind, std::int64_t value1, std::int64_t value2) override;
    using DbfTableFile::SetPosition;

private:
    TDbfTable& m_owner;
};

//! The table component through which windows read and write one DBF file:
//! a data set over the file with its list of NDX index files, one of which
//! gives the order, a filter, and master/detail ranges.
//!
//! Threads: a table object, its engine object and its index files belong
//! to one thread at a time; the data module's tables are used from the
//! interface thread only. Another thread that needs the same file opens a
//! table (or an SQL connection) of its own: the two meet through the file
//! locks, as two programs do (docs/engine-threads.md).
class TDbfTable : public DataSet, private ExpressionContext {
public:
    TDbfTable();
    ~TDbfTable() override;

    // Properties (set while closed unless said otherwise).
    void SetDatabaseName(std::string_view folder);
    const std::string& DatabaseName() const { return m_databaseName; }
    void SetTableName(std::string_view name);
    const std::string& TableName() const { return m_tableName; }
    //! Index files opened with the table and kept current; changing the list
    //! while open reopens it.
    void SetIndexFiles(std::vector<std::string> files);
    const std::vector<std::string>& IndexFiles() const { return m_indexFiles; }
    //! Controlling index tag (the file's base name), empty for natural order.
    void SetIndexName(std::string_view tag);
    const std::string& IndexName() const { return m_indexName; }
    bool Exclusive = false;
    bool ReadOnly = false;
    bool AutoFlush = false;
    void SetUseDeleted(bool on);
    bool UseDeleted() const { return m_useDeleted; }
    bool TranslateASCII = true;
    int CodePageNumber = 850;
    void SetEncryptionKey(std::string_view key);
    bool ExactCount = false;
    LockProtocol LockProtocolValue = LockProtocol::Default;
    std::uint32_t UserID = 0;
    LargeIntegerKind LargeIntegerAs = LargeIntegerKind::asInteger;
    void SetFilter(std::string_view expression);
    const std::string& Filter() const { return m_filter; }
    void SetFiltered(bool on);
    bool Filtered() const { return m_filtered; }
    //! Case-insensitive comparisons; no-partial-compare switches wildcards off.
    void SetFilterOptions(bool caseInsensitive, bool noPartialCompare);
    void SetMasterFields(std::string_view fields);
    const std::string& MasterFields() const { return m_masterFields; }
    bool ExactDetail = false;
    //! Progress of long operations: (kind, total) at the start, (step kind,
    //! record number) on the way, (0, 0) at the end.
    std::function<void(int kind, std::int64_t value)> OnStatus;

    //! The engine object while open.
    DBFObject* DBFHandle() const { return m_dbf.get(); }
    //! The table file's full name.
    std::string FullTableName() const;

    std::int32_t RecordCount() override;
    std::int32_t RecNo() const override;
    //! Record numbers usable as positions: no controlling index, no filter.
    bool IsSequenced() const;

    // Methods.
    bool Find(std::string_view key, bool exact, bool near);
    void SetKey();
    bool GotoKey();
    void IndexOn(std::string_view fileName, std::string_view tagName, std::string_view expression,
                 std::string_view condition = {}, bool unique = false, bool ascending = true);
    //! Replaces the index list (names separated by "," or ";") and sets the tag.
    void Index(std::string_view list, std::string_view tag);
    void IndexFileRemove(std::string_view fileName);
    //! The index list: clearing it and adding names reopens the files.
    class IndexList {
    public:
        explicit IndexList(TDbfTable& table) : m_table(table) {}
        void Clear();
        void Add(std::string_view name);
        std::size_t Count() const { return m_table.m_indexFiles.size(); }
        const std::string& operator[](std::size_t i) const { return m_table.m_indexFiles[i]; }

    private:
        TDbfTable& m_table;
    };
    IndexList& GetIndexList() { return m_indexList; }
    //! Key expression of the n-th open tag (from 1), as rebuilt; empty if none.
    std::string IndexExpression(int n) const;
    void CopyRecordTo(TDbfTable& target);
    bool IsDeleted() const;
    void Recall();
    void FlushDBF();
    void Pack();
    void Zap();
    FieldValue Lookup(std::string_view keyFields, const std::vector<FieldValue>& keys,
                      std::string_view resultField) override;
    //! Moves to the record whose key fields equal `keys` (the last one may be
    //! a prefix when `partialKey`); false, with the starting record kept,
    //! when none.
    bool Locate(std::string_view keyFields, const std::vector<FieldValue>& keys, bool caseInsensitive = false,
                bool partialKey = false);

    //! Whether the engine's current record passes the data set's filter.
    bool RecordAccepted();

protected:
    void InternalOpen() override;
    void InternalClose() override;
    bool InternalFirst() override;
    bool InternalLast() override;
    bool InternalNext() override;
    bool InternalPrior() override;
    void InternalRefresh() override;
    void InternalEdit() override;
    void InternalInsert() override;
    void InternalPost() override;
    void InternalCancel() override;
    void InternalDelete() override;
    Bookmark InternalBookmark() const override;
    void InternalGotoBookmark(Bookmark bookmark) override;
    FieldValue ReadDataField(const Field& field) const override;
    void WriteDataField(const Field& field, const FieldValue& value) override;
    void MasterChanged() override;
    void MasterDisabled() override;

private:
    friend class IndexList;

    // Expression context of filters and keys.
    DbfTableFile* TableForAlias(std::string_view alias) override;
    const CodePage& OemCodePage() const override;
    bool TranslateLiterals() const override;
    int CompareText(std::string_view left, std::string_view right) const override;

    void checkInactive() const;
    void openIndexList();
    void applyIndexName(bool keepRecord);
    void activateFilter();
    void deactivateFilter();
    IndexTag* openTag(std::string_view name) const;
    void clearFilterRange();
    std::optional<KeyRange> filterRange(IndexTag& tag) const;
    void newFilterGeneration();
    bool filterBit(std::int32_t recno);
    void updateFilterBit(std::int32_t recno);
    std::string toOem(std::string_view text) const;
    std::string fromOem(std::string_view oem) const;
    //! Points the engine at `buffer` for the duration of `work`.
    template <typename F>
    void withBuffer(std::uint8_t* buffer, F&& work) const;
    void writeKeyFields(const std::vector<std::string>& names, const std::vector<FieldValue>& values);
    bool afterDeleteReposition();
    //! Locks the current record (unless the data set holds its lock) and
    //! reads it again from the file; "Record is locked by another user"
    //! when another holds it.
    void lockAndReread();
    void releaseRecordLock();
    IndexTag* tagForFields(const std::vector<std::string>& names) const;
    bool locateRecord(const std::vector<std::string>& names, const std::vector<FieldValue>& keys,
                      bool caseInsensitive, bool partialKey);

    std::string m_databaseName;
    std::string m_tableName;
    std::vector<std::string> m_indexFiles;
    std::string m_indexName;
    bool m_useDeleted = false;
    std::string m_encryptionKey;
    std::string m_filter;
    bool m_filtered = false;
    bool m_filterCaseInsensitive = false;
    bool m_filterNoPartial = false;
    std::string m_masterFields;
    IndexList m_indexList;

    std::unique_ptr<DBFObject> m_dbf;
    std::unique_ptr<ExpressionHandler> m_filterExpression;
    //! The filter's verdicts by record number - 1: the generation of the
    //! filter that judged the record times two, plus 1 when it passed. A
    //! record judged by an earlier filter (or never) is judged again when
    //! met, so setting a filter costs nothing per record; only every
    //! MaxFilterGeneration-th filter clears the whole vector.
    std::vector<std::uint8_t> m_filterBits;
    static constexpr std::uint8_t MaxFilterGeneration = 127;
    std::uint8_t m_filterGeneration = 0;
    std::string m_filterRangeTag;           //!< name of the tag restricted to the filter's key, if any
    bool m_filterActive = false;
    std::vector<std::uint8_t> m_keyBuffer;
    bool m_keySet = false;
    std::int32_t m_insertFrom = 0; //!< record to return to when an insert is cancelled
    bool m_locked = false;
};

} // namespace korbal
