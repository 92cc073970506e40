#include "report_windows/report_query_dialogs.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace korbal::report_windows {

namespace {

QLabel* label(QWidget* parent, const char* text, const char* name)
{
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    ui::Form::nameControl(l, QString::fromUtf8(name));
    return l;
}

QLineEdit* edit(QWidget* parent, const QString& text, const char* name, const QString& caption)
{
    auto* e = new QLineEdit(text, parent);
    ui::Form::nameControl(e, QString::fromUtf8(name), caption);
    e->setMinimumWidth(420);
    return e;
}

} // namespace

TIndexReportQuery::TIndexReportQuery()
    : Form(QStringLiteral("TIndexReportQuery"), QString::fromUtf8(reportquerytext::IndexCaption))
{
    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);
    Label1 = label(client, reportquerytext::IndexPrompt, "Label1");
    Edit1 = edit(client, QStringLiteral("Edit1"), "Edit1", Label1->text());
    Button1 = new QPushButton(QString::fromUtf8(reportquerytext::IndexButton), client);
    nameControl(Button1, QStringLiteral("Button1"));
    layout->addWidget(Label1);
    layout->addWidget(Edit1);
    layout->addWidget(Button1, 0, Qt::AlignHCenter);
    setCentralWidget(client);

    QObject::connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    QObject::connect(Edit1, &QLineEdit::returnPressed, this, [this] { Button1Click(); });
    OnActivate = [this] { FormActivate(); };
}

void TIndexReportQuery::FormActivate() { Edit1->setFocus(Qt::OtherFocusReason); }

void TIndexReportQuery::Button1Click()
{
    if (Store)
        Store(Edit1->text().toStdString());
    setModalResult(ui::mrOk);
}

TSelectionReportQuery::TSelectionReportQuery()
    : Form(QStringLiteral("TSelectionReportQuery"), QString::fromUtf8(reportquerytext::SelectionCaption))
{
    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);
    Label1 = label(client, reportquerytext::Condition, "Label1");
    Edit1 = edit(client, QString(), "Edit1", Label1->text());
    Label2 = label(client, reportquerytext::Title, "Label2");
    Edit2 = edit(client, QStringLiteral(" "), "Edit2", Label2->text());
    Button1 = new QPushButton(QString::fromUtf8(reportquerytext::SelectionButton), client);
    nameControl(Button1, QStringLiteral("Button1"));
    Button1->setDefault(true);
    layout->addWidget(Label1);
    layout->addWidget(Edit1);
    layout->addWidget(Label2);
    layout->addWidget(Edit2);
    layout->addWidget(Button1, 0, Qt::AlignHCenter);
    setCentralWidget(client);

    QObject::connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    OnActivate = [this] { FormActivate(); };
}

void TSelectionReportQuery::FormActivate() { Edit1->setFocus(Qt::OtherFocusReason); }

void TSelectionReportQuery::Button1Click()
{
    if (Store)
        Store(Edit1->text().toStdString());
    setModalResult(ui::mrOk);
}

} // namespace korbal::report_windows
