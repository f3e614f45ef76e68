// The Ogawa reader over small hand-built archives: one table of malformed and corner-case files
// with the error each must give and what the archive then holds.
#include "alembic_test.h"
#include "kam/abc/ogawa_builder.h"

#include <functional>

namespace alembic_test {
namespace {

// A top object with one child "c" whose properties are `props` (a compound's group).
std::vector<u8> with_properties(Builder &b, u64 props, Parts p = {}) {
    // A reference is the offset of something already laid out, so children come before parents:
    // `props`, then "c", then the top. The top has no properties of its own (reference 0) and "c"
    // has no children, so the loaded archive holds `props` under root child 0, where props_of_c
    // looks.
    const u64 c = b.object(props, {}, {});
    p.top = b.object(0, {c}, child("c", "schema=Test"));
    return b.finish(p);
}

// Needs an archive that has loaded with a child under the top, as the with_properties rows make;
// nothing is tested before the indexing.
const Compound_Property_Data &props_of_c(const Archive &a) { return a.root->children[0].object->properties; }

// A row gives the bytes to load, the result expected and, for files that load, a look at the
// contents. `make` is a function so that the bytes are built when the row runs; a row without
// `check` tests the result code alone.
struct Case {
    const char *label;
    std::function<std::vector<u8>()> make;
    Error error;
    std::function<void(const Archive &)> check = nullptr;
};

// Stored sample j holds the value j, so a value read back names the stored sample it came from.
// With first and last changed samples F and L, logical sample i reads stored sample 0 before F, i
// - F + 1 from F to L, and L - F + 1 after L, which takes L - F + 2 stored samples. For {6, 2, 3}
// that is three stored samples, read as 0, 0, 1, 2, 2, 2.
Case sample_mapping_case(const char *label, u32 info_bits, std::vector<u32> fields, u64 stored,
                         std::vector<u64> expected) {
    // Both lambdas capture by value, because they run from the table long after these parameters
    // are gone.
    return {label,
            [=] {
                Builder b;
                std::vector<u64> slots;
                // Sixteen key bytes precede the four of the value. The reader takes them off, so
                // the check can copy the value from the start of data.
                for (u64 j = 0; j < stored; j++) slots.push_back(b.data(cat({std::vector<u8>(16, 0), le32(u32(j))})));
                const u64 g = b.group(slots);
                // TS is not set, so no sampling index follows: `fields` is the sample count and,
                // with bit 0x200, the first and last changed samples.
                const std::vector<u8> h = prop(SCALAR | info_bits | pod(Plain_Old_Data_Type::Uint32, 1), fields, "s");
                return with_properties(b, b.compound({g}, h));
            },
            Error::None,
            [=](const Archive &a) {
                const auto &s = std::get<Scalar_Property_Data>(props_of_c(a).properties[0].data);
                // A failed ASSERT returns from this lambda only. It guards the loop below, which
                // asks for as many logical samples as `expected` has.
                ASSERT_EQ(s.num_samples, expected.size());
                EXPECT_EQ(s.samples.size(), stored) << "a record per stored sample";
                for (usize i = 0; i < expected.size(); i++) {
                    u32 v = 0;
                    std::memcpy(&v, sample_at(s, i).data.data(), 4);
                    EXPECT_EQ(v, expected[i]) << "logical sample " << i;
                }
                // Finds the last index whose value differs from the one before it, or 0 if none
                // does: 0, 0, 1, 2, 2, 2 gives 3, and 1, 2, 3, 3 gives 2.
                u64 last_change = 0;
                for (usize i = 1; i < expected.size(); i++) last_change = expected[i] != expected[i - 1] ? i : last_change;
                EXPECT_EQ(last_changed_sample(s), last_change);
            }};
}

// Objects nested `depth` deep below the top.
std::vector<u8> nested_objects(u32 depth) {
    // Built from the inside out: the innermost object has no children, and each pass wraps it in a
    // parent that names it "n". The last group made is the top, so `depth` counts the levels below
    // the top and not the top itself.
    Builder b;
    u64 g = b.object(0, {}, {});
    for (u32 i = 0; i < depth; i++) g = b.object(0, {g}, child("n"));
    Parts p;
    p.top = g;
    return b.finish(p);
}
// Here `depth` counts the compounds below the outermost one, which is the property compound of "c"
// itself. That makes MAX_NESTING the last depth to load, as it is for objects.
std::vector<u8> nested_compounds(u32 depth) {
    Builder b;
    u64 g = b.compound({}, {});
    for (u32 i = 0; i < depth; i++) g = b.compound({g}, prop(COMPOUND, {}, "k"));
    return with_properties(b, g);
}

const std::vector<Case> &cases() {
    using P = Plain_Old_Data_Type;
    // Built once, on the first call. Many rows sit right at a limit: a root offset equal to the
    // file size leaves no room for the group's count, and a count of 2^61 references of 8 bytes
    // comes to 2^64, which wraps to 0 and would slip through a size check made on the plain
    // product.
    static const std::vector<Case> table = {
        // --- size, magic, root ---
        {"16 bytes", [] { return Builder().out.b; }, Error::Invalid_File},
        {"17 bytes, not Ogawa", [] { auto b = Builder().out.b; b[4] = 'b'; b.push_back(0); return b; },
         Error::Unsupported_Format},
        {"root beyond the file", [] { auto b = Builder().finish({}); Bytes x{b}; x.set(8, u64(b.size() + 1)); return x.b; },
         Error::Corrupted_Data},
        {"root at the file's end", [] { auto b = Builder().finish({}); Bytes x{b}; x.set(8, u64(b.size())); return x.b; },
         Error::Corrupted_Data},
        {"root count overflows", [] { Builder b; auto v = b.finish({}); Bytes x{v}; x.set(u64_at(v, 8), u64(1) << 61); return x.b; },
         Error::Corrupted_Data},
        // --- versions ---
        {"five root children", [] { Parts p; p.root_children = 5; return Builder().finish(p); }, Error::Invalid_Version},
        {"child 0 a group", [] { Builder b; auto v = b.finish({}); Bytes x{v}; x.set(u64_at(v, 8) + 8, u64(0)); return x.b; },
         Error::Invalid_Version},
        {"archive version 1", [] { Parts p; p.version = le32(1); return Builder().finish(p); }, Error::Invalid_Version},
        {"3-byte version block", [] { Parts p; p.version = {0, 0, 0}; return Builder().finish(p); }, Error::Invalid_Version},
        {"library version 9998", [] { Parts p; p.library = le32(9998); return Builder().finish(p); }, Error::Invalid_Version},
        {"library version 9999", [] { Parts p; p.library = le32(9999); return Builder().finish(p); }, Error::None,
         [](const Archive &a) {
             // Together with the refused 9998 in the row above, this pins the lowest library
             // version accepted from both sides.
             EXPECT_EQ(a.library_version, 9999);
             EXPECT_EQ(a.version, 0);
             // Parts leaves the top reference at 0, an empty group; the reader must still make a
             // root object for it, with no children.
             EXPECT_TRUE(a.root && a.root->children.empty());
             EXPECT_EQ(*name_map_find(*a.metadata, "FramesPerTimeUnit"), "24");
         }},
        {"no archive metadata", [] { Parts p; p.metadata = ""; return Builder().finish(p); }, Error::None,
         [](const Archive &a) { EXPECT_EQ(a.metadata, nullptr); }},
        // --- time samplings ---
        {"time samplings", [] {
             Parts p;
             // A sampling takes 16 bytes plus 8 for each stored time, so these are 24, 24 and 40
             // bytes with nothing between them. A wrong size for one would shift the reading of
             // those after it.
             p.samplings = cat({sampling(1, 1.0, {0.0}), sampling(48, 1.0 / 24, {0.0}),
                                sampling(3, ACYCLIC_TIME_PER_CYCLE, {0.0, 0.5, 2.0})});
             return Builder().finish(p);
         }, Error::None, [](const Archive &a) {
             ASSERT_EQ(a.time_samplings.size(), 3u);
             EXPECT_EQ(a.max_samples[1], 48u);
             EXPECT_EQ(a.time_samplings[1].type.num_samples_per_cycle, 1u);
             // The time per cycle marks this sampling as acyclic, so its samples per cycle is the
             // fixed marker and not 3, the number of times it stores.
             EXPECT_EQ(a.time_samplings[2].type.num_samples_per_cycle, ACYCLIC_NUM_SAMPLES);
             EXPECT_EQ(a.time_samplings[2].sample_times.size(), 3u);
             EXPECT_EQ(a.time_samplings[2].sample_times[2], 2.0);
         }},
        {"time per cycle -1", [] { Parts p; p.samplings = sampling(1, -1.0, {0.0}); return Builder().finish(p); },
         Error::Corrupted_Data},
        {"time per cycle above acyclic", [] { Parts p; p.samplings = sampling(1, ACYCLIC_TIME_PER_CYCLE * 2, {}); return Builder().finish(p); },
         Error::Corrupted_Data},
        {"sample times past the block", [] { Parts p; p.samplings = sampling(1, 1.0, {0.0, 1.0}); p.samplings.resize(30); return Builder().finish(p); },
         Error::Corrupted_Data},
        {"sampling's fixed bytes past the block", [] { Parts p; p.samplings = cat({sampling(1, 1.0, {}), {1, 2, 3}}); return Builder().finish(p); },
         Error::Corrupted_Data},
        // --- indexed metadata and object headers ---
        {"empty indexed metadata, index 0", [] {
             Builder b;
             const u64 c = b.object(0, {}, {});
             Parts p;
             p.top = b.object(0, {c}, child_indexed("c", 0));
             return b.finish(p);
         }, Error::None, [](const Archive &a) {
             // Entry 0 is an empty metadata that the archive does not store, so there is one entry
             // although the block is empty, and index 0 is valid.
             ASSERT_EQ(a.indexed_metadata.size(), 1u);
             ASSERT_EQ(a.root->children.size(), 1u);
             EXPECT_EQ(a.root->children[0].metadata->count, 0u);
         }},
        {"indexed metadata entries", [] {
             Builder b;
             const u64 c = b.object(0, {}, {});
             Parts p;
             // An entry is a length byte and its text. After the implied entry 0 these become 1
             // (a=1), 2 (length 0, empty) and 3 (schema=X), so a zero length must neither end the
             // list nor be left out of the numbering.
             p.indexed = cat({{3}, text("a=1"), {0}, {8}, text("schema=X")});
             p.top = b.object(0, {c}, child_indexed("c", 3));
             return b.finish(p);
         }, Error::None, [](const Archive &a) {
             ASSERT_EQ(a.indexed_metadata.size(), 4u);
             EXPECT_EQ(*name_map_find(*a.root->children[0].metadata, "schema"), "X");
         }},
        {"indexed metadata overruns", [] { Parts p; p.indexed = cat({{3}, text("a=1"), {9}, text("b=2")}); return Builder().finish(p); },
         Error::Invalid_Metadata},
        {"metadata index = entry count", [] {
             Builder b;
             const u64 c = b.object(0, {}, {});
             Parts p;
             p.indexed = cat({{3}, text("a=1")});
             // One stored entry and the implied entry 0 make two, so the valid indices are 0 and 1
             // and index 2 is the first outside.
             p.top = b.object(0, {c}, child_indexed("c", 2));
             return b.finish(p);
         }, Error::Corrupted_Data},
        {"headers block of 32 bytes", [] {
             Builder b;
             Parts p;
             // The builder adds its 32 trailer bytes even to empty headers. Those bytes must be
             // left out of the parsing, or they would be read as child entries.
             p.top = b.object(0, {}, {});
             return b.finish(p);
         }, Error::None, [](const Archive &a) { EXPECT_TRUE(a.root->children.empty()); }},
        {"inline metadata and names", [] {
             Builder b;
             const u64 x = b.object(0, {}, {});
             const u64 y = b.object(0, {}, {});
             Parts p;
             p.top = b.object(0, {x, y}, cat({child("x", "schema=A;k=v=w"), child("y", "flag")}));
             return b.finish(p);
         }, Error::None, [](const Archive &a) {
             ASSERT_EQ(a.root->children.size(), 2u);
             // child_map gives the child's position in `children`, in header order: "x" is 0 and
             // "y" is 1.
             EXPECT_EQ(*name_map_find(a.root->child_map, "y"), 1u);
             // The first "=" ends the key and later ones belong to the value; a piece without "=",
             // like "flag", is a key with an empty value.
             EXPECT_EQ(*name_map_find(*a.root->children[0].metadata, "k"), "v=w");
             EXPECT_EQ(*name_map_find(*a.root->children[1].metadata, "flag"), "");
             EXPECT_EQ(a.root->children[1].object->parent, a.root);
         }},
        {"more children named than referenced", [] {
             Builder b;
             const u64 x = b.object(0, {}, {});
             Parts p;
             // Headers and references are matched by position, so "y" has no group to go with it.
             p.top = b.object(0, {x}, cat({child("x"), child("y")}));
             return b.finish(p);
         }, Error::Corrupted_Data},
        {"child name past the entries", [] {
             Builder b;
             Bytes h;
             // The name claims 40 bytes, but one byte of entries follows and then the 32-byte
             // trailer. From offset 4 it would end at 44 in a block of 37 bytes.
             h.put(u32(40)).raw("x");
             Parts p;
             p.top = b.object(0, {0}, h.b);
             return b.finish(p);
         }, Error::Corrupted_Data},
        // --- property headers ---
        {"property types, scalar-like bit", [] {
             Builder b;
             // The low two bits choose the type: 0 compound, 1 scalar, 2 and 3 array. Bit 0 by
             // itself is the scalar-like flag, which is why 3 is an array and yet scalar-like.
             const auto f = pod(P::Float32, 1);
             const std::vector<u8> h = cat({prop(1 | f, {0}, "one"), prop(3 | f, {0}, "three"), prop(2 | f, {0}, "two"),
                                            prop(COMPOUND | (14u << 4), {}, "k")});
             // The three sampled properties declare 0 samples, so the empty reference 0 is enough
             // as their group.
             return with_properties(b, b.compound({0, 0, 0, b.compound({}, {})}, h));
         }, Error::None, [](const Archive &a) {
             const auto &ps = props_of_c(a).properties;
             ASSERT_EQ(ps.size(), 4u);
             EXPECT_EQ(ps[0].header.type, Property_Type::Scalar);
             EXPECT_TRUE(ps[0].features.is_scalar_like);
             EXPECT_EQ(ps[1].header.type, Property_Type::Array);
             EXPECT_TRUE(ps[1].features.is_scalar_like);
             EXPECT_FALSE(ps[2].features.is_scalar_like);
             EXPECT_EQ(ps[3].header.type, Property_Type::Compound) << "pod bits of a compound are ignored";
             EXPECT_TRUE(std::holds_alternative<Compound_Property_Data>(ps[3].data));
         }},
        {"pod 14 in a scalar", [] {
             Builder b;
             // The same pod bits are ignored in a compound, in the row above; a scalar needs a
             // valid type, so here they are an error.
             return with_properties(b, b.compound({0}, prop(SCALAR | (14u << 4), {0}, "s")));
         }, Error::Corrupted_Data},
        {"size hint 3", [] {
             Builder b;
             Bytes h;
             // With hint 3 the reader takes nothing after the info word: no counts, name or
             // metadata. These 8 bytes are therefore two whole headers, the second starting at
             // byte 4.
             h.put(u32(SCALAR | 0xC | pod(P::Float32, 1))).put(u32(SCALAR | 0xC | pod(P::Int32, 1)));
             return with_properties(b, b.compound({0, 0}, h.b));
         }, Error::None, [](const Archive &a) {
             const auto &ps = props_of_c(a).properties;
             ASSERT_EQ(ps.size(), 2u);
             EXPECT_EQ(ps[0].header.name, "");
             EXPECT_EQ(ps[1].header.data_type.pod, Plain_Old_Data_Type::Int32);
             EXPECT_EQ(ps[1].features.next_sample_index, 0u);
         }},
        {"one-byte fields", [] {
             Builder b;
             Bytes h;
             // Size hint 0 makes the fields one byte wide: sample count 0, sampling index 7, name
             // length 1, the name, metadata length 0. Read as 4-byte fields they would run past
             // the block.
             h.put(u32(SCALAR | TS | pod(P::Uint8, 1) | 0x0ff00000)).put(u8(0)).put(u8(7)).put(u8(1)).raw("s").put(u8(0));
             Parts p;
             p.samplings = cat({sampling(1, 1.0, {0.0}), sampling(5, 0.5, {0.0})});
             return with_properties(b, b.compound({0}, h.b), p);
         }, Error::None, [](const Archive &a) {
             const Property &s = props_of_c(a).properties[0];
             EXPECT_EQ(s.header.name, "s");
             // The raw index is kept as stored even though the archive has two samplings; only the
             // pointer looked up from it is null.
             EXPECT_EQ(s.features.time_sampling_index, 7u);
             EXPECT_EQ(s.header.time_sampling, nullptr) << "an index beyond the samplings is none";
         }},
        {"name past the headers", [] {
             Builder b;
             Bytes h;
             // The name claims 100 bytes where 3 are left in the block.
             h.put(u32(COMPOUND | 0x8)).put(u32(100)).raw("abc");
             return with_properties(b, b.compound({0}, h.b));
         }, Error::Corrupted_Data},
        {"more properties named than referenced", [] {
             Builder b;
             return with_properties(b, b.compound({0}, cat({prop(COMPOUND, {}, "a"), prop(COMPOUND, {}, "b")})));
         }, Error::Corrupted_Data},
        // --- samples ---
        sample_mapping_case("first 1, last 4 (bits 9 and 11 clear)", 0, {5}, 5, {0, 1, 2, 3, 4}),
        sample_mapping_case("all equal (bit 11)", 0x800, {5}, 1, {0, 0, 0, 0, 0}),
        sample_mapping_case("first 2, last 3", 0x200, {6, 2, 3}, 3, {0, 0, 1, 2, 2, 2}),
        sample_mapping_case("first 4, last 3: nothing changes", 0x200, {6, 4, 3}, 1, {0, 0, 0, 0, 0, 0}),
        sample_mapping_case("last changed past the samples", 0x200, {4, 1, 9}, 4, {0, 1, 2, 3}),
        sample_mapping_case("first 0, last 2: stored sample 0 unread", 0x200, {4, 0, 2}, 4, {1, 2, 3, 3}),
        {"last changed before the first", [] {
             Builder b;
             std::vector<u64> slots;
             for (u32 j = 0; j < 4; j++) slots.push_back(b.data(cat({std::vector<u8>(16, 0), le32(j)})));
             const u64 g = b.group(slots);
             // L may lie one below F, as in the row with 4 and 3, which means a single stored
             // sample. With 4 and 1 the stored count L - F + 2 would be -1, so the header is
             // refused although there are slots to read.
             return with_properties(b, b.compound({g}, prop(SCALAR | 0x200 | pod(P::Uint32, 1), {6, 4, 1}, "s")));
         }, Error::Corrupted_Data},
        {"fewer slots than stored samples", [] {
             Builder b;
             // Three samples with no change fields mean F = 1 and L = 2, hence three stored
             // samples, but the group has one slot.
             const u64 g = b.group({b.data(std::vector<u8>(20, 0))});
             return with_properties(b, b.compound({g}, prop(SCALAR | pod(P::Uint32, 1), {3}, "s")));
         }, Error::Corrupted_Data},
        {"array sample without its dimensions slot", [] {
             Builder b;
             // An array uses two slots per stored sample, data and then dimensions, so one slot is
             // half a sample.
             const u64 g = b.group({b.data(std::vector<u8>(20, 0))});
             return with_properties(b, b.compound({g}, prop(ARRAY | 0x800 | pod(P::Uint32, 1), {1}, "a")));
         }, Error::Corrupted_Data},
        {"sample shorter than its key", [] {
             Builder b;
             // Nine bytes cannot hold the 16-byte key; taking the key off without a check would
             // make the data length negative.
             const u64 g = b.group({b.data(std::vector<u8>(9, 0))});
             return with_properties(b, b.compound({g}, prop(SCALAR | 0x800 | pod(P::Uint8, 1), {1}, "s")));
         }, Error::Corrupted_Data},
        {"dimensions stored, derived and for strings", [] {
             Builder b;
             // The key bytes are 1 and the data bytes 2, so the checks on the digest and the data
             // size show that the two were split at byte 16.
             const std::vector<u8> d36 = cat({std::vector<u8>(16, 1), std::vector<u8>(36, 2)});
             Bytes dims;
             // Stored dimensions are returned as they are: 2 by 3 is kept, though the 36 data
             // bytes hold three elements of 12 bytes.
             dims.put(u64(2)).put(u64(3));
             const u64 g1 = b.group({b.data(d36), EMPTY_DATA});
             const u64 g2 = b.group({b.data(d36), b.data(dims.b)});
             // No stored dimensions: for Float32 with extent 3 the count is derived as 36 / (4 *
             // 3) = 3, but strings have no fixed size to divide by, so this one gives 0.
             const u64 g3 = b.group({b.data(d36), 0});
             const u64 g4 = b.group({EMPTY_DATA, EMPTY_DATA});
             // A dimensions reference far outside the file does not fail the load; the reader
             // falls back to the derived count, 3 again.
             const u64 g5 = b.group({b.data(d36), u64(1) << 40 | DATA_BIT});
             const std::vector<u8> h = cat({prop(ARRAY | 0x800 | pod(P::Float32, 3), {1}, "derived"),
                                            prop(ARRAY | 0x800 | pod(P::Float32, 3), {1}, "stored"),
                                            prop(ARRAY | 0x800 | pod(P::String, 1), {1}, "string"),
                                            prop(ARRAY | 0x800 | pod(P::Float32, 3), {1}, "empty"),
                                            prop(ARRAY | 0x800 | pod(P::Float32, 3), {1}, "unreadable dims")});
             return with_properties(b, b.compound({g1, g2, g3, g4, g5}, h));
         }, Error::None, [](const Archive &a) {
             const auto &ps = props_of_c(a).properties;
             const auto dims = [&](usize i) {
                 const auto &s = std::get<Array_Property_Data>(ps[i].data).samples[0];
                 std::vector<u64> v;
                 for (u64 k = 0; k < s.dims.count; k++) v.push_back(s.dims[k]);
                 return v;
             };
             EXPECT_EQ(dims(0), std::vector<u64>{3});
             EXPECT_EQ(dims(1), (std::vector<u64>{2, 3}));
             EXPECT_EQ(dims(2), std::vector<u64>{0});
             EXPECT_EQ(dims(3), std::vector<u64>{0});
             EXPECT_EQ(dims(4), std::vector<u64>{3});
             const auto &s0 = std::get<Array_Property_Data>(ps[0].data).samples[0];
             EXPECT_EQ(s0.data.size(), 36u);
             EXPECT_EQ(s0.key.num_bytes, 36u);
             EXPECT_EQ(s0.key.digest[0], 1);
             EXPECT_TRUE(std::get<Array_Property_Data>(ps[3].data).samples[0].data.empty());
         }},
        {"unreadable property group", [] {
             Builder b;
             const u64 g = b.group({b.data(cat({std::vector<u8>(16, 0), le32(9)}))});
             const std::vector<u8> h = cat({prop(SCALAR | 0x800 | pod(P::Uint32, 1), {1}, "bad"),
                                            prop(SCALAR | 0x800 | pod(P::Uint32, 1), {1}, "good")});
             // The first reference points far beyond the file. That costs only its own property,
             // which stays in the list with no data, so the positions of its siblings do not move
             // and "good" still loads.
             return with_properties(b, b.compound({u64(1) << 50, g}, h));
         }, Error::None, [](const Archive &a) {
             const auto &ps = props_of_c(a).properties;
             EXPECT_TRUE(std::holds_alternative<std::monostate>(ps[0].data));
             EXPECT_EQ(std::get<Scalar_Property_Data>(ps[1].data).samples.size(), 1u);
             EXPECT_TRUE(std::get<Scalar_Property_Data>(ps[1].data).is_constant);
         }},
        {"a billion logical samples of one stored sample", [] {
             Builder b;
             const u64 g = b.group({b.data(std::vector<u8>(20, 0))});
             // The header's count is just a number in the file, so memory must follow the stored
             // samples: a record per logical sample would turn 4 bytes of input into 2^30 records.
             return with_properties(b, b.compound({g}, prop(SCALAR | 0x800 | pod(P::Uint32, 1), {1u << 30}, "s")));
         }, Error::None, [](const Archive &a) {
             // One record for the one stored sample, however many logical samples read it.
             const auto &s = std::get<Scalar_Property_Data>(props_of_c(a).properties[0].data);
             EXPECT_EQ(s.num_samples, u64(1) << 30);
             ASSERT_EQ(s.samples.size(), 1u);
             // The address is compared, not the value, to show that the last logical sample is the
             // one stored record.
             EXPECT_EQ(&sample_at(s, (u64(1) << 30) - 1), &s.samples[0]);
             EXPECT_EQ(last_changed_sample(s), 0u);
             EXPECT_LT(a.arena.used, u64(1) << 20);
         }},
        // --- cycles and nesting ---
        {"object group inside itself", [] {
             Builder b;
             Parts p;
             p.top = b.object(0, {0}, child("loop"));
             // Byte 16 of an object group is its first child's reference, after the count and the
             // properties reference. The group's own offset is known only once it is laid out, so
             // the link is set afterwards.
             b.out.set(p.top + 16, p.top);
             return b.finish(p);
         }, Error::Corrupted_Data},
        {"grandchild pointing back at the top", [] {
             Builder b;
             const u64 c = b.object(0, {0}, child("up"));
             Parts p;
             p.top = b.object(0, {c}, child("c"));
             // The loop now spans two objects, so comparing a child with its direct parent would
             // miss it. The result must be Corrupted_Data and not Objects_Too_Deep, which is kept
             // for files that are really that deep.
             b.out.set(c + 16, p.top);
             return b.finish(p);
         }, Error::Corrupted_Data},
        {"compound inside itself", [] {
             Builder b;
             const u64 g = b.compound({0}, prop(COMPOUND, {}, "k"));
             // In a compound the property groups come right after the count, so the first
             // reference is at byte 8 and not 16.
             b.out.set(g + 8, g);
             return with_properties(b, g);
         }, Error::Corrupted_Data},
        {"objects as deep as the limit", [] { return nested_objects(MAX_NESTING); }, Error::None},
        {"objects past the limit", [] { return nested_objects(MAX_NESTING + 1); }, Error::Objects_Too_Deep},
        {"compounds as deep as the limit", [] { return nested_compounds(MAX_NESTING); }, Error::None},
        {"compounds past the limit", [] { return nested_compounds(MAX_NESTING + 1); }, Error::Properties_Too_Deep},
    };
    return table;
}

TEST(Ogawa_Reader, EdgeCases) {
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.label);
        const std::vector<u8> bytes = c.make();
        Archive a;
        // EXPECT and not ASSERT, so a wrong result in one row still reaches archive_destroy and
        // the rows after it. Archives that failed to load are destroyed as well.
        EXPECT_EQ(load_ogawa_archive_from_data(&a, bytes), c.error);
        if (c.check && c.error == Error::None) c.check(a);
        archive_destroy(&a);
    }
}

TEST(Ogawa_Reader, GroupAndDataReferences) {
    Builder b;
    const u64 d = b.data(text("abc"));
    const std::vector<u8> bytes = b.finish({});
    Group g;
    std::span<const u8> data;
    EXPECT_EQ(get_group_from_offset(bytes, 0, &g), Error::None);
    EXPECT_EQ(g.count, 0u);
    // Both spellings of "nothing" must give empty data without an error: a plain 0 and the
    // reference with the data bit set.
    for (u64 ref : {u64(0), EMPTY_DATA}) {
        EXPECT_EQ(get_data_from_offset(bytes, ref, &data), Error::None);
        EXPECT_TRUE(data.empty());
    }
    EXPECT_EQ(get_data_from_offset(bytes, d, &data), Error::None);
    EXPECT_EQ(std::string(data.begin(), data.end()), "abc");
    // The group lookup takes the reference as a plain offset, so with the data bit left in it lies
    // far beyond the file.
    EXPECT_EQ(get_group_from_offset(bytes, d, &g), Error::Corrupted_Data) << "bit 63 is not cleared for groups";
    // Four bytes before the end there is no room for the 8-byte length, so the length itself must
    // be checked before it is read.
    EXPECT_EQ(get_data_from_offset(bytes, (bytes.size() - 4) | DATA_BIT, &data), Error::Corrupted_Data);
    Bytes huge{bytes};
    // The block stands at 16, right after the file header, and its content at 24. Adding the
    // length 2^64 - 5 wraps round to 19, which lies inside the file, so a check of the end offset
    // alone would accept it.
    huge.set(d & ~DATA_BIT, ~u64(0) - 4);
    EXPECT_EQ(get_data_from_offset(huge.b, d, &data), Error::Corrupted_Data) << "length overflows";
}

TEST(Ogawa_Reader, MetadataStrings) {
    // The rows fix the splitting rules: the first value of a repeated key wins, a closing ";" adds
    // no entry, only the first "=" splits, and an empty key is allowed.
    const struct {
        const char *text;
        std::vector<std::pair<std::string, std::string>> entries;
    } rows[] = {
        {"a=1;b=2;a=3;", {{"a", "1"}, {"b", "2"}}},
        {"flag", {{"flag", ""}}},
        {"k=v=w", {{"k", "v=w"}}},
        {"", {}},
        {"=x;y=", {{"", "x"}, {"y", ""}}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        Arena arena;
        const Archive_Metadata *m = deserialize_metadata(&arena, row.text);
        // Empty text gives metadata with no entries, not null; null is left for an archive that
        // has no metadata block.
        ASSERT_NE(m, nullptr);
        // The count shows that a repeated key is dropped and not merely hidden by the lookup:
        // "a=1;b=2;a=3;" has to give 2, not 3.
        EXPECT_EQ(m->count, row.entries.size());
        for (const auto &[k, v] : row.entries) {
            const std::string_view *found = name_map_find(*m, k);
            ASSERT_NE(found, nullptr) << k;
            EXPECT_EQ(*found, v);
        }
        // Released last, because the metadata and the strings found in it are used up to here and
        // may lie in the arena.
        arena_release(&arena);
    }
}

}  // namespace
}  // namespace alembic_test
