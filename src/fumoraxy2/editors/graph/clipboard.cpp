// Copy, cut, paste, duplicate and delete of the selected nodes, groups and notes. Copies travel
// through the clipboard as a typed payload holding a whole project image; pasted bytes come
// from outside the program and go through the project reader's checks.
#include "fumoraxy2/editors/graph/graph_internal.h"

#include "core/log.h"
#include "fumoraxy2/serialize/serialize.h"

#include <cmath>
#include <limits>

namespace graph_editor {

namespace {

void fold_min(std::array<f64, 2> *m, const std::array<f64, 2> &pos) {
    for (int a = 0; a < 2; a++)
        if (pos[a] < (*m)[a]) (*m)[a] = pos[a];  // a NaN coordinate never wins
}

// copy_items_to_bytes calls this twice for one image, so the two passes share this single
// sequence. A kind of item added here enters both passes in the same order and with the same
// origin.
void write_items(serialize::Writer *w, graph::Registry *registry, const Selected_Items &items,
                 std::array<f64, 2> origin) {
    serialize::write_node(w, registry, items.nodes, origin);
    serialize::write_groups(w, items.groups, origin);
    serialize::write_notes(w, items.notes, origin);
}

}  // namespace

// Returns false and leaves *image untouched when nothing is selected or the writer fails, so
// callers need no cleanup. All three kinds share one origin, which keeps nodes, groups and notes
// in place relative to each other.
bool copy_items_to_bytes(Graph_Editor_State *state, std::vector<core::u8> *image) {
    const Selected_Items items = get_selected_items_of_type(state);
    if (items.nodes.empty() && items.groups.empty() && items.notes.empty()) return false;
    // Infinity is the start value because any finite coordinate is below it. The axes are folded
    // separately: items at (10, 50) and (30, 20) give the corner (10, 20), where no item needs to
    // be.
    const f64 inf = std::numeric_limits<f64>::infinity();
    std::array<f64, 2> m = {inf, inf};
    for (graph::Node *n : items.nodes) fold_min(&m, n->pos);
    for (graph::Group *g : items.groups) fold_min(&m, g->pos);
    for (graph::Note *t : items.notes) fold_min(&m, t->pos);
    serialize::Writer w;
    serialize::writer_prepare(&w, false);
    write_items(&w, state->graph->registry, items, m);
    bool ok = serialize::writer_start_writing(&w);
    if (ok) {
        write_items(&w, state->graph->registry, items, m);
        ok = serialize::writer_finish_image(&w);
    }
    // The cache is released after a failure as well as after success. It does not hold the image,
    // which is still moved out of w.data below.
    serialize::writer_destroy_cache(&w);
    if (ok) *image = std::move(w.data);
    return ok;
}

// The result tells "cut" and "duplicate" whether the clipboard now holds this selection. On false
// it was not written at all.
bool copy_items(kui::Context *ctx, Graph_Editor_State *state) {
    std::vector<core::u8> image;
    if (!copy_items_to_bytes(state, &image)) return false;
    kui::set_clipboard(ctx->io, kui::clipboard_type::copied_nodes_and_groups,
                       std::string_view(reinterpret_cast<const char *>(image.data()), image.size()));
    return true;
}

// Refused bytes give empty lists and leave the graph and the selection as they were, because both
// are changed only after the reader has succeeded. On success the returned pointers are items that
// state->graph already holds.
Pasted_Items paste_bytes(Graph_Editor_State *state, std::string_view bytes, std::array<f64, 2> pos) {
    graph::Context *graph = state->graph;
    serialize::Reader reader;
    const serialize::Reader_Error checked = serialize::reader_init_from_bytes(
        &reader, std::span<const core::u8>(reinterpret_cast<const core::u8 *>(bytes.data()), bytes.size()));
    if (checked != serialize::Reader_Error::None) {
        core::log_error("paste: the copied items were refused (%s)", serialize::reader_error_message(checked));
        return {};
    }
    graph::Context *tmp = nullptr;
    std::string message;
    if (serialize::reader_to_graph_context(&reader, graph->registry, pos, &message, &tmp) != serialize::Reader_Error::None ||
        !tmp) {
        core::log_error("paste: the copied items could not be read");
        return {};
    }
    if (!message.empty()) core::log_warning("paste: %s", message);
    Pasted_Items out;
    out.nodes = tmp->nodes;
    out.groups = tmp->groups;
    out.notes = tmp->notes;
    for (graph::Node *n : out.nodes) {
        // New ids come before the node joins the graph. Pasting into the graph the copy was made
        // from would otherwise put two nodes under one id, and find_node_by_id could not tell them
        // apart.
        graph::regenerate_node_ids(n);
        graph::add_node_without_selecting(graph, n);
    }
    for (graph::Group *g : out.groups) graph->groups.push_back(g);
    for (graph::Note *t : out.notes) graph->notes.push_back(t);
    graph->top_z_index = std::max(graph->top_z_index, tmp->top_z_index);
    // The items now belong to the live graph. The lists of the temporary context are emptied first
    // so that delete_context finds none of them to delete.
    tmp->nodes.clear(), tmp->groups.clear(), tmp->notes.clear();
    graph::delete_context(tmp, false);
    // Nodes over their type's instance limit arrive disabled.
    graph::Registry *registry = graph->registry;
    graph::Context *root = registry->get_root_graph_context ? registry->get_root_graph_context() : nullptr;
    if (!root) root = graph;
    for (graph::Node *n : out.nodes) {
        const i64 limit = n->info->max_instances;
        if (limit < 1) continue;
        const bool counted = !n->disabled && n->on;
        // The pasted node is already in the graph, so it is taken out of its own count. With a
        // limit of 3, two enabled nodes and two pasted ones, the first sees 4 - 1 = 3 others and
        // is disabled; the second then sees 3 - 1 = 2 and stays enabled.
        const i64 others = graph_editor::count_enabled_nodes_of_type(root, n->info->type) - (counted ? 1 : 0);
        if (others >= limit) n->disabled = true;
    }
    auto &sel = state->selection;
    sel.selected.clear();
    for (graph::Node *n : out.nodes) kui_selection::select(&sel, graph::Entity_Ptr(n));
    for (graph::Group *g : out.groups) kui_selection::select(&sel, graph::Entity_Ptr(g));
    for (graph::Note *t : out.notes) kui_selection::select(&sel, graph::Entity_Ptr(t));
    return out;
}

Pasted_Items paste_items(kui::Context *ctx, Graph_Editor_State *state, std::array<f64, 2> pos) {
    const kui::Clipboard_Data data = kui::get_clipboard(ctx->io);
    // Other clipboard contents, such as plain text, end here quietly and never reach the reader,
    // so no error is logged for them.
    if (data.type != kui::clipboard_type::copied_nodes_and_groups) return {};
    return paste_bytes(state, data.bytes, pos);
}

void delete_selection(Graph_Editor_State *state) {
    graph::Context *graph = state->graph;
    const Selected_Items items = get_selected_items_of_type(state);
    for (graph::Note *t : items.notes) (void)graph::delete_note(graph, t);
    for (graph::Group *g : items.groups) (void)graph::delete_group(graph, g);
    for (graph::Node *n : items.nodes) (void)graph::remove_node(graph, n);
    state->menu_group = nullptr;
    // The selection holds pointers to the items just deleted, and forget_items does not clear it.
    // Both calls are needed before anything looks at the state again.
    state->selection.selected.clear();
    forget_items(state);
}

std::array<f64, 2> mouse_in_graph_units(const kui::Context *ctx, const Graph_Editor_State *state) {
    // Undoes the canvas offset and then the zoom: a mouse x of 500 with origin 100 and scale 2
    // gives 200. The scale must not be zero.
    return {(ctx->io.mouse_pos[0] - state->origin[0]) / state->scale, (ctx->io.mouse_pos[1] - state->origin[1]) / state->scale};
}

void clipboard_commands(kui::Context *ctx, Graph_Editor_State *state) {
    if (kui::take_command(ctx, "copy")) (void)copy_items(ctx, state);
    // The deletion depends on the copy, so a failed copy loses nothing.
    if (kui::take_command(ctx, "cut") && copy_items(ctx, state)) delete_selection(state);
    if (kui::take_command(ctx, "paste")) (void)paste_items(ctx, state, mouse_in_graph_units(ctx, state));
    if (kui::take_command(ctx, "duplicate")) {
        const kui::Clipboard_Data kept = kui::get_clipboard(ctx->io);
        // Only what this copy put on the clipboard is pasted: with nothing selected the old
        // clipboard contents would otherwise be pasted in its place.
        if (copy_items(ctx, state)) (void)paste_items(ctx, state, mouse_in_graph_units(ctx, state));
        kui::set_clipboard(ctx->io, kept.type, kept.bytes);
    }
}

}  // namespace graph_editor
