// The FBX document codec: what the writer writes the readers read back, 64-bit records of
// newer files, the ASCII form, and one table of damaged files with the reason each must give.
#include "bridge_fixture.h"

#include "context/fbx_document.h"

#include <zlib.h>

namespace context_test {
namespace {

using namespace context;

// Builds the binary file that the round trip reads and the damage table edits. Those edits rely on
// hard offsets into Top's record and on the first occurrence of "Cube" and "Small", so renaming or
// reordering the first elements or properties moves their targets.
std::vector<u8> small_file() {
    Binary_Writer w;
    w.begin("Top");
    w.add_i16(-7);
    w.add_bool(true);
    w.add_i32(-123456);
    w.add_i64(1ll << 40);
    w.add_f32(1.5f);
    w.add_f64(-2.25);
    // The length is given because the text holds a zero byte: 4 + 2 + 5 = 11, where a plain C
    // string would stop after "Cube".
    w.add_string(std::string_view("Cube\0\1Model", 11));
    const u8 raw[3] = {1, 2, 3};
    w.add_raw(raw);
    w.begin("Small");
    const std::vector<i32> few = {1, -2, 3};
    w.add_array(std::span<const i32>(few));  // raw
    w.end();
    w.begin("Large");
    std::vector<f64> many(1000);
    // Halves are exact in binary floating point, so the values can be compared with == after the
    // round trip.
    for (usize i = 0; i < many.size(); ++i) many[i] = f64(i) * 0.5;
    w.add_array(std::span<const f64>(many));  // deflated
    w.end();
    w.end();
    w.begin("Empty");
    w.end();
    return w.finish();
}

TEST(FbxDocumentTest, WriterOutputReadsBackWithEveryPropertyType) {
    const std::vector<u8> file = small_file();
    Document doc;
    std::string reason;
    ASSERT_TRUE(read_document(file, &doc, &reason)) << reason;
    EXPECT_EQ(doc.version, 7400u);
    // Two, not four: Small and Large are children of Top, and just Top and Empty sit at the root.
    ASSERT_EQ(doc.root().children.size(), 2u);
    const Element *top = doc.child("Top");
    ASSERT_NE(top, nullptr);
    ASSERT_EQ(top->properties.size(), 8u);
    // The type letters are gathered into one string so that a mismatch shows the whole sequence at
    // once.
    const std::string types = {top->properties[0].type, top->properties[1].type, top->properties[2].type,
                               top->properties[3].type, top->properties[4].type, top->properties[5].type,
                               top->properties[6].type, top->properties[7].type};
    EXPECT_EQ(types, "YCILFDSR");
    EXPECT_EQ(top->properties[0].integer, -7);
    EXPECT_EQ(top->properties[1].integer, 1);
    EXPECT_EQ(top->properties[2].integer, -123456);
    EXPECT_EQ(top->properties[3].integer, 1ll << 40);
    EXPECT_EQ(top->properties[4].number, 1.5);
    EXPECT_EQ(top->properties[5].number, -2.25);
    EXPECT_EQ(top->properties[6].bytes, std::string_view("Cube\0\1Model", 11));
    EXPECT_EQ(top->properties[7].bytes, std::string_view("\1\2\3", 3));
    std::vector<i32> few;
    ASSERT_TRUE(array_values(doc.child(*top, "Small")->properties[0], &few));
    EXPECT_EQ(few, (std::vector<i32>{1, -2, 3}));
    std::vector<f64> many;
    ASSERT_TRUE(array_values(doc.child(*top, "Large")->properties[0], &many));
    ASSERT_EQ(many.size(), 1000u);
    // The last element, 999 * 0.5, shows that the inflated data is right up to its end.
    EXPECT_EQ(many[999], 499.5);
    EXPECT_TRUE(doc.child("Empty")->properties.empty());
}

TEST(FbxDocumentTest, NewerFilesUse64BitRecordsAndAsciiFilesParseAlike) {
    for (const char *name : {"assimp_binary.fbx", "ascii_cube.fbx"}) {
        const std::vector<u8> file = read_fixture(name);
        Document doc;
        std::string reason;
        ASSERT_TRUE(read_document(file, &doc, &reason)) << name << ": " << reason;
        EXPECT_EQ(doc.version, 7500u) << name;
        const Element *objects = doc.child("Objects");
        ASSERT_NE(objects, nullptr) << name;
        const Element *geometry = doc.child(*objects, "Geometry");
        ASSERT_NE(geometry, nullptr) << name;
        std::vector<f64> vertices;
        ASSERT_TRUE(array_values(doc.child(*geometry, "Vertices")->properties[0], &vertices)) << name;
        EXPECT_EQ(vertices.size(), 72u) << name;  // the exporter writes 24 unshared corners
    }
    Document doc;
    std::string reason;
    // Covers a comment line, an exponent, a bare word as a property, and an array whose values go
    // on after a trailing comma and a line break. The values under "a" are read back as the first
    // property of B, whose "*3" declares their count.
    ASSERT_TRUE(read_ascii_document("; comment\nA: 1, -2.5e1, \"s\", W {\n  B: *3 {\n    a: 1,2,\n 3\n  }\n}\n",
                                    &doc, &reason))
        << reason;
    const Element *a = doc.child("A");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->properties.size(), 4u);
    EXPECT_EQ(a->properties[0].integer, 1);
    EXPECT_EQ(a->properties[1].number, -25.0);
    EXPECT_EQ(a->properties[2].bytes, "s");
    EXPECT_EQ(a->properties[3].bytes, "W");
    std::vector<i64> b;
    ASSERT_TRUE(array_values(doc.child(*a, "B")->properties[0], &b));
    EXPECT_EQ(b, (std::vector<i64>{1, 2, 3}));
}

// Byte offsets in small_file(): the first record starts at 27; its end offset, property count
// and property list length are u32 at 27, 31, 35; the name "Top" at 40; the first property's
// type byte at 43.
void put32(std::vector<u8> *f, usize at, u32 v) { std::memcpy(f->data() + at, &v, 4); }

// Gives the offset of the first match, or f.size() when there is none, so callers must search for
// text they know is present.
usize find(const std::vector<u8> &f, std::string_view s) {
    return usize(std::search(f.begin(), f.end(), s.begin(), s.end()) - f.begin());
}

// Makes a file whose deflate stream is valid but whose header may lie about the element count. The
// writer is given the bytes as a raw property, which is then replaced in place by an array
// property, and the record's offsets are corrected to match.
std::vector<u8> deflated_array_file(u32 declared, u32 actual) {
    // One element with a 'd' array whose header claims `declared` elements over `actual` deflated.
    std::vector<f64> values(actual, 1.0);
    // `bound` is the buffer's capacity going into compress2 and the deflated length coming out, so
    // the resize must follow the call.
    uLongf bound = compressBound(uLong(actual * 8));
    std::vector<u8> z(bound);
    compress2(z.data(), &bound, reinterpret_cast<const Bytef *>(values.data()), uLong(actual * 8), 1);
    z.resize(bound);
    Binary_Writer w;
    w.begin("A");
    w.add_raw(z);  // placeholder of the right length, retyped below
    w.end();
    std::vector<u8> f = w.finish();
    // 27 bytes of file header, then 13 of record header (three u32 and the name's length byte),
    // then the one letter of the name, which puts the property at 41.
    const usize prop = 27 + 13 + 1;  // header, name "A"
    // 'R' + u32 length + bytes  ->  'd' + count + encoding + length + bytes needs 8 more bytes.
    std::vector<u8> array = {'d'};
    // The type byte and three u32 fields: 1 + 3 * 4 = 13, with the count at 1, the encoding at 5
    // and the length at 9.
    array.resize(13);
    std::memcpy(array.data() + 1, &declared, 4);
    const u32 encoding = 1, length = u32(z.size());
    std::memcpy(array.data() + 5, &encoding, 4);
    std::memcpy(array.data() + 9, &length, 4);
    array.insert(array.end(), z.begin(), z.end());
    // Takes out 5 + z.size() bytes, the type, length and data of the raw property; the insert puts
    // back 13 + z.size().
    f.erase(f.begin() + prop, f.begin() + prop + 5 + z.size());
    f.insert(f.begin() + prop, array.begin(), array.end());
    const u32 grow = 8;
    u32 end, list;
    std::memcpy(&end, f.data() + 27, 4);
    std::memcpy(&list, f.data() + 35, 4);
    // The end offset and the list length must both grow by 8, or the reader would fail on the
    // record's structure before it reached the array. The property count stays 1.
    put32(&f, 27, end + grow);
    put32(&f, 35, list + grow);
    return f;
}

TEST(FbxDocumentTest, DamagedFilesFailWithTheirReason) {
    const std::vector<u8> good = small_file();
    struct Case {
        const char *what;
        std::vector<u8> file;
        const char *reason;
        Read_Limits limits{};
        bool limit = false;  // refused for a limit of the read, not for damage
    };
    std::vector<Case> cases;
    // Edits a fresh copy each time, so damage from one case never carries into the next.
    auto edited = [&](auto edit) {
        std::vector<u8> f = good;
        edit(&f);
        return f;
    };
    cases.push_back({"not FBX (read as text)", std::vector<u8>(40, 'x'), "expected an element name"});
    cases.push_back({"bad magic (read as text)", edited([](auto *f) { (*f)[3] = 'X'; }), "expected an element name"});
    cases.push_back({"too old", edited([](auto *f) { put32(f, 23, 7000); }), "unsupported FBX version 7000"});
    cases.push_back({"too new", edited([](auto *f) { put32(f, 23, 7800); }), "unsupported FBX version 7800"});
    cases.push_back({"header only", std::vector<u8>(good.begin(), good.begin() + 27), "no elements"});
    // Byte 60 falls inside Top's 'L' property, which starts at 53, but the failure expected is the
    // earlier one: Top's end offset lies past the cut.
    cases.push_back({"truncated in a record", std::vector<u8>(good.begin(), good.begin() + 60),
                     "element end outside its parent"});
    cases.push_back({"end past the file", edited([](auto *f) { put32(f, 27, 1u << 30); }),
                     "element end outside its parent"});
    // The record starts at 27, so an end of 20 would lead the reader backwards.
    cases.push_back({"end before the record", edited([](auto *f) { put32(f, 27, 20); }),
                     "element end outside its parent"});
    // 28 lies after the record's start but within its 13-byte header, so comparing the end with
    // the start alone would let it pass.
    cases.push_back({"end inside the record's own header", edited([](auto *f) { put32(f, 27, 28); }),
                     "element end outside its parent"});
    cases.push_back({"property list too long", edited([](auto *f) { put32(f, 35, 1u << 20); }),
                     "property list past its element"});
    // A property takes at least its type byte, so a list of n bytes can't hold n + 1 properties.
    // This is the smallest count that is provably wrong.
    cases.push_back({"more properties than bytes", edited([](auto *f) {
                         u32 list;
                         std::memcpy(&list, f->data() + 35, 4);
                         put32(f, 31, list + 1);
                     }),
                     "more properties than property bytes"});
    cases.push_back({"unknown property type", edited([](auto *f) { (*f)[43] = 'Q'; }), "unknown property type"});
    // The string's u32 length sits in the four bytes just before its text.
    cases.push_back({"string past its element", edited([&](auto *f) { put32(f, find(good, "Cube") - 4, 1u << 20); }),
                     "string past its element"});
    cases.push_back({"raw array count differs", edited([&](auto *f) {
                         // The count follows the type byte. Claiming 4 elements calls for 16 bytes
                         // where 12 are stored.
                         const usize small = find(good, "Small") + 5;  // the 'i' property
                         put32(f, small + 1, 4);
                     }),
                     "raw array length differs"});
    cases.push_back({"unknown array encoding", edited([&](auto *f) {
                         const usize small = find(good, "Small") + 5;
                         put32(f, small + 5, 9);
                     }),
                     "unknown array encoding"});
    // 50 doubles inflate to 400 bytes where the header promises 800.
    cases.push_back({"deflated array shorter than declared", deflated_array_file(100, 50),
                     "deflated array size differs"});
    // The reverse: room for 400 bytes is full while the stream still has data to give.
    cases.push_back({"deflated array longer than declared", deflated_array_file(50, 100),
                     "deflated array is corrupt or longer"});
    // The record structure is checked before any array is inflated: a file without the section
    // its reader needs, or an array claiming more than its deflated bytes can hold, is refused
    // from the headers (each would otherwise be inflated first and fail for its array).
    {
        // The same bytes failed above for their array size; the different reason here shows which
        // check comes first.
        Case c{"no Objects section, refused before its array", deflated_array_file(100, 50),
               "the file has no Objects section"};
        c.limits.required_section = "Objects";
        cases.push_back(c);
    }
    // The claim comes to 1.6 GB from a stream that holds 400 bytes, so it has to be refused before
    // memory is set aside for it.
    cases.push_back({"deflated array claiming far more than its bytes", deflated_array_file(200'000'000, 50),
                     "deflated array too short for its element count"});
    {
        Case c{"array over the file's budget", good, "arrays larger than the file's budget"};
        // The budget counts bytes: the file's 1003 array elements would fit in 4000, but Large
        // alone unpacks to 8000 bytes.
        c.limits.array_budget = 4000;
        c.limit = true;
        cases.push_back(c);
    }
    {
        Binary_Writer w;
        // No element is closed, so each begin goes one level deeper, to 70 against a limit of 64.
        for (int i = 0; i < 70; ++i) w.begin("N");
        Case c{"nesting too deep", w.finish(), "elements nested too deeply (more than 64 levels) at byte "};
        c.limit = true;
        cases.push_back(c);
    }
    {
        Case c{"too many elements", good, "too many elements (more than 3) at byte "};
        // small_file() holds four elements (Top, Small, Large and Empty), one more than allowed.
        c.limits.max_elements = 3;
        c.limit = true;
        cases.push_back(c);
    }
    for (const Case &c : cases) {
        Document doc;
        std::string reason;
        EXPECT_FALSE(read_document(c.file, &doc, &reason, c.limits)) << c.what;
        // A substring search, since a reason may carry a byte offset or other detail around the
        // expected words.
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << reason;
        // passed_limit must tell a file refused for its size or depth from a damaged one, so it is
        // checked in both directions.
        EXPECT_EQ(doc.passed_limit, c.limit) << c.what;
    }
    std::string nested;
    // One level per line makes the line number in the reason show the depth at which reading
    // stopped. `nested` must outlive the table below, which keeps its c_str().
    for (int i = 0; i < 70; ++i) nested += "N: {\n";
    struct Text_Case {
        const char *text, *reason;
    } texts[] = {
        {nested.c_str(), "elements nested too deeply (more than 64 levels) on line 64"},
        {"A: 1 {\n B: 2\n", "missing '}'"},
        {"A: *3 {\n a: 1,2\n}\n", "array length differs"},
        {"A: *2 {\n a: 1,2,3\n}\n", "array longer than declared"},
        {"A: 1.2.3\n", "malformed number"},
        {"}\n", "unexpected '}'"},
        {"A 1\n", "expected an element name"},
        {"", "no elements"},
    };
    // These go straight to the ASCII reader. The two array cases bracket the declared count: "*3"
    // with two values is found short once the array ends, and "*2" with three gives its own
    // reason.
    for (const Text_Case &t : texts) {
        Document doc;
        std::string reason;
        EXPECT_FALSE(read_ascii_document(t.text, &doc, &reason)) << t.text;
        EXPECT_NE(reason.find(t.reason), std::string::npos) << t.text << ": " << reason;
    }
}

}  // namespace
}  // namespace context_test
