// The viewport panel's "Render" tab: the simulation as a Render node captures it, framed by the
// node's camera at its display resolution, with the node and capture-type choices, the frame
// guides and the crop handles that change the camera's resolution, and the render settings.
#include "fumoraxy2/viewport/viewport.h"
#include "fumoraxy2/viewport/viewport_manip.h"

#include "core/format.h"
#include "fumoraxy2/preferences/app_state.h"
#include "fumoraxy2/main/main_internal.h"
#include "fumoraxy2/main_window/main_window.h"
#include "fumoraxy2/nodes/node_camera.h"
#include "fumoraxy2/nodes/node_render.h"
#include "fumoraxy2/nodes/node_scene.h"
#include "fumoraxy2/nodes/node_traversal.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/simulator/simulator.h"
#include "graph/graph.h"
#include "fumoraxy2/editors/parameters/parameter_editor.h"
#include "kui/string_conversion/kui_string_conversion.h"
#include "kui/kprofiler/kprofiler.h"
#include "kui/widgets.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace main {

namespace n = nodes;
namespace fs = fumoraxy_simulator;
namespace F = kui::Widget_Flags;
namespace I = kui::Interaction;
using kui::Unit;

// Picks the Render node the tab works on. A current id that resolves to a Render node wins, and
// this function does not itself check whether that node is enabled. Otherwise the choice falls
// back to the enabled Render nodes. The result is null without a project, a graph or such a node,
// so callers must test it.
n::Node_Render *capture_preview_node(Project *project) {
    if (!project || !project->graph) return nullptr;
    // An id of zero means that no choice has been made, so the lookup is skipped.
    graph::Node *chosen = project->current_render_node_id ? graph::find_node_by_id(project->graph, project->current_render_node_id)
                                                          : nullptr;
    if (graph::node_is<n::Node_Render>(chosen)) return graph::node_cast<n::Node_Render>(chosen);
    std::vector<n::Node_Render *> all;
    graph::get_all_enabled_nodes(project->graph, &all);
    // With several enabled nodes the last one in the graph's order is taken.
    return all.empty() ? nullptr : all.back();
}

// An empty result is the signal that the picture can be drawn: capture_preview_frame dereferences
// the node and the camera on the strength of it. The views point at string literals, so they stay
// valid after the return.
std::vector<std::string_view> capture_preview_hints(bool node, bool camera, bool scene) {
    // Without a node there is nothing to attach to, so this hint stands alone and the camera and
    // scene flags are ignored.
    if (!node) return {"Create a \"Render\" node and attach a \"Camera\" and \"Scene\" to its inputs."};
    std::vector<std::string_view> hints;
    if (!camera) hints.emplace_back("Attach a \"Camera\" to the \"Render\" node.");
    if (!scene) hints.emplace_back("Attach a \"Scene\" to the \"Render\" node.");
    return hints;
}

// Moves through the capture types with wrap-around at both ends, for the arrow keys in the
// dropdown and for the previous and next commands.
fs::Capture_Type step_capture_type(fs::Capture_Type type, i64 delta) {
    const i64 count = i64(n::CAPTURE_TYPE_COUNT);
    // The remainder of a negative number is negative in C++, hence the added count and the second
    // remainder. Type 0 with delta -1 gives -1, then count - 1, which is the last type.
    return fs::Capture_Type(((i64(type) + delta) % count + count) % count);
}

// Places the picture centred in the area. Fitting keeps the aspect ratio: a 1000x500 area and a
// 1920x1080 resolution at 100 percent give a height of 500, a width of 500 * 1920 / 1080 = 888 and
// a left margin of 56. Without fitting, the size is the resolution times the percentage.
kui::Rect capture_display_rect(kui::Rect area, std::array<f64, 2> resolution, bool scale_to_fit, f64 percent) {
    const i64 rw = i64(resolution[0]), rh = i64(resolution[1]);
    const i64 ww = i64(f64(rw) * percent * 0.01), wh = i64(f64(rh) * percent * 0.01);
    i64 w = ww, h = wh;
    if (scale_to_fit) {
        const f64 area_aspect = f64(area.w) / f64(std::max(area.h, 1));
        // An area wider in proportion than the picture is limited by its height, otherwise by its
        // width. The max calls keep a zero height from dividing by zero.
        if (area_aspect > f64(rw) / f64(std::max<i64>(rh, 1))) {
            h = area.h;
            // When fitting, the scaled sizes serve only as a ratio, so the percentage largely
            // cancels out. A scaled height of zero gives an empty width instead of a division by
            // zero.
            w = wh != 0 ? i64(area.h) * ww / wh : 0;
        } else {
            w = area.w;
            h = ww != 0 ? i64(area.w) * wh / ww : 0;
        }
    }
    // The margins turn negative when the picture is larger than the area: a width of 1920 in an
    // area of 800 starts 560 pixels to its left. The caller clips the overhang.
    return {area.x + i32((area.w - w) / 2), area.y + i32((area.h - h) / 2), i32(w), i32(h)};
}

// Turns a drag in screen pixels into a change of resolution. Positive crop[0] widens the frame,
// while positive crop[1] lowers its height because screen y runs downwards. Returned are the
// change in resolution and the crop that matches it after clamping.
Crop_Change crop_resolution_change(std::array<i32, 2> crop, std::array<f64, 2> resolution, kui::Rect display) {
    const f64 r0 = std::round(resolution[0]), r1 = std::round(resolution[1]);
    const f64 dw = std::max(display.w, 1), dh = std::max(display.h, 1);
    Crop_Change c;
    // The factor 2 comes from the frame growing on both sides of its centre. With 1920 shown 960
    // pixels wide, a crop of 10 adds 2 * 10 * 1920 / 960 = 40. The result cannot drop below 8.
    c.d[0] = std::max(r0 + 2.0 * crop[0] * r0 / dw, 8.0) - r0;
    c.d[1] = std::max(r1 - 2.0 * crop[1] * r1 / dh, 8.0) - r1;
    // Converting the clamped change back to pixels makes the frame stop at the minimum size. In
    // the same example a crop of -600 would ask for -480, is held at 8, and comes back as -1912 *
    // 960 / 1920 / 2 = -478.
    c.crop[0] = r0 != 0 ? i32(c.d[0] * dw / r0 / 2) : 0;
    c.crop[1] = r1 != 0 ? i32(-c.d[1] * dh / r1 / 2) : 0;
    return c;
}

// Applies a resolution change and scales the camera's horizontal extent by the same ratio, so that
// the crop reveals or hides content at the edges instead of zooming it.
void commit_crop(n::Node_Camera *camera, std::array<f64, 2> d) {
    // The old width has to be read before the additions below, since the ratio compares the two.
    const f64 old_w = std::round(camera->display_resolution[0].value);
    camera->display_resolution[0].value += d[0];
    camera->display_resolution[1].value += d[1];
    // Only the width enters the ratio, so a change of height alone leaves the projection values as
    // they are. A zero old width counts as no change.
    const f64 ratio = old_w != 0 ? std::round(camera->display_resolution[0].value) / old_w : 1.0;
    if (camera->projection == fs::Camera_Projection::Orthographic) {
        // An orthographic extent is a length and scales directly: a width of 10 with a ratio of 2
        // becomes 20.
        camera->exposed.orthographic_width *= ratio;
    } else {
        // An angle does not scale linearly, but the tangent of its half does. Dividing by 360
        // halves the angle and converts it to radians in one step. A field of view of 90 degrees
        // with a ratio of 2 becomes 2 * atan(2), about 126.9 degrees.
        const f64 half = camera->exposed.field_of_view * std::numbers::pi / 360.0;
        camera->exposed.field_of_view = 2.0 * std::atan(ratio * std::tan(half)) * 180.0 / std::numbers::pi;
    }
}

namespace {

constexpr u64 toolbar_flags = F::No_Title | F::No_Move | F::No_Scroll_X | F::No_Scroll_Y | F::No_Shadow;

i32 R(const kui::Context *ui, f64 k) { return kui::unit_to_pixels(ui, Unit(k)); }

kui::Color half_alpha(kui::Color c) {
    c.a = u8(c.a / 2);
    return c;
}

// Tells whether one of the node's rows has this capture type as its source. The result sets the
// check marks in the type list and decides whether the menu bar offers to add a row.
bool has_pass_of(const n::Node_Render *node, fs::Capture_Type type) {
    for (const auto &row : node->rows)
        if (row->src.type == type) return true;
    return false;
}

std::string_view capture_type_name(fs::Capture_Type t) {
    const n::Capture_Type_Info *info = n::get_capture_type_info(t);
    return info ? info->destination_name : std::string_view("?");
}

void hint_box(kui::Context *ui, std::span<const std::string_view> hints) {
    ui_icon_message_box(ui, "empty_capture_view");
    kui::push_layout_inset(ui, Unit(0), Unit(0));
    ui_hint_list(ui, "To enabled the render please do the following on the node graph:", hints);
    kui::pop_layout(ui);
}

// Lists the enabled Render nodes and stores the pick as a node id. The node in use was resolved
// earlier in the frame, so a new choice takes effect when capture_preview_node runs again.
void render_node_dropdown(kui::Context *ui, Project *project, n::Node_Render *node) {
    std::vector<n::Node_Render *> all;
    graph::get_all_enabled_nodes(project->graph, &all);
    // An unlabelled node is named by its place among the enabled nodes, counted from 1, so its
    // number can shift when another node is enabled or disabled.
    auto name = [&](usize i) {
        return all[i]->node.label.empty() ? core::format("Render %v", i + 1) : std::string(all[i]->node.label);
    };
    // The dashes remain when the node in use is not among the enabled ones, which can happen
    // because a stored id is accepted without that check.
    std::string current = "---";
    for (usize i = 0; i < all.size(); ++i)
        if (all[i] == node) current = name(i);
    if (kui::dropdown_button(ui, current, {}, true) & I::Clicked) kui::toggle_popup(ui, "#render_nodes");
    // Pushed and popped outside the test for an open popup, so the colour stack balances whether
    // or not the popup is open.
    kui::push_color(ui, kui::Color_Id::Background, ui->style.color(kui::Color_Id::Widget));
    if (kui::begin_popup(ui, "#render_nodes")) {
        for (usize i = 0; i < all.size(); ++i) {
            if (all[i] == node) kui::push_color(ui, kui::Color_Id::Widget, ui->style.color(kui::Color_Id::Widget_Highlight));
            if (kui::menu_item(ui, name(i)) & I::Clicked) project->current_render_node_id = all[i]->node.id;
            if (all[i] == node) kui::pop_color(ui);
        }
        kui::end_popup(ui);
    }
    kui::pop_color(ui);
}

// The popup's search text, kept while the toolkit keeps the popup's state.
struct Capture_Search_State {
    // Owned by this state object: allocated on first use in capture_type_dropdown and released by
    // free_capture_search.
    std::string *text;
};
// Releases just the string. The state object came from the toolkit, so it is not deleted here.
void free_capture_search(kui::Context *, void *object) { delete static_cast<Capture_Search_State *>(object)->text; }

// Shows one of two bodies depending on the search text: the full list under a search box while the
// text is empty, or the matching names once something is typed. Both edit the same string, which
// is how the popup moves between them.
void capture_type_dropdown(kui::Context *ui, n::Node_Render *node) {
    if (kui::dropdown_button(ui, capture_type_name(node->preview_capture_type), {}, true) & I::Clicked)
        kui::toggle_popup(ui, "#capture_types_dropdown");
    kui::push_color(ui, kui::Color_Id::Background, ui->style.color(kui::Color_Id::Widget));
    if (kui::begin_popup(ui, "#capture_types_dropdown", Unit(180))) {
        auto *search = kui::get_state_object<Capture_Search_State>(ui, kui::get_id(ui, "#search_text"), free_capture_search);
        // A null pointer marks a state object that has not been used yet. The string is then kept
        // across frames.
        if (!search->text) search->text = new std::string;
        // Each opening starts from the whole list, the search box focused.
        const kui::Window *popup = kui::current_window(ui);
        // This holds for the first 0.1 of the popup's open time, not for a single frame, so the
        // clearing and the focusing below can run several times per opening.
        const bool just_opened = popup && ui->current_time - popup->open_time < 0.1;
        if (just_opened) search->text->clear();
        const Unit width[] = {Unit(180)};
        if (search->text->empty()) {
            const Unit height[] = {Unit(kui::Size_Id::Height)};
            kui::layout_set_row(ui, width, height, true);
            // The box's id comes from the string's address, which stays the same because the
            // string is kept and not rebuilt each frame.
            const u64 box = kui::get_id_ptr(ui, search->text);
            // The box takes the typing from the opening on; the release of the press that opened
            // the popup, or a click on no widget, must not leave it without the focus.
            if (just_opened || ui->active_id == 0) {
                ui->active_id = box;
                ui->updated_active = true;
            }
            (void)kui::textbox_raw(ui, box, kui::layout_take_rect(ui, true), search->text, "Search",
                                   F::Clear_Button | F::Search_Icon | F::Live_Update);
            for (usize t = 0; t < n::CAPTURE_TYPE_COUNT; ++t) {
                const fs::Capture_Type type = fs::Capture_Type(t);
                // Taken before the menu item runs, because a click changes the preview type.
                // Testing the type again afterwards could leave the colour push without its pop.
                const bool current = type == node->preview_capture_type;
                if (current) kui::push_color(ui, kui::Color_Id::Widget, ui->style.color(kui::Color_Id::Widget_Highlight));
                // The check mark shows that the node has a row for this type. The highlight is
                // separate and marks the type being previewed.
                if (kui::menu_item(ui, capture_type_name(type), {}, has_pass_of(node, type) ? "check_button" : "blank") & I::Clicked)
                    node->preview_capture_type = type;
                if (current) kui::pop_color(ui);
            }
            // Arrow keys with a modifier held are left alone. Plain ones change the previewed type
            // at once, without closing the popup here.
            if (ui->io.modifiers.bits == 0) {
                if (ui->io.key_pressed.has(kui::Key::Up)) node->preview_capture_type = step_capture_type(node->preview_capture_type, -1);
                if (ui->io.key_pressed.has(kui::Key::Down)) node->preview_capture_type = step_capture_type(node->preview_capture_type, 1);
            }
        } else {
            // Once something is typed, the names that match it, best first.
            const Unit height[] = {Unit(400)};
            kui::layout_set_row(ui, width, height, true);
            kui::push_color(ui, kui::Color_Id::Widget, ui->style.color(kui::Color_Id::Widget_Highlight));
            std::vector<kui::List_Item> items;
            // Each item carries its type number as data, so the choice can be mapped back even
            // when the matches appear in a different order.
            for (usize t = 0; t < n::CAPTURE_TYPE_COUNT; ++t) items.push_back({capture_type_name(fs::Capture_Type(t)), {}, t});
            kui::List_Item chosen{};
            // The label test keeps an empty choice from being read as type 0, the value a default
            // item would carry.
            if (kui::searchable_list_window_body(ui, "#capture_types", items, false, search->text, &chosen) && !chosen.label.empty())
                node->preview_capture_type = fs::Capture_Type(chosen.data);
            kui::pop_color(ui);
        }
        kui::end_popup(ui);
    }
    kui::pop_color(ui);
}

// Runs even when the render is incomplete, so node and camera may be null, and the controls that
// need them are left out. The project is used only along with a node, and a node exists only if
// the project and its graph do.
void menu_bar(kui::Context *ui, kui::Rect bar, Project *project, n::Node_Render *node, n::Node_Camera *camera) {
    const i32 none[2] = {0, 0};
    begin_preview_menu_bar(ui, bar);
    const Unit gap(kui::Size_Id::Spacing_X);
    Config &c = app.config;
    // 1. The View menu.
    kui::layout_cut_side(ui, false, Unit(70), gap);
    popup_dropdown_button(ui, "View", "#View", "viewport_view_menu");
    if (kui::begin_popup(ui, "#View")) {
        if (kui::menu_item(ui, "Stats", {}, c.show_viewport_stats ? "check_button" : "blank") & I::Clicked)
            c.show_viewport_stats = !c.show_viewport_stats;
        kui::end_popup(ui);
    }
    // 2. The settings panel's toggle.
    kui::layout_cut_side(ui, true, Unit(24), gap);
    (void)kui::toggle_icon_button(ui, "#toggle_render_settings", &c.show_viewport_render_settings, "viewport_settings",
                                  "viewport_settings_active");
    kui::tooltip(ui, "Toggles the render settings panel");
    // 3. The camera's fit and zoom.
    if (camera) preview_scale_controls(ui, &camera->scale_to_fit, &camera->display_scale_multiplier);
    // 4. The node and capture-type choices.
    if (node) {
        kui::layout_cut_side(ui, true, Unit(190), gap);
        kui::push_layout_inset(ui, Unit(0), Unit(0));
        // Read once for the whole layout. Adding a row below does not change this frame's columns.
        const bool mapped = has_pass_of(node, node->preview_capture_type);
        const Unit with_add[] = {Unit(0), Unit(24)}, alone[] = {Unit(0)};
        const Unit whole[] = {Unit()};
        // An unmapped type needs a second column, 24 wide, for the add button. A mapped one gives
        // the full width to the two dropdowns.
        kui::layout_set_row(ui, mapped ? std::span<const Unit>(alone) : std::span<const Unit>(with_add), whole, true);
        const kui::Rect first = kui::layout_take_rect(ui, true);
        // The second rectangle is taken only when the row has a second column, so the number of
        // takes matches the layout.
        const kui::Rect add = mapped ? kui::Rect{} : kui::layout_take_rect(ui, true);
        kui::push_layout(ui, first, none);
        kui::layout_set_row(ui, whole, whole, true);
        kui::layout_split_columns(ui, 2);
        render_node_dropdown(ui, project, node);
        capture_type_dropdown(ui, node);
        kui::pop_clip_rect(ui);
        kui::pop_layout(ui);
        if (!mapped) {
            kui::layout_push_rect(ui, add);
            if (kui::button(ui, "###add", "attention_small", F::No_Background | F::No_Feedback | F::Align_Center | F::Hand_Cursor) &
                I::Clicked)
                (void)n::node_render_add_row(&node->node, node->preview_capture_type, false);
            // The last id is still that of the button just drawn, so nothing may be drawn between
            // the button and this test.
            if (ui->hover_id == ui->last_id)
                kui::tooltip(ui,
                             "No mapping for this render pass exists on the node, as such it will not be exported. Click here to add one",
                             {}, true);
        }
        kui::pop_layout(ui);
    }
    end_preview_menu_bar(ui);
}

// One handle of the crop frame: its bars, its drag and, every frame, the clamped change.
void crop_handle(kui::Context *ui, u64 crop_id, std::string_view label, std::array<i32, 2> at, std::array<i32, 2> dir,
                 kui::Rect display, kui::Rect frame, std::array<i32, 2> *crop, n::Node_Camera *camera) {
    // Directions are -1 for left, 1 for right, 1 for top and -1 for bottom. A zero marks the axis
    // that a side handle does not move.
    const i32 T = R(ui, 2);
    // Handles shrink with the frame so that those along one side keep apart. In a frame of 60x30
    // pixels the length is at most 30 / 3 - 1 = 9, and it stays at least 1.
    const i32 L = std::max(std::min(R(ui, 18), std::min(frame.w, frame.h) / 3 - 1), 1);
    std::vector<kui::Rect> bars;
    if (dir[0] == 0 || dir[1] == 0) {
        if (dir[1] == 0) {  // left or right: a vertical bar outside the edge, a tick inwards
            const i32 x = dir[0] < 0 ? at[0] - T : at[0];
            bars.push_back({x, at[1] - L / 2, T, L});
            bars.push_back({dir[0] < 0 ? at[0] : at[0] - L / 2, at[1] - T / 2, L / 2, T});
        } else {  // top or bottom
            const i32 y = dir[1] > 0 ? at[1] - T : at[1];
            bars.push_back({at[0] - L / 2, y, L, T});
            bars.push_back({at[0] - T / 2, dir[1] > 0 ? at[1] : at[1] - L / 2, T, L / 2});
        }
    } else {
        const i32 x = dir[0] < 0 ? at[0] - T : at[0] - L, y = dir[1] > 0 ? at[1] - T : at[1];
        bars.push_back({dir[0] < 0 ? at[0] - T : at[0] - L + T, y, L, T});
        bars.push_back({x + (dir[0] < 0 ? 0 : L - T), dir[1] > 0 ? at[1] - T : at[1] - L + T, T, L});
    }
    // The bars are merged into one bounding box, so the gap between the arms of a corner also
    // takes the mouse.
    kui::Rect hit = bars[0];
    for (const kui::Rect &b : bars) {
        // The far edges must be worked out before the origin moves, as they depend on the old x
        // and y. The new width and height then follow from them.
        const i32 x1 = std::max(hit.x + hit.w, b.x + b.w), y1 = std::max(hit.y + hit.h, b.y + b.h);
        hit.x = std::min(hit.x, b.x), hit.y = std::min(hit.y, b.y);
        hit.w = x1 - hit.x, hit.h = y1 - hit.y;
    }
    // The outlines go down in a pass of their own, before the bars, so that the outline of one bar
    // does not cover the other.
    for (const kui::Rect &b : bars) kui::draw_rect(ui, {b.x - 1, b.y - 1, b.w + 2, b.h + 2}, ui->style.color(kui::Color_Id::Background));
    for (const kui::Rect &b : bars) kui::draw_rect(ui, b, ui->style.color(kui::Color_Id::Node_Camera));
    const u64 id = kui::hash_label(crop_id, label);
    // The box is grown by one pixel on each side to cover the outline as well.
    const u32 r = kui::update_interaction(ui, id, {hit.x - 1, hit.y - 1, hit.w + 2, hit.h + 2}, 0);
    // Compares the complete set of pressed buttons, so holding a second button pauses the drag.
    const bool left_only = ui->io.mouse_down.bits == 1u << u32(kui::Mouse_Button::Left);
    if (ui->active_id == id && left_only) {
        (*crop)[0] += dir[0] * ui->io.mouse_delta[0];
        (*crop)[1] += dir[1] * ui->io.mouse_delta[1];
    }
    const std::array<f64, 2> res{camera->display_resolution[0].value, camera->display_resolution[1].value};
    // This runs for idle handles too. An untouched crop gives no change unless the resolution is
    // under 8, where the clamp raises it.
    const Crop_Change c = crop_resolution_change(*crop, res, display);
    *crop = c.crop;
    const bool released = (r & I::Deactivated) != 0;
    // When fitting, a new resolution would rescale the picture under the mouse, so the crop is
    // gathered and committed on release. At a fixed scale the picture grows along with the
    // resolution, so each change is committed at once and the crop starts again from zero.
    if ((!camera->scale_to_fit || released) && (c.d[0] != 0 || c.d[1] != 0)) {
        commit_crop(camera, c.d);
        *crop = {0, 0};
    }
    if (ui->hover_id == id || ui->active_id == id) {
        using C = kui::Mouse_Cursor;
        // Equal signs mean top right or bottom left, which share one diagonal. Opposite signs mean
        // the other two corners.
        ui->io.mouse_cursor = dir[1] == 0 ? C::Horizontal_Resize : dir[0] == 0 ? C::Vertical_Resize
                              : dir[0] == dir[1]                  ? C::Nesw_Resize
                                                                  : C::Nwse_Resize;
    }
}

// Draws the guides and runs the handles. The eight handles share one crop, stored under crop_id,
// so the pending drag survives from frame to frame and the frame reacts as a whole.
void frame_overlay(kui::Context *ui, u64 picture_id, kui::Rect D, n::Node_Camera *camera) {
    const u64 crop_id = kui::hash_label(picture_id, "#crop");
    auto *crop = kui::get_state_object<std::array<i32, 2>>(ui, crop_id);
    const i32 T1 = R(ui, 1), T2 = R(ui, 2);
    const i32 sx = (*crop)[0], sy = (*crop)[1];
    // The pending frame is the picture grown equally on both sides. A crop of {10, -5} on a 100x50
    // picture gives 120x60, starting 10 to the left and 5 above. It is built before the handles
    // run, so a drag shows in the next frame.
    const kui::Rect Fr{D.x - sx, D.y + sy, D.w + 2 * sx, D.h - 2 * sy};
    const kui::Color dash = half_alpha(ui->style.color(kui::Color_Id::Node_Camera));
    // 1. The dashed sides on pixel centres.
    const i32 o = T1 / 2;
    const i32 l = Fr.x - o, r = Fr.x + Fr.w + o, t = Fr.y - o, b = Fr.y + Fr.h + o;
    const i32 sides[4][4] = {{l, t, r, t}, {r, t, r, b}, {r, b, l, b}, {l, b, l, t}};
    for (const auto &s : sides) {
        const i32 p0[2] = {s[0], s[1]}, p1[2] = {s[2], s[3]};
        kui::draw_dashed_line(ui, p0, p1, dash, T2, T2);
    }
    // 2. The eight handles.
    const i32 mid_y = D.y + (D.h - T2) / 2, mid_x = D.x + (D.w - T2) / 2;
    // The corners follow the pending frame, while the middles above come from the picture. Both
    // have the same centre, since the crop is symmetric.
    const i32 Fl = Fr.x, Fr_ = Fr.x + Fr.w, Ft = Fr.y, Fb = Fr.y + Fr.h;
    struct Handle {
        std::string_view label;
        std::array<i32, 2> at, dir;
    } handles[] = {
        {"#left", {Fl, mid_y}, {-1, 0}},      {"#top", {mid_x, Ft}, {0, 1}},         {"#bottom", {mid_x, Fb}, {0, -1}},
        {"#right", {Fr_, mid_y}, {1, 0}},     {"#top_left", {Fl, Ft}, {-1, 1}},      {"#top_right", {Fr_, Ft}, {1, 1}},
        {"#bottom_right", {Fr_, Fb}, {1, -1}}, {"#bottom_left", {Fl, Fb}, {-1, -1}},
    };
    // The handles get the picture's rectangle for converting pixels to resolution and the pending
    // frame only for their size.
    for (const Handle &h : handles) crop_handle(ui, crop_id, h.label, h.at, h.dir, D, Fr, crop, camera);
    // 3. The centre cross.
    const i32 C = std::min({R(ui, 18), D.w, D.h});
    const kui::Color cross{141, 152, 155, 153};
    kui::draw_rect(ui, {D.x + (D.w - T2) / 2, D.y + (D.h - C) / 2, T2, C}, cross);
    kui::draw_rect(ui, {D.x + (D.w - C) / 2, D.y + (D.h - T2) / 2, C, T2}, cross);
    // 4. The thirds.
    for (i32 k = 1; k <= 2; ++k) {
        // Multiplying before dividing keeps the second line accurate: a width of 101 puts it at
        // 202 / 3 = 67, where twice the truncated third would give 66. These lines follow the
        // pending frame.
        kui::draw_rect(ui, {Fr.x + k * Fr.w / 3 - T1 / 2, Fr.y, T1, Fr.h}, dash);
        kui::draw_rect(ui, {Fr.x, Fr.y + k * Fr.h / 3 - T1 / 2, Fr.w, T1}, dash);
    }
}

// Needs a camera that is not null, which the caller ensures by testing the hints. It also leaves a
// clip rectangle pushed on return, for the caller to pop.
void picture(kui::Context *ui, Project *project, n::Node_Camera *camera) {
    kui::push_id(ui, "#capture_preview");
    const u64 id = kui::get_id(ui, "capture");
    const kui::Rect A = kui::layout_take_rect(ui, true);
    (void)kui::update_interaction(ui, id, A, 0);
    kui::push_clip_rect(ui, A, true, F::Square);
    // 1. The camera.
    const bool hovered = ui->hover_id == id, active = ui->active_id == id;
    // Shortcuts wait while the mouse is dragging the view, and unlike the navigation below they do
    // not depend on the camera's lock here.
    if (hovered && !active) camera_handle_shortcuts(ui, camera);
    // The active case lets a drag continue after the pointer has left the picture area.
    if ((hovered || active) && !camera->locked) update_viewport_camera(ui, camera, id);
    // The transition is advanced regardless of the mouse and the lock, and before the display
    // rectangle is computed from the camera.
    animate_camera_transition(ui, project, camera);
    // 2.-3. The display rectangle, which the frame step renders for.
    const kui::Rect D = capture_display_rect(A, {std::trunc(camera->display_resolution[0].value), std::trunc(camera->display_resolution[1].value)},
                                             camera->scale_to_fit, camera->display_scale_multiplier);
    // Published before the crop handles run, so a resolution committed by them reaches this
    // rectangle in the next frame.
    app.viewport_marker = {D, id};
    // 2. The used part of the render target, flipped.
    kui_renderer::Renderer &rr = ui->renderer;
    bool ok = false;
    const kui_renderer::Texture_Id texture =
        kui_renderer::link_texture(&rr, volume_viewer.viewport_texture.handle, volume_viewer.viewport_texture_version, &ok);
    if (ok && app.simulator) {
        const fs::Simulation_Context &sc = app.simulator->sim_ctx;
        // The simulation may fill only a part of the texture. An output of 960x540 in a 1920x1080
        // texture gives 0.5 for both, and the corners below then run from {0, 0.5} to {0.5, 0},
        // which turns the image the right way up.
        const f64 u = f64(sc.output_size[0]) / std::max(volume_viewer.viewport_texture.width, 1);
        const f64 v = f64(sc.output_size[1]) / std::max(volume_viewer.viewport_texture.height, 1);
        const f64 uv0[2] = {0, v}, uv1[2] = {u, 0};
        kui::draw_image(ui, D, texture, uv0, uv1, {255, 255, 255, 255});
    }
    // 5.-6.
    if (app.config.capture_show_crop_handles) frame_overlay(ui, id, D, camera);
    // The gizmo is placed in the whole area, not in the picture's rectangle.
    ui_camera_gizmo(ui, camera, A);
    // 7.
    kui::pop_clip_rect(ui);
    // The handles and the gizmo are drawn after the picture's own interaction, so the last item is
    // set back to the picture for code that asks about it.
    ui->last_rect = A;
    ui->last_id = id;
    // Stays pushed on return so that the toolbars are clipped to the same area.
    // capture_preview_frame pops it after drawing them.
    kui::push_clip_rect(ui, A, true, F::Square);
    kui::layout_push_rect(ui, A);
    kui::pop_id(ui);
}

void floating_toolbars(kui::Context *ui) {
    kui::push_layout_inset(ui, Unit(kui::Size_Id::Content_Padding_X), Unit(kui::Size_Id::Content_Padding_Y));
    const Unit columns[] = {Unit(kui::Size_Id::Width), Unit(), Unit(200)};
    kui::layout_set_row(ui, columns, {}, true);
    // The cells come in column order: left toolbar, an unused stretch in the middle, and the
    // statistics on the right. The middle one has to be taken even though nothing uses it.
    const kui::Rect left = kui::layout_take_rect(ui, true);
    (void)kui::layout_take_rect(ui, true);
    const kui::Rect right = kui::layout_take_rect(ui, true);
    const i32 tool = ui->style.size(kui::Size_Id::Tool_Button_Size);
    // The window is moved before it begins, so it follows the panel when that is resized. The
    // lookup can find nothing, in which case the position is not set here.
    if (kui::Window *w = kui::get_window_by_id(ui, kui::get_id(ui, "##floating-left"), 0)) w->rect = {left.x, left.y, tool, tool};
    if (kui::begin_window(ui, "##floating-left", {}, toolbar_flags)) {
        kui::push_size(ui, kui::Size_Id::Spacing_Y, Unit(0));
        const Unit sq[] = {Unit(kui::Size_Id::Tool_Button_Size)};
        kui::layout_set_row(ui, sq, sq, true);
        // A reference into the configuration, so a click changes the setting directly. The flip
        // waits until after the colour pop, which must see the same value as the push.
        bool &on = app.config.capture_show_crop_handles;
        if (on) kui::push_color(ui, kui::Color_Id::Widget, ui->style.color(kui::Color_Id::Accent));
        const u32 r = kui::button(ui, "camera_crop", "camera_crop", F::Square | F::Hand_Cursor);
        if (on) kui::pop_color(ui);
        if (r & I::Clicked) on = !on;
        kui::pop_size(ui);
        kui::end_window(ui);
    }
    if (app.config.show_viewport_stats) {
        const i32 row = ui->style.size(kui::Size_Id::Menu_Item_Height);
        // Tall enough for nine rows of menu-item height.
        if (kui::Window *w = kui::get_window_by_id(ui, kui::get_id(ui, "##floating-right"), 0)) w->rect = {right.x, right.y, right.w, 9 * row};
        kui::push_color(ui, kui::Color_Id::Widget, ui->style.color(kui::Color_Id::Viewport_Widget));
        if (kui::begin_window(ui, "##floating-right", {}, toolbar_flags)) {
            kui::push_size(ui, kui::Size_Id::Spacing_Y, Unit(0));
            (void)ui_viewport_stats(ui);
            kui::pop_size(ui);
            kui::end_window(ui);
        }
        kui::pop_color(ui);
    }
    kui::pop_layout(ui);
}

// One row of the settings panel: the label with its leader, the value's widget.
void parameter_row(kui::Context *ui, n::Node_Render *node, std::string_view name) {
    graph::Node *g = &node->node;
    // An unknown name returns before any cell is taken. A row fills two cells, so leaving halfway
    // would shift the rows that follow.
    const auto found = g->info->parameter_name_map.find(name);
    if (found == g->info->parameter_name_map.end()) return;
    const i64 index = found->second;
    const graph::Parameter_Info *info = graph::get_parameter_info(g, index);
    kui::push_color(ui, kui::Color_Id::Text, ui->style.color(kui::Color_Id::Text_Dim));
    kui::label_with_leader(ui, parameter_editor::get_parameter_label(g, index));
    kui::pop_color(ui);
    // The offset counts bytes from the start of the graph node, and the widgets below edit the
    // value in place through this pointer.
    void *field = reinterpret_cast<u8 *>(g) + info->offset;
    // The widgets use the same labels in every row, so the field's address is what keeps their ids
    // apart.
    kui::push_id_ptr(ui, field);
    // The default value's type decides the widget. Types without one still fill the second cell,
    // with question marks, to keep the two columns aligned.
    const graph::Type_Id type = info->default_.type;
    if (type == graph::type_id<bool>()) {
        (void)kui::checkbox(ui, "Enabled", static_cast<bool *>(field));
    } else if (!graph::get_parameter_enum_names(g, index).empty()) {
        // Enumerations go through a 64-bit copy, and the field is written only when the dropdown
        // reports a change.
        i64 v = 0;
        (void)graph::get_parameter_enum_value(g, index, &v);
        const std::vector<std::string> strings = graph::get_parameter_enum_strings(g, index);
        // The views point into the strings above, which therefore have to live until the dropdown
        // has run.
        const std::vector<std::string_view> views(strings.begin(), strings.end());
        if (kui::dropdown(ui, "#value", &v, views) & I::Changed) (void)graph::set_parameter_enum_value(g, index, v);
    } else if (type == graph::type_id<f64>()) {
        graph::Bounds b{};
        (void)graph::get_parameter_bounds(g, index, &b);
        using K = graph::Parameter_Bounds_Kind;
        // Bounds that are not hard still set the slider's range but do not limit the value. Soft
        // bounds free both ends, a hard maximum frees the lower end, a hard minimum the upper, and
        // other kinds clamp both.
        const u64 clamp = info->bounds_kind == K::Soft       ? F::No_Clamp_Max | F::No_Clamp_Min
                          : info->bounds_kind == K::Hard_Max ? F::No_Clamp_Min
                          : info->bounds_kind == K::Hard_Min ? F::No_Clamp_Max
                                                             : 0;
        (void)kui::number_slider(ui, "#number", static_cast<f64 *>(field), b[0], b[1], info->exponent == 0 ? 1 : info->exponent,
                                 kui_string_conversion::runtime_format_converter("%f", info->unit), clamp);
    } else {
        (void)kui::draw_text_in_rect(ui, kui::layout_take_rect(ui, true), "???", ui->style.color(kui::Color_Id::Text), kui::Font_Id::Font, 0);
    }
    kui::pop_id(ui);
}

void settings_panel(kui::Context *ui, n::Node_Render *node, kui::Rect cell) {
    kui::layout_push_rect(ui, cell);
    kui::push_size(ui, kui::Size_Id::Content_Padding_X, Unit(10));
    kui::push_size(ui, kui::Size_Id::Content_Padding_Y, Unit(10));
    kui::begin_panel(ui, "#render_settings", 0);
    // The padding is meant for the panel itself, so both sizes are popped as soon as it has begun
    // and the widgets inside keep their own.
    kui::pop_size(ui);
    kui::pop_size(ui);
    kui::draw_rect(ui, cell, ui->style.color(kui::Color_Id::Background3));
    kui::push_font(ui, kui::Font_Id::Font, ui->style.font(kui::Font_Id::Font_Small));
    // Two columns, label and value, matching the two cells that parameter_row takes.
    const Unit cols[] = {Unit(), Unit(90)}, rows[] = {Unit(20)};
    kui::layout_set_row(ui, cols, rows, true);
    // The order here is the order on screen. Each name must match a key in the node's parameter
    // map, because parameter_row skips a name it cannot find.
    static constexpr std::string_view common[] = {
        "render.common.blend_mode",          "render.common.emissive_alpha_mode",       "render.common.invert_render_alpha",
        "render.common.shapes_rendering",    "render.common.shapes_masking",            "render.common.invert_shapes_alpha",
        "render.common.volume_occludes_particles", "render.common.particles_occlude_volume", "render.common.render_volume",
        "render.common.render_particles"};
    for (std::string_view name : common) {
        // This row is shown only for straight alpha blending.
        if (name == "render.common.emissive_alpha_mode" && node->render.common.blend_mode != fs::Blend_Mode::Straight_Alpha) continue;
        parameter_row(ui, node, name);
    }
    // The remaining rows depend on the previewed type, so the panel's content changes with it.
    for (std::string_view name : n::node_render_render_parameter_names(&node->node, node->preview_capture_type, false))
        parameter_row(ui, node, name);
    kui::pop_font(ui);
    kui::end_panel(ui);
}

}  // namespace

namespace {
// Declared ahead because the wrapper below comes before the definition. Unnamed namespaces in one
// source file are the same namespace, so both refer to one function.
void capture_preview_frame(kui::Context *ui, kui::Rect menu_bar_rect);
}

// Wraps the frame in a profiler block. The work sits in a separate function so that its early
// return on graph errors still reaches the closing event.
void ui_capture_preview(kui::Context *ui, kui::Rect menu_bar_rect) {
    kprofiler::Event *zone = nullptr;
    // True only if the opening event was really recorded. The closing event depends on this result
    // and not on the flag, so switching recording during the frame does not leave a block open.
    const bool recording = (kprofiler::flags() & kprofiler::flag_recording) &&
                           kprofiler::record_event(kprofiler::Event_Kind::Begin_Block, "UI: Preview",
                                                   core::Source_Location::current(), &zone);
    capture_preview_frame(ui, menu_bar_rect);
    if (recording) {
        kprofiler::Event *end = nullptr;
        (void)kprofiler::record_event(kprofiler::Event_Kind::End_Block, "UI: Preview", core::Source_Location::current(), &end);
    }
}

namespace {

void capture_preview_frame(kui::Context *ui, kui::Rect menu_bar_rect) {
    Project *project = app.project;
    // 1. The settings panel's part on the right.
    kui::Rect settings{};
    if (app.config.show_viewport_render_settings) {
        // A fully transparent divider hides the splitter's line.
        kui::push_color(ui, kui::Color_Id::Divider, kui::Color{0, 0, 0, 0});
        kui::splitter(ui, "#render_settings_split", 300, true, nullptr, false);
        kui::pop_color(ui);
        const kui::Rect left = kui::layout_take_rect(ui, true);
        settings = kui::layout_take_rect(ui, true);
        // Hands the left part back to the layout, so the code below takes its area the same way
        // with or without the panel.
        kui::layout_push_rect(ui, left);
    }
    // 2. The graph's errors.
    if (ui_graph_errors(ui)) return;
    // 3.-4. The node, its camera and scene, or what is missing.
    n::Node_Render *node = capture_preview_node(project);
    n::Node_Camera *camera = node ? n::find_connected_node<n::Node_Camera>(&node->node, n::Direction::Inputs) : nullptr;
    n::Node_Scene *scene = node ? n::find_connected_node<n::Node_Scene>(&node->node, n::Direction::Inputs) : nullptr;
    // A Scene on the outputs is accepted when none is found on the inputs, while the camera has to
    // be on the input side.
    if (node && !scene) scene = n::find_connected_node<n::Node_Scene>(&node->node, n::Direction::Outputs);
    // From here on, empty hints mean that node, camera and scene are present. The unchecked uses
    // further down rest on this.
    const std::vector<std::string_view> hints = capture_preview_hints(node != nullptr, camera != nullptr, scene != nullptr);
    const kui::Rect cell = kui::layout_take_rect(ui, true);
    const i32 none[2] = {0, 0};
    kui::push_layout(ui, cell, none);
    const Unit whole[] = {Unit()};
    kui::layout_set_row(ui, whole, whole, true);
    if (!hints.empty()) hint_box(ui, hints);
    // 3. The menu bar.
    menu_bar(ui, menu_bar_rect, project, node, camera);
    if (hints.empty()) {
        // 4. The picture, its overlays and the toolbars.
        picture(ui, project, camera);
        floating_toolbars(ui);
        // Matches the clip rectangle that picture leaves pushed.
        kui::pop_clip_rect(ui);
        // 5. The commands and the settings.
        if (kui::take_command(ui, "render-preview-default-zoom")) camera->display_scale_multiplier = 100;
        if (app.config.show_viewport_render_settings) settings_panel(ui, node, settings);
        // Commands are taken only while a picture is shown. They come after the drawing, so the
        // new type appears from the next frame.
        if (kui::take_command(ui, "previous-capture-type")) node->preview_capture_type = step_capture_type(node->preview_capture_type, -1);
        if (kui::take_command(ui, "next-capture-type")) node->preview_capture_type = step_capture_type(node->preview_capture_type, 1);
    }
    kui::pop_layout(ui);
}

}  // namespace

}  // namespace main
