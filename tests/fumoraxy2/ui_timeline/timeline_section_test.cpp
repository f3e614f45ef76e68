// The timeline section's side of the editor: the frame and second conversions, the loop test,
// moving the time, the node ranges it hands over and what it writes back into Import nodes, and
// the loop settings drop-down.
#include "fumoraxy2/ui_timeline/ui_timeline.h"

#include "../project_fixture.h"
#include "fumoraxy2/nodes/node_camera.h"
#include "fumoraxy2/nodes/node_export.h"
#include "fumoraxy2/nodes/node_import.h"
#include "fumoraxy2/nodes/node_render.h"
#include "fumoraxy2/nodes/node_simulation.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/simulator/simulation_model.h"
#include "../main_window/headless_ui.h"
#include "kio/kio.h"

#include <cmath>

namespace nodes_test {
namespace {

namespace fs = fumoraxy_simulator;
using Looping = fs::Simulation_Looping_Mode;

class Timeline_Section_Test : public Project_Fixture {
protected:
    std::function<const fs::Asset *(graph::Node *)> no_asset = [](graph::Node *) -> const fs::Asset * { return nullptr; };
};

TEST_F(Timeline_Section_Test, FramesAndSecondsFollowTheSimulationsTimestep) {
    // Without a simulation node one second is 60 frames.
    EXPECT_DOUBLE_EQ(main::timeline_frames_to_seconds(30, project), 0.5);
    EXPECT_DOUBLE_EQ(main::timeline_seconds_to_frames(1, project), 60);
    auto *sim = add<Node_Simulation>();
    struct Case {
        double timestep, frames, seconds_of_frames, seconds, frames_of_seconds;
    } cases[] = {
        {30, 15, 0.5, 0.51, 15},     // 15.3 rounds down
        {30, 15, 0.5, 0.55, 17},     // 16.5 rounds away from zero
        {30, 15, 0.5, -0.55, -17},   // ... on both sides
        {0.5, 3, 3, 10, 5},          // below 1: frames divide by 1, seconds still take the small rate
        {0, 3, 3, 10, 0},
    };
    for (const Case &c : cases) {
        sim->timestep = c.timestep;
        EXPECT_DOUBLE_EQ(main::timeline_frames_to_seconds(c.frames, project), c.seconds_of_frames) << c.timestep;
        EXPECT_DOUBLE_EQ(main::timeline_seconds_to_frames(c.seconds, project), c.frames_of_seconds) << c.timestep;
    }
    // The playback step keeps its length of at least one frame per second.
    EXPECT_DOUBLE_EQ(main::project_frame_rate(project), 1.0);
}

TEST_F(Timeline_Section_Test, LoopingAndSettingTheTime) {
    EXPECT_FALSE(main::timeline_is_looping(project));
    project->settings.loop = true;
    EXPECT_TRUE(main::timeline_is_looping(project));
    project->settings.loop = false;
    auto *sim = add<Node_Simulation>();
    for (auto [mode, looping] : {std::pair{Looping::No_Looping, false}, {Looping::Loop_Simulation, true},
                                 {Looping::Repeat_Simulation, false}}) {
        sim->looping_mode = mode;
        EXPECT_EQ(main::timeline_is_looping(project), looping) << int(mode);
    }
    main::timeline_set_time(-2.5, project);
    EXPECT_EQ(project->time, 0.0);
    main::timeline_set_time(1.25, project);
    EXPECT_EQ(project->time, 1.25);
}

TEST_F(Timeline_Section_Test, OnlyExactlyShiftResetsBothZoomAxes) {
    using K = kui::Modifier_Key;
    EXPECT_EQ(main::timeline_zoom_command(kui::modifier_set({K::Shift})), "reset-timeline-zoom");
    EXPECT_EQ(main::timeline_zoom_command(kui::modifier_set({K::Shift, K::Ctrl})), "reset-curve-editor-zoom");
    EXPECT_EQ(main::timeline_zoom_command(kui::modifier_set({})), "reset-curve-editor-zoom");
}

TEST_F(Timeline_Section_Test, ImportTimingTakesTheAssetsCurrentAnimation) {
    fs::Asset asset;
    asset.animations.resize(2);
    asset.animations[0].frame_rate = 30, asset.animations[0].frame_count = 40;
    asset.animations[1].frame_rate = 24, asset.animations[1].frame_count = 12;
    struct Case {
        const char *what;
        bool override_fps;
        double fps;
        i64 index;
        const fs::Asset *asset;
        double rate, frames;
    } cases[] = {
        {"first animation", false, 0, 0, &asset, 2, 40},
        {"index past the end: the last", false, 0, 7, &asset, 2.5, 12},
        {"negative index: none", false, 0, -1, &asset, 1, 0},
        {"no asset", false, 0, 0, nullptr, 1, 0},
        {"override with a negative rate uses its size", true, -30, 0, &asset, 2, 40},
        {"override without an asset", true, 120, 0, nullptr, 0.5, 0},
    };
    for (const Case &c : cases) {
        asset.curr_anim_index = c.index;
        const main::Import_Timing t = main::import_timing(60, c.override_fps, c.fps, c.asset);
        EXPECT_DOUBLE_EQ(t.rate, c.rate) << c.what;
        EXPECT_DOUBLE_EQ(t.frames, c.frames) << c.what;
    }
}

TEST_F(Timeline_Section_Test, NodeRangesPointIntoTheirNodesAndImportRangesAreWrittenBack) {
    auto *render = add<Node_Render>();
    render->first_frame = 5, render->unbounded_num_frames = 20, render->stride_frames = 2;
    auto *vdb = add<Node_Export_VDB>();
    vdb->first_frame = 3, vdb->num_frames = 7;
    auto *particles = add<Node_Export_Particles>();
    auto *camera_off = add<Node_Camera>();  // animated backplate but not in use
    camera_off->animated_backplate = true, camera_off->use_back_plate = false;
    auto *imp = add<Node_Import>();
    imp->frame_offset = 4, imp->duration_offset = 0.5;
    auto *scene = add<Node_Scene>();

    main::Timeline_Node_Ranges r;
    main::build_timeline_node_ranges(project, kio::global_context(), &r, no_asset);
    EXPECT_EQ(r.ranges.size(), 4u);
    EXPECT_FALSE(r.ranges.contains(&camera_off->node));
    EXPECT_FALSE(r.ranges.contains(&scene->node));
    EXPECT_FALSE(r.ranges.contains(project->default_camera));
    EXPECT_TRUE(r.ranges.contains(&particles->node));
    const auto &rr = r.ranges.at(&render->node);
    EXPECT_EQ(rr.first_frame, &render->first_frame.value);
    EXPECT_EQ(rr.frame_count, &render->unbounded_num_frames.value);
    EXPECT_EQ(rr.stride, &render->stride_frames.value);
    EXPECT_DOUBLE_EQ(rr.available_frames, nodes::node_render_get_num_frames(&render->node, false));
    EXPECT_EQ(r.ranges.at(&vdb->node).frame_count, &vdb->num_frames.value);
    EXPECT_EQ(r.ranges.at(&vdb->node).available_frames, 0);

    // An Import node without an asset: rate 1, so first = frame_offset, count = max(duration, 1).
    auto &ir = r.ranges.at(&imp->node);
    EXPECT_DOUBLE_EQ(*ir.first_frame, 4);
    EXPECT_DOUBLE_EQ(*ir.frame_count, 1);
    EXPECT_DOUBLE_EQ(*ir.stride, 1);
    // Unchanged: nothing is written back, even when the values differ.
    *ir.first_frame = 10;
    main::write_back_import_ranges(project, r, no_asset);
    EXPECT_DOUBLE_EQ(imp->frame_offset, 4);
    // Changed, with an override rate of 120 at 60 frames a second (rate 0.5).
    imp->override_fps = true, imp->fps = 120;
    *ir.first_frame = 10, *ir.frame_count = 6, ir.changed = true;
    main::write_back_import_ranges(project, r, no_asset);
    EXPECT_DOUBLE_EQ(imp->frame_offset, 20);
    EXPECT_DOUBLE_EQ(imp->duration_offset, 12);
    // The map is built afresh every frame.
    main::build_timeline_node_ranges(project, kio::global_context(), &r, no_asset);
    EXPECT_DOUBLE_EQ(*r.ranges.at(&imp->node).first_frame, 10);
    EXPECT_DOUBLE_EQ(*r.ranges.at(&imp->node).frame_count, 0.5 * 12);
    EXPECT_FALSE(r.ranges.at(&imp->node).changed);
}

TEST_F(Timeline_Section_Test, AnAnimatedBackplateInUseHasARangeWhoseLengthIsDropped) {
    auto *cam = add<Node_Camera>();
    cam->use_back_plate = true, cam->animated_backplate = true;
    cam->backplate_filename = "/nonexistent/plate_0001.png";  // no frames
    cam->backplate_first_frame = 12;
    main::Timeline_Node_Ranges r;
    main::build_timeline_node_ranges(project, kio::global_context(), &r, no_asset);
    auto &cr = r.ranges.at(&cam->node);
    EXPECT_EQ(cr.first_frame, &cam->backplate_first_frame.value);
    EXPECT_DOUBLE_EQ(*cr.frame_count, 0);
    *cr.first_frame = 20, *cr.frame_count = 99, cr.changed = true;
    main::write_back_import_ranges(project, r, no_asset);
    EXPECT_DOUBLE_EQ(cam->backplate_first_frame.value, 20);
    main::build_timeline_node_ranges(project, kio::global_context(), &r, no_asset);
    EXPECT_DOUBLE_EQ(*r.ranges.at(&cam->node).frame_count, 0);
}

// The "#loop_settings" drop-down, opened by a click on the narrow button, drawn headless.
class Loop_Settings_Test : public Timeline_Section_Test {
protected:
    main_window_test::Headless h{1.0};
    const kui::Rect cell{100, 100, 24, 24};
    void frame() {
        h.frames(cell, [&] {
            kui::layout_push_rect(h.ui, cell);
            main::ui_timeline_time_control(h.ui, project);
        }, 1);
    }
    void click(int x, int y) {
        h.mouse(x, y, false, h.time);
        frame();
        h.mouse(x, y, true, h.time);
        frame();
        h.mouse(x, y, false, h.time);
        for (int i = 0; i < 3; ++i) frame();  // a popup takes its size in the frames after it opens
    }
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        for (const kui::Lookup_Item *i : h.drawn(kui::Lookup_Item_Type::Text)) out.emplace_back(i->str);
        return out;
    }
    const kui::Lookup_Item *find_text(std::string_view text) {
        for (const kui::Lookup_Item *i : h.drawn(kui::Lookup_Item_Type::Text))
            if (i->str == text) return i;
        return nullptr;
    }
};

TEST_F(Loop_Settings_Test, ThePopupOffersTheSimulationsLoopModesOnlyWithASimulation) {
    frame();
    click(cell.x + cell.w + 3, cell.y + 10);  // the narrow drop-down right of the toggle
    std::vector<std::string> t = texts();
    EXPECT_NE(std::find(t.begin(), t.end(), "Timeline"), t.end());
    EXPECT_EQ(std::find(t.begin(), t.end(), "Simulation"), t.end());
    EXPECT_EQ(std::find(t.begin(), t.end(), "Repeat"), t.end());

    auto *sim = add<Node_Simulation>();
    for (int i = 0; i < 3; ++i) frame();  // the popup grows to its new rows
    ASSERT_NE(find_text("Repeat"), nullptr);
    // "Repeat" sets its mode, a second click clears it.
    for (Looping expected : {Looping::Repeat_Simulation, Looping::No_Looping}) {
        const kui::Lookup_Item *repeat = find_text("Repeat");
        ASSERT_NE(repeat, nullptr);
        click(repeat->rect.x + 2, repeat->rect.y + repeat->rect.h / 2);
        EXPECT_EQ(sim->looping_mode, expected);
        click(cell.x + cell.w + 3, cell.y + 10);  // the click closed the popup: open it again
    }
    // "Time Controls" makes the simulation node active, on top, and asks for its tab.
    const i32 top = ctx->top_z_index;
    const kui::Lookup_Item *controls = find_text("Time Controls");
    ASSERT_NE(controls, nullptr);
    click(controls->rect.x + 2, controls->rect.y + controls->rect.h / 2);
    EXPECT_EQ(ctx->active_node_id, sim->node.id);
    EXPECT_EQ(sim->node.z_index, top + 1);
    EXPECT_EQ(main::parameter_tab_request, "Time Control");
    main::parameter_tab_request.clear();
}

}  // namespace
}  // namespace nodes_test
