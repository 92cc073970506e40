#include "tools/etude_relances.h"

#include "model/data_module.h"
#include "tools/reminder_study.h"
#include "ui/application.h"
#include "ui/dialogs.h"
#include "ui/radio_group.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace korbal::tools {

TEtudeDesRelances::TEtudeDesRelances()
    : Form(QStringLiteral("TEtudeDesRelances"), QString::fromUtf8(relancestext::Caption))
{
    auto* client = new QWidget(this);
    auto* column = new QVBoxLayout(client);
    Label1 = heading(QString::fromUtf8(relancestext::Title), client);
    column->addWidget(Label1, 0, Qt::AlignHCenter);

    QStringList schemes;
    for (const char* s : relancestext::Schemes)
        schemes << QString::fromUtf8(s);
    RadioGroup1 = new ui::RadioGroup(QString(), client);
    nameControl(RadioGroup1, QStringLiteral("RadioGroup1"));
    RadioGroup1->setItems(schemes);
    column->addWidget(RadioGroup1);

    QStringList ranks;
    for (const char* r : relancestext::Ranks)
        ranks << QString::fromUtf8(r);
    RadioGroup2 = new ui::RadioGroup(QString(), client);
    nameControl(RadioGroup2, QStringLiteral("RadioGroup2"));
    RadioGroup2->setItems(ranks);
    column->addWidget(RadioGroup2);

    Button1 = new QPushButton(QString::fromUtf8(relancestext::Run), client);
    nameControl(Button1, QStringLiteral("Button1"));
    column->addWidget(Button1);
    setCentralWidget(client);

    QObject::connect(Button1, &QPushButton::clicked, this, [this] { ui::guarded([this] { Button1Click(); }); });
    OnShow = [this] { FormShow(); };
}

TEtudeDesRelances::~TEtudeDesRelances() = default;

void TEtudeDesRelances::RegisterWith(model::WorkFolder& folder)
{
    m_registration = folder.Register("TEtudeDesRelances.Query1", Query1);
}

// Opened: the account's scheme and rank are checked; a value outside them
// leaves the buttons as the previous use left them.
void TEtudeDesRelances::FormShow()
{
    if (!m_data || !m_data->Table5.Active() || m_data->Table5.IsEmpty())
        return;
    const std::string scheme = m_data->Table5.FieldByName("RELANCE").AsString();
    const std::string rank = m_data->Table5.FieldByName("RANG").AsString();
    for (int i = 1; i <= 6; ++i)
        if (scheme == std::to_string(i))
            RadioGroup1->setItemIndex(i - 1);
    for (int i = 1; i <= 3; ++i)
        if (rank == std::to_string(i))
            RadioGroup2->setItemIndex(i - 1);
}

// Each statement alone: the text cleared, the statement added and run, the
// query closed.
void TEtudeDesRelances::run(const std::string& statement)
{
    Query1.Close();
    Query1.SQL.Clear();
    Query1.SQL.Add(statement);
    Query1.ExecSQL();
    Query1.Close();
}

void TEtudeDesRelances::Button1Click()
{
    if (!m_data || !m_data->Table5.Active() || m_data->Table5.IsEmpty()) {
        ui::dialogs().error(QString::fromUtf8(relancestext::NoAccount));
        return;
    }
    TDbfTable& account = m_data->Table5;
    // 1. The next issue of the current account.
    const std::int64_t norev = account.FieldByName("NOREV").AsInteger();
    const int scheme = RadioGroup1->itemIndex() + 1;
    const int rank = RadioGroup2->itemIndex() + 1;
    // 2.-4. The reset, then the marks of the scheme; an engine error stops
    //       the remaining statements.
    for (const std::string& statement : reminderStatements(norev, scheme, rank))
        run(statement);
    // 5. The choice is remembered in the account.
    account.Edit();
    if (scheme >= 1)
        account.FieldByName("RELANCE").SetAsInteger(scheme);
    if (rank >= 1)
        account.FieldByName("RANG").SetAsInteger(rank);
    account.Post();
    Query1.Close();
    // The subscribers shown elsewhere read their new marks.
    if (m_data->Table1.Active())
        m_data->Table1.Refresh();
    close();
}

} // namespace korbal::tools
