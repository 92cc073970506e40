#pragma once

#include "ui/entry_guard.h"
#include "ui/field_edits.h"

#include <QMetaObject>

#include <cstdint>
#include <string>
#include <string_view>

class QGroupBox;
class QPushButton;
class QWidget;

namespace korbal {
class TDbfTable;
}
namespace korbal::model {
class TBaseDeDonnes;
}
namespace korbal::reference {
class TCompteTiers;
}
namespace korbal::ui {
class DBEdit;
class DBGrid;
} // namespace korbal::ui

namespace korbal::entry {

class TMajCommande;

//! The cheque number as stored: "C" is a credit ("CREDIT"), "N" a payment
//! not received ("NONRECU"); anything else is kept as typed.
std::string StoredChequeNumber(std::string_view typed);

//! The two invoices of an order: paid (its cheque number is filled, the
//! special values included) or due on receipt (no cheque number).
enum class InvoiceKind { Paid, Due };
InvoiceKind InvoiceFor(std::string_view chequeNumber);

//! An order header as another workstation may have left it: read from the
//! file, not from the shared table's buffer.
struct StoredOrder {
    bool found = false;     //!< the header exists and is not deleted
    bool deposited = false; //!< its DATE_DEP is filled: the order is frozen
    std::string chequeNumber; //!< its NUM_CHQ
};
StoredOrder ReadStoredOrder(const TDbfTable& headers, std::int64_t order);

//! The orders tab "F2:Commandes" of the entry window: the current
//! subscriber's orders (ENTETE.DBF, Table2), their numbering over the whole
//! dossier, the header of the order being entered, its payer, the refund
//! title and the invoice button.
//!
//! An order is an entry: opening or creating one locks its header and
//! starts two guards. The window's own guard (on the subscribers) completes
//! the whole order, lines included, before the subscriber cursor moves or
//! the window or dossier closes; `Header` (on the headers) completes the
//! header before anything moves the order cursor. Either way the order is
//! saved on its own record. A deposited order (DATE_DEP filled) is frozen:
//! it can be neither opened, nor deleted, nor given or relieved of lines.
class OrdersTab {
public:
    OrdersTab(TMajCommande& window, QWidget* page);
    ~OrdersTab();
    OrdersTab(const OrdersTab&) = delete;
    OrdersTab& operator=(const OrdersTab&) = delete;

    void Connect(model::TBaseDeDonnes& data);
    //! The payer window picked from on TIERS.
    void SetPayerWindow(reference::TCompteTiers& payers) { m_payers = &payers; }

    // Controls.
    ui::DBGrid* DBGrid2 = nullptr;       //!< the subscriber's orders
    QGroupBox* GroupBox1 = nullptr;      //!< the header fields
    QPushButton* Button2 = nullptr;      //!< "Facture"
    QPushButton* Button3 = nullptr;      //!< "Rembourser"
    //! The header's edits by field name ("NUM_CHQ", "Tadr1" ...).
    ui::DBEdit* edit(const std::string& field) const { return m_edits.at(field); }

    //! Guards the header of the order being entered (Table2).
    ui::EntryGuard Header;

    // Operations.
    //! F2: the tab enabled and shown on the subscriber's last order, the
    //! focus on the orders grid.
    void ShowOrders();
    //! Insert in the orders grid.
    void CreateOrder();
    //! Enter in the orders grid, or a click on it (`clicked`).
    void OpenOrder(bool clicked);
    //! Delete in the orders grid.
    void DeleteOrder();
    //! Escape in the orders grid: back to the subscriber grid.
    void LeaveOrders();
    void NUM_CHQExit();
    void HORSPLACExit();
    void TIERSExit();
    //! F1 in TIERS: the payer window.
    void PickPayer();
    //! "Rembourser": the order being entered marked refunded today, then
    //! its refund title (TReportRemboursement).
    void RembourserClick();
    //! "Facture": the invoice of the order SVGNOCDE, paid
    //! (TReportFacturePayeeTiers) or due (TReportFactureDueTiers) as its
    //! cheque number says.
    void FactureClick();

    //! Completes the order in progress, its line first, then its header.
    void CompleteOrder();
    //! Ends the order in progress, if one is (the window's entry is then
    //! the order's).
    void FinishOrder();
    bool orderInProgress() const { return m_inOrder; }
    //! The number of the order whose header is current; 0 when none.
    std::int64_t CurrentOrder() const;
    //! Whether the current order is deposited as the file says now; says
    //! `refusal` when it is.
    bool RefuseDeposited(const char* refusal) const;
    //! Writes `total` into the current header (which must be `order`),
    //! under its record lock.
    void WriteTotal(std::int64_t order, double total);

private:
    TDbfTable& headers() const;
    void setHeaderFields(bool enabled);
    //! Locks the current header for entry; false (said) when another
    //! workstation holds it, deleted it or deposited it (`depositedRefusal`).
    bool lockHeader(const char* depositedRefusal);
    //! The entry in progress ended, the grid's order taken for a change:
    //! false (said) when there is none, or it is deposited (`refusal`) or
    //! held elsewhere; else it is locked.
    bool takeCurrentHeader(const char* refusal);
    //! The tabs left by the page shown end what was entered on them.
    void pageChanged();
    //! Starts the order entry on the current header, locked.
    void beginOrder();
    void completeHeader();
    //! Saves the header being entered and puts it in edit mode again.
    void saveHeaderAndGoOn();

    TMajCommande& m_window;
    model::TBaseDeDonnes* m_data = nullptr;
    reference::TCompteTiers* m_payers = nullptr;
    ui::FieldEdits m_edits{"TMajCommande"};
    //! An order is being entered: the window's entry is this order's.
    bool m_inOrder = false;
    QMetaObject::Connection m_pageChange;
};

namespace ordertext {
inline const char* const NoChangeDeposited = "Vous ne pouvez modifier une Commande déposée en Banque !!!";
inline const char* const NoDeleteDeposited = "Vous ne pouvez supprimer une Commande déposée en Banque !!!";
inline const char* const NoDetailDeposited = "Vous ne pouvez modifier le détail d'une Commande déposée en Banque !!!";
inline const char* const OrderLocked =
    "La commande N° %1 est en cours de modification sur un autre poste.\nRéessayez quand elle sera libérée.";
inline const char* const OrderGone = "La commande N° %1 a été supprimée sur un autre poste.";
inline const char* const HorsPlace = "Hors Place : tapez O (chèque payable hors de France) ou N.";
inline const char* const NoSubscriber = "Aucun abonné n'est sélectionné : choisissez l'abonné de la commande.";
inline const char* const NoAccount =
    "Aucun compte n'est sélectionné : choisissez le compte de la revue (menu « Adresses ») avant de créer une "
    "commande.";
inline const char* const OpenFirst = "Ouvrez d'abord la commande à rembourser (Entrée sur la commande).";
inline const char* const DeleteIncomplete =
    "La commande N° %1 n'a pu être supprimée entièrement : une de ses lignes est en cours de modification sur un "
    "autre poste.\nSon total a été recalculé sur les lignes restantes.";
} // namespace ordertext

} // namespace korbal::entry
