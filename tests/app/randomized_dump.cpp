// Prints the randomised parameters of each project file, read with the project reader: one
// line per component, "<file> <node id> <parameter index> <component> <value> <min> <max>",
// the value and its range normalised, sorted by node, parameter and component.
#include "graph/graph.h"
#include "project_files.h"

#include <algorithm>
#include <cstdio>
#include <vector>

int run_randomized_dump(int argc, char **argv);

int run_randomized_dump(int argc, char **argv) {
    return for_each_project_file(argc, argv, "randomized_dump", [](const char *file, main::Project *project) {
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
                    std::printf("%s %llu %lld %lld %.17g %.17g %.17g\n", file, (unsigned long long)node->id,
                                (long long)index, (long long)c, v, ranges[core::usize(c)][0], ranges[core::usize(c)][1]);
                }
            }
        }
    });
}
