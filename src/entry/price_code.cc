/*
 * Looks up subscription price tables in PRIX.DBF and drives the price code field of the
 * subscription and renewal tabs. findPriceCode opens its own read-only handle on the dossier's
 * PRIX.DBF, seeks the code on the TabPrix index and copies the row into a PriceCode.
 * requirePriceCode loops: while no row matches the subscriber's TABPRIX, it shows the price window
 * modally and looks again at whatever TABPRIX then holds. A cancel puts back the earlier code.
 * PriceCodeField keeps the code held on entry and the row found, and passes each result to its
 * Show callback.
 */
#include "entry/price_code.h"

#include "model/catalogue.h"
#include "reference/tarifs_abonnement.h"
#include "ui/dialogs.h"

#include <QWidget>

namespace korbal::entry {

std::optional<PriceCode> findPriceCode(const std::string& folder, const std::string& code)
{
    // An empty code is never looked up: none is returned without opening the file.
    if (code.empty())
        return std::nullopt;
    TDbfTable t;
    t.SetDatabaseName(folder);
    t.SetTableName("PRIX.DBF");
    t.SetIndexFiles({"TabPrix.NDX"});
    t.SetIndexName("TabPrix");
    t.ReadOnly = true;
    // The price and the rate are shown as the price window shows them.
    for (const char* field : {"PRIX", "TVA"})
        if (const model::FieldDef* def = model::tableDef("PRIX.DBF").field(field))
            t.SetDisplayFormat(field, def->displayFormat);
    t.Open();
    std::optional<PriceCode> out;
    // The key read back is compared with the code, so a row the seek settled on with another code
    // is not taken.
    if (t.Find(code, true, false) && t.FieldByName("TABPRIX").AsString() == code) {
        out = PriceCode{int(t.FieldByName("NBNUMERO").AsInteger()), int(t.FieldByName("HS").AsInteger()),
                        t.FieldByName("PORG").AsString(),           t.FieldByName("PRIX").DisplayText(),
                        t.FieldByName("TVA").DisplayText(),         t.FieldByName("COMMENTAIR").AsString()};
    }
    t.Close();
    return out;
}

namespace {

std::string codeOf(const TDbfTable& subscriber)
{
    return subscriber.FieldByName("TABPRIX").AsString();
}

int pick(reference::TTarifsAbonnement& prices)
{
    prices.PrepareSelection();
    return prices.ShowModal();
}

} // namespace

std::optional<PriceCode> requirePriceCode(TDbfTable& subscriber, reference::TTarifsAbonnement& prices,
                                          const std::string& before)
{
    const std::string folder = subscriber.DatabaseName();
    // The loop ends only on a found row or a cancelled pick; a pick that still leaves an unknown
    // code shows the window again.
    for (;;) {
        if (std::optional<PriceCode> found = findPriceCode(folder, codeOf(subscriber)))
            return found;
        // Read before the pick, so the message names the code that failed, not what the window
        // left in the record.
        const std::string typed = codeOf(subscriber);
        if (pick(prices) != ui::mrOk) {
            subscriber.FieldByName("TABPRIX").SetAsString(before);
            ui::dialogs().inform(QString::fromUtf8(pricecodetext::NoneChosen).arg(QString::fromStdString(typed)));
            return std::nullopt;
        }
    }
}

std::optional<PriceCode> choosePriceCode(TDbfTable& subscriber, reference::TTarifsAbonnement& prices)
{
    // The modal result is ignored: the record's code is looked up whatever the window returned.
    pick(prices);
    return findPriceCode(subscriber.DatabaseName(), codeOf(subscriber));
}

void PriceCodeField::take(TDbfTable& subscriber, std::optional<PriceCode> price)
{
    m_price = std::move(price);
    // The code is taken from the record after each accepted result, so a later failed leave falls
    // back to the last accepted code.
    m_codeBefore = subscriber.FieldByName("TABPRIX").AsString();
    m_show(m_price);
}

void PriceCodeField::begin(TDbfTable& subscriber)
{
    take(subscriber, findPriceCode(subscriber.DatabaseName(), subscriber.FieldByName("TABPRIX").AsString()));
}

void PriceCodeField::enter(TDbfTable& subscriber) { m_codeBefore = subscriber.FieldByName("TABPRIX").AsString(); }

bool PriceCodeField::leave(TDbfTable& subscriber, reference::TTarifsAbonnement& prices)
{
    m_price = requirePriceCode(subscriber, prices, m_codeBefore);
    if (!m_price) {
        // Shows the row of the code put back, which may be none.
        m_show(findPriceCode(subscriber.DatabaseName(), subscriber.FieldByName("TABPRIX").AsString()));
        m_field->setFocus(Qt::OtherFocusReason);
        return false;
    }
    take(subscriber, m_price);
    return true;
}

bool PriceCodeField::help(TDbfTable& subscriber, reference::TTarifsAbonnement& prices)
{
    std::optional<PriceCode> chosen = choosePriceCode(subscriber, prices);
    if (!chosen)
        return false;
    take(subscriber, std::move(chosen));
    return true;
}

} // namespace korbal::entry
