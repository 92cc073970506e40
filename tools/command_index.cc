#include "commands.h"
#include "output_buffer.h"

#include "storage/dbf_handler.h"
#include "storage/index_file.h"

#include <iostream>
#include <string>

namespace korbal::dbftool {

// Builds the index file from every record of the table.
int runIndex(const Options& options)
{
    CodePage::get(options.codePage);
    DbfHandler table(options.table, false, true, options.password);
    table.IndexTo(options.indexes.front(), options.expression, options.unique);
    return ExitOk;
}

// One key per input line (UTF-8, converted to the table's code page, not
// trimmed); prints the record number found, 0 when none. Every search
// descends the tree from the file, as the engine does for other users'
// changes to be seen.
int runSeek(const Options& options)
{
    const CodePage& codePage = CodePage::get(options.codePage);
    DbfHandler table(options.table, false, true, options.password);
    table.OpenIndex(options.indexes.front());
    IndexTag& tag = table.IndexSlot(1)->Tag();
    OutputBuffer output(stdout);
    std::string& out = output.text();
    std::string line;
    std::ios::sync_with_stdio(false);
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        out += std::to_string(tag.KeyFind(codePage.fromUtf8(line), options.exact));
        out += '\n';
        output.flushIfFull();
    }
    output.flush();
    return ExitOk;
}

} // namespace korbal::dbftool
