// The diffusion: the variance bookkeeping across steps and the plan of iterations and kernel
// widths on the CPU; on small grids, that nothing runs without a request, that a point spreads
// into the requested Gaussian per channel in both simulation modes, that the faces count the
// outside as zero, and the upscaled grid.
#include "simulator_gl_fixture.h"

#include "fumoraxy2/simulator/simulator_run_diffusion.h"

#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

namespace sim_test {
namespace {

using fs::Texture_Name;

// Settings of one request: radii per second of smoke, temperature, fuel, flames, colour and
// velocity, in this order.
using Radii = std::array<float, 6>;

void set_radii(fs::Simulation_Context *sim, const Radii &r) {
    fs::Uniforms_Advect_Simulation &block = sim->advection_uniforms.sim;
    block.smoke_diffusion = r[0];
    block.temperature_diffusion = r[1];
    block.fuel_diffusion = r[2];
    block.flames_diffusion = r[3];
    block.color_diffusion = r[4];
    block.force_diffusion = r[5];
}

std::array<float, 6> state_values(const fs::Diffusion_State &s) {
    return {s.cumulative_smoke_variance, s.cumulative_temperature_variance, s.cumulative_fuel_variance,
            s.cumulative_flames_variance, s.cumulative_color_variance,      s.cumulative_viscosity_variance};
}

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// --- bookkeeping ---

struct Bookkeeping_Case {
    const char *name;
    Radii radii;
    float timestep = 1;
    float voxel_size = 1;
    fs::Simulation_Mode mode = fs::Simulation_Mode::Combustion;
    fs::Upscaler_Setting upscaling = fs::Upscaler_Setting::None;
    std::array<float, 6> saved{};  // the state before the first step
    int steps = 1;
    // After the last step.
    float velocity = 0;
    std::array<float, 4> voxel{};
    std::array<float, 4> upscaled{};
    std::array<float, 6> state{};
};

TEST(DiffusionBookkeeping, RequestsAreSavedAppliedAndClampedPerQuantity) {
    using M = fs::Simulation_Mode;
    using U = fs::Upscaler_Setting;
    const Bookkeeping_Case cases[] = {
        {.name = "nothing requested", .radii = {}, .timestep = 30, .voxel_size = 0.1f},
        {.name = "zero radii without a step rate or voxel size", .radii = {}, .timestep = 0, .voxel_size = 0},
        {.name = "radii without a step rate request nothing", .radii = {1, 1, 1, 1, 1, 1}, .timestep = 0},
        {.name = "radius per second into squared voxels per step",
         .radii = {1, 0, 0, 0, 0, 2}, .timestep = 4, .voxel_size = 0.5f,
         .velocity = 4, .voxel = {1, 0, 0, 0}, .upscaled = {1, 0, 0, 0}},
        {.name = "combustion channels in order", .radii = {1, 2, 3, 4, 5, 0},
         .voxel = {1, 4, 9, 16}, .upscaled = {1, 4, 9, 16}},
        {.name = "coloured smoke: smoke then the colour in three channels",
         .radii = {1, 2, 4, 4, 3, 0}, .mode = M::Colored_Smoke, .voxel = {1, 9, 9, 9}, .upscaled = {1, 9, 9, 9}},
        {.name = "the upscaled grid takes U squared times", .radii = {1, 2, 0, 0, 0, 0}, .upscaling = U::X3,
         .voxel = {1, 4, 0, 0}, .upscaled = {9, 36, 0, 0}},
        {.name = "a small request waits", .radii = {1, 0, 0, 0, 0, 1}, .timestep = 20,
         .state = {0.05f, 0, 0, 0, 0, 0.05f}},
        {.name = "and is applied on the next step", .radii = {1, 0, 0, 0, 0, 1}, .timestep = 20, .steps = 2,
         .velocity = 0.1f, .voxel = {0.1f, 0, 0, 0}, .upscaled = {0.1f, 0, 0, 0}},
        {.name = "exactly a sixteenth is applied", .radii = {0.25f, 0, 0, 0, 0, 0},
         .voxel = {0.0625f, 0, 0, 0}, .upscaled = {0.0625f, 0, 0, 0}},
        {.name = "saved amounts add to the request", .radii = {0, 0, 0, 0, 0, 1},
         .saved = {0.03f, 0.01f, 0, 0, 0, 0.5f}, .velocity = 1.5f, .state = {0.03f, 0.01f, 0, 0, 0, 0}},
        {.name = "more than 160 is dropped", .radii = {10, 0, 0, 0, 0, 20}, .timestep = 0.5f,
         .velocity = 160, .voxel = {160, 0, 0, 0}, .upscaled = {160, 0, 0, 0}},
        {.name = "a NaN colour or viscosity sum counts as the maximum", .radii = {},
         .mode = M::Colored_Smoke, .saved = {0, 0, 0, 0, nan, nan}, .velocity = 160,
         .voxel = {0, 160, 160, 160}, .upscaled = {0, 160, 160, 160}},
        {.name = "any other NaN sum as nothing", .radii = {1, 0, 0, 0, 0, 0}, .saved = {nan, nan, nan, nan, 0, 0}},
        {.name = "a negative sum is forgotten", .radii = {}, .saved = {-5, 0, 0, 0, 0, -1}},
    };
    for (const Bookkeeping_Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::Simulation_Context sim{};
        set_radii(&sim, c.radii);
        sim.timestep = c.timestep;
        sim.voxel_size = c.voxel_size;
        sim.simulation_mode = c.mode;
        sim.upscaling = c.upscaling;
        fs::Diffusion_State state{c.saved[0], c.saved[1], c.saved[2], c.saved[3], c.saved[4], c.saved[5]};
        fs::Diffusion_Amounts amounts;
        for (int i = 0; i < c.steps; ++i) amounts = fs::take_diffusion_variances(sim, &state);
        EXPECT_NEAR(amounts.velocity, c.velocity, 1e-5f);
        for (core::usize k = 0; k < 4; ++k) {
            EXPECT_NEAR(amounts.voxel[k], c.voxel[k], 1e-5f) << "channel " << k;
            EXPECT_NEAR(amounts.voxel_upscaled[k], c.upscaled[k], 1e-4f) << "channel " << k;
        }
        const std::array<float, 6> left = state_values(state);
        for (core::usize k = 0; k < 6; ++k) EXPECT_NEAR(left[k], c.state[k], 1e-6f) << "state " << k;
    }
}

// --- the plan ---

TEST(DiffusionPlan, KernelHalfWidthIsTheMultipleOfFourAtFourSigmaUpToForty) {
    const std::pair<float, core::i64> cases[] = {
        {0.1f, 4},  {0.25f, 4},  {1.0f, 4},   {1.01f, 8},  {3.0f, 12},  {3.1f, 16},
        {7.9f, 32}, {8.0623f, 36}, {9.5f, 40}, {10.49f, 40}, {11.0f, 40}, {30.0f, 40},
    };
    for (const auto &[sigma, k] : cases) EXPECT_EQ(fs::diffusion_kernel_half_width(sigma), k) << "sigma " << sigma;
}

struct Plan_Case {
    const char *name;
    std::array<float, 4> variance;
    // Per iteration: the kernel half-width and each channel's variance (σ²).
    std::vector<std::pair<core::i64, std::array<float, 4>>> iterations;
};

TEST(DiffusionPlan, LargeRequestsSplitIntoEqualIterationsWithOneKernelForAllChannels) {
    const float rest = 0.01f;  // σ = 0.1: a channel with nothing (left) to spread
    const Plan_Case cases[] = {
        {"nothing to spread", {0, 0, 0, 0}, {}},
        {"nothing but what is not a finite positive number", {inf, nan, -1, -inf}, {}},
        {"a sixteenth", {0.0625f, 0.0625f, 0.0625f, 0.0625f}, {{4, {0.0625f, 0.0625f, 0.0625f, 0.0625f}}}},
        {"nine", {9, 9, 9, 9}, {{12, {9, 9, 9, 9}}}},
        {"110 in one pass, kernel clamped", {110, 110, 110, 110}, {{40, {110, 110, 110, 110}}}},
        {"the most one pass takes", {120.978004f, 0, 0, 0}, {{40, {120.978004f, rest, rest, rest}}}},
        {"130 in two of 65", {130, 130, 130, 130}, {{36, {65, 65, 65, 65}}, {36, {65, 65, 65, 65}}}},
        {"the clamped 160 in two of 80", {160, 0, 0, 0}, {{36, {80, rest, rest, rest}}, {36, {80, rest, rest, rest}}}},
        {"channels done early rest",
         {9, 130, 0, 1},
         {{36, {9, 65, rest, 1}}, {36, {rest, 65, rest, rest}}}},
        {"three iterations", {300, 4, 0, 0},
         {{40, {100, 4, rest, rest}}, {40, {100, rest, rest, rest}}, {40, {100, rest, rest, rest}}}},
    };
    for (const Plan_Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<fs::Diffusion_Iteration> plan = fs::plan_diffusion(c.variance);
        ASSERT_EQ(plan.size(), c.iterations.size());
        for (core::usize i = 0; i < plan.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(plan[i].kernel_half_width, c.iterations[i].first);
            for (core::usize k = 0; k < 4; ++k) {
                const float sigma = plan[i].sigma[k];
                EXPECT_NEAR(sigma * sigma, c.iterations[i].second[k], 1e-4f) << "channel " << k;
                EXPECT_FLOAT_EQ(plan[i].negative_reciprocal_half_sigma_squared[k], -0.5f / (sigma * sigma));
                // The weights sum to 1: close to the continuous normalisation for a sigma of a
                // voxel or more, all on the centre tap for a resting channel.
                if (sigma >= 1) {
                    const double expected = 1.0 / (double(sigma) * std::sqrt(2 * std::numbers::pi));
                    EXPECT_NEAR(plan[i].reciprocal_total_weight[k], expected, 5e-4 * expected) << "channel " << k;
                } else if (sigma <= 0.1f) {
                    EXPECT_FLOAT_EQ(plan[i].reciprocal_total_weight[k], 1.0f) << "channel " << k;
                }
            }
        }
    }
}

// --- on the GPU ---

// Counts compute dispatches while it lives.
PFNGLDISPATCHCOMPUTEPROC real_dispatch = nullptr;
int dispatches = 0;

class Dispatch_Counter {
public:
    Dispatch_Counter() {
        real_dispatch = gl::api.DispatchCompute;
        dispatches = 0;
        gl::api.DispatchCompute = [](GLuint x, GLuint y, GLuint z) {
            ++dispatches;
            real_dispatch(x, y, z);
        };
    }
    ~Dispatch_Counter() { gl::api.DispatchCompute = real_dispatch; }
};

// The sums of one channel of a field: total, centre and variance per axis (in voxel units).
struct Moments {
    double total = 0;
    std::array<double, 3> mean{};
    std::array<double, 3> variance{};
};

Moments moments(const Field &f, int c) {
    Moments m;
    std::array<double, 3> first{}, second{};
    for (int z = 0; z < f.d; ++z)
        for (int y = 0; y < f.h; ++y)
            for (int x = 0; x < f.w; ++x) {
                const double v = f.at(x, y, z, c);
                const double p[3] = {double(x), double(y), double(z)};
                m.total += v;
                for (int a = 0; a < 3; ++a) {
                    first[a] += v * p[a];
                    second[a] += v * p[a] * p[a];
                }
            }
    for (int a = 0; a < 3; ++a) {
        m.mean[a] = first[a] / m.total;
        m.variance[a] = second[a] / m.total - m.mean[a] * m.mean[a];
    }
    return m;
}

// A point of `amount` in every channel. The fields hold half floats, so amounts well above 1
// keep the far tails of a wide spread out of the subnormal range.
constexpr float amount = 1000.0f;
Field point_field(int w, int h, int d, std::array<int, 3> at) {
    Field f(w, h, d);
    for (int c = 0; c < 4; ++c) f.at(at[0], at[1], at[2], c) = amount;
    return f;
}

Field sequence_field(int w, int h, int d, core::u32 seed) {
    Field f(w, h, d);
    core::u32 x = seed;
    for (float &t : f.texels) {
        x = x * 1664525u + 1013904223u;
        t = 4.0f * float(x >> 8) / 16777216.0f - 1.0f;
    }
    return f;
}

class DiffusionTest : public Simulator_Gl_Test {
protected:
    void SetUp() override {
        Simulator_Gl_Test::SetUp();
        fs::Simulation_Context &sim = ctx->sim_ctx;
        sim.timestep = 1;
        sim.voxel_size = 1;
        sim.simulation_mode = fs::Simulation_Mode::Combustion;
        sim.upscaling = fs::Upscaler_Setting::None;
        sim.fast_upscaler = false;
        sim.diffusion_state = {};
        set_radii(&sim, {});
    }
    void TearDown() override {
        ctx->sim_ctx.upscaling = fs::Upscaler_Setting::None;
        set_radii(&ctx->sim_ctx, {});
        Simulator_Gl_Test::TearDown();
    }
    core::i64 index_of(Texture_Name name) const { return ctx->textures[core::usize(name)].current_index; }
};

TEST_F(DiffusionTest, WithoutARequestNothingIsDispatchedUntilSavedAmountsAreWorthABlur) {
    fs::Simulation_Context &sim = ctx->sim_ctx;
    sim.upscaling = fs::Upscaler_Setting::X2;
    set_grid(ctx, 16, 16, 16);
    const Texture_Name names[] = {Texture_Name::Velocity, Texture_Name::Advection, Texture_Name::Advection_Upscaled};
    std::vector<Field> stored;
    for (Texture_Name name : names) {
        const auto &size = ctx->textures[core::usize(name)].size;
        stored.push_back(upload_field(ctx, name, 0, sequence_field(int(size.w), int(size.h), int(size.d), 5u)));
    }
    const core::i64 before[] = {index_of(names[0]), index_of(names[1]), index_of(names[2])};

    {
        Dispatch_Counter counter;
        fs::do_diffusion(ctx);
        EXPECT_EQ(dispatches, 0);
    }
    for (core::usize i = 0; i < 3; ++i) {
        SCOPED_TRACE(std::string(fs::texture_name_text(names[i])));
        EXPECT_EQ(index_of(names[i]), before[i]);
        EXPECT_EQ(read_field(*ctx, names[i], 0).texels, stored[i].texels);
    }
    EXPECT_EQ(state_values(sim.diffusion_state), (std::array<float, 6>{}));

    // A twentieth of a squared voxel of viscosity per step: saved on the first step, three
    // passes on the second, and the state is empty again.
    set_radii(&sim, {0, 0, 0, 0, 0, 1});
    sim.timestep = 20;
    {
        Dispatch_Counter counter;
        fs::do_diffusion(ctx);
        EXPECT_EQ(dispatches, 0);
        EXPECT_NEAR(sim.diffusion_state.cumulative_viscosity_variance, 0.05f, 1e-6f);
        fs::do_diffusion(ctx);
        EXPECT_EQ(dispatches, 3);
        EXPECT_EQ(sim.diffusion_state.cumulative_viscosity_variance, 0.0f);
    }
    EXPECT_EQ(index_of(names[0]), (before[0] + 3) % 2);
    EXPECT_EQ(index_of(names[1]), before[1]);
    EXPECT_EQ(index_of(names[2]), before[2]);
}

struct Spread_Case {
    const char *name;
    fs::Simulation_Mode mode;
    Radii radii;
    float velocity_variance;
    std::array<float, 4> voxel_variance;
};

TEST_F(DiffusionTest, APointSpreadsIntoTheRequestedGaussianPerChannelAndKeepsItsTotal) {
    using M = fs::Simulation_Mode;
    constexpr int n = 32;
    set_grid(ctx, n, n, n);
    const Spread_Case cases[] = {
        {"combustion", M::Combustion, {2, 3, 0, 1, 4, 3}, 9, {4, 9, 0, 1}},
        // Temperature and fuel radii play no part; the colour channels follow the colour radius.
        {"coloured smoke", M::Colored_Smoke, {1, 4, 4, 0, 3, 0}, 0, {1, 9, 9, 9}},
    };
    const std::array<int, 3> centre = {16, 16, 15};
    for (const Spread_Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::Simulation_Context &sim = ctx->sim_ctx;
        sim.simulation_mode = c.mode;
        sim.diffusion_state = {};
        set_radii(&sim, c.radii);
        const Field point = point_field(n, n, n, centre);
        upload_field(ctx, Texture_Name::Velocity, 0, point);
        upload_field(ctx, Texture_Name::Advection, 0, point);
        fs::do_diffusion(ctx);

        const Field velocity = read_field(*ctx, Texture_Name::Velocity, 0);
        const Field data = read_field(*ctx, Texture_Name::Advection, 0);
        for (int ch = 0; ch < 8; ++ch) {
            const bool is_velocity = ch < 4;
            const Field &f = is_velocity ? velocity : data;
            const int k = ch % 4;
            const float expected = is_velocity ? c.velocity_variance : c.voxel_variance[core::usize(k)];
            SCOPED_TRACE((is_velocity ? "velocity channel " : "voxel channel ") + std::to_string(k));
            const Moments m = moments(f, k);
            EXPECT_NEAR(m.total / amount, 1.0, 3e-3);
            for (int a = 0; a < 3; ++a) {
                EXPECT_NEAR(m.mean[a], double(centre[core::usize(a)]), 1e-3) << "axis " << a;
                EXPECT_NEAR(m.variance[a], double(expected), 1e-2 * expected + 1e-4) << "axis " << a;
            }
            // Nothing to spread: the point stays exactly as it was.
            if (expected == 0) {
                EXPECT_EQ(f.at(centre[0], centre[1], centre[2], k), amount);
            }
        }
    }
}

TEST_F(DiffusionTest, ALargeRequestRunsTwoIterationsOfTheKernelThatFitsTheirSigma) {
    // A long grid, so that the spread along x (σ ≈ 11.4) stays clear of its faces; the other
    // axes lose mass at theirs, which leaves the normalised x profile unchanged.
    set_grid(ctx, 96, 16, 16);
    fs::Simulation_Context &sim = ctx->sim_ctx;
    sim.timestep = 0.1f;
    set_radii(&sim, {0, 0, 0, 0, 0, std::sqrt(13.0f)});  // 130 squared voxels
    upload_field(ctx, Texture_Name::Velocity, 0, point_field(96, 16, 16, {48, 8, 8}));

    Use_Program_Counter used;
    Section_Recorder recorder;
    fs::do_diffusion(ctx);
    const std::vector<std::string> expected_sections = {
        "Sim: Diffusion",        "Sim: Velocity Diffusion", "Sim: Diffusion Pass 0", "Sim: Diffusion Pass X",
        "Sim: Diffusion Pass Y", "Sim: Diffusion Pass Z",   "Sim: Diffusion Pass 1", "Sim: Diffusion Pass X",
        "Sim: Diffusion Pass Y", "Sim: Diffusion Pass Z",
    };
    EXPECT_EQ(Section_Recorder::opened(), expected_sections);
    using P = fs::Program_Type;
    std::vector<GLuint> expected_programs;
    for (int i = 0; i < 2; ++i)
        for (P p : {P::DiffusionX_36, P::DiffusionY_36, P::DiffusionZ_36})
            expected_programs.push_back(GLuint(fs::program_handle(*ctx, p)));
    EXPECT_EQ(used.programs(), expected_programs);

    const Field v = read_field(*ctx, Texture_Name::Velocity, 0);
    for (int c = 0; c < 4; ++c) {
        const Moments m = moments(v, c);
        EXPECT_NEAR(m.mean[0], 48.0, 1e-2) << "channel " << c;
        EXPECT_NEAR(m.variance[0], 130.0, 1.5) << "channel " << c;
    }
    set_grid(ctx, 16, 16, 16);
}

TEST_F(DiffusionTest, TheOutsideOfTheGridCountsAsZeroAndFacesAreNotRenormalised) {
    constexpr int n = 16;
    set_grid(ctx, n, n, n);
    set_radii(&ctx->sim_ctx, {2, 1, 0, 3, 0, 0});
    Field ones(n, n, n);
    for (float &t : ones.texels) t = 1.0f;
    upload_field(ctx, Texture_Name::Advection, 0, ones);
    fs::do_diffusion(ctx);
    const Field d = read_field(*ctx, Texture_Name::Advection, 0);

    // A constant field becomes the product of each axis's weights that land inside the grid.
    const std::vector<fs::Diffusion_Iteration> plan = fs::plan_diffusion({4, 1, 0, 9});
    ASSERT_EQ(plan.size(), 1u);
    const core::i64 K = plan[0].kernel_half_width;
    EXPECT_EQ(K, 12);
    int wrong = 0;
    for (int c = 0; c < 4; ++c) {
        std::array<double, n> inside{};
        for (int x = 0; x < n; ++x)
            for (core::i64 k = -K; k <= K; ++k)
                if (x + k >= 0 && x + k < n)
                    inside[core::usize(x)] += double(plan[0].reciprocal_total_weight[core::usize(c)]) *
                                              std::exp(double(k * k) * plan[0].negative_reciprocal_half_sigma_squared[core::usize(c)]);
        for (int z = 0; z < n; ++z)
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    const double expected = inside[core::usize(x)] * inside[core::usize(y)] * inside[core::usize(z)];
                    const double got = d.at(x, y, z, c);
                    if (std::abs(got - expected) > 3e-3) {
                        if (wrong < 5) ADD_FAILURE() << "channel " << c << " at " << x << "," << y << "," << z << ": " << got << " != " << expected;
                        ++wrong;
                    }
                }
    }
    EXPECT_EQ(wrong, 0);
    // A corner keeps little more than an eighth; the middle practically everything.
    EXPECT_LT(d.at(0, 0, 0, 0), 0.25f);
    EXPECT_GT(d.at(8, 8, 8, 0), 0.99f);
}

TEST_F(DiffusionTest, TheUpscaledGridSpreadsByTheFactorSquaredUnlessTheFastUpscalerIsOn) {
    fs::Simulation_Context &sim = ctx->sim_ctx;
    sim.upscaling = fs::Upscaler_Setting::X2;
    set_grid(ctx, 16, 16, 16);
    set_radii(&sim, {1, 0, 0, 0, 0, 0});
    for (bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fast upscaler" : "upscaler");
        sim.fast_upscaler = fast;
        sim.diffusion_state = {};
        const Field fine = upload_field(ctx, Texture_Name::Advection_Upscaled, 0, point_field(32, 32, 32, {16, 15, 16}));
        upload_field(ctx, Texture_Name::Advection, 0, point_field(16, 16, 16, {8, 8, 8}));
        const core::i64 before = index_of(Texture_Name::Advection_Upscaled);
        fs::do_diffusion(ctx);

        const Moments coarse = moments(read_field(*ctx, Texture_Name::Advection, 0), 0);
        EXPECT_NEAR(coarse.variance[0], 1.0, 1e-2);
        const Field f = read_field(*ctx, Texture_Name::Advection_Upscaled, 0);
        if (fast) {
            EXPECT_EQ(index_of(Texture_Name::Advection_Upscaled), before);
            EXPECT_EQ(f.texels, fine.texels);
            continue;
        }
        EXPECT_EQ(index_of(Texture_Name::Advection_Upscaled), (before + 3) % 2);
        const Moments m = moments(f, 0);
        EXPECT_NEAR(m.total / amount, 1.0, 3e-3);
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(m.variance[a], 4.0, 4e-2) << "axis " << a;
        // Only smoke was asked for: the other channels keep their point.
        EXPECT_EQ(f.at(16, 15, 16, 1), amount);
    }
}

// The passes read every tap through an image; their staged form (DIFFUSE_STAGED: the values
// staged in shared memory, read with texelFetch) must give the same bits for every channel that
// spreads: for the default project's request (only the temperature spreads) and kernels of 12
// and 40, on a grid of no whole work groups and narrower than the widest kernel, from a field
// that holds negative zeros, halves below the smallest normal and values near the largest half.
// A channel with nothing to spread keeps its bits exactly, where the staged form adds zeros to
// it, which turns a negative zero into a positive one.
TEST_F(DiffusionTest, ThePassesEqualTheirStagedFormBitForBit) {
    constexpr std::string_view staged = "#define DIFFUSE_STAGED 1\n";
    struct Case {
        const char *name;
        float timestep, voxel_size;
        Radii radii;
        core::i64 k;
        // The channels left as they are, of the velocity and of the voxel data.
        core::u32 velocity_resting, voxel_resting;
    };
    const Case cases[] = {
        {"the default project's request", 60, 0.1f, {0, 0.77f, 0, 0, 0, 0}, 4, 0xF, 0b1101},
        {"every channel and the velocity", 1, 1, {2, 3, 0, 1, 0, 3}, 12, 0, 0b0100},
        {"the widest kernel", 1, 1, {10.4f, 1, 3, 0, 0, 0}, 40, 0xF, 0b1000},
    };
    constexpr int w = 20, h = 13, d = 11;
    set_grid(ctx, w, h, d);
    Field start = sequence_field(w, h, d, 3u);
    for (core::usize i = 0; i < start.texels.size(); i += 5) {
        const float specials[] = {-0.0f, 3.0e-5f, -5.9e-8f, 6.0e4f, -6.1e-5f, 1.0e-6f, 2.5e-3f};
        start.texels[i] = specials[(i / 5) % 7];
    }
    std::vector<core::u32> stored;
    for (int chain = 0; chain < 2; ++chain)
        for (float v : upload_field(ctx, Texture_Name::Advection, 0, start).texels) stored.push_back(std::bit_cast<core::u32>(v));
    // The bits of every channel of both chains after one step.
    const auto run = [&](const Case &c) {
        fs::Simulation_Context &sim = ctx->sim_ctx;
        sim.timestep = c.timestep;
        sim.voxel_size = c.voxel_size;
        sim.diffusion_state = {};
        set_radii(&sim, c.radii);
        upload_field(ctx, Texture_Name::Velocity, 0, start);
        upload_field(ctx, Texture_Name::Advection, 0, start);
        fs::invalidate_gl_state_cache(ctx);
        fs::do_diffusion(ctx);
        std::vector<core::u32> bits;
        for (Texture_Name name : {Texture_Name::Velocity, Texture_Name::Advection})
            for (float v : read_field(*ctx, name, 0).texels) bits.push_back(std::bit_cast<core::u32>(v));
        return bits;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::Diffusion_Programs programs;
        ASSERT_TRUE(fs::diffusion_programs(c.k, &programs));
        const std::vector<core::u32> direct = run(c);
        // The staged forms must build: a scope whose variant fails leaves the row as it is, and
        // the comparison would then be of the direct form with itself. Inside the scopes no other
        // variant is made (the one that skips the resting channels would stand for the staged form).
        for (fs::Program_Type t : {programs.x, programs.y, programs.z})
            ASSERT_NE(fs::program_variant(ctx, t, staged), nullptr) << "no staged form to compare with";
        Use_Program_Counter used;
        std::vector<core::u32> reference;
        {
            const fs::Program_Variant_Scope x(ctx, programs.x, staged), y(ctx, programs.y, staged),
                z(ctx, programs.z, staged);
            fs::program_variants_enabled = false;
            reference = run(c);
            fs::program_variants_enabled = true;
        }
        fs::invalidate_gl_state_cache(ctx);
        // The staged programs ran.
        ASSERT_FALSE(used.programs().empty());
        EXPECT_NE(used.programs().front(), GLuint(fs::program_handle(*ctx, programs.x)));
        ASSERT_EQ(direct.size(), reference.size());
        int differing = 0, turned_positive = 0;
        const core::usize per_chain = direct.size() / 2;
        for (core::usize i = 0; i < direct.size(); ++i) {
            const core::u32 resting = i < per_chain ? c.velocity_resting : c.voxel_resting;
            if ((resting >> (i % 4)) & 1u) {
                // Kept exactly, and by the staged form as a value.
                if ((direct[i] != stored[i] || std::bit_cast<float>(reference[i]) != std::bit_cast<float>(stored[i])) &&
                    differing++ < 5)
                    ADD_FAILURE() << "resting value " << i << ": " << std::hex << direct[i] << ", " << reference[i]
                                  << " != " << stored[i];
                turned_positive += stored[i] == 0x80000000u && reference[i] == 0u;
            } else if (direct[i] != reference[i] && differing++ < 5) {
                ADD_FAILURE() << "value " << i << ": " << std::hex << direct[i] << " != " << reference[i];
            }
        }
        EXPECT_EQ(differing, 0);
        EXPECT_GT(turned_positive, 0) << "no negative zero of a resting channel to tell the forms apart";
        EXPECT_NE(direct, stored) << "nothing spread";
    }
    set_grid(ctx, 16, 16, 16);
}

TEST_F(DiffusionTest, TheProgramsRefuseAKernelHalfWidthWithoutARow) {
    const fs::Shader_Sources sources = fs::default_shader_sources();
    for (const char *file : {"shaders/Simulation/cs_diffuse_x.glsl", "shaders/Simulation/cs_diffuse_y.glsl",
                             "shaders/Simulation/cs_diffuse_z.glsl"}) {
        for (core::i64 k : {0, 6, 44}) {
            SCOPED_TRACE(std::string(file) + " with " + std::to_string(k));
            std::array<core::u32, 3> local_size{1, 1, 1};
            fs::Include_Set includes;
            std::string text;
            const core::i64 consts[] = {k};
            ASSERT_TRUE(fs::shader_preprocess(sources, file, consts, &includes, &local_size, &text));
            std::string log;
            const GLuint program = fumo_test::build_compute_program(text, &log);
            EXPECT_EQ(program, 0u);
            EXPECT_NE(log.find("INVALID KERNEL WIDTH"), std::string::npos) << log;
            if (program != 0) gl::api.DeleteProgram(program);
        }
    }
    take_gl_messages();
}

}  // namespace
}  // namespace sim_test
