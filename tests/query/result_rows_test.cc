#include "query/result_rows.h"

#include <gtest/gtest.h>

namespace korbal::query {
namespace {

// Values of every length (empty, one byte, lengths needing two or three
// length bytes) come back as they went in, across chunk boundaries and
// with rows larger than a chunk.
TEST(ResultRows, RowsComeBackAsPackedAcrossChunks)
{
    ResultRows rows;
    rows.SetColumns({"A", "b", "C"});
    EXPECT_EQ(rows.ColumnIndex("B"), 1);
    EXPECT_EQ(rows.ColumnIndex("D"), -1);
    auto valuesOf = [](std::size_t r) {
        return std::vector<std::string>{std::string(r % 300, char('a' + r % 26)), "",
                                        r % 1000 == 7 ? std::string(3 << 20, 'z') : std::to_string(r)};
    };
    const std::size_t count = 20000;
    for (std::size_t from = 0; from < count; from += 5000) {
        std::string packed;
        std::vector<std::uint32_t> lengths;
        for (std::size_t r = from; r < from + 5000; ++r) {
            const std::string one = ResultRows::Pack(valuesOf(r));
            packed += one;
            lengths.push_back(std::uint32_t(one.size()));
        }
        rows.Append(packed, lengths);
    }
    ASSERT_EQ(rows.Count(), count);
    std::vector<std::string> values;
    for (std::size_t r : {std::size_t(0), std::size_t(1), std::size_t(7), std::size_t(128), std::size_t(4999),
                          std::size_t(5000), std::size_t(10007), count - 1}) {
        SCOPED_TRACE(r);
        rows.Row(r, values);
        EXPECT_EQ(values, valuesOf(r));
        EXPECT_EQ(rows.Value(r, 2), valuesOf(r)[2]);
    }
}

} // namespace
} // namespace korbal::query
