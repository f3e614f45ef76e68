// Creating groups and notes: a group around the selected nodes, the placement mode that
// drags a rectangle for a new group or note, and the note editor window.
#include "kui/graph/graph/graph_internal.h"

#include "core/format.h"
#include "kui/text_edit.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kui_graph_graph {

namespace F = kui::Widget_Flags;

// Makes groups and notes in two ways: around the selected nodes at once, or from a rectangle
// dragged on the canvas. group_and_note_commands picks the way, begin_placement starts the drag
// mode, and placement runs it frame by frame. The steps talk through the editor state: a new group
// is left in new_group for finish_new_group, and a new note in edited_note with a request that
// note_editor consumes.
graph::Group *create_group_around_nodes(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph,
                                        std::span<graph::Node *const> nodes) {
    graph::Group *g = graph::new_group(core::format("Comment %v", graph->groups.size() + 1));
    g->size = {400, 200};
    graph::add_existing_group(graph, g);
    // Starting from infinities lets the first node set both corners. An empty span would leave
    // them infinite, so the caller checks for selected nodes first.
    const f64 inf = std::numeric_limits<f64>::infinity();
    std::array<f64, 2> lo = {inf, inf}, hi = {-inf, -inf};
    for (graph::Node *n : nodes) {
        const std::array<f64, 2> s = get_node_size(state, n);
        for (int a = 0; a < 2; a++) {
            lo[a] = std::min(lo[a], n->pos[a]);
            hi[a] = std::max(hi[a], n->pos[a] + s[a]);
        }
    }
    const f64 H = ctx->style.size(kui::Size_Id::Height);
    // Leaves 16 on each side and one row height H on top. A node at (100, 200) sized (150, 80)
    // with H = 30 gives position (84, 154) and size (182, 142), so the bottom edge is 296, 16
    // below the node.
    g->pos = {lo[0] - 16, lo[1] - H - 16};
    g->size = {hi[0] - lo[0] + 32, hi[1] - (lo[1] - H) + 32};
    return g;
}

// Clears the rectangle of an earlier drag. placement_began stays set through the next placement
// call, which claims the active widget and ignores a mouse release, such as that of the click that
// chose the command.
void begin_placement(Graph_Editor_State *state, Placement_Kind kind) {
    state->placement_kind = kind;
    state->placing = true;
    state->placement_band_active = false;
    state->placement_rect = {};
    state->placement_began = true;
}

void placement(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph) {
    if (!state->placing) return;
    kui::Io &io = ctx->io;
    const kui::Rect C = state->canvas_rect;
    kui::push_clip_rect(ctx, C, true, 0);
    const u64 id = kui::hash_label(kui::id_seed, "create_group");
    // Focusable keeps the widget active between presses: placing lasts until Escape or until
    // a press lands outside the canvas.
    kui::update_interaction(ctx, id, C, F::Focusable);
    if (state->placement_began) {
        ctx->active_id = id;
        ctx->updated_active = true;
    }
    kui::Key_Set escape;
    escape.add(kui::Key::Escape);
    // Compares the whole key set, so Escape counts only when no other key was pressed in the same
    // frame.
    if (io.key_pressed == escape) {
        ctx->active_id = 0;
        state->placing = false;
    } else if (ctx->active_id != id) {
        state->placing = false;
    }
    if (ctx->hover_id == id) io.mouse_cursor = kui::Mouse_Cursor::Crosshair;
    // Checked after the cancel tests, so a release in the frame that ends the mode creates
    // nothing.
    if (state->placing && !state->placement_began && io.mouse_released.has(kui::Mouse_Button::Left)) {
        const kui::Rect r = state->placement_rect;
        // From screen pixels to graph units: with origin 100 and scale 2, x = 300 becomes 100 and
        // a width of 200 becomes 100.
        const std::array<f64, 2> pos = {(r.x - state->origin[0]) / state->scale, (r.y - state->origin[1]) / state->scale};
        const std::array<f64, 2> size = {r.w / state->scale, r.h / state->scale};
        if (state->placement_kind == Placement_Kind::Note) {
            const usize count = graph->notes.size();
            graph::Note *note = graph::create_and_add_note(graph);
            note->text = core::format("Note %v", count + 1);
            note->pos = pos;
            // The minimum keeps a plain click or a tiny drag from making a note too small to
            // handle.
            note->size = {std::max(size[0], 60.0), std::max(size[1], 60.0)};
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
    // The drag rectangle is handled with no widget active, then the placement id is put back;
    // without that, the comparison with `id` in the next frame would end the mode.
    const u64 active = ctx->active_id;
    ctx->active_id = 0;
    kui::selection(ctx, &state->placement_rect, &state->placement_band_active);
    ctx->active_id = active;
    kui::pop_clip_rect(ctx);
    state->placement_began = false;
}

void note_editor(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph) {
    graph::Note *note = state->edited_note;
    // The note may have been removed from the graph since the last frame, so the pointer is looked
    // up in the list before it is followed.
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
        kui::push_font(ctx, kui::Font_Id::Font, ctx->style.font(kui::Font_Id::Font_Mono));
        const u64 id = kui::get_id_ptr(ctx, &note->text);
        // Focus is given only in the frame of the request; doing it in later frames would take it
        // back from whatever the user activated.
        if (state->edit_note_request) {
            ctx->active_id = id;
            ctx->updated_active = true;
        }
        (void)kui::textbox_raw(ctx, id, kui::layout_take_rect(ctx, true), &note->text, "", F::Multiline | F::Live_Update);
        kui::pop_font(ctx);
        kui::end_window(ctx);
    }
    // Outside the window's block, because the two paddings were pushed whether or not the window
    // is open.
    kui::pop_size(ctx);
    kui::pop_size(ctx);
    state->edit_note_request = false;
}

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
    // Cleared so that the request is made once per group.
    state->new_group = nullptr;
}

}  // namespace kui_graph_graph
