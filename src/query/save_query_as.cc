#include "query/save_query_as.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace korbal::query {

TSaveQueryAs::TSaveQueryAs() : Form(QStringLiteral("TSaveQueryAs"), QStringLiteral("Save query as"))
{
    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);
    auto* label = new QLabel(QStringLiteral("Query name:"), client);
    NameEdit = new QLineEdit(client);
    nameControl(NameEdit, QStringLiteral("NameEdit"), label->text());
    label->setBuddy(NameEdit);
    NameEdit->setMinimumWidth(240);
    OKBtn = new QPushButton(QStringLiteral("OK"), client);
    nameControl(OKBtn, QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), client);
    nameControl(CancelBtn, QStringLiteral("CancelBtn"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    layout->addWidget(label);
    layout->addWidget(NameEdit);
    layout->addLayout(buttons);
    setCentralWidget(client);

    auto updateOk = [this] { OKBtn->setEnabled(!NameEdit->text().isEmpty()); };
    QObject::connect(NameEdit, &QLineEdit::textChanged, this, updateOk);
    updateOk();
    QObject::connect(OKBtn, &QPushButton::clicked, this, [this] {
        if (OKBtn->isEnabled())
            setModalResult(ui::mrOk);
    });
    QObject::connect(NameEdit, &QLineEdit::returnPressed, this, [this] {
        if (OKBtn->isEnabled())
            setModalResult(ui::mrOk);
    });
    QObject::connect(CancelBtn, &QPushButton::clicked, this, [this] { setModalResult(ui::mrCancel); });
}

} // namespace korbal::query
