#include "tools/ctl_aboncpl.h"

#include "model/data_module.h"
#include "tools/complement_check.h"
#include "ui/application.h"

#include <QCoreApplication>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace korbal::tools {

TCtlAboncpl::TCtlAboncpl() : Form(QStringLiteral("TCtlAboncpl"), QString())
{
    auto* client = new QWidget(this);
    auto* column = new QVBoxLayout(client);
    Label1 = heading(QString::fromUtf8(ctlaboncpltext::Title), client);
    column->addWidget(Label1);
    auto* form = new QFormLayout;
    column->addLayout(form);
    struct Counter {
        QLabel*& label;
        const char* name;
        const char* caption;
    };
    const Counter counters[] = {{Edit1, "Edit1", ctlaboncpltext::Current},
                                {Edit2, "Edit2", ctlaboncpltext::NotFound},
                                {Edit3, "Edit3", ctlaboncpltext::Restored},
                                {Edit4, "Edit4", ctlaboncpltext::Created},
                                {Edit5, "Edit5", ctlaboncpltext::Orphans}};
    for (const Counter& c : counters) {
        c.label = new QLabel(QStringLiteral("0"), client);
        nameControl(c.label, QString::fromUtf8(c.name), QString::fromUtf8(c.caption));
        c.label->setMinimumWidth(90);
        c.label->setFrameShape(QFrame::StyledPanel);
        form->addRow(QString::fromUtf8(c.caption), c.label);
    }
    BitBtn1 = new QPushButton(QString::fromUtf8(ctlaboncpltext::Quit), client);
    nameControl(BitBtn1, QStringLiteral("BitBtn1"));
    column->addWidget(BitBtn1, 0, Qt::AlignRight);
    setCentralWidget(client);

    QObject::connect(BitBtn1, &QPushButton::clicked, this, [this] { ui::guarded([this] { BitBtn1Click(); }); });
    OnShow = [this] { FormShow(); };
    OnCloseQuery = [this] { return !m_running; };
    // However the window is left, the complements changed under the shared
    // tables: a dossier selection comes first.
    OnClose = [this] {
        if (DisableDataMenus)
            DisableDataMenus();
    };
}

TCtlAboncpl::~TCtlAboncpl() = default;

void TCtlAboncpl::RegisterWith(model::WorkFolder& folder)
{
    m_registration = folder.Register("TCtlAboncpl", [this](const std::string& repWork) { m_folder = repWork; });
}

void TCtlAboncpl::showCounters(const ComplementCounters& counters)
{
    Edit1->setText(QString::number(counters.current));
    Edit2->setText(QString::number(counters.notFound));
    Edit3->setText(QString::number(counters.restored));
    Edit4->setText(QString::number(counters.created));
    Edit5->setText(QString::number(counters.orphans));
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Opened: the check runs at once; "Quitte" shows at its end, also after an
// error of the engine (shown in its box).
void TCtlAboncpl::FormShow()
{
    BitBtn1->hide();
    if (m_data)
        m_data->CloseTables();
    ComplementCheck check(m_folder);
    check.OnProgress = [this](const ComplementCounters& counters) { showCounters(counters); };
    m_running = true;
    try {
        check.Run();
    } catch (...) {
        m_running = false;
        BitBtn1->show();
        throw;
    }
    m_running = false;
    BitBtn1->show();
}

// "Quitte": the close disables the data menus (OnClose).
void TCtlAboncpl::BitBtn1Click()
{
    close();
}

} // namespace korbal::tools
