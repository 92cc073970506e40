#include "entry/renewal.h"

#include "entry/journal.h"
#include "entry/maj_commande.h"
#include "entry/subscription_tab.h"
#include "model/data_module.h"
#include "reference/tarifs_abonnement.h"
#include "storage/dbf_date.h"
#include "ui/db_controls.h"
#include "ui/dialogs.h"
#include "ui/edits.h"
#include "ui/page_control.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <utility>

namespace korbal::entry {

// ---------------------------------------------------------------------------
// The renewal rules

RenewedEnd renewedLastIssue(int lastIssue, int currentIssue, int issues)
{
    if (issues == OpenEndedIssues)
        return {OpenEndedLastIssue, false};
    if (lastIssue < currentIssue - 1)
        return {currentIssue, true};
    if (lastIssue == OpenEndedLastIssue)
        return {currentIssue + issues - 1, false};
    return {lastIssue + issues, false};
}

int lastIssueFromFirst(int firstIssue, int issues)
{
    return issues == OpenEndedIssues ? OpenEndedLastIssue : firstIssue + issues - 1;
}

int renewedSpecialIssues(int owed, int priceSpecialIssues)
{
    if (priceSpecialIssues == AllSpecialIssues)
        return AllSpecialIssues;
    if (owed == AllSpecialIssues)
        return priceSpecialIssues;
    return std::min(owed + priceSpecialIssues, AllSpecialIssues - 1);
}

// ---------------------------------------------------------------------------
// The renewal tab

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

int toInt(const std::string& text)
{
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

//! The stored fields of the current record.
std::vector<FieldValue> valuesOf(const TDbfTable& t)
{
    std::vector<FieldValue> out;
    for (const auto& f : t.Fields())
        if (f->Kind() == FieldKind::fkData)
            out.push_back(f->Value());
    return out;
}

bool sameValue(const FieldValue& a, const FieldValue& b)
{
    return a.kind == b.kind && a.text == b.text && a.number == b.number && a.date == b.date
        && a.boolean == b.boolean;
}

//! The current record back to `before`: its pending changes dropped, and
//! what was saved of them already written back.
void restore(TDbfTable& t, const std::vector<FieldValue>& before)
{
    if (!t.Active() || before.empty())
        return;
    t.Cancel();
    if (t.IsEmpty() || valuesOf(t).size() != before.size())
        return;
    const std::vector<FieldValue> now = valuesOf(t);
    if (std::equal(now.begin(), now.end(), before.begin(), sameValue))
        return;
    t.Edit();
    try {
        std::size_t i = 0;
        for (const auto& f : t.Fields())
            if (f->Kind() == FieldKind::fkData)
                f->SetValue(before[i++]);
        t.Post();
    } catch (...) {
        t.Cancel();
        throw;
    }
}

} // namespace

RenewalTab::RenewalTab(TMajCommande& window, QWidget* page) : m_window(window)
{
    auto* layout = new QHBoxLayout(page);
    auto* tools = new QVBoxLayout;
    window.addMailTools(page, tools, "F6");
    window.addToolButton(page, tools, "BitBtnEditAbtF6", "Edit Abt", {});
    window.addToolButton(page, tools, "BitBtnReexpedF6", "Réexpéd", {});
    window.addToolButton(page, tools, "BitBtnRelTiersF6", "Rel tiers", {});
    tools->addStretch(1);
    layout->addLayout(tools);

    Panel13 = new QGroupBox(page);
    ui::Form::nameControl(Panel13, QStringLiteral("Panel13"));
    auto* grid = new QGridLayout(Panel13);
    int row = 0;
    std::vector<QWidget*> order;
    auto addField = [&](const char* field, const char* caption, ui::CharCase charCase) {
        auto* edit = new ui::DBEdit(Panel13);
        ui::Form::nameControl(edit, QStringLiteral("DBEdit%1F6").arg(QString::fromUtf8(field)),
                              QString::fromUtf8(caption));
        edit->setDataField(field);
        edit->setCharCase(charCase);
        auto* label = new QLabel(QString::fromUtf8(caption), Panel13);
        label->setBuddy(edit);
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row++, 1, 1, 4);
        Fields.add(field, edit);
        order.push_back(edit);
        return edit;
    };
    addField("TABPRIX", "Code de Prix", ui::CharCase::Normal)->setHint(QStringLiteral("F1 : les tarifs"));
    addField("DERNUSERVI", "Dernier N° Reçu", ui::CharCase::Normal)
        ->setHint(QString::fromUtf8("Abonnement interrompu : le premier numéro du nouvel abonnement"));
    addField("HS", "Hors Série", ui::CharCase::Normal);
    addField("ORIGINE", "Code D'Origine", ui::CharCase::Upper);
    addField("EMAIL", "Adresse @mail", ui::CharCase::Lower);

    // The price table's figures, for information.
    auto shown = [&](const char* name, const char* caption, int column) {
        auto* edit = new ui::Edit(Panel13);
        ui::Form::nameControl(edit, QString::fromUtf8(name), QString::fromUtf8(caption));
        edit->setReadOnly(true);
        edit->setFocusPolicy(Qt::NoFocus);
        grid->addWidget(new QLabel(QString::fromUtf8(caption), Panel13), row, column * 2);
        grid->addWidget(edit, row, column * 2 + 1);
        return edit;
    };
    Prix = shown("EditPrixF6", "Prix", 0);
    NbNumero = shown("EditNbNumeroF6", "Nb N°", 1);
    NbHS = shown("EditNbHSF6", "Nb HS", 2);
    ++row;

    // The product codes being sent, and beside them those printed.
    grid->addWidget(new QLabel(QStringLiteral("CODE PRODUITS"), Panel13), row++, 0, 1, 5);
    for (int n = 1; n <= 4; ++n) {
        for (int printed = 0; printed < 2; ++printed) {
            const std::string field = "ORG" + std::to_string(n + printed * 4);
            auto* edit = new ui::DBEdit(Panel13);
            ui::Form::nameControl(edit, QStringLiteral("DBEdit%1F6").arg(q(field)), q(field));
            edit->setDataField(field);
            if (printed) {
                edit->setReadOnlyField(true);
                edit->setFocusPolicy(Qt::NoFocus);
            } else {
                edit->setCharCase(ui::CharCase::Upper);
                edit->setEditMask(QStringLiteral(">aaa"));
                order.push_back(edit);
            }
            grid->addWidget(edit, row, 1 + printed);
            Complement.add(field, edit);
        }
        ++row;
    }
    grid->setRowStretch(row, 1);
    layout->addWidget(Panel13, 1);
    for (std::size_t k = 0; k + 1 < order.size(); ++k)
        QWidget::setTabOrder(order[k], order[k + 1]);

    Price.attach(Fields.at("TABPRIX"), [this](const std::optional<PriceCode>& price) { showPrice(price); });
    window.onEnter(Fields.at("TABPRIX"), [this] { TABPRIXEnter(); });
    window.onExit(Fields.at("TABPRIX"), [this] { TABPRIXExit(); });
    window.onKeyDown(Fields.at("TABPRIX"), [this](int key, Qt::KeyboardModifiers) {
        if (key != Qt::Key_F1)
            return false;
        TABPRIXHelp();
        return true;
    });
    window.onExit(Fields.at("DERNUSERVI"), [this] { DERNUSERVIExit(); });
    window.onExit(Fields.at("ORIGINE"), [this] { ORIGINEExit(); });
    window.onExit(Fields.at("EMAIL"), [this] { EMAILExit(); });
    for (int n = 1; n <= 4; ++n)
        window.onExit(Complement.at("ORG" + std::to_string(n)), [this, n] { ORGExit(n); });
    setPanel(false);
}

void RenewalTab::connect(model::TBaseDeDonnes& data)
{
    Fields.bind(&data.DataSource1);
    Complement.bind(&data.DataSource9);
}

void RenewalTab::setPanel(bool enabled)
{
    Panel13->setEnabled(enabled);
}

void RenewalTab::showPrice(const std::optional<PriceCode>& price)
{
    Prix->setText(price ? q(price->price) : QString());
    NbNumero->setText(price ? QString::number(price->issues) : QString());
    NbHS->setText(price ? QString::number(price->specialIssues) : QString());
}

// 1. The renewal starts: dated today, reminders cleared, one more renewal,
// the price-table history shifted by one. Nothing is saved yet.
void RenewalTab::start()
{
    TMajCommande& w = m_window;
    w.Entry.finish();
    TDbfTable& t1 = w.table1();
    if (!t1.Active() || t1.IsEmpty())
        return;
    t1.CheckBrowseMode();
    // The new end counts from the current issue of the account selected.
    if (!w.accountSelected()) {
        ui::dialogs().inform(QString::fromUtf8(renewaltext::NoAccount));
        return;
    }
    if (!takeSubscriber(w))
        return;
    TDbfTable& t9 = w.table9();
    m_subscriberBefore = valuesOf(t1);
    m_complementBefore = valuesOf(t9);
    t1.FieldByName("DATE").SetAsDate(dbfdate::today());
    t1.FieldByName("RELANCE").SetAsInteger(0);
    t1.FieldByName("AC").SetAsInteger(t1.FieldByName("AC").AsInteger() + 1);
    t1.FieldByName("TABPRIX2").SetValue(t1.FieldByName("TABPRIX1").Value());
    t1.FieldByName("TABPRIX1").SetValue(t1.FieldByName("TABPRIX").Value());
    w.MajAdresse = "R";

    setPanel(true);
    w.PageControl1->setPageEnabled(QStringLiteral("TabSheet4"), true);
    w.PageControl1->setActivePage(QStringLiteral("TabSheet4"));
    w.Entry.begin([this] { Complete(); });
    m_entering = true;
    m_lastComputed.reset();
    Price.begin(t1);
    Fields.at("TABPRIX")->setFocus(Qt::OtherFocusReason);
}

void RenewalTab::TABPRIXEnter()
{
    if (m_entering && m_window.Entry.typing())
        Price.enter(m_window.Entry.record());
}

// 2. A code no price table has cannot be left (the price tables come until
// one is picked or the operator closes them); the new end follows.
void RenewalTab::TABPRIXExit()
{
    if (!m_entering || !m_window.Entry.typing())
        return;
    if (Price.leave(m_window.Entry.record(), *m_window.m_prices))
        applyPriceCode(*Price.price());
}

void RenewalTab::TABPRIXHelp()
{
    if (!m_entering || !m_window.Entry.typing())
        return;
    Price.help(m_window.Entry.record(), *m_window.m_prices);
}

// The new end and the special issues owed, from the subscription as it was
// before the renewal: leaving the code again with another price table
// computes them anew instead of extending them twice.
void RenewalTab::applyPriceCode(const PriceCode& price)
{
    TDbfTable& t1 = m_window.Entry.record();
    showPrice(price);
    // A field of the subscriber as it was when the renewal started.
    auto before = [&](const char* name) {
        std::size_t i = 0;
        for (const auto& f : std::as_const(t1).Fields()) {
            if (f->Kind() != FieldKind::fkData)
                continue;
            if (f->FieldName() == name)
                return int(m_subscriberBefore.at(i).number);
            ++i;
        }
        return 0;
    };
    const int currentIssue = toInt(m_window.accountField("NOREV"));
    const RenewedEnd end = renewedLastIssue(before("DERNUSERVI"), currentIssue, price.issues);
    t1.FieldByName("DERNUSERVI").SetAsInteger(end.lastIssue);
    t1.FieldByName("HS").SetAsInteger(renewedSpecialIssues(before("HS"), price.specialIssues));
    if (end.firstIssueProposed) {
        m_lastComputed.reset();
        Fields.at("DERNUSERVI")->setFocus(Qt::OtherFocusReason);
    } else {
        m_lastComputed = t1.FieldByName("DERNUSERVI").AsString();
        Fields.at("ORIGINE")->setFocus(Qt::OtherFocusReason);
    }
}

// 3. The issue in the field is the first of the new subscription, unless it
// is still the last issue the renewal computed (the field entered and left
// again without a change).
void RenewalTab::DERNUSERVIExit()
{
    if (!m_entering || !m_window.Entry.typing() || !Price.price())
        return;
    TDbfTable& t1 = m_window.Entry.record();
    const std::string shown = t1.FieldByName("DERNUSERVI").AsString();
    if (!m_lastComputed || shown != *m_lastComputed) {
        t1.FieldByName("DERNUSERVI").SetAsInteger(lastIssueFromFirst(toInt(shown), Price.price()->issues));
        m_lastComputed = t1.FieldByName("DERNUSERVI").AsString();
    }
    Fields.at("ORIGINE")->setFocus(Qt::OtherFocusReason);
}

// 4. Origin, e-mail, then the product codes in turn.
void RenewalTab::ORIGINEExit()
{
    if (m_entering && m_window.Entry.typing())
        Fields.at("EMAIL")->setFocus(Qt::OtherFocusReason);
}

void RenewalTab::EMAILExit()
{
    if (m_entering && m_window.Entry.typing())
        Complement.at("ORG1")->setFocus(Qt::OtherFocusReason);
}

// 5. The last code ends the renewal with the operator's answer.
void RenewalTab::ORGExit(int n)
{
    if (!m_entering || !m_window.Entry.typing())
        return;
    if (n < 4) {
        Complement.at("ORG" + std::to_string(n + 1))->setFocus(Qt::OtherFocusReason);
        return;
    }
    m_window.Entry.finish();
    m_window.DBGrid1->setFocus(Qt::OtherFocusReason);
}

// 5. Yes: the journal copy, marked deleted as a renewal, then the complement
// and the subscriber saved. No: the whole renewal dropped, counters and
// history included, also where a move of the grid saved the subscriber
// before asking.
void RenewalTab::Complete()
{
    TMajCommande& w = m_window;
    TDbfTable& t1 = w.Entry.record();
    TDbfTable& t9 = w.table9();
    if (ui::dialogs().confirm(QString::fromUtf8(renewaltext::Save)) == ui::Answer::Yes) {
        appendToJournal(t1, w.m_data->Table7, true);
        if (t9.Active())
            t9.CheckBrowseMode();
        t1.CheckBrowseMode();
    } else {
        restore(t9, m_complementBefore);
        restore(t1, m_subscriberBefore);
    }
    m_entering = false;
    m_subscriberBefore.clear();
    m_complementBefore.clear();
    setPanel(false);
}

} // namespace korbal::entry
