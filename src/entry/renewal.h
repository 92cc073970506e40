#pragma once

#include "entry/price_code.h"
#include "storage/data_set.h"
#include "ui/field_edits.h"

#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace korbal::model {
class TBaseDeDonnes;
}
namespace korbal::ui {
class Edit;
}

namespace korbal::entry {

class TMajCommande;

// ---------------------------------------------------------------------------
// The renewal rules

//! The new end of a renewed subscription and where the entry goes on.
struct RenewedEnd {
    int lastIssue = 0;
    //! The subscription lapsed before the previous issue: `lastIssue` is the
    //! current issue proposed as the first one of the new subscription, for
    //! the operator to confirm or change in the last-issue field.
    bool firstIssueProposed = false;
};

//! The renewal table of cases, with the current issue NOREV 120 and a price
//! table of 10 issues:
//! - an open-ended price table (99 issues) gives 9999, whatever the end;
//! - a subscription that ended before the previous issue (100) is proposed
//!   120 as its first issue (the last issue then comes from it: 129);
//! - an open-ended subscription (9999) becoming a fixed one ends at
//!   120 + 10 - 1 = 129;
//! - otherwise the subscription runs on: 119 gives 129.
RenewedEnd renewedLastIssue(int lastIssue, int currentIssue, int issues);

//! The last issue of a subscription starting at `firstIssue`: the first
//! issue proposed 120 and 10 issues give 129; an open-ended price table
//! gives 9999.
int lastIssueFromFirst(int firstIssue, int issues);

//! Special issues owed after the renewal: those of the price table added to
//! those still owed (2 + 1 = 3); "all of them" (99) on the price table gives
//! 99, and a subscriber owed all of them gets the price table's (2). The sum
//! stays below 99, which would mean "all of them".
int renewedSpecialIssues(int owed, int priceSpecialIssues);

// ---------------------------------------------------------------------------
// The renewal tab

//! The tab "F6:Réabonnement". F6 starts a renewal on the current
//! subscriber: the renewal counters and price-table history shift at once
//! and the new end comes from the price table chosen; nothing is saved
//! until the operator answers "Enregistrer ?" on leaving the last product
//! code: Yes journals the renewal (its journal copy marked deleted) and
//! saves, No drops the whole renewal. The renewal is held by the window's
//! EntryGuard: going to another subscriber, tab or dossier, or closing the
//! window while it is pending asks the same question first, so that a
//! renewal is never saved nor lost without the operator's answer.
class RenewalTab {
public:
    RenewalTab(TMajCommande& window, QWidget* page);
    void connect(model::TBaseDeDonnes& data);

    //! F6 on the current subscriber.
    void start();
    //! Whether a renewal is pending.
    bool entering() const { return m_entering; }

    QWidget* Panel13 = nullptr; //!< the renewal fields
    ui::FieldEdits Fields{"TMajCommande.F6"};
    ui::FieldEdits Complement{"TMajCommande.F6"};
    //! The price code field and its price table.
    PriceCodeField Price;
    //! The price table's figures, for information.
    ui::Edit* Prix = nullptr;
    ui::Edit* NbNumero = nullptr;
    ui::Edit* NbHS = nullptr;

    // Handlers.
    void TABPRIXEnter();
    void TABPRIXExit();
    void TABPRIXHelp();
    void DERNUSERVIExit();
    void ORIGINEExit();
    void EMAILExit();
    void ORGExit(int n);
    //! "Enregistrer ?" and what the answer does.
    void Complete();

private:
    void applyPriceCode(const PriceCode& price);
    void showPrice(const std::optional<PriceCode>& price);
    void setPanel(bool enabled);

    TMajCommande& m_window;
    //! The last issue the renewal computed; leaving the field with another
    //! value takes that value as a first issue.
    std::optional<std::string> m_lastComputed;
    //! The subscriber and its complement as they were before the renewal:
    //! what No puts back, even where a move of the grid saved them already.
    std::vector<FieldValue> m_subscriberBefore;
    std::vector<FieldValue> m_complementBefore;
    bool m_entering = false;
};

namespace renewaltext {
inline const char* const Save = "Enregistrer ?";
inline const char* const NoAccount =
    "Aucun compte n'est sélectionné : choisissez le compte de la revue (menu « Adresses ») avant un réabonnement.";
} // namespace renewaltext

} // namespace korbal::entry
