// The GPU particles on a small grid: the pool's reset, the emitter records, spawning (rates,
// bursts, slots, shapes, velocities, trail groups), the physics (integration, ageing, fluid
// coupling, bounds, freezing), the compaction of the pool and the injection into the grid.
#include "simulator_gl_fixture.h"

#include "fumoraxy2/simulator/simulator_run_particles.h"

#include <cmath>
#include <cstring>

namespace sim_test {
namespace {

using fs::Program_Type;
using fs::Texture_Name;
using core::i64;
using core::u32;
using core::u64;
using core::usize;

// The side of the cubic grid. With the fixture's voxel size of 1 and zero origin, units and voxels
// coincide, so (8, 8, 8) is the middle of the grid and a coordinate of 16 lies on its upper face.
constexpr int n = 16;

// One particle record as the pool holds it.
struct Record {
    // The members follow the byte layout of the pool's storage buffer, because records are copied
    // to and from it unconverted. They come to 24 words of 4 bytes, 96 in all; reordering or
    // resizing one shifts what each later member reads.
    std::array<float, 3> position{};
    // Two half floats share this word, the size in the low half and the time offset in the high
    // half. Other names joined by an underscore follow the same order, low half first.
    u32 size_timeoffset = 0;
    u32 velocity_xy = 0;
    u32 velocityz_fuel = 0;
    // The age in seconds, on the same scale as lifetime. A step adds 1/60, and the particle dies
    // once its age passes its lifetime.
    float current_lifetime = 0;
    float lifetime = 0;
    u32 color_xy = 0, color_zw = 0;
    u32 display_color_xy = 0, display_color_zw = 0;
    // A bit field: bits 0 to 7 hold the emitter's index, bit 14 marks a particle that injects into
    // the grid, bit 15 a frozen one, bits 16 to 23 the bounciness and bits 24 to 31 the sliding,
    // the last two as fractions of 255.
    u32 packed = 0;
    // Smoke sits in the low half and flames in the high half. Together with the fuel and the
    // temperature, these are the amounts the injection tests look for in the grid.
    u32 smoke_flames = 0;
    u32 temperature_velocityscale = 0;
    u32 occlusion_displaysize = 0;
    // Where the particle stood before its latest step. The injection spreads a deposit along the
    // line from here to position, so a test that wants a single deposit sets both to the same
    // point.
    std::array<float, 3> previous_position{};
    // The low half is the mass; the high half says how far the particle follows its own motion: 1
    // ignores the fluid's velocity and 0 takes it over.
    u32 mass_physics = 0;
    u32 id = 0;
    u32 padding[3]{};

    float size() const { return low_half(size_timeoffset); }
    float time_offset() const { return high_half(size_timeoffset); }
    // The velocity spans two words: x and y fill the first, and z takes the low half of the
    // second, whose high half is the fuel. Writing velocityz_fuel therefore always sets both the z
    // velocity and the fuel.
    std::array<float, 3> velocity() const { return {low_half(velocity_xy), high_half(velocity_xy), low_half(velocityz_fuel)}; }
    // The sign of lifetime alone decides. A reset or killed slot holds -1, and a default Record
    // holds 0, which also counts as dead.
    bool alive() const { return lifetime > 0; }
};
// The byte offsets and buffer sizes below use a literal 96, so a record of another size would make
// reads and writes land between slots.
static_assert(sizeof(Record) == 96);

// Copies count slots starting at slot first out of the GPU buffer. The range must lie inside the
// buffer, or OpenGL raises an error and the returned records keep their default, dead values.
std::vector<Record> read_pool(const fs::Context &ctx, i64 first, i64 count) {
    std::vector<Record> out(static_cast<usize>(count));
    gl::api.GetNamedBufferSubData(ctx.gpu_particles_ctx.ssbo, GLintptr(first * 96), GLsizeiptr(count * 96), out.data());
    return out;
}
// Overwrites whole records, including the id and the padding, so a test that needs to recognise a
// slot later sets its id before writing. It does not touch the pool's counters, which the tests
// set separately.
void write_pool(const fs::Context &ctx, i64 first, const std::vector<Record> &records) {
    gl::api.NamedBufferSubData(ctx.gpu_particles_ctx.ssbo, GLintptr(first * 96), GLsizeiptr(records.size() * 96),
                               records.data());
}

// Adds each bool as 0 or 1.
int count_alive(const std::vector<Record> &records) {
    int k = 0;
    for (const Record &r : records) k += r.alive();
    return k;
}

float length3(std::array<float, 3> v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// A point emitter at the grid centre that makes `rate` particles per 60 steps, each living 10 s.
fs::Particles_Emitter_Data point_emitter(float rate) {
    // Each minimum equals its maximum, so no random range enters size, mass, physics or lifetime
    // and the tests can compare with exact numbers. Tests change single members of the returned
    // record for what they examine.
    fs::Particles_Emitter_Data e;
    // The three positions agree, so the emitter does not move within the step and its particles
    // start exactly at (8, 8, 8).
    e.position = e.previous_position = e.penultimate_position = {8, 8, 8};
    // A rate of 0 turns continuous emission off. Burst tests pass 0 so that the burst is the sole
    // source of particles and the spawn count equals the burst size.
    e.part_emitter_active = rate > 0;
    e.part_emission_rate = rate;
    e.particles_min_size = e.particles_max_size = 0.5f;
    e.particles_min_mass = e.particles_max_mass = 1;
    e.particles_min_physics = e.particles_max_physics = 1;
    e.particles_min_lifetime = e.particles_max_lifetime = 10;
    e.particles_initial_color = {1, 0.5f, 0.25f, 1};
    e.particles_alpha = 100;
    e.particles_cycle_duration = 1;
    e.particles_noise_frequency = 1;
    return e;
}

// The suites below share one simulator context (its programs take long to build on a software
// driver): the first suite makes it and the environment frees it after the last.
class ParticlesTest : public Simulator_Gl_Test {
public:
    // GoogleTest calls this for each suite derived from the class. The null check keeps the
    // context made for the first of them, so the later suites reuse it together with whatever
    // state the earlier tests left.
    static void SetUpTestSuite() {
        if (ctx == nullptr) Simulator_Gl_Test::SetUpTestSuite();
    }
    // Hides the base class's teardown, which would otherwise free the shared context after each
    // suite.
    static void TearDownTestSuite() {}

protected:
    // Since the context outlives each test, everything a test may have altered is put back here.
    // The order matters: the grid and the pool are set up first, and the pool's compaction state
    // is written after the reset, which would overwrite it.
    void SetUp() override {
        Simulator_Gl_Test::SetUp();
        fs::Simulation_Context &sim = ctx->sim_ctx;
        // One unit per voxel and an origin of zero let the tests write positions directly as voxel
        // coordinates.
        sim.voxel_size = 1;
        sim.zero_position_in_units = {0, 0, 0};
        sim.simulation_time = 0;
        // The expected values below take a step as 1/60 s: a speed of 6 moves a particle 0.1 units
        // per step.
        sim.timestep = 60;
        sim.upscaling = fs::Upscaler_Setting::None;
        sim.simulation_mode = fs::Simulation_Mode::Combustion;
        // Shapes, forces and colliders left over from another test would mask emission, push
        // particles or stop them, so the lists are emptied and their depths returned to 1.
        sim.uniforms_distance_ops_particles.clear();
        sim.uniforms_distance_ops_particles_max_depth = 1;
        sim.uniforms_distance_ops_colliders.clear();
        sim.uniforms_distance_ops_colliders_max_depth = 1;
        sim.uniforms_distance_ops.clear();
        sim.uniforms_distance_ops_max_depth = 1;
        sim.uniforms_particles_forces.clear();
        sim.uniforms_particles.clear();
        sim.collision_uniforms = {};
        sim.particles_emitters_data.clear();
        sim.particles_data = {};
        sim.particles_data.has_particles = true;
        // A group of one slot makes each particle its own leader. The trail tests raise this to 4.
        sim.particles_data.part_trail_group = 1;
        sim.particles_data.part_trail_folding = 1;
        sim.particles_data.part_simulation_connected = 1;
        // Looking straight down from z = 100, so the distance to the camera grows as z falls,
        // which the sort key test relies on.
        sim.cam_pos = {0, 0, 100};
        sim.cam_f = {0, 0, -1};
        set_grid(ctx, n, n, n);
        fs::GPU_Particles_Context &p = ctx->gpu_particles_ctx;
        // This array remembers, per emitter, whether the burst switch was on at the last spawn.
        // Clearing it makes the first burst of a test count as a switch being turned on.
        p.burst_status.assign(p.burst_status.size(), false);
        fs::ensure_GPU_particles_pool(ctx);  // the tests write records straight into it
        // Kills leftover particles, returns a grown pool to its initial 131,072 slots and restarts
        // the ids, so that tests can expect ids from 1.
        fs::init_GPU_particles_pool(ctx);
        // The tests write live records straight into the pool.
        p.particles_may_live = true;
        // A compaction cycle in progress: the spawn leaves `compact_new_particles` where the
        // tests put it.
        p.compact_blocks_cnt = 64;
        // None of the 64 blocks is done yet, so the cycle stays unfinished through the few spawns
        // of a test and the spawn does not move its write position to the end of a completed
        // cycle.
        p.compact_blocks_current = 0;
        // A zero velocity field.
        Field zero(n, n, n);
        // The velocity texture lives as long as the context, so a wind uploaded by one test would
        // otherwise still blow in the next.
        upload_field(ctx, Texture_Name::Velocity, 0, zero);
    }

    fs::GPU_Particles_Context &pool() { return ctx->gpu_particles_ctx; }

    // One spawn stage: its particle count T. The slots it wrote are
    // [compact_new_particles − T, compact_new_particles).
    i64 spawn() {
        // The spawn stage returns nothing, so the count is taken as the growth of a running
        // counter. It counts particles asked for by the emitters, including those born dead, and
        // not the extra slots that fill up a trail group.
        const i64 before = pool().compact_infinite_new_particle_counter;
        fs::do_GPU_particles_spawn(ctx);
        return pool().compact_infinite_new_particle_counter - before;
    }
};

// The environment's teardown runs once, after the last test of the program, which makes it the
// place to free a context that several suites share.
class Shared_Context_Environment : public ::testing::Environment {
public:
    // The base class is named explicitly because ParticlesTest hides this function with an empty
    // one.
    void TearDown() override { Simulator_Gl_Test::TearDownTestSuite(); }
};
// Initialising a namespace-scope variable registers the environment before main starts the tests.
// GoogleTest takes ownership of the object, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment *const shared_context_environment =
    ::testing::AddGlobalTestEnvironment(new Shared_Context_Environment);

TEST_F(ParticlesTest, InitKillsEverySlotAndResetsTheCounters) {
    // Live records go into the first and the last eight slots, and the counters get odd values, so
    // that a reset which covered just part of the pool or left a counter alone would show.
    fs::GPU_Particles_Context &p = pool();
    EXPECT_EQ(p.pool_size, fs::particles_initial_pool_size);
    std::vector<Record> live(8);
    for (Record &r : live) {
        r.lifetime = 5;
        r.current_lifetime = 0.5f;
        r.position = {3, 4, 5};
        r.id = 77;
    }
    write_pool(*ctx, 0, live);
    write_pool(*ctx, p.pool_size - 8, live);
    // Fractions of particles still owed by two emitters. If they survived a reset, two runs from a
    // reset could spawn different numbers.
    ctx->sim_ctx.particles_emitters_remaining = {0.5, 0.25};
    p.compact_new_particles = 1234;
    p.first_free_particle = 99;

    fs::init_GPU_particles_pool(ctx);
    // Both ends of the pool are read back, as a clear that stops short would leave the last slots
    // alive.
    for (i64 first : {i64(0), p.pool_size - 8}) {
        for (const Record &r : read_pool(*ctx, first, 8)) {
            EXPECT_EQ(r.lifetime, -1.0f);
            EXPECT_EQ(r.current_lifetime, 1.0f);
            EXPECT_EQ(r.position, (std::array<float, 3>{0, 0, 0}));
            EXPECT_EQ(r.size(), 1.0f);
            EXPECT_EQ(r.id, 77u) << "words the reset does not own keep their values";
        }
    }
    EXPECT_TRUE(ctx->sim_ctx.particles_emitters_remaining.empty());
    EXPECT_EQ(p.compact_new_particles, 0);
    EXPECT_EQ(p.first_free_particle, 0);
    // With this flag set, the next compaction starts a cycle over the pool's present blocks
    // instead of continuing one counted earlier.
    EXPECT_TRUE(p.compact_resize_happened);
}

TEST_F(ParticlesTest, PoolTargetFollowsTheRequestedParticles) {
    // The wanted size is the first number plus three times the second, rounded up to a power of
    // two, no less than one block and no more than the largest pool. For the second case that is
    // 65,536 + 3 × 100,000 = 365,536, hence 524,288.
    struct Case {
        i64 new_particles, requested, block, target;
    } cases[] = {
        {0, 0, 65536, 65536},                // nothing: one block
        {65536, 100000, 65536, 524288},      // 365,536 rounded up to a power of two
        {1, 0, 65536, 65536},
        {100000000, 0, 65536, fs::particles_max_pool_size},  // capped
    };
    for (const Case &c : cases)
        EXPECT_EQ(fs::particles_pool_target(c.new_particles, c.requested, c.block), c.target) << c.new_particles;
}

TEST(ParticlesPoolRules, ShrinkingWaitsForACompletedCycleAndKeepsTheLiveParticles) {
    // A pool may shrink when its compaction cycle is complete and the live particles plus one
    // block fit the target. With 65,536 live the sum is 131,072 and just fits; with 65,537 it is
    // one too many and the pool keeps 262,144. Growing needs neither condition.
    struct Case {
        const char *what;
        i64 pool, target, live, block;
        bool cycle_complete;
        i64 size;
    } cases[] = {
        {"growing never waits", 131072, 262144, 0, 65536, false, 262144},
        {"unchanged", 131072, 131072, 0, 65536, false, 131072},
        {"shrinking mid-cycle keeps the pool", 262144, 131072, 10, 65536, false, 262144},
        {"shrinking after the cycle", 262144, 131072, 10, 65536, true, 131072},
        {"live particles and the block in flight fill the smaller pool", 262144, 131072, 65537, 65536, true,
         262144},
        {"exactly the live particles and one block", 262144, 131072, 65536, 65536, true, 131072},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fs::particles_pool_resize_target(c.pool, c.target, c.live, c.block, c.cycle_complete), c.size)
            << c.what;
}

TEST_F(ParticlesTest, PoolDoesNotShrinkUnderParticlesMidCycle) {
    // A pool of 262,144 whose compaction cycle is under way holds a live particle near its
    // end; a step that asks for nothing would shrink it to one block and drop that particle.
    fs::GPU_Particles_Context &p = pool();
    // With the burst of 20,000 below, the spawn wants 100,000 + 3 × 20,000 = 160,000 slots, which
    // rounds up to 262,144. This is how the test obtains a pool larger than the initial one.
    p.compact_new_particles = 100000;
    fs::Particles_Emitter_Data e = point_emitter(0);
    e.part_emitter_burst = true;
    e.part_emission_burst_size = 20000;
    ctx->sim_ctx.particles_emitters_data = {e};
    ASSERT_EQ(spawn(), 20000);
    ASSERT_EQ(p.pool_size, 262144);
    Record keep;
    keep.lifetime = 3;
    keep.id = 9191;
    // Slot 200,000 lies beyond both 65,536 and 131,072, so either smaller pool would lose this
    // record.
    write_pool(*ctx, 200000, {keep});
    // Describes a cycle over 262,144 / 65,536 = 4 blocks with one finished. The counters are
    // zeroed below so that nothing but the unfinished cycle argues for keeping the pool's size.
    p.compact_resize_happened = false;
    p.compact_blocks_cnt = 4;
    p.compact_blocks_current = 1;
    p.compact_new_particles = 0;
    p.compact_particle_count = 0;
    // Without the burst the emitter asks for nothing, and the target falls to the minimum of one
    // block.
    e.part_emitter_burst = false;
    ctx->sim_ctx.particles_emitters_data = {e};
    ASSERT_EQ(spawn(), 0);
    EXPECT_EQ(p.pool_size, 262144);
    // Checking the size alone would miss a pool that was rebuilt at the same size without its
    // contents.
    EXPECT_EQ(read_pool(*ctx, 200000, 1)[0].id, 9191u);
    fs::init_GPU_particles_pool(ctx);
}

TEST_F(ParticlesTest, EmitterRecordsAreScaledAndTheBufferGrows) {
    fs::Particles_Emitter_Data e = point_emitter(0);
    // Both emitters ask for the same blur. The velocity-aligned one keeps it, as type 2, while the
    // fixed-size camera-aligned one is expected to carry 0.
    e.particles_render_type = fs::Particle_Render_Type::Velocity_Aligned;
    e.particles_blur_type = fs::Particle_Blur_Type::Symmetric;
    e.particles_fading_rate = 50;
    e.particles_roundness = 20;
    e.part_velocity_damping = 10;
    e.flags = fs::particles_emitter_flag_injection;
    e.seed = 9;
    ctx->sim_ctx.particles_emitters_data = {e};
    e.particles_render_type = fs::Particle_Render_Type::Camera_Aligned_Fixed_Size;
    ctx->sim_ctx.particles_emitters_data.push_back(e);

    // Converts the emitters' settings to GPU records and uploads them. Percentages become
    // fractions, 50 to 0.5 and 10 to 0.1, and the roundness of 20 becomes 1 + 20 / 100 = 1.2.
    fs::update_per_emitter_parameters(ctx);
    const std::vector<fs::GPU_Particle_Emitter> &g = ctx->sim_ctx.gpu_particles_emitters_data;
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[0].blur_type, 2);
    EXPECT_EQ(g[1].blur_type, 0);
    EXPECT_EQ(g[0].fixed_size, 0.0f);
    EXPECT_EQ(g[1].fixed_size, 1.0f);
    EXPECT_FLOAT_EQ(g[0].fading_rate, 0.5f);
    EXPECT_FLOAT_EQ(g[0].roundness, 1.2f);
    EXPECT_FLOAT_EQ(g[0].part_velocity_damping, 0.1f);
    EXPECT_EQ(g[0].flags, fs::particles_emitter_flag_injection);
    fs::GPU_Particle_Emitter uploaded[2];
    // Reads the buffer itself, since the checks above see just the copy in main memory. Looking at
    // both records also catches a wrong stride between them.
    gl::api.GetNamedBufferSubData(pool().ssbo_emitter, 0, sizeof uploaded, uploaded);
    EXPECT_EQ(uploaded[1].blur_type, 0);
    EXPECT_EQ(uploaded[0].seed, 9);

    // Nine emitters: the capacity doubles to 16 and both emitter buffers follow.
    ctx->sim_ctx.particles_emitters_data.assign(9, point_emitter(0));
    fs::do_GPU_particles_spawn(ctx);
    EXPECT_EQ(pool().emitter_cnt, 16);
    // A record takes 176 bytes and an emission counter 4. The two buffers must grow together,
    // because an emitter's index addresses both.
    EXPECT_EQ(buffer_size(pool().ssbo_emitter), 16 * 176);
    EXPECT_EQ(buffer_size(pool().ssbo_counters_emission), 16 * 4);
}

TEST_F(ParticlesTest, PoolGrowsKeepingItsRecordsAndAResetRestoresIt) {
    // The kept records sit near the start and in the very last slot of the old pool, so a copy
    // that ends too early loses the second one.
    fs::GPU_Particles_Context &p = pool();
    Record keep;
    keep.lifetime = 3;
    keep.id = 4242;
    write_pool(*ctx, 5, {keep});
    write_pool(*ctx, 131071, {keep});
    p.compact_new_particles = 100000;
    fs::Particles_Emitter_Data e = point_emitter(0);
    e.part_emitter_burst = true;
    e.part_emission_burst_size = 20000;  // 100,000 + 3 × 20,000 slots wanted: 262,144
    ctx->sim_ctx.particles_emitters_data = {e};
    ASSERT_EQ(spawn(), 20000);
    EXPECT_EQ(p.pool_size, 262144);
    EXPECT_EQ(p.compact_actual_block_size, 65536);
    EXPECT_TRUE(p.compact_resize_happened);
    // A grown pool's buffer has room for one extra block behind its slots, while the initial
    // pool's buffer holds twice its 131,072 slots, as the check after the reset shows.
    EXPECT_EQ(buffer_size(p.ssbo), GLint64(262144 + 65536) * 96);
    // Eight bytes per slot. The first four bytes per slot, over the whole pool, are the sort keys
    // that the physics writes.
    EXPECT_EQ(buffer_size(p.ssbo_limited), GLint64(262144) * 8);
    EXPECT_EQ(buffer_size(p.ssbo_tmp), 4);
    EXPECT_EQ(read_pool(*ctx, 5, 1)[0].id, 4242u);
    EXPECT_EQ(read_pool(*ctx, 131071, 1)[0].id, 4242u);
    // The new particles start at the write position set above, 100,000, and fill the slots up to
    // 120,000 without a gap.
    EXPECT_EQ(count_alive(read_pool(*ctx, 100000, 20000)), 20000);

    fs::init_GPU_particles_pool(ctx);
    // The reset also gives back the grown storage, so a large burst in one test does not leave the
    // later ones with a large pool.
    EXPECT_EQ(p.pool_size, 131072);
    EXPECT_EQ(buffer_size(p.ssbo), GLint64(2) * 131072 * 96);
    EXPECT_EQ(count_alive(read_pool(*ctx, 0, p.pool_size)), 0);
}

// What the reader below reports. It is a namespace-scope value so that a test can change the
// machine between cases without installing another reader.
core::Memory_Limits machine_for_pool;
core::Memory_Limits read_machine_for_pool() { return machine_for_pool; }

// A pool grows only into what the machine can still give (the driver keeps the pool in the
// process's memory): a size past it is not made, the pool keeps its size and its particles, the
// refusal is told once and that size is not asked for again until a reset. A burst of any size
// a file holds spawns at most the largest pool, a burst of no number none.
TEST_F(ParticlesTest, APoolTheMachineCannotGiveKeepsItsSizeAndIsToldOnce) {
    fs::GPU_Particles_Context &p = pool();
    // The reader belongs to the shared context and must be put back at the end, or later suites
    // would see the invented memory limits.
    const fs::Memory_Reader saved = ctx->read_machine;
    ctx->read_machine = &read_machine_for_pool;
    const u64 mib = u64(1) << 20;
    struct Case {
        const char *what;
        u64 room;  // what one storage may still take
        float burst;
        i64 spawned, pool_size;
        const char *refusal;  // null: none
    };
    // The sizes in the messages count in powers of ten: a limit of 2 to the 40th bytes reads as
    // 1.1 TB. A room of 16 MiB leaves 22,369,620 bytes unmapped, which reads as 22.4 MB.
    const Case cases[] = {
        {"a pool that fits grows", 1024 * mib, 20000, 20000, 262144, nullptr},
        {"a pool past the room keeps its size", 16 * mib, 20000, 20000, 131072,
         "the particle pool of 262144 particles needs 33.0 MB of graphics memory, more than three quarters of the "
         "22.4 MB this process may still map under its address-space limit of 1.1 TB (RLIMIT_AS)"},
        {"a burst past any pool spawns the largest", 16 * mib, 1e30f, fs::particles_max_pool_size, 131072,
         "the particle pool of 21951563 particles needs 3.5 GB of graphics memory, more than three quarters of the "
         "22.4 MB this process may still map under its address-space limit of 1.1 TB (RLIMIT_AS)"},
        {"a burst of no number spawns none", 1024 * mib, std::nanf(""), 0, 131072, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        machine_for_pool = {};
        machine_for_pool.address_space_limit = u64(1) << 40;
        // One storage may take up to three quarters of what is left, so four thirds of the wanted
        // room is left unmapped. The division comes first, which rounds the room down to a
        // multiple of three bytes.
        machine_for_pool.address_space_used = machine_for_pool.address_space_limit - c.room / 3 * 4;
        // The reset forgets refused sizes, so each case asks the machine anew. The lines after it
        // repeat the state that the fixture sets up behind its own reset.
        fs::init_GPU_particles_pool(ctx);
        p.particles_may_live = true;
        p.compact_blocks_cnt = 64;
        p.compact_blocks_current = 0;
        // Makes the burst below a rising edge again, since the previous case ended with its switch
        // on.
        p.burst_status.assign(p.burst_status.size(), false);
        Record keep;
        keep.lifetime = 3;
        keep.id = 4242;
        write_pool(*ctx, 5, {keep});
        // The burst of 20,000 ends at slot 120,000, inside the old pool of 131,072. So even when
        // the growth to 262,144 is refused, the spawn has room and its count stays the same.
        p.compact_new_particles = 100000;
        fs::Particles_Emitter_Data e = point_emitter(0);
        e.part_emitter_burst = true;
        e.part_emission_burst_size = c.burst;
        ctx->sim_ctx.particles_emitters_data = {e};
        (void)fs::take_storage_refusal(ctx);
        // The count is the number the emitter was granted, not the number of slots available: the
        // huge burst is cut to the largest pool even though the pool itself stays at 131,072.
        EXPECT_EQ(spawn(), c.spawned);
        EXPECT_EQ(p.pool_size, c.pool_size);
        // The two layouts of the buffer: the initial pool has twice its slots, a grown one its
        // slots plus one block.
        const i64 records = c.pool_size == 131072 ? 2 * 131072 : c.pool_size + 65536;
        EXPECT_EQ(buffer_size(p.ssbo), GLint64(records) * 96);
        EXPECT_EQ(buffer_size(p.ssbo_limited), GLint64(c.pool_size) * 8);
        EXPECT_EQ(read_pool(*ctx, 5, 1)[0].id, 4242u) << "the pool's records are kept";
        // Taking the message also clears it, which is why the second call below can show that
        // nothing new was reported.
        const std::string refusal = fs::take_storage_refusal(ctx);
        EXPECT_EQ(refusal, c.refusal ? c.refusal : "");
        // The next burst asks for no size refused since the reset.
        ctx->sim_ctx.particles_emitters_data[0].part_emitter_burst = false;
        (void)spawn();
        // The burst has to be seen switched off by one spawn before it fires again. The second
        // firing wants the larger pool once more, so an empty message afterwards shows that the
        // refused size was not tried again.
        ctx->sim_ctx.particles_emitters_data[0].part_emitter_burst = true;
        (void)spawn();
        EXPECT_EQ(p.pool_size, c.pool_size);
        EXPECT_EQ(fs::take_storage_refusal(ctx), "") << "told a second time";
    }
    ctx->read_machine = saved;
    fs::init_GPU_particles_pool(ctx);
}

// The emitter buffers (a record and a counter per emitter, one per emitter and shape of the
// project) grow only into what the machine can still give: a capacity past it is not made, the
// buffers keep theirs, the emitters past it spawn nothing, the refusal is told once, and that
// capacity is asked for again only after a reset.
TEST_F(ParticlesTest, EmitterBuffersTheMachineCannotGiveKeepTheirCapacityAndAreToldOnce) {
    fs::GPU_Particles_Context &p = pool();
    // As in the pool test, the reader is saved here and put back at the end because the context is
    // shared.
    const fs::Memory_Reader saved = ctx->read_machine;
    ctx->read_machine = &read_machine_for_pool;
    struct Case {
        const char *what;
        u64 room;  // what one storage may still take
        i64 emitters;
        i64 spawned, capacity;
        const char *refusal;  // null: none
    };
    // For 100 emitters the capacity doubles from 8 to 128. At 176 + 4 bytes each that is 23,040
    // bytes, more than the room of 16,384, so the first case stays at 8 records and the emitters
    // behind the eighth spawn nothing.
    const Case cases[] = {
        {"emitters past the room keep the buffers' capacity", 16384, 100, 8, 8,
         "the emitter buffer of 128 emitters needs 23.0 KB of graphics memory, more than three quarters of the "
         "21.8 KB this process may still map under its address-space limit of 1.1 TB (RLIMIT_AS)"},
        {"after a reset, emitters that fit grow the buffers", u64(1) << 30, 100, 100, 128, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        machine_for_pool = {};
        machine_for_pool.address_space_limit = u64(1) << 40;
        machine_for_pool.address_space_used = machine_for_pool.address_space_limit - c.room / 3 * 4;
        fs::init_GPU_particles_pool(ctx);
        // The buffers as the context makes them: eight records.
        p.emitter_cnt = 8;
        // Both buffers are remade by hand with room for eight, so that each case starts from the
        // same capacity however far an earlier test or case grew them.
        gl::api.NamedBufferData(p.ssbo_emitter, 8 * fs::particle_emitter_record_size, nullptr, GL_STREAM_DRAW);
        gl::api.NamedBufferData(p.ssbo_counters_emission, 8 * 4, nullptr, GL_STREAM_DRAW);
        p.burst_status.assign(p.burst_status.size(), false);
        fs::Particles_Emitter_Data e = point_emitter(0);
        e.part_emitter_burst = true;
        // With one particle per emitter, the spawn count tells directly how many emitters took
        // part: 8 when the growth is refused, 100 when it succeeds.
        e.part_emission_burst_size = 1;
        ctx->sim_ctx.particles_emitters_data.assign(usize(c.emitters), e);
        (void)fs::take_storage_refusal(ctx);
        EXPECT_EQ(spawn(), c.spawned);
        EXPECT_EQ(p.emitter_cnt, c.capacity);
        EXPECT_EQ(buffer_size(p.ssbo_emitter), GLint64(c.capacity) * fs::particle_emitter_record_size);
        EXPECT_EQ(buffer_size(p.ssbo_counters_emission), GLint64(c.capacity) * 4);
        EXPECT_EQ(fs::take_storage_refusal(ctx), c.refusal ? c.refusal : "");
        // The next burst asks for no capacity refused since the reset.
        p.burst_status.assign(p.burst_status.size(), false);
        // Clearing the burst memory above lets all the emitters fire again without a spawn in
        // between. The count and the capacity must repeat, with the refused capacity not asked for
        // a second time.
        EXPECT_EQ(spawn(), c.spawned);
        EXPECT_EQ(p.emitter_cnt, c.capacity);
        EXPECT_EQ(fs::take_storage_refusal(ctx), "") << "told a second time";
    }
    ctx->read_machine = saved;
    // The hundred emitters are dropped before the final reset so that none of them is left in the
    // shared context.
    ctx->sim_ctx.particles_emitters_data.clear();
    fs::init_GPU_particles_pool(ctx);
}

TEST_F(ParticlesTest, RateCarriesFractionsAndBurstsFireOnTheRisingEdge) {
    fs::Particles_Emitter_Data e = point_emitter(30);  // half a particle per step
    ctx->sim_ctx.particles_emitters_data = {e};
    std::vector<i64> counts;
    // At 30 particles per 60 steps each step owes 0.5. The first step keeps 0.5 and spawns
    // nothing, the second reaches 1.0, spawns one and keeps 0, and the pair then repeats.
    for (int s = 0; s < 4; ++s) counts.push_back(spawn());
    EXPECT_EQ(counts, (std::vector<i64>{0, 1, 0, 1}));
    // The remainder is exactly 0 because halves add without rounding in binary floating point.
    EXPECT_DOUBLE_EQ(ctx->sim_ctx.particles_emitters_remaining[0], 0.0);

    ctx->sim_ctx.particles_emitters_data[0] = point_emitter(0);
    // The fraction of a burst is dropped and not carried over: 100.9 gives 100 both times, whereas
    // a carried 0.9 would make the second burst 101.
    ctx->sim_ctx.particles_emitters_data[0].part_emission_burst_size = 100.9f;
    ctx->sim_ctx.particles_emitters_data[0].part_emitter_burst = true;
    EXPECT_EQ(spawn(), 100);
    EXPECT_EQ(spawn(), 0) << "no burst while the switch stays on";
    // Switching off has to be observed by a spawn before switching on counts as a new edge, hence
    // the call that spawns nothing.
    ctx->sim_ctx.particles_emitters_data[0].part_emitter_burst = false;
    EXPECT_EQ(spawn(), 0);
    ctx->sim_ctx.particles_emitters_data[0].part_emitter_burst = true;
    EXPECT_EQ(spawn(), 100);
}

TEST_F(ParticlesTest, EmittersFillConsecutiveSlotsWithUniqueIds) {
    fs::Particles_Emitter_Data a = point_emitter(0), b = point_emitter(0);
    a.part_emitter_burst = b.part_emitter_burst = true;
    a.part_emission_burst_size = 5;
    b.part_emission_burst_size = 3;
    b.position = b.previous_position = b.penultimate_position = {2, 3, 4};
    ctx->sim_ctx.particles_emitters_data = {a, b};
    // Starting at 992, the first emitter's five particles take slots 992 to 996 and the second's
    // three take 997 to 999, which leaves the write position at 1000.
    pool().compact_new_particles = 992;
    ASSERT_EQ(spawn(), 8);
    ASSERT_EQ(pool().compact_new_particles, 1000);
    // Reads two slots before and two after the eight written, so that a spawn running over either
    // edge shows as a live record.
    const std::vector<Record> r = read_pool(*ctx, 990, 12);
    for (int i = 0; i < 12; ++i) {
        const int slot = 990 + i;
        EXPECT_EQ(r[usize(i)].alive(), slot >= 992 && slot < 1000) << slot;
        if (!r[usize(i)].alive()) continue;
        const int emitter = slot < 997 ? 0 : 1;
        // The low byte links a particle to its emitter's record, so a wrong index would give it
        // another emitter's parameters in the later passes.
        EXPECT_EQ(r[usize(i)].packed & 0xFFu, u32(emitter));
        const std::array<float, 3> at = emitter == 0 ? std::array<float, 3>{8, 8, 8} : std::array<float, 3>{2, 3, 4};
        EXPECT_EQ(r[usize(i)].position, at);
        EXPECT_EQ(r[usize(i)].previous_position, at);
        EXPECT_FLOAT_EQ(r[usize(i)].lifetime, 10);
        // A newborn has age 0. The out-of-bounds rules treat a particle in its first step
        // differently from an older one, so this value carries meaning.
        EXPECT_EQ(r[usize(i)].current_lifetime, 0);
        EXPECT_FLOAT_EQ(r[usize(i)].size(), 0.5f);
        EXPECT_FLOAT_EQ(low_half(r[usize(i)].color_xy), 1);
        EXPECT_FLOAT_EQ(high_half(r[usize(i)].color_xy), 0.5f);
        // Ids follow the slots, the first emitter's before the second's, from 1 after the
        // fixture's reset.
        EXPECT_EQ(r[usize(i)].id, u32(slot - 992 + 1)) << slot;
    }
    EXPECT_EQ(pool().particle_ids_issued, 8);
    // This position advances from 0 by the particles spawned and is independent of the write
    // position, which the test moved to 992.
    EXPECT_EQ(pool().first_free_particle, 8);
}

TEST_F(ParticlesTest, ShapesPlaceParticlesOnAndInsideThem) {
    using T = fs::Particle_Emission_Type;
    // Each shape emits 64 particles around the grid's centre, and the record read back is tested
    // against the shape's own equation. The surface flag tightens the test from lying inside to
    // lying on the boundary.
    struct Case {
        T type;
        bool surface;
    } cases[] = {{T::Box, false},      {T::Box, true},         {T::Sphere, false},
                 {T::Sphere, true},    {T::Hemisphere, false}, {T::Cylinder, false},
                 {T::Torus, true},     {T::Rounded_Box, false}, {T::Capsule, false},
                 {T::Cone, false}};
    for (const Case &c : cases) {
        fs::Particles_Emitter_Data e = point_emitter(0);
        e.part_emitter_burst = true;
        e.part_emission_burst_size = 64;
        e.part_emission_type = c.type;
        e.part_emission_surface = c.surface;
        e.part_emission_box_size = {2, 1, 3};
        e.part_emission_sphere_radius = 3;
        e.part_emission_cylinder_radius = 2;
        e.part_emission_cylinder_height = 4;
        e.part_emission_torus_major_radius = 4;
        e.part_emission_torus_minor_radius = 1;
        // For a capsule the first number is the full length of the straight part, 4, and the
        // second the radius, 1. The check below accordingly uses a half length of 2.
        if (c.type == T::Capsule) e.part_emission_box_size = {4, 1, 0};
        if (c.type == T::Cone) e.part_emission_box_size = {2, 1, 3};
        ctx->sim_ctx.particles_emitters_data = {e};
        // Forgets that the previous shape's switch was on, so the burst fires again without a
        // spawn in between with the switch off.
        pool().burst_status[0] = false;
        const i64 count = spawn();
        ASSERT_EQ(count, 64);
        // The write position already stands behind the new particles, so going back by the count
        // gives their first slot.
        const std::vector<Record> r = read_pool(*ctx, pool().compact_new_particles - count, count);
        int alive = 0;
        for (const Record &rec : r) {
            if (!rec.alive()) continue;
            ++alive;
            const float x = rec.position[0] - 8, y = rec.position[1] - 8, z = rec.position[2] - 8;
            const float eps = 1e-3f;
            switch (c.type) {
            case T::Box:
                EXPECT_LE(std::abs(x), 2 + eps);
                EXPECT_LE(std::abs(y), 1 + eps);
                EXPECT_LE(std::abs(z), 3 + eps);
                // A point on the box's surface has at least one coordinate on a face; the other
                // two may be anywhere within the bounds checked above.
                if (c.surface) {
                    EXPECT_TRUE(std::abs(std::abs(x) - 2) < eps || std::abs(std::abs(y) - 1) < eps ||
                                std::abs(std::abs(z) - 3) < eps);
                }
                break;
            case T::Sphere:
                if (c.surface) {
                    EXPECT_NEAR(length3({x, y, z}), 3, 1e-3);
                } else {
                    EXPECT_LE(length3({x, y, z}), 3 + eps);
                }
                break;
            case T::Hemisphere:
                EXPECT_GE(z, -eps);
                EXPECT_LE(length3({x, y, z}), 3 + eps);
                break;
            case T::Cylinder:
                EXPECT_LE(std::hypot(x, y), 2 + eps);
                // The cylinder's height of 4 is centred on the emitter, so z reaches 2 to either
                // side.
                EXPECT_LE(std::abs(z), 2 + eps);
                break;
            case T::Torus:
                // The inner hypot gives the distance from the axis; less the major radius of 4 and
                // combined with z, it is the distance from the ring, which must equal the minor
                // radius. For (5, 0, 0): 5 - 4 = 1.
                EXPECT_NEAR(std::hypot(std::hypot(x, y) - 4, z), 1, 1e-3);
                break;
            case T::Rounded_Box:
                EXPECT_LE(std::abs(x), 2 + eps);
                EXPECT_LE(std::abs(y), 1 + eps);
                EXPECT_LE(std::abs(z), 3 + eps);
                break;
            case T::Capsule:
                // Along the straight part the z term is 0 and the distance from the axis counts.
                // Past it the distance is taken to the end's centre: (0, 0, 3) gives max(0, 3 - 2)
                // = 1, just inside.
                EXPECT_LE(std::hypot(std::hypot(x, y), std::max(0.0f, std::abs(z) - 2)), 1 + eps);
                break;
            case T::Cone: {
                EXPECT_LE(std::abs(z), 3 + eps);
                // The radius shrinks linearly over the height of 6: at z = 0 it is 2 - 3 / 6 =
                // 1.5.
                const float radius = 2 + (1 - 2) * (z + 3) / 6;  // 2 at the bottom, 1 at the top
                EXPECT_LE(std::hypot(x, y), radius + eps);
                break;
            }
            default: break;
            }
        }
        // The loop skips dead records, so without this count a shape whose particles were all born
        // dead would pass its geometric checks.
        EXPECT_EQ(alive, 64) << int(c.type);
    }
}

TEST_F(ParticlesTest, InitialVelocityRulesAndRejectedParticles) {
    fs::Particles_Emitter_Data e = point_emitter(0);
    e.part_emitter_burst = true;
    e.part_emission_burst_size = 32;
    e.part_initial_velocity_type = fs::Particles_Initial_Velocity_Type::Velocity_Range;
    // Equal minimum and maximum speeds leave no random part, and the scale of 2 turns (1, 2, 3)
    // into (2, 4, 6). The tolerance of 0.01 allows for the velocity being stored in half floats.
    e.part_min_speed = {1, 2, 3};
    e.part_max_speed = {1, 2, 3};
    e.part_speed_scale = 2;
    ctx->sim_ctx.particles_emitters_data = {e};
    i64 count = spawn();
    for (const Record &r : read_pool(*ctx, pool().compact_new_particles - count, count)) {
        EXPECT_NEAR(r.velocity()[0], 2, 1e-2);
        EXPECT_NEAR(r.velocity()[1], 4, 1e-2);
        EXPECT_NEAR(r.velocity()[2], 6, 1e-2);
    }

    // A cone along +z with no spread: every particle leaves straight up at emit_min..emit_max.
    e.part_initial_velocity_type = fs::Particles_Initial_Velocity_Type::Velocity_Cone;
    e.part_cone_direction = {0, 0, 1};
    e.part_cone_spread = 0;
    e.part_emit_min = e.part_emit_max = 3;
    e.part_speed_scale = 1;
    // A spawn with the switch off comes first, because the burst above left it on and a switch
    // that stays on does not fire.
    e.part_emitter_burst = false;
    ctx->sim_ctx.particles_emitters_data = {e};
    spawn();
    ctx->sim_ctx.particles_emitters_data[0].part_emitter_burst = true;
    count = spawn();
    for (const Record &r : read_pool(*ctx, pool().compact_new_particles - count, count)) {
        // A dead record could hold leftover values, so being alive is asserted before the velocity
        // is judged.
        ASSERT_TRUE(r.alive());
        EXPECT_NEAR(r.velocity()[2], 3, 1e-2);
        EXPECT_NEAR(std::hypot(r.velocity()[0], r.velocity()[1]), 0, 1e-2);
    }

    // A cone without an axis, and an inside-the-mask condition without shapes: born dead.
    for (int variant = 0; variant < 2; ++variant) {
        fs::Particles_Emitter_Data d = e;
        if (variant == 0) d.part_cone_direction = {0, 0, 0};
        else d.part_emission_cond = fs::Particle_Emission_Condition::Inside_Masking_Shape;
        d.part_emitter_burst = false;
        ctx->sim_ctx.particles_emitters_data = {d};
        spawn();
        ctx->sim_ctx.particles_emitters_data[0].part_emitter_burst = true;
        // A rejected particle still takes its slot and is counted: the spawn reports 32 while none
        // of those records is alive.
        count = spawn();
        ASSERT_EQ(count, 32);
        EXPECT_EQ(count_alive(read_pool(*ctx, pool().compact_new_particles - count, count)), 0) << variant;
    }
    fs::Particles_Emitter_Data outside = e;
    // The counterpart of the inside condition: with no masking shape in the scene each point
    // counts as outside, so the same 32 particles are born alive.
    outside.part_emission_cond = fs::Particle_Emission_Condition::Outside_Masking_Shape;
    outside.part_emitter_burst = false;
    ctx->sim_ctx.particles_emitters_data = {outside};
    spawn();
    ctx->sim_ctx.particles_emitters_data[0].part_emitter_burst = true;
    count = spawn();
    EXPECT_EQ(count_alive(read_pool(*ctx, pool().compact_new_particles - count, count)), 32);
}

TEST_F(ParticlesTest, TrailGroupsCopyTheLeaderIntoTheirSlots) {
    // Particles come in groups of four consecutive slots, the first being the leader. Ten
    // particles from slot 1000 need leaders at 1000, 1004 and 1008, and the last group is
    // completed, so slots 1000 to 1011 live though the spawn reports 10.
    ctx->sim_ctx.particles_data.part_trail_group = 4;
    fs::Particles_Emitter_Data e = point_emitter(0);
    e.part_emitter_burst = true;
    e.part_emission_burst_size = 10;
    ctx->sim_ctx.particles_emitters_data = {e};
    // A multiple of the group size, so that a group begins exactly at the first slot written.
    pool().compact_new_particles = 1000;
    ASSERT_EQ(spawn(), 10);
    // Covers a whole group before the live slots and one after them, so copies landing in a
    // neighbouring group would show.
    const std::vector<Record> r = read_pool(*ctx, 996, 20);
    for (int i = 0; i < 20; ++i) {
        const int slot = 996 + i;
        EXPECT_EQ(r[usize(i)].alive(), slot >= 1000 && slot < 1012) << slot;
        if (r[usize(i)].alive()) { EXPECT_EQ(r[usize(i)].id, u32(slot - 1000 + 1)) << "each copy has its own id"; }
    }
}

TEST_F(ParticlesTest, RangesSpreadSizeAndLifetime) {
    fs::Particles_Emitter_Data e = point_emitter(0);
    e.part_emitter_burst = true;
    e.part_emission_burst_size = 128;
    // A size of zero is raised to 0.0001, which keeps such particles from having no extent.
    e.particles_min_size = e.particles_max_size = 0;
    e.particles_min_lifetime = 2;
    e.particles_max_lifetime = 4;
    ctx->sim_ctx.particles_emitters_data = {e};
    const i64 count = spawn();
    // The starting values lie outside the range on the opposite sides, so the first particle
    // replaces both.
    float lo = 1e9f, hi = 0;
    for (const Record &r : read_pool(*ctx, pool().compact_new_particles - count, count)) {
        EXPECT_NEAR(r.size(), 0.0001f, 1e-6);
        EXPECT_GE(r.lifetime, 2 - 1e-4);
        EXPECT_LE(r.lifetime, 4 + 1e-4);
        lo = std::min(lo, r.lifetime);
        hi = std::max(hi, r.lifetime);
    }
    // Some lifetimes must fall below 2.5 and some above 3.5, so a lifetime that stayed constant or
    // hardly varied within 2 to 4 fails.
    EXPECT_LT(lo, 2.5f);
    EXPECT_GT(hi, 3.5f);
}

// A live particle at `at` moving with `v`, born in an earlier step.
Record live_particle(std::array<float, 3> at, std::array<float, 3> v, float lifetime = 10) {
    Record r;
    // Both positions start at the same point, so an injection sees no movement unless a test sets
    // one.
    r.position = r.previous_position = at;
    // A negative time offset says that the particle was not born in this step and moves for the
    // full 1/60 s. An offset from 0 on is the part of the step that had passed at its birth.
    r.size_timeoffset = pack_halves(0.5f, -1.0f);
    r.velocity_xy = pack_halves(v[0], v[1]);
    r.velocityz_fuel = pack_halves(v[2], 0);
    r.lifetime = lifetime;
    r.current_lifetime = 0.25f;
    // Mass 1 and physics 1: a force acts unscaled and the fluid has no hold on the particle,
    // unless a test packs other values.
    r.mass_physics = pack_halves(1, 1);
    r.packed = (255u << 16) | (255u << 24);  // bounciness 1, sliding 1
    r.occlusion_displaysize = pack_halves(0, 0.5f);
    return r;
}

// Sets every texel of the first `rows` rows of the curve array to `value`.
void fill_curves(fs::Context *ctx, int rows, float value) {
    // With 1 in every texel, a curve used as a factor over a particle's life changes nothing,
    // which lets the tests compute with the plain parameters.
    const std::vector<float> row(256, value);
    for (int i = 0; i < rows; ++i)
        fs::upload_texture_data(ctx, ctx->textures[usize(Texture_Name::Curve_Array_Texture)], i, 256, 1, 0, row.data());
}

class ParticlesPhysicsTest : public ParticlesTest {
protected:
    void SetUp() override {
        // The base setup runs first because it clears the shared context that the following lines
        // fill.
        ParticlesTest::SetUp();
        fill_curves(ctx, 8, 1);
        emitter = fs::GPU_Particle_Emitter{};
        // Thresholds no force in these tests reaches, so a frozen particle stays frozen until a
        // test lowers one of them.
        emitter.part_unfreeze_min_particles_force = 1e9f;
        emitter.part_unfreeze_min_simulation_force = 1e9f;
    }
    // One physics pass over the given records, written at slot 0 on; the records afterwards.
    std::vector<Record> step(const std::vector<Record> &records, int steps = 1) {
        // The GPU record is set directly, without the conversion from an emitter's settings, so
        // its values are already scaled: a damping of 1 means 100 %. The records' emitter index is
        // 0 and refers to this single entry.
        ctx->sim_ctx.gpu_particles_emitters_data = {emitter};
        // The records are written once and the passes then run in sequence, so with several steps
        // each pass works on what the one before left.
        write_pool(*ctx, 0, records);
        for (int i = 0; i < steps; ++i) fs::do_GPU_particles_physics(ctx);
        return read_pool(*ctx, 0, i64(records.size()));
    }
    std::vector<int> keys(int count) {
        std::vector<int> out(static_cast<usize>(count));
        // The keys are 4-byte integers, one per slot, from the start of the buffer. -1 stands for
        // a dead slot and 1 to 255 for the distance of a live one.
        gl::api.GetNamedBufferSubData(pool().ssbo_limited, 0, GLsizeiptr(count * 4), out.data());
        return out;
    }
    fs::GPU_Particle_Emitter emitter;
};

TEST_F(ParticlesPhysicsTest, IntegratesAgesAndKills) {
    Record a = live_particle({8, 8, 8}, {6, 0, 0});
    Record born = live_particle({8, 8, 8}, {6, 0, 0});
    born.size_timeoffset = pack_halves(0.5f, 0.25f);  // born a quarter into the step
    // After the step its age is 0.25 + 0.0167 = 0.2667, just past its lifetime of 0.26, so it dies
    // in this very step.
    Record dying = live_particle({8, 8, 8}, {0, 0, 0}, 0.26f);
    Record dead = live_particle({8, 8, 8}, {6, 0, 0}, -1);
    const std::vector<Record> r = step({a, born, dying, dead});
    // 6 units per second over 1/60 s is 0.1. The start stays in previous_position, from where an
    // injection would draw its line.
    EXPECT_NEAR(r[0].position[0], 8.1f, 1e-4);
    EXPECT_EQ(r[0].previous_position, (std::array<float, 3>{8, 8, 8}));
    EXPECT_NEAR(r[0].current_lifetime, 0.25f + 1.0f / 60, 1e-6);
    // Born at 0.25 of the step, it has 0.75 of it left: 0.75 × 0.1 = 0.075. The offset then turns
    // negative, or it would be shortened again in the next step.
    EXPECT_NEAR(r[1].position[0], 8 + 0.75f * 0.1f, 1e-4) << "a new particle moves for the rest of its step";
    EXPECT_LT(r[1].time_offset(), 0) << "and full steps afterwards";
    EXPECT_EQ(r[2].lifetime, -1.0f);
    EXPECT_EQ(r[3].position, (std::array<float, 3>{8, 8, 8})) << "dead slots are not moved";
    std::vector<int> k = keys(4);
    EXPECT_GE(k[0], 1);
    EXPECT_LE(k[0], 255);
    EXPECT_EQ(k[3], -1);
    // The pass that kills a particle still writes a key from the state it began with. Running it
    // again on the dead record gives -1.
    step({r[2]});
    EXPECT_EQ(keys(1)[0], -1) << "the key of a particle follows its death one step later";
}

TEST_F(ParticlesPhysicsTest, GravityDampingAndFluidCoupling) {
    emitter.part_gravity_intensity = 60;
    Record heavy = live_particle({8, 8, 8}, {0, 0, 0});
    heavy.mass_physics = pack_halves(2, 1);
    std::vector<Record> r = step({heavy});
    // Gravity scales with the mass here: 60 × 2 / 60 = 2, downwards along z.
    EXPECT_NEAR(r[0].velocity()[2], -2.0f, 1e-2);

    // A fluid moving at 0.5 voxels per unit time along y: a particle with physics 0 takes it
    // (times the units scale), physics 1 ignores it.
    emitter.part_gravity_intensity = 0;
    Field wind(n, n, n);
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) wind.at(x, y, z, 1) = 0.5f;
    upload_field(ctx, Texture_Name::Velocity, 0, wind);
    // The strength of the coupling. The follower's expected speed is 0.5 from the field × 0.5 from
    // here × 100 units, that is 25.
    ctx->sim_ctx.particles_data.part_simulation_connected = 0.5f;
    Record follower = live_particle({8, 8, 8}, {0, 0, 0});
    follower.mass_physics = pack_halves(1, 0);
    Record ignorer = live_particle({8, 8, 8}, {1, 0, 0});
    r = step({follower, ignorer});
    EXPECT_NEAR(r[0].velocity()[1], 0.5f * 0.5f * 100, 0.1);
    // An exact comparison: with physics 1 the velocity must not change at all, not merely stay
    // close.
    EXPECT_EQ(r[1].velocity(), (std::array<float, 3>{1, 0, 0}));

    // Damping of 100 % per second over a sixtieth of a second.
    emitter.part_velocity_damping = 1;
    // Removes the wind before the damping is measured, so that the one change in speed comes from
    // the damping: 6 × 59 / 60 = 5.9.
    upload_field(ctx, Texture_Name::Velocity, 0, Field(n, n, n));
    r = step({live_particle({8, 8, 8}, {6, 0, 0})});
    EXPECT_NEAR(r[0].velocity()[0], 6 * (1 - 1.0f / 60), 1e-2);
}

TEST_F(ParticlesPhysicsTest, OutOfBoundsRules) {
    using O = fs::Particle_OOB_Type;
    // The ground, the face at z = 0, has its own rule apart from the other bounds. Giving the two
    // different rules shows which one was applied to each particle.
    emitter.part_ground_type = core::i32(O::Kill);
    emitter.part_bound_type = core::i32(O::Stop);
    // Reaches z = 0.05 - 0.1 = -0.05 and so crosses the ground, while the next one reaches x =
    // 15.95 + 0.1 = 16.05 and crosses a side.
    Record below = live_particle({8, 8, 0.05f}, {0, 0, -6});
    Record side = live_particle({15.95f, 8, 8}, {6, 0, 0});
    Record newborn = live_particle({15.95f, 8, 8}, {6, 0, 0});
    newborn.current_lifetime = 0;
    Record ignored_inside = live_particle({8, 8, 8}, {6, 0, 0});
    std::vector<Record> r = step({below, side, newborn, ignored_inside});
    EXPECT_EQ(r[0].lifetime, -1.0f);
    // A killed particle is also moved far away, so that a pass which still looks at its position
    // finds it nowhere near the grid.
    EXPECT_EQ(r[0].position, (std::array<float, 3>{1e6f, 1e6f, 1e6f}));
    // Stopping puts the particle on the face it crossed and removes its whole velocity, but leaves
    // it alive.
    EXPECT_EQ(r[1].position, (std::array<float, 3>{16, 8, 8}));
    EXPECT_EQ(r[1].velocity(), (std::array<float, 3>{0, 0, 0}));
    EXPECT_TRUE(r[1].alive());
    EXPECT_EQ(r[2].lifetime, -1.0f) << "leaving the grid in its first step kills a particle";
    EXPECT_TRUE(r[3].alive());

    // Bounce out of a corner: both axes reflected, the speed scaled by the bounciness twice.
    emitter.part_bound_type = core::i32(O::Bounce);
    Record corner = live_particle({15.95f, 15.95f, 8}, {6, 6, 0});
    // Assigning the whole word replaces the bounciness of 1 by 128 / 255 and leaves the emitter
    // index and the frozen bit at 0.
    corner.packed = (128u << 16) | (255u << 24);
    r = step({corner});
    const float b = 128.0f / 255;
    EXPECT_EQ(r[0].position, (std::array<float, 3>{16, 16, 8}));
    // Each crossed face scales the whole velocity by the bounciness and flips its own axis. Two
    // faces give 6 × 0.502 × 0.502, about 1.51, on both axes.
    EXPECT_NEAR(r[0].velocity()[0], -6 * b * b, 2e-2);
    EXPECT_NEAR(r[0].velocity()[1], -6 * b * b, 2e-2);

    // Ignore leaves it outside.
    emitter.part_bound_type = core::i32(O::Ignore);
    r = step({live_particle({15.95f, 8, 8}, {6, 0, 0})});
    EXPECT_NEAR(r[0].position[0], 16.05f, 1e-4);
    EXPECT_TRUE(r[0].alive());
}

TEST_F(ParticlesPhysicsTest, FrozenParticlesStayAndPauseTheirAge) {
    Record frozen = live_particle({8, 8, 8}, {6, 0, 0});
    // Sets the frozen bit. The particle keeps its velocity of 6 while it stands still, which shows
    // again once it is released.
    frozen.packed |= 1u << 15;
    emitter.flags = fs::particles_emitter_flag_pause_until_unfreeze;
    std::vector<Record> r = step({frozen});
    EXPECT_EQ(r[0].position, (std::array<float, 3>{8, 8, 8}));
    EXPECT_EQ(r[0].current_lifetime, 0.25f);
    // The bit must survive the pass, otherwise the particle would move in the following step.
    EXPECT_NE(r[0].packed & (1u << 15), 0u);
    emitter.flags = 0;
    r = step({frozen});
    EXPECT_EQ(r[0].position, (std::array<float, 3>{8, 8, 8}));
    EXPECT_NEAR(r[0].current_lifetime, 0.25f + 1.0f / 60, 1e-6) << "without the pause it ages while frozen";

    // A fluid faster than the threshold unfreezes it for good.
    emitter.part_unfreeze_min_simulation_force = 0.1f;
    Field wind(n, n, n);
    for (float &t : wind.texels) t = 1;
    upload_field(ctx, Texture_Name::Velocity, 0, wind);
    r = step({frozen});
    EXPECT_EQ(r[0].packed & (1u << 15), 0u);
    // It moves in the same step that frees it, by its stored velocity: 6 / 60 = 0.1. With physics
    // 1 the wind releases it without carrying it along.
    EXPECT_NEAR(r[0].position[0], 8.1f, 1e-4);
}

TEST_F(ParticlesPhysicsTest, ParticleCollidersBounceParticlesOut) {
    fs::Simulation_Context &sim = ctx->sim_ctx;
    // The operation's centre of 8.5 corresponds to a particle position of 8, a half-voxel shift
    // between the two. The particle at z = 10 is thus 2 above the centre, 1 inside the surface,
    // and moving deeper.
    sim.uniforms_distance_ops_colliders = {sphere_op({8.5f, 8.5f, 8.5f}, 3)};
    sim.collision_uniforms.colliderCount = 1;
    fs::Uniforms_Advect_Collider &c = sim.collision_uniforms.collider[0];
    c.start_shapes = 0;
    c.num_shapes = 1;
    c.collider_active = 1;
    // Both passes start from the same record and differ in the flag alone: without 32 the particle
    // goes through as if there were no collider.
    for (core::u32 flags : {0u, 32u}) {  // a volume-only collider, then a particle collider
        c.flags = flags;
        const std::vector<Record> r = step({live_particle({8, 8, 10}, {0, 0, -6})});
        if (flags == 0) {
            EXPECT_NEAR(r[0].velocity()[2], -6, 1e-2) << "colliders without the particle flag are ignored";
            EXPECT_NEAR(r[0].position[2], 9.9f, 1e-4);
        } else {
            EXPECT_NEAR(r[0].velocity()[2], 6, 0.1) << "reflected about the outward normal";
            // The surface lies at z = 8 + 3 = 11, so the particle has been lifted out of the
            // sphere besides having its velocity turned round.
            EXPECT_GT(r[0].position[2], 11);
        }
    }
    // The shared context keeps the collider otherwise, though the fixture would clear it before
    // the next particle test as well.
    sim.uniforms_distance_ops_colliders.clear();
    sim.collision_uniforms = {};
}

// A point force at (8, 8, 8) voxels that pushes away with constant falloff and weight.
fs::Force repelling_force() {
    // The vector-field test reuses this record for its weighting and replaces the type, the scale
    // and the parameters.
    fs::Force f;
    f.type = fs::force_type_point;
    f.pos = {8, 8, 8};
    f.scale = 0;
    f.params[0] = 1;  // repel
    f.params[3] = 1;  // inner value
    f.params[4] = 1;  // outer value
    f.params[5] = 1;  // inverse exponent
    f.params[6] = 1;  // width
    // Half pairs: weights (0, 0), (0, 1): constant weight 1; ranges -65504..65504.
    f.weighting_params = {0u, 0x3C00u << 16, 0xFBFFu | (0x7BFFu << 16), 0xFBFFu | (0x7BFFu << 16)};
    return f;
}

TEST_F(ParticlesPhysicsTest, ForcesAccelerateOrWithTightnessMoveDirectly) {
    ctx->sim_ctx.uniforms_particles_forces = {repelling_force()};
    // With the same half-voxel shift as for colliders, 7.5 on y and z lines up with the force's
    // centre at 8. The push is therefore along x alone.
    std::vector<Record> r = step({live_particle({11.5f, 7.5f, 7.5f}, {0, 0, 0})});
    // The velocity added in one step is kept as the yardstick for the tight particle below, so the
    // test does not depend on the force's absolute strength.
    const float gained = r[0].velocity()[0];
    EXPECT_GT(gained, 0) << "pushed away from the force's centre along x";
    EXPECT_NEAR(r[0].velocity()[1], 0, std::abs(gained) * 0.05 + 1e-3);

    emitter.part_tightness = 1;
    r = step({live_particle({11.5f, 7.5f, 7.5f}, {0, 0, 0})});
    // Zero exactly: with a tightness of 1 the whole effect goes into the position, and a leftover
    // in the velocity would move the particle a second time.
    EXPECT_EQ(r[0].velocity()[0], 0) << "a tight particle is not accelerated";
    // The force moves it by as much per step as it would otherwise add to its velocity.
    EXPECT_NEAR(r[0].position[0] - 11.5f, gained, std::abs(gained) * 0.01 + 1e-4);
    ctx->sim_ctx.uniforms_particles_forces.clear();
}

// A vector-field force of (1, 0, 0) over the whole domain accelerates every particle along +x,
// in every lane of a work group: 16 particles side by side along x.
TEST_F(ParticlesPhysicsTest, AVectorFieldAcceleratesEveryParticle) {
    constexpr int field = 4;
    (void)fs::texture_change_size(ctx, Texture_Name::Vector_Field, field, field, field);
    // Four floats per texel. The loop below sets the first of each four, so the field points along
    // x everywhere.
    std::vector<float> along_x(field * field * field * 4, 0.0f);
    for (usize i = 0; i < along_x.size(); i += 4) along_x[i] = 1;
    fs::upload_texture_data(ctx, ctx->textures[usize(Texture_Name::Vector_Field)], 0, field, field, field,
                            along_x.data());
    fs::Force f = repelling_force();
    f.type = fs::force_type_vector_field;
    f.scale = 1;
    f.params = {};
    f.params[0] = 1;  // strength
    // Parameters 1 to 3 hold the extent of the field on each axis; 16 spreads its 4 texels per
    // side over the whole grid.
    for (usize a = 1; a <= 3; ++a) f.params[a] = n;
    ctx->sim_ctx.uniforms_particles_forces = {f};
    std::vector<Record> records;
    // One particle in the centre of each voxel of a row. Sixteen neighbouring slots put particles
    // into different lanes of a work group, so a lane that gets no force shows as a particle at
    // rest.
    for (int i = 0; i < n; ++i) records.push_back(live_particle({float(i) + 0.5f, 7.5f, 7.5f}, {0, 0, 0}));
    const std::vector<Record> r = step(records);
    // The ninth particle sits in the middle, away from the border's blending, and serves as the
    // reference for the others.
    const float centre = r[8].velocity()[0];
    EXPECT_GT(centre, 0);
    for (int i = 0; i < n; ++i) {
        // Beside the domain's faces the field's texture blends with its zero border.
        EXPECT_GT(r[usize(i)].velocity()[0], 0.4f * centre) << "particle " << i;
        EXPECT_LE(r[usize(i)].velocity()[0], centre * 1.01f) << "particle " << i;
    }
    ctx->sim_ctx.uniforms_particles_forces.clear();
}

TEST_F(ParticlesPhysicsTest, SortKeysGrowWithCameraDistance) {
    // The camera 100 voxels above the grid centre, looking down.
    Record near_top = live_particle({8, 8, 15.9f}, {0, 0, 0});
    Record middle = live_particle({8, 8, 8}, {0, 0, 0});
    Record far_bottom = live_particle({8, 8, 0.1f}, {0, 0, 0});
    // The particles do not move, so the keys reflect the three heights alone. z falls from 15.9 to
    // 0.1, which takes them farther from the camera at z = 100.
    step({near_top, middle, far_bottom});
    const std::vector<int> k = keys(3);
    EXPECT_LT(k[0], k[1]);
    EXPECT_LT(k[1], k[2]);
    // Live keys start at 1 and end at 255; with the first the smallest and the last the largest,
    // testing these two bounds all three.
    EXPECT_GE(k[0], 1);
    EXPECT_LE(k[2], 255);
}

TEST_F(ParticlesPhysicsTest, FollowTrailsTrailTheLeader) {
    ctx->sim_ctx.particles_data.part_trail_group = 4;
    ctx->sim_ctx.particles_data.part_trail_folding = 1;
    ctx->sim_ctx.particles_data.part_trail_type = fs::Particles_Trail_Type::Follow;
    ctx->sim_ctx.particles_data.part_trail_inertia = 0;
    // All four entries start at the same place, so any distance between them afterwards comes from
    // the trailing.
    std::vector<Record> group(4, live_particle({8, 8, 8}, {6, 0, 0}));
    // The leader goes to 8.1, 8.2 and 8.3. Entry 1 copies it after it has moved, entry 2 takes
    // entry 1's former place and entry 3 that of entry 2, which ends at 8.3, 8.2 and 8.1 behind
    // the leader's 8.3.
    std::vector<Record> r = step(group, 3);
    // Each step every entry takes the place of the one before it (the first that of the moved
    // leader): without inertia the trail keeps the leader's last positions.
    EXPECT_NEAR(r[0].position[0], 8.3f, 1e-3);
    EXPECT_NEAR(r[1].position[0], 8.3f, 1e-3);
    EXPECT_NEAR(r[2].position[0], 8.2f, 1e-3);
    EXPECT_NEAR(r[3].position[0], 8.1f, 1e-3);
    // The entries of a trail share the leader's lifetime, so a trail does not lose single entries
    // while its leader lives.
    for (const Record &rec : r) EXPECT_EQ(rec.lifetime, r[0].lifetime);
}

class ParticlesCompactionTest : public ParticlesTest {
protected:
    // Counter 0 holds the survivors of the latest part and counter 1 the total since the cycle
    // began. Survivors are counted as leaders, so a trail group adds one however many slots it
    // has.
    u32 counter(int i) { return pool().ssbo_counter_ptr[i]; }
};

TEST_F(ParticlesCompactionTest, TwoPartsPackEveryLiveParticleToTheFront) {
    fs::GPU_Particles_Context &p = pool();
    ASSERT_EQ(p.pool_size, 131072);
    ASSERT_EQ(p.compact_actual_block_size, 65536);
    // Starts a new cycle: the 64 blocks set by the fixture give way to 131,072 / 65,536 = 2.
    p.compact_resize_happened = true;
    std::vector<u32> live_ids;
    // Five slots lie in the first block and three in the second, among them both sides of the
    // border, 65,535 and 65,536, and the pool's last slot.
    const std::vector<i64> live_slots = {3, 4, 100, 1000, 65535, 65536, 70000, 131071};
    for (usize i = 0; i < live_slots.size(); ++i) {
        // The z position repeats the number in the id, which later tells whether a record was
        // moved as a whole or put together from two.
        Record r = live_particle({1, 2, float(i)}, {0, 0, 0});
        r.id = u32(1000 + i);
        write_pool(*ctx, live_slots[i], {r});
        live_ids.push_back(r.id);
    }
    // One call handles one block. The first finds 5 survivors, the second 3 more, which makes 8 in
    // total.
    fs::do_GPU_particles_compaction(ctx);
    EXPECT_EQ(p.compact_blocks_cnt, 2);
    EXPECT_EQ(p.compact_blocks_current, 1);
    EXPECT_EQ(counter(0), 5u);
    EXPECT_EQ(counter(1), 5u);
    fs::do_GPU_particles_compaction(ctx);
    EXPECT_EQ(p.compact_blocks_current, 2);
    EXPECT_EQ(counter(0), 3u);
    EXPECT_EQ(counter(1), 8u);

    const std::vector<Record> all = read_pool(*ctx, 0, p.pool_size);
    std::vector<u32> front;
    // The first eight slots must be live and the rest dead: a record copied without clearing its
    // source would appear twice, the second time behind slot 8. The loop stops at the first such
    // slot to keep the report short.
    for (i64 i = 0; i < p.pool_size; ++i) {
        if (i < 8) {
            EXPECT_TRUE(all[usize(i)].alive()) << i;
            front.push_back(all[usize(i)].id);
            EXPECT_EQ(all[usize(i)].position[2], float(all[usize(i)].id - 1000)) << "records move whole";
        } else if (all[usize(i)].alive()) {
            ADD_FAILURE() << "slot " << i << " should be dead";
            break;
        }
    }
    // The order in which work groups append survivors is not fixed, so the ids are compared as a
    // sorted set.
    std::sort(front.begin(), front.end());
    EXPECT_EQ(front, live_ids);

    // The cycle is complete: the next spawn places new particles behind a gap of one block.
    ctx->sim_ctx.particles_emitters_data.clear();
    fs::do_GPU_particles_spawn(ctx);
    EXPECT_EQ(p.compact_particle_count, 8);
    // The gap keeps the new particles clear of the front of the pool, where the next cycle packs
    // the survivors of its blocks.
    EXPECT_EQ(p.compact_new_particles, 65536 + 8);
}

TEST_F(ParticlesCompactionTest, TrailGroupsMoveWholeAndDieWithTheirLeader) {
    fs::GPU_Particles_Context &p = pool();
    // Each group is judged by its first slot. The group at 16 has live followers behind a dead
    // leader, so it must vanish although three of its records have a positive lifetime.
    ctx->sim_ctx.particles_data.part_trail_group = 4;
    p.compact_resize_happened = true;
    // Groups at leaders 8 (live), 16 (dead leader, live followers) and 40 (live).
    for (i64 leader : {i64(8), i64(16), i64(40)}) {
        std::vector<Record> g(4, live_particle({float(leader), 0, 0}, {0, 0, 0}));
        // Ids such as 80, 81, 82 and 83 encode the leader and the place in the group, so the check
        // can tell both after the move.
        for (int k = 0; k < 4; ++k) g[usize(k)].id = u32(leader * 10 + k);
        if (leader == 16) g[0].lifetime = -1;
        write_pool(*ctx, leader, g);
    }
    fs::do_GPU_particles_compaction(ctx);
    EXPECT_EQ(counter(0), 2u);
    const std::vector<Record> r = read_pool(*ctx, 0, 64);
    std::vector<i64> leaders;
    for (int g = 0; g < 2; ++g) {
        // The x position still holds the slot where the leader stood before the compaction, which
        // identifies the group wherever it ended up.
        const i64 leader = i64(r[usize(g * 4)].position[0]);
        leaders.push_back(leader);
        for (int k = 0; k < 4; ++k) {
            EXPECT_TRUE(r[usize(g * 4 + k)].alive());
            EXPECT_EQ(r[usize(g * 4 + k)].id, u32(leader * 10 + k)) << "a group keeps its order";
        }
    }
    // Either group may come first, as the compaction does not promise an order between groups, but
    // within a group the order must hold.
    std::sort(leaders.begin(), leaders.end());
    EXPECT_EQ(leaders, (std::vector<i64>{8, 40}));
    for (int i = 8; i < 64; ++i) EXPECT_FALSE(r[usize(i)].alive()) << i;
}

// The compaction program without subgroup operations: each work group lists exactly its live
// leaders from its own first list position on, and counts them.
TEST_F(ParticlesCompactionTest, SharedMemoryPathListsTheSameLeaders) {
    // The embedded shader files are copied and joined by a small one that defines the switch
    // before including the shared code, so the path runs here even on a driver that would choose
    // subgroups.
    std::vector<fs::Shader_File> files(fs::embedded_shader_files().begin(), fs::embedded_shader_files().end());
    files.push_back({"shaders/Test/cs_compact.glsl",
                     "#version 460 core\n#define PARTICLES_COMPACT_WITHOUT_SUBGROUPS\n"
                     "layout(local_size_x = 256, local_size_y = 1, local_size_z = 1) in;\n"
                     "#include \"shaders/Simulation/Includes/particles_compact.glinc\"\n"});
    // The override directory does not exist, so no file from disk can take the place of the
    // embedded sources.
    const fs::Shader_Sources sources{files, "/nonexistent-override"};
    fs::Compiled_Shader shader;
    ASSERT_TRUE(fs::shader_compile_file(fs::Shader_Stage::Compute, "shaders/Test/cs_compact.glsl", {}, sources, &shader));
    ASSERT_TRUE(fs::shader_validate(shader));
    const GLuint program = gl::api.CreateProgram();
    gl::api.AttachShader(program, shader.handle);
    gl::api.LinkProgram(program);
    // OpenGL keeps an attached shader until its program is deleted, so it can be given up right
    // after linking.
    gl::api.DeleteShader(shader.handle);
    ASSERT_TRUE(fs::program_validate(program));

    const int slots = 3000;
    std::vector<Record> records(slots);
    std::vector<u32> expected;
    for (int i = 0; i < slots; ++i) {
        // Two overlapping periods, 7 and 11, give live slots at uneven distances, so that counts
        // and gaps differ between the work groups.
        records[usize(i)].lifetime = (i % 7 == 0 || i % 11 == 3) ? 1.0f : -1.0f;
        if (records[usize(i)].alive()) expected.push_back(u32(i));
    }
    // A work group covers 1,024 slots, and rounding up gives 3 for 3,000. The last one is partly
    // filled and must stop at the pool's end.
    const int groups = (slots + 1023) / 1024;
    GLuint buffers[3];
    gl::api.CreateBuffers(3, buffers);
    gl::api.NamedBufferData(buffers[0], GLsizeiptr(slots * 96), records.data(), GL_STATIC_DRAW);
    // Filled with a value that is no slot index, so list positions and counts the shader failed to
    // write cannot pass for results.
    std::vector<u32> list(slots, 0xFFFFFFFFu);
    gl::api.NamedBufferData(buffers[1], GLsizeiptr(slots * 4), list.data(), GL_STATIC_DRAW);
    std::vector<u32> counts(usize(groups), 0xFFFFFFFFu);
    gl::api.NamedBufferData(buffers[2], GLsizeiptr(groups * 4), counts.data(), GL_STATIC_DRAW);
    gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buffers[0]);
    gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, buffers[1]);
    gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, buffers[2]);
    gl::api.UseProgram(program);
    gl::api.Uniform1ui(gl::api.GetUniformLocation(program, "start"), 0);
    gl::api.Uniform1ui(gl::api.GetUniformLocation(program, "list_capacity"), slots);
    gl::api.Uniform1ui(gl::api.GetUniformLocation(program, "group_size"), 1);
    gl::api.DispatchCompute(GLuint(groups), 1, 1);
    // This barrier makes the shader's writes visible to the buffer reads that follow; without it
    // they could return older contents.
    gl::api.MemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
    gl::api.GetNamedBufferSubData(buffers[2], 0, GLsizeiptr(groups * 4), counts.data());
    gl::api.GetNamedBufferSubData(buffers[1], 0, GLsizeiptr(slots * 4), list.data());
    gl::api.UseProgram(0);
    gl::api.DeleteProgram(program);
    gl::api.DeleteBuffers(3, buffers);
    // The raw OpenGL calls above changed the program and the buffer bindings behind the context's
    // back. Without dropping its cache, it could skip a binding it believes to be in place.
    fs::invalidate_gl_state_cache(ctx);
    for (int G = 0; G < groups; ++G) {
        std::vector<u32> want;
        // The expected slots are in ascending order, so this filter leaves each group's share
        // sorted and ready to compare.
        for (u32 slot : expected)
            if (slot / 1024 == u32(G)) want.push_back(slot);
        ASSERT_EQ(counts[usize(G)], u32(want.size())) << G;
        // Each group writes from position G × 1024 on, whether or not the group before filled its
        // range; the order within is open, hence the sort.
        std::vector<u32> got(list.begin() + G * 1024, list.begin() + G * 1024 + i64(want.size()));
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, want) << G;
    }
}

// Spawning, compaction and physics over many work groups, twice from a reset: the ids, the
// slots and every word of the live records come out the same, whatever order the driver ran
// the work groups in this time.
TEST_F(ParticlesCompactionTest, RunsFromAResetWriteTheSamePool) {
    fs::GPU_Particles_Context &p = pool();
    fill_curves(ctx, 8, 1);
    fs::Particles_Emitter_Data e = point_emitter(60 * 3000);  // 3,000 per step
    e.part_emission_type = fs::Particle_Emission_Type::Sphere;
    e.part_emission_sphere_radius = 4;
    e.particles_min_lifetime = 1.0f / 60;
    e.particles_max_lifetime = 6.0f / 60;  // each dies within six steps, at its own
    e.part_initial_velocity_type = fs::Particles_Initial_Velocity_Type::Velocity_Range;
    e.part_min_speed = {-2, -2, -2};
    e.part_max_speed = {2, 2, 2};
    e.part_speed_scale = 1;
    ctx->sim_ctx.particles_emitters_data = {e};
    // The reset inside the run is what makes the two comparable: it restarts the ids, the counters
    // and the fractions owed, while the emitter stays the same.
    auto run = [&] {
        fs::init_GPU_particles_pool(ctx);
        p.burst_status.assign(p.burst_status.size(), false);
        // Eight steps spawn 24,000 particles, more than one step's worth of overlap, and go past
        // the longest lifetime of six steps, so deaths and compaction take part in the comparison.
        for (int s = 0; s < 8; ++s) {
            fs::do_GPU_particles_spawn(ctx);
            fs::do_GPU_particles_compaction(ctx);
            fs::do_GPU_particles_physics(ctx);
        }
        return read_pool(*ctx, 0, p.pool_size);
    };
    const std::vector<Record> first = run(), second = run();
    ASSERT_EQ(first.size(), second.size());
    std::vector<u32> ids;
    for (const Record &r : first)
        if (r.alive()) ids.push_back(r.id);
    EXPECT_GT(ids.size(), 5000u) << "particles of several steps live";
    EXPECT_LT(ids.size(), 8u * 3000u) << "some died and were compacted away";
    std::sort(ids.begin(), ids.end());
    // std::unique moves repeats behind the returned position, so reaching the end proves that no
    // id occurs twice.
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
    // Slots dead in both runs are left out, since nothing defines the bytes that remain in them. A
    // slot alive in just one of the runs counts as a difference.
    usize differing = 0;
    for (usize i = 0; i < first.size(); ++i)
        if (std::memcmp(&first[i], &second[i], sizeof(Record)) != 0 && (first[i].alive() || second[i].alive()))
            ++differing;
    EXPECT_EQ(differing, 0u) << "live slots that differ between the runs";
}

TEST_F(ParticlesCompactionTest, StepsOfSpawnCompactionAndPhysicsKeepEveryParticleOnce) {
    fs::GPU_Particles_Context &p = pool();
    // Replaces the fixture's half-finished cycle, so the first compaction begins one, as it would
    // at the start of a simulation.
    p.compact_blocks_cnt = 0;  // no cycle yet
    fill_curves(ctx, 8, 1);
    fs::Particles_Emitter_Data e = point_emitter(600);  // 10 per step
    ctx->sim_ctx.particles_emitters_data = {e};
    for (int s = 1; s <= 6; ++s) {
        fs::do_GPU_particles_spawn(ctx);
        fs::do_GPU_particles_compaction(ctx);
        fs::do_GPU_particles_physics(ctx);
        const std::vector<Record> all = read_pool(*ctx, 0, p.pool_size);
        std::vector<u32> ids;
        for (const Record &r : all)
            if (r.alive()) ids.push_back(r.id);
        // With a lifetime of 10 s, 600 steps, none dies here, so step s must show exactly 10 × s
        // particles. A lower number means a particle was overwritten or dropped, and repeated ids
        // mean one was copied.
        ASSERT_EQ(ids.size(), usize(10 * s)) << "step " << s;
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end()) << "step " << s;
    }
    EXPECT_EQ(p.compact_blocks_cnt, 2);
}

// An emitter on for two steps, off for sixteen (its particles die within three), then on
// again, each step spawn, compaction, physics and injection: once a compaction cycle has
// counted no survivor the compaction, the physics and the injection stop running, and the
// pool, its counters and the grid come out as with every pass run; the emitter switched on
// again brings them back.
TEST_F(ParticlesCompactionTest, AnEmptyPoolSkipsItsPassesUntilAnEmitterEmitsAgain) {
    fs::GPU_Particles_Context &p = pool();
    fill_curves(ctx, 8, 1);
    // What a step leaves behind: the live records in slot order, the pool's counters and the grid.
    // Both runs record it after each step and the two lists are compared entry by entry.
    struct State {
        std::vector<Record> live;
        i64 count = 0, pool_size = 0, new_particles = 0, blocks_current = 0;
        Field grid;
    };
    struct Run {
        std::vector<State> states;
        std::vector<i64> physics_runs, injection_runs;
    };
    // With plain set, the passes run on each step whether or not there is anything to do, which
    // gives the reference for the run that skips them.
    auto run = [&](bool plain) {
        ctx->plain_passes = plain;
        // Both runs must start from an empty grid, because the injected values of the first would
        // otherwise still be there in the second.
        upload_field(ctx, Texture_Name::Advection, 0, Field(n, n, n));
        fs::init_GPU_particles_pool(ctx);
        p.burst_status.assign(p.burst_status.size(), false);
        p.physics_runs = p.injection_runs = 0;
        fs::Particles_Emitter_Data e = point_emitter(60 * 200);
        // An age of 3/60 is past 2.5/60, so a particle dies in its third step and the pool empties
        // soon after the emitter stops.
        e.particles_min_lifetime = e.particles_max_lifetime = 2.5f / 60;
        e.part_injection = true;
        Run r;
        for (int s = 0; s < 22; ++s) {
            e.part_emitter_active = s < 2 || s >= 18;
            ctx->sim_ctx.particles_emitters_data = {e};
            // The injection comes first in the step and so sees the pool the previous step left. A
            // particle is injected for the first time one step after its spawn.
            fs::do_inject_particles(ctx);
            fs::do_GPU_particles_spawn(ctx);
            fs::do_GPU_particles_compaction(ctx);
            fs::do_GPU_particles_physics(ctx);
            State st;
            for (const Record &rec : read_pool(*ctx, 0, p.pool_size))
                if (rec.alive()) st.live.push_back(rec);
            st.count = p.compact_particle_count;
            st.pool_size = p.pool_size;
            st.new_particles = p.compact_new_particles;
            st.blocks_current = p.compact_blocks_current;
            st.grid = read_field(*ctx, Texture_Name::Advection, 0);
            r.states.push_back(std::move(st));
            r.physics_runs.push_back(p.physics_runs);
            r.injection_runs.push_back(p.injection_runs);
        }
        // The switch belongs to the shared context and is turned back so that later tests run with
        // skipping allowed.
        ctx->plain_passes = false;
        return r;
    };
    const Run plain = run(true), skipping = run(false);
    for (usize s = 0; s < plain.states.size(); ++s) {
        SCOPED_TRACE(core::format("step %d", s));
        const State &a = plain.states[s], &b = skipping.states[s];
        ASSERT_EQ(a.live.size(), b.live.size());
        // Compares whole records bytewise, so a skipped pass that would have changed even an
        // unused word of a live particle is noticed.
        for (usize i = 0; i < a.live.size(); ++i) EXPECT_EQ(std::memcmp(&a.live[i], &b.live[i], sizeof(Record)), 0) << i;
        EXPECT_EQ(a.count, b.count);
        EXPECT_EQ(a.pool_size, b.pool_size);
        EXPECT_EQ(a.new_particles, b.new_particles);
        EXPECT_EQ(a.blocks_current, b.blocks_current);
        EXPECT_EQ(a.grid.texels, b.grid.texels);
        EXPECT_EQ(plain.physics_runs[s], i64(s + 1)) << "the plain passes run on every step";
    }
    // These three make sure that the comparison covers a filled pool, an empty one and a refilled
    // one; equal but empty runs would prove nothing.
    EXPECT_FALSE(plain.states[1].live.empty());
    EXPECT_TRUE(plain.states[10].live.empty()) << "the particles died";
    EXPECT_FALSE(plain.states[21].live.empty()) << "the emitter on again emits";
    // Skipped for most of the idle steps, and every step again once the emitter is back on.
    const std::vector<i64> &runs = skipping.physics_runs;
    // The counts are cumulative, so equal values after steps 12 and 17 mean that the pass did not
    // run in between.
    EXPECT_EQ(runs[17], runs[12]) << "no physics once the census found the pool empty";
    EXPECT_LT(runs[17], 12);
    // Steps 18 to 21 each spawn before the physics, which makes four runs. The injection gains
    // three, as in step 18 it comes before the new particles exist.
    EXPECT_EQ(runs[21] - runs[17], 4);
    EXPECT_EQ(skipping.injection_runs[17], skipping.injection_runs[12]);
    EXPECT_EQ(skipping.injection_runs[21] - skipping.injection_runs[17], 3) << "from the step after the first spawn";
    EXPECT_EQ(p.compact_particle_count, skipping.states.back().count);
}

class ParticlesInjectionTest : public ParticlesTest {
protected:
    void SetUp() override {
        ParticlesTest::SetUp();
        fill_curves(ctx, 8, 1);
        fs::Particles_Emitter_Data e = point_emitter(0);
        e.part_injection = true;
        ctx->sim_ctx.particles_emitters_data = {e};
        // The injection is called here without a spawn before it, so the emitter's record is
        // brought up to date by hand.
        fs::update_per_emitter_parameters(ctx);
        upload_field(ctx, Texture_Name::Advection, 0, Field(n, n, n));
    }
    // A particle that injects smoke, temperature, fuel and flames.
    static Record injector(std::array<float, 3> at, std::array<float, 3> from) {
        Record r = live_particle(at, {0, 0, 0});
        // Differs from the position where a test wants a moving deposit; equal points make a
        // single one.
        r.previous_position = from;
        // Without bit 14 a particle leaves nothing in the grid, whatever amounts it carries.
        r.packed |= 1u << 14;
        r.smoke_flames = pack_halves(0.5f, 0.25f);
        // The temperature is 800 and the velocity scale, in the high half, is 0.
        r.temperature_velocityscale = pack_halves(800, 0);
        r.velocityz_fuel = pack_halves(0, 0.125f);
        return r;
    }
    Field inject(const std::vector<Record> &records) {
        // The pool is written before the pass runs, and the returned field is the grid after the
        // deposits were merged with what the test had uploaded. Its channels are smoke,
        // temperature, fuel and flames, in this order.
        write_pool(*ctx, 0, records);
        fs::do_inject_particles(ctx);
        return read_field(*ctx, Texture_Name::Advection, 0);
    }
};

TEST_F(ParticlesInjectionTest, ADepositReachesItsVoxel) {
    Field before(n, n, n);
    // One voxel is prepared hotter than the 800 of the deposit to show that the temperature takes
    // the larger value and is not replaced, while the smoke is still added there.
    before.at(4, 4, 4, 1) = 1000;  // hotter than the deposit
    upload_field(ctx, Texture_Name::Advection, 0, before);
    Field f = inject({injector({8.2f, 8.2f, 8.2f}, {8.2f, 8.2f, 8.2f}), injector({4, 4, 4}, {4, 4, 4})});
    // (8.2 / 16) × 15 rounds to voxel 8.
    EXPECT_NEAR(f.at(8, 8, 8, 0), 0.5f, 0.03);
    EXPECT_NEAR(f.at(8, 8, 8, 1), 800, 40);
    EXPECT_NEAR(f.at(8, 8, 8, 2), 0.125f, 0.01);
    EXPECT_NEAR(f.at(8, 8, 8, 3), 0.25f, 0.02);
    // The deposit goes to the nearest voxel alone and is not spread over its neighbours.
    EXPECT_EQ(f.at(7, 8, 8, 0), 0);
    EXPECT_EQ(f.at(4, 4, 4, 1), 1000) << "a cooler deposit leaves the temperature";
    EXPECT_GT(f.at(4, 4, 4, 0), 0.4f);
    // The deposits are gathered in a buffer with three 4-byte words per voxel before they reach
    // the grid.
    EXPECT_GE(buffer_size(pool().ssbo_accumulation), GLint64(n * n * n * 12));
}

TEST_F(ParticlesInjectionTest, MovesAreSplitIntoSubsteps) {
    // 3.4 voxels along x in a 16-voxel grid of 16 units: four points with 1/3.4 of the smoke.
    Field f = inject({injector({10.4f, 8, 8}, {7, 8, 8})});
    // A path of 3.4 voxels is rounded up to 4 points, each with 0.5 / 3.4, about 0.147, of smoke.
    // The count shows that no voxel on the way is left out and none beyond is reached.
    int touched = 0;
    for (int x = 0; x < n; ++x)
        if (f.at(x, 8, 8, 0) > 0) {
            ++touched;
            EXPECT_NEAR(f.at(x, 8, 8, 0), 0.5f / 3.4f, 0.02) << x;
        }
    EXPECT_EQ(touched, 4);
}

TEST_F(ParticlesInjectionTest, SmallParticlesDepositLessAndOnlyInjectorsDeposit) {
    Record small = injector({4, 4, 4}, {4, 4, 4});
    // The high half is the displayed size, a tenth of the usual 0.5. The particle still reaches
    // its voxel but leaves half the smoke, 0.25.
    small.occlusion_displaysize = pack_halves(0, 0.05f);
    Record plain = injector({12, 12, 12}, {12, 12, 12});
    plain.packed &= ~(1u << 14);
    Record frozen = injector({12, 4, 4}, {12, 4, 4});
    // The frozen particle has its injection bit set and differs from an injecting one in bit 15
    // alone, so its empty voxel is due to the freezing.
    frozen.packed |= 1u << 15;
    Field f = inject({small, plain, frozen});
    EXPECT_NEAR(f.at(4, 4, 4, 0), 0.25f, 0.03);
    EXPECT_EQ(f.at(12, 12, 12, 0), 0);
    EXPECT_EQ(f.at(12, 4, 4, 0), 0);
}

TEST_F(ParticlesInjectionTest, ColoredSmokeTakesTheParticleColour) {
    // In this mode the grid's four channels hold the smoke and then red, green and blue, so the
    // temperature, fuel and flames of the record have no place in the result.
    ctx->sim_ctx.simulation_mode = fs::Simulation_Mode::Colored_Smoke;
    Record r = injector({8, 8, 8}, {8, 8, 8});
    r.color_xy = pack_halves(1, 0.5f);
    r.color_zw = pack_halves(0, 1);
    Field f = inject({r});
    EXPECT_NEAR(f.at(8, 8, 8, 0), 0.5f, 0.03);
    EXPECT_NEAR(f.at(8, 8, 8, 1), 1, 0.02);
    EXPECT_NEAR(f.at(8, 8, 8, 2), 0.5f, 0.02);
    EXPECT_NEAR(f.at(8, 8, 8, 3), 0, 0.02);
}

TEST_F(ParticlesInjectionTest, NoInjectingEmitterOpensNoSection) {
    ctx->sim_ctx.particles_emitters_data[0].part_injection = false;
    Section_Recorder recorder;
    // The pool does hold a particle that wants to inject, so the empty list of sections is due to
    // the emitter's switch.
    write_pool(*ctx, 0, {injector({8, 8, 8}, {8, 8, 8})});
    fs::do_inject_particles(ctx);
    EXPECT_TRUE(Section_Recorder::opened().empty());
    ctx->sim_ctx.particles_emitters_data[0].part_injection = true;
    fs::do_inject_particles(ctx);
    EXPECT_EQ(Section_Recorder::opened(), (std::vector<std::string>{"Particles: Inject values"}));
}

TEST_F(ParticlesInjectionTest, ColourAndShadowWordsOfLitParticles) {
    Record r = live_particle({8, 8, 8}, {0, 0, 0});
    // The display colour is red with a strength of 2, beyond the range of a byte. The word stores
    // the direction of the colour and puts the strength, as a fraction of 64, into the top byte: 2
    // / 64 × 255 rounds to 8.
    r.display_color_xy = pack_halves(2, 0);
    r.display_color_zw = pack_halves(0, 0.5f);
    r.occlusion_displaysize = pack_halves(0.5f, 0.5f);
    write_pool(*ctx, 0, {r});
    ctx->sim_ctx.particles_emitters_data[0].part_inject_occlusion = true;
    ctx->sim_ctx.particles_emitters_data[0].part_type = fs::Particle_Type::Lit;
    fs::do_inject_particles_color(ctx);
    fs::do_inject_shadow_particles(&pool(), ctx);
    // Voxels are numbered with x running fastest, so (8, 8, 8) is 8 + 128 + 2048 = 2184.
    const int voxels = n * n * n, k = 8 + 8 * n + 8 * n * n;
    std::vector<u32> words(usize(3 * voxels));
    gl::api.GetNamedBufferSubData(pool().ssbo_accumulation, 0, GLsizeiptr(words.size() * 4), words.data());
    // Red of length 2: (1, 0, 0) and 2 / 64 in the alpha.
    EXPECT_EQ(words[usize(k)], 255u | (u32(std::lround(2.0 / 64 * 255)) << 24));
    // The shadow words form the third stretch of 4,096 words, from 8,192 on, so the colour and the
    // shadow pass share the buffer without touching each other's words. The next voxel stays at 0.
    EXPECT_EQ(words[usize(2 * voxels + k)], 16384u);
    EXPECT_EQ(words[usize(2 * voxels + k + 1)], 0u);
}

TEST_F(ParticlesTest, SortListsLiveSlotsByBucketAndWritesTheDrawCommand) {
    ctx->sim_ctx.particles_data.main_rendering_mode = fs::Main_Rendering_Mode::Hybrid_Experimental;
    fs::GPU_Particles_Context &p = pool();
    // One key per slot, with -1 for dead. Three are live and far apart, so the sort has to skip
    // long dead stretches and keep slot numbers beyond 65,535 whole.
    std::vector<int> keys(usize(p.pool_size), -1);
    keys[10] = 3;
    keys[20] = 1;
    keys[70000] = 1;
    gl::api.NamedBufferSubData(p.ssbo_limited, 0, GLsizeiptr(keys.size() * 4), keys.data());
    fs::do_GPU_particles_sort(ctx);
    // The buffer starts with 256 cursors, one per bucket, and the sorted slot numbers follow from
    // word 256.
    std::vector<u32> indices(256 + 3);
    gl::api.GetNamedBufferSubData(p.ssbo_indices, 0, GLsizeiptr(indices.size() * 4), indices.data());
    u32 draw[4];
    gl::api.GetNamedBufferSubData(p.ssbo_indirect, 0, sizeof draw, draw);
    // The words of an indirect draw: 4 vertices for each particle, 3 instances for the live
    // particles, and the first vertex 0. Counting dead slots as instances would draw them.
    EXPECT_EQ(draw[0], 4u);
    EXPECT_EQ(draw[1], 3u);
    EXPECT_EQ(draw[2], 0u);
    // The cursors end where each bucket's range ends.
    EXPECT_EQ(indices[0], 2u);
    // Key 1 fills the first bucket with two slots, so its cursor ends at 2; key 2 has none and
    // ends there as well; key 3 adds one and ends at 3.
    EXPECT_EQ(indices[1], 2u);
    EXPECT_EQ(indices[2], 3u);
    std::vector<u32> first_bucket{indices[256], indices[257]};
    // Within a bucket the order is open, so the two slots with key 1 are sorted before comparing.
    // Slot 10, with the larger key, must follow them.
    std::sort(first_bucket.begin(), first_bucket.end());
    EXPECT_EQ(first_bucket, (std::vector<u32>{20, 70000}));
    EXPECT_EQ(indices[258], 10u);
}

// The collision uniforms of one active collider with collisions on, over the first `shapes`
// collider operations.
void set_one_colliding_collider(fs::Simulation_Context *sim, int shapes) {
    sim->collision_uniforms.colliderCount = 1;
    fs::Uniforms_Advect_Collider &c = sim->collision_uniforms.collider[0];
    // The collider owns a range of the operation list, from start_shapes on, so shapes must equal
    // the number of operations the caller has put there.
    c.start_shapes = 0;
    c.num_shapes = shapes;
    c.collider_active = 1;
    c.flags = 8;  // collisions on
}

TEST_F(ParticlesTest, ShapeParticlesArePushedOutOfCollidingColliders) {
    fs::Simulation_Context &sim = ctx->sim_ctx;
    sim.uniforms_distance_ops_colliders = {sphere_op({8.5f, 8.5f, 8.5f}, 3)};
    set_one_colliding_collider(&sim, 1);
    fs::Particle_GPU inside;
    // The sphere's centre stands at 8 in particle positions, half a voxel less than the
    // operation's 8.5, so its lower surface is at z = 5.
    inside.position = {8, 8, 6};  // 2 voxels from the centre: 1 inside the surface
    inside.velocity = {0, 0, 1};
    fs::Particle_GPU away;
    away.position = {1, 1, 1};
    sim.uniforms_particles = {inside, away};
    const std::vector<fs::Particle_GPU_Feedback> f = fs::do_shapes_particles_collisions(ctx);
    // The feedback has a fixed 1,024 entries however few particles were sent; those behind the
    // particles given carry nothing for the caller.
    ASSERT_EQ(f.size(), 1024u);
    EXPECT_EQ(f[0].collision, 1);
    // The push covers 1 to reach the surface and 1.5 beyond it, which takes the particle from z =
    // 6 to 3.5, along the outward normal of -z.
    EXPECT_NEAR(f[0].position[2], 6 - (1.5f + 1), 0.05);
    EXPECT_NEAR(f[0].normal_at_collision[2], -1, 0.05);
    EXPECT_EQ(f[1].collision, 0);
    EXPECT_EQ(f[1].position, away.position);
    sim.uniforms_particles.clear();
    sim.uniforms_distance_ops_colliders.clear();
    sim.collision_uniforms = {};
}

// The collision program built for the colliders' operation types gives the general program's
// feedback: a collider of a smooth union of a sphere and a box, minus a golf-balled torus, over
// 1,024 particles spread through the grid.
TEST_F(ParticlesTest, CollisionsBuiltForTheCollidersTypesMatchTheGeneralProgram) {
    fs::Simulation_Context &sim = ctx->sim_ctx;
    // The previous position equals the present one, so the shapes are at rest and pass no movement
    // on to the particles.
    const auto op = [](core::i32 type, std::array<float, 3> pos, std::array<float, 7> params) {
        fs::Distance_Op o;
        o.type = type;
        o.pos = o.previous_pos = pos;
        o.params = params;
        return o;
    };
    // The list is evaluated in order with a stack: the two shapes are pushed and the union joins
    // them, then the torus is pushed, the golf ball alters it and the subtraction takes it away
    // from the union.
    sim.uniforms_distance_ops_colliders = {
        op(0, {7, 8, 8}, {3}),                  // sphere
        op(1, {10, 8, 8}, {4, 3, 5}),           // box
        op(201, {}, {1.5f}),                    // smooth union
        op(4, {8, 8, 11}, {3, 1}),              // torus
        op(101, {}, {0, 60, 0.5f}),             // golf ball
        op(203, {}, {1, 0, 0, 0.5f}),           // smooth subtraction
    };
    // Never more than two results wait at once: sphere and box before the union, then the union
    // and the torus before the subtraction.
    sim.uniforms_distance_ops_colliders_max_depth = 2;
    set_one_colliding_collider(&sim, 6);
    sim.uniforms_particles.clear();
    for (int i = 0; i < 1024; ++i) {
        fs::Particle_GPU q;
        // A layer of 16 × 16 particles for each 256, in four layers at z = 6, 6.25, 6.5 and 6.75,
        // which cut through the shapes and the space around them.
        q.position = {float(i % 16), float((i / 16) % 16), 0.25f * float(i / 256) + 6.0f};
        q.velocity = {0, 0.5f, 1};
        q.size = 0.5f;
        sim.uniforms_particles.push_back(q);
    }
    // The switch is global. It is off just for the reference run and turned on again before the
    // second, which also leaves it on for the tests that follow.
    fs::program_variants_enabled = false;
    const std::vector<fs::Particle_GPU_Feedback> general = fs::do_shapes_particles_collisions(ctx);
    fs::program_variants_enabled = true;
    const std::vector<fs::Particle_GPU_Feedback> fixed = fs::do_shapes_particles_collisions(ctx);
    // Without these two checks the comparison could pass with the general program having run both
    // times.
    ASSERT_FALSE(ctx->program_variants.empty());
    EXPECT_FALSE(ctx->program_variants.back().failed);
    ASSERT_EQ(fixed.size(), general.size());
    int collided = 0;
    for (size_t i = 0; i < 1024; ++i) {
        SCOPED_TRACE(i);
        collided += general[i].collision > 0;
        EXPECT_EQ(fixed[i].collision, general[i].collision);
        for (size_t a = 0; a < 3; ++a) {
            EXPECT_NEAR(fixed[i].position[a], general[i].position[a], 1e-5f);
            EXPECT_NEAR(fixed[i].normal_at_collision[a], general[i].normal_at_collision[a], 1e-5f);
        }
    }
    // Guards the comparison against a trivial scene: some particles must collide and some must
    // not, or one of the two outcomes would go untested.
    EXPECT_GT(collided, 50);
    EXPECT_LT(collided, 1000);
    sim.uniforms_particles.clear();
    sim.uniforms_distance_ops_colliders.clear();
    sim.collision_uniforms = {};
}

}  // namespace
}  // namespace sim_test
