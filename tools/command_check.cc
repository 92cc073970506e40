#include "commands.h"
#include "messages.h"
#include "output_buffer.h"
#include "table_check.h"

#include "storage/dbf_handler.h"
#include "storage/errors.h"
#include "storage/index_file.h"

namespace korbal::dbftool {

// Prints each finding as "warning: ..." or "error: ...", or "ok" when there
// is none; only errors fail.
int runCheck(const Options& options)
{
    CodePage::get(options.codePage);
    DbfHandler table(options.table, false, true, options.password);
    std::vector<Finding> findings = checkTable(table);
    for (const std::string& index : options.indexes) {
        try {
            table.CloseIndexes();
            table.OpenIndex(index);
            for (std::string& fault : table.IndexSlot(1)->Tag().Verify())
                findings.push_back({Finding::Severity::Error,
                                    formatMessage(text::IndexFault, {table.IndexSlot(1)->ShortName(), fault})});
        } catch (const EDbfError& e) {
            findings.push_back({Finding::Severity::Error, formatMessage(text::IndexFault, {index, e.what()})});
        }
    }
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
