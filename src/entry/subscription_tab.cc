/*
 * Runs the F4 subscription entry, both for a correction of the current subscriber and for a new
 * subscriber right after its address. takeSubscriber locks the subscriber (table1) and its
 * complement (table9), creating the complement when there is none. start and startNew both go
 * through begin, which enables the panels, shows TabSheet3 and hands Complete to the window's
 * Entry. The field handlers then fill the end issue and special issues from the price table and
 * steer the focus by newSubscriber. Every handler returns at once unless m_entering is set and the
 * Entry is typing; leaving the payer field ends the entry, and Complete journals to Table7 before
 * saving.
 */
#include "entry/subscription_tab.h"

#include "entry/journal.h"
#include "entry/maj_commande.h"
#include "model/data_module.h"
#include "reference/compte_tiers.h"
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

namespace korbal::entry {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

//! An edit with its caption above it, in a grid of captioned fields.
template <typename EditType>
EditType* addCaptioned(QWidget* parent, QGridLayout* grid, int row, int column, const QString& name,
                       const char* caption)
{
    auto* edit = new EditType(parent);
    // The control's name gets the caption with its line breaks turned into spaces, while the label
    // keeps them, so "Premier\nN° Servi" shows on two lines but is named "Premier N° Servi".
    ui::Form::nameControl(edit, name, QString::fromUtf8(caption).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    auto* label = new QLabel(QString::fromUtf8(caption), parent);
    label->setBuddy(edit);
    // Each captioned field takes two grid rows, the label on `row` and the edit on `row + 1`, so
    // callers step rows by two.
    grid->addWidget(label, row, column);
    grid->addWidget(edit, row + 1, column);
    return edit;
}

//! A display-only field.
ui::Edit* addShown(QWidget* parent, QGridLayout* grid, int row, int column, const char* name, const char* caption)
{
    ui::Edit* edit = addCaptioned<ui::Edit>(parent, grid, row, column, QString::fromUtf8(name), caption);
    // Read-only and outside the focus chain, so tabbing never stops on a price-table figure.
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::NoFocus);
    return edit;
}

} // namespace

// The subscriber is locked first, then its complement; when the complement cannot be taken, both
// are cancelled, so no lock on the subscriber outlives a false result or a thrown error.
bool takeSubscriber(TMajCommande& window)
{
    TDbfTable& t1 = window.table1();
    TDbfTable& t9 = window.table9();
    const std::string number = t1.FieldByName("NOABO").AsString();
    auto refuse = [&] {
        ui::dialogs().inform(QString::fromUtf8(majtext::SubscriberLocked).arg(q(number)));
    };
    try {
        t1.Edit();
    } catch (const EDatabaseError& e) {
        // Only the locked-record error becomes the refusal message; any other database error goes
        // on to the caller.
        if (std::string_view(e.what()) != dbmsg::RecordLocked)
            throw;
        refuse();
        return false;
    }
    try {
        // A subscriber with no complement gets one holding just NOABO, posted at once so that the
        // Edit below takes it the same way as an existing one.
        if (t9.IsEmpty()) {
            t9.Append();
            t9.FieldByName("NOABO").SetAsString(number);
            t9.Post();
        }
        t9.Edit();
    } catch (const EDatabaseError& e) {
        t9.Cancel();
        t1.Cancel();
        if (std::string_view(e.what()) != dbmsg::RecordLocked)
            throw;
        refuse();
        return false;
    } catch (...) {
        t9.Cancel();
        t1.Cancel();
        throw;
    }
    return true;
}

// Puts the tools on the left and the two panels on the right, where they take the spare width; the
// panels start disabled and the field handlers are wired to the window here.
SubscriptionTab::SubscriptionTab(TMajCommande& window, QWidget* page) : m_window(window)
{
    auto* layout = new QHBoxLayout(page);
    auto* tools = new QVBoxLayout;
    window.addMailTools(page, tools, "F4");
    window.addToolButton(page, tools, "BitBtnEditAbtF4", "Edit Abt", {});
    window.addToolButton(page, tools, "BitBtnReexpedF4", "Réexpéd", {});
    window.addToolButton(page, tools, "BitBtnRelTiersF4", "Rel tiers", {});
    tools->addStretch(1);
    layout->addLayout(tools);
    auto* panels = new QVBoxLayout;
    layout->addLayout(panels, 1);

    // The subscription panel, in its tab order, then the price table's
    // figures.
    Panel11 = new QGroupBox(page);
    ui::Form::nameControl(Panel11, QStringLiteral("Panel11"));
    auto* grid = new QGridLayout(Panel11);
    struct Entry {
        const char* field;
        const char* caption;
        ui::CharCase charCase;
    };
    const auto N = ui::CharCase::Normal;
    // Ten fields in tab order, five per row: entry i goes to label row (i / 5) * 2 and column i %
    // 5, so DATE (i = 4) sits at row 0, column 4 and RELANCE (i = 5) at row 2, column 0. The price
    // figures then use rows 4 and 5.
    const Entry entries[] = {{"ROUTA", "Routage", N},          {"TABPRIX", "Code", N},
                             {"PRENUSERVI", "Premier\nN° Servi", N}, {"NBEXP", "Nb Exp.", N},
                             {"DATE", "Date", N},              {"RELANCE", "Relance", N},
                             {"ORIGINE", "Origine", ui::CharCase::Upper}, {"DERNUSERVI", "Dernier\nN° Servi", N},
                             {"HS", "HS", N},                  {"AC", "Cumul\nAbt", N}};
    std::vector<QWidget*> order;
    int i = 0;
    for (const Entry& e : entries) {
        auto* edit = addCaptioned<ui::DBEdit>(Panel11, grid, (i / 5) * 2, i % 5,
                                              QStringLiteral("DBEdit%1F4").arg(QString::fromUtf8(e.field)), e.caption);
        edit->setDataField(e.field);
        edit->setCharCase(e.charCase);
        // Registered by field name, which is how the handlers below find each edit with Fields.at.
        Fields.add(e.field, edit);
        order.push_back(edit);
        ++i;
    }
    Fields.at("TABPRIX")->setHint(QString::fromUtf8(
        "F1 : les tarifs\n0 à 9 : services gratuits sans relance\n10 à 89 : tarifs d'abonnement\n"
        "90 à 98 : tarifs payants sans relance\n99 : prélèvement"));
    Fields.at("ROUTA")->setHint(QString::fromUtf8("0 : non servi, 1 : routage normal, 2 : routage spécial"));
    Prix = addShown(Panel11, grid, 4, 0, "EditPrixF4", "Prix");
    NbNumero = addShown(Panel11, grid, 4, 1, "EditNbNumeroF4", "Nb N°");
    NbHS = addShown(Panel11, grid, 4, 2, "EditNbHSF4", "Nb HS");
    Tva = addShown(Panel11, grid, 4, 3, "EditTvaF4", "TVA");
    Commentaire = addShown(Panel11, grid, 4, 4, "EditCommentaireF4", "Commentaire Tarif");
    panels->addWidget(Panel11);

    // The complement panel: the product codes being sent, those printed,
    // the paying third party.
    Panel12 = new QGroupBox(page);
    ui::Form::nameControl(Panel12, QStringLiteral("Panel12"));
    auto* cpl = new QGridLayout(Panel12);
    cpl->addWidget(new QLabel(QStringLiteral("CODE PRODUITS EN COURS"), Panel12), 0, 0, 1, 4);
    cpl->addWidget(new QLabel(QStringLiteral("CODE PRODUITS IMPRIMES"), Panel12), 0, 4, 1, 4);
    // ORG1 to ORG8 share one row, in columns 0 to 7. Only the four product codes being sent (ORG1
    // to ORG4) are uppercase, masked to three letters and chained into the tab order; the printed
    // ones are not.
    for (int n = 1; n <= 8; ++n) {
        const std::string field = "ORG" + std::to_string(n);
        auto* edit = new ui::DBEdit(Panel12);
        ui::Form::nameControl(edit, QStringLiteral("DBEdit%1F4").arg(q(field)), q(field));
        edit->setDataField(field);
        if (n <= 4) {
            edit->setCharCase(ui::CharCase::Upper);
            edit->setEditMask(QStringLiteral(">aaa"));
        }
        cpl->addWidget(edit, 1, n - 1);
        Complement.add(field, edit);
        if (n <= 4)
            order.push_back(edit);
    }
    cpl->addWidget(new QLabel(QStringLiteral("TIERS POUR RELANCE ABT"), Panel12), 2, 0, 1, 4);
    auto* payer = new ui::DBEdit(Panel12);
    ui::Form::nameControl(payer, QStringLiteral("DBEditTIERSPAYEF4"), QStringLiteral("TIERS POUR RELANCE ABT"));
    payer->setDataField("TIERSPAYE");
    payer->setHint(QString::fromUtf8("F1 : les tiers payeurs"));
    Complement.add("TIERSPAYE", payer);
    order.push_back(payer);
    // Shows the payer's name from the complement's Tadr1; TIERSPAYEExit takes an empty Tadr1 to
    // mean a payer number that matches no payer.
    auto* payerName = new ui::DBEdit(Panel12);
    ui::Form::nameControl(payerName, QStringLiteral("DBEditTadr1F4"));
    payerName->setDataField("Tadr1");
    payerName->setReadOnlyField(true);
    payerName->setFocusPolicy(Qt::NoFocus);
    Complement.add("Tadr1", payerName);
    cpl->addWidget(payer, 3, 0);
    cpl->addWidget(payerName, 3, 1, 1, 7);
    panels->addWidget(Panel12);
    panels->addStretch(1);
    // Chains consecutive pairs of the 15 collected edits (the ten subscription fields, ORG1 to
    // ORG4 and the payer), so Tab follows the panel order.
    for (std::size_t k = 0; k + 1 < order.size(); ++k)
        QWidget::setTabOrder(order[k], order[k + 1]);

    // Price reports each change of price table through showPrice, which fills or clears the five
    // figures.
    Price.attach(Fields.at("TABPRIX"), [this](const std::optional<PriceCode>& price) { showPrice(price); });
    window.onEnter(Fields.at("TABPRIX"), [this] { TABPRIXEnter(); });
    window.onExit(Fields.at("TABPRIX"), [this] { TABPRIXExit(); });
    // Only F1 is consumed, to show the price tables; returning false lets every other key through
    // to the edit.
    window.onKeyDown(Fields.at("TABPRIX"), [this](int key, Qt::KeyboardModifiers) {
        if (key != Qt::Key_F1)
            return false;
        TABPRIXHelp();
        return true;
    });
    window.onExit(Fields.at("PRENUSERVI"), [this] { PRENUSERVIExit(); });
    window.onExit(Fields.at("NBEXP"), [this] { NBEXPExit(); });
    window.onExit(Fields.at("ORIGINE"), [this] { ORIGINEExit(); });
    window.onExit(Fields.at("AC"), [this] { ACExit(); });
    window.onExit(Complement.at("ORG4"), [this] { ORG4Exit(); });
    window.onKeyDown(payer, [this](int key, Qt::KeyboardModifiers) { return TIERSPAYEKey(key); });
    window.onExit(payer, [this] { TIERSPAYEExit(); });
    setPanels(false);
}

// The subscription fields follow DataSource1 and the complement fields DataSource9.
void SubscriptionTab::connect(model::TBaseDeDonnes& data)
{
    Fields.bind(&data.DataSource1);
    Complement.bind(&data.DataSource9);
}

bool SubscriptionTab::newSubscriber() const
{
    // The window's MajAdresse is "I" after a new address; start sets it to "M", so a correction
    // never takes the new-subscriber paths.
    return m_window.MajAdresse == "I";
}

void SubscriptionTab::setPanels(bool enabled)
{
    Panel11->setEnabled(enabled);
    Panel12->setEnabled(enabled);
}

// 1. F4: the subscriber and its complement taken for the change, dated
// today; a correction ("M").
void SubscriptionTab::start()
{
    TMajCommande& w = m_window;
    // Ends any entry the window holds before the subscriber is taken. With no open table or no
    // current subscriber, F4 does nothing.
    w.Entry.finish();
    TDbfTable& t1 = w.table1();
    if (!t1.Active() || t1.IsEmpty())
        return;
    t1.CheckBrowseMode();
    if (!takeSubscriber(w))
        return;
    // The date is stamped only once both records are locked, so a refused subscriber keeps its
    // date.
    t1.FieldByName("DATE").SetAsDate(dbfdate::today());
    w.MajAdresse = "M";
    begin();
}

// The address of a new subscriber is saved with its subscription defaults;
// its subscription is entered from them ("I").
void SubscriptionTab::startNew()
{
    // There is no finish, browse-mode check or date here: the record is the one whose address was
    // just saved, with its defaults already in place.
    TMajCommande& w = m_window;
    TDbfTable& t1 = w.table1();
    if (!t1.Active() || t1.IsEmpty())
        return;
    if (!takeSubscriber(w))
        return;
    begin();
}

void SubscriptionTab::begin()
{
    TMajCommande& w = m_window;
    // The tab is enabled and shown before the entry starts. m_entering is set before the focus
    // goes to ROUTA, since every field handler returns at once while it is false.
    setPanels(true);
    w.PageControl1->setPageEnabled(QStringLiteral("TabSheet3"), true);
    w.PageControl1->setActivePage(QStringLiteral("TabSheet3"));
    // Complete is handed to the window's Entry, which holds the subscription from here on.
    w.Entry.begin([this] { Complete(); });
    m_entering = true;
    TDbfTable& t1 = w.Entry.record();
    Price.begin(t1);
    Fields.at("ROUTA")->setFocus(Qt::OtherFocusReason);
}

void SubscriptionTab::showPrice(const std::optional<PriceCode>& price)
{
    // With no price table, every figure is cleared.
    Prix->setText(price ? q(price->price) : QString());
    NbNumero->setText(price ? QString::number(price->issues) : QString());
    NbHS->setText(price ? QString::number(price->specialIssues) : QString());
    Tva->setText(price ? q(price->vat) : QString());
    Commentaire->setText(price ? q(price->comment) : QString());
}

void SubscriptionTab::originFromPrice(const PriceCode& price)
{
    // Only a new subscriber takes the price table's origin; a correction keeps the one it has.
    if (newSubscriber())
        m_window.Entry.record().FieldByName("ORIGINE").SetAsString(price.origin);
}

void SubscriptionTab::TABPRIXEnter()
{
    // Runs only while this tab's entry is on and the window's Entry is typing; otherwise the field
    // behaves as a plain edit.
    if (m_entering && m_window.Entry.typing())
        Price.enter(m_window.Entry.record());
}

// 2. A code no price table has cannot be left: the price tables come until
// one is picked, or the operator closes them (the code typed is then put
// back as it was). A new subscriber takes the price table's origin.
void SubscriptionTab::TABPRIXExit()
{
    if (!m_entering || !m_window.Entry.typing())
        return;
    // leave returns true once a price table is chosen, and only then is the chosen price read.
    if (Price.leave(m_window.Entry.record(), *m_window.m_prices))
        originFromPrice(*Price.price());
}

void SubscriptionTab::TABPRIXHelp()
{
    if (!m_entering || !m_window.Entry.typing())
        return;
    if (Price.help(m_window.Entry.record(), *m_window.m_prices))
        originFromPrice(*Price.price());
}

// 3. A new subscriber is served from its first issue for as many issues as
// its price table gives (an open-ended one for ever), with the price
// table's special issues.
void SubscriptionTab::PRENUSERVIExit()
{
    // Example: first issue 120 with a 10-issue price table gives DERNUSERVI 120 + 10 - 1 = 129; an
    // open-ended table gives OpenEndedLastIssue whatever the first issue. A correction, or a new
    // subscriber with no price table chosen yet, keeps its values.
    if (!m_entering || !m_window.Entry.typing() || !newSubscriber() || !Price.price())
        return;
    TDbfTable& t1 = m_window.Entry.record();
    const std::int64_t first = t1.FieldByName("PRENUSERVI").AsInteger();
    const std::int64_t last =
        Price.price()->issues == OpenEndedIssues ? OpenEndedLastIssue : first + Price.price()->issues - 1;
    t1.FieldByName("DERNUSERVI").SetAsInteger(last);
    t1.FieldByName("HS").SetAsInteger(Price.price()->specialIssues);
}

// 4. and 5. A new subscriber skips the reminder and the served issues; a
// correction goes through them.
void SubscriptionTab::NBEXPExit()
{
    if (!m_entering || !m_window.Entry.typing())
        return;
    // After NBEXP a new subscriber skips DATE and RELANCE, while a correction skips DATE only and
    // goes on to RELANCE.
    Fields.at(newSubscriber() ? "ORIGINE" : "RELANCE")->setFocus(Qt::OtherFocusReason);
}

void SubscriptionTab::ORIGINEExit()
{
    if (!m_entering || !m_window.Entry.typing())
        return;
    // A new subscriber jumps past DERNUSERVI, HS and AC, which PRENUSERVIExit has already filled.
    if (newSubscriber())
        Complement.at("ORG1")->setFocus(Qt::OtherFocusReason);
    else
        Fields.at("DERNUSERVI")->setFocus(Qt::OtherFocusReason);
}

void SubscriptionTab::ACExit()
{
    if (m_entering && m_window.Entry.typing())
        Complement.at("ORG1")->setFocus(Qt::OtherFocusReason);
}

void SubscriptionTab::ORG4Exit()
{
    // Skips ORG5 to ORG8, the printed product codes, which are not typed.
    if (m_entering && m_window.Entry.typing())
        Complement.at("TIERSPAYE")->setFocus(Qt::OtherFocusReason);
}

// 6. The payer goes to the subscriber's complement, not to an order.
bool SubscriptionTab::TIERSPAYEKey(int key)
{
    if (!m_entering)
        return false;
    // TTiers is cleared on every key while the tab is entering, before the key is checked for F1.
    m_window.TTiers = false;
    if (key != Qt::Key_F1)
        return false;
    askPayer();
    return true;
}

void SubscriptionTab::askPayer()
{
    // TTiers is cleared here as well, since TIERSPAYEExit calls this without going through
    // TIERSPAYEKey. ShowModal holds the caller until the payers are closed.
    m_window.TTiers = false;
    reference::TCompteTiers& payers = *m_window.m_payers;
    payers.PrepareSelection();
    payers.ShowModal();
}

// 6. and 7. A payer number that no payer has opens the payers (closing them
// keeps the number typed); then the subscription is recorded.
void SubscriptionTab::TIERSPAYEExit()
{
    if (!m_entering || !m_window.Entry.typing())
        return;
    m_window.TTiers = false;
    TDbfTable& t9 = m_window.table9();
    const std::string typed = Complement.at("TIERSPAYE")->text().toStdString();
    // The text is compared as a string, so "0" and an empty field never open the payers, while "5"
    // opens them when Tadr1 is empty, that is, when no payer has that number.
    if (typed > "0" && t9.FieldByName("Tadr1").AsString().empty())
        askPayer();
    // Ends the entry whatever was typed, then hands the focus back to the grid.
    m_window.Entry.finish();
    m_window.DBGrid1->setFocus(Qt::OtherFocusReason);
}

// 7. Recorded without a question, however the entry ends: the journal copy
// first, so that a subscription saved is always journalled, then the
// complement and the subscriber.
void SubscriptionTab::Complete()
{
    TMajCommande& w = m_window;
    TDbfTable& t1 = w.Entry.record();
    TDbfTable& t9 = w.table9();
    // The locked subscriber record is journalled into Table7 before anything is saved.
    appendToJournal(t1, w.m_data->Table7, false);
    // The complement first: saving the subscriber moves its details.
    if (t9.Active())
        t9.CheckBrowseMode();
    t1.CheckBrowseMode();
    // Cleared only after both saves: if one of them throws, the tab stays entering with its panels
    // enabled.
    m_entering = false;
    setPanels(false);
}

} // namespace korbal::entry
