#pragma once

#include "shell/dossier_messages.h"
#include "sql/query.h"
#include "storage/dbf_table.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace korbal::model {
class TBaseDeDonnes;
}

namespace korbal::shell {

//! Points of the upgrade where the dossier stands half changed on disk, in
//! a state the next opening recognises and finishes.
enum class UpgradePoint {
    JournalRecalled, //!< the journal's deleted records recalled, before its layout change
    JournalChanged,  //!< the journal's layout changed, before its records are marked deleted again
    PayersPlanned,   //!< the payer transfer written down, before any payer is written
    PayersWritten,   //!< the new payers written, before the complements are renumbered
    PayersRenumbered //!< the complements renumbered, before TIERS.DBF goes
};

//! Brings a dossier's tables up to the current layout, converts the old
//! payer table, rebuilds every index file from the data and deletes the
//! obsolete files. Every step raises the engine's error when it fails; the
//! opening of the dossier catches it and goes on.
class DossierUpgrade {
public:
    DossierUpgrade(model::TBaseDeDonnes& data, TQuery& query, DossierMessages& messages);

    //! The private table component of the layout checks: one table at a time.
    TDbfTable FicMod;

    //! Exclusive check, field checks, the index of the accounts and the
    //! transfer of the old payer table, in their order.
    void UpgradeLayout(const std::string& folder);
    //! Rebuilds the index files of the dossier in their fixed order and sets
    //! the index lists and working indexes of the shared components.
    void RebuildIndexes(const std::string& folder);
    //! Deletes the files older versions left in the dossier.
    void DeleteObsoleteFiles(const std::string& folder);

    //! After a failure: every table of the upgrade closed, FicMod back to
    //! shared use with deleted records hidden.
    void Abandon();

    //! Called after each rebuilt index file.
    DossierProgress OnProgress;
    //! Called at each point of the upgrade where the dossier stands half
    //! changed; the program may die there (a test stops it there).
    std::function<void(UpgradePoint)> AtPoint;

    //! The journal's records to mark deleted again, written before they are
    //! recalled and removed once they are marked: a later opening that finds
    //! it marks them first.
    static constexpr const char* JournalMarksFile = "MAJ.SUP";
    //! The payer transfer written down (payers and complements with their
    //! new numbers) before anything is changed; TIERS.DBF goes once every
    //! change is made, then this file. A later opening that finds it with
    //! TIERS.DBF finishes the same transfer instead of starting another.
    static constexpr const char* PayerTransferFile = "TIERS.TRF";

    //! The obsolete files, in the order they are deleted.
    static const std::vector<std::string>& ObsoleteFiles();

private:
    struct FieldCheck {
        const char* table;
        const char* field;
        const char* statement;
        const char* message;
    };
    static const FieldCheck Checks[12];

    bool hasField(const std::string& folder, std::string_view table, std::string_view field);
    void execute(const std::string& folder, std::string_view statement);
    void checkField(const std::string& folder, const FieldCheck& check);
    void checkJournalField(const std::string& folder, const FieldCheck& check);
    void markJournalAgain(const std::string& folder, const std::vector<std::int32_t>& records);
    void restoreJournalMarks(const std::string& folder);
    void rebuildIndex(TDbfTable& table, const std::string& folder, std::string_view indexFile,
                      std::string_view expression);
    void rebuildAccountsIndex(const std::string& folder);
    void transferOldPayers(const std::string& folder);
    void planPayerTransfer(const std::string& folder, TDbfTable& oldPayers);
    void applyPayerTransfer(const std::string& folder, TDbfTable& oldPayers);
    void reach(UpgradePoint point);

    model::TBaseDeDonnes& m_data;
    TQuery& m_query;
    DossierMessages& m_messages;
};

} // namespace korbal::shell
