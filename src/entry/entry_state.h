#pragma once

#include <string>

namespace korbal::entry {

//! The state of the entry window that other windows read and write: the
//! account selection sets the deposit and account numbers, the postal
//! look-ups hand back the picked code, town and locality, and the report
//! windows read the current subscriber and order. Every value is text (the
//! numbers go unquoted into SQL) except the flag `TTiers`.
struct EntryState {
    std::string SVGNOABO;    //!< current subscriber number
    std::string SVGNOCDE;    //!< current order number
    std::string SVGNODEPOT;  //!< deposit number of the current account
    std::string SVGNOCOMPTE; //!< number of the current account
    std::string RCP;         //!< postal code handed back by a look-up
    std::string RCommune;    //!< town line handed back by a look-up
    std::string RLocalite;   //!< locality line handed back by a look-up
    bool TTiers = false;     //!< a chosen payer goes to the order (true) or to the subscriber
    std::string MajAdresse;  //!< entry mode: "I" new subscriber, "M" modification, "R" renewal
};

//! The dossier state of the dossier selection window: the open dossier's
//! folder and the name of the current account.
struct DossierState {
    std::string RepWork;
    std::string SysDossier;
};

} // namespace korbal::entry
