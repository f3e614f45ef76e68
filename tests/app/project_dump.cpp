// Prints what a saved project holds of the viewport's view, read with the project reader: one
// line of JSON per project file with the free camera (its angles in degrees, distance, position
// and the right, up and forward axes its update derives) and, for every node that has a place
// in the scene, its id, type label and position; and whether the viewport shows the
// simulation's bounding box; the flipbook size of each Render node, the file of each Import node,
// and the Simulation node's requested and applied voxel counts.
// With --node-palette instead of files: one line of JSON with the add-node menu's categories
// (label and the labels of their node types, in the order offered) and every registered node
// type's label and instance limit, in registration order.
#include "fumoraxy2/main_palette/node_palette.h"
#include "fumoraxy2/nodes/nodes.h"
#include "graph/graph.h"
#include "project_files.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <optional>
#include <string>

namespace {

namespace n = nodes;
using F64x3 = std::array<core::f64, 3>;

// Where the node stands: the field each placed type keeps its position in.
std::optional<F64x3> node_position(graph::Node *node) {
    if (auto *t = graph::node_as<n::Node_Emitter>(node)) return t->position;
    if (auto *t = graph::node_as<n::Node_Shape_Primitive>(node)) return t->position;
    if (auto *t = graph::node_as<n::Node_Light_Point>(node)) return t->light_position;
    if (auto *t = graph::node_as<n::Node_Light_Spot>(node)) return t->light_position;
    if (auto *t = graph::node_as<n::Node_Force_Toroidal>(node)) return t->position;
    if (auto *t = graph::node_as<n::Node_Force_Vector_Field>(node)) return t->position;
    return std::nullopt;
}

nlohmann::json camera_json(graph::Node *node) {
    auto *camera = graph::node_as<n::Node_Camera>(node);
    if (!camera) return nullptr;
    camera->node.vtable->update(&camera->node);
    return {{"pitch", camera->exposed.pitch},       {"yaw", camera->exposed.yaw},
            {"roll", camera->exposed.roll},         {"distance", camera->distance},
            {"field_of_view", camera->field_of_view}, {"position", camera->position},
            {"right", camera->right},               {"up", camera->up},
            {"forward", camera->forward}};
}

}  // namespace

int run_project_dump(int argc, char **argv);

int print_node_palette() {
    graph::Registry registry;
    graph::registry_init(&registry);
    std::string message;
    if (nodes::register_node_types(&registry, &message) != nodes::Error::None) {
        std::fprintf(stderr, "project_dump: %s\n", message.c_str());
        graph::registry_fini(&registry);
        return 1;
    }
    const auto label = [&](graph::Type_Id t) { return std::string(registry.node_traits.at(t).info->label); };
    nlohmann::json categories = nlohmann::json::array();
    for (const main::Node_Category &c : main::node_categories) {
        nlohmann::json types = nlohmann::json::array();
        for (graph::Type_Id t : c.node_types) types.push_back(label(t));
        categories.push_back({{"label", std::string(c.label)}, {"types", types}});
    }
    nlohmann::json types = nlohmann::json::array();
    for (graph::Type_Id t : registry.type_order)
        types.push_back({{"label", label(t)}, {"max_instances", registry.node_traits.at(t).info->max_instances}});
    std::printf("%s\n", nlohmann::json{{"categories", categories}, {"types", types}}.dump().c_str());
    graph::registry_fini(&registry);
    return 0;
}

int run_project_dump(int argc, char **argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--node-palette") return print_node_palette();
    return for_each_project_file(argc, argv, "project_dump", [](const char *file, main::Project *project) {
        nlohmann::json nodes_out = nlohmann::json::array();
        for (graph::Node *node : project->graph->nodes) {
            const std::optional<F64x3> p = node_position(node);
            if (!p) continue;
            nodes_out.push_back({{"id", node->id},
                                 {"type", std::string(node->info ? node->info->label : "")},
                                 {"position", *p}});
        }
        nlohmann::json renders = nlohmann::json::array();
        nlohmann::json imports = nlohmann::json::array();
        nlohmann::json backplates = nlohmann::json::array();
        nlohmann::json simulation = nullptr;
        for (graph::Node *node : project->graph->nodes) {
            if (auto *i = graph::node_as<n::Node_Import>(node)) imports.push_back(i->filename);
            // The Camera nodes of the graph (the free camera is none of them) by their backplates.
            if (auto *c = graph::node_as<n::Node_Camera>(node); c && node != project->default_camera)
                backplates.push_back(c->backplate_filename);
            if (auto *r = graph::node_as<n::Node_Render>(node))
                renders.push_back({{"id", node->id},
                                   {"flipbook_size", {r->sizes.flipbook_size[0].value, r->sizes.flipbook_size[1].value}}});
            if (auto *s = graph::node_as<n::Node_Simulation>(node)) {
                const auto counts = [](const auto &v) { return F64x3{v[0].value, v[1].value, v[2].value}; };
                simulation = {{"requested_num_voxels", counts(s->requested_num_voxels)}, {"num_voxels", counts(s->num_voxels)}};
            }
        }
        const nlohmann::json out = {{"file", file}, {"camera", camera_json(project->default_camera)},
                                     {"nodes", nodes_out},
                                     {"show_bbox", project->settings.show_bbox},
                                     {"renders", renders},
                                     {"imports", imports},
                                     {"backplates", backplates},
                                     {"simulation", simulation}};
        std::printf("%s\n", out.dump().c_str());
    });
}
