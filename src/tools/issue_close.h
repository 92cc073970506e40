#pragma once

#include "tools/close_state.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace korbal {
class DbfTableFile;
}

namespace korbal::tools {

//! Number of steps of the issue close (the progress lines of the window).
inline constexpr int CloseStepCount = 10;

//! An issue close that stopped. `step` is the step at work (0 when it
//! stopped before changing anything), `table` the table file it was using,
//! `cause` the engine's or system's message, `held` whether the table was
//! held by another program.
class IssueCloseError : public std::runtime_error {
public:
    IssueCloseError(int step, std::string table, std::string cause, bool held);
    int step;
    std::string table;
    std::string cause;
    bool held;
};

//! What the procedure tells its window while it runs.
struct IssueCloseHooks {
    std::function<void(int step)> stepStarted;
    std::function<void(int step)> stepEnded;
    //! Every few thousand records of a long step: time to repaint.
    std::function<void()> progress;
    //! Named points of the procedure ("start" of a step, "record" after a
    //! record was archived or removed, "packed" once a table file was
    //! replaced by its packed copy, "end" once the account is written),
    //! where a test stops the process to check that a rerun finishes the
    //! work.
    std::function<void(int step, std::string_view point)> checkpoint;
};

//! The issue close of the dossier in `folder`: deleted subscribers and
//! complements archived into ABONARC and ACPLARC then removed, orphan
//! complements and unused price codes removed, MAJ emptied, the tables'
//! index files rebuilt, NOFINMOI and NOREV of the first account updated.
//!
//! Every table is opened exclusively. A table is packed with the same
//! exclusive hold under which its deleted records were copied to the
//! archive and the archive flushed: no record leaves a table that is not
//! in its archive on disk, and nobody deletes one in between.
//!
//! The close is restartable: a state file in the dossier says where it
//! stands (CloseState). A rerun after a stop at any point resumes at the
//! start of the table being worked on; the archive steps skip the records
//! that the stopped run archived already (matched by NOABO among the
//! records it added to the archive) and NOREV is set from the issue number
//! noted when the close began, so that the result is that of one
//! uninterrupted close.
class IssueClose {
public:
    explicit IssueClose(std::string folder, IssueCloseHooks hooks = {});

    //! NOREV of the first account (lowest NOCOMPTE); IssueCloseError (step
    //! 0) when the account table is missing, held or empty.
    std::int64_t CurrentIssue();
    //! The state of a close that stopped before its end, if any.
    std::optional<CloseState> Pending() const;
    //! Opens every table the close rewrites exclusively, then closes it:
    //! IssueCloseError (step 0, held) names the first one another program
    //! holds, before anything is changed.
    void CheckTablesFree();
    //! Runs the close, or resumes a stopped one.
    void Run();

    //! After Run: the highest subscriber number, and whether it was written
    //! to NOFINMOI (false when it does not fit the field, which then keeps
    //! its value).
    std::int64_t LastSubscriber() const { return m_lastSubscriber; }
    bool NoFinMoiWritten() const { return m_noFinMoiWritten; }
    //! The issue number closed and the new one (after Run).
    std::int64_t ClosedIssue() const { return m_state.issue; }

private:
    void subscribers();   // steps 1 to 3
    void complements();   // steps 4 to 6
    void changes();       // step 7
    void priceCodes();    // steps 8 and 9
    void account();       // step 10
    template <typename F>
    void inStep(int step, F&& work);
    void started(int step);
    void ended(int step);
    void point(int step, std::string_view name);
    void record(int step);
    std::string path(std::string_view table) const;
    void rebuildIndexes(const char* file);
    void save(int nextStep);
    static std::map<std::int64_t, int> archivedSince(DbfTableFile& archive, std::int64_t base);
    void archiveOnce(DbfTableFile& table, int noabo, DbfTableFile& archive, std::map<std::int64_t, int>& archived,
                     const char* archiveName);

    std::string m_folder;
    IssueCloseHooks m_hooks;
    CloseState m_state;
    int m_step = 0;
    std::string m_table;
    std::int64_t m_lastSubscriber = 0;
    bool m_noFinMoiWritten = false;
};

} // namespace korbal::tools
