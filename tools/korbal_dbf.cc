// korbal-dbf: inspects, dumps, creates, loads and checks DBF tables and
// their NDX indexes from the command line, through the table engine.

#include "commands.h"
#include "messages.h"
#include "options.h"
#include "tool_error.h"

#include "storage/paths.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

namespace {

using namespace korbal::dbftool;

// Errors are one line on stderr: any line break inside a message (a file
// name may hold one) becomes a space.
void printErrorLine(std::string message)
{
    std::replace(message.begin(), message.end(), '\n', ' ');
    message += '\n';
    std::fflush(stdout);
    std::fputs(message.c_str(), stderr);
}

int run(const Options& options)
{
    switch (options.command) {
    case Command::Help:
        std::puts(std::string(text::Usage).c_str());
        return ExitOk;
    case Command::Info: return runInfo(options);
    case Command::Dump: return runDump(options);
    case Command::Create: return runCreate(options);
    case Command::Load: return runLoad(options);
    case Command::Check: return runCheck(options);
    case Command::Index: return runIndex(options);
    case Command::Seek: return runSeek(options);
    case Command::Sql: return runSql(options);
    }
    return ExitFailure;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        const Options options = parseArguments(argc, argv);
        if (!options.root.empty())
            korbal::paths::setInstallationRoot(options.root);
        return run(options);
    } catch (const UsageError& e) {
        printErrorLine(korbal::formatMessage(text::UsageProblem, {e.what(), text::Usage}));
        return ExitUsage;
    } catch (const std::exception& e) {
        // The engine's errors (korbal::KorbalError) and the tool's own are
        // shown exactly as raised.
        printErrorLine(e.what());
        return ExitFailure;
    }
}
