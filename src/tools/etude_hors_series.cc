#include "tools/etude_hors_series.h"

#include "model/data_module.h"
#include "tools/reminder_study.h"
#include "ui/application.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace korbal::tools {

TEtudeDesHorsSeries::TEtudeDesHorsSeries()
    : Form(QStringLiteral("TEtudeDesHorsSeries"), QString::fromUtf8(horsseriestext::Caption))
{
    auto* client = new QWidget(this);
    auto* column = new QVBoxLayout(client);
    Label1 = heading(QString::fromUtf8(horsseriestext::Title), client);
    column->addWidget(Label1, 0, Qt::AlignHCenter);
    Label2 = new QLabel(client);
    nameControl(Label2, QStringLiteral("Label2"));
    Label2->setMinimumWidth(360);
    column->addWidget(Label2);
    auto* buttons = new QHBoxLayout;
    column->addLayout(buttons);
    BitBtn1 = new QPushButton(QString::fromUtf8(horsseriestext::Ok), client);
    nameControl(BitBtn1, QStringLiteral("BitBtn1"));
    BitBtn2 = new QPushButton(QString::fromUtf8(horsseriestext::Close), client);
    nameControl(BitBtn2, QStringLiteral("BitBtn2"));
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    setCentralWidget(client);

    QObject::connect(BitBtn1, &QPushButton::clicked, this, [this] { ui::guarded([this] { BitBtn1Click(); }); });
    QObject::connect(BitBtn2, &QPushButton::clicked, this, [this] { close(); });
    OnShow = [this] { FormShow(); };
}

TEtudeDesHorsSeries::~TEtudeDesHorsSeries() = default;

void TEtudeDesHorsSeries::RegisterWith(model::WorkFolder& folder)
{
    m_registration = folder.Register("TEtudeDesHorsSeries.Query1", Query1);
}

void TEtudeDesHorsSeries::FormShow()
{
    BitBtn1->setEnabled(true);
    Label2->clear();
}

// One count-down per opening: "Ok" is disabled until the window opens again.
void TEtudeDesHorsSeries::BitBtn1Click()
{
    if (!BitBtn1->isEnabled())
        return;
    Query1.Close();
    Query1.SQL.Clear();
    Query1.SQL.Add(SpecialIssueStatement);
    Query1.ExecSQL();
    Query1.Close();
    BitBtn1->setEnabled(false);
    Label2->setText(QString::fromUtf8(horsseriestext::Done));
    if (m_data && m_data->Table1.Active())
        m_data->Table1.Refresh();
}

} // namespace korbal::tools
