/*
 * Defines three invoice-type report windows that ask for the current account and order. All three
 * run the same single statement and differ only in their names, headings and .fr3 templates.
 */
#include "report_windows/invoice_reports.h"

namespace korbal::report_windows {

namespace {

// Lists the account first, then the order.
const std::vector<EntryValue> OrderAndAccount = {EntryValue::Account, EntryValue::Order};

} // namespace

// The order number is pasted twice, once for the header (a) and once for its lines (b). Order 57
// and account 2 give "a.No_Cde =57 And b.No_Cde =57 And d.NoCompte =2". The subscriber is matched
// through the header's No_Cli. The two outer joins keep a row even when there is no paying third
// party or no complement.
std::string invoiceStatement(const CurrentValues& v)
{
    return "Select * From Entete.Dbf a left outer join Tiers2 f on a.Tiers=f.Tnumero, Commande.Dbf b, Produits.Dbf "
           "c, Descpt.Dbf d, Abonnes.Dbf e  Left Outer Join Aboncpl on e.Noabo=Aboncpl.Noabo Where a.No_Cde =" +
           v.order + " And b.No_Cde =" + v.order + " And d.NoCompte =" + v.account + " And e.Noabo = a.No_Cli" +
           " And c.Refere = b.Refere";
}

TReportFacturePayeeTiers::TReportFacturePayeeTiers()
    : ReportWindow("TReportFacturePayeeTiers", "ReportFacturePayeeTiers", "Edition de la Facture Payée",
                   {"ReportFacturePayee1"}, OrderAndAccount)
{
}

// Paid, due and refund documents read the same rows; only their template lays them out
// differently.
std::vector<std::string> TReportFacturePayeeTiers::Statements(const CurrentValues& v) const
{
    return {invoiceStatement(v)};
}

std::filesystem::path TReportFacturePayeeTiers::TemplatePath() const
{
    return reportFolder() / "ReportFacturePayeeTiers.fr3";
}

TReportFactureDueTiers::TReportFactureDueTiers()
    : ReportWindow("TReportFactureDueTiers", "ReportFactureDueTiers", "Edition de la facture à payer",
                   {"ReportFactureDue1"}, OrderAndAccount)
{
}

std::vector<std::string> TReportFactureDueTiers::Statements(const CurrentValues& v) const
{
    return {invoiceStatement(v)};
}

std::filesystem::path TReportFactureDueTiers::TemplatePath() const
{
    return reportFolder() / "ReportFactureDueTiers.fr3";
}

TReportRemboursement::TReportRemboursement()
    : ReportWindow("TReportRemboursement", "Remboursement", "Edition du Titre de Remboursement",
                   {"ReportRemboursement"}, OrderAndAccount)
{
}

std::vector<std::string> TReportRemboursement::Statements(const CurrentValues& v) const
{
    return {invoiceStatement(v)};
}

std::filesystem::path TReportRemboursement::TemplatePath() const
{
    return reportFolder() / "ReportRemboursement.fr3";
}

} // namespace korbal::report_windows
