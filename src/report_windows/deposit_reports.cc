/*
 * Defines four deposit report windows that each ask for the current account and deposit. Each
 * builds its SQL text by pasting those values into fixed statements: first the account row from
 * the description table, then the detail rows the template lists under it. Cheque slips read the
 * order headers alone, while order reports join lines, products and headers. Each window names its
 * own .fr3 template in the report folder.
 */
#include "report_windows/deposit_reports.h"

namespace korbal::report_windows {

namespace {

// The entry values shared by the four windows, account first, then deposit.
const std::vector<EntryValue> AccountAndDeposit = {EntryValue::Account, EntryValue::Deposit};

// The values are pasted in as they stand, with no quotes, so account "12" and deposit "3" give
// "Where NoCompte=12 And NoDepot=3". `selection` is appended right after that and must open with "
// And".
std::string chequesStatement(const CurrentValues& v, const char* selection)
{
    return "Select * From Entete.Dbf Where NoCompte=" + v.account + " And NoDepot=" + v.deposit + selection +
           " Order By Montant";
}

// Order lines (b) are joined to their product (a) by reference and to their header (c) by order
// number. `order` ends the text, so it must open with a space and an Order By.
std::string ordersStatement(const CurrentValues& v, const char* columns, const char* order)
{
    return std::string("Select ") + columns +
           " From Commande.Dbf b, Produits.Dbf a, Entete.Dbf c Where NoCompte=" + v.account +
           " And NoDepot=" + v.deposit + " And b.Refere = a.Refere" + " And b.No_Cde = c.No_Cde" + order;
}

} // namespace

// With no table given this reads Descpt.Dbf. TRapportCommandes passes "Descpt.dbf" instead.
std::string accountStatement(const CurrentValues& values, const char* table)
{
    return std::string("Select * From ") + table + " Where NoCompte=" + values.account;
}

TRapportCheques::TRapportCheques()
    : ReportWindow("TRapportCheques", "Rapport des Chèques à déposer", "Rapport de Dépot de Chèque",
                   {"RapportChèques1", "RapportChèques2"}, AccountAndDeposit)
{
}

// The account statement comes first and the cheques second, matching RapportChèques1 and
// RapportChèques2.
std::vector<std::string> TRapportCheques::Statements(const CurrentValues& v) const
{
    return {accountStatement(v),
            chequesStatement(v, " And NUM_CHQ >= '0000000' And NUM_CHQ <= '9999999' And Montant > 0 And "
                                "HORSPLAC='N'")};
}

std::filesystem::path TRapportCheques::TemplatePath() const { return reportFolder() / "RapportCheques.fr3"; }

TRapportChequesHP::TRapportChequesHP()
    : ReportWindow("TRapportChequesHP", "Rapport ChequesHP", "Rapport de dépot de chèques HP",
                   {"RapportChèqueshp1", "RapportChèqueshp2"}, AccountAndDeposit)
{
}

// Identical to TRapportCheques::Statements except for HORSPLAC='O'.
std::vector<std::string> TRapportChequesHP::Statements(const CurrentValues& v) const
{
    return {accountStatement(v),
            chequesStatement(v, " And NUM_CHQ >= '0000000' And NUM_CHQ <='9999999' And Montant > 0 And "
                                "HORSPLAC='O'")};
}

std::filesystem::path TRapportChequesHP::TemplatePath() const { return reportFolder() / "RapportChequeshp.fr3"; }

TRapportCommandes::TRapportCommandes()
    : ReportWindow("TRapportCommandes", "RapportCommandes", "Rapport des Commandes",
                   {"RapportCommandes1", "RapportCommandes2"}, AccountAndDeposit)
{
}

// Lines come grouped by VAT rate, then by reference within each rate.
std::vector<std::string> TRapportCommandes::Statements(const CurrentValues& v) const
{
    return {accountStatement(v, "Descpt.dbf"),
            ordersStatement(v, "b.Refere, b.Numero, a.Descri, a.Prix, a.Tva, c.Num_Chq, c.Libelle, C.Date_Cde",
                            " Order By a.tva,b.Refere")};
}

std::filesystem::path TRapportCommandes::TemplatePath() const { return reportFolder() / "RapportCommandes.fr3"; }

TRapportCommandesDetail::TRapportCommandesDetail()
    : ReportWindow("TRapportCommandesDetail", "Détail des Commandes", "Rapport détaillé des commandes",
                   {"RapportCommandesDetail1", "RapportCommandesDetail2"}, AccountAndDeposit)
{
}

std::vector<std::string> TRapportCommandesDetail::Statements(const CurrentValues& v) const
{
    return {accountStatement(v),
            ordersStatement(v, "b.Refere, b.Numero, a.Descri, a.Prix, c.Num_Chq, c.Libelle, C.Date_Cde",
                            " Order By b.Refere,b.Numero,c.libelle")};
}

std::filesystem::path TRapportCommandesDetail::TemplatePath() const
{
    return reportFolder() / "RapportCommandesDetail.fr3";
}

} // namespace korbal::report_windows
