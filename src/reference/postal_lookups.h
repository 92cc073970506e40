#pragma once

#include "entry/entry_state.h"
#include "storage/data_set.h"
#include "storage/dbf_table.h"
#include "ui/db_grid.h"
#include "ui/edits.h"
#include "ui/form.h"

#include <QPushButton>

#include <functional>
#include <string>
#include <vector>

namespace korbal::reference {

//! What the three postal look-up windows share: one reference table of the
//! installation's FICPTT folder, opened with the reference key and closed
//! by whoever opened it, a grid over it, search boxes that move the grid as
//! the operator types, and the buttons OK, Cancel and Close. OK (or a click
//! on a cell) hands the current row back and ends a modal showing with OK.
class PostalLookup : public ui::Form {
public:
    PostalLookup(const QString& name, const QString& caption, const char* tableFile);

    TDbfTable DbfTable1;
    DataSource DataSource1{&DbfTable1};
    ui::DBGrid* DBGrid1 = nullptr;
    QPushButton* BitBtn1 = nullptr; //!< OK
    QPushButton* BitBtn2 = nullptr; //!< Cancel
    QPushButton* BitBtn3 = nullptr; //!< Close

    //! The folder of the reference tables; the installation's FICPTT unless
    //! set.
    void SetDatabaseName(std::string folder) { m_folder = std::move(folder); }
    std::string DatabaseName() const;
    //! Where the picked values go (the entry window's state).
    void SetEntryState(entry::EntryState* state) { m_state = state; }

    //! Opens the table with `tag` as its order (no filter); a missing table
    //! fails with the engine's error.
    void OpenTable(const std::string& tag);
    void CloseTable();

    void OkClick();
    void CancelClick();
    void CloseClick();

protected:
    //! Hands the current row back; nothing by default.
    virtual void Pick() {}
    //! A search box: upper case, `length` characters at most, each change
    //! selecting `tag` and searching `key(text)` with a near match.
    ui::Edit* addSearchBox(const QString& name, const QString& label, int length, const std::string& tag,
                           std::function<std::string(const QString&)> key = {});
    void setColumns(std::vector<ui::GridColumn> columns) { DBGrid1->setColumns(std::move(columns)); }
    std::string text(const char* field) const;
    entry::EntryState* m_state = nullptr;

private:
    void search(const std::string& tag, const std::string& key);
    QWidget* m_searchArea = nullptr;
    std::string m_folder;
    std::string m_tableFile;
};

//! The localities with their postal codes and distributing offices.
class TCodePostaux : public PostalLookup {
public:
    TCodePostaux();
    ui::Edit* Edit1 = nullptr; //!< "CP"
    ui::Edit* Edit2 = nullptr; //!< "LOCALITE"

protected:
    void Pick() override;
};

//! The streets of the towns that have a street file; the search runs among
//! the streets of the postal code shown in the entry window.
class TTridis : public PostalLookup {
public:
    TTridis();
    ui::Edit* Edit1 = nullptr; //!< "Recherche"
    //! The postal code of the address being typed.
    std::function<std::string()> PostalCode;
    //! The street name of the current row (what the caller reads after OK).
    std::string Street() const { return text("LIBELLVOIE"); }
    //! The street of the current row as an address writes it: a row in the
    //! file's key-word order "VOLTAIRE (BOULEVARD)" gives
    //! "BOULEVARD VOLTAIRE"; any other row is taken as it is.
    std::string StreetLine() const;
};

//! The foreign destinations with their codes.
class TETRANGER : public PostalLookup {
public:
    TETRANGER();
    ui::Edit* Edit1 = nullptr; //!< "CP"
    ui::Edit* Edit2 = nullptr; //!< "PAYS"

protected:
    void Pick() override;
};

} // namespace korbal::reference
