/*
 * Builds the forwarding listing window. The constructor lays out the title and the define and show
 * buttons, and binds the report to Query2. Each showing reloads Query2 with the pending forwarding
 * selection. Showing the report closes Query2 and then, if the operator confirms, moves codes 000
 * to 999 through moveCodes; a failed move reopens the selection and keeps the window open.
 */
#include "report_windows/listing_reexpedition.h"

#include "report_windows/listing_origine.h"
#include "report_windows/report_window.h"
#include "ui/application.h"
#include "ui/dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace korbal::report_windows {

TListingReexpedition::TListingReexpedition()
    : Form(QStringLiteral("TListingReexpedition"), QString::fromUtf8(forwardingtext::Caption)), frxReport1(this)
{
    auto* client = new QWidget(this);
    auto* column = new QVBoxLayout(client);
    Label1 = heading(QString::fromUtf8(forwardingtext::Title), client);
    column->addWidget(Label1, 0, Qt::AlignHCenter);
    addDefineShowButtons(client, column, Button1, Button2);
    setCentralWidget(client);

    frxReport1.bind(forwardingtext::DataSet, Query2);
    QObject::connect(Button1, &QPushButton::clicked, this, [this] { ui::guarded([this] { Button1Click(); }); });
    QObject::connect(Button2, &QPushButton::clicked, this, [this] { ui::guarded([this] { Button2Click(); }); });
    OnShow = [this] { ui::guarded([this] { FormShow(); }); };
    // Closing only closes the selection; the codes move solely from Button2Click, after the report
    // was shown.
    OnClose = [this] { Query2.Close(); };
}

TListingReexpedition::~TListingReexpedition() = default;

void TListingReexpedition::RegisterWith(model::WorkFolder& folder)
{
    m_registration = folder.Register("TListingReexpedition.Query2", Query2);
}

void TListingReexpedition::FormShow()
{
    Query2.Close();
    Query2.SQL.Clear();
    Query2.SQL.Add(forwardingSelection());
    Query2.Open();
}

void TListingReexpedition::Button1Click()
{
    frxReport1.LoadFromFile(reportTemplate(forwardingtext::Template));
    frxReport1.DesignReport();
}

// Shown, then the codes move when the operator confirms; the window closes
// whatever the answer, unless the move failed (nothing moved: it may be
// asked again).
void TListingReexpedition::Button2Click()
{
    frxReport1.LoadFromFile(reportTemplate(forwardingtext::Template));
    frxReport1.ShowReport();
    // Query2 is closed before the question because moveCodes runs the move statement in this same
    // component.
    Query2.Close();
    if (ui::dialogs().confirm(QString::fromUtf8(origintext::UpdateQuestion)) == ui::Answer::Yes
        && !moveCodes(Query2, "000", "999", m_data)) {
        // After a failed move nothing has moved, so the selection is reopened and the same codes
        // can be shown and moved again.
        FormShow();
        return;
    }
    close();
}

} // namespace korbal::report_windows
