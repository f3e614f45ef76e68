// Helpers shared by the GPU particle passes (simulator_run_particles*.cpp).
#pragma once

#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/program_build.h"
#include "fumoraxy2/simulator/simulator_run_parts.h"
#include "fumoraxy2/simulator/uniforms.h"
#include "gl/gl.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <vector>

namespace fumoraxy_simulator::particles_detail {

using N = Texture_Name;
using P = Program_Type;

// glBufferData with no data, then every word cleared to 0.
inline void allocate_and_clear(u32 buffer, i64 bytes, GLenum usage) {
    gl::api.NamedBufferData(buffer, GLsizeiptr(bytes), nullptr, usage);
    const GLuint zero = 0;
    gl::api.ClearNamedBufferData(buffer, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
}

inline void barrier() { gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT); }

// After passes whose results the next pass reads from storage or atomic counters: the
// texture-fetch barrier alone would not order those reads.
inline void storage_barrier() {
    gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_SHADER_STORAGE_BARRIER_BIT | GL_ATOMIC_COUNTER_BARRIER_BIT);
}

inline void bind_storage(u32 binding, u32 buffer) { gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, binding, buffer); }

// The camera in world units and the distance range of the grid from it, which the particles'
// sort keys span; the physics pass and the lighting pass write the same keys from it.
struct Sort_Key_Range {
    std::array<f32, 3> camera_position{};
    f32 min_dist = 0;
    f32 inv_range_dist = 0;  // 0 for an empty range
};
inline Sort_Key_Range sort_key_range(const Simulation_Context &sim) {
    Sort_Key_Range r;
    f32 D2 = 0, R = 0;
    for (usize k = 0; k < 3; ++k) {
        const f32 d = sim.voxel_size * f32(sim.num_voxels[k]);
        r.camera_position[k] = sim.cam_pos[k] * sim.voxel_size + d / 2 - sim.zero_position_in_units[k];
        D2 += (sim.cam_pos[k] * sim.voxel_size) * (sim.cam_pos[k] * sim.voxel_size);
        R = std::max(R, d / 2);
    }
    const f32 D = std::sqrt(D2);
    r.min_dist = std::max(D - R, 0.0f);
    const f32 range = (D + R) - r.min_dist;
    r.inv_range_dist = range != 0 ? 1.0f / range : 0.0f;
    return r;
}

struct Grid_Bounds {
    std::array<f32, 3> min{};
    std::array<f32, 3> max{};
};

inline Grid_Bounds grid_bounds(const Simulation_Context &sim) {
    Grid_Bounds b;
    for (usize i = 0; i < 3; ++i) {
        const f32 d = sim.voxel_size * f32(sim.num_voxels[i]);
        b.min[i] = -sim.zero_position_in_units[i];
        b.max[i] = d - sim.zero_position_in_units[i];
    }
    return b;
}

inline void set_vec3(Context *ctx, P p, std::string_view name, const std::array<f32, 3> &v) {
    set_uniform_vec3(ctx, p, name, v[0], v[1], v[2]);
}
inline void set_vec4(Context *ctx, P p, std::string_view name, const std::array<f32, 4> &v) {
    set_uniform_vec4(ctx, p, name, v[0], v[1], v[2], v[3]);
}

inline void set_bounds(Context *ctx, P p, const Simulation_Context &sim) {
    const Grid_Bounds b = grid_bounds(sim);
    set_vec3(ctx, p, "min_bounds", b.min);
    set_vec3(ctx, p, "max_bounds", b.max);
}

// Runs a one-dimensional program over n invocations (at least one work group); the shader
// skips the indices at or past `invocation_count`.
inline void dispatch_1d(Context *ctx, P p, i64 n) {
    set_uniform_uint(ctx, p, "invocation_count", u32(std::max<i64>(n, 0)));
    dispatch_compute_folded(ctx, p, u64(std::max<i64>(n, 0)));
}

}  // namespace fumoraxy_simulator::particles_detail
