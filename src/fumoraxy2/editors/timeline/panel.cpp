// The timeline panel: its frame (tool bars, scroll bar, ruler, loop band), the parameter tree
// with its lanes, the lane area's interaction (zoom, pan, key drags, rubber band), and the time
// markers with the scrubber drawn over the rows.
#include "fumoraxy2/editors/timeline/timeline_editor.h"

#include "fumoraxy2/editors/graph/graph_editor.h"
#include "kui/reorderable/kui_reorderable.h"

#include "core/format.h"
#include "kui/text_edit.h"

#include <algorithm>
#include <cmath>

namespace timeline_editor {

namespace F = kui::Widget_Flags;
namespace I = kui::Interaction;
using kui::Color_Id;
using kui::Rect;
using kui::Size_Id;
using kui::Unit;

namespace {



// An icon button that performs a command, with the command's tooltip (its label, unless
// `tooltip_text` says what the button does now).
void command_button(kui::Context *ctx, std::string_view label, std::string_view icon, std::string_view command,
                    std::string_view tooltip_command, u64 flags = 0, std::string_view tooltip_text = {}) {
    // The click goes out as a named command, so this button changes no state itself. The Disabled
    // flag is tested again here, so a disabled button performs nothing whatever result it returns,
    // while its tooltip still shows on hover.
    const u32 r = kui::button(ctx, label, icon, flags);
    if ((r & I::Clicked) && !(flags & F::Disabled)) kui::perform_shortcut(ctx, command);
    if (r & I::Hovered) kui::command_tooltip(ctx, tooltip_command, tooltip_text);
}

// Unlike command_button, a click here writes straight to `value`; `command` only supplies the
// tooltip. `value` must not be null, so tool_bar tests each optional host pointer before it calls
// this.
void toggle_with_tooltip(kui::Context *ctx, std::string_view label, bool *value, std::string_view off,
                         std::string_view on, std::string_view command) {
    const u32 r = kui::toggle_icon_button(ctx, label, value, off, on);
    if (r & I::Hovered) kui::command_tooltip(ctx, command);
}

// A host without the setting counts as using seconds.
bool frame_units(const Timeline_Host &host) { return host.use_frame_units && *host.use_frame_units; }

// The play time in the unit not in use, with its unit; a release toggles the unit.
void alternate_time_unit(kui::Context *ctx, Timeline_State *state) {
    Timeline_Host &host = *state->host;
    const Rect cell = kui::layout_take_rect(ctx);
    const u64 id = kui::get_id(ctx, "#alt_time_unit");
    const u32 r = kui::update_interaction(ctx, id, cell, 0);
    // The active id counts too, so the text stays bright while the button is held and the mouse
    // has moved off the cell.
    const bool lit = ctx->hover_id == id || ctx->active_id == id;
    const f64 now = host.time ? *host.time : 0;
    // The conversion runs opposite to the setting: with frame units on the cell shows seconds,
    // otherwise frames. A host without seconds_to_frame shows 0 f.
    std::string text;
    std::string_view unit;
    if (frame_units(host)) {
        text = alternate_seconds_text(now), unit = "s";
    } else {
        text = core::format("%.0f", host.seconds_to_frame ? host.seconds_to_frame(now, host.user_data) : 0.0), unit = "f";
    }
    kui::draw_rect_rounded_outline(ctx, cell, ctx->style.color(Color_Id::Widget), ctx->style.size(Size_Id::Corner_Radius),
                                   kui_renderer::all_corners);
    const i32 tw = kui::measure_text(text, ctx->style.fonts[usize(kui::Font_Id::Font_Small)]);
    const i32 uw = kui::measure_text(unit, ctx->style.fonts[usize(kui::Font_Id::Font_Small)]);
    const i32 space = kui::scaled(ctx, 3);
    // Number, gap and unit are centred as one group. In a cell 100 wide with a number of 30, a
    // unit of 8 and a gap of 3, the remaining 59 halves to 29, so the number starts 29 pixels in.
    const i32 x = cell.x + (cell.w - tw - uw - space) / 2;
    // Both text rects below are exactly as wide as their measured text, so the horizontal padding
    // is set to zero while they are drawn.
    kui::push_size(ctx, Size_Id::Padding_X, Unit(0));
    kui::draw_text_in_rect(ctx, {x, cell.y, tw, cell.h}, text, ctx->style.color(lit ? Color_Id::Text : Color_Id::Text_Dim),
                           kui::Font_Id::Font_Small, F::No_Truncate);
    kui::draw_text_in_rect(ctx, {x + tw + space, cell.y, uw, cell.h}, unit,
                           ctx->style.color(lit ? Color_Id::Text_Dim : Color_Id::Dimmer), kui::Font_Id::Font_Small, F::No_Truncate);
    kui::pop_size(ctx);
    // The setting is not flipped here; the command does it, as it does from the menu in unit_menu.
    // The right-click below only opens the popup, which unit_menu draws later in the same id
    // scope.
    if (r & I::Left_Click) kui::perform_shortcut(ctx, "toggle-timeline-frame-units");
    if (r & I::Right_Click) kui::open_popup(ctx, "#numberbox_context");
    if (r & I::Hovered) kui::command_tooltip(ctx, "toggle-timeline-frame-units", "Toggle Between Seconds / Frames");
}

// Draws the popup that both the alternate unit cell and the play time field open. It has to be
// called in the same id scope as those two, because the popup is found by its name.
void unit_menu(kui::Context *ctx, const Timeline_Host &host) {
    if (!kui::begin_popup(ctx, "#numberbox_context", Unit(Size_Id::Width))) return;
    (void)kui::command_menu_item(ctx, "toggle-timeline-frame-units", frame_units(host) ? "Use Seconds" : "Use Frames");
    kui::end_popup(ctx);
}

// Lays out two rows of controls. Each cell is taken from the layout even when the host lacks the
// feature behind it, so an absent control leaves a gap and the ones after it keep their columns.
void tool_bar(kui::Context *ctx, Timeline_State *state, Rect block) {
    Timeline_Host &host = *state->host;
    kui::push_layout(ctx, block, ZERO_SCROLL);
    const Unit heights[] = {Unit(Size_Id::Height)};
    const Unit row1[] = {Unit(151), Unit(25), Unit(0), Unit(48), Unit(64)};
    kui::layout_set_row(ctx, row1, heights, true);
    // The first cell is shared by the six playback buttons. The pop_clip_rect after the sixth
    // closes the split, and the following takes then go on with the second cell of the row.
    kui::layout_split_columns(ctx, 6);
    // The comparison is exact: Shift alone gives the hard reset, while Ctrl+Shift gives the plain
    // one.
    const bool shift_only = ctx->io.modifiers == kui::modifier_set({kui::Modifier_Key::Shift});
    command_button(ctx, "##reset", "reset_timeline", shift_only ? "hard-reset" : "reset", "reset");
    command_button(ctx, "##step-back", "move_back", "step-back-once", "step-back-once");
    command_button(ctx, "##prev-key", "timeline_prev_key", "go-to-previous-key", "go-to-previous-key");
    const bool playing = host.playing && *host.playing;
    // One command toggles; the tooltip names what a click does now, as the icon shows it.
    command_button(ctx, "##play/pause", playing ? "pause_timeline" : "play_timeline", "pause", "pause",
                   host.playback_disabled ? F::Disabled : 0, playing ? "Pause" : "Play");
    command_button(ctx, "##next-key", "timeline_next_key", "go-to-next-key", "go-to-next-key");
    command_button(ctx, "##step", "move_forward", "step-once", "step-once");
    kui::pop_clip_rect(ctx);
    // A host control takes the place of the loop toggle. The cell is taken and pushed back so that
    // the callback's first take gets it; a callback that took nothing would leave the cell to the
    // next widget in the row.
    if (host.time_control) {
        kui::layout_push_rect(ctx, kui::layout_take_rect(ctx));
        host.time_control(ctx, host.user_data);
    } else if (host.loop) {
        (void)kui::toggle_icon_button(ctx, "##toggle_loop", host.loop, "loop_timeline", "loop_timeline_active");
    } else {
        (void)kui::layout_take_rect(ctx);
    }
    (void)kui::layout_take_rect(ctx);
    alternate_time_unit(ctx, state);
    if (host.time) {
        kui::time_field(ctx, time_units(host), "#play_position", host.time, true);
        // last_id still names the time field just drawn, so no widget may come between the two.
        // The right press opens the menu only while that field is the active one.
        if (ctx->active_id == ctx->last_id && ctx->io.mouse_pressed.has(kui::Mouse_Button::Right))
            kui::open_popup(ctx, "#numberbox_context");
    } else {
        (void)kui::layout_take_rect(ctx);
    }
    // Drawn after both widgets that can open it, so an opening from either is seen in the same
    // frame.
    unit_menu(ctx, host);

    const Unit row2[] = {Unit(160), Unit(0), Unit(130)};
    kui::layout_set_row(ctx, row2, heights, true);
    (void)kui::textbox(ctx, &state->search, "Search");
    // Focus moves to the search box through last_id, which makes this line depend on following the
    // textbox directly.
    if (kui::take_command(ctx, "search-timeline")) ctx->active_id = ctx->last_id;
    (void)kui::layout_take_rect(ctx);
    kui::layout_split_columns(ctx, 5);
    // This toggle and the ones below are five equal parts of the row's last cell; the
    // pop_clip_rect after the follow toggle ends the split.
    toggle_with_tooltip(ctx, "##toggle_curve_editor", &state->curve_editor, "curve_mode_off", "curve_mode_on",
                        "toggle-curve-editor");
    if (host.autokey)
        toggle_with_tooltip(ctx, "##toggle_autokey", host.autokey, "autokey_off", "autokey_on", "toggle-timeline-autokey");
    else
        (void)kui::layout_take_rect(ctx);
    if (host.recording) {
        // The toggle works on a copy, and a difference sends the command instead of writing the
        // host's flag. The button therefore shows the host's value again next frame, whether or
        // not the command changed it.
        bool copy = *host.recording;
        toggle_with_tooltip(ctx, "##toggle_recording", &copy, "input_record_off", "input_record_on",
                            "toggle-timeline-recording");
        if (copy != *host.recording) kui::perform_shortcut(ctx, "toggle-timeline-recording");
    } else {
        (void)kui::layout_take_rect(ctx);
    }
    if (host.sync_to_sim)
        toggle_with_tooltip(ctx, "##toggle_timeline_desync", host.sync_to_sim, "sync_sim", "sync_sim_active",
                            "toggle-timeline-sync");
    else
        (void)kui::layout_take_rect(ctx);
    if (host.follow_playhead)
        toggle_with_tooltip(ctx, "##toggle_follow", host.follow_playhead, "follow_playhead", "follow_playhead_active",
                            "toggle-follow-playhead");
    else
        (void)kui::layout_take_rect(ctx);
    kui::pop_clip_rect(ctx);
    kui::pop_layout(ctx);
}

// The horizontal scroll bar over the lane area; its content reaches the latest key.
void scroll_bar(kui::Context *ctx, Timeline_State *state, Rect bar) {
    // scroll_x has a lower limit of minus this padding, set in lane_area_interaction. Adding the
    // padding gives `s`, which is zero at the leftmost position, and the last line takes it off
    // again.
    const f64 padding = ctx->style.size(Size_Id::Padding_X);
    const f64 m = latest_key_position(state->host->graph);
    f64 s = state->scroll_x + padding;
    const f64 content = std::floor(padding + m * state->pixels_per_second * ctx->style.scale);
    // The total grows with the view once that lies past the last key, so the thumb stays inside
    // the bar. With a bar of 500 and content of 1000, s = 250 gives a thumb at 125, 250 wide. At s
    // = 1500 the total becomes 2000 and the thumb sits at 375, 125 wide, touching the right end.
    // The floor of 1 keeps the divisions below from dividing by zero.
    const f64 total = std::max({content, s + bar.w, 1.0});
    const u64 id = kui::get_id(ctx, "#scroller");
    (void)kui::update_interaction(ctx, id, bar, 0);
    if (ctx->active_id == id) {
        // The drag is counted in content pixels, not in bar fractions: with a total twice the
        // bar's width, 10 pixels of mouse travel move the thumb by 5. Only the left side is
        // limited, since the total follows `s` to the right.
        s = std::max(0.0, s + ctx->io.mouse_delta[0]);
        kui::pin_dragged_cursor(ctx);
    }
    kui::draw_rect(ctx, bar, ctx->style.color(Color_Id::Widget));
    const i32 tx = bar.x + to_pixel(s / total * bar.w), tw = std::max(1, to_pixel(f64(bar.w) / total * bar.w));
    kui::draw_rect(ctx, {tx, bar.y, tw, bar.h}, ctx->style.color(Color_Id::Widget_Highlight));
    kui::draw_widget_feedback(ctx, id, bar, 0);
    state->scroll_x = s - padding;
}

// The loop region's band along the ruler's lower edge: its edges and body are dragged, a
// right-click edits the two times in a window.
void loop_band(kui::Context *ctx, Timeline_State *state, Rect ruler) {
    Timeline_Host &host = *state->host;
    if (!host.loop_region) return;
    f64 *region = host.loop_region;
    const f64 pps = state->pixels_per_second * ctx->style.scale;
    kui::push_clip_rect(ctx, ruler, true, 0);
    const bool looping = host.loop && *host.loop;
    kui::Color accent = ctx->style.color(looping ? Color_Id::Accent : Color_Id::Node_Simulation);
    const i32 h = kui::scaled(ctx, 9) + ctx->style.size(Size_Id::Divider);
    // Seconds become pixels by scaling first and then taking off the scroll offset. With the ruler
    // at 200, 100 pixels per second and a scroll of 50, a region from 1 to 3 gives x0 = 250 and x1
    // = 451; the extra pixel makes the band include its end.
    const i32 x0 = ruler.x + to_pixel(region[0] * pps - state->scroll_x), x1 = ruler.x + to_pixel(region[1] * pps - state->scroll_x) + 1;
    const Rect band{x0, ruler.y + ruler.h - h, std::max(1, x1 - x0), h};
    const u64 id = kui::get_id(ctx, "#timeruler-loop-region");
    // The inverse of the mapping above, giving the time under the mouse. The grab distance passed
    // below is converted the same way, so it keeps its size on screen at any zoom: 8 pixels are
    // 0.08 s at 100 pixels per second.
    const f64 tm = (ctx->io.mouse_pos[0] - ruler.x + state->scroll_x) / pps;
    const Loop_Region_Drag hovered = loop_hover_part(tm, region[0], region[1], kui::scaled(ctx, 8) / pps);
    // An edge can be grabbed from slightly outside the band, so the hit rect is stretched until it
    // contains the mouse. For a band at 250, 201 wide, and the mouse at 245, it starts at 244 and
    // is 208 wide. A grab of the whole body uses the plain band.
    const Rect hit = hovered == Loop_Region_Drag::None ? band : Rect{std::min(band.x, ctx->io.mouse_pos[0] - 1), band.y,
                                                                     band.w + 2 + std::abs(ctx->io.mouse_pos[0] - band.x), band.h};
    const u32 r = kui::update_interaction(ctx, id, hovered == Loop_Region_Drag::Whole ? band : hit, 0);
    // The drag mode is kept under the band's own id between frames, and the value the drag started
    // from under the next id.
    Loop_Region_Drag mode = Loop_Region_Drag(kui::get_state(ctx, id, kui::Basic::of_int(0)).i);
    const u64 origin_id = id + 1;
    if ((r & I::Activated) && ctx->io.mouse_pressed.has(kui::Mouse_Button::Left)) {
        mode = hovered;
        // The end edge remembers the region's end; the other modes remember its start. The drag
        // below adds the whole distance since the press to this value instead of summing frame
        // deltas, so rounding does not build up.
        kui::set_state(ctx, origin_id, kui::Basic::of_float(mode == Loop_Region_Drag::End ? region[1] : region[0]));
    }
    if (ctx->active_id == id) {
        const f64 origin = kui::get_state(ctx, origin_id, kui::Basic::of_float(0)).f;
        drag_loop_region(mode, origin, (ctx->io.mouse_pos[0] - ctx->io.mouse_pressed_pos[0]) / pps, region);
    } else {
        mode = Loop_Region_Drag::None;
    }
    // The mode is passed by pointer and may be changed here, which is why it is stored only after
    // this call. Without an active drag it has already been reset to None.
    settle_loop_region(region, &mode);
    kui::set_state(ctx, id, kui::Basic::of_int(i64(mode)));
    // An edge shows the resize cursor, the body does not. The id test keeps the cursor unchanged
    // when another widget holds the mouse.
    if (hovered == Loop_Region_Drag::Start || hovered == Loop_Region_Drag::End || mode == Loop_Region_Drag::Start ||
        mode == Loop_Region_Drag::End)
        if (ctx->hover_id == id || ctx->active_id == id) ctx->io.mouse_cursor = kui::Mouse_Cursor::Horizontal_Resize;
    kui::draw_rect(ctx, band, alpha_times(accent, 0.2));
    const i32 handle = kui::scaled(ctx, 3);
    // The same full outline is drawn twice, each time clipped to a narrow strip at one end. Only
    // the two end brackets become visible, without lines along the middle of the band.
    kui::push_clip_rect(ctx, {band.x, band.y, handle, band.h}, true, 0);
    kui::draw_rect_rounded_outline(ctx, band, accent, handle, kui_renderer::all_corners);
    kui::pop_clip_rect(ctx);
    kui::push_clip_rect(ctx, {band.x + band.w - handle, band.y, handle, band.h}, true, 0);
    kui::draw_rect_rounded_outline(ctx, band, accent, handle, kui_renderer::all_corners);
    kui::pop_clip_rect(ctx);
    // This closes the clip to the ruler opened before the band was drawn, so the popup and the
    // window below are not cut off at the ruler's edge.
    kui::pop_clip_rect(ctx);
    if (r & I::Right_Click) kui::open_popup(ctx, "#loop_region_context_menu");
    if (kui::begin_popup(ctx, "#loop_region_context_menu", Unit(Size_Id::Width))) {
        if (kui::menu_item(ctx, "Edit Loop Region") & I::Clicked) {
            // Lookup with no flags creates the window if needed, and it opens at the mouse. The
            // lookup further down passes No_Create, so no window comes into being until this menu
            // item has been used once.
            kui::Window *w = kui::get_window_by_id(ctx, kui::get_id(ctx, "Edit Loop Region"), 0);
            w->open = true;
            w->rect = {ctx->io.mouse_pos[0], ctx->io.mouse_pos[1], kui::scaled(ctx, 260), kui::scaled(ctx, 90)};
        }
        kui::end_popup(ctx);
    }
    kui::Window *edit = kui::get_window_by_id(ctx, kui::get_id(ctx, "Edit Loop Region"), F::No_Create);
    if (edit && edit->open && kui::begin_window(ctx, "Edit Loop Region", edit->rect, 0)) {
        kui::labelled_time_field(ctx, time_units(host), "Left", &region[0]);
        kui::labelled_time_field(ctx, time_units(host), "Right", &region[1]);
        // Typing a left time beyond the right one exchanges the two, so the region stays ordered:
        // entering 5 as Left in a region from 1 to 3 gives 3 to 5.
        if (region[1] < region[0]) std::swap(region[0], region[1]);
        kui::end_window(ctx);
    }
}

// Node and parameter menus' shared steps.
void select_node_keys(Timeline_State *state, graph::Node *node) {
    // The old selection is dropped first, so the node's keys replace it instead of joining it.
    state->key_selection.selected.clear();
    for (auto &[index, automation] : node->parameter_automation) select_automation_keys(state, node, index, -1);
}

// Identities are computed from the keys themselves, so this has to run while the automation still
// owns them. Keys that were not selected are simply not found.
void unselect_keys_of(Timeline_State *state, const graph::Automation &automation) {
    for (const graph::Lane &lane : automation.lanes)
        for (const auto &key : lane.keys) state->key_selection.selected.erase(key_identity(key.get()));
}

// Besides becoming active, the node is raised to the top. The counter grows only if the node is
// not there yet: with the top at 7, a node at 4 gets 8, and calling this again changes nothing.
void make_active_node(graph::Context *graph, graph::Node *node) {
    graph->active_node_id = node->id;
    if (node->z_index != graph->top_z_index) node->z_index = ++graph->top_z_index;
}

// Sets the visibility of all of a parameter's component lanes, at most four. With `solo` the other
// lanes of the graph are hidden first; that order matters, since hiding afterwards would undo the
// change. The parameter must already have automation, because `at` does not create it.
void show_lane_set(graph::Context *graph, graph::Node *node, i64 param_idx, bool value, bool solo) {
    if (solo) hide_all_lanes(graph);
    const i64 count = graph::get_parameter_component_count(node, param_idx);
    auto &lanes = node->parameter_automation.at(param_idx).lanes;
    for (i64 c = 0; c < count && c < 4; c++) lanes[c].visible = value;
}

// The same name is used to open the popup and is passed to the host's bounds editor that draws it,
// so both must use this constant.
constexpr std::string_view BOUNDS_WINDOW = "Set Parameter Bounds";

// One parameter's rows: a section of component lanes, or a single lane.
void parameter_rows(kui::Context *ctx, Timeline_State *state, graph::Node *node, i64 param_idx,
                    const std::vector<std::array<i64, 2>> &ranges, bool *remove) {
    Timeline_Host &host = *state->host;
    graph::Automation &automation = node->parameter_automation.at(param_idx);
    // Widget and popup names such as "##visible" and "parameter_menu" repeat for each parameter;
    // the index in the id scope keeps them apart. The pop at the end of the function pairs with
    // it.
    kui::push_id_raw(ctx, kui::get_id_int(ctx, param_idx));
    const Rect row = kui::layout_take_rect(ctx);
    // The row was taken only to learn its position. It is pushed back so that the section, the
    // lane or the error text below takes the same row.
    kui::layout_push_rect(ctx, row);
    const Rect clip = ctx->clip_stack.empty() ? row : ctx->clip_stack.back();
    // The background runs across the whole clip width, not just the indented row. In the curve
    // view it stops at the tree column, because the curves occupy the area beside it.
    kui::draw_rect(ctx, {clip.x, row.y, state->curve_editor ? kui::scaled(ctx, TREE_WIDTH) : clip.w, row.h},
                   ctx->style.color(Color_Id::Background2));
    const bool hovered = mouse_over(ctx, {clip.x, row.y, clip.w, row.h});
    const std::string label = parameter_label(node, param_idx);
    const i64 components = graph::get_parameter_component_count(node, param_idx);
    const graph::Storage_Kind kind = graph::get_parameter_storage_kind(node, param_idx);
    // Vector kinds get a section with a lane per component; scalar, boolean and enum kinds get one
    // lane directly on the row. Other kinds show a message, but still get the disable toggle and
    // the menu below.
    const bool section = kind == graph::Storage_Kind::F64_2 || kind == graph::Storage_Kind::F64_3 ||
                         kind == graph::Storage_Kind::F64_4;
    const bool single = kind == graph::Storage_Kind::F64 || kind == graph::Storage_Kind::Bool ||
                        kind == graph::Storage_Kind::Enum;
    // The two toggles sit at the row's right end of the tree column.
    const i32 cell = kui::scaled(ctx, 20);
    const i32 tree_right = clip.x + kui::scaled(ctx, TREE_WIDTH);
    // Every rect pushed here is taken again, drawn or not: one left behind would become the
    // next parameter's row.
    auto toggles = [&] {
        if (section) {
            kui::layout_push_rect(ctx, {tree_right - cell, row.y, cell, row.h});
            bool all = are_all_lanes_visible(node, param_idx);
            // A toggle that is off appears only while the row is hovered, which keeps idle rows
            // plain. One that is on stays visible as a sign of its state.
            if (all || hovered) {
                // `all` is a value computed from the lanes, so flipping it changes nothing by
                // itself. The comparison detects the click and show_lane_set carries it to the
                // lanes; Shift leaves only this parameter's lanes visible.
                const bool before = all;
                (void)kui::toggle_icon_button(ctx, "##visible", &all, "timeline_hidden", "timeline_visible");
                if (all != before)
                    show_lane_set(host.graph, node, param_idx, all, ctx->io.modifiers.has(kui::Modifier_Key::Shift));
            } else {
                (void)kui::layout_take_rect(ctx);
            }
        }
        kui::layout_push_rect(ctx, {tree_right - 2 * cell, row.y, cell, row.h});
        if (automation.disabled || hovered)
            (void)kui::toggle_icon_button(ctx, "##disabled", &automation.disabled, "timeline_enabled", "timeline_disabled");
        else
            (void)kui::layout_take_rect(ctx);
    };
    if (section) {
        // An open section leaves an id and a layout pushed, which are popped at the end of this
        // branch only. A closed one must not reach those pops.
        if (kui::begin_collapsing_section(ctx, label, {}, true, ranges, {row.x, row.y, kui::scaled(ctx, TREE_WIDTH), row.h},
                                          "parameter_menu")) {
            const std::vector<std::string> labels = component_labels(node, param_idx);
            for (i64 j = 0; j < components; j++) {
                // Taken to paint the background first, then pushed back so that the lane draws on
                // the same row above it.
                Rect lr = kui::layout_take_rect(ctx);
                kui::draw_rect(ctx, {clip.x, lr.y, state->curve_editor ? kui::scaled(ctx, TREE_WIDTH) : clip.w, lr.h},
                               ctx->style.color(Color_Id::Background3));
                kui::layout_push_rect(ctx, lr);
                lane(ctx, state, node, param_idx, j, labels, {});
            }
            kui::pop_id(ctx);
            kui::pop_layout(ctx);
        }
    } else if (single) {
        lane(ctx, state, node, param_idx, 0, {}, ranges);
        // The menu belongs to the tree column; a right-click on a key opens the key's own.
        if (ctx->io.mouse_released.has(kui::Mouse_Button::Right) && mouse_over(ctx, {clip.x, row.y, tree_right - clip.x, row.h}))
            kui::open_popup(ctx, "parameter_menu");
    } else {
        kui::draw_text_in_rect(ctx, kui::layout_take_rect(ctx),
                               core::format("Unsupported type '%s'", graph::storage_kind_name(kind)),
                               ctx->style.color(Color_Id::Text), kui::Font_Id::Font, 0);
    }
    // The toggles come after the row's own content, so they are drawn over it, and after the
    // section's pops, so their ids belong to the parameter and not to the section.
    toggles();
    const graph::Parameter_Info *info = graph::get_parameter_info(node, param_idx);
    // Setting bounds is offered only when the host provides an editor and the parameter's bounds
    // are not of the Hard_Both kind.
    const bool bounded = info && info->bounds_kind != graph::Parameter_Bounds_Kind::Hard_Both && host.bounds_editor;
    bool open_bounds = false;
    if (kui::begin_popup(ctx, "parameter_menu", Unit(Size_Id::Width))) {
        if (kui::menu_item(ctx, "Select All Keys") & I::Clicked) {
            state->key_selection.selected.clear();
            select_automation_keys(state, node, param_idx, -1);
        }
        if (bounded && (kui::menu_item(ctx, "Set Bounds") & I::Clicked)) open_bounds = true;
        if (kui::menu_item(ctx, "Show Parameter") & I::Clicked) make_active_node(host.graph, node);
        // Removal is only reported to the caller. `automation` refers into the node's map, and the
        // caller is still walking its rows, so nothing may be erased here.
        if (kui::menu_item(ctx, "Remove From Timeline") & I::Clicked) *remove = true;
        kui::end_popup(ctx);
    }
    // The bounds window belongs to the row's id scope, not the menu's.
    if (open_bounds) kui::open_popup(ctx, BOUNDS_WINDOW);
    // Called for each row drawn, not only when the menu item was clicked, so the editor can go on
    // drawing its popup in the frames after it was opened.
    if (host.bounds_editor) host.bounds_editor(ctx, BOUNDS_WINDOW, node, param_idx);
    kui::pop_id(ctx);
}

// Every node with automation: its header, toggles, menu and parameter rows.
void parameter_tree(kui::Context *ctx, Timeline_State *state) {
    Timeline_Host &host = *state->host;
    for (usize n = 0; n < host.graph->nodes.size(); n++) {
        graph::Node *node = host.graph->nodes[n];
        // Every node is an item of the reorderable list, drawn or not, so a drop position counts
        // in the whole node array; the item is the node's first row across the tree column.
        const Rect first = kui::layout_take_rect(ctx);
        // Pushed back for the node's header. When the node is skipped below, the rect stays in the
        // layout and the next node takes it, so skipped nodes leave no gap.
        kui::layout_push_rect(ctx, first);
        const i32 item_right = (ctx->clip_stack.empty() ? first.x : ctx->clip_stack.back().x) + kui::scaled(ctx, TREE_WIDTH);
        // Registering the item in a destructor covers the two `continue` paths below as well as
        // the normal end of the loop body. A plain call at the end would miss the skipped nodes.
        struct Item_Guard {
            kui::Context *ctx;
            Rect row;
            ~Item_Guard() { (void)kui_reorderable::item(ctx, row); }
        } item_guard{ctx, {0, first.y, item_right, first.h}};
        if (node->disabled) continue;
        // Holds the parameters that pass the search, each with the matched ranges of its label,
        // which are handed on to the section or lane that draws the label.
        std::vector<std::pair<i64, std::vector<std::array<i64, 2>>>> params;
        for (auto &[index, automation] : node->parameter_automation) {
            kui::Search_Result match = kui::search_match(parameter_label(node, index), state->search);
            if (match.matched) params.emplace_back(index, std::move(match.ranges));
        }
        // Clip ranges and modulator outputs have rows of their own, not in the curve view.
        Clip_Range *range = nullptr;
        if (host.clip_ranges)
            if (auto it = host.clip_ranges->find(node); it != host.clip_ranges->end()) range = &it->second;
        const bool outputs = host.show_modulator_output && node->info && node->info->vtable.modulator_output;
        const bool special = !state->curve_editor && (range || outputs);
        // A node is left out when the search matches none of its parameters, unless it has a clip
        // range or modulator output to show. Those rows are not filtered by the search.
        if (params.empty() && !special) continue;
        // Rows follow the parameter index, whatever order the map is iterated in.
        std::sort(params.begin(), params.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        // The scope uses the node's own id, not its position in the array, so widget state such as
        // an open section stays with the node when it is dragged to another place.
        kui::push_id_raw(ctx, kui::get_id_int(ctx, i64(node->id)));
        const Rect header = kui::layout_take_rect(ctx);
        kui::layout_push_rect(ctx, header);
        const Rect clip = ctx->clip_stack.empty() ? header : ctx->clip_stack.back();
        const bool hovered = mouse_over(ctx, {clip.x, header.y, clip.w, header.h});
        // Parameters to remove are gathered while the rows are drawn and erased further down,
        // because the section loop and the header toggles still use the node's automation.
        std::vector<i64> removed;
        bool remove_node = false;
        const std::string title = node_label(node);
        // Everything drawn in Dynamic_Accent for this node (keys, range bars) takes its type's colour.
        kui::push_color(ctx, Color_Id::Dynamic_Accent, node_type_color(ctx, host.node_display, node));
        // A type whose icon the icon set lacks shows none rather than the missing-icon square.
        std::string icon = graph_editor::get_node_icon_name(host.node_display, node);
        if (kui::get_scaled_icon(ctx, icon).id.empty()) icon.clear();
        if (kui::begin_collapsing_section(ctx, title, icon, true, {}, {header.x, header.y, kui::scaled(ctx, TREE_WIDTH), header.h},
                                          "node_context_menu")) {
            if (special && range) clip_range_rows(ctx, state, node, range);
            if (special && outputs) output_rows(ctx, state, node);
            for (auto &[index, ranges] : params) {
                bool remove = false;
                parameter_rows(ctx, state, node, index, ranges, &remove);
                if (remove) removed.push_back(index);
            }
            kui::pop_id(ctx);
            kui::pop_layout(ctx);
        }
        // Header toggles: disable and show all of the node's parameters.
        const i32 cell = kui::scaled(ctx, 20);
        const i32 tree_right = clip.x + kui::scaled(ctx, TREE_WIDTH);
        // These cover all the node's parameters, including those hidden by the search, and so do
        // the toggles below. A node without any keeps both true, so its toggles are drawn without
        // hovering.
        bool all_disabled = true, all_visible = true;
        for (auto &[index, automation] : node->parameter_automation) {
            all_disabled = all_disabled && automation.disabled;
            all_visible = all_visible && are_all_lanes_visible(node, index);
        }
        if (all_visible || hovered) {
            // Pushed only when the toggle is really drawn and takes it; left untaken, it would
            // become the next row.
            kui::layout_push_rect(ctx, {tree_right - cell, header.y, cell, header.h});
            const bool before = all_visible;
            (void)kui::toggle_icon_button(ctx, "##node_visible", &all_visible, "timeline_hidden", "timeline_visible");
            if (before != all_visible) {
                // Hiding happens once, before the loop, and each call passes false for `solo`.
                // Passing true would hide the lanes of the parameters handled just before, leaving
                // only the last one visible.
                if (ctx->io.modifiers.has(kui::Modifier_Key::Shift)) hide_all_lanes(host.graph);
                for (auto &[index, automation] : node->parameter_automation) show_lane_set(host.graph, node, index, all_visible, false);
            }
        }
        if (all_disabled || hovered) {
            kui::layout_push_rect(ctx, {tree_right - 2 * cell, header.y, cell, header.h});
            const bool before = all_disabled;
            (void)kui::toggle_icon_button(ctx, "##node_disabled", &all_disabled, "timeline_enabled", "timeline_disabled");
            if (before != all_disabled)
                for (auto &[index, automation] : node->parameter_automation) automation.disabled = all_disabled;
        }
        if (kui::begin_popup(ctx, "node_context_menu", Unit(Size_Id::Width))) {
            if (kui::menu_item(ctx, "Show Node Details") & I::Clicked) make_active_node(host.graph, node);
            if (kui::menu_item(ctx, "Select All Keys") & I::Clicked) select_node_keys(state, node);
            // A node with a clip range is not offered removal here.
            if (!(host.clip_ranges && host.clip_ranges->count(node)) && (kui::menu_item(ctx, "Remove From Timeline") & I::Clicked))
                remove_node = true;
            kui::end_popup(ctx);
        }
        // Keys leave the selection before they are freed.
        for (i64 index : removed) {
            unselect_keys_of(state, node->parameter_automation.at(index));
            (void)graph::remove_parameter_automation(node, index);
        }
        if (remove_node) {
            for (auto &[index, automation] : node->parameter_automation) unselect_keys_of(state, automation);
            graph::remove_all_automation(node);
        }
        kui::pop_color(ctx);
        kui::pop_id(ctx);
    }
}

}  // namespace

// Without a style table the current accent is kept. With one, a node gets its type's colour, and a
// node whose type is missing from the table, or that has no info, gets the text colour.
kui::Color node_type_color(const kui::Context *ctx, const graph_editor::Node_Type_Styles *styles, const graph::Node *node) {
    if (!styles) return ctx->style.color(Color_Id::Dynamic_Accent);
    if (node->info)
        if (auto it = styles->styles.find(node->info->type); it != styles->styles.end()) return ctx->style.color(it->second.color);
    return ctx->style.color(Color_Id::Text);
}

// Settles scroll and zoom first, so the key drags further down convert pixels with this frame's
// final values. It works on what was gathered earlier in the frame: timeline_main calls it after
// the lanes are drawn and after begin_key_drag.
void lane_area_interaction(kui::Context *ctx, Timeline_State *state, Rect area) {
    Timeline_Host &host = *state->host;
    kui::Io &io = ctx->io;
    const f64 s = ctx->style.scale;
    const bool over = mouse_over(ctx, area);
    // Wheel: the horizontal wheel scrolls time; Ctrl (in the curve view also no modifier) and
    // the vertical wheel zoom time about the mouse.
    if (over) {
        state->scroll_x -= io.scroll_delta[0];
        // An exact match, so Ctrl together with another modifier does not zoom.
        const bool ctrl_only = io.modifiers == kui::modifier_set({kui::Modifier_Key::Ctrl});
        if (io.scroll_delta[1] != 0 && (ctrl_only || (state->curve_editor && io.modifiers.bits == 0)))
            zoom_time(state, io.scroll_delta[1], io.mouse_pos[0] - area.x);
    }
    // A pan has to start inside the area but continues outside it. It ends as soon as the middle
    // button is no longer the only one held, so pressing a second button stops it too.
    if (over && io.mouse_pressed.has(kui::Mouse_Button::Middle)) state->panning = true;
    kui::Button_Set middle;
    middle.add(kui::Mouse_Button::Middle);
    if (state->panning) {
        if (io.mouse_down != middle)
            state->panning = false;
        else
            state->scroll_x -= io.mouse_delta[0];
    }
    // Following overrides the wheel and the pan for this frame and puts the playhead in the
    // middle. At time 10 with 100 pixels per second, scale 1 and an area 600 wide, the scroll
    // becomes 700 and the playhead lands at 300.
    if (host.follow_playhead && *host.follow_playhead && host.playing && *host.playing && host.time)
        state->scroll_x = *host.time * state->pixels_per_second * s - area.w / 2;
    // Time zero may stand one padding inside the left edge, but no further right. The limit comes
    // after following, which asks for a negative scroll early in playback. The zoom limit below
    // keeps later divisions by pixels_per_second away from zero.
    state->scroll_x = std::max(state->scroll_x, -f64(ctx->style.size(Size_Id::Padding_X)));
    state->pixels_per_second = std::max(state->pixels_per_second, 1.0);

    // Dragging the selected keys: Shift+Alt at the press scales them about the earliest.
    std::vector<curve::Key *> selected;
    if (state->key_dragged)
        for (curve::Key *k : state->shown_keys)
            if (kui_selection::is_selected(state->key_selection, key_identity(k))) selected.push_back(k);
    const kui::Modifier_Set ctrl_shift = kui::modifier_set({kui::Modifier_Key::Ctrl, kui::Modifier_Key::Shift});
    if (!state->key_dragged) {
        state->scaling_keys = false;
    } else if (io.modifiers != ctrl_shift && !selected.empty()) {
        // The modifiers of the press decide, not those held now. The flag then stays set until the
        // drag ends, so the keys can be let go while scaling.
        if (state->key_selection.press_modifiers == kui::modifier_set({kui::Modifier_Key::Shift, kui::Modifier_Key::Alt}))
            state->scaling_keys = true;
        if (state->scaling_keys) {
            io.mouse_cursor = kui::Mouse_Cursor::Horizontal_Resize;
            // The pivot is found again each frame and is the earliest selected position, whatever
            // order the keys are in.
            f64 pivot = selected[0]->position;
            for (curve::Key *k : selected) pivot = std::min(pivot, k->position);
            // The mouse's distance from the pivot in pixels. With the area at 200, a pivot at 2 s,
            // 100 pixels per second and a scroll of 50, the pivot stands at 150; a mouse at 500 is
            // then 150 away.
            const f64 from = io.mouse_pos[0] - area.x - std::trunc(pivot * state->pixels_per_second * s - state->scroll_x);
            (void)scale_keys(selected, from, key_drag_delta(ctx, *state, 0), pivot);
        } else {
            // Alt turns snapping off for as long as it is held.
            const bool snap = host.snap_keys_to_frame && *host.snap_keys_to_frame && !io.modifiers.has(kui::Modifier_Key::Alt);
            // The first frame of a drag measures from where the mouse went down, so the distance
            // travelled before the drag was recognised is not lost. Later frames continue from the
            // stored mouse time.
            const f64 from = state->key_drag_begins ? snapped_time_at_x(ctx, *state, area, io.mouse_drag_start_pos[0])
                                                    : state->last_mouse_time;
            // Without snapping the pixel delta is converted to seconds: 30 pixels at scale 1.5 and
            // 100 pixels per second are 0.2 s.
            f64 dt = snap ? time_at_mouse(ctx, *state, area) - from : key_drag_delta(ctx, *state, 0) / s / state->pixels_per_second;
            std::vector<const curve::Key *> view(selected.begin(), selected.end());
            // The whole selection shares one step, and move_keys_dt may change it before use.
            // Adding the same value to each key keeps the spacing between them.
            dt = move_keys_dt(view, dt);
            for (curve::Key *k : selected) k->position += dt;
        }
    }

    // The rubber band, and the drag flags for the next frame.
    kui::push_clip_rect(ctx, area, true, 0);
    kui::selection(ctx, &state->key_selection.rect, &state->key_selection.selecting);
    kui_selection::purge_untouched_items(&state->key_selection);
    kui::Button_Set left;
    left.add(kui::Mouse_Button::Left);
    // Cleared after the drag code above, so movement in the frame of the release still counts.
    // scaling_keys is reset on the next pass, when key_dragged is found false. Pressing another
    // button along with the left one ends the drag as well.
    if (io.mouse_down != left) state->key_pressed = state->key_dragged = false;
    kui::pop_clip_rect(ctx);

    // A right click on empty space opens the menu of pasting and selecting all.
    if (io.mouse_released.has(kui::Mouse_Button::Right) && ctx->active_id == 0 && ctx->hover_id == 0 && over)
        kui::open_popup(ctx, "#empty_space_context");
}

// Draws the lines from the back to the front: loop region, repeat frame, simulation time,
// playhead, and last the scrubber handle. The handle also changes the play time, and the repeat
// marker its frame, when dragged.
void time_markers(kui::Context *ctx, Timeline_State *state, Rect area) {
    Timeline_Host &host = *state->host;
    const f64 pps = state->pixels_per_second * ctx->style.scale;
    // At least one pixel, so the lines do not vanish at a small scale.
    const i32 d = std::max(1, ctx->style.size(Size_Id::Divider));
    auto x_of = [&](f64 t) { return area.x + to_pixel(t * pps - state->scroll_x); };
    auto marker = [&](f64 t, kui::Color c) { kui::draw_rect(ctx, {x_of(t) - d / 2, area.y, d, 1000000}, c); };
    // The markers are drawn far taller than the area, and this clip cuts them to size.
    kui::push_clip_rect(ctx, {area.x, area.y - 100, area.w, area.h + 200}, true, 0);
    if (host.loop_region && host.loop_region_shown && host.loop_region_shown(host.user_data)) {
        const bool looping = host.loop && *host.loop;
        const kui::Color c = ctx->style.color(looping ? Color_Id::Accent : Color_Id::Node_Simulation);
        marker(host.loop_region[0], alpha_times(c, 0.3));
        marker(host.loop_region[1], alpha_times(c, 0.3));
        const i32 x0 = x_of(host.loop_region[0]), x1 = x_of(host.loop_region[1]);
        kui::draw_rect(ctx, {x0 + d, area.y, x1 - x0, 1000000}, alpha_times(c, 0.03));
    }
    if (host.repeat_settings && host.frame_to_seconds) {
        const kui::Color c = alpha_times(ctx->style.color(Color_Id::Attention), 0.7);
        // repeat_settings holds a frame number. It is converted to seconds for drawing, and a drag
        // converts the mouse time back, so a host without seconds_to_frame shows the marker but
        // cannot have it dragged.
        const f64 t = host.frame_to_seconds(*host.repeat_settings, host.user_data);
        marker(t, c);
        const i32 w = kui::scaled(ctx, 20);
        // The box hangs to the left of the line and is twice as high as it is wide. The clip below
        // ends after one width, so only its upper half shows, with rounded corners at the top and
        // an open lower edge.
        const Rect box{x_of(t) - d / 2 - w + kui::scaled(ctx, 1), area.y + kui::scaled(ctx, 21), w, kui::scaled(ctx, 40)};
        kui::push_clip_rect(ctx, {0, 0, 100000, box.y + w}, true, 0);
        const u64 id = kui::get_id(ctx, "#repeat_sim_marker");
        (void)kui::update_interaction(ctx, id, {box.x, box.y, w, w}, 0);
        kui::draw_rect_rounded(ctx, box, alpha_times(ctx->style.color(Color_Id::Background), 0.4),
                               ctx->style.size(Size_Id::Corner_Radius), kui_renderer::all_corners);
        kui::draw_icon(ctx, {box.x, box.y, w, w}, "reset_timeline", c);
        kui::draw_rect_rounded_outline(ctx, box, c, ctx->style.size(Size_Id::Corner_Radius), kui_renderer::all_corners);
        kui::pop_clip_rect(ctx);
        if (ctx->active_id == id && host.seconds_to_frame) {
            const f64 mt = (ctx->io.mouse_pos[0] - area.x + state->scroll_x) / state->pixels_per_second / ctx->style.scale;
            *host.repeat_settings = std::max(0.0, host.seconds_to_frame(mt, host.user_data));
            kui::tooltip(ctx, core::format("Repeat Frame: %d f", i64(*host.repeat_settings)), {}, true);
        }
    }
    const f64 now = host.time ? *host.time : 0;
    // The simulation time gets a line of its own only when it differs from the play time;
    // otherwise the playhead would cover it.
    if (host.sync_to_sim && host.sim_time != now) marker(host.sim_time, ctx->style.color(Color_Id::Node_Simulation));
    marker(now, ctx->style.color(Color_Id::Accent));
    kui::pop_clip_rect(ctx);

    // The scrubber: the playhead's handle, or a press on the ruler.
    kui::push_clip_rect(ctx, {area.x, 0, 10000, 10000}, true, 0);
    const i32 hw = kui::scaled(ctx, 17), hh = kui::scaled(ctx, 12);
    const Rect handle{x_of(now) - hw / 2, area.y - hh / 2 - ctx->style.size(Size_Id::Padding_Y), hw, hh};
    const u64 id = kui::get_id(ctx, "#scrubber");
    // The release frame deactivates the handle inside update_interaction.
    const bool was_active = ctx->active_id == id;
    const u32 r = kui::update_interaction(ctx, id, handle, F::Hover_Priority);
    // A press on the ruler, noted earlier in the same frame by timeline, is taken over here by
    // making the scrubber active. The ruler then no longer holds the drag, so this block runs once
    // per grab and was_playing keeps the state from before the pause; a second run would record
    // the paused state.
    if ((r & I::Activated) || state->ruler_dragging) {
        ctx->active_id = id;
        state->was_playing = host.playing && *host.playing;
        if (host.playing) *host.playing = false;
        state->ruler_dragging = false;
    }
    // The end of the drag is seen as a change from active to inactive, and playback resumes only
    // if it was running when the handle was grabbed.
    if (was_active && ctx->active_id != id && host.playing) *host.playing = state->was_playing;
    if (ctx->active_id == id) {
        const bool snap = host.snap_keys_to_frame && *host.snap_keys_to_frame;
        const f64 t = (ctx->io.mouse_pos[0] - area.x + state->scroll_x) / state->pixels_per_second / ctx->style.scale;
        // The time comes from the scroll offset this frame was drawn with; automatic scrolling
        // follows afterwards and takes effect on the next conversion.
        set_time_and_apply_automation(
            state, scrub_time(t, snap, ctx->io.modifiers.has(kui::Modifier_Key::Alt), frame_length(host)));
        state->scroll_x =
            scrub_auto_scroll(state->scroll_x, ctx->io.mouse_pos[0], area, ctx->style.size(Size_Id::Padding_X));
        // Read back from the host instead of using `t`, so the tooltip shows the time after
        // snapping.
        const f64 shown = host.time ? *host.time : 0;
        const f64 frames = host.seconds_to_frame ? host.seconds_to_frame(shown, host.user_data) : 0;
        kui::tooltip(ctx, core::format("%f s\n%d f", shown, i64(frames)), {}, true);
    }
    kui::draw_icon_with_state(ctx, handle, "timeline_handle", kui::Icon_State::Normal);
    kui::pop_clip_rect(ctx);
}

// Draws the rows first, because that fills the lists of shown keys and lanes; then it handles the
// drags, the commands and finally the markers. Returns the lane area, the part to the right of the
// tree column.
Rect timeline_main(kui::Context *ctx, Timeline_State *state) {
    const Rect panel_rect = kui::layout_take_rect(ctx);
    kui::layout_push_rect(ctx, panel_rect);
    kui::begin_panel(ctx, "main", F::No_Scroll_X);
    kui::push_size(ctx, Size_Id::Spacing_Y, Unit(0));
    const Unit widths[] = {Unit(TREE_WIDTH)};
    const Unit heights[] = {Unit(Size_Id::Height)};
    kui::push_layout_inset(ctx, Unit(Size_Id::Padding_X), Unit(0));
    kui::layout_set_row(ctx, widths, heights, true);
    // The list holds raw key pointers, so it is emptied before each drawing and does not keep keys
    // that were removed since.
    state->shown_keys.clear();
    state->visible_lanes.clear();
    kui_selection::begin_items(ctx, &state->key_selection);
    // Node rows are dragged by their headers to reorder the graph's node array.
    const Rect tree_top = kui::layout_take_rect(ctx);
    // Taken for its position and pushed back, so the tree starts on the same row as the
    // reorderable list.
    kui::layout_push_rect(ctx, tree_top);
    (void)kui_reorderable::begin(ctx, "#timeline_reorderable", {tree_top.x, tree_top.y, tree_top.w, 0});
    // A finished drop is applied by move_element only after this returns, so the node array is not
    // reordered while the tree walks it by index.
    parameter_tree(ctx, state);
    (void)kui_reorderable::move_element(ctx, &state->host->graph->nodes);
    // Highlights gathered in this frame are shown in the next one; the older set is then cleared
    // to collect anew.
    std::swap(state->highlight_next, state->row_highlight);
    state->highlight_next.clear();
    kui::pop_layout(ctx);
    const i32 tree_w = kui::scaled(ctx, TREE_WIDTH);
    const Rect clip = ctx->clip_stack.empty() ? panel_rect : ctx->clip_stack.back();
    // The horizontal extent follows the visible clip, the vertical one the whole panel. For a clip
    // 1000 wide from 0 and a tree of 300, the area starts at 300 and is 700 wide; a panel narrower
    // than the tree gives a width of zero.
    const Rect area{clip.x + tree_w, panel_rect.y, std::max(0, clip.x + clip.w - clip.x - tree_w), panel_rect.h};
    kui::draw_rect(ctx, {area.x, panel_rect.y, std::max(1, ctx->style.size(Size_Id::Divider)), panel_rect.h},
                   ctx->style.color(Color_Id::Divider));
    // Stored only now, so code that reads it while the tree is being drawn sees the previous
    // frame's area.
    state->lane_area = area;
    begin_key_drag(ctx, state);
    if (state->curve_editor) curve_mode(ctx, state, area);
    lane_area_interaction(ctx, state, area);
    if (kui::begin_popup(ctx, "#empty_space_context", Unit(Size_Id::Width))) {
        for (std::string_view command : {"paste", "select-all"})
            (void)kui::command_menu_item(ctx, command, kui::get_command_label(ctx, command));
        kui::end_popup(ctx);
    }
    Command_Frame frame;
    frame.panel_clip = clip;
    // Being inside the clip is not enough: another window lying over the panel also has to be
    // ruled out, which the hover_window test does.
    frame.panel_hovered = ctx->hover_window == kui::current_window(ctx) && clip.contains(ctx->io.mouse_pos[0], ctx->io.mouse_pos[1]);
    // A mouse left of time zero, over the tree or the padding, counts as time zero.
    frame.mouse_time = std::max(0.0, (ctx->io.mouse_pos[0] - area.x + state->scroll_x) / state->pixels_per_second /
                                         ctx->style.scale);
    frame.lane_width = area.w;
    run_timeline_commands(ctx, state, frame);
    kui::pop_size(ctx);
    kui::end_panel(ctx);
    // The panel is closed by now, so its clip does not cut off the markers and the handle, which
    // reaches above the lane area.
    time_markers(ctx, state, area);
    end_timeline_frame(ctx, state, area);
    return area;
}

// Draws the upper strip before the lanes, so a scroll by bar or ruler already applies to the lanes
// in this frame.
void timeline(kui::Context *ctx, Timeline_Host *host) {
    const Rect cell = kui::layout_take_rect(ctx);
    Timeline_State *state = get_timeline_state(ctx, host);
    kui::push_clip_rect(ctx, cell, true, 0);
    kui::push_layout(ctx, cell, ZERO_SCROLL);
    kui::splitter(ctx, "split1", 68, false, nullptr, true);
    const Rect top = kui::layout_take_rect(ctx);
    const Rect bottom = kui::layout_take_rect(ctx);
    kui::push_layout(ctx, top, ZERO_SCROLL);
    // The same width as the tree column in timeline_main, so the ruler stands directly above the
    // lanes and both can use the same scroll offset.
    kui::splitter(ctx, "split2", TREE_WIDTH, false, nullptr, false);
    const Rect left = kui::layout_take_rect(ctx);
    const Rect right = kui::layout_take_rect(ctx);
    kui::pop_layout(ctx);
    tool_bar(ctx, state, left);

    // Scroll bar, ruler and loop band over the lane area.
    kui::push_layout(ctx, right, ZERO_SCROLL);
    const Unit heights[] = {Unit(Size_Id::Height)};
    const Unit widths[] = {Unit(0)};
    kui::layout_set_row(ctx, widths, heights, true);
    scroll_bar(ctx, state, kui::layout_take_rect(ctx));
    Rect ruler = kui::layout_take_rect(ctx);
    ruler.y += kui::scaled(ctx, 2);
    ruler.h += ctx->style.size(Size_Id::Spacing_Y) + ctx->style.size(Size_Id::Divider);
    kui::layout_push_rect(ctx, ruler);
    // The width of one ruler unit, a second or a frame. At 100 pixels per second and a frame
    // length of 0.05 s, a frame is 5 pixels wide.
    f64 unit_width = state->pixels_per_second;
    if (frame_units(*host)) unit_width *= frame_length(*host);
    time_ruler(ctx, &state->scroll_x, &unit_width);
    // True while the ruler itself is the active widget. time_markers, called further down through
    // timeline_main, picks up the flag and clears it.
    if (ctx->active_id == ctx->last_id && ctx->last_id != 0 && ctx->active_id == kui::get_id(ctx, "#timeruler"))
        state->ruler_dragging = true;
    if (host->loop_region_shown && host->loop_region_shown(host->user_data)) loop_band(ctx, state, ruler);
    kui::pop_layout(ctx);

    kui::layout_push_rect(ctx, bottom);
    (void)timeline_main(ctx, state);
    kui::pop_layout(ctx);
    kui::pop_clip_rect(ctx);
    // Dragged keys can pass their neighbours, so the lanes are put in order once, after everything
    // that walks or moves keys in this frame has finished.
    sort_graph_lanes(host->graph);
}

}  // namespace timeline_editor
