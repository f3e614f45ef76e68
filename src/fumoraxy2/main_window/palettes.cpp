// The three palettes: commands of the key map, parameters of the project's nodes, recent
// projects.
#include "fumoraxy2/main_window/main_window.h"

#include "fumoraxy2/project/project.h"
#include "fumoraxy2/project_commands/project_commands.h"
#include "graph/graph.h"

#include <unordered_set>

namespace main {

// Feeds the palette windows and acts on what is picked in them. Each window function returns at
// once unless its window exists and is open, then builds its list anew, hands it to palette_window
// and follows the chosen item's data pointer back to its source. Picking a parameter edits
// nothing: it makes the node active and leaves a request here, which ui_parameters_section picks
// up when it next draws.
Parameter_Focus_Request parameter_focus_request;

namespace {

// Trailing separators go first, so "work/demo/" gives "demo"; an empty path or one made of
// separators alone gives ".". A path without a separator comes back whole.
std::string path_last_element(std::string_view path) {
    while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
    if (path.empty()) return ".";
    const usize slash = path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

void command_palette_window(kui::Context *ui) {
    kui::Window *w = kui::get_window_by_id(ui, kui::get_id(ui, "Command Palette"), kui::Widget_Flags::No_Create);
    if (!w || !w->open) return;
    const std::vector<palette_editor::Item> items = command_palette_items(ui);
    palette_editor::Item chosen;
    if (palette_editor::palette_window(ui, "Command Palette", items, &chosen))
        kui::perform_shortcut(ui, *static_cast<const std::string_view *>(chosen.data));
}

void parameter_palette_window(kui::Context *ui) {
    kui::Window *w = kui::get_window_by_id(ui, kui::get_id(ui, "Parameter Palette"), kui::Widget_Flags::No_Create);
    if (!w || !w->open || !current_project) return;
    graph::Context *g = current_project->graph;
    // Has to stay in scope until the choice is handled, as chosen.data is read after the window
    // call.
    palette_editor::Item_List list;
    for (graph::Node *node : g->nodes) {
        palette_editor::add_node(&list, node);
        std::vector<std::string> tabs;
        if (node->vtable && node->vtable->get_tabs) node->vtable->get_tabs(node, &tabs);
        if (tabs.empty())
            palette_editor::add_parameters(&list, node, "");
        else
            for (const std::string &tab : tabs) palette_editor::add_parameters(&list, node, tab);
    }
    palette_editor::Item chosen;
    if (!palette_editor::palette_window(ui, "Parameter Palette", list.items, &chosen)) return;
    kui::perform_shortcut(ui, "switch-tab-to-parameters");
    const auto *ref = static_cast<const palette_editor::Parameter_Reference *>(chosen.data);
    // A choice without a node clears the active node; id 0 stands for none.
    if (ref && ref->node) {
        g->active_node_id = ref->node->id;
        // Raises the node above the others only if it is not on top yet, so picking it again does
        // not push the counter up. With the top at 7 and the node at 3, both become 8.
        if (ref->node->z_index != g->top_z_index) ref->node->z_index = ++g->top_z_index;
    } else {
        g->active_node_id = 0;
    }
    // A negative index selects the node without asking for a focus on one of its parameters.
    if (ref && ref->index >= 0) parameter_focus_request = {true, ref->index, ui->current_time};
}

void project_palette_window(kui::Context *ui) {
    kui::Window *w = kui::get_window_by_id(ui, kui::get_id(ui, "Project Palette"), kui::Widget_Flags::No_Create);
    if (!w || !w->open) return;
    std::vector<palette_editor::Item> items;
    // Walks backwards, so the last entry of recent_projects is listed first. The items point at
    // the strings in that list, which must stay unchanged until the choice is read.
    for (auto it = recent_projects.rbegin(); it != recent_projects.rend(); ++it)
        items.push_back({path_last_element(*it), {}, &*it});
    palette_editor::Item chosen;
    if (palette_editor::palette_window(ui, "Project Palette", items, &chosen) && project_commands_runtime)
        (void)open_project(project_commands_runtime, *static_cast<const std::string *>(chosen.data));
}

}  // namespace

// Commands without a default stroke that are reached from the palette alone (no menu has them).
constexpr std::string_view palette_commands_without_stroke[] = {"toggle-profiler"};

std::vector<palette_editor::Item> command_palette_items(const kui::Context *ui) {
    std::vector<palette_editor::Item> items;
    std::unordered_set<std::string_view> listed;
    const auto add = [&](const std::string_view *command) {
        // The palette does not offer the command that opens it, and a command bound to several
        // strokes is listed once, at its first row.
        if (*command == "open-command-palette" || !listed.insert(*command).second) return;
        std::string shortcut;
        // The stroke shown comes from the registered shortcuts, not from the default map. The
        // first match wins, and a command without one gets an empty string.
        for (const kui::Shortcut_Item &s : ui->io.shortcuts.registered)
            if (s.command == *command) {
                shortcut = kui::key_stroke_to_string(s.key_stroke);
                break;
            }
        items.push_back({kui::get_command_label(ui, *command), std::move(shortcut), command});
    };
    // Both loops bind by reference because add stores the address; a copy per turn would leave the
    // item pointing at a dead variable.
    for (const Key_Map_Row &row : DEFAULT_KEY_MAP) add(&row.command);
    for (const std::string_view &command : palette_commands_without_stroke) add(&command);
    return items;
}

void ui_palettes(kui::Context *ui) {
    command_palette_window(ui);
    parameter_palette_window(ui);
    project_palette_window(ui);
}

}  // namespace main
