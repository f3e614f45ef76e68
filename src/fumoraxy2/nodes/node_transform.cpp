// The placement of placed nodes: the controlling transform from a linked Import node, the
// offsets placed in it, and the estimate of the previous simulation step.
#include "fumoraxy2/nodes/nodes_internal.h"

#include <cmath>

namespace nodes {

// --- rotation arithmetic ---

F32x4 quaternion_from_half_angles(f32 hx, f32 hy, f32 hz) {
    // The result is (x, y, z, w) and turns about X first, then Y, then Z, the same order as
    // euler_to_matrix. Callers halve the angles beforehand: a turn of 90 degrees about Z arrives
    // as hz = pi / 4 and gives about (0, 0, 0.707, 0.707).
    const f32 cx = std::cos(hx), sx = std::sin(hx);
    const f32 cy = std::cos(hy), sy = std::sin(hy);
    const f32 cz = std::cos(hz), sz = std::sin(hz);
    return {cy * sx * cz - cx * sy * sz, cx * sy * cz + cy * sx * sz, cx * cy * sz - sx * sy * cz,
            cx * cy * cz + sx * sy * sz};
}

// Hamilton product with w last. The result rotates by b first and then by a, so the arguments
// cannot be swapped.
F32x4 multiply_quaternions(const F32x4 &a, const F32x4 &b) {
    return {
        a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1],
        a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
        a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3],
        a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2],
    };
}

// Expects a unit quaternion, since nothing here normalises it. Element (r, c) is stored at c * 3 +
// r, the layout the other Mat3f functions here rely on.
Mat3f quaternion_to_matrix(const F32x4 &q) {
    const f32 x = q[0], y = q[1], z = q[2], w = q[3];
    return {
        1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),      // column 0
        2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),      // column 1
        2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y),  // column 2
    };
}

F32x3 rotate_vector(const F32x4 &q, const F32x3 &v) {
    const Mat3f m = quaternion_to_matrix(q);
    return {m[0] * v[0] + m[3] * v[1] + m[6] * v[2], m[1] * v[0] + m[4] * v[1] + m[7] * v[2],
            m[2] * v[0] + m[5] * v[1] + m[8] * v[2]};
}

F32x4 matrix_to_quaternion(const Mat3f &m) {
    // m(r, c) is row r, column c.
    auto at = [&m](usize r, usize c) { return m[c * 3 + r]; };
    // For a rotation matrix, each candidate plus 1 is four times the square of one component, in
    // the order w, x, y, z.
    const f32 candidates[4] = {
        at(0, 0) + at(1, 1) + at(2, 2),
        at(0, 0) - at(1, 1) - at(2, 2),
        at(1, 1) - at(0, 0) - at(2, 2),
        at(2, 2) - at(0, 0) - at(1, 1),
    };
    // The largest component becomes the divisor. The four squares sum to 1, so the largest is at
    // least 1/4 and s at least 0.5. The trace alone would divide by zero on a half turn: 180
    // degrees about Z has the diagonal (-1, -1, 1) and candidates (-1, -1, -1, 3), so best is 3, s
    // is 1 and the result is (0, 0, 1, 0).
    usize best = 0;
    for (usize i = 1; i < 4; i++)
        if (candidates[i] > candidates[best]) best = i;
    const f32 s = 0.5f * std::sqrt(candidates[best] + 1);
    const f32 f = 0.25f / s;
    // The difference of two mirrored entries isolates a product with w, their sum a product of two
    // of x, y and z. Both carry a factor of 4, which f = 1 / (4 * s) removes.
    switch (best) {
    case 0: return {(at(2, 1) - at(1, 2)) * f, (at(0, 2) - at(2, 0)) * f, (at(1, 0) - at(0, 1)) * f, s};
    case 1: return {s, (at(0, 1) + at(1, 0)) * f, (at(0, 2) + at(2, 0)) * f, (at(2, 1) - at(1, 2)) * f};
    case 2: return {(at(0, 1) + at(1, 0)) * f, s, (at(1, 2) + at(2, 1)) * f, (at(0, 2) - at(2, 0)) * f};
    default: return {(at(0, 2) + at(2, 0)) * f, (at(1, 2) + at(2, 1)) * f, s, (at(1, 0) - at(0, 1)) * f};
    }
}

// Builds Rz * Ry * Rx from full angles; matrix_to_euler is its inverse and depends on this order.
Mat3f euler_to_matrix(const F32x3 &radians) {
    const f32 cx = std::cos(radians[0]), sx = std::sin(radians[0]);
    const f32 cy = std::cos(radians[1]), sy = std::sin(radians[1]);
    const f32 cz = std::cos(radians[2]), sz = std::sin(radians[2]);
    return {
        cz * cy,                sz * cy,                -sy,      // column 0
        cz * sy * sx - sz * cx, sz * sy * sx + cz * cx, cy * sx,  // column 1
        cz * sy * cx + sz * sx, sz * sy * cx - cz * sx, cy * cx,  // column 2
    };
}

F32x3 matrix_to_euler(const Mat3f &m) {
    auto at = [&m](usize r, usize c) { return m[c * 3 + r]; };
    const f32 z = std::atan2(at(1, 0), at(0, 0));
    // The square root is not negative, so y stays between -90 and 90 degrees.
    const f32 y = std::atan2(-at(2, 0), std::sqrt(at(2, 1) * at(2, 1) + at(2, 2) * at(2, 2)));
    const f32 sz = std::sin(z), cz = std::cos(z);
    // Turns z back out of the matrix before reading x. When y is 90 degrees, both entries used for
    // z are zero, so z gets a fixed value and x takes up the remaining turn; the three angles
    // still rebuild the same matrix.
    const f32 x = std::atan2(at(0, 2) * sz - at(1, 2) * cz, at(1, 1) * cz - at(0, 1) * sz);
    return {x, y, z};
}

// Column c of the result is a applied to column c of b, so b acts first.
Mat3f multiply_matrices(const Mat3f &a, const Mat3f &b) {
    Mat3f out{};
    for (usize c = 0; c < 3; c++)
        for (usize r = 0; r < 3; r++)
            out[c * 3 + r] = a[0 * 3 + r] * b[c * 3 + 0] + a[1 * 3 + r] * b[c * 3 + 1] + a[2 * 3 + r] * b[c * 3 + 2];
    return out;
}

// --- the controlling transform ---

namespace {

// The Import node behind the pin's first link that resolves to an output pin; null when there
// is none or it belongs to another type. *source: that output pin.
Node_Import *linked_import_node(graph::Input_Pin *pin, graph::Output_Pin **source) {
    // *source is written only on success; on a null return it keeps its old value.
    graph::Pin *resolved = get_first_linked_pin(pin);
    if (!resolved || !resolved->parent || !graph::node_is<Node_Import>(resolved->parent)) return nullptr;
    if (source) *source = static_cast<graph::Output_Pin *>(resolved);
    return graph::node_cast<Node_Import>(resolved->parent);
}

template <usize N>
bool all_finite(const std::array<f32, N> &v) {
    for (f32 x : v)
        if (!std::isfinite(x)) return false;
    return true;
}

}  // namespace

// Works on locals and fills *out at the very end, so a false return leaves the default transform
// there.
bool get_control_pin_transform(graph::Input_Pin *control_pin, const Bool3 &position_inherit,
                               const Bool3 &rotation_inherit, const Bool3 &scale_inherit, Control_Transform *out) {
    *out = {};
    // 1, 2. the linked Import node
    if (!control_pin) return false;
    Node_Import *import = linked_import_node(control_pin, nullptr);
    if (!import) return false;

    // 3. the Import node's own transform (a uniform scale)
    const Import_Transform own = get_import_transform(import->curr_xform);
    F32x4 rotation = own.rotation;
    F32x3 scale = own.scale;
    F32x3 translation = own.translation;

    // 4. times the animated matrix of a bone or sub-mesh output
    fs::Mat4 a{};
    // Without an animated matrix, the Import node's own transform goes on to the masks unchanged.
    if (get_control_pin_import_matrix(control_pin, &a)) {
        F32x3 a_scale{};
        Mat3f a_basis{};
        for (usize c = 0; c < 3; c++) {
            const f32 x = a[c * 4 + 0], y = a[c * 4 + 1], z = a[c * 4 + 2];
            // The length of a column is the scale along that axis: (0, 2, 0) gives scale 2 and
            // direction (0, 1, 0).
            a_scale[c] = std::sqrt(x * x + y * y + z * z);
            // A column of length zero stays zero instead of turning into NaN through a division.
            const f32 inv = a_scale[c] != 0 ? 1 / a_scale[c] : 0;
            a_basis[c * 3 + 0] = x * inv;
            a_basis[c * 3 + 1] = y * inv;
            a_basis[c * 3 + 2] = z * inv;
        }
        const F32x4 qa = matrix_to_quaternion(a_basis);
        // The animated translation lies in the Import node's local space, so it is scaled, rotated
        // and only then moved. With own scale 2, no rotation and own translation (10, 0, 0), an
        // animated (1, 0, 0) ends at (12, 0, 0).
        const F32x3 ta = {a[12] * own.scale[0], a[13] * own.scale[1], a[14] * own.scale[2]};
        const F32x3 moved = rotate_vector(own.rotation, ta);
        rotation = multiply_quaternions(own.rotation, qa);
        for (usize k = 0; k < 3; k++) {
            // Multiplying by component is valid because the own scale is uniform and therefore
            // commutes with the animated rotation.
            scale[k] = own.scale[k] * a_scale[k];
            translation[k] = own.translation[k] + moved[k];
        }
    }

    // 5. only the inherited rotation angles
    if (!rotation_inherit[0] || !rotation_inherit[1] || !rotation_inherit[2]) {
        // Single angles can be dropped only in Euler form. A pure 90 degree turn about Z with Z
        // not inherited becomes no rotation at all. With all three inherited, this round trip is
        // skipped.
        F32x3 e = matrix_to_euler(quaternion_to_matrix(rotation));
        for (usize k = 0; k < 3; k++)
            if (!rotation_inherit[k]) e[k] = 0;
        rotation = quaternion_from_half_angles(e[0] * 0.5f, e[1] * 0.5f, e[2] * 0.5f);
    }
    // 6. only the inherited scale and translation components
    for (usize k = 0; k < 3; k++) {
        // 1 and 0 are the neutral values. The translation was composed above with the full
        // rotation and scale, so masking those does not move the inherited position.
        if (!scale_inherit[k]) scale[k] = 1;
        if (!position_inherit[k]) translation[k] = 0;
    }

    // 7. the basis; a transform that is not finite (a degenerate or damaged animation, a value
    // that is no number) controls nothing
    const Mat3f r = quaternion_to_matrix(rotation);
    Control_Transform result;
    // Scaling whole columns applies the scale along the local axes, before the rotation.
    for (usize c = 0; c < 3; c++)
        for (usize row = 0; row < 3; row++) result.basis[c * 3 + row] = r[c * 3 + row] * scale[c];
    result.translation = translation;
    if (!all_finite(result.basis) || !all_finite(result.translation)) return false;
    *out = result;
    return true;
}

void apply_control_transform(const Control_Transform &control, const F64x3 &position_offset,
                             const F64x3 *rotation_offset, Node_Transform *transform) {
    // An offset that is no number leaves the node's own placement.
    const Mat3f &m = control.basis;
    const F32x3 p = {static_cast<f32>(position_offset[0]), static_cast<f32>(position_offset[1]),
                     static_cast<f32>(position_offset[2])};
    F32x3 position{};
    // With a basis that only scales by 2 and a translation of (10, 0, 0), an offset of (3, 0, 0)
    // lands at (16, 0, 0).
    for (usize r = 0; r < 3; r++)
        position[r] = m[0 * 3 + r] * p[0] + m[1 * 3 + r] * p[1] + m[2 * 3 + r] * p[2] + control.translation[r];
    // All three components are written or none, so a placement is not half replaced.
    if (all_finite(position))
        for (usize k = 0; k < 3; k++) transform->position[k] = position[k];
    // A null rotation_offset means position only; transform->rotation keeps its value.
    if (!rotation_offset) return;
    const F32x3 radians = {static_cast<f32>((*rotation_offset)[0]) * DEGREES_TO_RADIANS,
                           static_cast<f32>((*rotation_offset)[1]) * DEGREES_TO_RADIANS,
                           static_cast<f32>((*rotation_offset)[2]) * DEGREES_TO_RADIANS};
    // The node's own rotation acts first, then the control basis. That basis still contains scale;
    // a uniform positive one cancels in the atan2 ratios.
    const F32x3 e = matrix_to_euler(multiply_matrices(m, euler_to_matrix(radians)));
    if (all_finite(e))
        for (usize k = 0; k < 3; k++) transform->rotation[k] = e[k] * RADIANS_TO_DEGREES;
}

// --- the previous step ---

void apply_parameter_at_time(graph::Node *node, i64 index, f64 t) {
    // Automation runs before modulation, and both can run for one index. The conditions match the
    // animated test in prepare_previous_step, so keep the two in step.
    if (auto it = node->parameter_automation.find(index); it != node->parameter_automation.end()) {
        const graph::Automation &a = it->second;
        if (!a.disabled && !a.ignored) graph::apply_automation(node, index, a, t);
    }
    if (node->parameter_pins.contains(index)) graph::modulate_parameter(node, index, t, nullptr);
}

// True only if a Simulation node is reachable, a placement parameter moves and the step length is
// usable. After a false return, the indices and flags in *out may already be set.
bool prepare_previous_step(graph::Node *node, Previous_Step *out) {
    *out = {};
    // 1. the Simulation node this one feeds
    Node_Simulation *sim = find_connected_node<Node_Simulation>(node, Direction::Outputs);
    if (!sim) return false;
    // 2. which placement parameters move
    const auto &names = node->info->parameter_name_map;
    auto animated = [node](i64 index) {
        if (index < 0) return false;
        if (node->parameter_pins.contains(index)) return true;
        auto it = node->parameter_automation.find(index);
        return it != node->parameter_automation.end() && !it->second.disabled && !it->second.ignored;
    };
    if (auto it = names.find("position"); it != names.end()) out->position_index = it->second;
    if (auto it = names.find("rotation"); it != names.end()) out->rotation_index = it->second;
    out->position_animated = animated(out->position_index);
    out->rotation_animated = animated(out->rotation_index);
    if (!out->position_animated && !out->rotation_animated) return false;
    // 3. one step; a timestep that is not a positive number has none
    if (!(sim->timestep > 0) || !std::isfinite(sim->timestep)) return false;
    // NaN fails the > 0 comparison and infinity fails isfinite, so neither gets here. timestep
    // acts as a rate: 60 gives a dt of 1/60.
    out->dt = 1 / sim->timestep;
    return true;
}

}  // namespace nodes
