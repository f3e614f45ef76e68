// The step: after each UI frame, the set-up, the simulation, the export and the frame limiter.
#include "fumoraxy2/main/commandline_export.h"
#include "fumoraxy2/main/main_internal.h"
#include "fumoraxy2/main/step_internal.h"
#include "fumoraxy2/viewport/viewport_manip.h"

#include "fumoraxy2/preferences/app_state.h"
#include "fumoraxy2/setup/import_nodes.h"
#include "fumoraxy2/nodes/graph_error.h"
#include "fumoraxy2/project_commands/project_commands.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/shell/shell_services.h"
#include "fumoraxy2/setup/simulation_setup.h"
#include "fumoraxy2/shell/volume_viewer.h"
#include "fumoraxy2/simulator/simulator.h"
#include "kui/sdl/kui_sdl.h"
#include "core/format.h"
#include "core/hash.h"


#include <algorithm>
#include <cctype>

namespace main {

namespace fs = fumoraxy_simulator;


i64 frame_limiter_sleep_ms(f64 frame_limit, f64 now, f64 *last_time) {
    if (frame_limit <= 0) return 0;
    const f64 interval = 1.0 / frame_limit;
    const f64 remaining = *last_time + interval - now;
    if (remaining > 0) {
        *last_time += interval;
        return i64(remaining * 1e9) / 1'000'000;
    }
    *last_time = now;
    return 0;
}

i64 simulated_steps = 0;

std::array<i32, 2> volume_viewer_display_size(std::span<const std::array<i32, 2>> displays) {
    std::array<i32, 2> size{0, 0};
    for (const std::array<i32, 2> &d : displays) size = {std::max(size[0], d[0]), std::max(size[1], d[1])};
    if (size[0] > size[1]) return {std::max(size[0], 1920), std::max(size[1], 1080)};
    return {std::max(size[0], 1080), std::max(size[1], 1920)};
}

fs::Draw_Mode draw_mode_for(i64 viewport_tab, bool exporting) {
    if (exporting) return fs::Draw_Mode::No_Render;
    switch (viewport_tab) {
        case 0: return fs::Draw_Mode::Raytracer;
        case 1: return fs::Draw_Mode::Preview;
        case 2: return fs::Draw_Mode::No_Render;
        case 3: return fs::Draw_Mode::Debug;
        default: return fs::Draw_Mode::Raytracer;
    }
}

Viewport_Image_History viewport_image_history, viewport_overlay_history;

namespace {

// An FNV-1a fold of plain values and arrays of them, each value's own bytes.
struct Inputs_Fold {
    u64 hash = core::FNV64_OFFSET_BASIS;
    template <class T>
    void add(const T &value) {
        if constexpr (requires { std::tuple_size<T>::value; }) {
            for (const auto &e : value) add(e);
        } else {
            static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>, "a field the viewport image hash cannot fold");
            hash = core::fnv1a_64({reinterpret_cast<const u8 *>(&value), sizeof value}, hash);
        }
    }
    template <class... T>
    void add_all(const T &...values) {
        (add(values), ...);
    }
};

// The bindings name every field: a field added to either record stops the build here until it
// is folded too.
void add_manip(Inputs_Fold *f, const overlay::Manip &m) {
    const auto &[position, size, hover_axis, hover_handle, hover_center, handle_drag, hovered, snap, active,
                 drag_start_mouse, drag_mouse_delta, drag_start_position, drag_delta, orientation, rotation,
                 rotate_start_ndc, rotate_tangent, values, start_values, ring_face_on, scale, scale_factor, kind,
                 attached_end, end_a, end_b, end_b_copy, model, arrow_length, heatmap, angle, two_d, line_arrows,
                 slice_axis, arrow_color, grid_index, grid_handle] = m;
    f->add_all(position, size, hover_axis, hover_handle, hover_center, handle_drag, hovered, snap, active,
               drag_start_mouse, drag_mouse_delta, drag_start_position, drag_delta, orientation, rotation,
               rotate_start_ndc, rotate_tangent, values, start_values, ring_face_on, scale, scale_factor, kind,
               attached_end, end_a, end_b, end_b_copy, model, arrow_length, heatmap, angle, two_d, line_arrows,
               slice_axis, arrow_color, grid_index, grid_handle);
}

}  // namespace

u64 viewport_image_inputs_hash(const Viewport_Image_Inputs &in) {
    const auto &[manips, shape_manips, mode, view_projection, camera_position, camera_forward, camera_right,
                 camera_up, camera_fov, orthographic, orthographic_width, aspect, ndc_scale, volume_offset,
                 size_factor, voxel_size, vector_grid_buffer, ground_position, hover_latch, any_hovered,
                 viewport_rect, ui_scale, tab, exporting, settings_hash, output_size, textures,
                 viewport_texture_size, capture] = in;
    Inputs_Fold f;
    for (const std::vector<overlay::Manip> *list : {&manips, &shape_manips}) {
        f.add(u64(list->size()));
        for (const overlay::Manip &m : *list) add_manip(&f, m);
    }
    f.add_all(mode, view_projection, camera_position, camera_forward, camera_right, camera_up, camera_fov,
              orthographic, orthographic_width, aspect, ndc_scale, volume_offset, size_factor, voxel_size,
              vector_grid_buffer, ground_position, hover_latch, any_hovered, viewport_rect, ui_scale, tab, exporting,
              settings_hash, output_size, textures, viewport_texture_size, capture);
    return f.hash;
}

bool viewport_image_needs_draw(Viewport_Image_History *history, const Viewport_Image_Inputs &inputs, bool rendered) {
    std::array<u64, 3> &h = history->hashes;
    h = {viewport_image_inputs_hash(inputs), h[0], h[1]};
    history->frames_seen += 1;
    const bool draw = rendered || history->frames_seen < 3 || h[0] != h[1] || h[1] != h[2];
    if (draw) history->draws += 1;
    if (rendered) history->renders += 1;
    return draw;
}

namespace {

// The inputs of the viewport image; for the overlay alone, the settings count only while it
// draws the vector grid's arrows, which follow the simulation.
Viewport_Image_Inputs viewport_image_inputs(const fs::Context *sim, i64 tab, f64 ui_scale, bool overlay_only) {
    const overlay::Context &o = overlay_context;
    Viewport_Image_Inputs in;
    in.manips = o.manips;
    in.shape_manips = o.shape_manips;
    in.mode = o.mode;
    in.view_projection = o.view_projection;
    in.camera_position = o.camera_position;
    in.camera_forward = o.camera_forward;
    in.camera_right = o.camera_right;
    in.camera_up = o.camera_up;
    in.camera_fov = o.camera_fov;
    in.orthographic = o.orthographic;
    in.orthographic_width = o.orthographic_width;
    in.aspect = o.aspect;
    in.ndc_scale = o.ndc_scale;
    in.volume_offset = o.volume_offset;
    in.size_factor = o.size_factor;
    in.voxel_size = o.voxel_size;
    in.vector_grid_buffer = o.vector_grid_buffer;
    in.ground_position = o.ground_position;
    in.hover_latch = o.hover_latch;
    in.any_hovered = o.any_hovered;
    const kui::Rect &r = app.viewport_marker.rect;
    in.viewport_rect = {r.x, r.y, r.w, r.h};
    in.ui_scale = ui_scale;
    in.tab = tab;
    in.exporting = export_state.exporting;
    in.settings_hash = overlay_only && !sim->sim_ctx.vector_grid_do ? 0 : sim->hashes[0];
    in.output_size = {i64(sim->sim_ctx.output_size[0]), i64(sim->sim_ctx.output_size[1])};
    const fs::Texture_Swap_Chain &final_chain = sim->textures[usize(fs::Texture_Name::Render_Final)];
    in.textures = {volume_viewer.viewport_texture.handle, volume_viewer.overlay_texture.handle,
                   u32(final_chain.current_handle)};
    in.viewport_texture_size = {volume_viewer.viewport_texture.width, volume_viewer.viewport_texture.height};
    const fs::Capture_Data &capture = sim->sim_ctx.capture_data;
    in.capture = {i32(capture.capture_type), i32(capture.blend_mode)};
    return in;
}

// A storage the simulation could not have (kam::machine_memory_refusal before it was made, or
// the driver's out-of-memory error after): an export ends at this step, its frame not written
// and the frames before it kept; a command-line export that has not started ends the run before
// it; else the window says so once (a storage asked again every frame gives the same words) and
// the simulation goes on without it.
void report_storage_refusal(const std::string &refusal) {
    switch (storage_refusal_outcome(export_state.exporting, commandline_export_state)) {
        case Storage_Refusal_Outcome::Stops_Export: stop_export_for_storage(&export_state, refusal); return;
        case Storage_Refusal_Outcome::Ends_Run: keep_refusal_before_export(refusal); return;
        case Storage_Refusal_Outcome::Goes_On: break;
    }
    static std::string shown;
    if (refusal == shown) return;
    shown = refusal;
    Dialog d;
    d.title = "Simulation Memory Refused";
    d.icon = "popup_warning";
    d.buttons = {"OK"};
    d.heading = "The simulation could not have all the memory it asked for";
    d.message = core::format("%v. The simulation goes on without it.", core::sentence_start(refusal));
    show_dialog(d);
}

}  // namespace

fs::Draw_Mode simulation_draw_mode(fs::Draw_Mode mode, bool settings_unchanged, u64 viewport_id) {
    if (settings_unchanged || viewport_id == 0) return fs::Draw_Mode::No_Render;
    return mode;
}

void the_step(kui_sdl::Context *ctx, void *) {
    // The step reads the project throughout; a UI frame the simulator's yield runs meanwhile
    // leaves a replacement for the first frame after it.
    struct Step_Hold {
        Step_Hold() { project_runtime.step_holds_project = true; }
        ~Step_Hold() { project_runtime.step_holds_project = false; }
    } step_hold;
    Project *project = current_project;
    fs::Context *sim = app.simulator;
    kui::Context *ui = ctx->ui;
    // 1.-3. Nothing but the frame limiter while the home screen is shown, the graph has errors
    // or a command-line export waits for its Import nodes' reads; the Import nodes' files are
    // loaded and uploaded first, errors or not.
    const bool shown = project && sim && project->graph && !config.show_home_screen;
    if (shown) import_nodes_update(project, sim, project->time);
    // A graph with errors, or one without a node the set-up needs, simulates no step: an export
    // running then would wait for its next frame for ever. It ends, saying why.
    if (shown && export_state.exporting) {
        if (const std::string why = export_simulation_stop_reason(project->graph); !why.empty()) {
            export_cancel(&export_state);
            show_export_error("Export Error", "The export stopped",
                              core::format("The export cannot make its next frame: %v.", why));
        }
    }
    if (shown && !commandline_export_waits_for_imports && nodes::get_all_graph_errors(project->graph, false).empty()) {
        fs::Gpu_Section simulator_zone("Simulator");
        // 1. Draw mode.
        const i64 tab = i64(project->main_view);
        const fs::Draw_Mode mode = draw_mode_for(tab, export_state.exporting);
        bool rendered = false;
        {
            fs::Gpu_Section step_zone("The Step");
            // 7.
            export_state.elapsed = ui->current_time - export_state.start_time;
            export_state.in_step = true;
            // 2. Settings hash, first half: the set-up folds what it uploads into element 0.
            const Settings_Hash_Frame frame = begin_settings_hash(sim);
            // 3. Set-up.
            do_simulation_setup(project, sim, mode, project->time);
            fs::call_yield(sim);
            update_previous_node_transforms(project);
            fs::call_yield(sim);
            // 4. Second half: the settings records and the project's time.
            const bool unchanged = end_settings_hash(sim, frame, project->time);
            simulated_steps += 1;
            // 5. Simulate, and render unless nothing changed or no viewport shows it.
            const fs::Draw_Mode sim_mode = simulation_draw_mode(mode, unchanged, app.viewport_marker.id);
            rendered = sim_mode != fs::Draw_Mode::No_Render;
            // On a cold driver cache a single dispatch can outlast a stop's deadline, and the
            // backplate's read from a slow share may block far longer: both are leave points,
            // where the deadline ends the run (stop_deadline.h).
            hold_call_for_test("step", core::Leave_Kind::Gpu_Work);
            if (export_every_frame_captured()) hold_call_for_test("last-frame", core::Leave_Kind::Gpu_Work);
            fs::do_simulation(sim, sim_mode, project->time);
            if (const std::string refused = fs::take_storage_refusal(sim); !refused.empty())
                report_storage_refusal(refused);
            if (sim->sim_ctx.particles_data.main_rendering_mode == fs::Main_Rendering_Mode::Volumetric_Inject)
                fs::call_yield(sim);
            // 6. Export.
            export_update(&export_state, sim, ui);
            export_state.in_step = false;
            // 13.
            fs::do_looping_swap_back(sim);
        }
        // 7. The viewport texture, or the debug volume viewer's slice; none from a step a stop
        // cut short.
        if (!sim->passes_stopped) {
            fs::Gpu_Section textures_zone("Render Viewport Textures");
            // A still frame keeps the image it drew: the simulator rendered nothing new and
            // neither the overlay nor anything the composition reads has changed. The overlay
            // keeps its passes while its own inputs hold, the simulation playing or not. The
            // debug viewer's frames count too: its slice is drawn into the same texture.
            const f64 scale = ui->style.scale;
            const bool draw_overlay =
                viewport_image_needs_draw(&viewport_overlay_history, viewport_image_inputs(sim, tab, scale, true), false);
            const bool draw = viewport_image_needs_draw(&viewport_image_history,
                                                        viewport_image_inputs(sim, tab, scale, false), rendered) ||
                              draw_overlay;
            if (tab == 3)
                render_volume_viewer_textures(&volume_viewer, sim);
            else {
                // The Scene tab lays the overlay's four accumulated passes over the image.
                if (draw_overlay && tab == 0) {
                    render_overlay_step(scale);
                    note_viewport_texture_written(&volume_viewer);
                }
                // 1. The force-field arrows of the node the manipulators target: its settings,
                // then the fill that the next frame's overlay draws. Without the settings the
                // preview has no density and draws nothing, not even its box.
                update_vector_grid_settings(&sim->sim_ctx, get_manipulator_target_node(project->graph));
                if (draw_overlay) fill_vector_grid(sim);
                if (draw) render_viewport_textures(&volume_viewer, sim, tab == 0);
                handle_automatic_thumbnail_creation(project, sim);
            }
        }
    }
    // 2. Frame limiter.
    const i64 ms = frame_limiter_sleep_ms(config.frame_limit, core::wall_clock_seconds(), &config.frame_limit_last_time);
    if (ms > 0) core::sleep_ns(ms * 1'000'000);
}

}  // namespace main
