#pragma once

#include "storage/dbf_table_file.h"

#include <string>
#include <vector>

namespace korbal {

//! A table object with the services the data set builds on: navigation that
//! skips deleted and filtered records, the read cache for sequential scans,
//! and the whole-file operations (Pack, Zap, password change, copies).
class DbfHandler : public DbfTableFile {
public:
    static constexpr int CacheBytes = 32768;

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

    //! Switches the read cache on (when allowed) or off.
    void SetReadCache(bool on);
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
    void requireExclusive(std::string_view operation);
    std::string temporaryName() const;
    //! After the file was replaced: visibility and cache back, first record.
    void SetState(bool useDeleted, bool cache);

    bool m_cacheRead = false;
    bool m_cacheAllowed = true;
    std::vector<std::uint8_t> m_cache;
    std::int64_t m_cacheFirst = -1;
    std::int64_t m_cacheLast = -1;
};

} // namespace korbal
