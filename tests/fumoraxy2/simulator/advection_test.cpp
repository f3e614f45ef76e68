// The advection programs on small grids: zero and uniform flows, the order of the back-trace and
// of the interpolation on smooth fields, cubic limiting, the inflow fade, and both cubic paths
// (shared memory and textures) against the algorithm computed on the CPU.
#include "simulator_gl_fixture.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace sim_test {
namespace {

using fs::Advection_Accuracy;
using fs::Advection_Mode;
using fs::Program_Type;
using fs::Texture_Name;

// With dt = 0.01 the advection moves by the velocity in voxels per step.
constexpr float unit_dt = 0.01f;

class AdvectionTest : public Simulator_Gl_Test {
protected:
    void SetUp() override {
        Simulator_Gl_Test::SetUp();
        fs::Simulation_Context &sim = ctx->sim_ctx;
        sim.upscaling = fs::Upscaler_Setting::None;
        sim.simulation_mode = fs::Simulation_Mode::Combustion;
        sim.voxel_size = 1;
        sim.voxel_limiting = false;
        sim.velocity_limiting = false;
        sim.advection_uniforms.sim.dt = unit_dt;
        sim.advection_uniforms.sim.advection_offset = {0, 0, 0};
    }

    void select(Advection_Mode voxel, Advection_Mode velocity, Advection_Accuracy accuracy) {
        ctx->sim_ctx.voxel_advection_mode = voxel;
        ctx->sim_ctx.velocity_advection_mode = velocity;
        ctx->sim_ctx.advection_accuracy = accuracy;
    }

    // Runs the forward pass of the selected variant on the given fields (as stored) and
    // returns (velocity, data) from the next slots.
    std::pair<Field, Field> advect(const Field &velocity, const Field &data, Field *stored_velocity = nullptr,
                                   Field *stored_data = nullptr) {
        const fs::Simulation_Context &sim = ctx->sim_ctx;
        Field v = upload_field(ctx, Texture_Name::Velocity, 0, velocity);
        Field d = upload_field(ctx, Texture_Name::Advection, 0, data);
        if (stored_velocity) *stored_velocity = v;
        if (stored_data) *stored_data = d;
        fs::do_advect_forward(ctx, fs::advection_program(sim.voxel_advection_mode, sim.velocity_advection_mode,
                                                        sim.advection_accuracy, false));
        return {read_field(*ctx, Texture_Name::Velocity, 1), read_field(*ctx, Texture_Name::Advection, 1)};
    }

    // The largest error of the advected ramp x - c (and x - c + 8) in a disc of radius 5 around the axis of a
    // solid-body rotation by `theta` per step, against the exact departure point.
    float rotation_error(float theta) {
        constexpr int n = 16;
        const float c = 8.0f;
        Field velocity(n, n, n), data(n, n, n);
        for (int z = 0; z < n; ++z)
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    const float rx = float(x) + 0.5f - c, ry = float(y) + 0.5f - c;
                    velocity.at(x, y, z, 0) = -theta * ry;
                    velocity.at(x, y, z, 1) = theta * rx;
                    // Smoke stays positive (cubic channels are clamped at 0); temperature is
                    // interpolated linearly.
                    data.at(x, y, z, 0) = rx + 8.0f;
                    data.at(x, y, z, 1) = rx;
                }
        const auto [v, d] = advect(velocity, data);
        float worst = 0;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const double rx = double(x) + 0.5 - c, ry = double(y) + 0.5 - c;
                if (rx * rx + ry * ry > 25.0) continue;
                const double exact = std::cos(double(theta)) * rx + std::sin(double(theta)) * ry;
                worst = std::max(worst, float(std::abs(double(d.at(x, y, n / 2, 0)) - 8.0 - exact)));
                worst = std::max(worst, float(std::abs(double(d.at(x, y, n / 2, 1)) - exact)));
            }
        return worst;
    }
};

Field uniform_field(int n, std::array<float, 4> value) {
    Field f(n, n, n);
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                for (int c = 0; c < 4; ++c) f.at(x, y, z, c) = value[core::usize(c)];
    return f;
}

// Values from a fixed sequence in [lo, hi).
Field sequence_field(int w, int h, int d, float lo, float hi, core::u32 seed) {
    Field f(w, h, d);
    core::u32 x = seed;
    for (float &t : f.texels) {
        x = x * 1664525u + 1013904223u;
        t = lo + (hi - lo) * float(x >> 8) / 16777216.0f;
    }
    return f;
}

struct Variant {
    Advection_Mode voxel;
    Advection_Mode velocity;
    Advection_Accuracy accuracy;
};

constexpr Advection_Mode Linear = Advection_Mode::Linear;
constexpr Advection_Mode Cubic = Advection_Mode::Cubic;

// The back-trace's bounds, run by the driver on the values a blown-up flow gives: each velocity
// component is no number, infinite or huge; the departure point made from it, and the integer
// texel it falls in; and whether the box of texels a group would stage fits the shared copy,
// for boxes whose count as one product wraps round the integers.
TEST_F(AdvectionTest, TheBackTracesBoundsHoldForNumbersPastAnyGrid) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::array<float, 3> velocity;
        float voxels_per_unit;  // how far a unit of velocity moves a point in a step
        std::array<float, 3> velocity_kept;
        std::array<float, 3> departure;
        std::array<float, 3> departure_kept;
        std::array<int, 3> box;
        bool box_fits;
    };
    constexpr float reach = 65536.0f;
    const Case cases[] = {
        {{1e9f, -1e9f, nan}, 0.01f, {reach / 0.01f, -reach / 0.01f, 0}, {1e9f, -1e9f, nan}, {reach, -reach, 0},
         {65536, 65536, 1}, false},  // 2^32 texels: the product wraps to 0
        {{inf, -inf, 2.5f}, 1.0f, {reach, -reach, 2.5f}, {inf, -inf, 3.75f}, {reach, -reach, 3.75f},
         {2048, 2048, 1024}, false},  // 2^32 again, each side and the first two within the integers
        {{nan, nan, nan}, 0.0f, {0, 0, 0}, {nan, -0.5f, 7.25f}, {0, -0.5f, 7.25f}, {4092, 1, 1}, true},
        {{-3, 4, 1e30f}, 0.0f, {-3, 4, 1e30f}, {-65537.5f, 65535.5f, -2}, {-reach, 65535.5f, -2}, {4093, 1, 1},
         false},
        {{1, 2, 3}, 8.0f, {1, 2, 3}, {0.5f, 1.5f, -8.25f}, {0.5f, 1.5f, -8.25f}, {16, 16, 15}, true},
        {{0, 0, 0}, 8.0f, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {16, 16, 16}, false},
        {{0, 0, 0}, 8.0f, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {131076, 131076, 131076}, false},
    };
    constexpr core::usize stride = 24;
    const auto bits = [](float f) {
        GLuint u;
        std::memcpy(&u, &f, 4);
        return u;
    };
    const auto value = [](GLuint u) {
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    };
    std::vector<GLuint> in;
    for (const Case &c : cases) {
        for (float v : c.velocity) in.push_back(bits(v));
        in.push_back(bits(c.voxels_per_unit));
        for (float v : c.departure) in.push_back(bits(v));
        for (int v : c.box) in.push_back(GLuint(v));
        while (in.size() % stride) in.push_back(0);
    }
    const std::string source =
        "#version 440 core\n"
        "layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;\n"
        "layout(std430, binding = 0) buffer Data { uint data[]; };\n"
        "#include \"shaders/Simulation/Includes/advect_bounds.glinc\"\n"
        "vec3 vec_at(uint b) { return uintBitsToFloat(uvec3(data[b], data[b + 1u], data[b + 2u])); }\n"
        "void main() {\n"
        "    uint b = gl_GlobalInvocationID.x * 24u;\n"
        "    vec3 v = velocity_within_reach(vec_at(b), uintBitsToFloat(data[b + 3u]));\n"
        "    vec3 o = departure_within_reach(vec_at(b + 4u));\n"
        "    ivec3 start = ivec3(floor(o));\n"
        "    bool fits = box_fits(ivec3(data[b + 7u], data[b + 8u], data[b + 9u]), 4092);\n"
        "    for (uint k = 0u; k < 3u; ++k) {\n"
        "        data[b + 12u + k] = floatBitsToUint(v[k]);\n"
        "        data[b + 15u + k] = floatBitsToUint(o[k]);\n"
        "        data[b + 18u + k] = uint(start[k]);\n"
        "    }\n"
        "    data[b + 21u] = fits ? 1u : 0u;\n"
        "}\n";
    const std::vector<GLuint> out = run_glsl(source, GLuint(std::size(cases)), in);
    for (core::usize i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(core::format("case %v", i));
        const GLuint *o = &out[i * stride];
        for (core::usize k = 0; k < 3; ++k) {
            EXPECT_EQ(value(o[12 + k]), c.velocity_kept[k]) << "velocity component " << k;
            EXPECT_EQ(value(o[15 + k]), c.departure_kept[k]) << "departure component " << k;
            EXPECT_EQ(int(o[18 + k]), int(std::floor(c.departure_kept[k]))) << "texel index " << k;
        }
        EXPECT_EQ(o[21], c.box_fits ? 1u : 0u) << "box " << c.box[0] << " x " << c.box[1] << " x " << c.box[2];
    }
}

TEST_F(AdvectionTest, ZeroVelocityLeavesEveryVariantsFieldsUnchanged) {
    constexpr int n = 16;
    set_grid(ctx, n, n, n);
    // Data with negative smoke in places: the cubic variants clamp their cubic channels (smoke
    // and flames) at 0, the linear ones keep the values.
    const Field data = sequence_field(n, n, n, -0.25f, 4.0f, 7u);
    const Field zero = uniform_field(n, {0, 0, 0, 0});
    for (Advection_Mode voxel : {Linear, Cubic}) {
        for (Advection_Mode velocity : {Linear, Cubic}) {
            for (Advection_Accuracy accuracy : {Advection_Accuracy::First_Order, Advection_Accuracy::Second_Order,
                                                Advection_Accuracy::Fourth_Order}) {
                select(voxel, velocity, accuracy);
                SCOPED_TRACE(fs::program_name(fs::advection_program(voxel, velocity, accuracy, false)));
                Field stored;
                const auto [v, d] = advect(zero, data, nullptr, &stored);
                int mismatches = 0;
                for (core::usize i = 0; i < stored.texels.size(); ++i) {
                    const core::usize channel = i % 4;
                    float expected = stored.texels[i];
                    if (voxel == Cubic && (channel == 0 || channel == 3)) expected = std::max(expected, 0.0f);
                    mismatches += d.texels[i] != expected ? 1 : 0;
                    mismatches += v.texels[i] != 0.0f ? 1 : 0;
                }
                EXPECT_EQ(mismatches, 0);
            }
        }
    }
}

TEST_F(AdvectionTest, UpscaleVariantsWriteTheFineGridOnly) {
    constexpr int n = 8;
    ctx->sim_ctx.upscaling = fs::Upscaler_Setting::X2;
    set_grid(ctx, n, n, n);
    const Field fine = sequence_field(2 * n, 2 * n, 2 * n, 0.0f, 2.0f, 11u);
    for (Advection_Mode voxel : {Linear, Cubic}) {
        select(voxel, Cubic, Advection_Accuracy::Second_Order);
        SCOPED_TRACE(int(voxel));
        upload_field(ctx, Texture_Name::Velocity, 0, uniform_field(n, {0, 0, 0, 0}));
        const Field marker = upload_field(ctx, Texture_Name::Velocity, 1, uniform_field(n, {5, 5, 5, 5}));
        const Field stored = upload_field(ctx, Texture_Name::Advection_Upscaled, 0, fine);
        fs::do_advect_upscale(ctx, fs::advection_program(voxel, Cubic, Advection_Accuracy::Second_Order, true));
        EXPECT_EQ(read_field(*ctx, Texture_Name::Advection_Upscaled, 1).texels, stored.texels);
        EXPECT_EQ(read_field(*ctx, Texture_Name::Velocity, 1).texels, marker.texels) << "velocity untouched";
    }
    ctx->sim_ctx.upscaling = fs::Upscaler_Setting::None;
}

TEST_F(AdvectionTest, UniformFlowTranslatesByWholeVoxelsAndFadesAtTheInflowFace) {
    constexpr int n = 16;
    set_grid(ctx, n, n, n);
    const std::array<int, 3> shift = {2, -1, 3};
    const Field velocity = uniform_field(n, {float(shift[0]), float(shift[1]), float(shift[2]), 0});
    const Field data = sequence_field(n, n, n, 0.0f, 3.0f, 21u);
    const Variant variants[] = {{Linear, Linear, Advection_Accuracy::First_Order},
                                {Cubic, Linear, Advection_Accuracy::Second_Order},
                                {Linear, Cubic, Advection_Accuracy::Fourth_Order},
                                {Cubic, Cubic, Advection_Accuracy::First_Order}};
    for (const Variant &variant : variants) {
        select(variant.voxel, variant.velocity, variant.accuracy);
        SCOPED_TRACE(fs::program_name(fs::advection_program(variant.voxel, variant.velocity, variant.accuracy, false)));
        Field stored_velocity, stored;
        const auto [v, d] = advect(velocity, data, &stored_velocity, &stored);
        int wrong_data = 0, wrong_velocity = 0;
        for (int z = 0; z < n; ++z)
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    const int sx = x - shift[0], sy = y - shift[1], sz = z - shift[2];
                    const bool inside = sx >= 0 && sx < n && sy >= 0 && sy < n && sz >= 0 && sz < n;
                    for (int c = 0; c < 4; ++c) {
                        // Data from outside the grid is zero (a zero border).
                        const float expected = inside ? stored.at(sx, sy, sz, c) : 0.0f;
                        wrong_data += std::abs(d.at(x, y, z, c) - expected) > 1e-3f ? 1 : 0;
                    }
                    // The velocity keeps its value where the departure point lies inside the
                    // outermost texel centres and is faded to 0 a voxel beyond them.
                    for (int c = 0; c < 3; ++c) {
                        const float expected = inside ? stored_velocity.at(x, y, z, c) : 0.0f;
                        wrong_velocity += std::abs(v.at(x, y, z, c) - expected) > 1e-3f ? 1 : 0;
                    }
                }
        EXPECT_EQ(wrong_data, 0);
        EXPECT_EQ(wrong_velocity, 0);
    }
}

TEST_F(AdvectionTest, BackTraceOrdersConvergeOnARotation) {
    set_grid(ctx, 16, 16, 16);
    for (Advection_Mode voxel : {Linear, Cubic}) {
        SCOPED_TRACE(voxel == Cubic ? "cubic data" : "linear data");
        std::array<std::array<float, 2>, 3> errors{};
        const Advection_Accuracy orders[] = {Advection_Accuracy::First_Order, Advection_Accuracy::Second_Order,
                                             Advection_Accuracy::Fourth_Order};
        for (core::usize k = 0; k < 3; ++k) {
            select(voxel, Linear, orders[k]);
            errors[k][0] = rotation_error(0.8f);
            errors[k][1] = rotation_error(0.4f);
        }
        // Halving the rotation per step divides the first-order error by about 4 and the
        // second-order error by about 8; the fourth order is near the half-float floor.
        EXPECT_NEAR(errors[0][0] / errors[0][1], 4.0f, 0.6f) << errors[0][0] << " " << errors[0][1];
        EXPECT_NEAR(errors[1][0] / errors[1][1], 8.0f, 2.0f) << errors[1][0] << " " << errors[1][1];
        EXPECT_GT(errors[0][0], 1.0f);
        EXPECT_LT(errors[2][0], 0.03f);
        EXPECT_LT(errors[2][0], 0.1f * errors[1][0]);
    }
}

TEST_F(AdvectionTest, CubicInterpolationConvergesFasterThanLinear) {
    // A sine along x shifted by half a voxel: the linear error falls with the square of the
    // resolution, the cubic one with its fourth power.
    constexpr int w = 32, h = 8, d = 8;
    set_grid(ctx, w, h, d);
    const auto sine_error = [&](Advection_Mode voxel, float wavelength) {
        select(voxel, Linear, Advection_Accuracy::First_Order);
        Field velocity(w, h, d), data(w, h, d);
        const float k = 2.0f * std::numbers::pi_v<float> / wavelength;
        // Peaks fall on voxel centres of both wavelengths, where the errors are largest.
        const float phase = 0.5f * std::numbers::pi_v<float>;
        for (int z = 0; z < d; ++z)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    velocity.at(x, y, z, 0) = 0.5f;
                    data.at(x, y, z, 0) = std::sin(k * (float(x) + 0.5f) + phase) + 1.2f;
                }
        Field stored;
        const auto [v, out] = advect(velocity, data, nullptr, &stored);
        float worst = 0;
        for (int x = 3; x < w - 3; ++x) {
            const float exact = std::sin(k * float(x) + phase) + 1.2f;
            worst = std::max(worst, std::abs(out.at(x, 4, 4, 0) - exact));
        }
        return worst;
    };
    const float linear_coarse = sine_error(Linear, 4), linear_fine = sine_error(Linear, 8);
    const float cubic_coarse = sine_error(Cubic, 4), cubic_fine = sine_error(Cubic, 8);
    // 3.85 and 13.7 at these wavelengths (4 and 16 in the limit).
    EXPECT_NEAR(linear_coarse / linear_fine, 3.85f, 0.4f) << linear_coarse << " " << linear_fine;
    EXPECT_GT(cubic_coarse / cubic_fine, 10.0f) << cubic_coarse << " " << cubic_fine << " " << linear_coarse << " " << linear_fine;
    EXPECT_LT(cubic_fine, 0.25f * linear_fine);
}

TEST_F(AdvectionTest, LimitingClampsCubicOvershootToTheNearestTexels) {
    // A step from 0 to 1 at x = 8 moved by half a voxel: the cubic overshoots to 17/16 beside
    // the step and undershoots to -1/16 before it.
    constexpr int n = 16;
    set_grid(ctx, n, n, n);
    Field velocity(n, n, n), data(n, n, n);
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                velocity.at(x, y, z, 0) = 0.5f;
                velocity.at(x, y, z, 2) = x >= 8 ? 1.0f : 0.0f;  // a step that moves along z
                data.at(x, y, z, 0) = x >= 8 ? 1.0f : 0.0f;
            }
    select(Cubic, Cubic, Advection_Accuracy::First_Order);
    struct Case {
        bool limit;
        float smoke_after_step;  // at x = 9
        float smoke_before_step; // at x = 7
        float velocity_after_step;
    };
    for (const Case &c : {Case{false, 17.0f / 16, 0.0f, 17.0f / 16}, Case{true, 1.0f, 0.0f, 1.0f}}) {
        SCOPED_TRACE(c.limit);
        ctx->sim_ctx.voxel_limiting = c.limit;
        ctx->sim_ctx.velocity_limiting = c.limit;
        const auto [v, d] = advect(velocity, data);
        EXPECT_NEAR(d.at(9, 4, 8, 0), c.smoke_after_step, 1e-3f);
        EXPECT_NEAR(d.at(7, 4, 8, 0), c.smoke_before_step, 1e-6f);
        EXPECT_NEAR(d.at(8, 4, 8, 0), 0.5f, 1e-3f);
        EXPECT_NEAR(v.at(9, 4, 8, 2), c.velocity_after_step, 1e-3f);
        // The velocity's undershoot is not clipped at 0 without limiting.
        EXPECT_NEAR(v.at(7, 4, 8, 2), c.limit ? 0.0f : -1.0f / 16, 1e-3f);
    }
    ctx->sim_ctx.voxel_limiting = false;
    ctx->sim_ctx.velocity_limiting = false;
}

// The cubic advection of the data and the velocity for a first-order trace, on the CPU.
struct Cpu_Cubic {
    const Field &velocity;
    const Field &data;

    static std::array<double, 4> weights(double t) {
        return {-(t - 2) * (t - 1) * t / 6, (t - 2) * (t - 1) * (t + 1) / 2, -(t - 2) * t * (t + 1) / 2,
                (t - 1) * t * (t + 1) / 6};
    }

    // The cubic at the point p (voxel units) of a field; `clamped` clamps texel coordinates
    // into the grid, otherwise texels outside count as zero.
    static std::array<double, 4> cubic(const Field &f, std::array<double, 3> p, bool clamped) {
        std::array<int, 3> start{};
        std::array<std::array<double, 4>, 3> w{};
        for (core::usize a = 0; a < 3; ++a) {
            const double q = p[a] - 0.5;
            start[a] = int(std::floor(q));
            w[a] = weights(q - std::floor(q));
        }
        const int size[3] = {f.w, f.h, f.d};
        std::array<double, 4> out{};
        for (int k = 0; k < 4; ++k)
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i) {
                    int c[3] = {start[0] + i - 1, start[1] + j - 1, start[2] + k - 1};
                    bool inside = true;
                    for (int a = 0; a < 3; ++a) {
                        if (clamped) c[a] = std::clamp(c[a], 0, size[a] - 1);
                        inside = inside && c[a] >= 0 && c[a] < size[a];
                    }
                    if (!inside) continue;
                    const double weight = w[0][core::usize(i)] * w[1][core::usize(j)] * w[2][core::usize(k)];
                    for (int ch = 0; ch < 4; ++ch) out[core::usize(ch)] += weight * f.at(c[0], c[1], c[2], ch);
                }
        return out;
    }
};

TEST_F(AdvectionTest, BothCubicPathsComputeTheSameAdvection) {
    // Slow flows keep every group's departure box within the shared memory; fast ones overflow
    // it and take the texture path. Both must match the algorithm.
    constexpr int n = 16;
    set_grid(ctx, n, n, n);
    select(Cubic, Cubic, Advection_Accuracy::First_Order);
    ctx->sim_ctx.simulation_mode = fs::Simulation_Mode::Colored_Smoke;  // all four channels cubic
    const Field data = sequence_field(n, n, n, 0.0f, 2.0f, 5u);
    for (float speed : {0.9f, 6.0f}) {
        SCOPED_TRACE(speed);
        const Field velocity = sequence_field(n, n, n, -speed, speed, 9u);
        Field stored_velocity, stored;
        const auto [v, d] = advect(velocity, data, &stored_velocity, &stored);
        int wrong_data = 0, wrong_velocity = 0;
        for (int z = 0; z < n; ++z)
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    std::array<double, 3> p{};
                    for (int a = 0; a < 3; ++a) p[core::usize(a)] = double((a == 0 ? x : a == 1 ? y : z)) + 0.5 - stored_velocity.at(x, y, z, a);
                    const std::array<double, 4> expected = Cpu_Cubic::cubic(stored, p, false);
                    const std::array<double, 4> expected_v = Cpu_Cubic::cubic(stored_velocity, p, true);
                    // The out-of-bounds fade of the velocity, in voxels.
                    double q[3], qmax = -1e30, outside = 0;
                    for (int a = 0; a < 3; ++a) {
                        const double size = double(n);
                        q[a] = size * (std::abs(p[core::usize(a)] / size - 0.5) - 0.5) + 0.5;
                        qmax = std::max(qmax, q[a]);
                        outside += std::max(q[a], 0.0) * std::max(q[a], 0.0);
                    }
                    const double e = std::sqrt(outside) + std::min(qmax, 0.0);
                    const double s = std::clamp(e / 0.05, 0.0, 1.0);
                    const double fade = 1.0 - s * s * (3 - 2 * s);
                    for (int c = 0; c < 4; ++c) {
                        const double want = std::max(expected[core::usize(c)], 0.0);
                        wrong_data += std::abs(d.at(x, y, z, c) - want) > 2e-3 + 1e-3 * want ? 1 : 0;
                    }
                    for (int c = 0; c < 3; ++c) {
                        const double want = expected_v[core::usize(c)] * fade;
                        wrong_velocity += std::abs(v.at(x, y, z, c) - want) > 1e-2 + 2e-3 * std::abs(want) ? 1 : 0;
                    }
                }
        EXPECT_EQ(wrong_data, 0);
        EXPECT_EQ(wrong_velocity, 0);
    }
    ctx->sim_ctx.simulation_mode = fs::Simulation_Mode::Combustion;
}

// The texture-only twin of every cubic variant gives its fields, on a slow flow where the
// variant itself takes the shared-memory path, within the rounding of the half floats: in both
// simulation modes (the twin reads only smoke and flames cubically in the combustion mode) and
// with and without limiting.
TEST_F(AdvectionTest, TextureOnlyTwinsMatchTheirVariants) {
    constexpr int n = 16;
    set_grid(ctx, n, n, n);
    fs::Simulation_Context &sim = ctx->sim_ctx;
    const Field velocity = sequence_field(n, n, n, -0.9f, 0.9f, 9u);
    const Field data = sequence_field(n, n, n, 0.0f, 2.0f, 5u);
    const auto run = [&](Program_Type program) {
        upload_field(ctx, Texture_Name::Velocity, 0, velocity);
        upload_field(ctx, Texture_Name::Advection, 0, data);
        fs::do_advect_forward(ctx, program);
        return std::make_pair(read_field(*ctx, Texture_Name::Velocity, 1), read_field(*ctx, Texture_Name::Advection, 1));
    };
    int variants = 0;
    for (fs::Simulation_Mode mode : {fs::Simulation_Mode::Combustion, fs::Simulation_Mode::Colored_Smoke})
        for (bool limiting : {false, true}) {
            SCOPED_TRACE(core::format("%s, %s", mode == fs::Simulation_Mode::Combustion ? "combustion" : "coloured smoke",
                                      limiting ? "limiting" : "no limiting"));
            sim.simulation_mode = mode;
            sim.voxel_limiting = sim.velocity_limiting = limiting;
            for (Advection_Mode voxel : {Linear, Cubic})
                for (Advection_Mode vel : {Linear, Cubic})
                    for (Advection_Accuracy accuracy : {Advection_Accuracy::First_Order, Advection_Accuracy::Second_Order,
                                                        Advection_Accuracy::Fourth_Order}) {
                        const Program_Type program = fs::advection_program(voxel, vel, accuracy, false);
                        const Program_Type twin = fs::advection_texture_program(program);
                        SCOPED_TRACE(fs::program_name(program));
                        if (voxel == Linear && vel == Linear) {
                            EXPECT_EQ(twin, Program_Type::Invalid);
                            continue;
                        }
                        ASSERT_NE(twin, Program_Type::Invalid);
                        EXPECT_EQ(fs::advection_texture_program(fs::advection_program(voxel, vel, accuracy, true)),
                                  Program_Type(core::usize(twin) + 1));
                        ++variants;
                        select(voxel, vel, accuracy);  // the pass's uniforms follow the settings
                        const auto [v, d] = run(program);
                        const auto [tv, td] = run(twin);
                        int wrong = 0;
                        for (core::usize i = 0; i < v.texels.size(); ++i) {
                            wrong += std::abs(v.texels[i] - tv.texels[i]) > 1e-3f + 2e-3f * std::abs(v.texels[i]) ? 1 : 0;
                            wrong += std::abs(d.texels[i] - td.texels[i]) > 1e-3f + 2e-3f * std::abs(d.texels[i]) ? 1 : 0;
                        }
                        EXPECT_EQ(wrong, 0);
                    }
        }
    EXPECT_EQ(variants, 36);
    sim.simulation_mode = fs::Simulation_Mode::Combustion;
    sim.voxel_limiting = sim.velocity_limiting = false;
}

// The cubic taps are read through images bound to the fields' textures. The same program with
// its taps read by texelFetch (its variant with ADVECT_TAPS_THROUGH_SAMPLER) must give the same
// halves exactly: every cubic variant and its texture-only twin, on a slow flow (the shared path
// of the shared-memory form) and a fast one (its texture path), in both simulation modes, with
// and without limiting, and the upscale variants, whose data taps come from the fine grid.
TEST_F(AdvectionTest, TapsThroughImagesEqualTapsThroughTheSampler) {
    constexpr std::string_view through_sampler = "#define ADVECT_TAPS_THROUGH_SAMPLER 1\n";
    fs::Simulation_Context &sim = ctx->sim_ctx;
    // Runs `program` as it is and as its sampler variant on the same fields; the number of
    // halves that differ in the written velocity (forward passes) and data.
    const auto differences = [&](Program_Type program, bool upscale, const Field &velocity, const Field &data) {
        const Texture_Name data_name = upscale ? Texture_Name::Advection_Upscaled : Texture_Name::Advection;
        const auto run = [&] {
            upload_field(ctx, Texture_Name::Velocity, 0, velocity);
            upload_field(ctx, data_name, 0, data);
            if (upscale) fs::do_advect_upscale(ctx, program);
            else fs::do_advect_forward(ctx, program);
            return std::make_pair(read_field(*ctx, Texture_Name::Velocity, 1), read_field(*ctx, data_name, 1));
        };
        const auto [images_v, images_d] = run();
        const fs::Program_Compute *variant = fs::program_variant(ctx, program, through_sampler);
        EXPECT_TRUE(variant != nullptr && variant->handle != fs::program_handle(*ctx, program))
            << "no sampler variant to compare with";
        const fs::Program_Variant_Scope scope(ctx, program, through_sampler);
        const auto [sampler_v, sampler_d] = run();
        int differing = 0;
        for (core::usize i = 0; i < images_v.texels.size(); ++i) differing += images_v.texels[i] != sampler_v.texels[i];
        for (core::usize i = 0; i < images_d.texels.size(); ++i) differing += images_d.texels[i] != sampler_d.texels[i];
        return differing;
    };
    constexpr int n = 16;
    set_grid(ctx, n, n, n);
    const Field data = sequence_field(n, n, n, -0.25f, 2.0f, 5u);
    for (fs::Simulation_Mode mode : {fs::Simulation_Mode::Combustion, fs::Simulation_Mode::Colored_Smoke})
        for (bool limiting : {false, true}) {
            sim.simulation_mode = mode;
            sim.voxel_limiting = sim.velocity_limiting = limiting;
            for (Advection_Mode voxel : {Linear, Cubic})
                for (Advection_Mode vel : {Linear, Cubic})
                    for (Advection_Accuracy accuracy : {Advection_Accuracy::First_Order, Advection_Accuracy::Fourth_Order}) {
                        if (voxel == Linear && vel == Linear) continue;
                        select(voxel, vel, accuracy);
                        const Program_Type program = fs::advection_program(voxel, vel, accuracy, false);
                        for (Program_Type form : {program, fs::advection_texture_program(program)})
                            for (float speed : {0.9f, 6.0f}) {
                                SCOPED_TRACE(core::format("%s, %s, %s, speed %g", form,
                                                          mode == fs::Simulation_Mode::Combustion ? "combustion" : "coloured smoke",
                                                          limiting ? "limiting" : "no limiting", double(speed)));
                                EXPECT_EQ(differences(form, false, sequence_field(n, n, n, -speed, speed, 9u), data), 0);
                            }
                    }
        }
    constexpr int coarse = 8;
    sim.upscaling = fs::Upscaler_Setting::X2;
    sim.simulation_mode = fs::Simulation_Mode::Colored_Smoke;
    sim.voxel_limiting = sim.velocity_limiting = false;
    set_grid(ctx, coarse, coarse, coarse);
    const Field fine = sequence_field(2 * coarse, 2 * coarse, 2 * coarse, 0.0f, 2.0f, 11u);
    for (Advection_Mode vel : {Linear, Cubic}) {
        select(Cubic, vel, Advection_Accuracy::Second_Order);
        const Program_Type program = fs::advection_program(Cubic, vel, Advection_Accuracy::Second_Order, true);
        for (Program_Type form : {program, fs::advection_texture_program(program)})
            for (float speed : {0.9f, 3.0f}) {
                SCOPED_TRACE(core::format("%s, speed %g", form, double(speed)));
                EXPECT_EQ(differences(form, true, sequence_field(coarse, coarse, coarse, -speed, speed, 9u), fine), 0);
            }
    }
    sim.upscaling = fs::Upscaler_Setting::None;
    sim.simulation_mode = fs::Simulation_Mode::Combustion;
}

// Without an offset, on a grid of powers of two, the forward pass runs its program's variant
// that reads each trace's first velocity from the voxel's own texel instead of filtering at its
// centre. Against the programs themselves (variants off) it gives the same halves: every forward
// variant and texture-only twin, slow and fast flows, both modes, on 16³ and 16 × 8 × 32. On a
// 12³ grid the centres are exact only within the rounding of the floats, and the driver's
// filter then takes far more than that of a neighbour (the fields came out up to 61 half-float
// steps apart): no variant runs there, nor with an offset, nor in the upscale pass. A scope
// already open on the row is built on.
TEST_F(AdvectionTest, TraceFromTheVoxelsTexelMatchesTheFilteredTrace) {
    fs::Simulation_Context &sim = ctx->sim_ctx;
    for (std::array<int, 3> size : {std::array<int, 3>{16, 16, 16}, std::array<int, 3>{16, 8, 32}}) {
        const auto [w, h, n] = size;
        set_grid(ctx, w, h, n);
        ASSERT_TRUE(fs::advection_pass_uniforms(sim, false).trace_from_texel);
        const Field data = sequence_field(w, h, n, 0.0f, 2.0f, 5u);
        for (fs::Simulation_Mode mode : {fs::Simulation_Mode::Combustion, fs::Simulation_Mode::Colored_Smoke})
            for (Advection_Mode voxel : {Linear, Cubic})
                for (Advection_Mode vel : {Linear, Cubic})
                    for (Advection_Accuracy accuracy : {Advection_Accuracy::First_Order, Advection_Accuracy::Second_Order,
                                                        Advection_Accuracy::Fourth_Order}) {
                        sim.simulation_mode = mode;
                        select(voxel, vel, accuracy);
                        const Program_Type program = fs::advection_program(voxel, vel, accuracy, false);
                        for (Program_Type form : {program, fs::advection_texture_program(program)}) {
                            if (form == Program_Type::Invalid) continue;
                            for (float speed : {0.9f, 6.0f}) {
                                SCOPED_TRACE(core::format("%d × %d × %d, %s, %s, speed %g", w, h, n, form,
                                                          mode == fs::Simulation_Mode::Combustion ? "combustion" : "coloured smoke",
                                                          double(speed)));
                                const Field velocity = sequence_field(w, h, n, -speed, speed, 9u);
                                const auto run = [&](bool variants) {
                                    fs::program_variants_enabled = variants;
                                    upload_field(ctx, Texture_Name::Velocity, 0, velocity);
                                    upload_field(ctx, Texture_Name::Advection, 0, data);
                                    fs::do_advect_forward(ctx, form);
                                    fs::program_variants_enabled = true;
                                    return std::make_pair(read_field(*ctx, Texture_Name::Velocity, 1),
                                                          read_field(*ctx, Texture_Name::Advection, 1));
                                };
                                const auto [texel_v, texel_d] = run(true);
                                const auto [filtered_v, filtered_d] = run(false);
                                int differing = 0;
                                for (core::usize i = 0; i < texel_v.texels.size(); ++i) {
                                    differing += texel_v.texels[i] != filtered_v.texels[i];
                                    differing += texel_d.texels[i] != filtered_d.texels[i];
                                }
                                EXPECT_EQ(differing, 0);
                            }
                        }
                    }
    }
    sim.simulation_mode = fs::Simulation_Mode::Combustion;

    const Program_Type program = fs::advection_program(Cubic, Cubic, Advection_Accuracy::Second_Order, false);
    set_grid(ctx, 12, 12, 12);
    EXPECT_FALSE(fs::advection_pass_uniforms(sim, false).trace_from_texel);
    set_grid(ctx, 16, 16, 16);
    EXPECT_TRUE(fs::advection_pass_uniforms(sim, false).trace_from_texel);
    EXPECT_FALSE(fs::advection_pass_uniforms(sim, true).trace_from_texel);  // the upscale pass
    sim.advection_uniforms.sim.advection_offset = {0.5f, 0, 0};
    EXPECT_FALSE(fs::advection_pass_uniforms(sim, false).trace_from_texel);
    sim.advection_uniforms.sim.advection_offset = {0, 0, 0};

    constexpr std::string_view through_sampler = "#define ADVECT_TAPS_THROUGH_SAMPLER 1\n";
    const fs::Program_Variant_Scope scope(ctx, program, through_sampler);
    const fs::Program_Compute *nested = fs::program_variant(ctx, program, fs::trace_from_texel_define);
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->defines, std::string(through_sampler) + std::string(fs::trace_from_texel_define));
}

}  // namespace
}  // namespace sim_test
