#include "reference/compte_tiers.h"

#include "model/data_module.h"
#include "model/numbering.h"
#include "ui/application.h"
#include "ui/db_controls.h"
#include "ui/page_control.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <stdexcept>

namespace korbal::reference {

namespace {

const char* const TabSearch = "TabSheet1";
const char* const TabEntry = "TabSheet2";

ui::ReferenceListSetup listSetup()
{
    return {"TEMPTIERS.NDX",
            "TempTiers",
            "TADR1",
            "Tnumero",
            "TNUMERO",
            {{"TADR1", QStringLiteral("NOM")},
             {"TADR2", QStringLiteral("COMPLEMENT")},
             {"TADR3", QStringLiteral("ADRESSE")},
             {"TADR4", QStringLiteral("COMMUNE")},
             {"TADR5", QStringLiteral("CP"), 64},
             {"TADR6", QStringLiteral("VILLE")},
             {"TNUMERO", QStringLiteral("NUMERO")}},
            QString::fromUtf8(payertext::Caption)};
}

QPushButton* button(QWidget* parent, QHBoxLayout* row, const char* name, const char* caption)
{
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    ui::Form::nameControl(b, QString::fromUtf8(name));
    row->addWidget(b);
    return b;
}

//! The address lines of a payer with their labels; the postal code and the
//! town share the "CP VILLE" line.
struct AddressLine {
    const char* label;
    const char* field;
    const char* second; //!< the town beside the postal code, or null
};
const AddressLine AddressLines[] = {{"NOM", "TADR1", nullptr},
                                    {"COMPLEMENT", "TADR2", nullptr},
                                    {"ADRESSE", "TADR3", nullptr},
                                    {"COMMUNE", "TADR4", nullptr},
                                    {"CP VILLE", "TADR5", "TADR6"}};

} // namespace

TCompteTiers::TCompteTiers()
    : Form(QStringLiteral("TCompteTiers"), QString::fromUtf8(payertext::Caption)),
      Modes(*this),
      List(*this, this, DbfTable1, listSetup(), Modes)
{
    DbfTable1.Name = "DbfTable1";
    DbfTable1.SetTableName("TIERS2.DBF");

    auto* central = new QWidget(this);
    QVBoxLayout* layout = List.PlaceIn(central);

    PageControl1 = new ui::PageControl(central);
    nameControl(PageControl1, QStringLiteral("PageControl1"));
    layout->addWidget(PageControl1);

    // One edit per address line on each tab: the search tab shows the
    // grid's row, the entry tab edits the shared table.
    int number = 0;
    auto addTab = [&](const char* name, const char* caption, ui::FieldEdits& edits,
                      bool entry) {
        QWidget* page = PageControl1->addPage(QString::fromUtf8(name), QString::fromUtf8(caption));
        auto* form = new QFormLayout(page);
        for (const AddressLine& line : AddressLines) {
            auto make = [&](const char* field) {
                auto* e = new ui::DBEdit(page);
                nameControl(e, QStringLiteral("DBEdit%1").arg(++number), QString::fromUtf8(line.label));
                e->setDataField(field);
                e->setCharCase(ui::CharCase::Upper);
                if (!entry) {
                    e->setReadOnlyField(true);
                    e->setFocusPolicy(Qt::NoFocus);
                }
                edits.add(field, e);
                return e;
            };
            if (!line.second) {
                form->addRow(QString::fromUtf8(line.label), make(line.field));
                continue;
            }
            auto* row = new QHBoxLayout;
            ui::DBEdit* code = make(line.field);
            code->setMaximumWidth(code->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 16);
            row->addWidget(code);
            row->addWidget(make(line.second), 1);
            form->addRow(QString::fromUtf8(line.label), row);
        }
    };
    addTab(TabSearch, payertext::SearchTab, m_shown, false);
    addTab(TabEntry, payertext::EntryTab, m_edits, true);
    m_shown.bind(&List.Source);

    auto* buttons = new QHBoxLayout;
    SpeedButton1 = button(central, buttons, "SpeedButton1", "Insertion");
    SpeedButton2 = button(central, buttons, "SpeedButton2", "Modification");
    buttons->addStretch(1);
    BitBtn2 = button(central, buttons, "BitBtn2", "Selection du Compte");
    SpeedButton3 = button(central, buttons, "SpeedButton3", "Quitte");
    layout->addLayout(buttons);
    setCentralWidget(central);
    resize(1040, 540);

    Modes.SetButtons(BitBtn2, SpeedButton3);
    Modes.PrepareMaintenance();
    PageControl1->setActivePage(QString::fromUtf8(TabSearch));
    // The entry tab is open only while a payer is entered.
    PageControl1->setPageEnabled(QString::fromUtf8(TabEntry), false);

    List.OnInsertion = [this] { Insertion(); };
    List.OnModification = [this] { Modification(); };
    List.OnPick = [this] { Pick(); };
    onExit(edit("TADR6"), [this] { TADR6Exit(); });

    connect(SpeedButton1, &QPushButton::clicked, this, [this] { ui::guarded([this] { Insertion(); }); });
    connect(SpeedButton2, &QPushButton::clicked, this, [this] { ui::guarded([this] { Modification(); }); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { ui::guarded([this] { Pick(); }); });
    connect(SpeedButton3, &QPushButton::clicked, this, [this] { ui::guarded([this] { Quitte(); }); });

    // Shown or activated: the list opens on its index as last sorted.
    OnShow = [this] { List.Open(); };
    OnActivate = [this] { List.Open(); };
    OnClose = [this] { List.Close(); };
}

void TCompteTiers::SetDataModule(model::TBaseDeDonnes& db)
{
    m_db = &db;
    m_edits.bind(&db.DataSource8);
    List.Attach(db, db.Table8);
}

ui::DBEdit* TCompteTiers::edit(const std::string& field) const
{
    return m_edits.at(field);
}

ui::DBEdit* TCompteTiers::shown(const std::string& field) const
{
    return m_shown.at(field);
}

void TCompteTiers::showTab(const char* tab)
{
    const bool entry = tab == TabEntry;
    if (entry)
        PageControl1->setPageEnabled(QString::fromUtf8(TabEntry), true);
    PageControl1->setActivePage(QString::fromUtf8(tab));
    if (!entry)
        PageControl1->setPageEnabled(QString::fromUtf8(TabEntry), false);
}

// A new payer numbered after the highest one (deleted ones included), stored
// at once and opened for entry on the "Saisie" tab.
void TCompteTiers::Insertion()
{
    List.Entry.finish();
    // 2-4. The number after the highest, stored under the append lock; when
    // none is left, nothing opens.
    NoTiers = std::to_string(model::AppendNumbered(m_db->Table8, "TNUMERO", "TIERS2.NDX"));
    // 1. The entry tab.
    showTab(TabEntry);
    List.BeginEntry([this] { showTab(TabSearch); });
    edit("TADR1")->setFocus(Qt::OtherFocusReason);
}

// The grid's payer opened for entry. A row the shared table does not hold
// (removed meanwhile, or an empty list) opens nothing: the entry would
// otherwise land on whatever record the shared table stood on.
void TCompteTiers::Modification()
{
    List.Entry.finish();
    if (!List.FindCurrentInShared())
        return;
    showTab(TabEntry);
    List.BeginEntry([this] { showTab(TabSearch); });
    edit("TADR1")->setFocus(Qt::OtherFocusReason);
}

// Leaving the town ends the entry: the payer is stored and the list comes
// back in number order on it.
void TCompteTiers::TADR6Exit()
{
    if (!List.Entry.typing())
        return;
    List.EndEntry();
}

// The grid's payer goes to the caller's order header or subscriber
// complement, as `TTiers` says; the other one is left as it is.
void TCompteTiers::Pick()
{
    // The order's payer or the subscriber's paying third party, as the
    // entry asks.
    const bool order = m_entry && m_entry->TTiers;
    TDbfTable* target = !m_db ? nullptr : order ? &m_db->Table2 : &m_db->Table9;
    List.PickInto(target, order ? "TIERS" : "TIERSPAYE", "TNUMERO");
}

void TCompteTiers::Quitte()
{
    Modes.Close(ui::mrCancel);
}

} // namespace korbal::reference
