#pragma once

#include "entry/entry_state.h"
#include "model/work_folder.h"
#include "report_test_support.h"

#include <QWidget> // before the window test helpers, which send it events

#include "ui/ui_test_support.h"

#include <filesystem>
#include <map>
#include <string>

namespace korbal::test {

//! A dossier of the demo installation (korbal-setup, templates included)
//! whose orders are these, account 1 deposit 5 being the current one:
//!
//! | order | subscriber | account/deposit | dispatched | lines (product, issue) |
//! |---|---|---|---|---|
//! | 1 | 1 DURAND, complement "JARDINS DE FRANCE SARL" | 1/5 | no | 00010001 12, 00010002 1 |
//! | 2 | 2 MARTIN, no complement | 1/5 | no | 00010001 12, 00010003 HS1 |
//! | 3 | 1 DURAND | 1/5 | 02/01/2026 | 00010001 11 |
//! | 4 | 3 PETIT | 1/4 | no | 00010001 12 |
//! | 5 | 4 BERNARD | 2/5 | no | 00010001 12 |
//!
//! Products 00010001 "REVUE DES JARDINS" and 00010003 "HORS SERIE POTAGER"
//! are labelled, 00010002 "FRAIS DE PORT" is not.
std::filesystem::path labelDossier();

//! DATE_EXP ("YYYYMMDD", empty for none) of every order, by NO_CDE.
std::map<std::string, std::string> dispatchDates(const std::filesystem::path& dossier);

} // namespace korbal::test
