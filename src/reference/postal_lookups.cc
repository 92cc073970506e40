/*
 * Implements the three postal look-up windows over reference tables of the installation's FICPTT
 * folder or a set folder: COMMUNE.DBF, TRIDIS.DBF and ROU207.DBF. The base constructor lays out a
 * row of search boxes, a grid bound to `DbfTable1` and the OK, Cancel and Close buttons. The
 * caller opens the table with `OpenTable` before showing the window. Each keystroke in a search
 * box switches the table's order to that box's tag and moves to the nearest key. OK or a cell
 * click runs the window's `Pick`, which copies the row into the entry state's RCP, RCommune and
 * RLocalite.
 */
#include "reference/postal_lookups.h"

#include "model/catalogue.h"
#include "storage/paths.h"
#include "ui/application.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace korbal::reference {

PostalLookup::PostalLookup(const QString& name, const QString& caption, const char* tableFile)
    : Form(name, caption), m_tableFile(tableFile)
{
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    m_searchArea = new QWidget(central);
    auto* searchLayout = new QHBoxLayout(m_searchArea);
    searchLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_searchArea);

    DBGrid1 = new ui::DBGrid(central);
    Form::nameControl(DBGrid1, QStringLiteral("DBGrid1"));
    DBGrid1->setDataSource(&DataSource1);
    DBGrid1->ConfirmDelete = true;
    // A click on any cell acts as OK: the row is picked at once and a modal showing ends.
    DBGrid1->OnCellClick = [this](int) { OkClick(); };
    // The reference tables are never added to from here.
    onKeyDown(DBGrid1, [](int key, Qt::KeyboardModifiers) { return key == Qt::Key_Insert; });
    layout->addWidget(DBGrid1, 1);

    auto* buttons = new QHBoxLayout;
    auto makeButton = [&](const char* objectName, const QString& text, std::function<void()> click) {
        auto* b = new QPushButton(text, central);
        Form::nameControl(b, QString::fromUtf8(objectName));
        // Each button's action runs under `ui::guarded`, so an error during a pick or a close
        // stays inside the click handler.
        QObject::connect(b, &QPushButton::clicked, b, [click] { ui::guarded(click); });
        buttons->addWidget(b);
        return b;
    };
    BitBtn1 = makeButton("BitBtn1", QStringLiteral("OK"), [this] { OkClick(); });
    BitBtn2 = makeButton("BitBtn2", QStringLiteral("Annuler"), [this] { CancelClick(); });
    BitBtn3 = makeButton("BitBtn3", QStringLiteral("Fermer"), [this] { CloseClick(); });
    buttons->addStretch(1);
    layout->addLayout(buttons);
    setCentralWidget(central);
    resize(640, 420);

    DbfTable1.Name = "DbfTable1";
    // A window shown on its own owns its table for the time it is shown;
    // after a modal showing the caller still reads the row, then closes it.
    OnClose = [this] {
        if (!isShowingModal())
            CloseTable();
    };
}

std::string PostalLookup::DatabaseName() const
{
    // A folder set through `SetDatabaseName` takes precedence; the installation's FICPTT subfolder
    // is used otherwise.
    if (!m_folder.empty())
        return m_folder;
    return (paths::installationRoot() / "FICPTT").string();
}

void PostalLookup::OpenTable(const std::string& tag)
{
    const model::TableDef& def = model::tableDef(m_tableFile);
    // Only the first opening sets the folder, the file, every index file of the table definition
    // and its key; an already open table just changes order, so a later `SetDatabaseName` has no
    // effect until it is closed.
    if (!DbfTable1.Active()) {
        DbfTable1.SetDatabaseName(DatabaseName());
        DbfTable1.SetTableName(def.file);
        std::vector<std::string> files;
        for (const model::IndexDef& index : def.indexes)
            files.push_back(index.file);
        DbfTable1.SetIndexFiles(files);
        DbfTable1.SetEncryptionKey(def.password);
        DbfTable1.SetIndexName(tag);
        DbfTable1.Open();
    } else {
        DbfTable1.SetIndexName(tag);
    }
    // Both branches end unfiltered, so whatever filter was left on the table never hides rows of
    // the look-up.
    DbfTable1.SetFiltered(false);
}

void PostalLookup::CloseTable()
{
    DbfTable1.Close();
}

std::string PostalLookup::text(const char* field) const
{
    // A closed or empty table gives "" instead of a field read, so `Pick` and `StreetLine` can be
    // called in any state.
    if (!DbfTable1.Active() || DbfTable1.IsEmpty())
        return {};
    return DbfTable1.FieldByName(field).AsString();
}

ui::Edit* PostalLookup::addSearchBox(const QString& name, const QString& label, int length, const std::string& tag,
                                     std::function<std::string(const QString&)> key)
{
    auto* caption = new QLabel(label, m_searchArea);
    auto* edit = new ui::Edit(m_searchArea);
    Form::nameControl(edit, name, label);
    edit->setCharCase(ui::CharCase::Upper);
    if (length > 0)
        edit->setMaxLength(length);
    caption->setBuddy(edit);
    m_searchArea->layout()->addWidget(caption);
    m_searchArea->layout()->addWidget(edit);
    // The tag and key function are copied into the handler. Without a key function the typed text
    // is the key. While the table is closed, `search` ignores the change.
    QObject::connect(edit, &QLineEdit::textChanged, edit, [this, tag, key](const QString& typed) {
        ui::guarded([&] { search(tag, key ? key(typed) : typed.toStdString()); });
    });
    return edit;
}

void PostalLookup::search(const std::string& tag, const std::string& key)
{
    if (!DbfTable1.Active())
        return;
    // The order changes only when another box is typed in, so typing in the same box keeps one
    // index.
    if (DbfTable1.IndexName() != tag)
        DbfTable1.SetIndexName(tag);
    DbfTable1.Find(key, false, true);
}

void PostalLookup::OkClick()
{
    Pick();
    // Shown on its own, OK hands the row back and the window stays open for another pick.
    if (isShowingModal())
        setModalResult(ui::mrOk);
}

void PostalLookup::CancelClick()
{
    // A modal showing ends with Cancel; a window shown on its own is closed, and its OnClose then
    // closes the table.
    if (isShowingModal())
        setModalResult(ui::mrCancel);
    else
        close();
}

void PostalLookup::CloseClick()
{
    close();
}

TCodePostaux::TCodePostaux() : PostalLookup(QStringLiteral("TCodePostaux"), QStringLiteral("Code Postaux"), "COMMUNE.DBF")
{
    Edit1 = addSearchBox(QStringLiteral("Edit1"), QStringLiteral("CP"), 5, "CPLOC");
    Edit2 = addSearchBox(QStringLiteral("Edit2"), QStringLiteral("LOCALITE"), 27, "LOCALITE");
    setColumns({{"LOCALITE", QStringLiteral("LOCALITE"), 0, true},
                {"CP", QStringLiteral("CP"), 0, true},
                {"BUREAU", QStringLiteral("BUREAU"), 0, true},
                {"P", QStringLiteral("P"), 0, true},
                {"I", QStringLiteral("I"), 0, true}});
    // The row the caller positioned the window on is handed back at once.
    OnActivate = [this] { Pick(); };
}

// Later rules override earlier ones: a lieu-dit gives its office and its
// own name, an office entry ("C") or a marked row ("*") only the office.
void TCodePostaux::Pick()
{
    if (!m_state || !DbfTable1.Active() || DbfTable1.IsEmpty())
        return;
    // A row with P "L" and I "*" first sets the locality, then the last rule replaces the commune
    // with the office and clears the locality.
    const std::string p = text("P");
    const std::string cp = text("CP");
    if (p == "L") {
        m_state->RCP = cp;
        m_state->RCommune = text("BUREAU");
        m_state->RLocalite = text("LOCALITE");
    } else {
        m_state->RCP = cp;
        m_state->RCommune = text("LOCALITE");
        m_state->RLocalite.clear();
    }
    if (p == "C" || text("I") == "*") {
        m_state->RCP = cp;
        m_state->RCommune = text("BUREAU");
        m_state->RLocalite.clear();
    }
}

TTridis::TTridis() : PostalLookup(QStringLiteral("TTridis"), QStringLiteral("Fichier des Rues"), "TRIDIS.DBF")
{
    // The key is the entry window's postal code followed by the typed text, for example "75011"
    // and "VOL" give "75011VOL". This keeps the search within that code; without `PostalCode` only
    // the text is searched.
    Edit1 = addSearchBox(QStringLiteral("Edit1"), QStringLiteral("Recherche"), 32, "TRIDIS", [this](const QString& typed) {
        return (PostalCode ? PostalCode() : std::string()) + typed.toStdString();
    });
    setColumns({{"LIBELLVOIE", QString::fromUtf8("Libellé de la voie"), 0, true},
                {"CODEPOSTAL", QStringLiteral("CP"), 0, true}});
    OnActivate = [this] { BitBtn1->setFocus(Qt::OtherFocusReason); };
}

std::string TTridis::StreetLine() const
{
    const std::string street = Street();
    const std::size_t open = street.find(" (");
    // An empty name returns before `back()` is read. "RUE DU PORT (X)" stays as it is, because its
    // first space is not the one before the parenthesis.
    if (open == std::string::npos || open == 0 || street.back() != ')' || street.find(' ') != open)
        return street;
    // With "VOLTAIRE (BOULEVARD)", open is 8 and the size is 20, so the rest is the 9 characters
    // from 10, "BOULEVARD". "VOLTAIRE ()" gives an empty rest and returns "VOLTAIRE".
    const std::string rest = street.substr(open + 2, street.size() - open - 3);
    return rest.empty() ? street.substr(0, open) : rest + " " + street.substr(0, open);
}

TETRANGER::TETRANGER() : PostalLookup(QStringLiteral("TETRANGER"), QStringLiteral("ETRANGER"), "ROU207.DBF")
{
    Edit1 = addSearchBox(QStringLiteral("Edit1"), QStringLiteral("CP"), 5, "CP207");
    Edit2 = addSearchBox(QStringLiteral("Edit2"), QStringLiteral("PAYS"), 27, "PAYS");
    setColumns({{"COD_POSTAL", QStringLiteral("COD_POSTAL"), 0, true},
                {"NOM_BUR", QStringLiteral("NOM_BUR"), 0, true},
                {"LIB_CASE", QStringLiteral("LIB_CASE"), 0, true}});
    // Unlike the other two windows, this grid cannot be edited.
    DBGrid1->setGridReadOnly(true);
    OnActivate = [this] {
        // Activation empties the PAYS box so each showing starts a fresh country search; clearing
        // typed text searches again with an empty key.
        Edit2->clear();
        Edit2->setFocus(Qt::OtherFocusReason);
    };
}

void TETRANGER::Pick()
{
    if (!m_state || !DbfTable1.Active() || DbfTable1.IsEmpty())
        return;
    // Only the code and the office are written; RLocalite keeps whatever it held.
    m_state->RCP = text("COD_POSTAL");
    m_state->RCommune = text("NOM_BUR");
}

} // namespace korbal::reference
