#pragma once

#include "storage/data_set.h"
#include "storage/dbf_table.h"
#include "ui/db_controls.h"
#include "ui/form.h"

namespace korbal::backup {

//! The mail parameters: one edit per field of the first GTRANS record of
//! the installation folder, shown modally from "Paramétrage". The record
//! is edited from the activation to the closing, which saves it; an empty
//! table gets its first record.
class TMajGTrans : public ui::Form {
public:
    TMajGTrans();
    ~TMajGTrans() override;

    TDbfTable Table1; //!< GTRANS.DBF
    DataSource DataSource1{&Table1};
    ui::DBEdit* DBEdit1; //!< HOST
    ui::DBEdit* DBEdit2; //!< PORT
    ui::DBEdit* DBEdit3; //!< MAIL_FROM
    ui::DBEdit* DBEdit4; //!< MAIL_TO
    ui::DBEdit* DBEdit5; //!< SUBJECT
    ui::DBEdit* DBEdit6; //!< BODY

    void FormActivate();
    //! Saves the record; false (the window stays) when it cannot be saved,
    //! so that nothing typed is lost.
    bool FormCloseQuery();
    void FormClose();
};

} // namespace korbal::backup
