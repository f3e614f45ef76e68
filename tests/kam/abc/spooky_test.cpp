// SpookyHash V2 against digests of an independent implementation (data/spooky_table.txt, made by
// data/make_spooky_table.js), over every length class of the short and the long path.
#include "kam/abc/alembic.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace alembic;

std::string hex(const Digest &d) {
    static const char *digits = "0123456789abcdef";
    std::string s;
    for (u8 b : d) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

TEST(Spooky_Hash, MatchesTheReferenceTable) {
    std::ifstream table(ALEMBIC_TEST_DATA "/spooky_table.txt");
    ASSERT_TRUE(table.good());
    usize length = 0;
    std::string expected;
    int rows = 0;
    while (table >> length >> expected) {
        std::vector<u8> message(length);
        for (usize i = 0; i < length; i++) message[i] = u8(i * 37 + 11);
        EXPECT_EQ(hex(spooky_hash128(message)), expected) << "length " << length;
        // Unaligned input gives the same digest.
        std::vector<u8> shifted(length + 3);
        std::copy(message.begin(), message.end(), shifted.begin() + 3);
        EXPECT_EQ(hex(spooky_hash128(std::span<const u8>(shifted).subspan(3))), expected) << "length " << length;
        rows++;
    }
    EXPECT_GT(rows, 0);
}

}  // namespace
