// What only the nodes package's own files share.
#pragma once

#include "fumoraxy2/nodes/nodes.h"

#include <initializer_list>

namespace nodes {

// The types' parameter descriptors, in index order.
extern graph::Parameter_Info node_simulation_parameters[NODE_SIMULATION_PARAMETER_COUNT];
extern graph::Parameter_Info node_emitter_parameters[NODE_EMITTER_PARAMETER_COUNT];
extern graph::Parameter_Info node_particles_emitter_parameters[NODE_PARTICLES_EMITTER_PARAMETER_COUNT];
extern graph::Parameter_Info node_shape_primitive_parameters[NODE_SHAPE_PRIMITIVE_PARAMETER_COUNT];
extern graph::Parameter_Info node_shape_transform_parameters[NODE_SHAPE_TRANSFORM_PARAMETER_COUNT];
extern graph::Parameter_Info node_import_parameters[NODE_IMPORT_PARAMETER_COUNT];
extern graph::Parameter_Info node_force_point_parameters[NODE_FORCE_POINT_PARAMETER_COUNT];
extern graph::Parameter_Info node_force_line_parameters[NODE_FORCE_LINE_PARAMETER_COUNT];
extern graph::Parameter_Info node_force_toroidal_parameters[NODE_FORCE_TOROIDAL_PARAMETER_COUNT];
extern graph::Parameter_Info node_force_vorticles_parameters[NODE_FORCE_VORTICLES_PARAMETER_COUNT];
extern graph::Parameter_Info node_force_noise_parameters[NODE_FORCE_NOISE_PARAMETER_COUNT];
extern graph::Parameter_Info node_force_vector_field_parameters[NODE_FORCE_VECTOR_FIELD_PARAMETER_COUNT];
extern graph::Parameter_Info node_collider_parameters[NODE_COLLIDER_PARAMETER_COUNT];
extern graph::Parameter_Info node_light_ambient_parameters[NODE_LIGHT_AMBIENT_PARAMETER_COUNT];
extern graph::Parameter_Info node_light_point_parameters[NODE_LIGHT_POINT_PARAMETER_COUNT];
extern graph::Parameter_Info node_light_directional_parameters[NODE_LIGHT_DIRECTIONAL_PARAMETER_COUNT];
extern graph::Parameter_Info node_light_spot_parameters[NODE_LIGHT_SPOT_PARAMETER_COUNT];
extern graph::Parameter_Info node_camera_parameters[NODE_CAMERA_PARAMETER_COUNT];
extern graph::Parameter_Info node_camera_look_at_parameters[NODE_CAMERA_LOOK_AT_PARAMETER_COUNT];
extern graph::Parameter_Info node_shading_parameters[NODE_SHADING_PARAMETER_COUNT];
extern graph::Parameter_Info node_volume_parameters[NODE_VOLUME_PARAMETER_COUNT];
extern graph::Parameter_Info node_render_parameters[NODE_RENDER_PARAMETER_COUNT];

// A node's label, or its type's label when the node has none.
inline std::string_view display_label(const graph::Node *node) {
    return node->label.empty() ? node->info->label : std::string_view(node->label);
}

// Appends constant layout entries.
inline void append_all(std::vector<std::string> *res, std::initializer_list<std::string_view> entries) {
    for (std::string_view e : entries) res->emplace_back(e);
}

// The rotation arithmetic is declared in node.h, beside the placement it serves.

// The two frames of an imported animation shown at a time and the blend from the first to the
// second (fumoraxy_simulator::animation_frame_at_time).
struct Frame_Pair {
    f32 blend = 0;
    i64 frame_a = 0;
    i64 frame_b = 0;
};

}  // namespace nodes
