#include "nodes_test.h"

namespace nodes_test {

namespace {

Pin_Info any_in[] = {{.label = "In"}};
Pin_Info any_out[] = {{.label = "Out"}};
Pin_Info scene_in[] = {{.label = "Volume"}, {.label = "Particles"}};
Pin_Info volume_in[] = {{.label = "Volume"}};
Pin_Info import_out[] = {
    {.label = "Geometry", .compatible_types = compatible_types_geometry_target},
    {.label = "Mask 1", .compatible_types = compatible_types_geometry_target},
    {.label = "Mask 2", .compatible_types = compatible_types_geometry_target},
    {.label = "Mask 3", .compatible_types = compatible_types_geometry_target},
    {.label = "Mask 4", .compatible_types = compatible_types_geometry_target},
    {.label = "Transform", .compatible_types = compatible_types_import_transform},
};
Pin_Info shapes_in[] = {{.label = "Shapes", .compatible_types = compatible_types_shape_source}};
Pin_Info shape_out[] = {{.label = "Shape", .compatible_types = compatible_types_shape_target}};
Pin_Info camera_in[] = {{.label = "Control"}, {.label = "In"}};
Pin_Info light_out[] = {{.label = "Light"}};

Node_Info scene_info = {.base = {.label = "Scene"}, .input_pins = scene_in, .output_pins = any_out};
Node_Info volume_info = {.base = {.label = "Volume Processing"}, .input_pins = volume_in, .output_pins = any_out};
Node_Info export_particles_info = {.base = {.label = "Export: Particles"}, .input_pins = any_in, .output_pins = any_out};
Node_Info render_info = {.base = {.label = "Render"}, .input_pins = any_in, .output_pins = any_out};
Node_Info shading_info = {.base = {.label = "Shading"}, .input_pins = any_in, .output_pins = any_out};
Node_Info import_info = {.base = {.label = "Import"}, .output_pins = import_out};
Node_Info shape_transform_info = {.base = {.label = "Shape: Transform"}, .input_pins = shapes_in, .output_pins = shape_out};
Node_Info shape_primitive_info = {.base = {.label = "Shape: Primitive"}, .output_pins = shape_out};
Node_Info emitter_info = {.base = {.label = "Emitter: Volume"}, .input_pins = shapes_in, .output_pins = any_out};
Node_Info vorticles_info = {.base = {.label = "Force: Vorticles"}, .output_pins = any_out};
Node_Info force_point_info = {.base = {.label = "Force: Point"}, .output_pins = any_out};
Node_Info camera_info = {.base = {.label = "Camera"}, .input_pins = camera_in, .output_pins = any_out};
Node_Info light_point_info = {.base = {.label = "Light: Point"}, .output_pins = light_out};

template <class T>
void add(graph::Registry *registry, Node_Info *info) {
    std::string message;
    ASSERT_EQ(graph::registry_add_node<T>(registry, info, &message), graph::Error::None) << message;
}

}  // namespace

void register_stand_ins(graph::Registry *registry) {
    add<Node_Scene>(registry, &scene_info);
    add<Node_Volume>(registry, &volume_info);
    add<Node_Export_Particles>(registry, &export_particles_info);
    add<Node_Render>(registry, &render_info);
    add<Node_Shading>(registry, &shading_info);
    add<Node_Import>(registry, &import_info);
    add<Node_Shape_Transform>(registry, &shape_transform_info);
    add<Node_Shape_Primitive>(registry, &shape_primitive_info);
    add<Node_Emitter>(registry, &emitter_info);
    add<Node_Force_Vorticles>(registry, &vorticles_info);
    add<Node_Force_Point>(registry, &force_point_info);
    add<Node_Camera>(registry, &camera_info);
    add<Node_Light_Point>(registry, &light_point_info);
}

void Nodes_Fixture::SetUp() {
    graph::registry_init(&registry);
    std::string message;
    ASSERT_EQ(register_node_types(&registry, &message), Error::None) << message;
    register_stand_ins(&registry);
    ctx = graph::new_context(&registry);
}

void Nodes_Fixture::TearDown() {
    if (ctx) graph::delete_context(ctx, true);
    graph::registry_fini(&registry);
}

graph::Output_Pin *output(graph::Node *node, std::string_view label) {
    for (graph::Output_Pin *p : node->outputs)
        if (p->info->label == label) return p;
    ADD_FAILURE() << "no output " << label;
    return nullptr;
}

graph::Input_Pin *input(graph::Node *node, std::string_view label) {
    for (graph::Input_Pin *p : node->inputs)
        if (p->info->label == label) return p;
    ADD_FAILURE() << "no input " << label;
    return nullptr;
}

void link(graph::Node *from, std::string_view output_label, graph::Node *to, std::string_view input_label) {
    graph::link_pin(output(from, output_label), input(to, input_label));
}

}  // namespace nodes_test
