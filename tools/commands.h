#pragma once

#include "options.h"

// The subcommands; each returns the process exit code and lets errors
// (KorbalError and its kin) propagate to main, which reports them.
namespace korbal::dbftool {

inline constexpr int ExitOk = 0;
inline constexpr int ExitFailure = 1;
inline constexpr int ExitUsage = 2;

int runInfo(const Options& options);
int runDump(const Options& options);
int runCreate(const Options& options);
int runLoad(const Options& options);
int runCheck(const Options& options);
int runIndex(const Options& options);
int runSeek(const Options& options);
int runSql(const Options& options);

} // namespace korbal::dbftool
