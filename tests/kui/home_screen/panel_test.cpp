// The home screen panel in a headless toolkit: the first frame, section changes that empty the
// lists, the chips, the sort controls and the row budget of the grid.
#include "kui/home_screen/kui_home_screen.h"

#include "../toolkit_harness.h"

#include "http/http.h"
#include "kio/kio.h"
#include "kui/renderer/kui_renderer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

namespace hs = kui_home_screen;
using core::i32;
using core::i64;
using core::u32;
using core::usize;

class Home_Panel : public ::testing::Test {
protected:
    void SetUp() override { hs::init_context(&ctx, nullptr, nullptr, nullptr, 1, 2, 3); }
    void TearDown() override { hs::deinit_context(&ctx); }

    // One frame of the panel over the whole window.
    hs::Action frame() {
        hs::Action action;
        tk.frame([&] {
            const kui::Rect all{0, 0, tk.ctx->io.window_size[0], tk.ctx->io.window_size[1]};
            const i32 zero[2] = {0, 0};
            kui::push_layout(tk.ctx, all, zero);
            action = hs::main_panel(tk.ctx, &ctx);
            kui::pop_layout(tk.ctx);
            if (action.kind == hs::Action_Kind::Refresh_Items) ++refreshes;
        });
        return action;
    }
    void add_presets(int n) {
        for (int i = 0; i < n; ++i)
            hs::add_project_item(&ctx, hs::Item_Kind::Preset, "exe://presets_1_1_0/preset_" + std::to_string(i) + ".fumo");
    }
    // A left click in the middle of the rect, with the modifiers held.
    void click_rect(kui::Rect r, kui::Modifier_Set mods = {}) {
        tk.move(r.x + r.w / 2, r.y + r.h / 2);
        frame();
        frame();
        tk.ctx->io.modifiers = mods;
        tk.button(kui::Mouse_Button::Left, true);
        frame();
        tk.button(kui::Mouse_Button::Left, false);
        frame();
        tk.ctx->io.modifiers = {};
    }

    kui_test::Toolkit tk{1600, 900};
    hs::Context ctx;
    int refreshes = 0;
};

TEST_F(Home_Panel, TheFirstFrameShowsHomeAndAsksForItems) {
    EXPECT_EQ(ctx.section, hs::Section::None);
    EXPECT_EQ(frame().kind, hs::Action_Kind::Refresh_Items);
    EXPECT_EQ(ctx.section, hs::Section::Home);
    EXPECT_EQ(frame().kind, hs::Action_Kind::None);
    EXPECT_EQ(ctx.version_text, "1.2.3");
    EXPECT_EQ(ctx.learn_section, hs::Learn_Section::Tutorials);
}

TEST_F(Home_Panel, ASectionChangeEmptiesItemsSearchAndChips) {
    (void)frame();
    ctx.section = hs::Section::Presets;
    add_presets(3);
    ctx.search = "fire";
    ctx.selected_tag_filters = 0b101;
    (void)frame();
    ASSERT_EQ(ctx.items.size(), 3u);
    // Click down the navigation column until a section tab takes the click.
    for (int y = 60; y < 400 && ctx.section == hs::Section::Presets; y += 8) click_rect({40, y, 200, 1});
    EXPECT_NE(ctx.section, hs::Section::Presets);
    EXPECT_TRUE(ctx.items.empty());
    EXPECT_TRUE(ctx.search.empty());
    EXPECT_EQ(ctx.selected_tag_filters, 0u);
    EXPECT_GE(refreshes, 2);
}

TEST(Home_Panel_Chips, CtrlAddsAPlainClickSelectsOneOrNone) {
    // Each step clicks a chip with or without Ctrl, starting from the previous selection.
    struct Step {
        u32 chip;
        bool ctrl;
        u32 selected_after;
    };
    const Step steps[] = {
        {1, true, 0b10},    // Ctrl+click on Fire
        {2, true, 0b110},   // Ctrl+click on Smoke: both
        {2, false, 0},      // a plain click on a selected one: nothing ("All")
        {5, false, 0b100000},  // a plain click on an unselected one: only it
        {3, false, 0b1000},
        {3, true, 0},       // Ctrl+click on the only selected one
    };
    u32 selected = 0;
    for (const Step &s : steps) {
        selected = hs::click_tag_filter(selected, s.chip, s.ctrl);
        EXPECT_EQ(selected, s.selected_after) << "chip " << s.chip << (s.ctrl ? " with Ctrl" : "");
    }
}

TEST_F(Home_Panel, TheGridOfOneRowExaminesOnlyItsCells) {
    // Four columns of at least 340 px fit the content column; with rows 1 only the first four
    // items are examined, so a search hiding two of them leaves two tiles.
    add_presets(10);
    ctx.search = "";
    ctx.meta_cache.file_system = nullptr;
    int examined = 0;
    tk.frame([&] {
        const kui::Rect area{0, 0, 1600, 900};
        const i32 zero[2] = {0, 0};
        kui::push_layout(tk.ctx, area, zero);
        const i64 before = i64(ctx.meta_cache.pending.size());
        (void)hs::item_grid(tk.ctx, &ctx, ctx.items, 1);
        examined = int(i64(ctx.meta_cache.pending.size()) - before);
        kui::pop_layout(tk.ctx);
    });
    EXPECT_EQ(examined, 4);
    // A selected chip hides every item whose tags are not read yet.
    ctx.selected_tag_filters = 1u << 1;
    tk.frame([&] {
        const kui::Rect area{0, 0, 1600, 900};
        const i32 zero[2] = {0, 0};
        kui::push_layout(tk.ctx, area, zero);
        (void)hs::item_grid(tk.ctx, &ctx, ctx.items, -1);
        kui::pop_layout(tk.ctx);
    });
    EXPECT_EQ(ctx.meta_cache.pending.size(), 10u);
    kui_home_screen_meta_cache::clear_cache(&ctx.meta_cache);
}

// The panel in a window as the program draws it, the release-notes dialog over it or not.
std::function<void()> panel_in_window(kui_test::Toolkit &tk, hs::Context *ctx, const bool *covered) {
    return [&tk, ctx, covered] {
        namespace F = kui::Widget_Flags;
        const kui::Rect all{0, 0, 1600, 900};
        if (kui::begin_window(tk.ctx, "#root", all, F::No_Title | F::No_Padding | F::No_Move)) {
            const i32 zero[2] = {0, 0};
            kui::push_layout(tk.ctx, all, zero);
            (void)hs::main_panel(tk.ctx, ctx);
            kui::pop_layout(tk.ctx);
            kui::end_window(tk.ctx);
        }
        if (*covered && kui::begin_window(tk.ctx, "Notes", {500, 200, 800, 500}, 0)) kui::end_window(tk.ctx);
    };
}

TEST_F(Home_Panel, TheBusyDotsStandStillUnderAWindowThatHidesThem) {
    // An empty section waiting for its feed: the busy dots in the middle of the content
    // column. A dialog over them (the release notes on the first start) must leave every frame
    // the same, or the window is drawn again on every frame; with nothing over them they move.
    tk.move(-100, -100);
    tk.add_icon("animation_curve_point", 10);  // the dots' icon, without baking the atlas
    bool covered = false;
    const auto ui = panel_in_window(tk, &ctx, &covered);
    tk.frame(ui);  // the first frame refills the section, which drops any request
    // A feed no worker answers: it stays on its way until the test takes it back.
    http::Future on_its_way;
    ctx.feed_requests.push_back({&on_its_way, "https://feed.test/channel_videos.json"});
    for (const bool cover : {true, false}) {
        covered = cover;
        // Past the opening of the dialog (its shadow grows for a fifth of a second).
        for (int i = 0; i < 20; ++i) tk.frame(ui);
        ASSERT_TRUE(ctx.items.empty());
        EXPECT_EQ(hs::section_note(&ctx), "");
        EXPECT_EQ(tk.frames_drawn_anew(ui, 10), covered ? 0 : 10) << (covered ? "under the dialog" : "uncovered");
    }
    ctx.feed_requests.clear();
}

TEST_F(Home_Panel, ASectionWithNothingToLoadSaysWhatItLacksAndStandsStill) {
    // With no feed host (the default) nothing is on its way, so nothing may look busy: every
    // section says what it lacks, and once drawn the panel draws the same frame until input.
    tk.move(-100, -100);
    tk.add_icon("animation_curve_point", 10);
    ASSERT_TRUE(ctx.network.feed_host.empty());
    kio::Context no_mounts{};  // no templates folder: Home lists no local item of its own
    ctx.file_system = &no_mounts;
    const bool covered = false;
    const auto ui = panel_in_window(tk, &ctx, &covered);
    struct Case {
        hs::Section section;
        int presets;        // local items the section lists
        int failed;         // feeds that failed since the refill
        const char *note;
    };
    const Case cases[] = {
        {hs::Section::Home, 0, 0, "No feed is configured."},
        {hs::Section::Home, 3, 0, "No feed is configured."},  // under the local groups
        {hs::Section::Learn, 0, 0, "No feed is configured."},
        {hs::Section::Presets, 0, 0, "Nothing here yet."},
        {hs::Section::Presets, 3, 0, ""},
        {hs::Section::My_Projects, 0, 0, "Nothing here yet."},
        {hs::Section::Home, 0, 1, "The feed could not be reached."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.note) + " in section " + std::to_string(int(c.section)) + " with " +
                     std::to_string(c.presets) + " items");
        // The refill as the program does it on a section change.
        ctx.section = c.section;
        hs::clear_items(&ctx);
        ctx.failed_feeds = ctx.unconfigured_feeds = 0;
        hs::populate_items(&ctx);
        add_presets(c.presets);
        ctx.failed_feeds = c.failed;
        ctx.meta_cache.file_system = nullptr;
        EXPECT_TRUE(ctx.feed_requests.empty());
        EXPECT_EQ(hs::section_note(&ctx), c.note);
        for (int i = 0; i < 3; ++i) tk.frame(ui);
        EXPECT_EQ(tk.frames_drawn_anew(ui, 5), 0) << "the panel looks busy";
        kui_home_screen_meta_cache::clear_cache(&ctx.meta_cache);
    }
    ctx.file_system = nullptr;
}

TEST_F(Home_Panel, KeptTileMatchesDrawWhatAFreshGridDraws) {
    // Each step changes what the tiles' matches come from, then the grid draws once with the
    // matches it kept and once after forgetting them: the two frames must emit the same
    // primitives and leave the same files queued for their tags. A kept match that misses a
    // change shows the old tiles and fails the step.
    tk.move(-100, -100);
    ctx.meta_cache.file_system = nullptr;
    auto add = [&](std::string_view word) {
        for (int i = 0; i < 12; ++i)
            hs::add_project_item(&ctx, hs::Item_Kind::Preset,
                                 "exe://presets_1_1_0/" + std::string(word) + "_" + std::to_string(i % 2 ? 1 : 2) +
                                     "_" + std::to_string(i) + ".fumo");
    };
    auto set_tags = [&](int item, std::vector<std::string> tags) {
        const std::string path(ctx.items[usize(item)].path);
        ctx.meta_cache.entries[path] = std::move(tags);
        ctx.meta_cache.pending.erase(path);
        ++ctx.meta_cache.generation;
    };
    auto grid_frame = [&](bool forget) {
        std::vector<core::u8> drawn;
        tk.frame([&] {
            const kui::Rect area{0, 0, 1600, 900};
            const i32 zero[2] = {0, 0};
            kui::push_layout(tk.ctx, area, zero);
            if (forget) ctx.grid_matches.clear();
            kui_renderer::Draw_List *list = tk.ctx->renderer.draw_list;
            const i64 before = list->primitive_size;
            (void)hs::item_grid(tk.ctx, &ctx, ctx.items, -1);
            drawn.assign(list->primitive_buffer.begin() + before, list->primitive_buffer.begin() + list->primitive_size);
            kui::pop_layout(tk.ctx);
        });
        return drawn;
    };
    add("blast");
    struct Step {
        const char *what;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"no search", [] {}},
        {"one word", [&] { ctx.search = "blast 1"; }},
        {"another word", [&] { ctx.search = "blast 2"; }},
        {"a chip, tags not read", [&] { ctx.search.clear(), ctx.selected_tag_filters = 1u << 1; }},
        {"tags arrive", [&] { set_tags(1, {"fire"}), set_tags(3, {"Fire", "smoke"}), set_tags(4, {"fire"}); }},
        {"a tile's tags change", [&] { set_tags(3, {"smoke"}); }},
        {"another chip", [&] { ctx.selected_tag_filters = 1u << 2; }},
        {"the chips cleared", [&] { ctx.selected_tag_filters = 0; }},
        {"the cache emptied", [&] { kui_home_screen_meta_cache::clear_cache(&ctx.meta_cache); }},
        {"a search again", [&] { ctx.search = "blast 1"; }},
        // Names of the same length land where the old ones were in the item arena.
        {"items refilled", [&] { hs::clear_items(&ctx), add("flame"); }},
    };
    usize previous = 0;
    for (const Step &step : steps) {
        step.change();
        const std::vector<core::u8> kept = grid_frame(false);
        const usize queued = ctx.meta_cache.pending.size();
        const std::vector<core::u8> fresh = grid_frame(true);
        EXPECT_TRUE(kept == fresh) << step.what << ": " << kept.size() << " bytes drawn, " << fresh.size() << " afresh";
        EXPECT_EQ(queued, ctx.meta_cache.pending.size()) << step.what;
        // Each step but the emptied cache changes the picture, so none of them passes by
        // drawing what the step before drew.
        if (std::string_view(step.what) != "the cache emptied" && &step != &steps[0]) {
            EXPECT_NE(fresh.size(), previous) << step.what;
        }
        previous = fresh.size();
    }
    kui_home_screen_meta_cache::clear_cache(&ctx.meta_cache);
}

}  // namespace
