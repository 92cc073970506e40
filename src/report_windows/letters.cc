#include "report_windows/letters.h"

#include "reports/report_variables.h"
#include "ui/dialogs.h"

#include <QLabel>
#include <QLineEdit>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace korbal::report_windows {

namespace fs = std::filesystem;

// One row per account of the dossier (DESCPT has no condition); a letter
// reads the first, so the selected account's row comes first: the letter
// bears the magazine the operator works on, not the first of the file.
std::string subscriberStatement(const CurrentValues& v)
{
    std::string sql =
        "Select * from descpt, prix, abonnes left outer join aboncpl on aboncpl.noabo=abonnes.noabo left outer "
        "join tiers2 on tiers2.Tnumero=aboncpl.tierspaye Where prix.Tabprix=abonnes.tabprix and  abonnes.Noabo=" +
        v.subscriber;
    if (!v.account.empty())
        sql += " Order By descpt.NoCompte<>" + v.account;
    return sql;
}

TRemboursementQuery::TRemboursementQuery()
    : ReportWindow("TRemboursementQuery", "Remboursement", lettertext::RefundHeading, {"CourrierRemboursement"},
                   {EntryValue::Subscriber})
{
    Edit1 = new QLineEdit(centralWidget());
    nameControl(Edit1, QStringLiteral("Edit1"), QString::fromUtf8(lettertext::RefundHeading).trimmed());
    Edit1->setMaxLength(4);
    Edit1->setMaximumWidth(80);
    Controls->addWidget(Edit1, 0, Qt::AlignHCenter);
    QObject::connect(Edit1, &QLineEdit::textChanged, this, [this] { Edit1Change(); });
    onExit(Edit1, [this] { Edit1Exit(); });
    // The number is typed first, then "Afficher".
    QWidget::setTabOrder(Edit1, Button1);
    QWidget::setTabOrder(Button1, Button2);
    OnShow = [this] { Edit1->setFocus(Qt::OtherFocusReason); };
}

std::vector<std::string> TRemboursementQuery::Statements(const CurrentValues& v) const
{
    return {subscriberStatement(v)};
}

fs::path TRemboursementQuery::TemplatePath() const { return reportFolder() / "Courrier de Remboursement.fr3"; }

void TRemboursementQuery::Edit1Change() { RMBQUERY = Edit1->text().toStdString(); }

void TRemboursementQuery::Edit1Exit()
{
    reports::ReportVariables::global().set("NORMB", RMBQUERY);
    Button2->setFocus(Qt::OtherFocusReason);
}

// The letter prints the number of the field even when "Afficher" is pressed
// without leaving it, never the one of an earlier letter.
void TRemboursementQuery::BeforeLoad() { reports::ReportVariables::global().set("NORMB", RMBQUERY); }

TReportCourrier::TReportCourrier()
    : ReportWindow("TReportCourrier", "Courrier", lettertext::LetterHeading, {"ReportCourrier"},
                   {EntryValue::Subscriber})
{
    auto* label = new QLabel(QString::fromUtf8(lettertext::Choose), centralWidget());
    nameControl(label, QStringLiteral("Label2"));
    Controls->addWidget(label);
    auto* row = new QHBoxLayout;
    FilenameEdit1 = new QLineEdit(QString::fromUtf8(lettertext::Open), centralWidget());
    nameControl(FilenameEdit1, QStringLiteral("FilenameEdit1"), QString::fromUtf8(lettertext::Choose));
    FilenameEdit1->setMinimumWidth(320);
    BrowseButton = new QToolButton(centralWidget());
    nameControl(BrowseButton, QStringLiteral("BrowseButton"));
    BrowseButton->setText(QStringLiteral("..."));
    BrowseButton->setToolTip(QString::fromUtf8(lettertext::BrowseCaption));
    row->addWidget(FilenameEdit1, 1);
    row->addWidget(BrowseButton);
    Controls->addLayout(row);
    QObject::connect(BrowseButton, &QToolButton::clicked, this, [this] { BrowseClick(); });
    QWidget::setTabOrder(FilenameEdit1, BrowseButton);
    QWidget::setTabOrder(BrowseButton, Button1);
    QWidget::setTabOrder(Button1, Button2);
    OnShow = [this] { FilenameEdit1->setFocus(Qt::OtherFocusReason); };
}

std::vector<std::string> TReportCourrier::Statements(const CurrentValues& v) const
{
    return {subscriberStatement(v)};
}

// What the field names: a file of the letter folder when it gives no
// folder. An empty field is taken as its initial text, which names no
// template.
fs::path TReportCourrier::TemplatePath() const
{
    std::string text = FilenameEdit1->text().trimmed().toStdString();
    if (text.empty())
        text = lettertext::Open;
    const fs::path named = fs::u8path(text);
    return named.is_absolute() ? named : letterFolder() / named;
}

void TReportCourrier::BrowseClick()
{
    const fs::path current = TemplatePath();
    std::error_code ec;
    const fs::path start = fs::is_regular_file(current, ec) ? current.parent_path() : letterFolder();
    const QString chosen = ui::dialogs().openFileName(QString::fromUtf8(lettertext::BrowseCaption),
                                                      QString::fromStdString(start.string()),
                                                      QString::fromUtf8(lettertext::Filter));
    if (!chosen.isEmpty())
        FilenameEdit1->setText(chosen);
}

} // namespace korbal::report_windows
