#pragma once

#include "ui/form.h"

class QLineEdit;
class QPushButton;

namespace korbal::query {

//! "Save query as": the name under which the query window saves its query.
//! "OK" is enabled only while the name is not empty.
class TSaveQueryAs : public ui::Form {
public:
    TSaveQueryAs();

    QLineEdit* NameEdit;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
};

} // namespace korbal::query
