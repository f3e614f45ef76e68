/*
 * Writes values into a byte buffer and reads them back, checking both the values and the exact
 * bytes between. A Writer appends tagged values to its data and keeps a table of strings, so that
 * a repeated text becomes a reference; a Reader walks the same bytes and tracks its offset and
 * nesting level. Markers for arrays, objects and their ends go in as raw tag bytes, because
 * write() refuses them by stopping the program. Strings and Bytes come back as views, so the
 * buffer has to stay alive while they are used. The layer functions show the pattern for reading
 * nested objects and passing over unknown fields.
 */
#include "kse/kse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using namespace kse;
using core::u8;

std::vector<u8> bytes_of(std::initializer_list<int> list) {
    std::vector<u8> out;
    for (int b : list) out.push_back(u8(b));
    return out;
}

// The result of the raw write is dropped; write_layers checks w.failed once at the end instead.
void write_tag(Writer *w, Value_Tag tag) {
    const u8 byte = u8(tag);
    (void)write_raw_bytes(w, {&byte, 1});
}

// Copies the bytes as they lie in memory, so a number goes in with the byte order of the machine
// running the test.
void append(std::vector<u8> *out, const void *p, size_t n) {
    const u8 *b = static_cast<const u8 *>(p);
    out->insert(out->end(), b, b + n);
}

struct Round_Trip_Case {
    const char *name;
    // Strings and Bytes here are views, which is why blob in the test below is static and the
    // texts are literals.
    Value value;
    Value_Tag tag;
    size_t size;  // bytes written, tag included
};

TEST(Kse, EveryTagRoundTrips) {
    static const u8 blob[] = {0, 1, 2, 250, 255};
    // This is -2^103 - 12345, far outside 64 bits, so a long int that kept just its low or high
    // half would not compare equal.
    const i128 big = (i128(std::numeric_limits<i64>::min()) << 40) - 12345;
    const Round_Trip_Case cases[] = {
        {"bool", true, Value_Tag::Bool, 2},
        {"bool false", false, Value_Tag::Bool, 2},
        {"bool2", Bool2{true, false}, Value_Tag::Bool2, 3},
        {"bool3", Bool3{false, true, true}, Value_Tag::Bool3, 4},
        {"bool4", Bool4{true, false, true, false}, Value_Tag::Bool4, 5},
        {"int", i64(-9'000'000'000'123), Value_Tag::Int, 9},
        {"int min", std::numeric_limits<i64>::min(), Value_Tag::Int, 9},
        {"int2", Int2{1, -2}, Value_Tag::Int2, 17},
        {"int3", Int3{3, 0, std::numeric_limits<i64>::max()}, Value_Tag::Int3, 25},
        {"int4", Int4{-1, -2, -3, -4}, Value_Tag::Int4, 33},
        {"float", 1.0 / 3.0, Value_Tag::Float, 9},
        {"float -0", -0.0, Value_Tag::Float, 9},
        {"float inf", std::numeric_limits<f64>::infinity(), Value_Tag::Float, 9},
        {"float2", Float2{0.5, -1e300}, Value_Tag::Float2, 17},
        {"float3", Float3{1, 2, 3}, Value_Tag::Float3, 25},
        {"float4", Float4{0.1, 0.2, 0.3, 0.4}, Value_Tag::Float4, 33},
        {"bytes", Bytes{blob}, Value_Tag::Bytes, 5 + sizeof blob},
        {"bytes empty", Bytes{}, Value_Tag::Bytes, 5},
        {"string", std::string_view("h\xc3\xa9llo"), Value_Tag::String, 5 + 6},
        {"string empty", std::string_view(""), Value_Tag::String, 5},
        {"string with nul", std::string_view("a\0b", 3), Value_Tag::String, 8},
        {"long int", big, Value_Tag::LongInt, 17},
        {"long int -1", i128(-1), Value_Tag::LongInt, 17},
    };

    // Each value alone: its tag byte, its size, and the same value back.
    for (const Round_Trip_Case &c : cases) {
        Writer w = make_writer();
        write(&w, c.value);
        ASSERT_EQ(w.data.size(), c.size) << c.name;
        EXPECT_EQ(w.data[0], u8(c.tag)) << c.name;
        EXPECT_EQ(value_tag(c.value), c.tag) << c.name;
        Reader r = make_memory_reader(w.data);
        Value back = read(&r);
        EXPECT_EQ(back, c.value) << c.name;
        EXPECT_EQ(r.offset, i64(c.size)) << c.name;
        EXPECT_TRUE(std::holds_alternative<Error>(read(&r))) << c.name;
        // back can be a view into w.data, so the writer is destroyed after the comparisons.
        destroy_writer(&w);
    }

    // All of them in one document, in order.
    Writer w = make_writer();
    for (const Round_Trip_Case &c : cases) write(&w, c.value);
    Reader r = make_memory_reader(w.data);
    for (const Round_Trip_Case &c : cases) EXPECT_EQ(read(&r), c.value) << c.name;
    EXPECT_EQ(read(&r), Value(Error{Read_Error::End_Of_Data, i64(w.data.size())}));
    destroy_writer(&w);
}

TEST(Kse, FloatBitsAndNanSurvive) {
    // NaN does not compare equal to itself, so it cannot be a row of the table above and is tested
    // with isnan.
    const f64 nan = std::numeric_limits<f64>::quiet_NaN();
    Writer w = make_writer();
    write(&w, nan);
    write(&w, std::numeric_limits<f64>::denorm_min());
    Reader r = make_memory_reader(w.data);
    EXPECT_TRUE(std::isnan(std::get<f64>(read(&r))));
    EXPECT_EQ(std::get<f64>(read(&r)), std::numeric_limits<f64>::denorm_min());
}

TEST(Kse, ObjectWithOneFloatHasTheDocumentedBytes) {
    Writer w = make_writer();
    write_tag(&w, Value_Tag::Object);
    write(&w, "value");
    write(&w, 1.0);
    write_tag(&w, Value_Tag::End);

    // Object tag, String tag, length 5 in four bytes with the low byte first, the text, then the
    // Float tag and its 8 bytes. The object stores neither a size nor a count; the End tag 18
    // closes it.
    std::vector<u8> expected = bytes_of({17, 14, 5, 0, 0, 0, 'v', 'a', 'l', 'u', 'e', 9});
    const f64 one = 1.0;
    append(&expected, &one, 8);
    expected.push_back(18);
    EXPECT_EQ(w.data, expected);
}

TEST(Kse, RepeatedStringsBecomeReferencesToTheFirstCopy) {
    Writer w = make_writer();
    write(&w, "key");        // String at 0, its length field at 1
    write(&w, i64(7));
    write(&w, "key");        // String_Ref to 1
    write(&w, "other");
    write(&w, "key");
    write(&w, "other");
    // The parts start at 0, 8, 17, 22, 32 and 37. "other" has its tag at 22 and its length field
    // at 23, so the last reference holds 23, while both references to "key" hold 1.
    ASSERT_EQ(w.data.size(), size_t(8 + 9 + 5 + 10 + 5 + 5));
    EXPECT_EQ(std::vector<u8>(w.data.begin() + 17, w.data.begin() + 22), bytes_of({15, 1, 0, 0, 0}));
    EXPECT_EQ(std::vector<u8>(w.data.begin() + 37, w.data.end()), bytes_of({15, 23, 0, 0, 0}));

    Reader r = make_memory_reader(w.data);
    const char *expected[] = {"key", nullptr, "key", "other", "key", "other"};
    for (const char *text : expected) {
        Value v = read(&r);
        // The null entry stands for the Int, which is read to move past it but not compared.
        if (!text) continue;
        ASSERT_TRUE(std::holds_alternative<std::string_view>(v));
        EXPECT_EQ(std::get<std::string_view>(v), text);
    }
    EXPECT_EQ(r.offset, i64(w.data.size()));

    // A second writer starts its own table: the same text is written in full again.
    Writer w2 = make_writer();
    write(&w2, "other");
    write(&w2, "key");
    // "other" takes 1 + 4 + 5 = 10 bytes, so the tag of "key" is at 10. Both are full strings
    // although the first writer has them in its table.
    EXPECT_EQ(w2.data[0], u8(Value_Tag::String));
    EXPECT_EQ(w2.data[10], u8(Value_Tag::String));
    destroy_writer(&w);
    // Table and data have to go together: an offset kept from the old buffer would point at text
    // the new one does not hold.
    EXPECT_TRUE(w.strings.empty() && w.data.empty());
    // After destroy the writer starts over with no references.
    write(&w, "key");
    EXPECT_EQ(w.data[0], u8(Value_Tag::String));
}

TEST(Kse, MarkersMoveTheLevel) {
    const std::vector<u8> doc = bytes_of({16, 17, 18, 18});
    Reader r = make_memory_reader(doc);
    // An Array or Object carries the level inside it, counted after it opens, and End takes the
    // level down by one. read_layers passes that stored level to skip_to_level to return to the
    // container.
    EXPECT_EQ(read(&r), Value(Array{1}));
    EXPECT_EQ(read(&r), Value(Object{2}));
    EXPECT_EQ(read(&r), Value(End{}));
    EXPECT_EQ(r.level, 1);
    EXPECT_EQ(read(&r), Value(End{}));
    EXPECT_EQ(r.level, 0);
}

TEST(Kse, StoredBoolBytesReadAsTruth) {
    // Any byte other than 0 counts as true, here 7 and 200. The byte has to be converted, as a
    // bool holding some other bit pattern has no defined value.
    const std::vector<u8> doc = bytes_of({1, 7, 2, 0, 200});
    Reader r = make_memory_reader(doc);
    EXPECT_EQ(read(&r), Value(true));
    EXPECT_EQ(read(&r), Value(Bool2{false, true}));
}

// A layer list the way the image and curve documents are built: objects in an array of
// objects, keys repeated in every element.
struct Layer {
    // Layers own copies of their text and pixels, so they stay valid after the document they were
    // read from is gone.
    std::string name;
    Int2 size{};
    std::vector<u8> pixels;
};

std::vector<u8> write_layers(const std::vector<Layer> &layers, bool with_extras) {
    Writer w = make_writer();
    write_tag(&w, Value_Tag::Object);
    write(&w, "version");
    write(&w, i64(3));
    // The extra field stands before "layers", so a reader has to get past nested containers before
    // it reaches what it wants. It holds an object whose "deep" is an array of a Float4 and an
    // empty object.
    if (with_extras) {
        // Fields a newer writer might add, nested values included.
        write(&w, "future");
        write_tag(&w, Value_Tag::Object);
        write(&w, "deep");
        write_tag(&w, Value_Tag::Array);
        write(&w, Float4{1, 2, 3, 4});
        write_tag(&w, Value_Tag::Object);
        // Closes the empty object; the next two close the array and the object of "future". One
        // End too few would put "layers" inside "future".
        write_tag(&w, Value_Tag::End);
        write_tag(&w, Value_Tag::End);
        write_tag(&w, Value_Tag::End);
    }
    write(&w, "layers");
    write_tag(&w, Value_Tag::Array);
    for (const Layer &l : layers) {
        write_tag(&w, Value_Tag::Object);
        if (with_extras) {
            write(&w, "note");
            write_tag(&w, Value_Tag::Array);
            write(&w, "x");
            write_tag(&w, Value_Tag::End);
        }
        write(&w, "name");
        write(&w, l.name);
        write(&w, "size");
        write(&w, l.size);
        write(&w, "pixels");
        write(&w, Bytes{l.pixels});
        write_tag(&w, Value_Tag::End);
    }
    write_tag(&w, Value_Tag::End);
    write_tag(&w, Value_Tag::End);
    EXPECT_FALSE(w.failed);
    std::vector<u8> out = std::move(w.data);
    destroy_writer(&w);
    return out;
}

// Reads the layers with the object pattern; false at the first fault.
bool read_layers(Reader *r, i64 *version, std::vector<Layer> *out) {
    Value root = read(r);
    if (!std::holds_alternative<Object>(root)) return false;
    // This is the level at which the root's keys stand, and the loop returns to it before it reads
    // the next key.
    const i64 root_level = std::get<Object>(root).level;
    for (;;) {
        // If the last value opened a container, the reader is still inside it, and this reads on
        // until the level is back at the root's. After a plain value the level already fits and
        // nothing is skipped. Without it, the contents of "future" would be taken for keys of the
        // root.
        if (!skip_to_level(r, root_level)) return false;
        Value key = read(r);
        if (std::holds_alternative<End>(key)) return true;
        const std::string_view *k = std::get_if<std::string_view>(&key);
        if (!k) return false;
        // The value is read whatever the key is, so that the next read starts at a key again. For
        // a container this takes just the opening marker.
        Value value = read(r);
        if (*k == "version" && std::holds_alternative<i64>(value)) *version = std::get<i64>(value);
        if (*k != "layers") continue;
        const Array *array = std::get_if<Array>(&value);
        if (!array) return false;
        for (;;) {
            // The same steps one level further in: a skip, then either the End of the array or the
            // next element.
            if (!skip_to_level(r, array->level)) return false;
            Value element = read(r);
            if (std::holds_alternative<End>(element)) break;
            const Object *obj = std::get_if<Object>(&element);
            if (!obj) return false;
            Layer layer;
            for (;;) {
                if (!skip_to_level(r, obj->level)) return false;
                Value lk = read(r);
                if (std::holds_alternative<End>(lk)) break;
                const std::string_view *name = std::get_if<std::string_view>(&lk);
                if (!name) return false;
                Value lv = read(r);
                if (*name == "name" && std::holds_alternative<std::string_view>(lv))
                    layer.name = std::string(std::get<std::string_view>(lv));
                else if (*name == "size" && std::holds_alternative<Int2>(lv))
                    layer.size = std::get<Int2>(lv);
                else if (*name == "pixels" && std::holds_alternative<Bytes>(lv)) {
                    std::span<const u8> b = std::get<Bytes>(lv).bytes;
                    layer.pixels.assign(b.begin(), b.end());
                }
            }
            out->push_back(layer);
        }
    }
}

TEST(Kse, NestedObjectsReadBackAndUnknownFieldsAreSkipped) {
    const std::vector<Layer> layers = {
        {"a", {2, 2}, {1, 2, 3, 4}},
        {"b", {1, 1}, {9}},
        {"layers", {0, 0}, {}},  // a value equal to a key text: read through the reference
    };
    for (bool extras : {false, true}) {
        std::vector<u8> doc = write_layers(layers, extras);
        Reader r = make_memory_reader(doc);
        i64 version = 0;
        std::vector<Layer> back;
        ASSERT_TRUE(read_layers(&r, &version, &back)) << extras;
        EXPECT_EQ(version, 3);
        ASSERT_EQ(back.size(), layers.size());
        for (size_t i = 0; i < layers.size(); i++) {
            EXPECT_EQ(back[i].name, layers[i].name);
            EXPECT_EQ(back[i].size, layers[i].size);
            EXPECT_EQ(back[i].pixels, layers[i].pixels);
        }
        // Level 0 and the full offset show that the root's own End was read and nothing was left
        // over.
        EXPECT_EQ(r.level, 0);
        EXPECT_EQ(r.offset, i64(doc.size()));
    }
    // The keys of the second and later layers are references: 5 bytes each.
    std::vector<u8> one = write_layers({layers[0]}, false);
    std::vector<u8> two = write_layers({layers[0], layers[0]}, false);
    // The second layer adds an Object tag, three key references, a reference for the name "a", an
    // Int2 of 17 bytes, Bytes of 5 + 4 and an End: 1 + 15 + 5 + 17 + 9 + 1 = 48 bytes.
    EXPECT_EQ(two.size() - one.size(), size_t(1 + 3 * 5 + 5 + 17 + 9 + 1));
}

TEST(Kse, SkippingStopsAtAnError) {
    // An object cut off inside a nested array: the skip reports the end of the data.
    const std::vector<u8> doc = bytes_of({17, 14, 1, 0, 0, 0, 'k', 16, 5, 1, 0, 0, 0, 0, 0, 0, 0});
    // The three reads take the Object, the key and the Array, which leaves the level at 2. The
    // skip to level 1 passes the Int and then finds no End, so it fails at offset 17.
    Reader r = make_memory_reader(doc);
    (void)read(&r);
    (void)read(&r);
    (void)read(&r);
    Error e;
    EXPECT_FALSE(skip_to_level(&r, 1, &e));
    EXPECT_EQ(e, (Error{Read_Error::End_Of_Data, i64(doc.size())}));
}

TEST(Kse, OversizedPayloadIsRefusedNotTruncated) {
    // The length field is 32 bits: a payload of 4 GiB must not be written with a wrapped
    // length. The length is refused before any byte of the payload is touched.
    static const u8 small[16] = {};
    // 4294967296 is one more than 32 bits can hold and would wrap to 0. The span claims that
    // length over 16 real bytes, so copying the payload would run out of the array.
    const size_t huge = size_t(std::numeric_limits<u32>::max()) + 1;
    Writer w = make_writer();
    write(&w, i64(1));
    write(&w, Bytes{std::span<const u8>(small, huge)});
    EXPECT_TRUE(w.failed);
    // These are the 9 bytes of the Int written before; not even a tag of the refused value is left
    // behind.
    EXPECT_EQ(w.data.size(), size_t(9));
    write_tag_and_string(&w, std::string_view(reinterpret_cast<const char *>(small), huge));
    EXPECT_EQ(w.data.size(), size_t(9));
    // An entry for the refused text would let a later equal string refer to bytes that were not
    // written.
    EXPECT_TRUE(w.strings.empty());
}

using Kse_Death = ::testing::Test;

TEST(Kse_Death, WritingMarkersOrErrorsStopsTheProgram) {
    struct Case {
        Value value;
        const char *message;
    };
    // The messages are regular expressions, so the parentheses are escaped to match as plain
    // characters.
    const Case cases[] = {
        {Error{}, "'Error' should not be used with write\\(\\)"},
        {Object{}, "'Object' should not be used with write\\(\\)"},
        {Array{}, "'Array' should not be used with write\\(\\)"},
        {End{}, "'End' should not be used with write\\(\\)"},
        {Empty{}, "an empty value should not be used with write\\(\\)"},
    };
    for (const Case &c : cases) {
        Writer w = make_writer();
        // The write runs in a child process, so the stop ends that process and the loop goes on to
        // the next case.
        EXPECT_DEATH(write(&w, c.value), c.message);
    }
}

enum class Handle_Type : int { Free = 0, Aligned = 1, Vector = 5 };
// The two tables run in parallel: the name at index 2 has the value at index 2, which is 5. A new
// enumerator needs an entry at the same place in both.
constexpr std::string_view HANDLE_NAMES[] = {"Free", "Aligned", "Vector"};
constexpr i64 HANDLE_VALUES[] = {0, 1, 5};

TEST(Kse, EnumerationsFromNames) {
    const Enum_Type type{HANDLE_NAMES, HANDLE_VALUES};
    struct Case {
        Value value;
        bool ok;
        Handle_Type expected;
    };
    const Case cases[] = {
        {std::string_view("Vector"), true, Handle_Type::Vector},
        {std::string_view("Free"), true, Handle_Type::Free},
        {std::string_view("vector"), false, Handle_Type::Aligned},   // letter case matters
        {std::string_view("Vector "), false, Handle_Type::Aligned},
        {std::string_view(""), false, Handle_Type::Aligned},
        {i64(5), false, Handle_Type::Aligned},  // not a string: false, never fatal
        {Error{}, false, Handle_Type::Aligned},
        {Bytes{}, false, Handle_Type::Aligned},
    };
    for (const Case &c : cases) {
        Handle_Type h = Handle_Type::Aligned;  // the caller's default stays on failure
        EXPECT_EQ(enum_from_name_any(type, c.value, &h), c.ok);
        EXPECT_EQ(h, c.expected);
    }
    // Without a value table the position is the value.
    i64 v = -1;
    // Same name as in the table case, but the result is its index 2 and not 5.
    EXPECT_TRUE(enum_from_name_any(Enum_Type{HANDLE_NAMES, {}}, std::string_view("Vector"), &v));
    EXPECT_EQ(v, 2);

    // Names written by the writer read back through references too.
    Writer w = make_writer();
    write(&w, "Aligned");
    write(&w, "Aligned");
    Reader r = make_memory_reader(w.data);
    (void)read(&r);
    Handle_Type h = Handle_Type::Free;
    // The first read above took the full string, so this one resolves the reference and must give
    // the same name.
    EXPECT_TRUE(enum_from_name_any(type, read(&r), &h));
    EXPECT_EQ(h, Handle_Type::Aligned);
}

}  // namespace
