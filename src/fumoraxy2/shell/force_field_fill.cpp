#include "fumoraxy2/shell/shell_services.h"

#include "core/hash.h"
#include "fumoraxy2/nodes/nodes.h"
#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/program_build.h"
#include "fumoraxy2/simulator/simulator_render_diagnostics.h"
#include "gl/gl.h"

#include <cmath>
#include <type_traits>

namespace main {

namespace fs = fumoraxy_simulator;

namespace {

// The visual fields every shown node type has under the same names.
template <class T>
void write_settings(fs::Simulation_Context *sim, const T *n, i64 type, bool with_id) {
    const graph::Node &node = n->node;
    sim->vector_grid_do = node.on && !node.disabled;
    sim->vector_grid_density = f32(n->visual_density);
    sim->vector_grid_mode = n->visual_mode == fs::Vector_Grid_Vis_Mode::_2D_Grid ? 1 : 0;
    sim->vector_grid_type = type;
    if (with_id) sim->vector_grid_id = i64(node.id);
    const f64 offsets[3] = {n->visual_offset_x, n->visual_offset_y, n->visual_offset_z};
    const auto axis = usize(n->visual_axis);
    if (axis < 3) {
        sim->vector_grid_axis = i64(axis);
        sim->vector_grid_offset = f32(offsets[axis]);
    }
}

// Writes the settings when the node is a T; *limit gets its visual_limit.
template <class T>
bool write_settings_if(fs::Simulation_Context *sim, graph::Node *node, i64 type, bool with_id, bool *limit) {
    if (!graph::node_is<T>(node)) return false;
    const T *n = reinterpret_cast<const T *>(node);
    write_settings(sim, n, type, with_id);
    *limit = n->visual_limit;
    return true;
}

// --- the Vector Field node's hash: its fields and its vectors' contents ---

struct Field_Hash {
    u64 h = core::FNV64_OFFSET_BASIS;
    void bytes(const void *p, usize n) { h = core::fnv1a_64({static_cast<const u8 *>(p), n}, h); }
    template <class T>
    void add(const T &v) {
        if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
            bytes(&v, sizeof v);
        } else if constexpr (std::is_same_v<T, std::string>) {
            const u64 n = v.size();
            bytes(&n, sizeof n);
            bytes(v.data(), v.size());
        } else if constexpr (std::is_same_v<T, nodes::Vector_Field_Vectors>) {
            const u64 n = v.size();
            bytes(&n, sizeof n);
            for (const auto &vec : v) add(vec);
        } else if constexpr (requires { v.size(); v[0]; }) {
            for (usize i = 0; i < v.size(); ++i) add(v[i]);
        } else if constexpr (requires { v.min; v.max; }) {
            add(v.min);
            add(v.max);
        }
        // Pointers and the derived transform hold nothing the user edits.
    }
};

u64 vector_field_hash(const nodes::Node_Force_Vector_Field *n) {
    Field_Hash fh;
    fh.add(n->node.on);
    fh.add(n->node.disabled);
#define FUMO_HASH_FIELD_(type, name) \
    if constexpr (!std::is_same_v<decltype(n->name), f64> || std::string_view(#name) != "max_magnitude") fh.add(n->name);
    NODES_NODE_FORCE_VECTOR_FIELD(FUMO_HASH_FIELD_)
#undef FUMO_HASH_FIELD_
    return fh.h;
}

}  // namespace

f32 limit_vector_grid_density(f32 density, i64 mode, i64 axis, std::array<i64, 3> num_voxels, f32 voxel_size) {
    const f32 r = 1.0f / density;
    auto arrows = [&](int i) { return i64(std::ceil(f64(num_voxels[usize(i)]) * f64(voxel_size) / f64(r))); };
    const i64 ax = arrows(0), ay = arrows(1), az = arrows(2);
    i64 count = 0;
    f32 exponent = 0;
    if (mode == 1) {
        count = axis == 2 ? ax * ay : axis == 1 ? az * ax : axis == 0 ? az * ay : ax * ay * az;
        exponent = 0.5f;
    } else {
        count = ax * ay * az;
        exponent = 1.0f / 3.0f;
    }
    const f32 c = f32(count);
    if (c > 250000.0f) return density * std::pow(250000.0f / c, exponent);
    return density;
}

void update_vector_grid_settings(fs::Simulation_Context *sim, graph::Node *node) {
    // 1. Reset.
    sim->vector_grid_do = false;
    sim->vector_grid_density = 2.0f / 3.0f;
    sim->vector_grid_id = -1;
    if (!node) return;
    // 2, 3. The node's settings by its type (the field kinds 0 to 6).
    bool limit = false;
    const bool shown = write_settings_if<nodes::Node_Force_Vector_Field>(sim, node, 0, false, &limit) ||
                       write_settings_if<nodes::Node_Force_Noise>(sim, node, 1, true, &limit) ||
                       write_settings_if<nodes::Node_Simulation>(sim, node, 2, false, &limit) ||
                       write_settings_if<nodes::Node_Force_Point>(sim, node, 3, true, &limit) ||
                       write_settings_if<nodes::Node_Force_Line>(sim, node, 4, true, &limit) ||
                       write_settings_if<nodes::Node_Force_Toroidal>(sim, node, 5, true, &limit) ||
                       write_settings_if<nodes::Node_Force_Vorticles>(sim, node, 6, true, &limit);
    if (!shown) return;
    // 4. The Vector Field's longest vector, again only when the node changed.
    if (graph::node_is<nodes::Node_Force_Vector_Field>(node)) {
        auto *n = reinterpret_cast<nodes::Node_Force_Vector_Field *>(node);
        const u64 h = vector_field_hash(n);
        if (h != sim->vector_grid_hash) {
            sim->vector_grid_hash = h;
            f32 m = 0;
            for (const auto &v : n->vectors) {
                const f32 len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
                m = std::isnan(m) ? len : std::max(m, len);
            }
            n->max_magnitude = m;
        }
    }
    // 5. At most about 250,000 arrows.
    if (limit)
        sim->vector_grid_density = limit_vector_grid_density(sim->vector_grid_density, sim->vector_grid_mode,
                                                             sim->vector_grid_axis, sim->num_voxels, sim->voxel_size);
}

void fill_vector_grid(fs::Context *ctx) {
    fs::Simulation_Context &sim = ctx->sim_ctx;
    if (!sim.vector_grid_do) return;
    if (fs::program_handle(*ctx, fs::Program_Type::Fill_Vector_Grid) == 0) return;  // not built in this version
    // The buffer is the manipulator set-up's: two entries per arrow of the drawn grid (a slice
    // counts only its own cells), the upper half the search's scratch. Grown here only when no
    // set-up sized it for this grid; never replaced or resized past that, as the overlay draws
    // from the same buffer and the set-up clears it whenever its size is not what it asked for.
    const i64 arrows = std::max<i64>(0, fs::vector_grid_arrow_count(sim));
    if (sim.ssbo_vector_grid == 0 || sim.ssbo_vector_grid_size < 2 * arrows) {
        if (sim.ssbo_vector_grid == 0) gl::api.CreateBuffers(1, &sim.ssbo_vector_grid);
        (void)fs::size_vector_grid_buffer(ctx, arrows, GL_DYNAMIC_DRAW);
    }
    fs::do_fill_vector_grid(ctx);
}

}  // namespace main
