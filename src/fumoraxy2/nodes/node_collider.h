// The "Collider" node: the shapes linked to its "Shapes" input, placed by its transform, form
// a solid obstacle for the volume, the particles or both, which also passes its motion on to
// the fluid and can be drawn, lit and shadowed. A placed node; its "Collider" output feeds
// only a Simulation node, and a graph holds at most eight of them.
#pragma once

#include "fumoraxy2/nodes/node.h"

#include <string>
#include <string_view>
#include <vector>

namespace nodes {

// Fields that are no parameters: transform, previous_transform (one simulation step back) and
// control_pin. velocity_transfer is in percent; do_collisions is shown on no tab.
#define NODES_NODE_COLLIDER(X)                    \
    X(Volume_Particle_Mode, mode)                 \
    X(F64x3, position)                            \
    X(F64x3, rotation)                            \
    X(bool, parent_control)                       \
    X(F64x3, position_offset)                     \
    X(F64x3, rotation_offset)                     \
    X(Bool3, position_inherit)                    \
    X(Bool3, rotation_inherit)                    \
    X(Bool3, scale_inherit)                       \
    X(f64, velocity_transfer)                     \
    X(bool, collider_active)                      \
    X(bool, do_collisions)                        \
    X(bool, ignore_collisions)                    \
    X(bool, show_collider)                        \
    X(bool, collider_emit_light)                  \
    X(bool, shadow_caster)                        \
    X(graph::Color_Rgb, collider_albedo)          \
    X(graph::Color_Rgb, collider_emissive)        \
    X(f64, collider_emissive_intensity)           \
    X(Node_Transform, transform)                  \
    X(Node_Transform, previous_transform)         \
    X(graph::Input_Pin *, control_pin)
NODES_NODE_STRUCT(Node_Collider, NODES_NODE_COLLIDER)

// The type's information record: 19 parameters, input "Shapes", output "Collider", tabs
// "General", "Transform", "Physics", "Visuals", toggleable, at most 8 per graph.
extern Node_Info node_collider_info;
inline constexpr usize NODE_COLLIDER_PARAMETER_COUNT = 19;
inline constexpr i64 NODE_COLLIDER_MAX_INSTANCES = 8;

void node_collider_update(graph::Node *node);
// While a Simulation node downstream runs and "position" or "rotation" is animated,
// previous_transform becomes the transform extrapolated one simulation step back.
void node_collider_update_from_time(graph::Node *node, f64 t);
// "General", "Transform", "Physics", "Visuals" (shadow_caster only while show_collider is clear).
void node_collider_get_parameters(graph::Node *node, std::string_view tab, std::vector<std::string> *res);

}  // namespace nodes

NODES_STRUCT_NAME(Node_Collider)
