// The quick-access lists across the nodes of one graph: favourites, timeline-driven and
// randomised parameters. Rebuilt from the nodes' maps every frame; nothing is cached.
#include "fumoraxy2/editors/parameters/parameters_internal.h"

namespace parameter_editor {

namespace in = kui::Interaction;
using kui::Unit;

namespace {

// Draws the favourites, timeline and randomised panels for the nodes of one graph. The first two
// share a path: a pointer to a node map selects what entries_of collects, and parameters_list
// draws it and reports whether to clear. The randomised panel walks the nodes itself and draws
// editable cells for each parameter. In entries_of, a node with an empty map adds no entry, and a
// null graph gives an empty list.
template <class Map>
std::vector<Parameter_List_Entry> entries_of(graph::Context *graph, Map graph::Node::*map) {
    std::vector<Parameter_List_Entry> out;
    if (!graph) return out;
    for (graph::Node *node : graph->nodes) {
        if ((node->*map).empty()) continue;
        Parameter_List_Entry e{node, {}};
        // Only the keys count: each one is listed as true, whatever value the map holds for it.
        for (const auto &kv : node->*map) e.parameters[kv.first] = true;
        out.push_back(std::move(e));
    }
    return out;
}

// One row of the randomised list: cycler and label, then per component the range, value and
// reset cells.
void randomized_row(kui::Context *ctx, Parameters_Host *host, graph::Node *node, i64 parameter) {
    // Scopes the widget ids to this parameter, since each row uses the same ones; popped at the
    // end on every path.
    kui::push_id_raw(ctx, kui::get_id_int(ctx, parameter));
    // The info comes from the target that the exposed parameter resolves to, while the kind, the
    // count and the widgets use the node and index passed in.
    const graph::Exposed_Parameter_Target owner = graph::get_exposed_parameter_by_id(node, parameter);
    const graph::Parameter_Info *info = graph::get_parameter_info(owner.node, owner.param_idx);
    const graph::Storage_Kind kind = graph::get_parameter_storage_kind(node, parameter);
    const bool vector = kind == graph::Storage_Kind::F64_2 || kind == graph::Storage_Kind::F64_3 || kind == graph::Storage_Kind::F64_4;
    const i64 count = vector ? graph::get_parameter_component_count(node, parameter) : 1;
    const std::span<const std::string_view> labels = get_component_labels(node, parameter);
    // Two or more labels widen the label cell to 20. Then 4 - w is -16, which wraps when passed as
    // u32; with a width of 4 it is 0.
    const i32 w = labels.size() >= 2 ? 20 : 4;
    (void)param_row_cycler_and_label(ctx, host, node, parameter, {}, u32(i32(4 - w)), 0);
    bounds_override_editor(ctx, BOUNDS_WINDOW, node, parameter);
    // Tested again after the cycler has run: if the parameter is no longer randomised by then, its
    // cells are left out.
    if (info && node->parameter_randomization.contains(parameter)) {
        if (kind == graph::Storage_Kind::F64 || vector) {
            for (i64 c = 0; c < count; ++c) {
                if (c > 0) {
                    kui::push_id_raw(ctx, kui::get_id_int(ctx, c));
                    // The two blank cells and the label cell add up to 14 + 188 for either w (168
                    // + 20 or 184 + 4), so the range, value and reset cells of later components
                    // line up with each other.
                    const Unit widths[] = {Unit(14), Unit(188 - w), Unit(w), Unit(210), Unit(130), Unit(44)};
                    kui::layout_set_row(ctx, widths, {}, true);
                    (void)kui::layout_take_rect(ctx, true);
                    (void)kui::layout_take_rect(ctx, true);
                } else {
                    const Unit widths[] = {Unit(w), Unit(210), Unit(130), Unit(44)};
                    kui::layout_set_row(ctx, widths, {}, false);
                }
                // The bounds test allows fewer labels than components; those beyond the end get an
                // empty label, as a scalar does.
                component_label(ctx, kind == graph::Storage_Kind::F64 || usize(c) >= labels.size() ? std::string_view{}
                                                                                                    : labels[usize(c)]);
                randomization_range_widget(ctx, node, parameter, c);
                (void)parameter_component_widget(ctx, node, parameter, c);
                reset_component_button(ctx, node, parameter, c);
                // Must use the same condition as the push above, since component 0 pushes no id of
                // its own.
                if (c > 0) kui::pop_id(ctx);
            }
        } else if (kind == graph::Storage_Kind::Enum || kind == graph::Storage_Kind::Bool) {
            // Enum and Bool have one value and no range cell. Storage kinds not handled here show
            // just the cycler and label.
            const Unit widths[] = {Unit(4), Unit(kind == graph::Storage_Kind::Enum ? 272 : 16), Unit(44)};
            kui::layout_set_row(ctx, widths, {}, false);
            (void)kui::layout_take_rect(ctx, true);
            (void)parameter_component_widget(ctx, node, parameter, 0);
            reset_component_button(ctx, node, parameter, 0);
        }
    }
    kui::pop_id(ctx);
}

}  // namespace

// A list over one of the nodes' per-parameter maps; "Clear All" calls `clear` on every node.
template <class Map>
void parameters_map_list(kui::Context *ctx, Parameters_Host *host, Map graph::Node::*map, std::string_view title,
                         std::string_view icon, std::string_view empty_icon, std::string_view empty_text,
                         void (*clear)(graph::Node *node)) {
    // Without a host or graph the list is still drawn, with no entries. Clearing waits until the
    // list has returned, and covers every node in the graph, not just those listed.
    std::vector<Parameter_List_Entry> entries = entries_of(host ? host->graph : nullptr, map);
    if (parameters_list(ctx, host, title, icon, entries, empty_icon, empty_text) && host && host->graph)
        for (graph::Node *node : host->graph->nodes) clear(node);
}

void parameters_favorites(kui::Context *ctx, Parameters_Host *host) {
    parameters_map_list(ctx, host, &graph::Node::parameter_favorites, "Favorites", "star", "empty_favorites",
                        "This is a quick access list of items. Add your most frequently used items here by clicking on "
                        "the star icon on the right of each item. ",
                        [](graph::Node *node) { node->parameter_favorites.clear(); });
}

void parameters_timeline(kui::Context *ctx, Parameters_Host *host) {
    parameters_map_list(ctx, host, &graph::Node::parameter_automation, "Timeline", "keyframed", "empty_keyframes",
                        "This is a quick access list of all the parameters controlled by the timeline. No parameters "
                        "are currently controlled by the timeline.",
                        [](graph::Node *node) { graph::remove_all_automation(node); });
}

void parameters_randomized(kui::Context *ctx, Parameters_Host *host) {
    const kui::Rect button_cell = begin_parameters_panel(ctx, "Randomized", "node_header_random", Unit(107));
    bool any = false;
    if (host && host->graph)
        for (graph::Node *node : host->graph->nodes) {
            if (node->parameter_randomization.empty()) continue;
            any = true;
            kui::push_color(ctx, kui::Color_Id::Dynamic_Accent, node_accent(ctx, host, node));
            kui::push_id_ptr(ctx, node);
            node_select_row(ctx, host, node);
            const i64 count = node->info ? node->info->parameter_count : 0;
            // Walks the indices rather than the map, which gives rows in parameter order and
            // leaves no iterator to break if a row changes the map.
            for (i64 p = 0; p < count; ++p)
                if (node->parameter_randomization.contains(p)) randomized_row(ctx, host, node, p);
            kui::pop_id(ctx);
            kui::pop_color(ctx);
        }
    // The early return also leaves out the Randomize All button, as there is nothing for it to act
    // on.
    if (!any) {
        placeholder_message(ctx, "empty_random",
                            "This panel lists all the parameters you currently have set to be randomized; you currently "
                            "have no randomized parameters. Shift+Click the cycler on the left of a parameter to set it to "
                            "randomize mode.");
        end_parameters_panel(ctx);
        return;
    }
    end_parameters_panel(ctx);
    // The button goes into the cell handed out when the panel began, so it is drawn last, once it
    // is known that something is randomised.
    kui::layout_push_rect(ctx, button_cell);
    if (kui::button(ctx, "Randomize All", "param_update", kui::Widget_Flags::Align_Center) & in::Clicked)
        kui::perform_shortcut(ctx, "randomize-parameters");
}

}  // namespace parameter_editor
