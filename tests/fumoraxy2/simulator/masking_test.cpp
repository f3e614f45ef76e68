// The masking passes on small grids: the displayed copy without any setting that changes it,
// the display scales, the border fade, each post-process, the modulations (operators, sources,
// masks, noise, coloured smoke), the masking shapes with the stack-depth limit, and the
// upscaled copies with and without the fast upscaler; the programs built without what the
// settings cannot reach against the whole program.
#include "simulator_gl_fixture.h"

#include "fumoraxy2/simulator/simulator_run_masking.h"
#include "fumoraxy2/simulator/texture_chain.h"

#include <cmath>
#include <functional>
#include <random>

namespace sim_test {
namespace {

using fs::Program_Type;
using fs::Texture_Name;
using core::usize;

constexpr int n = 16;
constexpr float max_t = 4400.0f;

// Curve layers the tests use.
constexpr int identity_curve = 0;
constexpr int half_curve = 1;  // 0.5 everywhere

// Target codes: 10 × operator + element.
constexpr int target(int op, int element) { return 10 * op + element; }
enum Element { Smoke = 0, Temperature = 1, Flames = 2, Fuel = 3, Smoke_And_Flames = 4, All = 5 };
enum Op { Replace = 0, Add = 1, Min = 2, Max = 3, Multiply = 4 };
constexpr int source_constant = 17;

class MaskingTest : public Simulator_Gl_Test {
protected:
    void SetUp() override {
        Simulator_Gl_Test::SetUp();
        reset();
    }

    // Settings under which the pass changes nothing, on a grid of n³.
    void reset() {
        fs::Simulation_Context &sim = ctx->sim_ctx;
        sim.simulation_mode = fs::Simulation_Mode::Combustion;
        sim.upscaling = fs::Upscaler_Setting::None;
        sim.fast_upscaler = false;
        sim.timestep = 60;
        sim.volume_post_process = fs::Volume_Post_Process_Type::None;
        sim.smoke_density_scale = 100;
        sim.smoke_density_min = 0;
        sim.smoke_density_clamp = 1e6f;
        sim.fuel_density_scale = 100;
        sim.fuel_density_min = 0;
        sim.flames_density_scale = 100;
        sim.flames_density_min = 0;
        sim.uniforms_distance_ops_masks.clear();
        sim.uniforms_particles.clear();
        sim.uniforms_distance_ops_masks_max_depth = 0;
        sim.uniforms_raymarch.element_fuel_level = 1;
        sim.uniforms_raymarch.element_flames_level = 1;
        set_grid(ctx, n, n, n);

        // Nothing changes the data unless a test asks for it: the cuts lie outside the box.
        fs::Uniforms_Masking &m = sim.masking_uniforms;
        m = fs::Uniforms_Masking{};
        m.show_sim = 1;
        m.border_mask_ramp = 1;
        m.x_minus_border = m.x_plus_border = m.y_minus_border = m.y_plus_border = m.z_minus_border =
            m.z_plus_border = -1;
        for (int i = 0; i < 4; ++i) {
            m.modulation_target_combustion[usize(i)] = fs::modulation_target_off;
            m.modulation_source_max[usize(i)] = 1;
            m.modulation_mask_max[usize(i)] = 1;
            m.modulation_target_mask_min[usize(i)] = 0;
            m.modulation_target_mask_max[usize(i)] = 1;
            m.modulation_max_intensity[usize(i)] = 1;
            m.modulation_source_ramp[usize(i)] = identity_curve;
            m.modulation_mask_ramp[usize(i)] = identity_curve;
            m.modulation_per_octave_ramp[usize(i)] = identity_curve;
            m.modulation_noise_size[usize(i)] = 0.25f;
            m.modulation_noise_lacunarity[usize(i)] = 2;
            m.modulation_noise_gain[usize(i)] = 0.5f;
        }
        set_curve(identity_curve, [](float x) { return x; });
        set_curve(half_curve, [](float) { return 0.5f; });
        upload_field(ctx, Texture_Name::Velocity, 0, Field(n, n, n));
    }

    fs::Uniforms_Masking &rec() { return ctx->sim_ctx.masking_uniforms; }

    void set_curve(int layer, const std::function<float(float)> &curve) {
        std::vector<float> texels(256);
        for (int i = 0; i < 256; ++i) texels[usize(i)] = curve(float(i) / 255.0f);
        const fs::Texture_Swap_Chain &chain = ctx->textures[usize(Texture_Name::Curve_Array_Texture)];
        fs::upload_texture_data(ctx, chain, layer, 256, 1, 0, texels.data());
    }

    // Adds an active modulation slot and returns its index.
    usize add_slot(int source, int mask, int target_code) {
        fs::Uniforms_Masking &m = rec();
        const usize i = usize(m.modulation_count++);
        m.modulation_source_combustion[i] = source;
        m.modulation_mask_source[i] = mask;
        m.modulation_target_combustion[i] = target_code;
        return i;
    }
    usize add_constant_slot(float value, int target_code) {
        const usize i = add_slot(source_constant, 0, target_code);
        rec().modulation_constant_amplitude[i] = value;
        return i;
    }

    // A field of smoke, temperature (kelvin), fuel and flames, random but reproducible.
    static Field random_field(int w, int h, int d, unsigned seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> u(0.05f, 1.0f);
        Field f(w, h, d);
        for (usize k = 0; k < f.texels.size(); ++k) f.texels[k] = (k % 4 == 1 ? 3000.0f : 1.0f) * u(rng);
        return f;
    }

    // Uploads the data into the simulation slot, masks, and returns the displayed slot.
    Field mask(const Field &data, Field *stored = nullptr, float boost = 0, bool full = true, float time = 0) {
        Field s = upload_field(ctx, Texture_Name::Advection, 0, data);
        if (stored) *stored = s;
        fs::do_mask(ctx, time, boost, full);
        return read_field(*ctx, Texture_Name::Advection, 1);
    }
};

void expect_fields_near(const Field &actual, const Field &expected, float rel, const char *what) {
    ASSERT_EQ(actual.texels.size(), expected.texels.size());
    int failures = 0;
    for (usize k = 0; k < actual.texels.size() && failures < 5; ++k) {
        const float e = expected.texels[k];
        if (std::abs(actual.texels[k] - e) > rel * std::max(1.0f, std::abs(e))) {
            ++failures;
            ADD_FAILURE() << what << ": texel " << k / 4 << " channel " << k % 4 << " is " << actual.texels[k]
                          << ", expected " << e;
        }
    }
}

// Half floats hold about three decimal digits.
constexpr float half_rel = 2e-3f;

TEST_F(MaskingTest, WithoutSettingsTheDisplayedSlotEqualsTheSimulationSlot) {
    for (bool full : {true, false}) {
        SCOPED_TRACE(full ? "full" : "minimal");
        const Field data = random_field(n, n, n, 1);
        Field stored;
        const fs::Texture_Swap_Chain &chain = ctx->textures[usize(Texture_Name::Advection)];
        const core::i64 index = chain.current_index;
        const Field shown = mask(data, &stored, 0, full);
        expect_fields_near(shown, stored, 0, "displayed");
        // The simulation slot and the chain's rotation are untouched.
        expect_fields_near(read_field(*ctx, Texture_Name::Advection, 0), stored, 0, "simulation");
        EXPECT_EQ(chain.current_index, index);
    }
    take_gl_messages();
}

TEST_F(MaskingTest, PostProcessesAndModulationsNeverWriteTheSimulationSlot) {
    ctx->sim_ctx.volume_post_process = fs::Volume_Post_Process_Type::Dilate;
    rec().volume_post_process = 3;
    rec().dilate_smoke = 1;
    add_constant_slot(0.5f, target(Replace, All));
    Field stored;
    const Field shown = mask(random_field(n, n, n, 2), &stored);
    expect_fields_near(read_field(*ctx, Texture_Name::Advection, 0), stored, 0, "simulation");
    EXPECT_FLOAT_EQ(shown.at(3, 3, 3, 1), 0.5f);
}

// The display scales, thresholds and clamp, in both modes and for both program kinds.
TEST_F(MaskingTest, DisplayScales) {
    struct Case {
        const char *name;
        std::function<void(fs::Simulation_Context &)> set;
        float boost;
        // Expected display value of each channel from the stored one.
        std::function<std::array<float, 4>(std::array<float, 4>)> expect;
    };
    const Case cases[] = {
        {"show_sim off, combustion",
         [](fs::Simulation_Context &s) { s.masking_uniforms.show_sim = 0; }, 0,
         [](std::array<float, 4> v) { return std::array<float, 4>{0, v[1], 0, 0}; }},
        {"show_sim off, coloured smoke",
         [](fs::Simulation_Context &s) {
             s.masking_uniforms.show_sim = 0;
             s.simulation_mode = fs::Simulation_Mode::Colored_Smoke;
         },
         0, [](std::array<float, 4> v) { return std::array<float, 4>{0, v[1], v[2], v[3]}; }},
        {"boost 50 on a scale of 100", [](fs::Simulation_Context &) {}, 50,
         [](std::array<float, 4> v) { return std::array<float, 4>{1.5f * v[0], v[1], v[2], v[3]}; }},
        {"scales, thresholds and clamp",
         [](fs::Simulation_Context &s) {
             s.smoke_density_scale = 200;
             s.smoke_density_min = 10;
             s.smoke_density_clamp = 100;
             s.fuel_density_scale = 50;
             s.fuel_density_min = 20;
             s.flames_density_scale = 300;
             s.flames_density_min = 30;
         },
         0,
         [](std::array<float, 4> v) {
             return std::array<float, 4>{std::clamp(2 * v[0] - 0.1f, 0.0f, 1.0f), v[1],
                                         std::max(0.0f, 0.5f * v[2] - 0.2f), std::max(0.0f, 3 * v[3] - 0.3f)};
         }},
        // A fuel level other than 1 hides the fuel; a flames level other than 1 drops the
        // flames threshold only.
        {"element levels",
         [](fs::Simulation_Context &s) {
             s.uniforms_raymarch.element_fuel_level = 0.5f;
             s.uniforms_raymarch.element_flames_level = 0.99f;
             s.flames_density_min = 40;
             s.fuel_density_min = -10;
         },
         0, [](std::array<float, 4> v) { return std::array<float, 4>{v[0], v[1], 0.1f, v[3]}; }},
        {"coloured smoke keeps its colour",
         [](fs::Simulation_Context &s) {
             s.simulation_mode = fs::Simulation_Mode::Colored_Smoke;
             s.fuel_density_scale = 0;
             s.flames_density_scale = 0;
             s.fuel_density_min = 50;
         },
         0, [](std::array<float, 4> v) { return v; }},
    };
    for (bool full : {true, false}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (full ? " (full)" : " (minimal)"));
            reset();
            c.set(ctx->sim_ctx);
            Field stored;
            const Field shown = mask(random_field(n, n, n, 3), &stored, c.boost, full);
            Field expected(n, n, n);
            for (usize t = 0; t < usize(n * n * n); ++t) {
                std::array<float, 4> v;
                for (usize ch = 0; ch < 4; ++ch) v[ch] = stored.texels[4 * t + ch];
                const std::array<float, 4> e = c.expect(v);
                for (usize ch = 0; ch < 4; ++ch) expected.texels[4 * t + ch] = e[ch];
            }
            expect_fields_near(shown, expected, half_rel, c.name);
        }
    }
}

// The fade towards the cuts: its profile, its exponent, the temperature exemption of the
// combustion mode, and the minimal programs that never fade.
TEST_F(MaskingTest, BorderFade) {
    const auto face = [](float u, float b, float t) { return std::clamp((u - b) / (t + 0.01f), 0.0f, 1.0f); };
    for (bool colored : {false, true}) {
        for (float ramp : {1.0f, 2.0f}) {
            SCOPED_TRACE(core::format("colored %v ramp %v", colored, ramp));
            reset();
            if (colored) ctx->sim_ctx.simulation_mode = fs::Simulation_Mode::Colored_Smoke;
            fs::Uniforms_Masking &m = rec();
            m.border_mask_ramp = ramp;
            m.x_minus_border = 0.1f, m.x_minus_width = 0.2f;
            m.x_plus_border = 0, m.x_plus_width = 0.3f;
            m.y_minus_border = 0, m.y_minus_width = 0;
            m.y_plus_border = 0.25f, m.y_plus_width = 0.1f;
            m.z_minus_border = 0.5f, m.z_minus_width = 0.2f;
            m.z_plus_border = 0, m.z_plus_width = 0;
            Field stored;
            const Field shown = mask(random_field(n, n, n, 4), &stored);
            Field expected = stored;
            for (int z = 0; z < n; ++z)
                for (int y = 0; y < n; ++y)
                    for (int x = 0; x < n; ++x) {
                        const float u = (x + 0.5f) / n, v = (y + 0.5f) / n, w = (z + 0.5f) / n;
                        const float f = face(u, 0.1f, 0.2f) * face(1 - u, 0, 0.3f) * face(v, 0, 0) *
                                        face(1 - v, 0.25f, 0.1f) * face(w, 0.5f, 0.2f) * face(1 - w, 0, 0);
                        const float M = std::pow(f, ramp);
                        for (int c = 0; c < 4; ++c)
                            if (colored || c != 1) expected.at(x, y, z, c) *= M;
                    }
            expect_fields_near(shown, expected, 5e-3f, "faded");
            // No fade in the minimal programs.
            expect_fields_near(mask(stored, nullptr, 0, false), stored, 0, "minimal");
        }
    }
}

// One voxel of data in an empty grid, moved along x by one voxel per blur sample.
TEST_F(MaskingTest, MotionBlurStyles) {
    struct Case {
        const char *name;
        int style;
        std::function<float(int)> weight;  // displayed share of the spike at offset d along x
    };
    const float g[9] = {0.08745f, 0.085724f, 0.080748f, 0.073088f, 0.06357f, 0.05313f, 0.042669f, 0.032928f, 0.024418f};
    const Case cases[] = {
        {"box", 1, [](int d) { return std::abs(d) <= 8 ? 1.0f / 17.0f : 0.0f; }},
        {"gaussian", 2, [&](int d) { return std::abs(d) <= 8 ? g[std::abs(d)] : 0.0f; }},
        // The centre takes no part in the maximum: the spike itself vanishes.
        {"maximum", 3, [](int d) { return d != 0 && std::abs(d) <= 8 ? 1.0f : 0.0f; }},
        {"none", 0, [](int d) { return d == 0 ? 1.0f : 0.0f; }},
    };
    constexpr int big = 32;  // room for eight samples on each side
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        set_grid(ctx, big, 8, 8);
        ctx->sim_ctx.volume_post_process = fs::Volume_Post_Process_Type::Motion_Blur;
        fs::Uniforms_Masking &m = rec();
        m.volume_post_process = 1;
        m.smoke_mb_style = c.style;
        m.temperature_mb_style = c.style;
        m.fuel_mb_style = 0;  // the fuel is not blurred
        m.flames_mb_style = c.style;
        // dt × velocity × intensity / 17 is one voxel (1 / 32 of the box) per sample.
        m.motionblur_intensity = 17;
        Field velocity(big, 8, 8);
        for (usize k = 0; k < velocity.texels.size(); k += 4) velocity.texels[k] = 60.0f / big;
        upload_field(ctx, Texture_Name::Velocity, 0, velocity);
        Field data(big, 8, 8);
        const int cx = 16;
        data.at(cx, 4, 4, 0) = 1;
        data.at(cx, 4, 4, 1) = 1000;
        data.at(cx, 4, 4, 2) = 1;
        data.at(cx, 4, 4, 3) = 1;
        const Field shown = mask(data);
        for (int x = 0; x < big; ++x) {
            const float w = c.weight(x - cx);
            EXPECT_NEAR(shown.at(x, 4, 4, 0), w, 2e-3f) << "x " << x;
            EXPECT_NEAR(shown.at(x, 4, 4, 1), 1000 * w, 2) << "x " << x;
            EXPECT_NEAR(shown.at(x, 4, 4, 3), w, 2e-3f) << "x " << x;
            EXPECT_FLOAT_EQ(shown.at(x, 4, 4, 2), x == cx ? 1.0f : 0.0f) << "x " << x;
            EXPECT_FLOAT_EQ(shown.at(x, 3, 4, 0), 0.0f) << "x " << x;
        }
    }
}

// Trilinear sample of a field with zero outside (the data textures' border), at uvw.
float sample_linear(const Field &f, std::array<float, 3> uvw, int c) {
    const float gx = uvw[0] * f.w - 0.5f, gy = uvw[1] * f.h - 0.5f, gz = uvw[2] * f.d - 0.5f;
    const int x0 = int(std::floor(gx)), y0 = int(std::floor(gy)), z0 = int(std::floor(gz));
    const float fx = gx - x0, fy = gy - y0, fz = gz - z0;
    const auto at = [&](int x, int y, int z) {
        if (x < 0 || y < 0 || z < 0 || x >= f.w || y >= f.h || z >= f.d) return 0.0f;
        return f.at(x, y, z, c);
    };
    float r = 0;
    for (int k = 0; k < 8; ++k) {
        const int dx = k & 1, dy = (k >> 1) & 1, dz = (k >> 2) & 1;
        r += (dx ? fx : 1 - fx) * (dy ? fy : 1 - fy) * (dz ? fz : 1 - fz) * at(x0 + dx, y0 + dy, z0 + dz);
    }
    return r;
}

TEST_F(MaskingTest, SharpenAgainstTheBlurOfSixRotatedSamples) {
    ctx->sim_ctx.volume_post_process = fs::Volume_Post_Process_Type::Sharpen;
    fs::Uniforms_Masking &m = rec();
    m.volume_post_process = 2;
    m.sharpen_smoke_intensity = 0.8f;
    m.sharpen_temperature_intensity = 0;
    m.sharpen_fuel_intensity = 0.4f;
    m.sharpen_flames_intensity = 2;
    m.sharpen_colored_smoke_intensity = 5;  // not in combustion mode
    Field stored;
    const Field shown = mask(random_field(n, n, n, 5), &stored);
    const float s[4] = {0.8f, 0, 0.4f, 2};
    const std::array<float, 3> c{1.41f / n, 1.168f / n, 1.168f / n};
    const std::array<std::array<float, 3>, 6> o{{{c[0], c[1], c[2]},
                                                 {-c[0], -c[1], -c[2]},
                                                 {-c[1], c[0], c[2]},
                                                 {c[1], -c[0], -c[2]},
                                                 {c[2], -c[1], c[0]},
                                                 {-c[2], c[1], -c[0]}}};
    Field expected(n, n, n);
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                for (int ch = 0; ch < 4; ++ch) {
                    const std::array<float, 3> uvw{(x + 0.5f) / n, (y + 0.5f) / n, (z + 0.5f) / n};
                    float sum = 0;
                    for (const auto &d : o)
                        sum += sample_linear(stored, {uvw[0] + d[0], uvw[1] + d[1], uvw[2] + d[2]}, ch);
                    const float v = stored.at(x, y, z, ch);
                    const float blurred = (3.4641f * v + 1.91f * sum) / 14.9241f;
                    expected.at(x, y, z, ch) = std::max(0.0f, v + s[ch] * (v - blurred));
                }
    // The texture unit's filter weights are coarser than floats.
    expect_fields_near(shown, expected, 2e-2f, "sharpened");
    // The temperature has no sharpening weight.
    for (usize k = 1; k < shown.texels.size(); k += 4) ASSERT_FLOAT_EQ(shown.texels[k], stored.texels[k]);
}

TEST_F(MaskingTest, DilateReachesFacesCornersAndSecondNeighbours) {
    ctx->sim_ctx.volume_post_process = fs::Volume_Post_Process_Type::Dilate;
    fs::Uniforms_Masking &m = rec();
    m.volume_post_process = 3;
    m.dilate_smoke = 1;
    m.dilate_temperature = 0;
    m.dilate_fuel = 0.5f;
    m.dilate_flames = 1;
    m.dilate_softness = 0.5f;  // corners 0.875, second neighbours 0.75
    Field data(n, n, n);
    data.at(8, 8, 8, 0) = 1;
    data.at(8, 8, 8, 1) = 1000;
    data.at(8, 8, 8, 2) = 1;
    // A spike on the face of the grid: nothing is read beyond the face.
    data.at(0, 4, 4, 3) = 1;
    const Field shown = mask(data);
    struct Offset {
        int dx, dy, dz;
        float share;
    };
    const Offset offsets[] = {{0, 0, 0, 1},     {1, 0, 0, 1},     {0, -1, 0, 1},    {0, 0, 1, 1},
                              {1, 1, 1, 0.875f}, {-1, 1, -1, 0.875f}, {2, 0, 0, 0.75f}, {0, 0, -2, 0.75f},
                              {1, 1, 0, 0},     {2, 1, 0, 0},     {3, 0, 0, 0}};
    for (const Offset &o : offsets) {
        SCOPED_TRACE(core::format("offset (%v, %v, %v)", o.dx, o.dy, o.dz));
        EXPECT_NEAR(shown.at(8 + o.dx, 8 + o.dy, 8 + o.dz, 0), o.share, 1e-3f);
        EXPECT_NEAR(shown.at(8 + o.dx, 8 + o.dy, 8 + o.dz, 2), o.dx || o.dy || o.dz ? 0.5f * o.share : 1.0f, 1e-3f);
        EXPECT_FLOAT_EQ(shown.at(8 + o.dx, 8 + o.dy, 8 + o.dz, 1), o.dx || o.dy || o.dz ? 0.0f : 1000.0f);
    }
    EXPECT_FLOAT_EQ(shown.at(0, 4, 4, 3), 1.0f);
    EXPECT_FLOAT_EQ(shown.at(1, 4, 4, 3), 1.0f);
    EXPECT_FLOAT_EQ(shown.at(2, 4, 4, 3), 0.75f);
    EXPECT_FLOAT_EQ(shown.at(n - 1, 4, 4, 3), 0.0f);
}

// Operators and elements of the target codes with a constant modulation value, and the mask
// weight mapped onto the target-mask range.
TEST_F(MaskingTest, ModulationTargets) {
    struct Case {
        const char *name;
        float m;
        int code;
        float target_mask_max;
        std::function<std::array<float, 4>(std::array<float, 4>)> expect;
    };
    using A = std::array<float, 4>;
    const Case cases[] = {
        {"replace temperature", 0.5f, target(Replace, Temperature), 1, [](A v) { return A{v[0], 2200, v[2], v[3]}; }},
        {"replace all", 0.5f, target(Replace, All), 1, [](A) { return A{0.5f, 0.5f, 0.5f, 0.5f}; }},
        {"add smoke", 0.25f, target(Add, Smoke), 1, [](A v) { return A{v[0] + 0.25f, v[1], v[2], v[3]}; }},
        {"add temperature", 0.25f, target(Add, Temperature), 1,
         [](A v) { return A{v[0], v[1] + 1100, v[2], v[3]}; }},
        {"min flames", 0.3f, target(Min, Flames), 1,
         [](A v) { return A{v[0], v[1], v[2], std::min(0.3f, v[3])}; }},
        {"max fuel", 0.6f, target(Max, Fuel), 1, [](A v) { return A{v[0], v[1], std::max(0.6f, v[2]), v[3]}; }},
        {"max temperature", 0.5f, target(Max, Temperature), 1,
         [](A v) { return A{v[0], std::max(2200.0f, v[1]), v[2], v[3]}; }},
        {"multiply temperature", 0.5f, target(Multiply, Temperature), 1,
         [](A v) { return A{v[0], 0.5f * v[1], v[2], v[3]}; }},
        {"multiply smoke and flames", 0.5f, target(Multiply, Smoke_And_Flames), 1,
         [](A v) { return A{0.5f * v[0], v[1], v[2], 0.5f * v[3]}; }},
        {"multiply all", 0.5f, target(Multiply, All), 1,
         [](A v) { return A{0.5f * v[0], 0.5f * v[1], 0.5f * v[2], 0.5f * v[3]}; }},
        {"no mask, target-mask range 0..0.5", 1.0f, target(Replace, Smoke), 0.5f,
         [](A v) { return A{0.5f * v[0] + 0.5f, v[1], v[2], v[3]}; }},
        {"switched off", 1.0f, fs::modulation_target_off, 1, [](A v) { return v; }},
        {"no such element", 1.0f, 7, 1, [](A v) { return v; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        const usize slot = add_constant_slot(c.m, c.code);
        rec().modulation_target_mask_max[slot] = c.target_mask_max;
        Field stored;
        const Field shown = mask(random_field(n, n, n, 6), &stored);
        Field expected(n, n, n);
        for (usize t = 0; t < usize(n * n * n); ++t) {
            A v;
            for (usize ch = 0; ch < 4; ++ch) v[ch] = stored.texels[4 * t + ch];
            const A e = c.expect(v);
            for (usize ch = 0; ch < 4; ++ch) expected.texels[4 * t + ch] = e[ch];
        }
        expect_fields_near(shown, expected, half_rel, c.name);
    }
}

// Sources and masks read from the voxel, the velocity and the position; a second slot sees what
// the first one wrote.
TEST_F(MaskingTest, ModulationSourcesAndMasks) {
    Field data = random_field(n, n, n, 7);
    // Smoke from the current smoke: m = 2 x.
    {
        const usize s = add_slot(0, 0, target(Replace, Smoke));
        rec().modulation_max_intensity[s] = 2;
        Field stored;
        const Field shown = mask(data, &stored);
        for (usize k = 0; k < shown.texels.size(); k += 4) ASSERT_NEAR(shown.texels[k], 2 * stored.texels[k], 4e-3f);
    }
    // Flames from the temperature in units of 4400 K, masked by the height.
    {
        reset();
        add_slot(1, 7, target(Replace, Flames));
        Field stored;
        const Field shown = mask(data, &stored);
        for (int z = 0; z < n; z += 5)
            for (int x = 0; x < n; x += 3) {
                const float w = (z + 0.5f) / n;
                const float m = stored.at(x, 2, z, 1) / max_t;
                ASSERT_NEAR(shown.at(x, 2, z, 3), (1 - w) * stored.at(x, 2, z, 3) + w * m, 3e-3f);
            }
    }
    // Chained slots: the second reads the current smoke written by the first; the source range
    // 0.2 .. 0.6 maps onto the curve; the pre-processed smoke still holds the input.
    {
        reset();
        add_constant_slot(0.4f, target(Replace, Smoke));
        const usize s1 = add_slot(0, 0, target(Replace, Fuel));
        rec().modulation_source_min[s1] = 0.2f;
        rec().modulation_source_max[s1] = 0.6f;
        add_slot(11, 0, target(Replace, Flames));
        Field stored;
        const Field shown = mask(data, &stored);
        for (usize k = 0; k < shown.texels.size(); k += 4) {
            ASSERT_NEAR(shown.texels[k], 0.4f, 1e-3f);
            ASSERT_NEAR(shown.texels[k + 2], 0.5f, 2e-3f);
            ASSERT_NEAR(shown.texels[k + 3], stored.texels[k], 2e-3f);
        }
    }
    // Speed and vorticity of a solid-body rotation about z with ω = 0.5 voxel per voxel.
    {
        reset();
        Field velocity(n, n, n);
        for (int z = 0; z < n; ++z)
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    velocity.at(x, y, z, 0) = -0.5f * (y + 0.5f - 8);
                    velocity.at(x, y, z, 1) = 0.5f * (x + 0.5f - 8);
                }
        upload_field(ctx, Texture_Name::Velocity, 0, velocity);
        const usize a = add_slot(4, 0, target(Replace, Smoke));  // speed over 0 .. 8
        rec().modulation_source_max[a] = 8;
        const usize b = add_slot(5, 0, target(Replace, Fuel));  // vorticity over 0 .. 2
        rec().modulation_source_max[b] = 2;
        const Field shown = mask(data);
        for (int y = 2; y < n - 2; y += 3)
            for (int x = 2; x < n - 2; x += 3) {
                const float speed = 0.5f * std::hypot(x + 0.5f - 8, y + 0.5f - 8);
                ASSERT_NEAR(shown.at(x, y, 5, 0), speed / 8, 3e-3f);
                ASSERT_NEAR(shown.at(x, y, 5, 2), 0.5f, 3e-3f);  // vorticity 2ω = 1
            }
    }
}

TEST_F(MaskingTest, ModulationNoise) {
    const Field data = random_field(n, n, n, 8);
    const auto run = [&](int octaves, int per_octave, float speed, float time) {
        reset();
        const usize s = add_slot(16, 0, target(Replace, Smoke));
        rec().modulation_noise_octaves[s] = octaves;
        rec().modulation_per_octave_ramp[s] = per_octave;
        rec().modulation_noise_speed[s] = speed;
        rec().modulation_noise_seed[s] = 0x10003;  // only the low 16 bits count
        return mask(data, nullptr, 0, true, time);
    };
    // Without octaves, or with a flat per-octave curve, the noise is 0.5 everywhere.
    for (const Field &f : {run(0, identity_curve, 1, 0), run(3, half_curve, 1, 0)})
        for (usize k = 0; k < f.texels.size(); k += 4) ASSERT_FLOAT_EQ(f.texels[k], 0.5f);
    // Two octaves vary over space within 0.5 (1 ± 1)(1 ± 0.5), follow the time only with a speed,
    // and shift with the seed.
    const Field a = run(2, identity_curve, 1, 0);
    float lo = 1e9f, hi = -1e9f;
    for (usize k = 0; k < a.texels.size(); k += 4) lo = std::min(lo, a.texels[k]), hi = std::max(hi, a.texels[k]);
    EXPECT_GE(lo, 0.0f);
    EXPECT_LE(hi, 1.5f);
    EXPECT_GT(hi - lo, 0.1f);
    const Field later = run(2, identity_curve, 1, 3.7f);
    const Field still = run(2, identity_curve, 0, 3.7f);
    const Field still_at_0 = run(2, identity_curve, 0, 0);
    float moved = 0, stayed = 0;
    for (usize k = 0; k < a.texels.size(); k += 4) {
        moved = std::max(moved, std::abs(later.texels[k] - a.texels[k]));
        stayed = std::max(stayed, std::abs(still.texels[k] - still_at_0.texels[k]));
    }
    EXPECT_GT(moved, 0.01f);
    EXPECT_EQ(stayed, 0.0f);
}

// Coloured smoke only modulates its density: slots touching other channels are switched off in
// the record itself.
TEST_F(MaskingTest, ColoredSmokeModulatesOnlyTheDensity) {
    ctx->sim_ctx.simulation_mode = fs::Simulation_Mode::Colored_Smoke;
    add_constant_slot(0.9f, target(Replace, Fuel));        // other target: off
    add_slot(1, 0, target(Replace, Smoke));                 // reads the temperature: off
    const usize ok = add_slot(0, 0, target(Multiply, Smoke));  // smoke to smoke
    const usize masked = add_constant_slot(0.1f, target(Add, Smoke));
    rec().modulation_mask_source[masked] = 3;  // masked by the fuel: off
    Field stored;
    const Field shown = mask(random_field(n, n, n, 9), &stored);
    EXPECT_EQ(rec().modulation_target_combustion[0], fs::modulation_target_off);
    EXPECT_EQ(rec().modulation_target_combustion[1], fs::modulation_target_off);
    EXPECT_EQ(rec().modulation_target_combustion[ok], target(Multiply, Smoke));
    EXPECT_EQ(rec().modulation_target_combustion[masked], fs::modulation_target_off);
    for (usize k = 0; k < shown.texels.size(); k += 4) {
        const float x = stored.texels[k];
        ASSERT_NEAR(shown.texels[k], x * x, 3e-3f);
        for (usize c = 1; c < 4; ++c) ASSERT_FLOAT_EQ(shown.texels[k + c], stored.texels[k + c]);
    }
}

fs::Distance_Op sphere_op(std::array<float, 3> pos, float radius) {
    fs::Distance_Op op;
    op.type = 0;  // sphere
    op.pos = pos;
    op.previous_pos = pos;
    op.params[0] = radius;
    return op;
}

// The shape weight clamp((10 - d) / 20, 0, 1) at the simulation voxel s.
float shape_weight(std::array<float, 3> s, std::array<float, 3> centre, float radius) {
    const float d = std::hypot(s[0] - centre[0], s[1] - centre[1], s[2] - centre[2]) - radius;
    return std::clamp((10 - d) / 20, 0.0f, 1.0f);
}

TEST_F(MaskingTest, MaskingShapesAndTheirStackLimit) {
    fs::Simulation_Context &sim = ctx->sim_ctx;
    // A shape that is not the first of the list.
    sim.uniforms_distance_ops_masks = {sphere_op({100, 100, 100}, 1), sphere_op({4, 4, 4}, 3)};
    rec().start_shapes = 1;
    rec().num_shapes = 1;
    add_slot(15, 0, target(Replace, Smoke));
    const Field data = random_field(n, n, n, 10);
    for (core::i64 depth : {1, 21}) {
        SCOPED_TRACE(depth);
        sim.uniforms_distance_ops_masks_max_depth = depth;
        const Field shown = mask(data);
        for (int z = 0; z < n; z += 3)
            for (int x = 0; x < n; x += 3)
                ASSERT_NEAR(shown.at(x, 7, z, 0), shape_weight({float(x), 7, float(z)}, {4, 4, 4}, 3), 2e-3f);
    }
    // As a mask: the smoke is replaced by 0 inside, kept far outside.
    rec().modulation_source_combustion[0] = source_constant;
    rec().modulation_constant_amplitude[0] = 0;
    rec().modulation_mask_source[0] = 16;
    Field stored;
    const Field shown = mask(data, &stored);
    for (int k = 0; k < n; k += 3) {
        const float w = shape_weight({float(k), float(k), 4}, {4, 4, 4}, 3);
        EXPECT_NEAR(shown.at(k, k, 4, 0), stored.at(k, k, 4, 0) * (1 - w), 2e-3f) << k;
    }
    // Without shapes the weight is 1.
    rec().num_shapes = 0;
    const Field none = mask(data);
    for (usize k = 0; k < none.texels.size(); k += 4) ASSERT_FLOAT_EQ(none.texels[k], 0.0f);

    // A programme deeper than 21 runs no pass: the displayed slot keeps what it held.
    sim.uniforms_distance_ops_masks_max_depth = 22;
    Field previous = upload_field(ctx, Texture_Name::Advection, 1, random_field(n, n, n, 11));
    expect_fields_near(mask(data), previous, 0, "kept");
}

TEST_F(MaskingTest, ProgramChoice) {
    struct Case {
        core::i64 depth;
        bool full, upscaled;
        Program_Type expected;
    };
    const Case cases[] = {
        {0, true, false, Program_Type::Masking_2},           {2, true, false, Program_Type::Masking_2},
        {3, false, false, Program_Type::Masking_Minimal_4},  {8, true, true, Program_Type::Masking_Upscaled_8},
        {21, false, true, Program_Type::Masking_Upscaled_Minimal_16},
    };
    for (const Case &c : cases) {
        Program_Type p = Program_Type::Invalid;
        ASSERT_TRUE(fs::masking_program(c.depth, c.full, c.upscaled, &p)) << c.depth;
        EXPECT_EQ(p, c.expected) << c.depth;
    }
    Program_Type p = Program_Type::Invalid;
    EXPECT_FALSE(fs::masking_program(22, true, false, &p));
}

// The fast upscaler filters the coarse state onto the fine grid; without it the upscaled state
// itself is masked. Both evaluate the shapes on the simulation voxel of each fine
// voxel.
TEST_F(MaskingTest, UpscaledDataAreMaskedOnTheFineGrid) {
    constexpr int c = 8, f = 2 * c;
    fs::Simulation_Context &sim = ctx->sim_ctx;
    sim.upscaling = fs::Upscaler_Setting::X2;
    set_grid(ctx, c, c, c);
    upload_field(ctx, Texture_Name::Velocity, 0, Field(c, c, c));
    ASSERT_EQ(read_field(*ctx, Texture_Name::Advection_Upscaled, 1).w, f);
    sim.uniforms_distance_ops_masks = {sphere_op({3, 3, 3}, 1)};
    sim.uniforms_distance_ops_masks_max_depth = 1;
    rec().num_shapes = 1;
    add_slot(15, 0, target(Replace, Fuel));

    // Coarse data: a ramp in x in the smoke, constant flames.
    Field coarse(c, c, c);
    for (int z = 0; z < c; ++z)
        for (int y = 0; y < c; ++y)
            for (int x = 0; x < c; ++x) {
                coarse.at(x, y, z, 0) = 0.1f * x;
                coarse.at(x, y, z, 3) = 0.5f;
            }
    for (bool fast : {true, false}) {
        SCOPED_TRACE(fast ? "fast upscaler" : "upscaled state");
        sim.fast_upscaler = fast;
        Field fine(f, f, f);
        for (int z = 0; z < f; ++z)
            for (int y = 0; y < f; ++y)
                for (int x = 0; x < f; ++x) {
                    fine.at(x, y, z, 0) = 0.05f * x;
                    fine.at(x, y, z, 3) = 0.25f;
                }
        Field fine_stored = upload_field(ctx, Texture_Name::Advection_Upscaled, 0, fine);
        Field coarse_shown = mask(coarse);
        const Field shown = read_field(*ctx, Texture_Name::Advection_Upscaled, 1);
        ASSERT_EQ(shown.w, f);
        // The coarse copy is masked as ever.
        EXPECT_NEAR(coarse_shown.at(5, 4, 4, 0), 0.5f, 1e-3f);
        EXPECT_NEAR(coarse_shown.at(3, 3, 3, 2), 0.55f, 1e-3f);
        for (int z = 3; z < f - 3; z += 2)
            for (int x = 3; x < f - 3; ++x) {
                const int y = 6;
                // Fast: the cubic B-spline keeps the ramp, at coarse coordinate x / 2.
                const float smoke = fast ? 0.1f * (x * 0.5f) : fine_stored.at(x, y, z, 0);
                const float flames = fast ? 0.5f : 0.25f;
                ASSERT_NEAR(shown.at(x, y, z, 0), smoke, 3e-3f) << x << " " << z;
                ASSERT_NEAR(shown.at(x, y, z, 3), flames, 2e-3f) << x << " " << z;
                const std::array<float, 3> s{float(x / 2), float(y / 2), float(z / 2)};
                ASSERT_NEAR(shown.at(x, y, z, 2), shape_weight(s, {3, 3, 3}, 1), 2e-3f) << x << " " << z;
            }
        // The upscaled simulation state is never written.
        expect_fields_near(read_field(*ctx, Texture_Name::Advection_Upscaled, 0), fine_stored, 0, "upscaled state");
    }
    // With the limit exceeded no pass runs, the upscaled one included.
    sim.uniforms_distance_ops_masks_max_depth = 22;
    Field previous = upload_field(ctx, Texture_Name::Advection_Upscaled, 1, Field(f, f, f));
    fs::do_mask(ctx, 0, 0, true);
    expect_fields_near(read_field(*ctx, Texture_Name::Advection_Upscaled, 1), previous, 0, "kept");
    sim.upscaling = fs::Upscaler_Setting::None;
    set_grid(ctx, n, n, n);
}

// The post-processes of the fast upscaler on a ramp, which the cubic B-spline reproduces:
// sharpening leaves it as it is (its blur is symmetric), dilation takes the largest of its
// samples, the one farthest along x.
TEST_F(MaskingTest, FastUpscalerPostProcessesOnARamp) {
    constexpr int c = 8, f = 2 * c;
    fs::Simulation_Context &sim = ctx->sim_ctx;
    sim.upscaling = fs::Upscaler_Setting::X2;
    sim.fast_upscaler = true;
    set_grid(ctx, c, c, c);
    upload_field(ctx, Texture_Name::Velocity, 0, Field(c, c, c));
    Field coarse(c, c, c);
    for (int z = 0; z < c; ++z)
        for (int y = 0; y < c; ++y)
            for (int x = 0; x < c; ++x) coarse.at(x, y, z, 0) = 0.1f * x;
    for (int post : {2, 3}) {
        SCOPED_TRACE(post == 2 ? "sharpen" : "dilate");
        sim.volume_post_process = fs::Volume_Post_Process_Type(post);
        rec().volume_post_process = post;
        rec().sharpen_smoke_intensity = 1;
        rec().dilate_smoke = 1;
        mask(coarse);
        const Field shown = read_field(*ctx, Texture_Name::Advection_Upscaled, 1);
        // The farthest sample along x lies 1.41 × 1.25 fine voxels ahead.
        const float ahead = post == 3 ? 1.41f * 1.25f : 0.0f;
        for (int x = 5; x < f - 6; ++x)
            ASSERT_NEAR(shown.at(x, 8, 8, 0), 0.1f * (x + ahead) * 0.5f, 3e-3f) << x;
    }
    sim.upscaling = fs::Upscaler_Setting::None;
    set_grid(ctx, n, n, n);
}

// The programs built without the parts the settings cannot reach show what the whole program
// shows, bit for bit, with each part in turn switched on (so that a part left out while its
// settings act shows), on the simulation grid and on the upscaled grid with and without the
// fast upscaler.
TEST_F(MaskingTest, VariantsMaskWhatTheWholeProgramMasks) {
    using Mask = fs::Masking_Source_Elements_Combustion;
    using Source = fs::Modulation_Source_Elements_Combustion;
    using Post = fs::Volume_Post_Process_Type;
    fs::Simulation_Context &sim = ctx->sim_ctx;
    const auto post = [&](Post p) {
        sim.volume_post_process = p;
        rec().volume_post_process = int(p);
    };
    struct Case {
        const char *name;
        std::function<void()> set;
    };
    const Case cases[] = {
        {"nothing to reach", [] {}},
        {"motion blur",
         [&] {
             post(Post::Motion_Blur);
             rec().smoke_mb_style = 1;
             rec().motionblur_intensity = 40;
         }},
        {"sharpen",
         [&] {
             post(Post::Sharpen);
             rec().sharpen_smoke_intensity = 1;
         }},
        {"dilate",
         [&] {
             post(Post::Dilate);
             rec().dilate_smoke = 1;
         }},
        {"a constant slot", [&] { add_constant_slot(0.5f, target(Multiply, All)); }},
        {"the speed as a source",
         [&] { rec().modulation_source_max[add_slot(int(Source::Velocity), 0, target(Multiply, Smoke))] = 4; }},
        {"the vorticity as a mask",
         [&] { add_slot(source_constant, int(Mask::Vorticity), target(Replace, Flames)); }},
        {"the shapes as a source",
         [&] {
             sim.uniforms_distance_ops_masks = {sphere_op({4, 4, 4}, 3)};
             sim.uniforms_distance_ops_masks_max_depth = 1;
             rec().num_shapes = 1;
             add_slot(int(Source::Masking_shapes_SDF), 0, target(Replace, Fuel));
         }},
        {"the noise as a mask",
         [&] {
             const usize s = add_slot(source_constant, int(Mask::Noise), target(Replace, Smoke));
             rec().modulation_noise_octaves[s] = 2;
         }},
    };
    struct Grid {
        const char *name;
        fs::Upscaler_Setting upscaling;
        bool fast;
    };
    const Grid grids[] = {{"simulation grid", fs::Upscaler_Setting::None, false},
                          {"fast upscaler", fs::Upscaler_Setting::X2, true},
                          {"upscaled state", fs::Upscaler_Setting::X2, false}};
    for (const Grid &g : grids) {
        SCOPED_TRACE(g.name);
        const int c = g.upscaling == fs::Upscaler_Setting::None ? n : n / 2;
        std::vector<Field> idle;
        for (const Case &k : cases) {
            SCOPED_TRACE(k.name);
            reset();
            sim.upscaling = g.upscaling;
            sim.fast_upscaler = g.fast;
            set_grid(ctx, c, c, c);
            // A flow of speeds up to about 3.5 voxels per step.
            Field velocity(c, c, c);
            std::mt19937 rng(20);
            std::uniform_real_distribution<float> u(-2.0f, 2.0f);
            for (float &v : velocity.texels) v = u(rng);
            upload_field(ctx, Texture_Name::Velocity, 0, velocity);
            if (g.upscaling != fs::Upscaler_Setting::None)
                upload_field(ctx, Texture_Name::Advection_Upscaled, 0, random_field(2 * c, 2 * c, 2 * c, 21));
            k.set();
            // The variants build: else the rows would run in their place and the comparison
            // would show nothing.
            for (bool upscaled : {false, true}) {
                Program_Type program = Program_Type::Invalid;
                ASSERT_TRUE(fs::masking_program(sim.uniforms_distance_ops_masks_max_depth, true, upscaled, &program));
                EXPECT_NE(fs::program_variant(ctx, program, fs::masking_stage_defines(rec())), nullptr);
            }
            const Field data = random_field(c, c, c, 22);
            const auto shown = [&] {
                std::vector<Field> out = {mask(data)};
                if (g.upscaling != fs::Upscaler_Setting::None)
                    out.push_back(read_field(*ctx, Texture_Name::Advection_Upscaled, 1));
                return out;
            };
            ctx->plain_passes = true;
            const std::vector<Field> whole = shown();
            ctx->plain_passes = false;
            const std::vector<Field> variant = shown();
            ASSERT_EQ(whole.size(), variant.size());
            for (usize i = 0; i < whole.size(); ++i) EXPECT_EQ(variant[i].texels, whole[i].texels) << "output " << i;
            if (&k == &cases[0]) idle = whole;
            else EXPECT_NE(whole.back().texels, idle.back().texels) << "the part did not act";
        }
    }
    reset();
    take_gl_messages();
}

}  // namespace
}  // namespace sim_test
