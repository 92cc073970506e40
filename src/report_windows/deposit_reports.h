#pragma once

#include "report_windows/report_window.h"

namespace korbal::report_windows {

//! The deposit slip of the national cheques of the current deposit of the
//! current account: the account (RapportChèques1) and its cheques whose
//! number lies between 0000000 and 9999999 and whose amount is above 0,
//! payable in France (HORSPLAC "N"), by ascending amount (RapportChèques2).
class TRapportCheques : public ReportWindow {
public:
    TRapportCheques();
    std::vector<std::string> Statements(const CurrentValues& values) const override;
    std::filesystem::path TemplatePath() const override;
};

//! The same slip for the cheques payable outside France (HORSPLAC "O").
class TRapportChequesHP : public ReportWindow {
public:
    TRapportChequesHP();
    std::vector<std::string> Statements(const CurrentValues& values) const override;
    std::filesystem::path TemplatePath() const override;
};

//! The order lines of the current deposit with their products, by VAT rate
//! and reference (RapportCommandes2), under the account (RapportCommandes1).
class TRapportCommandes : public ReportWindow {
public:
    TRapportCommandes();
    std::vector<std::string> Statements(const CurrentValues& values) const override;
    std::filesystem::path TemplatePath() const override;
};

//! The order lines of the current deposit by reference, issue and cheque
//! name (RapportCommandesDetail2), under the account.
class TRapportCommandesDetail : public ReportWindow {
public:
    TRapportCommandesDetail();
    std::vector<std::string> Statements(const CurrentValues& values) const override;
    std::filesystem::path TemplatePath() const override;
};

//! The statement of the account: "Select * From Descpt.Dbf Where NoCompte=".
std::string accountStatement(const CurrentValues& values, const char* table = "Descpt.Dbf");

} // namespace korbal::report_windows
