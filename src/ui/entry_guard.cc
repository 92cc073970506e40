#include "ui/entry_guard.h"

#include <stdexcept>

namespace korbal::ui {

EntryGuard::~EntryGuard()
{
    unwatch();
}

void EntryGuard::watch(TDbfTable& table)
{
    unwatch();
    m_table = &table;
    m_previousScroll = table.BeforeScroll;
    m_previousClose = table.BeforeClose;
    table.BeforeScroll = [this](DataSet& t) { beforeMove(t, false); };
    table.BeforeClose = [this](DataSet& t) { beforeMove(t, true); };
}

void EntryGuard::unwatch()
{
    if (!m_table)
        return;
    m_table->BeforeScroll = std::move(m_previousScroll);
    m_table->BeforeClose = std::move(m_previousClose);
    m_previousScroll = nullptr;
    m_previousClose = nullptr;
    m_table = nullptr;
    m_active = false;
}

void EntryGuard::begin(std::function<void()> complete)
{
    if (!m_table || !m_table->Active() || m_table->IsEmpty())
        throw std::logic_error("an entry starts on a record of its table");
    m_record = m_table->GetBookmark();
    m_complete = std::move(complete);
    m_active = true;
}

void EntryGuard::finish()
{
    if (!m_active || m_finishing)
        return;
    m_finishing = true;
    try {
        // Back on the entry's record first, should anything have moved the
        // table without the guard seeing it.
        if (m_table->Active() && m_table->GetBookmark() != m_record)
            m_table->GotoBookmark(m_record);
        if (m_complete)
            m_complete();
    } catch (...) {
        m_finishing = false;
        throw;
    }
    m_finishing = false;
    m_active = false;
}

TDbfTable& EntryGuard::record() const
{
    if (!m_active || !m_table || !m_table->Active() || m_table->GetBookmark() != m_record)
        throw std::logic_error("the entry in progress is not on the current record");
    return *m_table;
}

// The table is about to leave the entry's record or to close (its pending
// changes are posted already): the entry is completed on its record first.
void EntryGuard::beforeMove(DataSet& table, bool closing)
{
    if (m_active && !m_finishing)
        finish();
    if (closing) {
        if (m_previousClose)
            m_previousClose(table);
    } else if (m_previousScroll) {
        m_previousScroll(table);
    }
}

} // namespace korbal::ui
