// The viewport panel: its section header with the zoom and full-screen buttons, the strip of
// tabs ("Scene", "Render", "Export" and, in debug mode, "Debug"), the export preview's state
// and the capture-size boxes that fix the viewport's size for screen captures. The tab bodies
// come from the packages that start-up hands in.
#include "fumoraxy2/main_window/main_window.h"

#include "core/format.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/project_commands/project_commands.h"
#include "kri/kri.h"
#include "kui/widgets.h"

namespace main {

namespace pt = kui_panel_tree;
namespace F = kui::Widget_Flags;

i32 capture_size[2] = {512, 512};
kui::Rect viewport_body_rect{};
void (*viewport_panel_contents)(kui::Context *ui, kui::Rect header_strip) = nullptr;
void (*debug_tab_contents)(kui::Context *ui, kui::Rect header_strip) = nullptr;
void (*export_tab_contents)(kui::Context *ui, kui::Rect header_strip, Export_Preview_State *state) = nullptr;
void (*export_preview_release)(Export_Preview_State *state) = nullptr;
void (*render_tab_contents)(kui::Context *ui, kui::Rect header_strip) = nullptr;

namespace {

// The largest capture size a box takes; a screen capture is never larger.
constexpr kui::i128 max_capture_size = 16384;

void release_export_state(Export_Preview_State *state) {
    if (export_preview_release) export_preview_release(state);
    state->cache_key = 0;
}

void fini_export_preview_state(kui::Context *, void *state) {
    release_export_state(static_cast<Export_Preview_State *>(state));
}

}  // namespace

std::string format_integer_value(kui::i128 value, void *unit) {
    // "%v <unit>" with a 128-bit value: the digits, then the unit (none: empty) after its space.
    const bool negative = value < 0;
    unsigned __int128 magnitude = negative ? -static_cast<unsigned __int128>(value) : static_cast<unsigned __int128>(value);
    std::string digits;
    do {
        digits.insert(digits.begin(), char('0' + int(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude != 0);
    return (negative ? "-" : "") + digits + " " + (unit ? static_cast<const char *>(unit) : "");
}

bool parse_integer_value(std::string_view text, void *unit, kui::i128 *value) {
    // The box's own text ends in the unit after its space; what the user types need not.
    auto trim = [&] {
        while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    };
    trim();
    core::i64 n = 0;
    // The whole text first: a unit such as "f" may also end a number ("0xff").
    if (kri::parse_integer(text, &n)) {
        *value = n;
        return true;
    }
    if (unit && text.ends_with(static_cast<const char *>(unit))) {
        text.remove_suffix(std::string_view(static_cast<const char *>(unit)).size());
        trim();
    }
    if (!kri::parse_integer(text, &n)) return false;
    *value = n;
    return true;
}

void begin_preview_menu_bar(kui::Context *ui, kui::Rect bar) {
    const i32 none[2] = {0, 0};
    const i32 inset = kui::unit_to_pixels(ui, kui::Unit(2));
    kui::push_layout(ui, {bar.x, bar.y + inset, bar.w, bar.h - 2 * inset}, none);
    kui::push_font(ui, kui::Font_Id::Font, ui->style.font(kui::Font_Id::Font_Small));
    kui::push_font(ui, kui::Font_Id::Font_Bold, ui->style.font(kui::Font_Id::Font_Small_Bold));
}

void end_preview_menu_bar(kui::Context *ui) {
    kui::pop_font(ui);
    kui::pop_font(ui);
    kui::pop_layout(ui);
}

void preview_scale_controls(kui::Context *ui, bool *scale_to_fit, f64 *percent) {
    const kui::Unit gap(kui::Size_Id::Spacing_X);
    kui::layout_cut_side(ui, true, kui::Unit(90), gap);
    (void)kui::checkbox(ui, "Scale to Fit", scale_to_fit);
    kui::tooltip(ui, "Scales up the preview to fit the available space");
    if (*scale_to_fit) return;
    kui::layout_cut_side(ui, true, kui::Unit(95), gap);
    (void)kui::number_stepper(ui, "##display_scale_multiplier", percent, 0.001, 500);
}

Viewport_Tab_Request viewport_tab_request(kui::Context *ui) {
    if (kui::take_command(ui, "switch-tab-to-viewport")) return Viewport_Tab_Request::Scene;
    if (kui::take_command(ui, "switch-tab-to-render")) return Viewport_Tab_Request::Render;
    if (kui::take_command(ui, "switch-tab-to-export")) return Viewport_Tab_Request::Export;
    return Viewport_Tab_Request::None;
}

void ui_viewport_section(kui::Context *ui, pt::Tree *tree) {
    Project *project = current_project;
    // 1. The leaf's cell (hidden this frame: nothing to draw).
    if (tree && !tree->leaves.contains(PANEL_VIEWPORT)) return;
    const pt::Handle leaf = push_panel_rect_by_name(ui, tree, "viewport");
    // 2. The full-screen toggle under the mouse.
    toggle_fullscreen_under_mouse(ui, 3);

    // 3.-4. Header and its buttons.
    const i64 tab_now = project ? i64(project->main_view) : 0;
    const kui::Section_Button fullscreen{fullscreen_panel == 3 ? "exit_fullscreen" : "enter_fullscreen",
                                         "Toggle panel fullscreen"};
    const bool zoom = tab_now == 1 && project && get_render_camera_node(project, project->current_render_node_id);
    const kui::Section_Button with_zoom[] = {{"default_zoom", "Reset render preview zoom to 100%"}, fullscreen};
    const std::span<const kui::Section_Button> buttons =
        zoom ? std::span<const kui::Section_Button>(with_zoom) : std::span<const kui::Section_Button>(&fullscreen, 1);
    bool event = false;
    const i64 action = kui::begin_section(ui, "#viewport", nullptr, buttons, &event);
    if (event) {
        if (action == -1) {
            if (tree) tree->dragged = leaf;
        } else if (zoom && action == 0) {
            kui::perform_shortcut(ui, "render-preview-default-zoom");
        } else {
            fullscreen_panel = fullscreen_panel == 3 ? 0 : 3;
        }
    }

    // 5.-7. Tab requests; the tabs in the header's title cell, the body below the header.
    const Viewport_Tab_Request request = viewport_tab_request(ui);
    const kui::Rect title = kui::layout_take_rect(ui, true);
    const kui::Rect body = kui::layout_take_rect(ui, true);
    const i32 none[2] = {0, 0};
    kui::push_layout(ui, title, none);
    const kui::Unit widths[] = {kui::Unit(kui::scaled(ui, config.debug ? 200 : 150)), kui::Unit(0)};
    const kui::Unit heights[] = {kui::Unit(0)};
    kui::layout_set_row(ui, widths, heights, true);
    const std::string_view names[] = {"Scene", "Render", "Export", "Debug"};
    u32 clicked = 0;
    const i64 tab = kui::section_tab_group(ui, "#viewport", std::span(names, config.debug ? 4 : 3), i64(request), &clicked);
    if ((clicked & kui::Interaction::Changed) && tab == 2 && project) project->playing = false;
    const kui::Rect tabs = kui::layout_take_rect(ui, true);  // the strip right of the tabs
    kui::pop_layout(ui);
    kui::layout_push_rect(ui, body);

    // 3. The body.
    kui::push_layout_inset(ui, kui::Unit(0), kui::Unit(0));
    if (capture_size_mode) {
        // 4. The viewport at the capture size; the boxes of its width and height above it.
        const kui::Rect first = kui::layout_take_rect(ui, false);
        kui::layout_push_rect(ui, body);
        kui::push_layout_inset(ui, kui::Unit(0), kui::Unit(0));
        kui::push_size(ui, kui::Size_Id::Spacing_X, kui::Unit(0));
        const kui::Unit boxes[] = {kui::Unit(kui::scaled(ui, 10)), kui::Unit(kui::scaled(ui, 50)),
                                   kui::Unit(kui::scaled(ui, 20)), kui::Unit(kui::scaled(ui, 50)),
                                   kui::Unit(kui::scaled(ui, 10))};
        kui::layout_set_row(ui, boxes, {}, true);
        (void)kui::layout_take_rect(ui, true);
        const kui::i128 lo = 1, hi = max_capture_size;
        for (int axis = 0; axis < 2; ++axis) {
            kui::i128 v = capture_size[axis];
            if (kui::number_textbox_raw_int(ui, axis == 0 ? "#width" : "#height", &v, &lo, &hi, format_integer_value,
                                            parse_integer_value, nullptr, 0) &
                kui::Interaction::Changed)
                capture_size[axis] = i32(v);
            if (axis == 0)
                (void)kui::draw_text_in_rect(ui, kui::layout_take_rect(ui, true), "x",
                                             ui->style.color(kui::Color_Id::Text_Dim), kui::Font_Id::Font, F::No_Truncate);
        }
        kui::pop_size(ui);
        kui::pop_layout(ui);
        kui::layout_push_rect(ui, {first.x, first.y, capture_size[0], capture_size[1]});
        viewport_body_rect = {body.x + 170, body.y, body.w - 170, body.h};
    } else {
        // 5. The export preview's state lives as long as the toolkit; its resources only
        // while the Export tab shows.
        const u64 state_id = kui::get_id(ui, "#export_preview_state");
        const bool fresh = !ui->basic_state.contains(state_id);
        auto *state = kui::get_state_object<Export_Preview_State>(ui, state_id, fini_export_preview_state);
        if (fresh) {
            state->fps = 60.0;
            state->loop = true;
            state->skip_frames = true;
            state->channel_mask = 15;
        }
        if (tab != 2) release_export_state(state);
        viewport_body_rect = body;
        // The viewport itself, with the header strip right of the tabs for its menus.
        if (tab == 0 && viewport_panel_contents && body.w > 0 && body.h > 0) {
            kui::push_layout(ui, body, none);
            viewport_panel_contents(ui, tabs);
            kui::pop_layout(ui);
        }
        if (tab == 1 && render_tab_contents && body.w > 0 && body.h > 0) {
            kui::push_layout(ui, body, none);
            kui::layout_push_rect(ui, body);
            render_tab_contents(ui, tabs);
            kui::pop_layout(ui);
        }
        if (tab == 2 && export_tab_contents && body.w > 0 && body.h > 0) {
            kui::push_layout(ui, body, none);
            kui::layout_push_rect(ui, body);
            export_tab_contents(ui, tabs, state);
            kui::pop_layout(ui);
        }
        if (tab == 3 && debug_tab_contents && body.w > 0 && body.h > 0) {
            kui::push_layout(ui, body, none);
            kui::layout_push_rect(ui, body);
            debug_tab_contents(ui, tabs);
            kui::pop_layout(ui);
        }
        if (project) project->main_view = Main_View(std::clamp<i64>(tab, 0, 3));
    }
    // 11.
    kui::pop_id(ui);
    kui::pop_layout(ui);
}

}  // namespace main
