// The viewport header's camera and View menus, the flat header buttons that open them, and the
// statistics block of the viewport's floating statistics window.
#include "fumoraxy2/viewport/viewport.h"

#include "fumoraxy2/preferences/app_state.h"
#include "fumoraxy2/main_window/main_window.h"
#include "fumoraxy2/nodes/nodes.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/shell/shell_services.h"
#include "fumoraxy2/simulator/context.h"
#include "graph/graph.h"
#include "kui/kprofiler/kprofiler.h"
#include "kui/renderer/kui_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace main {

namespace {

// The text is cut to 95 characters plus the terminator when it would be longer. The arguments go
// through C varargs, so their types must match the format exactly, which is why callers cast to
// `long long`.
template <class... A>
std::string printf_text(const char *format, A... args) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

constexpr std::string_view check_icon(bool on) { return on ? "check_button" : "blank"; }
constexpr u64 menu_flags = kui::Widget_Flags::Hand_Cursor | kui::Widget_Flags::Square;

// Kept between frames and shared by the whole process: `ui_viewport_stats` clears the ring when
// its calls are not on consecutive UI frames.
Frame_Rate_Ring stats_frame_rate{};
// The UI frame that last drew the statistics.
u64 stats_frame_rate_frame = 0;

}  // namespace

// --- cameras ---

std::vector<nodes::Node_Camera *> enabled_cameras(Project *project) {
    // A project without a graph gives an empty list. The pointers are borrowed from the graph, so
    // the list is collected anew for each menu pass and not stored.
    std::vector<nodes::Node_Camera *> list;
    if (project->graph) graph::get_all_enabled_nodes(project->graph, &list);
    return list;
}

// Null when the project has no current camera or when the cast to a camera node fails; callers
// treat null as the default camera.
nodes::Node_Camera *current_camera(Project *project) {
    graph::Node *n = get_current_camera(project);
    return n ? graph::node_cast<nodes::Node_Camera>(n) : nullptr;
}

// The default camera is tested first, so it reads "Default" even when its node has a label. An
// unlabelled camera gets its 1-based place in `cameras`, where labelled ones count too: third in
// the list gives "Camera 3", whatever the first two are called. The number therefore shifts when
// an earlier camera is disabled.
std::string camera_label(Project *project, const nodes::Node_Camera *camera,
                         std::span<nodes::Node_Camera *const> cameras) {
    if (&camera->node == project->default_camera) return "Default";
    if (!camera->node.label.empty()) return camera->node.label;
    i64 position = 0;
    for (size_t i = 0; i < cameras.size(); ++i)
        if (cameras[i] == camera) position = i64(i) + 1;
    return printf_text("Camera %lld", (long long)position);
}

// Ends a running transition before switching, so the new choice does not compete with a blend that
// was started for another camera.
void choose_camera(Project *project, u64 node_id) {
    project->camera_transition.active = false;
    project->current_camera_node_id = node_id;
}

// The button is drawn flat by making the widget colour fully transparent while it is drawn. An
// empty `icon` also drops the arrow, so the two appear together or not at all.
void popup_dropdown_button(kui::Context *ctx, std::string_view label, std::string_view popup, std::string_view icon) {
    kui::push_color(ctx, kui::Color_Id::Widget, {0, 0, 0, 0});
    kui::push_font(ctx, kui::Font_Id::Font, ctx->style.font(kui::Font_Id::Font_Small));
    // Looked up after the push, so the label is measured with the font the Font slot holds at that
    // point. Without a font the text width counts as 0.
    kui_renderer::Font *font = ctx->style.font(kui::Font_Id::Font);
    const f32 w = font ? kui_renderer::measure_text(font, label) : 0;
    // With an icon, a label 40.2 wide, a row height of 24 and a padding of 6 give 41 + 48 + 12 =
    // 101 pixels.
    const i32 pad = ctx->style.size(kui::Size_Id::Padding_X);
    // The toolkit's button gives the icon and the arrow a square of the row height each.
    const i32 width = icon.empty() ? i32(std::max(w, 0.0f)) + 2 * pad
                                   : i32(std::ceil(w)) + 2 * ctx->style.size(kui::Size_Id::Height) + 2 * pad;
    const kui::Unit widths[] = {kui::Unit(-width)};
    kui::layout_set_row(ctx, widths, {}, false);
    if (kui::dropdown_button(ctx, label, icon, !icon.empty(), kui::Widget_Flags::No_Truncate) & kui::Interaction::Clicked)
        kui::toggle_popup(ctx, popup);
    kui::pop_font(ctx);
    kui::pop_color(ctx);
}

// Exact comparison, field by field: one changed value is enough to stop a preset from matching. A
// setting missing from this chain would have no say, and a customised state could still be ticked
// as a preset.
bool render_quality_matches(const Render_Quality_Settings &a, const Render_Quality_Settings &b) {
    return a.lighting_quality == b.lighting_quality && a.checkerboard_rendering == b.checkerboard_rendering &&
           a.disable_checkerboard_part == b.disable_checkerboard_part && a.raymarch_tricubic == b.raymarch_tricubic &&
           a.raymarch_tricubic_smoke == b.raymarch_tricubic_smoke &&
           a.raymarch_tricubic_shadows == b.raymarch_tricubic_shadows &&
           a.raymarch_tricubic_intensity == b.raymarch_tricubic_intensity &&
           a.raymarch_tricubic_ambient == b.raymarch_tricubic_ambient &&
           a.raymarch_HQgradients == b.raymarch_HQgradients && a.raymarch_step_len == b.raymarch_step_len &&
           a.raymarch_dithering == b.raymarch_dithering &&
           a.raymarch_dithering_intensity == b.raymarch_dithering_intensity && a.SDF_aa == b.SDF_aa &&
           a.SOIT_quality == b.SOIT_quality;
}

// The lowest matching preset wins, and -1 means the settings are customised. The loop relies on
// the presets being numbered from 0 with COUNT after the last.
i64 render_quality_preset_index(const Render_Quality_Settings &settings) {
    for (i64 i = 0; i < i64(Render_Quality_Preset_Type::COUNT); ++i)
        if (render_quality_matches(settings, quality_preset(Render_Quality_Preset_Type(i)))) return i;
    return -1;
}

void render_quality_menu_item(kui::Context *ctx, std::string_view command, Render_Quality_Preset_Type type) {
    // Indexed by the preset's value, so the order here must follow Low, Medium, High in the enum.
    static constexpr std::string_view names[] = {"Low", "Medium", "High"};
    // The tick comes from comparing the live settings, not from a remembered choice, so after a
    // manual change to a compared setting no quality row need be ticked.
    const bool on = render_quality_matches(app.config.viewport_quality, quality_preset(type));
    (void)kui::command_menu_item(ctx, command, names[size_t(type)], check_icon(on), menu_flags);
}

void camera_menu(kui::Context *ctx) {
    Project *project = app.project;
    // One row as high as a button (so the icon and arrow squares match the width the buttons
    // take), centred in the strip, at least 2 pixels from its top.
    const kui::Rect strip = kui::layout_take_rect(ctx, true);
    const i32 row_h = ctx->style.size(kui::Size_Id::Height);
    // A strip of 40 with a row of 24 gives a top of 8. In a strip of 20 the centring gives -2, the
    // 2 pixel minimum takes over, and the row height is cut to the 18 that remain.
    const i32 top = std::max(kui::unit_to_pixels(ctx, kui::Unit(2)), (strip.h - row_h) / 2);
    const i32 no_scroll[2] = {0, 0};
    kui::push_layout(ctx, {strip.x, strip.y + top, strip.w, std::min(row_h, std::max(strip.h - top, 0))}, no_scroll);
    const kui::Unit rest[] = {kui::Unit()};
    kui::layout_set_row(ctx, {}, rest, true);
    // No gap between the camera and View buttons; it stays in force until the matching pop at the
    // end.
    kui::push_size(ctx, kui::Size_Id::Spacing_X, kui::Unit(0));

    if (project) {
        // One list serves the button's label and the popup rows, so an unlabelled camera has the
        // same number in both.
        const std::vector<nodes::Node_Camera *> cameras = enabled_cameras(project);
        nodes::Node_Camera *current = current_camera(project);
        main::popup_dropdown_button(ctx, current ? camera_label(project, current, cameras) : "Default", "#Cameras",
                        "viewport_camera_menu");
        if (kui::begin_popup(ctx, "#Cameras")) {
            const kui::Unit widths[] = {kui::Unit(110)};
            kui::layout_set_row(ctx, widths, {}, true);
            // Having no current camera counts as being on the default one, in line with the
            // button's "Default" text.
            const bool on_default = !current || &current->node == project->default_camera;
            // Without a default camera node, the id stored is 0.
            if (kui::menu_item(ctx, "Default", {}, check_icon(on_default), menu_flags) & kui::Interaction::Clicked)
                choose_camera(project, project->default_camera ? project->default_camera->id : 0);
            for (nodes::Node_Camera *c : cameras) {
                // Two cameras may carry the same label, so the node's address keeps their rows
                // apart as widgets.
                kui::push_id_ptr(ctx, c);
                const std::string label = camera_label(project, c, cameras);
                if (kui::menu_item(ctx, label, {}, check_icon(c == current), menu_flags) & kui::Interaction::Clicked)
                    choose_camera(project, c->node.id);
                kui::pop_id(ctx);
            }
            kui::end_popup(ctx);
        }
    }

    // Qualified: the toolkit's own dropdown_button would take the icon name as its arrow flag.
    main::popup_dropdown_button(ctx, "View", "#View", "viewport_view_menu");
    if (kui::begin_popup(ctx, "#View")) {
        // With no project open the rows still need settings to read. They show the defaults, and a
        // click on Masking changes this temporary, which is gone when the block ends.
        Project_Settings dummy{};
        Project_Settings &s = project ? project->settings : dummy;
        Config &config = app.config;
        struct Command_Row {
            std::string_view command, label;
            bool on;
        };
        // These rows hold a copy of each state, enough for the tick, and leave the change to the
        // named command. Rows made with `toggle` below write to the setting through a pointer
        // instead.
        const Command_Row toggles[] = {
            {"toggle-viewport-simulation", "Simulation", s.show_simulation},
            {"toggle-viewport-unlit-mode", "Unlit mode", config.unlit},
            {"toggle-viewport-bounding-box", "Bounding Box", s.show_bbox},
            {"toggle-viewport-shapes", "Shapes", s.show_shapes},
            {"toggle-viewport-backplates", "Backplates", s.show_backplates},
        };
        const Command_Row manipulators = {"toggle-viewport-manipulators", "Manipulators",
                                          overlay_context.mode != overlay::Manip_Mode::Hidden};
        const Command_Row panels[] = {
            {"toggle-viewport-settings", "Settings", config.show_viewport_settings},
            {"toggle-viewport-stats", "Stats", config.show_viewport_stats},
        };
        // 160 pixels, widened to the longest command row where its label and key stroke would
        // not both fit (the rows shorten their labels rather than let the two overlap).
        i32 width = kui::unit_to_pixels(ctx, kui::Unit(160));
        // Measured with the same label and icon that `command` draws, so the two must be kept in
        // step.
        auto widen = [&](const Command_Row &r) {
            width = std::max(width, kui::command_menu_item_width(ctx, r.command, r.label, check_icon(r.on)));
        };
        // All command rows are measured before the layout row is set, since one width serves the
        // entire popup. A new group of command rows has to be widened here as well as drawn below.
        for (const Command_Row &r : toggles) widen(r);
        for (const Command_Row &r : panels) widen(r);
        widen(manipulators);
        // `width` is already in pixels, and is passed negated like the header buttons' width,
        // unlike the plain 160 above, which goes through `unit_to_pixels`.
        const kui::Unit widths[] = {kui::Unit(-width)};
        kui::layout_set_row(ctx, widths, {}, true);
        auto command = [&](const Command_Row &r) {
            (void)kui::command_menu_item(ctx, r.command, r.label, check_icon(r.on), menu_flags);
        };
        // `value` must point at the live setting, since the click flips it in place and the tick
        // is read from it on the next pass.
        auto toggle = [&](std::string_view label, bool *value) {
            if (kui::menu_item(ctx, label, {}, check_icon(*value), menu_flags) & kui::Interaction::Clicked) *value = !*value;
        };
        for (const Command_Row &r : toggles) command(r);
        toggle("Masking", &s.show_masking);
        command(manipulators);
        kui::separator(ctx);
        toggle("Manipulator Switcher", &config.show_viewport_manipulator_switcher);
        toggle("Entity Icons", &config.show_viewport_icons);
        toggle("Camera Gizmo", &config.show_viewport_camera_gizmo);
        kui::separator(ctx);
        if (kui::begin_submenu(ctx, "Render Quality", "blank")) {
            render_quality_menu_item(ctx, "set-viewport-quality-low", Render_Quality_Preset_Type::Low);
            render_quality_menu_item(ctx, "set-viewport-quality-medium", Render_Quality_Preset_Type::Medium);
            render_quality_menu_item(ctx, "set-viewport-quality-high", Render_Quality_Preset_Type::High);
            kui::end_submenu(ctx);
        }
        kui::separator(ctx);
        for (const Command_Row &r : panels) command(r);
        kui::end_popup(ctx);
    }

    // Undoes the spacing and the row layout in the reverse order of their pushes; both were pushed
    // whether or not a project is open.
    kui::pop_size(ctx);
    kui::pop_layout(ctx);
}

// --- statistics ---

f64 realtime_seconds() {
    // Wall-clock time in seconds with the nanoseconds as the fraction. The statistics use
    // differences between two readings, not the value itself.
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return f64(ts.tv_sec) + f64(ts.tv_nsec) / 1e9;
}

// Returns the frame rate from the mean duration over the ring, not the mean of the rates: frames
// of 10 ms and 30 ms average 20 ms, which gives 50. The call that starts the clock returns 0.
f64 push_frame_time(Frame_Rate_Ring *ring, f64 now) {
    // The first frame only starts the clock: a time since nothing is no frame's.
    if (ring->previous == 0) {
        ring->previous = now;
        return 0;
    }
    const f64 delta = now - ring->previous;
    ring->previous = now;
    // Overwrites the oldest entry once the ring is full. Until then the filled slots are 0 to
    // `valid` - 1, which is why the sum below can start at 0 and needs no regard for `next`.
    ring->durations[(size_t)ring->next] = delta;
    ring->next = (ring->next + 1) % i64(ring->durations.size());
    ring->valid = std::min(ring->valid + 1, i64(ring->durations.size()));
    f64 sum = 0;
    for (i64 i = 0; i < ring->valid; ++i) sum += ring->durations[(size_t)i];
    // `valid` is at least 1 here. The floor of 1 ms on the mean prevents a division by zero when
    // the clock has not advanced, and caps the result at 1000.
    return 1 / std::max(sum / f64(ring->valid), 0.001);
}

// Turns the readings into display text without touching the simulator or the toolkit, so the
// formatting depends on `v` alone.
std::array<Stats_Row, 9> viewport_stats_rows(const Viewport_Stats_Values &v) {
    const i64 nx = v.num_voxels[0], ny = v.num_voxels[1], nz = v.num_voxels[2];
    const f64 mvox = f64(nx * ny * nz) * 1e-6;
    // Millions of voxels per second: a 256x256x256 grid is 16.8 Mvox, and at 8 ms a step that
    // makes about 2097 Mvox/s. A step time of 0 gives infinity or not a number, both caught below.
    const f64 speed = mvox / (v.step_ms * 0.001);
    const u64 n = v.particles;
    // The suffixes are binary steps: 1023 is printed whole, 1536 becomes "1.5 K" and 1048576
    // becomes "1.0 M".
    std::string particles = n >= 1048576 ? printf_text("%.1f M", f64(n) / 1048576.0)
                            : n >= 1024  ? printf_text("%.1f K", f64(n) / 1024.0)
                                         : printf_text("%llu", (unsigned long long)n);
    constexpr f64 gib = 1073741824.0;
    return {{
        {"Bounds", printf_text("%lldx%lldx%lld", (long long)nx, (long long)ny, (long long)nz)},
        {"Voxels", printf_text("%.1f Mvox", mvox)},
        {"Sim Time", printf_text("%.1f ms", v.step_ms)},
        // 0/0 (no grid, no time) is not a number: shown as the too-fast text, like infinity.
        // Below 10 with a tenth: a big grid on a slow device is not "0".
        {"Sim Speed", !(speed < 10000) ? std::string("---- Mvox/s") : printf_text(speed < 9.95 ? "%.1f Mvox/s" : "%.0f Mvox/s", speed)},
        {"Resolution", printf_text("%lldx%lld", (long long)v.output_size[0], (long long)v.output_size[1])},
        {"Render Time", printf_text("%.1f ms", v.render_ms)},
        {"UI Framerate", printf_text("%.1f fps", v.frame_rate)},
        // No capacity: the GPU monitor found no device, or its provider reports nothing.
        {"VRAM", v.vram_capacity == 0 ? std::string("n/a")
                                      : printf_text("%.1f / %.1f GiB", f64(v.vram_used) / gib, f64(v.vram_capacity) / gib)},
        {"Particles", std::move(particles)},
    }};
}

// Without a simulator, the simulation fields keep the defaults of `Viewport_Stats_Values`. The
// frame rate is not set here; `ui_viewport_stats` fills it in afterwards.
Viewport_Stats_Values viewport_stats_values() {
    Viewport_Stats_Values v;
    if (fumoraxy_simulator::Context *sim = app.simulator) {
        // The simulator's own timers: they run whether the profiler records, is paused or shown.
        fumoraxy_simulator::poll_section_timer(&sim->step_timer);
        // Both timers are polled before their means are read, so the means include what the polls
        // collect.
        fumoraxy_simulator::poll_section_timer(&sim->render_timer);
        v.step_ms = fumoraxy_simulator::section_timer_mean_ms(sim->step_timer);
        v.render_ms = fumoraxy_simulator::section_timer_mean_ms(sim->render_timer);
        v.num_voxels = sim->sim_ctx.num_voxels;
        v.output_size = sim->sim_ctx.output_size;
        // Clamped before the cast, since a negative count would turn into a huge unsigned one.
        v.particles = u64(std::max<i64>(sim->gpu_particles_ctx.compact_particle_count, 0));
    }
    // Outside the simulator branch, so memory use is shown even when no simulator exists.
    v.vram_used = gpu_usage_snapshot.used;
    v.vram_capacity = gpu_usage_snapshot.capacity;
    return v;
}

// Returns how many pixels the label column falls short of its text and padding: a label of 80 with
// a padding of 6 in a cell of 85 gives 7. A negative result is room to spare.
i32 ui_viewport_stats_row(kui::Context *ctx, std::string_view label, std::string_view value) {
    const kui::Rect r = kui::layout_take_rect(ctx, true);
    kui::layout_push_rect(ctx, r);
    kui::draw_rect(ctx, r, ctx->style.color(kui::Color_Id::Widget));
    kui::push_layout_inset(ctx, kui::Unit(0), kui::Unit(0));
    // The value column has a fixed width and the label column takes the rest, so a narrow window
    // squeezes the label, and that is the shortage measured at the end.
    const kui::Unit widths[] = {kui::Unit(), kui::Unit(90)};
    const kui::Unit heights[] = {kui::Unit()};
    kui::layout_set_row(ctx, widths, heights, true);
    const kui::Rect cell = kui::layout_take_rect(ctx, true);
    (void)kui::draw_text_in_rect(ctx, cell, label, ctx->style.color(kui::Color_Id::Text_Dim), kui::Font_Id::Font, 0);
    (void)kui::draw_text_in_rect(ctx, kui::layout_take_rect(ctx, true), value, ctx->style.color(kui::Color_Id::Text),
                                 kui::Font_Id::Font, kui::Widget_Flags::Align_Right);
    kui::pop_layout(ctx);
    return kui::measure_text(label, ctx->style.font(kui::Font_Id::Font)) + 2 * ctx->style.size(kui::Size_Id::Padding_X) - cell.w;
}

// Returns the largest shortage among the rows, so a caller that widens by a positive result makes
// room for the longest label.
i32 ui_viewport_stats(kui::Context *ctx) {
    kui::push_size(ctx, kui::Size_Id::Spacing_Y, kui::Unit(0));
    kui::push_size(ctx, kui::Size_Id::Spacing_X, kui::Unit(-ctx->style.size(kui::Size_Id::Divider)));
    kui::push_font(ctx, kui::Font_Id::Font, ctx->style.font(kui::Font_Id::Font_Small_Bold));
    const kui::Unit widths[] = {kui::Unit()};
    const kui::Unit heights[] = {kui::Unit(kui::Size_Id::Menu_Item_Height)};
    kui::layout_set_row(ctx, widths, heights, true);

    Viewport_Stats_Values v = viewport_stats_values();
    // Frames while the statistics were hidden are not counted: the ring starts again when they
    // come back, or the time they were away would count as one frame.
    if (u64(ctx->current_frame) != stats_frame_rate_frame + 1) stats_frame_rate = {};
    // Recorded on each call, so the next frame continues the ring: after frame 7, frame 8 carries
    // on, while frame 12 starts over and shows 0.0 fps once.
    stats_frame_rate_frame = u64(ctx->current_frame);
    v.frame_rate = push_frame_time(&stats_frame_rate, realtime_seconds());
    // Starts at the lowest value, not 0, so that when all labels fit the result is still the true
    // negative margin.
    i32 lacking = std::numeric_limits<i32>::min();
    for (const Stats_Row &row : viewport_stats_rows(v)) lacking = std::max(lacking, ui_viewport_stats_row(ctx, row.label, row.value));

    kui::pop_font(ctx);
    kui::pop_size(ctx);
    kui::pop_size(ctx);
    return lacking;
}

}  // namespace main
