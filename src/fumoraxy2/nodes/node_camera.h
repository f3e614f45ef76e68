// The camera node types. "Camera" is the vantage point the volume is rendered and exported
// from; its input "Control" takes one node that steers it: a "Camera: Look At" node, which
// aims it at a focus point, or an Import node's camera output. A camera keeps two sets of
// values: the user's, in the parameters of the record `exposed`, and the effective ones
// (`projection` ... `far_plane` and the basis `forward`, `right`, `up`), which every update
// rebuilds from the parameters or the controller and which the renderer and viewport read.
// Scene frame: x right, y forward, z up; metres and degrees.
#pragma once

#include "fumoraxy2/nodes/node.h"

#include <string>
#include <string_view>
#include <vector>

namespace nodes {

// The user's camera values; parameters "exposed.<field>".
#define NODES_CAMERA_EXPOSED(X)            \
    X(fs::Camera_Projection, projection)   \
    X(F64x3, position)                     \
    X(f64, orthographic_width)             \
    X(f64, field_of_view)                  \
    X(f64, near_plane)                     \
    X(f64, far_plane)                      \
    X(f64, pitch)                          \
    X(f64, roll)                           \
    X(f64, yaw)
NODES_STRUCT(Camera_Exposed, NODES_CAMERA_EXPOSED)

// Parameters: locked, exposed, custom_clip_planes, sensor_fit, display_resolution,
// scale_to_fit, display_scale_multiplier, distance (the pivot distance, never listed), the
// offsets and the backplate rows. The rest is effective state: projection ... far_plane, the
// basis, moved_by_input (the viewport's), had_camera_control (a controller was found by the
// last update) and pending_distance (the Look At distance, taken over when the control ends).
#define NODES_NODE_CAMERA(X)                              \
    X(bool, locked)                                       \
    X(Camera_Exposed, exposed)                            \
    X(fs::Camera_Projection, projection)                  \
    X(F64x3, position)                                    \
    X(f64, field_of_view)                                 \
    X(f64, orthographic_width)                            \
    X(f64, pitch)                                         \
    X(f64, roll)                                          \
    X(f64, yaw)                                           \
    X(bool, custom_clip_planes)                           \
    X(f64, near_plane)                                    \
    X(f64, far_plane)                                     \
    X(Camera_Sensor_Fit, sensor_fit)                      \
    X(graph::Image_Dimensions, display_resolution)        \
    X(bool, scale_to_fit)                                 \
    X(f64, display_scale_multiplier)                      \
    X(bool, moved_by_input)                               \
    X(bool, had_camera_control)                           \
    X(f64, distance)                                      \
    X(f64, pending_distance)                              \
    X(F64x3, forward)                                     \
    X(F64x3, right)                                       \
    X(F64x3, up)                                          \
    X(f64, pitch_offset)                                  \
    X(f64, roll_offset)                                   \
    X(f64, yaw_offset)                                    \
    X(bool, use_back_plate)                               \
    X(bool, animated_backplate)                           \
    X(std::string, backplate_filename)                    \
    X(graph::Integer, backplate_frame_rate)               \
    X(graph::Integer, backplate_first_frame)              \
    X(fs::Blend_Mode, backplate_blend_mode)
NODES_NODE_STRUCT(Node_Camera, NODES_NODE_CAMERA)

// Computes nothing itself: a linked Camera's update reads it and writes back the wrapped
// angles and the radius (at least 0.001).
#define NODES_NODE_CAMERA_LOOK_AT(X)                 \
    X(F64x3, focus_position)                         \
    X(f64, field_of_view)                            \
    X(Camera_Coordinate_Space, coordinate_space)     \
    X(F64x3, camera_position)                        \
    X(f64, camera_radius)                            \
    X(f64, yaw)                                      \
    X(f64, pitch)
NODES_NODE_STRUCT(Node_Camera_Utility_Look_At, NODES_NODE_CAMERA_LOOK_AT)

// Tabs "General", "Transform", "Display", "Preview", "Backplate"; input "Control", output
// "Camera"; not toggleable.
extern Node_Info node_camera_info;
inline constexpr usize NODE_CAMERA_PARAMETER_COUNT = 25;
// No tabs; output "Camera Control"; not toggleable.
extern Node_Info node_camera_look_at_info;
inline constexpr usize NODE_CAMERA_LOOK_AT_PARAMETER_COUNT = 7;

inline constexpr std::string_view CAMERA_CONTROL_PIN_LABEL = "Control";
// What the "Control" input accepts: Camera: Look At and Import nodes.
extern const graph::Type_Id compatible_types_camera_control[2];

void node_camera_update(graph::Node *node);
void node_camera_get_parameters(graph::Node *node, std::string_view tab, std::vector<std::string> *res);
void node_camera_look_at_get_parameters(graph::Node *node, std::string_view tab, std::vector<std::string> *res);

// v wrapped into [low, low + period).
f64 wrap_angle(f64 v, f64 low, f64 period);

// Wraps the effective pitch, yaw and roll and recomputes the basis from them: the rotation
// Rz(yaw) · Rx(pitch) · Ry(roll) of right = +x, forward = +y, up = +z.
void camera_update_orientation(Node_Camera *camera);
// Aims the camera along `direction`, keeping its roll; sets the basis, yaw and pitch. A zero
// direction, or one parallel to world_up, leaves the basis and angles as they were.
void camera_look_along(Node_Camera *camera, const F64x3 *direction, const F64x3 *world_up);
// Nothing while locked or for 0 steps. Orthographic: the width shrinks by 3 per step, never
// below 0.001. Perspective: moves towards the pivot (position + distance · forward), the
// distance scaled by 0.95^steps within [0.001, 10000].
void camera_zoom(Node_Camera *camera, f64 steps);
// The destination's exposed values take the source's effective ones; resolution, preview,
// distance, basis and backplate use, rate, first frame and file name are copied too.
void copy_camera(Node_Camera *destination, const Node_Camera *source);

}  // namespace nodes

NODES_STRUCT_NAME(Camera_Exposed)
NODES_STRUCT_NAME(Node_Camera)
NODES_STRUCT_NAME(Node_Camera_Utility_Look_At)
