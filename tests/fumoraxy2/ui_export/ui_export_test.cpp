// The Export tab's decisions: which node it previews and what it still asks for, the channel
// buttons, the playback clock and commands, the reload key, the fitted picture and the ruler.
#include "fumoraxy2/ui_export/ui_export.h"

#include "../nodes/nodes_test.h"
#include "fumoraxy2/nodes/node_render.h"
#include "kio/kio.h"
#include "kts/kts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace nodes_test {
namespace {

using main::Export_Preview_State;

Export_Preview_State fresh_state() {
    Export_Preview_State s{};
    s.fps = 60, s.loop = true, s.skip_frames = true, s.channel_mask = 15;
    return s;
}

class Export_Tab_Test : public Nodes_Fixture {};

TEST_F(Export_Tab_Test, TheActiveRenderNodeIsPreviewedElseTheOnlyEnabledOne) {
    EXPECT_EQ(main::export_preview_node(ctx), nullptr);
    auto *a = add<Node_Render>();
    ctx->active_node_id = 0;
    EXPECT_EQ(main::export_preview_node(ctx), a);
    auto *b = add<Node_Render>();
    ctx->active_node_id = 0;
    EXPECT_EQ(main::export_preview_node(ctx), nullptr);  // two enabled, none active: the node list
    a->node.disabled = true;
    EXPECT_EQ(main::export_preview_node(ctx), b);
    ctx->active_node_id = a->node.id;  // active though disabled
    EXPECT_EQ(main::export_preview_node(ctx), a);
    ctx->active_node_id = add<Node_Scene>()->node.id;  // an active node of another type
    EXPECT_EQ(main::export_preview_node(ctx), b);
}

TEST_F(Export_Tab_Test, TheMissingStepsInOrder) {
    auto *r = add<Node_Render>();
    r->rows.clear();
    r->directory.clear();
    using V = std::vector<std::string>;
    // Directory empty, file present: only the directory.
    EXPECT_EQ(main::export_preview_steps(r, true), V{"Set a directory on the Render node"});
    // Directory empty, file missing, no passes: two steps.
    EXPECT_EQ(main::export_preview_steps(r, false), (V{"Set a directory on the Render node", "Add render pass on Render node"}));
    r->directory = "/tmp/out";
    nodes::Node_Render_Row *row = nodes::node_render_add_row(&r->node, fumoraxy_simulator::Capture_Type::Smoke, false);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(main::export_preview_steps(r, false), V{"Click the Export Now button on the Render node"});
    for (nodes::Node_Render_Channel &c : row->dst.channels) nodes::node_render_unlink_channel(&c);
    EXPECT_EQ(main::export_preview_steps(r, false),
              V{"Link source outputs to " + row->dst.name + " inputs on Render node's render passes"});
    EXPECT_TRUE(main::export_preview_steps(r, true).empty());
}

TEST(Export_Tab, ChannelButtonsSoloRestoreAndFlip) {
    struct Case {
        unsigned mask, bit;
        bool ctrl;
        unsigned after;
    } cases[] = {
        {15, 2, false, 2},   // solo green
        {2, 2, false, 15},   // again: all four return
        {2, 4, false, 4},    // another solo
        {15, 8, true, 7},    // Ctrl flips alpha off
        {1, 1, true, 0},     // ... down to nothing
        {0, 1, true, 1},
    };
    for (const Case &c : cases) EXPECT_EQ(main::export_channel_click(c.mask, c.bit, c.ctrl), c.after) << c.mask << " " << c.bit;
    using A = std::array<int, 4>;
    EXPECT_EQ(main::export_preview_channels(2), (A{1, 1, 1, -1}));  // green as grey, alpha ignored
    EXPECT_EQ(main::export_preview_channels(8), (A{3, 3, 3, -1}));
    EXPECT_EQ(main::export_preview_channels(7), (A{0, 1, 2, -1}));  // alpha off: opaque
    EXPECT_EQ(main::export_preview_channels(15), (A{0, 1, 2, 3}));
    EXPECT_EQ(main::export_preview_channels(0), (A{-1, -1, -1, -1}));  // black
}

TEST(Export_Tab, PlaybackClock) {
    // One frame per drawn frame without skipping, lateness dropped.
    Export_Preview_State s = fresh_state();
    s.fps = 1, s.skip_frames = false, s.playing = true;
    EXPECT_TRUE(main::advance_export_preview_clock(&s, false, 10.0, 100));  // first frame: no elapsed time
    EXPECT_EQ(s.frame, 0);
    main::advance_export_preview_clock(&s, false, 40.0, 100);  // a 30 s stall
    EXPECT_EQ(s.frame, 1);
    EXPECT_EQ(s.timer, 0);
    // With skipping the clock catches up: 0.5 s at 10 fps.
    s = fresh_state();
    s.fps = 10, s.playing = true, s.last_time = 1.0;
    main::advance_export_preview_clock(&s, false, 1.45, 100);
    EXPECT_EQ(s.frame, 5);
    EXPECT_GE(s.timer, 0);
    // The end without looping wraps to 0 and stops there, even when the catch-up is still late.
    s = fresh_state();
    s.loop = false, s.playing = true, s.frame = 9, s.last_time = 1.0;
    main::advance_export_preview_clock(&s, false, 1.2, 10);
    EXPECT_EQ(s.frame, 0);
    EXPECT_FALSE(s.playing);
    // While exporting, or stopped, the clock stands still but keeps the time.
    s = fresh_state();
    s.playing = true, s.last_time = 1.0;
    EXPECT_FALSE(main::advance_export_preview_clock(&s, true, 5.0, 10));
    EXPECT_EQ(s.frame, 0);
    EXPECT_EQ(s.last_time, 5.0);
}

TEST(Export_Tab, Commands) {
    using C = main::Export_Preview_Command;
    struct Case {
        C command;
        long frame, n;
        bool playing;
        long frame_after;
        bool playing_after;
    } cases[] = {
        {C::Pause, 3, 10, false, 3, true},
        {C::Previous, 0, 10, true, 0, false},
        {C::Next, 9, 10, true, 9, false},
        {C::Next, 0, 0, true, 0, true},  // no frames: nothing to step to
        {C::Reset, 5, 10, true, 0, true},
        {C::First, 5, 10, true, 0, false},
        {C::Last, 2, 10, true, 9, false},
        {C::Last, 2, 0, true, 2, true},
    };
    for (const Case &c : cases) {
        Export_Preview_State s = fresh_state();
        s.frame = c.frame, s.playing = c.playing;
        main::apply_export_preview_command(&s, c.command, c.n);
        EXPECT_EQ(s.frame, c.frame_after) << int(c.command) << " n=" << c.n;
        EXPECT_EQ(s.playing, c.playing_after) << int(c.command) << " n=" << c.n;
    }
}

TEST(Export_Tab, ReloadKeyIsFnv1OverThePathAndTheFinishTime) {
    EXPECT_EQ(main::export_preview_reload_key("/tmp/a.png", 0.0), 0x8cc9507d73e467a4ull);
    EXPECT_EQ(main::export_preview_reload_key("/tmp/a.png", 12.5), 0x8cc9697d73e4925full);
}

TEST(Export_Tab, TheFittedPictureKeepsItsAspectAndStaysInsideTheCell) {
    const kui::Rect cell{10, 20, 400, 300};
    struct Case {
        const char *what;
        int w, h;
        bool fit;
        double percent;
        kui::Rect expected;
    } cases[] = {
        {"fitted, wide", 800, 200, true, 100, {10, 120, 400, 100}},
        {"fitted, tall", 100, 600, true, 100, {185, 20, 50, 300}},
        {"100 %, smaller than the cell", 200, 100, false, 100, {110, 120, 200, 100}},
        {"500 % of a large image", 1920, 1080, false, 500, {10, 57, 400, 225}},
        {"50 %", 200, 100, false, 50, {160, 145, 100, 50}},
    };
    for (const Case &c : cases) {
        const kui::Rect r = main::fit_preview_rect(cell, c.w, c.h, c.fit, c.percent);
        EXPECT_EQ(r.x, c.expected.x) << c.what;
        EXPECT_EQ(r.y, c.expected.y) << c.what;
        EXPECT_EQ(r.w, c.expected.w) << c.what;
        EXPECT_EQ(r.h, c.expected.h) << c.what;
    }
}

TEST(Export_Tab, RulerLabelsTicksAndScrub) {
    struct Label {
        double ppf;
        long interval;
    } labels[] = {{0.05, 500}, {0.1, 250}, {0.5, 100}, {0.9, 40}, {1.5, 20}, {2, 10}, {30, 10}};
    for (const Label &l : labels) EXPECT_EQ(main::export_ruler_label_interval(l.ppf), l.interval) << l.ppf;
    struct Tick {
        long i, k;
        bool tick;
    } ticks[] = {{5, 1, false}, {5, 2, true}, {4, 2, false}, {4, 3, true}, {6, 6, true}, {5, 6, false},
                 {8, 7, true}, {7, 12, false}, {7, 13, true}};
    for (const Tick &t : ticks) EXPECT_EQ(main::export_ruler_tick(t.i, t.k), t.tick) << t.i << " k=" << t.k;
    EXPECT_EQ(main::export_ruler_frame_at(150, 100, 100, 10), 5);
    EXPECT_EQ(main::export_ruler_frame_at(10, 100, 100, 10), 0);   // left of the span
    EXPECT_EQ(main::export_ruler_frame_at(900, 100, 100, 10), 9);  // right of it
    EXPECT_EQ(main::export_ruler_frame_at(900, 100, 100, 0), 0);   // no frames
}

TEST(Export_Tab, OnlyFilesOfThisMachineAreRead) {
    kio::Context files;
    ASSERT_TRUE(kio::init(&files, kts::context(), "fumoraxy", kio::Init_Flag::MEM));
    kio::Context *fs = &files;
    const std::string file = (std::filesystem::temp_directory_path() / "fumo_export_tab_frame.png").string();
    std::FILE *f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(main::export_preview_file_exists(fs, file));
    EXPECT_FALSE(main::export_preview_file_exists(fs, file + ".missing"));
    EXPECT_FALSE(main::export_preview_file_exists(fs, std::filesystem::temp_directory_path().string()));  // a folder
    EXPECT_EQ(main::export_preview_file_name(fs, file), "fumo_export_tab_frame.png");
    EXPECT_FALSE(main::export_preview_path_is_local(fs, "https://example.invalid/frame.png"));
    EXPECT_FALSE(main::export_preview_file_exists(fs, "nomount://frame.png"));
    EXPECT_EQ(main::export_preview_file_name(fs, "nomount://frame.png"), "");
    std::filesystem::remove(file);
    kio::fini(&files);
}

}  // namespace
}  // namespace nodes_test
