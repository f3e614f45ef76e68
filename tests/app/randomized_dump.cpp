// Prints the randomised parameters of each project file, read with the project reader: one
// line per component, "<file> <node id> <parameter index> <component> <value> <min> <max>",
// the value and its range normalised, sorted by node, parameter and component.
#include "fumoraxy2/nodes/nodes.h"
#include "fumoraxy2/project.h"
#include "fumoraxy2/serialize/serialize.h"
#include "graph/graph.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int run_randomized_dump(int argc, char **argv);

int run_randomized_dump(int argc, char **argv) {
    graph::Registry registry;
    graph::registry_init(&registry);
    std::string message;
    if (nodes::register_node_types(&registry, &message) != nodes::Error::None) {
        std::fprintf(stderr, "randomized_dump: %s\n", message.c_str());
        return 1;
    }
    int status = 0;
    for (int f = 1; f < argc; f++) {
        std::ifstream in(argv[f], std::ios::binary);
        const std::vector<core::u8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        main::Project_Load_Options options;
        options.registry = &registry;
        main::Project *project = nullptr;
        if (main::load_project_from_bytes(bytes, options, &message, &project) != serialize::Reader_Error::None ||
            !project) {
            std::fprintf(stderr, "randomized_dump: %s: %s\n", argv[f], message.c_str());
            status = 1;
            continue;
        }
        std::vector<graph::Node *> sorted = project->graph->nodes;
        std::sort(sorted.begin(), sorted.end(), [](graph::Node *a, graph::Node *b) { return a->id < b->id; });
        for (graph::Node *node : sorted) {
            std::vector<core::i64> indices;
            for (const auto &[index, ranges] : node->parameter_randomization) indices.push_back(index);
            std::sort(indices.begin(), indices.end());
            for (core::i64 index : indices) {
                const graph::Component_Ranges &ranges = node->parameter_randomization.at(index);
                for (core::i64 c = 0; c < graph::get_parameter_component_count(node, index); c++) {
                    core::f64 v = 0;
                    if (graph::get_component_as_normalized_f64(node, index, c, &v) != graph::Error::None) continue;
                    std::printf("%s %llu %lld %lld %.17g %.17g %.17g\n", argv[f], (unsigned long long)node->id,
                                (long long)index, (long long)c, v, ranges[core::usize(c)][0], ranges[core::usize(c)][1]);
                }
            }
        }
        main::delete_project(project);
    }
    graph::registry_fini(&registry);
    return status;
}
