// Creating groups and notes: a group around the selected nodes, the placement mode that
// drags a rectangle for a new group or note, the note editor window, and the comment editor
// and comment display over a group's header.
#include "fumoraxy2/editors/graph/graph_internal.h"

#include "core/format.h"
#include "kui/text_edit.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace graph_editor {

namespace F = kui::Widget_Flags;

// Takes the bounding box of the nodes in graph units, then widens it by margin on each side and by
// H at the top, which leaves room for the group's header. One node at (100, 200) sized 50 by 40,
// with H 24 and margin 16, gives pos (84, 160) and size (82, 96). The span must hold at least one
// node, because the box starts at infinities that an empty loop would leave in pos and size.
void fit_group(graph::Group *g, const Graph_Editor_State *state, std::span<graph::Node *const> nodes, f64 H, f64 margin) {
    const f64 inf = std::numeric_limits<f64>::infinity();
    std::array<f64, 2> lo = {inf, inf}, hi = {-inf, -inf};
    for (graph::Node *n : nodes) {
        // A node with no cached rect yet has size 0 by 0 here, so it adds just its top-left corner
        // to the box.
        const std::array<f64, 2> s = get_node_size(state, n);
        for (int a = 0; a < 2; a++) {
            lo[a] = std::min(lo[a], n->pos[a]);
            hi[a] = std::max(hi[a], n->pos[a] + s[a]);
        }
    }
    g->pos = {lo[0] - margin, lo[1] - H - margin};
    // The height is measured from the raised top edge, so H is counted once and the bottom edge
    // still ends one margin below the lowest node.
    g->size = {hi[0] - lo[0] + 2 * margin, hi[1] - (lo[1] - H) + 2 * margin};
}

// The default name is numbered from the current group count, so it is not unique once groups have
// been removed. The caller must pass at least one node, as fit_group requires. The group is
// returned so that the caller can hand it to finish_new_group through state->new_group.
graph::Group *create_group_around_nodes(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph,
                                        std::span<graph::Node *const> nodes) {
    graph::Group *g = graph::new_group(core::format("Comment %v", graph->groups.size() + 1));
    // A provisional size for the time the group is being added; fit_group replaces both pos and
    // size right after.
    g->size = {400, 200};
    graph::add_existing_group(graph, g);
    fit_group(g, state, nodes, ctx->style.size(kui::Size_Id::Height), 16);
    return g;
}

// Arms the mode that placement then runs each frame until the rectangle is released or the mode is
// cancelled. The old rectangle and band flag are reset so that a previous drag cannot leak into
// this one.
void begin_placement(Graph_Editor_State *state, Placement_Kind kind) {
    state->placement_kind = kind;
    state->placing = true;
    state->placement_band_active = false;
    state->placement_rect = {};
    // Marks the first frame, in which placement takes the active widget for itself and ignores
    // mouse releases. It is cleared at the end of that frame.
    state->placement_began = true;
}

// Runs one frame of the placement mode. It holds the canvas as the active widget, ends the mode on
// Escape or on loss of that activity, turns a released rectangle into a note or group, and finally
// draws the dimmed canvas with the selection band. A new item is passed on through state:
// edited_note for note_editor, new_group for finish_new_group.
void placement(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph) {
    if (!state->placing) return;
    kui::Io &io = ctx->io;
    const kui::Rect C = state->canvas_rect;
    kui::push_clip_rect(ctx, C, true, 0);
    const u64 id = kui::hash_label(kui::id_seed, "create_group");
    // Focusable keeps the widget active between presses: placing lasts until Escape or until
    // a press lands outside the canvas.
    kui::update_interaction(ctx, id, C, F::Focusable);
    // The active id is claimed by hand because no press on the canvas has happened yet. Without it
    // the check below would find another active id and end the mode in its first frame.
    if (state->placement_began) {
        ctx->active_id = id;
        ctx->updated_active = true;
    }
    kui::Key_Set escape;
    escape.add(kui::Key::Escape);
    // This compares whole key sets, so Escape pressed together with another key in the same frame
    // does not cancel.
    if (io.key_pressed == escape) {
        ctx->active_id = 0;
        state->placing = false;
    } else if (ctx->active_id != id) {
        state->placing = false;
    }
    if (ctx->hover_id == id) io.mouse_cursor = kui::Mouse_Cursor::Crosshair;
    // The first frame is excluded so that a mouse release belonging to the click that started the
    // mode does not create an item at once. The rectangle read here is the one the selection call
    // further down left in an earlier frame.
    if (state->placing && !state->placement_began && io.mouse_released.has(kui::Mouse_Button::Left)) {
        const kui::Rect r = state->placement_rect;
        // Converts from screen pixels to graph units by removing the origin and then dividing by
        // the scale. With origin x 100 and scale 2, a rectangle at x 300 that is 80 wide becomes x
        // 100 and width 40, which the minimum for a note then raises to 60.
        const std::array<f64, 2> pos = {(r.x - state->origin[0]) / state->scale, (r.y - state->origin[1]) / state->scale};
        const std::array<f64, 2> size = {r.w / state->scale, r.h / state->scale};
        if (state->placement_kind == Placement_Kind::Note) {
            // Counted before the note is created, since creating it also adds it to the list; with
            // three notes present the new one is called "Note 4".
            const usize count = graph->notes.size();
            graph::Note *note = graph::create_and_add_note(graph);
            note->text = core::format("Note %v", count + 1);
            note->pos = pos;
            note->size = {std::max(size[0], 60.0), std::max(size[1], 60.0)};
            // The request makes note_editor open its popup and focus the text box, and it is
            // dropped there after one pass.
            state->edit_note_request = true;
            state->edited_note = note;
        } else {
            graph::Group *g = graph::new_group(core::format("Comment %v", graph->groups.size() + 1));
            g->pos = pos;
            g->size = {std::max(size[0], 120.0), std::max(size[1], 80.0)};
            graph::add_existing_group(graph, g);
            state->new_group = g;
        }
        state->placing = false;
    }
    kui::Color dim = ctx->style.color(kui::Color_Id::Modal_Background);
    dim.a = core::u8(dim.a * 0.5);
    kui::draw_rect(ctx, C, dim);
    const u64 active = ctx->active_id;
    // The selection band is run with no active widget, because the canvas widget above holds the
    // active id for the whole mode. The id is put back afterwards; otherwise the next frame would
    // take the mode for cancelled.
    ctx->active_id = 0;
    kui::selection(ctx, &state->placement_rect, &state->placement_band_active);
    ctx->active_id = active;
    kui::pop_clip_rect(ctx);
    state->placement_began = false;
}

// Shows the popup that edits a note's text in place. The popup is opened just in the frame of a
// request, while the window call runs each frame for as long as the note exists.
void note_editor(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph) {
    graph::Note *note = state->edited_note;
    // edited_note does not own the note and may outlive it, so its address is looked up in the
    // graph's list before it is dereferenced. A pending request is dropped along with a stale
    // pointer.
    if (!note || std::find(graph->notes.begin(), graph->notes.end(), note) == graph->notes.end()) {
        state->edit_note_request = false;
        return;
    }
    if (state->edit_note_request) kui::open_popup(ctx, "Edit Note");
    const i32 w = i32(std::round(450 * ctx->style.scale)), h = i32(std::round(400 * ctx->style.scale));
    const kui::Rect r{ctx->io.mouse_pos[0] - (w - 1) / 2, ctx->io.mouse_pos[1] - (h - 1) / 2, w, h};
    kui::push_size(ctx, kui::Size_Id::Content_Padding_X, kui::Unit(0));
    kui::push_size(ctx, kui::Size_Id::Content_Padding_Y, kui::Unit(0));
    if (kui::begin_window(ctx, "Edit Note", r, F::Popup | F::No_Create)) {
        const kui::Unit all[] = {kui::Unit()};
        kui::layout_set_row(ctx, all, all, true);
        // The monospace font is pushed under the normal font's id, so the text box picks it up
        // without knowing about it. The pop must come before end_window.
        kui::push_font(ctx, kui::Font_Id::Font, ctx->style.font(kui::Font_Id::Font_Mono));
        // The id comes from the address of the note's own text, so two notes do not share cursor
        // or focus state.
        const u64 id = kui::get_id_ptr(ctx, &note->text);
        if (state->edit_note_request) {
            ctx->active_id = id;
            ctx->updated_active = true;
        }
        (void)kui::textbox_raw(ctx, id, kui::layout_take_rect(ctx, true), &note->text, "", F::Multiline | F::Live_Update);
        kui::pop_font(ctx);
        kui::end_window(ctx);
    }
    kui::pop_size(ctx);
    kui::pop_size(ctx);
    // Cleared at the end because the request is used twice above, first to open the popup and then
    // to focus the text box.
    state->edit_note_request = false;
}

// Computes where a comment window goes, without touching any state. The width follows the group
// within 300 to 400 scaled pixels, and the window is centred over the group and placed above it. A
// group at x 100 and 600 wide, at scale 1, gives width 400 and x 200. A negative text_width means
// the text does not limit the width.
Comment_Placement comment_window_rect(kui::Rect group, kui::Rect bounds, i32 height, f64 ui_scale, i32 padding_x,
                                      i32 padding_y, i32 header_height, i32 text_width) {
    const i32 lo = i32(std::lround(300 * ui_scale)), hi = i32(std::lround(400 * ui_scale));
    i32 w = std::clamp(group.w, lo, hi);
    if (text_width >= 0) w = std::min(w, text_width + 2 * padding_x);
    Comment_Placement out;
    i32 x = group.x + (group.w - w) / 2;
    i32 y = group.y - padding_y - height;
    // With group y 50, height 30 and padding 4 the window would start at y 16. If the bounds begin
    // at 20 that does not fit, so it moves below a header of 24, to y 78.
    if (y < bounds.y) {
        y = group.y + header_height + padding_y;
        out.inside = true;
    }
    x = std::max(x, bounds.x);
    y = std::max(y, bounds.y);
    // The right and bottom limits are applied last, so a window larger than the bounds sticks out
    // at the left or top.
    x = std::min(x, bounds.x + bounds.w - w);
    y = std::min(y, bounds.y + bounds.h - height);
    out.rect = {x, y, w, height};
    return out;
}

// Moves an existing window to its place by the group and packs the result: the low 32 bits hold
// the width and bit 32 tells that the window lies inside the group. Width 400 inside gives
// 4294967696. It returns 0 when the window is missing or the group has no cached rect.
u64 place_group_comment_window(kui::Context *ctx, Graph_Editor_State *state, kui::Rect bounds, std::string_view name,
                               graph::Group *group, bool display) {
    kui::Window *w = kui::get_window_by_id(ctx, kui::get_id(ctx, name), F::No_Create);
    auto it = group ? state->rects.find(group) : state->rects.end();
    if (!w) return 0;
    if (it == state->rects.end()) {
        w->rect = {};
        return 0;
    }
    const kui::Style &st = ctx->style;
    const i32 text_width = display && !group->comment.empty()
                               ? kui::measure_text(group->comment, st.font(kui::Font_Id::Font))
                               : -1;
    // The height is the one the window already has, so a change in its content affects the
    // placement at the next call.
    const Comment_Placement p =
        comment_window_rect(it->second, bounds, w->rect.h, st.scale, st.size(kui::Size_Id::Padding_X),
                            st.size(kui::Size_Id::Padding_Y), st.size(kui::Size_Id::Height), text_width);
    w->rect = p.rect;
    return u64(u32(p.rect.w)) | (p.inside ? u64(1) << 32 : 0);
}

namespace {

constexpr u64 comment_flags = F::Popup | F::Auto_Size | F::No_Padding | F::No_Title | F::No_Create;

// Copies the edited text into the group with surrounding whitespace removed. For "  hi " the first
// kept index is 2 and the last is 3, so two characters are taken. A buffer of whitespace alone
// clears the comment.
void commit_comment(Graph_Editor_State *state) {
    if (!state->menu_group) return;
    const std::string &b = state->comment_buffer;
    const usize first = b.find_first_not_of(" \t\r\n\v\f");
    state->menu_group->comment = first == std::string::npos ? std::string() : b.substr(first, b.find_last_not_of(" \t\r\n\v\f") - first + 1);
}

}  // namespace

// Runs the comment editor for menu_group and the read-only display for hovered_group. Typing
// changes comment_buffer and not the group, and commit_comment writes it back once, after both
// editor windows have run.
void comment_windows(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph) {
    graph::Group *g = state->menu_group;
    // menu_group may point at a group that has since been deleted, so it is checked by address and
    // reset before any use.
    if (g && std::find(graph->groups.begin(), graph->groups.end(), g) == graph->groups.end()) g = state->menu_group = nullptr;
    const u64 box_id = kui::get_id_ptr(ctx, &state->comment_buffer);
    if (state->set_comment_request && g) {
        kui::open_popup(ctx, "#set_group_comment");
        state->comment_buffer = g->comment;
    }
    kui::Window *editor = kui::get_window_by_id(ctx, kui::get_id(ctx, "#set_group_comment"), F::No_Create);
    const bool shown = editor && editor->open;
    const i32 width =
        shown ? i32(place_group_comment_window(ctx, state, state->canvas_rect, "#set_group_comment", g, false) & 0xffffffffu) : 0;
    bool commit = false;
    if (g && shown) {
        // The check button beside the editor, above every other window.
        const i32 four = std::max(1, i32(std::lround(4 * ctx->style.scale)));
        const kui::Rect er = editor->rect;
        const i32 side = kui::scaled(ctx, 22);
        if (kui::begin_window(ctx, "#submit_buttons", {er.x + width + ctx->style.size(kui::Size_Id::Spacing_X), er.y + four, side, side},
                              F::No_Title | F::No_Padding | F::Auto_Size)) {
            if (kui::Window *b = kui::get_window_by_id(ctx, kui::get_id(ctx, "#submit_buttons"), F::No_Create)) {
                b->rect.x = er.x + width + ctx->style.size(kui::Size_Id::Spacing_X);
                b->rect.y = er.y + four;
                b->z_index = 16777215;
            }
            const kui::Unit cell[] = {kui::Unit(22)};
            kui::layout_set_row(ctx, cell, cell, true);
            kui::push_font(ctx, kui::Font_Id::Font, ctx->style.font(kui::Font_Id::Font_Bold));
            kui::push_color(ctx, kui::Color_Id::Widget, ctx->style.color(kui::Color_Id::Accent));
            const u64 before = ctx->active_id;
            (void)kui::button(ctx, "##check_comment", "check_comment");
            // Commits as soon as the button becomes the active widget. That press also takes
            // activity away from the text box, so the test below closes the editor in the same
            // frame.
            if (ctx->active_id != before && ctx->active_id == ctx->last_id) commit = true;
            kui::pop_color(ctx);
            kui::pop_font(ctx);
            kui::end_window(ctx);
        }
    }
    if (kui::begin_window(ctx, "#set_group_comment", {}, comment_flags)) {
        const kui::Unit w[] = {kui::Unit(width)};
        const kui::Unit h[] = {kui::Unit(kui::Size_Id::Height)};
        kui::layout_set_row(ctx, w, h, true);
        kui::push_color(ctx, kui::Color_Id::Widget, ctx->style.color(kui::Color_Id::Background3));
        if (state->set_comment_request) {
            ctx->active_id = box_id;
            ctx->updated_active = true;
        }
        const u32 bits = kui::textbox_raw(ctx, box_id, kui::layout_take_rect(ctx, true), &state->comment_buffer, "", 0);
        kui::pop_color(ctx);
        if (bits & kui::Interaction::Clicked) commit = true;
        // Losing the active id by whatever route closes the editor and saves the text, so clicking
        // elsewhere also commits. The request frame is left out because the box is just being
        // given its focus.
        if (!state->set_comment_request && ctx->active_id != box_id) {
            if (editor) editor->open = false;
            commit = true;
        }
        kui::end_window(ctx);
    }
    if (commit) commit_comment(state);
    // The hovered group's comment, read-only.
    if (graph::Group *hg = state->hovered_group) {
        (void)kui::get_window_by_id(ctx, kui::get_id(ctx, "#group_comment"), 0);
        const i32 display_w = i32(place_group_comment_window(ctx, state, state->canvas_rect, "#group_comment", hg, true) & 0xffffffffu);
        kui::push_color(ctx, kui::Color_Id::Background, ctx->style.color(kui::Color_Id::Background3));
        if (kui::begin_window(ctx, "#group_comment", {}, F::No_Title | F::Auto_Size | F::No_Padding)) {
            const kui::Unit w[] = {kui::Unit(display_w)};
            kui::layout_set_row(ctx, w, {}, true);
            kui::push_layout_inset(ctx, kui::Unit(kui::Size_Id::Padding_X), kui::Unit(kui::Size_Id::Padding_Y));
            kui::label_wrapped(ctx, hg->comment, kui::Font_Id::Font);
            kui::pop_layout(ctx);
            kui::end_window(ctx);
        }
        kui::pop_color(ctx);
    }
}

// With at least one node selected a group is wrapped around the nodes at once. A selection of
// groups or notes alone counts as no nodes and starts the placement mode instead.
void group_and_note_commands(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph) {
    if (kui::take_command(ctx, "create-comment")) {
        const Selected_Items items = get_selected_items_of_type(state);
        if (!items.nodes.empty()) state->new_group = create_group_around_nodes(ctx, state, graph, items.nodes);
        else begin_placement(state, Placement_Kind::Group);
    }
    if (kui::take_command(ctx, "create-note")) begin_placement(state, Placement_Kind::Note);
}

// A group made this frame gets its comment editor in the next frame.
void finish_new_group(Graph_Editor_State *state) {
    if (!state->new_group) return;
    state->set_comment_request = true;
    state->menu_group = state->new_group;
    state->selection.selected.clear();
    state->new_group = nullptr;
}

}  // namespace graph_editor
