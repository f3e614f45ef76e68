/*
 * Tests the steps of dropping a dragged panel onto another: picking the edge nearest the mouse,
 * relinking the tree, refusing drops that cannot apply, and finding a node's parent. The cases
 * start mostly from the default layout's seven nodes and name nodes by handle. Results are
 * compared as the text shape() writes, so they do not depend on which slots a drop reuses. Refused
 * drops are compared node by node with a copy taken before the call.
 */
#include "fumoraxy2/main_window/main_window.h"

#include <gtest/gtest.h>

namespace pt = kui_panel_tree;
using main::Drop_Edge;
using pt::Node_Kind;

namespace {

pt::Tree default_tree() {
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
    // function returns a tree.
    pt::Tree t;
    EXPECT_TRUE(main::set_default_layout(&t));
    return t;
}

// "H(a|b)" / "V(a/b)" / panel initial, from a handle down.
std::string shape(const pt::Tree &t, pt::Handle h) {
    const pt::Node &n = t.nodes[h];
    if (n.tag == Node_Kind::Leaf) {
        const pt::Id id = pt::leaf_id(n);
        return id == main::PANEL_VIEWPORT ? "v" : id == main::PANEL_GRAPH ? "g" : id == main::PANEL_TIMELINE ? "t" : "p";
    }
    // A link to a free slot shows up as "?" in the compared text instead of being followed
    // further.
    if (!pt::is_split(n)) return "?";
    const char *sep = n.tag == Node_Kind::Horizontal_Split ? "|" : "/";
    return std::string(n.tag == Node_Kind::Horizontal_Split ? "H(" : "V(") + shape(t, pt::first_child(n)) + sep +
           shape(t, pt::second_child(n)) + ")";
}

int used_nodes(const pt::Tree &t) {
    int n = 0;
    // Looks at every slot, not just those reachable from the root, so a split left behind by a
    // drop would raise the count.
    for (const pt::Node &node : t.nodes) n += node.tag != Node_Kind::Free;
    return n;
}

}  // namespace

TEST(Panel_Area, EdgeNearestTheMouseWithTiesInFixedOrder) {
    // For example, (290, 190) is 10 from both the bottom and the right, and bottom wins; (200,
    // 150) is 50 from top and bottom but 100 from the sides.
    const kui::Rect r{100, 100, 200, 100};  // edges: top 100, bottom 200, left 100, right 300
    struct Case {
        int mx, my;
        Drop_Edge edge;
    } cases[] = {
        {200, 105, Drop_Edge::Top},    {200, 195, Drop_Edge::Bottom}, {105, 150, Drop_Edge::Left},
        {295, 150, Drop_Edge::Right},  {110, 110, Drop_Edge::Top},    // as far from top as from left
        {110, 190, Drop_Edge::Bottom}, // bottom and left tie: bottom comes first
        {290, 190, Drop_Edge::Bottom}, {200, 150, Drop_Edge::Top},    // centre: top and bottom tie
        {320, 150, Drop_Edge::Right},  // outside the rectangle still picks the nearest edge
    };
    for (const Case &c : cases)
        EXPECT_EQ(main::choose_drop_edge(r, c.mx, c.my), c.edge) << c.mx << "," << c.my;
    // A target without a rectangle this frame counts as all zeros.
    EXPECT_EQ(main::choose_drop_edge({}, 5, 3), Drop_Edge::Top);
}

// The dragged leaf's sibling moves up into their parent's place, and a new split at the target
// holds both leaves. One split goes and one comes, so seven nodes remain in use.
TEST(Panel_Area, DropRelinksTheTreeAndKeepsTheNodeCount) {
    // Default: H(V(v/t)|V(g/p)); handles 4 timeline, 5 viewport, 6 parameters, 7 graph.
    struct Case {
        pt::Handle dragged, target;
        Drop_Edge edge;
        const char *after;
    } cases[] = {
        {4, 7, Drop_Edge::Right, "H(v|V(H(g|t)/p))"},   // the viewport takes the timeline's place
        {4, 7, Drop_Edge::Left, "H(v|V(H(t|g)/p))"},
        {4, 7, Drop_Edge::Top, "H(v|V(V(t/g)/p))"},
        {4, 7, Drop_Edge::Bottom, "H(v|V(V(g/t)/p))"},
        {4, 5, Drop_Edge::Top, "H(V(t/v)|V(g/p))"},     // onto its own sibling
        {5, 6, Drop_Edge::Right, "H(t|V(g/H(p|v)))"},
    };
    for (const Case &c : cases) {
        pt::Tree t = default_tree();
        ASSERT_TRUE(main::drop_panel(&t, c.dragged, c.target, c.edge)) << c.after;
        EXPECT_EQ(shape(t, t.root), c.after);
        EXPECT_EQ(used_nodes(t), 7) << c.after;
        EXPECT_EQ(pt::check_tree(t), "") << c.after;
    }
}

// Handle 0 means no node, and slot 20 is free in the default tree, as a handle kept across a
// layout switch may be.
TEST(Panel_Area, DropsThatCannotApplyLeaveTheTree) {
    const pt::Tree before = default_tree();
    pt::Tree single;
    single.root = 1;
    single.nodes[1] = pt::make_leaf(main::PANEL_VIEWPORT);
    single.nodes[2] = pt::make_leaf(main::PANEL_GRAPH);  // unreachable, so it has no parent
    struct Case {
        const char *name;
        pt::Tree tree;
        pt::Handle dragged, target;
    } cases[] = {
        {"onto itself", before, 4, 4},
        {"no target", before, 4, 0},
        {"dragged is a split", before, 3, 7},
        {"target is a split", before, 4, 2},
        {"dragged was freed by a layout switch", before, 20, 7},
        {"dragged has no parent", single, 2, 1},
        {"root leaf", single, 1, 2},
    };
    for (Case &c : cases) {
        const pt::Tree copy = c.tree;
        EXPECT_FALSE(main::drop_panel(&c.tree, c.dragged, c.target, Drop_Edge::Left)) << c.name;
        EXPECT_TRUE(c.tree.nodes == copy.nodes) << c.name;
    }
    // Fewer than two free slots.
    pt::Tree full = default_tree();
    // The added leaves are not linked from the root; their tag alone makes the slots count as
    // taken.
    for (pt::Handle h = 8; h < 63; h++) full.nodes[h] = pt::make_leaf(main::PANEL_GRAPH);
    const pt::Tree copy = full;
    EXPECT_FALSE(main::drop_panel(&full, 4, 7, Drop_Edge::Left));
    EXPECT_TRUE(full.nodes == copy.nodes);
}

TEST(Panel_Area, FindParentSearchesBothSides) {
    const pt::Tree t = default_tree();
    struct Case {
        pt::Handle child, parent;
    } cases[] = {{3, 1}, {2, 1}, {5, 3}, {4, 3}, {7, 2}, {6, 2}, {1, 0}, {30, 0}};
    // A result of 0 means no parent: node 1 is the root, and slot 30 is not reachable from it.
    for (const Case &c : cases) EXPECT_EQ(main::panel_tree_find_parent(t, t.root, c.child), c.parent) << int(c.child);
}
