// The command-line export: a small state machine run at the start of every frame update.
#include "fumoraxy2/main/commandline_export.h"
#include "fumoraxy2/main/main_internal.h"

#include "core/format.h"
#include "core/leave_point.h"
#include "core/log.h"
#include "fumoraxy2/preferences/app_state.h"
#include "fumoraxy2/export_simulation/export_simulation.h"
#include "fumoraxy2/nodes/graph_error.h"
#include "fumoraxy2/nodes/node_export.h"
#include "fumoraxy2/project_commands/project_commands.h"
#include "kio/kio.h"
#include "kui/sdl/kui_sdl.h"
#include "fumoraxy2/nodes/node_render.h"
#include "fumoraxy2/nodes/node_traversal.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/setup/import_nodes.h"
#include "fumoraxy2/setup/simulation_setup.h"
#include "fumoraxy2/simulator/simulator.h"
#include "graph/graph.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_set>
#include <utility>
#include <unistd.h>

namespace main {

i64 commandline_export_state = 1;
bool commandline_export_waits_for_imports = false;
Export_State export_state;

bool export_running() { return export_state.exporting; }

void prepare_export_app() {
    Export_App &e = export_app;
    Project *p = current_project;
    e.graph = p ? p->graph : nullptr;
    e.sim = app.simulator;
    e.project_time = p ? &p->time : nullptr;
    e.project_playing = p ? &p->playing : nullptr;
    e.timeline_loop = p ? &p->settings.loop : nullptr;
    e.loop_region = p ? &p->settings.loop_region : nullptr;
    e.simulation_reset_request = &config.simulation_request;
    e.project_path = p ? &p->path : nullptr;
    e.user_variables = &config.user_variables;
    e.variation_index = &variation_exporter::state.index;
    e.show_home_screen = config.show_home_screen;
    e.export_warn_on_overwrite = config.export_warn_on_overwrite;
    e.sync_timeline_to_sim = config.sync_timeline_to_sim;
    e.post_export_command = app.post_export_command;
    e.batch = find_export_mode_argument(process_arguments) != nullptr;
    e.set_project_thumbnail = set_project_thumbnail_from_export;
    // Taken by the frame update's project commands.
    e.save_project_as = [] {
        if (app.ui) kui::perform_shortcut(app.ui->ui, "project-save-as");
    };
}

namespace {

// The folders this run made (the outermost one of the output folder, else the export nodes'
// folders that were not there), removed again when they hold no file if the export fails or
// is stopped.
std::vector<std::string> created_output_folders;
// The wait for an Import node's read has been said in the log (once a run).
bool said_import_wait = false;
// A storage the simulation could not have before the export started (keep_refusal_before_export).
std::string refusal_before_export;

std::string_view export_node_directory(graph::Node *node) {
    if (graph::node_is<nodes::Node_Export_VDB>(node)) return graph::node_cast<nodes::Node_Export_VDB>(node)->directory;
    if (graph::node_is<nodes::Node_Render>(node)) return graph::node_cast<nodes::Node_Render>(node)->directory;
    return graph::node_cast<nodes::Node_Export_Particles>(node)->directory;
}

// The logger's console line is the terminal's copy of the reason (standard error), once.
[[noreturn]] void fail_commandline_export(std::string_view text, int code) {
    core::log_error("%v", text);
    remove_created_output_folders();
    early_exit(code);
}

// The first enabled Import node upstream of the nodes whose file is still being read: it has
// a read running, or none yet (the next step starts it) unless its last one failed. Null when
// every such node has read its file or failed. Only the nodes the Import update reads count
// (those of the root graph): the walk follows links into subgraphs, where a node's read would
// never start.
const nodes::Node_Import *upstream_import_reading(Project *project, std::span<graph::Node *const> from) {
    std::vector<graph::Node *> todo(from.begin(), from.end());
    std::unordered_set<graph::Node *> seen(from.begin(), from.end());
    while (!todo.empty()) {
        graph::Node *node = todo.back();
        todo.pop_back();
        if (node->disabled || !node->on) continue;
        if (import_node_is_read(project, node)) {
            const auto *n = graph::node_cast<nodes::Node_Import>(node);
            const fs::Asset *asset = get_node_asset(project, node);
            if (asset ? asset->resource != nullptr : !n->failed && !n->filename.empty()) return n;
        }
        for (graph::Input_Pin *pin : node->inputs)
            for (graph::Pin *linked : nodes::collect_connected_pins(pin))
                if (seen.insert(linked->parent).second) todo.push_back(linked->parent);
    }
    return nullptr;
}

void start_commandline_export() {
    const std::string *mode = find_export_mode_argument(process_arguments);
    if (!mode) {
        commandline_export_state = 0;
        return;
    }
    // A run told to stop starts nothing: an Import node's read that the stop gave up has not
    // ended, and the loop ends at its next check.
    if (kui_sdl::termination_requested()) return;
    // The frames would not be what the project describes: a storage the simulation could not
    // have before the start (an Import node's model the machine cannot hold, say), whether a step
    // took it or it was noted while the steps waited for the reads, ends the run as one refused
    // during the export does.
    if (app.simulator) keep_refusal_before_export(fumoraxy_simulator::take_storage_refusal(app.simulator));
    if (const std::string refused = take_refusal_before_export(); !refused.empty()) fail_commandline_export(refused, 1);
    // Start-up has already refused a mode without the folder after it.
    const std::string &folder = *(mode + 1);
    graph::Context *graph = current_project ? current_project->graph : nullptr;
    Commandline_Selection selection = select_commandline_export_nodes(graph, *mode, folder);
    // Nobody is there to start another export: a run with nothing to export ends here.
    if (selection.nodes.empty())
        fail_commandline_export(core::format("nothing to export: no linked node for %s in the project", *mode), 1);
    // Checked again in every frame until the export starts; the first one made the folder. The
    // nodes write under the folder with its path variables expanded, so that is the one made.
    prepare_export_app();
    const nodes::Variables_Map variables = get_global_and_user_variables(export_name_sources());
    std::string made;
    if (std::string why = check_output_folder(nodes::expand_variables(folder, variables), &made); !why.empty())
        fail_commandline_export(core::format("cannot export into the output folder: %s", why), 1);
    if (!made.empty()) {
        created_output_folders = {made};
    } else if (created_output_folders.empty()) {
        for (graph::Node *node : selection.nodes) {
            std::string node_folder = nodes::expand_variables(export_node_directory(node), variables);
            kio::Native_Status status;
            if (!kio::native_status(node_folder, &status)) created_output_folders.push_back(std::move(node_folder));
        }
    }
    // The export sizes its VDB staging from the simulation's textures, which follow the
    // project's grid once a step has set the simulation up; the home screen (which an export
    // start closes anyway) would keep that step from running. A graph with errors never sets
    // up: the export start then says why.
    if (simulated_steps == 0 && nodes::get_all_graph_errors(graph, false).empty()) {
        config.show_home_screen = false;
        return;
    }
    // The frames show what the Import nodes read: an export that starts while one of those it
    // depends on is still reading its file would simulate them without it. The step goes on
    // reading (and simulates nothing meanwhile) and the check comes again in the next frame.
    const nodes::Node_Import *reading = upstream_import_reading(current_project, selection.nodes);
    commandline_export_waits_for_imports = reading != nullptr;
    if (reading) {
        if (!said_import_wait) {
            const std::string_view label = reading->node.label.empty() ? reading->node.info->label
                                                                       : std::string_view(reading->node.label);
            core::log_info("The export waits for Import node %q to read '%s'", label, reading->filename);
            said_import_wait = true;
        }
        config.show_home_screen = false;
        return;
    }
    if (said_import_wait) core::log_info("The Import nodes the export depends on have ended their reads");
    prepare_export_app();
    const f64 now = app.ui ? app.ui->ui->current_time : core::wall_clock_seconds();
    export_init(&export_state, now, selection.nodes, true);
    config.show_home_screen = export_app.show_home_screen;
    // An export that started is watched from here: one with no frame to make (every node asks
    // for none) ends in this frame's step, before the next frame could see it running.
    commandline_export_state = export_state.exporting ? 3 : 2;
    // A refused start has said why on stderr.
    if (!export_state.exporting && batch_run_failed())
        fail_commandline_export(core::format("the export did not start (%s)", *mode), 1);
}

}  // namespace

Storage_Refusal_Outcome storage_refusal_outcome(bool exporting, i64 commandline_state) {
    if (exporting) return Storage_Refusal_Outcome::Stops_Export;
    if (commandline_state == 1) return Storage_Refusal_Outcome::Ends_Run;
    return Storage_Refusal_Outcome::Goes_On;
}

void keep_refusal_before_export(std::string_view refusal) {
    if (refusal_before_export.empty() && !refusal.empty())
        refusal_before_export = core::format("%v; nothing was exported.", core::sentence_start(std::string(refusal)));
}

std::string take_refusal_before_export() { return std::exchange(refusal_before_export, std::string()); }

void remove_created_output_folders() {
    for (const std::string &folder : created_output_folders) remove_empty_folders(folder);
}

void commandline_export() {
    switch (commandline_export_state) {
        case 1: start_commandline_export(); break;
        case 2:
            if (export_state.exporting) commandline_export_state = 3;
            break;
        case 3:
            if (!export_state.exporting) commandline_export_state = 4;
            break;
        case 4: {
            delete_marker_file(services.kio.platform_paths[usize(kio::Platform_Path::EXE)]);
            const bool failed = batch_run_failed();
            if (failed) remove_created_output_folders();
            core::log_info("Command-line export finished%v", failed ? " with errors" : "");
            early_exit(failed ? 1 : 0);
        }
        default: break;
    }
}

Export_Mode_Selection export_mode_selection(std::string_view mode) {
    if (mode == "--export" || mode == "--export-all") return {true, true, true, true};
    if (mode == "--export-image") return {true, true, false, false};
    if (mode == "--export-vdb") return {true, false, true, false};
    if (mode == "--export-particles") return {true, false, false, true};
    return {};
}

bool has_resolved_input_link(graph::Node *node) {
    for (graph::Input_Pin *pin : node->inputs) {
        if (!pin) continue;
        for (usize i = 0; i < pin->links.size(); ++i)
            if (graph::resolve_passthrough_pin(pin->links[i], false)) return true;
    }
    return false;
}

Commandline_Selection select_commandline_export_nodes(graph::Context *graph, std::string_view mode,
                                                      std::string_view output_folder) {
    Commandline_Selection result;
    if (!graph) return result;
    const Export_Mode_Selection wanted = export_mode_selection(mode);
    for (graph::Node *node : graph->nodes) {
        const bool pick = (wanted.render && graph::node_is<nodes::Node_Render>(node)) ||
                          (wanted.vdb && graph::node_is<nodes::Node_Export_VDB>(node)) ||
                          (wanted.particles && graph::node_is<nodes::Node_Export_Particles>(node));
        if (pick) result.nodes.push_back(node);
    }
    // Only nodes that something real feeds.
    std::erase_if(result.nodes, [](graph::Node *n) { return !has_resolved_input_link(n); });
    // Each node its own folder, numbered over all three kinds in graph order.
    for (usize j = 0; j < result.nodes.size(); ++j) {
        graph::Node *node = result.nodes[j];
        if (graph::node_is<nodes::Node_Export_VDB>(node)) {
            auto *n = graph::node_cast<nodes::Node_Export_VDB>(node);
            n->directory = core::format("%s/ExportVdb_%d", output_folder, i64(j));
            n->filename = "output_#####";
        } else if (graph::node_is<nodes::Node_Render>(node)) {
            auto *n = graph::node_cast<nodes::Node_Render>(node);
            n->directory = core::format("%s/ExportImage_%d", output_folder, i64(j));
            // Each written destination is a file of its own, so with several of them the
            // destination's name tells them apart.
            const auto written = std::ranges::count_if(
                n->rows, [](const auto &row) { return nodes::node_render_row_is_written(*row); });
            n->filename = written >= 2 ? "output_$(safename)_#####" : "output_#####";
            n->file_type = nodes::Exported_Image_File_Type::Png;
        } else {
            auto *n = graph::node_cast<nodes::Node_Export_Particles>(node);
            n->directory = core::format("%s/ExportParticles_%d", output_folder, i64(j));
            n->filename = "output_#####";
        }
    }
    return result;
}

std::string check_output_folder(std::string_view folder, std::string *created) {
    if (created) created->clear();
    if (folder.empty()) return "the output folder is empty";
    const std::string path(folder);
    kio::Context *fs = kio::global_context();
    kio::Native_Status status;
    std::string outermost_made;
    if (kio::native_status(path, &status)) {
        if (!status.folder) return core::format("'%s' exists and is not a folder", folder);
    } else {
        const std::string outermost = kio::outermost_missing_folder(fs, path);
        if (!kio::mkdir_all(fs, path) || !kio::native_status(path, &status) || !status.folder) {
            // Why: what the look at the path says (a file on the way gives "Not a directory"), and
            // for a missing one what the deepest folder there refuses (a read-only or full drive).
            int error = 0;
            if (kio::native_status(path, &status, &error)) error = EEXIST;
            return core::format("'%s' cannot be created: %s", folder,
                                kio::error_text(kio::missing_folder_error(path, error)));
        }
        outermost_made = outermost;
    }
    if (created) *created = outermost_made;
    if (int error = 0; !kio::native_access(path, W_OK | X_OK, &error))
        return core::format("'%s' cannot be written: %s", folder, kio::error_text(error));
    return {};
}

void delete_marker_file(std::string_view exe_folder) {
    const std::string path = core::format("%s/%s", exe_folder, ".export_sentinel");
    // A file, else an empty folder; a missing one is fine and nothing here is reported.
    kio::Context *fs = kio::global_context();
    if (!kio::remove(fs, path)) (void)kio::remove_folder(fs, path);
}

}  // namespace main
