// The Shape: Primitive node type: its record and pin, its update (placement and the previous
// step's estimate) and its layout by primitive type.
#include "fumoraxy2/nodes/nodes_internal.h"

namespace nodes {

namespace {

Pin_Info shape_primitive_outputs[] = {
    {.label = "Shape",
     .description = "Represents a primitive shape based on distance functions, used to construct emitter, mask and "
                    "collider shapes.",
     .compatible_types = compatible_types_shape_target},
};

constexpr std::string_view shape_primitive_tabs[] = {"General", "Transform"};

}  // namespace

Node_Info node_shape_primitive_info = {
    .base = {.label = "Shape: Primitive",
             .vtable = {.update = node_shape_primitive_update,
                        .update_from_time = node_shape_primitive_update_from_time,
                        .get_parameters = node_shape_primitive_get_parameters},
             .description = "This node represents a shape primitive.",
             .tabs = shape_primitive_tabs,
             .toggleable = true},
    .parameters = node_shape_primitive_parameters,
    .output_pins = shape_primitive_outputs,
};

void node_shape_primitive_update(graph::Node *node) {
    update_node_transform(graph::node_cast<Node_Shape_Primitive>(node));
}

void node_shape_primitive_update_from_time(graph::Node *node, f64 t) {
    update_previous_transform_from_time(graph::node_cast<Node_Shape_Primitive>(node), t);
}

namespace {

using Res = std::vector<std::string>;

void append_size_rows(fs::Primitive_Emit_Type type, Res *res) {
    using P = fs::Primitive_Emit_Type;
    switch (type) {
    case P::Sphere: append_all(res, {"sphere_radius", "sphere_trace"}); break;
    case P::Box: res->emplace_back("box_size"); break;
    case P::Rounded_Box: append_all(res, {"rounded_box_size", "rounded_box_bevel"}); break;
    case P::Capsule: append_all(res, {"capsule_radius", "capsule_length"}); break;
    case P::Torus: append_all(res, {"torus_inner_radius", "torus_outer_radius"}); break;
    case P::Cylinder: append_all(res, {"cylinder_radius", "cylinder_height"}); break;
    case P::Rounded_Cylinder:
        append_all(res, {"rounded_cylinder_radius", "rounded_cylinder_height", "rounded_cylinder_bevel"});
        break;
    case P::Tube: append_all(res, {"tube_radius", "tube_height", "tube_cap_one", "tube_cap_two", "tube_thickness"}); break;
    case P::Cone: append_all(res, {"cone_radius_one", "cone_radius_two", "cone_height"}); break;
    case P::Rounded_Cone:
        append_all(res, {"rounded_cone_radius_one", "rounded_cone_radius_two", "rounded_cone_height"});
        break;
    case P::Ellipsoid: res->emplace_back("ellipsoid_radius"); break;
    case P::Hemisphere: res->emplace_back("hemisphere_radius"); break;
    case P::Spiral: append_all(res, {"spiral_radius", "spiral_revolutions", "spiral_height", "spiral_pinching"}); break;
    default: break;  // a value no primitive has: no size rows
    }
}

}  // namespace

void node_shape_primitive_get_parameters(graph::Node *node, std::string_view tab, std::vector<std::string> *res) {
    Node_Shape_Primitive *s = graph::node_cast<Node_Shape_Primitive>(node);
    if (tab == "General") {
        append_all(res, {"shape_active", "type"});
        append_size_rows(s->type, res);
    } else if (tab == "Transform") {
        append_transform_params(s, res);
    }
}

}  // namespace nodes
