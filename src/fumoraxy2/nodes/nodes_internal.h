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

// --- rotation arithmetic (32-bit; matrices column by column, quaternions x, y, z, w) ---

inline constexpr f32 DEGREES_TO_RADIANS = 3.14159265358979323846f / 180.0f;
inline constexpr f32 RADIANS_TO_DEGREES = 180.0f / 3.14159265358979323846f;

// qz · qy · qx from half angles (rotation about X first, then Y, then Z).
F32x4 quaternion_from_half_angles(f32 hx, f32 hy, f32 hz);
// a · b: b applied first.
F32x4 multiply_quaternions(const F32x4 &a, const F32x4 &b);
Mat3f quaternion_to_matrix(const F32x4 &q);
F32x3 rotate_vector(const F32x4 &q, const F32x3 &v);
// The unit quaternion of a rotation matrix: the largest of the trace and the three diagonal
// differences (ties to the earlier) decides which component is computed first.
F32x4 matrix_to_quaternion(const Mat3f &m);
// Rz(z) · Ry(y) · Rx(x), angles in radians.
Mat3f euler_to_matrix(const F32x3 &radians);
// The Euler angles (radians) of a rotation matrix, z and x in (−π, π], y in [−π/2, π/2].
F32x3 matrix_to_euler(const Mat3f &m);
Mat3f multiply_matrices(const Mat3f &a, const Mat3f &b);

// The two frames of an imported animation shown at a time and the blend from the first to the
// second (fumoraxy_simulator::animation_frame_at_time).
struct Frame_Pair {
    f32 blend = 0;
    i64 frame_a = 0;
    i64 frame_b = 0;
};

}  // namespace nodes
