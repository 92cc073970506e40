#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korbal::tools {

//! The statements of the reminder study, in the order they run: the reset
//! of every RELANCE to 0, then the marks of `scheme` (1 to 6 reminders)
//! for the rank `rank` (1 to 3) over the next issue `norev`. Without a
//! scheme or a rank (0) only the reset runs.
//!
//! With T = norev + rank, a reminder n (1 to 4) goes to DERNUSERVI = T-n+1
//! and 5 (lapsed) to DERNUSERVI below the oldest reminder's issue; schemes
//! 5 and 6 give the first reminder to T+1 as well, and scheme 6 the fourth
//! to T-4:
//!   norev 120, scheme 3, rank 2: 1 at 122, 2 at 121, 3 at 120, 5 below 120
//!   norev 120, scheme 6, rank 1: 1 at 122 and 121, 2 at 120, 3 at 119,
//!                                4 at 118 and 117, 5 below 117
//! Only served subscribers (ROUTA > 0) of price codes 10 to 89 whose origin
//! is neither "ANN" nor "SRL" are marked.
std::vector<std::string> reminderStatements(std::int64_t norev, int scheme, int rank);

//! The special-issue count-down.
inline constexpr const char* SpecialIssueStatement = "Update abonnes set HS=HS-1 where routa>0 and HS>0 and HS<99";

} // namespace korbal::tools
