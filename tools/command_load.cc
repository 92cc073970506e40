#include "commands.h"
#include "json.h"
#include "messages.h"
#include "record_loader.h"
#include "tool_error.h"

#include "storage/bulk_append.h"
#include "storage/dbf_handler.h"

#include <iostream>
#include <string>

namespace korbal::dbftool {
namespace {

bool isBlank(std::string_view line)
{
    return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

} // namespace

// One record per input line, appended in runs under the table's file lock
// (BulkAppend): a fault stops the load with the records before it in the
// table and in its indexes. Blank lines are skipped but counted, so that
// messages name the line an editor shows.
int runLoad(const Options& options)
{
    const CodePage& codePage = CodePage::get(options.codePage);
    DbfHandler table(options.table, true, true, options.password);
    for (const std::string& index : options.indexes)
        table.OpenIndex(index);
    RecordLoader loader(table, codePage);
    BulkAppend appender(table);
    std::vector<json::Member> members;
    std::string line;
    long lineNumber = 0;
    std::ios::sync_with_stdio(false);
    try {
        while (std::getline(std::cin, line)) {
            ++lineNumber;
            if (isBlank(line))
                continue;
            try {
                json::parseFlatObject(line, members);
            } catch (const json::ParseError& e) {
                throw ToolError(
                    formatMessage(text::BadJsonLine, {lineNumber, static_cast<long>(e.column()), e.what()}));
            }
            const bool deleted = loader.fill(members, lineNumber);
            if (deleted)
                table.CurRecord()[0] = DbfTableFile::DeletedFlag;
            appender.Append();
        }
        if (std::cin.bad())
            throw ToolError(std::string(text::ReadFailed));
    } catch (...) {
        // The records of the lines before the fault are written and
        // indexed; the fault is the one reported.
        try {
            appender.Finish();
        } catch (const KorbalError&) {
        }
        throw;
    }
    appender.Finish();
    table.Close();
    return ExitOk;
}

} // namespace korbal::dbftool
