// Node transform accessors of the manipulators, per node type.
#include "fumoraxy2/viewport/manip_util.h"
#include "fumoraxy2/viewport/viewport_internal.h"

#include "fumoraxy2/nodes/nodes.h"
#include "fumoraxy2/setup/simulation_setup.h"
#include "fumoraxy2/overlay/overlay.h"
#include "graph/graph.h"

#include <cmath>
#include <tuple>

namespace main {

using core::f32;
using core::f64;
namespace n = nodes;

// Takes radians and returns x, y, z, w. The product order means the x turn is applied first and
// the z turn last. Angles (0, 0, pi / 2) give {0, 0, 0.7071, 0.7071}.
F64x4 euler_to_quaternion(f64 x, f64 y, f64 z) {
    const f64 cx = std::cos(x / 2), sx = std::sin(x / 2), cy = std::cos(y / 2), sy = std::sin(y / 2);
    const f64 cz = std::cos(z / 2), sz = std::sin(z / 2);
    // qz * qy * qx.
    return {cz * cy * sx - sz * sy * cx, cz * sy * cx + sz * cy * sx, sz * cy * cx - cz * sy * sx, cz * cy * cx + sz * sy * sx};
}

// The inverse of euler_to_quaternion, in radians, reading the needed rotation matrix entries
// straight from the quaternion. Different angles can describe one rotation, so a round trip keeps
// the rotation but not necessarily the numbers.
F64x3 quaternion_to_euler(const F64x4 &q) {
    const f64 x = q[0], y = q[1], z = q[2], w = q[3];
    const f64 ez = std::atan2(2 * (x * y + z * w), 1 - 2 * (y * y + z * z));
    // The square root is never negative, so the y angle stays between -90 and 90 degrees.
    const f64 ey = std::atan2(2 * (w * y - x * z),
                              std::sqrt(std::pow(1 - 2 * (x * x + y * y), 2) + std::pow(2 * (y * z + w * x), 2)));
    // The x angle is measured after undoing the z turn already found, rather than on its own. Near
    // a y angle of 90 degrees x and z turn about the same axis, and this keeps the pair
    // consistent: whatever ez does not cover ends up in ex.
    const f64 ex = std::atan2(2 * (w * y + x * z) * std::sin(ez) - 2 * (y * z - w * x) * std::cos(ez),
                              (1 - 2 * (x * x + z * z)) * std::cos(ez) - 2 * (x * y - w * z) * std::sin(ez));
    return {ex, ey, ez};
}

namespace {

constexpr f64 to_degrees = 57.29577951308232;

}  // namespace

F64x3 quaternion_to_euler_degrees(const F64x4 &q) {
    const F64x3 e = quaternion_to_euler(q);
    return {e[0] * to_degrees, e[1] * to_degrees, e[2] * to_degrees};
}

namespace {

// The node types whose evaluated `transform` places them and that a control pin can drive;
// the flag says whether they carry a rotation.
using Placed = std::tuple<n::Node_Force_Line, n::Node_Force_Noise, n::Node_Force_Point, n::Node_Force_Toroidal,
                          n::Node_Force_Vector_Field, n::Node_Force_Vorticles, n::Node_Emitter, n::Node_Particles_Emitter,
                          n::Node_Collider, n::Node_Shape_Transform, n::Node_Shape_Particles, n::Node_Shape_Primitive,
                          n::Node_Shape_Burst, n::Node_Simulation>;

// Tests for a rotation member on the node type itself. The accessors below use it inside if
// constexpr, so code touching rotation is not compiled for types without one.
template <class T>
constexpr bool has_rotation = requires(T t) { t.rotation; };

// Calls f(placed node) for a placed type; false when the node is of none of them.
template <class F, size_t I = 0>
bool with_placed(graph::Node *node, F &&f) {
    // Past the last type the recursion ends with false. Because f is instantiated for each type in
    // Placed, a callable passed here must compile for all of them, not just for the node at hand.
    if constexpr (I == std::tuple_size_v<Placed>) {
        return false;
    } else {
        using T = std::tuple_element_t<I, Placed>;
        if (T *t = node_as<T>(node)) {
            f(t);
            // True means that the type matched, not that f changed anything; callers return on it
            // and skip their remaining type checks.
            return true;
        }
        return with_placed<F, I + 1>(node, std::forward<F>(f));
    }
}

bool finite(const F64x3 &v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// The inverse of a 3 x 3 basis (column by column) by cofactors over the determinant, in f32;
// false when it has none.
bool invert(const n::Mat3f &m, n::Mat3f *out) {
    // Entries are stored column by column, so row r of column c is at c * 3 + r. Both at and set
    // rely on this layout.
    auto at = [&m](int r, int c) { return m[(size_t)(c * 3 + r)]; };
    // The cofactors of the first row serve twice: for the determinant here and as the first column
    // of the inverse below.
    const f32 c00 = at(1, 1) * at(2, 2) - at(1, 2) * at(2, 1), c01 = at(1, 2) * at(2, 0) - at(1, 0) * at(2, 2),
              c02 = at(1, 0) * at(2, 1) - at(1, 1) * at(2, 0);
    const f32 det = at(0, 0) * c00 + at(0, 1) * c01 + at(0, 2) * c02;
    // Written as a negated comparison so that a NaN determinant is refused as well; a test for
    // equality with zero would let it through.
    if (!(std::abs(det) > 0) || !std::isfinite(det)) return false;
    const f32 inv = 1.0f / det;
    // The result is built aside and copied only at the end, so out is untouched when the function
    // returns false.
    n::Mat3f r;
    auto set = [&r](int row, int col, f32 v) { r[(size_t)(col * 3 + row)] = v; };
    set(0, 0, c00 * inv);
    set(1, 0, c01 * inv);
    set(2, 0, c02 * inv);
    set(0, 1, (at(0, 2) * at(2, 1) - at(0, 1) * at(2, 2)) * inv);
    set(1, 1, (at(0, 0) * at(2, 2) - at(0, 2) * at(2, 0)) * inv);
    set(2, 1, (at(0, 1) * at(2, 0) - at(0, 0) * at(2, 1)) * inv);
    set(0, 2, (at(0, 1) * at(1, 2) - at(0, 2) * at(1, 1)) * inv);
    set(1, 2, (at(0, 2) * at(1, 0) - at(0, 0) * at(1, 2)) * inv);
    set(2, 2, (at(0, 0) * at(1, 1) - at(0, 1) * at(1, 0)) * inv);
    // A tiny determinant can pass the test above and still overflow when inverted: 1 / 1e-39
    // exceeds the largest f32, about 3.4e38.
    for (f32 v : r)
        if (!std::isfinite(v)) return false;
    *out = r;
    return true;
}

F64x3 widen(const n::F32x3 &v) { return {v[0], v[1], v[2]}; }

}  // namespace

// Placed nodes report their evaluated transform, while set_node_position writes the inputs
// position or position_offset. The second flag picks the target position of directional and spot
// lights and has no effect on other types. A node without a position returns the default value.
Optional_F64x3 get_node_position(graph::Node *node, bool second) {
    Optional_F64x3 out;
    if (with_placed(node, [&](auto *t) { out = {t->transform.position, true}; })) return out;
    if (auto *t = node_as<n::Node_Light_Point>(node)) return {t->light_position, true};
    if (auto *t = node_as<n::Node_Light_Ambient>(node)) return {t->ambient_position, true};
    if (auto *t = node_as<n::Node_Camera>(node)) return {t->position, true};
    if (auto *t = node_as<n::Node_Import>(node)) return {t->curr_xform.position, true};
    if (auto *t = node_as<n::Node_Light_Directional>(node)) return {second ? t->light_target_position : t->light_source_position, true};
    if (auto *t = node_as<n::Node_Light_Spot>(node)) return {second ? t->light_target_position : t->light_position, true};
    return out;
}

Optional_F64x3 get_node_rotation(graph::Node *node) {
    Optional_F64x3 out;
    if (with_placed(node, [&](auto *t) {
            // A placed type without a rotation leaves out at its default, yet the function still
            // returns here, since the type has been found.
            if constexpr (has_rotation<std::remove_pointer_t<decltype(t)>>) out = {t->transform.rotation, true};
        }))
        return out;
    // Cameras store named angles; they are returned in x, y, z order as pitch, roll, yaw.
    if (auto *t = node_as<n::Node_Camera>(node)) return {{t->pitch, t->roll, t->yaw}, true};
    if (auto *t = node_as<n::Node_Import>(node)) return {t->curr_xform.rotation, true};
    return out;
}

// There is no sign for a missing scale: nodes without one report 1 on each axis, which leaves
// sizes unchanged when multiplied.
F64x3 get_node_scale(graph::Node *node) {
    if (auto *t = node_as<n::Node_Force_Vector_Field>(node)) return {t->scale, t->scale, t->scale};
    if (auto *t = node_as<n::Node_Force_Noise>(node)) return {t->scale, t->scale, t->scale};
    if (auto *t = node_as<n::Node_Import>(node)) return {t->curr_xform.scale, t->curr_xform.scale, t->curr_xform.scale};
    if (auto *t = node_as<n::Node_Shape_Primitive>(node)) {
        using P = fumoraxy_simulator::Primitive_Emit_Type;
        auto all = [](f64 v) { return F64x3{v, v, v}; };
        // Some shapes are reduced to one number for all axes, such as the outer radius of a torus
        // or the height of a cone. Types without a case of their own, Capsule and Ellipsoid among
        // them, report 1.
        switch (t->type) {
        case P::Sphere: return all(t->sphere_radius);
        case P::Box: return t->box_size;
        case P::Rounded_Box: return t->rounded_box_size;
        case P::Torus: return all(t->torus_outer_radius);
        case P::Cylinder: return {t->cylinder_radius, t->cylinder_radius, t->cylinder_height};
        case P::Rounded_Cylinder: return {t->rounded_cylinder_radius, t->rounded_cylinder_radius, t->rounded_cylinder_height};
        case P::Tube: return {t->tube_radius, t->tube_radius, t->tube_height};
        case P::Cone: return all(t->cone_height);
        case P::Rounded_Cone: return all(t->rounded_cone_height);
        case P::Hemisphere: return all(t->hemisphere_radius);
        case P::Spiral: return all(t->spiral_radius);
        default: return {1, 1, 1};
        }
    }
    return {1, 1, 1};
}

void set_node_position(graph::Node *node, const F64x3 &p, bool second) {
    // A non-finite position is dropped whole, so the node keeps its last value.
    if (!finite(p)) return;
    if (with_placed(node, [&](auto *t) {
            n::Control_Transform control;
            // Without a control transform the position is stored directly. With one, the control
            // places the node, so only position_offset is written, expressed in the control's
            // frame, and position is left alone.
            if (!n::get_control_pin_transform(t, &control)) {
                t->position = p;
                return;
            }
            // Into the control frame: B^-1 (p - o), in f32 like the placement itself.
            n::Mat3f inv;
            // A basis that cannot be inverted, for example one with a zero scale, has no offset
            // that would reach p, so the node stays as it is.
            if (!invert(control.basis, &inv)) return;
            const n::F32x3 d = {(f32)p[0] - control.translation[0], (f32)p[1] - control.translation[1],
                                (f32)p[2] - control.translation[2]};
            // The matrix product is written out by columns. With a translation of (1, 0, 0) and a
            // basis that scales by 2, the point (3, 0, 0) gives d = (2, 0, 0) and an offset of (1,
            // 0, 0).
            const F64x3 local = {inv[0] * d[0] + inv[3] * d[1] + inv[6] * d[2], inv[1] * d[0] + inv[4] * d[1] + inv[7] * d[2],
                                 inv[2] * d[0] + inv[5] * d[1] + inv[8] * d[2]};
            if (finite(local)) t->position_offset = local;
        }))
        return;
    if (auto *t = node_as<n::Node_Light_Point>(node)) t->light_position = p;
    else if (auto *t = node_as<n::Node_Light_Ambient>(node)) t->ambient_position = p;
    else if (auto *t = node_as<n::Node_Light_Directional>(node)) (second ? t->light_target_position : t->light_source_position) = p;
    else if (auto *t = node_as<n::Node_Light_Spot>(node)) (second ? t->light_target_position : t->light_position) = p;
    else if (auto *t = node_as<n::Node_Camera>(node)) t->exposed.position = p;
    else if (auto *t = node_as<n::Node_Import>(node)) t->curr_xform.position = p;
}

// Takes degrees and follows the same split as set_node_position: rotation without a control,
// rotation_offset with one. Placed types without a rotation are left unchanged, as are cameras and
// lights.
void set_node_rotation(graph::Node *node, const F64x3 &degrees) {
    if (!finite(degrees)) return;
    if (with_placed(node, [&](auto *t) {
            if constexpr (has_rotation<std::remove_pointer_t<decltype(t)>>) {
                n::Control_Transform control;
                if (!n::get_control_pin_transform(t, &control)) {
                    t->rotation = degrees;
                    return;
                }
                n::Mat3f inv;
                if (!invert(control.basis, &inv)) return;
                const n::F32x3 radians = {(f32)degrees[0] * n::DEGREES_TO_RADIANS, (f32)degrees[1] * n::DEGREES_TO_RADIANS,
                                          (f32)degrees[2] * n::DEGREES_TO_RADIANS};
                // Solves basis * offset = wanted rotation by multiplying with the inverse from the
                // left. If the control turns 90 degrees about z and the wanted angle is 120, the
                // stored offset is 30.
                const F64x3 e = widen(n::matrix_to_euler(n::multiply_matrices(inv, n::euler_to_matrix(radians))));
                const F64x3 offset = {e[0] * to_degrees, e[1] * to_degrees, e[2] * to_degrees};
                if (finite(offset)) t->rotation_offset = offset;
            }
        }))
        return;
    if (auto *t = node_as<n::Node_Import>(node)) t->curr_xform.rotation = degrees;
}

// A part the node does not have keeps the default of Local_Transform, the same value from which
// walk_from starts, so every node can be composed without a special case.
Local_Transform node_local_transform(graph::Node *node) {
    Local_Transform t;
    if (const Optional_F64x3 p = get_node_position(node); p.present) t.position = p.value;
    if (const Optional_F64x3 r = get_node_rotation(node); r.present) t.orientation = euler_degrees_to_quaternion_f64(r.value);
    return t;
}

namespace {

// Nodes that hand shapes, forces or lights on to what they feed, adding their own transform.
bool passes_on(const graph::Node *node) {
    return graph::node_is<n::Node_Shape_Primitive>(node) || graph::node_is<n::Node_Shape_Burst>(node) ||
           graph::node_is<n::Node_Shape_Blend>(node) || graph::node_is<n::Node_Shape_Modifier>(node) ||
           graph::node_is<n::Node_Shape_Transform>(node) || graph::node_is<n::Node_Force_Point>(node) ||
           graph::node_is<n::Node_Force_Line>(node) || graph::node_is<n::Node_Force_Toroidal>(node) ||
           graph::node_is<n::Node_Force_Vector_Field>(node) || graph::node_is<n::Node_Force_Noise>(node) ||
           graph::node_is<n::Node_Force_Vorticles>(node) || graph::node_is<n::Node_Light_Point>(node) ||
           graph::node_is<n::Node_Light_Ambient>(node) || graph::node_is<n::Node_Light_Directional>(node) ||
           graph::node_is<n::Node_Light_Spot>(node);
}

// Nodes that use what they are fed at a transform of their own.
bool consumes(const graph::Node *node) {
    return graph::node_is<n::Node_Emitter>(node) || graph::node_is<n::Node_Particles_Emitter>(node) ||
           graph::node_is<n::Node_Collider>(node) || graph::node_is<n::Node_Import>(node) ||
           graph::node_is<n::Node_Shape_Particles>(node) || graph::node_is<n::Node_Camera>(node);
}

// The nodes at the far ends of the first output's links, passthroughs followed. The walk is
// recursive, so the resolved pins of every level share one list used as a stack: it keeps its
// capacity from frame to frame.
template <class F>
void for_each_fed_node(graph::Node *node, F &&f) {
    if (node->outputs.empty()) return;
    thread_local std::vector<graph::Pin *> stack;
    // Everything below start belongs to callers further up the recursion and must not be touched.
    const size_t start = stack.size();
    for (graph::Pin *linked : node->outputs[0]->links) graph::collect_resolved_pins(&stack, linked);
    const size_t end = stack.size();
    // Walks by index because f may recurse and grow the shared list, which can move its storage
    // and would invalidate iterators. A nested call starts at the current end and shrinks back to
    // it, so the entries from start to end are intact when it returns.
    for (size_t i = start; i < end; ++i)
        if (graph::Pin *pin = stack[i]; pin && pin->parent) f(pin->parent);
    stack.resize(start);
}

// Deeper than this a chain can only be a cycle of links from damaged data.
constexpr int placement_depth_limit = 64;

// The incoming transform composed with the node's own (`local`). A placement puts the node's own
// transform inside the incoming frame for every node. The shape-outline walk instead puts the
// incoming position inside the frame of a pass-on node, turned by its rotation, while a consumer
// places its own position in the incoming frame; each composes the rotations the other way
// round from its position.
Local_Transform compose(const Local_Transform &in, const Local_Transform &local, Chain_Order order, bool consumer) {
    // Take 90 degree z turns for the frame, an incoming position (10, 0, 0) and an own position
    // (1, 0, 0). A placement turns the own position and gives (10, 1, 0); the outline walk at a
    // pass-on node turns the incoming one and gives (1, 10, 0).
    const bool outer = order == Chain_Order::Shape_Outline && !consumer;
    const Local_Transform &frame = outer ? local : in;
    const F64x3 &inner = outer ? in.position : local.position;
    const F64x3 turned = overlay::quaternion_rotate(frame.orientation, inner);
    // Rotations do not commute in general, so the factor order matters. Only a consumer in the
    // outline walk puts its own rotation on the left.
    const bool local_first = order == Chain_Order::Shape_Outline && consumer;
    return Local_Transform{{frame.position[0] + turned[0], frame.position[1] + turned[1], frame.position[2] + turned[2]},
                           local_first ? overlay::quaternion_multiply(local.orientation, in.orientation)
                                       : overlay::quaternion_multiply(in.orientation, local.orientation)};
}

void walk(graph::Node *node, std::vector<Optional_F64x3> *positions, std::vector<Optional_F64x3> *rotations,
          const Local_Transform &in, graph::Node *only, bool particles_only, Chain_Order order, int depth) {
    // A node that is off ends its path, and nothing behind it gets a record. The depth test stops
    // a cycle of links, which would otherwise recurse until the call stack is exhausted.
    if (!node->on || depth > placement_depth_limit) return;
    // Pass-on nodes add no record themselves; they only extend the transform. A path that ends at
    // one without reaching a consumer therefore yields no placement.
    if (passes_on(node)) {
        const Local_Transform here = compose(in, node_local_transform(node), order, false);
        for_each_fed_node(node, [&](graph::Node *next) {
            // The filter applies to whatever a pass-on node feeds, so with the flag set a further
            // pass-on node is not entered either.
            if (particles_only && !graph::node_is<n::Node_Particles_Emitter>(next)) return;
            walk(next, positions, rotations, here, only, particles_only, order, depth + 1);
        });
    } else if (consumes(node)) {
        // When only is given, other consumers are skipped, which limits the records to paths that
        // end at that node.
        if (only && node != only) return;
        const Local_Transform here = compose(in, node_local_transform(node), order, true);
        // The two lists must grow together, since callers pair them by index. The rotation is
        // stored as Euler degrees and turned back into a quaternion by those who read it.
        positions->push_back({here.position, true});
        rotations->push_back({quaternion_to_euler_degrees(here.orientation), true});
    } else {
        // A node in neither group ends the path with a record at the origin, without rotation; the
        // transform gathered on the way is not used.
        positions->push_back({{0, 0, 0}, true});
        rotations->push_back({{0, 0, 0}, true});
    }
}

// Starts at the nodes that the given one feeds, with a neutral transform. The starting node's own
// transform is therefore not in the records, and callers apply it themselves.
void walk_from(graph::Node *node, std::vector<Optional_F64x3> *positions, std::vector<Optional_F64x3> *rotations,
               graph::Node *only, bool particles_only, Chain_Order order) {
    if (!node) return;
    // The first level is entered whatever the particles-only flag says.
    for_each_fed_node(node, [&](graph::Node *next) {
        walk(next, positions, rotations, Local_Transform{}, only, particles_only, order, 0);
    });
}

}  // namespace

// Appends to both lists without clearing them; clearing is up to the caller.
void collect_node_placements(graph::Node *node, std::vector<Optional_F64x3> *positions,
                             std::vector<Optional_F64x3> *rotations, graph::Node *only, bool particles_only) {
    walk_from(node, positions, rotations, only, particles_only, Chain_Order::Placement);
}

void recurse(graph::Node *node, std::vector<Optional_F64x3> *positions, std::vector<Optional_F64x3> *rotations,
             const Local_Transform &in, graph::Node *target, bool particles_only) {
    // Enters at the node itself with a given incoming transform, so the node's own transform
    // counts here, unlike in the collect functions that begin with the nodes it feeds.
    if (node) walk(node, positions, rotations, in, target, particles_only, Chain_Order::Shape_Outline, 0);
}

void collect_downstream_transforms(graph::Node *node, std::vector<Optional_F64x3> *positions,
                                   std::vector<Optional_F64x3> *rotations, graph::Node *target, bool particles_only) {
    // The walk is that of collect_node_placements; only the order of composition differs, so the
    // two can give different positions for the same chain once rotations are involved.
    walk_from(node, positions, rotations, target, particles_only, Chain_Order::Shape_Outline);
}

void collect_placed_copies(graph::Node *node, std::vector<Placed_Copy> *out) {
    out->clear();
    const Local_Transform own = node_local_transform(node);
    // These lists keep their capacity between calls but also their contents, and the collector
    // appends, so both are cleared before use.
    thread_local std::vector<Optional_F64x3> positions, rotations;
    positions.clear();
    rotations.clear();
    collect_node_placements(node, &positions, &rotations, nullptr, false);
    for (size_t i = 0; i < positions.size(); ++i) {
        const F64x4 qi = euler_degrees_to_quaternion_f64(rotations[i].value);
        // The node's own position is turned into the placement's frame: an own position of (2, 0,
        // 0) under a placement at (0, 0, 5) turned 90 degrees about z ends at (0, 2, 5).
        const F64x3 t = overlay::quaternion_rotate(qi, own.position);
        const F64x3 &pi = positions[i].value;
        // Each record holds two rotations: the placement's alone, then the placement's combined
        // with the node's own.
        out->push_back({{pi[0] + t[0], pi[1] + t[1], pi[2] + t[2]}, qi, overlay::quaternion_multiply(qi, own.orientation)});
    }
}

}  // namespace main
