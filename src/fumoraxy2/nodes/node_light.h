// The light node types: "Light: Ambient", "Light: Point", "Light: Directional" (sun-like) and
// "Light: Spot". Each has one output "Light" that feeds the Shading node's "Lights" input; the
// renderer set-up reads their parameters every frame. The directional and spot lights are aimed
// either by two angles (azimuth, elevation) or by a source and a target point; their update
// converts between the two when the user switches. Metres in the scene frame (z up), degrees.
#pragma once

#include "fumoraxy2/nodes/node.h"

#include <string>
#include <string_view>
#include <vector>

namespace nodes {

// --- Light: Ambient (every slot from the graph's defaults) ---

#define NODES_NODE_LIGHT_AMBIENT(X)          \
    X(bool, active)                          \
    X(f64, ambient_light_intensity)          \
    X(graph::Color_Rgb, ambient_color)       \
    X(f64, ambient_shadowing)                \
    X(graph::Color_Rgb, ambient_occlusion_color) \
    X(f64, ambient_inherit_sky)              \
    X(F64x3, ambient_position)
NODES_NODE_STRUCT(Node_Light_Ambient, NODES_NODE_LIGHT_AMBIENT)

extern Node_Info node_light_ambient_info;
inline constexpr usize NODE_LIGHT_AMBIENT_PARAMETER_COUNT = 7;

// --- Light: Point (every slot from the graph's defaults) ---

#define NODES_NODE_LIGHT_POINT(X)       \
    X(bool, active)                     \
    X(F64x3, light_position)            \
    X(f64, light_intensity)             \
    X(graph::Color_Rgb, light_color)    \
    X(f64, light_bulb_size)
NODES_NODE_STRUCT(Node_Light_Point, NODES_NODE_LIGHT_POINT)

extern Node_Info node_light_point_info;
inline constexpr usize NODE_LIGHT_POINT_PARAMETER_COUNT = 5;

// --- Light: Directional ---

// light_dir_definition_prev is a parameter that no layout lists: the definition the last
// update saw, stored with the project so that loading converts nothing again. active_part is
// the viewport manipulator's state (no parameter); a switch resets it.
#define NODES_NODE_LIGHT_DIRECTIONAL(X)                      \
    X(bool, active)                                          \
    X(f64, light_azimuth)                                    \
    X(f64, light_elevation)                                  \
    X(f64, light_intensity)                                  \
    X(graph::Color_Rgb, light_color)                         \
    X(f64, light_inherit_sun)                                \
    X(Dir_Light_Definition_Type, light_dir_definition)       \
    X(F64x3, light_source_position)                          \
    X(F64x3, light_target_position)                          \
    X(Dir_Light_Definition_Type, light_dir_definition_prev)  \
    X(i64, active_part)
NODES_NODE_STRUCT(Node_Light_Directional, NODES_NODE_LIGHT_DIRECTIONAL)

extern Node_Info node_light_directional_info;
inline constexpr usize NODE_LIGHT_DIRECTIONAL_PARAMETER_COUNT = 10;

void node_light_directional_update(graph::Node *node);
// active, light_dir_definition, the angle or the point rows of the definition, then intensity,
// colour and inherited sun colour; whatever the tab.
void node_light_directional_get_parameters(graph::Node *node, std::string_view tab, std::vector<std::string> *res);

// --- Light: Spot ---

// light_position is also the source point. light_penumbra_ramp is a parameter that no layout
// lists. light_dir_definition_prev (no parameter here) and active_part are state; the previous
// definition is stored as the node's metadata entry "light_dir_definition_prev", and a light
// read from a project without that entry sets adopt_loaded_definition, so that its first update
// takes the loaded definition as it stands instead of converting from stale values.
#define NODES_NODE_LIGHT_SPOT(X)                              \
    X(bool, active)                                           \
    X(F64x3, light_position)                                  \
    X(Spot_Light_Definition_Type, light_dir_definition)       \
    X(f64, light_azimuth)                                     \
    X(f64, light_elevation)                                   \
    X(F64x3, light_target_position)                           \
    X(f64, light_cone_angle)                                  \
    X(f64, light_penumbra_ramp)                               \
    X(f64, light_penumbra_angle)                              \
    X(f64, light_intensity)                                   \
    X(graph::Color_Rgb, light_color)                          \
    X(f64, light_bulb_size)                                   \
    X(Spot_Light_Definition_Type, light_dir_definition_prev)  \
    X(i64, active_part)                                       \
    X(bool, adopt_loaded_definition)
NODES_NODE_STRUCT(Node_Light_Spot, NODES_NODE_LIGHT_SPOT)

extern Node_Info node_light_spot_info;
inline constexpr usize NODE_LIGHT_SPOT_PARAMETER_COUNT = 12;

void node_light_spot_update(graph::Node *node);
inline constexpr std::string_view SPOT_DEFINITION_METADATA_KEY = "light_dir_definition_prev";
void node_light_spot_write_metadata(graph::Node *node, graph::Metadata_Handler *handler);
void node_light_spot_read_metadata(graph::Node *node, graph::Metadata_Handler *handler);
// active, light_position, light_dir_definition, the angle rows or the target, then intensity,
// colour, cone, penumbra and bulb size; whatever the tab.
void node_light_spot_get_parameters(graph::Node *node, std::string_view tab, std::vector<std::string> *res);

// The conversion both updates run when the definition changes. To points: the target moves
// onto the direction of the angles at the current source-target distance (10 when the points
// coincide); the source stays. To angles: azimuth and elevation from target − source
// (straight down is elevation 90; the azimuth is not brought into a range).
void aim_light_by_angles(const F64x3 &source, f64 azimuth, f64 elevation, F64x3 *target);
void aim_light_by_points(const F64x3 &source, const F64x3 &target, f64 *azimuth, f64 *elevation);

}  // namespace nodes

NODES_STRUCT_NAME(Node_Light_Ambient)
NODES_STRUCT_NAME(Node_Light_Point)
NODES_STRUCT_NAME(Node_Light_Directional)
NODES_STRUCT_NAME(Node_Light_Spot)
