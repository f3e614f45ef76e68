// Groups and notes on the canvas: drawn behind links and nodes (notes first), pressed through
// their header or body, resized by four corner handles, selected as items.
#include "fumoraxy2/editors/graph/graph_internal.h"

#include "kui/text_edit.h"

#include <algorithm>

namespace graph_editor {

namespace {

// Draws a graph's notes and groups, takes their presses and resizes them by their corners, in one
// pass over each list. Both passes read an item's cached rect, draw and test against it, and hand
// the item to the shared selection. resize_handles writes straight into the item's pos and size,
// one axis at a time through resized_extent. Its handle ids are made under the id the caller
// pushed, so it has to run between push_id_ptr and pop_id. Presses, double clicks and hovers are
// left as flags and pointers in the editor state.
struct Handle {
    kui::Mouse_Cursor cursor;
    // Per axis (x, y): 1 where dragging this corner also moves the item's origin, so that the
    // opposite edge stays put, else 0.
    i32 pos_factor[2];
    // Per axis: the sign that turns mouse travel into growth, -1 on a left or top edge.
    // resized_extent divides by it, so it must not be 0.
    i32 size_factor[2];
};
// Bottom-right, bottom-left, top-right, top-left.
constexpr Handle handles[4] = {
    {kui::Mouse_Cursor::Nwse_Resize, {0, 0}, {1, 1}},
    {kui::Mouse_Cursor::Nesw_Resize, {1, 0}, {-1, 1}},
    {kui::Mouse_Cursor::Nesw_Resize, {0, 1}, {1, -1}},
    {kui::Mouse_Cursor::Nwse_Resize, {1, 1}, {-1, -1}},
};

// n follows the order of `handles`. With hs 16, t is 5: each square has 5 pixels outside R and 11
// inside on both axes.
kui::Rect handle_rect(kui::Rect R, i32 hs, int n) {
    const i32 t = hs / 3;
    const i32 right = R.x + R.w + t - hs, bottom = R.y + R.h + t - hs, left = R.x - t, top = R.y - t;
    switch (n) {
        case 0: return {right, bottom, hs, hs};
        case 1: return {left, bottom, hs, hs};
        case 2: return {right, top, hs, hs};
        default: return {left, top, hs, hs};
    }
}

}  // namespace

// Returns the new size and the shift to add to the position. With 200 at the press and now, travel
// -40, scale 2, size_factor -1 and pos_factor 1, the size is 200 + 20 = 220 and the shift -20, so
// the far edge stays.
std::array<f64, 2> resized_extent(f64 size_at_press, f64 current, f64 mouse_travel, i32 size_factor, i32 pos_factor,
                                  f64 scale) {
    const f64 size = std::max(size_at_press + mouse_travel / (size_factor * scale), 60.0);
    // Taken from the clamped size: once an item is down to 60, further travel gives a shift of 0
    // and it does not slide.
    return {size, -pos_factor * (size - current)};
}

bool resize_handles(kui::Context *ctx, Graph_Editor_State *state, kui::Rect R, std::array<f64, 2> *pos,
                    std::array<f64, 2> *size) {
    kui::Io &io = ctx->io;
    // The frame of any button's release changes nothing; the size of the last held frame stands.
    if (io.mouse_released.bits != 0) return false;
    const i32 hs = scaled_size(state->scale, 16);
    bool engaged = false;
    for (int n = 0; n < 4; n++) {
        const u64 id = kui::get_id(ctx, "#resize_handle" + std::to_string(n));
        const u32 bits = kui::update_interaction(ctx, id, handle_rect(R, hs, n), 0);
        const bool active = ctx->active_id == id;
        if (active || ctx->hover_id == id) io.mouse_cursor = handles[n].cursor, engaged = true;
        if (active && io.mouse_pressed.bits != 0) {
            // Kept for the whole drag, since *size is overwritten each frame while the travel is
            // still measured from the press.
            io.active_in_value[0] = (*size)[0];
            io.active_in_value[1] = (*size)[1];
        }
        if (active && (bits & kui::Interaction::Held)) {
            for (int a = 0; a < 2; a++) {
                const std::array<f64, 2> r =
                    resized_extent(io.active_in_value[a], (*size)[a], io.mouse_pos[a] - io.mouse_pressed_pos[a],
                                   handles[n].size_factor[a], handles[n].pos_factor[a], state->scale);
                (*pos)[a] += r[1];
                (*size)[a] = r[0];
            }
        }
    }
    return engaged;
}

kui::Color group_color(const kui::Context *ctx, i64 color_idx) {
    // Only 1 to 9 pick from the palette; 0 and anything out of range fall back to the style's
    // header colour.
    if (color_idx < 1 || color_idx > 9) return ctx->style.color(kui::Color_Id::Group_Header);
    return group_colors[color_idx];
}

void draw_notes(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph) {
    const kui::Io &io = ctx->io;
    for (graph::Note *note : graph->notes) {
        const kui::Rect R = cached_rect(state, note);
        const u64 id = kui::push_id_ptr(ctx, note);
        kui::update_interaction(ctx, id, R, 0);
        const bool over = is_mouse_over_rect(ctx, R);
        if (over && io.mouse_released.has(kui::Mouse_Button::Left) && io.click_count == 2) {
            state->edit_note_request = true;
            state->edited_note = note;
        }
        const bool handle = resize_handles(ctx, state, R, &note->pos, &note->size);
        kui::push_clip_rect(ctx, R, true, 0);
        const i32 no_scroll[2] = {0, 0};
        kui::push_layout(ctx, R, no_scroll);
        kui::formatted_text(ctx, note->text);
        kui::pop_layout(ctx);
        kui::pop_clip_rect(ctx);
        if (over || handle) {
            kui::Color c = ctx->style.color(kui::Color_Id::Text);
            c.a = core::u8(c.a * 0.2);
            kui::draw_rect_dashed_outline(ctx, R, c);
        }
        // Makes the note the last item again for the selection, whatever the handles and text left
        // there.
        ctx->last_id = id;
        ctx->last_rect = R;
        kui::pop_id(ctx);
        kui_selection::update_item(ctx, &state->selection, graph::Entity_Ptr(note), R);
        // Lets rubber_band_and_moving start a move. A press held by a resize handle has another
        // active id, so it does not set this.
        if (ctx->active_id == id && io.mouse_pressed.bits != 0) state->item_pressed = true;
        if (kui_selection::is_selected(state->selection, graph::Entity_Ptr(note)))
            kui::draw_rect_dashed_outline(ctx, R, ctx->style.color(kui::Color_Id::Accent));
    }
}

void draw_groups(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph) {
    kui::Io &io = ctx->io;
    // These two last one frame; menu_group is not reset here, so it outlives the press that set
    // it.
    state->hovered_group = nullptr;
    state->clicked_group = nullptr;
    for (graph::Group *group : graph->groups) {
        const kui::Rect R = cached_rect(state, group);
        const kui::Color k = group_color(ctx, group->color_idx);
        kui::push_id_ptr(ctx, group);
        kui::push_font(ctx, kui::Font_Id::Font, ctx->style.font(kui::Font_Id::Font_Bold));
        kui::push_color(ctx, kui::Color_Id::Widget, k);
        kui::push_clip_rect(ctx, R, true, 0);
        const kui::Rect header{R.x, R.y, R.w, ctx->style.size(kui::Size_Id::Height)};
        kui::layout_push_rect(ctx, header);
        kui::button(ctx, group->comment.empty() ? std::string_view("##group") : std::string_view(group->comment));
        const u64 header_id = ctx->last_id;
        kui_selection::update_item(ctx, &state->selection, graph::Entity_Ptr(group), header);
        const bool active = ctx->active_id == header_id;
        if ((active && io.mouse_pressed.bits != 0) ||
            (io.mouse_released.has(kui::Mouse_Button::Right) && is_mouse_over_rect(ctx, header))) {
            state->menu_group = state->clicked_group = group;
        }
        if (active && io.mouse_pressed.bits != 0) state->item_pressed = true;
        if (active && io.mouse_pressed.has(kui::Mouse_Button::Left) && io.mouse_pressed.bits == (1u << u32(kui::Mouse_Button::Left)) && io.click_count == 2) {
            state->set_comment_request = true;
            // Later code in this frame no longer sees the press; item_pressed above was already
            // set from it.
            io.mouse_pressed = {};
        }
        kui::Color body = k;
        body.a = core::u8(body.a * 0.1);
        kui::draw_rect(ctx, R, body);
        const bool selected = kui_selection::is_selected(state->selection, graph::Entity_Ptr(group));
        kui::draw_rect_rounded_outline(ctx, R, selected ? ctx->style.color(kui::Color_Id::Accent) : k,
                                       ctx->style.size(kui::Size_Id::Corner_Radius2), kui_renderer::all_corners);
        if (ctx->hover_id == header_id && !group->comment.empty() && ctx->active_id == 0) state->hovered_group = group;
        // The clip to R ends before the handles, whose rects reach past R.
        kui::pop_clip_rect(ctx);
        resize_handles(ctx, state, R, &group->pos, &group->size);
        kui::pop_color(ctx);
        kui::pop_font(ctx);
        kui::pop_id(ctx);
    }
}

}  // namespace graph_editor
