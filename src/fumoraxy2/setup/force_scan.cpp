/*
 * Collects the forces linked to a simulation or emitter node into flat records for the simulator.
 * scan_force_node_tree follows the "Forces" inputs through nested nodes, force_accepted filters
 * each force by its active flag and mode, and force_record translates its settings. Lengths such
 * as radii and falloff distances are divided by the voxel size, while positions are copied
 * unchanged. Weights and ranges are packed as pairs of half floats. When the caller passes a shape
 * list, the shapes attached to a force are appended there and the record keeps their range.
 */
#include "fumoraxy2/nodes/graph_error.h"
#include "fumoraxy2/nodes/node_emitter.h"
#include "fumoraxy2/nodes/node_force.h"
#include "fumoraxy2/nodes/node_simulation.h"
#include "fumoraxy2/nodes/node_traversal.h"
#include "fumoraxy2/setup/setup_internal.h"
#include "fumoraxy2/simulator/simulator.h"
#include "graph/graph.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace main {

u16 float_to_half_bits(f64 x) {
    // Round the 64-bit value to the nearest half directly (a detour through f32 could round
    // twice).
    const u64 bits = std::bit_cast<u64>(x);
    const u16 sign = u16((bits >> 48) & 0x8000u);
    const f64 a = std::fabs(x);
    // Only NaN differs from itself; it has to be caught here because the comparisons below would
    // all be false for it.
    if (a != a) return u16(sign | 0x7E00u);
    if (a >= 65520.0) return u16(sign | 0x7C00u);  // beyond the largest half after rounding
    if (a < 0x1p-14) {
        // Subnormal halves are multiples of 2^-24: round to the nearest multiple, ties to even.
        const f64 q = std::nearbyint(a * 0x1p24);
        // Rounding may give 1024, one more than a subnormal can hold. The bits are still right,
        // since 0x0400 is the smallest normal half.
        return u16(sign | u16(q));
    }
    int exponent = 0;
    // For 1.0, m is 0.5 and the exponent 1, so q is 1024 and biased is 15. The leading bit is
    // masked off below, which gives 0x3C00.
    const f64 m = std::frexp(a, &exponent);  // a = m · 2^exponent, m in [0.5, 1)
    // 11 significant bits: the mantissa times 2^11, rounded to even.
    f64 q = std::nearbyint(m * 2048.0);
    // Rounding up can reach 2048, which needs a twelfth bit; halving it and raising the exponent
    // keeps the value.
    if (q >= 2048.0) {
        q /= 2;
        exponent += 1;
    }
    const u32 biased = u32(exponent - 1 + 15);
    if (biased >= 31) return u16(sign | 0x7C00u);
    return u16(sign | (biased << 10) | (u32(q) & 0x3FFu));
}

namespace {

// The first value takes the lower 16 bits: pack_halves(1, 0.5) is 0x38003C00.
u32 pack_halves(f64 low, f64 high) { return u32(float_to_half_bits(low)) | (u32(float_to_half_bits(high)) << 16); }

template <class T>
void fill_weighting(const T &n, fs::Force *f) {
    // Percentages become fractions and the ranges are scaled before packing: a smoke bound of 25
    // is stored as 1, as is a temperature bound of 4000. Each pair keeps its first value in the
    // low half.
    f->weighting_params = {pack_halves(n.weighting_smoke / 100, n.weighting_temperature / 100),
                           pack_halves(n.weighting_velocity / 100, n.weighting_constant / 100),
                           pack_halves(n.smoke_range[0] * 0.04, n.smoke_range[1] * 0.04),
                           pack_halves(n.temperature_range[0] * 0.00025, n.temperature_range[1] * 0.00025)};
}

template <class T>
void fill_chaos(const T &n, f64 v, fs::Force *f) {
    // Voxel size over scale gives a frequency per voxel: v = 2 and a scale of 8 give 0.25. The
    // lower bound on the scale prevents a division by zero.
    f->chaos_params = {f32(v / std::max(n.chaos_scale, 0.0001)), f32(n.chaos_speed), f32(n.chaos_intensity / 100),
                       f32(n.chaos_seed), 0, 0, 0};
}

// params[3] to [7]: the falloff's inner and outer values, 1 / exponent, width and inner bound.
template <class T>
void fill_falloff(const T &n, f64 v, fs::Force *f) {
    using F = fs::Falloff_Type;
    f64 exponent = 1;
    if (n.falloff_type == F::Quadratic) exponent = 2;
    else if (n.falloff_type == F::Cubic) exponent = 3;
    else if (n.falloff_type == F::Custom) exponent = n.falloff_exponent;
    const bool none = n.falloff_type == F::None;
    // A falloff of 80 percent leaves k = 0.2, so the strength goes from 1 inside to 0.2 outside,
    // or the other way round when inverted. Without falloff both values are 1 and the inversion
    // has no effect.
    const f64 k = none ? 1 : 1 - n.falloff_percent / 100;
    f->params[3] = f32(n.falloff_inverse ? k : 1);
    f->params[4] = f32(n.falloff_inverse ? 1 : k);
    f->params[5] = f32(1 / exponent);
    // Stored as the reciprocal, so a cubic falloff is 1/3.
    f->params[6] = none ? 1.0f : f32(n.falloff_distance / v);
    f->params[7] = none ? 0.0f : f32(n.falloff_start / v);
}

template <class T>
void place_force(const T &n, bool rotated, fs::Force *f) {
    for (usize a = 0; a < 3; a++) f->pos[a] = f32(n.transform.position[a]);
    // A force that is not rotated keeps the record's initial rotation.
    if (rotated) f->rot = euler_degrees_to_quaternion(n.transform.rotation);
}

// The record of a force node; false for any other node.
bool force_record(graph::Node *node, f64 v, fs::Force *f) {
    using namespace nodes;
    if (graph::node_is<Node_Force_Point>(node)) {
        const auto &n = *graph::node_cast<Node_Force_Point>(node);
        f->type = fs::force_type_point;
        place_force(n, false, f);
        f->scale = f32(n.divergence_rate / 100);
        f->params[0] = f32(n.repel_strength);
        fill_falloff(n, v, f);
        fill_chaos(n, v, f);
        fill_weighting(n, f);
        f->should_display = n.show_mask;
        return true;
    }
    if (graph::node_is<Node_Force_Line>(node)) {
        const auto &n = *graph::node_cast<Node_Force_Line>(node);
        f->type = fs::force_type_line;
        place_force(n, true, f);
        f->scale = f32(n.divergence_rate / 100);
        f->params[0] = f32(n.push_strength);
        f->params[1] = f32(n.twist_strength);
        f->params[2] = f32(n.repel_strength);
        fill_falloff(n, v, f);
        // A negative length is an endless line on the GPU.
        f->params[8] = n.use_segment ? f32(std::max(n.segment_length / v, 0.0)) : -1.0f;
        fill_chaos(n, v, f);
        fill_weighting(n, f);
        f->should_display = n.show_mask;
        return true;
    }
    if (graph::node_is<Node_Force_Toroidal>(node)) {
        const auto &n = *graph::node_cast<Node_Force_Toroidal>(node);
        f->type = fs::force_type_toroidal;
        place_force(n, true, f);
        f->scale = f32(n.divergence_rate / 100);
        f->params[0] = f32(n.twist_strength);
        f->params[1] = f32(n.push_strength);
        f->params[2] = f32(n.repel_strength);
        fill_falloff(n, v, f);
        f->params[8] = f32(n.radius / v);
        fill_chaos(n, v, f);
        fill_weighting(n, f);
        f->should_display = n.show_mask;
        return true;
    }
    if (graph::node_is<Node_Force_Noise>(node)) {
        const auto &n = *graph::node_cast<Node_Force_Noise>(node);
        f->type = fs::force_type_noise;
        place_force(n, true, f);
        f->scale = f32(n.scale);
        // Integer bits are carried unchanged in a float slot; the reader must reinterpret them,
        // not convert the number. Noise uses slots 3 to 8 for its own values, which is why it has
        // no falloff.
        f->params[0] = std::bit_cast<f32>(noise_seed_octaves_bits(n.seed, n.octaves));
        f->params[1] = f32(n.lacunarity);
        f->params[2] = f32(n.gain);
        f->params[3] = f32(n.amplitude);
        for (usize a = 0; a < 3; a++) f->params[4 + a] = f32(n.bias[a]);
        f->params[7] = f32(n.animation_speed);
        f->params[8] = std::bit_cast<f32>(u32(node->id));  // lets the vector-grid view find the node
        f->curl_noise = n.curl_noise;
        fill_weighting(n, f);
        f->should_display = n.show_mask;
        return true;
    }
    if (graph::node_is<Node_Force_Vector_Field>(node)) {
        const auto &n = *graph::node_cast<Node_Force_Vector_Field>(node);
        f->type = fs::force_type_vector_field;
        place_force(n, true, f);
        f->scale = f32(n.scale / v);
        f->params[0] = f32(n.strength / 100);
        for (usize a = 0; a < 3; a++) f->params[1 + a] = f32(n.size[a]);
        fill_chaos(n, v, f);
        fill_weighting(n, f);
        f->should_display = n.show_mask;
        return true;
    }
    return false;
}

// The active flag and mode of a force node.
bool force_accepted(graph::Node *node, u32 modes) {
    using namespace nodes;
    // Each mode is one bit of the mask: 0b101 accepts modes 0 and 2.
    const auto check = [modes]<class T>(const T *n) { return n->force_active && ((modes >> u32(n->mode)) & 1u); };
    if (graph::node_is<Node_Force_Point>(node)) return check(graph::node_cast<Node_Force_Point>(node));
    if (graph::node_is<Node_Force_Line>(node)) return check(graph::node_cast<Node_Force_Line>(node));
    if (graph::node_is<Node_Force_Toroidal>(node)) return check(graph::node_cast<Node_Force_Toroidal>(node));
    if (graph::node_is<Node_Force_Noise>(node)) return check(graph::node_cast<Node_Force_Noise>(node));
    if (graph::node_is<Node_Force_Vector_Field>(node)) return check(graph::node_cast<Node_Force_Vector_Field>(node));
    return false;
}

}  // namespace

// Appends to forces and ops without clearing them. With ops or max_depth null, the forces are
// still collected but without their shapes.
void scan_force_node_tree(const Scan_Context &scan, const nodes::Node_Simulation *sim, graph::Node *node,
                          std::vector<fs::Force> *forces, std::vector<fs::Distance_Op> *ops, i64 *max_depth,
                          u32 modes) {
    // A node that is disabled or off also hides everything linked behind it.
    if (!node || node->disabled || !node->on) return;
    if (graph::node_is<nodes::Node_Simulation>(node) || graph::node_is<nodes::Node_Emitter>(node)) {
        // A node met again on the way lies on a cycle of links (a damaged file).
        static std::vector<graph::Node *> path;
        // The path holds only the nodes being visited right now, so an emitter reached by two
        // separate routes is scanned twice and only a true cycle is cut.
        if (std::find(path.begin(), path.end(), node) != path.end()) return;
        graph::Input_Pin *pin = nodes::find_input_pin_by_label(node, "Forces");
        if (!pin) return;
        path.push_back(node);
        u64 item = 0;
        for (graph::Pin *p : nodes::collect_connected_pins(pin)) {
            // A project of hundreds of thousands of forces takes seconds here.
            if (scan.ctx && fs::pass_stop_due(scan.ctx, item++)) break;
            scan_force_node_tree(scan, sim, p->parent, forces, ops, max_depth, modes);
        }
        path.pop_back();
        return;
    }
    if (!force_accepted(node, modes)) return;
    fs::Force f;
    if (!force_record(node, sim->voxel_size, &f)) return;
    if (ops && max_depth) {
        // The force's shapes form one unbroken range of the shared list: with 5 entries before and
        // 3 added, start_shapes is 5 and num_shapes 3.
        const usize before = ops->size();
        distance_op_scan_node_tree(scan, node, ops, nullptr, Scan_Transform{});
        f.start_shapes = i32(before);
        f.num_shapes = i32(ops->size() - before);
        *max_depth = std::max(*max_depth, nodes::get_shape_node_stack_depth(node));
    }
    forces->push_back(f);
}

}  // namespace main
