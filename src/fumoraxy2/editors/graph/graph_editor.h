// graph_editor: the node-graph editor. One immediate-mode procedure, `graph`, draws a graph
// context on a zoomable canvas and edits it (nodes, pins, links and their validation, selection
// and moving, file drops, the view commands) and hands at most one request per frame back to
// its caller through the host record. Everything that outlives a frame lives in one editor
// state object per graph context, kept by the toolkit and released by its finaliser.
//
// This header holds the records the editor shares with its callers and with the parameter
// panel, and the editor's services. Files, in the order a frame uses them:
//   graph.cpp     the frame, the active-node synchronisation, search, file drops, the tooltip
//   canvas.cpp    coordinates, zoom, the grid, the rect cache, view commands
//   items.cpp     nodes, pins and links on the canvas, selection and moving
//   validate.cpp  link validation
//   services.cpp  selection lists, traversal, sorts, depths, placement, centring, alignment
//
// No init/fini of its own: the state object is created on the first frame of a graph context
// and released when the toolkit context is destroyed. Main (UI) thread only; no locks.
#pragma once

#include "fumoraxy2/main_palette/node_palette.h"
#include "graph/graph.h"
#include "kui/kui.h"
#include "kui/selection/kui_selection.h"
#include "kui/status_bar/kui_status_bar.h"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <functional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace graph {
inline bool operator==(const Entity_Ptr &a, const Entity_Ptr &b) { return a.tag == b.tag && a.ptr == b.ptr; }
}  // namespace graph

template <>
struct std::hash<graph::Entity_Ptr> {
    std::size_t operator()(const graph::Entity_Ptr &e) const noexcept {
        return std::hash<const void *>{}(e.ptr) ^ (std::size_t(e.tag) << 1);
    }
};

namespace graph_editor {

using core::f64;
using core::i32;
using core::i64;
using core::u32;
using core::u64;
using core::usize;

// --- host record and requests ---

// The canvas background; the preferences store it by its name.
enum class Grid_Type : i64 { None = 0, Dot = 1, Grid = 2 };
inline constexpr std::string_view grid_type_names[] = {"None", "Dot", "Grid"};

enum class Editor_Action : i64 {
    None = 0,
    Export_Nodes = 1,         // export `action_nodes`
    Cancel_Export = 2,        // cancel the running export
    Import_Dropped_File = 3,  // the node `action_node_id` imports the dropped file `action_file_index`
    Set_Current_Node = 4,     // `action_nodes[0]` (or none) becomes current for `action_type`
    Change_Context = 5,       // show another graph context
};

struct Node_Type_Style {
    std::string icon;  // base name; the icon drawn is "<icon>_small"
    kui::Color_Id color = kui::Color_Id::Node_Background;
};

struct Node_Type_Styles;
// A non-empty result is the base icon name of that node, replacing its type's icon.
using Icon_Override = std::string (*)(const Node_Type_Styles *table, const graph::Node *node);

// Owned by the application: per node type icon and colour, the add-node categories.
struct Node_Type_Styles {
    std::unordered_map<graph::Type_Id, Node_Type_Style> styles;
    std::span<const main::Node_Category> categories;  // the add-node menus
    Icon_Override icon_override = nullptr;
};

// The minimap preferences ("show_minimap", "minimap_scale", "minimap_location").
struct Minimap_Preferences {
    bool show = false;
    f64 scale = 0.1;
    kui::Anchor location = kui::Anchor::Bottom_Right;
};

// Built by the caller on its stack before each call. The result fields (`action` and after)
// are zero on entry; the editor writes them and the caller acts on them after the call.
struct Graph_Editor_Host {
    // The subgraph nodes entered from the root, outermost first; empty while the root is shown.
    std::vector<graph::Node *> context_stack;
    // For each node type with a current node (render, camera): that node.
    std::unordered_map<graph::Type_Id, graph::Node *> *current_nodes = nullptr;
    std::vector<u64> *selected_node_ids = nullptr;  // refilled at the end of every frame
    std::vector<kui_status_bar::Item> *status_bar = nullptr;  // the canvas's mouse hints
    bool *show_tree = nullptr;
    f64 *tree_split = nullptr;
    Grid_Type *grid_type = nullptr;
    std::string *parameters_window_name = nullptr;
    Minimap_Preferences *minimap = nullptr;
    Node_Type_Styles *node_styles = nullptr;
    // While it points to true: the view is fitted to the whole graph (fit_view_on_nodes) in the
    // first frame that has the nodes laid out on a canvas of settled size, and it is set to
    // false. A new project's first view; it stands in for the editor's first-frame centring.
    bool *fit_view = nullptr;
    // Results.
    Editor_Action action = Editor_Action::None;
    graph::Type_Id action_type = nullptr;
    std::span<graph::Node *> action_nodes;  // temporary memory, valid until the caller's frame ends
    u64 action_node_id = 0;
    usize action_file_index = 0;  // Import_Dropped_File: which of the frame's dropped files
};

// The group colour palette by `color_idx`; 0 (and anything outside 1..9) takes the theme's
// Group_Header colour.
inline constexpr kui::Color group_colors[10] = {
    {0, 0, 0, 0},       {34, 44, 99, 255}, {53, 37, 93, 255}, {106, 31, 55, 255}, {74, 46, 37, 255},
    {76, 57, 25, 255},  {70, 65, 20, 255}, {31, 71, 32, 255}, {24, 67, 63, 255},  {16, 52, 56, 255},
};

// --- editor state ---

struct Graph_Editor_State;

// A tooltip requested during the frame, shown after the nodes. All zero: none.
struct Pending_Tooltip {
    u64 id = 0;
    kui::Rect rect{};
    std::string text;
    std::string icon;
    void (*draw)(kui::Context *ctx, Graph_Editor_State *state) = nullptr;
    bool forced = false;
};

enum class Align_Mode : i64 { Top = 0, Right = 1, Bottom = 2, Left = 3 };

enum class Placement_Kind : i64 { Group = 0, Note = 1 };

// A link with the mouse's distance to it in pixels.
struct Link_Hover {
    graph::Output_Pin *output = nullptr;
    graph::Input_Pin *input = nullptr;
    i32 distance = 1000000;
};

// What the cycle check of a link drag asks, answered once per frame instead of once per pin
// in view: for a drag from an output, the nodes that reach the output's node (the node
// itself among them); for a drag from an input, the nodes the input's node reaches.
struct Link_Reach {
    graph::Node *node = nullptr;  // the dragged pin's (resolved) node; null: nothing found
    bool upstream = false;        // `nodes` reach `node`, rather than `node` reaching them
    absl::flat_hash_set<const graph::Node *> nodes;
};

// One per graph context, kept by the toolkit under "#graph_ctx" in the context's id scope.
struct Graph_Editor_State {
    graph::Context *graph = nullptr;
    Graph_Editor_Host *host = nullptr;
    kui_selection::Selection<graph::Entity_Ptr> selection;
    bool item_pressed = false;  // a node, group or note took this frame's left press
    bool moving = false;        // the selection is being dragged
    u64 last_active_node_id = 0;
    graph::Output_Pin *drag_output = nullptr;  // a link drag started on this pin
    graph::Input_Pin *drag_input = nullptr;
    graph::Input_Pin *target_input = nullptr;  // the pin under the mouse during a drag
    graph::Output_Pin *target_output = nullptr;
    graph::Output_Pin *dropped_output = nullptr;  // a drag released over nothing
    graph::Input_Pin *dropped_input = nullptr;
    graph::Pin *clicked_pin = nullptr;
    graph::Output_Pin *hovered_link_output = nullptr;  // previous frame's nearest link
    graph::Input_Pin *hovered_link_input = nullptr;
    i32 hovered_link_distance = 1000000;
    graph::Output_Pin *pending_output = nullptr;  // what a link drag would connect
    graph::Input_Pin *pending_input = nullptr;
    graph::Output_Pin *grabbed_link_output = nullptr;
    graph::Input_Pin *grabbed_link_input = nullptr;
    i32 grabbed_link_distance = 0;
    bool output_pin_clicked = false;
    bool input_pin_clicked = false;
    graph::Group *menu_group = nullptr;
    std::unordered_set<graph::Entity_Ptr> move_set;
    std::string comment_buffer;  // the text of the open comment editor
    Placement_Kind placement_kind = Placement_Kind::Group;
    bool placing = false;  // a group or note is being placed by dragging a rectangle
    bool placement_band_active = false;
    kui::Rect placement_rect{};
    bool placement_began = false;        // the placement started in this frame
    graph::Group *new_group = nullptr;  // made this frame; its comment editor opens next frame
    bool set_comment_request = false;  // open the comment editor of `menu_group`
    graph::Note *edited_note = nullptr;
    bool edit_note_request = false;
    bool rename_request = false;
    graph::Node *rename_node = nullptr;
    std::string search_text;  // the add-node menu's search box
    i64 search_row = 0;       // the highlighted match
    i32 release_pos[2] = {0, 0};
    bool focus_search = false;  // give the search box the keyboard when next drawn
    f64 zoom = 1.0;
    f64 scale = 1.0;
    bool refit_view = false;  // the fit is made again in the next frame, laid out at its zoom
    i32 last_canvas_size[2] = {0, 0};
    f64 last_ui_scale = 1.0;
    // The canvas has the size and UI scale of the last frame: this frame's rects agree with its
    // scroll (a change moves the scroll after the layout).
    bool canvas_steady = false;
    f64 press_fade = 0;
    Pending_Tooltip pending_tooltip;
    Pending_Tooltip shown_tooltip;  // the request shown at the end of this frame's nodes
    graph::Group *hovered_group = nullptr;
    graph::Group *clicked_group = nullptr;
    absl::flat_hash_map<const void *, kui::Rect> rects;  // this frame's pixel rects
    // Kept by the editor for its own passes.
    bool created = false;               // the state existed before this frame
    bool shortcut_focus = false;        // the last press was on the canvas: its commands apply
    kui::Panel *canvas = nullptr;       // the canvas panel of this frame
    kui::Rect canvas_rect{};            // its clip rect
    i32 origin[2] = {0, 0};             // the content origin of this frame
    graph::Node *hovered_node = nullptr;  // the node whose own widget was hovered
    Link_Hover frame_hover;  // this frame's nearest link, until the end of the frame
    std::vector<graph::Node *> action_nodes;  // backs the host's `action_nodes` until the next frame
    Link_Reach link_reach;  // of this frame's link drag, found before the nodes are drawn
    std::vector<kui::Rect> grid;  // this frame's background grid
};

// --- the editor ---

// Draws and edits `graph` for one frame; the request is left in `host`. `search` is the graph
// panel's search text, `searching` true while its field is the active widget.
void graph(kui::Context *ctx, graph::Context *graph, Graph_Editor_Host *host, std::string_view search,
           bool searching);
// The editor state of a graph context: null before the editor first showed it.
Graph_Editor_State *find_editor_state(kui::Context *ctx, const graph::Context *graph);

// One row of the graph tree at a nesting depth (0 at the top) and, while it is open, the nodes
// feeding it one level deeper (each once). A row whose label does not match a non-empty search
// is not drawn, with its subtree.
void graph_tree_node(kui::Context *ctx, Graph_Editor_State *state, graph::Node *node, i64 depth, std::string_view search);

// --- canvas (view and layout) ---

// Empties the rect cache and fills it for every node with its pins, then groups and notes.
void update_rects_cache(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph);
kui::Rect cached_rect(const Graph_Editor_State *state, const void *item);
// The mouse (or the press position under wheel emulation with Left+Middle held) lies in the
// rect and the current clip rect, over the hovered window.
bool is_mouse_over_rect(const kui::Context *ctx, kui::Rect rect);
// Rounds k × scale half away from zero; results below 2 become 1.
i32 scaled_size(f64 scale, f64 k);
// The rects of a background grid over clip rect `clip` with content origin `origin`.
std::vector<kui::Rect> grid_rects(Grid_Type type, f64 scale, kui::Rect clip, const i32 origin[2]);
// The zooms the mouse wheel reaches.
inline constexpr f64 min_zoom = 0.25, max_zoom = 2.0;
// The zoom after one wheel step of `delta`, clamped to [min_zoom, max_zoom].
f64 wheel_zoom(f64 zoom, f64 delta);
// The scroll offset that keeps the graph point under `pivot` (relative to the canvas's
// top-left) in place when the zoom goes from `old_zoom` to `new_zoom`.
i32 zoom_scroll(i32 scroll, i32 pivot, f64 old_zoom, f64 new_zoom);

// The new extent of a resized group or note on one axis and the change of its position: the
// size at the press plus the mouse travel, at least 60 units, the opposite edge kept.
std::array<f64, 2> resized_extent(f64 size_at_press, f64 current, f64 mouse_travel, i32 size_factor, i32 pos_factor,
                                  f64 scale);

// --- minimap ---

// The minimap's rect in the canvas for the preferences at a UI scale.
kui::Rect minimap_rect(kui::Rect canvas, const Minimap_Preferences &prefs, f64 ui_scale);
// Graph units to minimap pixels: p × k + offset. Not valid when no node has an extent.
struct Minimap_Fit {
    float k = 0;
    float offset[2] = {0, 0};
    bool valid = false;
};
Minimap_Fit fit_minimap(const Graph_Editor_State *state, const graph::Context *graph, kui::Rect inner);

// --- link validation ---

// Whether a link from `output` to `input` may be made, and why not. The editor's drags pass
// replace_allowed (a singleton pin's link is then replaced); linking commands pass false.
graph::Link_Check validate_link(graph::Registry *registry, graph::Output_Pin *output, graph::Input_Pin *input,
                                bool replace_allowed);
// The same, with the cycle check looked up in `reach` where it covers the pair of nodes (the
// graph must not have changed since `reach` was found). Null: the check walks the graph.
graph::Link_Check validate_link(graph::Registry *registry, graph::Output_Pin *output, graph::Input_Pin *input,
                                bool replace_allowed, const Link_Reach *reach);
// Finds `reach` for a link dragged from `drag_output` or `drag_input` (both null: empties it).
void find_link_reach(Link_Reach *reach, graph::Output_Pin *drag_output, graph::Input_Pin *drag_input);
// Some pin in the pin's link list has a resolved pin.
bool has_effective_link(graph::Pin *pin);
// The effective pins of a pin list: passthroughs replaced by the pins they lead to.
std::vector<graph::Pin *> resolve_passthrough_links(std::span<graph::Pin *const> pins);

// --- services ---

struct Selected_Items {
    std::vector<graph::Node *> nodes;
    std::vector<graph::Group *> groups;
    std::vector<graph::Note *> notes;
};
// The selected items by kind, in the selected set's iteration order.
Selected_Items get_selected_items_of_type(const Graph_Editor_State *state);
// Nodes of the type that are neither disabled nor off, through enabled subgraphs.
i64 count_enabled_nodes_of_type(graph::Context *graph, graph::Type_Id type);
// The target input lies downstream of the start pin's links. A pin seen twice is not walked
// again, so a graph read from a file with a cycle cannot recurse without end.
bool pin_reaches(graph::Pin *start, graph::Pin *target);
// The node is the target, or one of its outputs links to a node that reaches it.
bool node_reaches(graph::Node *start, graph::Node *target);
// The output (through passthroughs) is among the sources feeding the node's inputs, directly
// or further upstream.
bool pin_feeds_node(graph::Output_Pin *output, graph::Node *node);
// One level of autolink: links `a` to the candidates right of 70 % of its width, then recurses.
void traverse(Graph_Editor_State *state, graph::Node *a, std::span<graph::Node *const> candidates,
              std::unordered_set<graph::Node *> *visited);
// Autolink of a set of nodes: sorted by autolink_order, one visited set.
void autolink_nodes(Graph_Editor_State *state, std::span<graph::Node *const> nodes);
bool autolink_order(const graph::Node *a, const graph::Node *b);
bool z_order(const graph::Node *a, const graph::Node *b);
bool y_order(const graph::Node *a, const graph::Node *b);
// The pin cannot take the link being dragged.
bool is_invalid_link_target(const Graph_Editor_State *state, graph::Any_Pin_Ptr hovered);
// The node-description tooltip body (disabled nodes get the instance-limit text).
void node_type_tooltip(kui::Context *ctx, Graph_Editor_State *state);
// The texts node_type_tooltip shows for a node: title and body.
std::array<std::string, 2> node_tooltip_texts(graph::Node *node);
// "<icon>_small" of the node's type, or of the style table's override for the node (a node made
// by graph::new_node).
std::string get_node_icon_name(const Node_Type_Styles *styles, const graph::Node *node);
// "<icon>_small" of a node type, with no node: what a menu offering the type shows. "node_small"
// for a type the table does not know (or no table).
std::string get_node_type_icon_name(const Node_Type_Styles *styles, graph::Type_Id type);
// The cached pixel size of a node or pin in graph units; (0, 0) when not cached.
std::array<f64, 2> get_node_size(const Graph_Editor_State *state, const void *item);
void set_depth(const std::unordered_set<graph::Node *> &arranged, std::unordered_map<graph::Node *, i64> *depths,
               graph::Node *node, i64 depth);
// Moves a node made at a drop point so that its pin lands at its former top-left corner.
f64 place_node_at_pin(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph, graph::Node *node,
                      graph::Pin *pin);
void center_view_on_nodes(Graph_Editor_State *state, kui::Panel *canvas, kui::Rect canvas_rect,
                          std::span<graph::Node *const> nodes);
// Centres the view on the nodes' bounding box and, when the box does not fit the canvas with
// `margin` pixels on every side, zooms out (never in, never below min_zoom) until it does. The
// zoom takes effect with the next frame's layout, whose node sizes follow the zoom's rounded
// fonts and sizes only nearly in proportion: a second call then centres the box exactly. False,
// with nothing changed, while a node has no rect yet (it was added after this frame's layout).
[[nodiscard]] bool fit_view_on_nodes(Graph_Editor_State *state, kui::Panel *canvas, kui::Rect canvas_rect,
                                     std::span<graph::Node *const> nodes, i32 margin);
void align_nodes(Graph_Editor_State *state, std::span<graph::Node *const> nodes, Align_Mode mode);
// The finaliser of the editor state.
void release_graph_editor_state(kui::Context *ctx, void *state);

// --- add-node menus ---

struct Instance_Check {
    std::string message;  // why not, when not allowed
    bool allowed = true;
};
// Whether one more enabled node of the type fits its instance limit in the whole project.
Instance_Check check_max_instances(graph::Context *graph, graph::Type_Id type);
// Empties the add-node search, highlights its first row and gives it the keyboard.
void reset_add_node_menu_state(Graph_Editor_State *state);
// One menu row for a node type; a click (or `create`) makes the node at the menu's opening
// point and selects it alone. Returns the node made, or null.
graph::Node *add_node_menu_entry(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph,
                                 const i32 origin[2], const graph::Node_Info_Base *info,
                                 std::span<const std::array<i64, 2>> ranges, bool create);

// Where a group's comment window goes: centred over the group's header, 300 to 400 pixels
// wide (times the UI scale; for the read-only display no wider than `text_width` when that is
// not negative), `height` tall, above the header, or just below it (`inside`) when there is no
// room above; always within `bounds`.
struct Comment_Placement {
    kui::Rect rect{};
    bool inside = false;
};
Comment_Placement comment_window_rect(kui::Rect group, kui::Rect bounds, i32 height, f64 ui_scale, i32 padding_x,
                                      i32 padding_y, i32 header_height, i32 text_width);
// Moves the named window to comment_window_rect for the group's cached rect. Result: the width
// in the low 32 bits, bit 32 set when the window went inside the group; 0 (and a zero rect)
// for a group without a cached rect.
u64 place_group_comment_window(kui::Context *ctx, Graph_Editor_State *state, kui::Rect bounds, std::string_view name,
                               graph::Group *group, bool display);

// A group framing the nodes (16 units of margin, the header above them), appended to the graph.
graph::Group *create_group_around_nodes(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph,
                                        std::span<graph::Node *const> nodes);

// --- arrangement and linking tools ---

// Columns by link depth, right to left: the nodes that feed nothing among them form the
// rightmost column, each column 28 units left of the next and centred on the nodes it feeds,
// 16 units between nodes; the nodes' common centre stays. Sizes come from the rect cache.
void arrange_nodes(const Graph_Editor_State *state, std::span<graph::Node *const> nodes);
// arrange_nodes of the selected nodes, then each selected group fitted around the nodes that
// were inside it (12 units of margin, `header_height` units more above for its header).
void auto_arrange(Graph_Editor_State *state, graph::Context *graph, f64 header_height);
// Some pin of one of the nodes is linked to a pin of another of them.
bool are_any_nodes_directly_linked(std::span<graph::Node *const> nodes);
// Removes the links among the nodes; links to other nodes stay.
void unlink_nodes(std::span<graph::Node *const> nodes);
// Adds the node (or each selected node, when null) and everything it reaches in the
// direction (graph::DIRECTION_UPSTREAM or DOWNSTREAM) to the selection.
void select_connected(Graph_Editor_State *state, i64 direction, graph::Node *node);
// Links the pin to every pin of the nodes that the validation accepts without replacing.
void link_selected(graph::Registry *registry, graph::Any_Pin_Ptr pin, std::span<graph::Node *const> nodes);
// Requests the export of the nodes; false (nothing requested) when the list is empty or holds
// a node that does not export.
bool export_all(Graph_Editor_State *state, std::span<graph::Node *const> nodes);

// --- copy, paste and delete ---

struct Pasted_Items {
    std::vector<graph::Node *> nodes;
    std::vector<graph::Group *> groups;
    std::vector<graph::Note *> notes;
};
// The selected items as a project image, positions relative to their minimum corner. False
// when nothing is selected or the image cannot be made.
bool copy_items_to_bytes(Graph_Editor_State *state, std::vector<core::u8> *image);
// copy_items_to_bytes onto the clipboard as the copied-nodes payload.
bool copy_items(kui::Context *ctx, Graph_Editor_State *state);
// Adds the items of a copied image with new ids, their minimum corner at `pos`, disabled
// beyond their type's instance limit, and selects them. The bytes are outside input: an image
// the project reader refuses pastes nothing (and is logged).
Pasted_Items paste_bytes(Graph_Editor_State *state, std::string_view bytes, std::array<f64, 2> pos);
// paste_bytes of the clipboard's copied-nodes payload; anything else pastes nothing.
Pasted_Items paste_items(kui::Context *ctx, Graph_Editor_State *state, std::array<f64, 2> pos);
// Deletes the selected notes, groups and nodes (with their links) and empties the selection.
void delete_selection(Graph_Editor_State *state);

// Creates the node for a file dropped at `pos` (graph units): the first registered type that
// imports the file, disabled beyond its instance limit, added on top and made active. Null
// when no type takes the file.
graph::Node *add_node_for_dropped_file(graph::Context *graph, std::string_view path, std::array<f64, 2> pos);

}  // namespace graph_editor
