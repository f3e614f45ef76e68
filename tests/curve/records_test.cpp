// Raw key records and the older positions-and-values form.
#include "curve_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace curve;
using namespace curve_test;

namespace {

// Packs the values as consecutive 8-byte floats in the machine's own byte order, the form in which
// the older loader takes its positions and values.
std::vector<u8> f64_bytes(std::initializer_list<f64> values) {
    std::vector<u8> out(values.size() * 8);
    usize i = 0;
    for (f64 v : values) std::memcpy(out.data() + 8 * i++, &v, 8);
    return out;
}

// Copying the bytes avoids reading a float through a byte pointer, whatever the alignment. There
// is no range check, so the caller must have verified the size first.
f64 f64_at(const std::vector<u8> &b, usize offset) {
    f64 v;
    std::memcpy(&v, b.data() + offset, 8);
    return v;
}

u32 u32_at(const std::vector<u8> &b, usize offset) {
    u32 v;
    std::memcpy(&v, b.data() + offset, 4);
    return v;
}

// Compares without tolerance, because a round trip has to reproduce the exact numbers. A NaN field
// would therefore never match, even against itself.
void expect_same_keys(const Key_Array &a, const Key_Array &b) {
    ASSERT_EQ(a.size(), b.size());
    for (usize i = 0; i < a.size(); i++) {
        EXPECT_EQ(a[i]->position, b[i]->position) << i;
        EXPECT_EQ(a[i]->value, b[i]->value) << i;
        EXPECT_EQ(a[i]->handle_type, b[i]->handle_type) << i;
        for (usize s = 0; s < 2; s++) {
            EXPECT_EQ(a[i]->tangents[s].mode, b[i]->tangents[s].mode) << i;
            EXPECT_EQ(a[i]->tangents[s].delta_time, b[i]->tangents[s].delta_time) << i;
            EXPECT_EQ(a[i]->tangents[s].delta_value, b[i]->tangents[s].delta_value) << i;
        }
    }
}

}  // namespace

// Every number in this key is different, so two swapped fields cannot pass unnoticed. A record is
// 72 bytes: left tangent at 0, right tangent at 24, handle type at 48, value at 56 and position
// last, at 64.
TEST(Curve_Records, record_layout) {
    Key_Array keys = make_keys({{0.75, -2.5, Tangent_Mode::Smooth, {Tangent_Mode::Bezier, -0.125, 3}, {Tangent_Mode::Bezier, 0.5, -1},
                                 Tangent_Handle_Type::Auto_Vectored}});
    // Building the key gave both tangents the mode Smooth, overriding the Bezier in the tangent
    // arguments. Changing one side makes the two mode fields distinguishable: 1 for Smooth on the
    // left, 3 for Constant on the right.
    keys[0]->tangents[tangent_right].mode = Tangent_Mode::Constant;
    const std::vector<u8> b = serialize_keys_to_slice(keys);
    ASSERT_EQ(b.size(), 72u);
    EXPECT_EQ(u32_at(b, 0), 1u);
    // The four bytes after each 32-bit enumeration must be zero. The hash runs over these raw
    // records, so stray padding would make equal curves hash differently.
    EXPECT_EQ(u32_at(b, 4), 0u);
    EXPECT_EQ(f64_at(b, 8), -0.125);
    EXPECT_EQ(f64_at(b, 16), 3);
    EXPECT_EQ(u32_at(b, 24), 3u);
    EXPECT_EQ(u32_at(b, 28), 0u);
    EXPECT_EQ(f64_at(b, 32), 0.5);
    EXPECT_EQ(f64_at(b, 40), -1);
    EXPECT_EQ(u32_at(b, 48), 3u);
    EXPECT_EQ(u32_at(b, 52), 0u);
    EXPECT_EQ(f64_at(b, 56), -2.5);
    EXPECT_EQ(f64_at(b, 64), 0.75);
}

// The second source is deliberately out of position order: loading must keep the stored order and
// not sort. Serialising the result again and comparing bytes also covers the padding.
TEST(Curve_Records, round_trip_keeps_every_field_and_the_order) {
    Key_Array keys;
    apply_preset(&keys, Curve_Preset::Ramp_up_down);
    Key_Array unordered = make_keys({{0.9, 0.1, Tangent_Mode::Linear}, {0.2, 0.8}, {0.5, 0.5, Tangent_Mode::Smooth}});
    for (Key_Array *source : {&keys, &unordered}) {
        const std::vector<u8> bytes = serialize_keys_to_slice(*source);
        Key_Array back;
        add_key_to_array(&back, 3, 3, false);  // replaced
        EXPECT_EQ(serialize_slice_to_keys(bytes, &back), source->size());
        expect_same_keys(back, *source);
        EXPECT_EQ(serialize_keys_to_slice(back), bytes);
    }
}

// The number of keys is the length divided by 72, rounded down, so 100 bytes give one key and the
// 28 left over are ignored. The key added beforehand must vanish even when no whole record is
// present.
TEST(Curve_Records, short_and_corrupt_records) {
    Key_Array keys = make_keys({{0, 0}, {1, 1}});
    std::vector<u8> bytes = serialize_keys_to_slice(keys);

    struct Case {
        usize length;
        usize keys;
    } cases[] = {{0, 0}, {71, 0}, {72, 1}, {100, 1}, {143, 1}, {144, 2}};
    for (const Case &c : cases) {
        Key_Array back;
        add_key_to_array(&back, 3, 3, false);
        EXPECT_EQ(serialize_slice_to_keys(std::span(bytes.data(), c.length), &back), c.keys) << c.length;
        EXPECT_EQ(back.size(), c.keys) << c.length;
    }

    // Enumeration values no enumerator has: a mode reads as Constant (the same evaluation),
    // a handle type as Free (left alone like any non-automatic key).
    const u32 bad = 0xdeadbeef;
    // Offset 24 is the first key's right mode, 48 its handle type, and 72 the left mode of the
    // second key, whose record starts there.
    std::memcpy(bytes.data() + 24, &bad, 4);
    std::memcpy(bytes.data() + 48, &bad, 4);
    std::memcpy(bytes.data() + 72, &bad, 4);
    Key_Array back;
    ASSERT_EQ(serialize_slice_to_keys(bytes, &back), 2u);
    EXPECT_EQ(back[0]->tangents[tangent_right].mode, Tangent_Mode::Constant);
    EXPECT_EQ(back[0]->handle_type, Tangent_Handle_Type::Free);
    EXPECT_EQ(back[1]->tangents[tangent_left].mode, Tangent_Mode::Constant);
    // The segment from 0 to 1 now holds the first key's value, so its middle gives 0 where an
    // interpolated one would give 0.5.
    EXPECT_EQ(evaluate(back, 0.5, Key_Loop_Mode::None, 0), 0.0);
}

// The interpolation number has its own meaning and is not a Tangent_Mode value: 2 stands for
// Smooth here, while a raw record stores Smooth as 1. It has to be mapped, not cast.
TEST(Curve_Records, older_form) {
    struct Case {
        const char *name;
        std::vector<u8> positions, values;
        i64 interpolation;
        usize keys;
        Tangent_Mode mode;
    };
    // The key count is the smaller number of whole floats in the two lists, so 11 bytes of
    // positions yield one key. The i64 minimum is a telling input: cut to 32 bits it would become
    // 0 and be taken for constant.
    const Case cases[] = {
        {"more positions than values", f64_bytes({0, 0.5, 1}), f64_bytes({0.2, 0.4}), 1, 2, Tangent_Mode::Linear},
        {"constant", f64_bytes({0, 1}), f64_bytes({0, 1}), 0, 2, Tangent_Mode::Constant},
        {"cosine is smooth", f64_bytes({0, 1}), f64_bytes({0, 1}), 2, 2, Tangent_Mode::Smooth},
        {"cubic keeps the default", f64_bytes({0, 1}), f64_bytes({0, 1}), 3, 2, Tangent_Mode::Bezier},
        {"negative keeps the default", f64_bytes({0, 1}), f64_bytes({0, 1}), -1, 2, Tangent_Mode::Bezier},
        {"far out of range", f64_bytes({0, 1}), f64_bytes({0, 1}), std::numeric_limits<i64>::min(), 2, Tangent_Mode::Bezier},
        {"missing values", f64_bytes({0, 1}), {}, 1, 0, Tangent_Mode::Bezier},
        {"partial f64 ignored", {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3}, f64_bytes({0.5, 0.6}), 1, 1, Tangent_Mode::Linear},
    };
    for (const Case &c : cases) {
        Key_Array keys;
        apply_preset(&keys, Curve_Preset::All_on);  // replaced
        EXPECT_EQ(load_old_keys(c.positions, c.values, c.interpolation, &keys), c.keys) << c.name;
        ASSERT_EQ(keys.size(), c.keys) << c.name;
        for (const auto &k : keys) {
            EXPECT_EQ(k->tangents[tangent_left].mode, c.mode) << c.name;
            EXPECT_EQ(k->tangents[tangent_right].mode, c.mode) << c.name;
            EXPECT_EQ(k->handle_type, Tangent_Handle_Type::Auto_Clamped) << c.name;
        }
    }
}

TEST(Curve_Records, older_form_sorts_and_skips_non_finite_pairs) {
    const f64 nan = std::numeric_limits<f64>::quiet_NaN();
    Key_Array keys;
    // Of the pairs (1, 1), (0, 0), (NaN, 0.3) and (0.5, NaN) only the first two are usable. A pair
    // is dropped as a whole if either half is NaN, and the rest come out sorted by position.
    EXPECT_EQ(load_old_keys(f64_bytes({1, 0, nan, 0.5}), f64_bytes({1, 0, 0.3, nan}), 1, &keys), 2u);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0]->position, 0);
    EXPECT_EQ(keys[1]->position, 1);
    EXPECT_NEAR(evaluate(keys, 0.25, Key_Loop_Mode::None, 0), 0.25, 1e-12);
}
