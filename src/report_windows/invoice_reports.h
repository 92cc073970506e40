#pragma once

#include "report_windows/report_window.h"

namespace korbal::report_windows {

//! One row per line of the current order (SVGNOCDE), each with the order
//! header, its paying third party if any, the product, the current
//! account's description (SVGNOCOMPTE), the subscriber and the subscriber's
//! complement.
std::string invoiceStatement(const CurrentValues& values);

//! The invoice of an order that is paid (its cheque number is filled).
class TReportFacturePayeeTiers : public ReportWindow {
public:
    TReportFacturePayeeTiers();
    std::vector<std::string> Statements(const CurrentValues& values) const override;
    std::filesystem::path TemplatePath() const override;
};

//! The invoice of an order payable on receipt (no cheque number).
class TReportFactureDueTiers : public ReportWindow {
public:
    TReportFactureDueTiers();
    std::vector<std::string> Statements(const CurrentValues& values) const override;
    std::filesystem::path TemplatePath() const override;
};

//! The refund title of the current order.
class TReportRemboursement : public ReportWindow {
public:
    TReportRemboursement();
    std::vector<std::string> Statements(const CurrentValues& values) const override;
    std::filesystem::path TemplatePath() const override;
};

} // namespace korbal::report_windows
