// The graph tree beside the canvas: one row per node in the graph's order, each opening onto
// the nodes that feed it, filtered by the panel's search, with the selection dot, reordering
// by drag and a small menu per row.
#include "fumoraxy2/editors/graph/graph_internal.h"

#include "kui/reorderable/kui_reorderable.h"
#include "kui/text_edit.h"
#include "kui/widgets.h"

#include <algorithm>
#include <cmath>

namespace graph_editor {

namespace F = kui::Widget_Flags;

namespace {

bool selected(const Graph_Editor_State *state, graph::Node *n) {
    return kui_selection::is_selected(state->selection, graph::Entity_Ptr(n));
}

// The nodes behind the node's input links, through passthroughs, in pin and link order.
std::vector<graph::Node *> upstream_nodes(graph::Node *node) {
    // A node linked through several pins appears several times in the result; graph_tree_node
    // drops the repeats.
    std::vector<graph::Node *> out;
    for (graph::Input_Pin *in : node->inputs)
        for (graph::Pin *p : resolve_passthrough_links(in->links))
            if (p->parent) out.push_back(p->parent);
    return out;
}

// Draws the context menu of a row while it is open. Deleting can leave node dangling, so the
// caller runs this after its last use of the node.
void row_menu(kui::Context *ctx, Graph_Editor_State *state, graph::Node *node) {
    if (!begin_menu(ctx, "node-context-menu")) return;
    graph::Context *graph = state->graph;
    // Only a node of the shown context can be deleted from here: a row reached through a
    // passthrough may belong to another context.
    const bool own = std::find(graph->nodes.begin(), graph->nodes.end(), node) != graph->nodes.end();
    bool deleted = false;
    if (own && (kui::menu_item(ctx, "Delete Node") & kui::Interaction::Clicked)) {
        kui_selection::Selection<graph::Entity_Ptr> &sel = state->selection;
        // The selection is keyed by the node's pointer, so its entry is erased before the node is
        // removed. forget_items then follows the removal, so that state does not keep references
        // to the node.
        sel.selected.erase(graph::Entity_Ptr(node));
        (void)graph::remove_node(graph, node);
        forget_items(state);
        deleted = true;
    }
    if (!deleted && (kui::menu_item(ctx, "Select Parents") & kui::Interaction::Clicked))
        select_connected(state, graph::DIRECTION_DOWNSTREAM, node);
    if (!deleted && (kui::menu_item(ctx, "Select Children") & kui::Interaction::Clicked))
        select_connected(state, graph::DIRECTION_UPSTREAM, node);
    end_menu(ctx);
}

}  // namespace

// Draws one row and, if it is open, recurses into the nodes that feed it. A row that fails the
// search returns before anything is pushed, so the id and layout stacks stay balanced. Feeder rows
// receive an empty search and are shown whether they match or not.
void graph_tree_node(kui::Context *ctx, Graph_Editor_State *state, graph::Node *node, i64 depth, std::string_view search) {
    const kui::Io &io = ctx->io;
    const std::string_view label = node_label(node);
    const kui::Search_Result match = search.empty() ? kui::Search_Result{} : kui::search_match(label, search);
    if (!search.empty() && !match.matched) return;
    // The node's id is hashed on top of the enclosing row's id. The same node can show up below
    // several rows, and each of these keeps its own open state and widgets.
    kui::push_id_raw(ctx, kui::hash_label(ctx->id_stack.empty() ? kui::id_seed : ctx->id_stack.back(),
                                          std::string_view(reinterpret_cast<const char *>(&node->id), sizeof node->id)));
    const kui::Unit full[] = {kui::Unit(0)};
    const kui::Unit row_h[] = {kui::Unit(kui::Size_Id::Height)};
    kui::layout_set_row(ctx, full, row_h, true);
    const kui::Rect cell = kui::layout_take_rect(ctx, false);
    const bool is_selected = selected(state, node);
    if (is_selected) kui::draw_rect(ctx, cell, ctx->style.color(kui::Color_Id::Selected));
    else if (depth == 1) kui::draw_rect(ctx, cell, ctx->style.color(kui::Color_Id::Background2));
    else if (depth >= 2) kui::draw_rect(ctx, cell, ctx->style.color(kui::Color_Id::Background3));
    const std::vector<graph::Node *> feeders = upstream_nodes(node);
    kui::layout_push_rect(ctx, cell);
    const std::string icon = get_node_icon_name(state->host ? state->host->node_styles : nullptr, node);
    const bool open = kui::begin_collapsing_section(ctx, label, icon, false, match.ranges, {}, "node-context-menu",
                                                    feeders.empty() ? F::Leaf_Section : 0);
    const kui::Rect clip = ctx->clip_stack.empty() ? cell : ctx->clip_stack.back();
    // The part of the row inside the clip rect, with sizes held at zero when the two do not meet.
    // A cell from x 0 to 200 clipped at 100 is 100 wide, so hovering a scrolled-off part does not
    // count.
    const i32 vx = std::max(cell.x, clip.x), vy = std::max(cell.y, clip.y);
    const kui::Rect visible{vx, vy, std::max(0, std::min(cell.x + cell.w, clip.x + clip.w) - vx),
                            std::max(0, std::min(cell.y + cell.h, clip.y + clip.h) - vy)};
    const bool over = current_window_hovered(ctx) && visible.contains(io.mouse_pos[0], io.mouse_pos[1]);
    // The selection dot at the row's right end.
    const i32 dot = kui::scaled(ctx, 24);
    // While a button is held, the hover dot shows just in the row where the press began, so
    // dragging across the tree does not light up other rows.
    const bool press_inside = io.mouse_down.bits == 0 || cell.contains(io.mouse_pressed_pos[0], io.mouse_pressed_pos[1]);
    if (is_selected || (over && press_inside)) {
        kui::layout_push_rect(ctx, {cell.x + cell.w - dot, cell.y, dot, cell.h});
        bool on = is_selected;
        if (kui::toggle_icon_button(ctx, "##selected", &on, "selected_dot", "selected_dot_active") & kui::Interaction::Clicked) {
            auto &sel = state->selection;
            // Without Ctrl the click replaces the whole selection. Clicking the dot of a selected
            // row then leaves nothing selected, while with Ctrl it removes that row alone.
            if (!io.modifiers.has(kui::Modifier_Key::Ctrl)) sel.selected.clear();
            if (on) {
                kui_selection::select(&sel, graph::Entity_Ptr(node));
                // Shift extends the selection to the nodes that feed this one, which are the rows
                // beneath it.
                if (io.modifiers.has(kui::Modifier_Key::Shift)) select_connected(state, graph::DIRECTION_UPSTREAM, node);
            } else {
                sel.selected.erase(graph::Entity_Ptr(node));
            }
            sel.changed = true;
        }
    }
    if (open) {
        // One row per feeder, even if it is linked through several pins. Repeated rows would also
        // share an id, as both have the same parent and node id.
        std::unordered_set<graph::Node *> seen;
        for (graph::Node *n : feeders)
            if (seen.insert(n).second) graph_tree_node(ctx, state, n, depth + 1, {});
        // An open section leaves an id and a layout pushed, which are popped after the child rows;
        // a closed one has nothing to pop.
        kui::pop_id(ctx);
        kui::pop_layout(ctx);
        kui::layout_set_row(ctx, full, row_h, true);
    }
    // A row too narrow for its label shows it at once beside the row.
    if (visible.w < i32(std::lround(110 * ctx->style.scale)) && over && io.mouse_down.bits == 0) {
        ctx->last_rect = visible;
        kui::tooltip(ctx, label, icon, true, true);
    }
    row_menu(ctx, state, node);
    // The child rows and the dot have changed last_rect by now. It is set back to this row's
    // visible part before graph_tree registers the row as a reorderable item.
    ctx->last_rect = visible;
    kui::pop_id(ctx);
}

// Draws the top-level rows inside a reorderable list and applies a finished drag to graph->nodes.
// The indices of the move refer to drawn, not to the graph's list, so they are translated through
// node pointers.
void graph_tree(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph, std::string_view search) {
    kui::begin_panel(ctx, "#node_graph_tree", F::No_Padding | F::Square | F::Edge_Scroll);
    const kui::Unit cols[] = {kui::Unit(0), kui::Unit(20)};
    kui::layout_set_row(ctx, cols, {}, true);
    const kui::Rect first = kui::layout_take_rect(ctx, false);
    const i32 sx = ctx->style.size(kui::Size_Id::Spacing_X);
    const i32 no_scroll[2] = {0, 0};
    kui::push_layout(ctx, {first.x + sx, first.y, first.w - 2 * sx, std::max(first.h, 1)}, no_scroll);
    kui::push_size(ctx, kui::Size_Id::Spacing_Y, kui::Unit(0));
    (void)kui_reorderable::begin(ctx, "#graph_tree_reorderable", {first.x, first.y, first.w, 0});
    // A copy: a row's menu may delete its node. Only the rows drawn are list items, so a
    // drag under a search moves the nodes it shows.
    const std::vector<graph::Node *> rows = graph->nodes;
    std::vector<graph::Node *> drawn;
    for (graph::Node *n : rows) {
        // A menu of an earlier row may have deleted this node during the loop, so the copied
        // pointer is looked up before it is used.
        if (std::find(graph->nodes.begin(), graph->nodes.end(), n) == graph->nodes.end()) continue;
        // The same test as in graph_tree_node, repeated so that a row which draws nothing does not
        // become an item. The two must agree, or the move indices would no longer match drawn.
        const kui::Search_Result m = search.empty() ? kui::Search_Result{} : kui::search_match(node_label(n), search);
        if (!search.empty() && !m.matched) continue;
        graph_tree_node(ctx, state, n, 0, search);
        (void)kui_reorderable::item(ctx);
        drawn.push_back(n);
    }
    const kui_reorderable::Move m = kui_reorderable::end(ctx);
    // The target is the gap before which the row lands, so it may equal the number of rows. The
    // gaps directly before and after the row itself mean no change and are skipped, which also
    // guarantees that the moved row is not drawn.back() when the target is the end.
    if (m.moved && m.from >= 0 && m.from < i64(drawn.size()) && m.to >= 0 && m.to <= i64(drawn.size()) && m.to != m.from &&
        m.to != m.from + 1) {
        std::vector<graph::Node *> &list = graph->nodes;
        graph::Node *moved = drawn[usize(m.from)];
        // Found before the erase and kept as a pointer, since erasing shifts positions. With A, x,
        // B, y, C in the list and x and y hidden by the search, moving A from 0 to 2 gives x, B,
        // y, A, C.
        graph::Node *before = m.to < i64(drawn.size()) ? drawn[usize(m.to)] : nullptr;
        list.erase(std::find(list.begin(), list.end(), moved));
        // After the last drawn row: right behind it in the graph's list.
        auto at = before ? std::find(list.begin(), list.end(), before)
                         : std::find(list.begin(), list.end(), drawn.back()) + 1;
        list.insert(at, moved);
    }
    kui::pop_size(ctx);
    kui::pop_layout(ctx);
    kui::end_panel(ctx);
}

}  // namespace graph_editor
