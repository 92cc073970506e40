#include "query/query_repl.h"

#include "query/adhoc_form.h"
#include "model/catalogue.h"
#include "ui/dialogs.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace korbal::query {

TQueryRepl::TQueryRepl() : Form(QStringLiteral("TQueryRepl"), QStringLiteral("QUERY - REPLACE"))
{
    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);
    auto* label = new QLabel(QStringLiteral("Conditions :"), client);
    Memo1 = new QPlainTextEdit(client);
    nameControl(Memo1, QStringLiteral("Memo1"), label->text());
    label->setBuddy(Memo1);
    Memo1->setPlainText(QString::fromUtf8(repltext::InitialText.data(), qsizetype(repltext::InitialText.size())));
    Memo1->setMinimumSize(480, 160);
    Button1 = new QPushButton(QStringLiteral("EXECUTE"), client);
    nameControl(Button1, QStringLiteral("Button1"));
    layout->addWidget(label);
    layout->addWidget(Memo1, 1);
    layout->addWidget(Button1, 0, Qt::AlignHCenter);
    setCentralWidget(client);
    setStatusPanels({{300, Qt::AlignLeft}});

    Query1.Name = "Query1";
    Query1.MultiStatements = true;
    Query1.SetIndexFiles(model::dossierIndexFiles());
    QObject::connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

// Close the query, take the memo's text, run it in the dossier's folder.
void TQueryRepl::Button1Click()
{
    setPanelText(0, {});
    try {
        Query1.Close();
        Query1.SQL.Clear();
        Query1.SQL.SetText(Memo1->toPlainText().toStdString());
        Query1.SetDatabaseName(RepWork ? RepWork() : std::string());
        Query1.ExecSQL();
    } catch (const std::exception& error) {
        ui::dialogs().error(QString::fromUtf8(error.what()));
        return;
    }
    setPanelText(0, QString::fromStdString(formatMessage(repltext::RowsChanged, {Query1.RowsAffected()})));
}

} // namespace korbal::query
