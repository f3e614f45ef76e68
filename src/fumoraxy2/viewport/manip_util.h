// The per-type layer between the viewport's manipulators and the nodes: a node's position,
// rotation and scale, the write-back of a dragged world position or rotation (through the
// inverse of the control-pin transform when an Import node drives the node), and the Euler
// convention of node rotations (degrees, X applied first, then Y, then Z: q = qz qy qx).
// Main thread only.
#pragma once

#include "core/core.h"

#include <array>
#include <vector>

namespace graph {
struct Node;
}

namespace main {

using F64x3 = std::array<core::f64, 3>;
using F64x4 = std::array<core::f64, 4>;  // a quaternion x, y, z, w

struct Optional_F64x3 {
    F64x3 value{};
    bool present = false;
};

// Radians in, radians out; the inverse gives y in [-pi/2, pi/2] and x, z in (-pi, pi].
F64x4 euler_to_quaternion(core::f64 x, core::f64 y, core::f64 z);
F64x3 quaternion_to_euler(const F64x4 &q);
// The inverse in the degrees node rotations are stored in (the forward one, degrees to a
// quaternion, is the simulation set-up's euler_degrees_to_quaternion_f64).
F64x3 quaternion_to_euler_degrees(const F64x4 &q);

// The node's position (the second end point of a directional or spot light with `second`);
// absent for types that have none.
Optional_F64x3 get_node_position(graph::Node *node, bool second = false);
// Euler degrees; absent for types without a rotation.
Optional_F64x3 get_node_rotation(graph::Node *node);
// The node's size along its axes; (1, 1, 1) for types without one.
F64x3 get_node_scale(graph::Node *node);

// Store a world position or Euler degrees. Values that are not finite are never written, and
// a control transform without an inverse (a zero scale) leaves the node as it is.
void set_node_position(graph::Node *node, const F64x3 &world, bool second = false);
void set_node_rotation(graph::Node *node, const F64x3 &degrees);

// A node's own position (zero when it has none) and orientation (identity without a rotation).
struct Local_Transform {
    F64x3 position{};
    F64x4 orientation{0, 0, 0, 1};
};
Local_Transform node_local_transform(graph::Node *node);

// Where the node is shown: one placement per path from its first output to a consumer, each a
// position and Euler degrees appended to the two lists. Pass-on nodes (shapes, forces, lights)
// compose their own transform on the way; consumers append the composed placement (only
// `only` when given); any other node appends zero. With `particles_only` the walk goes on only
// into particle emitters. A node whose output reaches nothing has no placement.
void collect_node_placements(graph::Node *node, std::vector<Optional_F64x3> *positions,
                             std::vector<Optional_F64x3> *rotations, graph::Node *only, bool particles_only);

// The order in which a walk composes each node's own transform with the incoming one.
//   Placement:     every node: position = in.p + in.q(own.p), rotation = in.q * own.q.
//   Shape_Outline: pass-on nodes: position = own.p + own.q(in.p), rotation = in.q * own.q;
//                  consumers:     position = in.p + in.q(own.p), rotation = own.q * in.q.
enum class Chain_Order { Placement, Shape_Outline };

// The walk of the shape outlines from one node reached downstream, with the incoming transform
// `in` (Shape_Outline order; otherwise as collect_node_placements).
void recurse(graph::Node *node, std::vector<Optional_F64x3> *positions, std::vector<Optional_F64x3> *rotations,
             const Local_Transform &in, graph::Node *target, bool particles_only);
// That walk from every node fed by the node's first output, with the identity transform.
void collect_downstream_transforms(graph::Node *node, std::vector<Optional_F64x3> *positions,
                                   std::vector<Optional_F64x3> *rotations, graph::Node *target, bool particles_only);

// Where the node's gizmo stands under each placement: the placement's position plus its
// rotation applied to the node's own position, the placement's rotation, and that rotation
// times the node's own. Refills *out; no allocation once the lists have grown.
struct Placed_Copy {
    F64x3 position{};
    F64x4 placement{0, 0, 0, 1};
    F64x4 orientation{0, 0, 0, 1};
};
void collect_placed_copies(graph::Node *node, std::vector<Placed_Copy> *out);

}  // namespace main
