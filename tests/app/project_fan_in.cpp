// Rewrites a project file with many more links into one input pin, for the tests and the
// measurements of a project that holds that many:
//     project_fan_in IN.fumo OUT.fumo COUNT
// adds COUNT "Force: Noise" nodes, each with its "Force" output linked into the "Forces" input
// of the project's first Simulation node, and writes the project as the program's writer would.
// A project without a Simulation node fails the run (exit 1).
#include "fumoraxy2/nodes/nodes.h"
#include "fumoraxy2/project/project.h"
#include "graph/graph.h"
#include "project_files.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <vector>

namespace {

int usage() {
    std::fprintf(stderr, "usage: project_fan_in IN.fumo OUT.fumo COUNT\n");
    return 2;
}

template <typename Pin>
Pin *find_pin(const std::vector<Pin *> &pins, std::string_view label) {
    for (Pin *p : pins)
        if (p->info && p->info->label == label) return p;
    return nullptr;
}

}  // namespace

int run_project_fan_in(int argc, char **argv);

int run_project_fan_in(int argc, char **argv) {
    if (argc != 4) return usage();
    char *end = nullptr;
    const long long count = std::strtoll(argv[3], &end, 10);
    if (end == argv[3] || *end || count < 0) return usage();
    const char *out_path = argv[2];
    bool ok = true;
    char *files[] = {argv[0], argv[1]};
    const int status = for_each_project_file(2, files, "project_fan_in", [&](const char *, main::Project *project) {
        graph::Context *g = project->graph;
        graph::Input_Pin *forces = nullptr;
        for (graph::Node *n : g->nodes)
            if (!forces && n->info->type == graph::type_id<nodes::Node_Simulation>()) forces = find_pin(n->inputs, "Forces");
        if (!forces) {
            std::fprintf(stderr, "project_fan_in: no Simulation node with a Forces input\n");
            ok = false;
            return;
        }
        for (long long i = 0; i < count; i++) {
            graph::Node *force = graph::new_node(g->registry, graph::type_id<nodes::Node_Force_Noise>());
            graph::Output_Pin *out = force ? find_pin(force->outputs, "Force") : nullptr;
            if (!out) {
                std::fprintf(stderr, "project_fan_in: a Force: Noise node has no Force output\n");
                graph::delete_node(force);
                ok = false;
                return;
            }
            force->pos = {-800.0, 40.0 * static_cast<double>(i)};
            graph::add_node_without_selecting(g, force);
            graph::link_pin(out, forces);
        }
        if (!write_project_file(project, out_path, "project_fan_in")) ok = false;
    });
    return status != 0 || !ok ? 1 : 0;
}
