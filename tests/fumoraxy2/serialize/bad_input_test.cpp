// Damaged and hostile documents: each gives a clear error or reads what can be placed, never
// reading outside the image and never leaving a half-built graph.
#include "test_types.h"

#include <gmock/gmock.h>

namespace serialize_test {
namespace {

using core::Log_Level;
using serialize::File_Header;
using serialize::Reader;
using serialize::Reader_Error;

// Most tests here build bytes, damage them and hand them to read_any(), which holds every read to
// one rule: an error comes with no graph, and no error comes with one. full_image() is the
// undamaged start for the tests that edit raw bytes; the others put bad records into a Document.
// Counts expected later, such as three nodes and one note, come from full_image().
class Bad_Input_Test : public Serialize_Fixture {
protected:
    // A graph with something in every section, its header without a check value: the slot
    // checks are what stands against a header edited whole, and what these tests judge.
    std::vector<u8> full_image() {
        auto *source = make<Node_Source>();
        auto *e = make<Node_Everything>();
        auto *sink = make<Node_Sink>();
        e->node.label = "everything";
        e->node.parameter_label_overrides[E_Amount] = "Amount!";
        e->node.parameter_bounds_overrides[E_Amount] = {0, 200};
        e->node.parameter_favorites[E_Title] = true;
        e->node.parameter_randomization[E_Color] = {{{0, 1}, {0, 1}, {0, 1}, {0, 1}}};
        // Has to succeed before the keys are added below, since at(E_Gain) throws when the
        // parameter has no automation.
        EXPECT_EQ(add_parameter_automation(&e->node, E_Gain), Error::None);
        (void)curve::add_key_to_array(&e->node.parameter_automation.at(E_Gain).lanes[0].keys, 0, 0.5, false);
        (void)curve::add_key_to_array(&e->node.parameter_automation.at(E_Gain).lanes[0].keys, 1, 0.25, false);
        EXPECT_EQ(add_parameter_pin(&e->node, E_Amount), Error::None);
        link_pin(source->node.outputs[0], e->node.parameter_pins.at(E_Amount));
        link_pin(e->node.outputs[0], sink->node.inputs[0]);
        add_existing_group(ctx, new_group("group"));
        create_and_add_note(ctx)->text = "note";
        std::vector<u8> image = write();
        drop_header_check(&image);
        return image;
    }

    // Reads whatever the bytes are; the graph (if any) is deleted at the end of the test.
    Reader_Error read_any(std::span<const u8> data, Context **out = nullptr, std::string *message = nullptr) {
        Reader r;
        Reader_Error e = serialize::reader_init_from_bytes(&r, data);
        if (out) *out = nullptr;
        // Damage found in the header ends here, and message is left as the caller set it.
        if (e != Reader_Error::None) return e;
        Context *g = reinterpret_cast<Context *>(1);  // must be cleared on every path
        e = serialize::reader_to_graph_context(&r, &registry, {0, 0}, message, &g);
        if (e != Reader_Error::None) {
            EXPECT_EQ(g, nullptr) << "no graph with an error";
            return e;
        }
        EXPECT_NE(g, nullptr);
        read_graphs.push_back(g);
        if (out) *out = g;
        return e;
    }
};

// The header still states the full size, so each shorter prefix, from no bytes up to one byte
// missing, is told apart from damage as a file cut short. The whole image is read last to show
// that the cuts were at fault.
TEST_F(Bad_Input_Test, EveryTruncationIsAShortRead) {
    const std::vector<u8> image = full_image();
    for (usize n = 0; n < image.size(); n++)
        ASSERT_EQ(read_any(std::span<const u8>(image).first(n)), Reader_Error::Short_Read) << n << " bytes";
    EXPECT_EQ(read_any(image), Reader_Error::None);
}

// An image whose total_size was cut (and whose hash is not checked): a header slot that
// reaches past the new end refuses the image; what is left of a header cut before its slots
// reads as an empty graph.
TEST_F(Bad_Input_Test, AnImageCutAtAnyLengthIsRefusedOrReadsWithoutReachingPastIt) {
    const std::vector<u8> image = full_image();
    const File_Header h = header_of(image);
    const u32 notes_end = h.notes.offset + h.notes.length;
    Log_Capture quiet;  // the damaged reads log a lot
    for (u32 n = 0; n <= image.size(); n++) {
        // The copy keeps all its bytes and only the stated size shrinks, so the reader has to
        // respect n rather than the span's length. In the test above it was the bytes that went
        // missing.
        std::vector<u8> cut = image;
        set_u32(&cut, offsetof(File_Header, total_size), n);
        set_u32(&cut, offsetof(File_Header, hash), 0);
        Context *g = nullptr;
        const Reader_Error e = read_any(cut, &g);
        // With <=, n equal to the field's offset counts too: bytes 0 to n-1 are there and the
        // field's first byte is not.
        if (n <= offsetof(File_Header, header_size)) {
            // the header copy does not reach header_size's first byte: the reader holds no header,
            // though every byte the image states is there
            ASSERT_EQ(e, Reader_Error::Damaged_Header) << n;
            continue;
        }
        if (n <= offsetof(File_Header, nodes)) {
            // no section slot is left in the header copy
            ASSERT_EQ(e, Reader_Error::None) << n;
            ASSERT_TRUE(g->nodes.empty()) << n;
            continue;
        }
        if (n < notes_end) {
            ASSERT_EQ(e, Reader_Error::Damaged_Header) << n;
            continue;
        }
        ASSERT_EQ(e, Reader_Error::None) << n;
        ASSERT_EQ(g->nodes.size(), 3u) << n;
        ASSERT_EQ(g->notes.size(), 1u) << n;
    }
}

// Each round overwrites one slot of an intact image and leaves its records alone, so the refusal
// has to come from comparing the slots with the size and with one another. Tables must follow each
// other without gap or overlap, which is why one node fewer is reported by the automation table:
// it no longer begins where the node table ends.
TEST_F(Bad_Input_Test, HeaderSlotsThatDoNotFitTheImageAreRefusedByName) {
    const std::vector<u8> image = full_image();
    const File_Header h0 = header_of(image);
    struct Case {
        const char *what;
        usize slot;  // offset of the (offset, count) pair in the header
        u32 offset, count;
        const char *damage;
    };
    // An offset equal to the size is the first one outside, so even a single record there does not
    // fit.
    const u32 end = u32(image.size());
    // The count 0x04924925 is picked so that its product with the record size passes 2^32; a check
    // in 32-bit arithmetic would see a small number of bytes and let it through.
    const Case cases[] = {
        {"nodes beyond the end", offsetof(File_Header, nodes), end, 2, "node table reaches past its end"},
        {"too many nodes", offsetof(File_Header, nodes), 128, 0xFFFFFFFF, "node table reaches past its end"},
        {"node count that wraps 32 bits", offsetof(File_Header, nodes), 128, 0x04924925,
         "node table reaches past its end"},
        {"one node fewer", offsetof(File_Header, nodes), 128, h0.nodes.count - 1,
         "automation table does not begin where the node table ends"},
        {"nodes inside the header", offsetof(File_Header, nodes), 0, h0.nodes.count, "node table overlaps its header"},
        {"parameters beyond the end", offsetof(File_Header, parameters), 0xFFFFFFF0, 16,
         "parameter table reaches past its end"},
        {"links beyond the end", offsetof(File_Header, links), end - 8, 1, "link table reaches past its end"},
        {"links moved", offsetof(File_Header, links), h0.links.offset + 32, h0.links.count,
         "link table does not begin where the parameter table ends"},
        {"groups beyond the end", offsetof(File_Header, groups), end, 5, "group table reaches past its end"},
        {"automations beyond the end", offsetof(File_Header, automations), 0x80000000, 0x80000000,
         "automation table reaches past its end"},
        {"keys beyond the end", offsetof(File_Header, keys), end, 99, "key table reaches past its end"},
        {"assets beyond the end", offsetof(File_Header, assets), h0.assets.offset, 0x10000,
         "asset table reaches past its end"},
        {"notes beyond the end", offsetof(File_Header, notes), end - 1, 2, "notes lie outside its data"},
        {"notes of huge length", offsetof(File_Header, notes), 128, 0xFFFFFF00, "notes lie outside its data"},
        {"notes cut short", offsetof(File_Header, notes), h0.notes.offset, h0.notes.length - 1,
         "notes do not end where its header says"},
        {"notes over the node table", offsetof(File_Header, notes), h0.nodes.offset, 4, "notes lie outside its data"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<u8> bad = image;
        set_u32(&bad, c.slot, c.offset);
        set_u32(&bad, c.slot + 4, c.count);
        rehash(&bad);  // the hash covers only what follows the header
        Reader r;
        // Reads with its own Reader, because read_any() keeps its one to itself and the text in
        // r.damage is what is checked.
        ASSERT_EQ(serialize::reader_init_from_bytes(&r, bad), Reader_Error::Damaged_Header);
        EXPECT_THAT(r.damage, ::testing::HasSubstr(c.damage));
        EXPECT_THAT(r.damage, ::testing::EndsWith(": the file is damaged"));
        EXPECT_TRUE(r.data.empty()) << "a refused image is not handed out";
    }
    Context *whole = nullptr;
    ASSERT_EQ(read_any(image, &whole), Reader_Error::None);
    EXPECT_EQ(whole->nodes.size(), 3u);
}

// Bad references inside records do not refuse the file, unlike bad header slots: the reader gives
// no error, drops what cannot be placed and keeps the rest. Each row after the first damages one
// field of a two-node document and lists what must survive.
TEST_F(Bad_Input_Test, ReferencesInsideRecordsPastTheEnd) {
    struct Case {
        const char *what;
        void (*damage)(Document *d, u32 node, u32 parameter, u32 automation, u32 link);
        usize nodes;
        // The file stores 0.25 and a source that never got it holds 1, so 1 means that the value
        // was lost. Rows with one node have lost the source itself, and there the level is not
        // compared.
        f64 level;  // the source's level afterwards
        usize links;
        // A lost parameter takes its automation's keys with it, giving 0. A parameter that is
        // found but has an unreadable value keeps them: the string value row expects level 1 and
        // still 2 keys.
        usize keys;
    };
    constexpr u32 far = 0xFFFFFF00;
    const Case cases[] = {
        {"nothing damaged", [](Document *, u32, u32, u32, u32) {}, 2, 0.25, 1, 2},
        {"type name offset", [](Document *d, u32 n, u32, u32, u32) { d->nodes[n].type.offset = far; }, 1, 1, 0, 0},
        {"type name length", [](Document *d, u32 n, u32, u32, u32) { d->nodes[n].type.length = 1000000; }, 1, 1, 0, 0},
        {"parameter list offset", [](Document *d, u32 n, u32, u32, u32) { d->nodes[n].parameters.offset = far; }, 2, 1, 1, 0},
        {"parameter list length", [](Document *d, u32 n, u32, u32, u32) { d->nodes[n].parameters.length = 0x40000000; }, 2, 1, 1, 0},
        {"parameter index", [](Document *d, u32 n, u32, u32, u32) { d->nodes[n].parameters = d->index_list({0xFFFFFFFF, 0}); }, 2, 1, 1, 0},
        {"parameter name", [](Document *d, u32, u32 p, u32, u32) { d->parameters[p].name.offset = far; }, 2, 1, 1, 0},
        {"parameter owner", [](Document *d, u32, u32 p, u32, u32) { d->parameters[p].node = 77; }, 2, 1, 1, 0},
        {"string value", [](Document *d, u32, u32 p, u32, u32) { d->parameters[p].value = stored_raw(Value_Tag::String, String{far, 10}); }, 2, 1, 1, 2},
        {"metadata array", [](Document *d, u32 n, u32, u32, u32) { d->nodes[n].metadata.length = 0x10000000; }, 2, 0.25, 1, 2},
        {"favourites", [](Document *d, u32 n, u32, u32, u32) { d->nodes[n].favorites = {far, 0xFFFFFFFF}; }, 2, 0.25, 1, 2},
        {"bounds overrides", [](Document *d, u32 n, u32, u32, u32) { d->nodes[n].bounds_overrides = {12, 0x7FFFFFFF}; }, 2, 0.25, 1, 2},
        {"lane keys", [](Document *d, u32, u32, u32 a, u32) { d->automations[a].lanes[0].keys.length = 0x7FFFFFFF; }, 2, 0.25, 1, 0},
        {"automation parameter", [](Document *d, u32, u32, u32 a, u32) { d->automations[a].parameter = 0xFFFFFFFF; }, 2, 0.25, 1, 0},
        {"link from node", [](Document *d, u32, u32, u32, u32 l) { d->links[l].from_node = 0xFFFFFFFF; }, 2, 0.25, 0, 2},
        {"link pin name", [](Document *d, u32, u32, u32, u32 l) { d->links[l].to_name = {far, 3}; }, 2, 0.25, 0, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Document d;
        const u32 n = d.add_node("Node_Source", 1, {{"label", d.stored_string("source")}});
        const u32 k = d.add_node("Node_Sink", 2);
        const u32 p = d.add_parameter(n, "level", stored_f64(0.25), serialize::Parameter_Override::Automation);
        const u32 a = d.add_automation(p, {{0, 0.25}, {1, 0.5}});
        const u32 l = d.add_link(n, "Out", k, "Any");
        // Goes in before finish() makes the bytes, so the header fits the image and the record
        // alone is wrong.
        c.damage(&d, n, p, a, l);
        Context *g = nullptr;
        Log_Capture quiet;
        ASSERT_EQ(read_any(d.finish(), &g), Reader_Error::None);
        ASSERT_EQ(g->nodes.size(), c.nodes);
        Node *source = nullptr;
        for (Node *x : g->nodes)
            if (node_is<Node_Source>(x)) source = x;
        usize links = 0, keys = 0;
        if (source) {
            EXPECT_EQ(node_cast<Node_Source>(source)->level, c.level);
            links = source->outputs[0]->links.size();
            for (const auto &e : source->parameter_automation) keys += e.second.lanes[0].keys.size();
        }
        EXPECT_EQ(links, c.links);
        EXPECT_EQ(keys, c.keys);
    }
}

// A header whose size field is zero (its hash 0, so not checked): the whole file is there, so
// it is a damaged header, not one cut short.
TEST_F(Bad_Input_Test, AnImageWithoutAHeaderGivesNoGraph) {
    std::vector<u8> image = full_image();
    set_u32(&image, offsetof(File_Header, header_size), 0);
    set_u32(&image, offsetof(File_Header, hash), 0);
    // read_any() hands the message only to reader_to_graph_context(), so the empty text expected
    // below shows that the refusal comes from that second step and that it clears old text.
    std::string message = "left over";
    Context *g = nullptr;
    EXPECT_EQ(read_any(image, &g, &message), Reader_Error::Damaged_Header);
    EXPECT_EQ(g, nullptr);
    EXPECT_EQ(message, "");
}

// Asks for no particular result: the reads may fail or succeed, but must not crash, must obey the
// rule in read_any() and must give graphs whole enough to be saved again.
TEST_F(Bad_Input_Test, ChangedBytesWithAMatchingHashNeverBreakTheReader) {
    const std::vector<u8> image = full_image();
    // A fixed seed repeats the same 400 images in every run, so a failing round can be found
    // again. It must not be 0, since shifting and xoring 0 gives 0 for ever.
    u64 state = 0x9E3779B97F4A7C15ull;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    Log_Capture quiet;
    for (int round = 0; round < 400; round++) {
        std::vector<u8> bad = image;
        const int changes = 1 + int(next() % 8);
        for (int c = 0; c < changes; c++) {
            const usize at = next() % bad.size();
            // About half the changes put in a random byte, which may equal the old one, and the
            // others flip a single bit, which turns a good offset or count into one slightly off
            // or far off.
            bad[at] = (next() & 1) ? u8(next()) : u8(bad[at] ^ (1u << (next() % 8)));
        }
        // Makes the hash match the damaged bytes, or the hash check would refuse them before any
        // record is looked at.
        rehash(&bad);
        Context *g = nullptr;
        (void)read_any(bad, &g);
        // Saving walks what the reader built, so a half-built graph would show up here.
        if (g) {
            std::vector<u8> again;
            ASSERT_TRUE(serialize::graph_context_to_bytes(g, false, &again)) << "round " << round;
        }
    }
}

TEST_F(Bad_Input_Test, ADamagedDocumentDoesNotFloodTheLog) {
    Document d;
    const u32 n = d.add_node("Node_Source", 1);
    // None of these names is a parameter of the node, so each of the 1000 records is a problem to
    // report.
    for (int i = 0; i < 1000; i++) (void)d.add_parameter(n, core::format("gone_%d", i), stored_f64(i));
    Log_Capture log;
    Context *g = nullptr;
    ASSERT_EQ(read_any(d.finish(), &g), Reader_Error::None);
    // The first 200 problems are logged and one closing line stands for the other 800.
    EXPECT_EQ(log.count(Log_Level::Error, "unable to find parameter"), 200u);
    EXPECT_EQ(log.count(Log_Level::Error, "further problems of this document are not logged"), 1u);
}

// Records that all share one large run of keys or one long text could make the reader
// allocate without end; what a document may ask for is bounded by its size.
TEST_F(Bad_Input_Test, SharedRecordsCannotMultiplyMemoryWithoutBound) {
    Document d;
    // 65,536 bytes stored once. Copied into 3000 groups they would come to about 197 million
    // bytes.
    const std::string long_text(1 << 16, 'x');
    const String shared = d.str(long_text);
    const u32 n = d.add_node("Node_Source", 1);
    const u32 p = d.add_parameter(n, "level", stored_f64(0.5), serialize::Parameter_Override::Automation);
    std::vector<std::array<f64, 2>> keys(2000, {0, 0});
    const u32 first = d.add_automation(p, keys);
    for (int i = 0; i < 3000; i++) {
        serialize::Group g;
        g.comment = shared;
        d.groups.push_back(g);
        d.automations.push_back(d.automations[first]);
        // The copied automation gets a lane entry of its own, under its own index but with the
        // last value of the first entry, so that all of them share the same 2000 keys. That asks
        // for about 6 million keys from 2000 stored.
        d.lane_fixups.push_back({u32(d.automations.size() - 1), 0, d.lane_fixups[0][2]});
    }
    const std::vector<u8> image = d.finish();
    Log_Capture log;
    Context *g = nullptr;
    // Going over the memory limit is not an error of the file: the read succeeds and only contents
    // are left out, so all 3000 groups are there while their comments together stay bounded.
    ASSERT_EQ(read_any(image, &g), Reader_Error::None);
    usize text = 0;
    for (Group *grp : g->groups) text += grp->comment.size();
    EXPECT_EQ(g->groups.size(), 3000u);
    EXPECT_LT(text, 100 * image.size());
    EXPECT_GE(log.count(Log_Level::Error, "far more memory than its size explains"), 1u);
}

// Records that all point at one long list, array, document or name would have the reader go
// through it once per record: a file of a megabyte would keep it busy for minutes. What the
// records may have read is bounded by the image's size, and beyond it the file is refused.
TEST_F(Bad_Input_Test, SharedRunsCannotMultiplyTheReadingTime) {
    // A constant expression, so the lambdas below can use it while capturing nothing, as the plain
    // function pointer in Case requires.
    constexpr u32 copies = 20000;  // records that share the run
    struct Case {
        const char *what;
        void (*build)(Document *d);
    };
    // Each build stores one long run and has many records or list entries point at it. The
    // parameter list, for one, has 2^18 entries in 1 MiB; read again for 20,001 nodes that is over
    // 5 billion entries from a small file.
    const Case cases[] = {
        {"a parameter list",
         [](Document *d) {
             const u32 n = d->add_node("Node_Source", 1);
             const u32 p = d->add_parameter(n, "level", stored_f64(0.5));
             d->nodes[n].parameters = d->index_list(std::vector<u32>(1 << 18, p));
             for (u32 i = 0; i < copies; i++) d->nodes.push_back(d->nodes[n]);
         }},
        {"a list of favourites",
         [](Document *d) {
             const u32 n = d->add_node("Node_Source", 1);
             const u32 p = d->add_parameter(n, "level", stored_f64(0.5));
             d->nodes[n].favorites = d->index_list(std::vector<u32>(1 << 18, p));
             for (u32 i = 0; i < copies; i++) d->nodes.push_back(d->nodes[n]);
         }},
        {"a list of bounds overrides",
         [](Document *d) {
             const u32 n = d->add_node("Node_Source", 1);
             const u32 p = d->add_parameter(n, "level", stored_f64(0.5));
             std::vector<serialize::Bounds_Override> overrides(1 << 16);
             for (serialize::Bounds_Override &b : overrides) b = {p, 0, {0, 1}};
             const Array<u8> a = d->bytes({reinterpret_cast<const u8 *>(overrides.data()),
                                           overrides.size() * sizeof(serialize::Bounds_Override)});
             // The overrides went in as raw bytes, but the length in the record counts overrides,
             // 65,536 here, and not bytes.
             d->nodes[n].bounds_overrides = {a.offset, u32(overrides.size())};
             for (u32 i = 0; i < copies; i++) d->nodes.push_back(d->nodes[n]);
         }},
        {"a node's metadata",
         [](Document *d) {
             std::vector<Document::Entry> entries(1 << 14, Document::Entry{"x", stored_i64(1)});
             const u32 n = d->add_node("Node_Source", 1, entries);
             for (u32 i = 0; i < copies; i++) d->nodes.push_back(d->nodes[n]);
         }},
        {"a ranges document",
         [](Document *d) {
             kse::Writer k = kse::make_writer();
             // Opening and closing tags are written by hand around the 131,072 numbers; without
             // the end tag the array would stay open.
             const u8 array = u8(kse::Value_Tag::Array), end = u8(kse::Value_Tag::End);
             (void)kse::write_raw_bytes(&k, {&array, 1});
             for (int i = 0; i < (1 << 17); i++) kse::write(&k, kse::Value(i64{i}));
             (void)kse::write_raw_bytes(&k, {&end, 1});
             const std::vector<u8> doc = k.data;
             kse::destroy_writer(&k);
             const u32 n = d->add_node("Node_Source", 1, {{"parameter_randomization", d->stored_bytes(doc)}});
             for (u32 i = 0; i < copies; i++) d->nodes.push_back(d->nodes[n]);
         }},
        {"a type name",
         [](Document *d) {
             // The name starts like a real type's but runs on for a megabyte, which the reader
             // would have to go through once for each node record.
             const u32 n = d->add_node("Node_Source" + std::string(1 << 20, 'x'), 1);
             for (u32 i = 0; i < copies; i++) d->nodes.push_back(d->nodes[n]);
         }},
        {"a parameter name",
         [](Document *d) {
             const u32 n = d->add_node("Node_Source", 1);
             const u32 p = d->add_parameter(n, "level" + std::string(1 << 20, 'x'), stored_f64(0.5));
             // Here one node lists the same parameter 20,000 times, so the copies are list entries
             // and not records.
             d->nodes[n].parameters = d->index_list(std::vector<u32>(copies, p));
         }},
        {"an automation's metadata",
         [](Document *d) {
             const u32 n = d->add_node("Node_Source", 1);
             const u32 p = d->add_parameter(n, "level", stored_f64(0.5), serialize::Parameter_Override::Automation);
             std::vector<Document::Entry> entries(1 << 14, Document::Entry{"x", stored_i64(1)});
             const u32 a = d->add_automation(p, {}, entries);
             for (u32 i = 0; i < copies; i++) d->automations.push_back(d->automations[a]);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Document d;
        c.build(&d);
        const std::vector<u8> image = d.finish();
        ASSERT_LT(image.size(), 3u << 20) << "the file stays small";
        Log_Capture quiet;
        Context *g = nullptr;
        std::string message;
        // Unlike the memory limit above, this one refuses the whole file, and the message has to
        // give both the reason and the image's size.
        EXPECT_EQ(read_any(image, &g, &message), Reader_Error::Invalid_Data);
        EXPECT_EQ(g, nullptr);
        EXPECT_THAT(message, testing::HasSubstr("over and over"));
        EXPECT_THAT(message, testing::HasSubstr(core::format("its size of %d bytes", image.size())));
    }
}

}  // namespace
}  // namespace serialize_test
