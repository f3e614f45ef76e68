// The editor's passes, shared between its files; nothing here is for other packages.
#pragma once

#include "fumoraxy2/editors/graph/graph_editor.h"

namespace graph_editor {

// canvas.cpp
// grid_rects into a buffer that keeps its capacity.
void grid_rects(Grid_Type type, f64 scale, kui::Rect clip, const i32 origin[2], std::vector<kui::Rect> *out);
std::string input_pin_label(const graph::Input_Pin *pin);
std::string_view node_label(const graph::Node *node);
bool has_header_toggle(const Graph_Editor_State *state, const graph::Node *node);
void begin_canvas(kui::Context *ctx, Graph_Editor_State *state);
void zoom_style(kui::Context *ctx, f64 zoom);
void restore_style(kui::Context *ctx, const kui::Style &saved);
void draw_grid(kui::Context *ctx, Graph_Editor_State *state);
void canvas_wheel_zoom(kui::Context *ctx, Graph_Editor_State *state);
void view_commands(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph);

// items.cpp
void draw_links(kui::Context *ctx, Graph_Editor_State *state, std::span<graph::Node *const> sorted);
void draw_dragged_link(kui::Context *ctx, Graph_Editor_State *state);
void draw_nodes(kui::Context *ctx, Graph_Editor_State *state, std::span<graph::Node *const> sorted,
                std::string_view search);
void rubber_band_and_moving(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph);
void move_selection(kui::Context *ctx, Graph_Editor_State *state);
void finish_link_drag(kui::Context *ctx, Graph_Editor_State *state);
void draw_export_progress(kui::Context *ctx, Graph_Editor_State *state, std::span<graph::Node *const> sorted);
// Removes one link (the last entry of each list moves into the freed place).
void remove_link(graph::Output_Pin *output, graph::Input_Pin *input);
// The point where a link meets the pin.
void pin_connection_point(const Graph_Editor_State *state, graph::Any_Pin_Ptr pin, i32 out[2]);

// The items of a list whose cached rect lies entirely inside the group's (the group itself
// excluded); items without a cached rect are never inside.
template <class T>
std::vector<T *> items_in_group(Graph_Editor_State *state, const std::vector<T *> &list, const graph::Group *group) {
    const kui::Rect g = cached_rect(state, group);
    std::vector<T *> out;
    for (T *item : list) {
        if (static_cast<const void *>(item) == static_cast<const void *>(group)) continue;
        auto it = state->rects.find(item);
        if (it == state->rects.end()) continue;
        const kui::Rect r = it->second;
        if (r.x >= g.x && r.y >= g.y && r.x + r.w <= g.x + g.w && r.y + r.h <= g.y + g.h) out.push_back(item);
    }
    return out;
}

// graph.cpp: drops every pointer to a graph item the state keeps beyond the frame.
void forget_items(Graph_Editor_State *state);

// group.cpp
bool resize_handles(kui::Context *ctx, Graph_Editor_State *state, kui::Rect R, std::array<f64, 2> *pos,
                    std::array<f64, 2> *size);
kui::Color group_color(const kui::Context *ctx, i64 color_idx);
void draw_notes(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph);
void draw_groups(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph);

// menus.cpp
// A menu popup: rows one `width` wide and a menu row high.
bool begin_menu(kui::Context *ctx, std::string_view name, kui::Unit width = kui::Unit(kui::Size_Id::Width));
// One row of a menu as `menu_width` measures it: a command's row (its label, else the command's
// own, with its key stroke), or a label with an icon; a submenu row has its arrow too.
struct Menu_Row {
    std::string_view label;
    std::string_view command;
    std::string_view icon;
    bool submenu = false;
};
// The width (pixels, as a Unit) a menu needs to show every row whole: its widest row, at least the
// style's menu width.
kui::Unit menu_width(const kui::Context *ctx, std::span<const Menu_Row> rows);
// The rows of the add-node menu: its commands, its categories and every node type it can list.
std::vector<Menu_Row> add_node_menu_rows(const kui::Context *ctx, const Graph_Editor_State *state,
                                         const graph::Context *graph);
void end_menu(kui::Context *ctx);
kui::Window *menu_window(kui::Context *ctx, std::string_view name);
void close_all_popups(kui::Context *ctx);
bool current_window_hovered(const kui::Context *ctx);
void open_context_menu(kui::Context *ctx, Graph_Editor_State *state);
void dropped_pin_menus(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph);
void add_node_menu(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph);

// note.cpp
// Frames the nodes: `margin` units on every side and room for a header of H units above them.
void fit_group(graph::Group *g, const Graph_Editor_State *state, std::span<graph::Node *const> nodes, f64 H, f64 margin);
void begin_placement(Graph_Editor_State *state, Placement_Kind kind);
void placement(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph);
void note_editor(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph);
// The comment editor over `menu_group` and the read-only comment of the hovered group.
void comment_windows(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph);
void group_and_note_commands(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph);
void finish_new_group(Graph_Editor_State *state);

// commands.cpp
// The pin, node and group menus.
void item_menus(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph);
// The editor's commands: the canvas's own while it holds the shortcuts, then those of every frame.
void editor_commands(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph);
// The mouse and shortcut hints of the canvas.
void status_hints(kui::Context *ctx, Graph_Editor_State *state);
// The tree's shadow, the active node, the selected ids and "Return to parent".
void end_of_frame(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph);

// tree.cpp: the tree panel of the graph's nodes.
void graph_tree(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph, std::string_view search);

// minimap.cpp
void minimap(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph);

// clipboard.cpp
std::array<f64, 2> mouse_in_graph_units(const kui::Context *ctx, const Graph_Editor_State *state);
void clipboard_commands(kui::Context *ctx, Graph_Editor_State *state);

}  // namespace graph_editor
