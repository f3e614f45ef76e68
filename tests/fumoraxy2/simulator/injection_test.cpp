// The injection programs on a small grid: dissipation and buoyancy without emitters, emitters
// through their shapes (overlap, tightness, pulses), the combustion thresholds, forces with
// masks, colored smoke, the upscaled pass and the domain mask; sources bounded by their boxes
// against the whole grid.
#include "simulator_gl_fixture.h"

#include <bit>
#include <string>
#include <tuple>
#include <utility>
#include <cmath>
#include <vector>

namespace sim_test {
namespace {

using fs::Program_Type;
using fs::Texture_Name;

constexpr int n = 16;
// With dt = 1/60 the per-step amounts of the combustion model apply once.
constexpr float step_dt = 1.0f / 60.0f;

// A point force of constant weight 1 and constant falloff 1.
fs::Force point_force(std::array<float, 3> pos, float repel, float divergence) {
    fs::Force f;
    f.type = fs::force_type_point;
    f.pos = pos;
    f.scale = divergence;
    f.params[0] = repel;
    f.params[3] = 1;  // inner value
    f.params[4] = 1;  // outer value
    f.params[5] = 1;  // inverse exponent
    f.params[6] = 1;  // width
    const auto halves = [](float a, float b) {
        // Half floats of small exact values: 0 -> 0x0000, 1 -> 0x3C00, 65504 -> 0x7BFF.
        const auto h = [](float v) -> core::u32 { return v == 0 ? 0u : v == 1 ? 0x3C00u : v == -65504.0f ? 0xFBFFu : 0x7BFFu; };
        return h(a) | (h(b) << 16);
    };
    f.weighting_params = {halves(0, 0), halves(0, 1), halves(-65504.0f, 65504.0f), halves(-65504.0f, 65504.0f)};
    return f;
}

// A noise force of constant weight 1: one octave of curl or plain noise, animated at `speed`
// (0: still), spread over 8 voxels.
fs::Force noise_force(bool curl, float speed) {
    fs::Force f = point_force({8, 8, 8}, 0, 0);
    f.type = fs::force_type_noise;
    f.scale = 8;
    f.params = {};
    f.params[0] = std::bit_cast<float>((1u << 24) | 7u);  // seed 7, one octave
    f.params[1] = 2;                                       // lacunarity
    f.params[2] = 0.5f;                                    // gain
    f.params[3] = 2;                                       // amplitude
    f.params[7] = speed;
    f.curl_noise = curl;
    return f;
}

// A built variant of an injection program: linked, with its uniform blocks within the counts and
// sizes every OpenGL 4.5 driver guarantees (12 blocks of 16 KiB for a compute program).
void expect_variant_within_limits(const fs::Program_Compute *variant) {
    ASSERT_NE(variant, nullptr) << "the variant did not build: the row would run in its place";
    const GLuint program = GLuint(variant->handle);
    GLint blocks = 0;
    gl::api.GetProgramiv(program, GL_ACTIVE_UNIFORM_BLOCKS, &blocks);
    EXPECT_LE(blocks, 12);
    for (GLint b = 0; b < blocks; ++b) {
        GLint bytes = 0;
        gl::api.GetActiveUniformBlockiv(program, GLuint(b), GL_UNIFORM_BLOCK_DATA_SIZE, &bytes);
        EXPECT_LE(bytes, 16384) << "uniform block " << b;
    }
}

class InjectionTest : public Simulator_Gl_Test {
protected:
    void SetUp() override {
        Simulator_Gl_Test::SetUp();
        reset_settings();
    }

    void reset_settings() {
        fs::Simulation_Context &sim = ctx->sim_ctx;
        sim.upscaling = fs::Upscaler_Setting::None;
        sim.simulation_mode = fs::Simulation_Mode::Combustion;
        sim.voxel_size = 1;
        sim.zero_position_in_units = {0, 0, 0};
        sim.simulation_time = 0;
        sim.uniforms_distance_ops.clear();
        sim.uniforms_forces.clear();
        sim.uniforms_particles.clear();
        sim.uniforms_distance_ops_max_depth = 1;
        set_grid(ctx, n, n, n);
        // Nothing changes unless a test asks for it.
        fs::Uniforms_Advect &b = sim.advection_uniforms;
        b = fs::Uniforms_Advect{};
        b.sim.num_voxels = {n, n, n};
        b.sim.dt = step_dt;
        b.sim.force_dissipation_rate = 1;
        b.sim.smoke_dissipation_rate = 1;
        b.sim.fuel_dissipation_rate = 1;
        b.sim.flames_dissipation_rate = 1;
        b.sim.temperature_cooling = 1;
        b.sim.combustion_ignition_temperature = 1e9f;
        b.sim.extinction_smoke_temperature = 1;
    }

    fs::Uniforms_Advect_Simulation &block() { return ctx->sim_ctx.advection_uniforms.sim; }

    // An emitter of the shapes [start, start + count) adding `rate` of smoke, temperature and
    // fuel per unit of time.
    fs::Uniforms_Advect_Emitter &add_emitter(int start, int count, float rate) {
        fs::Uniforms_Advect_Limited &list = ctx->sim_ctx.advection_uniforms._;
        fs::Uniforms_Advect_Emitter &e = list.emitter[core::usize(list.emitterCount++)];
        e = fs::Uniforms_Advect_Emitter{};
        e.emit_active = 1;
        e.start_shapes = start;
        e.num_shapes = count;
        e.smoke_rate = e.temperature_rate = e.fuel_rate = rate;
        e.smoke_max = e.temperature_max = e.fuel_max = 1e6f;
        return e;
    }

    // Uploads the fields into the current slots, runs the forward injection and returns the
    // current slots (velocity, data).
    std::pair<Field, Field> inject(const Field &velocity, const Field &data) {
        upload_field(ctx, Texture_Name::Velocity, 0, velocity);
        upload_field(ctx, Texture_Name::Advection, 0, data);
        Program_Type program = Program_Type::Invalid;
        EXPECT_TRUE(fs::injection_program(ctx->sim_ctx.simulation_mode, ctx->sim_ctx.uniforms_distance_ops_max_depth,
                                          &program));
        fs::do_inject(ctx, program, false);
        return {read_field(*ctx, Texture_Name::Velocity, 0), read_field(*ctx, Texture_Name::Advection, 0)};
    }

    struct Injected {
        Field velocity, data, divergence;
    };

    // The injection with the plain passes and with the faster ones from the same fields: the
    // same velocity, data and extra divergence bit for bit. Returns the plain pass's.
    Injected inject_both_ways(const Field &velocity, const Field &data) {
        ctx->plain_passes = true;
        Injected plain;
        std::tie(plain.velocity, plain.data) = inject(velocity, data);
        plain.divergence = read_field(*ctx, Texture_Name::Extra_Divergence, 0);
        ctx->plain_passes = false;
        const auto [v, d] = inject(velocity, data);
        EXPECT_EQ(v.texels, plain.velocity.texels);
        EXPECT_EQ(d.texels, plain.data.texels);
        EXPECT_EQ(read_field(*ctx, Texture_Name::Extra_Divergence, 0).texels, plain.divergence.texels);
        return plain;
    }
};

Field constant(std::array<float, 4> value, int size = n) {
    Field f(size, size, size);
    for (core::usize i = 0; i < f.texels.size(); ++i) f.texels[i] = value[i % 4];
    return f;
}

// Velocity and voxel data that vary from voxel to voxel in a repeating pattern: velocity along
// x and z; smoke, temperature from 300 to 700 K, fuel and flames.
std::pair<Field, Field> varied_fields() {
    Field velocity(n, n, n), data(n, n, n);
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const float r = float((x * 7 + y * 13 + z * 29) % 17) / 17;
                velocity.at(x, y, z, 0) = r - 0.5f;
                velocity.at(x, y, z, 2) = 0.25f * r;
                data.at(x, y, z, 0) = r;
                data.at(x, y, z, 1) = 300 + 400 * r;
                data.at(x, y, z, 2) = 0.5f * r;
                data.at(x, y, z, 3) = 0.5f * (1 - r);
            }
    return {velocity, data};
}

TEST_F(InjectionTest, WithoutEmittersOnlyDissipationAndBuoyancyAct) {
    block().force_dissipation_rate = 0.5f;
    block().smoke_dissipation_rate = 0.9f;
    block().smoke_dissipation = 0.01f;
    block().temperature_cooling = 0.5f;
    block().buoyancy = 2;
    block().smoke_weight = 0.1f;
    block().overall_gravity = 1;
    // Smoke 0.5 at 500 K; velocity (1, 2, 4).
    const auto [v, d] = inject(constant({1, 2, 4, 0}), constant({0.5f, 500, 0, 0}));
    // Buoyancy from the updated voxel: up = 250 / 1000 · 2, down = 0.1 · 0.44.
    const float smoke = 0.5f * 0.9f - 0.01f;
    const float dvz = (0.25f * 2 - 0.1f * smoke) * 60 * step_dt;
    EXPECT_NEAR(v.at(3, 4, 5, 0), 0.5f, 1e-3f);
    EXPECT_NEAR(v.at(3, 4, 5, 1), 1.0f, 1e-3f);
    EXPECT_NEAR(v.at(3, 4, 5, 2), 2.0f + dvz, 2e-3f);
    EXPECT_NEAR(d.at(3, 4, 5, 0), smoke, 1e-3f);
    EXPECT_NEAR(d.at(3, 4, 5, 1), 250.0f, 0.2f);
    const Field divergence = read_field(*ctx, Texture_Name::Extra_Divergence, 0);
    EXPECT_EQ(divergence.at(3, 4, 5, 0), 0.0f);
}

TEST_F(InjectionTest, OverlappingIdenticalEmittersInjectLikeOne) {
    ctx->sim_ctx.uniforms_distance_ops = {sphere_op({8, 8, 8}, 4)};
    const Field empty = constant({0, 0, 0, 0});
    add_emitter(0, 1, 6.0f);
    const Field one = inject(empty, empty).second;
    add_emitter(0, 1, 6.0f);
    const Field two = inject(empty, empty).second;
    EXPECT_EQ(one.texels, two.texels);
    // Inside, the rate per step; outside nothing; flames are never emitted.
    EXPECT_NEAR(one.at(8, 8, 8, 0), 6.0f * step_dt, 1e-4f);
    EXPECT_NEAR(one.at(8, 8, 8, 1), 6.0f * step_dt, 1e-4f);
    EXPECT_NEAR(one.at(8, 8, 8, 2), 6.0f * step_dt, 1e-4f);
    EXPECT_EQ(one.at(8, 8, 8, 3), 0.0f);
    EXPECT_EQ(one.at(1, 1, 1, 0), 0.0f);
    // Across the edge the weight falls smoothly over one voxel: radius 4 from (8, 8, 8) puts
    // voxel (11, 7, 7) 0.43 inside the surface (weight 0.99) and (12, 7, 7) 0.56 outside (0).
    EXPECT_NEAR(one.at(11, 7, 7, 0) / one.at(8, 8, 8, 0), 1.0f, 0.05f);
    EXPECT_LT(one.at(12, 7, 7, 0), one.at(11, 7, 7, 0));
}

TEST_F(InjectionTest, TightnessPullsTowardsTheStrengthAndCapsHold) {
    ctx->sim_ctx.uniforms_distance_ops = {sphere_op({8, 8, 8}, 20)};  // the whole grid
    fs::Uniforms_Advect_Emitter &e = add_emitter(0, 1, 60.0f);
    e.smoke_tightness = 1;
    e.smoke_strength = 0.5f;  // below the current 2: matter is removed
    e.temperature_max = 300;  // a cap below current + rate
    e.fuel_tightness = 0.5f;
    e.fuel_strength = 3;
    const Field d = inject(constant({0, 0, 0, 0}), constant({2, 299.5f, 1, 0})).second;
    EXPECT_NEAR(d.at(5, 5, 5, 0), 0.5f, 1e-3f);
    EXPECT_NEAR(d.at(5, 5, 5, 1), 300.0f, 0.2f);
    // Half way between adding the rate (1 per step) and pulling to the strength (+2).
    EXPECT_NEAR(d.at(5, 5, 5, 2), 1.0f + 0.5f * (1.0f + 2.0f), 2e-3f);
}

TEST_F(InjectionTest, PulsesEmitDuringTheActiveShareOfEachCycle) {
    ctx->sim_ctx.uniforms_distance_ops = {sphere_op({8, 8, 8}, 20)};
    fs::Uniforms_Advect_Emitter &e = add_emitter(0, 1, 60.0f);
    e.emit_pulse_cycle = 2;
    e.emit_pulse_active = 0.25f;
    const Field empty = constant({0, 0, 0, 0});
    for (const auto &[time, emits] : {std::pair{0.4, true}, {0.6, false}, {1.9, false}, {2.3, true}}) {
        SCOPED_TRACE(time);
        ctx->sim_ctx.simulation_time = time;
        EXPECT_EQ(inject(empty, empty).second.at(4, 4, 4, 0) > 0.5f, emits);
    }
}

TEST_F(InjectionTest, CombustionThresholds) {
    // One voxel per case along x; every case at y = z = 0.
    block().combustion_ignition_temperature = 500;
    block().combustion_fuel_loss = 0.5f;
    block().combustion_flames_gain = 0.5f;
    block().combustion_temperature_gain = 100;
    block().combustion_gas_release = 2;
    block().extinction_smoke_temperature = 300;
    block().extinction_flames_loss = 1;
    block().extinction_smoke_gain = 0.5f;
    struct Case {
        const char *what;
        std::array<float, 4> before;  // smoke, temperature, fuel, flames
        float fuel_after;
        float flames_after;
    };
    const Case cases[] = {
        {"fuel below 0.0001 never burns", {0, 1000, 0.00009f, 0}, 0.00009f, 0},
        {"cold fuel does not burn", {0, 499, 0.5f, 0}, 0.5f, 0},
        // Oxygen 1 - 0.5 = 0.5: half a unit burns, taking half of it from the fuel.
        {"hot fuel burns", {0, 1000, 0.5f, 0}, 0.25f, 0.25f},
        {"ignition is inclusive", {0, 500, 0.5f, 0}, 0.25f, 0.25f},
        // Flames at the extinction temperature go out into smoke.
        {"extinction is inclusive", {0, 300, 0, 0.5f}, 0, 0},
        {"hot flames survive", {0, 301, 0, 0.5f}, 0, 0.5f},
    };
    Field data = constant({0, 0, 0, 0});
    for (int i = 0; i < int(std::size(cases)); ++i)
        for (int c = 0; c < 4; ++c) data.at(i, 0, 0, c) = cases[i].before[core::usize(c)];
    const Field d = inject(constant({0, 0, 0, 0}), data).second;
    const Field divergence = read_field(*ctx, Texture_Name::Extra_Divergence, 0);
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_NEAR(d.at(i, 0, 0, 2), cases[i].fuel_after, 1e-4f);
        EXPECT_NEAR(d.at(i, 0, 0, 3), cases[i].flames_after, 1e-3f);
        const bool burns = cases[i].flames_after > 0 && cases[i].before[3] == 0;
        // Gas release 2 per unit burned, times dt · 60 = 1.
        EXPECT_NEAR(divergence.at(i, 0, 0, 0), burns ? 1.0f : 0.0f, 1e-3f);
    }
    EXPECT_NEAR(d.at(2, 0, 0, 1), 1000.0f + 100 * 0.5f, 1.0f);
    EXPECT_NEAR(d.at(4, 0, 0, 0), 0.25f, 1e-3f) << "extinguished flames become smoke";
}

TEST_F(InjectionTest, ForcesActWhereTheirMaskContainsThePoint) {
    // A global point force pushing away from (8.5, 8.5, 8.5) with divergence 3; its mask is a
    // sphere of radius 3 around (4, 8.5, 8.5).
    ctx->sim_ctx.uniforms_distance_ops = {sphere_op({4, 8.5f, 8.5f}, 3)};
    fs::Force force = point_force({8.5f, 8.5f, 8.5f}, 6.0f, 3.0f);
    force.start_shapes = 0;
    force.num_shapes = 1;
    ctx->sim_ctx.uniforms_forces = {force};
    block().num_forces = 1;
    const auto [v, d] = inject(constant({0, 0, 0, 0}), constant({0, 0, 0, 0}));
    const Field divergence = read_field(*ctx, Texture_Name::Extra_Divergence, 0);
    // Inside the mask at x = 4: pushed along -x by 6 · dt, divergence 3 · dt · 60.
    EXPECT_NEAR(v.at(4, 8, 8, 0), -6.0f * step_dt, 1e-3f);
    EXPECT_NEAR(divergence.at(4, 8, 8, 0), 3.0f, 1e-2f);
    // Outside the mask nothing at all.
    EXPECT_EQ(v.at(12, 8, 8, 0), 0.0f);
    EXPECT_EQ(divergence.at(12, 8, 8, 0), 0.0f);

    // Tightness 1 sets the velocity to the force.
    block().force_tightness = 1;
    const Field set = inject(constant({1, 1, 1, 0}), constant({0, 0, 0, 0})).first;
    EXPECT_NEAR(set.at(4, 8, 8, 0), -6.0f, 1e-2f);
    EXPECT_NEAR(set.at(4, 8, 8, 1), 0.0f, 1e-3f);
}

// A vector-field force of (1, 0, 0) over the whole domain at constant weight pushes every voxel
// along +x in one step, in every layer along z and in every lane of a work group: without a
// mask, with a mask that holds the whole grid, and with that mask as the union of two shapes.
TEST_F(InjectionTest, AVectorFieldActsOnEveryVoxel) {
    constexpr int field = 4;
    (void)fs::texture_change_size(ctx, Texture_Name::Vector_Field, field, field, field);
    std::vector<float> along_x(field * field * field * 4, 0.0f);
    for (core::usize i = 0; i < along_x.size(); i += 4) along_x[i] = 1;
    fs::upload_texture_data(ctx, ctx->textures[core::usize(Texture_Name::Vector_Field)], 0, field, field, field,
                            along_x.data());
    fs::Force force = point_force({n / 2.0f, n / 2.0f, n / 2.0f}, 0, 0);
    force.type = fs::force_type_vector_field;
    force.scale = 1;
    force.params = {};
    force.params[0] = 1;  // strength
    for (core::usize a = 1; a <= 3; ++a) force.params[a] = n;
    fs::Distance_Op union_of_two = sphere_op({0, 0, 0}, 0);
    union_of_two.type = 200;
    struct Case {
        const char *name;
        std::vector<fs::Distance_Op> mask;
        int depth;
    };
    const Case cases[] = {
        {"no mask", {}, 1},
        {"a sphere holding the grid", {sphere_op({8, 8, 8}, 40)}, 1},
        {"two spheres' union holding the grid", {sphere_op({2, 8, 8}, 30), sphere_op({14, 8, 8}, 30), union_of_two}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::Simulation_Context &sim = ctx->sim_ctx;
        sim.uniforms_distance_ops = c.mask;
        sim.uniforms_distance_ops_max_depth = c.depth;
        force.start_shapes = 0;
        force.num_shapes = int(c.mask.size());
        sim.uniforms_forces = {force};
        block().num_forces = 1;
        const Field v = inject_both_ways(constant({0, 0, 0, 0}), constant({0, 0, 0, 0})).velocity;
        // At the domain's faces the field's texture blends with its zero border: at least
        // 0.625³ of the field at a corner.
        std::array<int, n> pushed_in_layer{};
        std::array<int, 8> pushed_in_lane{};
        for (int z = 0; z < n; ++z)
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    const float vx = v.at(x, y, z, 0);
                    const bool pushed = vx > 0.2f * step_dt && vx <= step_dt * (1 + 1e-4f);
                    pushed_in_layer[core::usize(z)] += pushed;
                    pushed_in_lane[core::usize(x % 8)] += pushed;
                }
        for (int z = 0; z < n; ++z) EXPECT_EQ(pushed_in_layer[core::usize(z)], n * n) << "layer " << z;
        for (int l = 0; l < 8; ++l) EXPECT_EQ(pushed_in_lane[core::usize(l)], n * n * n / 8) << "x mod 8 = " << l;
        EXPECT_NEAR(v.at(8, 8, 8, 0), step_dt, 1e-5f) << "the full field inside";
    }
    ctx->sim_ctx.uniforms_forces.clear();
    block().num_forces = 0;
}

TEST_F(InjectionTest, ColoredSmokeMixesColoursByInjectedAmount) {
    ctx->sim_ctx.simulation_mode = fs::Simulation_Mode::Colored_Smoke;
    ctx->sim_ctx.uniforms_distance_ops = {sphere_op({8, 8, 8}, 20)};
    fs::Uniforms_Advect_Emitter &e = add_emitter(0, 1, 60.0f);  // one unit of smoke per step
    e.smoke_primary_color = {1, 0, 0};
    block().buoyancy = 1;
    block().overall_gravity = 1;
    const auto [v, d] = inject(constant({0, 0, 0, 0}), constant({1, 0, 0, 1}));
    EXPECT_NEAR(d.at(6, 6, 6, 0), 2.0f, 1e-3f);
    EXPECT_NEAR(d.at(6, 6, 6, 1), 0.5f, 1e-3f);
    EXPECT_NEAR(d.at(6, 6, 6, 2), 0.0f, 1e-3f);
    EXPECT_NEAR(d.at(6, 6, 6, 3), 0.5f, 1e-3f);
    // Buoyancy is driven by the density.
    EXPECT_NEAR(v.at(6, 6, 6, 2), 2.0f * 60 * step_dt, 1e-2f);
}

TEST_F(InjectionTest, DomainMaskFadesOutsideItsShape) {
    block().mask_intensity = 0.5f;
    block().mask_shape = 0;  // sphere of radius half the grid
    block().mask_distance = 0;
    const Field d = inject(constant({0, 0, 0, 0}), constant({1, 100, 1, 1})).second;
    // The centre is untouched; a corner outside the sphere loses half per 1/60 s.
    EXPECT_NEAR(d.at(8, 8, 8, 0), 1.0f, 1e-3f);
    EXPECT_NEAR(d.at(0, 0, 0, 0), 0.5f, 1e-3f);
    EXPECT_NEAR(d.at(0, 0, 0, 1), 50.0f, 0.1f);
}

TEST_F(InjectionTest, UpscalePassWritesOnlyTheFineData) {
    ctx->sim_ctx.upscaling = fs::Upscaler_Setting::X2;
    set_grid(ctx, n, n, n);
    ctx->sim_ctx.uniforms_distance_ops = {sphere_op({8, 8, 8}, 3)};
    add_emitter(0, 1, 60.0f);
    block().buoyancy = 1;
    block().overall_gravity = 1;
    const Field zero = constant({0, 0, 0, 0});
    // The forward pass sets the uniforms and buffers the upscale pass reuses.
    inject(zero, zero);
    const Field velocity = upload_field(ctx, Texture_Name::Velocity, 0, constant({0.25f, 0, 0, 0}));
    const Field divergence = upload_field(ctx, Texture_Name::Extra_Divergence, 0, constant({0.5f, 0, 0, 0}));
    upload_field(ctx, Texture_Name::Advection_Upscaled, 0, constant({0, 0, 0, 0}, 2 * n));
    Program_Type program = Program_Type::Invalid;
    ASSERT_TRUE(fs::injection_program(fs::Simulation_Mode::Combustion, 1, &program));
    fs::do_inject(ctx, program, true);
    EXPECT_EQ(read_field(*ctx, Texture_Name::Velocity, 0).texels, velocity.texels);
    EXPECT_EQ(read_field(*ctx, Texture_Name::Extra_Divergence, 0).texels, divergence.texels);
    const Field fine = read_field(*ctx, Texture_Name::Advection_Upscaled, 0);
    // The emitter is evaluated at the fine voxel centres: fine voxel 20 has its centre at 10.25
    // coarse voxels (2.25 from the centre, inside), fine voxel 23 at 11.75 (outside).
    EXPECT_NEAR(fine.at(20, 16, 16, 0), 1.0f, 1e-3f);
    EXPECT_EQ(fine.at(23, 16, 16, 0), 0.0f);
    ctx->sim_ctx.upscaling = fs::Upscaler_Setting::None;
    set_grid(ctx, n, n, n);
}

// The shape stack keeps its two top entries apart from the deeper ones: a union of three
// spheres written so that the stack holds three, four or five entries (with a modifier on a
// deep entry) injects exactly what the same union written two entries deep injects.
TEST_F(InjectionTest, DeepShapeStacksGiveTheirShallowForm) {
    constexpr int union_op = 200, rounding = 100;
    const auto blend = [](int type) {
        fs::Distance_Op op = sphere_op({0, 0, 0}, 0);
        op.type = type;
        return op;
    };
    const fs::Distance_Op a = sphere_op({4, 4, 4}, 2), b = sphere_op({11, 5, 6}, 2.5f), c = sphere_op({6, 11, 10}, 1.5f);
    fs::Distance_Op rounded = blend(rounding);
    rounded.params[0] = 0;  // rounding by nothing leaves the distance as it is
    struct Case {
        const char *name;
        std::vector<fs::Distance_Op> ops;
        int depth;
    };
    const Case cases[] = {
        {"(a b ∪) c ∪, two deep", {a, b, blend(union_op), c, blend(union_op)}, 2},
        {"a (b c ∪) ∪, three deep", {a, b, c, blend(union_op), blend(union_op)}, 3},
        {"a (b (c rounded) ∪) ∪, three deep with a modifier", {a, b, c, rounded, blend(union_op), blend(union_op)}, 3},
        {"a ((b c ∪) (c b ∪) ∪) ∪, four deep", {a, b, c, blend(union_op), c, b, blend(union_op), blend(union_op),
                                                 blend(union_op)}, 4},
    };
    const Field velocity = constant({0, 0, 0, 0}), data = constant({0, 300, 0, 0});
    std::vector<std::pair<Field, Field>> got;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::Simulation_Context &sim = ctx->sim_ctx;
        sim.advection_uniforms._.emitterCount = 0;
        sim.uniforms_distance_ops = c.ops;
        sim.uniforms_distance_ops_max_depth = c.depth;
        add_emitter(0, int(c.ops.size()), 30).velocity_transfer = 1;
        got.push_back(inject(velocity, data));
        EXPECT_EQ(got.back().first.texels, got.front().first.texels);
        EXPECT_EQ(got.back().second.texels, got.front().second.texels);
    }
    // Every sphere emitted.
    const Field &d = got.front().second;
    for (const fs::Distance_Op &s : {a, b, c})
        EXPECT_GT(d.at(int(s.pos[0]), int(s.pos[1]), int(s.pos[2]), 0), 0.1f) << s.pos[0];
}

// Sources bounded by their boxes inject exactly what every voxel evaluating every shape stack
// injects: an emitter in a corner of the grid (moving, turned and scaled, with a wide edge), a
// plane-like slab across the grid, an emitter carved by a subtraction beside one made of noise,
// and a force whose mask is an inverted sphere.
TEST_F(InjectionTest, BoundedSourcesInjectWhatTheWholeGridInjects) {
    const auto turned = [](fs::Distance_Op op, float angle_degrees, float scale) {
        const float h = angle_degrees * 3.14159265f / 360;
        op.rot = {0, std::sin(h), 0, std::cos(h)};
        op.scale = scale;
        return op;
    };
    const auto with_type = [](fs::Distance_Op op, int type, std::array<float, 4> params) {
        op.type = type;
        for (core::usize i = 0; i < params.size(); ++i) op.params[i] = params[i];
        return op;
    };
    fs::Distance_Op moving = turned(sphere_op({1, 1.5f, 14.5f}, 1.5f), 30, 1.25f);
    moving.previous_pos = {0.25f, 0.5f, 15.5f};
    moving.params[1] = std::bit_cast<float>(1);  // swept as a capped cone
    moving.params[2] = 1;
    fs::Distance_Op noise = with_type(sphere_op({8, 8, 8}, 0), 15, {std::bit_cast<float>((2u << 24) | 7u), 2, 0.5f, 3});
    noise.params[4] = -0.5f;
    struct Case {
        const char *name;
        std::vector<fs::Distance_Op> ops;
        std::vector<std::array<int, 2>> emitters;  // (first shape, count)
        float smoothness;
        std::array<int, 2> force_mask;  // (first shape, count); count 0: no force
        bool bounded;                   // the first emitter's (or the force's) box is finite
    };
    const Case cases[] = {
        {"an emitter in a corner", {moving}, {{0, 1}}, 2.5f, {0, 0}, true},
        {"a plane-like slab",
         {turned(with_type(sphere_op({8, 8, 3}, 0), 1, {1e4f, 1e4f, 1.5f}), 10, 1)}, {{0, 1}}, 0, {0, 0}, true},
        {"a carved emitter beside a noise emitter",
         {with_type(sphere_op({12, 4, 4}, 0), 1, {6, 6, 6}), sphere_op({14, 4, 4}, 2.5f),
          with_type(sphere_op({0, 0, 0}, 0), 202, {0, 0, 0, 0}), noise},
         {{0, 3}, {3, 1}}, 0.5f, {0, 0}, true},
        {"a force with an inverted mask",
         {sphere_op({4, 4, 12}, 2), sphere_op({8, 8, 8}, 3), with_type(sphere_op({8, 8, 8}, 0), 102, {0, 0, 0, 0})},
         {{0, 1}}, 0, {1, 2}, false},
    };
    const auto [velocity, data] = varied_fields();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::Simulation_Context &sim = ctx->sim_ctx;
        sim.advection_uniforms._.emitterCount = 0;
        sim.uniforms_distance_ops = c.ops;
        sim.uniforms_distance_ops_max_depth = 2;
        for (const auto &[first, count] : c.emitters) {
            fs::Uniforms_Advect_Emitter &e = add_emitter(first, count, 30);
            e.emission_smoothness = c.smoothness;
            e.velocity_transfer = 1;
            e.divergence_rate = 0.5f;
        }
        sim.uniforms_forces.clear();
        block().num_forces = 0;
        if (c.force_mask[1] > 0) {
            fs::Force force = point_force({8.5f, 8.5f, 8.5f}, 6.0f, 3.0f);
            force.start_shapes = c.force_mask[0];
            force.num_shapes = c.force_mask[1];
            sim.uniforms_forces = {force};
            block().num_forces = 1;
        }
        const std::vector<fs::Source_Box> boxes = fs::injection_source_boxes(sim);
        const fs::Source_Box &box = c.force_mask[1] > 0 ? boxes[8] : boxes[0];
        EXPECT_EQ(box.hi[0] < 1e29f, c.bounded) << box.lo[0] << " .. " << box.hi[0];

        const Field d = inject_both_ways(velocity, data).data;
        // The sources did act: some voxel holds more smoke than dissipation and burning leave.
        bool emitted = false;
        for (core::usize i = 0; i < d.texels.size(); i += 4) emitted |= d.texels[i] > data.texels[i] + 0.1f;
        EXPECT_TRUE(emitted);
    }
    ctx->sim_ctx.uniforms_forces.clear();
    block().num_forces = 0;
}

// The programs built without the stages whose settings cannot act (and without the kinds of
// force that no force has) give what the program with every stage gives, bit for bit, with each
// stage in turn switched on (so that a stage left out while its settings act shows), in both
// simulation modes; the groups no emitter reaches run the program without sources also while
// global forces act.
TEST_F(InjectionTest, ProgramsWithoutIdleStagesInjectWhatTheWholeProgramInjects) {
    using Settings = void (*)(fs::Simulation_Context &);
    struct Case {
        const char *name;
        Settings set;
    };
    const Case cases[] = {
        {"every optional stage idle", [](fs::Simulation_Context &) {}},
        {"wind",
         [](fs::Simulation_Context &s) {
             s.advection_uniforms.sim.wind_direction = {1, 0, 0};
             s.advection_uniforms.sim.wind_speed = 2;
             s.advection_uniforms.sim.wind_chaos = 0.5f;
         }},
        {"chaos alone", [](fs::Simulation_Context &s) { s.advection_uniforms.sim.wind_chaos = 1; }},
        {"shredding",
         [](fs::Simulation_Context &s) {
             s.advection_uniforms.sim.shredding_intensity = 4;
             s.advection_uniforms.sim.shredding_temp_threshold = 500;
             s.advection_uniforms.sim.shredding_threshold_width = 50;
         }},
        {"a domain mask",
         [](fs::Simulation_Context &s) {
             s.advection_uniforms.sim.mask_intensity = 0.5f;
             s.advection_uniforms.sim.mask_shape = 1;
             s.advection_uniforms.sim.mask_distance = 0.2f;
         }},
        {"divergence noise",
         [](fs::Simulation_Context &s) {
             fs::Uniforms_Advect_Emitter &e = s.advection_uniforms._.emitter[0];
             e.divergence_rnd_intensity = 0.75f;
             e.divergence_rnd_scale = 0.3f;
             e.divergence_rnd_speed = 1;
         }},
        {"a force of the emitter",
         [](fs::Simulation_Context &s) {
             s.uniforms_forces = {point_force({5.5f, 5.5f, 5.5f}, 6.0f, 3.0f)};
             s.advection_uniforms._.emitter[0].start_forces = 0;
             s.advection_uniforms._.emitter[0].num_forces = 1;
         }},
        {"a global force",
         [](fs::Simulation_Context &s) {
             s.uniforms_forces = {point_force({8.5f, 8.5f, 8.5f}, 6.0f, 3.0f)};
             s.advection_uniforms.sim.num_forces = 1;
         }},
        // The forms of the built-in default project: noise forces of the emitter and global.
        {"an animated global curl noise force beside the emitter's plain noise force",
         [](fs::Simulation_Context &s) {
             s.uniforms_forces = {noise_force(true, 2), noise_force(false, 0)};
             s.advection_uniforms.sim.num_forces = 1;
             s.advection_uniforms._.emitter[0].start_forces = 1;
             s.advection_uniforms._.emitter[0].num_forces = 1;
         }},
        {"global line and toroidal forces with chaos",
         [](fs::Simulation_Context &s) {
             fs::Force line = point_force({8, 8, 8}, 0, 1);
             line.type = fs::force_type_line;
             line.rot = {0, 0.38268343f, 0, 0.92387953f};
             line.params[0] = 3, line.params[1] = 2, line.params[2] = 1, line.params[8] = -1;
             line.chaos_params = {0.2f, 1, 1, 5, 0, 0, 0};
             fs::Force ring = point_force({6, 9, 8}, 0, 0.5f);
             ring.type = fs::force_type_toroidal;
             ring.params[0] = 2, ring.params[1] = 1, ring.params[2] = -1, ring.params[8] = 3;
             s.uniforms_forces = {line, ring};
             s.advection_uniforms.sim.num_forces = 2;
         }},
        {"a global force with a mask",
         [](fs::Simulation_Context &s) {
             s.uniforms_distance_ops.push_back(sphere_op({11, 11, 11}, 3));
             fs::Force f = noise_force(true, 0);
             f.start_shapes = 1;
             f.num_shapes = 1;
             s.uniforms_forces = {f};
             s.advection_uniforms.sim.num_forces = 1;
         }},
    };
    const auto [velocity, data] = varied_fields();
    for (const fs::Simulation_Mode mode : {fs::Simulation_Mode::Combustion, fs::Simulation_Mode::Colored_Smoke}) {
        SCOPED_TRACE(mode == fs::Simulation_Mode::Combustion ? "combustion" : "colored smoke");
        Injected idle;
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            reset_settings();
            fs::Simulation_Context &sim = ctx->sim_ctx;
            sim.simulation_mode = mode;
            // A small emitter, so that most work groups run the program without sources.
            sim.uniforms_distance_ops = {sphere_op({5, 5, 5}, 2)};
            fs::Uniforms_Advect_Emitter &e = add_emitter(0, 1, 30);
            e.divergence_rate = 0.5f;
            e.smoke_primary_color = {1, 0.5f, 0};
            c.set(sim);

            // The variants build: else the rows would run in their place and the comparison
            // would show nothing.
            Program_Type program = Program_Type::Invalid;
            ASSERT_TRUE(fs::injection_program(mode, sim.uniforms_distance_ops_max_depth, &program));
            const std::string stages = fs::injection_stage_defines(sim);
            expect_variant_within_limits(
                fs::program_variant(ctx, program, stages + fs::sdf_type_defines(sim.uniforms_distance_ops)));
            expect_variant_within_limits(fs::program_variant(
                ctx,
                mode == fs::Simulation_Mode::Combustion ? Program_Type::Inject_Combustion_Sourceless
                                                        : Program_Type::Inject_Colored_Smoke_Sourceless,
                stages));

            const Injected got = inject_both_ways(velocity, data);
            if (&c == &cases[0]) {
                idle = got;
            } else if (mode == fs::Simulation_Mode::Combustion || &c != &cases[3]) {
                // The stage acted (shredding exists only in the combustion mode).
                EXPECT_TRUE(got.velocity.texels != idle.velocity.texels || got.data.texels != idle.data.texels ||
                            got.divergence.texels != idle.divergence.texels);
            }
        }
    }
    ctx->sim_ctx.uniforms_forces.clear();
    block().num_forces = 0;
}

}  // namespace
}  // namespace sim_test
