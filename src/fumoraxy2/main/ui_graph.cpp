// The "Node Graph" panel: its header with the toolbar and search box, the single tab, and the
// node-graph editor over the open project's root graph. After the editor the section carries
// out the one request it made in the frame (an export, a file dropped on a node, a new current
// camera or render node).
#include "fumoraxy2/main/main_internal.h"
#include "fumoraxy2/main/shell_windows.h"
#include "fumoraxy2/main_window/main_window.h"
#include "fumoraxy2/nodes/node_camera.h"
#include "fumoraxy2/nodes/node_render.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/project_commands/project_commands.h"
#include "graph/graph.h"
#include "fumoraxy2/editors/graph/graph_editor.h"
#include "kui/kui.h"

namespace main {

namespace gg = graph_editor;
namespace pt = kui_panel_tree;

namespace {

// The header's search text, kept for the whole run and never saved.
std::string graph_search_text;
// The selection the editor rewrites every frame.
std::vector<u64> selected_node_ids;

}  // namespace

Graph_Current_Nodes graph_current_nodes(Project *project) {
    Graph_Current_Nodes current;
    current[graph::type_id<nodes::Node_Camera>()] = get_current_camera(project);
    std::vector<graph::Node *> renders;
    graph::get_all_enabled_nodes(project->graph, graph::type_id<nodes::Node_Render>(), &renders);
    graph::Node *render = renders.empty() ? nullptr : renders.back();
    // The chosen render node wins; an id naming a node of another type counts as no choice.
    graph::Node *chosen = project->current_render_node_id
                              ? graph::find_node_by_id(project->graph, project->current_render_node_id)
                              : nullptr;
    if (chosen && graph::node_is<nodes::Node_Render>(chosen)) render = chosen;
    current[graph::type_id<nodes::Node_Render>()] = render;
    return current;
}

void apply_graph_editor_result(kui::Context *ui, Project *project, const gg::Graph_Editor_Host &host) {
    switch (host.action) {
    case gg::Editor_Action::Export_Nodes:
        prepare_export_app();
        export_init(&export_state, ui->current_time, host.action_nodes, true);
        return;
    case gg::Editor_Action::Import_Dropped_File: {
        graph::Node *node = graph::find_node_by_id(project->graph, host.action_node_id);
        // The node may have gone with the frame; the drop is then dropped.
        if (node && host.action_file_index < ui->io.dropped_files.size()) {
            ui_graph_import_file_to_node(node, ui->io.dropped_files[host.action_file_index]);
            kui::take_dropped_file(ui->io, host.action_file_index);
        }
        return;
    }
    case gg::Editor_Action::Set_Current_Node: {
        graph::Node *node = host.action_nodes.empty() ? nullptr : host.action_nodes[0];
        if (host.action_type == graph::type_id<nodes::Node_Render>()) {
            if (node && !graph::node_is<nodes::Node_Render>(node)) return;
            project->current_render_node_id = node ? node->id : 0;
        } else if (host.action_type == graph::type_id<nodes::Node_Camera>()) {
            if (node && !graph::node_is<nodes::Node_Camera>(node)) return;
            project->camera_transition.active = false;
            graph::Node *camera = node ? node : project->default_camera;
            project->current_camera_node_id = camera ? camera->id : 0;
        }
        return;
    }
    default: return;  // other requests (another graph context) are not taken here
    }
}

void ui_graph_panel(kui::Context *ui, pt::Tree *tree) {
    Project *project = current_project;
    // 1. The leaf's cell (hidden this frame: nothing to draw) and the full-screen toggle.
    if (tree && !tree->leaves.contains(PANEL_GRAPH)) return;
    const pt::Handle leaf = push_panel_rect_by_name(ui, tree, "graph");
    toggle_fullscreen_under_mouse(ui, 1);

    // 2.-3. The header; "search-node-graph" opens its search box.
    if (kui::take_command(ui, "search-node-graph")) kui::perform_shortcut(ui, "search-section");
    const kui::Section_Button buttons[] = {
        {config.show_graph_tree ? "graph_tree_active" : "graph_tree", "Toggle graph tree"},
        {"randomize", "Randomize all parameters with randomize override"},
        {"center_view", "Move view to center of nodes"},
        {"center_view_selection", "Move view to center of selected nodes"},
        {"default_zoom", "Reset zoom to default"},
        {fullscreen_panel == 1 ? "exit_fullscreen" : "enter_fullscreen", "Toggle panel fullscreen"},
    };
    bool event = false;
    const i64 pressed = kui::begin_section(ui, "Node Graph", &graph_search_text, buttons, &event);

    // 2. The single tab in the title cell; the editor fills the body.
    const kui::Rect title = kui::layout_take_rect(ui, true);
    const kui::Rect body = kui::layout_take_rect(ui, true);
    const i32 none[2] = {0, 0};
    kui::push_layout(ui, title, none);
    const std::string_view tabs[] = {"Node Graph"};
    u32 tab_result = 0;
    (void)kui::section_tab_group(ui, "Node Graph", tabs, -1, &tab_result);
    kui::pop_layout(ui);
    kui::layout_push_rect(ui, body);
    kui::push_layout_inset(ui, kui::Unit(0), kui::Unit(0));

    // 3. The toolbar.
    if (event) {
        static constexpr std::string_view commands[] = {"toggle-node-graph-tree", "", "center-graph",
                                                        "center-graph-on-selection", "reset-graph-zoom"};
        if (pressed == 1) {
            // The same randomisation as the menu's: every range of the root graph's own nodes.
            kui::perform_shortcut(ui, "randomize-parameters");
        } else if (pressed == 5) {
            fullscreen_panel = fullscreen_panel == 1 ? 0 : 1;
        } else if (pressed >= 0 && pressed < i64(std::size(commands))) {
            kui::perform_shortcut(ui, commands[pressed]);
        } else if (pressed == -1 && tree) {
            tree->dragged = leaf;
        }
    }

    if (project && project->graph && body.w > 0 && body.h > 0) {
        // 6.-8. The host record and the editor.
        const bool searching = ui->active_id == kui::get_id_ptr(ui, &graph_search_text);
        Graph_Current_Nodes current = graph_current_nodes(project);
        gg::Minimap_Preferences minimap{config.show_minimap, config.minimap_scale, config.minimap_location};
        gg::Graph_Editor_Host host;
        host.current_nodes = &current;
        host.selected_node_ids = &selected_node_ids;
        host.status_bar = &status_bar_items;
        host.show_tree = &config.show_graph_tree;
        host.tree_split = &config.graph_tree_split;
        host.grid_type = &config.graph_grid_type;
        host.parameters_window_name = &app.window_open_request;
        host.minimap = &minimap;
        host.node_styles = &node_type_styles;
        host.fit_view = &project->fit_graph_view;
        gg::graph(ui, project->graph, &host, graph_search_text, searching);
        config.show_minimap = minimap.show;
        config.minimap_scale = minimap.scale;
        config.minimap_location = minimap.location;
        // 4. The editor's request.
        apply_graph_editor_result(ui, project, host);
    }

    // 10.
    kui::pop_id(ui);
    kui::pop_layout(ui);
}

}  // namespace main
