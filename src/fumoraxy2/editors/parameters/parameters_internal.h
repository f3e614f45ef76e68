// What the files of the parameter panel share and nobody else needs.
#pragma once

#include "fumoraxy2/editors/parameters/parameter_editor.h"

#include <string>

namespace parameter_editor {

// The node and index that hold the value of a (possibly exposed) parameter.
graph::Exposed_Parameter_Target resolve_target(graph::Node *node, i64 parameter);
// The parameter's field inside the node that holds it; null for a bad index.
void *parameter_field(graph::Node *node, i64 parameter);
// "%.0f" for whole-number types, else "%f" with the unit.
kui_string_conversion::Converter parameter_converter(graph::Node *node, i64 parameter);
bool is_whole_number_type(graph::Type_Id type);
// Takes the next n cells of the row and puts back one cell spanning them.
kui::Rect join_cells(kui::Context *ctx, i32 n);
// "%s_small" / "%s_large": the node's override icon, else its type's icon.
std::string node_icon_name(Parameters_Host *host, graph::Node *node, bool large);
std::string_view node_display_label(graph::Node *node);
// The node type's accent colour; Text for a type without a style.
kui::Color node_accent(const kui::Context *ctx, Parameters_Host *host, graph::Node *node);
// Shown over a label, a button or a hit area: the window "#context_menu" of the row.
void open_row_context_menu(kui::Context *ctx);
void open_bounds_window(kui::Context *ctx);
// Drops the parameter's override of this kind (nothing for None).
void remove_override(graph::Node *node, i64 parameter, graph::Parameter_Override_Kind kind);
// The cycler's icon of an override kind.
std::string_view override_icon(graph::Parameter_Override_Kind kind);
// A click on a cycler over these nodes, with the held modifiers and the host's time and keying.
Override_Change cycler_click(kui::Context *ctx, Parameters_Host *host, std::vector<graph::Node *> nodes, i64 parameter,
                             u32 interaction);

// Closes what begin_parameters_panel opened.
void end_parameters_panel(kui::Context *ctx);

// The scroll offset of layouts pushed over a cell.
inline constexpr i32 NO_SCROLL[2] = {0, 0};

inline constexpr std::string_view BOUNDS_WINDOW = "Set Parameter Bounds";

}  // namespace parameter_editor
