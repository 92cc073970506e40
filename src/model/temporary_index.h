#pragma once

#include "storage/dbf_table.h"

#include <string>
#include <string_view>

namespace korbal::model {

//! A window's own order of a table: an NDX file beside the table that the
//! window rebuilds on whatever field it wants the rows sorted by (a column
//! title pressed, the key at the end of an entry), then opens its table
//! component on it. Only that component keeps the file: writes through the
//! shared components leave it behind, so every new order is a rebuild from
//! the records, never a repair.
//!
//! The file holds one tag named as the file, ascending, duplicates allowed,
//! no condition.
class TemporaryIndex {
public:
    //! `table` is the window's component, already given its table name;
    //! `file` the index file ("TEMPTIERS.NDX"), `tag` the name the component
    //! selects ("TempTiers").
    TemporaryIndex(TDbfTable& table, std::string file, std::string tag);

    //! Rebuilds the file on `expression` and leaves the component open on
    //! it, at its first record: the view is a new one.
    void SortBy(std::string_view expression);
    //! Rebuilds the file on `expression` and leaves the component closed,
    //! with the file as its only index, as a dossier opening leaves it.
    void Build(std::string_view expression);
    //! Leaves the component closed with the file as its only index, as
    //! Build does, for a file just built from the records elsewhere (a
    //! dossier opening builds the files of a table together).
    void Settle();
    //! Opens the component on the file; a file not there yet (a dossier
    //! whose index rebuild did not run) is built first on `expression`.
    void Open(std::string_view expression);
    //! Closes the component and deletes the file, if there is one (the
    //! window's order is not kept once the window closes).
    void Remove();

    //! The key expression the file was built on, as stored (trailing blanks
    //! removed); empty while the component is closed.
    std::string Expression() const;
    //! Whether the rows are sorted by `field`: it is the key expression
    //! (case ignored). What the grid's sort marker shows.
    bool IsSortedBy(std::string_view field) const;

    TDbfTable& Table() const { return m_table; }
    const std::string& File() const { return m_file; }
    const std::string& Tag() const { return m_tag; }

private:
    void rebuild(std::string_view expression);
    bool fileExists() const;

    TDbfTable& m_table;
    std::string m_file;
    std::string m_tag;
};

} // namespace korbal::model
