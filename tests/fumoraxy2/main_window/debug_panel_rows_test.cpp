// The debug panel's figures: byte counts, statistics keys and operation depth.
#include "fumoraxy2/main_window/main_window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace {

using core::f32;
using core::i32;
using core::i64;
using core::u32;
using core::u64;
using core::usize;

}  // namespace

TEST(Debug_Panel, BytesAreTruncatedToHundredthsOfTheLargestUnit) {
    // Figures are cut, not rounded: 2047 / 1024 = 1.999 gives 1.99. TiB is the last unit, so 2^50
    // stays 1024.00 TiB. The all-ones count would read 16777216.00 if it were rounded to a double
    // first.
    const std::pair<u64, const char *> cases[] = {
        {0, "0.00 B"},           {512, "512.00 B"},       {1023, "1023.00 B"},
        {1024, "1.00 KiB"},      {2047, "1.99 KiB"},      {1048575, "1023.99 KiB"},
        {u64(1) << 30, "1.00 GiB"}, {u64(1) << 50, "1024.00 TiB"}, {~u64(0), "16777215.99 TiB"},
    };
    for (auto [bytes, text] : cases) EXPECT_EQ(main::format_bytes(bytes), text) << bytes;
}

TEST(Debug_Panel, StatisticsKeysDecodeInOrder) {
    // Keys as the statistics pass stores them: larger keys are larger values.
    const auto bits = [](u32 b) {
        f32 v;
        std::memcpy(&v, &b, 4);
        return v;
    };
    // With false, a positive value's key is its bits with the sign flipped: 1.5f is 0x3FC00000,
    // stored as 0xBFC00000.
    EXPECT_EQ(main::decode_max_key(i32(0xBFC00000u), false), 1.5f);
    // With true the key is a minimum's: 0x3FC00000 ^ 0x7FFFFFFF = 0x403FFFFF.
    EXPECT_EQ(main::decode_max_key(i32(0x403FFFFF), true), 1.5f);
    EXPECT_EQ(main::decode_max_key(i32(0x80000000u), false), bits(0));
    // A negative maximum also has its low 31 bits inverted: 2.0f's 0x40000000 becomes 0x3FFFFFFF.
    EXPECT_EQ(main::decode_max_key(i32(0x3FFFFFFF), false), -2.0f);
    EXPECT_EQ(main::decode_max_key(i32(0xC0000000u), false), 2.0f);
    f32 previous = -std::numeric_limits<f32>::infinity();
    // The keys ascend as unsigned words, although the last three are negative as i32. They run
    // from the lowest finite float through -2 and -1, across zero, to 2.
    for (const i32 key : {i32(0x00800000), i32(0x3FFFFFFF), i32(0x407FFFFF), i32(0x7F7FFFFF), i32(0x80000001u),
                          i32(0xBF800000u), i32(0xC0000000u)}) {
        const f32 v = main::decode_max_key(key, false);
        EXPECT_GT(v, previous) << std::hex << key;
        previous = v;
    }
}

TEST(Debug_Panel, OperationDepthFollowsPrimitivesAndBlends) {
    struct Case {
        std::vector<i32> types;
        // In these cases codes 0, 1, 2 and 5 push a level, 200 and 205 take one off, and 150 and
        // 301 leave the depth alone. The maximum is the peak so far, so it never falls.
        std::vector<std::pair<i64, i64>> depths;  // (depth, max) after each
    } cases[] = {
        {{5, 150, 205}, {{1, 1}, {1, 1}, {0, 1}}},
        {{0, 1, 200, 2, 200, 301}, {{1, 1}, {2, 2}, {1, 2}, {2, 2}, {1, 2}, {1, 2}}},
        {{}, {}},
    };
    for (const Case &c : cases) {
        const std::vector<main::Debug_Op_Row> rows = main::debug_op_rows(c.types);
        // Stops the test before a surplus row could index past the expected depths.
        ASSERT_EQ(rows.size(), c.depths.size());
        for (usize k = 0; k < rows.size(); k++) {
            EXPECT_EQ(rows[k].depth, c.depths[k].first) << k;
            EXPECT_EQ(rows[k].max_depth, c.depths[k].second) << k;
            EXPECT_FALSE(rows[k].value.empty());
        }
    }
    EXPECT_EQ(main::debug_op_rows(std::vector<i32>{301})[0].value, "301");
}
