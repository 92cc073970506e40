#pragma once

#include "ui/entry_guard.h"

#include <cstdint>
#include <string>

class QGroupBox;
class QWidget;

namespace korbal {
class TDbfTable;
}
namespace korbal::model {
class TBaseDeDonnes;
}
namespace korbal::reference {
class TMajProduits;
}
namespace korbal::ui {
class DBEdit;
class DBGrid;
} // namespace korbal::ui

namespace korbal::entry {

class TMajCommande;

//! The sum of the product prices of an order's lines as they are in the
//! files now (COMMANDE.DBF on CNUMCDE, PRODUITS.DBF on REFERE), read through
//! handles of their own: two windows on one order, or another workstation
//! adding a line, never leave a stale total. A line whose reference names
//! no product counts for nothing.
double OrderTotal(const TDbfTable& lines, const TDbfTable& products, std::int64_t order);

//! The first issue of the subscriber's current subscription, the default
//! issue of a new order line: last issue served minus the issues of the
//! price table plus one. An open-ended subscription (9999, or a table of
//! 99 issues) or a result out of 1..999 (an issue has 3 digits) gives the
//! first issue served instead; empty when neither is an issue.
std::string DefaultIssue(std::int64_t lastServed, std::int64_t issuesOfTable, bool hasTable, std::int64_t firstServed);

//! The tab "Detail" of the entry window: the lines (COMMANDE.DBF, Table3)
//! of the order being entered, the composition of their product
//! references, the product pick, the default issue and the order total.
//!
//! A line is an entry of its own (`Line`, on Table3): anything that moves
//! the lines completes it on its own record first, and every completion
//! writes the total again from the lines on disk.
class OrderLines {
public:
    OrderLines(TMajCommande& window, QWidget* page);
    OrderLines(const OrderLines&) = delete;
    OrderLines& operator=(const OrderLines&) = delete;

    void Connect(model::TBaseDeDonnes& data);
    void SetProductWindow(reference::TMajProduits& products) { m_products = &products; }

    // Controls.
    ui::DBGrid* DBGrid3 = nullptr;
    QGroupBox* GroupBox4 = nullptr;
    ui::DBEdit* DBEditRefere = nullptr; //!< REFERE "Référence "
    ui::DBEdit* DBEditNumero = nullptr; //!< NUMERO "N° Commandé "
    ui::DBEdit* DBEditNoCde = nullptr;  //!< NO_CDE "Cde N° "
    ui::DBEdit* DBEditTotal = nullptr;  //!< the header's MONTANT under "TOTAL"

    //! Guards the line being entered (Table3).
    ui::EntryGuard Line;

    //! The header left (TIERS): the tab enabled and shown, the focus on the
    //! lines grid.
    void ShowLines();
    //! Insert in the lines grid.
    void AddLine();
    //! Enter in the lines grid.
    void OpenLine();
    //! Delete in the lines grid.
    void DeleteLine();
    //! Escape in the lines grid: the order saved, back to the subscriber
    //! grid.
    void LeaveLines();
    void REFEREExit();
    void NUMEROExit();
    //! The order total written again from the lines on disk.
    void UpdateTotal();

private:
    TDbfTable& lines() const;
    void setLineFields(bool enabled);
    void completeLine();
    //! Shows the products window until the line's reference names a
    //! product; two cancels in a row give up (false).
    bool pickProduct();

    TMajCommande& m_window;
    model::TBaseDeDonnes* m_data = nullptr;
    reference::TMajProduits* m_products = nullptr;
    //! The line was appended by this entry (not opened), and the reference
    //! it had when opened.
    bool m_newLine = false;
    std::string m_openedReference;
};

namespace linetext {
inline const char* const LineLocked =
    "Cette ligne de la commande N° %1 est en cours de modification sur un autre poste.\nRéessayez quand elle sera "
    "libérée.";
inline const char* const LineDropped = "Aucun produit choisi : la ligne est retirée de la commande.";
inline const char* const ReferenceKept = "Aucun produit choisi : la ligne garde sa référence %1.";
inline const char* const TotalLocked =
    "Le total de la commande N° %1 n'a pu être enregistré : elle est en cours de modification sur un autre poste.\n"
    "Il le sera à la prochaine modification de ses lignes.";
} // namespace linetext

} // namespace korbal::entry
