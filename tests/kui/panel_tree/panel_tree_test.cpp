#include "kui/panel_tree/kui_panel_tree.h"

#include "../frame_harness.h"

#include <gtest/gtest.h>

namespace pt = kui_panel_tree;
using pt::Node_Kind;

namespace {

constexpr pt::Id A = pt::panel_id("viewport"), B = pt::panel_id("graph"), C = pt::panel_id("timeline");

// root 1: left leaf A (2) | right vertical split 3 of B (4) over C (5).
pt::Tree three_panels() {
    pt::Tree t;
    t.root = 1;
    t.nodes[1] = pt::make_split(Node_Kind::Horizontal_Split, 2, 3, 0.25);
    t.nodes[2] = pt::make_leaf(A);
    t.nodes[3] = pt::make_split(Node_Kind::Vertical_Split, 4, 5, 0.5);
    t.nodes[4] = pt::make_leaf(B);
    t.nodes[5] = pt::make_leaf(C);
    return t;
}

// One frame laying the tree out into a 400 x 200 cell at (10, 20).
void lay_out(kui_test::Harness &h, pt::Tree *tree, const pt::Hidden_Panels &hidden) {
    h.frame([&] {
        const kui::i32 scroll[2] = {0, 0};
        kui::push_layout(h.ctx, {10, 20, 400, 200}, scroll);
        kui::layout_push_rect(h.ctx, {10, 20, 400, 200});
        pt::process_tree(h.ctx, tree, hidden);
        kui::pop_layout(h.ctx);
    });
}

}  // namespace

TEST(Panel_Tree, PanelIdsAreFnv1OfTheNames) {
    EXPECT_EQ(pt::panel_id("viewport"), 0xFCFA69C7u);
    EXPECT_EQ(pt::panel_id("graph"), 0xFC3D2D7Fu);
    EXPECT_EQ(pt::panel_id("timeline"), 0x8C509D6Cu);
    EXPECT_EQ(pt::panel_id("parameters"), 0x460EE64Du);
}

TEST(Panel_Tree, NodeBytesAndHalfPrecisionFraction) {
    pt::Node s = pt::make_split(Node_Kind::Vertical_Split, 7, 6, 0.3);
    EXPECT_DOUBLE_EQ(pt::split_fraction(s), 0.300048828125);
    EXPECT_EQ(pt::first_child(s), 7);
    EXPECT_EQ(pt::second_child(s), 6);
    pt::Tree t;
    t.root = 1;
    t.nodes[1] = pt::make_leaf(0x8C509D6C);
    t.nodes[2] = s;
    const auto bytes = pt::tree_to_bytes(t);
    // root, leaf id little-endian then tag 3, split children, 0.5 would be 0x3800; 0.3 is 0x34CD.
    const core::u8 expected[] = {1, 0, 0, 0, 0, 0, 0x6C, 0x9D, 0x50, 0x8C, 3, 7, 6, 0xCD, 0x34, 2};
    EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), bytes.begin()));
    pt::Tree back;
    pt::tree_from_bytes(&back, bytes);
    EXPECT_EQ(back.root, 1);
    EXPECT_TRUE(back.nodes == t.nodes);
}

TEST(Panel_Tree, SplittingMovesTheNodeAndKeepsItsHandle) {
    pt::Tree t;
    t.root = pt::allocate_node(&t);
    t.nodes[t.root] = pt::make_leaf(A);
    const pt::Handle leaf = pt::allocate_node(&t);
    t.nodes[leaf] = pt::make_leaf(B);
    ASSERT_TRUE(pt::split_node(&t, t.root, Node_Kind::Horizontal_Split, leaf));
    EXPECT_EQ(t.root, 1);
    EXPECT_EQ(t.nodes[1].tag, Node_Kind::Horizontal_Split);
    EXPECT_EQ(pt::first_child(t.nodes[1]), 3);
    EXPECT_EQ(pt::leaf_id(t.nodes[3]), A);
    EXPECT_EQ(pt::second_child(t.nodes[1]), leaf);
    EXPECT_EQ(pt::find_parent(t, 3), 1);
    EXPECT_EQ(pt::find_parent(t, 1), 0);

    // A full tree allocates nothing and a split leaves it as it was.
    for (core::usize h = 1; h < pt::NODE_COUNT; h++)
        if (t.nodes[h].tag == Node_Kind::Free) t.nodes[h] = pt::make_leaf(C);
    EXPECT_EQ(pt::allocate_node(&t), 0);
    const auto before = t.nodes;
    EXPECT_FALSE(pt::split_node(&t, 2, Node_Kind::Vertical_Split, 4));
    EXPECT_TRUE(t.nodes == before);
}

TEST(Panel_Tree, CheckRefusesTreesThatCannotBeDrawn) {
    struct Case {
        const char *name;
        void (*spoil)(pt::Tree *);
        const char *problem;  // empty: drawable
    };
    const Case cases[] = {
        {"as built", [](pt::Tree *) {}, ""},
        {"no root", [](pt::Tree *t) { t->root = 0; }, ""},
        {"unreachable leftovers", [](pt::Tree *t) { t->nodes[40] = pt::make_split(Node_Kind::Vertical_Split, 40, 40, 0.5); }, ""},
        {"child is free", [](pt::Tree *t) { t->nodes[5] = {}; }, "node 5 has tag 0"},
        {"child is itself", [](pt::Tree *t) { pt::set_children(&t->nodes[3], 4, 3); }, "node 3 is reached twice"},
        {"cycle through root", [](pt::Tree *t) { pt::set_children(&t->nodes[3], 1, 5); }, "node 1 is reached twice"},
        {"shared child", [](pt::Tree *t) { pt::set_children(&t->nodes[3], 2, 5); }, "node 2 is reached twice"},
        {"handle out of range", [](pt::Tree *t) { pt::set_children(&t->nodes[3], 4, 200); }, "handle 200 is outside 1 to 63"},
        {"child handle zero", [](pt::Tree *t) { pt::set_children(&t->nodes[1], 0, 3); }, "handle 0 is outside 1 to 63"},
        {"root out of range", [](pt::Tree *t) { t->root = 64; }, "handle 64 is outside 1 to 63"},
        {"unknown tag", [](pt::Tree *t) { t->nodes[2].tag = Node_Kind(9); }, "node 2 has tag 9"},
    };
    for (const Case &c : cases) {
        pt::Tree t = three_panels();
        c.spoil(&t);
        EXPECT_EQ(pt::check_tree(t), c.problem) << c.name;
    }
}

TEST(Panel_Tree, LayoutRecordsLeafRectsAndTheHoveredLeaf) {
    kui_test::Harness h;
    pt::Tree t = three_panels();
    const kui::i32 d = h.ctx->style.size(kui::Size_Id::Divider);
    h.move(300, 200);  // in the lower right panel
    lay_out(h, &t, {});
    const kui::i32 t1 = 400 / 4 - d;  // the left part's width
    const kui::i32 right_x = 10 + t1 + d, right_w = 400 - t1 - d;
    const kui::i32 t2 = 200 / 2 - d;
    EXPECT_EQ(t.rects.at(2), (kui::Rect{10, 20, t1, 200}));
    EXPECT_EQ(t.rects.at(4), (kui::Rect{right_x, 20, right_w, t2}));
    EXPECT_EQ(t.rects.at(5), (kui::Rect{right_x, 20 + t2 + d, right_w, 200 - t2 - d}));
    EXPECT_EQ(t.leaves.at(C), 5);
    EXPECT_EQ(t.hovered, 5);

    h.move(5, 5);  // outside every leaf
    lay_out(h, &t, {});
    EXPECT_EQ(t.hovered, 0);
}

TEST(Panel_Tree, HiddenSubtreeGivesItsCellToTheSibling) {
    kui_test::Harness h;
    pt::Tree t = three_panels();
    lay_out(h, &t, {});
    ASSERT_EQ(t.rects.size(), 3u);

    // Both panels on the right hidden: the left leaf takes the whole cell, the split's stored
    // fraction stays, and the hidden leaves have no entries this frame.
    const pt::Hidden_Panels hidden{{B, true}, {C, true}, {A, false}};
    const auto fraction_bits = t.nodes[1].payload;
    lay_out(h, &t, hidden);
    EXPECT_EQ(t.rects.size(), 1u);
    EXPECT_EQ(t.rects.at(2), (kui::Rect{10, 20, 400, 200}));
    EXPECT_EQ(t.leaves.count(B), 0u);
    EXPECT_TRUE(t.nodes[1].payload == fraction_bits);
    EXPECT_TRUE(pt::is_hidden(t, hidden, 3));
    EXPECT_FALSE(pt::is_hidden(t, hidden, 1));

    // Only one of the right panels hidden: the other takes the right side whole.
    lay_out(h, &t, {{B, true}});
    EXPECT_EQ(t.rects.count(4), 0u);
    EXPECT_EQ(t.rects.at(5).h, 200);
}

// The records of a frame are those of its own layout, whatever the frames before it recorded:
// a panel moved to another node, a node showing another panel, a tree emptied.
TEST(Panel_Tree, RecordsFollowEditsOfTheTreeBetweenFrames) {
    kui_test::Harness h;
    pt::Tree t = three_panels();
    lay_out(h, &t, {});
    ASSERT_EQ(t.leaves.size(), 3u);
    const kui::Rect right_top = t.rects.at(4);

    // B and C trade places: each id names the other node, both rects stay.
    t.nodes[4] = pt::make_leaf(C);
    t.nodes[5] = pt::make_leaf(B);
    lay_out(h, &t, {});
    EXPECT_EQ(t.leaves.at(C), 4);
    EXPECT_EQ(t.leaves.at(B), 5);
    EXPECT_EQ(t.rects.at(4), right_top);

    // Node 4 shows a panel of its own: C has no entry, the new panel has node 4's.
    constexpr pt::Id D = pt::panel_id("parameters");
    t.nodes[4] = pt::make_leaf(D);
    lay_out(h, &t, {});
    EXPECT_EQ(t.leaves.count(C), 0u);
    EXPECT_EQ(t.leaves.at(D), 4);
    EXPECT_EQ(t.leaves.size(), 3u);
    EXPECT_EQ(t.rects.size(), 3u);

    // The right split becomes a leaf of A as well: the later of the two A leaves is recorded.
    t.nodes[3] = pt::make_leaf(A);
    lay_out(h, &t, {});
    EXPECT_EQ(t.rects.size(), 2u);
    EXPECT_EQ(t.rects.count(4) + t.rects.count(5), 0u);
    EXPECT_EQ(t.leaves.size(), 1u);
    EXPECT_EQ(t.leaves.at(A), 3);

    t.root = 0;
    lay_out(h, &t, {});
    EXPECT_TRUE(t.rects.empty());
    EXPECT_TRUE(t.leaves.empty());
}
