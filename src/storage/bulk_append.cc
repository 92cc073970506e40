#include "storage/bulk_append.h"

#include "storage/dbf_handler.h"
#include "storage/errors.h"
#include "storage/index_file.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <thread>

namespace korbal {
namespace {

constexpr std::size_t RunBytes = 1 << 20;
constexpr int LockAttempts = 100;
constexpr int LockPauseMs = 50;

} // namespace

BulkAppend::BulkAppend(DbfHandler& table, std::int32_t runRecords) : m_table(table)
{
    m_runRecords = runRecords > 0 ? runRecords
                                  : std::int32_t(std::max<std::size_t>(1, RunBytes / std::size_t(table.RecLen())));
    bool locked = false;
    for (int i = 0; i < LockAttempts && !(locked = table.FLock()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(LockPauseMs));
    if (!locked)
        throw EDbfError(formatMessage(msg::CannotLock, {table.fileName()}));
    try {
        table.LockIndexes();
    } catch (...) {
        table.LockOff();
        throw;
    }
    m_locked = true;
    try {
        m_start = table.NumRecs(); // the file lock read the header
        m_keep = m_start == 0;
        // Keys of appends that did not finish name the records that come
        // now; an empty table gets every index file written anew instead.
        if (!m_keep)
            table.ForgetUnfinishedAppends();
        // What a run that did not finish left past the count goes, so that
        // no bytes of it stay behind the new records.
        table.CutAfterRecords(m_start);
    } catch (...) {
        release();
        throw;
    }
    m_kept.resize(DbfHandler::MaxIndexFiles);
    m_run.reserve(std::size_t(m_runRecords) * std::size_t(table.RecLen()));
}

BulkAppend::~BulkAppend()
{
    try {
        release();
    } catch (const KorbalError&) {
        // Only a failure already on its way leaves the locks to here.
    }
}

void BulkAppend::Append()
{
    const std::uint8_t* record = m_table.CurRecord();
    m_run.insert(m_run.end(), record, record + m_table.RecLen());
    if (++m_queued >= m_runRecords)
        writeRun();
}

void BulkAppend::writeRun()
{
    if (m_queued == 0)
        return;
    const std::size_t length = std::size_t(m_table.RecLen());
    const std::int32_t before = m_start + m_written;
    const std::int32_t count = m_queued;
    auto drop = [&] {
        m_run.clear();
        m_queued = 0;
    };

    // 1. The keys of the run, before anything is written: a key that cannot
    //    be made leaves the table as it was.
    std::vector<std::vector<std::uint8_t>> keys(DbfHandler::MaxIndexFiles);
    std::uint8_t* const current = m_table.CurRecord();
    std::vector<std::uint8_t> key;
    try {
        for (int slot = 1; slot <= DbfHandler::MaxIndexFiles; ++slot) {
            IndexFile* file = m_table.IndexSlot(slot);
            if (!file)
                continue;
            IndexTag& tag = file->Tag();
            const std::size_t size = tag.EntrySize();
            std::vector<std::uint8_t>& out = keys[std::size_t(slot - 1)];
            out.resize(std::size_t(count) * size);
            for (std::int32_t i = 0; i < count; ++i) {
                m_table.SetCurRecord(m_run.data() + std::size_t(i) * length);
                tag.currentRecordKey(key);
                const std::uint32_t recno = std::uint32_t(before + i + 1);
                std::memcpy(out.data() + std::size_t(i) * size, key.data(), size - 4);
                std::memcpy(out.data() + std::size_t(i) * size + size - 4, &recno, 4);
            }
        }
    } catch (...) {
        m_table.SetCurRecord(current);
        drop();
        m_failed = true;
        throw;
    }
    m_table.SetCurRecord(current);

    // 2. The records past the counted ones.
    try {
        m_table.WriteRecordRun(before, m_run.data(), count);
    } catch (...) {
        m_table.RestoreEndMark(before);
        m_table.CutAfterRecords(before);
        drop();
        m_failed = true;
        throw;
    }
    drop();

    if (m_keep) {
        for (std::size_t s = 0; s < keys.size(); ++s)
            m_kept[s].insert(m_kept[s].end(), keys[s].begin(), keys[s].end());
        m_written += count;
        return;
    }

    // 3. The keys in key order, then the count.
    std::vector<std::size_t> inserted(keys.size(), 0);
    try {
        for (int slot = 1; slot <= DbfHandler::MaxIndexFiles; ++slot) {
            IndexFile* file = m_table.IndexSlot(slot);
            if (!file)
                continue;
            std::vector<std::uint8_t>& entries = keys[std::size_t(slot - 1)];
            file->Tag().SortEntries(entries);
            file->Tag().InsertEntries(entries, inserted[std::size_t(slot - 1)]);
        }
        m_table.CountRecords(before + count);
    } catch (...) {
        // Not counted: the keys go out again and the end mark back.
        // Taking keys out only rewrites pages the files already hold.
        try {
            for (int slot = 1; slot <= DbfHandler::MaxIndexFiles; ++slot)
                if (IndexFile* file = m_table.IndexSlot(slot))
                    file->Tag().RemoveEntries(keys[std::size_t(slot - 1)], inserted[std::size_t(slot - 1)]);
        } catch (const KorbalError&) {
            // What stays is an unfinished append the next append takes out.
        }
        m_table.SetNumRecs(before);
        m_table.RestoreEndMark(before);
        m_table.CutAfterRecords(before);
        m_failed = true;
        throw;
    }
    m_written += count;
    m_counted = m_written;
}

// Each index file written bottom-up from the kept keys, then the count: a
// process that dies before the count leaves an empty table whose index
// files name records past its end, which the next append takes out.
void BulkAppend::writeKeptIndexes()
{
    m_keep = false;
    try {
        for (int slot = 1; slot <= DbfHandler::MaxIndexFiles; ++slot)
            if (IndexFile* file = m_table.IndexSlot(slot))
                file->FillFromEntries(std::move(m_kept[std::size_t(slot - 1)]));
        m_table.CountRecords(m_start + m_written);
    } catch (...) {
        // Nothing counted: the index files go back to empty trees.
        try {
            for (int slot = 1; slot <= DbfHandler::MaxIndexFiles; ++slot)
                if (IndexFile* file = m_table.IndexSlot(slot))
                    file->FillFromEntries({});
        } catch (const KorbalError&) {
            // Their keys name records past the end: the next append takes
            // them out.
        }
        m_table.SetNumRecs(m_start);
        m_table.RestoreEndMark(m_start);
        m_table.CutAfterRecords(m_start);
        m_kept.clear();
        throw;
    }
    m_kept.clear();
    m_counted = m_written;
}

void BulkAppend::Finish()
{
    if (!m_locked)
        return;
    std::exception_ptr failure;
    if (!m_failed) {
        try {
            writeRun();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (m_keep) {
        try {
            writeKeptIndexes();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    release();
    if (failure)
        std::rethrow_exception(failure);
}

void BulkAppend::release()
{
    if (!m_locked)
        return;
    m_locked = false;
    m_table.UnlockIndexes();
    m_table.LockOff();
}

} // namespace korbal
