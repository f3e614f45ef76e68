// The editor's services over the graph model and the rect cache: autolink, alignment, depths,
// centring, the enabled-node count, invalid drop targets and nodes made for dropped files.
#include "editor_fixture.h"

#include <cmath>
#include <limits>

namespace graph_editor_test {
namespace {

using namespace nodes;
namespace gg = graph_editor;

class Services_Test : public Editor_Fixture {
protected:
    gg::Graph_Editor_State state;
    void SetUp() override {
        Editor_Fixture::SetUp();
        state.graph = ctx;
        state.scale = 1.0;
    }
    // A cached rect as the editor's cache would hold it at scale 1.
    void cache(graph::Node *n, i32 w, i32 h = 60) { state.rects[n] = {i32(n->pos[0]), i32(n->pos[1]), w, h}; }
};

// Three relays, each 200 wide and 300 apart, so each one starts well to the right of its left
// neighbour and can be linked to it.
TEST_F(Services_Test, AutolinkChainsNodesLeftToRightWithoutShortcuts) {
    graph::Node *a = relay({0, 0}), *b = relay({300, 0}), *c = relay({600, 0});
    for (graph::Node *n : {a, b, c}) cache(n, 200);
    // The list is deliberately out of order: the chain has to follow the nodes' x positions, not
    // the order in which they were picked.
    graph::Node *picked[] = {c, a, b};
    gg::autolink_nodes(&state, picked);
    EXPECT_EQ(output(a, "Out")->links, (std::vector<graph::Pin *>{input(b, "In")}));
    EXPECT_EQ(output(b, "Out")->links, (std::vector<graph::Pin *>{input(c, "In")}));
    // A already feeds C through B, so none of A's outputs links to C.
    for (graph::Input_Pin *in : c->inputs)
        for (graph::Pin *l : in->links) EXPECT_EQ(l->parent, b);
    // A is the leftmost node, so nothing may feed it; a link here would mean the chain ran
    // backwards or closed a loop.
    for (graph::Input_Pin *in : a->inputs) EXPECT_TRUE(in->links.empty());
}

TEST_F(Services_Test, AutolinkSkipsCandidatesNotRightOfSeventyPercent) {
    struct Case {
        const char *name;
        f64 bx;
        bool linked;
    };
    // The left node starts at 0 and is 200 wide, so the threshold is 0 + 0.7 * 200 = 140. The
    // comparison is strict: a candidate at 140 is passed over, one at 141 is linked.
    const Case cases[] = {{"same x", 0, false}, {"exactly at 70 %", 140, false}, {"one pixel beyond", 141, true}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // Each case makes a fresh pair. The nodes of earlier cases stay in the graph, but autolink
        // gets only the two picked here.
        graph::Node *a = relay({0, 0}), *b = relay({k.bx, 10});
        cache(a, 200), cache(b, 200);
        graph::Node *picked[] = {a, b};
        gg::autolink_nodes(&state, picked);
        EXPECT_EQ(!output(a, "Out")->links.empty(), k.linked);
        EXPECT_TRUE(output(b, "Out")->links.empty());
    }
}

TEST_F(Services_Test, AlignTakesTheExtremeOfTheChosenSide) {
    struct Case {
        gg::Align_Mode mode;
        std::array<f64, 2> a, b;  // positions after
    };
    // A at (10, 20) is 100 × 50, B at (40, -5) is 200 × 80.
    const Case cases[] = {
        {gg::Align_Mode::Top, {10, -5}, {40, -5}},
        {gg::Align_Mode::Left, {10, 20}, {10, -5}},
        {gg::Align_Mode::Right, {140, 20}, {40, -5}},
        {gg::Align_Mode::Bottom, {10, 25}, {40, -5}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(int(k.mode));
        graph::Node *a = relay({10, 20}), *b = relay({40, -5});
        // The cached rects sit at the origin while the nodes do not: alignment takes only the size
        // from the cache and the position from the node itself.
        state.rects[a] = {0, 0, 100, 50};
        state.rects[b] = {0, 0, 200, 80};
        graph::Node *list[] = {a, b};
        gg::align_nodes(&state, list, k.mode);
        EXPECT_EQ(a->pos, k.a);
        EXPECT_EQ(b->pos, k.b);
    }
}

// The search for the smallest coordinate starts at 1000000, so nodes that all lie beyond it are
// pulled back to that value. A NaN never compares as smaller, so it cannot become the extreme, but
// its node is still moved: here to 5, the other node's x.
TEST_F(Services_Test, AlignStartsFromAMillionAndPassesOverNaN) {
    const f64 nan = std::numeric_limits<f64>::quiet_NaN();
    graph::Node *a = relay({0, 2000000}), *b = relay({0, 3000000});
    graph::Node *list[] = {a, b};
    gg::align_nodes(&state, list, gg::Align_Mode::Top);
    EXPECT_EQ(a->pos[1], 1000000);
    EXPECT_EQ(b->pos[1], 1000000);
    graph::Node *c = relay({nan, 0}), *d = relay({5, 0});
    graph::Node *list2[] = {c, d};
    gg::align_nodes(&state, list2, gg::Align_Mode::Left);
    EXPECT_EQ(c->pos[0], 5);
    EXPECT_EQ(d->pos[0], 5);
}

TEST_F(Services_Test, DepthIsTheLongestChainInsideTheSet) {
    // a → b → d, a → d, c → d; c is outside the arranged set.
    graph::Node *a = relay(), *b = relay(), *c = relay(), *d = relay();
    graph::link_pin(output(a, "Out"), input(b, "In"));
    graph::link_pin(output(b, "Out"), input(d, "In"));
    // This direct link gives A a second, shorter way to D. By it alone A would have depth 1; the
    // chain through B gives 2, and the larger value must win.
    graph::link_pin(output(a, "Single out"), input(d, "Single"));
    graph::link_pin(output(c, "Out"), input(d, "In"));
    const std::unordered_set<graph::Node *> set = {a, b, d};
    std::unordered_map<graph::Node *, i64> depths;
    // The walk starts at D with depth 0 and goes upstream against the links, staying within the
    // set.
    gg::set_depth(set, &depths, d, 0);
    EXPECT_EQ(depths[d], 0);
    EXPECT_EQ(depths[b], 1);
    EXPECT_EQ(depths[a], 2);
    // Checked with contains() because depths[c] would itself insert an entry for C.
    EXPECT_FALSE(depths.contains(c));
}

TEST_F(Services_Test, CentringPutsTheMeanCentreAtTheCanvasCentre) {
    graph::Node *a = relay(), *b = relay();
    state.rects[a] = {100, 100, 51, 31};  // centre (125, 115)
    state.rects[b] = {300, 200, 40, 20};  // centre (320, 210)
    kui::Panel panel{};
    panel.scroll[0] = 7, panel.scroll[1] = 3;
    graph::Node *one[] = {a};
    // The scroll shifts by the distance from the canvas centre to the node's centre, added to what
    // it was. Halves are rounded down: x is 7 + 125 - (10 + 100) = 22, y is 3 + 115 - (20 + 50) =
    // 48.
    gg::center_view_on_nodes(&state, &panel, {10, 20, 201, 101}, one);
    EXPECT_EQ(panel.scroll[0], 7 + 125 - 10 - 100);
    EXPECT_EQ(panel.scroll[1], 3 + 115 - 20 - 50);
    graph::Node *two[] = {a, b};
    panel.scroll[0] = panel.scroll[1] = 0;
    gg::center_view_on_nodes(&state, &panel, {0, 0, 100, 100}, two);
    EXPECT_EQ(panel.scroll[0], (125 + 320) / 2 - 50);
    EXPECT_EQ(panel.scroll[1], (115 + 210) / 2 - 50);
    EXPECT_EQ(panel.scroll_target[0], 0);  // the target is left alone
    // An empty list has no mean centre, so the scroll keeps the value of the previous call.
    gg::center_view_on_nodes(&state, &panel, {0, 0, 100, 100}, {});
    EXPECT_EQ(panel.scroll[0], (125 + 320) / 2 - 50);
}

// Either flag alone takes a node out of the count: of three cameras one is switched off and one is
// disabled, which leaves 1.
TEST_F(Services_Test, EnabledCountSkipsOffNodesAndOffSubgraphs) {
    graph::Node *on = add<Node_Camera>(), *off = add<Node_Camera>(), *disabled = add<Node_Camera>();
    off->on = false;
    disabled->disabled = true;
    EXPECT_TRUE(on->on);
    EXPECT_EQ(gg::count_enabled_nodes_of_type(ctx, graph::type_id<Node_Camera>()), 1);
}

TEST_F(Services_Test, DraggedPinsMarkTheInvalidTargets) {
    graph::Node *look = add<Node_Camera_Utility_Look_At>(), *cam = add<Node_Camera>(), *light = add<Node_Light_Point>();
    graph::Output_Pin *cc = output(look, "Camera Control");
    EXPECT_FALSE(gg::is_invalid_link_target(&state, graph::Any_Pin_Ptr(cc)));  // nothing dragged
    state.drag_output = output(light, "Light");
    EXPECT_TRUE(gg::is_invalid_link_target(&state, graph::Any_Pin_Ptr(cc)));  // every output
    EXPECT_TRUE(gg::is_invalid_link_target(&state, graph::Any_Pin_Ptr(input(cam, "Control"))));
    state.drag_output = cc;
    EXPECT_FALSE(gg::is_invalid_link_target(&state, graph::Any_Pin_Ptr(input(cam, "Control"))));
    // Only one end is dragged at a time, so the output is cleared before an input takes its place.
    state.drag_output = nullptr;
    state.drag_input = input(cam, "Control");
    EXPECT_FALSE(gg::is_invalid_link_target(&state, graph::Any_Pin_Ptr(cc)));
    EXPECT_TRUE(gg::is_invalid_link_target(&state, graph::Any_Pin_Ptr(output(light, "Light"))));
    // With no pin under test nothing is marked, even during a drag.
    EXPECT_FALSE(gg::is_invalid_link_target(&state, graph::Any_Pin_Ptr()));
}

// Two types of the tests that import the same extension; the first allows one instance.
struct Importer_A {
    graph::Node node;
};
struct Importer_B {
    graph::Node node;
};

}  // namespace
}  // namespace graph_editor_test

// The macro is used at global scope with qualified names, which is why the namespaces are closed
// before it and reopened after.
GRAPH_TYPE_NAME(graph_editor_test::Importer_A)
GRAPH_TYPE_NAME(graph_editor_test::Importer_B)

namespace graph_editor_test {
namespace {

// Both types claim this extension, so the order of registration decides which one a dropped file
// gets.
const std::string_view xyz[] = {"xyz"};
graph::Node_Info importer_a_info = {.base = {.label = "Importer A", .max_instances = 1, .import_file_ext = xyz}};
graph::Node_Info importer_b_info = {.base = {.label = "Importer B", .import_file_ext = xyz}};

TEST_F(Services_Test, DroppedFileMakesTheFirstRegisteredImporterDisabledBeyondItsLimit) {
    ASSERT_EQ(graph::registry_add_node<Importer_A>(&registry, &importer_a_info), graph::Error::None);
    ASSERT_EQ(graph::registry_add_node<Importer_B>(&registry, &importer_b_info), graph::Error::None);
    // The upper-case extension still matches "xyz".
    graph::Node *n = gg::add_node_for_dropped_file(ctx, "/tmp/cloud.XYZ", {12, 34});
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->info->type, graph::type_id<Importer_A>());
    EXPECT_EQ(n->pos, (std::array<f64, 2>{12, 34}));
    EXPECT_EQ(ctx->active_node_id, n->id);
    EXPECT_FALSE(n->disabled);
    // The limit does not pass the file on to Importer B: a second Importer A is made, but
    // disabled.
    graph::Node *second = gg::add_node_for_dropped_file(ctx, "/tmp/other.xyz", {0, 0});
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->info->type, graph::type_id<Importer_A>());
    EXPECT_TRUE(second->disabled);  // one instance allowed
    // Images go to the camera, the only product type that imports them; text to nobody.
    EXPECT_EQ(gg::add_node_for_dropped_file(ctx, "/tmp/plate.png", {0, 0})->info->type, graph::type_id<Node_Camera>());
    EXPECT_EQ(gg::add_node_for_dropped_file(ctx, "/tmp/notes.txt", {0, 0}), nullptr);
    // The add-node menus refuse a second enabled node of the limited type with the message.
    const gg::Instance_Check check = gg::check_max_instances(ctx, graph::type_id<Importer_A>());
    // The one enabled node already fills the limit of 1. The message is put together from that
    // limit and the type's label.
    EXPECT_FALSE(check.allowed);
    EXPECT_EQ(check.message, "There can only be a maximum of 1 Importer A node");
    EXPECT_TRUE(gg::check_max_instances(ctx, graph::type_id<Importer_B>()).allowed);
}

TEST_F(Services_Test, DisabledNodeTooltipOffersEnableBelowTheLimit) {
    graph::Node *cam = add<Node_Camera>();
    auto texts = gg::node_tooltip_texts(cam);
    EXPECT_EQ(texts[0], "Camera");
    // Setting the flag by hand is enough: the heading changes from the type's label to "Disabled
    // Node", and the reason follows as the second text.
    cam->disabled = true;
    texts = gg::node_tooltip_texts(cam);
    EXPECT_EQ(texts[0], "Disabled Node");
    EXPECT_EQ(texts[1], "This node has been disabled as it exceeds the maximum number of instances allowed for this node type.");
}

}  // namespace
}  // namespace graph_editor_test
