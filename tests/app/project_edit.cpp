// Rewrites a project file with some of its nodes' values changed, as the program's writer
// would write them (valid hash and check value), for the tests that feed the program values a
// user cannot type into its boxes:
//     project_edit IN.fumo OUT.fumo EDIT...
//     project_edit --list IN.fumo
// EDIT is NODE.PARAMETER=VALUE: NODE a node type's label ("Simulation", "Export: VDB") or "*"
// for every node, PARAMETER a parameter's name ("num_frames", "projection_controls.sor_omega"),
// "*" for every numeric parameter of the node, "on" for the node's switch or "disabled" for its
// bypass (VALUE true or false), or "removed" (VALUE true), which takes the node out of the graph
// with its links. VALUE is read with strtod ("nan", "inf", "-1", "1e9") and written into every
// component, bounds untouched: the reader widens them to the value as it does for any file. An
// enumeration's VALUE is an enumerator's name ("Simulation.looping_mode=Loop_Simulation").
// A parameter or node named by an edit that matches nothing fails the run (exit 1).
// --list prints "NODE<TAB>PARAMETER<TAB>VALUES" for every numeric parameter of every node.
#include "fumoraxy2/nodes/nodes.h"
#include "fumoraxy2/project/project.h"
#include "graph/graph.h"
#include "project_files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Edit {
    std::string node, parameter, value;
    bool matched = false;
};

core::usize numeric_components(graph::Node *node, core::i64 index) {
    switch (graph::get_parameter_storage_kind(node, index)) {
    case graph::Storage_Kind::F64: return 1;
    case graph::Storage_Kind::F64_2: return 2;
    case graph::Storage_Kind::F64_3: return 3;
    case graph::Storage_Kind::F64_4: return 4;
    default: return 0;
    }
}

std::string parameter_name(graph::Node *node, core::i64 index) {
    const graph::Parameter_Info *info = graph::get_parameter_info(node, index);
    return info ? std::string(info->name) : std::string();
}

// Writes the value into every component of the parameter's field; false when it is not numeric.
bool set_raw(graph::Node *node, core::i64 index, double value) {
    const core::usize count = numeric_components(node, index);
    const graph::Parameter_Info *info = graph::get_parameter_info(node, index);
    if (count == 0 || !info) return false;
    auto *field = reinterpret_cast<double *>(reinterpret_cast<core::u8 *>(node) + info->offset);
    for (core::usize k = 0; k < count; ++k) field[k] = value;
    return true;
}

bool apply(graph::Node *node, Edit *edit) {
    if (edit->node != "*" && edit->node != node->info->label) return true;
    // Taken out of the graph after every edit was applied.
    if (edit->parameter == "removed") {
        if (edit->value != "true") return false;
        edit->matched = true;
        return true;
    }
    if (edit->parameter == "on" || edit->parameter == "disabled") {
        if (edit->value != "true" && edit->value != "false") return false;
        (edit->parameter == "on" ? node->on : node->disabled) = edit->value == "true";
        edit->matched = true;
        return true;
    }
    // An enumeration takes one of its enumerators' names ("Loop_Simulation").
    for (core::i64 i = 0; i < node->info->parameter_count; ++i) {
        if (parameter_name(node, i) != edit->parameter ||
            graph::get_parameter_storage_kind(node, i) != graph::Storage_Kind::Enum)
            continue;
        const std::span<const std::string_view> names = graph::get_parameter_enum_names(node, i);
        const auto found = std::find(names.begin(), names.end(), edit->value);
        if (found == names.end() ||
            graph::set_parameter_enum_value(node, i, found - names.begin()) != graph::Error::None)
            return false;
        edit->matched = true;
        return true;
    }
    char *end = nullptr;
    const double value = std::strtod(edit->value.c_str(), &end);
    if (edit->value.empty() || *end) return false;
    for (core::i64 i = 0; i < node->info->parameter_count; ++i) {
        if (edit->parameter != "*" && parameter_name(node, i) != edit->parameter) continue;
        if (set_raw(node, i, value)) edit->matched = true;
    }
    return true;
}

int usage() {
    std::fprintf(stderr, "usage: project_edit IN.fumo OUT.fumo NODE.PARAMETER=VALUE...\n"
                         "       project_edit --list IN.fumo\n");
    return 2;
}

}  // namespace

int run_project_edit(int argc, char **argv);

int run_project_edit(int argc, char **argv) {
    if (argc == 3 && !std::strcmp(argv[1], "--list")) {
        char *files[] = {argv[0], argv[2]};
        return for_each_project_file(2, files, "project_edit", [](const char *, main::Project *project) {
            for (graph::Node *node : project->graph->nodes)
                for (core::i64 i = 0; i < node->info->parameter_count; ++i)
                    if (const core::usize count = numeric_components(node, i); count > 0) {
                        const auto *value = reinterpret_cast<const double *>(
                            reinterpret_cast<const core::u8 *>(node) + graph::get_parameter_info(node, i)->offset);
                        std::printf("%s\t%s\t", std::string(node->info->label).c_str(), parameter_name(node, i).c_str());
                        for (core::usize k = 0; k < count; ++k) std::printf(k ? " %.17g" : "%.17g", value[k]);
                        std::printf("\n");
                    }
        });
    }
    if (argc < 4) return usage();
    std::vector<Edit> edits;
    for (int i = 3; i < argc; ++i) {
        const std::string_view text = argv[i];
        // Node labels have no dots ("Export: VDB"); parameter names may ("a.b").
        const core::usize eq = text.find('='), dot = text.find('.');
        if (eq == std::string_view::npos || dot == std::string_view::npos || dot > eq) return usage();
        edits.push_back({std::string(text.substr(0, dot)), std::string(text.substr(dot + 1, eq - dot - 1)),
                         std::string(text.substr(eq + 1))});
    }
    const char *out_path = argv[2];
    bool ok = true;
    char *files[] = {argv[0], argv[1]};
    const int status = for_each_project_file(2, files, "project_edit", [&](const char *, main::Project *project) {
        std::vector<graph::Node *> removed;
        for (graph::Node *node : project->graph->nodes)
            for (Edit &edit : edits) {
                if (!apply(node, &edit)) ok = false;
                if (edit.parameter == "removed" && edit.matched && (edit.node == "*" || edit.node == node->info->label))
                    removed.push_back(node);
            }
        graph::remove_nodes(project->graph, removed);
        if (!write_project_file(project, out_path, "project_edit")) ok = false;
    });
    for (const Edit &edit : edits)
        if (!edit.matched) {
            std::fprintf(stderr, "project_edit: %s.%s matches nothing in the project\n", edit.node.c_str(),
                         edit.parameter.c_str());
            ok = false;
        }
    return status != 0 || !ok ? 1 : 0;
}
