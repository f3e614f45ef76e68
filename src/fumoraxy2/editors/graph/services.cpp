// The editor's services: the typed selection lists, traversal behind the cycle checks and
// autolink, the sort orders, depths for auto-arrange, placement of a node made from a dropped
// link, centring and fitting the view, alignment and the state's finaliser.
#include "fumoraxy2/editors/graph/graph_editor.h"

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace graph_editor {

// Splits the selection into three lists by what each key refers to. The selection maps keys to a
// flag, and an entry may be present but switched off, so presence alone does not mean selected.
// The lists follow the order of the container.
Selected_Items get_selected_items_of_type(const Graph_Editor_State *state) {
    Selected_Items out;
    for (const auto &[key, on] : state->selection.selected) {
        if (!on) continue;
        if (graph::Node *n = key.node()) out.nodes.push_back(n);
        else if (graph::Group *g = key.group()) out.groups.push_back(g);
        else if (graph::Note *t = key.note()) out.notes.push_back(t);
    }
    return out;
}

i64 count_enabled_nodes_of_type(graph::Context *graph, graph::Type_Id type) {
    return graph::count_enabled_nodes_of_type(graph, type);
}

namespace {

// The visited sets are open-addressing tables: a link drag runs these walks for every pin in
// view each frame, and a node-based set paid an allocation per visited item.
using Visited_Pins = absl::flat_hash_set<graph::Pin *>;
using Visited_Nodes = absl::flat_hash_set<graph::Node *>;

// Depth-first walk along the links of s and then the outputs of each node reached. The target is
// compared with linked pins and not with s, so a pin does not reach itself unless a link leads
// back to it. The shared seen set ends cycles and avoids walking a branch twice.
bool pin_reaches_walk(graph::Pin *s, graph::Pin *x, Visited_Pins *seen) {
    if (!seen->insert(s).second) return false;
    for (graph::Pin *l : s->links) {
        if (l == x) return true;
        // A linked pin without a parent node can still be the target, so it is compared first, but
        // the walk cannot continue through it.
        if (!l->parent) continue;
        for (graph::Output_Pin *o : l->parent->outputs)
            if (pin_reaches_walk(o, x, seen)) return true;
    }
    return false;
}

// Here the start is compared as well, so a node counts as reaching itself, unlike in
// pin_reaches_walk.
bool node_reaches_walk(graph::Node *n, graph::Node *x, Visited_Nodes *seen) {
    if (n == x) return true;
    if (!seen->insert(n).second) return false;
    for (graph::Output_Pin *o : n->outputs)
        for (graph::Pin *l : o->links)
            if (l->parent && node_reaches_walk(l->parent, x, seen)) return true;
    return false;
}

}  // namespace

bool pin_reaches(graph::Pin *start, graph::Pin *target) {
    if (!start) return false;
    Visited_Pins seen;
    return pin_reaches_walk(start, target, &seen);
}

bool node_reaches(graph::Node *start, graph::Node *target) {
    if (!start) return false;
    Visited_Nodes seen;
    return node_reaches_walk(start, target, &seen);
}

// Tells whether the output already leads to some input of the node, directly or through other
// nodes. The output is first resolved through passthroughs, and a null result simply counts as not
// reaching.
bool pin_feeds_node(graph::Output_Pin *output, graph::Node *node) {
    graph::Pin *o = graph::resolve_passthrough_pin(output, true);
    for (graph::Input_Pin *i : node->inputs)
        if (pin_reaches(o, i)) return true;
    return false;
}

// Links a to the candidates on its right and then goes on from each of them. The recursion comes
// before the next candidate, so with A, B and C in a row, A is linked to B and B to C first. When
// the same output of A is then tried on C, it already feeds C through B and no shortcut link is
// made, provided those links join up.
void traverse(Graph_Editor_State *state, graph::Node *a, std::span<graph::Node *const> candidates,
              std::unordered_set<graph::Node *> *visited) {
    // The set is shared by the whole autolink run, so each node is handled once as a source and
    // the recursion ends.
    if (!visited->insert(a).second) return;
    const kui::Rect ar = cached_rect(state, a);
    // A candidate must start beyond 70 percent of the node's width, which tolerates some overlap.
    // For a node at x 100 and 200 wide, the candidate's x must be above 240. The node itself fails
    // this test and so is not linked to itself.
    const i32 threshold = ar.x + i32(0.7 * ar.w);
    graph::Registry *registry = a->info ? a->info->registry : nullptr;
    for (graph::Node *p : candidates) {
        if (cached_rect(state, p).x <= threshold) continue;
        for (graph::Output_Pin *o : a->outputs) {
            for (graph::Input_Pin *i : p->inputs) {
                // Tested again for each input, so after a link is made the next pass stops. One
                // output therefore gets at most one new link into the same candidate.
                if (pin_feeds_node(o, p)) break;
                if (validate_link(registry, o, i, false).ok) graph::link_pin(o, i);
            }
        }
        traverse(state, p, candidates, visited);
    }
}

// Sorts a copy from left to right, so that traverse meets near candidates before far ones.
// Starting from each node in turn also covers those that no earlier chain reached.
void autolink_nodes(Graph_Editor_State *state, std::span<graph::Node *const> nodes) {
    std::vector<graph::Node *> sorted(nodes.begin(), nodes.end());
    std::stable_sort(sorted.begin(), sorted.end(), autolink_order);
    std::unordered_set<graph::Node *> visited;
    for (graph::Node *n : sorted) traverse(state, n, sorted, &visited);
}

// Orders by x, with y scaled down so far that it decides just between practically equal x values.
// A node at (10, 500) gets the key 10.000000005 and so comes after one at (10, 0).
bool autolink_order(const graph::Node *a, const graph::Node *b) {
    return a->pos[0] + a->pos[1] / 100000000000.0 < b->pos[0] + b->pos[1] / 100000000000.0;
}

bool z_order(const graph::Node *a, const graph::Node *b) { return a->z_index < b->z_index; }

bool y_order(const graph::Node *a, const graph::Node *b) { return a->pos[1] < b->pos[1]; }

// Tells whether the hovered pin cannot take the link being dragged. Two pins of the same direction
// do not match, and opposite ones are left to validate_link, which receives the output first
// whichever end is dragged. With no drag or no hovered pin nothing is invalid.
bool is_invalid_link_target(const Graph_Editor_State *state, graph::Any_Pin_Ptr hovered) {
    graph::Registry *registry = state->graph ? state->graph->registry : nullptr;
    if (graph::Output_Pin *h = hovered.output()) {
        if (state->drag_output) return true;
        if (state->drag_input) return !validate_link(registry, h, state->drag_input, true, &state->link_reach).ok;
        return false;
    }
    if (graph::Input_Pin *h = hovered.input()) {
        if (state->drag_input) return true;
        if (state->drag_output) return !validate_link(registry, state->drag_output, h, true, &state->link_reach).ok;
        return false;
    }
    return false;
}

// Tries the per-node override first, then the icon of the node's type, and falls back to
// "node_small". An override that returns an empty string means no override. A base name such as
// "mesh" becomes "mesh_small".
std::string get_node_icon_name(const Node_Type_Styles *styles, const graph::Node *node) {
    if (styles && styles->icon_override) {
        const std::string base = styles->icon_override(styles, node);
        if (!base.empty()) return base + "_small";
    }
    return get_node_type_icon_name(styles, node->info ? node->info->type : nullptr);
}

std::string get_node_type_icon_name(const Node_Type_Styles *styles, graph::Type_Id type) {
    if (styles && type) {
        auto it = styles->styles.find(type);
        if (it != styles->styles.end() && !it->second.icon.empty()) return it->second.icon + "_small";
    }
    return "node_small";
}

// Returns the title and body of a node's tooltip. The node must have an info, which
// node_type_tooltip checks before calling.
std::array<std::string, 2> node_tooltip_texts(graph::Node *node) {
    const graph::Node_Info_Base *info = node->info;
    if (!node->disabled) return {std::string(info->label), std::string(info->description)};
    std::string body =
        "This node has been disabled as it exceeds the maximum number of instances allowed for this node type.";
    graph::Registry *registry = info->registry;
    graph::Context *root = registry && registry->get_root_graph_context ? registry->get_root_graph_context() : nullptr;
    // The count is taken in the root graph context. Without a root it is 0, so a type with a
    // positive limit then gets the hint about enabling.
    const i64 enabled = root ? graph_editor::count_enabled_nodes_of_type(root, info->type) : 0;
    // The hint appears when there is a free place, such as 2 enabled of at most 3, and also
    // whenever the limit is exactly one, even if that place is taken.
    if (enabled < info->max_instances || info->max_instances == 1)
        body += " The node can be enabled by right clicking it and selecting the \"Enable\" option";
    return {"Disabled Node", body};
}

void node_type_tooltip(kui::Context *ctx, Graph_Editor_State *state) {
    graph::Node *node = state->hovered_node;
    if (!node || !node->info) return;
    const std::array<std::string, 2> texts = node_tooltip_texts(node);
    kui::push_size(ctx, kui::Size_Id::Spacing_Y, kui::Unit(-0));
    const kui::Unit cols[] = {kui::Unit(24), kui::Unit(170)};
    kui::layout_set_row(ctx, cols, {}, true);
    const std::string icon = node->disabled ? std::string("attention_small")
                                            : get_node_icon_name(state->host ? state->host->node_styles : nullptr, node);
    kui::draw_widget_icon(ctx, 0, kui::layout_take_rect(ctx), icon, 0);
    kui::push_layout_inset(ctx, kui::Unit(-0), kui::Unit(-0));
    kui::push_font(ctx, kui::Font_Id::Font, ctx->style.font(kui::Font_Id::Font_Bold));
    kui::label_wrapped(ctx, texts[0], kui::Font_Id::Font);
    kui::push_color(ctx, kui::Color_Id::Text, ctx->style.color(kui::Color_Id::Text_Dim));
    kui::label_wrapped(ctx, texts[1], kui::Font_Id::Font);
    kui::pop_color(ctx);
    kui::pop_font(ctx);
    kui::pop_layout(ctx);
    kui::pop_size(ctx);
}

// The cache holds screen pixels, so dividing by the view scale gives graph units: 300 pixels at
// scale 1.5 are 200. An item without a cached rect has size zero, which callers must be ready for.
std::array<f64, 2> get_node_size(const Graph_Editor_State *state, const void *item) {
    auto it = state->rects.find(item);
    if (it == state->rects.end()) return {0, 0};
    return {it->second.w / state->scale, it->second.h / state->scale};
}

namespace {

// `path` holds the nodes of the current chain: a cycle (only a damaged file holds one) ends
// there instead of recursing without end. Acyclic sets get the same depths as without it.
void set_depth_walk(const std::unordered_set<graph::Node *> &arranged, std::unordered_map<graph::Node *, i64> *depths,
                    graph::Node *node, i64 depth, std::unordered_set<graph::Node *> *path) {
    if (!path->insert(node).second) return;
    i64 &d = (*depths)[node];
    // The largest depth wins, which makes it the longest route from the start. If D is fed by A
    // and B, and B is fed by A, then A is first given 1 or 2 but ends at 2.
    d = std::max(d, depth);
    for (graph::Input_Pin *in : node->inputs)
        for (graph::Pin *l : in->links)
            if (l->parent && arranged.contains(l->parent)) set_depth_walk(arranged, depths, l->parent, depth + 1, path);
    // The node leaves the path on the way back, so another route may visit it again and raise its
    // depth. With a permanent visited set the first route would fix the depth.
    path->erase(node);
}

}  // namespace

// Walks upstream from node and records depths for the nodes in arranged. A feeder outside that set
// stops the walk there, even if arranged nodes lie behind it. Existing entries in depths are
// raised and not lowered, so calls for several end nodes can share one map.
void set_depth(const std::unordered_set<graph::Node *> &arranged, std::unordered_map<graph::Node *, i64> *depths,
               graph::Node *node, i64 depth) {
    std::unordered_set<graph::Node *> path;
    set_depth_walk(arranged, depths, node, depth, &path);
}

f64 place_node_at_pin(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph, graph::Node *node,
                      graph::Pin *pin) {
    // The rects of a node just created must be measured before they can be compared below.
    update_rects_cache(ctx, state, graph);
    const kui::Rect n = cached_rect(state, node), p = cached_rect(state, pin);
    const f64 s = ctx->style.scale;
    // A pin to the right of the node's left edge pulls the node left by the distance from that
    // edge to the pin's right side. At scale 1, with the node at 100 and a pin at 150 that is 10
    // wide, the shift is 60. A pin at or left of the edge leaves x alone.
    if (n.x < p.x) node->pos[0] -= (p.x + p.w - n.x) / s;
    // Moves the node up so that the pin's middle lands where the node's top was.
    node->pos[1] -= (p.y + p.h / 2 - n.y) / s;
    return node->pos[1];
}

void center_view_on_nodes(Graph_Editor_State *state, kui::Panel *canvas, kui::Rect canvas_rect,
                          std::span<graph::Node *const> nodes) {
    // An empty span has to stop here, since the sums are divided by the node count below.
    if (nodes.empty() || !canvas) return;
    i64 sum[2] = {0, 0};
    for (graph::Node *n : nodes) {
        const kui::Rect r = cached_rect(state, n);
        sum[0] += r.x + r.w / 2;
        sum[1] += r.y + r.h / 2;
    }
    const i64 count = i64(nodes.size());
    // Scrolls by the distance from the canvas's middle to the average of the node centres. With an
    // average of 900 and a canvas at x 100 that is 600 wide, the scroll grows by 500.
    canvas->scroll[0] += i32(sum[0] / count - canvas_rect.x - canvas_rect.w / 2);
    canvas->scroll[1] += i32(sum[1] / count - canvas_rect.y - canvas_rect.h / 2);
}

// Zooms out as far as needed to show the nodes within the margin and centres them; it does not
// zoom in. It returns false, with nothing changed, when there is no canvas or a node has no cached
// rect. An empty set returns true and also leaves the view alone.
bool fit_view_on_nodes(Graph_Editor_State *state, kui::Panel *canvas, kui::Rect canvas_rect,
                       std::span<graph::Node *const> nodes, i32 margin) {
    if (!canvas) return false;
    i64 lo[2] = {std::numeric_limits<i64>::max(), std::numeric_limits<i64>::max()};
    i64 hi[2] = {std::numeric_limits<i64>::min(), std::numeric_limits<i64>::min()};
    for (graph::Node *n : nodes) {
        if (!n) continue;
        const auto it = state->rects.find(n);
        if (it == state->rects.end()) return false;
        const kui::Rect r = it->second;
        lo[0] = std::min<i64>(lo[0], r.x), lo[1] = std::min<i64>(lo[1], r.y);
        hi[0] = std::max<i64>(hi[0], i64(r.x) + r.w), hi[1] = std::max<i64>(hi[1], i64(r.y) + r.h);
    }
    if (lo[0] > hi[0]) return true;  // no nodes: nothing to fit
    const i64 size[2] = {hi[0] - lo[0], hi[1] - lo[1]};
    // At least one pixel of room is kept, so a margin wider than the canvas cannot give a zero or
    // negative zoom factor.
    const i32 room[2] = {std::max(canvas_rect.w - 2 * margin, 1), std::max(canvas_rect.h - 2 * margin, 1)};
    const f64 old = state->zoom;
    // Starts at 1, so a box that already fits keeps the zoom. A box 2000 wide in a room of 1000
    // gives 0.5, and the tighter axis decides.
    f64 fit = 1;
    for (int a = 0; a < 2; a++)
        if (size[a] > room[a]) fit = std::min(fit, f64(room[a]) / f64(size[a]));
    // A zoom already below the wheel's range (none is made so) is not raised to it.
    const f64 zoom = std::clamp(old * fit, std::min(old, min_zoom), old);
    // Zoomed about the box's centre, which then moves to the canvas's centre.
    const i64 centre[2] = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2};
    const i32 corner[2] = {canvas_rect.x, canvas_rect.y}, half[2] = {canvas_rect.w / 2, canvas_rect.h / 2};
    for (int a = 0; a < 2; a++) {
        const i32 pivot = i32(centre[a] - corner[a]);
        // zoom_scroll is given the box's centre, relative to the canvas, as the pivot; the rest of
        // the line then carries that point to the middle. For a canvas 600 wide and a pivot of 800
        // that adds 500.
        canvas->scroll[a] = zoom_scroll(canvas->scroll[a], pivot, old, zoom) + pivot - half[a];
        canvas->scroll_target[a] = canvas->scroll[a];
    }
    state->zoom = zoom;
    return true;
}

// Moves the nodes along one axis so that the chosen edge of each lies on the outermost such edge.
// For Right, nodes at x 10 and 40 with widths 50 and 100 have right edges 60 and 140, so they end
// at x 90 and 40.
void align_nodes(Graph_Editor_State *state, std::span<graph::Node *const> nodes, Align_Mode mode) {
    const bool smallest = mode == Align_Mode::Top || mode == Align_Mode::Left;
    const int axis = (mode == Align_Mode::Top || mode == Align_Mode::Bottom) ? 1 : 0;
    const bool far_side = mode == Align_Mode::Right || mode == Align_Mode::Bottom;
    auto extent = [&](graph::Node *n) {
        const kui::Rect r = cached_rect(state, n);
        return (axis == 0 ? r.w : r.h) / state->scale;
    };
    f64 extreme = smallest ? 1000000.0 : -1000000.0;
    for (graph::Node *n : nodes) {
        const f64 candidate = n->pos[axis] + (far_side ? extent(n) : 0.0);
        // A position that is not a number is left out of the search but still receives the common
        // edge below.
        if (std::isnan(candidate)) continue;
        if (std::isnan(extreme) || (smallest ? candidate < extreme : candidate > extreme)) extreme = candidate;
    }
    for (graph::Node *n : nodes) n->pos[axis] = extreme - (far_side ? extent(n) : 0.0);
}

void release_graph_editor_state(kui::Context *, void *data) { delete static_cast<Graph_Editor_State *>(data); }

// Creates a node of the type that imports the given path, or returns null if there is no such type
// or the node cannot be made. The path serves just to choose the type here. The new node is made
// active but not selected.
graph::Node *add_node_for_dropped_file(graph::Context *graph, std::string_view path, std::array<f64, 2> pos) {
    graph::Registry *registry = graph->registry;
    const graph::Type_Id type = graph::find_importing_type(registry, path);
    if (!type) return nullptr;
    const graph::Node_Info_Base *info = registry->node_traits.at(type).info;
    graph::Node *node = graph::new_node(registry, type);
    if (!node) return nullptr;
    node->pos = pos;
    // A limit of zero or less means no limit. The new node is not in the graph yet, hence the plus
    // one: with a limit of 2 and 2 enabled, 3 exceeds it and the node is added disabled instead of
    // being refused.
    if (info->max_instances > 0) {
        graph::Context *root = registry->get_root_graph_context ? registry->get_root_graph_context() : graph;
        if (graph_editor::count_enabled_nodes_of_type(root ? root : graph, type) + 1 > info->max_instances) node->disabled = true;
    }
    graph::add_node_without_selecting(graph, node);
    graph::set_active_node(graph, node);
    return node;
}

}  // namespace graph_editor
