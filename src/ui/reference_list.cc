/*
 * Binds a reference window's grid to its own table component and its temporary index, and keeps an
 * entry on the data module's shared component in step with that list. The constructor sets the own
 * table's index, builds a read-only grid that sorts on its column titles, and hooks the own
 * table's delete events. SetShared or Attach must come before Shared, FindCurrentInShared,
 * BeginEntry, EndEntry or PickInto, because Shared throws until a table is given. An entry runs
 * from BeginEntry to EndEntry, which stores it and rebuilds the list on its key. The destructor
 * detaches the index and clears the hooks.
 */
#include "ui/reference_list.h"

#include "model/data_module.h"

#include "ui/form.h"
#include "ui/pick_modes.h"

#include <QLabel>
#include <QVBoxLayout>

#include <stdexcept>

namespace korbal::ui {

ReferenceList::ReferenceList(Form& form, QWidget* parent, TDbfTable& own, ReferenceListSetup setup,
                             PickModes& modes)
    : Source(&own),
      Index(own, setup.indexFile, setup.indexTag),
      m_form(form),
      m_own(own),
      m_setup(std::move(setup)),
      m_modes(modes)
{
    m_own.SetIndexFiles({m_setup.indexFile});
    m_own.SetIndexName(m_setup.indexTag);

    Grid = new DBGrid(parent);
    Form::nameControl(Grid, QStringLiteral("RxDBGrid1"), m_setup.gridLabel);
    std::vector<GridColumn> columns = m_setup.columns;
    // Columns are copied and forced read-only, so a column the setup left editable still cannot be
    // edited in the grid.
    for (GridColumn& c : columns)
        c.readOnly = true;
    Grid->setColumns(std::move(columns));
    Grid->setTitleButtons(true);
    Grid->setDataSource(&Source);
    Grid->OnTitleBtnClick = [this](int, const std::string& field) { SortBy(field); };
    Grid->OnCellClick = [this](int) { cellClicked(); };
    m_form.onKeyDown(Grid, [this](int key, Qt::KeyboardModifiers modifiers) { return keyPressed(key, modifiers); });

    SortHint = new QLabel(QString::fromUtf8(listtext::SortHint), parent);
    Form::nameControl(SortHint, QStringLiteral("Label1"));

    // The grid's own delete: the entry in progress is stored first, on its
    // own record; afterwards the shared component leaves the removed record
    // (it would otherwise still show it, and an entry could start on it).
    m_own.BeforeDelete = [this](DataSet& t) {
        Entry.finish();
        // The bookmark is taken while the record being removed is still the current one.
        m_deleting = t.GetBookmark();
    };
    m_own.AfterDelete = [this](DataSet&) {
        // m_deleting is reset first. The shared component is refreshed only when it is open, not
        // empty and still on the removed bookmark, for example deleting bookmark 7 while the strip
        // shows record 7.
        const DataSet::Bookmark removed = m_deleting;
        m_deleting = 0;
        if (m_shared && m_shared->Active() && !m_shared->IsEmpty() && m_shared->GetBookmark() == removed)
            m_shared->Refresh();
    };
}

ReferenceList::~ReferenceList()
{
    // Only Attach joins the dossier's indexes; a list given SetShared alone has nothing to detach.
    if (m_db)
        m_db->DetachWindowIndex(Index);
    Entry.unwatch();
    // The grid lets go of Source before Source, a member, is destroyed.
    Grid->setDataSource(nullptr);
    // The hooks capture this and are cleared so the table cannot call into a destroyed list.
    m_own.BeforeDelete = nullptr;
    m_own.AfterDelete = nullptr;
}

void ReferenceList::SetShared(TDbfTable& shared)
{
    m_shared = &shared;
    Entry.watch(shared);
}

void ReferenceList::Attach(model::TBaseDeDonnes& db, TDbfTable& shared)
{
    m_db = &db;
    SetShared(shared);
    db.AttachWindowIndex(Index);
}

QVBoxLayout* ReferenceList::PlaceIn(QWidget* central)
{
    auto* layout = new QVBoxLayout(central);
    Grid->setParent(central);
    SortHint->setParent(central);
    layout->addWidget(Grid, 1);
    layout->addWidget(SortHint);
    return layout;
}

void ReferenceList::PickInto(TDbfTable* target, std::string_view field, std::string_view sourceField)
{
    // With no target, or the row's key not found in the shared table, nothing is read or written
    // and the window closes with Cancel.
    const bool written = target && FindCurrentInShared()
                      && WriteIntoCurrent(*target, field, Shared().FieldByName(sourceField).AsString());
    m_modes.Close(written ? mrOk : mrCancel);
}

TDbfTable& ReferenceList::Shared() const
{
    // Every path to the shared table goes through here, so a list that was never given one throws
    // instead of dereferencing null.
    if (!m_shared)
        throw std::logic_error("a reference list without its shared table");
    return *m_shared;
}

void ReferenceList::Open()
{
    Index.Open(m_setup.firstOrder);
    Grid->setFocus(Qt::OtherFocusReason);
}

void ReferenceList::Close()
{
    Entry.finish();
    if (m_shared && m_shared->Active())
        m_shared->CheckBrowseMode();
    m_own.Close();
}

void ReferenceList::SortBy(std::string_view field)
{
    Index.SortBy(field);
}

bool ReferenceList::RebuildOnKey(std::string_view key)
{
    // The order is rebuilt even for an empty key, which then only returns false.
    Index.SortBy(m_setup.keyExpression);
    return !key.empty() && m_own.Find(key, true, false);
}

std::string ReferenceList::CurrentKey() const
{
    // The empty string stands for "no row", so a record with a blank key looks like an empty list
    // to FindCurrentInShared.
    if (!m_own.Active() || m_own.IsEmpty())
        return {};
    return m_own.FieldByName(m_setup.keyField).AsString();
}

bool ReferenceList::FindCurrentInShared()
{
    const std::string key = CurrentKey();
    // Shared() runs before the key check, so an unset shared table throws even when the key is
    // empty.
    TDbfTable& shared = Shared();
    return !key.empty() && shared.Active() && shared.Find(key, true, false);
}

void ReferenceList::BeginEntry(std::function<void()> closeStrip)
{
    TDbfTable& shared = Shared();
    shared.Edit();
    // The guard's closing action first returns the shared record to browse mode and then runs
    // closeStrip, so the strip closes only after the record is settled.
    Entry.begin([this, closeStrip = std::move(closeStrip)] {
        Shared().CheckBrowseMode();
        if (closeStrip)
            closeStrip();
    });
}

bool ReferenceList::EndEntry()
{
    if (!Entry.active())
        return false;
    Entry.finish();
    // The key is read after finish, from the stored shared record, so if an entry changes TNUMERO
    // from 12 to 15, the list rebuilds and lands on 15.
    const std::string key = Shared().FieldByName(m_setup.keyField).AsString();
    const bool found = RebuildOnKey(key);
    Grid->setFocus(Qt::OtherFocusReason);
    return found;
}

void ReferenceList::cellClicked()
{
    // A click on an empty list is ignored in both modes.
    if (m_own.IsEmpty())
        return;
    if (m_modes.Selecting()) {
        if (OnPick)
            OnPick();
    } else if (OnModification) {
        OnModification();
    }
}

bool ReferenceList::keyPressed(int key, Qt::KeyboardModifiers modifiers)
{
    // Only a bare Insert is taken; Shift+Insert and other keys go back unhandled. Insert counts as
    // handled even when OnInsertion is unset.
    if (key != Qt::Key_Insert || modifiers != Qt::NoModifier)
        return false;
    if (OnInsertion)
        OnInsertion();
    return true;
}

bool WriteIntoCurrent(TDbfTable& target, std::string_view field, std::string_view value)
{
    if (!target.Active())
        return false;
    const DataSetState state = target.State();
    // A record already being entered takes the value without Post; its own entry stores it.
    if (state == DataSetState::dsEdit || state == DataSetState::dsInsert) {
        target.FieldByName(field).SetAsString(value);
        return true;
    }
    if (target.IsEmpty())
        return false;
    target.Edit();
    try {
        target.FieldByName(field).SetAsString(value);
        target.Post();
    } catch (...) {
        target.Cancel();
        throw;
    }
    return true;
}

} // namespace korbal::ui
