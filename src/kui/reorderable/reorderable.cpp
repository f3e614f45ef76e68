// Dragging rows of a list.
#include "kui/reorderable/kui_reorderable.h"

#include <cmath>

namespace kui_reorderable {

Reorderable_Context *get_context(kui::Context *ctx) {
    const core::u64 id = kui::get_id(ctx, "#reorderable_context");
    // Checked before the state object is fetched: a new one must start with dragged at -1, since 0
    // would mean the first row is being dragged.
    const bool existed = ctx->basic_state.count(id) != 0;
    auto *r = kui::get_state_object<Reorderable_Context>(ctx, id);
    if (!existed) r->dragged = -1;
    return r;
}

Reorderable_Context *begin(kui::Context *ctx, std::string_view label, kui::Rect list) {
    (void)kui::push_id(ctx, label);
    Reorderable_Context *r = get_context(ctx);
    // Target, count and marker start over each frame; dragged is left alone, as it carries the
    // drag from frame to frame.
    r->drop_target = -1;
    r->count = 0;
    r->marker[0] = list.x, r->marker[1] = list.y, r->marker[2] = list.w, r->marker[3] = 0;
    return r;
}

Reorderable_Context *item(kui::Context *ctx, kui::Rect row) {
    if (row == kui::Rect{-1, -1, -1, -1}) row = ctx->last_rect;
    Reorderable_Context *r = get_context(ctx);
    const kui::Io &io = ctx->io;
    kui::Button_Set left;
    left.add(kui::Mouse_Button::Left);
    const bool top_hovered = !ctx->window_stack.empty() && ctx->window_stack.back() == ctx->hover_window;
    const bool in_clip = ctx->clip_stack.empty() || ctx->clip_stack.back().contains(io.mouse_pos[0], io.mouse_pos[1]);
    if (io.mouse_pressed == left && top_hovered && row.contains(io.mouse_pos[0], io.mouse_pos[1]) && in_clip)
        r->dragged = r->count;
    // The first row whose middle lies below the mouse wins: with 20-high rows at y 0, 20 and 40
    // and the mouse at 35, that is row 2 (middle 50).
    if (r->dragged >= 0 && io.mouse_pos[1] < row.y + row.h / 2 && r->drop_target < 0) {
        r->drop_target = r->count;
        const kui::i32 h = std::max(1, kui::i32(std::lround(2 * ctx->style.scale)));
        r->marker[3] = h;
        // Centres the marker in the gap above the row: row.y 100, spacing 4 and h 2 give 97.
        r->marker[1] = row.y - ctx->style.size(kui::Size_Id::Spacing_Y) / 2 - h / 2;
    }
    r->count += 1;
    return r;
}

Move end(kui::Context *ctx) {
    // A row below the last whose middle is always below the mouse: a drag past every real row
    // drops after the last one.
    ctx->last_rect.y += ctx->style.size(kui::Size_Id::Spacing_Y) + ctx->last_rect.h;
    ctx->last_rect.h = 1000000;
    Reorderable_Context *r = item(ctx);
    // Going before itself or its follower leaves a row in place: for row 1, targets 1 and 2 change
    // nothing.
    const bool changes = r->drop_target != r->dragged && r->drop_target != r->dragged + 1;
    if (r->dragged >= 0 && changes) kui::draw_rect(ctx, {r->marker[0], r->marker[1], r->marker[2], r->marker[3]}, ctx->style.color(kui::Color_Id::Accent));
    kui::pop_id(ctx);
    Move m;
    if (!ctx->io.mouse_down.has(kui::Mouse_Button::Left) && r->dragged >= 0) {
        // count includes the extra row registered above: three real rows make it 4, so dragged
        // must be below 3, while target 3 means after the last.
        if (r->dragged < r->count - 1 && changes && r->drop_target >= 0) m = {true, r->dragged, r->drop_target};
        r->dragged = -1;
    }
    return m;
}

}  // namespace kui_reorderable
