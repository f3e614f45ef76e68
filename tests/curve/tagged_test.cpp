// Key arrays in the tagged serialisation: the stored layout, round trips and damaged documents.
#include "curve_test_util.h"

#include "core/format.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace curve;
using namespace curve_test;

namespace {

// The bytes are copied out before the writer is destroyed, so the result does not depend on the
// writer's lifetime.
std::vector<u8> write_document(const Key_Array &keys) {
    kse::Writer w = kse::make_writer();
    write_curve_keys(&w, keys);
    EXPECT_FALSE(w.failed);
    std::vector<u8> out = w.data;
    kse::destroy_writer(&w);
    return out;
}

// Reads a document whose first value is the key array, as a curve file is read.
bool read_document(std::span<const u8> bytes, Key_Array *keys) {
    kse::Reader r = kse::make_memory_reader(bytes);
    const kse::Value first = kse::read(&r);
    const kse::Array *array = std::get_if<kse::Array>(&first);
    if (array == nullptr) return false;
    const bool ok = load_curve_keys(&r, *array, keys);
    if (ok) {
        // After a successful load the reader must be back at the outermost level, meaning that
        // every nested object was read up to its End. A failed load may stop in the middle of one,
        // so the level is not checked then.
        EXPECT_EQ(r.level, 0);
    }
    return ok;
}

// One value per line; a String_Ref is marked with "&".
std::string dump(std::span<const u8> bytes) {
    std::string out;
    kse::Reader r = kse::make_memory_reader(bytes);
    while (usize(r.offset) < bytes.size()) {
        // The tag byte has to be looked at before the read, because the returned value is the same
        // string view whether the text was stored in full or as a reference.
        const bool ref = bytes[usize(r.offset)] == u8(kse::Value_Tag::String_Ref);
        const kse::Value v = kse::read(&r);
        if (const auto *s = std::get_if<std::string_view>(&v)) {
            out += core::format("%s%q\n", ref ? "&" : "", *s);
        } else if (const auto *f = std::get_if<f64>(&v)) {
            out += core::format("%v\n", *f);
        } else {
            // Arrays, objects and End carry no content of their own here, so the tag name is
            // enough. Their members follow as separate values on later lines.
            out += core::format("%s\n", kse::value_tag_name(kse::value_tag(v)));
        }
    }
    return out;
}

// Builds damaged or unusual documents by hand.
struct Doc {
    kse::Writer w = kse::make_writer();
    ~Doc() { kse::destroy_writer(&w); }
    // Writes the bare byte, so even a number that is no known tag can be placed in the document.
    Doc &tag(kse::Value_Tag t) {
        const u8 b = u8(t);
        kse::write_raw_bytes(&w, std::span<const u8>(&b, 1));
        return *this;
    }
    Doc &array() { return tag(kse::Value_Tag::Array); }
    Doc &object() { return tag(kse::Value_Tag::Object); }
    Doc &end() { return tag(kse::Value_Tag::End); }
    Doc &str(std::string_view s) {
        kse::write_tag_and_string(&w, s);
        return *this;
    }
    Doc &num(f64 f) {
        kse::write(&w, kse::Value(f));
        return *this;
    }
    // Integers and floats are distinct kinds of value in this format. The loader wants floats for
    // numeric fields, so an integer serves as a wrong type below.
    Doc &integer(i64 i) {
        kse::write(&w, kse::Value(i));
        return *this;
    }
    // A full, well-formed key object.
    Doc &key(f64 position, f64 value) {
        object().str("value").num(value).str("position").num(position).str("handle_type").str("Free");
        str("tangent_left").object().str("mode").str("Linear").str("delta_time").num(-0.1).str("delta_value").num(0).end();
        str("tangent_right").object().str("mode").str("Linear").str("delta_time").num(0.1).str("delta_value").num(0).end();
        return end();
    }
    // A view of the writer's bytes, not a copy: take it once the document is complete and use it
    // while the Doc is alive.
    std::span<const u8> bytes() const { return w.data; }
};

// The side index in the message tells which of a key's two tangents differs.
void expect_same_keys(const Key_Array &a, const Key_Array &b) {
    ASSERT_EQ(a.size(), b.size());
    for (usize i = 0; i < a.size(); i++) {
        EXPECT_EQ(a[i]->position, b[i]->position) << i;
        EXPECT_EQ(a[i]->value, b[i]->value) << i;
        EXPECT_EQ(a[i]->handle_type, b[i]->handle_type) << i;
        for (usize s = 0; s < 2; s++) {
            EXPECT_EQ(a[i]->tangents[s].mode, b[i]->tangents[s].mode) << i << " side " << s;
            EXPECT_EQ(a[i]->tangents[s].delta_time, b[i]->tangents[s].delta_time) << i << " side " << s;
            EXPECT_EQ(a[i]->tangents[s].delta_value, b[i]->tangents[s].delta_value) << i << " side " << s;
        }
    }
}

}  // namespace

// A name or enumerator is stored in full the first time and as a reference afterwards, across keys
// and for field names and values alike. "Constant" is spelled out in the first key's right tangent
// and referenced in the second key's left one.
TEST(Curve_Tagged, stored_layout) {
    Key_Array keys = make_keys({{0.5, 0.25, Tangent_Mode::Linear, {Tangent_Mode::Bezier, -0.1, 0}, {Tangent_Mode::Bezier, 0.1, 0.5}}});
    keys[0]->tangents[tangent_right].mode = Tangent_Mode::Constant;
    // This key takes the first key's modes exchanged, left Constant and right Linear. It lies 0.5
    // after its neighbour, so its automatic handles are -0.25 and 0.25, while the free key keeps
    // the handles it was given.
    add_key_to_array(&keys, 1, 1, false);
    EXPECT_EQ(dump(write_document(keys)),
              "Array\n"
              "Object\n"
              "\"value\"\n0.25\n"
              "\"position\"\n0.5\n"
              "\"handle_type\"\n\"Free\"\n"
              "\"tangent_left\"\nObject\n\"mode\"\n\"Linear\"\n\"delta_time\"\n-0.1\n\"delta_value\"\n0\nEnd\n"
              "\"tangent_right\"\nObject\n&\"mode\"\n\"Constant\"\n&\"delta_time\"\n0.1\n&\"delta_value\"\n0.5\nEnd\n"
              "End\n"
              "Object\n"
              "&\"value\"\n1\n"
              "&\"position\"\n1\n"
              "&\"handle_type\"\n\"Auto_Clamped\"\n"
              "&\"tangent_left\"\nObject\n&\"mode\"\n&\"Constant\"\n&\"delta_time\"\n-0.25\n&\"delta_value\"\n0\nEnd\n"
              "&\"tangent_right\"\nObject\n&\"mode\"\n&\"Linear\"\n&\"delta_time\"\n0.25\n&\"delta_value\"\n0\nEnd\n"
              "End\n"
              "End\n");
}

TEST(Curve_Tagged, round_trip_keeps_every_field_and_the_file_order) {
    Key_Array preset;
    apply_preset(&preset, Curve_Preset::Ramp_up_down);
    const f64 inf = std::numeric_limits<f64>::infinity();
    // The keys are out of order and one value is infinite: reading must neither sort nor refuse
    // what add_key_to_array would reject. Infinity is used and not NaN because the comparison
    // relies on equality.
    Key_Array unordered = make_keys({{0.9, 0.1, Tangent_Mode::Smooth, {}, {}, Tangent_Handle_Type::Auto_Vectored},
                                     {0.2, -inf, Tangent_Mode::Constant, {Tangent_Mode::Bezier, -1e-300, 7}, {}, Tangent_Handle_Type::Aligned},
                                     {0.5, 0.5, Tangent_Mode::Bezier}});
    Key_Array empty;
    for (const Key_Array *source : {&preset, &unordered, &empty}) {
        // The array starts with one key, so the empty source also proves that loading replaces the
        // contents.
        Key_Array back;
        add_key_to_array(&back, 3, 3, false);  // replaced
        EXPECT_TRUE(read_document(write_document(*source), &back));
        expect_same_keys(back, *source);
    }
}

TEST(Curve_Tagged, fields_may_be_missing_reordered_or_unknown) {
    Doc d;
    d.array();
    // No tangents, fields in another order, unknown fields with nested values of every shape.
    d.object().str("position").num(0.75).str("extra").object().str("deep").array().num(1).object().end().end().end();
    // The unknown field before this holds an object with an array with another object inside.
    // Skipping it must count the nested End tags: stopping at the first one would leave the reader
    // inside the field, and handle_type would be lost.
    d.str("handle_type").str("Auto_Vectored").str("note").str("hello").str("value").num(0.5).end();
    // Only a right tangent, with an unknown field of its own.
    d.object().str("tangent_right").object().str("colour").integer(3).str("delta_value").num(2).end().end();
    d.end();

    Key_Array keys;
    ASSERT_TRUE(read_document(d.bytes(), &keys));
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0]->position, 0.75);
    EXPECT_EQ(keys[0]->value, 0.5);
    EXPECT_EQ(keys[0]->handle_type, Tangent_Handle_Type::Auto_Vectored);
    // A key without tangent fields has zero handles with mode Bezier. Reading does not compute
    // automatic tangents, although this key's type is Auto_Vectored.
    for (const Tangent &t : keys[0]->tangents) {
        EXPECT_EQ(t.mode, Tangent_Mode::Bezier);
        EXPECT_EQ(t.delta_time, 0);
        EXPECT_EQ(t.delta_value, 0);
    }
    // Fields that are absent keep the defaults of a new Key: position 0 and handle type Aligned.
    // The stored delta_value of 2 is taken, while the tangent's other two fields stay at their
    // defaults.
    EXPECT_EQ(keys[1]->position, 0);
    EXPECT_EQ(keys[1]->handle_type, Tangent_Handle_Type::Aligned);
    EXPECT_EQ(keys[1]->tangents[tangent_right].mode, Tangent_Mode::Bezier);
    EXPECT_EQ(keys[1]->tangents[tangent_right].delta_time, 0);
    EXPECT_EQ(keys[1]->tangents[tangent_right].delta_value, 2);
}

TEST(Curve_Tagged, a_bad_field_stops_the_reading_and_keeps_earlier_keys) {
    // Each row writes only the second element of the array, and the loop puts a well-formed key on
    // either side of it.
    struct Case {
        const char *name;
        void (*second_key)(Doc &);
    };
    // Names must match exactly, so "Auto_clamped" with a small c is unknown. In the row with a key
    // without a value, the End tag stands where the float should be and is rejected as a wrong
    // type.
    const Case cases[] = {
        {"unknown handle type name", [](Doc &d) { d.object().str("handle_type").str("Auto_clamped").end(); }},
        {"handle type not a string", [](Doc &d) { d.object().str("handle_type").integer(2).end(); }},
        {"value not a float", [](Doc &d) { d.object().str("value").integer(1).end(); }},
        {"position not a float", [](Doc &d) { d.object().str("position").str("0.5").end(); }},
        {"tangent not an object", [](Doc &d) { d.object().str("tangent_left").num(1).end(); }},
        {"unknown tangent mode", [](Doc &d) { d.object().str("tangent_left").object().str("mode").str("Cubic").end().end(); }},
        {"tangent mode not a string", [](Doc &d) { d.object().str("tangent_right").object().str("mode").integer(0).end().end(); }},
        {"delta not a float", [](Doc &d) { d.object().str("tangent_right").object().str("delta_time").integer(1).end().end(); }},
        {"key not a string", [](Doc &d) { d.object().num(1).num(2).end(); }},
        {"element not an object", [](Doc &d) { d.num(0.5); }},
        {"element an array", [](Doc &d) { d.array().end(); }},
        {"key without a value", [](Doc &d) { d.object().str("value").end(); }},
        {"unknown tag byte", [](Doc &d) { d.object().str("value").tag(kse::Value_Tag(200)).end(); }},
    };
    for (const Case &c : cases) {
        Doc d;
        d.array().key(0.1, 0.2);
        c.second_key(d);
        // The good third key shows that reading stops at the damage. Skipping the bad element and
        // carrying on would give two keys, and appending the half-read one would leave a second
        // key as well.
        d.key(0.3, 0.4).end();
        Key_Array keys;
        EXPECT_FALSE(read_document(d.bytes(), &keys)) << c.name;
        ASSERT_EQ(keys.size(), 1u) << c.name;
        EXPECT_EQ(keys[0]->position, 0.1) << c.name;
        // The mode is among the last fields written for a key, so finding Linear here shows that
        // the first key was read whole.
        EXPECT_EQ(keys[0]->tangents[tangent_right].mode, Tangent_Mode::Linear) << c.name;
    }
}

TEST(Curve_Tagged, damaged_documents_never_read_past_their_bytes) {
    Key_Array keys;
    apply_preset(&keys, Curve_Preset::Ramp_down_up);
    const std::vector<u8> good = write_document(keys);

    // Every prefix: false, with no more keys than were whole.
    for (usize n = 0; n < good.size(); n++) {
        // The exact-size copy matters: a view into the full document would have valid bytes behind
        // the cut, and a read past the end would go unnoticed. Even the longest prefix lacks the
        // End of the array, so it must fail too.
        std::vector<u8> cut(good.begin(), good.begin() + std::ptrdiff_t(n));  // its own allocation
        Key_Array back;
        EXPECT_FALSE(read_document(cut, &back)) << n;
        EXPECT_LE(back.size(), keys.size()) << n;
    }
    // Every byte replaced by values that matter to the format: whatever the result, no crash
    // and no read outside the document (the sanitizers watch).
    for (usize i = 0; i < good.size(); i++) {
        for (u8 b : {u8(0), u8(5), u8(9), u8(14), u8(15), u8(16), u8(17), u8(18), u8(0x7f), u8(0xff)}) {
            // Each attempt starts from an intact copy, so at most one byte differs from the good
            // document. A replacement inside a number may leave it readable, which is why the
            // result is not checked.
            std::vector<u8> bad = good;
            bad[i] = b;
            Key_Array back;
            (void)read_document(bad, &back);
            EXPECT_LE(back.size(), keys.size() + 1) << i;
        }
    }
}

// The value 9 matches no enumerator in either enumeration and has no name to store, so the writer
// picks the name that behaves the same: Constant for a mode, Free for a handle type.
TEST(Curve_Tagged, enumerations_outside_their_range_are_written_as_their_behaviour) {
    Key_Array keys = make_keys({{0, 0.25}, {1, 1}});
    keys[0]->tangents[tangent_right].mode = Tangent_Mode(9);
    keys[0]->handle_type = Tangent_Handle_Type(9);
    Key_Array back;
    ASSERT_TRUE(read_document(write_document(keys), &back));
    EXPECT_EQ(back[0]->tangents[tangent_right].mode, Tangent_Mode::Constant);
    EXPECT_EQ(back[0]->handle_type, Tangent_Handle_Type::Free);
    // Evaluating the original keys with the mode still at 9 must agree with the stored form. Both
    // hold the first key's value, 0.25, across the segment.
    EXPECT_EQ(evaluate(back, 0.5, Key_Loop_Mode::None, 0), evaluate(keys, 0.5, Key_Loop_Mode::None, 0));
}
