#include "entry_fixture.h"

#include "model/catalogue.h"
#include "setup/installation.h"
#include "storage/paths.h"

#include <QApplication>
#include <QLineEdit>

namespace korbal::test {

namespace fs = std::filesystem;

DemoInstallation& DemoInstallation::get()
{
    static DemoInstallation installation;
    return installation;
}

DemoInstallation::DemoInstallation()
{
    setup::InstallationOptions options;
    options.root = m_dir.path() / "KORBAL";
    options.sourceFolder = KORBAL_INSTALL_SOURCE;
    options.demoSubscribers = 300;
    setup::InstallationResult result = setup::createInstallation(options);
    m_root = result.root;
    m_demo = *result.demoFolder;
    paths::setInstallationRoot(m_root);

    // Rows of every kind under one code of their own.
    const model::TableDef& def = model::tableDef("COMMUNE.DBF");
    TDbfTable t;
    t.SetDatabaseName((m_root / "FICPTT").string());
    t.SetTableName(def.file);
    t.SetIndexFiles({"CP.ndx", "CPLOC.ndx", "LOCALITE.ndx"});
    t.SetEncryptionKey(def.password);
    t.Open();
    const char* rows[][5] = {{"01995", "LE HAMEAU", "BOURG OFFICE", "L", ""},
                             {"01995", "LES ETANGS", "BOURG OFFICE", "L", "*"},
                             {"01995", "SAINT ALBAN", "BOURG OFFICE", "C", ""},
                             {"01995", "LA CEDEX", "BOURG CEDEX", "X", ""},
                             {"01995", "VILLENEUVE", "BOURG OFFICE", "", ""}};
    for (const auto& row : rows) {
        t.Append();
        int i = 0;
        for (const char* f : {"CP", "LOCALITE", "BUREAU", "P", "I"})
            t.FieldByName(f).SetAsString(row[i++]);
        t.Post();
    }
    t.Close();
}

fs::path DemoInstallation::newDossier(bool empty)
{
    const fs::path folder = m_dir.path() / ("DOSSIER" + std::to_string(++m_copies));
    if (empty) {
        fs::create_directories(folder);
        for (const model::TableDef* table : model::dossierTables()) {
            model::createTable(*table, folder.string());
            model::buildIndexes(*table, folder.string());
        }
    } else {
        fs::copy(m_demo, folder, fs::copy_options::recursive);
    }
    return folder;
}

EntryWindows::EntryWindows(bool emptyDossier)
{
    const fs::path folder = DemoInstallation::get().newDossier(emptyDossier);
    data.SetDatabaseName(folder.string());
    data.OpenTables();
    // The account selected, as the accounts window leaves it; an empty
    // dossier gets one first.
    if (data.Table5.IsEmpty()) {
        data.Table5.Append();
        data.Table5.FieldByName("NOCOMPTE").SetAsInteger(1);
        data.Table5.FieldByName("NOREV").SetAsInteger(1);
        data.Table5.Post();
    }
    data.Table5.First();
    window.SVGNOCOMPTE = data.Table5.FieldByName("NOCOMPTE").AsString();
    window.SVGNODEPOT = data.Table5.FieldByName("NODEPOT").AsString();
    window.Connect(data, codePostaux, tridis, etranger);
    // The price tables and the payers the subscription picks from.
    prices.SetDataModule(data);
    prices.DbfTable1.SetDatabaseName(folder.string());
    payers.SetDataModule(data);
    payers.SetEntryState(window);
    payers.DbfTable1.SetDatabaseName(folder.string());
    window.SetSubscriptionWindows(prices, payers);
    window.Show();
    QApplication::setActiveWindow(&window);
    window.Edit1->setFocus(Qt::OtherFocusReason);
}

EntryWindows::~EntryWindows()
{
    window.hide();
    codePostaux.CloseTable();
    tridis.CloseTable();
    etranger.CloseTable();
    prices.DbfTable1.Close();
    payers.DbfTable1.Close();
    data.CloseTables();
}

void EntryWindows::typeInto(QWidget* edit, const QString& text)
{
    // An exit handler may send the focus elsewhere (the locality goes on to
    // the street): try again from there.
    for (int i = 0; i < 3 && QApplication::focusWidget() != edit; ++i)
        edit->setFocus(Qt::OtherFocusReason);
    auto* line = static_cast<QLineEdit*>(edit);
    line->selectAll();
    pressKey(edit, Qt::Key_Delete);
    typeText(edit, text);
    leave(edit);
}

void EntryWindows::leave(QWidget* edit)
{
    edit->setFocus(Qt::OtherFocusReason);
    pressKey(edit, Qt::Key_Tab);
}

} // namespace korbal::test
