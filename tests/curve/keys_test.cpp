// Key arrays: insertion order, tangent modes of new keys, automatic tangents, removal.
#include "curve_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace curve;
using namespace curve_test;

namespace {

// The label is attached to both checks so that a failure in a table-driven test names its row. The
// 1e-12 tolerance absorbs rounding in the square roots and products behind some expected handles.
void expect_tangent(const Tangent &t, f64 dt, f64 dv, const char *what) {
    EXPECT_NEAR(t.delta_time, dt, 1e-12) << what;
    EXPECT_NEAR(t.delta_value, dv, 1e-12) << what;
}

}  // namespace

// With no neighbour there is no gap to measure, so both handles are flat and 3 long, the same
// length that caps automatic handles between distant keys.
TEST(Curve_Keys, lone_key_keeps_default_handles_and_evaluates_to_its_value) {
    Key_Array keys;
    Key *k = add_key_to_array(&keys, 4, 0.3, false);
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].get(), k);
    EXPECT_EQ(k->handle_type, Tangent_Handle_Type::Auto_Clamped);
    EXPECT_EQ(k->tangents[tangent_left].mode, Tangent_Mode::Bezier);
    EXPECT_EQ(k->tangents[tangent_right].mode, Tangent_Mode::Bezier);
    expect_tangent(k->tangents[tangent_left], -3, 0, "left");
    expect_tangent(k->tangents[tangent_right], 3, 0, "right");
    // A lone key spans a range of length zero, so wrapping or mirroring a time into that range
    // must not divide by it. The comparison is exact: 0.3 has to come back as stored, before, at
    // and far beyond the key.
    for (Key_Loop_Mode loop : {Key_Loop_Mode::None, Key_Loop_Mode::Loop, Key_Loop_Mode::Ping_Pong}) {
        for (f64 t : {-100.0, 0.0, 4.0, 7.5, 1e9}) EXPECT_EQ(evaluate(keys, t, loop, 0), 0.3) << t;
    }
}

// Keys go in at 5, 1 and 3 and must end up at indices 2, 0 and 1. Pointers are compared instead of
// positions because a caller may hold a Key pointer across later insertions: reordering may move
// the array's entries but not the keys themselves.
TEST(Curve_Keys, keys_are_kept_in_position_order_and_keep_their_addresses) {
    Key_Array keys;
    Key *a = add_key_to_array(&keys, 5, 0.5, false);
    Key *b = add_key_to_array(&keys, 1, 0.1, false);
    Key *c = add_key_to_array(&keys, 3, 0.3, false);
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].get(), b);
    EXPECT_EQ(keys[1].get(), c);
    EXPECT_EQ(keys[2].get(), a);
    EXPECT_EQ(a->value, 0.5);

    EXPECT_TRUE(remove_key_from_array(&keys, c));
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].get(), b);
    EXPECT_EQ(keys[1].get(), a);
    // Removal looks for the key's address, not for equal contents. A key that was never in the
    // array gives false and leaves the size as it was.
    Key stranger;
    EXPECT_FALSE(remove_key_from_array(&keys, &stranger));
    EXPECT_EQ(keys.size(), 2u);

    // Clearing empties the array but keeps its storage for reuse, while deleting also gives the
    // storage back, hence the two different capacity checks. A key is added in between so that the
    // deletion has something to drop.
    clear_keys_array(&keys);
    EXPECT_TRUE(keys.empty());
    EXPECT_GE(keys.capacity(), 2u);
    add_key_to_array(&keys, 0, 0, false);
    delete_keys_array(&keys);
    EXPECT_TRUE(keys.empty());
    EXPECT_EQ(keys.capacity(), 0u);
}

// The new key's left mode comes from the neighbour's right tangent and its right mode from the
// neighbour's left. At position 1 the neighbour is key 0 (left Linear, right Constant), so the new
// key gets left Constant and right Linear.
TEST(Curve_Keys, new_key_takes_exchanged_modes_of_the_last_key_at_or_before_it) {
    // Key 0 at 0: left Linear, right Constant. Key 1 at 2: left Smooth, right Bezier.
    auto two_keys = [] {
        Key_Array keys = make_keys({{0, 0}, {2, 0}});
        keys[0]->tangents[tangent_left].mode = Tangent_Mode::Linear;
        keys[0]->tangents[tangent_right].mode = Tangent_Mode::Constant;
        keys[1]->tangents[tangent_left].mode = Tangent_Mode::Smooth;
        keys[1]->tangents[tangent_right].mode = Tangent_Mode::Bezier;
        return keys;
    };
    // The last row repeats position 1 with the constant flag set. The left mode would be Constant
    // anyway, so it is the right mode, Constant instead of Linear, that shows the flag overriding
    // the inherited modes.
    struct Case {
        f64 position;
        bool constant;
        Tangent_Mode left, right;
    } cases[] = {
        {1, false, Tangent_Mode::Constant, Tangent_Mode::Linear},   // after key 0
        {0, false, Tangent_Mode::Constant, Tangent_Mode::Linear},   // at key 0
        {-1, false, Tangent_Mode::Constant, Tangent_Mode::Linear},  // before every key: the first
        {2, false, Tangent_Mode::Bezier, Tangent_Mode::Smooth},     // at key 1
        {9, false, Tangent_Mode::Bezier, Tangent_Mode::Smooth},
        {1, true, Tangent_Mode::Constant, Tangent_Mode::Constant},
    };
    for (const Case &c : cases) {
        // Each row starts from a fresh pair, since a key left over from an earlier row could
        // become the neighbour whose modes are taken.
        Key_Array keys = two_keys();
        Key *k = add_key_to_array(&keys, c.position, 0.5, c.constant);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->tangents[tangent_left].mode, c.left) << c.position << " constant " << c.constant;
        EXPECT_EQ(k->tangents[tangent_right].mode, c.right) << c.position << " constant " << c.constant;
    }

    Key_Array empty;
    Key *k = add_key_to_array(&empty, 1, 1, false);
    EXPECT_EQ(k->tangents[tangent_left].mode, Tangent_Mode::Bezier);
    EXPECT_EQ(k->tangents[tangent_right].mode, Tangent_Mode::Bezier);
}

// Expected handles for keys at either end and between two neighbours. An end key gets flat handles
// half as long as the gap to its only neighbour, whichever automatic type it has: a gap of 1 gives
// 0.5, and a gap of 10 would give 5 but is capped at 3.
TEST(Curve_Keys, automatic_tangents) {
    const f64 r = std::sqrt(0.5) * 0.5;  // 0.5 * sqrt(0.5)
    struct Case {
        const char *name;
        Key_Array keys;
        usize index;
        f64 ldt, ldv, rdt, rdv;
    };
    auto clamped = Tangent_Handle_Type::Auto_Clamped;
    auto vectored = Tangent_Handle_Type::Auto_Vectored;
    // For an inner key, half is half the distance between its neighbours, and each side is
    // weighted by the root of its own gap over half, at most 1. In the uneven rows the left gap is
    // 0.5, so the left handle is 0.5 * sqrt(0.5) long, about 0.354, and the right one 0.5. The cap
    // shortens only the time part: with gaps of 10 the time offset is 3, while the value offset
    // stays 0.5 for a step of 1.
    Case cases[] = {
        {"end keys 10 apart are capped at 3", make_keys({{0, 0, {}, {}, {}, clamped}, {10, 1, {}, {}, {}, clamped}}), 0, -3, 0, 3, 0},
        {"last key 10 after", make_keys({{0, 0, {}, {}, {}, clamped}, {10, 1, {}, {}, {}, clamped}}), 1, -3, 0, 3, 0},
        {"end keys 1 apart", make_keys({{0, 0, {}, {}, {}, vectored}, {1, 1, {}, {}, {}, vectored}}), 1, -0.5, 0, 0.5, 0},
        {"peak, clamped: flat", make_keys({{0, 0}, {1, 1, {}, {}, {}, clamped}, {2, 0}}), 1, -0.5, 0, 0.5, 0},
        {"peak, vectored: toward neighbours", make_keys({{0, 0}, {1, 1, {}, {}, {}, vectored}, {2, 0}}), 1, -0.5, -0.5, 0.5, -0.5},
        // Uneven gaps: half 1, wl sqrt(0.5), wr 1; slopes -1 and 2 average to 1.5.
        {"uneven, vectored", make_keys({{0, 0}, {0.5, 1, {}, {}, {}, vectored}, {2, 3}}), 1, -r, -r, 0.5, 1},
        {"uneven, clamped", make_keys({{0, 0}, {0.5, 1, {}, {}, {}, clamped}, {2, 3}}), 1, -r, -r * 1.5, 0.5, 0.75},
        {"long gaps capped at 3", make_keys({{0, 0}, {10, 1, {}, {}, {}, clamped}, {20, 2}}), 1, -3, -0.5, 3, 0.5},
        // A neighbour at the key's own position: the zero-length handle still gets a finite slope.
        {"next at the same position", make_keys({{0, 0}, {1, 1, {}, {}, {}, clamped}, {1, 2}}), 1, -0.25, -0.5, 0, 0},
        {"prev at the same position", make_keys({{1, 0}, {1, 1, {}, {}, {}, clamped}, {2, 2}}), 1, 0, 0, 0.25, 0.5},
    };
    // The reference is not const because the update rewrites the tangents inside the row's own
    // array.
    for (Case &c : cases) {
        update_auto_tangents(&c.keys);
        const Key &k = *c.keys[c.index];
        expect_tangent(k.tangents[tangent_left], c.ldt, c.ldv, c.name);
        expect_tangent(k.tangents[tangent_right], c.rdt, c.rdv, c.name);
    }
}

// The automatic key sits between a free and an aligned one, so the update has work to do while
// both neighbours must keep their handles. The handles of 7 are longer than the cap of 3, so an
// update that wrongly touched them would show. Modes stay put even on the automatic key.
TEST(Curve_Keys, automatic_tangents_leave_free_keys_and_modes_alone) {
    Key_Array keys = make_keys({{0, 0, Tangent_Mode::Linear, {Tangent_Mode::Bezier, -7, 1}, {Tangent_Mode::Bezier, 7, 1}},
                                {1, 1, Tangent_Mode::Smooth, {}, {}, Tangent_Handle_Type::Auto_Clamped},
                                {2, 0, Tangent_Mode::Constant, {Tangent_Mode::Bezier, -1, 2}, {}, Tangent_Handle_Type::Aligned}});
    update_auto_tangents(&keys);
    expect_tangent(keys[0]->tangents[tangent_left], -7, 1, "free left");
    expect_tangent(keys[0]->tangents[tangent_right], 7, 1, "free right");
    expect_tangent(keys[2]->tangents[tangent_left], -1, 2, "aligned left");
    EXPECT_EQ(keys[0]->tangents[tangent_right].mode, Tangent_Mode::Linear);
    EXPECT_EQ(keys[1]->tangents[tangent_left].mode, Tangent_Mode::Smooth);
    EXPECT_EQ(keys[2]->tangents[tangent_right].mode, Tangent_Mode::Constant);
}

// Refusal means a null result and an unchanged array. A non-finite position could not be ordered,
// and either kind of value would spread through the automatic tangents of the neighbours.
TEST(Curve_Keys, non_finite_keys_are_refused) {
    const f64 nan = std::numeric_limits<f64>::quiet_NaN();
    const f64 inf = std::numeric_limits<f64>::infinity();
    Key_Array keys;
    add_key_to_array(&keys, 0, 0, false);
    add_key_to_array(&keys, 1, 1, false);
    EXPECT_EQ(add_key_to_array(&keys, nan, 0.5, false), nullptr);
    EXPECT_EQ(add_key_to_array(&keys, 0.5, nan, false), nullptr);
    EXPECT_EQ(add_key_to_array(&keys, inf, 0.5, false), nullptr);
    EXPECT_EQ(add_key_to_array(&keys, 0.5, -inf, true), nullptr);
    ASSERT_EQ(keys.size(), 2u);
    // The two accepted keys are automatic, so their handles would show it if a refused key had
    // taken part in an update before being rejected.
    for (const auto &k : keys) {
        for (const Tangent &t : k->tangents) EXPECT_TRUE(std::isfinite(t.delta_time) && std::isfinite(t.delta_value));
    }
}

// NaN compares false with everything, so a plain less-than is not a valid ordering once such a
// position is present, and a standard sort given one has undefined behaviour. The order expected
// here puts every NaN after all numbers.
TEST(Curve_Keys, adding_to_an_array_read_with_nan_positions_does_not_break_the_order) {
    // Readers append whatever a file holds; a later insertion must still sort safely.
    const f64 nan = std::numeric_limits<f64>::quiet_NaN();
    Key_Array keys = make_keys({{3, 0}, {nan, 0}, {1, 0}, {nan, 0}, {2, 0}});
    // The 20 additions use positions 0 to 6 repeatedly, so duplicates occur. With the 5 starting
    // keys that makes 25, of which 23 have a real position and 2 are NaN.
    for (int i = 0; i < 20; i++) ASSERT_NE(add_key_to_array(&keys, f64(i % 7), 0.5, false), nullptr);
    ASSERT_EQ(keys.size(), 25u);
    usize finite = 0;
    while (finite < keys.size() && !std::isnan(keys[finite]->position)) finite++;
    EXPECT_EQ(finite, 23u);
    // Equal positions are allowed, so neighbours are compared with less-or-equal.
    for (usize i = 1; i < finite; i++) EXPECT_LE(keys[i - 1]->position, keys[i]->position);
    for (usize i = finite; i < keys.size(); i++) EXPECT_TRUE(std::isnan(keys[i]->position));
}
