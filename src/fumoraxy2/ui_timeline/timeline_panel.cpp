// The "Timeline" section: its header with the five tool buttons and the single tab, the host
// record the timeline editor reads each frame (filled from the open project and the
// configuration), the frame ranges of the export, render, backplate and import nodes that the
// editor shows and moves, and the "Time Control" row with its loop settings.
#include "fumoraxy2/ui_timeline/ui_timeline.h"

#include "fumoraxy2/nodes/node_camera.h"
#include "fumoraxy2/nodes/node_export.h"
#include "fumoraxy2/nodes/node_import.h"
#include "fumoraxy2/nodes/node_render.h"
#include "fumoraxy2/nodes/node_simulation.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/project_commands/project_commands.h"
#include "fumoraxy2/setup/simulation_setup.h"
#include "fumoraxy2/simulator/render_backplate.h"
#include "fumoraxy2/simulator/simulation_model.h"
#include "fumoraxy2/simulator/simulator.h"
#include "graph/graph.h"
#include "kio/kio.h"
#include "fumoraxy2/editors/parameters/parameter_editor.h"
#include "fumoraxy2/editors/timeline/timeline_editor.h"
#include "kui/widgets.h"

#include <algorithm>
#include <cmath>

namespace main {

namespace pt = kui_panel_tree;
namespace fs = fumoraxy_simulator;
namespace tl = timeline_editor;
using Looping = fs::Simulation_Looping_Mode;

namespace {

// The callbacks below receive the opaque pointer that ui_timeline stores in host.user_data. The
// cast is unchecked, so that field has to hold a Project and nothing else.
Project *host_project(void *user_data) { return static_cast<Project *>(user_data); }

// Gives null for a null project, a project without a graph, or a graph in which no simulation node
// is found. Callers test the result before reading the looping mode.
nodes::Node_Simulation *simulation_node(Project *project) {
    return project && project->graph ? graph::find_unique_node<nodes::Node_Simulation>(project->graph) : nullptr;
}

}  // namespace

// The divisor is held at 1 or more, so a zero frame rate cannot divide by zero. At 24 frames per
// second, frame 48 becomes 2.0 seconds.
f64 timeline_frames_to_seconds(f64 frames, void *user_data) {
    return frames / std::max(timeline_frame_rate(host_project(user_data)), 1.0);
}

// The result is a whole frame: at 24 frames per second, 1.03 seconds is 24.72 frames and comes
// back as 25. Converting to frames and back therefore snaps a time to the frame grid.
f64 timeline_seconds_to_frames(f64 seconds, void *user_data) {
    return std::round(seconds * timeline_frame_rate(host_project(user_data)));  // half away from zero
}

// True for the project's own loop flag or a simulation in Loop mode. Repeat mode does not count
// here; it reaches the editor through host.repeat_settings instead.
bool timeline_is_looping(void *user_data) {
    Project *project = host_project(user_data);
    const nodes::Node_Simulation *sim = simulation_node(project);
    return project->settings.loop || (sim && sim->looping_mode == Looping::Loop_Simulation);
}

// Times before zero are clamped to zero. The graph is evaluated after the time is stored, so
// animated values follow the new position at once rather than keeping those of the old one.
void timeline_set_time(f64 seconds, void *user_data) {
    Project *project = host_project(user_data);
    project->time = std::max(seconds, 0.0);
    graph::evaluate_graph_at_time(project->graph, project->time, project->recording);
}

// The modifier set must equal Shift exactly: Shift together with another modifier selects the
// curve editor reset, as no modifier does.
std::string_view timeline_zoom_command(kui::Modifier_Set modifiers) {
    return modifiers == kui::modifier_set({kui::Modifier_Key::Shift}) ? "reset-timeline-zoom" : "reset-curve-editor-zoom";
}

// Computes the clip's length in its own frames and the number of timeline frames that one clip
// frame covers. A 30 fps clip on a 60 fps timeline has a rate of 2, so its 45 frames span 90 on
// the timeline.
Import_Timing import_timing(f64 frame_rate, bool override_fps, f64 fps, const fs::Asset *asset) {
    const kam::FBX_Animation *animation = nullptr;
    // A negative index means no animation is chosen. An index past the end falls back to the last
    // animation instead of reading outside the list.
    if (asset && !asset->animations.empty() && asset->curr_anim_index >= 0)
        animation = &asset->animations[usize(std::min<i64>(asset->curr_anim_index, i64(asset->animations.size()) - 1))];
    Import_Timing t;
    t.frames = animation ? f64(animation->frame_count) : 0.0;
    // The override wins even when there is no animation, and its sign is ignored: -30 gives the
    // same rate as 30. With neither override nor animation, one clip frame equals one timeline
    // frame.
    if (override_fps) t.rate = frame_rate / std::abs(fps);
    else t.rate = animation ? frame_rate / f64(animation->frame_rate) : 1.0;
    return t;
}

void build_timeline_node_ranges(Project *project, kio::Context *fs_ctx, Timeline_Node_Ranges *out,
                                const std::function<const fs::Asset *(graph::Node *)> &asset_of) {
    // Both containers are emptied together because the ranges hold pointers into the values.
    out->ranges.clear();
    out->values.clear();
    const f64 rate = timeline_frame_rate(project);
    // Stores a computed number and returns its address for a Clip_Range. Later additions must not
    // move earlier elements, so the container behind values needs stable addresses.
    auto value = [&](f64 v) { return &out->values.emplace_back(v); };
    for (graph::Node *node : project->graph->nodes) {
        tl::Clip_Range r;
        if (graph::node_is<nodes::Node_Render>(node)) {
            auto *n = graph::node_cast<nodes::Node_Render>(node);
            // The pointers lead straight to the node's own fields, so an edit through the range
            // changes the node with no write-back step.
            r.first_frame = &n->first_frame.value;
            r.frame_count = &n->unbounded_num_frames.value;
            r.stride = &n->stride_frames.value;
            r.available_frames = nodes::node_render_get_num_frames(node, false);
        } else if (graph::node_is<nodes::Node_Export_Particles>(node)) {
            auto *n = graph::node_cast<nodes::Node_Export_Particles>(node);
            r.first_frame = &n->first_frame.value;
            r.frame_count = &n->num_frames.value;
            r.stride = &n->stride_frames.value;
        } else if (graph::node_is<nodes::Node_Export_VDB>(node)) {
            auto *n = graph::node_cast<nodes::Node_Export_VDB>(node);
            r.first_frame = &n->first_frame.value;
            r.frame_count = &n->num_frames.value;
            r.stride = &n->stride_frames.value;
        } else if (graph::node_is<nodes::Node_Camera>(node)) {
            auto *n = graph::node_cast<nodes::Node_Camera>(node);
            // A camera gets a range only while its backplate is both in use and animated.
            if (!n->use_back_plate || !n->animated_backplate) continue;
            const f64 sequence = f64(fs::count_sequence_frames(fs_ctx, n->backplate_filename));
            r.first_frame = &n->backplate_first_frame.value;
            // Converts the image sequence's length to timeline frames: 120 images at 30 fps last 4
            // seconds, which is 96 frames on a 24 fps timeline. This is a computed copy, and
            // write_back_import_ranges does not carry it back to the camera; the first frame above
            // is the node's own field.
            r.frame_count = value(sequence / f64(n->backplate_frame_rate) * std::round(rate));
            r.stride = value(1.0);
        } else if (graph::node_is<nodes::Node_Import>(node)) {
            auto *n = graph::node_cast<nodes::Node_Import>(node);
            const Import_Timing t = import_timing(rate, n->override_fps, n->fps, asset_of(node));
            // The offset is kept in clip frames and shown in timeline frames: an offset of 10 at
            // rate 2 starts at frame 20.
            r.first_frame = value(n->frame_offset * t.rate);
            // The length stays at one clip frame or more, so an import without an animation still
            // has a visible range. With 45 frames, an offset of -5 and rate 2 the range is 80
            // frames long.
            r.frame_count = value(t.rate * std::max(t.frames + n->duration_offset, 1.0));
            r.stride = value(1.0);
        } else {
            continue;
        }
        out->ranges.emplace(node, r);
    }
}

// Inverts the import branch of build_timeline_node_ranges, and needs the same frame rate and asset
// lookup to do so. At rate 2 with a 45-frame clip, a range moved to frame 24 and stretched to 100
// frames gives a frame offset of 12 and a duration offset of 50 - 45 = 5.
void write_back_import_ranges(Project *project, const Timeline_Node_Ranges &ranges,
                              const std::function<const fs::Asset *(graph::Node *)> &asset_of) {
    const f64 rate = timeline_frame_rate(project);
    for (const auto &[node, r] : ranges.ranges) {
        // Untouched ranges are skipped because the minimum length does not invert: a 45-frame clip
        // with a duration offset of -50 is shown as one clip frame, and writing that back would
        // turn the offset into -44.
        if (!r.changed || !graph::node_is<nodes::Node_Import>(node)) continue;
        auto *n = graph::node_cast<nodes::Node_Import>(node);
        const Import_Timing t = import_timing(rate, n->override_fps, n->fps, asset_of(node));
        n->frame_offset = *r.first_frame / t.rate;
        n->duration_offset = *r.frame_count / t.rate - t.frames;
    }
}

// The editor receives this function as host.time_control. The simulation part of the row appears
// only when the graph has a simulation node.
void ui_timeline_time_control(kui::Context *ui, void *user_data) {
    namespace I = kui::Interaction;
    Project *project = host_project(user_data);
    nodes::Node_Simulation *sim = simulation_node(project);
    // 1. The loop toggle.
    (void)kui::toggle_icon_button(ui, "##toggle_loop", &project->settings.loop, "loop_timeline", "loop_timeline_active");
    // Taken right after the toggle, before another widget can replace last_rect; the badge and the
    // drop-down are both placed from it.
    const kui::Rect toggle = ui->last_rect;
    // 2. The badge of a looping simulation.
    if (sim && (sim->looping_mode == Looping::Loop_Simulation || sim->looping_mode == Looping::Repeat_Simulation)) {
        const kui::Color tint = ui->style.color(sim->looping_mode == Looping::Loop_Simulation ? kui::Color_Id::Node_Simulation
                                                                                              : kui::Color_Id::Attention);
        // The badge sits in the toggle's top right corner. At a scale of 1.5 its side is 19.5,
        // rounded to 20 pixels.
        const i32 side = i32(std::round(13 * ui->style.scale));
        if (tint.r || tint.g || tint.b || tint.a)
            kui::draw_icon(ui, {toggle.x + toggle.w - side, toggle.y, side, side}, "pin", tint);
    }
    // 3.
    kui::command_tooltip(ui, "toggle-loop");
    // 3. The narrow drop-down right of the toggle.
    const kui::Rect drop{toggle.x + toggle.w, toggle.y, std::max(i32(std::round(8 * ui->style.scale)), 1), toggle.h};
    kui::layout_push_rect(ui, drop);
    if (kui::button(ui, "###loop_settings_dropdown", "scroll_down") & I::Clicked) kui::toggle_popup(ui, "#loop_settings");
    // 4. The popup.
    if (!kui::begin_popup(ui, "#loop_settings", kui::Unit(120))) return;
    kui::label(ui, "Timeline");
    if (kui::menu_item(ui, "Loop", {}, project->settings.loop ? "check_button" : "blank") & I::Clicked)
        project->settings.loop = !project->settings.loop;
    if (sim) {
        kui::label(ui, "Simulation");
        // Choosing the mode that is already set turns looping off, and choosing the other replaces
        // it, so Loop and Repeat are never on together.
        auto choose = [&](Looping mode) {
            sim->looping_mode = sim->looping_mode == mode ? Looping::No_Looping : mode;
        };
        if (kui::menu_item(ui, "Loop##sim", {}, sim->looping_mode == Looping::Loop_Simulation ? "check_button" : "blank") &
            I::Clicked)
            choose(Looping::Loop_Simulation);
        if (kui::menu_item(ui, "Repeat", {}, sim->looping_mode == Looping::Repeat_Simulation ? "check_button" : "blank") &
            I::Clicked)
            choose(Looping::Repeat_Simulation);
        if (kui::menu_item(ui, "Time Controls", {}, "timecontrol") & I::Clicked) {
            graph::Context *g = project->graph;
            // Makes the simulation node the active one, raises it above the graph's highest z
            // index (7 becomes 8 for both), and asks for its parameter tab by name.
            g->active_node_id = sim->node.id;
            sim->node.z_index = ++g->top_z_index;
            parameter_tab_request = "Time Control";
        }
    }
    kui::end_popup(ui);
}

// A null tree is accepted and the panel is still drawn. The early return comes before anything is
// pushed, so it has nothing to pop.
void ui_timeline(kui::Context *ui, pt::Tree *tree) {
    // 1. The leaf's cell (hidden this frame: nothing to draw) and the full-screen toggle.
    if (tree && !tree->leaves.contains(pt::panel_id("timeline"))) return;
    const pt::Handle leaf = push_panel_rect_by_name(ui, tree, "timeline");
    toggle_fullscreen_under_mouse(ui, 4);

    // 2. The header with its tool buttons.
    const kui::Section_Button buttons[] = {
        {config.snap_keys_to_frame ? "snap_on" : "snap_off", "Snap keys to frames"},
        {"center_view", "Fit view to all keys"},
        {"fitview", "Fit view to selected keys"},
        {"default_zoom", "Reset vertical zoom to default; Shift+Click to reset vertical and horizontal zoom"},
        {fullscreen_panel == 4 ? "exit_fullscreen" : "enter_fullscreen", "Toggle panel fullscreen"},
    };
    // The value of pressed counts only when event is set, since -1 is itself a meaningful result:
    // a press on the header outside its buttons.
    bool event = false;
    const i64 pressed = kui::begin_section(ui, "Timeline", nullptr, buttons, &event);

    // 3. The single tab in the title cell; the editor fills the body.
    const kui::Rect title = kui::layout_take_rect(ui, true);
    // The two takes depend on their order: the first yields the title cell, the second the body.
    const kui::Rect body = kui::layout_take_rect(ui, true);
    const i32 none[2] = {0, 0};
    kui::push_layout(ui, title, none);
    const std::string_view tabs[] = {"Timeline"};
    u32 tab_result = 0;
    (void)kui::section_tab_group(ui, "Timeline", tabs, -1, &tab_result);
    kui::pop_layout(ui);
    kui::layout_push_rect(ui, body);
    kui::push_layout_inset(ui, kui::Unit(0), kui::Unit(0));

    // 4. The header's press.
    if (event) {
        static constexpr std::string_view commands[] = {"toggle-snap-keys-to-frame", "fit-timeline-view-to-all",
                                                        "fit-timeline-view-to-selected"};
        // The index follows the order of the buttons array, so a button added or moved there needs
        // the same change here and in commands. A header press with index -1 starts dragging this
        // panel's leaf.
        if (pressed >= 0 && pressed < 3) kui::perform_shortcut(ui, commands[pressed]);
        else if (pressed == 3) kui::perform_shortcut(ui, timeline_zoom_command(ui->io.modifiers));
        else if (pressed == 4) fullscreen_panel = fullscreen_panel == 4 ? 0 : 4;
        else if (pressed == -1 && tree) tree->dragged = leaf;
    }

    Project *project = current_project;
    if (project && project->graph && body.w > 0 && body.h > 0) {
        // 5.-6. The repeat frame and the node ranges.
        auto asset_of = [project](graph::Node *node) -> const fs::Asset * { return get_node_asset(project, node); };
        // Static, so the storage is reused between frames; the contents are rebuilt before each
        // use and the editor holds pointers into them during its call.
        static Timeline_Node_Ranges ranges;
        build_timeline_node_ranges(project, kio::global_context(), &ranges, asset_of);
        nodes::Node_Simulation *sim = simulation_node(project);
        // 5. The host and the editor.
        tl::Timeline_Host host;
        // Most host fields are addresses inside the project or the configuration, so what the
        // editor writes through them takes effect directly.
        host.graph = project->graph;
        host.node_display = panel_node_styles;
        host.playing = &project->playing;
        host.recording = &project->recording;
        host.time = &project->time;
        // Without a simulator the simulation time is the project's time.
        host.sim_time = app.simulator ? app.simulator->sim_ctx.simulation_time : project->time;
        host.loop = &project->settings.loop;
        host.loop_region = project->settings.loop_region.data();
        // Set only in Repeat mode; otherwise the host keeps its default for this field.
        if (sim && sim->looping_mode == Looping::Repeat_Simulation) host.repeat_settings = &sim->repeat_frames.value;
        host.autokey = &config.timeline_autokey;
        host.status_bar = nullptr;
        host.sync_to_sim = &config.sync_timeline_to_sim;
        host.follow_playhead = &config.follow_playhead;
        host.use_frame_units = &config.use_frame_units;
        host.snap_keys_to_frame = &config.snap_keys_to_frame;
        host.clip_ranges = &ranges.ranges;
        host.show_modulator_output = config.show_modulator_output;
        host.frame_to_seconds = timeline_frames_to_seconds;
        host.seconds_to_frame = timeline_seconds_to_frames;
        host.loop_region_shown = timeline_is_looping;
        host.set_time = timeline_set_time;
        host.time_control = ui_timeline_time_control;
        host.bounds_editor = parameter_editor::bounds_override_editor;
        host.user_data = project;
        const kui::Unit one[] = {kui::Unit()};
        kui::layout_set_row(ui, one, one, true);
        tl::timeline(ui, &host);
        // 6. Moved import ranges go back into their nodes.
        write_back_import_ranges(project, ranges, asset_of);
    }

    // 9.
    kui::pop_id(ui);  // the section's
    // Also reached when there is no project or the body is empty, so the layout stack is restored
    // on that path too.
    kui::pop_layout(ui);
}

}  // namespace main
