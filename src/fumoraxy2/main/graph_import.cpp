// A chosen file brought into the graph: loaded into an existing node, or as a new node of the
// first type that imports it, placed below the graph's lowest node.
#include "fumoraxy2/main/main_internal.h"
#include "fumoraxy2/viewport/viewport_internal.h"
#include "fumoraxy2/nodes/node_camera.h"
#include "fumoraxy2/nodes/node_import.h"
#include "fumoraxy2/preferences/app_state.h"
#include "fumoraxy2/setup/import_nodes.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/project_commands/project_commands.h"
#include "graph/graph.h"
#include "kio/kio.h"
#include "kui/kui.h"

#include <algorithm>
#include <limits>

namespace main {

void ui_graph_import_file_to_node(graph::Node *node, std::string_view path) {
    if (!node) return;
    if (graph::node_is<nodes::Node_Camera>(node)) {
        load_camera_node_backplate(graph::node_cast<nodes::Node_Camera>(node), path);
    } else if (graph::node_is<nodes::Node_Import>(node)) {
        auto *import = graph::node_cast<nodes::Node_Import>(node);
        import->filename = std::string(path);
        // A new file is read again from the start.
        import->failed = false;
        import_node_reimport(import);
    }
}

void import_node_reimport(nodes::Node_Import *node) { import_node_reimport(current_project, app.simulator, node); }

graph::Node *add_node_for_import_file(kui::Context *ui, graph::Context *graph, std::string_view path) {
    const graph::Type_Id type = graph::find_importing_type(graph->registry, path);
    graph::Node *node = type ? graph::new_node(graph->registry, type) : nullptr;
    if (!node) return nullptr;
    graph::add_node(graph, node);
    // Below the node furthest down among those not right of the best so far.
    std::array<f64, 2> best{std::numeric_limits<f64>::infinity(), -std::numeric_limits<f64>::infinity()};
    std::array<f64, 2> offset{0, 0};
    for (const graph::Node *n : graph->nodes) {
        if (n->pos[0] < best[0] + 40 && n->pos[1] > best[1]) {
            best = n->pos;
            offset = {0, f64(std::max(n->inputs.size(), n->outputs.size()) + 1) * 22 + 24};
        }
    }
    node->pos = {best[0] + offset[0], best[1] + offset[1]};
    if (ui) kui::perform_shortcut(ui, "center-graph-on-selection");
    ui_graph_import_file_to_node(node, path);
    return node;
}

void import_file_command(kui::Context *ui, kio::Context *fs, Project *project) {
    if (!project || !project->graph) return;
    std::vector<std::string> extensions;
    for (std::string_view e : graph::get_all_importable_file_extensions(project->graph->registry))
        extensions.emplace_back(e);
    std::sort(extensions.begin(), extensions.end());
    const kio::File_Filter filters[] = {{"Asset", std::move(extensions)}};
    std::string path;
    if (!kio::open_file_dialog(fs, "Select File To Import", "", "", filters, &path) || path.empty()) return;
    (void)add_node_for_import_file(ui, project->graph, path);
}

}  // namespace main
