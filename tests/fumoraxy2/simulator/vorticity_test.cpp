// Vorticity confinement and vorticles on small grids: which passes run, the curl and the block
// means against the CPU, a vortex tube strengthened and a uniform flow left alone, the terms of
// the confinement weight, and the vorticle pool's reset, respawn, ageing and injection.
#include "fumoraxy2/simulator/simulator_run_vorticity.h"
#include "simulator_gl_fixture.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <string>
#include <utility>

namespace sim_test {
namespace {

using fs::Texture_Name;
using fs::Vorticle;
using V3 = std::array<float, 3>;
using core::usize;

// Slots that read_pool and write_pool transfer in one go, so the vorticle buffer must hold at
// least this many records. The update works on the whole pool and not just on the first
// vorticles_count slots, which is why tests fill and check all of them.
constexpr int pool_size = 512;

// --- small vector helpers ---

V3 add(V3 a, V3 b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
V3 sub(V3 a, V3 b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V3 scale(V3 a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
float dot(V3 a, V3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float length(V3 a) { return std::sqrt(dot(a, a)); }
// Right-handed: cross of (0, 0, 1) and (1, 0, 0) is (0, 1, 0). Checks of the turning sense use
// this sign, so a positive dot product with cross(z, r) means counter-clockwise about +z.
V3 cross(V3 a, V3 b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }

// Drops the fourth channel and checks no bounds; the caller keeps the indices inside the field, as
// sample_linear does by skipping outside corners first.
V3 velocity_at(const Field &f, int x, int y, int z) { return {f.at(x, y, z, 0), f.at(x, y, z, 1), f.at(x, y, z, 2)}; }

// The random vector of the vorticle spawn for seed n (the shaders' hash3).
V3 hash3(core::u32 n) {
    // The arithmetic must stay unsigned: it overflows on purpose and wraps modulo 2^32, which
    // signed integers would not guarantee.
    n = (n << 13u) ^ n;
    n = n * (n * n * 15731u + 789221u) + 1376312589u;
    // One scrambled n feeds all three components; the different multipliers keep them from being
    // equal.
    const core::u32 k[3] = {n * n, n * (n * 16807u), n * (n * 48271u)};
    V3 out{};
    // Clears the top bit and maps the remaining 31 bits to 0..1. Both ends can be reached, as the
    // largest value rounds to the divisor in float.
    for (int i = 0; i < 3; ++i) out[usize(i)] = float(k[i] & 0x7fffffffu) / 2147483647.0f;
    return out;
}

// Trilinear sample of an RGBA field at texture coordinates, zero outside (border addressing).
V3 sample_linear(const Field &f, V3 uvw) {
    // Voxel i has its centre at (i + 0.5) / size, so the half is taken off to get voxel units. On
    // a width of 16, u = 0.5 gives 7.5, halfway between voxels 7 and 8.
    const float t[3] = {uvw[0] * float(f.w) - 0.5f, uvw[1] * float(f.h) - 0.5f, uvw[2] * float(f.d) - 0.5f};
    // Floor and not a plain cast, which would round towards zero. At t = -0.25 the base is -1 and
    // the fraction 0.75, so voxel 0 gets weight 0.75; a cast would give base 0 and a negative
    // fraction.
    const int base[3] = {int(std::floor(t[0])), int(std::floor(t[1])), int(std::floor(t[2]))};
    V3 out{};
    for (int k = 0; k < 8; ++k) {
        // The three low bits of k choose the lower or upper neighbour along x, y and z, so the
        // eight values of k visit the eight corners of the cell.
        const int c[3] = {base[0] + (k & 1), base[1] + ((k >> 1) & 1), base[2] + ((k >> 2) & 1)};
        float w = 1;
        for (int a = 0; a < 3; ++a) {
            const float frac = t[a] - float(base[a]);
            w *= (c[a] == base[a]) ? 1 - frac : frac;
        }
        // A corner outside counts as zero and its weight is not shared out among the others, so
        // samples fade towards zero at the border.
        if (c[0] < 0 || c[1] < 0 || c[2] < 0 || c[0] >= f.w || c[1] >= f.h || c[2] >= f.d) continue;
        out = add(out, scale(velocity_at(f, c[0], c[1], c[2]), w));
    }
    return out;
}

// A Gaussian vortex tube along z through the centre of the xy plane, over a uniform flow.
Field vortex_tube(int n, float amplitude, float sigma, V3 flow = {0, 0, 0}) {
    Field f(n, n, n);
    // The axis lies on a voxel edge: for n = 16 it is at 8, with the centres of voxels 7 and 8
    // half a voxel to either side. No voxel centre is exactly on the axis.
    const float c = float(n) * 0.5f;
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const float dx = float(x) + 0.5f - c, dy = float(y) + 0.5f - c;
                const float g = amplitude * std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma));
                // (-dy, dx) turns counter-clockwise about +z, so the core has a positive z curl.
                // On the axis it is twice the amplitude, for example 0.6 for an amplitude of 0.3.
                f.at(x, y, z, 0) = flow[0] - dy * g;
                f.at(x, y, z, 1) = flow[1] + dx * g;
                f.at(x, y, z, 2) = flow[2];
            }
    return f;
}

// Texels are stored with the four channels next to each other, hence the index modulo 4 picks the
// channel.
Field constant_field(int n, std::array<float, 4> value) {
    Field f(n, n, n);
    for (usize i = 0; i < f.texels.size(); ++i) f.texels[i] = value[i % 4];
    return f;
}

class VorticityTest : public Simulator_Gl_Test {
protected:
    // Starts from zero strengths and weights with the limits wide open, so a test switches on just
    // the terms it is about and its expected values need not account for others.
    void SetUp() override {
        Simulator_Gl_Test::SetUp();
        fs::Simulation_Context &sim = ctx->sim_ctx;
        sim.vorticity = sim.large_vorticity = 0;
        sim.vorticity_velocity = sim.vorticity_temperature = sim.vorticity_smoke = sim.vorticity_constant = 0;
        sim.vorticity_ramp = 0;
        // Limits far outside the data of these tests, so neither smoke nor temperature suppresses
        // a push unless a test narrows them.
        sim.vorticity_smoke_range = {-1e6f, 1e6f};
        sim.vorticity_temperature_range = {-1e6f, 1e6f};
        // At this step the expected pushes and displacements below carry no time factor; another
        // dt would need one in the expected values.
        sim.advection_uniforms.sim.dt = 1.0f / 60;
        sim.frameID = 0;
        reset_vorticle_settings();
        grid(16);
    }

    // Also called for each row of the respawn table, so that a row's shape settings do not leak
    // into the next one.
    void reset_vorticle_settings() {
        fs::Simulation_Context &sim = ctx->sim_ctx;
        sim.vorticles_active = false;
        sim.vorticles_count = 0;
        sim.vorticles_seed = 0;
        // Equal minimum and maximum take the randomness out of a value: min + (max - min) * r is 4
        // for any r. The velocity, push and life settings below do the same.
        sim.vorticles_min_size = sim.vorticles_max_size = 4;
        sim.vorticles_ramp = 1;
        sim.vorticles_min_velocity = sim.vorticles_max_velocity = 1;
        sim.vorticles_min_push_velocity = sim.vorticles_max_push_velocity = 0;
        sim.vorticles_min_life = sim.vorticles_max_life = 1;
        sim.vorticles_advection = 0;
        sim.vorticles_damping = 0;
        sim.vorticles_spawn_position_type = sim.vorticles_spawn_rotation_type = 0;
        sim.vorticles_spawn_rotation_axis = 0;
        sim.vorticles_param0 = sim.vorticles_param1 = sim.vorticles_param2 = sim.vorticles_param3 = 0;
        sim.vorticles_orientation_const = {0, 0, 1};
        sim.vorticles_invert_rotation_axis = sim.vorticles_randomize_rotation_axis = false;
        sim.vorticles_randomize_position = {0, 0, 0};
        sim.vorticles_randomize_orientation = 0;
        sim.vorticles_size_spreading = 0;
        sim.vorticles_position = {0, 0, 0};
        // The identity quaternion, stored as x, y, z, w.
        sim.vorticles_rotation = {0, 0, 0, 1};
        sim.vorticles_surface = false;
    }

    int n = 16;
    // Keeps n and the context's grid in step. The upload helper and the loops of the tests size
    // their fields by n, so a test that changes the grid by set_grid alone cannot use them.
    void grid(int size) {
        n = size;
        set_grid(ctx, n, n, n);
    }

    // Uploads velocity and voxel data into the current slots.
    Field upload(const Field &velocity, std::array<float, 4> voxel = {0, 0, 0, 0}) {
        // Fills the whole grid with one voxel value; the first channel is smoke and the second
        // temperature. Both textures are written, so data of an earlier case cannot act on the
        // weight.
        upload_field(ctx, Texture_Name::Advection, 0, constant_field(n, voxel));
        // Tests take the field returned here as the state before a pass, and not the one they
        // passed in, so that exact comparisons start from what upload_field reports.
        return upload_field(ctx, Texture_Name::Velocity, 0, velocity);
    }
    // Slot 0 holds the current velocity, before and after the stage. Slot 1 of the same texture
    // holds the full-scale curl once do_calculate_vorticity has run, so the slot number decides
    // which quantity a test reads.
    Field velocity() const { return read_field(*ctx, Texture_Name::Velocity, 0); }

    std::vector<Vorticle> read_pool() const {
        std::vector<Vorticle> pool(pool_size);
        // Shader writes to a storage buffer are not ordered against buffer reads by themselves.
        // Without this barrier the read below could return the pool as it was before the dispatch.
        gl::api.MemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
        gl::api.GetNamedBufferSubData(ctx->sim_ctx.ssbo_vorticles, 0, GLsizeiptr(pool.size() * sizeof(Vorticle)),
                                      pool.data());
        return pool;
    }
    // Replaces the whole pool byte for byte, so Vorticle must have the layout of the shader's
    // buffer. A test that wants one live vorticle still has to mark the other slots dead, or an
    // update treats them by whatever ages they hold.
    void write_pool(const std::vector<Vorticle> &pool) {
        gl::api.NamedBufferSubData(ctx->sim_ctx.ssbo_vorticles, 0, GLsizeiptr(pool.size() * sizeof(Vorticle)),
                                   pool.data());
    }
};

// --- which passes run ---

TEST_F(VorticityTest, SectionsFollowTheSettings) {
    struct Case {
        const char *what;
        float vorticity, large_vorticity;
        bool vorticles;
        // The sections expected within the outer one, in the order they open.
        std::vector<std::string> inside;
    };
    // The three passes go together: rows with just one scale on still expect both curl passes and
    // the reduction.
    const std::vector<std::string> curl = {"Sim: Velocity Reduction", "Sim: Calculate Large Vorticity",
                                           "Sim: Calculate Vorticity"};
    const Case cases[] = {
        {"nothing asked for", 0, 0, false, {}},
        {"negative strengths are off", -5, -5, false, {}},
        {"vorticles only", 0, 0, true, {"Sim: Vorticles Update", "Sim: Vorticles Injection"}},
        {"large scale only", 0, 30, false, {curl[0], curl[1], curl[2], "Sim: Vorticity Confinement"}},
        {"everything",
         50,
         0,
         true,
         {curl[0], curl[1], curl[2], "Sim: Vorticles Update", "Sim: Vorticity Confinement",
          "Sim: Vorticles Injection"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Puts the pool back to dead slots, so a row does not inherit vorticles that an earlier
        // row's update spawned. The count stays 0, yet the rows with vorticles active expect both
        // of their sections to open.
        fs::init_vorticles(ctx);
        ctx->sim_ctx.vorticity = c.vorticity;
        ctx->sim_ctx.large_vorticity = c.large_vorticity;
        ctx->sim_ctx.vorticity_constant = 100;
        ctx->sim_ctx.vorticles_active = c.vorticles;
        const Field before = upload(vortex_tube(n, 0.3f, 3));
        // The recorder and the counter start after the upload and live for one row, so they see
        // just the stage itself.
        Section_Recorder recorder;
        Use_Program_Counter programs;
        fs::invalidate_gl_state_cache(ctx);
        fs::do_vorticity(ctx);
        std::vector<std::string> expected = {"Sim: Vorticity + Vorticles"};
        expected.insert(expected.end(), c.inside.begin(), c.inside.end());
        EXPECT_EQ(Section_Recorder::opened(), expected);
        // With nothing asked for, the outer section still opens, but no program is used and the
        // velocity keeps its exact values.
        if (c.inside.empty()) {
            EXPECT_EQ(programs.calls(), 0);
            EXPECT_EQ(velocity().texels, before.texels);
        }
    }
}

// A plain TEST without the GL fixture: the uniforms are computed from the settings alone.
TEST(VorticityUniforms, PercentagesScaleAndAZeroRampTurnsTheRampOff) {
    fs::Simulation_Context sim;
    sim.vorticity = 50;
    sim.large_vorticity = 20;
    sim.vorticity_velocity = 10;
    sim.vorticity_temperature = 30;
    sim.vorticity_smoke = 40;
    sim.vorticity_constant = 100;
    sim.vorticity_smoke_range = {5, 80};
    sim.vorticity_temperature_range = {300, 2000};
    sim.advection_uniforms.sim.dt = 0.02f;
    sim.num_voxels = {16, 32, 48};
    sim.vorticity_ramp = 10;
    fs::Vorticity_Confinement_Uniforms u = fs::vorticity_confinement_uniforms(sim);
    EXPECT_FLOAT_EQ(u.vorticity, 0.5f);
    EXPECT_FLOAT_EQ(u.large_vorticity, 0.2f);
    EXPECT_FLOAT_EQ(u.vorticity_velocity, 0.1f);
    EXPECT_FLOAT_EQ(u.vorticity_temperature, 0.3f);
    EXPECT_FLOAT_EQ(u.vorticity_smoke, 0.4f);
    EXPECT_FLOAT_EQ(u.vorticity_constant, 1.0f);
    // Smoke limits are percentages and are divided by 100 like the strengths; the temperature
    // limits checked next pass through unscaled.
    EXPECT_FLOAT_EQ(u.smoke_thresholds[0], 0.05f);
    EXPECT_FLOAT_EQ(u.smoke_thresholds[1], 0.8f);
    EXPECT_EQ(u.temperature_thresholds, (std::array<float, 2>{300, 2000}));
    // The ramp is handed over as its reciprocal, 1 / 10 = 0.1, which is why a ramp of zero becomes
    // infinity below.
    EXPECT_FLOAT_EQ(u.vorticity_ramp, 0.1f);
    EXPECT_FLOAT_EQ(u.dt, 0.02f);
    EXPECT_EQ(u.size, (std::array<core::i32, 3>{16, 32, 48}));
    sim.vorticity_ramp = 0;
    // An infinite reciprocal puts a vortex of whatever strength beyond the ramp, so weak vortices
    // keep their whole push.
    EXPECT_TRUE(std::isinf(fs::vorticity_confinement_uniforms(sim).vorticity_ramp));
}

// --- the curl and the block means ---

TEST_F(VorticityTest, CurlAndBlockMeansMatchTheCpu) {
    // A smooth field with every derivative different.
    Field f(n, n, n);
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                // Sines, products and squares make the derivatives vary from voxel to voxel, so a
                // swapped axis or a shifted stencil shows up as a mismatch.
                f.at(x, y, z, 0) = 0.05f * float(y) + 0.02f * float(z * z) * 0.1f + std::sin(0.3f * float(x));
                f.at(x, y, z, 1) = -0.07f * float(x) + 0.03f * float(z) + 0.01f * float(y * x);
                f.at(x, y, z, 2) = 0.04f * float(x) * float(y) * 0.1f - 0.06f * float(y) + std::cos(0.2f * float(z));
            }
    const Field stored = upload(f);
    // The reduction writes the block means into slot 0 of the coarse texture; the next call, with
    // false for the full scale, writes the curl into slot 1 of the velocity texture.
    fs::do_velocity_reduction(ctx);
    fs::do_calculate_vorticity(ctx, false);
    const Field curl = read_field(*ctx, Texture_Name::Velocity, 1);
    const Field coarse = read_field(*ctx, Texture_Name::Velocity_Coarse, 0);

    int checked = 0;
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                V3 expected{0, 0, 0};
                // The curl at index i belongs to the corner between voxels i - 1 and i. At index 0
                // one side of the stencil is missing, and the curl is expected to be zero there.
                if (x > 0 && y > 0 && z > 0) {
                    V3 d[3] = {};  // derivative of (u, v, w) along x, y, z
                    for (int k = 0; k < 8; ++k) {
                        const int b[3] = {k & 1, (k >> 1) & 1, (k >> 2) & 1};
                        const V3 v = velocity_at(stored, x - 1 + b[0], y - 1 + b[1], z - 1 + b[2]);
                        // Each derivative is the mean of four differences across the 2x2x2 cell:
                        // four corners count +1/4 and the opposite four -1/4. For a velocity of s
                        // * x the result is s.
                        for (int a = 0; a < 3; ++a) d[a] = add(d[a], scale(v, b[a] ? 0.25f : -0.25f));
                    }
                    // With d[axis][component], this is (dw/dy - dv/dz, du/dz - dw/dx, dv/dx -
                    // du/dy).
                    expected = {d[1][2] - d[2][1], d[2][0] - d[0][2], d[0][1] - d[1][0]};
                }
                // The tolerance has a fixed part for components near zero and a relative part for
                // large ones.
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR(curl.at(x, y, z, c), expected[usize(c)], 2e-3f + 2e-3f * std::fabs(expected[usize(c)]))
                        << x << "," << y << "," << z << " component " << c;
                EXPECT_EQ(curl.at(x, y, z, 3), 0.0f);
                ++checked;
            }
    EXPECT_EQ(checked, n * n * n);

    // A coarse voxel covers 4x4x4 fine ones, so the grid of 16 becomes 4 and coarse x = 1 stands
    // for fine x = 4 to 7.
    ASSERT_EQ(coarse.w, n / 4);
    for (int z = 0; z < coarse.d; ++z)
        for (int y = 0; y < coarse.h; ++y)
            for (int x = 0; x < coarse.w; ++x) {
                V3 mean{0, 0, 0};
                // k counts through the 64 voxels of a block with two bits per axis: k = 27 is the
                // offset (3, 2, 1).
                for (int k = 0; k < 64; ++k)
                    mean = add(mean, scale(velocity_at(stored, 4 * x + (k & 3), 4 * y + ((k >> 2) & 3), 4 * z + (k >> 4)),
                                           1.0f / 64));
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(coarse.at(x, y, z, c), mean[usize(c)], 3e-3f) << x << "," << y << "," << z;
                EXPECT_EQ(coarse.at(x, y, z, 3), 0.0f);
            }
}

// --- confinement ---

// The z component of the curl summed over the tube's core, in every slice.
float core_circulation(const Field &curl) {
    float sum = 0;
    // Curl samples sit on voxel corners, so index w / 2 lies exactly on the axis of the tube, and
    // the 5x5 window below is symmetric around it.
    const int c = curl.w / 2;
    // Leaves out two slices at either end, where the zero curl of index 0 and the unpushed
    // boundary voxels would blur the comparison.
    for (int z = 2; z < curl.d - 2; ++z)
        for (int y = c - 2; y <= c + 2; ++y)
            for (int x = c - 2; x <= c + 2; ++x) sum += curl.at(x, y, z, 2);
    return sum;
}

TEST_F(VorticityTest, AVortexTubeIsStrengthenedAtBothScales) {
    // The coarse grid has a quarter of the size; 32 leaves it 8 voxels per side, so the large
    // scale can still resolve the tube.
    grid(32);
    struct Case {
        const char *what;
        float vorticity, large_vorticity;
    };
    for (const Case &c : {Case{"full scale", 100, 0}, Case{"large scale", 0, 100}}) {
        SCOPED_TRACE(c.what);
        ctx->sim_ctx.vorticity = c.vorticity;
        ctx->sim_ctx.large_vorticity = c.large_vorticity;
        // With the other weight terms at zero, a constant of 100 percent makes the weight 1 at
        // every voxel.
        ctx->sim_ctx.vorticity_constant = 100;
        const Field before = upload(vortex_tube(n, 0.2f, 4));
        fs::do_vorticity(ctx);
        // Read after the stage and still the state before the push: do_vorticity computes the curl
        // first and then changes the velocity. It has to be fetched before the next curl pass,
        // which overwrites the same slot.
        const float circulation_before = core_circulation(read_field(*ctx, Texture_Name::Velocity, 1));
        const Field after = velocity();
        // Computes the curl afresh from the pushed velocity, so that both circulations are
        // measured by the same pass.
        fs::do_calculate_vorticity(ctx, false);
        const float circulation_after = core_circulation(read_field(*ctx, Texture_Name::Velocity, 1));
        EXPECT_GT(circulation_before, 0.0f);
        // Asks for at least five percent of growth, so that rounding noise cannot pass for
        // strengthening.
        EXPECT_GT(circulation_after, circulation_before * 1.05f);
        // The push is tangential: the flow turns faster in the tube's own sense.
        const V3 r{4, 0, 0};
        // Voxel 20 lies on the +x side of the axis at 16. The cross product with r is (0, 4, 0),
        // so the check asks for a rise of the y velocity there.
        const V3 dv = sub(velocity_at(after, 16 + 4, 16, 16), velocity_at(before, 16 + 4, 16, 16));
        EXPECT_GT(dot(cross({0, 0, 1}, r), dv), 0.0f);
        // Boundary voxels keep their velocity.
        for (int i = 0; i < n; ++i) {
            // One line of voxels across each of the six faces. With i running over the whole side,
            // the lines also reach edges of the grid, and the comparison is exact because these
            // voxels must not be written with a new value.
            const std::array<std::array<int, 3>, 6> faces = {
                {{0, i, 7}, {n - 1, i, 20}, {i, 0, 9}, {i, n - 1, 3}, {i, 12, 0}, {5, i, n - 1}}};
            for (const auto &[x, y, z] : faces)
                for (int ch = 0; ch < 3; ++ch)
                    ASSERT_EQ(after.at(x, y, z, ch), before.at(x, y, z, ch)) << x << "," << y << "," << z;
        }
    }
}

// All strengths are up and the speed term is on, so a zero result comes from the missing curl and
// not from a zero weight.
TEST_F(VorticityTest, AUniformFlowHasNoCurlAndGetsNoPush) {
    ctx->sim_ctx.vorticity = 100;
    ctx->sim_ctx.large_vorticity = 100;
    ctx->sim_ctx.vorticity_constant = 100;
    ctx->sim_ctx.vorticity_velocity = 100;
    // These values are exact binary fractions, so block means are exact, differences cancel to
    // zero and the checks need no tolerance.
    const Field before = upload(constant_field(n, {0.5f, -0.25f, 0.75f, 0}));
    fs::do_vorticity(ctx);
    EXPECT_EQ(velocity().texels, before.texels);
    // Slot 1 is the curl at full scale, and slot 1 of the coarse texture below is the curl of the
    // block means.
    for (float v : read_field(*ctx, Texture_Name::Velocity, 1).texels) ASSERT_EQ(v, 0.0f);
    for (float v : read_field(*ctx, Texture_Name::Velocity_Coarse, 1).texels) ASSERT_EQ(v, 0.0f);
}

// The push of each scale at every voxel against the CPU, on a field without symmetry and a grid
// of several work-group tiles.
TEST_F(VorticityTest, PushOfEachScaleMatchesTheCpu) {
    grid(32);
    Field f(n, n, n);
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                // Dividing by 8 stretches the waves over many voxels, so that the coarse grid can
                // follow them too.
                const float X = float(x) / 8, Y = float(y) / 8, Z = float(z) / 8;
                f.at(x, y, z, 0) = 0.4f * std::sin(1.3f * Y + 0.4f * Z) + 0.1f * X;
                f.at(x, y, z, 1) = 0.3f * std::cos(0.9f * X - 0.7f * Z) - 0.2f * std::sin(Y);
                f.at(x, y, z, 2) = 0.35f * std::sin(1.1f * X + 0.6f * Y) + 0.05f * Z;
            }
    for (const bool large : {false, true}) {
        SCOPED_TRACE(large ? "large scale" : "full scale");
        // One scale at a time, so the change of velocity is the push of that scale alone.
        ctx->sim_ctx.vorticity = large ? 0 : 100;
        ctx->sim_ctx.large_vorticity = large ? 100 : 0;
        ctx->sim_ctx.vorticity_constant = 100;
        const Field before = upload(f);
        fs::do_vorticity(ctx);
        const Field after = velocity();
        const Field curl = read_field(*ctx, Texture_Name::Velocity, 1);
        const Field coarse_curl = read_field(*ctx, Texture_Name::Velocity_Coarse, 1);
        // Repeats the full-scale rule: the unit gradient of the curl's magnitude, crossed with the
        // mean curl. Voxel x is surrounded by the curl samples x and x + 1, as sample i sits
        // between voxels i - 1 and i; the zero samples of index 0 are kept out.
        const auto fine_push = [&](int x, int y, int z) {
            V3 w[8];
            float m[8];
            V3 mean{0, 0, 0};
            float mean_m = 0;
            for (int k = 0; k < 8; ++k) {
                const auto at = [&](int p) { return std::clamp(p, 1, n - 1); };
                w[k] = velocity_at(curl, at(x + (k & 1)), at(y + ((k >> 1) & 1)), at(z + (k >> 2)));
                m[k] = length(w[k]);
                mean = add(mean, scale(w[k], 0.125f));
                mean_m += 0.125f * m[k];
            }
            V3 g{0, 0, 0};
            // The same quarter differences as in the curl, applied to the eight magnitudes: bit a
            // of k tells on which side of the voxel a sample lies along axis a.
            for (int k = 0; k < 8; ++k)
                for (int a = 0; a < 3; ++a) g[usize(a)] += ((k >> a) & 1 ? 0.25f : -0.25f) * m[k];
            // The small constant keeps the division finite where the magnitude does not change;
            // the direction and so the push are then close to zero.
            return cross(scale(g, 1 / (length(g) + 1e-6f)), mean);
        };
        // The large-scale rule has the same form, but takes the curl of the block means by linear
        // sampling instead of from eight neighbours.
        const auto coarse_push = [&](int x, int y, int z) {
            // One coarse voxel in texture coordinates, 1/8 on this grid.
            const float e = 1.0f / float(coarse_curl.w);
            // The coarse curl also sits on the low corners of its voxels, so the lookup moves by
            // half a coarse voxel. Fine voxel 4 has its centre at 4.5 / 32 = 0.140625; with 0.0625
            // added it is at coarse position 1.125, just past the sample 1 that belongs to fine
            // position 4.
            const V3 u2{(float(x) + 0.5f) / float(n) + 0.5f * e, (float(y) + 0.5f) / float(n) + 0.5f * e,
                        (float(z) + 0.5f) / float(n) + 0.5f * e};
            V3 g{};
            for (int a = 0; a < 3; ++a) {
                V3 plus = u2, minus = u2;
                plus[usize(a)] += e;
                minus[usize(a)] -= e;
                // A difference over two coarse voxels, left undivided because the gradient is
                // normalised afterwards. Points outside read as zero, which lowers the magnitude
                // near the faces.
                g[usize(a)] = length(sample_linear(coarse_curl, plus)) - length(sample_linear(coarse_curl, minus));
            }
            return cross(scale(g, 1 / (length(g) + 1e-6f)), sample_linear(coarse_curl, u2));
        };
        float largest = 0;
        // Boundary voxels are left out: they keep their velocity, so the rule does not describe
        // them.
        for (int z = 1; z < n - 1; ++z)
            for (int y = 1; y < n - 1; ++y)
                for (int x = 1; x < n - 1; ++x) {
                    const V3 expected = large ? coarse_push(x, y, z) : fine_push(x, y, z);
                    const V3 change = sub(velocity_at(after, x, y, z), velocity_at(before, x, y, z));
                    for (int c = 0; c < 3; ++c)
                        ASSERT_NEAR(change[usize(c)], expected[usize(c)], 1.5e-3f + 0.01f * std::fabs(expected[usize(c)]))
                            << x << "," << y << "," << z << " component " << c;
                    largest = std::max(largest, length(expected));
                }
        // Makes sure that the comparison was not of zeros with zeros.
        EXPECT_GT(largest, 0.02f);
    }
}

// The curl and the confinement read their taps through images, and the confinement runs a
// variant without the scale that is off; the program with both scales (`plain_passes`) and the
// earlier forms (the curl with texelFetch, the confinement with the tile's curl staged in shared
// memory) must give the same bits: the curl at both scales and the velocity after the whole
// stage, at each scale, both, and the default project's settings, on a grid of no whole tiles,
// from a field that holds negative zeros, halves below the smallest normal and large values.
TEST_F(VorticityTest, PassesEqualTheirEarlierFormsBitForBit) {
    // Define lines that select the earlier form of a program when a variant is built. They have to
    // match what the shaders test for, since a define that no shader reads would build the present
    // form again.
    constexpr std::string_view through_sampler = "#define VORTICITY_TAPS_THROUGH_SAMPLER 1\n";
    constexpr std::string_view staged = "#define VORTICITY_STAGED 1\n";
    constexpr int w = 36, h = 21, d = 19;
    // Sets the grid directly because the sides differ. The member n stays at 16, so run() uploads
    // its own fields and does not use upload().
    set_grid(ctx, w, h, d);
    Field f(w, h, d);
    core::u32 r = 7;
    for (usize i = 0; i < f.texels.size(); ++i) {
        // A fixed linear congruential sequence: unsigned wrap-around is intended, and the field is
        // the same in each run, so a failure can be repeated.
        r = r * 1664525u + 1013904223u;
        // The upper 24 bits fit a float exactly and give values from -1.5 to just under 1.5. The
        // fourth channel stays zero.
        f.texels[i] = i % 4 == 3 ? 0.0f : 3.0f * float(r >> 8) / 16777216.0f - 1.5f;
    }
    const float specials[] = {-0.0f, 3.0e-5f, -5.9e-8f, 900.0f, -6.1e-5f, 1.0e-6f};
    // A stride of 7 shares no factor with the four channels, so the special values move through x,
    // y and z and do not stay in one of them.
    for (usize i = 0; i < f.texels.size(); i += 7)
        if (i % 4 != 3) f.texels[i] = specials[(i / 7) % 6];
    Field voxels(w, h, d);
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                voxels.at(x, y, z, 0) = float((x + 2 * y + 3 * z) % 5) * 0.6f;  // smoke, partly out of range
                voxels.at(x, y, z, 1) = float((x * y + z) % 7) * 300.0f;       // temperature
            }
    struct Case {
        const char *what;
        float vorticity, large_vorticity, velocity, temperature, smoke, constant, ramp;
    };
    // The first and last rows have just the full scale on, so four rows make three pairs of active
    // scales; the count of built variants at the end depends on this.
    const Case cases[] = {
        {"full scale", 100, 0, 0, 0, 0, 100, 0},
        {"large scale", 0, 100, 0, 0, 0, 100, 0},
        {"both, every weight and a ramp", 60, 40, 30, 20, 10, 5, 2},
        {"the default project's settings", 5, 0, 100, 0, 0, 20, 0.001f},
    };
    // The bits of the velocity, the curl and the coarse curl after the stage.
    const auto run = [&] {
        // Both inputs are uploaded again for each run because the stage replaces the velocity;
        // otherwise the second form would start from the result of the first.
        upload_field(ctx, Texture_Name::Velocity, 0, f);
        upload_field(ctx, Texture_Name::Advection, 0, voxels);
        fs::invalidate_gl_state_cache(ctx);
        fs::do_vorticity(ctx);
        std::vector<core::u32> bits;
        // The velocity comes first in the list, so that the check for a push can compare the
        // leading part with the bits of the uploaded field. Bits are compared and not floats
        // because -0.0 == 0.0 would hide a changed sign.
        for (const auto &[name, slot] : {std::pair{Texture_Name::Velocity, 0u}, std::pair{Texture_Name::Velocity, 1u},
                                         std::pair{Texture_Name::Velocity_Coarse, 1u}})
            for (float v : read_field(*ctx, name, slot).texels) bits.push_back(std::bit_cast<core::u32>(v));
        return bits;
    };
    // The upload as upload_field returns it, in the same layout as the first part of the result of
    // run().
    const std::vector<core::u32> before = [&] {
        std::vector<core::u32> bits;
        for (float v : upload_field(ctx, Texture_Name::Velocity, 0, f).texels) bits.push_back(std::bit_cast<core::u32>(v));
        return bits;
    }();
    // Both earlier forms must build: a scope whose variant fails leaves the row as it is, and the
    // comparison would then be of the new form with itself.
    ASSERT_NE(fs::program_variant(ctx, fs::Program_Type::Vorticity, through_sampler), nullptr);
    ASSERT_NE(fs::program_variant(ctx, fs::Program_Type::Vorticity_Confinement, staged), nullptr);
    fs::Simulation_Context &sim = ctx->sim_ctx;
    // Both limits cut through the data. Smoke is in percent, so 2 means 0.02 and the values from
    // 0.6 up lie outside; the temperatures go up to 1800 in steps of 300 and pass the limit of
    // 1500.
    sim.vorticity_smoke_range = {0, 2};
    sim.vorticity_temperature_range = {0, 1500};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sim.vorticity = c.vorticity;
        sim.large_vorticity = c.large_vorticity;
        sim.vorticity_velocity = c.velocity;
        sim.vorticity_temperature = c.temperature;
        sim.vorticity_smoke = c.smoke;
        sim.vorticity_constant = c.constant;
        sim.vorticity_ramp = c.ramp;
        // The default path, in which the stage picks the confinement variant for the scales that
        // are on.
        const std::vector<core::u32> now = run();
        // The other forms run the row's own program: the stage opens no variant of its own.
        ctx->plain_passes = true;
        const std::vector<core::u32> plain = run();
        std::vector<core::u32> earlier;
        {
            // The two scopes hold the earlier forms in place until the closing brace. plain_passes
            // must still be true here, or the stage would open its own confinement variant instead
            // of the staged one.
            const fs::Program_Variant_Scope curl(ctx, fs::Program_Type::Vorticity, through_sampler);
            const fs::Program_Variant_Scope confinement(ctx, fs::Program_Type::Vorticity_Confinement, staged);
            earlier = run();
        }
        // Back to the default path, or the next row would take its reference from the plain
        // program.
        ctx->plain_passes = false;
        fs::invalidate_gl_state_cache(ctx);
        // as_const gives both pairs the same type, a pointer to a const vector, which the braced
        // list needs.
        for (const auto &[form, other] : {std::pair{"both scales", &plain}, std::pair{"earlier forms", &std::as_const(earlier)}}) {
            SCOPED_TRACE(form);
            ASSERT_EQ(now.size(), other->size());
            int differing = 0;
            // The counter goes up for each mismatch, as the right side of the && runs just when
            // the bits differ, but no more than five are printed.
            for (usize i = 0; i < now.size(); ++i)
                if (now[i] != (*other)[i] && differing++ < 5)
                    ADD_FAILURE() << "value " << i << ": " << std::hex << now[i] << " != " << (*other)[i];
            EXPECT_EQ(differing, 0);
        }
        // Compares over the length of before, which is the velocity part of the result. Equal bits
        // there would mean that the stage pushed nothing and the forms agreed trivially.
        EXPECT_FALSE(std::equal(before.begin(), before.end(), now.begin())) << "no push";
    }
    // The stage's own variants were built (one for each pair of scales above), or the first
    // comparison was of the program with itself.
    EXPECT_EQ(count_built_variants(*ctx, fs::Program_Type::Vorticity_Confinement, "VORTICITY_SCALES_KNOWN"), 3);
}

TEST_F(VorticityTest, WeightTermsScaleThePush) {
    fs::Simulation_Context &sim = ctx->sim_ctx;
    // The flow of 1 along x gives the speed term something to measure throughout the grid, not
    // just around the tube.
    const Field tube = vortex_tube(n, 0.3f, 3, {1, 0, 0});
    // Runs the full-scale confinement with the weight settings of a case and returns the change
    // of the velocity and the block-mean velocity it used.
    const auto run = [&](std::array<float, 4> voxel) {
        const Field before = upload(tube, voxel);
        fs::do_vorticity(ctx);
        Field change = velocity();
        // Turns the velocity read back into its change, in place and over all four channels.
        for (usize i = 0; i < change.texels.size(); ++i) change.texels[i] -= before.texels[i];
        // Slot 0 of the coarse texture still holds the block means of the velocity before the
        // push, which is what the speed term is made of.
        return std::pair{change, read_field(*ctx, Texture_Name::Velocity_Coarse, 0)};
    };
    sim.vorticity = 100;
    sim.vorticity_constant = 100;
    // Each row expects its weight times this push at the same voxel, so the table tests the weight
    // without repeating the confinement rule.
    const Field reference = run({0, 0, 0, 0}).first;  // weight 1 everywhere

    struct Case {
        const char *what;
        float speed, temperature, smoke, constant;  // settings, percent
        float rho, kelvin;                          // the voxel data
        std::array<float, 2> smoke_range, temperature_range;
        // The weight expected at a voxel whose coarse speed term is c.
        std::function<float(float c)> weight;
    };
    const std::array<float, 2> any{-1e6f, 1e6f};
    // Settings are percentages of a term: smoke 0.6 at 50 percent gives 0.3, and 2000 K is 0.5 of
    // the 4000 K unit. In the sum, 1000 K at 20 percent adds 0.05. The smoke limits are
    // percentages too, so 0.6 is above a limit of 50 and 0.02 below a limit of 5.
    const Case cases[] = {
        {"constant", 0, 0, 0, 50, 0, 0, any, any, [](float) { return 0.5f; }},
        {"smoke", 0, 0, 50, 0, 0.6f, 0, any, any, [](float) { return 0.3f; }},
        {"temperature per 4000 K", 0, 100, 0, 0, 0, 2000, any, any, [](float) { return 0.5f; }},
        {"speed as log2(1 + c)", 100, 0, 0, 0, 0, 0, any, any, [](float c) { return std::log2(c + 1); }},
        {"terms add up", 50, 20, 100, 10, 0.2f, 1000, any, any,
         [](float c) { return 0.5f * std::log2(c + 1) + 0.2f * 1000 * 0.00025f + 0.2f + 0.1f; }},
        {"smoke above its range", 0, 0, 0, 100, 0.6f, 0, {0, 50}, any, [](float) { return 0.0f; }},
        {"smoke below its range", 0, 0, 0, 100, 0.02f, 0, {5, 100}, any, [](float) { return 0.0f; }},
        {"temperature outside its range", 0, 0, 0, 100, 0, 250, any, {300, 2000}, [](float) { return 0.0f; }},
        {"inside both ranges", 0, 0, 0, 100, 0.3f, 500, {10, 50}, {300, 2000}, [](float) { return 1.0f; }},
        {"no term", 0, 0, 0, 0, 0.5f, 800, any, any, [](float) { return 0.0f; }},
    };
    // Inner voxels on different sides of the tube, since boundary voxels get no push that a weight
    // could scale.
    const std::array<std::array<int, 3>, 5> probes = {{{10, 8, 8}, {8, 11, 3}, {5, 5, 12}, {9, 6, 1}, {7, 10, 14}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sim.vorticity_velocity = c.speed;
        sim.vorticity_temperature = c.temperature;
        sim.vorticity_smoke = c.smoke;
        sim.vorticity_constant = c.constant;
        sim.vorticity_smoke_range = c.smoke_range;
        sim.vorticity_temperature_range = c.temperature_range;
        const auto [change, coarse] = run({c.rho, c.kelvin, 0, 0});
        for (const auto &[x, y, z] : probes) {
            // The centre of the voxel without the half-voxel shift used for the coarse curl: block
            // means belong to the centres of coarse voxels, not to their corners.
            const V3 uvw{(float(x) + 0.5f) / float(n), (float(y) + 0.5f) / float(n), (float(z) + 0.5f) / float(n)};
            const float m = c.weight(length(sample_linear(coarse, uvw)));
            for (int ch = 0; ch < 3; ++ch) {
                const float expected = m * reference.at(x, y, z, ch);
                EXPECT_NEAR(change.at(x, y, z, ch), expected, 2e-3f + 0.03f * std::fabs(expected))
                    << x << "," << y << "," << z << " component " << ch;
            }
        }
        // A weight of zero at speed 1 picks out the rows without a speed term whose weight is zero
        // throughout. These must leave all voxels exactly unchanged, not just the probes within a
        // tolerance.
        if (c.weight(1) == 0) {
            for (float v : change.texels) ASSERT_EQ(v, 0.0f);
        }
    }
    // The reference itself pushes, or the table shows nothing.
    EXPECT_GT(std::fabs(reference.at(10, 8, 8, 1)), 0.05f);
}

TEST_F(VorticityTest, TheRampScalesWeakVorticesDown) {
    fs::Simulation_Context &sim = ctx->sim_ctx;
    sim.vorticity = 100;
    sim.vorticity_constant = 100;
    const Field tube = vortex_tube(n, 0.3f, 3);
    // Uploads the same tube for each ramp, so the pushes can be compared, and returns the change
    // at a voxel two steps from the axis.
    const auto change_at = [&](float ramp) {
        sim.vorticity_ramp = ramp;
        const Field before = upload(tube);
        fs::do_vorticity(ctx);
        return sub(velocity_at(velocity(), 10, 8, 8), velocity_at(before, 10, 8, 8));
    };
    const V3 off = change_at(0);
    // Stops the test if there is no push without a ramp, since this length is the divisor of the
    // ratio below.
    ASSERT_GT(length(off), 0.05f);
    // A ramp far below the vortex's strength leaves the push whole; one far above removes it.
    const V3 weak_ramp = change_at(0.001f);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(weak_ramp[usize(c)], off[usize(c)], 1e-3f);
    EXPECT_LT(length(change_at(1000)), 1e-4f);
    // In between, (|w| / ramp)^3 with |w| about 0.1 to 0.6 near the core.
    const float partial = length(change_at(2)) / length(off);
    EXPECT_GT(partial, 0.0005f);
    EXPECT_LT(partial, 0.05f);
}

// --- vorticles ---

TEST_F(VorticityTest, InitKillsEveryVorticle) {
    // Gives each field a value other than the reset one, and an age of 0.25 that marks the slot as
    // alive, so a field the reset leaves out is noticed.
    std::vector<Vorticle> garbage(pool_size);
    for (int i = 0; i < pool_size; ++i) {
        Vorticle &v = garbage[usize(i)];
        v.position = {float(i), 2, 3};
        v.size = 5;
        v.rotation_axis = {1, 1, 1};
        v.rotation_velocity = 7;
        v.lifetime = 3;
        v.current_lifetime = 0.25f;
        v.advection_intensity = 0.5f;
        v.push_velocity = 9;
    }
    write_pool(garbage);
    fs::init_vorticles(ctx);
    const std::vector<Vorticle> pool = read_pool();
    for (int i = 0; i < pool_size; ++i) {
        const Vorticle &v = pool[usize(i)];
        ASSERT_EQ(v.position, (V3{0, 0, 0})) << i;
        ASSERT_EQ(v.size, 0.0f) << i;
        ASSERT_EQ(v.rotation_axis, (V3{0, 0, 0})) << i;
        ASSERT_EQ(v.rotation_velocity, 0.0f) << i;
        ASSERT_EQ(v.lifetime, -1.0f) << i;
        // The age runs from 0 to 1 and a slot at 1 is dead, so the next update respawns it. An age
        // of 0 would make the reset pool look newly born.
        ASSERT_EQ(v.current_lifetime, 1.0f) << i;
        ASSERT_EQ(v.advection_intensity, 0.0f) << i;
        ASSERT_EQ(v.push_velocity, 0.0f) << i;
    }
}

// The random vectors of slot i's spawn.
struct Spawn_Randoms {
    // r1 to r3 lie in 0..1; r4 and r5 are centred and lie in -0.5..0.5.
    V3 r1, r2, r3, r4, r5;
};
Spawn_Randoms spawn_randoms(core::i32 frame_count, int i) {
    // The seed joins frame and slot: frame count 15 and slot 3 give 963. The modulo keeps it below
    // 50000, so the offsets of 50001, 100001 and so on give the five vectors separate seed ranges.
    const core::u32 s = (core::u32(frame_count) * 64u + core::u32(i)) % 50000u;
    const auto centred = [](V3 v) { return sub(v, {0.5f, 0.5f, 0.5f}); };
    return {hash3(s), hash3(50001u + s), hash3(100001u + s), centred(hash3(150001u + s)), centred(hash3(200001u + s))};
}

void expect_near(V3 actual, V3 expected, float tolerance, const std::string &what) {
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(actual[usize(c)], expected[usize(c)], tolerance) << what << " component " << c;
}

TEST_F(VorticityTest, DeadSlotsRespawnOnTheirShape) {
    fs::Simulation_Context &sim = ctx->sim_ctx;
    // Sine and cosine of 45 degrees, the parts of the quaternion for a quarter turn.
    const float s45 = std::sqrt(0.5f);
    struct Case {
        const char *what;
        // Runs after the reset and the settings shared by all rows, so a row states just what
        // differs.
        std::function<void(fs::Simulation_Context &)> set;
        // Checks slot i (of those below the count) against its random vectors.
        std::function<void(int i, const Vorticle &v, const Spawn_Randoms &r)> check;
    };
    const Case cases[] = {
        {"line with rising sizes, axis along the line",
         [](fs::Simulation_Context &s) {
             s.vorticles_spawn_position_type = 3;
             s.vorticles_param0 = 16;
             s.vorticles_size_spreading = 1;
             s.vorticles_min_size = 2;
             s.vorticles_max_size = 10;
             s.vorticles_spawn_rotation_type = 1;
             s.vorticles_position = {8, 4, 2};
         },
         [](int i, const Vorticle &v, const Spawn_Randoms &) {
             // The position along the shape is slot / count, with a count of 8. Slot 4 gives 0.5:
             // z = 10 and size 6. The last slot is at 7/8, so the far end is not reached.
             const float q = float(i) / 8;
             expect_near(v.position, {8, 4, 2 + 16 * q}, 1e-4f, "position");
             EXPECT_NEAR(v.size, 2 + 8 * q, 1e-4f);
             expect_near(v.rotation_axis, {0, 0, 1}, 1e-6f, "axis");
         }},
        {"line turned a quarter about x, secondary axis inverted",
         [s45](fs::Simulation_Context &s) {
             s.vorticles_spawn_position_type = 3;
             s.vorticles_param0 = 8;
             s.vorticles_size_spreading = 3;
             s.vorticles_min_size = 0;
             s.vorticles_max_size = 4;
             s.vorticles_spawn_rotation_type = 1;
             s.vorticles_spawn_rotation_axis = 1;
             s.vorticles_invert_rotation_axis = true;
             s.vorticles_rotation = {s45, 0, 0, s45};
             s.vorticles_position = {8, 8, 8};
         },
         [](int i, const Vorticle &v, const Spawn_Randoms &) {
             const float q = float(i) / 8;
             // A quarter turn about x takes +z to -y, so the line runs downwards: slot 2 lies at y
             // = 6.
             expect_near(v.position, {8, 8 - 8 * q, 8}, 1e-4f, "position");
             // This spreading rises to the middle and falls again: size 0 at slot 0, 2 at slot 2
             // and 4 at slot 4.
             EXPECT_NEAR(v.size, 4 * (1 - std::fabs(2 * q - 1)), 1e-4f);
             // (0, 1, 0) inverted, then turned about x: (0, 0, -1).
             expect_near(v.rotation_axis, {0, 0, -1}, 1e-5f, "axis");
         }},
        {"anywhere in the grid, constant orientation",
         [](fs::Simulation_Context &s) {
             s.vorticles_spawn_position_type = 0;
             s.vorticles_spawn_rotation_type = 0;
             s.vorticles_orientation_const = {0, 3, 4};
             s.vorticles_min_size = 1;
             s.vorticles_max_size = 3;
         },
         [](int, const Vorticle &v, const Spawn_Randoms &r) {
             expect_near(v.position, scale(r.r1, 16), 1e-4f, "position");
             EXPECT_NEAR(v.size, 1 + 2 * r.r2[0], 1e-5f);
             // Directions are divided by their length plus 0.01, here 5.01, so a zero vector
             // causes no division by zero and the axis ends up slightly shorter than 1.
             expect_near(v.rotation_axis, {0, 3 / 5.01f, 4 / 5.01f}, 1e-5f, "axis");
         }},
        {"sphere surface, pointing away from the centre",
         [](fs::Simulation_Context &s) {
             s.vorticles_spawn_position_type = 2;
             s.vorticles_surface = true;
             s.vorticles_param0 = 5;
             s.vorticles_spawn_rotation_type = 2;
             s.vorticles_position = {8, 8, 8};
         },
         [](int, const Vorticle &v, const Spawn_Randoms &) {
             const V3 d = sub(v.position, {8, 8, 8});
             EXPECT_NEAR(length(d), 5, 1e-4f);
             expect_near(v.rotation_axis, scale(d, 1 / 5.01f), 1e-4f, "axis");
         }},
        {"inside a sphere, random orientation",
         [](fs::Simulation_Context &s) {
             s.vorticles_spawn_position_type = 2;
             s.vorticles_param0 = 5;
             s.vorticles_spawn_rotation_type = 3;
             s.vorticles_position = {8, 8, 8};
         },
         [](int, const Vorticle &v, const Spawn_Randoms &r) {
             const V3 d = sub(v.position, {8, 8, 8});
             // An exponent near one third spreads the points evenly through the volume instead of
             // crowding them at the centre: a random value of 0.125 gives a radius of about 2.5,
             // not 0.6.
             EXPECT_NEAR(length(d), 5 * std::pow(r.r3[0], 0.33f), 1e-3f);
             const V3 a = sub(r.r3, {0.5f, 0.5f, 0.5f});
             expect_near(v.rotation_axis, scale(a, 1 / (length(a) + 0.01f)), 1e-5f, "axis");
         }},
        {"box surface",
         [](fs::Simulation_Context &s) {
             s.vorticles_spawn_position_type = 1;
             s.vorticles_surface = true;
             s.vorticles_param0 = 3;
             s.vorticles_param1 = 4;
             s.vorticles_param2 = 5;
             s.vorticles_position = {8, 8, 8};
         },
         [](int, const Vorticle &v, const Spawn_Randoms &) {
             const V3 d = sub(v.position, {8, 8, 8});
             // The parameters are half the side lengths, measured from the centre.
             const V3 half{3, 4, 5};
             int on_face = 0;
             for (int c = 0; c < 3; ++c) {
                 EXPECT_LE(std::fabs(d[usize(c)]), half[usize(c)] + 1e-4f);
                 if (std::fabs(std::fabs(d[usize(c)]) - half[usize(c)]) < 1e-4f) ++on_face;
             }
             // A surface point has exactly one coordinate at its limit; two would put it on an
             // edge, none inside the box.
             EXPECT_EQ(on_face, 1);
         }},
        {"spiral, jittered",
         [](fs::Simulation_Context &s) {
             s.vorticles_spawn_position_type = 4;
             s.vorticles_param0 = 6;
             s.vorticles_param1 = 2;
             s.vorticles_param2 = 10;
             s.vorticles_param3 = 0.5f;
             s.vorticles_randomize_position = {0.5f, 0, 0};
             s.vorticles_position = {8, 8, 2};
             s.vorticles_size_spreading = 2;
             s.vorticles_min_size = 1;
             s.vorticles_max_size = 5;
         },
         [](int i, const Vorticle &v, const Spawn_Randoms &r) {
             const float q = float(i) / 8;
             // param1 counts the turns, param2 is the height and param3 the share of the radius
             // lost by the end. For slot 2 the angle is pi and the radius 5.25, so before the
             // jitter the point is (8, 2.75, 4.5).
             const float a = 2 * 3.14159265f * 2 * q;
             const float radius = 6 * (1 - 0.5f * q);
             // The centred random value is doubled, so a setting of 0.5 moves x by up to 0.5
             // either way.
             const V3 expected{8 + std::sin(a) * radius + r.r4[0] * 0.5f * 2, 8 + std::cos(a) * radius, 2 + 10 * q};
             expect_near(v.position, expected, 2e-4f, "position");
             EXPECT_NEAR(v.size, 1 + 4 * (1 - q), 1e-4f);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        reset_vorticle_settings();
        sim.vorticles_count = 8;
        sim.vorticles_seed = 5;
        sim.frameID = 10;
        sim.vorticles_min_velocity = 1;
        sim.vorticles_max_velocity = 3;
        sim.vorticles_min_push_velocity = 0;
        sim.vorticles_max_push_velocity = 2;
        sim.vorticles_min_life = 1;
        sim.vorticles_max_life = 2;
        sim.vorticles_advection = 0.7f;
        c.set(sim);
        // Makes the whole pool dead, so that the single update below respawns each slot with the
        // settings of this row.
        fs::init_vorticles(ctx);
        fs::do_vorticles_update(ctx);
        const std::vector<Vorticle> pool = read_pool();
        for (int i = 0; i < pool_size; ++i) {
            const Vorticle &v = pool[usize(i)];
            // 15 is the seed 5 plus the frame 10 set above; changing either changes the random
            // vectors expected here.
            const Spawn_Randoms r = spawn_randoms(15, i);
            // Every slot respawns, also those past the count.
            ASSERT_EQ(v.current_lifetime, 0.0f) << i;
            ASSERT_NEAR(v.lifetime, 1 + r.r2[2], 1e-5f) << i;
            // Spin and push are divided by the size, so small vorticles turn faster. The 0.01
            // matters for slot 0 of the turned line: its size is 0 and its spin is 100 or more,
            // hence the relative tolerance.
            const float spin = (1 + 2 * r.r2[1]) / (v.size + 0.01f);
            // The mean of three random numbers, times the largest push of 2, so middling values
            // are more frequent than the extremes.
            const float push = 2 * 0.333f * (r.r3[0] + r.r3[1] + r.r3[2]) / (v.size + 0.01f);
            ASSERT_NEAR(v.rotation_velocity, spin, 1e-5f + 1e-5f * std::fabs(spin)) << i;
            ASSERT_NEAR(v.push_velocity, push, 1e-5f + 1e-5f * std::fabs(push)) << i;
            ASSERT_FLOAT_EQ(v.advection_intensity, 0.7f) << i;
            // The shape is checked for the first 8 slots, as the position along it is a fraction
            // of the count.
            if (i < 8) {
                SCOPED_TRACE(i);
                c.check(i, v, r);
            }
        }
    }
}

TEST_F(VorticityTest, RandomFlipsAndTheFrameCountDrawNewNumbers) {
    fs::Simulation_Context &sim = ctx->sim_ctx;
    sim.vorticles_spawn_position_type = 3;  // a line: the axis is (0, 0, 1) before the flip
    sim.vorticles_spawn_rotation_type = 1;
    sim.vorticles_count = 64;
    const auto spawn = [&](bool randomize, bool invert, core::i64 frame) {
        sim.vorticles_randomize_rotation_axis = randomize;
        sim.vorticles_invert_rotation_axis = invert;
        sim.frameID = frame;
        // Live vorticles would keep their axis and lifetime through an update; the reset makes all
        // of them draw again with the new settings.
        fs::init_vorticles(ctx);
        fs::do_vorticles_update(ctx);
        return read_pool();
    };
    for (const bool invert : {false, true}) {
        SCOPED_TRACE(invert);
        const std::vector<Vorticle> pool = spawn(true, invert, 3);
        int flipped = 0;
        for (int i = 0; i < 64; ++i) {
            const V3 r1 = spawn_randoms(3, i).r1;
            // The sum of three values in 0..1 is symmetric about 1.5, so about half of the slots
            // flip.
            const bool low = r1[0] + r1[1] + r1[2] < 1.5f;
            // Negated when exactly one of "inverted" and "random flip" holds.
            EXPECT_EQ(pool[usize(i)].rotation_axis[2], (low != invert) ? -1.0f : 1.0f) << i;
            flipped += low;
        }
        // Wide limits around the expected 32 of 64: they show that both outcomes occur without
        // depending on the exact count.
        EXPECT_GT(flipped, 10);
        EXPECT_LT(flipped, 54);
    }
    // Another frame gives other lifetimes.
    sim.vorticles_min_life = 1;
    sim.vorticles_max_life = 2;
    const std::vector<Vorticle> a = spawn(false, false, 3);
    const std::vector<Vorticle> b = spawn(false, false, 4);
    EXPECT_NE(a[0].lifetime, b[0].lifetime);
    EXPECT_NEAR(b[0].lifetime, 1 + spawn_randoms(4, 0).r2[2], 1e-5f);
}

TEST_F(VorticityTest, LiveVorticlesFollowTheFlowAndAge) {
    fs::Simulation_Context &sim = ctx->sim_ctx;
    sim.vorticles_advection = 0.5f;
    sim.vorticles_damping = 0.25f;
    upload(constant_field(n, {1, -2, 0.5f, 0}));
    std::vector<Vorticle> pool(pool_size);
    for (Vorticle &v : pool) v.current_lifetime = 1;  // the rest respawn
    const auto alive = [](V3 position, float size, float lifetime, float age) {
        Vorticle v;
        v.position = position;
        v.size = size;
        v.rotation_axis = {0, 0, 2};
        v.rotation_velocity = 3;
        v.lifetime = lifetime;
        v.current_lifetime = age;
        v.push_velocity = 4;
        // Differs from the advection setting of 0.5, so the positions below show that a live
        // vorticle moves by the setting and not by this stored value.
        v.advection_intensity = 0.1f;
        return v;
    };
    pool[0] = alive({8, 8, 8}, 4, 2, 0.25f);
    pool[1] = alive({0.2f, 15.5f, 8}, 6, 0.5f, 0.99f);  // near two faces; ends its life this step
    pool[2] = alive({8, 8, 8}, 4, -1, 0.5f);              // no positive life: ends at once
    pool[3] = alive({8, 8, 8}, 4, 2, 1.0f);               // dead: respawns
    write_pool(pool);
    fs::do_vorticles_update(ctx);
    const std::vector<Vorticle> after = read_pool();
    // Carried by the mean of the six velocities, × advection × (1/60 s × 60).
    expect_near(after[0].position, {8.5f, 7, 8.25f}, 1e-4f, "position");
    // No curl in a uniform flow: the axis shrinks towards zero by the damping.
    expect_near(after[0].rotation_axis, {0, 0, 0.5f}, 1e-6f, "axis");
    // The age is a fraction of the lifetime: a step of 1/60 s in a life of 2 s adds 1/120.
    EXPECT_NEAR(after[0].current_lifetime, 0.25f + (1.0f / 60) / 2, 1e-6f);
    EXPECT_EQ(after[0].size, 4.0f);
    EXPECT_EQ(after[0].rotation_velocity, 3.0f);
    EXPECT_EQ(after[0].push_velocity, 4.0f);
    // The same displacement as in the middle of the grid, although taps around this position reach
    // past two faces. Taps read as zero there would have shortened it.
    expect_near(after[1].position, {0.7f, 14.5f, 8.25f}, 1e-4f, "position beside the faces");
    // 0.99 plus (1/60) / 0.5 is about 1.023, so this slot dies in the step that moved it and is
    // not yet respawned.
    EXPECT_GE(after[1].current_lifetime, 1.0f);
    EXPECT_GE(after[2].current_lifetime, 1.0f);
    EXPECT_EQ(after[3].current_lifetime, 0.0f);
    // The slots whose life ended respawn at the next update.
    fs::do_vorticles_update(ctx);
    const std::vector<Vorticle> next = read_pool();
    EXPECT_EQ(next[1].current_lifetime, 0.0f);
    EXPECT_EQ(next[2].current_lifetime, 0.0f);
}

TEST_F(VorticityTest, LiveVorticlesTurnTowardsTheCurl) {
    fs::Simulation_Context &sim = ctx->sim_ctx;
    sim.vorticles_damping = 0.5f;
    // Solid rotation about z: u = -s·(y - 8), v = s·(x - 8) has a curl of (0, 0, 2s).
    const float s = 0.1f;
    Field f(n, n, n);
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                // Centred on voxel index 8. As the field is linear, its curl is the same
                // everywhere, and the exact centre does not affect the expected axis.
                f.at(x, y, z, 0) = -s * (float(y) - 8);
                f.at(x, y, z, 1) = s * (float(x) - 8);
            }
    upload(f);
    std::vector<Vorticle> pool(pool_size);
    // Dead slots respawn in the update and leave slot 0 as the one vorticle under test.
    for (Vorticle &v : pool) v.current_lifetime = 1;
    pool[0].position = {8, 8, 8};
    pool[0].size = 4;  // samples 2 voxels away
    pool[0].rotation_axis = {1, 0, 0};
    pool[0].lifetime = 1;
    pool[0].current_lifetime = 0.5f;
    write_pool(pool);
    // With taps 2 voxels away, E.y - W.y is 0.4 and N.x - S.x is -0.4. The estimate is 0.8, and
    // half of it, 0.4, joins half of the old axis.
    fs::do_vorticles_update(ctx);
    // The estimate is not divided by the spacing: (E.y - W.y) - (N.x - S.x) = 4 · 2 · s.
    expect_near(read_pool()[0].rotation_axis, {0.5f, 0, 0.5f * 8 * s}, 2e-3f, "axis");
}

// The velocity change that one vorticle makes at a voxel (the injection's rule).
V3 vorticle_contribution(const Vorticle &v, float ramp, int x, int y, int z) {
    // Positions are in voxel units, with the centre of voxel i at i + 0.5.
    const V3 delta = sub({float(x) + 0.5f, float(y) + 0.5f, float(z) + 0.5f}, v.position);
    const float d = length(delta);
    // Written as a negated less-than, so a vorticle of size 0 has no effect even on a voxel
    // exactly at its centre.
    if (!(d < v.size)) return {0, 0, 0};
    // Falls from 1 at the centre to nearly 0 at the rim; the ramp bends the curve. As d is below
    // the size, the base stays positive, and the 0.001 rules out a division by zero.
    const float weight = std::pow(1 - d / (v.size + 0.001f), ramp);
    // Fades in and out over the first and last sixth of the life: an age of 0.1 gives 0.6, and
    // from 1/6 to 5/6 the value is 1.
    const float life = std::clamp((0.5f - std::fabs(v.current_lifetime - 0.5f)) * 6, 0.0f, 1.0f);
    const float intensity = std::min(1.0f, length(v.rotation_axis)) * life;
    // The small offsets keep the cross product from vanishing at the centre, where delta is zero,
    // for an axis such as (0, 0, 1); the normalisation below would otherwise divide by zero.
    V3 spin = cross(add(v.rotation_axis, {1e-4f, 1e-4f, 1e-4f}), add(delta, {1e-4f, 1e-4f, 1e-4f}));
    // Just the direction is kept, so the spin does not grow with the distance; the weight alone
    // shapes it.
    spin = scale(spin, 1 / length(spin));
    return scale(add(scale(v.rotation_axis, v.push_velocity), scale(spin, v.rotation_velocity)), intensity * weight);
}

// Builds a vorticle with a given age, as the injection takes its fade from the age. The lifetime
// is 1 so that the slot is a live one.
Vorticle spinning(V3 position, float size, V3 axis, float spin, float push, float age) {
    Vorticle v;
    v.position = position;
    v.size = size;
    v.rotation_axis = axis;
    v.rotation_velocity = spin;
    v.push_velocity = push;
    v.lifetime = 1;
    v.current_lifetime = age;
    return v;
}

TEST_F(VorticityTest, InjectionTurnsTheFlowAroundTheAxis) {
    fs::Simulation_Context &sim = ctx->sim_ctx;
    // Two of the three vorticles written below count. The third is much stronger than the others,
    // so reading one slot too many would be obvious.
    sim.vorticles_count = 2;
    sim.vorticles_ramp = 1.5f;
    std::vector<Vorticle> pool(pool_size);
    pool[0] = spinning({8, 8, 8}, 5, {0, 0, 1}, 2, 0.5f, 0.5f);
    pool[1] = spinning({3, 12, 4}, 3, {0.6f, 0, 0.8f}, 1, 0, 0.3f);
    pool[2] = spinning({8, 8, 8}, 8, {1, 0, 0}, 50, 50, 0.5f);  // past the count: no effect
    write_pool(pool);
    const Field before = upload(constant_field(n, {0.25f, 0, 0, 0}));
    fs::do_vorticles_injection(ctx);
    const Field after = velocity();
    float turning = 0;
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const V3 expected = add(velocity_at(before, x, y, z),
                                        add(vorticle_contribution(pool[0], 1.5f, x, y, z),
                                            vorticle_contribution(pool[1], 1.5f, x, y, z)));
                expect_near(velocity_at(after, x, y, z), expected, 2e-3f, core::format("voxel %d,%d,%d", x, y, z));
                ASSERT_EQ(after.at(x, y, z, 3), 0.0f);
                // Around the first vorticle: the change turns counter-clockwise about +z.
                const V3 delta = sub({float(x) + 0.5f, float(y) + 0.5f, float(z) + 0.5f}, {8, 8, 8});
                // Takes voxels within reach of the first vorticle and outside the second, whose
                // own turning would otherwise mix into the sum.
                if (length(delta) < 5 && length(sub({float(x) + 0.5f, float(y) + 0.5f, float(z) + 0.5f}, {3, 12, 4})) > 3)
                    turning += dot(cross({0, 0, 1}, delta), sub(velocity_at(after, x, y, z), velocity_at(before, x, y, z)));
            }
    EXPECT_GT(turning, 10.0f);
    // The push along the axis at the centre's neighbour.
    EXPECT_GT(after.at(8, 8, 8, 2), 0.1f);
}

TEST_F(VorticityTest, InjectionFadesWithAgeAndIgnoresTheListOrder) {
    fs::Simulation_Context &sim = ctx->sim_ctx;
    sim.vorticles_count = 1;
    sim.vorticles_ramp = 1;
    const Field still = constant_field(n, {0, 0, 0, 0});
    // The spin is 0 and the axis is +z, so the velocity at the central voxel is the push times the
    // fade of the age. The field is uploaded again on each call because the injection adds to what
    // is there.
    const auto push_at_centre = [&](float age, float push = 1) {
        std::vector<Vorticle> pool(pool_size);
        pool[0] = spinning({8.5f, 8.5f, 4.5f}, 6, {0, 0, 1}, 0, push, age);
        write_pool(pool);
        upload(still);
        fs::do_vorticles_injection(ctx);
        return velocity().at(8, 8, 4, 2);  // the voxel at the centre: weight 1
    };
    struct Case {
        float age, strength;
    };
    // The fade is symmetric about half the life: ages 0.1 and 0.9 give 0.6, age 0.05 gives 0.3,
    // and birth and death give nothing.
    for (const Case c : {Case{0.5f, 1}, {0.1f, 0.6f}, {0.9f, 0.6f}, {0, 0}, {1, 0}, {0.05f, 0.3f}}) {
        SCOPED_TRACE(c.age);
        EXPECT_NEAR(push_at_centre(c.age), c.strength, 2e-3f);
    }
    // Contributions of 256 and more keep their whole size, in both directions.
    EXPECT_EQ(push_at_centre(0.5f, 300), 300.0f);
    EXPECT_EQ(push_at_centre(0.5f, -1000.5f), -1000.5f);

    // Four overlapping vorticles in two orders sum to the same bits.
    sim.vorticles_count = 4;
    const std::vector<Vorticle> group = {spinning({6, 7, 8}, 5, {0, 0, 1}, 3.3f, 0.7f, 0.4f),
                                         spinning({9, 8, 7}, 6, {0, 1, 0}, -2.1f, 1.3f, 0.6f),
                                         spinning({7, 9, 9}, 4, {1, 0, 0}, 1.7f, -0.9f, 0.5f),
                                         spinning({8, 8, 8}, 7, {0.6f, 0.8f, 0}, 0.3f, 2.5f, 0.2f)};
    // Places the same four vorticles into the slots in the given order; the slots behind them are
    // past the count.
    const auto inject = [&](const std::vector<int> &order) {
        std::vector<Vorticle> pool(pool_size);
        for (usize i = 0; i < order.size(); ++i) pool[i] = group[usize(order[i])];
        write_pool(pool);
        upload(still);
        fs::do_vorticles_injection(ctx);
        return velocity();
    };
    const Field a = inject({0, 1, 2, 3});
    const Field b = inject({3, 1, 0, 2});
    // Floating-point sums usually depend on the order of the terms, so equal values here need a
    // pass that adds them up independently of the slot order.
    EXPECT_EQ(a.texels, b.texels);
    EXPECT_NE(a.texels, still.texels);

    // No vorticle counted: nothing changes.
    sim.vorticles_count = 0;
    // A field that varies in space, so a pass that cleared or shifted the velocity with no
    // vorticle to inject would be noticed.
    const Field before = upload(vortex_tube(n, 0.3f, 3));
    fs::do_vorticles_injection(ctx);
    EXPECT_EQ(velocity().texels, before.texels);
}

}  // namespace
}  // namespace sim_test
