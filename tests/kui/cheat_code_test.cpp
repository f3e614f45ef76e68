#include "kui/kui.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kui::Key;

// Each case types a list of keys and expects the calls of sequences "x" (A B A) and
// "y" (B A), registered in that order, so one press that completes both calls x first.
TEST(CheatCode, Matching) {
    const struct {
        const char *name;
        std::vector<Key> typed;
        std::string calls;
    } cases[] = {
        {"once", {Key::A, Key::B, Key::A}, "xy"},
        {"overlapping run fires again after two keys", {Key::A, Key::B, Key::A, Key::B, Key::A}, "xyxy"},
        {"a modifier in between breaks the run", {Key::A, Key::Left_Shift, Key::B, Key::A}, "y"},
        {"a repeated key counts as a press", {Key::B, Key::A, Key::A, Key::B, Key::A}, "yxy"},
        {"nothing", {Key::C, Key::B, Key::C}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        kui::Io io;
        std::string calls;
        const Key aba[] = {Key::A, Key::B, Key::A};
        const Key ba[] = {Key::B, Key::A};
        kui::register_cheat_code(io, aba, [&] { calls += 'x'; });
        kui::register_cheat_code(io, ba, [&] { calls += 'y'; });
        for (Key k : c.typed) kui::cheat_code_key_pressed(io, k);
        EXPECT_EQ(calls, c.calls);
        kui::fini_cheat_code(io);
    }
}

TEST(CheatCode, BufferAndLimits) {
    kui::Io io;
    int full = 0, too_long = 0, empty = 0;
    std::vector<Key> thirty_two(32, Key::F1), thirty_three(33, Key::F1);
    kui::register_cheat_code(io, thirty_two, [&] { ++full; });
    kui::register_cheat_code(io, thirty_three, [&] { ++too_long; });
    kui::register_cheat_code(io, {}, [&] { ++empty; });
    for (int i = 0; i < 40; ++i) kui::cheat_code_key_pressed(io, Key::F1);
    EXPECT_EQ(io.cheat_code.key_buffer.size(), 32u);
    EXPECT_EQ(full, 40 - 31);  // from the 32nd press on
    EXPECT_EQ(too_long, 0);    // longer than the buffer: never compared past its start
    EXPECT_EQ(empty, 40);      // an empty sequence matches every press
    kui::fini_cheat_code(io);
    EXPECT_TRUE(io.cheat_code.sequences.empty());
}

TEST(CheatCode, RegisteredDuringAPassIsExaminedInIt) {
    kui::Io io;
    int inner = 0;
    const Key z[] = {Key::Z};
    kui::register_cheat_code(io, z, [&] {
        if (io.cheat_code.sequences.size() == 1) kui::register_cheat_code(io, z, [&] { ++inner; });
    });
    kui::cheat_code_key_pressed(io, Key::Z);
    EXPECT_EQ(inner, 1);
}

}  // namespace
