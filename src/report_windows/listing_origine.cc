#include "report_windows/listing_origine.h"

#include "model/data_module.h"
#include "report_windows/report_window.h"
#include "reports/report_variables.h"
#include "sql/sql_text.h"
#include "storage/errors.h"
#include "storage/paths.h"
#include "ui/application.h"
#include "ui/dialogs.h"
#include "ui/radio_group.h"

#include <QLabel>
#include <QPushButton>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <exception>

namespace korbal::report_windows {

namespace {

//! "ORGn >= 'from' and ORGn <= 'to'" with the literals already quoted. A
//! blank zone holds no code: without a first code it would lie in every
//! range, be listed, and its blank would replace the done code.
std::string inRange(int zone, const std::string& from, const std::string& to)
{
    const std::string field = "aboncpl.ORG" + std::to_string(zone);
    return "(" + field + ">=" + from + " and " + field + "<=" + to + " and " + field + "<>'')";
}

std::string pendingInRange(std::string_view from, std::string_view to)
{
    const std::string f = sql::quoteText(from), t = sql::quoteText(to);
    std::string where;
    for (int zone = 1; zone <= 4; ++zone)
        where += (zone > 1 ? " or " : "") + inRange(zone, f, t);
    return where;
}

} // namespace

std::string originSelection(std::string_view from, std::string_view to, int order)
{
    std::string sql = "Select distinct * From Abonnes left outer join aboncpl on abonnes.noabo = aboncpl.noabo "
                      "Where " + pendingInRange(from, to);
    sql += order == 1 ? " Order By Abonnes.adr07, abonnes.Adr02, abonnes.Adr03 "
                      : " Order By Abonnes.adr02, abonnes.Adr03 ";
    return sql;
}

std::string forwardingSelection()
{
    return "Select distinct * From Abonnes left outer join aboncpl on abonnes.noabo = aboncpl.noabo Where "
           + pendingInRange("000", "999");
}

// Every assignment of an UPDATE reads the record as it was before the
// statement, so the copies and the blanks of one complement see the same
// pending codes.
std::string moveCodesStatement(std::string_view from, std::string_view to)
{
    const std::string f = sql::quoteText(from), t = sql::quoteText(to);
    std::string copies, blanks;
    for (int zone = 1; zone <= 4; ++zone) {
        const std::string pending = "ORG" + std::to_string(zone), done = "ORG" + std::to_string(zone + 4);
        const std::string when = "case when " + inRange(zone, f, t) + " then ";
        copies += done + "=" + when + pending + " else " + done + " end, ";
        blanks += pending + "=" + when + "'   ' else " + pending + " end" + (zone < 4 ? ", " : "");
    }
    return "Update aboncpl set " + copies + blanks + " where " + pendingInRange(from, to);
}

std::string reportTemplate(const char* name)
{
    return paths::matchCase(paths::installationRoot() / "report" / name).string();
}

std::string magazineName(model::TBaseDeDonnes* module)
{
    if (!module || !module->Table5.Active() || module->Table5.IsEmpty())
        return {};
    return module->Table5.FieldByName("SOCIETEE").AsString();
}

bool moveCodes(TQuery& query, std::string_view from, std::string_view to, model::TBaseDeDonnes* module)
{
    try {
        query.Close();
        query.SQL.Clear();
        query.SQL.Add(moveCodesStatement(from, to));
        query.ExecSQL();
        query.Close();
        query.SQL.Clear();
    } catch (const std::exception& e) {
        query.Close();
        ui::dialogs().error(QString::fromStdString(formatMessage(origintext::UpdateFailed, {e.what()})));
        return false;
    }
    if (module && module->Table9.Active())
        module->Table9.Refresh();
    return true;
}

TListingOrigine::TListingOrigine()
    : Form(QStringLiteral("TListingOrigine"), QString::fromUtf8(origintext::Caption)), frxReport1(this)
{
    auto* client = new QWidget(this);
    auto* column = new QVBoxLayout(client);
    Label1 = heading(QString::fromUtf8(origintext::Title), client);
    column->addWidget(Label1, 0, Qt::AlignHCenter);

    auto group = [&](const QString& name, const char* caption, const auto& items) {
        QStringList texts;
        for (const char* item : items)
            texts << QString::fromUtf8(item);
        auto* radio = new ui::RadioGroup(QString::fromUtf8(caption), client);
        nameControl(radio, name, radio->title());
        radio->setItems(texts);
        radio->setItemIndex(0);
        return radio;
    };
    RadioGroup1 = group(QStringLiteral("RadioGroup1"), origintext::SortBy, origintext::Orders);
    RadioGroup2 = group(QStringLiteral("RadioGroup2"), origintext::OutputTo, origintext::Outputs);
    auto* groups = new QHBoxLayout;
    groups->addWidget(RadioGroup1);
    groups->addWidget(RadioGroup2);
    column->addLayout(groups);

    addDefineShowButtons(client, column, Button1, Button2);
    setCentralWidget(client);

    frxReport1.bind("frxDBDataset1", Query1);
    QObject::connect(Button1, &QPushButton::clicked, this, [this] { ui::guarded([this] { Button1Click(); }); });
    QObject::connect(Button2, &QPushButton::clicked, this, [this] { ui::guarded([this] { Button2Click(); }); });
    OnShow = [this] { ui::guarded([this] { FormShow(); }); };
    OnCloseQuery = [this] { return ui::guardedBool([this] { return FormCloseQuery(); }, true); };
}

TListingOrigine::~TListingOrigine() = default;

void TListingOrigine::RegisterWith(model::WorkFolder& folder)
{
    m_registration = folder.Register("TListingOrigine.Query1", Query1);
}

// Each opening asks the range; the dialog closed without "Ok" leaves the
// range of its last "Ok" (perhaps given for the subscriber listing).
void TListingOrigine::FormShow()
{
    if (!m_dialog)
        return;
    m_dialog->Ask();
    const OriginRange& range = m_dialog->LastRange();
    ReportOrigine1 = range.ReportOrigine1;
    ReportOrigine2 = range.ReportOrigine2;
    m_title = range.title;
}

void TListingOrigine::loadTemplate()
{
    const int output = RadioGroup2->itemIndex();
    frxReport1.LoadFromFile(reportTemplate(origintext::Templates[output < 0 ? 0 : output]));
}

void TListingOrigine::setVariables()
{
    auto& variables = reports::ReportVariables::global();
    variables.set("Titre", m_title);
    variables.set("REVUE", magazineName(m_data));
}

// "Définir": the template of the chosen output in the designer, over the
// query as it stands.
void TListingOrigine::Button1Click()
{
    loadTemplate();
    setVariables();
    frxReport1.DesignReport();
}

void TListingOrigine::Button2Click()
{
    loadTemplate();
    Query1.Close();
    Query1.SQL.Clear();
    Query1.SQL.Add(originSelection(ReportOrigine1, ReportOrigine2, RadioGroup1->itemIndex()));
    Query1.Open();
    setVariables();
    frxReport1.ShowReport();
}

// The move runs whether anything was printed or not: the question is the
// guard. A move that fails keeps the window open, the question to come
// again at the next closing.
bool TListingOrigine::FormCloseQuery()
{
    Query1.Close();
    if (ui::dialogs().confirm(QString::fromUtf8(origintext::UpdateQuestion)) != ui::Answer::Yes)
        return true;
    return moveCodes(Query1, ReportOrigine1, ReportOrigine2, m_data);
}

} // namespace korbal::report_windows
