// What the variation exporter reaches of the program: the export pipeline, the project's graph
// and its copies on disk.
#include "fumoraxy2/main/main_internal.h"

#include "core/format.h"
#include "core/log.h"
#include "fumoraxy2/nodes/node_export.h"
#include "fumoraxy2/nodes/node_render.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/project_commands/project_commands.h"
#include "fumoraxy2/serialize/serialize.h"
#include "graph/graph.h"
#include "kui/sdl/kui_sdl.h"

#include <algorithm>

namespace main {

namespace ve = variation_exporter;

// The user accepted the overwrite question of the running run.
bool variation_overwrite_confirmed = false;

namespace {

void confirm_overwrite() {
    variation_overwrite_confirmed = true;
    (void)ve::start(&ve::state);
}

bool export_nodes(ve::State *, std::span<graph::Node *const> nodes) {
    if (config.export_warn_on_overwrite && !variation_overwrite_confirmed &&
        !check_export_overwrite(nodes, confirm_overwrite))
        return false;
    const f64 now = app.ui && app.ui->ui ? app.ui->ui->current_time : 0.0;
    prepare_export_app();
    export_init(&export_state, now, nodes, false);
    return export_state.exporting;
}

bool export_finished(ve::State *) { return !export_state.exporting; }

graph::Context *get_graph(ve::State *) { return current_project ? current_project->graph : nullptr; }

template <class T>
std::string joined_output(graph::Node *node) {
    T *n = graph::node_cast<T>(node);
    return core::format("%s/%s", n->directory, n->filename);
}

std::string node_output_path(ve::State *, graph::Node *node) {
    if (graph::node_is<nodes::Node_Render>(node)) return joined_output<nodes::Node_Render>(node);
    if (graph::node_is<nodes::Node_Export_VDB>(node)) return joined_output<nodes::Node_Export_VDB>(node);
    if (graph::node_is<nodes::Node_Export_Particles>(node)) return joined_output<nodes::Node_Export_Particles>(node);
    core::panic("Variation export", "bad node type; all exportable nodes should be handled above");
}

void restore_project(ve::State *, std::span<const u8> snapshot) {
    if (!current_project) return;
    serialize::Reader reader;
    graph::Context *restored = nullptr;
    if (serialize::reader_init_from_bytes(&reader, snapshot) != serialize::Reader_Error::None ||
        serialize::reader_to_graph_context(&reader, current_project->graph->registry, {0, 0}, nullptr, &restored) !=
            serialize::Reader_Error::None ||
        !restored) {
        core::log_error("Variation export: the project could not be restored from its snapshot");
        return;
    }
    // Variations the undo history took during the run are no edit of the user's: the history
    // goes back to its last step that holds the project as restored, so the title says Edited
    // only if the project was so before the run.
    std::vector<u8> document;
    undo::Context &undo = current_project->undo;
    if (serialize::graph_context_to_bytes(restored, true, &document))
        for (i64 j = std::min(undo.index, i64(undo.entries.size()) - 1); j >= 0; --j) {
            if (undo.entries[usize(j)].data != document) continue;
            undo.change_count -= undo.index - j;
            undo.index = j;
            break;
        }
    replace_project_graph(&project_runtime, restored);
}

bool save_project_copy(ve::State *state, std::string_view path) {
    if (!current_project) return false;
    const nodes::Variables_Map variables =
        get_global_and_user_variables({current_project->path, config.user_variables, state->index});
    const std::string expanded = nodes::expand_variables_nested(path, variables);
    (void)kio::mkdir_all(&services.kio, kio::path_dirname(&services.kio, expanded));
    return dump_project(&services.kio, current_project, expanded);
}

void done(ve::State *) { variation_overwrite_confirmed = false; }

}  // namespace

void install_variation_host() {
    ve::Host_Callbacks &h = ve::state.host;
    ve::state.project_extension = "fumo";
    h.export_nodes = export_nodes;
    h.export_finished = export_finished;
    h.get_graph = get_graph;
    h.get_output_path = node_output_path;
    h.restore_project = restore_project;
    h.save_project_copy = save_project_copy;
    h.done = done;
}

}  // namespace main
