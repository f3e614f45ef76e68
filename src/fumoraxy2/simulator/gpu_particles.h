// The GPU particle pool's buffers and counters, held by the context as `gpu_particles_ctx`.
// The context makes and frees the buffers (context.h); the particle passes own their contents.
#pragma once

#include "fumoraxy2/simulator/types_structs.h"

#include <array>
#include <vector>

namespace fumoraxy_simulator {

struct GPU_Particles_Context {
    // Particle slots of the pool; 131,072 at start and after a reset.
    i64 pool_size = 0;
    // Bytes the pool's buffers hold (the records, sort keys, indices and compaction list).
    i64 pool_bytes = 0;
    // A pool size whose storage could not be had since the last reset: the pool keeps its size
    // and no larger one is asked for until the next reset.
    i64 refused_pool_size = 0;
    // 256 at start; read by no pass.
    i64 sort_slices = 0;
    // Size the emission pool.
    i64 spawn_pool_size = 0;
    i64 spawn_pool_count = 0;
    // Running spawn cursor: (previous value + particles spawned) mod `pool_size`.
    i64 first_free_particle = 0;
    bool force_do_physics = false;  // not used
    // Projection-view-model matrix and simulation time of the last viewport frame.
    Mat4 prev_pvm_mat{};
    f64 prev_simulation_time = 0;
    // Frames left of full-quality particle transparency after the view stopped changing.
    i64 soit_cooldown = 0;
    // Buffer names (0: none).
    u32 ssbo = 0;                  // the pool and the staging records behind it, 96 bytes each
    u32 ssbo_tmp = 0;              // copy buffer while the pool is resized (4 bytes otherwise)
    u32 ssbo_limited = 0;          // one sort key per pool slot
    u32 ssbo_display = 0;          // unused
    u32 ssbo_indices = 0;          // 256 bucket cursors, then one sorted index per slot
    u32 ssbo_indices2 = 0;         // 256 bucket counts
    u32 ssbo_indirect = 0;         // the indirect draw command
    u32 ssbo_emitter = 0;          // `emitter_cnt` records of `GPU_Particle_Emitter`
    // Read by no pass; at 320 MiB it is over the 128 MiB that a storage block may hold on the
    // minimum driver, so it is not made and stays 0.
    u32 ssbo_emission_pool = 0;
    u32 ssbo_counters_emission = 0;   // `emitter_cnt` counters
    u32 ssbo_accumulation = 0;        // per-voxel injection sums; made on first use
    std::array<i32, 3> ssbo_accumulation_size{};
    // Per work group of one compaction part its survivors, then (after the counter pass) its
    // first place among the part's survivors, and the part's total behind the last.
    u32 ssbo_compact_groups = 0;
    u32 ssbo_compact = 0;                  // compaction index list
    u32 ssbo_counter = 0;                  // the compaction's three counters, persistently mapped
    u32 *ssbo_counter_ptr = nullptr;       // the CPU mapping of `ssbo_counter`
    i64 compact_blocks_cnt = 0;
    i64 compact_blocks_current = 0;
    i64 compact_group_size = 0;
    i64 compact_new_particles = 0;
    bool compact_resize_happened = false;
    i64 compact_actual_block_size = 0;
    // Live particles after the last completed compaction cycle plus those spawned since.
    i64 compact_particle_count = 0;
    i64 compact_infinite_new_particle_counter = 0;
    // Particle ids handed out since the pool's last reset; the next particle gets this + 1.
    i64 particle_ids_issued = 0;
    // Capacity of `ssbo_emitter` in records.
    i64 emitter_cnt = 0;
    // A capacity whose storage could not be had since the last reset: the emitter buffers keep
    // theirs, the emitters past it spawn nothing, and no larger one is asked for until the reset.
    i64 refused_emitter_cnt = 0;
    bool inject = false;  // not used
    // Per emitter, the burst switch seen at the last step.
    std::vector<bool> burst_status{};
    // Whether a particle may be alive: set by every spawn that emits, cleared by a reset of the
    // pool and by a compaction cycle that began after the last spawn and counted no survivor.
    // While it is clear the compaction, the physics and the injection have nothing to do and
    // do not run (the compaction's bookkeeping still advances as if they did).
    bool particles_may_live = false;
    // Compaction parts run since the last spawn that emitted.
    i64 parts_since_spawn = 0;
    // The fence behind the last part of such a cycle (a GLsync; null when none is pending):
    // once it has passed, the mapped counter holds the cycle's survivors.
    void *census_fence = nullptr;
    // How often the physics and the injection of the particles ran: what skipped them shows here.
    i64 physics_runs = 0;
    i64 injection_runs = 0;
};

}  // namespace fumoraxy_simulator
