#include "reference/maj_produits.h"

#include "model/data_module.h"
#include "model/numbering.h"
#include "reference/select_client.h"
#include "ui/application.h"
#include "ui/db_controls.h"
#include "ui/dialogs.h"
#include "ui/edits.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace korbal::reference {

namespace {

//! The last `n` characters of "0000" followed by `text`.
std::string lastOfPadded(std::string_view text, std::size_t n)
{
    const std::string padded = "0000" + std::string(text);
    return padded.substr(padded.size() - std::min(n, padded.size()));
}

ui::ReferenceListSetup listSetup()
{
    return {"TEMPPROD.NDX",
            "TempProd",
            "REFERE",
            "REFERE",
            "REFERE",
            {{"DESCRI", QString::fromUtf8("Descriptif du Produit")},
             {"REFERE", QString::fromUtf8("Référence")},
             {"PRIX", QStringLiteral("Prix ")},
             {"ETQ", QStringLiteral("Etq")},
             {"TVA", QStringLiteral("TVA")},
             {"STATE", QStringLiteral("STATE")}},
            QString::fromUtf8(producttext::Caption)};
}

QPushButton* button(QWidget* parent, QHBoxLayout* row, const char* name, const char* caption)
{
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    ui::Form::nameControl(b, QString::fromUtf8(name));
    row->addWidget(b);
    return b;
}

//! "O" or "N": the label and statistics flags.
bool isOuiNon(const QString& text)
{
    return text == QLatin1String("O") || text == QLatin1String("N");
}

} // namespace

std::string ProductReference(std::string_view account, std::string_view code)
{
    return lastOfPadded(lastOfPadded(account, 4) + lastOfPadded(code, 4), 8);
}

TMajProduits::TMajProduits()
    : Form(QStringLiteral("TMajProduits"), QString::fromUtf8(producttext::Caption)),
      Modes(*this),
      List(*this, this, DbfTable1, listSetup(), Modes)
{
    DbfTable1.Name = "DbfTable1";
    DbfTable1.SetTableName("PRODUITS.DBF");

    auto* central = new QWidget(this);
    QVBoxLayout* layout = List.PlaceIn(central);

    // The entry strip: the code box, then the fields in their entry order.
    Panel1 = new QFrame(central);
    nameControl(Panel1, QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::StyledPanel);
    auto* strip = new QGridLayout(Panel1);
    Edit1 = new ui::Edit(Panel1);
    nameControl(Edit1, QStringLiteral("Edit1"), QString::fromUtf8("Référence"));
    Edit1->setMaxLength(8);
    Edit1->setHint(QString::fromUtf8(producttext::CodeHint));
    strip->addWidget(new QLabel(QString::fromUtf8("Référence"), Panel1), 0, 0);
    strip->addWidget(Edit1, 1, 0);
    struct StripField {
        const char* field;
        const char* label;
        ui::CharCase charCase;
        int stretch;
    };
    const StripField fields[] = {{"DESCRI", "Descriptif du Produit", ui::CharCase::Upper, 4},
                                 {"PRIX", "Prix TTC", ui::CharCase::Normal, 1},
                                 {"ETQ", "Etq", ui::CharCase::Upper, 0},
                                 {"TVA", "TVA", ui::CharCase::Normal, 1},
                                 {"STATE", "STATE", ui::CharCase::Upper, 0}};
    int column = 1;
    for (const StripField& f : fields) {
        auto* e = new ui::DBEdit(Panel1);
        nameControl(e, QStringLiteral("DBEdit%1").arg(column), QString::fromUtf8(f.label));
        e->setDataField(f.field);
        e->setCharCase(f.charCase);
        strip->addWidget(new QLabel(QString::fromUtf8(f.label), Panel1), 0, column);
        strip->addWidget(e, 1, column);
        strip->setColumnStretch(column, f.stretch);
        m_edits.add(f.field, e);
        ++column;
    }
    edit("DESCRI")->setHint(QString::fromUtf8("abonnement 1 an 12 N°"));
    edit("TVA")->setHint(QString::fromUtf8("2.10 % abonnements France\n0.00 % étranger et port\n5.50 % livres"));
    edit("ETQ")->setHint(QString::fromUtf8("O : étiquettes imprimées pour les envois du produit"));
    edit("STATE")->setHint(QString::fromUtf8("O : produit compté dans les statistiques"));
    // Only "O" or "N" reaches the record: another letter stays on the
    // screen until the field is left, and is refused there.
    for (const char* flag : {"ETQ", "STATE"}) {
        edit(flag)->setMaxLength(1);
        edit(flag)->setMaximumWidth(edit(flag)->fontMetrics().horizontalAdvance(QStringLiteral("STATE")) + 16);
        edit(flag)->Accepts = [](const QString& text) { return text.isEmpty() || isOuiNon(text); };
    }
    layout->addWidget(Panel1);

    auto* buttons = new QHBoxLayout;
    SpeedButton1 = button(central, buttons, "SpeedButton1", "Insertion");
    SpeedButton2 = button(central, buttons, "SpeedButton2", "Modification");
    buttons->addStretch(1);
    BitBtn1 = button(central, buttons, "BitBtn1", "OK");
    SpeedButton3 = button(central, buttons, "SpeedButton3", "Quitte");
    layout->addLayout(buttons);
    setCentralWidget(central);
    resize(760, 480);

    Modes.SetButtons(BitBtn1, SpeedButton3);
    Modes.PrepareMaintenance();
    Panel1->hide();

    List.OnInsertion = [this] { Insertion(); };
    List.OnModification = [this] { Modification(); };
    List.OnPick = [this] { Pick(); };
    onExit(Edit1, [this] { Edit1Exit(); });
    // Escape in the code box gives the insertion up before anything is
    // stored.
    onKeyDown(Edit1, [this](int key, Qt::KeyboardModifiers) {
        if (key != Qt::Key_Escape || !m_awaitingCode)
            return false;
        m_awaitingCode = false;
        closeStrip();
        List.Grid->setFocus(Qt::OtherFocusReason);
        return true;
    });
    onExit(edit("ETQ"), [this] { ETQExit(); });
    onExit(edit("STATE"), [this] { STATEExit(); });

    connect(SpeedButton1, &QPushButton::clicked, this, [this] { ui::guarded([this] { Insertion(); }); });
    connect(SpeedButton2, &QPushButton::clicked, this, [this] { ui::guarded([this] { Modification(); }); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { ui::guarded([this] { Pick(); }); });
    connect(SpeedButton3, &QPushButton::clicked, this, [this] { ui::guarded([this] { Quitte(); }); });

    OnShow = [this] { FormActivate(); };
    OnActivate = [this] { FormActivate(); };
    OnClose = [this] {
        m_awaitingCode = false;
        List.Close();
        Panel1->hide();
    };
}

void TMajProduits::SetDataModule(model::TBaseDeDonnes& db)
{
    m_db = &db;
    m_edits.bind(&db.DataSource6);
    List.Attach(db, db.Table6);
}

ui::DBEdit* TMajProduits::edit(const std::string& field) const
{
    return m_edits.at(field);
}

// Activated (also when a box over it closes): the list opens, and the strip
// is put away unless a product is being entered.
void TMajProduits::FormActivate()
{
    if (!m_awaitingCode && !List.Entry.active())
        Panel1->hide();
    applyAccountFilter();
    List.Open();
}

void TMajProduits::applyAccountFilter()
{
    const bool selecting = Modes.Selecting();
    const std::string account = m_entry ? m_entry->SVGNOCOMPTE : std::string();
    const std::string filter = selecting ? "REFERE = '" + lastOfPadded(account, 4) + "*'" : std::string();
    if (DbfTable1.Filtered() == selecting && DbfTable1.Filter() == filter)
        return;
    DbfTable1.SetFiltered(false);
    DbfTable1.SetFilter(filter);
    DbfTable1.SetFiltered(selecting);
}

void TMajProduits::openStrip(bool enabled)
{
    Panel1->show();
    Panel1->setEnabled(enabled);
}

void TMajProduits::closeStrip()
{
    Panel1->hide();
    Panel1->setEnabled(false);
}

// 1. An account is needed: its number begins the reference. The account
// window comes until one is chosen.
// 2. The strip opens on the code box; leaving it makes the record.
void TMajProduits::Insertion()
{
    List.Entry.finish();
    while (m_entry && m_entry->SVGNODEPOT.empty() && m_accounts) {
        m_accounts->PrepareSelection();
        m_accounts->ShowModal();
    }
    openStrip(true);
    Edit1->setReadOnly(false);
    Edit1->clear();
    m_awaitingCode = true;
    Edit1->setFocus(Qt::OtherFocusReason);
}

// 3-4. The code left: the reference is made of the account and the code;
// a reference already there is refused, otherwise the product is stored at
// once under that reference and opened for entry.
void TMajProduits::Edit1Exit()
{
    if (!m_awaitingCode)
        return;
    const QString typed = Edit1->text().trimmed();
    bool digits = !typed.isEmpty();
    for (QChar c : typed)
        digits = digits && c.isDigit() && c.unicode() < 128;
    if (!digits) {
        ui::dialogs().inform(QString::fromUtf8(producttext::CodeNotDigits));
        Edit1->setFocus(Qt::OtherFocusReason);
        return;
    }
    const std::string reference =
        ProductReference(m_entry ? m_entry->SVGNOCOMPTE : std::string(), typed.toStdString());
    Edit1->setText(QString::fromStdString(reference));
    if (!model::AppendWithKey(m_db->Table6, "REFERE", "Refere.NDX", reference)) {
        ui::dialogs().inform(QString::fromUtf8(producttext::Duplicate));
        Edit1->setFocus(Qt::OtherFocusReason);
        return;
    }
    m_awaitingCode = false;
    Edit1->setReadOnly(true);
    List.BeginEntry([this] { closeStrip(); });
    edit("DESCRI")->setFocus(Qt::OtherFocusReason);
}

// 5. The label flag is "O" or "N".
void TMajProduits::ETQExit()
{
    if (!List.Entry.typing())
        return;
    if (!isOuiNon(edit("ETQ")->text())) {
        ui::dialogs().inform(QString::fromUtf8(producttext::FlagOuiNon));
        edit("ETQ")->setFocus(Qt::OtherFocusReason);
        return;
    }
    edit("TVA")->setFocus(Qt::OtherFocusReason);
}

// 6. The end of the strip: the statistics flag is "O" or "N" too, then the
// product is stored and the list comes back in reference order on it.
void TMajProduits::STATEExit()
{
    if (!List.Entry.typing())
        return;
    if (!isOuiNon(edit("STATE")->text())) {
        ui::dialogs().inform(QString::fromUtf8(producttext::FlagOuiNon));
        edit("STATE")->setFocus(Qt::OtherFocusReason);
        return;
    }
    List.EndEntry();
}

// The grid's product opened for entry on the strip. A row the shared table
// no longer holds shows the strip disabled: nothing can be typed into a
// record that is not there.
void TMajProduits::Modification()
{
    List.Entry.finish();
    m_awaitingCode = false;
    const bool found = List.FindCurrentInShared();
    openStrip(found);
    Edit1->setReadOnly(true);
    Edit1->setText(QString::fromStdString(List.CurrentKey()));
    if (!found)
        return;
    List.BeginEntry([this] { closeStrip(); });
    edit("DESCRI")->setFocus(Qt::OtherFocusReason);
}

// The grid's product goes to the current order line.
void TMajProduits::Pick()
{
    List.PickInto(m_db ? &m_db->Table3 : nullptr, "REFERE", "REFERE");
}

void TMajProduits::Quitte()
{
    Modes.Close(ui::mrCancel);
}

} // namespace korbal::reference
