// The camera types' parameter descriptors, in index order (the index is the row's position).
// An exponent left 0 means 1; bounds left {0, 0} belong to booleans, enumerations and strings.
#include "fumoraxy2/nodes/nodes_internal.h"

namespace nodes {

namespace {
// Two tables describe the editable fields of the camera node and the look-at utility node: each
// row ties a struct member to its label, unit, range and starting value. They are plain data with
// no logic, so a row's meaning comes entirely from the members it sets, and any member it omits
// takes the descriptor's own default. The two tables repeat the same starting view, with equal
// position, distance, yaw, pitch and field of view, so a change to one leaves the other behind.
// Hard_Min shortens the bounds kind for the near plane, display resolution and display scale rows;
// other rows with bounds keep the default kind.
constexpr auto Hard_Min = graph::Parameter_Bounds_Kind::Hard_Min;
}  // namespace

// Inserting or moving a row shifts the index of those after it, so the numbered comments and any
// use by index must move too. More rows than the count fail to compile, while fewer leave
// value-initialized rows at the end. Designators must follow the descriptor's member order, for
// example no_overrides before bounds and bounds_kind before default_value. The default pivot
// distance is the length of the default position: 14.3386² + 24.0967² + 6.7067² is about 831.2,
// whose root is 28.831, which puts the pivot's distance at that of the world origin. Change both
// together to keep that match.
graph::Parameter_Info node_camera_parameters[NODE_CAMERA_PARAMETER_COUNT] = {
    // 0
    {.field = GRAPH_FIELD(Node_Camera, locked),
     .label = "Lock",
     .description = "If checked, locks the camera in place so that it cannot be accidentally moved in the viewport.",
     .default_value = false},
    // 1
    {.field = GRAPH_FIELD(Node_Camera, exposed.projection),
     .label = "Projection",
     .description = "Choose between perspective or orthographic projection modes. Perspective is the most commonly "
                    "used choice.",
     .default_value = fs::Camera_Projection::Perspective},
    // 2
    {.field = GRAPH_FIELD(Node_Camera, exposed.position),
     .label = "Position",
     .description = "The position of the camera in world space.",
     .unit = "m",
     .bounds = {-50, 50},
     .default_value = F64x3{14.3386, -24.0967, 6.7067}},
    // 3
    {.field = GRAPH_FIELD(Node_Camera, distance),
     .label = "Pivot distance",
     .description = "The distance between the pivot and the camera.",
     .unit = "m",
     .bounds = {0.001, 100},
     .default_value = 28.831},
    // 4
    {.field = GRAPH_FIELD(Node_Camera, exposed.yaw),
     .label = "Yaw angle",
     .description = "Yaw angle, in degrees.",
     .unit = "°",
     .bounds = {-360, 360},
     .default_value = 30.5},
    // 5
    {.field = GRAPH_FIELD(Node_Camera, exposed.pitch),
     .label = "Pitch angle",
     .description = "Pitch angle, in degrees.",
     .unit = "°",
     .bounds = {-180, 180},
     .default_value = -3.5},
    // 6
    {.field = GRAPH_FIELD(Node_Camera, exposed.roll),
     .label = "Roll angle",
     .description = "Roll angle, in degrees.",
     .unit = "°",
     .bounds = {-360, 360},
     .default_value = 0.0},
    // 7
    {.field = GRAPH_FIELD(Node_Camera, exposed.field_of_view),
     .label = "Field of view",
     .description = "Field of view in degrees.",
     .unit = "°",
     .bounds = {0.0001, 120},
     .default_value = 60.0},
    // 8
    {.field = GRAPH_FIELD(Node_Camera, exposed.orthographic_width),
     .label = "Orthographic width",
     .description = "Orthographic width/size.",
     .unit = "m",
     .bounds = {0, 100},
     .default_value = 100.0},
    // 9
    {.field = GRAPH_FIELD(Node_Camera, exposed.near_plane),
     .label = "Near clipping plane",
     .description = "Objects behind the near clipping plane are not rendered.",
     .unit = "m",
     .bounds = {0.001, 100},
     .bounds_kind = Hard_Min,
     .default_value = 0.1},
    // 10
    {.field = GRAPH_FIELD(Node_Camera, exposed.far_plane),
     .label = "Far clipping plane",
     .description = "Objects in front of the far clipping plane are not rendered.",
     .unit = "m",
     .bounds = {10, 10000},
     .default_value = 1000.0},
    // 11
    {.field = GRAPH_FIELD(Node_Camera, custom_clip_planes),
     .label = "Custom clipping planes",
     .description = "If checked, the clipping planes from the imported file will be overriden by custom values.",
     .default_value = true},
    // 12
    {.field = GRAPH_FIELD(Node_Camera, yaw_offset),
     .label = "Yaw offset angle",
     .description = "Yaw offset angle, in degrees.",
     .unit = "°",
     .bounds = {-360, 360},
     .default_value = 0.0},
    // 13
    {.field = GRAPH_FIELD(Node_Camera, pitch_offset),
     .label = "Pitch offset angle",
     .description = "Pitch offset angle, in degrees.",
     .unit = "°",
     .bounds = {-180, 180},
     .default_value = 0.0},
    // 14
    {.field = GRAPH_FIELD(Node_Camera, roll_offset),
     .label = "Roll offset angle",
     .description = "Roll offset angle, in degrees.",
     .unit = "°",
     .bounds = {-360, 360},
     .default_value = 0.0},
    // 15
    {.field = GRAPH_FIELD(Node_Camera, display_resolution),
     .label = "Display resolution",
     .description = "Resolution used in the rendertab preview. This will also dictate it's aspect ratio.",
     .no_overrides = true,
     .bounds = {8, 4096},
     .bounds_kind = Hard_Min,
     .default_value = graph::Image_Dimensions{256.0, 256.0}},
    // 16
    {.field = GRAPH_FIELD(Node_Camera, sensor_fit),
     .label = "Sensor fit",
     .description = "If checked, use the imported camera's film width or height to determine the field of view.",
     .no_overrides = true,
     .default_value = Camera_Sensor_Fit::Horizontal},
    // 17
    {.field = GRAPH_FIELD(Node_Camera, scale_to_fit),
     .label = "Preview scale to fit",
     .description = "If checked, this will scale the displayed image such that it fills the entire viewport window "
                    "while keeping the aspect ratio fixed",
     .no_overrides = true,
     .default_value = true},
    // 18
    {.field = GRAPH_FIELD(Node_Camera, display_scale_multiplier),
     .label = "Display scale",
     .description = "This will zoom in or out when displaying in the Preview window. This only works when Preview "
                    "scale to fit is unchecked.",
     .unit = "%",
     .no_overrides = true,
     .bounds = {0, 500},
     .bounds_kind = Hard_Min,
     .default_value = 100.0},
    // 19
    {.field = GRAPH_FIELD(Node_Camera, use_back_plate),
     .label = "Use backplate",
     .description = "If checked, use a backplate as camera background.",
     .default_value = false},
    // 20
    {.field = GRAPH_FIELD(Node_Camera, animated_backplate),
     .label = "Animated backplate",
     .description = "Check this if the backplate consists of a sequence of images rather than a single image.",
     .no_overrides = true,
     .default_value = false},
    // 21
    {.field = GRAPH_FIELD(Node_Camera, backplate_frame_rate),
     .label = "Backplate frame rate",
     .description = "Backplate replay framerate.",
     .no_overrides = true,
     .bounds = {1, 120},
     .default_value = graph::Integer{24.0}},
    // 22
    {.field = GRAPH_FIELD(Node_Camera, backplate_first_frame),
     .label = "First frame",
     .description = "Backplate starting frame.",
     .no_overrides = true,
     .bounds = {0, 500},
     .default_value = graph::Integer{0.0}},
    // 23
    {.field = GRAPH_FIELD(Node_Camera, backplate_filename),
     .label = "Filename",
     .no_overrides = true,
     .default_value = ""},
    // 24
    {.field = GRAPH_FIELD(Node_Camera, backplate_blend_mode),
     .label = "Blend mode",
     .no_overrides = true,
     .default_value = fs::Blend_Mode::Straight_Alpha},
};

// The defaults describe one view in two ways: with the focus at the origin, camera_position lies
// 28.831 m away, which is exactly the default camera_radius. Moving either the focus or the
// position default therefore calls for a new radius, or the two coordinate spaces start from
// different distances. Pitch stops at 89.99° either way, unlike the camera table's 180°, because
// at 90° a spherical direction points straight along the vertical axis and yaw no longer tells
// directions apart. The radius starts at 0.001 rather than 0, since at zero distance there is no
// direction from camera to focus.
graph::Parameter_Info node_camera_look_at_parameters[NODE_CAMERA_LOOK_AT_PARAMETER_COUNT] = {
    // 0
    {.field = GRAPH_FIELD(Node_Camera_Utility_Look_At, focus_position),
     .label = "Focus position",
     .description = "Position of focus for the camera.",
     .unit = "m",
     .bounds = {-50, 50},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 1
    {.field = GRAPH_FIELD(Node_Camera_Utility_Look_At, field_of_view),
     .label = "Field of view",
     .description = "Field of view in degrees.",
     .unit = "°",
     .bounds = {0.0001, 120},
     .default_value = 60.0},
    // 2
    {.field = GRAPH_FIELD(Node_Camera_Utility_Look_At, coordinate_space),
     .label = "Coordinate space",
     .description = "The coordinate space in which the camera moves. Fixed position allows for linear movement and "
                    "smooth pans. Fixed orientation is spherical and allows for easy rotation around the volume.",
     .default_value = Camera_Coordinate_Space::Fixed_Position},
    // 3
    {.field = GRAPH_FIELD(Node_Camera_Utility_Look_At, camera_position),
     .label = "Camera position",
     .description = "The position of the camera in world space.",
     .unit = "m",
     .bounds = {-50, 50},
     .default_value = F64x3{14.3386, -24.0967, 6.7067}},
    // 4
    {.field = GRAPH_FIELD(Node_Camera_Utility_Look_At, camera_radius),
     .label = "Camera radius",
     .description = "Distance from focus point for the camera in meters.",
     .unit = "m",
     .bounds = {0.001, 100},
     .default_value = 28.831},
    // 5
    {.field = GRAPH_FIELD(Node_Camera_Utility_Look_At, yaw),
     .label = "Yaw angle",
     .description = "Yaw angle, in degrees.",
     .unit = "°",
     .bounds = {-360, 360},
     .default_value = 30.5},
    // 6
    {.field = GRAPH_FIELD(Node_Camera_Utility_Look_At, pitch),
     .label = "Pitch angle",
     .description = "Polar angle, in degrees.",
     .unit = "°",
     .bounds = {-89.99, 89.99},
     .default_value = -3.5},
};

}  // namespace nodes
