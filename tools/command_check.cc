#include "commands.h"
#include "messages.h"
#include "output_buffer.h"
#include "table_check.h"

namespace korbal::dbftool {

// Prints each finding as "warning: ..." or "error: ...", or "ok" when there
// is none; only errors fail.
int runCheck(const Options& options)
{
    CodePage::get(options.codePage);
    DbfTableFile table(options.table, false, true, options.password);
    const std::vector<Finding> findings = checkTable(table);
    OutputBuffer output(stdout);
    std::string& out = output.text();
    bool failed = false;
    for (const Finding& f : findings) {
        failed = failed || f.severity == Finding::Severity::Error;
        out += f.severity == Finding::Severity::Error ? text::ErrorPrefix : text::WarningPrefix;
        out += f.text;
        out += '\n';
    }
    if (findings.empty()) {
        out += text::CheckOk;
        out += '\n';
    }
    output.flush();
    return failed ? ExitFailure : ExitOk;
}

} // namespace korbal::dbftool
