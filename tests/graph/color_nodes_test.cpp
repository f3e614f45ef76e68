// "Color: Constant", "Color Selector" and "Color: Gradient": the colours they push into the
// parameters they drive, the gradient's stored forms and its sampled cache.
#include "generic_fixture.h"

#include "core/log.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>

namespace generic_test {
namespace {

using graph::Node_Color;
using graph::Node_Color_Gradient;
using graph::Node_Color_Selector;
using Space = color_gradient::Color_Space;

class Color_Nodes_Test : public Generic_Fixture {
protected:
    // Calls the node's own update through its vtable without evaluating the graph, so a test sees
    // the effect of this one node. It accepts any node struct with a `node` member.
    static void update(auto *n) { n->node.vtable->update(&n->node); }
    Node_Color_Gradient *black_to_white(Space space) {
        auto *g = make<Node_Color_Gradient>();
        g->color_gradient.color_space = space;
        // Each key is a colour followed by its position. All channels run from 0 to 1 together, so
        // in sRGB the sample at position p is simply p in red, green and blue.
        g->color_gradient.keys = {{{0, 0, 0, 1}, 0}, {{1, 1, 1, 1}, 1}};
        return g;
    }
};

void expect_color(const auto &got, std::initializer_list<f64> want) {
    usize i = 0;
    // Checks only as many components as are listed, so one helper serves three- and four-component
    // targets; `got` must have at least that many.
    for (f64 w : want) {
        EXPECT_NEAR(got[i], w, 1e-12) << "component " << i;
        i++;
    }
}

TEST_F(Color_Nodes_Test, ConstantWritesItsColourIntoTheParametersItDrivesFirst) {
    auto *color = make<Node_Color>();
    color->RGBA = Color_Rgba{0.9, 0.8, 0.7, 0.6};
    auto *target = make<Node_Target>();
    ASSERT_TRUE(link(color, pin_of(target, T_Rgb)).ok);
    ASSERT_TRUE(link(color, pin_of(target, T_Rgba)).ok);
    update(color);
    expect_color(target->rgb, {0.9, 0.8, 0.7});  // alpha dropped
    expect_color(target->rgba, {0.9, 0.8, 0.7, 0.6});
    // A pin whose first source is another node is left alone.
    auto *other = make<graph::Node_Constant>();
    auto *second = make<Node_Target>();
    Input_Pin *pin = pin_of(second, T_Rgb);
    // The order of these two links is the point of the case: the constant becomes the first source
    // and the colour node the second, so the update leaves the pin's parameter at its starting
    // value.
    ASSERT_TRUE(link(other, pin).ok);
    ASSERT_TRUE(link(color, pin).ok);
    update(color);
    expect_color(second->rgb, {0.1, 0.2, 0.3});
    // Evaluation runs the update every frame.
    color->RGBA = Color_Rgba{0, 0.5, 1, 1};
    evaluate_graph_at_time(ctx, 0, false);
    expect_color(target->rgb, {0, 0.5, 1});
    std::vector<std::string> rows;
    color->node.vtable->get_parameters(&color->node, "", &rows);
    EXPECT_THAT(rows, ::testing::ElementsAre("RGBA"));
}

TEST_F(Color_Nodes_Test, SelectorPicksTheLinkedGradientsColourAtItsPosition) {
    auto *selector = make<Node_Color_Selector>();
    auto *target = make<Node_Target>();
    ASSERT_TRUE(link(selector, pin_of(target, T_Rgb)).ok);
    ASSERT_TRUE(link(selector, pin_of(target, T_Rgba)).ok);
    // Without a gradient: zero.
    EXPECT_EQ(color_selector_get_color(&selector->node), (std::array<f64, 4>{0, 0, 0, 0}));
    // Without a gradient the selector still writes: the targets are set to zero, alpha included,
    // and do not keep their earlier values.
    update(selector);
    expect_color(target->rgb, {0, 0, 0});
    expect_color(target->rgba, {0, 0, 0, 0});
    // At 50 % of black to white in sRGB.
    auto *gradient = black_to_white(Space::sRGB);
    ASSERT_TRUE(link(gradient, selector->node.inputs[0]).ok);
    // The position is a percentage, so 50 samples the gradient at 0.5.
    selector->position = 50;
    update(selector);
    expect_color(target->rgba, {0.5, 0.5, 0.5, 1});
    expect_color(target->rgb, {0.5, 0.5, 0.5});
    // No update is needed before the next check, because the colour is worked out from the current
    // position at the time of the call.
    selector->position = 100;
    expect_color(color_selector_get_color(&selector->node), {1, 1, 1, 1});
    std::vector<std::string> rows;
    selector->node.vtable->get_parameters(&selector->node, "", &rows);
    EXPECT_THAT(rows, ::testing::ElementsAre("#gradient_preview", "position", "#color_preview"));
}

TEST_F(Color_Nodes_Test, SelectorLeavesParametersWithoutAColourFormAlone) {
    // A parameter with no numeric form has a pin that takes any type; writing a colour into it
    // is skipped with one warning however often the selector updates, not a stop.
    auto *selector = make<Node_Color_Selector>();
    ASSERT_TRUE(link(black_to_white(Space::sRGB), selector->node.inputs[0]).ok);
    auto *target = make<Node_Target>();
    ASSERT_TRUE(link(selector, pin_of(target, T_Quad)).ok);
    // Static so that the sink below, a lambda without captures, can reach it. It outlives the test
    // body and is therefore cleared before use.
    static std::vector<core::Log_Message> logged;
    logged.clear();
    (void)core::set_log_sink([](void *, const core::Log_Message &m) { logged.push_back(m); }, nullptr);
    for (int i = 0; i < 3; i++) update(selector);
    (void)core::set_log_sink(nullptr, nullptr);
    // The last integer still holds its starting value, so the skipped write left the record as it
    // was.
    EXPECT_EQ(target->quad[3].value, 4);
    const auto bad = std::count_if(logged.begin(), logged.end(), [](const core::Log_Message &m) {
        return m.text.starts_with("bad generic type for parameter");
    });
    EXPECT_EQ(bad, 1);  // once for the whole program; no other test links such a pin
    for (const core::Log_Message &m : logged) EXPECT_NE(m.level, core::Log_Level::Error) << m.text;
    // A link from something that is not a gradient (a damaged file) selects nothing.
    auto *fake = make<Node_Color>();
    // The pin is emptied first, so that the colour node becomes its only source and the real
    // gradient can't answer in its place.
    unlink_pin(Any_Pin_Ptr(selector->node.inputs[0]));
    link_pin(fake->node.outputs[0], selector->node.inputs[0]);
    EXPECT_EQ(color_selector_get_color(&selector->node), (std::array<f64, 4>{0, 0, 0, 0}));
}

TEST_F(Color_Nodes_Test, GradientKeysSurviveMetadata) {
    auto *g = make<Node_Color_Gradient>();
    // The positions are deliberately not ascending (0.25, 0.75, 0.5), so a reader that sorted the
    // keys would fail the comparison below.
    g->color_gradient.keys = {{{1, 0, 0, 1}, 0.25}, {{0, 1, 0, 0.5}, 0.75}, {{0, 0, 1, 1}, 0.5}};
    std::vector<Metadata_Entry> entries;
    // The handler points at the vector, so the entries written through it are the ones the second
    // node reads back.
    Metadata_Handler handler{.entries = &entries};
    g->node.vtable->write_metadata(&g->node, &handler);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].key, "key_positions");
    EXPECT_EQ(entries[1].key, "key_colors");
    auto *copy = make<Node_Color_Gradient>();
    copy->node.vtable->read_metadata(&copy->node, &handler);
    ASSERT_EQ(copy->color_gradient.keys.size(), 3u);
    for (usize i = 0; i < 3; i++) {
        EXPECT_EQ(copy->color_gradient.keys[i].position, g->color_gradient.keys[i].position);  // stored order
        EXPECT_EQ(copy->color_gradient.keys[i].color, g->color_gradient.keys[i].color);
    }
}

TEST_F(Color_Nodes_Test, GradientMetadataEntriesResizeTheKeysInTheirOrder) {
    const f64 positions[] = {0, 0.25, 0.5, 1};
    // Twelve values at four components a colour make three colours, one fewer than the four
    // positions.
    const f64 colors[] = {1, 1, 1, 1, 0.5, 0.5, 0.5, 1, 0, 0, 0, 1};
    std::vector<Metadata_Entry> entries;
    Metadata_Handler handler{.entries = &entries};
    add_metadata_entry_for_slice(&handler, "key_positions", std::span<const f64>(positions));
    add_metadata_entry_for_slice(&handler, "key_colors", std::span<const f64>(colors));
    auto *g = make<Node_Color_Gradient>();
    g->node.vtable->read_metadata(&g->node, &handler);
    // Each entry sets the number of keys to its own count: the positions make four, then the
    // colours cut that to three.
    EXPECT_EQ(g->color_gradient.keys.size(), 3u);  // the colours came last
    // With the colours first there are three keys, which the positions then extend to four. The
    // added key has no colour of its own and gets all zeros. The handler sees the swap because it
    // points at this vector.
    std::swap(entries[0], entries[1]);
    g->node.vtable->read_metadata(&g->node, &handler);
    ASSERT_EQ(g->color_gradient.keys.size(), 4u);
    EXPECT_EQ(g->color_gradient.keys[3].color, (color_gradient::Color{0, 0, 0, 0}));
    EXPECT_EQ(g->color_gradient.keys[3].position, 1);
    // Entries of other kinds, and a byte count that is not whole values, do no harm.
    const u8 seven[7] = {};
    // Seven bytes hold no whole 8-byte value, so the positions count as zero entries and the key
    // list ends up empty.
    entries = {{"key_colors", i64{5}}, {"key_positions", std::span<const u8>(seven)}};
    g->node.vtable->read_metadata(&g->node, &handler);
    EXPECT_TRUE(g->color_gradient.keys.empty());
}

TEST_F(Color_Nodes_Test, GradientSurvivesNodeData) {
    auto *g = black_to_white(Space::HSV);
    kse::Writer w = kse::make_writer();
    // The node writes only its fields, so the test supplies the tags that open and close the
    // surrounding object.
    const u8 object = static_cast<u8>(kse::Value_Tag::Object), end = static_cast<u8>(kse::Value_Tag::End);
    kse::write_raw_bytes(&w, {&object, 1});
    g->node.vtable->write_data(&g->node, &w);
    // A field the gradient doesn't know follows its own data. The reader has to pass over it and
    // still reach the end tag.
    kse::write(&w, std::string_view("after"));
    kse::write(&w, kse::Float2{1, 2});
    kse::write_raw_bytes(&w, {&end, 1});
    kse::Reader r = kse::make_memory_reader(w.data);
    // Consumes the opening tag; read_data needs both the resulting object and the reader, which
    // now stands at the first field.
    const kse::Value opened = kse::read(&r);
    auto *copy = make<Node_Color_Gradient>();
    copy->node.vtable->read_data(&copy->node, &r, std::get<kse::Object>(opened));
    EXPECT_EQ(copy->color_gradient.color_space, Space::HSV);
    ASSERT_EQ(copy->color_gradient.keys.size(), 2u);
    EXPECT_EQ(copy->color_gradient.keys[1].color, (color_gradient::Color{1, 1, 1, 1}));
    // Nothing is left in the buffer, so another read fails. This shows that read_data went through
    // the unknown field and the end tag.
    EXPECT_TRUE(std::holds_alternative<kse::Error>(kse::read(&r)));  // read to the end
    kse::destroy_writer(&w);
}

TEST_F(Color_Nodes_Test, CacheResamplesOnlyWhenTheGradientChanges) {
    auto *g = black_to_white(Space::sRGB);
    EXPECT_TRUE(refresh_color_gradient_cache(g));
    expect_color(g->cached_colors[0], {0, 0, 0, 1});
    expect_color(g->cached_colors[255], {1, 1, 1, 1});
    // Index 0 is position 0 and index 255 is position 1, so index 51 is 51 / 255 = 0.2.
    EXPECT_NEAR(g->cached_colors[51][0], 0.2, 1e-12);
    EXPECT_FALSE(refresh_color_gradient_cache(g));
    g->color_gradient.color_space = Space::RGB;  // the colour space alone
    EXPECT_TRUE(refresh_color_gradient_cache(g));
    // The same position now gives about 0.481, because the mixing happens in another space. A
    // cache that watched only the keys would still hold 0.2.
    EXPECT_NEAR(g->cached_colors[51][0], std::pow(0.2, 1 / 2.2), 1e-9);
    // Moves a key without changing the number of keys or their colours, so positions have to be
    // part of what the cache compares.
    g->color_gradient.keys[1].position = 0.5;
    EXPECT_TRUE(refresh_color_gradient_cache(g));
    EXPECT_FALSE(refresh_color_gradient_cache(g));
    std::vector<std::string> rows;
    g->node.vtable->get_parameters(&g->node, "", &rows);
    EXPECT_THAT(rows, ::testing::ElementsAre("color_gradient.color_space", "#color_gradient"));
}

}  // namespace
}  // namespace generic_test
