#pragma once

#include "entry/price_code.h"
#include "ui/field_edits.h"

#include <optional>
#include <string>

class QLabel;
class QWidget;

namespace korbal::model {
class TBaseDeDonnes;
}
namespace korbal::ui {
class Edit;
}

namespace korbal::entry {

class TMajCommande;

//! Takes the current subscriber for a change of the entry window: its
//! record in edit mode (locked) and its complement, created when it has
//! none, in edit mode too. A subscriber that another workstation is
//! editing is refused with the entry window's message and nothing is
//! changed or appended: false.
bool takeSubscriber(TMajCommande& window);

//! The tab "F4:Abonnement": the subscription of a new subscriber, right
//! after its address, or the correction of the current one's (F4). Its two
//! panels are enabled only while the subscription is entered. The entry is
//! held by the window's EntryGuard until the payer field is left: however
//! it ends (that field left, the operator going to another subscriber or
//! tab, the window or the dossier closed) it is journalled and saved.
class SubscriptionTab {
public:
    SubscriptionTab(TMajCommande& window, QWidget* page);
    void connect(model::TBaseDeDonnes& data);

    //! F4 on the current subscriber.
    void start();
    //! The subscription of the subscriber whose address was just entered
    //! ("I"); its defaults are in the record already.
    void startNew();
    //! Whether the subscription of a new subscriber is being entered.
    bool newSubscriber() const;
    //! Whether a subscription is being entered.
    bool entering() const { return m_entering; }

    QWidget* Panel11 = nullptr; //!< the subscription panel
    QWidget* Panel12 = nullptr; //!< the complement panel
    //! The edits by field name: the subscriber's, the complement's.
    ui::FieldEdits Fields{"TMajCommande.F4"};
    ui::FieldEdits Complement{"TMajCommande.F4"};
    //! The price code field and its price table.
    PriceCodeField Price;
    //! The price table's figures, display only.
    ui::Edit* Prix = nullptr;
    ui::Edit* NbNumero = nullptr;
    ui::Edit* NbHS = nullptr;
    ui::Edit* Tva = nullptr;
    ui::Edit* Commentaire = nullptr;

    // Handlers.
    void TABPRIXEnter();
    void TABPRIXExit();
    void TABPRIXHelp();
    void PRENUSERVIExit();
    void NBEXPExit();
    void ORIGINEExit();
    void ACExit();
    void ORG4Exit();
    bool TIERSPAYEKey(int key);
    void TIERSPAYEExit();
    //! The end of the subscription: journal, then subscriber and complement
    //! saved, panels disabled.
    void Complete();

private:
    void begin();
    void setPanels(bool enabled);
    void showPrice(const std::optional<PriceCode>& price);
    void originFromPrice(const PriceCode& price);
    void askPayer();

    TMajCommande& m_window;
    bool m_entering = false;
};

} // namespace korbal::entry
