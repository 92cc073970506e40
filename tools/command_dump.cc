#include "commands.h"
#include "output_buffer.h"
#include "record_json.h"

#include "storage/dbf_handler.h"
#include "storage/index_file.h"

namespace korbal::dbftool {

// Physical order through the handler's read cache, or the order of the
// first index given; the handler skips the deleted records itself unless
// they are asked for.
int runDump(const Options& options)
{
    const CodePage& codePage = CodePage::get(options.codePage);
    DbfHandler table(options.table, false, true, options.password);
    table.SetUseDeletedRec(options.showDeleted);
    for (const std::string& index : options.indexes)
        table.OpenIndex(index);
    if (table.IndexCount() > 0) {
        table.SetTagTo(table.IndexSlot(1)->Tag().TagName(), false);
        table.SetMappedReads(true); // index order reads at random
    } else {
        table.SetReadCache(true);
    }
    RecordJson record(table, codePage);
    OutputBuffer output(stdout);
    bool started = false;
    output.writeLines([&](std::string& out) {
        table.GetRec(started ? recno::Next : recno::Top);
        started = true;
        if (table.File_EOF())
            return false;
        record.append(out);
        return true;
    });
    return ExitOk;
}

} // namespace korbal::dbftool
