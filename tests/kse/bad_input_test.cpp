// Documents from outside: every fault gives a value that says what went wrong, and no read
// leaves the document (each document below sits in a heap block of exactly its size, so the
// address sanitizer sees any byte read past it).
#include "kse/kse.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using namespace kse;
using core::u8;

// The strings and Bytes in expected are views, so what they point at must outlive the table.
struct Bad_Case {
    const char *name;
    std::vector<u8> doc;
    std::vector<Value> expected;  // the values read, in order, up to and including the last
    i64 offset_after;            // the reader's offset after the last expected value
};

TEST(Kse_Bad_Input, EachFaultGivesItsError) {
    // A failed payload gives an error at the offset of its tag and leaves the reader just behind
    // that tag: {1, 1, 19, 0, 0} gives true, then Truncated at 2 with the reader at 3. A reference
    // holds the offset of an earlier string's length field, not of its tag. Where the length runs
    // into the reference, offset 2 follows a byte 14 and holds length 9, so the text would cover 6
    // to 14 and overlap the reference at 9.
    const Bad_Case cases[] = {
        {"empty document", {}, {Error{Read_Error::End_Of_Data, 0}}, 0},
        {"zero tag", {0, 1, 1}, {Error{Read_Error::Zero_Tag, 0}, true}, 3},
        {"unknown tag, then reading goes on", {200, 1, 0, 20}, {Empty{200}, false, Empty{20}}, 4},
        {"bool without its byte", {1}, {Error{Read_Error::Truncated, 0}}, 1},
        {"int cut short", {5, 1, 2, 3}, {Error{Read_Error::Truncated, 0}}, 1},
        {"float4 one byte short", std::vector<u8>(32, 12), {Error{Read_Error::Truncated, 0}}, 1},
        {"long int cut short", {1, 1, 19, 0, 0}, {true, Error{Read_Error::Truncated, 2}}, 3},
        {"string length field cut", {14, 1, 0}, {Error{Read_Error::Truncated, 0}}, 1},
        {"string length past the end", {14, 10, 0, 0, 0, 'a', 'b'}, {Error{Read_Error::Truncated, 0}}, 1},
        {"bytes with an absurd length",
         {13, 0xff, 0xff, 0xff, 0xff, 1, 2, 3},
         {Error{Read_Error::Truncated, 0}},
         1},
        {"reference cut short", {15, 1, 0}, {Error{Read_Error::Truncated, 0}}, 1},
        {"reference past the end",
         {14, 1, 0, 0, 0, 'a', 15, 0xff, 0xff, 0xff, 0xff},
         {std::string_view("a"), Error{Read_Error::Bad_Reference, 6}},
         7},
        {"reference to offset 0",
         {14, 1, 0, 0, 0, 'a', 15, 0, 0, 0, 0},
         {std::string_view("a"), Error{Read_Error::Bad_Reference, 6}},
         7},
        {"reference to itself", {15, 1, 0, 0, 0}, {Error{Read_Error::Bad_Reference, 0}}, 1},
        {"reference forward to a later string",
         {15, 6, 0, 0, 0, 14, 1, 0, 0, 0, 'a'},
         {Error{Read_Error::Bad_Reference, 0}},
         1},
        {"reference to bytes, not a string",
         {13, 1, 0, 0, 0, 'a', 15, 1, 0, 0, 0},
         {Bytes{}, Error{Read_Error::Bad_Reference, 6}},
         7},
        {"referenced length runs into the reference",
         {5, 14, 9, 0, 0, 0, 0, 0, 0, 15, 2, 0, 0, 0},
         {i64(0x090e), Error{Read_Error::Bad_Reference, 9}},
         10},
        {"good reference", {14, 1, 0, 0, 0, 'a', 15, 1, 0, 0, 0}, {std::string_view("a"), std::string_view("a")}, 11},
        {"end with nothing open", {18, 18}, {End{}, End{}}, 2},
    };
    for (const Bad_Case &c : cases) {
        Reader r = make_memory_reader(c.doc);
        for (size_t i = 0; i < c.expected.size(); i++) {
            Value v = read(&r);
            // The table holds an empty Bytes where the document has the byte 'a', so the kind is
            // compared and not the content.
            if (std::holds_alternative<Bytes>(c.expected[i])) {
                EXPECT_TRUE(std::holds_alternative<Bytes>(v)) << c.name << " #" << i;
                continue;
            }
            EXPECT_EQ(v, c.expected[i]) << c.name << " #" << i;
        }
        // This pins where reading would go on: a zero tag costs one byte, and a payload that fails
        // costs nothing beyond its tag.
        EXPECT_EQ(r.offset, c.offset_after) << c.name;
    }
}

TEST(Kse_Bad_Input, MessagesNameTheFault) {
    EXPECT_EQ(read_error_message(Read_Error::Bad_Reference), "a string reference does not point at an earlier string");
    // Starting at 1 leaves out Read_Error(0). A reason added to the enumeration fails here if its
    // text is the same as None's.
    for (int i = 1; i < READ_ERROR_COUNT; i++) EXPECT_NE(read_error_message(Read_Error(i)), read_error_message(Read_Error::None));
    EXPECT_EQ(value_tag_name(Value_Tag::String_Ref), "String_Ref");
    EXPECT_EQ(value_tag_name(Value_Tag(200)), "Unknown");
}

// The byte 16 opens an Array, so the level climbs to 200000 and nothing closes it. Level -1 is out
// of reach, which makes the skip run to the end of the data and return false. A skip that called
// itself for each level could run out of stack.
TEST(Kse_Bad_Input, DeepNestingNeedsNoStack) {
    std::vector<u8> doc(200000, 16);
    Reader r = make_memory_reader(doc);
    Error e;
    EXPECT_FALSE(skip_to_level(&r, -1, &e));
    EXPECT_EQ(r.level, 200000);
    EXPECT_EQ(e.reason, Read_Error::End_Of_Data);
}

// A document with every kind of value, references and nesting included.
std::vector<u8> sample_document() {
    static const u8 blob[] = {4, 5, 6};
    Writer w = make_writer();
    // The markers go in as raw tag bytes because write() stops the program when given an Object,
    // Array or End.
    const u8 open = 17, array = 16, end = 18;
    (void)write_raw_bytes(&w, {&open, 1});
    const Value values[] = {true, Bool2{}, Bool3{}, Bool4{}, i64(1), Int2{}, Int3{}, Int4{}, 2.0,
                            Float2{}, Float3{}, Float4{}, Bytes{blob}, std::string_view("text"),
                            i128(3)};
    for (const Value &v : values) {
        write(&w, "k");
        write(&w, v);
    }
    write(&w, "list");
    (void)write_raw_bytes(&w, {&array, 1});
    // Both texts are in the document already, "text" as a value and "list" as a key, so these two
    // elements are stored as references.
    write(&w, "text");
    write(&w, "list");
    (void)write_raw_bytes(&w, {&end, 1});
    (void)write_raw_bytes(&w, {&end, 1});
    return std::move(w.data);
}

TEST(Kse_Bad_Input, EveryCutOfAGoodDocumentStopsAtTheCut) {
    const std::vector<u8> full = sample_document();
    std::vector<Value> all;
    std::vector<i64> ends;
    {
        Reader r = make_memory_reader(full);
        for (;;) {
            Value v = read(&r);
            if (std::holds_alternative<Error>(v)) break;
            all.push_back(v);
            ends.push_back(r.offset);
        }
        // The loop above stops at the first error of whatever kind; the offset shows that it was
        // the end and not a fault on the way.
        ASSERT_EQ(r.offset, i64(full.size()));
    }
    for (size_t cut = 0; cut < full.size(); cut++) {
        std::vector<u8> part(full.begin(), full.begin() + cut);
        Reader r = make_memory_reader(part);
        size_t i = 0;
        for (;; i++) {
            i64 start = r.offset;
            Value v = read(&r);
            if (const Error *e = std::get_if<Error>(&v)) {
                // The first value that does not fit is the one cut, and only it fails.
                EXPECT_EQ(e->offset, start) << cut;
                // A cut between two values leaves no tag to read and gives End_Of_Data, a cut
                // inside one gives Truncated. The document starts 17, 14, 1, 0, 0, 0, 'k', so a
                // cut at 1 gives End_Of_Data at 1 and a cut at 3 gives Truncated at 1.
                EXPECT_TRUE(e->reason == Read_Error::Truncated || e->reason == Read_Error::End_Of_Data) << cut;
                EXPECT_LT(i, all.size());
                EXPECT_GT(ends[i], i64(cut)) << cut;
                break;
            }
            ASSERT_LT(i, all.size()) << cut;
            EXPECT_EQ(v, all[i]) << cut << " #" << i;
        }
    }
}

// Random bytes: reading always ends, always moves forward, and every view lies in the document.
TEST(Kse_Bad_Input, RandomBytesStayInsideTheDocument) {
    std::mt19937 rng(12345);
    for (int round = 0; round < 2000; round++) {
        std::vector<u8> doc(rng() % 64);
        for (u8 &b : doc) b = u8(rng() % 24);  // mostly known tags, so payloads get read
        Reader r = make_memory_reader(doc);
        const u8 *lo = doc.data(), *hi = doc.data() + doc.size();
        size_t reads = 0;
        for (;; reads++) {
            // A read that is not at the end takes at least its tag byte, so there can be no more
            // such reads than bytes.
            ASSERT_LE(reads, doc.size());
            i64 before = r.offset;
            Value v = read(&r);
            // Other errors do not end the round: the tag behind them is used up, and reading goes
            // on from the next byte.
            if (const Error *e = std::get_if<Error>(&v); e && e->reason == Read_Error::End_Of_Data) break;
            ASSERT_GT(r.offset, before);
            ASSERT_LE(r.offset, i64(doc.size()));
            // An empty view has no byte to check, and its pointer need not lie in the document.
            if (const auto *s = std::get_if<std::string_view>(&v); s && !s->empty()) {
                const u8 *p = reinterpret_cast<const u8 *>(s->data());
                ASSERT_TRUE(p >= lo && p + s->size() <= hi);
            }
            if (const Bytes *b = std::get_if<Bytes>(&v); b && !b->bytes.empty()) {
                ASSERT_TRUE(b->bytes.data() >= lo && b->bytes.data() + b->bytes.size() <= hi);
            }
        }
    }
}

}  // namespace
