// What the reader makes of documents: older names, unknown types, stored kinds, curves,
// automation, label overrides, pins, links of copied selections.
#include "core/format.h"
#include "fumoraxy2/serialize/serialize_internal.h"
#include "test_types.h"

#include <gmock/gmock.h>

namespace serialize_test {
namespace {

using core::Log_Level;
using serialize::Parameter_Override;

// Adds one shorthand to the fixture, for documents built by hand record by record. Tests that
// start from a live graph use the fixture's write() and read() instead.
class Reader_Test : public Serialize_Fixture {
protected:
    // Turns the document into image bytes and reads them with the fixture's read(). The offset is
    // added to the stored positions: a group stored at {1, 2} and read with {10, 20} lands at {11,
    // 22}. The message receives the text meant for the user, which is separate from the log lines
    // the tests count.
    Context *read_document(const Document &d, std::string *message = nullptr, std::array<f64, 2> offset = {0, 0}) {
        return read(d.finish(), nullptr, offset, message);
    }
};

// A plain TEST without the fixture: both functions only map one name to another and need no
// registry or graph.
TEST(Renames, StoredNamesAndTheirCurrentForms) {
    // One stored name under its node type. Where stored and current are equal, the row asserts
    // that the name is left alone.
    struct Row {
        std::string_view type, stored, current;
    };
    // The two numbered families differ. The waveforms count from one in the old names and from
    // zero in the new, so waveform1 becomes waveforms.0, and waveform4 has no fourth element to go
    // to. The modulations keep their digit, which moves forward: modulation_a_7 is "modulation_",
    // "a" and "_7", and becomes modulations.7.a. With nothing in the middle, 11 + 2 characters
    // give the shortest name of 13.
    const Row rows[] = {
        {"Node_Oscillator", "waveform1", "waveforms.0"},
        {"Node_Oscillator", "waveform3", "waveforms.2"},
        {"Node_Oscillator", "waveform4", "waveform4"},
        {"Node_Shading", "adv_parameters.scattering_radius", "scattering_radius"},
        {"Node_Render", "sizes.flipbook_row_col", "sizes.flipbook_col_row"},
        {"Node_Color_Gradient", "interpolation_color_space", "color_gradient.color_space"},
        {"Node_Camera", "position", "exposed.position"},
        {"Node_Camera", "projection", "exposed.projection"},
        {"Node_Camera", "orthographic_width", "exposed.orthographic_width"},
        {"Node_Camera", "field_of_view", "exposed.field_of_view"},
        {"Node_Camera", "roll", "exposed.roll"},
        {"Node_Camera", "distance", "distance"},
        {"Node_Volume", "modulation_noise_seed_1", "modulations.1.noise_seed"},
        {"Node_Volume", "modulation_a_7", "modulations.7.a"},
        {"Node_Volume", "modulation__3", "modulations.3."},  // 13 characters: the shortest renamed
        {"Node_Volume", "modulation_3", "modulation_3"},     // too short
        {"Node_Volume", "modulation_x", "modulation_x"},     // no final digit
        {"Node_Volume", "modulations.1.noise_seed", "modulations.1.noise_seed"},
        {"Node_Render", "waveform1", "waveform1"},  // renames belong to their type
        {"Node_Shading", "yaw", "yaw"},
    };
    for (const Row &r : rows) EXPECT_EQ(serialize::rename_parameter(r.type, r.stored), r.current) << r.type << " " << r.stored;
    EXPECT_EQ(serialize::rename_node_type("Node_Particles_Manager"), "Node_Particle_Manager");
    EXPECT_EQ(serialize::rename_node_type("Node_Combinator"), "Node_Combine");
    // A current type name comes back unchanged, so renaming a name twice gives the same as
    // renaming it once.
    EXPECT_EQ(serialize::rename_node_type("Node_Combine"), "Node_Combine");
}

// Writes a graph of legacy types with the ordinary writer, then alters the image to look like one
// of the older version. Reading it with the fixture's registry therefore covers the type names,
// the parameter names and the older header together.
TEST_F(Reader_Test, AnOlderDocumentHasItsTypesAndParametersRenamed) {
    // The legacy types need a registry of their own, because several share a type name with a
    // current type, such as Node_Camera. The image carries names and values as data, so the old
    // graph and then its registry can go before the read.
    Registry old_registry;
    register_legacy_types(&old_registry);
    Context *old = new_context(&old_registry);
    auto *combinator = new_node<legacy::Node_Combinator>(&old_registry);
    combinator->mix = 0.75;
    auto *oscillator = new_node<legacy::Node_Oscillator>(&old_registry);
    oscillator->waveform1 = Waveform::Saw;
    oscillator->waveform2 = Waveform::Pulse;
    oscillator->waveform3 = Waveform::Random_Step;
    auto *camera = new_node<legacy::Node_Camera>(&old_registry);
    camera->yaw = 45;
    camera->position = {1, 2, 3};
    auto *volume = new_node<legacy::Node_Volume>(&old_registry);
    volume->modulation_noise_seed_2 = 42;
    volume->modulation_x = 7;
    // The order of this list is the order of the nodes after the read: the checks below index
    // g->nodes from 0 to 3 by it.
    for (Node *n : {&combinator->node, &oscillator->node, &camera->node, &volume->node}) add_node_without_selecting(old, n);
    std::vector<u8> image = write(old);
    delete_context(old, true);
    registry_fini(&old_registry);
    // as a document of the older version, which has no header check value
    set_u32(&image, offsetof(serialize::File_Header, version), serialize::FORMAT_VERSION_OLDER);
    // The version is set and the check value dropped before the rehash. The rehash has to be last,
    // as it must see the bytes in their final state.
    drop_header_check(&image);
    rehash(&image);

    Log_Capture log;
    std::string message;
    Context *g = read(image, nullptr, {0, 0}, &message);
    ASSERT_NE(g, nullptr);
    // The parameter that finds no place is told to the log only. The message for the user stays
    // empty, although one stored value was lost.
    EXPECT_EQ(message, "");
    ASSERT_EQ(g->nodes.size(), 4u);
    ASSERT_TRUE(node_is<current::Node_Combine>(g->nodes[0]));
    EXPECT_EQ(node_cast<current::Node_Combine>(g->nodes[0])->mix, 0.75);
    auto *osc = node_cast<current::Node_Oscillator>(g->nodes[1]);
    EXPECT_EQ(osc->waveforms[0], Waveform::Saw);
    EXPECT_EQ(osc->waveforms[1], Waveform::Pulse);
    EXPECT_EQ(osc->waveforms[2], Waveform::Random_Step);
    auto *cam = node_cast<current::Node_Camera>(g->nodes[2]);
    EXPECT_EQ(cam->exposed.yaw, 45);
    EXPECT_EQ(cam->exposed.position, (std::array<f64, 3>{1, 2, 3}));
    auto *vol = node_cast<current::Node_Volume>(g->nodes[3]);
    // The digit is the index itself here, not one more than it: noise_seed_2 lands in element 2.
    // Element 0 is checked to have stayed at its default.
    EXPECT_EQ(vol->modulations[2].noise_seed, 42);
    EXPECT_EQ(vol->modulations[0].noise_seed, 0);
    // modulation_x keeps its name and names nothing now
    EXPECT_EQ(log.count(Log_Level::Error, "serialization: unable to find parameter"), 1u) << log.text();
    // Together with the count above, this proves that modulation_x is the only parameter that was
    // not placed: one line in all, and it is that one.
    EXPECT_EQ(log.count(Log_Level::Error, "serialization: unable to find parameter modulation_x"), 1u);
}

// The image is written with a registry that knows Node_Foo and read with the fixture's, which does
// not. Nodes are dropped one by one, while the known ones and the link between them survive.
TEST_F(Reader_Test, UnknownTypesAreSkippedWithWhatReferredToThem) {
    Registry writer_registry;
    register_types(&writer_registry, true);
    Context *src = new_context(&writer_registry);
    auto *source = new_node<Node_Source>(&writer_registry);
    auto *sink = new_node<Node_Sink>(&writer_registry);
    auto *foo = new_node<Node_Foo>(&writer_registry);
    auto *bar = new_node<Node_Foo>(&writer_registry);
    for (Node *n : {&source->node, &sink->node, &foo->node, &bar->node}) add_node_without_selecting(src, n);
    // Gives the image an automation that belongs to a node the reader will skip. It is the source
    // of the single "missing node" line expected below.
    ASSERT_EQ(add_parameter_automation(&foo->node, 0), Error::None);
    link_pin(source->node.outputs[0], sink->node.inputs[0]);
    std::vector<u8> image = write(src);
    delete_context(src, true);
    registry_fini(&writer_registry);

    Log_Capture log;
    // The old text must be gone after the read: the message is replaced, not appended to. The
    // second read below relies on the same rule when it expects an empty message.
    std::string message = "stale";
    Context *g = read(image, nullptr, {0, 0}, &message);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->nodes.size(), 2u);
    EXPECT_EQ(g->nodes[0]->outputs[0]->links.size(), 1u);
    // newest first, each line ending in a line break
    EXPECT_EQ(message, "Tried to load node of unknown type: Node_Foo\nTried to load node of unknown type: Node_Foo\n");
    // The index is that of the node record, not of the graph's node list. Record 0 is reserved, so
    // source and sink are records 1 and 2, and the two unknown nodes 3 and 4.
    EXPECT_EQ(log.count(Log_Level::Debug, "Unknown_Type: Node Index 3 Node_Foo"), 1u) << log.text();
    EXPECT_EQ(log.count(Log_Level::Debug, "Unknown_Type: Node Index 4 Node_Foo"), 1u);
    EXPECT_EQ(log.count(Log_Level::Error, "serialization: missing node"), 1u);

    // An empty type name is logged without a name and not reported to the user.
    Document d;
    (void)d.add_node("", 1);
    (void)d.add_node("Node_Source", 2);
    // A second capture, so that the lines of this read are counted apart from those of the first.
    Log_Capture log2;
    Context *g2 = read_document(d, &message);
    ASSERT_NE(g2, nullptr);
    EXPECT_EQ(g2->nodes.size(), 1u);
    EXPECT_EQ(message, "");
    EXPECT_EQ(log2.count(Log_Level::Debug, "Unknown_Type: Node Index 1"), 1u);
}

// Table of the metadata entries that any node type can carry. Each case stores its entries on one
// Node_Source and compares the position, z-index, flags and label after the read.
TEST_F(Reader_Test, GenericNodeMetadata) {
    struct Case {
        const char *what;
        // Receives the document because a string value has to be made by the document that will
        // hold it. The lambdas capture nothing, which is what lets them convert to a plain
        // function pointer.
        std::vector<Document::Entry> (*entries)(Document *);
        std::array<f64, 2> offset;
        // The expected position with the offset already added: {10, 20} stored and {100, 0} as
        // offset give {110, 20}.
        std::array<f64, 2> pos;
        i32 z;  // without "pos", the z-index the graph gave the node
        bool on, disabled;
        std::string label;
    };
    // An entry of the wrong kind is not the same as no entry. Without "pos" the node keeps z-index
    // 1, while a "pos" of two numbers reads as zeros, leaving the bare offset and z-index 0.
    // Likewise a node without "on" is on, but an "on" stored as an integer reads as false, even
    // when the integer is 1.
    const Case cases[] = {
        {"pos with its z", [](Document *) { return std::vector<Document::Entry>{{"pos", stored_raw(Value_Tag::F64_3, std::array{10.0, 20.0, 5.0})}}; },
         {100, 0}, {110, 20}, 5, true, false, ""},
        {"pos of another kind", [](Document *) { return std::vector<Document::Entry>{{"pos", stored_raw(Value_Tag::F64_2, std::array{10.0, 20.0})}}; },
         {1, 2}, {1, 2}, 0, true, false, ""},
        {"z not a number, z too large",
         [](Document *) {
             // Both entries are applied in turn and the later one stands, so the position is {3,
             // 4}. Neither z fits an i32, and a plain cast of such a value is undefined in C++.
             // The expected result for 1e300 is the largest i32, while the z that is not a number
             // only has to be survived.
             return std::vector<Document::Entry>{{"pos", stored_raw(Value_Tag::F64_3, std::array{1.0, 2.0, std::nan("")})},
                                                 {"pos", stored_raw(Value_Tag::F64_3, std::array{3.0, 4.0, 1e300})}};
         },
         {0, 0}, {3, 4}, 2147483647, true, false, ""},
        {"on, visible and disabled",
         [](Document *) {
             // "on" and "visible" set the same flag, so the later "visible" false wins over "on"
             // true. The byte 7 shows that a stored boolean counts as true when it is not zero.
             return std::vector<Document::Entry>{{"on", stored_bool(true)}, {"visible", stored_bool(false)},
                                                 {"disabled", stored_raw(Value_Tag::Bool, u8(7))}};
         },
         {0, 0}, {0, 0}, 1, false, true, ""},
        {"flags of another kind", [](Document *) { return std::vector<Document::Entry>{{"on", stored_i64(1)}, {"disabled", stored_f64(1)}}; },
         {0, 0}, {0, 0}, 1, false, false, ""},
        {"label, the later wins",
         [](Document *d) {
             // The second label replaces the first, and the "comment" entry has no effect on a
             // node's label. In the next case a later label of the wrong kind also replaces the
             // earlier one, and leaves the label empty.
             return std::vector<Document::Entry>{{"label", d->stored_string("first")}, {"label", d->stored_string("second")},
                                                 {"comment", d->stored_string("ignored")}};
         },
         {0, 0}, {0, 0}, 1, true, false, "second"},
        {"label of another kind", [](Document *d) { return std::vector<Document::Entry>{{"label", d->stored_string("x")}, {"label", stored_i64(3)}}; },
         {0, 0}, {0, 0}, 1, true, false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Document d;
        // The entries are made before the node is added but from the same document, so the strings
        // they refer to are in the image that is read.
        std::vector<Document::Entry> entries = c.entries(&d);
        (void)d.add_node("Node_Source", 9, entries);
        Context *g = read_document(d, nullptr, c.offset);
        ASSERT_EQ(g->nodes.size(), 1u);
        const Node *n = g->nodes[0];
        // The id stored in the document is kept; the node is not numbered anew.
        EXPECT_EQ(n->id, 9u);
        EXPECT_EQ(n->pos, c.pos);
        EXPECT_EQ(n->z_index, c.z);
        EXPECT_EQ(n->on, c.on);
        EXPECT_EQ(n->disabled, c.disabled);
        EXPECT_EQ(n->label, c.label);
    }
    // A node the user cannot switch reads as on whatever its entry says: nothing in the window
    // could switch it on again.
    for (bool stored : {false, true}) {
        // The two sinks cannot be switched by the user and the source can. The source is the
        // control: it follows the stored value, which shows that the entries are read at all.
        Document d;
        (void)d.add_node("Node_Sink", 3, {{"on", stored_bool(stored)}, {"visible", stored_bool(stored)}});
        (void)d.add_node("Node_Source", 4, {{"on", stored_bool(stored)}});
        (void)d.add_node("Node_Sink", 5, {{"on", stored_i64(0)}});
        Context *g = read_document(d);
        ASSERT_EQ(g->nodes.size(), 3u);
        EXPECT_TRUE(g->nodes[0]->on) << stored;
        EXPECT_EQ(g->nodes[1]->on, stored);
        // An integer would read as false on a switchable node, as in the table above. The sink
        // stays on even so.
        EXPECT_TRUE(g->nodes[2]->on);
    }
}

// First come values whose kind fits, then eight whose kind does not. One document holds them all,
// which also shows that a refused value does not stop the ones after it.
TEST_F(Reader_Test, StoredValuesGoIntoParametersOnlyWhenTheirKindFits) {
    Document d;
    const u32 n = d.add_node("Node_Everything", 1);
    (void)d.add_parameter(n, "mode", d.stored_string("Third"));
    (void)d.add_parameter(n, "spaced", d.stored_string("High"));
    (void)d.add_parameter(n, "quad", stored_raw(Value_Tag::F64_4, std::array{9.0, 8.0, 7.0, 6.0}));
    (void)d.add_parameter(n, "layers", stored_i64(0x1234567890));
    (void)d.add_parameter(n, "pair", stored_raw(Value_Tag::Bool2, std::array<u8, 2>{0, 200}));
    (void)d.add_parameter(n, "title", d.stored_string("named"));
    // kinds that do not fit: each keeps its default with an error line
    (void)d.add_parameter(n, "amount", stored_bool(true));
    (void)d.add_parameter(n, "count", stored_i64(4));
    (void)d.add_parameter(n, "color", stored_raw(Value_Tag::F64_3, std::array{1.0, 1.0, 1.0}));
    (void)d.add_parameter(n, "position", stored_raw(Value_Tag::I64_3, std::array<i64, 3>{1, 2, 3}));
    (void)d.add_parameter(n, "enabled", stored_f64(0));
    const u8 raw[] = {1, 2, 3};
    (void)d.add_parameter(n, "range", d.stored_bytes(raw));
    (void)d.add_parameter(n, "settings.gain", d.stored_string("0.5"));
    // A tag that stands for none of the kinds the reader handles. It must be refused like a known
    // but unfitting kind, leaving "axes" at its default.
    Parameter_Value unknown;
    unknown.tag = 99;
    (void)d.add_parameter(n, "axes", unknown);
    // bytes other than 0 and 1 are true
    (void)d.add_parameter(n, "mask4", stored_raw(Value_Tag::Bool4, std::array<u8, 4>{1, 1, 1, 1}));

    Log_Capture log;
    Context *g = read_document(d);
    auto *e = node_cast<Node_Everything>(g->nodes[0]);
    EXPECT_EQ(e->mode, Mode::Third);
    EXPECT_EQ(e->spaced, Spaced::High);
    EXPECT_EQ(e->quad[0].value, 9);
    EXPECT_EQ(e->quad[3].value, 6);
    // The parameter holds 32 bits and takes the low ones of the stored integer: 0x1234567890 loses
    // its 0x12 and leaves 0x34567890. This is not an error, as the count of lines below shows.
    EXPECT_EQ(e->layers.bits, 0x34567890u);
    EXPECT_EQ(e->pair, (std::array{false, true}));
    EXPECT_EQ(e->title, "named");
    EXPECT_EQ(e->mask4, (std::array{true, true, true, true}));
    // One parameter for each of the eight values stored above with a kind that does not fit.
    // Adding such a value to the document means adding it here and to the count below.
    for (i64 p : {E_Amount, E_Count, E_Color, E_Position, E_Enabled, E_Range, E_Gain, E_Axes})
        EXPECT_TRUE(is_parameter_default(&e->node, p)) << get_parameter_info(&e->node, p)->name;
    EXPECT_EQ(log.count(Log_Level::Error, "serialization: the stored value of parameter"), 8u) << log.text();

    // A string is the right kind for an enum, so a name that is none of its options passes the
    // kind check and fails later. It has its own error line, which names the parameter and the
    // missing option.
    Document missing;
    const u32 m = missing.add_node("Node_Everything", 1);
    (void)missing.add_parameter(m, "mode", missing.stored_string("Center"));
    Log_Capture log2;
    Context *g2 = read_document(missing);
    EXPECT_EQ(node_cast<Node_Everything>(g2->nodes[0])->mode, Mode::Second_Choice);
    EXPECT_EQ(log2.count(Log_Level::Error, "serialization: missing enum: mode Center"), 1u) << log2.text();
}

// Covers names the type does not have, and lists in which a node record names parameter records
// that are not its own. A record's owner decides where it belongs, not the list that mentions it.
TEST_F(Reader_Test, ParametersThatCannotBePlaced) {
    Document d;
    const u32 a = d.add_node("Node_Source", 1);
    const u32 b = d.add_node("Node_Source", 2);
    // Parameter records are numbered from 1 in the order they are added: this one is 1, "no_such"
    // is 2 and the one of b is 3. The expected log line below names record 1.
    const u32 mine = d.add_parameter(a, "level", stored_f64(0.25));
    (void)d.add_parameter(a, "no_such", stored_f64(0.5));
    // b lists a's record, and a record whose owner is b: only the second belongs to b
    const u32 theirs = d.add_parameter(b, "level", stored_f64(0.75));
    // Replaces b's list with a's record, its own record, the reserved record 0 and a number past
    // the last record. The three that do not belong must not keep b from getting its own 0.75.
    d.nodes[b].parameters = d.index_list({mine, theirs, 0, 999});
    d.nodes[b].favorites = d.index_list({mine, theirs});
    // a's favourites and bounds name b's record: they are not a's
    d.nodes[a].favorites = d.index_list({theirs, mine});
    // Both entries are put on node a, the foreign one first. If owners were not compared, {-1, 1}
    // would also reach a's level; only {-2, 2} may.
    serialize::Bounds_Override bounds[] = {{theirs, 0, {-1, 1}}, {mine, 0, {-2, 2}}};
    while (d.pool.size() % 8) d.pool.push_back(0);
    // The pool is first padded to a multiple of 8, because these records hold f64 values. The
    // array returned here counts bytes, while the node's field counts records, so only its offset
    // is taken over and the count is given as 2.
    Array<u8> ba = d.bytes({reinterpret_cast<const u8 *>(bounds), sizeof bounds});
    d.nodes[a].bounds_overrides = {ba.offset, 2};

    Log_Capture log;
    Context *g = read_document(d);
    ASSERT_EQ(g->nodes.size(), 2u);
    EXPECT_EQ(node_cast<Node_Source>(g->nodes[0])->level, 0.25);
    EXPECT_EQ(node_cast<Node_Source>(g->nodes[1])->level, 0.75);
    EXPECT_EQ(log.count(Log_Level::Error, "serialization: unable to find parameter no_such"), 1u) << log.text();
    EXPECT_EQ(log.count(Log_Level::Error, "serialization: left out: the parameter \"level\" of the Node_Source node 2: "
                                          "its record 1 belongs to node record 1"),
              1u)
        << log.text();
    // Each node listed two favourites, one its own and one of the other node. One is left on each
    // side.
    EXPECT_EQ(g->nodes[0]->parameter_favorites.size(), 1u);
    EXPECT_EQ(g->nodes[1]->parameter_favorites.size(), 1u);
    ASSERT_EQ(g->nodes[0]->parameter_bounds_overrides.size(), 1u);
    EXPECT_EQ(g->nodes[0]->parameter_bounds_overrides.at(0), (Bounds{-2, 2}));
}

// One document holds three nodes, for the current form, the older form and neither. What happens
// to a curve without an entry depends on which form its node uses.
TEST_F(Reader_Test, CurvesOfCurrentAndOlderDocuments) {
    // Makes keys with a position and a value and leaves the rest, such as the tangents, as a new
    // key has it.
    auto keys_of = [](std::vector<std::array<f64, 2>> points) {
        curve::Key_Array keys;
        for (auto p : points) {
            auto k = std::make_unique<curve::Key>();
            k->position = p[0];
            k->value = p[1];
            keys.push_back(std::move(k));
        }
        return keys;
    };
    const std::vector<u8> raw = curve::serialize_keys_to_slice(keys_of({{0, 0.5}, {1, 0.25}}));
    // The older form keeps positions and values in two parallel arrays, paired by index: three of
    // each make three keys.
    const f64 positions[] = {0, 0.5, 1}, values[] = {1, 0, 1};
    // Takes the array by reference, so sizeof covers all of it: three f64 values give 24 bytes. A
    // pointer parameter would give the size of the pointer.
    auto as_bytes = [](const auto &a) { return std::span<const u8>(reinterpret_cast<const u8 *>(a), sizeof a); };

    curve::Key_Array preset;
    curve::apply_preset(&preset, curve::Curve_Preset::Ramp_down);
    ASSERT_FALSE(preset.empty());

    Document d;
    // current form: curve 0 from its record, curve 1 keeps the preset it was made with
    (void)d.add_node("Node_Everything", 1,
                     {{"curvedata_keys_version", stored_i64(1)}, {"curvedata_keys_ver_0", d.stored_bytes(raw)}});
    // older form: curve 0 rebuilt with Smooth tangents; curve 1 without entries ends empty
    (void)d.add_node("Node_Everything", 2,
                     {{"curvedata_key_positions_0", d.stored_bytes(as_bytes(positions))},
                      {"curvedata_key_values_0", d.stored_bytes(as_bytes(values))},
                      {"curve_data_interpolation_0", stored_i64(2)}});
    // neither form: every curve empty
    (void)d.add_node("Node_Everything", 3);
    Context *g = read_document(d);
    ASSERT_EQ(g->nodes.size(), 3u);

    const auto &c0 = g->nodes[0]->curve_datas;
    ASSERT_EQ(c0[0].keys.size(), 2u);
    EXPECT_EQ(c0[0].keys[1]->value, 0.25);
    curve::Key_Array shape_preset;
    curve::apply_preset(&shape_preset, curve::Curve_Preset::All_on);
    // The document has no entry for curve 1, and in the current form that leaves the curve as the
    // new node made it. Only the number of keys is compared with the preset.
    EXPECT_EQ(c0[1].keys.size(), shape_preset.size());

    const auto &c1 = g->nodes[1]->curve_datas;
    ASSERT_EQ(c1[0].keys.size(), 3u);
    for (const auto &k : c1[0].keys) {
        // The interpolation is stored once per curve, and the reader spreads it over both tangents
        // of each key.
        EXPECT_EQ(k->tangents[0].mode, curve::Tangent_Mode::Smooth);
        EXPECT_EQ(k->tangents[1].mode, curve::Tangent_Mode::Smooth);
    }
    // In the older form a missing entry means an empty curve, so the preset the node was made with
    // is cleared. The third node, with neither form, is treated in the same way.
    EXPECT_TRUE(c1[1].keys.empty());
    EXPECT_TRUE(g->nodes[2]->curve_datas[0].keys.empty());
    EXPECT_TRUE(g->nodes[2]->curve_datas[1].keys.empty());
}

TEST_F(Reader_Test, AutomationLanesAndTheirSettings) {
    Document d;
    const u32 n = d.add_node("Node_Everything", 1);
    // An automation refers to its parameter by record number, not by name or index, so the numbers
    // returned here are kept for the add_automation calls. The parameter record also has to be
    // marked as overridden by automation.
    const u32 amount = d.add_parameter(n, "amount", stored_f64(10), Parameter_Override::Automation);
    const u32 gain = d.add_parameter(n, "settings.gain", stored_f64(0.5), Parameter_Override::Automation);
    (void)d.add_automation(amount, {{0, 0.25}, {2, 1}},
                           {{"visible_lanes", stored_raw(Value_Tag::Bool4, std::array<u8, 4>{1, 0, 1, 0})},
                            {"lane_loop_modes", stored_raw(Value_Tag::I64_4, std::array<i64, 4>{1, 2, 77, -1})},
                            {"disabled", stored_bool(true)}});
    // settings of other kinds, or none: hidden, no loop, enabled
    (void)d.add_automation(gain, {{1, 0.5}}, {{"visible_lanes", stored_bool(true)}});
    (void)d.add_automation(0, {{0, 0}});     // no parameter
    (void)d.add_automation(4242, {{0, 0}});  // a parameter record that does not exist
    Log_Capture log;
    Context *g = read_document(d);
    Node *node = g->nodes[0];
    // Four automations are stored and two arrive. The one for record 0 and the one for record 4242
    // have no parameter to attach to, and account for the two error lines at the end.
    ASSERT_EQ(node->parameter_automation.size(), 2u);
    const Automation &a = node->parameter_automation.at(E_Amount);
    EXPECT_TRUE(a.disabled);
    EXPECT_FALSE(a.ignored);
    EXPECT_EQ(a.lanes[0].visible, true);
    EXPECT_EQ(a.lanes[1].visible, false);
    EXPECT_EQ(a.lanes[2].visible, true);
    EXPECT_EQ(a.lanes[0].loop_mode, curve::Key_Loop_Mode::Loop);
    EXPECT_EQ(a.lanes[1].loop_mode, curve::Key_Loop_Mode::Ping_Pong);
    // The stored 77 and -1 are no loop modes. They become None and are not cast to an enum value
    // that does not exist.
    EXPECT_EQ(a.lanes[2].loop_mode, curve::Key_Loop_Mode::None);
    EXPECT_EQ(a.lanes[3].loop_mode, curve::Key_Loop_Mode::None);
    ASSERT_EQ(a.lanes[0].keys.size(), 2u);
    EXPECT_EQ(a.lanes[0].keys[1]->position, 2);
    EXPECT_EQ(a.lanes[0].keys[1]->value, 1);
    EXPECT_EQ(a.lanes[0].keys[1]->tangents[1].mode, curve::Tangent_Mode::Linear);
    const Automation &b = node->parameter_automation.at(E_Gain);
    // A single boolean is not taken as the visibility of the first lane. The kind must be four
    // booleans, or every lane is hidden.
    for (const Lane &lane : b.lanes) {
        EXPECT_FALSE(lane.visible);
        EXPECT_EQ(lane.loop_mode, curve::Key_Loop_Mode::None);
    }
    EXPECT_FALSE(b.disabled);
    EXPECT_EQ(log.count(Log_Level::Error, "serialization: missing node"), 2u) << log.text();
}

// The parameter is named by the number after "plo.". The entries cover a good number, one that
// refers to nothing, and text that is no usable number.
TEST_F(Reader_Test, LabelOverrides) {
    Document d;
    (void)d.add_node("Node_Everything", 1,
                     {{"plo.3", d.stored_string("Three")},
                      {"plo.0", stored_i64(5)},                  // not a string: an empty label
                      {"plo.100007", d.stored_string("Exposed")},  // no exposed parameter of that id
                      {"plo.-1", d.stored_string("negative")},
                      {"plo.x", d.stored_string("not a number")},
                      {"plo.99999999999999999999", d.stored_string("too large")},
                      {"plo.", d.stored_string("nothing")}});
    Log_Capture log;
    Context *g = read_document(d);
    const auto &overrides = g->nodes[0]->parameter_label_overrides;
    // Two of the seven entries leave an override. A negative number, letters, a number too large
    // for the integer type and an empty tail are all passed over, and none of them may end up as
    // parameter 0.
    EXPECT_EQ(overrides.size(), 2u);
    EXPECT_EQ(overrides.at(3), "Three");
    // A value of the wrong kind still makes an override, whose text is empty. That is a different
    // state from having no override.
    EXPECT_EQ(overrides.at(0), "");
    EXPECT_EQ(log.count(Log_Level::Error, "no exposed parameter 100007"), 1u) << log.text();
}

// First a round trip through the writer, then a document made by hand with the faults a writer
// would not produce. The ranges kept before the damaged tail must survive it.
TEST_F(Reader_Test, RandomisationAndModulationDocuments) {
    auto *n = make<Node_Everything>();
    n->node.parameter_randomization[E_Color] = {{{0, 0.5}, {0.1, 0.6}, {0.2, 0.7}, {0.3, 0.8}}};
    n->node.parameter_modulation_bounds[E_Amount] = {{{0.25, 0.75}, {0, 0}, {0, 0}, {0, 0}}};
    Context *g = read(write());
    EXPECT_EQ(g->nodes[0]->parameter_randomization.at(E_Color), n->node.parameter_randomization.at(E_Color));
    EXPECT_EQ(g->nodes[0]->parameter_modulation_bounds.at(E_Amount), n->node.parameter_modulation_bounds.at(E_Amount));

    // Written by hand: an unknown name, five ranges, ranges of another kind, a damaged tail.
    kse::Writer k = kse::make_writer();
    // Writes a bare tag byte. Arrays and objects stay open until an End tag, so the calls below
    // have to balance by hand, and can leave something open on purpose.
    auto tag = [&](kse::Value_Tag t) {
        const u8 b = u8(t);
        (void)kse::write_raw_bytes(&k, {&b, 1});
    };
    tag(kse::Value_Tag::Array);
    for (std::string_view name : {"no_such", "position", "amount"}) {
        tag(kse::Value_Tag::Object);
        kse::write_tag_and_string(&k, "name");
        kse::write_tag_and_string(&k, name);
        // An unknown field whose value is itself an object. The reader has to step over the whole
        // nested value to find "ranges" after it.
        kse::write_tag_and_string(&k, "extra");
        tag(kse::Value_Tag::Object);
        tag(kse::Value_Tag::End);
        kse::write_tag_and_string(&k, "ranges");
        tag(kse::Value_Tag::Array);
        // A number among the ranges is skipped without using up a component: "amount" is expected
        // to have the same four ranges as "position".
        if (name == "amount") kse::write(&k, kse::Value(i64{3}));
        // Writes {0, 0}, {0.1, 0.2}, {0.2, 0.4}, about {0.3, 0.6}, and {0.4, 0.8}. A parameter has
        // four components, so the fifth range is dropped.
        for (int c = 0; c < 5; c++) kse::write(&k, kse::Value(kse::Float2{0.1 * c, 0.2 * c}));
        tag(kse::Value_Tag::End);
        tag(kse::Value_Tag::End);
    }
    tag(kse::Value_Tag::Object);  // cut short
    // Copied before the writer is destroyed, as the bytes belong to it.
    const std::vector<u8> doc = k.data;
    kse::destroy_writer(&k);

    Document d;
    (void)d.add_node("Node_Everything", 1, {{"parameter_randomization", d.stored_bytes(doc)},
                                            {"parameter_modulation_bounds", d.stored_string("not a document")}});
    Log_Capture log;
    Context *g2 = read_document(d);
    const auto &r = g2->nodes[0]->parameter_randomization;
    ASSERT_EQ(r.size(), 2u);
    // The last pair is what 0.1 * 3 and 0.2 * 3 give in f64. It is written out in full because the
    // comparison is exact.
    const Component_Ranges expected = {{{0, 0}, {0.1, 0.2}, {0.2, 0.4}, {0.30000000000000004, 0.6000000000000001}}};
    EXPECT_EQ(r.at(E_Position), expected);
    EXPECT_EQ(r.at(E_Amount), expected);
    EXPECT_TRUE(g2->nodes[0]->parameter_modulation_bounds.empty());
    EXPECT_EQ(log.count(Log_Level::Error, "parameter_modulation_bounds is not a document"), 1u) << log.text();
    EXPECT_EQ(log.count(Log_Level::Error, "parameter_randomization of node 1: the document is damaged"), 1u);
}

// A node type can store keys of its own, and finds them again through a packed integer in its
// metadata. The test follows that integer from the image to the keys, then gives the conversion
// values that must yield nothing.
TEST_F(Reader_Test, KeysOfANodeTypeReadThroughTheHandler) {
    auto *n = make<Node_Everything>();
    n->own_keys.push_back(std::make_unique<curve::Key>());
    n->own_keys.back()->position = 3;
    n->own_keys.back()->tangents[1].mode = curve::Tangent_Mode::Constant;
    const std::vector<u8> image = write();
    serialize::Reader r;
    ASSERT_EQ(serialize::reader_init_from_bytes(&r, image), serialize::Reader_Error::None);
    serialize::Handler_Context hc{&r, nullptr, nullptr};
    std::vector<Metadata_Entry> entries;
    // The handler keeps a pointer to the entries, so they can be filled after it is made, as
    // happens below.
    Metadata_Handler handler{serialize::metadata_vtable(), &entries, &hc};

    // what write_keys stored: the absolute offset of the first key record, and the count
    const Metadata_Entry *stored = nullptr;
    serialize::Node record;
    // Adding one record size skips the reserved record 0 and reaches the first node. The bytes are
    // copied out because nothing ensures that the image's storage is aligned for the record.
    std::memcpy(&record, image.data() + r.header.nodes.offset + sizeof record, sizeof record);
    serialize::read_metadata(&r, record.metadata, &entries);
    // Points into the entries, and is used until the end of the test, so nothing may be added to
    // them from here on.
    stored = find_metadata_entry(&handler, "own.keys");
    ASSERT_NE(stored, nullptr);
    const i64 packed = std::get<i64>(stored->value);
    // The high 32 bits are the count and the low 32 bits are the offset of the first key from the
    // start of the image. Key record 0 is reserved too, hence the one record added to the offset.
    EXPECT_EQ(u32(u64(packed) >> 32), 1u);
    EXPECT_EQ(u32(packed), r.header.keys.offset + sizeof(serialize::Key));
    curve::Key_Array keys = serialize::convert_key(&handler, stored->value);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0]->position, 3);
    EXPECT_EQ(keys[0]->tangents[1].mode, curve::Tangent_Mode::Constant);

    struct Case {
        const char *what;
        Metadata_Entry_Value value;
    };
    // Each value must give an empty array and no read outside the image. The second starts inside
    // the image, but 10 bytes before its end, where a whole key does not fit. The third starts at
    // a good place, but its count of 0xFFFFFFFF records runs far past the end.
    const Case bad[] = {
        {"not an integer", 1.0},
        {"past the end", i64(u64(image.size() - 10) | (u64(1) << 32))},
        {"a count past the end", i64(u64(r.header.keys.offset) | (u64(0xFFFFFFFF) << 32))},
    };
    for (const Case &c : bad) EXPECT_TRUE(serialize::convert_key(&handler, c.value).empty()) << c.what;
    serialize::Handler_Context writing{nullptr, nullptr, nullptr};
    Metadata_Handler writer_handler{serialize::metadata_vtable(), &entries, &writing};
    EXPECT_TRUE(serialize::convert_key(&writer_handler, stored->value).empty()) << "no reader, no keys";
}

// Both parameters have a pin, but only one pin is linked. The difference shows first in the stored
// records, then in what a read makes of them.
TEST_F(Reader_Test, PinsAndTheValuesOfPinDrivenParameters) {
    auto *source = make<Node_Source>();
    auto *linked = make<Node_Everything>();
    auto *unlinked = make<Node_Everything>();
    linked->amount = 60;
    unlinked->amount = 70;
    ASSERT_EQ(add_parameter_pin(&linked->node, E_Amount), Error::None);
    ASSERT_EQ(add_parameter_pin(&unlinked->node, E_Amount), Error::None);
    link_pin(source->node.outputs[0], linked->node.parameter_pins.at(E_Amount));
    const std::vector<u8> image = write();

    serialize::Reader r;
    ASSERT_EQ(serialize::reader_init_from_bytes(&r, image), serialize::Reader_Error::None);
    // Two steps lead to the record: the node's list holds a 4-byte record number for each
    // parameter in index order, and that number selects the record in the parameter table.
    auto parameter_record = [&](u32 node_record, i64 index) {
        serialize::Node n;
        std::memcpy(&n, image.data() + r.header.nodes.offset + node_record * sizeof n, sizeof n);
        const u32 p = get_u32(image, n.parameters.offset + 4 * index);
        serialize::Parameter out;
        std::memcpy(&out, image.data() + r.header.parameters.offset + p * sizeof out, sizeof out);
        return out;
    };
    // The nodes were made in the order source, linked, unlinked, so their records are 1, 2 and 3.
    const serialize::Parameter a = parameter_record(2, E_Amount), b = parameter_record(3, E_Amount);
    EXPECT_EQ(a.override_, u32(Parameter_Override::Pin));
    // A parameter driven by a link is stored without a value, as the link supplies it. With
    // nothing linked to the pin, the parameter's own value still counts and is stored.
    EXPECT_EQ(a.value.tag, u64(Value_Tag::None));
    EXPECT_EQ(b.override_, u32(Parameter_Override::Pin));
    EXPECT_EQ(b.value.tag, u64(Value_Tag::F64));

    Context *g = read(image);
    auto *la = node_cast<Node_Everything>(g->nodes[1]);
    auto *ub = node_cast<Node_Everything>(g->nodes[2]);
    // The 60 is not in the image, so it cannot come back; the parameter reads as 25. The unlinked
    // one gets its 70 again.
    EXPECT_EQ(la->amount, 25);
    EXPECT_EQ(ub->amount, 70);
    ASSERT_TRUE(la->node.parameter_pins.contains(E_Amount));
    ASSERT_TRUE(ub->node.parameter_pins.contains(E_Amount));
    EXPECT_EQ(la->node.parameter_pins.at(E_Amount)->links.size(), 1u);
    EXPECT_EQ(la->node.inputs.size(), 2u) << "the type's own input, then the parameter's";
}

// The stored value is worked out for time 0 and not taken from the live parameter, which may hold
// the value of some other moment.
TEST_F(Reader_Test, AnAutomatedParameterIsStoredWithItsValueAtTimeZero) {
    auto *n = make<Node_Everything>();
    n->amount = 90;
    ASSERT_EQ(add_parameter_automation(&n->node, E_Amount), Error::None);
    // normalised 0.5 with exponent 2 over [0, 100]: 25 at time 0
    (void)curve::add_key_to_array(&n->node.parameter_automation.at(E_Amount).lanes[0].keys, 0, 0.5, false);
    (void)curve::add_key_to_array(&n->node.parameter_automation.at(E_Amount).lanes[0].keys, 1, 1, false);
    n->settings.gain = 3;  // outside its bounds: kept exactly by the write
    ASSERT_EQ(add_parameter_automation(&n->node, E_Gain), Error::None);
    Context *g = read(write());
    EXPECT_EQ(n->amount, 90) << "the live value is unchanged";
    EXPECT_EQ(n->settings.gain, 3) << "the live value is unchanged";
    // This value went through the exponent, so it is compared with the few rounding steps
    // EXPECT_DOUBLE_EQ allows. The gain on the next line must come back exactly.
    EXPECT_DOUBLE_EQ(node_cast<Node_Everything>(g->nodes[0])->amount, 25);
    EXPECT_EQ(node_cast<Node_Everything>(g->nodes[0])->settings.gain, 3);
    // the reader widens the bounds to hold what it read
    EXPECT_EQ(g->nodes[0]->parameter_bounds_overrides.at(E_Gain), (Bounds{0, 3}));
}

TEST_F(Reader_Test, ACopiedSelectionLinksOnlyAmongItsNodes) {
    auto *source = make<Node_Source>();
    auto *inside = make<Node_Sink>();
    auto *outside = make<Node_Sink>();
    link_pin(source->node.outputs[0], inside->node.inputs[0]);
    link_pin(source->node.outputs[0], outside->node.inputs[0]);
    source->node.pos = {500, 600};
    inside->node.pos = {520, 640};

    // The nodes are written twice with the same arguments, before and after writer_start_writing,
    // so that the second pass matches what the first one laid out. The image in w.data remains
    // usable after the cache is destroyed, and is read below.
    serialize::Writer w;
    std::vector<Node *> selection = {&source->node, &inside->node};
    serialize::writer_prepare(&w, false);
    // The last argument is the origin that is taken off the positions. The sink at {520, 640} is
    // stored as {20, 40}, and reading with the offset {10, 10} puts it at {30, 50}.
    serialize::write_node(&w, &registry, selection, {500, 600});
    ASSERT_TRUE(serialize::writer_start_writing(&w));
    serialize::write_node(&w, &registry, selection, {500, 600});
    ASSERT_TRUE(serialize::writer_finish_image(&w));
    serialize::writer_destroy_cache(&w);

    const serialize::File_Header h = header_of(w.data);
    // The reserved record and one for each of the two links: the link to the unselected node is
    // written as well.
    ASSERT_EQ(h.links.count, 3u);
    serialize::Link l;
    // Record 2 is the link to the unselected node. Its target is the reserved node record 0, which
    // the reader takes as absent, so the link is dropped and the source ends with one link.
    std::memcpy(&l, w.data.data() + h.links.offset + 2 * sizeof l, sizeof l);
    EXPECT_EQ(l.from_node, 1u);
    EXPECT_EQ(l.to_node, 0u) << "the unselected node is not in the image";

    Context *g = read(w.data, nullptr, {10, 10});
    ASSERT_EQ(g->nodes.size(), 2u);
    EXPECT_EQ(g->nodes[0]->pos, (std::array<f64, 2>{10, 10}));
    EXPECT_EQ(g->nodes[1]->pos, (std::array<f64, 2>{30, 50}));
    EXPECT_EQ(g->nodes[0]->outputs[0]->links.size(), 1u);
    EXPECT_TRUE(g->notes.empty());
}

// Links whose pins or nodes are not there are dropped, and the message names each one by its
// nodes and pins (a damaged name escaped), or by its record where a node record is missing.
TEST_F(Reader_Test, LinksWhosePinsAreGoneAreDroppedAndNamed) {
    // The links become records 1 to 8 in the order they are added; the message uses these numbers
    // where a node is missing and there are no names to give.
    Document d;
    const u32 s = d.add_node("Node_Source", 1);
    const u32 k = d.add_node("Node_Sink", 2);
    (void)d.add_link(s, "Out", k, "Any");
    (void)d.add_link(s, "Gone", k, "Any");
    (void)d.add_link(s, "Out", k, "any");  // labels compare byte for byte
    (void)d.add_link(s, "Out", 0, "Any");
    (void)d.add_link(7, "Out", k, "Any");
    (void)d.add_link(s, "Single out", k, "Single");
    (void)d.add_link(s, "Out", k, "Single");  // a singleton input keeps the later link
    (void)d.add_link(s, "Out", k, std::string_view("A\x01ny\xff\\", 6));
    Log_Capture log;
    std::string message;
    Context *g = read_document(d, &message);
    EXPECT_EQ(g->nodes[0]->outputs[0]->links.size(), 2u);
    // Record 6 linked this output to the singleton input and record 7 then took the input over.
    // That is a replacement and not a loss from damage, so the message does not mention it.
    EXPECT_EQ(g->nodes[0]->outputs[1]->links.size(), 0u);
    EXPECT_EQ(g->nodes[1]->inputs[1]->links.size(), 1u);
    // One line for each dropped link, in record order: 2, 3, 4, 5 and 8. In the escaped name the
    // backslash is doubled too, so a real backslash cannot be mistaken for the start of an escape.
    EXPECT_EQ(message,
              "Left out: the link from \"Gone\" of the Node_Source node 1 to \"Any\" of the Node_Sink node 2: the "
              "Node_Source node 1 has no output \"Gone\"\n"
              "Left out: the link from \"Out\" of the Node_Source node 1 to \"any\" of the Node_Sink node 2: the "
              "Node_Sink node 2 has no input \"any\"\n"
              "Left out: the link of record 4: its node record 0 is not in the project\n"
              "Left out: the link of record 5: its node record 7 is not in the project\n"
              "Left out: the link from \"Out\" of the Node_Source node 1 to \"A\\x01ny\\xff\\\\\" of the Node_Sink node 2: "
              "the Node_Sink node 2 has no input \"A\\x01ny\\xff\\\\\"\n");
    EXPECT_EQ(log.count(Log_Level::Error, "serialization: left out: the link"), 5u) << log.text();
}

// A pin-driven parameter whose record is zeroed, as damage leaves it, belongs to no node: the
// parameter, its pin and the link into the pin are left out, and the message names both (the
// parameter by its record, having no name).
TEST_F(Reader_Test, AParameterRecordOfNoNodeIsNamedWithTheLinkItLoses) {
    auto *source = make<Node_Source>();
    auto *driven = make<Node_Everything>();
    ASSERT_EQ(add_parameter_pin(&driven->node, E_Amount), Error::None);
    Input_Pin *pin = driven->node.parameter_pins.at(E_Amount);
    // Copied from the pin itself, so that the expected message follows whatever label the pin of
    // this parameter has.
    const std::string label(pin->info->label);
    link_pin(source->node.outputs[0], pin);
    std::vector<u8> image = write();
    serialize::Reader r;
    ASSERT_EQ(serialize::reader_init_from_bytes(&r, image), serialize::Reader_Error::None);
    serialize::Node n;
    std::memcpy(&n, image.data() + r.header.nodes.offset + 2 * sizeof n, sizeof n);
    // The record number is looked up through the list of node record 2, the driven node. It is
    // needed twice: to find the bytes to clear and for the expected message.
    const u32 p = get_u32(image, n.parameters.offset + 4 * E_Amount);
    std::memset(image.data() + r.header.parameters.offset + p * sizeof(serialize::Parameter), 0,
                sizeof(serialize::Parameter));
    drop_header_check(&image);
    // The bytes have changed since the writer finished the image, so the hash is made again. The
    // test wants an image that is accepted and has one bad record inside.
    rehash(&image);

    std::string message;
    Context *g = read(image, nullptr, {0, 0}, &message);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->nodes.size(), 2u);
    EXPECT_FALSE(g->nodes[1]->parameter_pins.contains(E_Amount));
    // The nodes got their ids from the fixture, so they are taken from the graph that was read and
    // not written into the expected text.
    const u64 from = g->nodes[0]->id, to = g->nodes[1]->id;
    EXPECT_EQ(message, core::format("Left out: the link from \"Out\" of the Node_Source node %d to \"%s\" of the "
                                    "Node_Everything node %d: the Node_Everything node %d has no input \"%s\"\n"
                                    "Left out: a parameter of the Node_Everything node %d: its record %d has no name "
                                    "and belongs to node record 0\n",
                                    from, label, to, to, label, to, p));
}

// A node whose file gives it many pins, each linked: every link finds its pin by label without
// a walk over the node's pins (and the input takes them all without a walk over its links).
TEST_F(Reader_Test, ManyPinsOfOneNodeLinkedByTheirLabels) {
    // Comparing labels one by one would take about 100,000 * 100,000 / 2, or 5 billion,
    // comparisons. Nothing here measures time: a search that walks the pins shows as a test that
    // hardly ends.
    constexpr i64 count = 100'000;
    Document d;
    const u32 e = d.add_node("Node_Everything", 1, {{"own.outputs", stored_i64(count)}});
    const u32 k = d.add_node("Node_Sink", 2);
    // The links run from the last pin to the first, so a search that starts at the first pin or
    // goes on from the previous hit gains nothing from the order.
    for (i64 n = count; n-- > 0;) (void)d.add_link(e, core::format("Out %d", n), k, "Any");
    (void)d.add_link(e, "Out", k, "Any");  // the type's own pin
    (void)d.add_link(e, "Out 100000", k, "Any");  // no such pin: dropped
    Context *g = read_document(d);
    ASSERT_EQ(g->nodes.size(), 2u);
    Node *node = g->nodes[0];
    ASSERT_EQ(node->outputs.size(), usize(count) + 1);
    const std::vector<Pin *> &links = g->nodes[1]->inputs[0]->links;
    ASSERT_EQ(links.size(), usize(count) + 1);
    // The input keeps its links in document order, the reverse of the pins. The type's own pin is
    // output 0, so "Out n" is output n + 1: link 0 is "Out 99999" at output 100000, and link 99999
    // is "Out 0" at output 1.
    for (i64 n = 0; n < count; n++) ASSERT_EQ(links[usize(n)], node->outputs[usize(count - n)]) << n;
    EXPECT_EQ(links.back(), node->outputs[0]);
}

// Groups are given as records and notes as a nested document, so the notes are written here by
// hand, with unknown, missing and unfitting parts.
TEST_F(Reader_Test, GroupsAndNotes) {
    Document d;
    (void)d.add_group("Group A", {1, 2}, {300, 200}, 4);
    (void)d.add_group("", {0, 0}, {0, 0}, -2);
    kse::Writer k = kse::make_writer();
    auto tag = [&](kse::Value_Tag t) {
        const u8 b = u8(t);
        (void)kse::write_raw_bytes(&k, {&b, 1});
    };
    tag(kse::Value_Tag::Array);
    tag(kse::Value_Tag::Object);  // every field, and one unknown
    kse::write_tag_and_string(&k, "text");
    kse::write_tag_and_string(&k, "hello");
    // A field the reader does not know, placed between known ones: its four numbers must be
    // skipped for "pos" and "size" to be found.
    kse::write_tag_and_string(&k, "colour");
    kse::write(&k, kse::Value(kse::Float4{1, 2, 3, 4}));
    kse::write_tag_and_string(&k, "pos");
    kse::write(&k, kse::Value(kse::Float2{5, 6}));
    kse::write_tag_and_string(&k, "size");
    kse::write(&k, kse::Value(kse::Float2{7, 8}));
    tag(kse::Value_Tag::End);
    tag(kse::Value_Tag::Object);  // fields missing or of another kind
    kse::write_tag_and_string(&k, "pos");
    kse::write(&k, kse::Value(i64{5}));
    tag(kse::Value_Tag::End);
    kse::write(&k, kse::Value(i64{1}));  // not an object
    tag(kse::Value_Tag::End);
    // (a document cut short refuses the image: the header's length is then damaged)
    d.notes = d.bytes(k.data);
    kse::destroy_writer(&k);

    Log_Capture log;
    Context *g = read_document(d, nullptr, {10, 20});
    ASSERT_EQ(g->groups.size(), 2u);
    EXPECT_EQ(g->groups[0]->comment, "Group A");
    EXPECT_EQ(g->groups[0]->pos, (std::array<f64, 2>{11, 22}));
    EXPECT_EQ(g->groups[0]->size, (std::array<f64, 2>{300, 200}));
    EXPECT_EQ(g->groups[0]->color_idx, 4);
    // The colour index is kept as stored, even when negative.
    EXPECT_EQ(g->groups[1]->color_idx, -2);
    // The third element is a bare number and makes no note, not even an empty one.
    ASSERT_EQ(g->notes.size(), 2u);
    EXPECT_EQ(g->notes[0]->text, "hello");
    EXPECT_EQ(g->notes[0]->pos, (std::array<f64, 2>{15, 26}));
    EXPECT_EQ(g->notes[0]->size, (std::array<f64, 2>{7, 8}));
    EXPECT_EQ(g->notes[1]->text, "");
    // The stored position is of the wrong kind and counts as zero, but the offset is still added.
    // The note is kept with an empty text and no size.
    EXPECT_EQ(g->notes[1]->pos, (std::array<f64, 2>{10, 20}));
    EXPECT_EQ(g->notes[1]->size, (std::array<f64, 2>{0, 0}));
    EXPECT_EQ(log.count(Log_Level::Error, "serialization: notes:"), 2u) << log.text();
}

}  // namespace
}  // namespace serialize_test
