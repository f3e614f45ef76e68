// Helpers shared by the GPU particle passes (simulator_run_particles*.cpp).
#pragma once

#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/program_build.h"
#include "fumoraxy2/simulator/uniforms.h"
#include "gl/gl.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace fumoraxy_simulator::particles_detail {

using N = Texture_Name;
using P = Program_Type;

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

// The first `capacity` records of a list into a storage buffer from offset 0; nothing for an
// empty list.
template <class T>
inline void refill(u32 buffer, const std::vector<T> &list, usize capacity, const char *what) {
    if (list.empty() || buffer == 0) return;
    usize count = list.size();
    if (count > capacity) {
        core::log_warning("%s: %d records do not fit the buffer of %d; the rest are left out", what, count, capacity);
        count = capacity;
    }
    gl::api.NamedBufferSubData(buffer, 0, GLsizeiptr(count * sizeof(T)), list.data());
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
