#include "fumoraxy2/main_window/main_window.h"

#include <gtest/gtest.h>

namespace pt = kui_panel_tree;
using pt::Node_Kind;

namespace {

constexpr std::string_view DEFAULT_TEXT = "AQAAAAAAAwIAOAEHBgA4AgUEADgCbJ1QjAPHafr8A03mDkYDfy09/AM=";

struct Layouts : ::testing::Test {
    void SetUp() override {
        main::panel_tree = {};
        main::app.layouts = {};
        main::config.layout_index = 0;
    }
};

}  // namespace

TEST_F(Layouts, DefaultLayoutIsTheFourQuartersWithItsStoredText) {
    ASSERT_TRUE(main::set_default_layout());
    const pt::Tree &t = main::panel_tree;
    EXPECT_EQ(t.root, 1);
    EXPECT_EQ(t.nodes[1], pt::make_split(Node_Kind::Horizontal_Split, 3, 2, 0.5));
    EXPECT_EQ(t.nodes[2], pt::make_split(Node_Kind::Vertical_Split, 7, 6, 0.5));
    EXPECT_EQ(t.nodes[3], pt::make_split(Node_Kind::Vertical_Split, 5, 4, 0.5));
    EXPECT_EQ(t.nodes[4], pt::make_leaf(main::PANEL_TIMELINE));
    EXPECT_EQ(t.nodes[5], pt::make_leaf(main::PANEL_VIEWPORT));
    EXPECT_EQ(t.nodes[6], pt::make_leaf(main::PANEL_PARAMETERS));
    EXPECT_EQ(t.nodes[7], pt::make_leaf(main::PANEL_GRAPH));
    EXPECT_EQ(main::encode_layout(t), DEFAULT_TEXT);
}

TEST_F(Layouts, StoredTextDropsTrailingZerosAndReadsBack) {
    pt::Tree t;
    // Only the root byte: one byte before encoding.
    t.root = 5;
    EXPECT_EQ(main::encode_layout(t), "BQ==");
    // A zero payload byte inside the data is kept; the zeros after the last tag are not.
    t.root = 1;
    t.nodes[1] = pt::make_leaf(0x00000100);
    EXPECT_EQ(main::encode_layout(t), "AQAAAAAAAAEAAAM=");  // 11 bytes: root, empty node 0, leaf 1
    pt::Tree back;
    std::string problem;
    ASSERT_TRUE(main::decode_layout(main::encode_layout(t), &back, &problem)) << problem;
    EXPECT_EQ(back.nodes[1], t.nodes[1]);
    // Unreachable nodes load as they stand.
    t.nodes[30] = pt::make_leaf(main::PANEL_GRAPH);
    ASSERT_TRUE(main::decode_layout(main::encode_layout(t), &back, &problem)) << problem;
    EXPECT_EQ(back.nodes[30], t.nodes[30]);
}

TEST_F(Layouts, CorruptStoredTextIsRefusedAndTheTreeKept) {
    ASSERT_TRUE(main::set_default_layout());
    const pt::Tree before = main::panel_tree;
    // root 1 is a split whose first child is itself.
    pt::Tree cyclic;
    cyclic.root = 1;
    cyclic.nodes[1] = pt::make_split(Node_Kind::Horizontal_Split, 1, 2, 0.5);
    cyclic.nodes[2] = pt::make_leaf(main::PANEL_GRAPH);
    struct Case {
        std::string text;
        const char *problem;
    } cases[] = {
        {"not base64 at all!", "not base64"},
        {"AQAAAAAAAwIAOAEHBgA4AgUEADgCbJ1QjAPHafr8A03mDkYDfy09/AM", "not base64"},  // padding lost
        {"AAAA", "no root"},
        {main::encode_layout(cyclic), "node 1 is reached twice"},
        {"AQ==", "node 1 has tag 0"},  // a root naming a free node
    };
    for (const Case &c : cases) {
        std::string problem;
        EXPECT_FALSE(main::decode_layout(c.text, &main::panel_tree, &problem)) << c.text;
        EXPECT_EQ(problem, c.problem) << c.text;
        EXPECT_EQ(main::encode_layout(main::panel_tree), DEFAULT_TEXT);
    }
    EXPECT_TRUE(main::panel_tree.nodes == before.nodes);
}

TEST_F(Layouts, SwitchingStoresTheLiveTreeAndBuildsEmptySlotsOverIt) {
    ASSERT_TRUE(main::set_default_layout());
    main::ui_switch_layout(1);
    main::ui_switch_layout(0);
    EXPECT_EQ(main::app.layouts[0], DEFAULT_TEXT);
    // Slot 1: the default layout built over slot 0's seven nodes, new nodes 8 to 14.
    pt::Tree slot1;
    std::string problem;
    ASSERT_TRUE(main::decode_layout(main::app.layouts[1], &slot1, &problem)) << problem;
    EXPECT_EQ(slot1.root, 8);
    EXPECT_EQ(slot1.nodes[8], pt::make_split(Node_Kind::Horizontal_Split, 10, 9, 0.5));
    EXPECT_EQ(slot1.nodes[14], pt::make_leaf(main::PANEL_GRAPH));
    EXPECT_EQ(slot1.nodes[15].tag, Node_Kind::Free);
    // The live tree is slot 0's again.
    EXPECT_EQ(main::panel_tree.root, 1);
    EXPECT_EQ(main::encode_layout(main::panel_tree), DEFAULT_TEXT);
    EXPECT_EQ(main::config.layout_index, 0);

    // Switching to the current slot re-stores an edit; the edit survives the round trip.
    main::panel_tree.nodes[1] = pt::make_split(Node_Kind::Horizontal_Split, 3, 2, 0.3);
    main::ui_switch_layout(0);
    EXPECT_NE(main::app.layouts[0], DEFAULT_TEXT);
    EXPECT_DOUBLE_EQ(pt::split_fraction(main::panel_tree.nodes[1]), 0.300048828125);
}

TEST_F(Layouts, CorruptSlotFallsBackToAClearedDefault) {
    ASSERT_TRUE(main::set_default_layout());
    main::app.layouts[2] = "AQ==";
    main::ui_switch_layout(2);
    EXPECT_EQ(main::encode_layout(main::panel_tree), DEFAULT_TEXT);

    // The configuration's current slot is applied after the default was built; a corrupt one
    // gives the default, an empty one keeps the tree.
    main::panel_tree = {};
    ASSERT_TRUE(main::set_default_layout());
    main::app.layouts = {};
    main::config.layout_index = 3;
    main::apply_config_layout();
    EXPECT_EQ(main::encode_layout(main::panel_tree), DEFAULT_TEXT);
    pt::Tree one;
    one.root = 1;
    one.nodes[1] = pt::make_leaf(main::PANEL_VIEWPORT);
    main::app.layouts[3] = main::encode_layout(one);
    main::apply_config_layout();
    EXPECT_EQ(main::panel_tree.root, 1);
    EXPECT_EQ(main::panel_tree.nodes[1], one.nodes[1]);
    EXPECT_EQ(main::panel_tree.nodes[2].tag, Node_Kind::Free);
}

TEST_F(Layouts, DefaultLayoutNeedsSevenFreeNodes) {
    for (core::usize h = 1; h < pt::NODE_COUNT - 6; h++) main::panel_tree.nodes[h] = pt::make_leaf(main::PANEL_GRAPH);
    main::panel_tree.root = 1;
    const pt::Tree before = main::panel_tree;
    EXPECT_FALSE(main::set_default_layout());  // six free
    EXPECT_TRUE(main::panel_tree.nodes == before.nodes);
    EXPECT_EQ(main::panel_tree.root, 1);
}
