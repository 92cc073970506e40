#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace korbal::tools {

//! Where an issue close of a dossier stands, kept in a small file of the
//! dossier folder from the moment the procedure starts changing the
//! dossier until it ends. A close stopped on the way (a table held by
//! another program, a disk error, the program killed) leaves the file
//! behind; the next close reads it and goes on from the step it names,
//! so that no subscriber is archived twice or lost and the issue number
//! moves on once.
struct CloseState {
    //! The step to run next, 1 to 10.
    int step = 1;
    //! The issue number of the first account when the close began; the
    //! close ends with NOREV = issue + 1 however often it was resumed.
    std::int64_t issue = 0;
    //! Records of ABONARC.DBF and ACPLARC.DBF before the close added to
    //! them: what lies past these counts was archived by this close. -1
    //! until the step that fills the archive begins.
    std::int64_t subscriberArchiveBase = -1;
    std::int64_t complementArchiveBase = -1;

    bool operator==(const CloseState&) const = default;
};

//! Name of the state file in the dossier folder.
inline constexpr const char* CloseStateFile = "ARCHIVAGE.ETA";

//! The state left by a close that did not end; nullopt when none (no file).
//! A file that cannot be read raises a std::runtime_error with a French
//! message: an unreadable state must not make the close start over.
std::optional<CloseState> readCloseState(const std::string& folder);
//! Writes the state so that a crash leaves either the previous one or this
//! one: a file beside it, flushed, renamed over it, then the folder flushed.
void writeCloseState(const std::string& folder, const CloseState& state);
//! Removes the state file (the close ended), and flushes the folder.
void removeCloseState(const std::string& folder);

} // namespace korbal::tools
