// The editor's passes, shared between its files; nothing here is for other packages.
#pragma once

#include "kui/graph/graph/kui_graph_graph.h"

namespace kui_graph_graph {

// canvas.cpp
std::string input_pin_label(const graph::Input_Pin *pin);
// Returns a view, unlike input_pin_label, which hands out its own string: the result must not be
// kept beyond the storage it refers to.
std::string_view node_label(const graph::Node *node);
bool has_header_toggle(const Graph_Editor_State *state, const graph::Node *node);
void begin_canvas(kui::Context *ctx, Graph_Editor_State *state);
void zoom_style(kui::Context *ctx, f64 zoom);
// The caller has to hold a full copy of the style from before the zoom until this call.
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

// graph.cpp: drops every pointer to a graph item the state keeps beyond the frame.
void forget_items(Graph_Editor_State *state);

// group.cpp
bool resize_handles(kui::Context *ctx, Graph_Editor_State *state, kui::Rect R, std::array<f64, 2> *pos,
                    std::array<f64, 2> *size);
kui::Color group_color(const kui::Context *ctx, i64 color_idx);
void draw_notes(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph);
void draw_groups(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph);

// menus.cpp
bool current_window_hovered(const kui::Context *ctx);
void open_context_menu(kui::Context *ctx, Graph_Editor_State *state);
void dropped_pin_menus(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph);
void add_node_menu(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph);

// note.cpp
void begin_placement(Graph_Editor_State *state, Placement_Kind kind);
// Does nothing unless begin_placement has switched the mode on. It reads the canvas rectangle,
// origin and scale from the state, so these must be current for the frame. A finished drag adds a
// note or a group to the graph.
void placement(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph);
// Must run each frame while the popup is open. It opens when edit_note_request is set, as
// placement does for a new note, and clears the request before returning.
void note_editor(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph);
// Carries out "create-comment" and "create-note". A new group around selected nodes goes into
// new_group; otherwise the placement mode starts.
void group_and_note_commands(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph);
// Passes new_group on to the comment editor through menu_group and empties the selection. Without
// a new group it changes nothing.
void finish_new_group(Graph_Editor_State *state);

// minimap.cpp
void minimap(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph);

// clipboard.cpp
std::array<f64, 2> mouse_in_graph_units(const kui::Context *ctx, const Graph_Editor_State *state);
void clipboard_commands(kui::Context *ctx, Graph_Editor_State *state);

}  // namespace kui_graph_graph
