#pragma once

#include "ui/entry_guard.h"
#include "entry/confirmation_mail.h"
#include "entry/counters.h"
#include "entry/entry_menu.h"
#include "entry/entry_state.h"
#include "storage/dbf_table.h"
#include "ui/db_controls.h"
#include "ui/db_grid.h"
#include "ui/edits.h"
#include "ui/form.h"
#include "ui/page_control.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <string>

namespace korbal::model {
class TBaseDeDonnes;
}
namespace korbal::reference {
class TCodePostaux;
class TTridis;
class TETRANGER;
class TTarifsAbonnement;
class TCompteTiers;
class TMajProduits;
} // namespace korbal::reference

namespace korbal::entry {

class SubscriptionTab;
class RenewalTab;
class StatusKeys;
class DirectDebitTab;
class OrdersTab;
class OrderLines;

//! Splits a typed street line into the house part kept in front of the
//! street chosen and the key word searched in the street file: "15 GARE"
//! gives "15 " and "GARE", "15 BIS* GARE" gives "15 BIS " and "GARE",
//! "15 RUE DE LA GARE" gives "15 " and "GARE", "GARE" gives "" and "GARE";
//! "RUE DE LA GARE" gives "" and "GARE" (no number, no house part).
struct StreetKey {
    std::string houseNumber; //!< SVGNUMRUE
    std::string keyWord;     //!< RMotDirecteur
};
StreetKey splitStreet(const std::string& street);

//! The entry window: finds subscribers by name, postal code and number,
//! creates them with the next number, and keeps their addresses with the
//! help of the postal look-ups. It works on the data module's shared
//! tables; its state (EntryState) is read and written by other windows.
class TMajCommande : public ui::Form, public EntryState {
public:
    TMajCommande();
    ~TMajCommande() override;

    //! Ties the window to the data module, the look-up windows and the
    //! dossier state, all created after it.
    void Connect(model::TBaseDeDonnes& data, reference::TCodePostaux& codePostaux, reference::TTridis& tridis,
                 reference::TETRANGER& etranger, DossierState* dossier = nullptr);
    //! The price tables and the payers, picked from by the subscription
    //! and the renewal.
    void SetSubscriptionWindows(reference::TTarifsAbonnement& prices, reference::TCompteTiers& payers);

    // The subscription (F4), renewal (F6), status keys (F9 to F12, Delete)
    // and direct debits (F8).
    std::unique_ptr<SubscriptionTab> Subscription;
    std::unique_ptr<RenewalTab> Renewal;
    std::unique_ptr<StatusKeys> Status;
    std::unique_ptr<DirectDebitTab> DirectDebit;

    //! The payer and product windows the orders pick from.
    void ConnectOrderWindows(reference::TCompteTiers& payers, reference::TMajProduits& products);

    //! The entry in progress (address now; orders, subscriptions and
    //! renewals later) and the one subscriber it was opened for.
    ui::EntryGuard Entry;
    //! The orders tab "F2:Commandes" and their lines, tab "Detail".
    std::unique_ptr<OrdersTab> Orders;
    std::unique_ptr<OrderLines> Lines;
    //! Saves the entry in progress, as if its last field were left, before
    //! the window closes, the dossier's tables are closed or the program
    //! ends; false (reported) when it could not be saved: the caller then
    //! stops.
    bool finishPendingEntry();

    // State of the address entry.
    std::string SVGCP;
    std::string SVGNUMRUE;
    std::string RMotDirecteur;
    int PositNO = 0;
    int Posit = 0;

    // Search area.
    QWidget* Panel1 = nullptr;
    ui::Edit* Edit1 = nullptr; //!< "Par Nom"
    ui::Edit* Edit2 = nullptr; //!< "Par CP"
    ui::Edit* Edit3 = nullptr; //!< "Par Numéro"
    QPushButton* Button1 = nullptr; //!< "&Recherche"
    QLabel* Label70 = nullptr;
    ui::DBGrid* DBGrid1 = nullptr;
    ui::PageControl* PageControl1 = nullptr;

    // Address tab.
    QWidget* Panel10 = nullptr;
    ui::DBEdit* DBEdit76 = nullptr; //!< ADR01
    ui::DBEdit* DBEdit77 = nullptr; //!< ADR02
    ui::DBEdit* DBEdit78 = nullptr; //!< ADR03
    ui::DBEdit* DBEdit79 = nullptr; //!< NOMLONG
    ui::DBEdit* DBEdit80 = nullptr; //!< NOMLONG2
    ui::DBEdit* DBEdit81 = nullptr; //!< EMAIL
    ui::DBEdit* DBEdit85 = nullptr; //!< ADR07
    ui::DBEdit* DBEdit84 = nullptr; //!< ADR06
    ui::DBEdit* DBEdit83 = nullptr; //!< ADR05
    ui::DBEdit* DBEdit82 = nullptr; //!< ADR04
    ui::DBEdit* DBEdit86 = nullptr; //!< ADR08
    QPushButton* Button12 = nullptr; //!< "C"
    QPushButton* Button13 = nullptr; //!< "G"
    QPushButton* ButtonCodePostaux = nullptr;
    QPushButton* ButtonEtranger = nullptr;
    QPushButton* ButtonFichierRue = nullptr;

    // Handlers.
    void Edit1Change();
    void Edit2Change();
    void Edit3Change();
    void Button1Click();
    //! The keys shared by the grid and the search fields; true when used.
    bool KeyCommand(int key, bool inGrid);
    void InformationKeys();
    void InformationMenu();
    void OpenAddress();
    void Insertion();
    void DBEdit78Exit();
    void DBEdit85Enter();
    void DBEdit85Exit();
    void DBEdit84Exit();
    void DBEdit83Enter();
    void DBEdit83Exit();
    void DBEdit82Exit();
    //! The end of the address (mode "I" subscription defaults, mode "M"
    //! journal copy), on the subscriber the entry was opened for.
    void CompleteAddress();
    void Button12Click();
    void Button13Click();
    void CodePostauxClick();
    void EtrangerClick();
    void FichierRueClick();
    //! Shows the current account (name, publisher, issue) in the status bar.
    void ShowAccount();

    //! The toolbar and the menu; start-up gives the actions of the windows
    //! they open.
    std::unique_ptr<EntryMenu> Menu;
    //! The figures computed by a click on the captions of panels 3 to 7.
    std::unique_ptr<EntryCounters> Counters;
    //! The confirmation e-mails of "Mail Auto" and "Mail Conf.".
    ConfirmationMail Mail;
    void MailAutoClick();
    void MailConfClick();

private:
    friend class SubscriptionTab;
    friend class RenewalTab;
    friend class StatusKeys;
    friend class DirectDebitTab;
    friend bool takeSubscriber(TMajCommande& window);

    TDbfTable& table1() const;
    TDbfTable& table9() const;
    std::string field(const char* name) const;
    //! Sets a subscriber field, putting the record in edit mode first.
    void setField(TDbfTable& table, const char* name, const std::string& value);
    //! The postal-code rules, run on leaving the code and on a new
    //! subscriber whose code comes from the search box.
    void applyPostalCode();
    void applyLocality();
    //! A field of the account selected (SVGNOCOMPTE), whatever record the
    //! account table stands on; empty when there is none.
    std::string accountField(const char* name) const;
    //! Whether `SVGNOCOMPTE` names an account of the dossier.
    bool accountSelected() const;
    //! The magazine's name: the account selected as the dossier state
    //! names it, else the account's own name.
    std::string magazineName() const;
    //! What the confirmation e-mails say of the current subscriber.
    ConfirmationFields confirmationFields() const;
    //! A key whose window comes in a later version: says so.
    void comingLater(const QString& line);
    void askCodePostaux();
    void setAddressPanel(bool enabled);
    //! A button of a tab's tool column; disabled when it has no action.
    QPushButton* addToolButton(QWidget* page, QVBoxLayout* tools, const char* name, const char* caption,
                               std::function<void()> click);
    //! "Courrier", "Mail Conf." and "Mail Auto" on a tab's tool column.
    void addMailTools(QWidget* page, QVBoxLayout* tools, const char* suffix);
    void buildSearchArea(QWidget* parent);
    void buildAddressTab(QWidget* page);

    model::TBaseDeDonnes* m_data = nullptr;
    reference::TCodePostaux* m_codePostaux = nullptr;
    reference::TTridis* m_tridis = nullptr;
    reference::TETRANGER* m_etranger = nullptr;
    DossierState* m_dossier = nullptr;
    reference::TTarifsAbonnement* m_prices = nullptr;
    reference::TCompteTiers* m_payers = nullptr;
    //! The address of a new subscriber ended by its last field: the
    //! subscription entry follows it.
    bool m_addressLeftByLastField = false;
};

namespace majtext {
inline const char* const Caption = "Mise à Jour";
inline const char* const NumberMissing = "N° INEXISTANT !";
inline const char* const StreetHelp = "Aide Saisie disponible";
inline const char* const SubscriberLocked =
    "La fiche de l'abonné N° %1 est en cours de modification sur un autre poste.\nRéessayez quand elle sera libérée.";
inline const char* const NoAccount =
    "Aucun compte n'est sélectionné : choisissez le compte de la revue (menu « Adresses ») avant de créer un abonné.";
inline const char* const ComingLater = "%1\n\nCette fonction viendra dans une prochaine version.";
inline const char* const KeysInformation =
    "Entrée ou Clic de Souris : Adresse\nF2 : Commandes\nF4 : Abonnement\nF6 : Réabonnement\nF8 : Prélèvement\n"
    "F9 : NPAI\nF10 : Suspension des relances\nF11/SUP : Annulation Abonné\nF12 : Remboursement de l''abonné";
inline const char* const MenuInformation =
    "INS : Insertion d une fiche\nTAB : Déplacement entre zone\nEntrée ou Clic de Souris : Adresse\n"
    "F2 : Commandes\nF4 : Abonnement\nF6 : Réabonnement\nF8 : Prélèvement\nF9 : NPAI\n"
    "F10 : Suspension des relances\nF11/SUP : Supppression de l''abonné\nF12 : Remboursement de l''abonné";
} // namespace majtext

} // namespace korbal::entry
