// The simulation step and the per-frame driver on a small grid: the order of the step's
// sections, its yields and program variants, the resets, loop captures, blends and display
// swaps of the driver, and a smoke plume that rises.
#include "simulator_gl_fixture.h"

#include <cmath>
#include <string>

namespace sim_test {
namespace {

using fs::Texture_Name;

int yields = 0;
void count_yield() { ++yields; }

class SimulatorRunTest : public Simulator_Gl_Test {
protected:
    void SetUp() override {
        Simulator_Gl_Test::SetUp();
        fs::Simulation_Context &sim = ctx->sim_ctx;
        sim.upscaling = fs::Upscaler_Setting::None;
        sim.fast_upscaler = false;
        sim.simulation_mode = fs::Simulation_Mode::Combustion;
        sim.voxel_advection_mode = fs::Advection_Mode::Linear;
        sim.velocity_advection_mode = fs::Advection_Mode::Linear;
        sim.advection_accuracy = fs::Advection_Accuracy::First_Order;
        sim.voxel_size = 1;
        sim.simulation_time = 0;
        sim.uniforms_distance_ops.clear();
        sim.uniforms_forces.clear();
        sim.uniforms_distance_ops_max_depth = 0;
        sim.particles_data.has_particles = false;
        sim.projection_iterations = 0;
        sim.looping_mode = fs::Simulation_Looping_Mode::No_Looping;
        sim.blending_mode = fs::Blending_Mode::First_Interval;
        clear_requests();
        fs::Uniforms_Advect &b = sim.advection_uniforms;
        b = fs::Uniforms_Advect{};
        b.sim.dt = 1.0f / 60;
        b.sim.force_dissipation_rate = 1;
        b.sim.smoke_dissipation_rate = 1;
        b.sim.fuel_dissipation_rate = 1;
        b.sim.flames_dissipation_rate = 1;
        b.sim.temperature_cooling = 1;
        b.sim.combustion_ignition_temperature = 1e9f;
        b.sim.extinction_smoke_temperature = 1;
        set_grid(ctx, 16, 16, 16);
        ctx->yield = count_yield;
        yields = 0;
        // As after a reset: the first step voxelizes.
        ctx->voxelization_valid = false;
    }
    void TearDown() override {
        ctx->yield = [] {};
        ctx->sim_ctx.upscaling = fs::Upscaler_Setting::None;
        ctx->sim_ctx.looping_mode = fs::Simulation_Looping_Mode::No_Looping;
        ctx->sim_ctx.particles_data.has_particles = false;
        clear_requests();
        Simulator_Gl_Test::TearDown();
    }

    void clear_requests() {
        fs::Simulation_Context &sim = ctx->sim_ctx;
        sim.should_hard_reset = sim.should_soft_reset = sim.should_step = sim.should_step_loop = false;
        sim.should_capture_loop = sim.should_reset_loop = sim.should_blend_loop = false;
        sim.should_display_first_interval = sim.should_display_static_blend = false;
        sim.is_frozen = false;
    }

    // Fills the current slot of a 3D chain with one value.
    void fill(Texture_Name name, core::u32 offset, float value) { fs::do_set_value(ctx, name, offset, value); }
    float first_texel(Texture_Name name, core::u32 offset = 0) { return read_field(*ctx, name, offset).texels[0]; }
};

TEST_F(SimulatorRunTest, StepOpensItsSectionsInOrder) {
    struct Case {
        const char *what;
        fs::Upscaler_Setting upscaling;
        bool fast_upscaler;
        fs::i64 depth;
        bool particles;
        std::vector<std::string> advection;  // the sections inside "Sim: Advection"
    };
    const std::vector<std::string> forward = {"Extrapolate Collider Voxel Data", "Sim: Only Advection",
                                              "Sim: Advect Only Forwards", "Sim: Non Advection",
                                              "Sim: Non Advect Forwards"};
    const Case cases[] = {
        {"plain", fs::Upscaler_Setting::None, false, 0, false, forward},
        {"upscaled",
         fs::Upscaler_Setting::X2,
         false,
         5,
         false,
         {"Extrapolate Collider Voxel Data", "Extrapolate UpscaledCollider Voxel Data", "Sim: Only Advection",
          "Sim: Advect Only Forwards", "Sim: Only Advect Upscale", "Sim: Non Advection", "Sim: Non Advect Forwards",
          "Sim: Non Advect Upscale"}},
        {"fast upscaler",
         fs::Upscaler_Setting::X3,
         true,
         0,
         false,
         {"Extrapolate Collider Voxel Data", "Extrapolate UpscaledCollider Voxel Data", "Sim: Only Advection",
          "Sim: Advect Only Forwards", "Sim: Non Advection", "Sim: Non Advect Forwards"}},
        {"stack too deep",
         fs::Upscaler_Setting::None,
         false,
         22,
         false,
         {"Extrapolate Collider Voxel Data", "Sim: Only Advection", "Sim: Advect Only Forwards"}},
        {"particles", fs::Upscaler_Setting::None, false, 0, true, forward},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ctx->sim_ctx.upscaling = c.upscaling;
        ctx->sim_ctx.fast_upscaler = c.fast_upscaler;
        ctx->sim_ctx.uniforms_distance_ops_max_depth = c.depth;
        ctx->sim_ctx.particles_data.has_particles = c.particles;
        // Particles that may live, in a pool: the compaction and the physics run.
        if (c.particles) fs::ensure_GPU_particles_pool(ctx);
        ctx->gpu_particles_ctx.particles_may_live = c.particles;
        ctx->sim_ctx.projection_iterations = 1;
        set_grid(ctx, 8, 8, 8);
        yields = 0;
        std::vector<std::string> opened, events, stages, advection, only_advection, non_advection, projection,
            particle_update;
        {
            Section_Recorder recorder;
            fs::do_step(ctx);
            opened = Section_Recorder::opened();
            events = Section_Recorder::events();
            stages = Section_Recorder::children();
            advection = Section_Recorder::children("Sim: Advection");
            only_advection = Section_Recorder::children("Sim: Only Advection");
            non_advection = Section_Recorder::children("Sim: Non Advection");
            projection = Section_Recorder::children("Projection");
            particle_update = Section_Recorder::children("Sim: Update particles step");
        }
        std::vector<std::string> expected_stages = {"Sim: Advection", "Sim: Diffusion", "Sim: Vorticity + Vorticles",
                                                    "Projection"};
        if (c.particles) expected_stages.push_back("Sim: Update particles step");
        EXPECT_EQ(stages, expected_stages);
        // Inside the advection stage, its own sections and their passes, flattened in order.
        std::vector<std::string> flattened;
        for (const std::string &a : advection) {
            flattened.push_back(a);
            const std::vector<std::string> &inner = a == "Sim: Only Advection"  ? only_advection
                                                    : a == "Sim: Non Advection" ? non_advection
                                                                                : std::vector<std::string>{};
            flattened.insert(flattened.end(), inner.begin(), inner.end());
        }
        EXPECT_EQ(flattened, c.advection);
        EXPECT_EQ(projection, (std::vector<std::string>{"Projection Intro", "Projection Iterations", "Projection Outro"}));
        if (c.particles) {
            // Spawn first, physics last, the compaction's passes between them.
            ASSERT_GE(particle_update.size(), 3u);
            EXPECT_EQ(particle_update.front(), "Particles: Spawn");
            EXPECT_EQ(particle_update[1], "Particles: Compact");
            EXPECT_EQ(particle_update.back(), "Particles: Physics");
        }
        // Every section closes, the inner ones first.
        ASSERT_EQ(events.size(), 2 * opened.size());
        EXPECT_EQ(events.back(), c.particles ? "-Sim: Update particles step" : "-Projection");
        // The step's own yields, plus one after each pressure projection.
        EXPECT_EQ(yields, (c.particles ? 7 : 6) + ctx->sim_ctx.projection_iterations);
    }
    ctx->sim_ctx.fast_upscaler = false;
}

// A suite of its own: its context has never had a particle, so its pool is not made yet.
class ParticlePoolTest : public SimulatorRunTest {};

// A project with a particle node whose emitter is off steps without the pool's buffers; the
// emitter switched on later makes them at its first spawn, and its particles live and move.
TEST_F(ParticlePoolTest, ThePoolIsMadeByTheFirstParticleOfAnEmitterAddedLater) {
    fs::Simulation_Context &sim = ctx->sim_ctx;
    fs::GPU_Particles_Context &p = ctx->gpu_particles_ctx;
    set_grid(ctx, 8, 8, 8);
    sim.particles_data.has_particles = true;
    sim.particles_data.part_trail_group = 1;
    sim.particles_data.part_trail_folding = 1;
    sim.particles_data.part_simulation_connected = 1;
    fs::init_GPU_particles_pool(ctx);
    fs::Particles_Emitter_Data e;
    e.position = e.previous_position = e.penultimate_position = {4, 4, 4};
    e.part_emission_rate = 600;  // 10 per step once on
    e.particles_min_size = e.particles_max_size = 0.5f;
    e.particles_min_mass = e.particles_max_mass = 1;
    e.particles_min_physics = e.particles_max_physics = 1;
    e.particles_min_lifetime = e.particles_max_lifetime = 10;
    e.particles_cycle_duration = 1;
    e.part_injection = true;
    for (const bool active : {false, true}) {
        SCOPED_TRACE(active ? "emitter on" : "emitter off");
        e.part_emitter_active = active;
        sim.particles_emitters_data = {e};
        const core::i64 physics_before = p.physics_runs;
        for (int s = 0; s < 3; ++s) fs::do_step(ctx);
        ASSERT_EQ(gl::api.GetError(), GLenum(GL_NO_ERROR));
        if (!active) {
            EXPECT_EQ(p.ssbo, 0u);
            EXPECT_EQ(p.pool_size, 0);
            EXPECT_FALSE(p.particles_may_live);
            EXPECT_EQ(p.physics_runs, physics_before);
        } else {
            ASSERT_NE(p.ssbo, 0u);
            EXPECT_EQ(p.pool_size, fs::particles_initial_pool_size);
            EXPECT_TRUE(p.particles_may_live);
            EXPECT_EQ(p.compact_infinite_new_particle_counter, 30);
            EXPECT_EQ(p.physics_runs, physics_before + 3);
        }
    }
    // A hard reset empties the pool but keeps it.
    fs::init_GPU_particles_pool(ctx);
    EXPECT_NE(p.ssbo, 0u);
    EXPECT_FALSE(p.particles_may_live);
    sim.particles_data.has_particles = false;
    sim.particles_emitters_data.clear();
}

TEST_F(SimulatorRunTest, AVariantScopeOutlivesTheBuildingOfOtherVariants) {
    // While a scope is open, variants of another row are built (more than any list of them held
    // before) and a second row's scope opens and closes; each row gets its own program back.
    const fs::Program_Type row = fs::Program_Type::Vorticity, other = fs::Program_Type::Gradient;
    const fs::Handle own = fs::program_handle(*ctx, row), other_own = fs::program_handle(*ctx, other);
    ASSERT_NE(own, 0u);
    {
        const fs::Program_Variant_Scope scope(ctx, row, "#define SCOPE_TEST 1\n");
        const fs::Handle variant = fs::program_handle(*ctx, row);
        ASSERT_NE(variant, own) << "the variant was not built";
        for (int i = 0; i < 20; ++i)
            ASSERT_NE(fs::program_variant(ctx, other, core::format("#define SCOPE_TEST_%d 1\n", i)), nullptr) << i;
        {
            const fs::Program_Variant_Scope second(ctx, other, "#define SCOPE_TEST_3 1\n");
            EXPECT_NE(fs::program_handle(*ctx, other), other_own);
        }
        EXPECT_EQ(fs::program_handle(*ctx, other), other_own);
        EXPECT_EQ(fs::program_handle(*ctx, row), variant);
    }
    EXPECT_EQ(fs::program_handle(*ctx, row), own);
}

TEST_F(SimulatorRunTest, StepAdvectsThenInjectsWithTheVariantOfTheStackDepth) {
    // The row's own program runs, not one built for the shapes' types, so that its use shows.
    fs::program_variants_enabled = false;
    // A uniform flow of one voxel per step along +x through an emitter of smoke.
    ctx->sim_ctx.uniforms_distance_ops = {sphere_op({4, 8, 8}, 2)};
    fs::Uniforms_Advect_Limited &emitters = ctx->sim_ctx.advection_uniforms._;
    emitters.emitterCount = 1;
    emitters.emitter[0].emit_active = 1;
    emitters.emitter[0].num_shapes = 1;
    emitters.emitter[0].smoke_rate = 60;
    emitters.emitter[0].smoke_max = 100;
    ctx->sim_ctx.advection_uniforms.sim.smoke_dissipation = 0.25f;

    struct Case {
        fs::i64 depth;
        fs::Program_Type program;  // Invalid: no injection
    };
    for (const Case &c : {Case{21, fs::Program_Type::Inject_Combustion_16}, Case{22, fs::Program_Type::Invalid}}) {
        SCOPED_TRACE(c.depth);
        ctx->sim_ctx.uniforms_distance_ops_max_depth = c.depth;
        Field velocity(16, 16, 16), data(16, 16, 16);
        // 0.6 · 100 · dt: one voxel per step.
        for (core::usize i = 0; i < velocity.texels.size(); i += 4) velocity.texels[i] = 0.6f;
        data.at(10, 8, 8, 0) = 1;
        upload_field(ctx, Texture_Name::Velocity, 0, velocity);
        upload_field(ctx, Texture_Name::Advection, 0, data);
        const fs::i64 velocity_index = ctx->textures[core::usize(Texture_Name::Velocity)].current_index;
        const fs::i64 advection_index = ctx->textures[core::usize(Texture_Name::Advection)].current_index;
        Use_Program_Counter counter;
        fs::do_step(ctx);
        const std::vector<GLuint> used = counter.programs();
        const bool injected = std::find(used.begin(), used.end(),
                                        GLuint(fs::program_handle(*ctx, fs::Program_Type::Inject_Combustion_16))) !=
                              used.end();
        EXPECT_EQ(injected, c.program != fs::Program_Type::Invalid);
        // Velocity and data advance by one slot in the advection, the data by one more in the
        // collider extrapolation, and the injection writes in place.
        EXPECT_EQ(ctx->textures[core::usize(Texture_Name::Velocity)].current_index, (velocity_index + 1) % 2);
        EXPECT_EQ(ctx->textures[core::usize(Texture_Name::Advection)].current_index, (advection_index + 2) % 2);
        const Field after = read_field(*ctx, Texture_Name::Advection, 0);
        // Moved by one voxel, dissipated by 0.25 only when the injection ran.
        EXPECT_NEAR(after.at(11, 8, 8, 0), injected ? 0.75f : 1.0f, 1e-3f);
        EXPECT_NEAR(after.at(10, 8, 8, 0), 0.0f, 2e-3f);
        EXPECT_NEAR(after.at(4, 8, 8, 0), injected ? 1.0f : 0.0f, 1e-3f);
    }
    ctx->sim_ctx.advection_uniforms._.emitterCount = 0;
    fs::program_variants_enabled = true;
}

TEST_F(SimulatorRunTest, HardResetInitialisesTheVolumesAndWinsOverASoftReset) {
    fs::clear_texture_chain(ctx->textures[core::usize(Texture_Name::Collision0)], 0);
    fill(Texture_Name::Velocity, 0, 3);
    fill(Texture_Name::Velocity_Cache, 0, 7);
    fill(Texture_Name::Animation_SDF_Velocity0, 0, 3);
    ctx->sim_ctx.diffusion_state.cumulative_smoke_variance = 2;
    const GLuint marker = 0xABCDu;
    gl::api.ClearNamedBufferData(ctx->sim_ctx.ssbo_bounds_reduction, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &marker);
    ctx->sim_ctx.should_hard_reset = true;
    ctx->sim_ctx.should_soft_reset = true;
    Section_Recorder recorder;
    fs::do_simulation(ctx, fs::Draw_Mode::No_Render, 0.0);
    EXPECT_EQ(first_texel(Texture_Name::Velocity), 0.0f) << "no soft-reset copy from the cache";
    EXPECT_EQ(read_red_uint(chain_slot(*ctx, Texture_Name::Collision0, 0))[0], 255u);
    const Field sdf = read_field(*ctx, Texture_Name::Animation_SDF_Velocity0, 0);
    EXPECT_EQ(sdf.texels[0], 0.0f);
    EXPECT_EQ(sdf.texels[3], 17.0f);
    EXPECT_EQ(read_red_uint(chain_slot(*ctx, Texture_Name::Workgroup_Mask_8, 0))[0], 0u);
    EXPECT_EQ(ctx->sim_ctx.diffusion_state.cumulative_smoke_variance, 0.0f);
    EXPECT_EQ(fumo_test::read_buffer_ints(ctx->sim_ctx.ssbo_bounds_reduction, 28), std::vector<GLint>(28, 0));
    const std::vector<std::string> opened = Section_Recorder::opened();
    EXPECT_EQ(std::count(opened.begin(), opened.end(), "Sim: Init 3D Textures"), 1);
    EXPECT_EQ(opened.front(), "Simulator: Step");
    // No step was asked for.
    EXPECT_EQ(std::count(opened.begin(), opened.end(), "Sim: Advection"), 0);
}

TEST_F(SimulatorRunTest, LoopStatesAreCapturedRestoredBlendedAndShown) {
    ctx->sim_ctx.looping_mode = fs::Simulation_Looping_Mode::Loop_Simulation;
    ctx->sim_ctx.blending_mode = fs::Blending_Mode::Static_Blend;
    set_grid(ctx, 16, 16, 16);
    const auto frame = [&](auto &&requests) {
        clear_requests();
        requests(ctx->sim_ctx);
        fs::do_simulation(ctx, fs::Draw_Mode::No_Render, 0.0);
    };
    // Capture wins over reset: the running state goes to both second-interval slots.
    fill(Texture_Name::Velocity, 0, 1);
    fill(Texture_Name::Advection, 0, 2);
    frame([](fs::Simulation_Context &s) { s.should_capture_loop = s.should_reset_loop = true; });
    EXPECT_EQ(first_texel(Texture_Name::Velocity_Sync, 0), 1.0f);
    EXPECT_EQ(first_texel(Texture_Name::Velocity_Sync, 1), 1.0f);
    EXPECT_EQ(first_texel(Texture_Name::Advection_Sync, 1), 2.0f);

    // A reset of the loop: the second interval becomes the running state and the cache, and
    // restarts from its snapshot.
    fill(Texture_Name::Velocity_Sync, 0, 5);
    fill(Texture_Name::Advection_Sync, 0, 6);
    frame([](fs::Simulation_Context &s) { s.should_reset_loop = true; });
    EXPECT_EQ(first_texel(Texture_Name::Velocity), 5.0f);
    EXPECT_EQ(first_texel(Texture_Name::Advection), 6.0f);
    EXPECT_EQ(first_texel(Texture_Name::Velocity_Cache), 5.0f);
    EXPECT_EQ(first_texel(Texture_Name::Advection_Cache), 6.0f);
    EXPECT_EQ(first_texel(Texture_Name::Velocity_Sync, 0), 1.0f);
    EXPECT_EQ(first_texel(Texture_Name::Advection_Sync, 0), 2.0f);

    // A soft reset restores the cache and the snapshot.
    fill(Texture_Name::Velocity, 0, 9);
    fill(Texture_Name::Velocity_Sync, 0, 9);
    frame([](fs::Simulation_Context &s) { s.should_soft_reset = true; });
    EXPECT_EQ(first_texel(Texture_Name::Velocity), 5.0f);
    EXPECT_EQ(first_texel(Texture_Name::Velocity_Sync, 0), 1.0f);

    // Static blend: written to the blend chains, the running state untouched, and shown until
    // swapped back.
    fill(Texture_Name::Advection, 0, 2);
    fill(Texture_Name::Advection_Sync, 0, 10);
    ctx->sim_ctx.blending_curve = fs::Blending_Curve::Linear;
    ctx->sim_ctx.looped_progress_fraction = 0.25f;
    frame([](fs::Simulation_Context &s) {
        s.should_blend_loop = true;
        s.should_display_static_blend = true;
    });
    EXPECT_EQ(first_texel(Texture_Name::Advection), 4.0f) << "the blend is displayed";
    EXPECT_EQ(first_texel(Texture_Name::Advection_Blend), 2.0f);
    fs::do_looping_swap_back(ctx);
    EXPECT_EQ(first_texel(Texture_Name::Advection), 2.0f);
    EXPECT_EQ(first_texel(Texture_Name::Advection_Blend), 4.0f);

    // Dynamic blend overwrites the running state; with both display flags only the first
    // interval is shown.
    ctx->sim_ctx.blending_mode = fs::Blending_Mode::Dynamic_Blend;
    frame([](fs::Simulation_Context &s) {
        s.should_blend_loop = true;
        s.should_display_first_interval = true;
        s.should_display_static_blend = true;
    });
    EXPECT_EQ(first_texel(Texture_Name::Advection), 10.0f) << "the second interval is displayed";
    fs::do_looping_swap_back(ctx);
    EXPECT_EQ(first_texel(Texture_Name::Advection), 4.0f);
}

TEST_F(SimulatorRunTest, LoopStepRunsBeforeTheRunningStep) {
    ctx->sim_ctx.looping_mode = fs::Simulation_Looping_Mode::Loop_Simulation;
    set_grid(ctx, 8, 8, 8);
    ctx->sim_ctx.advection_uniforms.sim.smoke_dissipation = 1;
    fill(Texture_Name::Advection, 0, 3);
    fill(Texture_Name::Advection_Sync, 0, 5);
    ctx->sim_ctx.should_step = ctx->sim_ctx.should_step_loop = true;
    Section_Recorder recorder;
    fs::do_simulation(ctx, fs::Draw_Mode::No_Render, 0.0);
    // Each state stepped once (one unit of smoke dissipated), on its own chain.
    EXPECT_NEAR(first_texel(Texture_Name::Advection), 2.0f, 1e-3f);
    EXPECT_NEAR(first_texel(Texture_Name::Advection_Sync), 4.0f, 1e-3f);
    EXPECT_EQ(yields, 12);
    const std::vector<std::string> opened = Section_Recorder::opened();
    const auto looping = std::find(opened.begin(), opened.end(), "Sim: Looping Step");
    ASSERT_NE(looping, opened.end());
    EXPECT_EQ(std::count(opened.begin(), opened.end(), "Sim: Advection"), 2);
    EXPECT_EQ(*std::next(looping, 3), "Sim: Advection") << "two swaps, then the step";
}

// Counts the compute dispatches and the raster draws made while it lives; they still run.
int dispatches = 0, draws = 0;
struct Pass_Counter {
    static inline PFNGLDISPATCHCOMPUTEPROC real_dispatch = nullptr;
    static inline PFNGLDRAWARRAYSPROC real_draw_arrays = nullptr;
    static inline PFNGLDRAWARRAYSINSTANCEDPROC real_draw_instanced = nullptr;

    Pass_Counter() {
        dispatches = draws = 0;
        real_dispatch = gl::api.DispatchCompute;
        real_draw_arrays = gl::api.DrawArrays;
        real_draw_instanced = gl::api.DrawArraysInstanced;
        gl::api.DispatchCompute = [](GLuint x, GLuint y, GLuint z) {
            ++dispatches;
            real_dispatch(x, y, z);
        };
        gl::api.DrawArrays = [](GLenum mode, GLint first, GLsizei count) {
            ++draws;
            real_draw_arrays(mode, first, count);
        };
        gl::api.DrawArraysInstanced = [](GLenum mode, GLint first, GLsizei count, GLsizei instances) {
            ++draws;
            real_draw_instanced(mode, first, count, instances);
        };
    }
    ~Pass_Counter() {
        gl::api.DispatchCompute = real_dispatch;
        gl::api.DrawArrays = real_draw_arrays;
        gl::api.DrawArraysInstanced = real_draw_instanced;
    }
    Pass_Counter(const Pass_Counter &) = delete;
    Pass_Counter &operator=(const Pass_Counter &) = delete;
};

TEST_F(SimulatorRunTest, AnIdleFrameDispatchesNothingAndResetsTheCaches) {
    ctx->sim_ctx.uniforms_distance_ops_masks_max_depth = 7;
    ctx->sim_ctx.sdf_stack_depth = 20;
    fs::use_program(ctx, fs::Program_Type::Init);
    {
        const Pass_Counter counter;
        fs::do_simulation(ctx, fs::Draw_Mode::No_Render, 0.0);
    }
    EXPECT_EQ(dispatches, 0);
    EXPECT_EQ(ctx->sim_ctx.sdf_stack_depth, 7);
    EXPECT_EQ(ctx->current_bound_program, 0u);
    ctx->sim_ctx.uniforms_distance_ops_masks_max_depth = 0;
}

TEST_F(SimulatorRunTest, FrameSectionsFollowTheRequestsAndTheMode) {
    // What one frame opens inside "Simulator: Step" and whether it renders, for the requests
    // and render modes that change it.
    struct Case {
        const char *what;
        bool step;
        fs::Draw_Mode mode;
        std::vector<std::string> step_sections;  // direct children of "Simulator: Step"
        bool renders;
    };
    const Case cases[] = {
        {"idle, no render", false, fs::Draw_Mode::No_Render, {"Sim: Looping Cache and Blend"}, false},
        {"step, no render",
         true,
         fs::Draw_Mode::No_Render,
         {"Animation: Transform Vertices", "Mesh Voxelization", "Sim: Advection", "Sim: Diffusion",
          "Sim: Vorticity + Vorticles", "Projection", "Sim: Looping Cache and Blend", "Sim: Mask"},
         false},
        // The voxelization's masks still hold: nothing it reads has changed.
        {"another step",
         true,
         fs::Draw_Mode::No_Render,
         {"Animation: Transform Vertices", "Sim: Advection", "Sim: Diffusion", "Sim: Vorticity + Vorticles",
          "Projection", "Sim: Looping Cache and Blend", "Sim: Mask"},
         false},
        {"lighting only",
         false,
         fs::Draw_Mode::Debug,
         {"Animation: Transform Vertices", "Sim: Looping Cache and Blend", "Sim: Mask"},
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ctx->sim_ctx.should_step = c.step;
        std::vector<std::string> step, outer, render;
        {
            Section_Recorder recorder;
            fs::do_simulation(ctx, c.mode, 0.0);
            step = Section_Recorder::children("Simulator: Step");
            outer = Section_Recorder::children();
            render = Section_Recorder::children("Simulator: Render");
        }
        EXPECT_EQ(step, c.step_sections);
        EXPECT_EQ(outer, c.renders ? (std::vector<std::string>{"Simulator: Step", "Simulator: Render"})
                                   : (std::vector<std::string>{"Simulator: Step"}));
        // The lighting-only render is the volume lighting and scattering alone.
        if (c.renders) {
            EXPECT_EQ(render, (std::vector<std::string>{"Render: Lighting", "Render: Scattering"}));
        }
    }
    ctx->sim_ctx.should_step = false;
}

// A stop asked in the middle of a frame: the pass that asks next and every one after it, compute
// or raster, in the step and in the render, is skipped, and the context says the frame was cut
// short; a stop asked before the frame makes nothing of it.
int passes_before_stop = 0;

TEST_F(SimulatorRunTest, AStopAskedDuringAFrameSkipsEveryLaterPass) {
    for (const int stop_after : {0, 3, 6}) {
        SCOPED_TRACE(stop_after);
        passes_before_stop = stop_after;
        ctx->stop_requested = [] { return dispatches + draws >= passes_before_stop; };
        ctx->sim_ctx.should_step = true;
        ctx->sim_ctx.projection_iterations = 2;
        Log_Capture log;
        {
            const Pass_Counter counter;
            fs::do_simulation(ctx, fs::Draw_Mode::Raytracer, 0.0);
        }
        EXPECT_TRUE(ctx->passes_stopped);
        EXPECT_EQ(dispatches + draws, stop_after);
        int said = 0;
        for (const core::Log_Message &m : log.messages) said += m.text.find("a stop was asked") != std::string::npos;
        EXPECT_EQ(said, 1);
        // Later frames stay stopped.
        {
            const Pass_Counter counter;
            fs::do_simulation(ctx, fs::Draw_Mode::Raytracer, 0.0);
        }
        EXPECT_EQ(dispatches + draws, 0);
        ctx->stop_requested = nullptr;
        ctx->passes_stopped = false;
    }
    // A frame without a stop runs far more passes than the last case let through, and the
    // fields start again from a reset for the suite's later tests.
    ctx->sim_ctx.should_hard_reset = true;
    {
        const Pass_Counter counter;
        fs::do_simulation(ctx, fs::Draw_Mode::Raytracer, 0.0);
    }
    EXPECT_GT(dispatches + draws, 6);
    clear_requests();
    ctx->sim_ctx.projection_iterations = 0;
}

TEST_F(SimulatorRunTest, HeadlessPlumeRises) {
    // 30 steps of a 64³ grid with one hot sphere emitting smoke near the floor, buoyant, with
    // 1 % of the smoke dissipated per step, and the pressure projection of the default settings
    // (one multigrid cycle), which carries the buoyant motion into the still air around.
    constexpr int n = 64;
    constexpr int steps = 30;
    fs::Simulation_Context &sim = ctx->sim_ctx;
    set_grid(ctx, n, n, n);
    set_default_projection(&sim);
    fs::Uniforms_Advect &b = sim.advection_uniforms;
    b.sim.num_voxels = {n, n, n};
    b.sim.buoyancy = 0.06f;
    b.sim.force_dissipation_rate = 0.99f;
    b.sim.overall_gravity = 1;
    b.sim.smoke_dissipation_rate = 0.99f;
    sim.uniforms_distance_ops = {sphere_op({32, 32, 12}, 4)};
    sim.uniforms_distance_ops_max_depth = 1;
    b._.emitterCount = 1;
    fs::Uniforms_Advect_Emitter &e = b._.emitter[0];
    e = fs::Uniforms_Advect_Emitter{};
    e.emit_active = 1;
    e.num_shapes = 1;
    e.smoke_rate = 60;  // one unit per step
    e.smoke_max = 1;
    e.temperature_tightness = 1;  // held at 600 K
    e.temperature_strength = 600;
    e.temperature_max = 1e6f;
    e.fuel_max = 1e6f;
    sim.should_hard_reset = true;
    fs::do_simulation(ctx, fs::Draw_Mode::No_Render, 0.0);
    sim.should_hard_reset = false;
    sim.should_step = true;

    const auto moments = [&](double *total, double *height) {
        const Field d = read_field(*ctx, Texture_Name::Advection, 0);
        double sum = 0, weighted = 0;
        for (int z = 0; z < n; ++z)
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    const double s = d.at(x, y, z, 0);
                    sum += s;
                    weighted += s * (z + 0.5);
                }
        *total = sum;
        *height = sum > 0 ? weighted / sum : 0;
    };
    // Per step, 1 % of the smoke dissipates and the emitter adds at most its sphere's content
    // (filling it to 1): the total may not grow faster, nor shrink faster than the
    // dissipation, beyond what the advection's interpolation changes.
    double previous_total = 0, first_height = 0, total = 0, height = 0, sphere = 0;
    for (int step = 0; step < steps; ++step) {
        sim.simulation_time = step / 60.0;
        fs::do_simulation(ctx, fs::Draw_Mode::No_Render, sim.simulation_time);
        moments(&total, &height);
        if (step == 0) {
            first_height = height;
            sphere = total;
        } else {
            SCOPED_TRACE(step);
            EXPECT_LE(total, 0.99 * previous_total * 1.02 + sphere) << previous_total;
            EXPECT_GE(total, 0.99 * previous_total * 0.98) << previous_total;
        }
        previous_total = total;
    }
    // The smoke's centre of mass rises well above the emitter.
    EXPECT_GT(height, first_height + 4.0) << first_height << " -> " << height;
    sim.should_step = false;
    sim.advection_uniforms._.emitterCount = 0;
    set_grid(ctx, 16, 16, 16);
}

}  // namespace
}  // namespace sim_test
