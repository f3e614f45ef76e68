// The passes of the simulation set-up that only its driver calls.
#pragma once

#include <cmath>
#include <limits>

#include "fumoraxy2/setup/simulation_setup.h"
#include "graph/type_info.h"

#include <cstdint>

namespace nodes {
struct Node_Force_Vorticles;
struct Node_Shape_Particles;
struct Particle_CPU;
struct Node_Shading;
}

namespace main {

// 32-bit rounding of a 64-bit value, and the percentage conversions of the set-up: pct divides
// in 64 bits, pctf multiplies in 32 bits, c multiplies by 0.01 in 64 bits. What a GPU program
// receives is always a number: no number becomes 0, and a value beyond the 32-bit range (an
// infinity too) the largest 32-bit float of its sign. A project may hold any value (the reader
// keeps them), so this holds for every parameter that goes through these.
inline f32 to_f32(f64 x) {
    if (!(x == x)) return 0.0f;
    constexpr f64 top = f64(std::numeric_limits<f32>::max());
    return f32(x > top ? top : x < -top ? -top : x);
}
inline f32 pct(f64 x) { return to_f32(x / 100.0); }
inline f32 pctf(f64 x) { return to_f32(x) * 0.01f; }
inline f32 cpct(f64 x) { return to_f32(x * 0.01); }

// A parameter that becomes a count, rounded half away from zero into [lo, hi]; no number gives
// lo. Loops and buffer sizes of the simulator follow such counts, so none is unbounded.
inline i64 bounded_count(f64 x, i64 lo, i64 hi) {
    if (!(x == x)) return lo;
    const f64 r = std::round(x);
    return r <= f64(lo) ? lo : r >= f64(hi) ? hi : i64(r);
}

// The Simulation node's steps per second as the simulator takes them: 0 (no step length, so
// nothing moves and no time passes) for a rate that is not a positive number a float holds.
inline f32 simulation_rate(f64 timestep) {
    return timestep > 0 && timestep <= f64(std::numeric_limits<f32>::max()) ? f32(timestep) : 0.0f;
}
// One step's length in seconds for such a rate: 0 for a rate of 0.
inline f64 step_seconds(f32 rate) { return rate > 0 ? 1.0 / f64(rate) : 0.0; }

// A node colour rounded to 32 bits; with alpha, red, green and blue raised to the power 2.2 in
// 32 bits (alpha only rounded).
std::array<f32, 3> to_f32x3(const graph::Component_Array<f64, 3> &c);
std::array<f32, 4> linear_rgb_alpha(const graph::Component_Array<f64, 4> &c);
// The Shading node's dense smoke colour as the renderer takes it: its single smoke colour while
// the colouring source is Single_Color, else the dense colour; converted by linear_rgb_alpha.
std::array<f32, 4> shading_dense_smoke_color(const nodes::Node_Shading &s);

// Wrapping 64-bit integer arithmetic.
inline i64 wrap_add(i64 a, i64 b) { return i64(u64(a) + u64(b)); }
inline i64 wrap_mul(i64 a, i64 b) { return i64(u64(a) * u64(b)); }
// A 64-bit float truncated toward zero; outside the 64-bit range (or no number) it gives -2^63,
// as the processor's conversion does.
inline i64 saturate_i64(f64 x) {
    return x > -9223372036854775808.0 && x < 9223372036854775808.0 ? i64(x) : INT64_MIN;
}

// One draw of the set-up's random generator from the term `base`, in [0, 1]; advances `*s`.
f32 random_draw(i64 *s, i64 base);

// The raw bits of a noise shape's or force's seed and octave count: the octaves in bits 24 to 31,
// the scrambled seed in bits 0 to 15.
u32 noise_seed_octaves_bits(f64 seed, f64 octaves);

// Euler angles in radians as the quaternion qz · qy · qx, computed in 64 bits.
std::array<f32, 4> euler_radians_to_quaternion(const std::array<f64, 3> &radians);

// One step of a Shape: Particles node's particles: emission, motion, the box, removal.
void step_cpu_particles(nodes::Node_Shape_Particles *n, const fs::Simulation_Context &sc, f64 timestep);
// Every particle of every Shape: Particles node goes, and the burst state starts over.
void reset_cpu_particles(Project *project, fs::Context *ctx);
// Steps the particles of every Shape: Particles node, then exchanges them with the GPU.
void do_update_particles(Project *project, fs::Context *ctx);
// The particles' upload, the collision pass and its feedback applied to the particles.
void exchange_particles_with_gpu(Project *project, fs::Context *ctx);
fs::Particle_GPU particle_gpu_record(const nodes::Particle_CPU &p, const nodes::Node_Shape_Particles &n,
                                     const std::array<f32, 3> &zero, f32 voxel_size);
// The five life curves of the Shape: Particles nodes among `connected`, sampled into their tables.
void sample_life_curves(std::span<graph::Node *const> connected);

// The particles' part in rendering, from the connection flags and what the emitters do.
void setup_particles_data(nodes::Node_Simulation *sim, fs::Simulation_Context *sc, bool renders, bool injects);
// The Emitter: Particles records, their shapes and the simulation's records.
void setup_particle_emitters(const Scan_Context &scan, nodes::Node_Simulation *sim);
// One Emitter: Particles node, with one of its shapes (or none), into a record.
void particles_emitter_data_from_node(const Scan_Context &scan, nodes::Node_Particles_Emitter *e,
                                      fs::Particles_Emitter_Data *record, nodes::Node_Simulation *sim,
                                      graph::Pin *shape_pin, i64 shape_count);


// What the driver found and computed before the Simulation node passes.
struct Setup_Frame {
    Project *project = nullptr;
    fs::Context *ctx = nullptr;
    fs::Draw_Mode draw_mode = fs::Draw_Mode::Raytracer;
    graph::Node *scene = nullptr;
    nodes::Node_Simulation *sim = nullptr;
    graph::Node *volume = nullptr;
    graph::Node *shading = nullptr;
    nodes::Node_Force_Vorticles *vorticles = nullptr;
};

// The Simulation node's settings into the simulation context (debug data, advection and grid,
// projection with the recipe, quality and checkerboard, walls and bounds, vorticity, vorticles).
void setup_simulation_node(const Setup_Frame &frame);
// Time step, mode and loop settings, then this frame's reset, step and loop decisions.
void setup_time_stepping(const Setup_Frame &frame);
// The vector field's upload, the render camera with the render and output sizes, and the
// camera's backplate; `time` in seconds.
void setup_view(const Setup_Frame &frame, f64 time, i64 max_3d_texture_size);

}  // namespace main
