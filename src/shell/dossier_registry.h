#pragma once

#include "model/temporary_index.h"
#include "storage/dbf_table.h"

#include <string>
#include <string_view>

namespace korbal::shell {

//! One row of the dossier registry.
struct DossierEntry {
    std::string DOSSIER;    //!< the name the operator knows it by
    std::string REPERTOIRE; //!< folder on its drive, "ABO\REVUE1"
    std::string DISQUE;     //!< drive letter, either case
};

//! The dossier registry VELMOR.DBF of the installation folder, scrambled,
//! as the selection window shows it: sorted by an index file VELMOR.NDX
//! rebuilt at each showing (on DOSSIER) and at each column title pressed
//! (on that column's field).
class DossierRegistry {
public:
    DossierRegistry();

    //! The registry's table component, open for the grid after Show().
    TDbfTable Registry;

    //! The window is shown: the table is closed, VELMOR.NTX of older
    //! versions deleted, and, when VELMOR.DBF exists, VELMOR.NDX rebuilt on
    //! DOSSIER and the table opened on it. Without VELMOR.DBF the list stays
    //! empty (the table closed) and false is returned.
    bool Show();
    //! A column title is pressed: the registry is sorted by that field.
    void SortBy(std::string_view field);
    //! Whether a column shows the sort marker: its field is the key of the
    //! current index (case ignored).
    bool IsSortedBy(std::string_view field) const;
    //! The current row; empty values when the registry is empty or closed.
    DossierEntry Current() const;

private:
    void indexOn(std::string_view expression);

    //! The registry's own order, VELMOR.NDX.
    model::TemporaryIndex m_order;
};

} // namespace korbal::shell
