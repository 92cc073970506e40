#pragma once

#include "storage/dbf_table.h"

#include <functional>

namespace korbal::ui {

//! The one place of a window that knows its entry in progress: the record
//! (table and record number) the entry was opened for and how the entry is
//! completed (saved and journalled as its last field would do it).
//!
//! While an entry is in progress the guard holds to that record: moving the
//! table (the grid's keys and clicks, or any other move) or closing it
//! completes the entry first, on its own record; a completion that fails
//! refuses the move. Handlers write through record(), which refuses to work
//! on any other record, and call finish() before they move the table
//! themselves. The entry window's address, order, subscription and renewal
//! entries and the entry strips of the reference windows all go through one.
class EntryGuard {
public:
    EntryGuard() = default;
    ~EntryGuard();
    EntryGuard(const EntryGuard&) = delete;
    EntryGuard& operator=(const EntryGuard&) = delete;

    //! The table whose moves and closing the guard watches (its previous
    //! BeforeScroll and BeforeClose events still run, after the guard's).
    void watch(TDbfTable& table);
    //! Puts the table's own events back.
    void unwatch();

    //! Starts an entry on the watched table's current record. `complete`
    //! ends it as if its last field were left; it runs with the table on the
    //! entry's record.
    void begin(std::function<void()> complete);
    bool active() const { return m_active; }
    //! An entry the operator is typing: in progress and not being
    //! completed (the fields' exit handlers, which the completion may set
    //! off by moving the focus, then do nothing).
    bool typing() const { return m_active && !m_finishing; }
    //! The record number of the entry in progress (0 when none).
    DataSet::Bookmark recordNumber() const { return m_active ? m_record : 0; }

    //! Completes the entry in progress, if any, on its own record. When the
    //! completion fails its error goes on and the entry stays in progress.
    void finish();
    //! The entry was completed by its own path: nothing is left to do.
    void end() { m_active = false; }

    //! The watched table standing on the entry's record; an error when the
    //! cursor is elsewhere or no entry is in progress, so that no handler
    //! writes to a record the entry was not opened for.
    TDbfTable& record() const;

private:
    void beforeMove(DataSet& table, bool closing);

    TDbfTable* m_table = nullptr;
    std::function<void(DataSet&)> m_previousScroll;
    std::function<void(DataSet&)> m_previousClose;
    std::function<void()> m_complete;
    DataSet::Bookmark m_record = 0;
    bool m_active = false;
    bool m_finishing = false;
};

} // namespace korbal::ui
