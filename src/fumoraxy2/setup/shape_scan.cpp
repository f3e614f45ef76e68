/*
 * Flattens the shapes linked to a node into a list of Distance_Op records in postfix order: leaves
 * push a distance, modifiers act on the newest result, and blends and unions merge the newest two.
 * distance_op_scan_node_tree is the entry and the recursion point; scan_node dispatches on node
 * type and the composite scanners call back into it, passing the parent transform down. A scanner
 * returns true when it has left one result and false when it has added nothing, which the callers
 * rely on to keep the list balanced. Burst nodes also keep trigger state between scans.
 */
#include "fumoraxy2/nodes/node_collider.h"
#include "fumoraxy2/nodes/node_emitter.h"
#include "fumoraxy2/nodes/node_force.h"
#include "fumoraxy2/nodes/graph_error.h"
#include "fumoraxy2/nodes/node_import.h"
#include "fumoraxy2/nodes/node_shape.h"
#include "fumoraxy2/nodes/node_shape_particles.h"
#include "fumoraxy2/nodes/node_traversal.h"
#include "fumoraxy2/nodes/node_types.h"
#include "fumoraxy2/setup/setup_internal.h"
#include "fumoraxy2/simulator/context.h"
#include "graph/graph.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>

namespace main {

// The shape programs' GLSL struct reads the records at these offsets (std430, no padding).
static_assert(sizeof(fs::Distance_Op) == 112);
// Each three-float position is followed by a scalar that fills the rest of its 16 bytes: pos spans
// 16 to 28 and scale sits at 28. The seven params run from 68 to 96.
static_assert(offsetof(fs::Distance_Op, rot) == 0 && offsetof(fs::Distance_Op, pos) == 16 &&
              offsetof(fs::Distance_Op, scale) == 28 && offsetof(fs::Distance_Op, previous_rot) == 32 &&
              offsetof(fs::Distance_Op, previous_pos) == 48 && offsetof(fs::Distance_Op, previous_scale) == 60 &&
              offsetof(fs::Distance_Op, type) == 64 && offsetof(fs::Distance_Op, params) == 68 &&
              offsetof(fs::Distance_Op, _) == 96 && offsetof(fs::Distance_Op, particles_info) == 104 &&
              offsetof(fs::Distance_Op, is_moving) == 108);

namespace {

using Ops = std::vector<fs::Distance_Op>;

// One producer of a shape pin and the stack slots its program needs.
struct Pin_Depth {
    graph::Pin *pin = nullptr;
    // Producers whose depth is 0 give no shape and are left out of the list.
    i64 depth = 0;
};

// 200 is the base of the blend codes in scan_blend, so this equals a blend whose type value is 0.
fs::Distance_Op union_op() {
    fs::Distance_Op op;
    op.type = 200;
    return op;
}

// Integers travel in the float params with their bits unchanged; a numeric conversion could round
// integers above 2^24.
f32 bits_of(u32 v) { return std::bit_cast<f32>(v); }
f32 bits_of(i32 v) { return std::bit_cast<f32>(v); }

// Leaves both scales alone; noise_op is the one builder here that sets them.
void place(fs::Distance_Op *op, const Scan_Transform &t) {
    op->pos = t.position;
    op->rot = t.rotation;
    op->previous_pos = t.previous_position;
    op->previous_rot = t.previous_rotation;
}

// The first link of a pin that resolves, and every pin its links resolve to.
graph::Pin *first_resolved_link(graph::Pin *pin) { return nodes::get_first_linked_pin(pin); }
std::vector<graph::Pin *> resolved_links(graph::Pin *pin) { return nodes::collect_connected_pins(pin); }

// The linked producers of a pin that give a shape, deepest first. A node linked through several
// of its outputs is one producer: its own scan emits what each of those outputs gives.
std::vector<Pin_Depth> get_depths_from_pin(graph::Pin *pin) {
    std::vector<Pin_Depth> out;
    for (graph::Pin *p : resolved_links(pin)) {
        if (std::any_of(out.begin(), out.end(), [p](const Pin_Depth &d) { return d.pin->parent == p->parent; }))
            continue;
        const i64 depth = nodes::get_shape_node_stack_depth(p->parent);
        if (depth > 0) out.push_back({p, depth});
    }
    // Deepest first needs the fewest stack slots: depths 3 and 2 need 3 this way, since the second
    // runs above one held result, but 4 the other way round. The stable sort keeps link order
    // among equals.
    std::stable_sort(out.begin(), out.end(), [](const Pin_Depth &a, const Pin_Depth &b) { return a.depth > b.depth; });
    return out;
}

// Emits a union as soon as two results exist, so three shapes become A, B, union, C, union, and no
// more than one finished result waits while the next is scanned. Producers that fail are not
// counted; if none succeeds, the result is false and the list is unchanged.
bool combine_results_with_union(const Scan_Context &scan, const std::vector<Pin_Depth> &depths, graph::Node *consumer,
                                Ops *ops, const Scan_Transform &t) {
    i64 operands = 0;
    for (const Pin_Depth &d : depths) {
        // The consumer goes along because particle and import nodes choose what to emit by which
        // of their outputs lead to it.
        if (distance_op_scan_node_tree(scan, d.pin->parent, ops, consumer, t)) operands++;
        if (operands == 2) {
            ops->push_back(union_op());
            operands = 1;
        }
    }
    return operands == 1;
}

bool scan_owner(const Scan_Context &scan, graph::Node *node, std::string_view pin_label, Ops *ops,
                const Scan_Transform &t) {
    graph::Input_Pin *pin = nodes::find_input_pin_by_label(node, pin_label);
    if (!first_resolved_link(pin)) return false;
    return combine_results_with_union(scan, get_depths_from_pin(pin), node, ops, t);
}

// Nodes without a previous_transform use the current one for both halves, so their previous pose
// differs from the current one only through the parent's motion.
template <class T>
Scan_Transform own_transform(T *n, const Scan_Transform &parent) {
    if constexpr (requires { n->previous_transform; })
        return compose_node_transform(n->transform, n->previous_transform, parent);
    else return compose_node_transform(n->transform, n->transform, parent);
}

// The comparison is exact, so even a tiny change in position or rotation counts as motion.
bool is_moving(const fs::Distance_Op &op) { return op.pos != op.previous_pos || op.rot != op.previous_rot; }

fs::Distance_Op primitive_op(const nodes::Node_Shape_Primitive &n, const Scan_Transform &parent) {
    using T = fs::Primitive_Emit_Type;
    fs::Distance_Op op;
    op.type = i32(n.type);
    place(&op, compose_node_transform(n.transform, n.previous_transform, parent));
    auto &p = op.params;
    const auto set = [&p](f64 a, f64 b, f64 c, f64 d) { p = {f32(a), f32(b), f32(c), f32(d), 0, 0, 0}; };
    switch (n.type) {
    case T::Sphere: {
        u32 trace = 0;
        const f32 dx = op.pos[0] - op.previous_pos[0], dy = op.pos[1] - op.previous_pos[1],
                  dz = op.pos[2] - op.previous_pos[2];
        // Tracing needs a previous position at least 1e-6 away. The value is 0 for no trace, 1
        // when the radius changed as well and 2 when it did not.
        if (n.sphere_trace && std::sqrt(dx * dx + dy * dy + dz * dz) >= 1e-6f)
            trace = std::fabs(n.sphere_radius - n.previous_radius) >= 1e-6 ? 1 : 2;
        set(n.sphere_radius, 0, n.previous_radius, 0);
        // Written after set, which overwrites all seven params.
        p[1] = bits_of(trace);
        break;
    }
    case T::Box: set(n.box_size[0], n.box_size[1], n.box_size[2], 0); break;
    case T::Rounded_Box:
        set(n.rounded_box_size[0], n.rounded_box_size[1], n.rounded_box_size[2], n.rounded_box_bevel);
        break;
    // The node's `capsule_radius` holds the length (its label says so) and `capsule_length` the
    // radius: p0 length, p1 radius, as the shape programs read them.
    case T::Capsule: set(n.capsule_radius, n.capsule_length, 0, 0); break;
    case T::Torus: set(n.torus_outer_radius, n.torus_inner_radius, 0, 0); break;
    case T::Cylinder: set(n.cylinder_radius, n.cylinder_height, 0, 0); break;
    case T::Rounded_Cylinder:
        set(n.rounded_cylinder_radius, n.rounded_cylinder_height, 0, n.rounded_cylinder_bevel);
        break;
    // The caps share one param: 0 for none, 1 for the first, 2 for the second, 3 for both.
    case T::Tube:
        set(n.tube_radius, n.tube_height, (n.tube_cap_one ? 1 : 0) + (n.tube_cap_two ? 2 : 0), n.tube_thickness);
        break;
    case T::Cone: set(n.cone_radius_one, n.cone_radius_two, n.cone_height, 0); break;
    case T::Rounded_Cone: set(n.rounded_cone_radius_one, n.rounded_cone_radius_two, n.rounded_cone_height, 0); break;
    case T::Ellipsoid: set(n.ellipsoid_radius[0], n.ellipsoid_radius[1], n.ellipsoid_radius[2], 0); break;
    case T::Hemisphere: set(n.hemisphere_radius, 0, 0, 0); break;
    // Pinching is a percentage, so 25 is passed on as 0.25.
    case T::Spiral: set(n.spiral_radius, n.spiral_revolutions, n.spiral_height, n.spiral_pinching / 100); break;
    default: break;
    }
    // Both poses must have been filled by place before they are compared.
    op.is_moving = is_moving(op) ? 1 : 0;
    return op;
}

// Noise is placed by the parent transform alone. Seed and octaves share the first param as packed
// bits.
fs::Distance_Op noise_op(const nodes::Node_Shape_Noise &n, const Scan_Transform &parent) {
    fs::Distance_Op op;
    op.type = 15;
    place(&op, parent);
    op.scale = op.previous_scale = f32(n.scale);
    op.params = {bits_of(noise_seed_octaves_bits(n.seed, n.octaves)), f32(n.lacunarity), f32(n.gain),
                 f32(n.amplitude), f32(n.bias), f32(n.animation_speed), 0};
    return op;
}

fs::Distance_Op modifier_distance_op(const nodes::Node_Shape_Modifier &n) {
    using M = fs::Modifier_Type;
    fs::Distance_Op op;
    op.type = 100 + i32(n.type);
    op.params = {f32(n.thickness), f32(n.frequency), f32(n.amplitude), 0, 0, 0, 0};
    if (n.type == M::Invert) op.params[3] = f32(n.offset);
    if (n.type == M::Shell) {
        // A shell thickness of 4 gives a half of 2 in params[3], while params[4] becomes -2 for
        // inward, 2 for outward and 0 otherwise.
        const f64 half = n.shell_thickness / 2;
        op.params[3] = f32(half);
        op.params[4] = n.shell_alignment == fs::Shell_Alignment_Mode::Inward    ? f32(-half)
                       : n.shell_alignment == fs::Shell_Alignment_Mode::Outward ? f32(half)
                                                                               : 0.0f;
    }
    return op;
}

fs::Distance_Op particles_distance_op(const nodes::Node_Shape_Particles &n, bool impacts, const Scan_Transform &parent) {
    fs::Distance_Op op;
    // Impacts take precedence over the capsule setting.
    op.type = impacts ? 17 : n.capsules ? 14 : 13;
    place(&op, compose_node_transform(n.transform, n.transform, parent));
    op.params = {30.0f, 0, 0, 0, 0, f32(n.force_pc / 100), f32(n.capsules_stretching / 100)};
    // The offset fills the upper 16 bits and the count the lower: offset 3 with 500 particles
    // gives 197108. The count has to stay below 65536, or it would carry into the offset.
    op.particles_info = i32((u32(n.particle_offset) << 16) + u32(n.simulation_particles.size()));
    return op;
}

// The first output that leads to the consumer decides the op, and the scan ends there: output 0
// gives type 13 or 14, a later one type 17.
bool scan_particles(graph::Node *node, Ops *ops, graph::Node *consumer, const Scan_Transform &parent) {
    auto *n = graph::node_cast<nodes::Node_Shape_Particles>(node);
    if (!n->shape_active || node->outputs.empty()) return false;
    for (usize k = 0; k < node->outputs.size(); k++) {
        for (graph::Pin *p : resolved_links(node->outputs[k])) {
            if (p->parent != consumer) continue;
            ops->push_back(particles_distance_op(*n, k > 0, parent));
            return true;
        }
    }
    return false;
}

bool scan_import(const Scan_Context &scan, graph::Node *node, Ops *ops, graph::Node *consumer) {
    auto *n = graph::node_cast<nodes::Node_Import>(node);
    const i64 model = uploaded_model_index(scan.project, scan.ctx, node);
    // A negative index means there is no uploaded model to refer to, and the node then gives no
    // shape.
    if (model < 0) return false;
    i64 meshes = 0;
    for (usize k = 0; k < std::min<usize>(node->outputs.size(), 5); k++) {
        for (graph::Pin *p : resolved_links(node->outputs[k])) {
            if (p->parent != consumer) continue;
            fs::Distance_Op op;
            op.type = 16;
            // The fourth param is the output index minus one, so output 0 passes -1 and output 1
            // passes 0.
            op.params = {f32(n->thickness_collision), 0, f32(n->thickness_emission), bits_of(i32(i64(k) - 1)),
                         bits_of(i32(model)), 0, 0};
            ops->push_back(op);
            // From the second mesh on, each is merged at once, which leaves one result however
            // many outputs are linked.
            if (++meshes > 1) ops->push_back(union_op());
        }
    }
    return meshes > 0;
}

bool scan_modifier(const Scan_Context &scan, graph::Node *node, Ops *ops, const Scan_Transform &parent) {
    auto *n = graph::node_cast<nodes::Node_Shape_Modifier>(node);
    if (!n->shape_active) return false;
    // A modifier has one operand: further links on the pin are ignored.
    graph::Pin *a = first_resolved_link(nodes::find_input_pin_by_label(node, "Shape"));
    if (!a) return false;
    // An operand that fails takes back what it appended, so the list stays balanced.
    const usize before = ops->size();
    if (!distance_op_scan_node_tree(scan, a->parent, ops, node, parent)) {
        ops->resize(before);
        return false;
    }
    // Appended after its operand, since it acts on the result that the operand leaves.
    ops->push_back(modifier_distance_op(*n));
    return true;
}

bool scan_blend(const Scan_Context &scan, graph::Node *node, Ops *ops, const Scan_Transform &parent) {
    auto *n = graph::node_cast<nodes::Node_Shape_Blend>(node);
    if (!n->shape_active || node->inputs.size() < 2) return false;
    graph::Pin *a = first_resolved_link(node->inputs[0]);
    graph::Pin *b = first_resolved_link(node->inputs[1]);
    if (!a || !b) return false;
    // A blend whose second operand fails takes back the first one too.
    const usize before = ops->size();
    // The operands go in input order, and the short circuit skips the second when the first fails.
    if (!distance_op_scan_node_tree(scan, a->parent, ops, node, parent) ||
        !distance_op_scan_node_tree(scan, b->parent, ops, node, parent)) {
        ops->resize(before);
        return false;
    }
    fs::Distance_Op op;
    op.type = 200 + i32(n->type);
    // Two params change meaning with the type: the first is the range for Add and the smoothness
    // otherwise, the fourth the weight for Morph and the bias otherwise.
    op.params = {f32(n->type == fs::Blend_Type::Add ? n->range : n->smoothness), 0, f32(n->amplitude),
                 f32(n->type == fs::Blend_Type::Morph ? n->weight : n->bias), 0, 0, 0};
    ops->push_back(op);
    return true;
}

f32 lerp_range(const graph::Min_Max_Float &r, f64 x) { return f32(r[0] + (r[1] - r[0]) * x); }

// Emits one op per element, including elements outside their time window, so the list length
// depends on the element count and not on the clock. The scan also updates the trigger fields on
// the node, so the simulation time must be set before it runs.
bool scan_burst(const Scan_Context &scan, graph::Node *node, Ops *ops, const Scan_Transform &parent) {
    using Shape = fs::Burst_Distribution_Shape;
    auto *n = graph::node_cast<nodes::Node_Shape_Burst>(node);
    if (!n->shape_active) return false;
    // Each element is a shape of its own that the GPU evaluates at every voxel.
    const i64 count = bounded_count(n->element_count.value, 0, 1024);
    if (count <= 0) return false;
    const fs::Simulation_Context &sc = scan.ctx->sim_ctx;
    const f64 t = sc.simulation_time;
    const f64 D = n->complete_burst_duration;
    const f64 step = step_seconds(sc.timestep);
    const std::array<f32, 3> ext = {f32(n->extend_x_axis), f32(n->extend_y_axis), f32(n->extend_z_axis)};
    const f64 m = std::max({n->extend_x_axis, n->extend_y_axis, n->extend_z_axis});
    const f32 *curve = node->curve_datas.empty() ? nullptr : node->curve_datas[0].values;
    const std::array<f32, 4> qn = euler_degrees_to_quaternion(n->transform.rotation);
    const std::array<f32, 3> npos = {f32(n->transform.position[0]), f32(n->transform.position[1]),
                                     f32(n->transform.position[2])};
    for (i64 i = 0; i < count; i++) {
        // 1. Trigger bookkeeping.
        if (n->previous_time <= t) {
            n->previous_time = t;
            // Only a rising edge starts a burst; holding the trigger does not restart it. The
            // added 10000 keeps a burst at time 0 apart from the stored 0 that stands for no
            // burst.
            if (!n->previous_trigger && n->trigger) n->last_trigger_time = t + 10000;
        } else {
            // The clock went backwards, as after a hard reset, so the old trigger time no longer
            // applies and a trigger still held fires anew.
            n->previous_trigger = false;
            n->last_trigger_time = 0;
            n->previous_time = t;
            if (n->trigger) n->last_trigger_time = t + 10000;
        }
        // With this and previous_time updated by the first element, the block changes nothing for
        // the remaining elements of the scan.
        n->previous_trigger = n->trigger;
        // Without a burst T0 is -10000, which puts p far beyond the element windows for ordinary
        // durations.
        const f64 T0 = n->last_trigger_time - 10000;
        // 2. Progress.
        const bool repeated = n->burst_emission_type == fs::Burst_Emission_Type::Repeated_Bursts;
        f64 p = 0, p_next = 0;
        i64 K = 0;
        if (!repeated) {
            // p goes from 0 to 1 over the burst; p_next is the same measure one step later and
            // feeds the growth velocity below.
            p = (t - T0) / D;
            p_next = (t + step - T0) / D;
        } else {
            const f64 period = D + n->complete_burst_interval;
            const f64 r = std::fmod(t, period);
            p = r / D;
            p_next = r / D + step;
            // K changes once per period, giving each repeat new random numbers. With D = 2 and an
            // interval of 1, time 7 gives r = 1, p = 0.5 and K = 10000.
            K = saturate_i64(std::floor(t / period)) * 5000;
        }
        // 3. Random numbers.
        i64 s = wrap_add(wrap_add(wrap_add(saturate_i64(T0 * 60), wrap_mul(i, 1234)), K),
                         wrap_mul(saturate_i64(n->seed.value), 91273));
        // The starting value of s holds the trigger time, element index, repeat and user seed but
        // not the current time, so an element draws the same numbers on each frame of a burst and
        // keeps its place.
        std::array<f32, 18> R{};
        for (i64 k = 0; k < 18; k++) R[usize(k)] = random_draw(&s, wrap_add(s, 123 * k));
        // 4. Local position.
        const std::array<f32, 3> e = {2 * R[6] - 1, 2 * R[7] - 1, 2 * R[8] - 1};
        // f starts at 0 and stays below 1: four elements get 0, 0.25, 0.5 and 0.75.
        const f32 f = f32(f64(i) / f64(count));
        std::array<f32, 3> pos{};
        const f32 len = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
        switch (n->distribution_shape) {
        case Shape::Ellipsoid_Random:
        case Shape::Ellipsoid_Evenly_Distributed: {
            // g is the share of the half extent at which the element sits; for four evenly
            // distributed elements it is 0, 0.5, 0.71 and 0.87.
            const f32 g = n->distribution_shape == Shape::Ellipsoid_Random ? std::pow(f, R[3]) : std::sqrt(f);
            // A zero-length direction cannot be normalised and puts the element at the centre
            // instead.
            for (usize a = 0; a < 3; a++) pos[a] = (len > 0 ? e[a] / len : 0) * ext[a] / 2 * g;
            break;
        }
        default:
            for (usize a = 0; a < 3; a++) pos[a] = e[a] * ext[a] / 2;
            // Replaces the random value on one axis: an extent of 8 and four elements give -4, -2,
            // 0 and 2.
            if (n->distribution_shape == Shape::Box_Evenly_distributed_on_X) pos[0] = (f - 0.5f) * ext[0];
            if (n->distribution_shape == Shape::Box_Evenly_distributed_on_Y) pos[1] = (f - 0.5f) * ext[1];
            if (n->distribution_shape == Shape::Box_Evenly_distributed_on_Z) pos[2] = (f - 0.5f) * ext[2];
            break;
        }
        // 5. Size order a and trigger order b.
        const f32 plen = std::sqrt(pos[0] * pos[0] + pos[1] * pos[1] + pos[2] * pos[2]);
        const auto order = [&](i64 rule, f32 random) -> f32 {
            // Position along the axis as a fraction from its low end: extent 8 and position -2
            // give 0.25.
            const auto up = [&](usize a) { return (ext[a] / 2 + pos[a]) / ext[a]; };
            switch (rule) {
            case 0: return f;
            case 1: return random;
            // Distance from the centre relative to half the largest extent, so values grow
            // outwards; rule 3 reverses them.
            case 2: return f32(plen / (m / 2));
            case 3: return f32(1 - plen / (m / 2));
            case 4: return up(0);
            case 5: return 1 - up(0);
            case 6: return up(1);
            case 7: return 1 - up(1);
            case 8: return up(2);
            case 9: return 1 - up(2);
            default: return 0;
            }
        };
        const f32 a_order = std::clamp(order(i64(n->radius_distribution), R[3]), 0.0f, 1.0f);
        f32 b_order = order(i64(n->trigger_order), R[4]);
        // Kept just below 1 so that the last element still starts before p reaches 1.
        b_order = b_order <= 0 ? 0 : b_order >= 0.9999f ? 0.9999f : b_order;
        // 6. The element's window within the burst.
        const f32 start = b_order;
        // The duration is in the same unit as D and is divided by it to match p: D = 2, a start of
        // 0.5 and a duration of 1 give an end of 1.
        const f32 end = f32(f64(b_order) + f64(lerp_range(n->sphere_expansion_duration, R[4])) / D);
        // Outside the window these stay at -100: a positive initial radius then gives a negative
        // radius, positive absolute thickness and width turn negative as well, and the velocity is
        // 0 because both expansions match.
        f32 expansion = -100, expansion_next = -100, z = -100;
        if (start <= f32(p) && f32(p) <= end) {
            f64 u = 0, u_next = 0;
            if (!repeated) {
                // u is the progress inside the element's own window: p = 0.75 between 0.5 and 1
                // gives 0.5.
                u = (p - start) / (end - start);
                u_next = (p_next - start) / (end - start);
            } else {
                const auto frac = [](f64 x) { return x - std::floor(x); };
                u = frac(p - start + 1) / (end - start);
                u_next = frac(p_next - start + 1) / (end - start);
            }
            u = std::clamp(u, 0.0, 1.0);
            u_next = std::clamp(u_next, 0.0, 1.0);
            const auto sample = [&](f64 x) {
                // The index covers 256 samples, so x = 0.5 reads sample 127. Without a curve the
                // sample is 0, which selects the low end of the expansion range.
                const usize k = usize(x * 255);
                return curve && k < 256 ? curve[k] : 0.0f;
            };
            expansion = lerp_range(n->sphere_expansion_range, sample(u)) / 100;
            expansion_next = lerp_range(n->sphere_expansion_range, sample(u_next)) / 100;
            z = 1;
        }
        // 7. Sizes.
        const f32 ir = lerp_range(n->sphere_initial_radius, a_order);
        const f32 radius = expansion * ir;
        // A relative thickness is a percentage of the current radius and grows with it; an
        // absolute one is multiplied by z, which is 1 inside the window.
        const f32 thickness = n->shape_relative_thickness_on ? f32(n->shape_relative_thickness / 100) * radius
                                                             : f32(n->shape_thickness) * z;
        const f32 width =
            n->shape_relative_width_on ? f32(n->shape_relative_width / 100) * radius : f32(n->shape_width) * z;
        // The bracket is how far the radius grows in the coming step: an initial radius of 10
        // whose expansion goes from 0.5 to 0.55 gives 0.5.
        const f32 velocity = sc.voxel_size * f32(n->velocity_injection) * (expansion_next * ir - radius);
        // 8. Orientation and placement.
        std::array<f64, 3> angles{};
        for (usize k = 0; k < 3; k++)
            angles[k] = n->shape_rotation[k] + n->rotation_randomness[k] * f64(2 * R[15 + k] - 1);
        const std::array<f32, 4> qe = euler_degrees_to_quaternion(angles);
        const std::array<f32, 3> local = quaternion_rotate(qn, pos);
        // The node rotation has already turned the element about the node's position; the parent
        // rotation now turns both, in the same order as op.rot below.
        const std::array<f32, 3> offset =
            quaternion_rotate(parent.rotation, {npos[0] + local[0], npos[1] + local[1], npos[2] + local[2]});
        fs::Distance_Op op;
        // The first element is a leaf that starts the result; later ones use codes from 110 up and
        // no unions are added, yet the whole burst counts as one result.
        op.type = (i == 0 ? 20 : 110) + i32(n->burst_shape_type);
        for (usize k = 0; k < 3; k++) op.pos[k] = parent.position[k] + offset[k];
        op.rot = quaternion_multiply(quaternion_multiply(parent.rotation, qn), qe);
        // Equal poses mean no motion of the element; its growth is passed on through the velocity
        // param instead.
        op.previous_pos = op.pos;
        op.previous_rot = op.rot;
        op.params = {radius, thickness, width, 0, velocity, 0, 0};
        ops->push_back(op);
    }
    return true;
}

}  // namespace

// Applies the parent's pose to the node's: the local position is rotated by the parent, then added
// to its position. The previous pose is built wholly from previous values, so a moving parent
// gives its child motion too. A child at x = 2 under an unrotated parent at x = 10 lands at 12.
Scan_Transform compose_node_transform(const nodes::Node_Transform &transform, const nodes::Node_Transform &previous,
                                      const Scan_Transform &parent) {
    const auto half = [](const std::array<f32, 3> &pp, const std::array<f32, 4> &pq, const nodes::Node_Transform &t,
                         std::array<f32, 3> *pos, std::array<f32, 4> *rot) {
        const std::array<f32, 3> local = {f32(t.position[0]), f32(t.position[1]), f32(t.position[2])};
        const std::array<f32, 3> moved = quaternion_rotate(pq, local);
        for (usize a = 0; a < 3; a++) (*pos)[a] = pp[a] + moved[a];
        *rot = quaternion_multiply(pq, euler_degrees_to_quaternion(t.rotation));
    };
    Scan_Transform out;
    half(parent.position, parent.rotation, transform, &out.position, &out.rotation);
    half(parent.previous_position, parent.previous_rotation, previous, &out.previous_position, &out.previous_rotation);
    return out;
}

namespace {

// Declared ahead because it and distance_op_scan_node_tree call each other.
bool scan_node(const Scan_Context &scan, graph::Node *node, Ops *ops, graph::Node *consumer,
               const Scan_Transform &parent);

// The nodes of the scan in progress, outermost first: a node met again lies on a cycle of links
// (a damaged file), which gives no shape instead of a scan without end.
std::vector<graph::Node *> scan_path;

}  // namespace

// Holds the checks common to all node types: null, disabled or switched-off nodes give no shape
// and leave the list alone. scan_path is shared state, so two scans must not run at the same time.
bool distance_op_scan_node_tree(const Scan_Context &scan, graph::Node *node, Ops *ops, graph::Node *consumer,
                                const Scan_Transform &parent) {
    if (!node || node->disabled || !node->on) return false;
    if (std::find(scan_path.begin(), scan_path.end(), node) != scan_path.end()) return false;
    scan_path.push_back(node);
    const bool result = scan_node(scan, node, ops, consumer, parent);
    // Popping leaves just the ancestors on the path, so a node reached through two separate
    // branches is scanned twice and is not taken for a cycle.
    scan_path.pop_back();
    return result;
}

namespace {

// Emitters, colliders and shape transforms add their own pose before descending, while blends and
// modifiers hand the parent pose on unchanged. Nodes switched inactive return false before
// anything is appended.
bool scan_node(const Scan_Context &scan, graph::Node *node, Ops *ops, graph::Node *consumer,
               const Scan_Transform &parent) {
    using namespace nodes;
    if (auto *e = graph::node_as<Node_Emitter>(node))
        return e->active && scan_owner(scan, node, "Shapes", ops, own_transform(e, parent));
    if (auto *c = graph::node_as<Node_Collider>(node))
        return c->collider_active && scan_owner(scan, node, "Shapes", ops, own_transform(c, parent));
    if (auto *p = graph::node_as<Node_Particles_Emitter>(node))
        return (p->part_emitter_active || p->part_emitter_burst) &&
               scan_owner(scan, node, "Mask Shapes", ops, own_transform(p, parent));
    // The volume adds no pose of its own to its mask shapes.
    if (graph::node_is<Node_Volume>(node)) return scan_owner(scan, node, "Mask Shapes", ops, parent);
    if (auto *s = graph::node_as<Node_Shape_Transform>(node))
        return s->shape_active && scan_owner(scan, node, "Shapes", ops, own_transform(s, parent));
    const auto force = [&]<class T>(T *f) {
        // A tethered mask follows the force's own transform; an untethered one stays in the
        // parent's space.
        return scan_owner(scan, node, "Mask Shapes", ops, f->tether_shape ? own_transform(f, parent) : parent);
    };
    if (graph::node_is<Node_Force_Point>(node)) return force(graph::node_cast<Node_Force_Point>(node));
    if (graph::node_is<Node_Force_Line>(node)) return force(graph::node_cast<Node_Force_Line>(node));
    if (graph::node_is<Node_Force_Toroidal>(node)) return force(graph::node_cast<Node_Force_Toroidal>(node));
    if (graph::node_is<Node_Force_Noise>(node)) return force(graph::node_cast<Node_Force_Noise>(node));
    if (graph::node_is<Node_Force_Vector_Field>(node)) return force(graph::node_cast<Node_Force_Vector_Field>(node));
    if (graph::node_is<Node_Shape_Primitive>(node)) {
        const auto *n = graph::node_cast<Node_Shape_Primitive>(node);
        if (!n->shape_active) return false;
        ops->push_back(primitive_op(*n, parent));
        return true;
    }
    if (graph::node_is<Node_Shape_Noise>(node)) {
        const auto *n = graph::node_cast<Node_Shape_Noise>(node);
        if (!n->shape_active) return false;
        ops->push_back(noise_op(*n, parent));
        return true;
    }
    if (graph::node_is<Node_Shape_Particles>(node)) return scan_particles(node, ops, consumer, parent);
    if (graph::node_is<Node_Import>(node)) return scan_import(scan, node, ops, consumer);
    if (graph::node_is<Node_Shape_Burst>(node)) return scan_burst(scan, node, ops, parent);
    if (graph::node_is<Node_Shape_Modifier>(node)) return scan_modifier(scan, node, ops, parent);
    if (graph::node_is<Node_Shape_Blend>(node)) return scan_blend(scan, node, ops, parent);
    // Other node types give no shape. A new shape node needs a branch here and also a positive
    // depth from get_shape_node_stack_depth, or get_depths_from_pin drops it.
    return false;
}

}  // namespace

}  // namespace main
