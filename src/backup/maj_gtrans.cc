#include "backup/maj_gtrans.h"

#include "model/catalogue.h"
#include "storage/paths.h"
#include "ui/application.h"

#include <QFormLayout>

#include <filesystem>
#include <QLabel>

namespace korbal::backup {

TMajGTrans::TMajGTrans()
    : Form(QStringLiteral("TMajGTrans"), QString::fromUtf8("Paramètres Transfert de Sauvegarde"))
{
    Table1.Name = "Table1";
    Table1.SetTableName(model::mailTable().file);

    auto* client = new QWidget(this);
    auto* layout = new QFormLayout(client);
    struct FieldRow {
        ui::DBEdit*& edit;
        const char* name;
        const char* field;
        const char* label;
        int width;
    };
    const FieldRow rows[] = {
        {DBEdit1, "DBEdit1", "HOST", "Host Name", 260},
        {DBEdit2, "DBEdit2", "PORT", "Port (25)", 60},
        {DBEdit3, "DBEdit3", "MAIL_FROM", "@Mail Expéditeur", 260},
        {DBEdit4, "DBEdit4", "MAIL_TO", "@Mail Destinatiare", 400},
        {DBEdit5, "DBEdit5", "SUBJECT", "Suject du message", 400},
        {DBEdit6, "DBEdit6", "BODY", "Message", 400},
    };
    for (const FieldRow& row : rows) {
        row.edit = new ui::DBEdit(client);
        nameControl(row.edit, QString::fromUtf8(row.name), QString::fromUtf8(row.label));
        row.edit->setDataSource(&DataSource1);
        row.edit->setDataField(row.field);
        row.edit->setMinimumWidth(row.width);
        auto* label = new QLabel(QString::fromUtf8(row.label), client);
        label->setBuddy(row.edit);
        layout->addRow(label, row.edit);
    }
    setCentralWidget(client);

    OnActivate = [this] { FormActivate(); };
    OnCloseQuery = [this] { return FormCloseQuery(); };
    OnClose = [this] { FormClose(); };
}

TMajGTrans::~TMajGTrans()
{
    for (ui::DBEdit* edit : {DBEdit1, DBEdit2, DBEdit3, DBEdit4, DBEdit5, DBEdit6})
        edit->setDataSource(nullptr);
}

// Activated (also when a box over it closes): the first record is put in
// edit once; a record being edited is left as it is.
void TMajGTrans::FormActivate()
{
    if (Table1.Active() && Table1.State() != DataSetState::dsBrowse)
        return;
    if (!Table1.Active()) {
        // The installation folder may have been chosen after construction.
        // An installation without its parameter table gets an empty one,
        // whose first record the operator fills here.
        const std::string root = paths::installationRoot().string();
        if (!std::filesystem::exists(paths::resolve(root + "/" + model::mailTable().file)))
            model::createTable(model::mailTable(), root);
        Table1.SetDatabaseName(root);
        Table1.Open();
    }
    if (Table1.IsEmpty()) {
        Table1.Append();
        Table1.Post();
    }
    Table1.First();
    Table1.Edit();
    focusControl(QStringLiteral("DBEdit1"));
}

bool TMajGTrans::FormCloseQuery()
{
    return ui::guardedBool(
        [this] {
            if (Table1.Active())
                Table1.CheckBrowseMode();
            return true;
        },
        false);
}

void TMajGTrans::FormClose()
{
    Table1.Close();
}

} // namespace korbal::backup
