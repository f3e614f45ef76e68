#include "core/hash.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using core::usize;

// FNV-1a as its definition reads: one byte at a time.
core::u32 fnv1a_32_bytewise(std::span<const core::u8> bytes, core::u32 hash = core::FNV32_OFFSET_BASIS) {
    for (core::u8 b : bytes) hash = (hash ^ b) * core::FNV32_PRIME;
    return hash;
}

TEST(Hash, Fnv1a32WordLoopGivesTheBytewiseValue) {
    // Published values first.
    const std::string_view foobar = "foobar";
    EXPECT_EQ(core::fnv1a_32({reinterpret_cast<const core::u8 *>(foobar.data()), foobar.size()}), 0xBF9CF968u);
    static_assert(core::fnv1a_32({}) == core::FNV32_OFFSET_BASIS);
    // Every length around the word size and every start within a word, on bytes that differ.
    std::vector<core::u8> bytes(300);
    for (usize i = 0; i < bytes.size(); i++) bytes[i] = core::u8(i * 151 + 7 + (i >> 3));
    for (usize start = 0; start < 8; start++) {
        for (usize length = 0; length + start <= 40; length++) {
            const std::span<const core::u8> run(bytes.data() + start, length);
            ASSERT_EQ(core::fnv1a_32(run), fnv1a_32_bytewise(run)) << start << " " << length;
        }
    }
    EXPECT_EQ(core::fnv1a_32(bytes), fnv1a_32_bytewise(bytes));
    // A running hash continues the same way.
    const std::span<const core::u8> all(bytes);
    EXPECT_EQ(core::fnv1a_32(all.subspan(13), core::fnv1a_32(all.first(13))), fnv1a_32_bytewise(all));
}

}  // namespace
