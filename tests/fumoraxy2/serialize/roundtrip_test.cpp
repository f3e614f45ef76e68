// A whole graph written and read back, compared field by field.
#include "test_types.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <map>

#include "core/hash.h"

namespace serialize_test {
namespace {

// Builds keys from {position, value} pairs, so {1, 0.75} is a key at position 1 with value 0.75.
// The two tangents get different deltas on purpose: if a writer or reader swapped the sides or
// dropped a sign, expect_same_keys would report it.
curve::Key_Array make_keys(std::initializer_list<std::array<f64, 2>> points, curve::Tangent_Mode mode) {
    curve::Key_Array keys;
    for (const auto &p : points) {
        auto k = std::make_unique<curve::Key>();
        k->position = p[0];
        k->value = p[1];
        k->handle_type = curve::Tangent_Handle_Type::Free;
        k->tangents[0] = {mode, -0.1, 0.01};
        k->tangents[1] = {mode, 0.2, -0.02};
        // The key is owned through a unique_ptr, so it has to be moved into the array.
        keys.push_back(std::move(k));
    }
    return keys;
}

// Compares two key arrays exactly, without a tolerance, because values must come back bit for bit.
// The caller passes where to name the curve or lane in a failure message.
void expect_same_keys(const curve::Key_Array &a, const curve::Key_Array &b, const std::string &where) {
    // This has to stop the helper, since the loop indexes b by the size of a. An ASSERT returns
    // from this function alone; the calling test carries on.
    ASSERT_EQ(a.size(), b.size()) << where;
    for (usize i = 0; i < a.size(); i++) {
        const curve::Key &x = *a[i], &y = *b[i];
        EXPECT_EQ(x.position, y.position) << where << " key " << i;
        EXPECT_EQ(x.value, y.value) << where << " key " << i;
        EXPECT_EQ(x.handle_type, y.handle_type) << where << " key " << i;
        for (usize s = 0; s < 2; s++) {
            EXPECT_EQ(x.tangents[s].mode, y.tangents[s].mode) << where << " key " << i;
            EXPECT_EQ(x.tangents[s].delta_time, y.tangents[s].delta_time) << where << " key " << i;
            EXPECT_EQ(x.tangents[s].delta_value, y.tangents[s].delta_value) << where << " key " << i;
        }
    }
}

// Copies a map into a std::map, so that two maps compare equal by their entries whatever order
// each one iterates in.
template <class M>
std::map<i64, typename M::mapped_type> ordered(const M &m) {
    return {m.begin(), m.end()};
}

// Where each output pin of the node leads: (output label, node id, input label), in order.
std::vector<std::tuple<std::string, u64, std::string>> links_of(const Node *n) {
    std::vector<std::tuple<std::string, u64, std::string>> out;
    for (const Output_Pin *o : n->outputs)
        for (usize l = 0; l < o->links.size(); l++) {
            // Pointers differ between the original and the read graph, so a link is described by
            // labels and by the id of the node it reaches. Two results can be equal only if node
            // ids are kept too.
            const Input_Pin *in = output_link(o, l);
            out.emplace_back(std::string(o->info->label), in->parent->id, std::string(in->info->label));
        }
    return out;
}

// Compares an original node a with its read counterpart b. pin_driven lists the parameters whose
// pin has a link: their value is not stored, so b must hold the default instead of the value in a.
// A pinned but unlinked parameter stays off the list and is compared like any other.
void expect_same_node(Node *a, Node *b, const std::vector<i64> &pin_driven) {
    const std::string where = a->label + " (" + std::to_string(a->id) + ")";
    // The parameter loop below takes its count from a and uses the same indices on b, so nodes of
    // different types must stop here.
    ASSERT_EQ(a->info->type, b->info->type) << where;
    EXPECT_EQ(a->id, b->id) << where;
    EXPECT_EQ(a->label, b->label) << where;
    EXPECT_EQ(a->pos, b->pos) << where;
    EXPECT_EQ(b->z_index, 0) << where << ": the writer stores z 0";
    EXPECT_EQ(a->disabled, b->disabled) << where;
    EXPECT_EQ(a->on, b->on) << where;
    for (i64 i = 0; i < a->info->parameter_count; i++) {
        graph::Parameter_Value va, vb;
        ASSERT_EQ(get_parameter_value(a, i, &va), Error::None);
        ASSERT_EQ(get_parameter_value(b, i, &vb), Error::None);
        if (std::find(pin_driven.begin(), pin_driven.end(), i) != pin_driven.end()) {
            EXPECT_TRUE(is_parameter_default(b, i)) << where << " parameter " << i << " is driven by its pin";
            continue;
        }
        EXPECT_TRUE(va == vb) << where << " parameter " << get_parameter_info(a, i)->name;
    }
    EXPECT_EQ(ordered(a->parameter_favorites), ordered(b->parameter_favorites)) << where;
    EXPECT_EQ(ordered(a->parameter_label_overrides), ordered(b->parameter_label_overrides)) << where;
    EXPECT_EQ(ordered(a->parameter_bounds_overrides), ordered(b->parameter_bounds_overrides)) << where;
    EXPECT_EQ(ordered(a->parameter_randomization), ordered(b->parameter_randomization)) << where;
    EXPECT_EQ(ordered(a->parameter_modulation_bounds), ordered(b->parameter_modulation_bounds)) << where;
    // The pins themselves are separate objects in each graph, so the comparison is on the
    // parameter indices that have one, sorted because map order carries no meaning.
    std::vector<i64> pins_a, pins_b;
    for (const auto &e : a->parameter_pins) pins_a.push_back(e.first);
    for (const auto &e : b->parameter_pins) pins_b.push_back(e.first);
    std::sort(pins_a.begin(), pins_a.end());
    std::sort(pins_b.begin(), pins_b.end());
    EXPECT_EQ(pins_a, pins_b) << where;
    ASSERT_EQ(a->inputs.size(), b->inputs.size()) << where;
    for (usize i = 0; i < a->inputs.size(); i++) EXPECT_EQ(a->inputs[i]->info->label, b->inputs[i]->info->label) << where;
    // Automation under a pin is not stored: only the other automations come back.
    std::vector<i64> automated;
    for (const auto &e : a->parameter_automation)
        if (!a->parameter_pins.contains(e.first)) automated.push_back(e.first);
    // Equal sizes here, with the contains check for each expected index below, prove that both
    // sets are the same. An automation wrongly restored under a pin would show up as an extra
    // entry.
    EXPECT_EQ(b->parameter_automation.size(), automated.size()) << where;
    for (i64 i : automated) {
        ASSERT_TRUE(b->parameter_automation.contains(i)) << where << " automation " << i;
        const Automation &x = a->parameter_automation.at(i), &y = b->parameter_automation.at(i);
        EXPECT_EQ(x.disabled, y.disabled);
        // Checked against false and not against x, so a read automation must start with the flag
        // cleared whatever the original held.
        EXPECT_FALSE(y.ignored);
        for (usize l = 0; l < 4; l++) {
            // Lane flags are compared even where a lane has no keys, as with lane 2 of the gain
            // automation in build().
            EXPECT_EQ(x.lanes[l].visible, y.lanes[l].visible) << where << " lane " << l;
            EXPECT_EQ(x.lanes[l].loop_mode, y.lanes[l].loop_mode) << where << " lane " << l;
            expect_same_keys(x.lanes[l].keys, y.lanes[l].keys, where + " automation lane");
        }
    }
    ASSERT_EQ(a->curve_datas.size(), b->curve_datas.size()) << where;
    for (usize c = 0; c < a->curve_datas.size(); c++)
        expect_same_keys(a->curve_datas[c].keys, b->curve_datas[c].keys, where + " curve " + std::to_string(c));
    // Looking at outputs is enough: a link has one output end, so calling this for each node of a
    // graph covers all its links.
    EXPECT_EQ(links_of(a), links_of(b)) << where;
}

// Holds one graph that exercises the stored features, filled by build(). Each test calls build()
// first; until then the node pointers are null.
class Roundtrip_Test : public Serialize_Fixture {
protected:
    Node_Everything *first = nullptr;
    Node_Everything *second = nullptr;
    Node_Source *source = nullptr;
    Node_Sink *sink = nullptr;

    // The order of the four make calls matters: the tests expect first, second, source and sink at
    // indices 0 to 3 of ctx->nodes.
    void build() {
        first = make<Node_Everything>();
        second = make<Node_Everything>();
        source = make<Node_Source>();
        sink = make<Node_Sink>();

        Node *f = &first->node;
        f->label = "First";
        f->pos = {10, 20};
        f->disabled = true;
        f->on = false;
        first->amount = 75;
        first->count = Integer{7};
        first->range = Min_Max_Float{1, 9};
        first->position = {-1, 0.5, 4};
        first->color = Color_Rgba{0.1, 0.2, 0.3, 0.4};
        first->enabled = false;
        first->pair = {false, true};
        // The flags are mixed within each value, so that a shifted or swapped component changes
        // the result.
        first->axes = {false, true, false};
        first->mask4 = {true, false, true, false};
        first->mode = Mode::Third;
        first->spaced = Spaced::High;
        // The two escaped bytes are one UTF-8 character. The space after them also ends the
        // escape: a hex digit placed there would be read as part of it.
        first->title = "a title with \xc3\xa9 and spaces";
        first->quad = {Integer{5}, Integer{6}, Integer{7}, Integer{8}};
        first->layers = Layer_Mask{0xA5A5A5A5};
        first->settings.gain = 0.25;
        f->parameter_favorites[E_Amount] = true;
        f->parameter_favorites[E_Title] = true;
        f->parameter_label_overrides[E_Count] = "How many";
        f->parameter_label_overrides[E_Gain] = "Loudness";
        f->parameter_bounds_overrides[E_Amount] = {-50, 200};
        f->parameter_bounds_overrides[E_Gain] = {0, 2};
        // One range per component: three are filled for the three-part position, one for the
        // single count below, and the rest stay {0, 0}.
        f->parameter_randomization[E_Position] = {{{0.1, 0.2}, {0.3, 0.4}, {0.5, 0.6}, {0, 0}}};
        f->parameter_randomization[E_Count] = {{{0.25, 0.75}, {0, 0}, {0, 0}, {0, 0}}};
        f->parameter_modulation_bounds[E_Amount] = {{{0.1, 0.9}, {0, 0}, {0, 0}, {0, 0}}};
        f->parameter_modulation_bounds[E_Color] = {{{0, 1}, {0.2, 0.8}, {0.3, 0.7}, {0.4, 0.6}}};

        // Automation: gain in lane 0, colour in all four lanes.
        Automation gain;
        gain.lanes[0].keys = make_keys({{0, 0.5}, {1, 0.75}, {2, 0.25}}, curve::Tangent_Mode::Linear);
        gain.lanes[0].visible = true;
        gain.lanes[0].loop_mode = curve::Key_Loop_Mode::Loop;
        // A visible lane without keys, to show that lane settings survive on their own.
        gain.lanes[2].visible = true;
        f->parameter_automation[E_Gain] = std::move(gain);
        Automation color;
        for (usize l = 0; l < 4; l++) {
            // The first keys are 0.1, 0.2, 0.3 and 0.4 for lanes 0 to 3, so lanes that trade
            // places are noticed.
            color.lanes[l].keys = make_keys({{0, 0.1 * f64(l + 1)}, {3, 0.9}}, curve::Tangent_Mode::Bezier);
            color.lanes[l].loop_mode = curve::Key_Loop_Mode::Ping_Pong;
        }
        color.disabled = true;
        f->parameter_automation[E_Color] = std::move(color);
        // The live value is the value at time 0, so that the comparison holds.
        for (i64 i : {i64(E_Gain), i64(E_Color)}) apply_automation(f, i, f->parameter_automation.at(i), 0);

        first->node.curve_datas[0].keys = make_keys({{0, 1}, {0.5, 0.25}, {1, 0}}, curve::Tangent_Mode::Smooth);
        // An empty curve beside a filled one: the count of curves has to survive as well as their
        // keys.
        first->node.curve_datas[1].keys.clear();
        first->own_keys = make_keys({{0, 2}, {4, 8}}, curve::Tangent_Mode::Constant);
        first->own_count = 7;

        Node *s = &second->node;
        s->label = "Second";
        s->pos = {-300.5, 1e6};
        second->amount = 50;
        ASSERT_EQ(add_parameter_pin(s, E_Amount), Error::None);  // linked below: stored without a value
        ASSERT_EQ(add_parameter_pin(s, E_Range), Error::None);   // unlinked: stored with its value
        second->range = Min_Max_Float{3, 4};
        // An automation under a pin is not stored (the pin drives the parameter).
        ASSERT_EQ(add_parameter_automation(s, E_Amount), Error::None);

        source->node.label = "Source";
        source->level = 0.75;
        sink->node.label = "Sink";
        sink->level = 0.125;

        link_pin(source->node.outputs[0], sink->node.inputs[0]);
        link_pin(source->node.outputs[1], sink->node.inputs[1]);
        link_pin(first->node.outputs[0], sink->node.inputs[0]);
        link_pin(first->node.outputs[0], second->node.inputs[0]);
        // Needs the pin added above, and is what makes E_Amount the linked case that the first
        // test passes as pin_driven.
        link_pin(source->node.outputs[0], s->parameter_pins.at(E_Amount));

        Group *g1 = new_group("Emitters");
        g1->pos = {-10, -20};
        g1->size = {300, 150};
        g1->color_idx = 3;
        add_existing_group(ctx, g1);
        Group *g2 = new_group("");
        // The second group and the second note cover empty text, and this group also a negative
        // colour index.
        g2->color_idx = -1;
        add_existing_group(ctx, g2);
        Note *n1 = create_and_add_note(ctx);
        n1->text = "first note\nwith two lines";
        n1->pos = {5, 6};
        n1->size = {100, 50};
        Note *n2 = create_and_add_note(ctx);
        n2->text = "";
    }
};

TEST_F(Roundtrip_Test, EveryPartOfTheGraphSurvivesWriteThenRead) {
    build();
    const std::vector<u8> image = write();
    Context *back = read(image);
    ASSERT_NE(back, nullptr);
    EXPECT_NE(back->id, ctx->id) << "a read graph gets an id of its own";

    ASSERT_EQ(back->nodes.size(), ctx->nodes.size());
    for (usize i = 0; i < ctx->nodes.size(); i++) {
        std::vector<i64> pin_driven;
        // Nodes are matched by index, so reading must keep their order. Second is the one node
        // with a linked parameter pin.
        if (ctx->nodes[i] == &second->node) pin_driven = {E_Amount};
        expect_same_node(ctx->nodes[i], back->nodes[i], pin_driven);
    }
    auto *b = node_cast<Node_Everything>(back->nodes[0]);
    // These two members are not parameters, so expect_same_node does not see them.
    expect_same_keys(first->own_keys, b->own_keys, "keys the type wrote itself");
    EXPECT_EQ(b->own_count, 7);
    // The pin-driven parameter's input is linked again.
    Node *second_back = back->nodes[1];
    ASSERT_TRUE(second_back->parameter_pins.contains(E_Amount));
    ASSERT_EQ(second_back->parameter_pins.at(E_Amount)->links.size(), 1u);
    // Index 2 is the source node, and the link must lead to the copy in the read graph, not to the
    // original.
    EXPECT_EQ(second_back->parameter_pins.at(E_Amount)->links[0]->parent, back->nodes[2]);

    ASSERT_EQ(back->groups.size(), 2u);
    for (usize i = 0; i < 2; i++) {
        EXPECT_EQ(back->groups[i]->comment, ctx->groups[i]->comment);
        EXPECT_EQ(back->groups[i]->pos, ctx->groups[i]->pos);
        EXPECT_EQ(back->groups[i]->size, ctx->groups[i]->size);
        EXPECT_EQ(back->groups[i]->color_idx, ctx->groups[i]->color_idx);
    }
    ASSERT_EQ(back->notes.size(), 2u);
    for (usize i = 0; i < 2; i++) {
        EXPECT_EQ(back->notes[i]->text, ctx->notes[i]->text);
        EXPECT_EQ(back->notes[i]->pos, ctx->notes[i]->pos);
        EXPECT_EQ(back->notes[i]->size, ctx->notes[i]->size);
    }

    // Written again, the read graph gives the same image.
    EXPECT_EQ(write(back), image);
}

TEST_F(Roundtrip_Test, StringCacheOnOrOffReadsToTheSameGraph) {
    build();
    // The flag means skip the string cache: false lets equal strings share one copy, true writes
    // each separately.
    const std::vector<u8> shared = write(ctx, false);
    const std::vector<u8> separate = write(ctx, true);
    EXPECT_LT(shared.size(), separate.size());
    Context *a = read(shared);
    Context *b = read(separate);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->nodes.size(), b->nodes.size());
    // No pin_driven list is needed: both graphs were read, so a value left out of the image is the
    // default on both sides.
    for (usize i = 0; i < a->nodes.size(); i++) expect_same_node(a->nodes[i], b->nodes[i], {});
    // The two Everything nodes share their type string only with the cache.
    auto type_offset = [](std::span<const u8> image, u32 record) {
        const serialize::File_Header h = header_of(image);
        // Start of the node table, plus whole records, plus the place of the field within one. The
        // result is where the type string lies, so equal text stored twice gives two different
        // numbers.
        return get_u32(image, h.nodes.offset + record * sizeof(serialize::Node) + offsetof(serialize::Node, type));
    };
    // The two nodes are records 1 and 2 here, though their indices in ctx->nodes are 0 and 1.
    EXPECT_EQ(type_offset(shared, 1), type_offset(shared, 2));
    EXPECT_NE(type_offset(separate, 1), type_offset(separate, 2));
}

TEST_F(Roundtrip_Test, WritingTheSameGraphTwiceGivesIdenticalImages) {
    build();
    const std::vector<u8> a = write();
    // The second write would also differ if the first had changed the graph.
    const std::vector<u8> b = write();
    EXPECT_EQ(a, b);
    EXPECT_EQ(header_of(a).hash, header_of(b).hash);
}

// The image of a fixed graph, byte for byte as this writer produces it (its size and a 64-bit
// FNV-1a of every byte): a faster writer must not change a single one. (The header's check
// value, bytes 8 to 11, was the last change; the other bytes are as they always were.)
TEST_F(Roundtrip_Test, TheImageOfAFixedGraphKeepsItsBytes) {
    build();
    // Ids are part of the image, so they are set to fixed values, 0x1000 to 0x1003, before
    // writing.
    for (usize i = 0; i < ctx->nodes.size(); i++) ctx->nodes[i]->id = 0x1000 + i;
    struct Case {
        bool skip_string_cache;
        usize size;
        u64 digest;
    };
    // Without the cache the image grows by 424 bytes, from 8008 to 8432. Changing a stored value
    // in build() changes the digests too, so new cases are better added in a graph of their own.
    for (const Case &c : {Case{false, 8008, 0x594d7c63384557abull}, Case{true, 8432, 0xb22eda44537f57ceull}}) {
        SCOPED_TRACE(c.skip_string_cache);
        const std::vector<u8> image = write(ctx, c.skip_string_cache);
        EXPECT_EQ(image.size(), c.size);
        EXPECT_EQ(core::fnv1a_64(std::span<const u8>(image)), c.digest);
    }
}

TEST_F(Roundtrip_Test, PastingShiftsNodesGroupsAndNotesButNotLinksOrAutomation) {
    build();
    // The offset is added to each position: the first node goes from {10, 20} to {110, 15}, the
    // first group from {-10, -20} to {90, -25}.
    Context *back = read(write(), nullptr, {100, -5});
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->nodes[0]->pos, (std::array<f64, 2>{110, 15}));
    EXPECT_EQ(back->groups[0]->pos, (std::array<f64, 2>{90, -25}));
    EXPECT_EQ(back->notes[0]->pos, (std::array<f64, 2>{105, 1}));
    EXPECT_EQ(back->groups[0]->size, ctx->groups[0]->size);
    // The tuples contain node ids, so this also requires that reading with an offset keeps the
    // ids.
    EXPECT_EQ(links_of(back->nodes[0]), links_of(&first->node));
    // Keys have a position as well, but it lies on the automation's time axis and must not take
    // the offset.
    expect_same_keys(back->nodes[0]->parameter_automation.at(E_Gain).lanes[0].keys,
                     first->node.parameter_automation.at(E_Gain).lanes[0].keys, "automation");
}

}  // namespace
}  // namespace serialize_test
