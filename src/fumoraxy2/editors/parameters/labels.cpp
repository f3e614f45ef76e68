// The label a parameter is shown under, and the layout-entry lists of a node's tabs.
#include "fumoraxy2/editors/parameters/parameter_editor.h"

namespace parameter_editor {

// Resolves parameter labels and turns a tab's entry names into parameters. A label override on the
// node wins over the descriptor's label. The tab functions ask the node's vtable for names, and
// the two filters look these up in the node type's name map; a null node or a lacking callback
// gives an empty result.
std::string_view get_parameter_label(graph::Node *node, i64 parameter) {
    if (!node) return {};
    if (auto it = node->parameter_label_overrides.find(parameter); it != node->parameter_label_overrides.end())
        return it->second;
    const graph::Parameter_Info *info = graph::get_parameter_info(node, parameter);
    return info ? info->label : std::string_view{};
}

// Returns a pointer rather than an index so that "not found" differs from index 0.
static const i64 *find_parameter_index(graph::Node *node, std::string_view name) {
    if (!node || !node->info) return nullptr;
    auto it = node->info->parameter_name_map.find(name);
    return it == node->info->parameter_name_map.end() ? nullptr : &it->second;
}

std::string_view get_parameter_label_by_name(graph::Node *node, std::string_view name) {
    const i64 *p = find_parameter_index(node, name);
    return p ? get_parameter_label(node, *p) : std::string_view{};
}

std::vector<std::string> get_tabs(graph::Node *node) {
    std::vector<std::string> tabs;
    if (node && node->vtable && node->vtable->get_tabs) node->vtable->get_tabs(node, &tabs);
    return tabs;
}

// Names come back unfiltered, including those that match no parameter; the two functions below
// drop them.
std::vector<std::string> get_tab_entries(graph::Node *node, std::string_view tab) {
    std::vector<std::string> entries;
    if (node && node->vtable && node->vtable->get_parameters) node->vtable->get_parameters(node, tab, &entries);
    return entries;
}

std::vector<std::string> get_valid_parameters(graph::Node *node, std::string_view tab) {
    std::vector<std::string> out;
    for (std::string &entry : get_tab_entries(node, tab)) {
        const i64 *p = find_parameter_index(node, entry);
        // Keeps only parameters that have an automation entry: of A, B and C with just B
        // automated, the result is B.
        if (p && node->parameter_automation.contains(*p)) out.push_back(std::move(entry));
    }
    return out;
}

std::vector<i64> get_params(graph::Node *node, std::string_view tab) {
    std::vector<i64> out;
    for (const std::string &entry : get_tab_entries(node, tab))
        if (const i64 *p = find_parameter_index(node, entry)) out.push_back(*p);
    return out;
}

}  // namespace parameter_editor
