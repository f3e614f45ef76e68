// The special rows of a node's block: the "Duration" row of a clip range (a bar dragged to move
// the range and at its right edge to change its length, an expanded view with a tick per frame
// and the range's number fields), and the three output rows of a modulator.
#include "fumoraxy2/editors/timeline/timeline_editor.h"

#include "core/format.h"

#include <algorithm>
#include <cmath>

namespace timeline_editor {

namespace F = kui::Widget_Flags;
namespace I = kui::Interaction;
using kui::Color_Id;
using kui::Rect;
using kui::Size_Id;
using kui::Unit;
using core::f32;

// Works in one pass: the frame numbers become seconds in a local copy, the drags change that copy,
// and write_back_range turns it into frame numbers again. The copy is made afresh each call, so a
// drag lives on only through the written numbers and the stored origin. The comparison values for
// range->changed are taken before the stride is raised, so a stride going from 0 to 1 already
// counts as a change.
void clip_range_rows(kui::Context *ctx, Timeline_State *state, graph::Node *node, Clip_Range *range) {
    Timeline_Host &host = *state->host;
    kui::Io &io = ctx->io;
    // 1. The numbers as they came; a stride below 1 is raised.
    const f64 saved[3] = {*range->first_frame, *range->frame_count, *range->stride};
    *range->stride = std::max(*range->stride, 1.0);
    const f64 spf = frame_length(host);
    Clip_Range_Times times = clip_range_times(*range, spf);
    const u64 expanded_id = kui::get_id(ctx, "#region_state_id");
    bool expanded = kui::get_state(ctx, expanded_id, kui::Basic::of_bool(false)).b;
    // The toggle below may flip expanded in mid-frame. Row height, bar and fields all follow this
    // earlier value, so they agree with each other and the new mode starts with the next frame.
    const bool was_expanded = expanded;

    // 2-3. The row and its tree part.
    const Unit full[] = {Unit(0)};
    const Unit tall[] = {Unit(expanded ? 110 : 22)};
    kui::layout_set_row(ctx, full, tall, true);
    const Rect row = kui::layout_take_rect(ctx);
    // The background and the tree/lane border are measured from the clip rectangle, not the row,
    // so an indented row still lines up with the others.
    const Rect clip = ctx->clip_stack.empty() ? row : ctx->clip_stack.back();
    kui::draw_rect(ctx, {clip.x, row.y, clip.w, row.h}, ctx->style.color(Color_Id::Background2));
    const i32 d = ctx->style.size(Size_Id::Divider);
    const i32 line_h = kui::scaled(ctx, 20);
    const i32 tree_w = kui::scaled(ctx, TREE_WIDTH);
    // The width shrinks by the row's indentation: at scale 1 a row starting 30 px in gets 330 - 30
    // = 300 px. The lower bound of 0 covers a row that starts beyond the tree column.
    kui::push_layout(ctx, {row.x, row.y + d, std::max(0, clip.x + tree_w - row.x), line_h}, ZERO_SCROLL);
    kui::push_size(ctx, Size_Id::Spacing_X, Unit(0));
    const Unit cols[] = {Unit(0), Unit(22), Unit(4), Unit(80), Unit(20), Unit(20)};
    const Unit one_line[] = {Unit(-line_h)};
    kui::layout_set_row(ctx, cols, one_line, true);
    kui::draw_text_in_rect(ctx, kui::layout_take_rect(ctx), "Duration", ctx->style.color(Color_Id::Text_Dim), kui::Font_Id::Font, 0);
    kui::push_color(ctx, Color_Id::Widget, expanded ? ctx->style.color(Color_Id::Selected) : kui::Color{0, 0, 0, 0});
    if (kui::toggle_icon_button(ctx, "##toggle_curve", &expanded, "animation_curve_mode", "animation_curve_mode_active") &
        I::Hovered)
        kui::tooltip(ctx, "Toggle Curve Editor");
    kui::pop_color(ctx);
    kui::set_state(ctx, expanded_id, kui::Basic::of_bool(expanded));
    (void)kui::layout_take_rect(ctx);
    kui::push_color(ctx, Color_Id::Widget, alpha_times(ctx->style.color(Color_Id::Dynamic_Accent), 0.07));
    kui::time_field(ctx, time_units(host), "#time_text", &times.duration, false);
    kui::pop_color(ctx);
    kui::pop_size(ctx);
    kui::pop_layout(ctx);

    // 4-7. The bar in the lane part.
    const Rect lane{clip.x + tree_w, row.y, std::max(0, clip.x + clip.w - clip.x - tree_w), row.h};
    kui::push_clip_rect(ctx, lane, true, 0);
    const f64 pps = state->pixels_per_second * ctx->style.scale;
    const i32 inset = std::max(1, kui::scaled(ctx, 4));
    // With a start of 2 s, 140 pixels per second and a scroll of 100, the bar begins 2 * 140 - 100
    // = 180 px right of the lane's left edge.
    const i32 x0 = lane.x + to_pixel(times.start * pps - state->scroll_x);
    // The right edge is converted from the end time itself, not from x0 plus a rounded width, so
    // it stays put when only the rounding of the start changes.
    const i32 x1 = lane.x + to_pixel((times.start + times.duration) * pps - state->scroll_x);
    const Rect bar{x0, row.y + inset, std::max(0, x1 - x0), (was_expanded ? line_h : row.h) - 2 * inset};
    const u64 bar_id = kui::get_id(ctx, "#animation_region");
    const u64 handle_id = kui::get_id(ctx, "#resize_handle");
    // The handle takes at most half of the bar, so a short bar can still be moved: 10 px split
    // into 5 for the body and 5 for the edge.
    const i32 hw = std::min(bar.w / 2, kui::scaled(ctx, 8));
    const Rect handle{bar.x + bar.w - hw, bar.y, hw, bar.h};
    bool released_on_bar = false;
    const bool snap = host.snap_keys_to_frame && *host.snap_keys_to_frame && !io.modifiers.has(kui::Modifier_Key::Alt);
    // This is the whole way since the press, not this frame's step; 70 px at 140 pixels per second
    // is 0.5 s. It must therefore be added to the value stored at the press, never to the current
    // one.
    const f64 t_drag = (io.mouse_pos[0] - io.mouse_pressed_pos[0]) / pps;
    // In the expanded view the bar only takes hover and the context menu; times.start is not
    // dragged and the resize handle is not offered.
    if (was_expanded) {
        const u32 r = kui::update_interaction(ctx, bar_id, bar, 0);
        if (r & I::Right_Click) kui::open_popup(ctx, "#context_menu");
        kui::draw_rect_rounded(ctx, bar, ctx->style.color(Color_Id::Background3), ctx->style.size(Size_Id::Corner_Radius),
                               kui_renderer::all_corners);
        if (ctx->hover_id == bar_id)
            kui::draw_rect(ctx, {io.mouse_pos[0], bar.y, std::max(1, kui::scaled(ctx, 1)), bar.h},
                           alpha_times(ctx->style.color(Color_Id::Dimmer), 0.3));
        // One tick per frame, only those in the lane part.
        const std::array<i64, 2> ticks = visible_frame_ticks(*range->frame_count, bar.x, bar.w, lane.x, lane.x + lane.w);
        // The divisor is held to 1 so that a frame count of 0 cannot divide by zero. A 300 px bar
        // of 60 frames has a tick every 5 px.
        const f64 step = bar.w / std::max(*range->frame_count, 1.0);
        const kui::Color tick = alpha_times(ctx->style.color(Color_Id::Dynamic_Accent), 0.3);
        for (i64 i = ticks[0]; i < ticks[1]; i++)
            kui::draw_rect(ctx, {bar.x + to_pixel(f64(i) * step), bar.y, std::max(1, kui::scaled(ctx, 1)), bar.h}, tick);
    } else {
        // The handle lies inside the bar's rectangle, so it goes first and with Hover_Priority to
        // win over the body there.
        const u32 hr = kui::update_interaction(ctx, handle_id, handle, F::Hover_Priority);
        const u32 r = kui::update_interaction(ctx, bar_id, bar, 0);
        // One slot serves both drags, since active_id names a single widget: it holds the start
        // for a move and the duration for a resize. It is written before it is read below, so the
        // frame of the press already has the right origin.
        const u64 origin_id = bar_id + 1;
        if (r & I::Activated) kui::set_state(ctx, origin_id, kui::Basic::of_float(times.start));
        if (hr & I::Activated) kui::set_state(ctx, origin_id, kui::Basic::of_float(times.duration));
        const f64 origin = kui::get_state(ctx, origin_id, kui::Basic::of_float(0)).f;
        if (ctx->active_id == bar_id) times.start = drag_range_start(origin, t_drag, snap, spf);
        // The shortest length is the host's time for 4 frames, or 0 when the host gives no
        // conversion.
        if (ctx->active_id == handle_id)
            times.duration = drag_range_duration(origin, t_drag, snap, spf, host.frame_to_seconds ? host.frame_to_seconds(4, host.user_data) : 0);
        // Testing active_id as well keeps the resize cursor and the stronger tint while a drag has
        // carried the mouse off the narrow handle.
        const bool edge = ctx->hover_id == handle_id || ctx->active_id == handle_id;
        if (edge) io.mouse_cursor = kui::Mouse_Cursor::Horizontal_Resize;
        if (r & I::Right_Click) kui::open_popup(ctx, "#context_menu");
        released_on_bar = io.mouse_released.has(kui::Mouse_Button::Left) && ((r | hr) & I::Hovered);
        const f64 a = edge ? 0.25 : 0.2;
        const kui::Color full_colour = alpha_times(ctx->style.color(Color_Id::Dynamic_Accent), a);
        // With 30 of 120 frames available, a 200 px bar gets 50 px in the accent colour and 150 px
        // in the fainter text colour. A count of 0 or less, or one that covers the range, draws a
        // single colour.
        if (range->available_frames > 0 && range->available_frames < *range->frame_count) {
            const i32 part = to_pixel(bar.w * range->available_frames / *range->frame_count);
            kui::draw_rect(ctx, {bar.x, bar.y, part, bar.h}, full_colour);
            kui::draw_rect(ctx, {bar.x + part, bar.y, bar.w - part, bar.h}, alpha_times(ctx->style.color(Color_Id::Text), a * 0.5));
        } else {
            kui::draw_rect(ctx, bar, full_colour);
        }
    }
    kui::pop_clip_rect(ctx);
    // The popup is built after the lane's clip is popped and outside both branches, so either
    // view's right click reaches it.
    if (kui::begin_popup(ctx, "#context_menu", Unit(Size_Id::Width))) {
        // The item is called before the pointer is tested, so it is listed even when the host has
        // no loop region; a click then does nothing.
        if ((kui::menu_item(ctx, "Set Loop Region Here") & I::Clicked) && host.loop_region) {
            host.loop_region[0] = times.start, host.loop_region[1] = times.start + times.duration;
            if (host.loop) *host.loop = true;
        }
        kui::end_popup(ctx);
    }

    // 8. The numbers back while the bar is dragged, whole on the release; a bar only drawn
    // leaves them as the project holds them.
    if (ctx->active_id == bar_id || ctx->active_id == handle_id || released_on_bar)
        write_back_range(range, times, spf, released_on_bar);

    // 9. The expanded range's fields below its line.
    if (was_expanded) {
        // The fields come after the write-back and edit the range's numbers directly, so a dragged
        // value is not written over a typed one.
        kui::push_layout(ctx, {row.x, row.y + d + line_h + kui::scaled(ctx, 2), std::max(0, clip.x + tree_w - row.x), 3 * line_h},
                         ZERO_SCROLL);
        const Unit field_cols[] = {Unit(0), Unit(80), Unit(40)};
        const kui_string_conversion::Converter frames = kui_string_conversion::runtime_format_converter("%.0f", "f");
        const std::pair<const char *, std::pair<f64 *, std::array<f64, 2>>> fields[] = {
            {"Frames:##frames", {range->frame_count, {1, 2048}}},
            {"Stride:##stride-frame", {range->stride, {1, 2048}}},
            {"First Frame:##first-frame", {range->first_frame, {0, 1000000}}},
        };
        // Rounding happens on each expanded frame, edited or not: a first frame of 24.6 becomes 25
        // and is reported as changed.
        for (const auto &[label, field] : fields) {
            kui::layout_set_row(ctx, field_cols, one_line, true);
            kui::draw_text_in_rect(ctx, kui::layout_take_rect(ctx), kui::label_display_text(label),
                                   ctx->style.color(Color_Id::Text), kui::Font_Id::Font, 0);
            (void)kui::number_field(ctx, label, field.first, field.second[0], field.second[1], frames);
            *field.first = std::round(*field.first);
            (void)kui::layout_take_rect(ctx);
        }
        kui::pop_layout(ctx);
    }
    // 10. What the application must copy back.
    range->changed = *range->first_frame != saved[0] || *range->frame_count != saved[1] || *range->stride != saved[2];
    kui::layout_set_row(ctx, full, std::span<const Unit>(), true);
    // Restores the standard row height, so the rows that follow do not inherit this row's 22 or
    // 110.
    const Unit normal[] = {Unit(Size_Id::Height)};
    kui::layout_set_row(ctx, full, normal, true);
}

// Draws nothing for a node without a modulator_output function. Otherwise that function is called
// afresh for each point of each row, with no caching: a lane 900 px wide takes 300 calls per row.
void output_rows(kui::Context *ctx, Timeline_State *state, graph::Node *node) {
    if (!node->info || !node->info->vtable.modulator_output) return;
    const f64 pps = state->pixels_per_second * ctx->style.scale;
    const Unit full[] = {Unit(0)};
    const Unit tall[] = {Unit(40)};
    const char *names[] = {"X", "Y", "Z"};
    for (int c = 0; c < 3; c++) {
        kui::layout_set_row(ctx, full, tall, true);
        const Rect row = kui::layout_take_rect(ctx);
        const Rect clip = ctx->clip_stack.empty() ? row : ctx->clip_stack.back();
        kui::draw_rect(ctx, {clip.x, row.y, clip.w, row.h}, ctx->style.color(Color_Id::Background2));
        const i32 tree_w = kui::scaled(ctx, TREE_WIDTH);
        const i32 d = ctx->style.size(Size_Id::Divider);
        kui::draw_text_in_rect(ctx, {row.x, row.y + d, std::max(0, clip.x + tree_w - row.x), row.h - 2 * d},
                               core::format("Output %s", names[c]), ctx->style.color(Color_Id::Text), kui::Font_Id::Font, 0);
        const Rect lane{clip.x + tree_w, row.y, std::max(0, clip.x + clip.w - clip.x - tree_w), row.h};
        // Leaves before the clip rectangle is pushed, so pushes and pops stay paired; the label is
        // already drawn.
        if (lane.w <= 0) continue;
        kui::draw_rect(ctx, lane, ctx->style.color(Color_Id::Background4));
        kui::push_clip_rect(ctx, lane, true, 0);
        const i32 h = std::max(1, row.h - kui::scaled(ctx, 1));
        const i32 p0[2] = {lane.x, row.y + h / 2}, p1[2] = {lane.x + lane.w, row.y + h / 2};
        kui::draw_dashed_line(ctx, p0, p1, ctx->style.color(Color_Id::Dimmer), 3, 3);
        std::vector<kui_renderer::Vec2> points;
        for (i32 x = 0; lane.x + x + 3 <= clip.x + clip.w; x += 3) {
            // The inverse of the bar's time-to-pixel mapping: at x = 0 a scroll of 280 and 140
            // pixels per second give 2 s. A negative scroll asks for times below 0.
            const f64 t = (x + state->scroll_x) / pps;
            const f64 v = node->info->vtable.modulator_output(node, t)[usize(c)];
            // Maps 1 to the top of the row, 0 to the dashed middle line and -1 to the bottom. With
            // h = 39, a value of 0.5 lies 9.75 px down. Values outside -1 to 1 leave the row and
            // are cut by the clip rectangle.
            points.push_back({f32(lane.x + x), f32(row.y + (1 - v) * 0.5 * h)});
        }
        // A line needs two points, which a very narrow lane does not yield, and a draw list to go
        // to.
        if (points.size() >= 2 && kui::list_on_layer(ctx))
            kui_renderer::draw_poly_line(kui::list_on_layer(ctx), points, ctx->style.color(Color_Id::Dynamic_Accent),
                                         core::f32(ctx->style.scale));
        kui::pop_clip_rect(ctx);
    }
    const Unit normal[] = {Unit(Size_Id::Height)};
    kui::layout_set_row(ctx, full, normal, true);
}

}  // namespace timeline_editor
