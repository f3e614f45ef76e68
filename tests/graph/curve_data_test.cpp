// Named curves of nodes: presets at creation, the sampled table and its hash, and the node
// metadata forms (current raw records and the older positions-and-values form).
#include "test_types.h"

#include <gmock/gmock.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace graph_test {

// The curves are held in node.curve_datas, so the struct itself adds only the field behind its one
// parameter.
struct Node_Curves {
    Node node;
    f64 gain;
};

}  // namespace graph_test

// Used at global scope with the qualified type name, which is why graph_test is closed before it
// and opened again after it.
GRAPH_TYPE_NAME(graph_test::Node_Curves)

namespace graph_test {
namespace {

using ::testing::HasSubstr;
using Mode = curve::Tangent_Mode;

constexpr f64 nan = std::numeric_limits<f64>::quiet_NaN();

// Runs as the type's init, so each new node has both curves. Their order matters: the metadata
// keys end in the curve's index, so "curve_0" is stored under names ending in _0.
void curves_init(Node *node) {
    add_curve(node, "curve_0", "Curve 0", curve::Curve_Preset::Ramp_up);
    add_curve(node, "curve_1", "Curve 1", curve::Curve_Preset::All_halfway);
}

// Both objects are static because the info refers to params and the registry is given the info's
// address. They have to outlast each test's fixture.
Node_Info &curves_info() {
    static Parameter_Info params[] = {{.field = GRAPH_FIELD(Node_Curves, gain), .bounds = {0, 1}, .default_value = 0.5}};
    static Node_Info info = {.base = {.label = "Curves", .vtable = {.init = curves_init}}, .parameters = params};
    return info;
}

class Curve_Data_Test : public Graph_Fixture {
protected:
    // The base class goes first, since it prepares the registry that the new type is added to.
    void SetUp() override {
        Graph_Fixture::SetUp();
        ASSERT_EQ(registry_add_node<Node_Curves>(&registry, &curves_info()), Error::None);
    }
    // The node is added to ctx, so a test that calls this does not delete the result itself.
    Node *make_curves() {
        auto *n = new_node<Node_Curves>(&registry);
        add_node(ctx, &n->node);
        return &n->node;
    }
};

// Packs the numbers in memory order, 8 bytes each, as the older metadata form holds them: {0, 0.5,
// 1} becomes 24 bytes.
std::vector<u8> f64_bytes(std::initializer_list<f64> values) {
    std::vector<u8> out(values.size() * sizeof(f64));
    std::memcpy(out.data(), std::data(values), out.size());
    return out;
}

TEST_F(Curve_Data_Test, NodesStartWithTheirCurvesPresets) {
    Node *n = make_curves();
    ASSERT_EQ(n->curve_datas.size(), 2u);
    const Curve_Data &c0 = n->curve_datas[0];
    EXPECT_EQ(c0.name, "curve_0");
    EXPECT_EQ(c0.label, "Curve 0");
    EXPECT_EQ(c0.default_preset, curve::Curve_Preset::Ramp_up);
    // A new node has keys but no sampled table yet: hash and id stay 0 until refresh_curve_data
    // runs.
    EXPECT_EQ(c0.values_hash, 0u);
    EXPECT_EQ(c0.unique_id, 0);
    ASSERT_EQ(c0.keys.size(), 2u);
    EXPECT_EQ(c0.keys[1]->value, 1);
    EXPECT_EQ(c0.keys[0]->tangents[curve::tangent_right].mode, Mode::Linear);
    EXPECT_EQ(n->curve_datas[1].keys.size(), 2u);
    // Deleting the node frees the curves (the leak checker watches).
    ASSERT_TRUE(remove_node(ctx, n));
}

TEST_F(Curve_Data_Test, SampledTableAndHashAreStable) {
    struct Case {
        const char *name;
        std::function<void(curve::Key_Array *)> fill;
        // 0 means that the case has no fixed hash to compare with; the hash is then checked
        // against hash_keys only.
        u64 hash;
        f32 at_0, at_128, at_255;
    };
    const Case cases[] = {
        // No keys: zeros, and the hash is FNV-1a's offset basis.
        {"empty", [](curve::Key_Array *) {}, 0xcbf29ce484222325ull, 0, 0, 0},
        {"one key", [](curve::Key_Array *k) { curve::add_key_to_array(k, 0.3, 0.7, false); }, 0, 0.7f, 0.7f, 0.7f},
        {"ramp up", [](curve::Key_Array *k) { curve::apply_preset(k, curve::Curve_Preset::Ramp_up); },
         0, 0, 128.0f / 255.0f, 1},
        {"all halfway", [](curve::Key_Array *k) { curve::apply_preset(k, curve::Curve_Preset::All_halfway); }, 0,
         0.5f, 0.5f, 0.5f},
    };
    // Hashes of the presets' keys as stored: any change to the record layout shows here.
    const u64 ramp_up_hash = 0xe88dc81863fc75d4ull;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Curve_Data d;
        c.fill(&d.keys);
        // The first refresh reports a change even for the curve without keys, because the hash of
        // no keys is not 0, the value a new curve starts with.
        EXPECT_TRUE(refresh_curve_data(&d, 4));
        EXPECT_EQ(d.unique_id, 4);
        EXPECT_EQ(d.values_hash, curve::hash_keys(d.keys));
        if (c.hash) {
            EXPECT_EQ(d.values_hash, c.hash);
        }
        // The first, a middle and the last of the 256 samples. A single key gives its value
        // everywhere, also before and after its position 0.3.
        EXPECT_FLOAT_EQ(d.values[0], c.at_0);
        EXPECT_FLOAT_EQ(d.values[128], c.at_128);
        EXPECT_FLOAT_EQ(d.values[255], c.at_255);
    }
    Curve_Data ramp;
    curve::apply_preset(&ramp.keys, curve::Curve_Preset::Ramp_up);
    ASSERT_TRUE(refresh_curve_data(&ramp, 0));
    EXPECT_EQ(ramp.values_hash, ramp_up_hash);
    // Sample j stands for position j / 255, so both ends are included. On the ramp the value
    // equals the position: j = 51 gives 0.2.
    for (usize j = 0; j < curve::curve_sample_count; j++) EXPECT_FLOAT_EQ(ramp.values[j], f32(f64(j) / 255.0));

    // Unchanged keys are not resampled; any changed field is.
    ramp.values[5] = 42;
    EXPECT_FALSE(refresh_curve_data(&ramp, 1));
    EXPECT_EQ(ramp.values[5], 42);
    // The id is taken over even when the keys are unchanged and the refresh returns false.
    EXPECT_EQ(ramp.unique_id, 1);
    // The right tangent of key 0 sets how the segment up to key 1 behaves. With Constant the value
    // 0 is held, so sample 5 drops from the marker to 0, while sample 255, at the last key, still
    // gives 1.
    ramp.keys[0]->tangents[curve::tangent_right].mode = Mode::Constant;
    EXPECT_TRUE(refresh_curve_data(&ramp, 1));
    EXPECT_EQ(ramp.values[5], 0);
    EXPECT_EQ(ramp.values[255], 1);
    // A sample exactly on an inner key belongs to the segment that ends there: after a Constant
    // segment it gives that segment's start value, where curve::evaluate gives the key's.
    curve::add_key_to_array(&ramp.keys, 51.0 / 255.0, 0.5, false);
    ASSERT_TRUE(refresh_curve_data(&ramp, 1));
    // Position 51 / 255 is 0.2, exactly on the new key with value 0.5. The table gives 0, held
    // over from key 0, and evaluate gives 0.5.
    EXPECT_EQ(ramp.values[51], 0.0f);
    EXPECT_EQ(curve::evaluate(ramp.keys, 51.0 / 255.0, curve::Key_Loop_Mode::None, 0), 0.5);
}

TEST_F(Curve_Data_Test, DamagedKeysSampleToDefinedValues) {
    Curve_Data d;
    curve::add_key_to_array(&d.keys, 0, 0.2, false);
    curve::add_key_to_array(&d.keys, 1, 0.4, false);
    // Written straight into the key, after it was added with a valid value, to get a state like
    // that of damaged data.
    d.keys[1]->value = nan;
    d.keys.push_back(std::make_unique<curve::Key>());  // position 0 again, after a key at 1
    ASSERT_TRUE(refresh_curve_data(&d, 0));
    for (f32 v : d.values) EXPECT_TRUE(std::isfinite(v));
    // The first sample still comes from key 0, although the key appended last has the same
    // position and a different value.
    EXPECT_EQ(d.values[0], 0.2f);
}

TEST_F(Curve_Data_Test, CurvesRoundTripThroughNodeMetadata) {
    Node *n = make_curves();
    // The third key makes the two curves differ in length, so mixing them up would show in the
    // sizes below: 2 records for curve 0 and 3 for curve 1.
    curve::add_key_to_array(&n->curve_datas[1].keys, 0.25, 0.9, false);

    // Written, stored in the tagged form, read back into a fresh node.
    std::vector<Metadata_Entry> entries;
    Metadata_Handler handler{.entries = &entries};
    // The entries hold spans and do not own their bytes, so whatever they point to must stay alive
    // until they have been written out.
    Curve_Metadata_Storage storage;
    write_curvedata_metadata(n, &handler, &storage);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].key, "curvedata_keys_version");
    EXPECT_EQ(std::get<i64>(entries[0].value), 1);
    EXPECT_EQ(entries[1].key, "curvedata_keys_ver_0");
    EXPECT_EQ(std::get<std::span<const u8>>(entries[1].value).size(), 2 * curve::raw_key_record_size);
    EXPECT_EQ(entries[2].key, "curvedata_keys_ver_1");
    EXPECT_EQ(std::get<std::span<const u8>>(entries[2].value).size(), 3 * curve::raw_key_record_size);

    kse::Writer w = kse::make_writer();
    write_metadata_entries(&w, entries);
    // The bytes are copied out before the writer is destroyed. doc then has to outlive the reader,
    // which works on this memory.
    std::vector<u8> doc = w.data;
    kse::destroy_writer(&w);
    kse::Reader r = kse::make_memory_reader(doc);
    std::vector<Metadata_Entry> back;
    ASSERT_EQ(read_metadata_entries(&r, &back), Error::None);

    // The second node starts with the presets, two keys per curve. Finding three equal keys in
    // curve 1 therefore proves that reading replaced them.
    Node *m = make_curves();
    std::string message;
    EXPECT_TRUE(read_curvedata_metadata(m, back, &message)) << message;
    for (usize i = 0; i < 2; i++)
        EXPECT_EQ(curve::serialize_keys_to_slice(m->curve_datas[i].keys), curve::serialize_keys_to_slice(n->curve_datas[i].keys));
}

TEST_F(Curve_Data_Test, CurrentFormReadsWholeRecordsAndReportsTheRest) {
    curve::Key_Array three;
    for (f64 p : {0.0, 0.5, 1.0}) curve::add_key_to_array(&three, p, p * 0.5, false);
    const std::vector<u8> records = curve::serialize_keys_to_slice(three);
    std::vector<u8> with_nan = records;
    std::memcpy(with_nan.data() + 56, &nan, sizeof nan);  // key 0's value
    // Two whole records of 72 bytes and 30 bytes of a third, 174 in all, which gives the numbers
    // in the expected message.
    const std::vector<u8> cut(records.begin(), records.begin() + 2 * 72 + 30);

    struct Case {
        const char *name;
        std::vector<Metadata_Entry> curve0;  // entries besides the version
        usize keys;                          // keys of curve 0 afterwards
        const char *problem;                 // in the message; null: none
    };
    // The entries point into records, cut and with_nan, so those vectors must not change or go
    // away while the cases run.
    const Case cases[] = {
        {"whole records", {{"curvedata_keys_ver_0", std::span<const u8>(records)}}, 3, nullptr},
        {"no entry: the preset stays", {}, 2, nullptr},
        {"no keys", {{"curvedata_keys_ver_0", std::span<const u8>()}}, 0, nullptr},
        {"cut short", {{"curvedata_keys_ver_0", std::span<const u8>(cut)}}, 2, "cut short: 30 bytes after 2 whole key records"},
        {"not bytes", {{"curvedata_keys_ver_0", i64{3}}}, 2, "does not hold bytes"},
        {"a value that is not a number", {{"curvedata_keys_ver_0", std::span<const u8>(with_nan)}}, 3, "not a number"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Node *n = make_curves();
        // The presence of this entry selects the current form. Without it the same call reads the
        // older form, as the next test does.
        std::vector<Metadata_Entry> entries = {{"curvedata_keys_version", i64{0}}};  // its value is not examined
        entries.insert(entries.end(), c.curve0.begin(), c.curve0.end());
        std::string message;
        // False means that something was reported, not that nothing was read: the case with a
        // value that is not a number returns false and still ends with all 3 keys.
        EXPECT_EQ(read_curvedata_metadata(n, entries, &message), c.problem == nullptr);
        EXPECT_EQ(n->curve_datas[0].keys.size(), c.keys);
        // In the current form a curve without an entry keeps its preset. The older form, tested
        // below, empties it instead.
        EXPECT_EQ(n->curve_datas[1].keys.size(), 2u);  // curve 1 has no entry
        if (c.problem) {
            EXPECT_THAT(message, HasSubstr(c.problem));
            EXPECT_THAT(message, HasSubstr("curve 0 (\"curve_0\")"));
        }
    }
}

TEST_F(Curve_Data_Test, OlderFormPositionsValuesAndInterpolation) {
    const std::vector<u8> p3 = f64_bytes({0, 0.5, 1}), v2 = f64_bytes({0.1, 0.9}), p2 = f64_bytes({0, 1});
    const std::vector<u8> v_nan = f64_bytes({0.1, nan});
    struct Case {
        const char *name;
        std::vector<Metadata_Entry> entries;
        usize keys;
        Mode mode;            // of every key
        const char *problem;  // in the message; null: none
    };
    // The vectors are taken by reference because the entry returned holds a span of the caller's
    // bytes. A copy made for the call would be gone before the entry is read.
    auto pos = [](const std::vector<u8> &b) { return Metadata_Entry{"curvedata_key_positions_0", std::span<const u8>(b)}; };
    auto val = [](const std::vector<u8> &b) { return Metadata_Entry{"curvedata_key_values_0", std::span<const u8>(b)}; };
    auto interp = [](i64 m) { return Metadata_Entry{"curve_data_interpolation_0", m}; };
    // No entry here has the version key, so all are read as the older form. Unequal lists are
    // paired as far as both go: 3 positions with 2 values make 2 keys. An interpolation stored as
    // 1.0 is not an integer and is treated like a missing one, giving Constant, but is reported.
    const Case cases[] = {
        {"no interpolation: Constant", {pos(p2), val(v2)}, 2, Mode::Constant, nullptr},
        {"Linear", {pos(p2), val(v2), interp(1)}, 2, Mode::Linear, nullptr},
        {"Cosine: Smooth", {pos(p2), val(v2), interp(2)}, 2, Mode::Smooth, nullptr},
        {"Cubic keeps the modes of new keys", {pos(p2), val(v2), interp(3)}, 2, Mode::Bezier, nullptr},
        {"a negative interpolation likewise", {pos(p2), val(v2), interp(-1)}, 2, Mode::Bezier, nullptr},
        {"3 positions, 2 values", {pos(p3), val(v2), interp(2)}, 2, Mode::Smooth, "do not pair up"},
        {"a value that is not a number", {pos(p2), val(v_nan)}, 1, Mode::Constant, "1 of 2 keys skipped"},
        {"values missing", {pos(p2)}, 0, Mode::Constant, "does not hold bytes"},
        {"interpolation of the wrong kind", {pos(p2), val(v2), {"curve_data_interpolation_0", 1.0}}, 2, Mode::Constant,
         "not an integer"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Node *n = make_curves();
        std::string message;
        EXPECT_EQ(read_curvedata_metadata(n, c.entries, &message), c.problem == nullptr) << message;
        const curve::Key_Array &keys = n->curve_datas[0].keys;
        ASSERT_EQ(keys.size(), c.keys);
        // The one stored interpolation applies to the whole curve, so both tangents of each key
        // must have the same mode.
        for (const auto &k : keys) {
            EXPECT_EQ(k->tangents[curve::tangent_left].mode, c.mode);
            EXPECT_EQ(k->tangents[curve::tangent_right].mode, c.mode);
        }
        if (c.keys == 2) {
            // The second value went to the second position, so the two lists were paired in order.
            EXPECT_EQ(keys[1]->value, 0.9);
        }
        if (c.problem) {
            EXPECT_THAT(message, HasSubstr(c.problem));
        }
        // The older form replaces every curve: curve 1, without entries, has no keys.
        EXPECT_TRUE(n->curve_datas[1].keys.empty());
    }
}

}  // namespace
}  // namespace graph_test
