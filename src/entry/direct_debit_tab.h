#pragma once

#include "ui/field_edits.h"

class QWidget;

namespace korbal::model {
class TBaseDeDonnes;
}
namespace korbal::ui {
class DBGrid;
}

namespace korbal::entry {

class TMajCommande;

//! The tab "F8:Prélèvement": the subscriber's direct-debit records
//! (ABOPRELE.DBF, the detail of the subscribers), in a grid editable in
//! place showing every field, and the main fields of the current record
//! under it. Plain data entry: a record added in the grid gets no
//! subscriber number of its own, the operator types it.
class DirectDebitTab {
public:
    DirectDebitTab(TMajCommande& window, QWidget* page);
    void connect(model::TBaseDeDonnes& data);

    //! F8: the tab enabled and shown, the focus on its grid.
    void start();

    ui::DBGrid* DBGrid11 = nullptr;
    ui::FieldEdits Fields{"TMajCommande.F8"};

private:
    TMajCommande& m_window;
};

} // namespace korbal::entry
