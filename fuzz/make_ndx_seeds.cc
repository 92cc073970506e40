// Writes the seed indexes of the index fuzz target into the folder given as
// the only argument: index files the engine builds over the target's table
// (ndx_table.h) on character, numeric and date keys, a unique one, an empty
// one, ones three levels deep, and one grown key by key (pages split half
// full, as updates leave them). Each is checked before it is kept.

#include "ndx_table.h"

#include "storage/dbf_handler.h"
#include "storage/errors.h"
#include "storage/index_file.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace korbal;

namespace {

struct Seed {
    const char* name;
    const char* expression;
    bool unique;
    const char* condition; // empty: every record
};

// The small ones hold the awkward records only, so that the target runs
// them fast.
constexpr std::string_view Awkward = "RECNO() <= 40";

const Seed seeds[] = {
    {"nom", "NOM", false, Awkward.data()},
    {"noabo", "NOABO", false, Awkward.data()},
    {"ne", "NE", false, Awkward.data()},
    {"nom_unique", "NOM", true, Awkward.data()},
    {"nom_empty", "NOM", false, ".F."},
    {"nom_one_leaf", "NOM", false, "RECNO() <= 20"},     // a root leaf one short of full
    {"noabo_one_leaf", "NOABO", false, "RECNO() <= 24"}, // the same with numeric keys
    {"upper_dtos", "UPPER(NOM)+DTOS(NE)", false, Awkward.data()},
    {"str_noabo", "STR(NOABO,9)", false, Awkward.data()},
    {"ne_unique", "NE", true, Awkward.data()},
    {"nom_all", "NOM", false, ""},     // three levels
    {"noabo_all", "NOABO", false, ""}, // three levels, numeric
};

// Builds over the records the condition keeps, then puts records 41 to 160
// in through updates that change a key and change it back, and takes two
// of the first records out and in again the same way: the table ends as it
// was, the index has grown by insertions.
void grown(const fs::path& table, const fs::path& target)
{
    const fs::path copy = table.parent_path() / "GROWN.DBF";
    fs::copy_file(table, copy, fs::copy_options::overwrite_existing);
    DbfHandler t(copy.string(), true, false);
    t.IndexTo(target.string(), "NOM", false, Awkward);
    t.OpenIndex(target.string());
    t.SetTagTo(target.stem().string());
    auto changeAndBack = [&](std::int32_t r) {
        t.GetRec(r);
        const std::string stored(t.FieldBytesN(1));
        t.FieldPut("NOM", "#" + stored);
        t.PutRec(r);
        t.FieldPut("NOM", stored);
        t.PutRec(r);
    };
    for (std::int32_t r = fuzz::NdxAwkwardRecords + 1; r <= 160; ++r)
        changeAndBack(r);
    changeAndBack(1);
    changeAndBack(10);
}

// The seed against the table as the target sees it: nothing wrong beyond
// the records a condition left out.
bool sound(const fs::path& table, const fs::path& index)
{
    DbfHandler t(table.string(), false, true);
    t.OpenIndex(index.string());
    bool ok = true;
    for (const std::string& fault : t.IndexSlot(1)->Tag().Verify(100000)) {
        if (fault.starts_with("record ") && fault.ends_with(" has no entry"))
            continue;
        std::fprintf(stderr, "seeds: %s: %s\n", index.filename().c_str(), fault.c_str());
        ok = false;
    }
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SEED-FOLDER\n", argv[0]);
        return 2;
    }
    const fs::path dir = argv[1];
    std::string work = (fs::temp_directory_path() / "korbal-ndxseeds-XXXXXX").string();
    if (!::mkdtemp(work.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    int status = 0;
    try {
        fs::create_directories(dir);
        const fs::path table = fs::path(work) / "FUZZ.DBF";
        fuzz::writeNdxTable(table.string());
        std::vector<fs::path> made;
        {
            DbfHandler t(table.string(), true, false);
            for (const Seed& s : seeds) {
                const fs::path target = dir / (std::string(s.name) + ".ndx");
                t.IndexTo(target.string(), s.expression, s.unique, s.condition);
                made.push_back(target);
            }
        }
        const fs::path grownIndex = dir / "nom_grown.ndx";
        grown(table, grownIndex);
        made.push_back(grownIndex);
        for (const fs::path& index : made)
            if (!sound(table, index))
                status = 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "seeds: %s\n", e.what());
        status = 1;
    }
    std::error_code ec;
    fs::remove_all(work, ec);
    return status;
}
