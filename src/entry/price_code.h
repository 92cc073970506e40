#pragma once

#include "storage/dbf_table.h"

#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace korbal::reference {
class TTarifsAbonnement;
}

namespace korbal::entry {

//! The number of issues of an open-ended subscription, the last issue it
//! stores, and the number of special issues meaning "all of them".
inline constexpr int OpenEndedIssues = 99;
inline constexpr int OpenEndedLastIssue = 9999;
inline constexpr int AllSpecialIssues = 99;

//! One subscription price table (PRIX.DBF) as the subscription and the
//! renewal read it; the texts are those shown beside the subscription.
struct PriceCode {
    int issues = 0;        //!< NBNUMERO
    int specialIssues = 0; //!< HS
    std::string origin;    //!< PORG
    std::string price;     //!< PRIX as shown ("60,00 €")
    std::string vat;       //!< TVA as shown
    std::string comment;   //!< COMMENTAIR
};

//! The price table of `code` in the dossier `folder`, read through a handle
//! of its own: the data module's price table shows only the code the
//! subscriber had when it was last positioned. None when no table has it.
std::optional<PriceCode> findPriceCode(const std::string& folder, const std::string& code);

//! What leaving the subscriber's price code does: as long as no price table
//! has the code, the price tables are shown modally to pick one, which
//! writes the subscriber's TABPRIX. Closing them without a pick is the
//! operator's way out: the code goes back to `before` (what the field held
//! when it was entered), the operator is told, and none is returned.
std::optional<PriceCode> requirePriceCode(TDbfTable& subscriber, reference::TTarifsAbonnement& prices,
                                          const std::string& before);

//! F1 in the price code: the price tables shown once to pick one; the code
//! then in the record, when it exists.
std::optional<PriceCode> choosePriceCode(TDbfTable& subscriber, reference::TTarifsAbonnement& prices);

//! The price code field of the subscription and renewal tabs: the code it
//! held when entered, put back when the operator picks no price table, and
//! the price table of the code, shown beside the field.
class PriceCodeField {
public:
    using Show = std::function<void(const std::optional<PriceCode>&)>;
    //! The field's edit, which keeps the focus while its code has no price
    //! table, and how the tab shows a price table.
    void attach(QWidget* field, Show show)
    {
        m_field = field;
        m_show = std::move(show);
    }
    //! A subscription or renewal of `subscriber` begins.
    void begin(TDbfTable& subscriber);
    //! The field is entered.
    void enter(TDbfTable& subscriber);
    //! The field is left: false, the focus kept on the field, when the code
    //! has no price table and the operator picked none (requirePriceCode).
    bool leave(TDbfTable& subscriber, reference::TTarifsAbonnement& prices);
    //! F1 in the field: whether a price table was picked (choosePriceCode).
    bool help(TDbfTable& subscriber, reference::TTarifsAbonnement& prices);
    //! The price table of the code, none while the code has none.
    const std::optional<PriceCode>& price() const { return m_price; }

private:
    //! `price` taken for the code now in the record.
    void take(TDbfTable& subscriber, std::optional<PriceCode> price);

    QWidget* m_field = nullptr;
    Show m_show;
    std::string m_codeBefore;
    std::optional<PriceCode> m_price;
};

namespace pricecodetext {
inline const char* const NoneChosen =
    "Aucun tarif n'a été choisi : le code de prix %1 n'existe pas, le code précédent est remis.";
} // namespace pricecodetext

} // namespace korbal::entry
