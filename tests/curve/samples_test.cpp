// Sampled tables and their hash.
#include "curve_test_util.h"

#include <gtest/gtest.h>

#include <array>

using namespace curve;
using namespace curve_test;

namespace {

using Table = std::array<f32, curve_sample_count>;

}  // namespace

// The literal hashes pin the record layout, the field values and the constants of the algorithm
// together. A change to the default handles of a lone key or to a preset alters them too, and
// stored hashes would then no longer match.
TEST(Curve_Samples, hash_is_fnv1a_over_the_raw_records) {
    Key_Array keys;
    EXPECT_EQ(hash_keys(keys), 0xcbf29ce484222325ull);  // the offset basis
    add_key_to_array(&keys, 0.25, 0.7, false);
    EXPECT_EQ(hash_keys(keys), 0xb6b7957bd4f5d951ull);
    apply_preset(&keys, Curve_Preset::Ramp_up);
    EXPECT_EQ(hash_keys(keys), 0xe88dc81863fc75d4ull);
}

TEST(Curve_Samples, tables_of_empty_single_and_ramp_curves) {
    Table values;
    values.fill(-1);
    // The hash of an empty array is the offset basis, not 0, so a hash starting at 0 makes the
    // first refresh sample even an empty curve. The fill with -1 shows that every entry is
    // written.
    u64 hash = 0;
    Key_Array keys;
    EXPECT_TRUE(refresh_samples(keys, &hash, values));
    EXPECT_EQ(hash, hash_keys(keys));
    for (f32 v : values) EXPECT_EQ(v, 0.0f);

    add_key_to_array(&keys, 0.4, 0.7, false);
    EXPECT_TRUE(refresh_samples(keys, &hash, values));
    for (f32 v : values) EXPECT_EQ(v, 0.7f);

    apply_preset(&keys, Curve_Preset::Ramp_up);
    EXPECT_TRUE(refresh_samples(keys, &hash, values));
    // Entry j is sampled at time j / 255, so the last entry lands exactly on 1.
    for (usize j = 0; j < curve_sample_count; j++) EXPECT_EQ(values[j], f32(f64(j) / 255)) << j;

    // Constant steps: a sample exactly on an inner key still belongs to the segment before it.
    keys = make_keys({{0, 0.1, Tangent_Mode::Constant}, {51.0 / 255, 0.5, Tangent_Mode::Constant}, {0.5, 0.9}});
    // Sample 51 falls exactly on the key at 51/255 and still holds 0.1; sample 52 is the first to
    // hold 0.5. The key at 0.5 lies between samples 127 (about 0.498) and 128 (about 0.502), and
    // later samples keep its value.
    EXPECT_TRUE(refresh_samples(keys, &hash, values));
    EXPECT_EQ(values[0], 0.1f);
    EXPECT_EQ(values[51], 0.1f);
    EXPECT_EQ(values[52], 0.5f);
    EXPECT_EQ(values[127], 0.5f);
    EXPECT_EQ(values[128], 0.9f);
    EXPECT_EQ(values[255], 0.9f);
}

TEST(Curve_Samples, only_changed_keys_are_resampled) {
    Table values{};
    u64 hash = 0;
    Key_Array keys;
    apply_preset(&keys, Curve_Preset::Ramp_up_down_smooth);
    ASSERT_TRUE(refresh_samples(keys, &hash, values));
    const Table first = values;
    values.fill(42);  // would be overwritten by a resample
    EXPECT_FALSE(refresh_samples(keys, &hash, values));
    EXPECT_EQ(values[10], 42.0f);

    // Any field of any key counts, the tangent modes included.
    void (*const changes[])(Key &) = {
        [](Key &k) { k.tangents[tangent_right].mode = Tangent_Mode::Linear; },
        [](Key &k) { k.tangents[tangent_left].delta_value += 1e-12; },
        [](Key &k) { k.handle_type = Tangent_Handle_Type::Aligned; },
        [](Key &k) { k.value += 0.125; },
        [](Key &k) { k.position += 1e-9; },
    };
    // The preset is applied again for each change so that changes do not add up. The first refresh
    // must report nothing to do, which proves that h matches the restored keys and that the later
    // true comes from the change alone. Tiny changes count because the hash sees bits, not a
    // tolerance.
    for (auto change : changes) {
        apply_preset(&keys, Curve_Preset::Ramp_up_down_smooth);
        values = first;
        u64 h = hash;
        EXPECT_FALSE(refresh_samples(keys, &h, values));
        change(*keys[1]);
        EXPECT_TRUE(refresh_samples(keys, &h, values));
        EXPECT_NE(h, hash);
    }
}
