#include "commands.h"
#include "json_writer.h"
#include "output_buffer.h"

#include "storage/dbf_table_file.h"

namespace korbal::dbftool {

// {"version":3,"records":0,"header_length":..,"record_length":..,"fields":[{"name":..,"type":..,"width":..,"decimals":..}]}
int runInfo(const Options& options)
{
    const CodePage& codePage = CodePage::get(options.codePage);
    DbfTableFile table(options.table, false, true, options.password);
    OutputBuffer output(stdout);
    std::string& out = output.text();
    out += "{\"version\":";
    jsonout::appendInteger(out, table.FileVers());
    out += ",\"records\":";
    jsonout::appendInteger(out, table.NumRecs());
    out += ",\"header_length\":";
    jsonout::appendInteger(out, table.HeadLen());
    out += ",\"record_length\":";
    jsonout::appendInteger(out, table.RecLen());
    out += ",\"fields\":[";
    for (const FieldDescriptor& f : table.Fields()) {
        if (f.number > 1)
            out += ',';
        out += "{\"name\":";
        jsonout::appendString(out, f.name, codePage);
        out += ",\"type\":";
        jsonout::appendString(out, std::string_view(&f.type, 1), codePage);
        out += ",\"width\":";
        jsonout::appendInteger(out, f.width);
        out += ",\"decimals\":";
        jsonout::appendInteger(out, f.decimals);
        out += '}';
    }
    out += "]}\n";
    output.flush();
    return ExitOk;
}

} // namespace korbal::dbftool
