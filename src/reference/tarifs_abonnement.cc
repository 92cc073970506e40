#include "reference/tarifs_abonnement.h"

#include "model/data_module.h"
#include "model/numbering.h"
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

#include <stdexcept>

namespace korbal::reference {

namespace {

ui::ReferenceListSetup listSetup()
{
    return {"TEMPPRIX.NDX",
            "TempPrix",
            "PRIX",
            "Tabprix",
            "TABPRIX",
            {{"TABPRIX", QStringLiteral("Code Prix")},
             {"PRIX", QStringLiteral("Tarif")},
             {"NBNUMERO", QString::fromUtf8("Nombre de N°")},
             {"PORG", QStringLiteral("Code Origine")},
             {"COMMENTAIR", QStringLiteral("Commentaire")},
             {"PRIXREVUE", QString::fromUtf8("Prix Rétrocédé")},
             {"TVA", QStringLiteral("T.V.A.")},
             {"HS", QString::fromUtf8("Hors Série")}},
            QString::fromUtf8(pricetext::Caption)};
}

QPushButton* button(QWidget* parent, QHBoxLayout* row, const char* name, const char* caption)
{
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    ui::Form::nameControl(b, QString::fromUtf8(name));
    row->addWidget(b);
    return b;
}

bool inRange(const QString& text, long low, long high)
{
    const std::optional<long> n = WholeNumber(text);
    return n && *n >= low && *n <= high;
}

} // namespace

std::optional<long> WholeNumber(const QString& text)
{
    const QString t = text.trimmed();
    bool ok = false;
    const long value = t.toLong(&ok);
    if (!ok || t.contains(QLatin1Char('+')))
        return std::nullopt;
    return value;
}

TTarifsAbonnement::TTarifsAbonnement()
    : Form(QStringLiteral("TTarifsAbonnement"), QString::fromUtf8(pricetext::Caption)),
      Modes(*this),
      List(*this, this, DbfTable1, listSetup(), Modes)
{
    DbfTable1.Name = "DbfTable1";
    DbfTable1.SetTableName("PRIX.DBF");

    auto* central = new QWidget(this);
    QVBoxLayout* layout = List.PlaceIn(central);

    Panel1 = new QFrame(central);
    nameControl(Panel1, QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::StyledPanel);
    auto* strip = new QGridLayout(Panel1);
    Edit1 = new ui::Edit(Panel1);
    nameControl(Edit1, QStringLiteral("Edit1"), QStringLiteral("Code Prix"));
    Edit1->setMaxLength(4);
    Edit1->setHint(QString::fromUtf8(pricetext::CodeHint));
    strip->addWidget(new QLabel(QStringLiteral("Code Prix"), Panel1), 0, 0);
    strip->addWidget(Edit1, 1, 0);
    struct StripField {
        const char* field;
        const char* label;
        ui::CharCase charCase;
        int stretch;
    };
    const StripField fields[] = {{"PRIX", "Tarif", ui::CharCase::Normal, 1},
                                 {"NBNUMERO", "Nombre de N°", ui::CharCase::Normal, 1},
                                 {"PORG", "Code Origine", ui::CharCase::Upper, 1},
                                 {"COMMENTAIR", "Commentaire", ui::CharCase::Upper, 4},
                                 {"PRIXREVUE", "Prix Rétrocédé", ui::CharCase::Normal, 1},
                                 {"TVA", "T.V.A.", ui::CharCase::Normal, 1},
                                 {"HS", "Hors Série", ui::CharCase::Normal, 1}};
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
    // Only a number of issues from 0 to 99 reaches the record; any other
    // text stays on the screen until the field is left, and is refused there.
    edit("NBNUMERO")->setMaxLength(4);
    edit("NBNUMERO")->Accepts = [](const QString& text) { return text.trimmed().isEmpty() || inRange(text, 0, 99); };
    edit("HS")->setHint(QString::fromUtf8("Nombre de hors série à servir avec ce tarif"));
    edit("PRIXREVUE")->setHint(QString::fromUtf8("Prix rétrocédé par le tiers payeur"));
    layout->addWidget(Panel1);

    auto* buttons = new QHBoxLayout;
    SpeedButton1 = button(central, buttons, "SpeedButton1", "Insertion");
    SpeedButton2 = button(central, buttons, "SpeedButton2", "Modification");
    buttons->addStretch(1);
    BitBtn1 = button(central, buttons, "BitBtn1", "OK");
    SpeedButton3 = button(central, buttons, "SpeedButton3", "Quitte");
    layout->addLayout(buttons);
    setCentralWidget(central);
    resize(920, 480);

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
    onEnter(edit("NBNUMERO"), [this] {
        if (m_db && m_db->Table10.Active() && !m_db->Table10.IsEmpty())
            m_issuesBefore = m_db->Table10.FieldByName("NBNUMERO").AsString();
    });
    onExit(edit("NBNUMERO"), [this] { NBNUMEROExit(); });
    onExit(edit("HS"), [this] { HSExit(); });

    connect(SpeedButton1, &QPushButton::clicked, this, [this] { ui::guarded([this] { Insertion(); }); });
    connect(SpeedButton2, &QPushButton::clicked, this, [this] { ui::guarded([this] { Modification(); }); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { ui::guarded([this] { Pick(); }); });
    connect(SpeedButton3, &QPushButton::clicked, this, [this] { ui::guarded([this] { Quitte(); }); });

    OnShow = [this] { FormActivate(); };
    OnActivate = [this] { FormActivate(); };
    OnClose = [this] { FormClose(); };
}

void TTarifsAbonnement::SetDataModule(model::TBaseDeDonnes& db)
{
    m_db = &db;
    m_edits.bind(&db.DataSource4);
    List.Attach(db, db.Table10);
}

ui::DBEdit* TTarifsAbonnement::edit(const std::string& field) const
{
    return m_edits.at(field);
}

// Activated (also when a box over it closes): the subscriber's links are
// suspended, so that every price code is found whatever the current
// subscriber's code; the list opens, and the strip is put away unless a
// price code is being entered.
void TTarifsAbonnement::FormActivate()
{
    if (m_db)
        m_db->DataSource1.SetEnabled(false);
    if (!m_awaitingCode && !List.Entry.active())
        Panel1->hide();
    List.Open();
}

// Closed: the entry in progress is stored, the list closed and the
// subscriber's links back, the price table on the current subscriber's code.
void TTarifsAbonnement::FormClose()
{
    m_awaitingCode = false;
    try {
        List.Close();
    } catch (...) {
        if (m_db)
            m_db->DataSource1.SetEnabled(true);
        throw;
    }
    Panel1->hide();
    if (m_db)
        m_db->DataSource1.SetEnabled(true);
}

void TTarifsAbonnement::openStrip(bool enabled)
{
    Panel1->show();
    Panel1->setEnabled(enabled);
}

void TTarifsAbonnement::closeStrip()
{
    Panel1->hide();
    Panel1->setEnabled(false);
}

// 1. The strip opens on the code box (no account is needed); leaving it
// makes the record.
void TTarifsAbonnement::Insertion()
{
    List.Entry.finish();
    openStrip(true);
    Edit1->setReadOnly(false);
    Edit1->clear();
    m_awaitingCode = true;
    Edit1->setFocus(Qt::OtherFocusReason);
}

// 2. The code left: a whole number from 0 to 999 that no price code has
// yet; the record is stored at once under it and opened for entry.
void TTarifsAbonnement::Edit1Exit()
{
    if (!m_awaitingCode)
        return;
    if (!inRange(Edit1->text(), 0, 999)) {
        ui::dialogs().inform(QString::fromUtf8(pricetext::CodeOutOfRange));
        Edit1->setFocus(Qt::OtherFocusReason);
        return;
    }
    const std::string code = std::to_string(*WholeNumber(Edit1->text()));
    if (!model::AppendWithKey(m_db->Table10, "TABPRIX", "TabPrix.NDX", code)) {
        ui::dialogs().inform(QString::fromUtf8(pricetext::Duplicate));
        Edit1->setFocus(Qt::OtherFocusReason);
        return;
    }
    m_awaitingCode = false;
    Edit1->setReadOnly(true);
    Edit1->setText(QString::fromStdString(code));
    List.BeginEntry([this] { closeStrip(); });
    edit("PRIX")->setFocus(Qt::OtherFocusReason);
}

// A number of issues out of 0 to 99 is refused: the record gets back the
// number it had (the figures typed on the way to the refused one were
// taken as they came), the text typed stays to be corrected.
void TTarifsAbonnement::NBNUMEROExit()
{
    if (!List.Entry.typing())
        return;
    ui::DBEdit* field = edit("NBNUMERO");
    const QString text = field->text();
    if (text.trimmed().isEmpty() || inRange(text, 0, 99))
        return;
    List.Entry.record().FieldByName("NBNUMERO").SetAsString(m_issuesBefore);
    field->setText(text);
    ui::dialogs().inform(QString::fromUtf8(pricetext::IssuesOutOfRange));
    field->setFocus(Qt::OtherFocusReason);
}

// 3. The end of the strip: the code is stored and the list comes back in
// code order on it.
void TTarifsAbonnement::HSExit()
{
    if (!List.Entry.typing())
        return;
    List.EndEntry();
}

// The grid's code opened for entry on the strip; a code the shared table
// does not hold shows the strip disabled.
void TTarifsAbonnement::Modification()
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
    edit("PRIX")->setFocus(Qt::OtherFocusReason);
}

// The grid's code goes to the current subscriber.
void TTarifsAbonnement::Pick()
{
    List.PickInto(m_db ? &m_db->Table1 : nullptr, "TABPRIX", "TABPRIX");
}

void TTarifsAbonnement::Quitte()
{
    Modes.Close(ui::mrCancel);
}

} // namespace korbal::reference
