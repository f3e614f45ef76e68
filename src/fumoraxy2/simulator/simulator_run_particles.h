// GPU particles, the simulation side: the pool of particle records in one storage buffer, the
// per-emitter records, and the passes of a simulation step that work on them: spawning new
// particles for every particle emitter, compacting the live ones to the front of the pool one
// part per step, the physics (forces, colliders, fluid coupling, bounds, freezing, trails) and
// the injection of the particles' amounts into the grid.
//
// The context makes the buffers (`gpu_particles_ctx`, context.cpp); the procedures here own
// their contents and sizes. Main thread only, with the programs built. Order within a step:
// `do_inject_particles` after the advection; then, inside "Sim: Update particles step",
// `do_GPU_particles_spawn`, the host's yield, `do_GPU_particles_compaction` and
// `do_GPU_particles_physics`.
#pragma once

#include "core/core.h"

#include <array>
#include <vector>

namespace fumoraxy_simulator {

struct Context;
struct GPU_Particles_Context;
struct Simulation_Context;

using core::f32;
using core::i64;

// What the collision program reports for one CPU particle of a particle shape (std430 element
// `Particle_GPU_feedback`, 48 bytes); positions and velocities in voxels.
struct Particle_GPU_Feedback {
    std::array<f32, 3> position{};  // pushed out of the colliding colliders
    f32 collision = 0;              // 1 when a collider collided
    std::array<f32, 3> normal_at_collision{};
    f32 dummy1 = 0;
    std::array<f32, 3> local_velocity{};  // the collider's push, else the fluid's velocity
    f32 dummy2 = 0;
};
static_assert(sizeof(Particle_GPU_Feedback) == 48);
// Feedback records the buffer holds and the program reads back.
inline constexpr core::usize particles_feedback_capacity = 1024;

// Slots of the pool at start-up and after a reset.
inline constexpr i64 particles_initial_pool_size = 131072;
// The largest pool.
inline constexpr i64 particles_max_pool_size = 21951563;
// Slots per compaction part for pools up to 64 of them.
inline constexpr i64 particles_min_compact_block_size = 65536;
// Entries one work group of the compaction program takes, and the most work groups of one
// compaction part (the part of the largest pool).
inline constexpr i64 particles_compact_group_entries = 1024;
inline constexpr i64 particles_compact_max_groups =
    (particles_max_pool_size / 64 + particles_compact_group_entries - 1) / particles_compact_group_entries;
// Bytes of one particle record and of one emitter record.
inline constexpr i64 particle_record_size = 96;
inline constexpr i64 particle_emitter_record_size = 176;

// Empties the pool: every slot dead, 131,072 slots again when the pool had another size, the
// carried fractional emission counts dropped. Called once at start-up, after the programs are
// built, and on every hard reset of the simulation. A pool not made yet stays unmade.
void init_GPU_particles_pool(Context *ctx);
// The pool's buffers (records, sort keys, indices, compaction list: about 33 MiB at 131,072
// slots) are made when the first particle is spawned, not before; until then `pool_size` is 0,
// the buffers are 0 and every particle pass that reads the pool does nothing. Once made they are
// kept (a hard reset shrinks them back to 131,072 slots) until the context ends. True when this
// call made them; the new pool is empty.
bool ensure_GPU_particles_pool(Context *ctx);

// Rebuilds `gpu_particles_emitters_data` from `particles_emitters_data` and uploads it into
// `ssbo_emitter`; nothing when the simulation has no particles.
void update_per_emitter_parameters(Context *ctx);

// Makes `ssbo_accumulation` match the grid size (three words per voxel), re-creating it when
// the grid changed.
void adjust_accumulation_buffer(GPU_Particles_Context *particles, Simulation_Context *sim);

// The particles a step spawns for an emitter's `particles` (its carried emission plus this
// step's rate, or a burst's size, as a file may hold any number): the whole part, none for no
// number or less than one, at most the largest pool.
i64 particles_spawn_count(core::f64 particles);
// The pool size that a step needs: `new_particles` slots already handed out plus three times
// the particles requested in the step, as a power of two, at most the largest pool and at
// least one compaction block.
i64 particles_pool_target(i64 new_particles, i64 requested, i64 block_size);
// The pool size a step moves to from `pool_size` towards `target`. Growing always happens.
// Shrinking drops every record past the new size, so it waits until a compaction cycle has
// completed (the survivors are then packed at the front) and never goes below the live count
// last read back plus one block in flight; otherwise the pool keeps its size.
i64 particles_pool_resize_target(i64 pool_size, i64 target, i64 live, i64 block_size, bool cycle_complete);

// Step stage "Particles: Spawn": the compaction cycle's bookkeeping, the emitters' counts for
// this step (rate, burst), the pool resize and one spawn dispatch per emitter. The caller has
// opened "Sim: Update particles step" and calls the host's yield after it.
void do_GPU_particles_spawn(Context *ctx);

// One compaction part of the current cycle (a new cycle when the last one is complete, the pool
// was resized or the trail group size changed), right after the spawn and the yield. The spawn
// marks the pool as holding particles when it emits; the last part of a cycle that began after
// that spawn is counted, and the next spawn clears the mark when the count was 0. Without the
// mark the part's passes, the physics and the injection do not run (`plain_passes` runs them).
void do_GPU_particles_compaction(Context *ctx);
// Deletes the pending count of the pool's survivors, if any (before the context goes).
void forget_GPU_particles_census(GPU_Particles_Context *particles);

// One compaction part over the pool slots [start, start + capacity): moves the part's live trail
// groups onto the packed front of the pool and marks the rest of the part dead.
void compact_part(Context *ctx, i64 id, i64 start, i64 capacity);

// Step stage "Particles: Physics": advances every live particle by one step and writes the
// sort keys. Last part of "Sim: Update particles step".
void do_GPU_particles_physics(Context *ctx);

// Step stage "Particles: Inject values", right after the advection: the particles with the
// inject bit push the velocity and deposit their amounts into `Velocity`, `Advection` and
// `Advection_Upscaled`. Opens its section only when an emitter has injection on, and runs only
// with particles.
void do_inject_particles(Context *ctx);

// Collides the shape particles `uniforms_particles` (at most 1,024) with the colliders and
// returns one feedback record per particle (all 1,024 records of the buffer are read back).
// Run by the simulation set-up for the particles of particle shapes; empty when the collider
// programme is too deep for every variant.
[[nodiscard]] std::vector<Particle_GPU_Feedback> do_shapes_particles_collisions(Context *ctx);

// "Particles: Inject values color", at the start of the volume lighting: every live particle's
// lit colour into the first third of the accumulation buffer. Runs only with particles.
void do_inject_particles_color(Context *ctx);

// "Particles: Inject shadows", after the colour injection and in the six-point lighting: every
// live particle's occlusion into the last third of the accumulation buffer. Runs only with
// particles and an emitter of lit particles that injects occlusion.
void do_inject_shadow_particles(GPU_Particles_Context *particles, Context *ctx);

// "Particles: Sort", at the start of particle rendering: the live particles' slots by camera
// distance (256 buckets of the physics' sort keys) into `ssbo_indices` from entry 256 on, the
// bucket starts in its first 256 entries and the indirect draw command {4, live, 0, 0} in
// `ssbo_indirect`. Nothing without particles or in the volumetric rendering mode.
void do_GPU_particles_sort(Context *ctx);

}  // namespace fumoraxy_simulator
