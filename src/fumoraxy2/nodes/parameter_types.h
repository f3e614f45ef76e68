// The parameter types that the product's node types share: fixed arrays of components, the
// shared enumerations, the set of capture types and the derived transform of a placed node.
#pragma once

#include "fumoraxy2/nodes/fields.h"
#include "fumoraxy2/nodes/simulator_enum_names.h"

#include <array>

namespace nodes {

namespace fs = fumoraxy_simulator;

using F64x2 = std::array<f64, 2>;
using F64x3 = std::array<f64, 3>;
using F64x4 = std::array<f64, 4>;
using Bool3 = std::array<bool, 3>;
using Integer3 = std::array<graph::Integer, 3>;
using I64x3 = std::array<i64, 3>;

#define NODES_EXPORTED_IMAGE_FILE_TYPE(X) X(Png, 0) X(Tga, 1) X(Exr, 2)
NODES_ENUM(Exported_Image_File_Type, u8, NODES_EXPORTED_IMAGE_FILE_TYPE)

// The `mode` of the force and collider nodes.
#define NODES_VOLUME_PARTICLE_MODE(X) X(Volume_And_Particles, 0) X(Volume, 1) X(Particles, 2)
NODES_ENUM(Volume_Particle_Mode, u8, NODES_VOLUME_PARTICLE_MODE)

#define NODES_EXR_TYPE(X) X(Single_Layer, 0) X(Multi_Layer, 1) X(Multi_Part, 2)
NODES_ENUM(EXR_Type, u8, NODES_EXR_TYPE)

#define NODES_DIR_LIGHT_DEFINITION_TYPE(X) X(Angles, 0) X(Positions, 1)
NODES_ENUM(Dir_Light_Definition_Type, u8, NODES_DIR_LIGHT_DEFINITION_TYPE)

#define NODES_EXPORT_IMAGE_MODE(X) X(Flipbook, 0) X(Sequence, 1)
NODES_ENUM(Export_Image_Mode, u8, NODES_EXPORT_IMAGE_MODE)

#define NODES_SPOT_LIGHT_DEFINITION_TYPE(X) X(Angles, 0) X(Positions, 1)
NODES_ENUM(Spot_Light_Definition_Type, u8, NODES_SPOT_LIGHT_DEFINITION_TYPE)

#define NODES_SAMPLER_MODE(X)                                                                          \
    X(None, 0) X(Wrap_Nearest, 1) X(Wrap_Linear, 2) X(Mirrored_Nearest, 3) X(Mirrored_Linear, 4)       \
    X(Clamp_Nearest, 5) X(Clamp_Linear, 6) X(Border_Nearest, 7) X(Border_Linear, 8)
NODES_ENUM(Sampler_Mode, u32, NODES_SAMPLER_MODE)

#define NODES_CAMERA_COORDINATE_SPACE(X) X(Fixed_Position, 0) X(Fixed_Orientation, 1)
NODES_ENUM(Camera_Coordinate_Space, u8, NODES_CAMERA_COORDINATE_SPACE)

#define NODES_CAMERA_SENSOR_FIT(X) X(Horizontal, 0) X(Vertical, 1)
NODES_ENUM(Camera_Sensor_Fit, u8, NODES_CAMERA_SENSOR_FIT)

#define NODES_POSITION_OFFSET_MODE(X) X(Full, 0) X(Scaleless, 1) X(Position_Only, 2)
NODES_ENUM(Position_Offset_Mode, u8, NODES_POSITION_OFFSET_MODE)

#define NODES_ROTATION_OFFSET_MODE(X) X(Full, 0) X(Position_Only, 1)
NODES_ENUM(Rotation_Offset_Mode, u8, NODES_ROTATION_OFFSET_MODE)

// A set of capture types: bit k stands for fumoraxy_simulator::Capture_Type value k (0 to 26).
// The graph copies it as plain bytes.
struct Capture_Type_Set {
    u64 bits = 0;
    bool operator==(const Capture_Type_Set &) const = default;
};

// The world placement that a placed node's update derives every frame; rotation in degrees
// (Euler angles, X applied first, then Y, then Z).
#define NODES_NODE_TRANSFORM(X) X(F64x3, position) X(F64x3, rotation)
NODES_STRUCT(Node_Transform, NODES_NODE_TRANSFORM)

}  // namespace nodes

GRAPH_TYPE_NAME(nodes::Exported_Image_File_Type)
GRAPH_TYPE_NAME(nodes::Volume_Particle_Mode)
GRAPH_TYPE_NAME(nodes::EXR_Type)
GRAPH_TYPE_NAME(nodes::Dir_Light_Definition_Type)
GRAPH_TYPE_NAME(nodes::Export_Image_Mode)
GRAPH_TYPE_NAME(nodes::Spot_Light_Definition_Type)
GRAPH_TYPE_NAME(nodes::Sampler_Mode)
GRAPH_TYPE_NAME(nodes::Camera_Coordinate_Space)
GRAPH_TYPE_NAME(nodes::Camera_Sensor_Fit)
GRAPH_TYPE_NAME(nodes::Position_Offset_Mode)
GRAPH_TYPE_NAME(nodes::Rotation_Offset_Mode)
NODES_STRUCT_NAME(Node_Transform)
