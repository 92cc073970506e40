// Damaged index files that once broke the engine, kept as they were found
// (fuzz/regressions/ndx) and opened against the table they were found with.

#include "test_support.h"
#include "storage/dbf_handler.h"
#include "storage/index_file.h"

#include "../../fuzz/ndx_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace korbal {
namespace {

using test::TempDir;

std::string regression(const std::string& name)
{
    return std::string(KORBAL_SOURCE_DIR) + "/fuzz/regressions/ndx/" + name;
}

class IndexRegression : public ::testing::Test {
protected:
    void SetUp() override { fuzz::writeNdxTable(table); }

    // Opens the finding as the table's controlling index.
    std::unique_ptr<DbfHandler> open(const std::string& name)
    {
        std::filesystem::copy_file(regression(name), index);
        auto t = std::make_unique<DbfHandler>(table, true, false);
        t->OpenIndex(index);
        t->SetTagTo("FUZZ");
        return t;
    }

    std::vector<std::int32_t> walk(DbfHandler& t, bool forward)
    {
        std::vector<std::int32_t> records;
        for (t.GetRec(forward ? recno::Top : recno::Bottom); !t.File_EOF() && !t.File_TOF();
             t.GetRec(forward ? recno::Next : recno::Previous))
            records.push_back(t.RecNumber());
        if (!forward)
            std::reverse(records.begin(), records.end());
        return records;
    }

    TempDir dir;
    std::string table = dir.file("FUZZ.DBF");
    std::string index = dir.file("FUZZ.NDX");
};

TEST_F(IndexRegression, ARangeEndingPastAnEmptyLastLeafWalksTheSameBothWays)
{
    // The tree's last leaf is empty: the walk of a range from its high end
    // found nothing, while the walk from its low end found the keys.
    auto t = open("ndx-range-walk.bin");
    for (int variant = 0; variant < 8; ++variant) {
        SCOPED_TRACE(variant);
        KeyRange range;
        range.low = t->IndexMaster()->toSearchKey("DU");
        range.high = t->IndexMaster()->toSearchKey("MARTIN");
        range.partial = (variant & 1) != 0;
        range.lowInclusive = (variant & 2) == 0;
        range.highInclusive = (variant & 4) == 0;
        t->SetTagTo("FUZZ", false, &range);
        const auto forward = walk(*t, true);
        if (variant == 0) {
            EXPECT_FALSE(forward.empty());
        }
        EXPECT_EQ(walk(*t, false), forward);
    }
}

TEST_F(IndexRegression, WritesRefuseATreeWithLeavesAtTwoDepths)
{
    // An empty leaf hung at another depth than the others: the check names
    // it, and a write that would fill it is refused with the file unchanged.
    for (const char* name : {"ndx-writes-break-depth.bin", "ndx-range-walk-2.bin"}) {
        SCOPED_TRACE(name);
        std::filesystem::remove(index);
        auto t = open(name);
        auto misplaced = [](const std::vector<std::string>& faults) {
            return std::count_if(faults.begin(), faults.end(), [](const std::string& f) {
                return f.ends_with(" is not at the depth of the other leaves");
            });
        };
        const auto before = misplaced(t->IndexMaster()->Verify());
        EXPECT_GT(before, 0);
        bool refused = false;
        for (std::int32_t r = 1; r <= 20 && !refused; ++r) {
            t->GetRec(r);
            t->StringPut("NOM", "ZZZZZZZZZZZZZZZ");
            t->StringPut("NOABO", "999999999");
            t->StringPut("NE", "99991231");
            refused = test::errorOf([&] { t->PutRec(r); }).find("corrupted") != std::string::npos;
        }
        EXPECT_TRUE(refused) << "a write filled the misplaced leaf";
        t.reset();
        std::unique_ptr<DbfHandler> again = std::make_unique<DbfHandler>(table, false, true);
        again->OpenIndex(index);
        EXPECT_EQ(misplaced(again->IndexSlot(1)->Tag().Verify()), before) << "the writes made the damage worse";
    }
}

} // namespace
} // namespace korbal
