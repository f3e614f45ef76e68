// The editor's frame: the state object of a graph context, the order of the passes, the
// active-node synchronisation, search, dropped files and the deferred tooltip.
#include "fumoraxy2/editors/graph/graph_internal.h"

#include "kui/text_edit.h"
#include "kui/widgets.h"

#include <algorithm>

namespace graph_editor {

namespace {

u64 graph_scope_id(const kui::Context *ctx, const graph::Context *graph) {
    const u64 seed = ctx->id_stack.empty() ? kui::id_seed : ctx->id_stack.back();
    return kui::hash_label(seed, std::string_view(reinterpret_cast<const char *>(&graph->id), sizeof graph->id));
}

void synchronise_active_node(Graph_Editor_State *state, graph::Context *graph) {
    auto &sel = state->selection;
    if (graph->active_node_id != state->last_active_node_id) {
        sel.selected.clear();
        if (graph::Node *n = graph::find_node_by_id(graph, graph->active_node_id)) kui_selection::select(&sel, graph::Entity_Ptr(n));
        state->last_active_node_id = graph->active_node_id;
    }
    // The selected node is only looked at while the graph still holds it: another panel may
    // have deleted it since the last frame.
    const Selected_Items items = get_selected_items_of_type(state);
    if (items.nodes.size() == 1 && sel.selected.size() == 1 &&
        std::find(graph->nodes.begin(), graph->nodes.end(), items.nodes[0]) != graph->nodes.end() &&
        items.nodes[0]->id != graph->active_node_id) {
        sel.selected.clear();
        if (graph::Node *n = graph::find_node_by_id(graph, graph->active_node_id)) kui_selection::select(&sel, graph::Entity_Ptr(n));
    }
}

void search_nodes(Graph_Editor_State *state, graph::Context *graph, std::string_view search) {
    auto &sel = state->selection;
    sel.selected.clear();
    if (search.empty()) return;
    for (graph::Node *n : graph->nodes)
        if (n && kui::search_match(node_label(n), search).matched) kui_selection::select(&sel, graph::Entity_Ptr(n));
    const Selected_Items items = get_selected_items_of_type(state);
    if (items.nodes.size() != 1 || !state->canvas) return;
    const kui::Rect r = cached_rect(state, items.nodes[0]), c = state->canvas_rect;
    state->canvas->scroll[0] += (r.x + r.w / 2) - (c.x + c.w / 2);
    state->canvas->scroll[1] += (r.y + r.h / 2) - (c.y + c.h / 2);
}

void show_pending_tooltip(kui::Context *ctx, Graph_Editor_State *state) {
    Pending_Tooltip &t = state->pending_tooltip;
    state->shown_tooltip = t;
    if (t.id != 0 || !t.text.empty() || t.draw) {
        ctx->last_id = t.id;
        ctx->last_rect = t.rect;
        if (t.draw) {
            // Placed beside the request's rect like every tooltip, not over it (under the pointer).
            const bool open = kui::begin_tooltip(ctx, {}, t.forced, false);
            if (open) t.draw(ctx, state);
            kui::end_tooltip(ctx, open);
        } else {
            kui::tooltip(ctx, t.text, t.icon, t.forced);
        }
    }
    t = {};
}

void handle_dropped_files(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph) {
    const kui::Io &io = ctx->io;
    if (io.dropped_files.empty() || !is_mouse_over_rect(ctx, state->canvas_rect)) return;
    // Of several files the last one that the node, or a new node, imports; the others are left
    // for the shell to tell about.
    graph::Node *hovered = state->hovered_node;
    usize index = io.dropped_files.size();
    while (index > 0) {
        const std::string &p = io.dropped_files[index - 1];
        if (hovered ? hovered->info && graph::can_import_file(hovered->info, p)
                    : graph::find_importing_type(graph->registry, p) != nullptr)
            break;
        --index;
    }
    if (index == 0) return;
    const std::string &path = io.dropped_files[--index];
    Graph_Editor_Host *host = state->host;
    host->action_file_index = index;
    if (hovered) {
        host->action = Editor_Action::Import_Dropped_File;
        host->action_node_id = hovered->id;
        return;
    }
    const std::array<f64, 2> pos = {(io.mouse_pos[0] - state->origin[0]) / state->scale,
                                    (io.mouse_pos[1] - state->origin[1]) / state->scale};
    if (graph::Node *n = add_node_for_dropped_file(graph, path, pos)) {
        // The new node is the selection, so that it stays the active node at the frame's end.
        state->selection.selected.clear();
        kui_selection::select(&state->selection, graph::Entity_Ptr(n));
        host->action = Editor_Action::Import_Dropped_File;
        host->action_node_id = n->id;
    }
}

}  // namespace

void forget_items(Graph_Editor_State *state) {
    state->move_set.clear();
    state->moving = state->item_pressed = false;
    state->drag_output = state->target_output = state->dropped_output = state->hovered_link_output = nullptr;
    state->pending_output = state->grabbed_link_output = nullptr;
    state->drag_input = state->target_input = state->dropped_input = state->hovered_link_input = nullptr;
    state->pending_input = state->grabbed_link_input = nullptr;
    state->clicked_pin = nullptr;
    state->frame_hover = {};
    state->hovered_node = state->rename_node = nullptr;
    state->edited_note = nullptr;
    state->menu_group = state->hovered_group = state->clicked_group = nullptr;
    state->rects.clear();
    state->link_reach.node = nullptr;
    state->link_reach.nodes.clear();
}

Graph_Editor_State *find_editor_state(kui::Context *ctx, const graph::Context *graph) {
    const u64 scope = graph_scope_id(ctx, graph);
    return static_cast<Graph_Editor_State *>(kui::get_state(ctx, kui::hash_label(scope, "#graph_ctx")).p);
}

void graph(kui::Context *ctx, graph::Context *graph, Graph_Editor_Host *host, std::string_view search,
           bool searching) {
    const kui::Io &io = ctx->io;
    // 1. id scope and state object
    const u64 scope = graph_scope_id(ctx, graph);
    kui::push_id_raw(ctx, scope);
    const u64 state_id = kui::hash_label(scope, "#graph_ctx");
    auto *state = static_cast<Graph_Editor_State *>(kui::get_state(ctx, state_id).p);
    if (!state) {
        state = new Graph_Editor_State{};
        kui::set_state(ctx, state_id, kui::Basic::of_pointer(state));
        ctx->finalizers.push_back({release_graph_editor_state, state});
        state->zoom = state->last_ui_scale = 1.0;
        kui::perform_shortcut(ctx, "center-graph");
    }
    // A graph context rebuilt under the same id (an undo step) holds none of the items the
    // state still points to.
    if (state->graph && state->graph != graph) {
        forget_items(state);
        state->selection.selected.clear();
        state->selection.band_start.clear();
        state->last_active_node_id = 0;
    }
    // 2. a key press cancels the dropped-pin previews
    if (io.key_pressed != kui::Key_Set{}) state->dropped_output = nullptr, state->dropped_input = nullptr;
    // 4.
    state->graph = graph;
    state->host = host;
    state->press_fade = std::min((ctx->current_time - io.last_mouse_press_time) / 0.15, 1.0);
    state->action_nodes.clear();
    state->link_reach.node = nullptr;  // found again below, once the frame's links are made
    // 5.
    synchronise_active_node(state, graph);
    // 3. one cell taking all the room, split for the tree when it shows
    const kui::Unit all[] = {kui::Unit()};
    kui::layout_set_row(ctx, all, all, true);
    if (host && host->show_tree && *host->show_tree) {
        kui::splitter(ctx, "#graph_tree_split", 0.2, false, host->tree_split, false);
        graph_tree(ctx, state, graph, search);
    }
    // Items far off the view must not widen the panel around the canvas (its scrollbars).
    const i32 outer_max[2] = {ctx->layout_stack.back().max[0], ctx->layout_stack.back().max[1]};
    // 4. the canvas in the zoomed style
    begin_canvas(ctx, state);
    const kui::Style saved = ctx->style;
    zoom_style(ctx, state->zoom);
    draw_grid(ctx, state);
    // 8.
    update_rects_cache(ctx, state, graph);
    // 9.
    if (searching) search_nodes(state, graph, search);
    // 10.
    kui_selection::begin_items(ctx, &state->selection);
    // 11.
    draw_notes(ctx, state, graph);
    draw_groups(ctx, state, graph);
    // 5, 6. links, then the nodes in z order
    std::vector<graph::Node *> sorted;
    for (graph::Node *n : graph->nodes)
        if (n) sorted.push_back(n);
    std::stable_sort(sorted.begin(), sorted.end(), z_order);
    draw_links(ctx, state, sorted);
    draw_dragged_link(ctx, state);
    // Every pin in view is checked against the dragged link; the links made above are in.
    find_link_reach(&state->link_reach, state->drag_output, state->drag_input);
    draw_nodes(ctx, state, sorted, searching ? search : std::string_view());
    // 14.
    rubber_band_and_moving(ctx, state, graph);
    // 15.
    handle_dropped_files(ctx, state, graph);
    // 16, 17.
    draw_export_progress(ctx, state, sorted);
    move_selection(ctx, state);
    // 18.
    finish_link_drag(ctx, state);
    // 19.
    restore_style(ctx, saved);
    show_pending_tooltip(ctx, state);
    // 7. pointer bookkeeping, before a menu opened by this release covers the canvas
    if (is_mouse_over_rect(ctx, state->canvas_rect)) {
        if (io.mouse_released.bits != 0) state->release_pos[0] = io.mouse_pos[0], state->release_pos[1] = io.mouse_pos[1];
        if (io.mouse_pressed.bits != 0) state->shortcut_focus = true;
    } else if (io.mouse_pressed.bits != 0 && !(ctx->hover_window && ctx->hover_window->popup)) {
        // A press in a menu keeps the shortcuts where they were: the menu's command rows act on
        // the panel it was opened from.
        state->shortcut_focus = false;
    }
    // menus
    dropped_pin_menus(ctx, state, graph);
    open_context_menu(ctx, state);
    item_menus(ctx, state, graph);
    comment_windows(ctx, state, graph);
    note_editor(ctx, state, graph);
    add_node_menu(ctx, state, graph);
    state->set_comment_request = false;
    // pointer bookkeeping, the end of the canvas, wheel zoom and the view commands
    kui::end_panel(ctx);
    {
        kui::Layout &outer = ctx->layout_stack.back();
        outer.max[0] = std::max(outer_max[0], state->canvas_rect.x + state->canvas_rect.w);
        outer.max[1] = std::max(outer_max[1], state->canvas_rect.y + state->canvas_rect.h);
    }
    kui::push_clip_rect(ctx, state->canvas_rect, true, 0);
    canvas_wheel_zoom(ctx, state);
    kui::pop_clip_rect(ctx);
    editor_commands(ctx, state, graph);
    status_hints(ctx, state);
    placement(ctx, state, graph);
    end_of_frame(ctx, state, graph);
    minimap(ctx, state, graph);
    state->created = true;
    kui::pop_id(ctx);
}

}  // namespace graph_editor
