/*
 * Selects the labelled order lines of the current account's deposit and shows them as label sheets
 * or a listing, or copies them to a spreadsheet file. The account and deposit are read from the
 * entry state at each use. openSelection rebuilds Query3's text only when both are numbers. The
 * checked radio button picks the template, and an empty path means the export through BatchMove1
 * into TEMP. On closing, once the operator confirms, dateDispatch gives today to each undated
 * header of the deposit, the shared header table is refreshed and the orders held elsewhere are
 * named.
 */
#include "report_windows/order_labels.h"

#include "entry/entry_state.h"
#include "model/catalogue.h"
#include "model/data_module.h"
#include "report_windows/selection_report_fichier.h"
#include "storage/dbf_date.h"
#include "storage/paths.h"
#include "ui/application.h"
#include "ui/dialogs.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace korbal::report_windows {

namespace fs = std::filesystem;

namespace {

// The index files the dossier keeps on a table; the SQL engine searches the
// joins through them.
std::vector<std::string> keptIndexFiles(const char* table)
{
    std::vector<std::string> files;
    for (const model::IndexDef& index : model::tableDef(table).indexes)
        if (!index.windowIndex)
            files.push_back(index.file);
    return files;
}

// from_chars stops at the first non-digit and leaves the value at 0 on empty, non-numeric or
// out-of-range text, so "12a" gives 12 and "" gives 0.
std::int32_t number(std::string_view text)
{
    std::int32_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

} // namespace

std::vector<TableIndexFiles> labelSelectionIndexFiles()
{
    std::vector<TableIndexFiles> indexes;
    // The six tables the selection reads, each paired with the index files the dossier keeps on
    // it.
    for (const char* table : {"ABONNES.DBF", "ABONCPL.DBF", "ENTETE.DBF", "COMMANDE.DBF", "PRODUITS.DBF",
                              "DESCPT.DBF"})
        indexes.push_back({table, keptIndexFiles(table)});
    return indexes;
}

std::string labelSelection(std::string_view compte, std::string_view depot, bool undispatched)
{
    // The numbers are pasted unquoted, so they must be plain digits. With compte "12" and depot
    // "3" the text reads b.NoCompte=12 And b.NoDepot=3 … And c.NoCompte=12 And c.Nodepot=3, and
    // descpt is tied to the account only. Through the left outer join, a subscriber without a
    // complement row still has his lines, with empty complement columns.
    const std::string c(compte), d(depot);
    std::string text = "Select * From Commande.Dbf b, Produits.Dbf a, Entete.Dbf c, descpt e, Abonnes.Dbf d  "
                       "Left outer join Aboncpl on d.Noabo = Aboncpl.Noabo Where b.NoCompte=" +
                       c + " And b.NoDepot=" + d + " And e.NoCompte =" + c + " And b.Refere = a.Refere" +
                       " And b.No_Cde = c.No_Cde" + " And d.Noabo = c.No_Cli" + " And a.Etq = 'O'" +
                       " And c.NoCompte=" + c + " And c.Nodepot=" + d;
    // The intermediate edition keeps only headers that a previous closing has not dated.
    if (undispatched)
        text += " And c.Date_Exp is null";
    return text + " Order By b.Refere, b.Numero, d.Adr07";
}

bool numbersGiven(std::string_view compte, std::string_view depot)
{
    // A number here has one to nine characters and all of them are digits. Nine digits stay below
    // 10^9, within the int32 of number(). A sign or a space is refused, so "-1" or " 5" counts as
    // no selection.
    auto isNumber = [](std::string_view text) {
        return !text.empty() && text.size() <= 9 &&
               std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    };
    return isNumber(compte) && isNumber(depot);
}

// The view of the undated orders is read once, into record numbers; each
// record is then locked and read again before it is written, so that what
// another workstation changed meanwhile is seen, and one it holds is passed
// over (and named) rather than waited for or overwritten.
std::vector<std::string> dateDispatch(TTable& entete, std::int32_t compte, std::int32_t depot, std::int32_t today)
{
    // The component is repointed at ENTETE.DBF whatever it held before. The filter then keeps the
    // undated headers of this account and deposit.
    entete.Close();
    entete.SetTableName("ENTETE.DBF");
    // With the index files every other window opens ENTETE with: the record
    // locks stand where those put them.
    entete.SetIndexFiles(model::componentDef("Table2").indexFiles);
    entete.SetIndexName("");
    entete.SetFilter("Date_Exp=NULL And NoCompte=" + std::to_string(compte) + " And Nodepot=" + std::to_string(depot));
    entete.SetFiltered(true);
    entete.Open();
    std::vector<std::string> locked;
    try {
        // Bookmarks are gathered first: a dated record leaves the filter, which would move the
        // cursor during the walk if it were dated in place.
        std::vector<DataSet::Bookmark> undated;
        for (entete.First(); !entete.Eof(); entete.Next())
            undated.push_back(entete.GetBookmark());
        entete.Close();
        // Reopened unfiltered so that a bookmarked record stays reachable even after another
        // workstation changed it; the conditions are then checked by hand.
        entete.SetFiltered(false);
        entete.Open();
        for (const DataSet::Bookmark record : undated) {
            entete.GotoBookmark(record);
            try {
                // Edit takes the record lock. Only the record-locked error is absorbed, and it
                // records the order number; any other error ends the whole pass.
                entete.Edit();
            } catch (const EDatabaseError& e) {
                if (std::string_view(e.what()) != dbmsg::RecordLocked)
                    throw;
                locked.push_back(entete.FieldByName("NO_CDE").AsString());
                continue;
            }
            // Checked under the lock: a header dated, or moved to another account or deposit
            // meanwhile, is released untouched.
            const bool stillUndated = entete.FieldByName("DATE_EXP").IsNull() &&
                                      entete.FieldByName("NOCOMPTE").AsInteger() == compte &&
                                      entete.FieldByName("NODEPOT").AsInteger() == depot;
            if (!stillUndated) {
                entete.Cancel();
                continue;
            }
            entete.FieldByName("DATE_EXP").SetAsDate(today);
            entete.Post();
        }
    } catch (...) {
        // On any error the pending edit is cancelled, which drops its lock, the table is closed
        // and the error passed on. The dates already posted stay.
        if (entete.State() == DataSetState::dsEdit)
            entete.Cancel();
        entete.Close();
        throw;
    }
    entete.Close();
    // The order numbers in bookmark order; empty when every undated header was dated or skipped as
    // changed.
    return locked;
}

TRapportEtiquettes::TRapportEtiquettes()
    : Form(QStringLiteral("TRapportEtiquettes"), QString::fromUtf8(labelstext::Caption)), frxReport1(this)
{
    auto* client = new QWidget(this);
    auto* column = new QVBoxLayout(client);
    Label1 = heading(QString::fromUtf8(labelstext::Heading), client);
    column->addWidget(Label1, 0, Qt::AlignHCenter);

    auto* choices = new QGridLayout;
    column->addLayout(choices);
    auto radio = [&](const char* name, const char* caption, int row, int col) {
        auto* r = new QRadioButton(QString::fromUtf8(caption), client);
        nameControl(r, QString::fromUtf8(name));
        choices->addWidget(r, row, col);
        return r;
    };
    RadioButton1 = radio("RadioButton1", labelstext::InkJet, 0, 0);
    RadioButton2 = radio("RadioButton2", labelstext::Laser, 0, 1);
    RadioButton4 = radio("RadioButton4", labelstext::Listing, 1, 0);
    RadioButton3 = radio("RadioButton3", labelstext::Excel, 1, 1);
    // The group makes the four choices exclusive, and ink-jet starts checked, so one of them is
    // always checked.
    auto* group = new QButtonGroup(client);
    for (QRadioButton* r : {RadioButton1, RadioButton2, RadioButton3, RadioButton4})
        group->addButton(r);
    RadioButton1->setChecked(true);

    auto* buttons = new QHBoxLayout;
    column->addLayout(buttons);
    auto button = [&](const char* name, const char* caption) {
        auto* b = new QPushButton(QString::fromUtf8(caption), client);
        nameControl(b, QString::fromUtf8(name));
        buttons->addWidget(b);
        return b;
    };
    Button1 = button("Button1", labelstext::Preparation);
    Button2 = button("Button2", labelstext::Edition);
    Button5 = button("Button5", labelstext::Intermediate);
    setCentralWidget(client);

    // The selection is searched through the kept index files. BatchMove1 copies Query3's rows into
    // Table1 named TEMP, whose folder is set only at export time.
    Query3.SetIndexFiles(labelSelectionIndexFiles());
    Table1.SetTableName("TEMP");
    BatchMove1.Source = &Query3;
    BatchMove1.Destination = &Table1;
    BatchMove1.Mode = TBatchMode::batCopy;
    frxReport1.bind("EditionCommandes", Query3);

    QObject::connect(Button1, &QPushButton::clicked, this, [this] { ui::guarded([this] { Button1Click(); }); });
    QObject::connect(Button2, &QPushButton::clicked, this, [this] { ui::guarded([this] { Button2Click(); }); });
    QObject::connect(Button5, &QPushButton::clicked, this, [this] { ui::guarded([this] { Button5Click(); }); });
    // Closing goes through FormClose, which may date the orders.
    OnClose = [this] { FormClose(); };
}

TRapportEtiquettes::~TRapportEtiquettes() = default;

void TRapportEtiquettes::RegisterWith(model::WorkFolder& folder)
{
    // The selection stays open between the buttons and the closing: another
    // dossier opened meanwhile closes it (the next button opens it there).
    m_registrations.push_back(folder.Register("TRapportEtiquettes.Query3", [this](const std::string& dossier) {
        Query3.Close();
        Query3.SetDatabaseName(dossier);
    }));
    m_registrations.push_back(folder.Register("TRapportEtiquettes.Entete", Entete));
}

// Empty without an entry state, which numbersGiven then refuses, as it does depot().
std::string TRapportEtiquettes::compte() const { return m_entry ? m_entry->SVGNOCOMPTE : std::string(); }

std::string TRapportEtiquettes::depot() const { return m_entry ? m_entry->SVGNODEPOT : std::string(); }

bool TRapportEtiquettes::openSelection(bool undispatched)
{
    // Closed and cleared before the check, so after a refusal no earlier selection stays open.
    Query3.Close();
    Query3.SQL.Clear();
    if (!numbersGiven(compte(), depot())) {
        ui::dialogs().inform(QString::fromUtf8(labelstext::NoAccount));
        return false;
    }
    Query3.SQL.Add(labelSelection(compte(), depot(), undispatched));
    Query3.Open();
    return true;
}

std::string TRapportEtiquettes::templatePath() const
{
    // The spreadsheet choice, RadioButton3, falls to the null case: it has no template.
    const char* name = RadioButton1->isChecked()   ? InkJetLabelsTemplate
                       : RadioButton2->isChecked() ? LaserLabelsTemplate
                       : RadioButton4->isChecked() ? LabelListingTemplate
                                                   : nullptr;
    if (!name)
        return {};
    return paths::matchCase(paths::installationRoot() / "report" / fs::u8path(name)).string();
}

// "PREPARATION": the selection, then the designer on the chosen output's
// template; the spreadsheet has none.
void TRapportEtiquettes::Button1Click()
{
    // PREPARATION always takes every order of the deposit, dated or not.
    if (!openSelection(false))
        return;
    const std::string path = templatePath();
    // With the spreadsheet chosen, the selection is opened but no designer is shown.
    if (path.empty())
        return;
    frxReport1.LoadFromFile(path);
    frxReport1.DesignReport();
}

void TRapportEtiquettes::Button2Click() { edition(false); }

void TRapportEtiquettes::Button5Click() { edition(true); }

void TRapportEtiquettes::edition(bool undispatched)
{
    if (!openSelection(undispatched))
        return;
    const std::string path = templatePath();
    // An empty path means the spreadsheet: the open selection is exported instead of shown.
    if (path.empty()) {
        exportSpreadsheet();
        return;
    }
    frxReport1.LoadFromFile(path);
    frxReport1.ShowReport();
}

// Every column of the selection into TEMP.DBF of the export folder, which
// then takes the name the operator gives, with the extension XLS. A move
// that fails is reported (nameExportFile raises) and TEMP.DBF stays.
void TRapportEtiquettes::exportSpreadsheet()
{
    // The folder is set at each export, so TEMP lands in the export folder as it stands at that
    // moment.
    Table1.SetDatabaseName(exportFolder().string());
    BatchMove1.Execute();
    const fs::path temporary = Table1.FullTableName();
    // Without a file dialog set, the file stays as TEMP.
    if (m_fileDialog)
        nameExportFile(*m_fileDialog, temporary, ".XLS");
}

void TRapportEtiquettes::FormClose()
{
    // Query3 is closed first, whether or not any dating follows.
    Query3.Close();
    // Without a selected account and deposit, closing asks nothing.
    if (!numbersGiven(compte(), depot()))
        return;
    if (ui::dialogs().confirm(QString::fromUtf8(labelstext::DatingQuestion)) != ui::Answer::Yes)
        return;
    // Both texts passed numbersGiven, so number() converts them whole: "0042" gives 42.
    const std::vector<std::string> locked = dateDispatch(Entete, number(compte()), number(depot()), dbfdate::today());
    // The shared header table is refreshed only when it is open and browsing, so a header being
    // edited elsewhere is not refreshed mid-edit.
    if (m_data && m_data->Table2.Active() && m_data->Table2.State() == DataSetState::dsBrowse)
        m_data->Table2.Refresh();
    // The held orders fill the %1 of NotDated, comma-separated. They keep a null date, so closing
    // again dates them once they are freed.
    if (!locked.empty()) {
        QStringList orders;
        for (const std::string& order : locked)
            orders << QString::fromStdString(order);
        ui::dialogs().inform(QString::fromUtf8(labelstext::NotDated).arg(orders.join(QStringLiteral(", "))));
    }
}

} // namespace korbal::report_windows
