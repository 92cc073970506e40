#pragma once

#include "model/temporary_index.h"
#include "model/work_folder.h"
#include "storage/data_set.h"
#include "storage/dbf_table.h"
#include "ui/form.h"

namespace korbal::ui {
class DBGrid;
}

namespace korbal::report_windows {

namespace chequelisttext {
inline const char* const Caption = "LISTE DES CHEQUES";
} // namespace chequelisttext

//! "LISTE DES CHEQUES": the order headers of the dossier with their payment
//! data, for browsing. The list has its own order, TempChq.NDX beside
//! ENTETE.DBF, built on the order number when the window opens (the last
//! order selected) and rebuilt on the field of a column title pressed; the
//! file is removed when the window closes. The grid never edits: the
//! table's own indexes are not open here to be kept current.
class TListeChq : public ui::Form {
public:
    TListeChq();
    ~TListeChq() override;

    void RegisterWith(model::WorkFolder& folder);

    TDbfTable DbfTable1; //!< ENTETE.DBF of the dossier
    DataSource DataSource1{&DbfTable1};
    model::TemporaryIndex TempChq{DbfTable1, "TempChq.NDX", "TempChq"};
    ui::DBGrid* RxDBGrid1;

    void FormShow();
    void RxDBGrid1TitleBtnClick(const std::string& fieldName);
    void FormClose();

private:
    model::WorkFolder::Registration m_registration;
};

} // namespace korbal::report_windows
