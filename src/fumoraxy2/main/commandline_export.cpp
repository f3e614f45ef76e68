// The command-line export: a small state machine run at the start of every frame update.
#include "fumoraxy2/main/commandline_export.h"
#include "fumoraxy2/main/main_internal.h"

#include "core/format.h"
#include "core/log.h"
#include "fumoraxy2/nodes/node_export.h"
#include "fumoraxy2/nodes/node_render.h"
#include "fumoraxy2/project.h"
#include "graph/graph.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace main {

i64 commandline_export_state = 1;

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
    if (!graph || graph->nodes.empty()) return result;
    const Export_Mode_Selection wanted = export_mode_selection(mode);
    if (!wanted.known) {
        result.bad_mode = true;
        return result;
    }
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
            n->filename = "output_#####";
            n->file_type = nodes::Exported_Image_File_Type::Png;
        } else {
            auto *n = graph::node_cast<nodes::Node_Export_Particles>(node);
            n->directory = core::format("%s/ExportParticles_%d", output_folder, i64(j));
            n->filename = "output_#####";
        }
    }
    return result;
}

std::string check_output_folder(std::string_view folder) {
    namespace stdfs = std::filesystem;
    std::error_code ec;
    const stdfs::path path{std::string(folder)};
    if (folder.empty()) return "the output folder is empty";
    if (stdfs::exists(path, ec) && !stdfs::is_directory(path, ec))
        return core::format("'%s' exists and is not a folder", folder);
    if (!stdfs::exists(path, ec)) {
        stdfs::create_directories(path, ec);
        if (ec) return core::format("'%s' cannot be created: %s", folder, ec.message());
    }
    if (::access(path.c_str(), W_OK | X_OK) != 0)
        return core::format("'%s' cannot be written: %s", folder, std::strerror(errno));
    return {};
}

void delete_marker_file(std::string_view exe_folder) {
    const std::string path = core::format("%s/%s", exe_folder, ".export_sentinel");
    // A file, else an empty folder; a missing one is fine and nothing here is reported.
    if (::unlink(path.c_str()) != 0) (void)::rmdir(path.c_str());
}

}  // namespace main
