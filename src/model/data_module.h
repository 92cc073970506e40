#pragma once

#include "model/temporary_index.h"
#include "model/work_folder.h"
#include "storage/data_set.h"
#include "storage/dbf_table.h"

#include <string>
#include <string_view>
#include <vector>

namespace korbal::model {

struct ComponentDef;

//! The data module: the shared table components of an open dossier with
//! their data sources, index lists, working indexes, master/detail links,
//! lookup fields and the filter that keeps the order lines on the current
//! order. Everything is set up from the catalogue at creation; no table is
//! open until OpenTables().
class TBaseDeDonnes {
public:
    TBaseDeDonnes();
    //! The shared components register with the dossier folder: setting it
    //! points every one of them at it.
    explicit TBaseDeDonnes(WorkFolder& workFolder);
    ~TBaseDeDonnes();
    TBaseDeDonnes(const TBaseDeDonnes&) = delete;
    TBaseDeDonnes& operator=(const TBaseDeDonnes&) = delete;

    TDbfTable Table1;  //!< ABONNES.DBF
    TDbfTable Table2;  //!< ENTETE.DBF, detail of Table1 on NOABO
    TDbfTable Table3;  //!< COMMANDE.DBF, filtered on Table2's order
    TDbfTable Table5;  //!< DESCPT.DBF
    TDbfTable Table6;  //!< PRODUITS.DBF
    TDbfTable Table7;  //!< MAJ.DBF
    TDbfTable Table8;  //!< TIERS2.DBF
    TDbfTable Table9;  //!< ABONCPL.DBF, detail of Table1 on NOABO
    TDbfTable Table10; //!< PRIX.DBF, detail of Table1 on TABPRIX
    TDbfTable Table11; //!< ABOPRELE.DBF, detail of Table1 on NOABO

    DataSource DataSource1{&Table1};
    DataSource DataSource2{&Table2};
    DataSource DataSource3{&Table3};
    DataSource DataSource4{&Table10};
    DataSource DataSource5{&Table5};
    DataSource DataSource6{&Table6};
    DataSource DataSource8{&Table8};
    DataSource DataSource9{&Table9};
    DataSource DataSource10{&Table7};
    DataSource DataSource11{&Table11};

    //! Points every shared component at a dossier folder (closed tables).
    void SetDatabaseName(std::string_view folder);
    //! Puts back the index lists and working indexes of the catalogue, as a
    //! dossier opening does after rebuilding the indexes.
    void ResetIndexes();
    //! Opens the shared tables in the fixed order Table1, Table2, Table3,
    //! Table5 ... Table11; an error stops there, the tables opened before
    //! it staying open.
    void OpenTables();
    //! Closes the shared tables in the same order, then the windows' own
    //! components attached below.
    void CloseTables();

    //! The windows' own components on their temporary index files (the
    //! payers', products' and price tables' lists). A dossier opening
    //! rebuilds each file through the component that keeps it, and closing
    //! the shared tables closes those components too: a dossier is opened
    //! over closed components only. A window attaches its list for as long
    //! as it lives.
    void AttachWindowIndex(TemporaryIndex& index);
    void DetachWindowIndex(TemporaryIndex& index);
    //! The attached list whose index file has that tag; nullptr when none.
    TemporaryIndex* WindowIndex(std::string_view tag) const;

    //! The components in their opening order.
    std::vector<TDbfTable*> SharedTables();
    //! A component by name ("Table9"); nullptr when none.
    TDbfTable* Component(std::string_view name);
    DataSource* Source(std::string_view name);

    //! The filter text that keeps COMMANDE.DBF on the current order of
    //! Table2: "No_Cde =" and the order number, "No_Cde = 0" without one.
    std::string OrderLinesFilter();

private:
    void applyComponent(const ComponentDef& def, TDbfTable& table);
    void Table2DataChange();

    std::vector<WorkFolder::Registration> m_registrations;
    std::vector<TemporaryIndex*> m_windowIndexes;
};

} // namespace korbal::model
