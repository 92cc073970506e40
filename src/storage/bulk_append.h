#pragma once

#include <cstdint>
#include <vector>

namespace korbal {

class DbfHandler;

//! Appends many records to a table under its file lock, in runs: the
//! records of a run go to the file in one write, then their keys into every
//! open index file in key order, then the count. A record is counted only
//! once its keys are in, as with one append at a time; a run that fails
//! (the disk full) is not counted and its keys are taken out again, so that
//! the table and its indexes hold exactly the records of the runs before.
//!
//! Into an empty table the keys are kept instead (key and record number per
//! record and index file) and each index file is written bottom-up at the
//! end, as a rebuild writes it; the records are counted after that. A load
//! that fails there counts the records written so far, their index files
//! written the same way.
//!
//! The table must not be written through the handler otherwise meanwhile.
//! The locks (the file lock and the index files' write locks) are held from
//! construction to Finish().
class BulkAppend {
public:
    //! Locks the table (up to 100 attempts 50 ms apart; "Can not Lock file
    //! %s" when refused) and its open index files.
    explicit BulkAppend(DbfHandler& table, std::int32_t runRecords = 0);
    //! Releases the locks; queued records that Finish() did not write are
    //! dropped.
    ~BulkAppend();
    BulkAppend(const BulkAppend&) = delete;
    BulkAppend& operator=(const BulkAppend&) = delete;

    //! Queues the table's current record buffer (its deletion flag as it
    //! stands); a full run is written at once.
    void Append();
    //! Writes what is queued, finishes the index files and releases the
    //! locks. Also after a failure: what was written stays counted.
    void Finish();
    //! Records appended and counted so far.
    std::int32_t Counted() const { return m_counted; }

private:
    void writeRun();
    void writeKeptIndexes();
    void release();

    DbfHandler& m_table;
    std::int32_t m_runRecords;
    std::int32_t m_start = 0;   //!< records of the table before the first run
    std::int32_t m_written = 0; //!< records written past m_start in whole runs
    std::int32_t m_counted = 0;
    bool m_keep = false;        //!< into an empty table: keys kept for the end
    bool m_failed = false;
    bool m_locked = false;
    std::vector<std::uint8_t> m_run;
    std::int32_t m_queued = 0;
    std::vector<std::vector<std::uint8_t>> m_kept; //!< per index slot
};

} // namespace korbal
