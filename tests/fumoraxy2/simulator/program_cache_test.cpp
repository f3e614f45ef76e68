/*
 * Round-trips a stored program binary through the entry encoder and decoder, then checks the key
 * and file path it is kept under. The tests share one key, driver text and small binary, so a
 * refusal can come only from what a case changes. Damaged copies of a good entry must each give
 * their own error and no output bytes. The key tests change one input at a time against a base
 * key.
 */
#include "fumoraxy2/simulator/program_cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = fumoraxy_simulator;
using E = fs::Program_Cache_Entry_Error;
using core::u8;
using core::u32;
using core::u64;
using core::usize;

constexpr u64 key = 0x0123456789abcdefull;
constexpr std::string_view driver = "Mesa\nllvmpipe (LLVM 15.0.6, 256 bits)\n4.5 (Core Profile) Mesa 22.3.6";
const std::vector<u8> binary = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

TEST(ProgramCacheEntry, AnEntryReadsBackAsWritten) {
    const std::vector<u8> entry = fs::encode_program_cache_entry(key, driver, 0x875F, binary);
    u32 format = 0;
    std::span<const u8> out;
    ASSERT_EQ(fs::decode_program_cache_entry(entry, key, driver, &format, &out), E::None);
    EXPECT_EQ(format, 0x875Fu);
    EXPECT_EQ(std::vector<u8>(out.begin(), out.end()), binary);
    // The header is 44 bytes, then the driver text, then the binary.
    EXPECT_EQ(entry.size(), 44 + driver.size() + binary.size());
}

// Every damaged or foreign entry is refused with the reason; none is taken for a binary.
TEST(ProgramCacheEntry, DamagedOrForeignEntriesAreRefused) {
    const std::vector<u8> good = fs::encode_program_cache_entry(key, driver, 0x875F, binary);
    // The binary is the last part of an entry, so its offset is the total size less its own: 44
    // header bytes and 68 of driver text put it at 112 of 124.
    const usize binary_at = good.size() - binary.size();
    struct Case {
        const char *name;
        // Edits a fresh copy of the good entry in place. The two foreign-entry cases leave the
        // bytes alone and change what the reader expects instead.
        std::function<void(std::vector<u8> *)> damage;
        u64 expected_key;
        std::string_view expected_driver;
        E error;
    };
    // The offsets follow the layout. Cutting to 30 bytes ends inside the 44-byte header, while 50
    // keeps the header and 6 bytes of driver text. The four bytes at 40 hold the driver size; all
    // ones there claim far more text than exists, which must count as truncation and not wrap in a
    // sum.
    const Case cases[] = {
        {"empty file", [](std::vector<u8> *b) { b->clear(); }, key, driver, E::Truncated},
        {"header cut short", [](std::vector<u8> *b) { b->resize(30); }, key, driver, E::Truncated},
        {"driver text cut short", [](std::vector<u8> *b) { b->resize(50); }, key, driver, E::Truncated},
        {"other magic", [](std::vector<u8> *b) { (*b)[0] = 'X'; }, key, driver, E::Bad_Magic},
        {"other version", [](std::vector<u8> *b) { (*b)[8] = 2; }, key, driver, E::Bad_Version},
        {"another program's entry", [](std::vector<u8> *) {}, key + 1, driver, E::Key_Mismatch},
        {"another driver's entry", [](std::vector<u8> *) {}, key, "Mesa\nllvmpipe\n4.6", E::Driver_Mismatch},
        {"binary cut short", [](std::vector<u8> *b) { b->pop_back(); }, key, driver, E::Size_Mismatch},
        {"bytes appended", [](std::vector<u8> *b) { b->push_back(0); }, key, driver, E::Size_Mismatch},
        {"huge driver size", [](std::vector<u8> *b) { std::memset(b->data() + 40, 0xFF, 4); }, key, driver,
         E::Truncated},
        {"binary altered", [binary_at](std::vector<u8> *b) { (*b)[binary_at + 3] ^= 0x40; }, key, driver,
         E::Checksum_Mismatch},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<u8> bytes = good;
        c.damage(&bytes);
        u32 format = 0;
        std::span<const u8> out;
        EXPECT_EQ(fs::decode_program_cache_entry(bytes, c.expected_key, c.expected_driver, &format, &out), c.error);
        // A refused entry must leave the span empty, so a caller can't pick up part of a damaged
        // binary.
        EXPECT_TRUE(out.empty());
    }
}

// The key changes with every input it is made of.
TEST(ProgramCacheEntry, KeysDifferByDriverRowAndText) {
    fs::Program_Cache a;
    a.driver = driver;
    fs::Program_Cache b = a;
    b.driver += "!";
    const std::string_view one[] = {"void main() {}"};
    const std::string_view other[] = {"void main() { }"};
    // Joined, these pieces equal the text in `one`; the key must still differ, so where the source
    // is split counts too.
    const std::string_view split[] = {"void main()", " {}"};
    const u64 base = fs::program_cache_key(a, fs::Program_Type::Copy, one);
    EXPECT_EQ(base, fs::program_cache_key(a, fs::Program_Type::Copy, one));
    EXPECT_NE(base, fs::program_cache_key(b, fs::Program_Type::Copy, one));
    EXPECT_NE(base, fs::program_cache_key(a, fs::Program_Type::Swap, one));
    EXPECT_NE(base, fs::program_cache_key(a, fs::Program_Type::Copy, other));
    EXPECT_NE(base, fs::program_cache_key(a, fs::Program_Type::Copy, split));
    a.directory = "mem://cache/";
    // The key is padded to 16 hex digits, and the directory brings its own closing slash.
    EXPECT_EQ(fs::program_cache_path(a, 0xabcull), "mem://cache/0000000000000abc.bin");
}

}  // namespace
