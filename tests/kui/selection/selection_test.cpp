#include "kui/selection/kui_selection.h"

#include <gtest/gtest.h>

namespace ks = kui_selection;

namespace {

struct Selection_Test : ::testing::Test {
    kui::Context *ctx = kui::create_context();
    ks::Selection<kui::u64> s;
    ~Selection_Test() override { kui::destroy_context(ctx); }
    void ctrl(bool on) { ctx->io.modifiers = on ? kui::modifier_set({kui::Modifier_Key::Ctrl}) : kui::Modifier_Set{}; }
    // One frame over items 1..3 at x = 0, 100, 200 (80 wide), with the band when given.
    void frame(const kui::Rect *band) {
        s.selecting = band != nullptr;
        if (band) s.rect = *band;
        ks::begin_items(ctx, &s);
        for (kui::u64 k = 1; k <= 3; k++) ks::update_item(ctx, &s, k, {kui::i32(k - 1) * 100, 0, 80, 20});
        ks::purge_untouched_items(&s);
    }
};

}  // namespace

TEST_F(Selection_Test, ClickRules) {
    ks::click_item(ctx, &s, kui::u64(1));
    ks::click_item(ctx, &s, kui::u64(2));  // a plain click replaces
    EXPECT_FALSE(ks::is_selected(s, kui::u64(1)));
    ctrl(true);
    ks::click_item(ctx, &s, kui::u64(1));  // Ctrl adds
    EXPECT_TRUE(ks::is_selected(s, kui::u64(1)) && ks::is_selected(s, kui::u64(2)));
    ctrl(false);
    ks::click_item(ctx, &s, kui::u64(2));  // a plain click on a selected item keeps the group
    EXPECT_TRUE(ks::is_selected(s, kui::u64(1)));
    ctrl(true);
    ks::click_item(ctx, &s, kui::u64(2));  // Ctrl on a selected item removes it
    EXPECT_FALSE(ks::is_selected(s, kui::u64(2)));
    ctx->io.modifiers = kui::modifier_set({kui::Modifier_Key::Ctrl, kui::Modifier_Key::Shift});
    ks::click_item(ctx, &s, kui::u64(3));  // Ctrl with Shift is not Ctrl only: replaces
    EXPECT_FALSE(ks::is_selected(s, kui::u64(1)));
    EXPECT_TRUE(s.changed);
}

TEST_F(Selection_Test, BandSelectsOverlapsAndCtrlTogglesTheStartingSelection) {
    const kui::Rect band{50, 5, 100, 5};  // over items 1 and 2; item 1 ends at 80, item 2 starts at 100
    frame(&band);
    EXPECT_TRUE(ks::is_selected(s, kui::u64(1)) && ks::is_selected(s, kui::u64(2)));
    EXPECT_FALSE(ks::is_selected(s, kui::u64(3)));
    frame(nullptr);
    // A Ctrl band over items 2 and 3 toggles them against the selection at its start.
    ctrl(true);
    const kui::Rect band2{150, 5, 100, 5};
    frame(&band2);
    EXPECT_TRUE(ks::is_selected(s, kui::u64(1)));
    EXPECT_FALSE(ks::is_selected(s, kui::u64(2)));
    EXPECT_TRUE(ks::is_selected(s, kui::u64(3)));
    // Touching edges do not overlap.
    EXPECT_FALSE(ks::rects_overlap({0, 0, 80, 20}, {80, 0, 10, 20}));
}

TEST_F(Selection_Test, ItemsNotDrawnDropOut) {
    ks::select(&s, kui::u64(9));
    ks::select(&s, kui::u64(2));
    frame(nullptr);
    EXPECT_FALSE(ks::is_selected(s, kui::u64(9)));
    EXPECT_TRUE(ks::is_selected(s, kui::u64(2)));
}
