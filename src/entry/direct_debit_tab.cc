#include "entry/direct_debit_tab.h"

#include "entry/maj_commande.h"
#include "model/data_module.h"
#include "ui/db_grid.h"
#include "ui/page_control.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace korbal::entry {

DirectDebitTab::DirectDebitTab(TMajCommande& window, QWidget* page) : m_window(window)
{
    auto* layout = new QVBoxLayout(page);
    DBGrid11 = new ui::DBGrid(page);
    ui::Form::nameControl(DBGrid11, QStringLiteral("DBGrid11"), QString::fromUtf8("Prélèvements"));
    // No columns given: every field of the table, in its order.
    layout->addWidget(DBGrid11, 1);

    auto* grid = new QGridLayout;
    const std::pair<const char*, const char*> fields[] = {
        {"G1", "Banque"},         {"D3", "Guichet"},      {"D4", "Numéro de Copte"},
        {"RIB", "Clé Rib"},       {"C2", "Libellé du Compte"}, {"E", "Montant"},
        {"NA", "Périodicité"},    {"NT", "Avance/Echu"},  {"NP", "Prochain Prlv"}};
    int i = 0;
    for (auto [field, caption] : fields) {
        auto* edit = new ui::DBEdit(page);
        ui::Form::nameControl(edit, QStringLiteral("DBEdit%1F8").arg(QString::fromUtf8(field)),
                              QString::fromUtf8(caption));
        edit->setDataField(field);
        auto* label = new QLabel(QString::fromUtf8(caption), page);
        label->setBuddy(edit);
        grid->addWidget(label, (i / 3) * 2, i % 3);
        grid->addWidget(edit, (i / 3) * 2 + 1, i % 3);
        Fields.add(field, edit);
        ++i;
    }
    Fields.at("E")->setHint(QStringLiteral("Montant en centimes"));
    Fields.at("NA")->setHint(QString::fromUtf8("Périodicité : 1 à 12"));
    layout->addLayout(grid);
}

void DirectDebitTab::connect(model::TBaseDeDonnes& data)
{
    DBGrid11->setDataSource(&data.DataSource11);
    Fields.bind(&data.DataSource11);
}

// The entry in progress ends first, on its own subscriber: the direct
// debits shown are those of the subscriber the grid stands on.
void DirectDebitTab::start()
{
    m_window.Entry.finish();
    m_window.PageControl1->setPageEnabled(QStringLiteral("TabSheet6"), true);
    m_window.PageControl1->setActivePage(QStringLiteral("TabSheet6"));
    DBGrid11->setFocus(Qt::OtherFocusReason);
}

} // namespace korbal::entry
