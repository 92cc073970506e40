#include "commands.h"
#include "language_driver.h"

#include "storage/dbf_handler.h"
#include "storage/disk_file.h"

namespace korbal::dbftool {
namespace {

constexpr std::int64_t LanguageByteOffset = 29;

// The name DbfTableFile::Create writes to: ".DBF" added when the name has
// no extension.
std::string tableFileName(std::string_view name)
{
    std::string n(name);
    const auto slash = n.find_last_of("/\\:");
    const auto dot = n.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        n += ".DBF";
    return n;
}

} // namespace

// The engine creates the table; the tool then records the code page in the
// language byte, which the engine leaves at zero, and scrambles the table
// when a password is given.
int runCreate(const Options& options)
{
    CodePage::get(options.codePage); // an unknown code page is refused before anything is written
    const std::vector<FieldSpec> fields = DbfTableFile::ParseFieldList(options.fieldList);
    DbfTableFile::Create(options.table, fields);
    const std::string name = tableFileName(options.table);
    if (const std::uint8_t language = languageDriverOf(options.codePage); language != 0) {
        DiskFile file(name, true, false);
        file.Reset();
        file.Write(&language, 1, LanguageByteOffset);
        file.Flush();
    }
    if (!options.password.empty()) {
        DbfHandler table(name, true, false);
        table.SetPassword({}, options.password);
    }
    return ExitOk;
}

} // namespace korbal::dbftool
