// The image layout as the writer lays it out, and the checks before reading.
#include "test_types.h"

#include <gmock/gmock.h>

#include <algorithm>

namespace serialize_test {
namespace {

using serialize::File_Header;
using serialize::Reader;
using serialize::Reader_Error;

// Runs nothing but the reader's initialization and returns its error code. The Reader is local and
// dropped, so a test that also needs the damage text, the parsed header or the data size has to
// initialize a Reader of its own.
Reader_Error check(std::span<const u8> data) {
    Reader r;
    return serialize::reader_init_from_bytes(&r, data);
}

// Adds nothing to the base fixture. Tests that need a graph to write use this class, while the
// Image_Checks tests build their bytes with Document or by hand and so are plain TESTs.
class Image_Test : public Serialize_Fixture {};

TEST_F(Image_Test, AnEmptyGraphIsTheMinimalImage) {
    const std::vector<u8> image = write();
    // header, eight reserved records, 16 pool zeros, the two-byte notes document, alignment,
    // the extension record
    ASSERT_EQ(image.size(), 516u);
    const File_Header h = header_of(image);
    EXPECT_EQ(std::string_view(h.magic, 8), "Fumoraxy");
    EXPECT_EQ(h.version, 1u);
    EXPECT_EQ(h.total_size, 516u);
    EXPECT_EQ(h.header_size, 128u);
    // The hash starts right after the 128 header bytes, so a change to a header field alone never
    // shows up in it. Such changes are left to the header's own check value.
    EXPECT_EQ(h.hash, serialize::fnv1a_32(std::span<const u8>(image).subspan(128)));
    struct Row {
        serialize::Section s;
        u32 offset;
    };
    // Each offset is the one before plus a single reserved record. A node takes 56 bytes, so
    // automations start at 128 + 56 = 184, and an automation takes 48, so keys start at 232. The
    // asset record at 468 takes 24 bytes, which puts the start of the pool at 492. A change in the
    // size of a record moves each row after it.
    const Row rows[] = {{h.nodes, 128}, {h.automations, 184}, {h.keys, 232}, {h.parameters, 304},
                        {h.links, 376}, {h.groups, 408}, {h.parameter_indices, 464}, {h.assets, 468}};
    for (const Row &r : rows) {
        EXPECT_EQ(r.s.offset, r.offset);
        // The reserved record is part of the count, so a section with nothing in it has count 1
        // and the first real record has index 1.
        EXPECT_EQ(r.s.count, 1u);
    }
    // Every reserved record and the pool's leading bytes are zero.
    EXPECT_TRUE(std::all_of(image.begin() + 128, image.begin() + 508, [](u8 b) { return b == 0; }));
    // Bytes 508 and 509 are left out of the zero checks because the notes document lies there.
    // Bytes 510 and 511 are the padding that brings the extension record to 512, a multiple of
    // four.
    EXPECT_TRUE(std::all_of(image.begin() + 510, image.begin() + 512, [](u8 b) { return b == 0; }));
    EXPECT_EQ(h.notes.offset, 508u);
    EXPECT_EQ(h.notes.length, 2u);
    // A graph without notes still stores a document: an array tag followed at once by its end tag,
    // which gives the length of 2 above.
    EXPECT_EQ(image[508], u8(kse::Value_Tag::Array));
    EXPECT_EQ(image[509], u8(kse::Value_Tag::End));
    EXPECT_EQ(h.extension, 512u);
    EXPECT_EQ(get_u32(image, 512), 4u);
    EXPECT_EQ(h.metadata.length, 0u);
    EXPECT_EQ(h.preview.count, 0u);
    EXPECT_EQ(h.tags.length, 0u);
}

// The same function walks the graph twice, first to count and then to write. If the passes ever
// visit different things, records land outside the areas that were sized for them, so the counters
// of both are compared area by area.
TEST_F(Image_Test, TheTwoPassesAgreeOnEverySize) {
    auto *a = make<Node_Everything>();
    auto *b = make<Node_Everything>();
    auto *src = make<Node_Source>();
    a->node.parameter_bounds_overrides[E_Gain] = {0, 2};
    a->node.parameter_randomization[E_Color] = {};
    ASSERT_EQ(add_parameter_automation(&a->node, E_Amount), Error::None);
    ASSERT_EQ(add_parameter_pin(&b->node, E_Amount), Error::None);
    // The pin must exist before it can be linked, since at() throws for a key that is not in the
    // map. The add_parameter_pin above is therefore an ASSERT and not an EXPECT.
    link_pin(src->node.outputs[0], b->node.parameter_pins.at(E_Amount));
    add_existing_group(ctx, new_group("g"));
    create_and_add_note(ctx);

    for (bool skip : {false, true}) {
        serialize::Writer w;
        serialize::writer_prepare(&w, skip);
        serialize::write_graph_context(&w, ctx);
        // The counters are copied here because the writer goes on using the same ones in the
        // second pass. The offsets are still 0 at this point, as areas can be placed only once the
        // sizes of those before them are known.
        const serialize::Counter counted[] = {w.nodes, w.automations, w.keys, w.parameters, w.links, w.groups, w.pool};
        for (const serialize::Counter &c : counted) EXPECT_EQ(c.offset, 0);
        ASSERT_TRUE(serialize::writer_start_writing(&w));
        serialize::write_graph_context(&w, ctx);
        const serialize::Counter written[] = {w.nodes, w.automations, w.keys, w.parameters, w.links, w.groups, w.pool};
        for (usize i = 0; i < std::size(written); i++) {
            // The cursor shows how far the writing pass got in an area, and it must end exactly at
            // the counted size. The index in a failure message follows the list above: 0 is nodes,
            // 6 is the pool.
            EXPECT_EQ(written[i].cursor, counted[i].count) << "area " << i;
            EXPECT_EQ(written[i].count, counted[i].count) << "area " << i;
        }
        EXPECT_EQ(w.nodes.count, 4);  // reserved + 3
        // One reserved record and the one link made above; the automations add up in the same way.
        EXPECT_EQ(w.links.count, 2);
        EXPECT_EQ(w.automations.count, 2);
        // The reserved record, a full set of parameters for each of the two Node_Everything nodes,
        // and one parameter for the Node_Source.
        EXPECT_EQ(w.parameters.count, 1 + 2 * E_Param_Count + 1);
        ASSERT_TRUE(serialize::writer_finish_image(&w));
        serialize::writer_destroy_cache(&w);
        EXPECT_EQ(header_of(w.data).total_size, w.data.size());
    }
}

// Writing into a buffer that held a larger image reuses its storage and leaves nothing of it:
// the bytes equal those written into an empty buffer.
TEST_F(Image_Test, AReusedBufferGivesTheSameImage) {
    auto *a = make<Node_Everything>();
    a->node.label = "first";
    create_and_add_note(ctx)->text = "a note";
    const std::vector<u8> fresh = write();

    Context *bigger = new_context(&registry);
    // Twenty labelled nodes against one make sure that the first image in the buffer is the larger
    // one.
    for (int i = 0; i < 20; i++) {
        auto *n = new_node<Node_Everything>(&registry);
        n->node.label = "node " + std::to_string(i);
        add_node_without_selecting(bigger, &n->node);
    }
    std::vector<u8> buffer;
    ASSERT_TRUE(serialize::graph_context_to_bytes(bigger, false, &buffer));
    delete_context(bigger, true);
    const usize larger = buffer.size();
    // Taken before the second write, so that an unchanged address afterwards shows that the vector
    // did not allocate again.
    const u8 *storage = buffer.data();
    // Without this the test could pass for no reason: a buffer that was never larger has no old
    // bytes that could be left at its end.
    ASSERT_GT(larger, fresh.size());

    ASSERT_TRUE(serialize::graph_context_to_bytes(ctx, false, &buffer));
    EXPECT_EQ(buffer, fresh);
    EXPECT_EQ(buffer.data(), storage);
}

// A producer whose second pass differs from its first must not get an image that looks whole,
// nor a string that points at another text: the writing pass takes the counting pass's
// sharing of equal strings only where the text is the same.
TEST_F(Image_Test, PassesThatDisagreeGiveNoImage) {
    struct Case {
        const char *name;
        std::vector<std::string_view> counted, written;
    };
    // In the second case the counting pass finds "abc" twice and makes room for it once. If the
    // writing pass trusted that, "xyz" would get the place of "abc", as both are three bytes long.
    // In the third case the last string was counted as a repeat of the first but is written as a
    // repeat of the second.
    const Case cases[] = {
        {"one string more", {"counted"}, {"counted", "and one more"}},
        {"a repeat replaced by another text of its length", {"abc", "abc"}, {"abc", "xyz"}},
        {"a repeat of the wrong earlier string", {"abc", "xyz", "abc"}, {"abc", "xyz", "xyz"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        serialize::Writer w;
        serialize::writer_prepare(&w, false);
        // The returned references are discarded, since the strings get their final places only in
        // the writing pass.
        for (std::string_view text : c.counted) (void)serialize::write_string(&w, text);
        ASSERT_TRUE(serialize::writer_start_writing(&w));
        for (std::string_view text : c.written) {
            const String s = serialize::write_string(&w, text);
            // A string that was not counted may be given a place beyond the buffer, and reading it
            // there would be out of bounds. The sum is made in usize, so a large offset does not
            // wrap around in 32 bits and slip through.
            if (usize(s.offset) + s.length > w.data.size()) continue;  // past the counted image
            EXPECT_EQ(std::string_view(reinterpret_cast<const char *>(w.data.data()) + s.offset, s.length), text);
        }
        Log_Capture log;
        // Even where the strings read back correctly, the image must be refused, because its sizes
        // or its sharing come from a different sequence of strings.
        EXPECT_FALSE(serialize::writer_finish_image(&w));
        EXPECT_EQ(log.count(core::Log_Level::Error, "counting pass"), 1u);
    }
}

TEST_F(Image_Test, StringsAndArraysAreStoredAsDocumented) {
    auto *n = make<Node_Everything>();
    n->node.label = "";
    // The overrides are added as 7, 2, 5, so the ascending order checked further down cannot come
    // from the order of insertion.
    n->node.parameter_bounds_overrides[7] = {0, 1};
    n->node.parameter_bounds_overrides[2] = {0, 10};
    n->node.parameter_bounds_overrides[5] = {0, 1};
    n->node.parameter_bounds_overrides[E_Param_Count + 3] = {0, 1};  // names no parameter: not stored
    ASSERT_EQ(add_parameter_automation(&n->node, E_Gain), Error::None);
    const std::vector<u8> image = write();
    Reader r;
    ASSERT_EQ(serialize::reader_init_from_bytes(&r, image), Reader_Error::None);
    const File_Header &h = r.header;

    serialize::Node node;
    // Skips the reserved record to reach the first real node. Records are copied out with memcpy,
    // as a pointer into the byte vector need not be aligned for them.
    std::memcpy(&node, image.data() + h.nodes.offset + sizeof node, sizeof node);
    EXPECT_EQ(node.version, 1u);
    EXPECT_EQ(serialize::read_string(&r, node.type), "Node_Everything");
    EXPECT_EQ(image[node.type.offset + node.type.length], 0) << "strings end in a zero byte";
    EXPECT_EQ(node.parameters.length, u32(E_Param_Count));
    // An array that is absent has offset 0 and length 0. The empty label below differs: its length
    // is 0, but its offset is not.
    EXPECT_EQ(node.favorites.offset, 0u);
    EXPECT_EQ(node.favorites.length, 0u);
    const u32 pool = h.assets.offset + h.assets.count * sizeof(serialize::Asset);
    // Alignment counts from the start of the pool and not of the file. In the minimal image the
    // pool starts at 492, so its byte 16 is aligned to eight there although its file offset, 508,
    // is not a multiple of eight.
    EXPECT_EQ((node.parameters.offset - pool) % 4, 0u);
    EXPECT_EQ((node.metadata.offset - pool) % 8, 0u);
    EXPECT_EQ((node.bounds_overrides.offset - pool) % 8, 0u);

    // bounds overrides by ascending parameter record
    ASSERT_EQ(node.bounds_overrides.length, 3u);
    std::vector<u32> order;
    // An override record takes 24 bytes and starts with the index of its parameter record. This is
    // the only node, so parameter 2 is record 1 + 2 = 3, after the reserved one.
    for (u32 i = 0; i < 3; i++) order.push_back(get_u32(image, node.bounds_overrides.offset + i * 24));
    EXPECT_EQ(order, (std::vector<u32>{1 + 2, 1 + 5, 1 + 7}));

    // the empty label: length 0, pointing at a zero byte
    std::vector<graph::Metadata_Entry> entries;
    serialize::read_metadata(&r, node.metadata, &entries);
    std::vector<std::string_view> keys;
    for (const auto &e : entries) keys.push_back(e.key);
    EXPECT_THAT(keys, ::testing::ElementsAre("curvedata_keys_version", "curvedata_keys_ver_0", "curvedata_keys_ver_1",
                                             "own.keys", "own.count", "label", "comment", "pos", "disabled", "on"));
    serialize::Metadata_Entry label;
    // Entry 5 is the label in the key order just checked, counted from 0. A new key written before
    // it moves this index too.
    std::memcpy(&label, image.data() + node.metadata.offset + 5 * sizeof label, sizeof label);
    EXPECT_EQ(label.value.tag, u64(Value_Tag::String));
    String s;
    std::memcpy(&s, label.value.payload, sizeof s);
    EXPECT_EQ(s.length, 0u);
    EXPECT_NE(s.offset, 0u);
    EXPECT_EQ(image[s.offset], 0);

    // an empty automation lane: length 0 at the offset its first key would have had
    serialize::Automation a;
    std::memcpy(&a, image.data() + h.automations.offset + sizeof a, sizeof a);
    for (const serialize::Lane &lane : a.lanes) {
        EXPECT_EQ(lane.keys.length, 0u);
        // No lane has keys, so each points just past the reserved key record, where the next key
        // would go.
        EXPECT_EQ(lane.keys.offset, h.keys.offset + sizeof(serialize::Key));
    }
    EXPECT_EQ(a.parameter, 1u + E_Gain);
    serialize::Parameter p;
    // The index stored in the automation is the one used here to find the parameter, and the
    // parameter in turn names its node by record index 1.
    std::memcpy(&p, image.data() + h.parameters.offset + (1 + E_Gain) * sizeof p, sizeof p);
    EXPECT_EQ(p.override_, u32(serialize::Parameter_Override::Automation));
    EXPECT_EQ(serialize::read_string(&r, p.name), "settings.gain");
    EXPECT_EQ(p.node, 1u);
}

// The cases pin which error wins when several would apply: too few bytes, then the magic, the
// header's check value, total_size, the hash and last the version. An image with a newer version
// and a changed body therefore reports Hash_Corruption, not Newer_Format.
TEST(Image_Checks, HeaderChecksInTheirOrder) {
    Document d;
    (void)d.add_node("Node_Source", 1);
    const std::vector<u8> good = d.finish();
    // Works on a copy, so each case differs from the good image by its own edit alone.
    auto edited = [&](auto &&edit) {
        std::vector<u8> image = good;
        edit(&image);
        return image;
    };
    struct Case {
        const char *what;
        std::vector<u8> data;
        Reader_Error expected;
    };
    // 28 bytes is the shortest header that is accepted: it ends with the four bytes of the hash at
    // 24. The hash stays 0 here and so is not checked, and total_size and header_size both state
    // 28.
    std::vector<u8> tiny(28, 0);
    std::memcpy(tiny.data(), serialize::MAGIC, 8);
    set_u32(&tiny, offsetof(File_Header, version), 1);
    set_u32(&tiny, offsetof(File_Header, total_size), 28);
    set_u32(&tiny, offsetof(File_Header, header_size), 28);
    std::vector<u8> longer = good;
    longer.insert(longer.end(), {1, 2, 3});
    // The same image with a header check value, as the writer stores it, and edits of it.
    auto seal = [](std::vector<u8> *i) { set_u32(i, offsetof(File_Header, check), serialize::header_check(*i)); };
    // The check value covers the hash field as well, so it has to be set after the hash is final.
    const std::vector<u8> sealed = edited(seal);
    // Does not seal again after the edit, so a changed header byte no longer fits the stored check
    // value.
    auto edited_sealed = [&](auto &&edit) {
        std::vector<u8> image = sealed;
        edit(&image);
        return image;
    };
    const Case cases[] = {
        {"the whole image", good, Reader_Error::None},
        {"27 bytes", std::vector<u8>(good.begin(), good.begin() + 27), Reader_Error::Short_Read},
        {"28 bytes that hold a whole image", tiny, Reader_Error::None},
        {"cut before total_size", std::vector<u8>(good.begin(), good.end() - 1), Reader_Error::Short_Read},
        {"bytes after total_size", longer, Reader_Error::None},
        {"wrong magic", edited([](auto *i) { (*i)[0] = 'f'; }), Reader_Error::Invalid_Header},
        {"a byte after the header changed", edited([](auto *i) { (*i)[200] ^= 1; }), Reader_Error::Hash_Corruption},
        {"the last byte changed", edited([](auto *i) { i->back() ^= 0x80; }), Reader_Error::Hash_Corruption},
        {"hash 0 skips the check", edited([](auto *i) { (*i)[200] ^= 1, set_u32(i, 24, 0); }), Reader_Error::None},
        {"a check value that does not match", edited([](auto *i) { set_u32(i, 8, 77); }), Reader_Error::Damaged_Header},
        {"a header with its check value", sealed, Reader_Error::None},
        {"checked: a section slot changed", edited_sealed([](auto *i) { (*i)[32] ^= 4; }), Reader_Error::Damaged_Header},
        {"checked: the check value changed", edited_sealed([](auto *i) { (*i)[9] ^= 1; }), Reader_Error::Damaged_Header},
        {"checked: the check value cleared (no check, as before)", edited_sealed([](auto *i) { set_u32(i, 8, 0); }),
         Reader_Error::None},
        {"checked: the hash changed, before the hash is looked at", edited_sealed([](auto *i) { (*i)[24] ^= 1; }),
         Reader_Error::Damaged_Header},
        {"checked: total_size larger, before the size is looked at", edited_sealed([](auto *i) { (*i)[19] ^= 1; }),
         Reader_Error::Damaged_Header},
        {"checked: the version changed, before the version is looked at", edited_sealed([](auto *i) { (*i)[12] ^= 2; }),
         Reader_Error::Damaged_Header},
        {"checked: wrong magic", edited_sealed([](auto *i) { (*i)[0] = 'f'; }), Reader_Error::Invalid_Header},
        {"checked: cut inside the header", std::vector<u8>(sealed.begin(), sealed.begin() + 100), Reader_Error::Short_Read},
        {"checked: a byte after the header changed", edited_sealed([](auto *i) { (*i)[200] ^= 1; }),
         Reader_Error::Hash_Corruption},
        {"a section slot changed", edited([](auto *i) { set_u32(i, 32, 9999); }), Reader_Error::Damaged_Header},
        {"older version bytes", edited([](auto *i) { set_u32(i, 12, 0x00050700); }), Reader_Error::None},
        // Versions compare byte by byte, the first byte most significant: below 01 00 00 00 an
        // earlier release's file, above it a newer one's or a damaged field.
        {"version 00 07 06 00", edited([](auto *i) { set_u32(i, 12, 0x00060700); }), Reader_Error::Old_Format},
        {"version 00 07 04 00", edited([](auto *i) { set_u32(i, 12, 0x00040700); }), Reader_Error::Old_Format},
        {"version 2", edited([](auto *i) { set_u32(i, 12, 2); }), Reader_Error::Newer_Format},
        {"version 01 00 00 80", edited([](auto *i) { set_u32(i, 12, 0x80000001); }), Reader_Error::Newer_Format},
        {"damaged and newer: the hash is checked first",
         edited([](auto *i) { set_u32(i, 12, 2), (*i)[200] ^= 1; }), Reader_Error::Hash_Corruption},
        {"total_size below the header fields", edited([](auto *i) { set_u32(i, 16, 4), set_u32(i, 24, 0); }),
         Reader_Error::None},
        {"a header larger than the image", edited([](auto *i) { set_u32(i, 20, 100000), rehash(i); }), Reader_Error::None},
    };
    for (const Case &c : cases) EXPECT_EQ(check(c.data), c.expected) << c.what;
    Reader damaged;
    ASSERT_EQ(serialize::reader_init_from_bytes(&damaged, edited_sealed([](auto *i) { (*i)[112] ^= 32; })),
              Reader_Error::Damaged_Header);
    EXPECT_EQ(damaged.damage, "the project's header does not match its check value: the file is damaged");

    // Trailing bytes are neither part of the reader's data nor of the hash.
    Reader r;
    ASSERT_EQ(serialize::reader_init_from_bytes(&r, longer), Reader_Error::None);
    EXPECT_EQ(r.data.size(), good.size());
}

TEST(Image_Checks, AShorterHeaderReadsItsMissingSlotsAsZero) {
    Document d;
    (void)d.add_node("Node_Source", 1);
    const u8 doc[] = {u8(kse::Value_Tag::Array), u8(kse::Value_Tag::End)};
    // The notes slot must hold something in the file, or reading it as zero below would prove
    // nothing.
    d.notes = d.bytes(doc);
    std::vector<u8> image = d.finish();
    set_u32(&image, offsetof(File_Header, header_size), 120);
    // The hashed bytes begin where header_size says the header ends. With 120 in place of 128,
    // eight more bytes fall under the hash and the old value no longer fits.
    rehash(&image);
    Reader r;
    ASSERT_EQ(serialize::reader_init_from_bytes(&r, image), Reader_Error::None);
    EXPECT_EQ(r.header.header_size, 120u);
    EXPECT_EQ(r.header.notes.offset, 0u);
    EXPECT_EQ(r.header.notes.length, 0u);
    // Slots inside the shorter header keep their values: the reserved record and the one node
    // added.
    EXPECT_EQ(r.header.nodes.count, 2u);
}

TEST(Image_Checks, HashIsFnv1a32) {
    // With no input the result is the start value of the algorithm.
    EXPECT_EQ(serialize::fnv1a_32({}), 0x811C9DC5u);
    const std::string_view a = "a";
    // FNV-1a applies the XOR before the multiplication: 0x811C9DC5 ^ 0x61 = 0x811C9DA4, and times
    // 0x01000193 in 32 bits this gives 0xE40C292C. Swapping the two steps gives another value.
    EXPECT_EQ(serialize::fnv1a_32({reinterpret_cast<const u8 *>(a.data()), a.size()}), 0xE40C292Cu);
    const std::string_view foobar = "foobar";
    EXPECT_EQ(serialize::fnv1a_32({reinterpret_cast<const u8 *>(foobar.data()), foobar.size()}), 0xBF9CF968u);
}

}  // namespace
}  // namespace serialize_test
