#pragma once

#include "storage/dbf_table_file.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace korbal {

class IndexFile;
class IndexTag;
struct IndexSpec;
struct SearchKey;
struct KeyRange;

//! A table object with the services the data set builds on: up to 63 open
//! index files kept current on every write, one of them controlling the
//! order; navigation that skips deleted and filtered records; the read cache
//! for sequential scans; and the whole-file operations (Pack, Zap, password
//! change, copies).
class DbfHandler : public DbfTableFile {
public:
    static constexpr int CacheBytes = 32768;
    static constexpr int MaxIndexFiles = 63;

    DbfHandler(std::string_view fileName, bool readWrite, bool shared, std::string_view password = {});
    ~DbfHandler() override;

    // Navigation: a record number reads that record; the relative codes move
    // to the next visible record in their direction; 0 blanks the buffer and
    // stands at the end of the file.
    void GetRec(std::int32_t n) override;
    //! Moves `count` visible records forward (negative: backward).
    virtual void Skip(std::int32_t count);
    //! Whether the current record passes the filter; every record here.
    virtual bool TestFilter();
    //! Whether the current record is shown: not deleted (unless deleted
    //! records are visible) and accepted by the filter.
    bool IsVisible();
    //! Visible records, counted by a walk from the top; the position is kept.
    std::int32_t CountVisible();

    //! Searches the key text in the controlling index; true when found.
    //! Exact: the whole key must match, else a key beginning with the text
    //! is found too. Near: when nothing is found, stand on the record of the
    //! first greater key (if any). Otherwise the table stands past its end.
    virtual bool Find(std::string_view key, bool exact, bool near);
    //! The same with a key already in the controlling index's form.
    bool FindKey(const SearchKey& key, bool exact, bool near);

    // Index files.
    //! Opens an index file (the table's folder and ".ndx" by default): 0
    //! when opened, -1 when a file of that name is already open.
    int OpenIndex(std::string_view fileName);
    //! Closes every index file, opens those of the list (names separated by
    //! commas or semicolons, double quotes keep separators in a name) and
    //! makes `tag` the controlling index.
    void OpenIndexList(std::string_view list, std::string_view tag = {});
    //! Closes one index file; nothing when it is not open.
    void IndexFileRemove(std::string_view fileName);
    void CloseIndexes();
    //! Creates and fills an index file (every open index file is closed).
    //! A condition, when given, keeps out of the build the records for
    //! which it is false (the file does not store it).
    void IndexTo(std::string_view fileName, std::string_view expression, bool unique = false,
                 std::string_view condition = {});
    //! Creates and fills several index files from one read of the table;
    //! each file ends as IndexTo writes it alone (every open index file is
    //! closed first). Names without folder or extension as for IndexTo.
    void IndexToSeveral(std::vector<IndexSpec> specs);
    //! Rebuilds every open index file.
    void ReIndex();
    //! Chooses the controlling index by tag name (empty: natural order);
    //! "Cannot find index tag %s" when no open file has it.
    //! Makes `tag` controlling (empty: natural order) and positions on the
    //! current record when asked and possible, else on the first one;
    //! `range`, when given, restricts the tag before that positioning.
    void SetTagTo(std::string_view tag, bool keepRecord = true, const KeyRange* range = nullptr);
    IndexTag* IndexMaster() const { return m_master; }
    IndexFile* IndexSlot(int slot) const { return m_indexes[std::size_t(slot - 1)].get(); }
    int IndexCount() const;
    //! Locks every open index file in slot order for a write; on failure the
    //! files already locked are released and "Can not Lock file %s" raised.
    virtual void LockIndexes();
    void UnlockIndexes();

    void AppendRec() override;
    void PutRec(std::int32_t n) override;
    void DBFEvent(DbfEvent event, std::int32_t record) override;
    bool WithIndex() override;
    void ForgetRecordKeys(std::int32_t record, const std::uint8_t* bytes) override;
    void SetLockProtocol(LockProtocol protocol) override;

    //! Switches the read cache on (when allowed) or off.
    void SetReadCache(bool on);
    //! Reads records through a shared read-only mapping of the file instead
    //! of one system call each (off by default). It serves scans in index
    //! order, whose reads are random: the pages stay in the process's
    //! resident size, and a file cut short by another process meanwhile
    //! would fault, which only whole-file operations on exclusive tables do.
    void SetMappedReads(bool on);
    bool MappedReads() const { return m_mappedReads; }
    bool CacheRead() const { return m_cacheRead; }
    void SetCacheAllowed(bool allowed);
    bool CacheAllowed() const { return m_cacheAllowed; }

    std::int64_t Read(void* buffer, std::int64_t length, std::int64_t position) override;
    void Write(const void* buffer, std::int64_t length, std::int64_t position) override;

    //! Changes the password of an exclusive table: nothing happens when the
    //! table is scrambled and `current` is not its password.
    virtual void SetPassword(std::string_view current, std::string_view newPassword);
    //! Removes the deleted records (exclusive tables only).
    void Pack();
    //! Removes every record (exclusive tables only).
    void Zap();
    //! Creates `target` with this table's structure and no record.
    void CopyStructure(std::string_view target);
    //! Creates `target` with this table's structure and its visible records.
    void CopyRecords(std::string_view target);

protected:
    //! Keeps going from the record just read in the move's direction until a
    //! visible one or an end.
    void skipHidden(std::int32_t direction);

private:
    void readIndexed(std::int32_t code);
    bool readCounted(std::uint32_t r);
    bool mapAtLeast(std::int64_t end);
    void unmap();
    void prefetchRecord(std::uint32_t n) const;
    //! How many keys ahead a walk in index order fetches records.
    static constexpr int PrefetchDistance = 6;
    void requireExclusive(std::string_view operation);
    std::string temporaryName() const;
    void replaceFileWith(const std::string& temporary);
    void writeRecordsTo(const std::string& target, std::vector<std::uint8_t> header, std::string_view password,
                        bool keepDeleted);
    //! After the file was replaced: visibility and cache back, first record.
    void SetState(bool useDeleted, bool cache);

    bool m_cacheRead = false;
    bool m_cacheAllowed = true;
    std::vector<std::uint8_t> m_cache;
    std::int64_t m_cacheFirst = -1;
    std::int64_t m_cacheLast = -1;
    bool m_mappedReads = false;
    const std::uint8_t* m_map = nullptr;
    std::int64_t m_mapLength = 0;
    std::array<std::unique_ptr<IndexFile>, MaxIndexFiles> m_indexes;
    IndexTag* m_master = nullptr;
    bool m_inWrite = false;
};

} // namespace korbal
