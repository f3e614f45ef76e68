// parameter_editor: the generic parameter panel. A calling panel builds a Parameters_Host
// once per frame and hands it, after the toolkit context, to every procedure here; the rows
// draw one parameter of one node (override cycler, label with its menu, value widget, reset,
// favourite, bounds button), the node panel lays a node's tabs out as collapsible sections of
// rows, and the multi-node panel edits the parameters that several nodes of one type share.
//
// Files, in the order a frame runs through them: labels.cpp (the label of a parameter and the
// layout-entry helpers), parameters.cpp (the one-node panel), multiedit.cpp (several nodes at
// once), title.cpp (node title, section headers, shared names), rows.cpp (the row, its cycler,
// label and menu, the list panel and placeholders), widgets.cpp (the value widget of each value
// type), bounds.cpp (the bounds window), overrides.cpp (cycler clicks, randomising, the
// randomisation range editor), lists.cpp (the favourites, timeline and randomised lists).
//
// No init or fini: the package state (search text, the label under rename, the preset naming)
// lives for the program. Everything runs on the UI thread inside the toolkit frame and changes
// the graph model directly when the user acts; nothing here takes a lock.
#pragma once

#include "graph/graph.h"
#include "kui/dialog_box/kui_dialog_box.h"
#include "fumoraxy2/editors/graph/graph_editor.h"
#include "kui/kui.h"

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace parameter_editor {

using core::f64;
using core::i32;
using core::i64;
using core::u16;
using core::u32;
using core::u64;
using core::usize;

// --- the host record ---

// A named image size offered by the image-size widgets.
struct Resolution_Preset {
    std::string name;
    i64 width = 0;   // pixels
    i64 height = 0;  // pixels
};

// A one-shot request to the node panel: bring a tab into view, scroll a parameter's row to the
// top, and make that row pulse for 2.5 s from `time`.
struct Parameter_Focus_Request {
    std::string tab;     // the tab to show; empty: no tab request (the panel empties it)
    bool scroll = false; // also scroll to `parameter` (the panel clears it)
    i64 parameter = -1;  // the row that pulses
    f64 time = -1e9;     // toolkit time of the request
};

struct Parameters_Host;
// Draws a layout entry that begins with "#" (the application's tagged widgets).
using Custom_Widget_Proc = bool (*)(kui::Context *ctx, Parameters_Host *host, graph::Node *node,
                                    const std::string *entry);
// Opens the subgraph node with this id in the graph editor.
using Open_Subgraph_Proc = void (*)(u64 node_id, void *udata);

// Built by the calling panel every frame.
struct Parameters_Host {
    graph::Context *graph = nullptr;           // the graph whose nodes are shown
    std::span<graph::Node *const> subgraph_path;  // enclosing subgraph nodes, outermost first
    u64 manipulator_id = 0;  // while this is the active widget (a gizmo drag) nothing clamps
    std::vector<Resolution_Preset> *resolution_presets = nullptr;
    kui::Color_Presets *color_picker = nullptr;  // recent and saved colours of the swatches
    f64 time = 0;                                // project time, seconds
    Parameter_Focus_Request *focus_request = nullptr;
    const std::vector<u64> *selected_node_ids = nullptr;  // the graph editor's selection
    kui_dialog_box::Dialog_Box *dialogs = nullptr;
    Custom_Widget_Proc custom_widget = nullptr;
    bool key_on_edit = false;  // an edit of a timeline-driven parameter keys it at `time`
    graph_editor::Node_Type_Styles *node_styles = nullptr;
    Open_Subgraph_Proc open_subgraph = nullptr;  // may be null
    void *open_subgraph_udata = nullptr;
    bool key_on_override_switch = false;  // switching to timeline override keys every component
    bool hide_override_cycler = false;
    bool hide_exposed_marker = false;
    bool unexpose_requested = false;  // for the tagged widgets
    bool show_reorder_handles = false;
    bool enable_midi_support = false;
};

// --- labels.cpp ---

// The label a parameter is shown under: the node's label override (even an empty one), else
// the descriptor's label (for an exposed index, the inner parameter's). Not a copy.
std::string_view get_parameter_label(graph::Node *node, i64 parameter);
// The label of a parameter name of the node's type; empty for any other name.
std::string_view get_parameter_label_by_name(graph::Node *node, std::string_view name);
// The tab's layout entries (parameter names, titles and "#" entries) in layout order.
std::vector<std::string> get_tab_entries(graph::Node *node, std::string_view tab);
// The node's tab names (none: the node has one untitled tab).
std::vector<std::string> get_tabs(graph::Node *node);
// The tab's parameter names that have an automation record, in order.
std::vector<std::string> get_valid_parameters(graph::Node *node, std::string_view tab);
// The tab's parameter indices, in order; other entries are dropped.
std::vector<i64> get_params(graph::Node *node, std::string_view tab);

// --- overrides.cpp ---

// One click of an override cycler over one or several nodes of one type.
struct Override_Change {
    std::vector<graph::Node *> nodes;
    i64 parameter = 0;
    u16 interaction = 0;  // the button's interaction bits; Right_Click steps twice
    kui::Modifier_Set modifiers{};  // Shift sets randomisation
    f64 time = 0;
    bool key = false;  // key every component when the parameter ends on the timeline
};

// Applies the click: Shift gives every node fresh randomisation; nodes whose overrides differ
// all lose theirs; otherwise every node steps its override (twice for a right click).
void perform_override_change(const Override_Change &change);
// Asks first (through host->dialogs) when a node's automation holds more than one key in a
// lane, since leaving the timeline erases them; without a dialog context it does not change.
void cycler_perform_change(Parameters_Host *host, const Override_Change &change);
// The dialog's answer: index 0 ("Continue") applies the change; the change is freed either way.
void confirm_override_change(void *change, i64 index);

// Fresh uniform normalised values for every component; a min-max range keeps min <= max.
void randomize_parameter(graph::Node *node, i64 parameter, graph::Random_Generator *rng);
// The descriptor's exponent (a stored 0 reads as 1); 1 for a bad index.
f64 parameter_exponent(graph::Node *node, i64 parameter);
// The randomisation range of one component as a range slider; a range typed past the bounds
// widens the bounds override.
void randomization_range_widget(kui::Context *ctx, graph::Node *node, i64 parameter, i64 component);
// Randomise and reset buttons of one component of a randomised parameter.
void reset_component_button(kui::Context *ctx, graph::Node *node, i64 parameter, i64 component);

// --- widgets.cpp ---

// The toolkit's clamp-lifting flags for a bounds kind (No_Clamp_Min, No_Clamp_Max).
u64 clamp_flags_of_bounds_kind(graph::Parameter_Bounds_Kind kind);
// The index of the last preset of the size, each side rounded half away from zero; -1: none.
i64 find_resolution_preset(std::span<const Resolution_Preset> presets, f64 width, f64 height);
std::span<const std::string_view> get_component_labels(graph::Node *node, i64 parameter);
graph::Type_Id get_parameter_declared_type(graph::Node *node, i64 parameter);
bool is_enum_parameter(graph::Node *node, i64 parameter);
// A parameter on a pin override whose links reach a real pin: its widgets are read-only.
bool is_driven_by_pin(graph::Node *node, i64 parameter);
// The value cells of a row. Flag 8 (kui::Widget_Flags::Disabled) makes them read-only.
u32 param_widget(kui::Context *ctx, Parameters_Host *host, graph::Node *node, i64 parameter, u64 flags);
// The widget of one component in the next cell.
u32 parameter_component_widget(kui::Context *ctx, graph::Node *node, i64 parameter, i64 component);
u32 enum_dropdown(kui::Context *ctx, graph::Node *node, i64 parameter, u64 flags);
u32 enum_buttons(kui::Context *ctx, graph::Node *node, i64 parameter, u64 flags);
void component_label(kui::Context *ctx, std::string_view text);
// The "Multi" button of differing values; a click toggles the popup.
void multi_value_button(kui::Context *ctx, std::string_view popup_name);
// After a hand edit of a timeline-driven parameter: key every component at `time` and keep
// the automation from overwriting the edit this frame.
void key_parameter_on_edit(graph::Node *node, i64 parameter, f64 time);

// --- bounds.cpp ---

// The warning of the bounds window (empty: none): whether going back to the descriptor's
// bounds would move the current value or timeline keys.
std::string_view bounds_warning(graph::Node *node, i64 parameter);
// The window `title` (under the current id) while it is open.
void bounds_override_editor(kui::Context *ctx, std::string_view title, graph::Node *node, i64 parameter);

// --- rows.cpp ---

// The parameters listed under one node by parameters_list.
struct Parameter_List_Entry {
    graph::Node *node = nullptr;
    std::unordered_map<i64, bool> parameters;
};

// The search text of the parameter panels (empty: everything matches).
extern std::string search_text;

// The cycler and label cells of a row (a new row). True when "Remove From Node" was chosen.
bool param_row_cycler_and_label(kui::Context *ctx, Parameters_Host *host, graph::Node *node, i64 parameter,
                                std::span<const std::array<i64, 2>> highlights, u32 extra_label_width, u64 flags);
// One parameter row. Flags of 8 and more hide the cycler; 8 makes the row read-only.
bool param_row(kui::Context *ctx, Parameters_Host *host, graph::Node *node, i64 parameter,
               std::span<const std::array<i64, 2>> highlights = {}, u64 flags = 0);
u32 reset_parameter_button(kui::Context *ctx, graph::Node *node, i64 parameter);
// Copies the parameter (type, bounds, normalised value) to the clipboard, and pastes one.
void copy_parameter_to_clipboard(kui::Context *ctx, graph::Node *node, i64 parameter);
bool paste_parameter_from_clipboard(kui::Context *ctx, graph::Node *node, i64 parameter);
// The copied-parameter payload's bytes and back; false for bytes of any other shape.
std::string encode_copied_parameter(std::string_view type_name, graph::Bounds bounds, const std::array<f64, 4> &value);
[[nodiscard]] bool decode_copied_parameter(std::string_view bytes, graph::Bounds *bounds, std::array<f64, 4> *value);
kui::Rect begin_parameters_panel(kui::Context *ctx, std::string_view title, std::string_view icon,
                                 kui::Unit header_button_width);
void node_select_row(kui::Context *ctx, Parameters_Host *host, graph::Node *node);
// True when "Clear All" was clicked.
bool parameters_list(kui::Context *ctx, Parameters_Host *host, std::string_view title, std::string_view icon,
                     std::span<Parameter_List_Entry> entries, std::string_view empty_icon, std::string_view empty_text);
void placeholder_message(kui::Context *ctx, std::string_view icon, std::string_view text);
// False when the graph has an active node; otherwise draws the placeholder.
bool no_selection_message(kui::Context *ctx, Parameters_Host *host);
void no_search_results(kui::Context *ctx);
void cycler_tooltip(kui::Context *ctx);

// --- title.cpp ---

void node_title(kui::Context *ctx, Parameters_Host *host, graph::Node *node, std::string_view subtitle);
// A collapsible full-width header; whether its rows are drawn.
bool section_header(kui::Context *ctx, std::string_view label, bool force_open);
// The strings of the first list that every list holds, in the first list's order.
std::vector<std::string> get_intersecting_strings(std::span<const std::vector<std::string>> lists);

// --- parameters.cpp ---

// Per node, kept by the toolkit under "#node_parameters" (zeroed memory when first made).
struct Node_Panel_State {
    i64 tab;           // the tab shown current in the strip
    i64 switched_tab;  // the tab last jumped to
    f64 switch_time;   // toolkit time of that jump
};

// The panel of one node; returns the layout entries of the tab current after this frame.
std::vector<std::string> parameters_node(kui::Context *ctx, Parameters_Host *host, graph::Node *node);
// One layout entry outside a section (search results).
void parameter_entry(kui::Context *ctx, Parameters_Host *host, graph::Node *node, std::string_view name,
                     std::span<const std::array<i64, 2>> highlights);

// --- multiedit.cpp ---

// The selection's panel: several nodes of one type at once, else the active node's panel.
std::vector<std::string> parameters_multiedit(kui::Context *ctx, Parameters_Host *host);
// One component of a 3 x f64 parameter over all nodes ("Multi" when they differ).
void component(kui::Context *ctx, std::string_view label, std::span<graph::Node *const> nodes, i64 parameter,
               i64 component, u64 flags);
// The value as the "Set All To..." popup shows it.
std::string parameter_value_as_string(graph::Node *node, i64 parameter);
// Whether every node holds the first node's value of the parameter.
bool parameter_values_agree(std::span<graph::Node *const> nodes, i64 parameter);

// --- lists.cpp ---

// The quick-access lists over the nodes of host->graph: starred parameters, parameters with
// automation, parameters set to randomise. "Clear All" empties the stars or the automation of
// every node of that graph; "Randomize All" performs "randomize-parameters".
void parameters_favorites(kui::Context *ctx, Parameters_Host *host);
void parameters_timeline(kui::Context *ctx, Parameters_Host *host);
void parameters_randomized(kui::Context *ctx, Parameters_Host *host);

}  // namespace parameter_editor
