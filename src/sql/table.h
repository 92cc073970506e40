#pragma once

#include "storage/dbf_table.h"

#include <string>
#include <string_view>

namespace korbal {

//! The table component of the SQL layer: a table data set over a DBF file
//! of its database folder whose filter is written in the SQL engine's
//! dialect ("Date_Exp=NULL And NoCompte=1 And Nodepot=3"). A record posted
//! so that it no longer passes the filter leaves the view and the cursor
//! stands on the next match, so that "edit, set, post" until end of data
//! treats every match once.
class TTable : public TDbfTable {
public:
    //! Sets the filter; "field = NULL" and "field <> NULL" test for an
    //! empty field, the rest is the engine's filter language.
    void SetFilter(std::string_view filter);
    //! The filter as the engine evaluates it.
    static std::string EngineFilter(std::string_view filter);
};

} // namespace korbal
