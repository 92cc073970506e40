#include "report_windows/selection_report_origine.h"

#include "ui/edits.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace korbal::report_windows {

namespace {

constexpr int CodeLength = 3;

std::string textOf(const ui::Edit* edit) { return edit->text().toStdString(); }

} // namespace

TSelectionReportOrigine::TSelectionReportOrigine()
    : Form(QStringLiteral("TSelectionReportOrigine"), QStringLiteral("Origine"))
{
    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);
    auto* codes = new QGridLayout;
    auto* fromLabel = new QLabel(QStringLiteral(">="), client);
    auto* toLabel = new QLabel(QStringLiteral("et  <="), client);
    auto* titleLabel = new QLabel(QStringLiteral("COMMENTAIRE"), client);
    auto makeEdit = [&](const QString& name, QLabel* label, int maxLength) {
        auto* edit = new ui::Edit(client);
        nameControl(edit, name, label->text());
        label->setBuddy(edit);
        edit->setCharCase(ui::CharCase::Upper);
        edit->setMaxLength(maxLength);
        return edit;
    };
    Edit1 = makeEdit(QStringLiteral("Edit1"), fromLabel, CodeLength);
    Edit2 = makeEdit(QStringLiteral("Edit2"), toLabel, CodeLength);
    Edit3 = makeEdit(QStringLiteral("Edit3"), titleLabel, 0);
    Edit3->setMinimumWidth(260);
    codes->addWidget(fromLabel, 0, 0);
    codes->addWidget(Edit1, 0, 1);
    codes->addWidget(toLabel, 0, 2);
    codes->addWidget(Edit2, 0, 3);
    Button1 = new QPushButton(QStringLiteral("Ok"), client);
    nameControl(Button1, QStringLiteral("Button1"));
    Button1->setDefault(true);
    layout->addLayout(codes);
    layout->addWidget(titleLabel);
    layout->addWidget(Edit3);
    layout->addWidget(Button1, 0, Qt::AlignHCenter);
    setCentralWidget(client);

    QObject::connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    for (ui::Edit* edit : {Edit1, Edit2, Edit3})
        QObject::connect(edit, &QLineEdit::returnPressed, this, [this] { Button1Click(); });
    OnActivate = [this] { FormActivate(); };
}

void TSelectionReportOrigine::FormActivate() { Edit1->setFocus(Qt::OtherFocusReason); }

void TSelectionReportOrigine::Button1Click()
{
    m_last = OriginRange{textOf(Edit1), textOf(Edit2), textOf(Edit3)};
    setModalResult(ui::mrOk);
}

std::optional<OriginRange> TSelectionReportOrigine::Ask()
{
    if (ShowModal() != ui::mrOk)
        return std::nullopt;
    return m_last;
}

std::string filterLiteral(std::string_view text)
{
    for (auto [open, close] : {std::pair{'\'', '\''}, std::pair{'"', '"'}, std::pair{'[', ']'}}) {
        if (text.find(close) == std::string_view::npos)
            return open + std::string(text) + close;
    }
    // Every closing delimiter occurs: the single quotes are given by CHR(39)
    // and the pieces between them, free of single quotes, are literals.
    std::string result;
    std::size_t start = 0;
    for (;;) {
        const std::size_t quote = text.find('\'', start);
        const std::string_view piece = text.substr(start, quote == std::string_view::npos ? quote : quote - start);
        if (!piece.empty())
            result += (result.empty() ? "" : "+") + ("'" + std::string(piece) + "'");
        if (quote == std::string_view::npos)
            return result;
        result += (result.empty() ? "" : "+") + std::string("CHR(39)");
        start = quote + 1;
    }
}

std::string originFilter(const OriginRange& range)
{
    return "Origine>=" + filterLiteral(range.ReportOrigine1) + " AND Origine<=" + filterLiteral(range.ReportOrigine2);
}

} // namespace korbal::report_windows
