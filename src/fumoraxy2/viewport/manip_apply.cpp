// The write-back of the frame's manipulator state into the target node: moved positions,
// rotations and scale factors of the transform manipulators, and the handle values of the
// auxiliary gizmos. Values are written while a drag is in progress; the few writes that run
// every frame write only what really changes, so an idle gizmo never edits the node.
#include "fumoraxy2/viewport/viewport_internal.h"
#include "fumoraxy2/viewport/viewport_manip.h"

#include "fumoraxy2/nodes/nodes.h"
#include "fumoraxy2/setup/simulation_setup.h"
#include "graph/graph.h"

#include <cmath>
#include <numbers>

namespace main {

namespace n = nodes;
using overlay::Manip;
using overlay::Manip_Kind;
using overlay::Manip_Mode;

namespace {

// Angles, positions and sizes that went through quaternions or products come back with tiny
// rounding errors; differences up to this size don't count as edits.
constexpr f64 change_epsilon = 1e-9;

bool finite(f64 v) { return std::isfinite(v); }

// Stores v into *field when it is finite and differs from it by more than the change epsilon.
void store(f64 *field, f64 v) {
    if (finite(v) && std::abs(*field - v) > change_epsilon) *field = v;
}

bool differs(const F64x3 &a, const F64x3 &b) {
    // Written as "not within the limit", so a NaN component counts as a difference.
    for (int k = 0; k < 3; ++k)
        if (!(std::abs(a[(size_t)k] - b[(size_t)k]) <= change_epsilon)) return true;
    return false;
}

// How the gizmo relates to the node. Ends has two points, Single has one transform that is the
// node's own, and Placement has one gizmo for each placed copy, with the node's values relative to
// it. None covers the rest, including the simulation node, which apply_move handles by itself.
enum class Target_Class { None, Ends, Single, Placement };

Target_Class target_class(const graph::Node *node) {
    if (graph::node_is<n::Node_Light_Directional>(node) || graph::node_is<n::Node_Light_Spot>(node)) return Target_Class::Ends;
    if (graph::node_is<n::Node_Camera>(node) || graph::node_is<n::Node_Collider>(node) || graph::node_is<n::Node_Emitter>(node) ||
        graph::node_is<n::Node_Import>(node) || graph::node_is<n::Node_Particles_Emitter>(node) ||
        graph::node_is<n::Node_Shape_Particles>(node))
        return Target_Class::Single;
    if (graph::node_is<n::Node_Force_Line>(node) || graph::node_is<n::Node_Force_Noise>(node) ||
        graph::node_is<n::Node_Force_Point>(node) || graph::node_is<n::Node_Force_Toroidal>(node) ||
        graph::node_is<n::Node_Force_Vector_Field>(node) || graph::node_is<n::Node_Force_Vorticles>(node) ||
        graph::node_is<n::Node_Light_Ambient>(node) || graph::node_is<n::Node_Light_Point>(node) ||
        graph::node_is<n::Node_Shape_Blend>(node) || graph::node_is<n::Node_Shape_Burst>(node) ||
        graph::node_is<n::Node_Shape_Modifier>(node) || graph::node_is<n::Node_Shape_Primitive>(node) ||
        graph::node_is<n::Node_Shape_Transform>(node))
        return Target_Class::Placement;
    return Target_Class::None;
}

// The placements of the node, taken again for the write-back into lists that keep their
// capacity from frame to frame.
struct Placements {
    // Parallel lists: the same index in both belongs to the same placement. The callers bound the
    // index by the positions alone, so both must have equal length.
    std::vector<Optional_F64x3> positions, rotations;
};
const Placements &placements_of(graph::Node *node) {
    // The returned reference points at this one per-thread object, so a later call on the same
    // thread overwrites what an earlier caller still holds.
    thread_local Placements p;
    p.positions.clear();
    p.rotations.clear();
    collect_node_placements(node, &p.positions, &p.rotations, nullptr, false);
    return p;
}

// The scalar part comes last. For a unit quaternion this is the inverse rotation.
F64x4 conjugate(const F64x4 &q) { return {-q[0], -q[1], -q[2], q[3]}; }

// The node's own position under placement i for a gizmo at `world`.
F64x3 node_position_in_placement(const Placements &p, size_t i, const F64x3 &world) {
    // Undoes the placement in reverse order: first its offset, then its rotation. For a placement
    // at (1, 0, 0) with a quarter turn taking X to Y, a gizmo at (1, 2, 0) gives the difference
    // (0, 2, 0) and the node position (2, 0, 0).
    const F64x3 &pi = p.positions[i].value;
    return overlay::quaternion_rotate(conjugate(euler_degrees_to_quaternion_f64(p.rotations[i].value)),
                                      {world[0] - pi[0], world[1] - pi[1], world[2] - pi[2]});
}

void apply_move(overlay::Context *ctx, graph::Node *node, Target_Class cls) {
    // Needs at least one manipulator; apply_manip_change checks that before it calls.
    const Manip &m = ctx->manips[0];
    if (cls == Target_Class::Ends) {
        // An idle gizmo sits on the node's point: only a drag writes.
        if (m.active) {
            if (m.attached_end == 0) {
                // Dragging the first end carries the second along by the same offset. Both points
                // are read before the first write, because the offset needs the old one: with ends
                // (0, 0, 0) and (0, 0, -5), a move to (1, 0, 0) puts the second at (1, 0, -5).
                const F64x3 a = get_node_position(node).value, b = get_node_position(node, true).value;
                set_node_position(node, m.position);
                set_node_position(node, {m.position[0] + b[0] - a[0], m.position[1] + b[1] - a[1], m.position[2] + b[2] - a[2]},
                                  true);
            } else {
                set_node_position(node, m.position, true);
            }
        }
        // Stored on idle frames as well: build_light_ends reads active_part in the next frame to
        // put the gizmo on the same end again.
        if (auto *l = node_as<n::Node_Light_Directional>(node)) l->active_part = m.attached_end;
        if (auto *l = node_as<n::Node_Light_Spot>(node)) l->active_part = m.attached_end;
        return;
    }
    if (cls == Target_Class::Single || graph::node_is<n::Node_Simulation>(node)) {
        if (m.active) set_node_position(node, m.position);
        return;
    }
    if (cls != Target_Class::Placement) return;
    const Placements &p = placements_of(node);
    // The first dragged copy decides the node's position, and the loop stops there. The other
    // copies follow when their gizmos are built from the placements again.
    for (size_t i = 0; i < ctx->manips.size() && i < p.positions.size(); ++i)
        if (ctx->manips[i].active) {
            set_node_position(node, node_position_in_placement(p, i, ctx->manips[i].position));
            return;
        }
}

void apply_rotate(overlay::Context *ctx, graph::Node *node, Target_Class cls) {
    const Manip &m = ctx->manips[0];
    // The components are roll, pitch and yaw for a camera, and azimuth and elevation for a light.
    // That is the order in which the builders give the angles to euler_to_quaternion, and the two
    // sides have to agree.
    const F64x3 e = quaternion_to_euler_degrees(m.rotation);
    // These run every frame: idle, they only fold the angles into the canonical range.
    if (auto *l = node_as<n::Node_Light_Directional>(node)) {
        store(&l->light_azimuth, e[0]);
        store(&l->light_elevation, e[1]);
        return;
    }
    if (auto *l = node_as<n::Node_Light_Spot>(node)) {
        store(&l->light_azimuth, e[0]);
        store(&l->light_elevation, e[1]);
        return;
    }
    if (auto *c = node_as<n::Node_Camera>(node)) {
        // Written to the user's values, from which build_camera also makes the idle rotation. An
        // untouched gizmo therefore reads back the angles it was given.
        store(&c->exposed.roll, e[0]);
        store(&c->exposed.pitch, e[1]);
        store(&c->exposed.yaw, e[2]);
        return;
    }
    if (cls == Target_Class::Single) {
        const Optional_F64x3 old = get_node_rotation(node);
        // An idle gizmo still writes when the node has no rotation yet or its angles come back in
        // another form.
        if (m.active || !old.present || differs(old.value, e)) set_node_rotation(node, e);
        return;
    }
    if (cls != Target_Class::Placement) return;
    const Placements &p = placements_of(node);
    for (size_t i = 0; i < ctx->manips.size() && i < p.positions.size(); ++i) {
        const Manip &mi = ctx->manips[i];
        if (!mi.active) continue;
        const F64x4 qi = euler_degrees_to_quaternion_f64(p.rotations[i].value);
        // The gizmo holds placement times own rotation, so multiplying by the placement's inverse
        // on the left leaves the node's own part. About one shared axis, a gizmo at 50 degrees
        // under a placement at 30 stores 20.
        set_node_rotation(node, quaternion_to_euler_degrees(overlay::quaternion_multiply(conjugate(qi), mi.rotation)));
    }
}

// The size parameters of a scale drag: the uniform value v over the participating axes, the
// radial value r over the participating X and Y, and the per-axis sizes s.
struct Scale_Values {
    F64x3 s{};
    f64 v = 0, r = 0;
    int count = 0, count_xy = 0;
};

// The centre handle counts for all three axes. With scale (2, 2, 2), factors (1.5, 1, 1) and X
// alone, s is (3, 2, 2), both counts are 1, and v and r are 3.
Scale_Values scale_values(const Manip &m) {
    Scale_Values out;
    f64 sum = 0, sum_xy = 0;
    for (int k = 0; k < 3; ++k) {
        out.s[(size_t)k] = m.scale[(size_t)k] * m.scale_factor[(size_t)k];
        if (!(m.hover_center || m.hover_axis[(size_t)k])) continue;
        ++out.count;
        sum += out.s[(size_t)k];
        if (k < 2) {
            ++out.count_xy;
            sum_xy += out.s[(size_t)k];
        }
    }
    // The counts guard the divisions, and they let callers tell "no axis took part" from a mean
    // that really is 0.
    if (out.count) out.v = sum / out.count;
    if (out.count_xy) out.r = sum_xy / out.count_xy;
    return out;
}

// A radius that keeps its ratio to a size that changes from `old_size` to `size`.
void scale_along(f64 *radius, f64 size, f64 old_size) {
    // Without an old size there is no ratio to keep, so the radius stays as it is.
    if (old_size != 0) store(radius, *radius * size / old_size);
}

void store3(F64x3 *field, const F64x3 &v) {
    for (int k = 0; k < 3; ++k) store(&(*field)[(size_t)k], v[(size_t)k]);
}

void apply_scale_to_primitive(n::Node_Shape_Primitive *t, const Scale_Values &sv) {
    using P = fumoraxy_simulator::Primitive_Emit_Type;
    const bool any = sv.count > 0, radial = sv.count_xy > 0;
    switch (t->type) {
    case P::Sphere:
        if (any) store(&t->sphere_radius, sv.v);
        break;
    // Each axis has its own size here, so no mean is needed; store passes over the components that
    // did not change.
    case P::Box: store3(&t->box_size, sv.s); break;
    case P::Rounded_Box: store3(&t->rounded_box_size, sv.s); break;
    case P::Torus:
        if (any) {
            // The inner radius goes first, while the outer one still holds the old size: inner 1
            // and outer 4 dragged to 8 give an inner radius of 2. In the other order the ratio
            // would be 1 and the inner radius would stay.
            scale_along(&t->torus_inner_radius, sv.v, t->torus_outer_radius);
            store(&t->torus_outer_radius, sv.v);
        }
        break;
    case P::Cylinder:
        if (radial) {
            // Round shapes have one radius for two axes, so it takes the mean: X at 3 and Y at 5
            // give 4. The height comes from Z.
            store(&t->cylinder_radius, sv.r);
            store(&t->cylinder_height, sv.s[2]);
        }
        break;
    case P::Rounded_Cylinder:
        if (radial) {
            store(&t->rounded_cylinder_radius, sv.r);
            store(&t->rounded_cylinder_height, sv.s[2]);
        }
        break;
    case P::Tube:
        if (radial) {
            store(&t->tube_radius, sv.r);
            store(&t->tube_height, sv.s[2]);
        }
        break;
    case P::Cone:
        if (any) {
            // Both radii are scaled before the height they refer to is replaced. A height going
            // from 2 to 3 turns radii of 1 and 0.5 into 1.5 and 0.75.
            scale_along(&t->cone_radius_one, sv.v, t->cone_height);
            scale_along(&t->cone_radius_two, sv.v, t->cone_height);
            store(&t->cone_height, sv.v);
        }
        break;
    case P::Rounded_Cone:
        if (any) {
            scale_along(&t->rounded_cone_radius_one, sv.v, t->rounded_cone_height);
            scale_along(&t->rounded_cone_radius_two, sv.v, t->rounded_cone_height);
            store(&t->rounded_cone_height, sv.v);
        }
        break;
    case P::Hemisphere:
        if (any) store(&t->hemisphere_radius, sv.v);
        break;
    case P::Spiral:
        if (any) store(&t->spiral_radius, sv.v);
        break;
    default: break;  // capsules and ellipsoids have no scale handle
    }
}

// The builders leave m.scale alone during a drag, so it keeps the size from before the drag. Size
// times factor is therefore an absolute value, and writing it every frame does not compound.
void apply_scale(overlay::Context *ctx, graph::Node *node) {
    for (const Manip &m : ctx->manips) {
        if (!m.active) continue;
        const Scale_Values sv = scale_values(m);
        if (auto *t = node_as<n::Node_Import>(node)) {
            if (sv.count) store(&t->curr_xform.scale, sv.v);
        } else if (auto *t = node_as<n::Node_Force_Noise>(node)) {
            if (sv.count) store(&t->scale, sv.v);
        } else if (auto *t = node_as<n::Node_Force_Vector_Field>(node)) {
            if (sv.count) store(&t->scale, sv.v);
        } else if (auto *t = node_as<n::Node_Shape_Primitive>(node)) {
            apply_scale_to_primitive(t, sv);
        }
    }
}

// The slice handles of a visualisation grid: the hovered side, the slice axis and offsets.
template <class T>
void apply_slice_handles(T *t, const Manip &m) {
    // The lowest hovered axis wins. active_part counts from 1, with 0 for none, so a hovered Y
    // handle gives k = 1 and active_part 2.
    int k = -1;
    for (int g = 0; g < 3 && k < 0; ++g)
        if (m.hover_axis[(size_t)g]) k = g;
    t->active_part = k + 1;
    if (k < 0) return;
    // Hovering marks a handle, but the slice axis itself changes once a drag is in progress.
    if (m.active) t->visual_axis = (decltype(t->visual_axis))k;
    f64 *offsets[3] = {&t->visual_offset_x, &t->visual_offset_y, &t->visual_offset_z};
    // Can start at k, since no lower axis is hovered. This write does not depend on a drag; store
    // leaves an unchanged offset alone.
    for (int g = k; g < 3; ++g)
        if (m.hover_axis[(size_t)g]) store(offsets[g], m.values[(size_t)g]);
}

void apply_handles(overlay::Context *ctx, graph::Node *node) {
    for (const Manip &m : ctx->shape_manips) {
        switch (m.kind) {
        case Manip_Kind::Toroidal_Force:
            if (auto *t = node_as<n::Node_Force_Toroidal>(node); t && m.handle_drag) {
                if (m.hover_axis[0]) store(&t->push_strength, m.values[0]);
                if (m.hover_axis[1]) store(&t->repel_strength, m.values[1]);
                // The twist handle runs against the sign of its strength: a handle value of 2
                // stores -2.
                if (m.hover_axis[2]) store(&t->twist_strength, -m.values[2]);
            }
            break;
        case Manip_Kind::Vector_Field:
        case Manip_Kind::Noise_Grid:
        case Manip_Kind::Simulation_Grid:
            // The node's type and not the manipulator's kind picks the target, so the three grid
            // kinds can share one branch.
            if (auto *t = node_as<n::Node_Force_Vector_Field>(node)) apply_slice_handles(t, m);
            else if (auto *t = node_as<n::Node_Force_Noise>(node)) apply_slice_handles(t, m);
            else if (auto *t = node_as<n::Node_Simulation>(node)) apply_slice_handles(t, m);
            break;
        default: break;
        }
    }
}

}  // namespace

void apply_manip_change(overlay::Context *ctx, graph::Context *graph, kui::Context *) {
    graph::Node *node = get_manipulator_target_node(graph);
    if (!node) {
        ctx->manips.clear();
        return;
    }
    // The move and rotate functions read manips[0] without a check, so an empty list must not get
    // past here.
    if (!ctx->manips.empty()) {
        const Target_Class cls = target_class(node);
        switch (ctx->mode) {
        case Manip_Mode::Move: apply_move(ctx, node, cls); break;
        case Manip_Mode::Rotate: apply_rotate(ctx, node, cls); break;
        case Manip_Mode::Scale: apply_scale(ctx, node); break;
        case Manip_Mode::Hidden: break;
        }
    }
    // Runs in every mode, Hidden included, and also without transform manipulators: the handles of
    // the auxiliary gizmos live in their own list.
    apply_handles(ctx, node);
}

}  // namespace main
