#include "report_windows/cheque_list.h"

#include "model/catalogue.h"
#include "ui/application.h"
#include "ui/db_grid.h"

#include <QVBoxLayout>

namespace korbal::report_windows {

TListeChq::TListeChq() : Form(QStringLiteral("TListeChq"), QString::fromUtf8(chequelisttext::Caption))
{
    DbfTable1.SetTableName("ENTETE.DBF");
    DbfTable1.ReadOnly = true;
    // Amounts shown the French way ("1 234,50 €"), as everywhere else.
    for (const model::FieldDef& field : model::tableDef("ENTETE.DBF").fields)
        if (!field.displayFormat.empty())
            DbfTable1.SetDisplayFormat(field.name, field.displayFormat);

    auto* client = new QWidget(this);
    auto* column = new QVBoxLayout(client);
    RxDBGrid1 = new ui::DBGrid(client);
    nameControl(RxDBGrid1, QStringLiteral("RxDBGrid1"), QString::fromUtf8(chequelisttext::Caption));
    std::vector<ui::GridColumn> columns;
    // The drawer's name (LIBELLE) gets the room a whole name needs; the
    // other columns are as wide as their titles and values.
    for (const char* field : {"NO_CLI", "NO_CDE", "NUM_CHQ", "LIBELLE", "DATE_CDE", "DATE_DEP", "DATE_EXP", "TIERS",
                              "HORSPLAC", "MONTANT", "NODEPOT", "NOCOMPTE"})
        columns.push_back({field, {}, std::string_view(field) == "LIBELLE" ? 150 : 0, true});
    RxDBGrid1->setColumns(std::move(columns));
    RxDBGrid1->setGridReadOnly(true);
    RxDBGrid1->setTitleButtons(true);
    RxDBGrid1->setDataSource(&DataSource1);
    RxDBGrid1->OnTitleBtnClick = [this](int, const std::string& field) { RxDBGrid1TitleBtnClick(field); };
    RxDBGrid1->setMinimumSize(1120, 400);
    column->addWidget(RxDBGrid1);
    setCentralWidget(client);

    OnShow = [this] { FormShow(); };
    OnClose = [this] { FormClose(); };
}

TListeChq::~TListeChq()
{
    RxDBGrid1->setDataSource(nullptr);
}

void TListeChq::RegisterWith(model::WorkFolder& folder)
{
    m_registration = folder.Register("TListeChq.DbfTable1", DbfTable1);
}

// The list by order number, the last order selected. Built each time the
// window opens: the orders entered since are in it.
void TListeChq::FormShow()
{
    TempChq.SortBy("No_Cde");
    DbfTable1.Last();
    RxDBGrid1->setFocus(Qt::OtherFocusReason);
}

void TListeChq::RxDBGrid1TitleBtnClick(const std::string& fieldName)
{
    TempChq.SortBy(fieldName);
}

void TListeChq::FormClose()
{
    TempChq.Remove();
}

} // namespace korbal::report_windows
