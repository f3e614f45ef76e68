// The viewport tab's contents over the rendered image: the header menus, the graph-errors list,
// the manipulator interaction, the three floating toolbars (manipulator switcher, settings,
// statistics) and the four manipulator commands.
#include "fumoraxy2/viewport/viewport.h"

#include "fumoraxy2/preferences/app_state.h"
#include "fumoraxy2/viewport/viewport_manip.h"
#include "fumoraxy2/main_window/main_window.h"
#include "fumoraxy2/nodes/nodes.h"
#include "fumoraxy2/project/project.h"
#include "graph/graph.h"

#include <algorithm>

namespace main {

namespace n = nodes;
namespace F = kui::Widget_Flags;

namespace {

constexpr u64 toolbar_window_flags = F::No_Title | F::No_Move | F::No_Scroll_X | F::No_Scroll_Y | F::No_Shadow;

void clear_hover(overlay::Context *ov) {
    for (overlay::Manip &m : ov->manips) {
        m.hover_axis = {false, false, false};
        m.hover_center = false;
    }
}

template <class T>
bool is(const graph::Node *node) {
    return node && node->info->type == graph::type_id<T>();
}

bool rotates(const graph::Node *node) {
    return is<n::Node_Shape_Primitive>(node) || is<n::Node_Shape_Transform>(node) || is<n::Node_Shape_Burst>(node) ||
           is<n::Node_Shape_Particles>(node) || is<n::Node_Emitter>(node) || is<n::Node_Particles_Emitter>(node) ||
           is<n::Node_Collider>(node) || is<n::Node_Camera>(node) || is<n::Node_Import>(node) ||
           is<n::Node_Light_Directional>(node) || is<n::Node_Light_Spot>(node) || is<n::Node_Force_Line>(node) ||
           is<n::Node_Force_Noise>(node) || is<n::Node_Force_Toroidal>(node) || is<n::Node_Force_Vector_Field>(node);
}

bool scales(const graph::Node *node) {
    return is<n::Node_Shape_Primitive>(node) || is<n::Node_Shape_Particles>(node) || is<n::Node_Import>(node) ||
           is<n::Node_Force_Noise>(node);
}

// A window of the toolkit's table under the current id scope, created on first use.
kui::Window *floating_window(kui::Context *ctx, std::string_view name) {
    return kui::get_window_by_id(ctx, kui::hash_label(ctx->id_stack.empty() ? kui::id_seed : ctx->id_stack.back(), name), 0);
}

// Returns how many pixels the cell lacks to show the text whole (negative: it has that many
// to spare).
i32 label_cell(kui::Context *ctx, std::string_view text, kui::Color_Id color) {
    const kui::Rect r = kui::layout_take_rect(ctx, true);
    (void)kui::draw_text_in_rect(ctx, r, text, ctx->style.color(color), kui::Font_Id::Font, 0);
    const i32 need = kui::measure_text(text, ctx->style.font(kui::Font_Id::Font)) + 2 * ctx->style.size(kui::Size_Id::Padding_X);
    return need - r.w;
}

// The settings box's row labels, in their order, and the width of its value column.
constexpr std::string_view settings_labels[] = {"Render Quality", "View Mode", "Projection Quality", "Render Shapes",
                                                 "Lock Camera"};
constexpr i32 settings_value_width = 105;

// The widths the settings and statistics boxes need for their longest labels beside their
// value columns, pixels, found from the last frame's layout (0 before a box was drawn).
i32 settings_box_width = 0, stats_box_width = 0;

// The width of the floating boxes on the right (settings and statistics), pixels: 210 at the
// style's scale, wider when a shown box's labels need more. Before the boxes were first laid
// out, the settings labels' width beside the value column and the padding is a first guess.
i32 right_column_width(kui::Context *ctx) {
    i32 need = kui::scaled(ctx, 210);
    if (app.config.show_viewport_settings) need = std::max(need, settings_box_width);
    if (app.config.show_viewport_stats) need = std::max(need, stats_box_width);
    if (settings_box_width == 0 && stats_box_width == 0) {
        i32 label = 0;
        for (std::string_view l : settings_labels) label = std::max(label, kui::measure_text(l, ctx->style.font(kui::Font_Id::Font_Small_Bold)));
        need = std::max(need, label + kui::scaled(ctx, settings_value_width) +
                                  4 * (ctx->style.size(kui::Size_Id::Content_Padding_X) + ctx->style.size(kui::Size_Id::Padding_X)));
    }
    return need;
}

void settings_window_content(kui::Context *ctx) {
    Project *project = app.project;
    kui::draw_rect(ctx, {0, 0, 1000000, 1000000}, ctx->style.color(kui::Color_Id::Viewport_Widget));
    const kui::Unit outer[] = {kui::Unit(), kui::Unit(1)};
    kui::layout_set_row(ctx, outer, {}, true);
    kui::push_layout_inset(ctx, kui::Unit(0), kui::Unit(0));
    kui::push_size(ctx, kui::Size_Id::Spacing_Y, kui::Unit(6));
    kui::push_size(ctx, kui::Size_Id::Spacing_X, kui::Unit(-ctx->style.size(kui::Size_Id::Divider)));
    kui::push_font(ctx, kui::Font_Id::Font, ctx->style.font(kui::Font_Id::Font_Small_Bold));
    const kui::Unit one[] = {kui::Unit()}, spacer[] = {kui::Unit(1)};
    kui::layout_set_row(ctx, one, spacer, true);
    (void)kui::layout_take_rect(ctx, true);

    const kui::Unit columns[] = {kui::Unit(), kui::Unit(settings_value_width)};
    const kui::Unit rows[] = {kui::Unit(-(ctx->style.size(kui::Size_Id::Menu_Item_Height) - 6))};
    kui::layout_set_row(ctx, columns, rows, true);

    i32 lacking = label_cell(ctx, settings_labels[0], kui::Color_Id::Text);
    static constexpr std::string_view qualities[] = {"Low", "Medium", "High"};
    i64 quality = render_quality_preset_index(app.config.viewport_quality);
    const i64 quality_before = quality;
    (void)kui::preset_dropdown(ctx, "#render_quality", &quality, qualities);
    if (quality != quality_before && quality >= 0 && quality < 3)
        app.config.viewport_quality = quality_preset(Render_Quality_Preset_Type(quality));

    lacking = std::max(lacking, label_cell(ctx, settings_labels[1], kui::Color_Id::Text));
    kui::push_id(ctx, "#view_mode");
    kui::layout_split_columns(ctx, 2);
    static constexpr std::string_view lit_modes[] = {"Lit", "Unlit"};
    bool unlit = app.config.unlit;
    for (int i = 0; i < 2; ++i) {
        const bool current = (i == 1) == unlit;
        kui::push_color(ctx, kui::Color_Id::Widget, ctx->style.color(current ? kui::Color_Id::Widget_Selected : kui::Color_Id::Widget));
        if (kui::button(ctx, kui::identifier_to_label(lit_modes[i]), {}, F::Align_Center | F::No_Feedback | F::Square | F::Hand_Cursor) &
            kui::Interaction::Clicked)
            unlit = i == 1;
        kui::pop_color(ctx);
    }
    app.config.unlit = unlit;
    kui::pop_clip_rect(ctx);
    kui::pop_id(ctx);

    lacking = std::max(lacking, label_cell(ctx, settings_labels[2], kui::Color_Id::Text));
    n::Node_Simulation *simulation = project && project->graph ? graph::find_unique_node<n::Node_Simulation>(project->graph) : nullptr;
    if (simulation) {
        static constexpr std::string_view projections[] = {"Fast", "Balanced", "Accurate", "Extreme"};
        i64 preset = projection_preset_index(simulation->projection_controls);
        const i64 before = preset;
        (void)kui::preset_dropdown(ctx, "#projection_quality", &preset, projections);
        if (preset != before && preset >= 0 && preset < 4)
            simulation->projection_controls = projection_preset(n::Projection_Quality(preset));
    } else {
        (void)label_cell(ctx, "---", kui::Color_Id::Text_Dim);
    }

    lacking = std::max(lacking, label_cell(ctx, settings_labels[3], kui::Color_Id::Text));
    Project_Settings dummy{};
    (void)kui::checkbox(ctx, "###render_shapes", project ? &project->settings.show_shapes : &dummy.show_shapes, {}, {}, F::Hand_Cursor);

    n::Node_Camera *camera = project ? current_camera(project) : nullptr;
    const bool is_default = !camera || &camera->node == project->default_camera;
    lacking = std::max(lacking, label_cell(ctx, settings_labels[4], is_default ? kui::Color_Id::Text_Dim : kui::Color_Id::Text));
    bool no_camera_lock = false;
    bool *locked = camera ? &camera->locked : &no_camera_lock;
    if (is_default) {
        // The free camera's lock is shown, never changed here.
        kui::push_color(ctx, kui::Color_Id::Accent, ctx->style.color(kui::Color_Id::Text_Dim));
        (void)kui::checkbox(ctx, "###lock_camera", locked, {}, {}, F::Hand_Cursor | F::Disabled);
        kui::pop_color(ctx);
    } else {
        (void)kui::checkbox(ctx, "###lock_camera", locked, {}, {}, F::Hand_Cursor);
    }

    kui::layout_set_row(ctx, one, spacer, true);
    (void)kui::layout_take_rect(ctx, true);
    // The next frame's box is as much wider (or narrower) as its widest label lacked (or had
    // to spare).
    if (const kui::Window *w = kui::current_window(ctx)) settings_box_width = w->rect.w + lacking;
    kui::pop_font(ctx);
    kui::pop_size(ctx);
    kui::pop_size(ctx);
    kui::pop_layout(ctx);
}

// The window's height follows its content of the previous frame and the window's padding,
// cut at `bottom` (the viewport's lower edge): a box never reaches over the panel below.
void place_window(kui::Context *ctx, kui::Window *w, i32 x, i32 y, i32 width, i32 fallback_height, i32 bottom) {
    w->rect.x = x;
    w->rect.y = y;
    w->rect.w = width;
    const i32 content = w->panel.content_size[1];
    w->rect.h = std::max(0, std::min(content > 0 ? content + 2 * ctx->style.size(kui::Size_Id::Content_Padding_Y) : fallback_height,
                                     bottom - y));
}

}  // namespace

// --- presets ---

const n::Projection_Controls &projection_preset(n::Projection_Quality quality) {
    static const n::Projection_Controls table[] = {
        {{1}, {1}, {24}, {4}, {2}, 120, 170, 180},
        {{1}, {2}, {28}, {8}, {3}, 120, 170, 180},
        {{1}, {3}, {32}, {16}, {4}, 120, 170, 180},
        {{1}, {4}, {36}, {32}, {4}, 120, 170, 180},
    };
    return table[std::min<size_t>((size_t)quality, 3)];
}

i64 projection_preset_index(const n::Projection_Controls &c) {
    for (i64 i = 0; i < 4; ++i) {
        const n::Projection_Controls &p = projection_preset(n::Projection_Quality(i));
        if (c.projection_iterations.value == p.projection_iterations.value &&
            c.multigrid_iterations.value == p.multigrid_iterations.value &&
            c.solve_iterations.value == p.solve_iterations.value && c.sor_iterations.value == p.sor_iterations.value &&
            c.correction_iterations.value == p.correction_iterations.value && c.smooth_omega == p.smooth_omega &&
            c.solve_omega == p.solve_omega && c.sor_omega == p.sor_omega)
            return i;
    }
    return -1;
}

// --- commands ---

i64 saved_manip_mode = 0;

void handle_viewport_manip_commands(kui::Context *ctx, overlay::Context *ov, graph::Context *graph) {
    graph::Node *active = graph ? graph::find_node_by_id(graph, graph->active_node_id) : nullptr;
    if (kui::take_command(ctx, "switch-to-manipulator-move")) {
        if (active && node_supports_manip_mode(active->info->type, overlay::Manip_Mode::Move)) {
            ov->mode = overlay::Manip_Mode::Move;
            clear_hover(ov);
        }
    } else if (kui::take_command(ctx, "switch-to-manipulator-rotate")) {
        if (active && rotates(active)) {
            if (ov->manips.empty()) {
                ov->mode = overlay::Manip_Mode::Rotate;
            } else {
                const overlay::Manip &first = ov->manips[0];
                const bool editing_target = (first.kind == overlay::Manip_Kind::Directional_Light ||
                                             first.kind == overlay::Manip_Kind::Spot_Light) &&
                                            first.attached_end == 1;
                if (!editing_target) {
                    ov->mode = overlay::Manip_Mode::Rotate;
                    clear_hover(ov);
                }
            }
        }
    } else if (kui::take_command(ctx, "switch-to-manipulator-scale")) {
        if (active && scales(active)) {
            ov->mode = overlay::Manip_Mode::Scale;
            clear_hover(ov);
        }
    } else if (kui::take_command(ctx, "toggle-viewport-manipulators")) {
        if (ov->mode == overlay::Manip_Mode::Hidden) {
            ov->mode = overlay::Manip_Mode(saved_manip_mode);
        } else {
            saved_manip_mode = i64(ov->mode);
            ov->mode = overlay::Manip_Mode::Hidden;
        }
    }
}

void viewport_command_button(kui::Context *ctx, std::string_view icon, std::string_view command, i64 index) {
    const bool active = index == i64(overlay_context.mode) && !overlay_context.manips.empty();
    if (active) kui::push_color(ctx, kui::Color_Id::Widget, ctx->style.color(kui::Color_Id::Accent_Background));
    if (kui::button(ctx, icon, icon, F::Square | F::Hand_Cursor) & kui::Interaction::Clicked) kui::perform_shortcut(ctx, command);
    if (active) kui::pop_color(ctx);
}

void ui_viewport(kui::Context *ctx, kui::Rect header) {
    const kui::Unit rest[] = {kui::Unit()};
    kui::layout_set_row(ctx, rest, rest, true);
    const kui::Rect area = kui::layout_take_rect(ctx, true);
    // Taken last-in first-out: the header strip first, then the panel's area.
    kui::layout_push_rect(ctx, area);
    kui::layout_push_rect(ctx, header);
    camera_menu(ctx);
    if (ui_graph_errors(ctx)) return;
    ui_viewport_manipulators(ctx, "viewport");

    const kui::Rect last = ctx->last_rect;
    kui::push_clip_rect(ctx, last, true, F::Square);
    kui::layout_push_rect(ctx, last);
    kui::push_layout_inset(ctx, kui::Unit(kui::Size_Id::Content_Padding_X), kui::Unit(kui::Size_Id::Content_Padding_Y));
    const kui::Unit columns[] = {kui::Unit(kui::Size_Id::Width), kui::Unit(), kui::Unit(-right_column_width(ctx))};
    // The boxes end above the viewport's lower edge.
    const i32 bottom = last.y + last.h - ctx->style.size(kui::Size_Id::Content_Padding_Y);
    kui::layout_set_row(ctx, columns, {}, true);

    // The manipulator switcher on the left.
    kui::push_color(ctx, kui::Color_Id::Widget, ctx->style.color(kui::Color_Id::Viewport_Widget));
    kui::Window *left = floating_window(ctx, "##floating-left");
    const kui::Rect left_cell = kui::layout_take_rect(ctx, true);
    const i32 tool = ctx->style.size(kui::Size_Id::Tool_Button_Size);
    const i32 pad = ctx->style.size(kui::Size_Id::Padding_Y);
    // The strip's buttons stand `pad` inside its edge: its window pads its content by as much,
    // on every side (with the windows' own padding they would sit off its right edge).
    kui::push_size(ctx, kui::Size_Id::Content_Padding_X, kui::Unit(pad));
    kui::push_size(ctx, kui::Size_Id::Content_Padding_Y, kui::Unit(pad));
    place_window(ctx, left, left_cell.x, left_cell.y, tool + 2 * pad, 3 * tool + 2 * pad, bottom);
    if (app.config.show_viewport_manipulator_switcher && kui::begin_window(ctx, "##floating-left", {}, toolbar_window_flags)) {
        kui::push_size(ctx, kui::Size_Id::Spacing_Y, kui::Unit(0));
        const kui::Unit w[] = {kui::Unit(kui::Size_Id::Tool_Button_Size)}, h[] = {kui::Unit(kui::Size_Id::Tool_Button_Size)};
        kui::layout_set_row(ctx, w, h, true);
        viewport_command_button(ctx, "viewport_move", "switch-to-manipulator-move", 0);
        viewport_command_button(ctx, "viewport_rotate", "switch-to-manipulator-rotate", 1);
        viewport_command_button(ctx, "viewport_scale", "switch-to-manipulator-scale", 2);
        kui::pop_size(ctx);
        kui::end_window(ctx);
    }
    kui::pop_size(ctx);
    kui::pop_size(ctx);
    kui::pop_color(ctx);

    (void)kui::layout_take_rect(ctx, true);
    const kui::Rect right = kui::layout_take_rect(ctx, true);
    i32 next_y = right.y;
    const i32 row = ctx->style.size(kui::Size_Id::Menu_Item_Height);
    if (app.config.show_viewport_settings) {
        kui::Window *w = floating_window(ctx, "##floating-right1");
        place_window(ctx, w, right.x, right.y, right.w, 6 * row, bottom);
        next_y = w->rect.y + w->rect.h + ctx->style.size(kui::Size_Id::Padding_Y);
        if (w->rect.h > 0 && kui::begin_window(ctx, "##floating-right1", {}, toolbar_window_flags)) {
            settings_window_content(ctx);
            kui::end_window(ctx);
        }
        (void)kui::layout_take_rect(ctx, true);
    }

    kui::push_color(ctx, kui::Color_Id::Widget, ctx->style.color(kui::Color_Id::Viewport_Widget));
    kui::Window *stats = floating_window(ctx, "##floating-right2");
    // Below the settings box; where the viewport is too short for every row there, beside it on
    // its left, as long as that leaves the tool strip clear.
    const i32 stats_fallback = 9 * row + 2 * pad;
    const i32 stats_h = stats->panel.content_size[1] > 0
                            ? stats->panel.content_size[1] + 2 * ctx->style.size(kui::Size_Id::Content_Padding_Y)
                            : stats_fallback;
    const i32 gap = ctx->style.size(kui::Size_Id::Padding_Y);
    const i32 strip_end = app.config.show_viewport_manipulator_switcher ? left->rect.x + left->rect.w : left_cell.x;
    i32 stats_x = right.x, stats_y = next_y;
    if (next_y > right.y && next_y + stats_h > bottom && right.y + stats_h <= bottom && right.x - right.w - gap >= strip_end + gap) {
        stats_x = right.x - right.w - gap;
        stats_y = right.y;
    }
    place_window(ctx, stats, stats_x, stats_y, right.w, stats_fallback, bottom);
    if (app.config.show_viewport_stats) {
        if (stats->rect.h > 0 && kui::begin_window(ctx, "##floating-right2", {}, toolbar_window_flags)) {
            // The next frame's box is as much wider (or narrower) as its widest label lacked.
            stats_box_width = stats->rect.w + ui_viewport_stats(ctx);
            kui::end_window(ctx);
        }
        (void)kui::layout_take_rect(ctx, true);
    }
    kui::pop_color(ctx);

    handle_viewport_manip_commands(ctx, &overlay_context, app.project ? app.project->graph : nullptr);
    kui::pop_layout(ctx);
    kui::pop_clip_rect(ctx);
}

}  // namespace main
