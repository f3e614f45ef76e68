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
        // What stays is a variation the user can see; the history takes it as an edit.
        current_project->undo.held = false;
        return;
    }
    // The history took no step during the run (it was held), so its current step is the
    // project as it was before; it stays held until the restored graph is current, which may
    // wait for this frame's views.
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

void hold_history(ve::State *) {
    if (current_project) current_project->undo.held = true;
}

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
    h.hold_history = hold_history;
}

}  // namespace main
