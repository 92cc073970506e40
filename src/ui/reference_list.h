#pragma once

#include "model/temporary_index.h"
#include "storage/data_set.h"
#include "ui/db_grid.h"
#include "ui/entry_guard.h"

#include <QString>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace korbal::model {
class TBaseDeDonnes;
}

namespace korbal::ui {

class Form;
class PickModes;

//! How a reference window lists its table.
struct ReferenceListSetup {
    std::string indexFile;     //!< the window's own index file, "TEMPTIERS.NDX"
    std::string indexTag;      //!< its tag, "TempTiers"
    std::string firstOrder;    //!< the order a dossier opening builds it on, "TADR1"
    std::string keyExpression; //!< the order after an entry, "Tnumero"
    std::string keyField;      //!< the key field in the list and in the shared table, "TNUMERO"
    std::vector<GridColumn> columns;
    QString gridLabel;         //!< the grid's name for assistive technology
};

//! The list of a reference window (payers, products, price tables, and the
//! later lists built the same way): a grid over the window's own table
//! component sorted by the window's own index file, rebuilt on the field of
//! a column title pressed (the title then shows the sort marker), and an
//! entry strip or tab bound to the data module's shared component of the
//! same table.
//!
//! - A cell click picks the row in selection mode and opens it for entry in
//!   maintenance mode; Insert in the grid starts an insertion; the window
//!   supplies the three operations.
//! - An entry holds to its record (EntryGuard): anything that moves or
//!   closes the shared component first completes the entry on its own
//!   record. The end of an entry rebuilds the list in key order and puts
//!   the grid on the record entered.
//! - The grid never edits in place (its component has only the window's
//!   own index, which a changed key would leave behind). Its own delete
//!   (Ctrl+Delete) asks first; the entry in progress is completed before,
//!   and the shared component is moved off the removed record after.
class ReferenceList {
public:
    ReferenceList(Form& form, QWidget* parent, TDbfTable& own, ReferenceListSetup setup, PickModes& modes);
    ~ReferenceList();
    ReferenceList(const ReferenceList&) = delete;
    ReferenceList& operator=(const ReferenceList&) = delete;

    //! The shared component the entry strip edits; its moves and closing are
    //! watched for the entry in progress.
    void SetShared(TDbfTable& shared);
    TDbfTable& Shared() const;
    //! Points the list at a dossier's data module: `shared` is the entry
    //! strip's component, and the list's temporary index is rebuilt with
    //! the dossier's indexes (until the list goes).
    void Attach(model::TBaseDeDonnes& db, TDbfTable& shared);
    //! Puts the grid and its sort hint at the top of a new vertical layout of
    //! `central`, the grid taking the height; the window adds the rest.
    QVBoxLayout* PlaceIn(QWidget* central);
    //! Pick: the shared component's `sourceField` of the grid's row goes into
    //! `field` of the current record of `target` (none: nothing to write),
    //! and the window closes with OK when written, else Cancel.
    void PickInto(TDbfTable* target, std::string_view field, std::string_view sourceField);

    DBGrid* Grid = nullptr;
    //! "Cliquer sur une colonne pour trier", under the grid.
    QLabel* SortHint = nullptr;
    DataSource Source;
    model::TemporaryIndex Index;
    EntryGuard Entry;

    // The window's operations.
    std::function<void()> OnInsertion;
    std::function<void()> OnModification;
    std::function<void()> OnPick;

    //! The window is activated: its component opens on its own index (kept
    //! as last sorted) and the grid takes the focus.
    void Open();
    //! The window closes: the entry in progress is completed, the component
    //! closed.
    void Close();
    //! A column title pressed: the list sorted by that column's field.
    void SortBy(std::string_view field);
    //! The list rebuilt in key order and put on the record whose key is
    //! `key`; false (the grid on its first row) when there is none.
    bool RebuildOnKey(std::string_view key);
    //! The grid's current key as text; empty when the list is empty or
    //! closed.
    std::string CurrentKey() const;
    //! Puts the shared component on the grid's current row, by its key on
    //! the shared component's index; false when it is not found there.
    bool FindCurrentInShared();

    //! Starts an entry on the shared component's current record, in edit
    //! mode. `closeStrip` hides the strip (or shows the list's tab) once the
    //! record is stored, however the entry ends.
    void BeginEntry(std::function<void()> closeStrip);
    //! The last field of the strip was left: the record is stored, the list
    //! rebuilt in key order on it and the grid focused. False when the
    //! record is not in the list (its key found nowhere).
    bool EndEntry();

private:
    void cellClicked();
    bool keyPressed(int key, Qt::KeyboardModifiers modifiers);

    Form& m_form;
    model::TBaseDeDonnes* m_db = nullptr;
    TDbfTable& m_own;
    ReferenceListSetup m_setup;
    PickModes& m_modes;
    TDbfTable* m_shared = nullptr;
    DataSet::Bookmark m_deleting = 0;
};

//! What a pick writes into the caller's record: `field` of the current
//! record of `target` := `value`. A record being entered (edit or insert)
//! takes the value and is stored with the rest of its entry; a record at
//! rest is put in edit mode, given the value and stored. False, nothing
//! written, when the table has no current record.
bool WriteIntoCurrent(TDbfTable& target, std::string_view field, std::string_view value);

namespace listtext {
inline const char* const SortHint = "Cliquer sur une colonne pour trier";
} // namespace listtext

} // namespace korbal::ui
