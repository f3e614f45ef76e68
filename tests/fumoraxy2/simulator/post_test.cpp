// The image passes after the volume on small images: the shared colour functions against CPU
// references, post-processing (grading, checkerboard reconstruction, bloom compositing), the
// bloom pyramid, the secondary pass (quantization, dither, pixelisation, vignette, remap) and
// the stylisation filters.
#include "simulator_gl_fixture.h"

#include "fumoraxy2/simulator/simulator_render_post.h"
#include "fumoraxy2/simulator/texture_allocation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace sim_test {
namespace {

using fs::Texture_Name;
using V4 = std::array<float, 4>;

// --- CPU references of the colour functions ---

float luma(const V4 &c) { return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]; }

// Maps one channel that tonemap has already multiplied by the mode's scale. The argument l is the
// luma of the same scaled colour, and just mode 5 uses it. Modes 0, 6 and 9 do not arrive here,
// because tonemap returns for them first.
double tonemap_channel(int mode, double x, double l) {
    switch (mode) {
    // Modes 1 to 4 first raise x to at least 0.001, so zero and negative input give the curve's
    // value at 0.001 instead of running into the part of the curve below zero.
    case 1: x = std::max(x, 0.001); return std::clamp(x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
    case 2: x = std::max(x, 0.001); return (x * (0.15 * x + 0.05) + 0.004) / (x * (0.15 * x + 0.5) + 0.06) - 0.02 / 0.3;
    case 3: x = std::max(x, 0.001); return x / std::max(0.01, 1 + x);
    // The x / 16 term lets the curve reach 1 at a finite input: x = 4 gives 4 · 1.25 / 5 = 1. Mode
    // 3, which lacks the term, gives 4 / 5 = 0.8 there.
    case 4: x = std::max(x, 0.001); return x * (1 + x / 16) / std::max(0.01, 1 + x);
    // Mixes scaling by luma with scaling by the channel itself, weighted by t. For a grey colour x
    // equals l, both parts are the same and the result is simply t: x = l = 1 gives 0.5. No lower
    // bound is applied to x here.
    case 5: { const double t = x / (1 + x); return x / (1 + l) * (1 - t) + t * t; }
    // Three pieces joined by weights that add up to 1: a power curve T near black, a line L in the
    // middle and an exponential shoulder S towards P. With these constants l0 = 0.144, so the
    // shoulder starts at x = 0.544.
    case 7: {
        const double P = 1, a = 1, m = 0.4, ll = 0.24, c = 1.33, b = 0;
        x = std::max(x, 0.0);
        const double l0 = (P - m) * ll / a, S0 = m + l0, S1 = m + a * l0, C2 = a * P / (P - S1), CP = -C2 / P;
        const double t = std::clamp(x / m, 0.0, 1.0);
        const double w0 = 1 - t * t * (3 - 2 * t);
        // A hard switch leaves no jump, because line and shoulder meet at this point: at x =
        // 0.544, L = 0.4 + 0.144 = 0.544 and S = 1 − 0.456 · exp(0) = 0.544. Below it w0 fades
        // from 1 to 0 between x = 0 and x = m.
        const double w2 = x >= m + l0 ? 1 : 0;
        const double w1 = 1 - w0 - w2;
        const double T = m * std::pow(x / m, c) + b, S = P - (P - S1) * std::exp(CP * (x - S0)), L = m + a * (x - m);
        return T * w0 + L * w1 + S * w2;
    }
    // B and C are solved from two conditions on x^a / (x^(a·d) · B + C): the input mi = 0.18 must
    // give mo = 0.267, and the input hm = 8 must give 1. Changing a, d or one of the anchors moves
    // B and C along with it, so they must stay derived and not become literals.
    case 8: {
        const double a = 1.6, d = 0.977, hm = 8, mi = 0.18, mo = 0.267;
        const double den = (std::pow(hm, a * d) - std::pow(mi, a * d)) * mo;
        const double B = (-std::pow(mi, a) + std::pow(hm, a) * mo) / den;
        const double C = (std::pow(hm, a * d) * std::pow(mi, a) - std::pow(hm, a) * std::pow(mi, a * d) * mo) / den;
        x = std::max(x, 0.0);
        return std::pow(x, a) / (std::pow(x, a * d) * B + C);
    }
    default: return x;
    }
}

// The CPU reference that do_tonemap in the shader is compared with, also used by grade. It scales
// the colour by mode, then takes one of four ways: mode 0 clamps, modes 6 and 9 have their own
// formulas, and the rest go channel by channel through tonemap_channel. Outside mode 0, alpha
// passes through unchanged, negative or above 1 as it may be.
V4 tonemap(int mode, V4 c) {
    // Indexed by mode, one factor for each of modes 0 to 9. A new mode needs an entry here and a
    // wider range check below.
    static const double scale[] = {0.1, 0.1, 0.4, 0.2, 0.2, 0.2, 0.03, 0.2, 0.1, 0.2};
    // An unknown mode returns the colour untouched and unscaled. The check has to come before the
    // scale table is indexed, since the mode 42 of the test would read past its end.
    if (mode < 0 || mode > 9) return c;
    V4 out = c;
    double x[3];
    for (int i = 0; i < 3; ++i) x[i] = c[core::usize(i)] * scale[mode];
    if (mode == 0) {
        for (auto &v : out) v = std::clamp(v * 0.1f, 0.0f, 1.0f);
        // The loop above also scaled alpha, so alpha is taken again from the input and just
        // clamped: 2 becomes 1, −0.3 becomes 0 and 0.5 stays 0.5.
        out[3] = std::clamp(c[3], 0.0f, 1.0f);
        return out;
    }
    // Dividing by f(1) fixes the white point: the output is 1 where 2.5 · x is 1, that is at a
    // scaled value of 0.4, or an unscaled input of 0.4 / 0.03, about 13.3.
    if (mode == 6) {
        const auto f = [](double v) {
            const double a = 1.425 * v + 0.05;
            return (v * a + 0.004) / (v * (a + 0.55) + 0.0491) - 0.0821;
        };
        for (int i = 0; i < 3; ++i) out[core::usize(i)] = float(f(2.5 * x[i]) / f(1.0));
        return out;
    }
    // The matrices mix the channels, so this mode cannot be done one channel at a time. The rows
    // of both matrices add up to 1 within rounding, which keeps a grey input grey: equal x give
    // equal s, equal v and equal outputs.
    if (mode == 9) {
        const double in[3][3] = {{0.59719, 0.35458, 0.04823}, {0.07600, 0.90834, 0.01566}, {0.02840, 0.13383, 0.83777}};
        const double mo[3][3] = {{1.60475, -0.53108, -0.07367}, {-0.10208, 1.10813, -0.00605}, {-0.00327, -0.07276, 1.07602}};
        double v[3];
        for (int i = 0; i < 3; ++i) {
            const double s = in[i][0] * x[0] + in[i][1] * x[1] + in[i][2] * x[2];
            v[i] = (s * (s + 0.0245786) - 0.000090537) / (s * (0.983729 * s + 0.4329510) + 0.238081);
        }
        for (int i = 0; i < 3; ++i) out[core::usize(i)] = float(mo[i][0] * v[0] + mo[i][1] * v[1] + mo[i][2] * v[2]);
        return out;
    }
    // The luma is taken after scaling, so that x and l in tonemap_channel are on the same scale.
    const double l = 0.299 * x[0] + 0.587 * x[1] + 0.114 * x[2];
    for (int i = 0; i < 3; ++i) out[core::usize(i)] = float(tonemap_channel(mode, x[i], l));
    return out;
}

// The grading of the post-processing pass after bloom: exposure, tone mapping, vibrance,
// contrast, brightness, saturation, gamma; alpha is the source's.
V4 grade(const fs::Uniforms_Postprocess &u, V4 c) {
    // Alpha is set aside because tonemap clamps it in mode 0. Putting it back at the end is what
    // lets a source alpha of −3 or 2 come out unchanged.
    const float a0 = c[3];
    for (int i = 0; i < 3; ++i) c[core::usize(i)] *= u.exposure;
    c = tonemap(u.hdr_tonemapping_mode, c);
    // The spread between the largest and smallest channel after tone mapping, used as a measure of
    // how colourful the pixel already is. It must be read before the loop below starts to
    // overwrite the channels.
    const float s = std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]});
    const float v = u.color_vibrance;
    const float sg = v > 0 ? 1.0f : v < 0 ? -1.0f : 0.0f;
    float l = luma(c);
    for (int i = 0; i < 3; ++i) {
        float &x = c[core::usize(i)];
        // Vibrance moves a channel away from luma or towards it by an amount that depends on s.
        // With v = 0.7 a nearly grey pixel gets the factor 1.7 and one with s = 1 gets 1, so
        // strong colours stay put. With v = −0.6 the sign flips and colourful pixels lose more: s
        // = 0.5 gives 0.1. The clamp to [0, 1] acts even when v is 0.
        x = std::clamp(l + (x - l) * (1 + v * (1 - sg * s)), 0.0f, 1.0f);
        // Contrast turns about 0.5, so a channel at 0.5 is moved by brightness alone. The result
        // may leave [0, 1]; the next loop cuts off just the lower side.
        x = (x - 0.5f) * (1 + u.contrast) + 0.5f + u.brightness;
    }
    // Vibrance, contrast and brightness have changed the colour, so saturation needs a fresh luma.
    // The loop reads this one value while it overwrites the channels.
    l = luma(c);
    for (int i = 0; i < 3; ++i) {
        float &x = c[core::usize(i)];
        // A saturation of −1 makes the factor 0 and leaves grey at luma. The lower bound of 0 must
        // come before the gamma step, since pow of a negative base with a fractional exponent is
        // NaN.
        x = std::max(0.0f, l + (x - l) * (u.saturation + 1));
        // A gamma of 0 or less means no gamma step, which also keeps 1 / real_gamma from dividing
        // by zero.
        if (u.real_gamma > 0) x = std::pow(x, 1 / u.real_gamma);
    }
    c[3] = a0;
    return c;
}

// Holds the numbers 0 to 15 once each. Users index it as [x % 4][y % 4] and divide by 16, which
// gives thresholds from 0 to 15/16 and so stays below 1. Swapping the indices gives a different
// pattern.
const float bayer_b4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// Storage buffers travel as GLuint in these tests, so floats go in and out by their bits. The copy
// through memcpy keeps the exact value, and unlike a pointer cast it is defined behaviour.
float as_float(GLuint bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

GLuint as_bits(float f) {
    GLuint b;
    std::memcpy(&b, &f, 4);
    return b;
}

// The base fixture for the image tests. SetUp returns the render settings to neutral and the
// images to 32×32 before a test runs, so a test may change either without putting it back. The
// width and height members drive both image() and the comparison loops, so the image size should
// change through set_size and not by resizing a texture directly.
class PostTest : public Simulator_Gl_Test {
protected:
    void SetUp() override {
        Simulator_Gl_Test::SetUp();
        fs::Simulation_Context &sim = ctx->sim_ctx;
        sim.uniforms_postprocess = neutral_post();
        sim.uniforms_postprocess_secondary = fs::Uniforms_Postprocess_Secondary{};
        // This intensity in the context is a different value from bloom_intensity in the
        // post-processing uniforms. do_bloom is switched off by this one, while the strength of
        // the added bloom is set through the uniforms.
        sim.bloom_intensity = 0;
        sim.frame_oddness = 0;
        sim.frameID = 0;
        set_size(32, 32);
    }

    // Exposure 10 cancels the linear operator's scale: colours in [0, 1] come out unchanged.
    static fs::Uniforms_Postprocess neutral_post() {
        fs::Uniforms_Postprocess u;
        u.exposure = 10;
        u.hdr_tonemapping_mode = 0;
        return u;
    }

    // Resizes the three image chains, then the bloom levels. resize_bloom_textures is given no
    // size of its own, so the new size has to be in the context before the call. The first bloom
    // level is half the image: 64 gives 32.
    void set_size(int w, int h) {
        ctx->sim_ctx.render_size = {w, h};
        for (Texture_Name name : {Texture_Name::Render, Texture_Name::Render_Final, Texture_Name::Render_Extra})
            (void)fs::texture_change_size(ctx, name, w, h, 0);
        fs::resize_bloom_textures(ctx);
        width = w;
        height = h;
    }

    const fs::Texture_Swap_Chain &chain(Texture_Name name) const { return ctx->textures[core::usize(name)]; }

    // Builds a one-layer image on the CPU by calling f for each pixel at the current size. Nothing
    // is uploaded here. Tests that compare with their input use the Field that upload_field
    // returns, not this one.
    Field image(const std::function<V4(int, int)> &f) const {
        Field field(width, height, 1);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const V4 c = f(x, y);
                for (int k = 0; k < 4; ++k) field.at(x, y, 0, k) = c[core::usize(k)];
            }
        return field;
    }

    static V4 texel(const Field &f, int x, int y) {
        return {f.at(x, y, 0, 0), f.at(x, y, 0, 1), f.at(x, y, 0, 2), f.at(x, y, 0, 3)};
    }

    int width = 0, height = 0;
};

void expect_texel_near(const V4 &got, const V4 &want, float tol, const std::string &where) {
    for (core::usize k = 0; k < 4; ++k)
        EXPECT_NEAR(got[k], want[k], tol * (1 + std::abs(want[k]))) << where << " channel " << k;
}

// --- colour functions ---

TEST_F(PostTest, ToneMappingOperatorsMatchTheirReferences) {
    // The colours include black, values far above 1, a negative channel and alphas outside [0, 1].
    // The last show the difference between mode 0, which clamps alpha, and the others, which pass
    // it on.
    const std::vector<V4> colours = {
        {0, 0, 0, 0.5f}, {0.5f, 1, 2, -0.3f}, {5, 10, 20, 2}, {100, 0.01f, 300, 1}, {-1, 3, 0.2f, 0.25f},
    };
    // 42 lies outside the known modes and expects the colour back unchanged.
    const std::vector<int> modes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 42};
    // One record of nine words per invocation: the mode, four input floats and four words for the
    // result. The 9u in the shader and the i * 9 + 5 of the read-back depend on this layout.
    // Eleven modes with five colours make 55 records.
    std::vector<GLuint> in;
    for (int mode : modes)
        for (const V4 &c : colours) {
            in.push_back(GLuint(mode));
            for (float v : c) in.push_back(as_bits(v));
            for (int k = 0; k < 4; ++k) in.push_back(0);
        }
    const std::string source =
        "#version 440 core\n"
        "layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;\n"
        "layout(std430, binding = 0) buffer Data { uint data[]; };\n"
        "#include \"shaders/Common/color_spaces.glinc\"\n"
        "void main() {\n"
        "    uint b = gl_GlobalInvocationID.x * 9u;\n"
        "    vec4 c = vec4(uintBitsToFloat(data[b + 1u]), uintBitsToFloat(data[b + 2u]),\n"
        "                  uintBitsToFloat(data[b + 3u]), uintBitsToFloat(data[b + 4u]));\n"
        "    vec4 r = do_tonemap(c, int(data[b]));\n"
        "    for (uint k = 0u; k < 4u; ++k) data[b + 5u + k] = floatBitsToUint(r[k]);\n"
        "}\n";
    const std::vector<GLuint> out = run_glsl(source, GLuint(modes.size() * colours.size()), in);
    // Records come back in the order they were written, so this counter needs the same nesting of
    // modes outside and colours inside. Record 7 is mode 1 with colour 2.
    core::usize i = 0;
    for (int mode : modes)
        for (const V4 &c : colours) {
            const V4 got = {as_float(out[i * 9 + 5]), as_float(out[i * 9 + 6]), as_float(out[i * 9 + 7]),
                            as_float(out[i * 9 + 8])};
            expect_texel_near(got, tonemap(mode, c), 2e-4f,
                              core::format("mode %d colour %d", mode, i % colours.size()));
            // Only the linear operator touches alpha.
            if (mode != 0) {
                // Exact equality is meant here: the alpha is copied, not computed.
                EXPECT_EQ(got[3], c[3]) << "mode " << mode;
            }
            ++i;
        }
}

// One dispatch checks a whole set of helpers. The sixteen invocations do double duty: their
// colours feed the colour conversions, and their index i feeds the helpers that take a number, so
// i % 4 and i / 4 reach all cells of the 4×4 pattern and i / 15 runs from 0 to 1. Adding or
// removing a colour changes that coverage.
TEST_F(PostTest, ColourHelpersMatchTheirDefinitions) {
    // Outputs per invocation i (one colour each): luma, luminance, gamma 2.2 (rgba), hsv,
    // hsv -> rgb, the Bayer value of (i mod 4, i / 4), the blackbody colour of 1000·(i + 1), the
    // colour-correction ramp of i/15 and the neutral whites/blacks of (i + 1)/17.
    const std::vector<V4> colours = {
        {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}, {0.2f, 0.4f, 0.6f, 0.5f}, {0.9f, 0.1f, 0.5f, 0},
        {0, 0, 0, 1}, {1, 1, 1, 1}, {0.3f, 0.3f, 0.3f, 1}, {0.25f, 0.75f, 0.5f, 1}, {0.6f, 0.2f, 0.1f, 1},
        {0.1f, 0.9f, 0.8f, 1}, {0.5f, 0.5f, 0.2f, 1}, {0.05f, 0.02f, 0.9f, 1}, {0.7f, 0.0f, 0.7f, 1}, {1, 0.5f, 0, 1},
    };
    // Four input floats and twenty words for results, the same 24 as in the shader. Offsets 4 to
    // 21 are written; the last two words stay zero.
    constexpr core::usize stride = 4 + 20;
    std::vector<GLuint> in;
    for (const V4 &c : colours) {
        for (float v : c) in.push_back(as_bits(v));
        for (core::usize k = 4; k < stride; ++k) in.push_back(0);
    }
    const std::string source =
        "#version 440 core\n"
        "layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;\n"
        "layout(std430, binding = 0) buffer Data { float data[]; };\n"
        "layout(binding = 0) uniform sampler1DArray gradients_sampler;\n"
        "#include \"shaders/Common/color_spaces.glinc\"\n"
        "#include \"shaders/Common/dither.glinc\"\n"
        "#include \"shaders/Common/volumetric_colors.glinc\"\n"
        "#include \"shaders/Common/color_correction.glinc\"\n"
        "void main() {\n"
        "    uint i = gl_GlobalInvocationID.x;\n"
        "    uint b = i * 24u;\n"
        "    vec4 c = vec4(data[b], data[b + 1u], data[b + 2u], data[b + 3u]);\n"
        "    data[b + 4u] = luma(c);\n"
        "    data[b + 5u] = luminance(c);\n"
        "    vec4 g = apply_gamma(c, 2.2);\n"
        "    for (uint k = 0u; k < 4u; ++k) data[b + 6u + k] = g[k];\n"
        "    vec3 hsv = rgb_to_hsv(c.rgb);\n"
        "    vec3 back = hsv_to_rgb(hsv);\n"
        "    for (uint k = 0u; k < 3u; ++k) { data[b + 10u + k] = hsv[k]; data[b + 13u + k] = back[k]; }\n"
        "    data[b + 16u] = bayer4(i % 4u, i / 4u);\n"
        "    vec3 bb = blackbody_color(1000.0 * float(i + 1u));\n"
        "    for (uint k = 0u; k < 3u; ++k) data[b + 17u + k] = bb[k];\n"
        "    data[b + 20u] = color_correction_ramp(float(i) / 15.0);\n"
        "    data[b + 21u] = WhitesBlacks(float(i + 1u) / 17.0, 0.0, 0.0);\n"
        "}\n";
    const std::vector<GLuint> out = run_glsl(source, GLuint(colours.size()), in);
    const auto at = [&](core::usize i, core::usize k) { return as_float(out[i * stride + k]); };
    // The transpose of bayer_b4, to be read with the first argument of bayer4 as the row.
    // Invocation 1 calls bayer4(1, 0) and expects 8 / 16 = 0.5, while invocation 4 calls bayer4(0,
    // 1) and expects 12 / 16 = 0.75.
    const int bayer_m[4][4] = {{0, 12, 3, 15}, {8, 4, 11, 7}, {2, 14, 1, 13}, {10, 6, 9, 5}};
    for (core::usize i = 0; i < colours.size(); ++i) {
        const V4 &c = colours[i];
        const std::string where = core::format("colour %d", i);
        EXPECT_NEAR(at(i, 4), luma(c), 1e-6f) << where;
        // luminance and luma weight the channels differently: these are the Rec. 709 weights,
        // those of luma are the Rec. 601 ones. Pure green gives 0.7152 here and 0.587 there.
        EXPECT_NEAR(at(i, 5), 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2], 1e-6f) << where;
        for (core::usize k = 0; k < 3; ++k) EXPECT_NEAR(at(i, 6 + k), std::pow(c[k], 1 / 2.2f), 1e-5f) << where;
        // apply_gamma returns an alpha of 1 whatever the input's alpha was; the colours with alpha
        // 0.5 and 0 show it.
        EXPECT_EQ(at(i, 9), 1.0f) << where;
        // Hue, saturation and value by the textbook definition.
        const float mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]}), d = mx - mn;
        float hue = 0;
        if (d > 0) {
            // Adding 6 before fmod keeps hues on the magenta side of red positive. For (0.7, 0,
            // 0.7) the quotient is −1, and −1 + 6 = 5 gives a hue of 5/6. When two channels share
            // the maximum, the earlier branch wins.
            if (mx == c[0]) hue = std::fmod((c[1] - c[2]) / d + 6, 6.0f) / 6;
            else if (mx == c[1]) hue = ((c[2] - c[0]) / d + 2) / 6;
            else hue = ((c[0] - c[1]) / d + 4) / 6;
        }
        // Grey has no defined hue, so hue is compared just where the channels differ. The small
        // shift before fmod makes both ends of the hue circle meet: 0.999995 and 0 become 0.000005
        // and 0.00001 and not values almost 1 apart.
        if (d > 0) {
            EXPECT_NEAR(std::fmod(at(i, 10) + 1e-5f, 1.0f), std::fmod(hue + 1e-5f, 1.0f), 1e-5f) << where;
        }
        // Black has a maximum of 0; its saturation is 0 by definition, which also avoids 0 / 0.
        EXPECT_NEAR(at(i, 11), mx > 0 ? d / mx : 0, 1e-5f) << where;
        EXPECT_NEAR(at(i, 12), mx, 1e-6f) << where;
        for (core::usize k = 0; k < 3; ++k) EXPECT_NEAR(at(i, 13 + k), c[k], 1e-5f) << where << " round trip";
        EXPECT_NEAR(at(i, 16), float(bayer_m[i % 4][i / 4]) / 16, 1e-5f) << where;
        const double T = 1000.0 * double(i + 1);
        const double f[3] = {400, 600, 800};
        for (core::usize k = 0; k < 3; ++k) {
            // The absolute part of the tolerance is there for the coldest colours. At 1000 the
            // third channel is about 3e-13, where a purely relative bound would ask for more
            // accuracy than float exponentials give.
            const double want = 11.0 / 750000 * f[k] * f[k] * f[k] / (std::exp(330.0 / 7 * f[k] / T) - 1);
            EXPECT_NEAR(at(i, 17 + k), want, 1e-3 * want + 1e-12) << where << " blackbody";
        }
        double ramp = 2.0 * double(i) / 15;
        // The lower half of the ramp is used directly, and the upper half turns a mix from 0.5 to
        // 0.9332 into an exponent. The halves meet at 1, since log 0.5 / log 0.5 = 1. The last
        // input gives about 10.03, which the clamp below cuts to 10, and the first gives 0, raised
        // to 0.001.
        if (ramp >= 1) ramp = std::log(0.5) / std::log(0.5 * (1 - (ramp - 1)) + 0.9332 * (ramp - 1));
        EXPECT_NEAR(at(i, 20), std::clamp(ramp, 0.001, 10.0), 1e-4) << where << " ramp";
        EXPECT_NEAR(at(i, 21), float(i + 1) / 17, 1e-5f) << where << " neutral whites and blacks";
    }
}

// The fire and smoke colours, one case per run with its own uniforms: the colouring sources,
// the gradient flags, the remaps, the translucency fade and the masking.
TEST_F(PostTest, VolumetricColoursFollowTheirSources) {
    // Fire gradient: red rises, blue falls; smoke gradient: grey ramp. Layers 33 and 32 hold
    // their running sums.
    std::vector<V4> fire(256), smoke(256), fire_sum(256), smoke_sum(256);
    // Fills the two gradients and, alongside, their running sums. Texel j of a sum holds texels 0
    // to j added up, so the difference of two sum lookups is the total over a stretch of the
    // gradient, with no loop over it.
    for (int i = 0; i < 256; ++i) {
        const float u = float(i) / 255;
        fire[core::usize(i)] = {u, 0.5f, 1 - u, 1};
        smoke[core::usize(i)] = {u * u, u * u, u * u, 1};
        const core::usize j = core::usize(i);
        for (core::usize k = 0; k < 4; ++k) {
            fire_sum[j][k] = (i ? fire_sum[j - 1][k] : 0) + fire[j][k];
            smoke_sum[j][k] = (i ? smoke_sum[j - 1][k] : 0) + smoke[j][k];
        }
    }
    const fs::Texture_Swap_Chain &gradients = chain(Texture_Name::Gradient_Array_Texture);
    const auto upload_layer = [&](int layer, const std::vector<V4> &texels) {
        std::vector<float> row;
        for (const V4 &t : texels) row.insert(row.end(), t.begin(), t.end());
        fs::upload_texture_data(ctx, gradients, layer, 256, 1, 0, row.data());
    };
    // Each sum layer sits 32 above its gradient: smoke in 0 and 32, fire in 1 and 33. Exchanging
    // two of these would give the shader the wrong sums for its gradient.
    upload_layer(0, smoke);
    upload_layer(1, fire);
    upload_layer(32, smoke_sum);
    upload_layer(33, fire_sum);
    // Linear lookup of a layer at coordinate u with clamping at the edges.
    const auto lookup = [](const std::vector<V4> &layer, float u, int k) {
        // Texel i has its centre at (i + 0.5) / 256, hence the −0.5. The index is capped at 254 so
        // that i + 1 stays inside the layer; at the upper edge s = 255 gives i = 254 and f = 1,
        // which is exactly the last texel.
        const float s = std::clamp(u * 256 - 0.5f, 0.0f, 255.0f);
        const int i = std::min(int(s), 254);
        const float f = s - float(i);
        return layer[core::usize(i)][core::usize(k)] * (1 - f) + layer[core::usize(i + 1)][core::usize(k)] * f;
    };
    const auto mean = [&](const std::vector<V4> &sums, float a, float b, int k) {
        // Gives the mean gradient colour between two coordinates in either order. The limits keep
        // both ends on texel centres and at least one texel apart, so the division below cannot be
        // by zero when a equals b. For 0.6 and 0.2 the stretch is 0.4, and the sum is divided by
        // 102.4 texels.
        const float lo = std::clamp(std::min(a, b), 0.5f / 256, 254.5f / 256);
        const float hi = std::clamp(std::max(a, b), 1.5f / 256, 255.5f / 256);
        const float d = std::max(hi - lo, 1.0f / 256);
        return (lookup(sums, lo + d, k) - lookup(sums, lo, k)) / (d * 256);
    };
    const auto blackbody = [](double T, int k) {
        const double f = 400.0 + 200.0 * k;
        return float(11.0 / 750000 * f * f * f / (std::exp(330.0 / 7 * f / T) - 1));
    };

    // One run of the shader: uniforms that differ from base, the gradient flags, seven numbers for
    // the two colour functions, and the expected colours. The expectations are functions,
    // evaluated just when the case is compared.
    struct Case {
        const char *name;
        std::vector<std::pair<const char *, float>> floats;
        std::vector<std::pair<const char *, int>> ints;
        GLuint flags;
        std::array<float, 7> in;  // Tp, T, smoke, flames, ignore translucency, Dp, D
        std::function<V4()> fire, smoke;
    };
    // Defaults: identity remaps, no translucency fade, masking by smoke alone.
    const std::vector<std::pair<const char *, float>> base = {
        {"flames_remap_scale", 1}, {"flames_remap_ramp", 1}, {"blackbody_scale", 1}, {"translucency_scale", -1000},
        {"flames_masking_by_density", 1}, {"smoke_remap_scale", 1}, {"smoke_remap_ramp", 1},
        {"smoke_R_ramp", 1}, {"smoke_G_ramp", 2}, {"smoke_B_ramp", 3}, {"flames_R_ramp", 1}, {"flames_G_ramp", 2}, {"flames_B_ramp", 3},
    };
    const V4 dense = {0.1f, 0.2f, 0.3f, 1}, thin = {0.9f, 0.8f, 0.7f, 0.5f}, ramp_colour = {0.2f, 0.4f, 0.6f, 1};
    const auto zero = [] { return V4{0, 0, 0, 0}; };
    // With the smoke colouring source left at its default, the dense colour is expected whatever
    // the densities are.
    const auto single = [&] { return dense; };
    // In the remap case the flame temperature becomes 0.5 + 2 · 0.6 = 1.7, which is clamped to 1.
    // The powers 1, 2 and 3 of the ramps then change nothing, so the expected fire colour is 5
    // times (0.2, 0.4, 0.6), or (1, 2, 3), with alpha 5. Without the clamp the three channels
    // would grow by different powers.
    const std::vector<Case> cases = {
        {"blackbody", {{"blackbody_scale", 4.5f}}, {}, 0, {0.3f, 0.3f, 1, 0, 0, 0, 0.5f},
         [&] { return V4{blackbody(6075, 0), blackbody(6075, 1), blackbody(6075, 2), 1}; }, single},
        {"blackbody through the fire gradient", {}, {}, 2, {0.3f, 0.3f, 1, 0, 0, 0, 0.5f},
         [&] { return V4{1, 0.5f, 0, 1}; }, single},
        {"colour ramps", {}, {{"flames_coloring_source", 1}, {"smoke_coloring_source", 1}}, 0, {0.5f, 0.5f, 1, 0, 0, 0, 0.4f},
         [&] { return V4{5 * 0.2f * 0.5f, 5 * 0.4f * 0.25f, 5 * 0.6f * 0.125f, 5}; },
         [&] {
             // This is 1 − D for the density 0.4. Red, green and blue then use x, x² and x³
             // because base sets their ramps to 1, 2 and 3, while alpha is blended with plain x.
             const float x = 0.6f;
             return V4{dense[0] + (thin[0] - dense[0]) * x, dense[1] + (thin[1] - dense[1]) * x * x,
                       dense[2] + (thin[2] - dense[2]) * x * x * x, dense[3] + (thin[3] - dense[3]) * x};
         }},
        {"gradients without their flags", {}, {{"flames_coloring_source", 2}, {"smoke_coloring_source", 2}}, 0,
         {0.2f, 0.6f, 1, 0, 0, 0.1f, 0.5f}, zero, zero},
        {"gradient means", {}, {{"flames_coloring_source", 2}, {"smoke_coloring_source", 2}}, 3,
         {0.2f, 0.6f, 1, 0, 0, 0.1f, 0.5f},
         [&] {
             V4 m;
             for (int k = 0; k < 4; ++k) m[core::usize(k)] = mean(fire_sum, 0.6f, 0.2f, k);
             return m;
         },
         [&] {
             // The smoke remap 1 − D of the two densities 0.5 and 0.1.
             V4 m;
             for (int k = 0; k < 4; ++k) m[core::usize(k)] = mean(smoke_sum, 0.5f, 0.9f, k);
             return m;
         }},
        {"clamped flame remap, smoke remapped by temperature",
         {{"flames_remap_offset", 0.5f}, {"flames_remap_scale", 2}, {"smoke_remap_offset_temp", 0.1f}, {"smoke_remap_scale_temp", 0.5f}},
         {{"flames_coloring_source", 1}, {"flames_remap_clamp", 1}, {"smoke_coloring_source", 1}, {"smoke_remap_by_temp", 1}}, 0,
         {0.6f, 0.6f, 1, 0, 0, 0, 0.9f},
         [&] { return V4{1, 2, 3, 5}; },
         [&] {
             // With smoke_remap_by_temp set, the temperature drives the smoke colour. The density
             // of 0.9 would have given 0.1, so a mix-up of the two would show.
             const float x = 0.6f;  // 1 − (0.1 + 0.5·0.6)
             return V4{dense[0] + (thin[0] - dense[0]) * x, dense[1] + (thin[1] - dense[1]) * x * x,
                       dense[2] + (thin[2] - dense[2]) * x * x * x, dense[3] + (thin[3] - dense[3]) * x};
         }},
        {"translucency fade and masking",
         {{"translucency_min", 0.5f}, {"translucency_scale", -2}, {"flames_masking_by_density", 0.5f}, {"flames_masking_by_flames", 2}},
         {{"flames_coloring_source", 1}, {"smoke_coloring_source", 7}}, 0, {0.8f, 0.8f, 0.4f, 0.25f, 0, 0, 0.5f},
         [&] {
             // The fade factor 0.6 equals 2 · (0.8 − 0.5). The masking adds smoke 0.4 at weight
             // 0.5 and flames 0.25 at weight 2, giving 0.7, so k is 0.42. It multiplies alpha as
             // well as colour. The smoke of this case uses the unknown source 7 and is expected to
             // be zero.
             const float k = 0.6f * (0.5f * 0.4f + 2 * 0.25f);
             return V4{5 * 0.2f * 0.8f * k, 5 * 0.4f * 0.64f * k, 5 * 0.6f * 0.512f * k, 5 * k};
         },
         zero},
        {"translucency ignored", {{"translucency_min", 5000}, {"translucency_scale", -2}}, {{"flames_coloring_source", 1}}, 0,
         {0.8f, 0.8f, 1, 0, 1, 0, 0.5f},
         [&] {
             const float k = 0.5f;  // 0.0001 · 5000
             return V4{5 * 0.2f * 0.8f * k, 5 * 0.4f * 0.64f * k, 5 * 0.6f * 0.512f * k, 5 * k};
         },
         single},
    };
    const std::string source =
        "#version 440 core\n"
        "layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;\n"
        "layout(std430, binding = 0) buffer Data { float data[]; };\n"
        "layout(binding = 0) uniform sampler1DArray gradients_sampler;\n"
        "#include \"shaders/Common/volumetric_colors.glinc\"\n"
        "void main() {\n"
        "    vec4 f = get_fire_color(data[0], data[1], data[2], data[3], data[4]);\n"
        "    vec4 s = get_smoke_color(data[5], data[6], data[0], data[1]);\n"
        "    for (int k = 0; k < 4; ++k) { data[7 + k] = f[k]; data[11 + k] = s[k]; }\n"
        "}\n";
    for (const Case &c : cases) {
        std::vector<GLuint> in;
        for (float v : c.in) in.push_back(as_bits(v));
        // Room for the results after the seven inputs: fire in words 7 to 10 and smoke in words 11
        // to 14, as the shader writes them.
        in.resize(15, 0);
        // Unit 0 is the binding that the test shader declares for gradients_sampler.
        gl::api.BindTextureUnit(0, GLuint(fs::get_texture_chain_handle(gradients, 0)));
        const std::vector<GLuint> out = run_glsl(source, 1, in, [&](GLuint program) {
            // OpenGL gives −1 for a name that is not an active uniform, and setting location −1 is
            // silently ignored. A misspelt name in a case therefore raises no error here and shows
            // up at most as a wrong colour.
            const auto loc = [&](const char *name) { return gl::api.GetUniformLocation(program, name); };
            // The defaults go first so that a case can override them: the later call for the same
            // uniform wins, as with flames_remap_scale, which is set to 1 and then to 2.
            for (const auto &[name, v] : base) gl::api.Uniform1f(loc(name), v);
            for (const auto &[name, v] : c.floats) gl::api.Uniform1f(loc(name), v);
            for (const auto &[name, v] : c.ints) gl::api.Uniform1i(loc(name), v);
            gl::api.Uniform1ui(loc("gradient_flags"), c.flags);
            gl::api.Uniform4f(loc("flames_Ramp_color"), ramp_colour[0], ramp_colour[1], ramp_colour[2], ramp_colour[3]);
            gl::api.Uniform4f(loc("color_dense_smoke"), dense[0], dense[1], dense[2], dense[3]);
            gl::api.Uniform4f(loc("color_thin_smoke"), thin[0], thin[1], thin[2], thin[3]);
        });
        const V4 got_fire = {as_float(out[7]), as_float(out[8]), as_float(out[9]), as_float(out[10])};
        const V4 got_smoke = {as_float(out[11]), as_float(out[12]), as_float(out[13]), as_float(out[14])};
        expect_texel_near(got_fire, c.fire(), 1e-3f, std::string(c.name) + " fire");
        expect_texel_near(got_smoke, c.smoke(), 1e-4f, std::string(c.name) + " smoke");
    }
}

// --- post-processing ---

TEST_F(PostTest, GradingMatchesTheReferenceAndKeepsSignedAlpha) {
    struct Case {
        const char *name;
        std::function<void(fs::Uniforms_Postprocess &)> set;
    };
    const std::vector<Case> cases = {
        {"neutral", [](fs::Uniforms_Postprocess &) {}},
        {"exposure", [](fs::Uniforms_Postprocess &u) { u.exposure = 4; }},
        {"contrast and brightness", [](fs::Uniforms_Postprocess &u) { u.contrast = 0.5f; u.brightness = -0.1f; }},
        {"saturation", [](fs::Uniforms_Postprocess &u) { u.saturation = 0.8f; }},
        {"desaturated", [](fs::Uniforms_Postprocess &u) { u.saturation = -1; }},
        {"vibrance up", [](fs::Uniforms_Postprocess &u) { u.color_vibrance = 0.7f; }},
        {"vibrance down", [](fs::Uniforms_Postprocess &u) { u.color_vibrance = -0.6f; }},
        {"gamma", [](fs::Uniforms_Postprocess &u) { u.real_gamma = 2.2f; }},
        {"ACES graded", [](fs::Uniforms_Postprocess &u) {
             u.hdr_tonemapping_mode = 1; u.exposure = 3; u.contrast = -0.2f; u.saturation = 0.3f; u.real_gamma = 1.8f;
         }},
        {"Uchimura", [](fs::Uniforms_Postprocess &u) { u.hdr_tonemapping_mode = 7; u.exposure = 2; }},
        {"Reinhard Jodie", [](fs::Uniforms_Postprocess &u) { u.hdr_tonemapping_mode = 5; u.exposure = 6; }},
    };
    // Alpha runs from about −3.9 to 3.9, far outside [0, 1], so a pass that clamped it would fail
    // in every case below. The three colour channels use different patterns, which gives greyish
    // and strongly coloured pixels.
    const Field input = upload_field(ctx, Texture_Name::Render, 0, image([](int x, int y) {
        return V4{float(x) / 31, float(y) / 31, float((x * 7 + y * 3) % 32) / 31, float(x - y) / 8};
    }));
    for (const Case &c : cases) {
        // Starting again from neutral keeps a case from inheriting the settings of the one before.
        // The same u then goes to the shader and to grade, so both work from identical settings.
        fs::Uniforms_Postprocess u = neutral_post();
        c.set(u);
        ctx->sim_ctx.uniforms_postprocess = u;
        fs::do_raymarch_postprocess(ctx, chain(Texture_Name::Render), 0, chain(Texture_Name::Render_Final),
                                    {float(width), float(height)}, {0.5f, 0.5f}, false);
        const Field out = read_field(*ctx, Texture_Name::Render_Final, 0);
        for (int y = 0; y < height; y += 3)
            for (int x = 0; x < width; x += 3)
                expect_texel_near(texel(out, x, y), grade(u, texel(input, x, y)), 2e-4f,
                                  core::format("%s at (%d, %d)", c.name, x, y));
        // Checked a second time against the input itself and not the CPU reference, over the whole
        // image and with a tighter bound. An error shared by the shader and grade would pass the
        // comparison above but not this one.
        if (std::string(c.name) == "neutral") {
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    ASSERT_NEAR(out.at(x, y, 0, 0), input.at(x, y, 0, 0), 1e-6f);
                }
        }
    }
}

TEST_F(PostTest, CheckerboardReconstructsOnlyTheColumnsNotRenderedThisFrame) {
    // Uniform grey with outliers at (8, 9) (x + y odd) and (12, 12) (even).
    const Field input = upload_field(ctx, Texture_Name::Render, 0, image([](int x, int y) {
        // The outliers have opposite parity, 8 + 9 = 17 and 12 + 12 = 24, so each frame oddness
        // can rebuild just one of them. Their neighbours are uniform grey, which makes the rebuilt
        // value known exactly.
        const bool outlier = (x == 8 && y == 9) || (x == 12 && y == 12);
        return outlier ? V4{9, 9, 9, 1} : V4{0.5f, 0.5f, 0.5f, 1};
    }));
    struct Case {
        bool checkerboard;
        bool volume_and_particles;
        int oddness;
        bool odd_reconstructed;   // (8, 9) loses its outlier
        bool even_reconstructed;  // (12, 12) loses its outlier
    };
    // At oddness 0 the pixels with odd x + y are rebuilt, at oddness 1 those with even x + y.
    // Nothing is rebuilt when checkerboarding is off, or when the pass is told that the image
    // holds volume and particles together.
    const Case cases[] = {
        {false, false, 0, false, false},
        {true, false, 0, true, false},
        {true, false, 1, false, true},
        {true, true, 0, false, false},
    };
    for (const Case &c : cases) {
        fs::Uniforms_Postprocess u = neutral_post();
        u.exposure = 1;  // keeps the outliers below the clamp: 0.9 against 0.05
        u.checkerboard_rendering = c.checkerboard;
        u.frame_oddness = c.oddness;
        ctx->sim_ctx.uniforms_postprocess = u;
        fs::do_raymarch_postprocess(ctx, chain(Texture_Name::Render), 0, chain(Texture_Name::Render_Final),
                                    {float(width), float(height)}, {0.5f, 0.5f}, c.volume_and_particles);
        const Field out = read_field(*ctx, Texture_Name::Render_Final, 0);
        const std::string where = core::format("checkerboard %v, particles %v, oddness %d", c.checkerboard,
                                               c.volume_and_particles, c.oddness);
        // A rebuilt pixel takes the grey of its neighbours, 0.5 · 0.1 = 0.05; an untouched one
        // keeps 9 · 0.1 = 0.9.
        EXPECT_NEAR(out.at(8, 9, 0, 0), c.odd_reconstructed ? 0.05f : 0.9f, 1e-5f) << where;
        EXPECT_NEAR(out.at(12, 12, 0, 0), c.even_reconstructed ? 0.05f : 0.9f, 1e-5f) << where;
        // A pixel whose neighbours agree with it keeps its colour either way.
        EXPECT_NEAR(out.at(20, 21, 0, 0), 0.05f, 1e-6f) << where;
    }
    (void)input;
}

TEST_F(PostTest, BloomLevelsAreAddedWithTheirRadiusWeights) {
    upload_field(ctx, Texture_Name::Render, 0, image([](int, int) { return V4{0, 0, 0, 0.75f}; }));
    ctx->sim_ctx.bloom_intensity = 1;
    // Moves z towards 1 by the radius and clamps. At radius 0 the values of z are used as they
    // are, so those at or below 0 switch their level off; at radius 1 the result is 1 for each
    // level. At radius 0.5 the z values 0.5, 0, −0.5, −1 and −1.5 give 0.75, 0.5, 0.25, 0 and 0.
    const auto c = [](float z, float r) { return std::clamp(z + (1 - z) * r, 0.0f, 1.0f); };
    for (float radius : {0.0f, 0.5f, 1.0f}) {
        const float weights[6] = {0.1f, 0.2f * c(0.5f, radius), 0.3f * c(0, radius), 0.5f * c(-0.5f, radius),
                                  0.7f * c(-1, radius), 1.0f * c(-1.5f, radius)};
        // One level at a time holds 2 and the others hold 0, so the output shows the weight of
        // that level alone. The level is filled evenly, so the way it is enlarged to the image
        // size does not affect the result.
        for (int level = 0; level < 6; ++level) {
            for (int k = 0; k < 6; ++k) {
                // Relies on the six bloom names following one another in Texture_Name.
                const Texture_Name name = Texture_Name(int(Texture_Name::Render_Bloom0) + k);
                const fs::Texture_Swap_Chain &ch = chain(name);
                // A bloom level has its own size, so its field comes from the chain and not from
                // image(), which uses the render size.
                Field f(ch.size.w, ch.size.h, 1);
                std::fill(f.texels.begin(), f.texels.end(), k == level ? 2.0f : 0.0f);
                upload_field(ctx, name, 0, f);
            }
            fs::Uniforms_Postprocess u = neutral_post();
            u.bloom_intensity = 1.5f;
            u.bloom_radius = radius;
            ctx->sim_ctx.uniforms_postprocess = u;
            fs::do_raymarch_postprocess(ctx, chain(Texture_Name::Render), 0, chain(Texture_Name::Render_Final),
                                        {float(width), float(height)}, {0.5f, 0.5f}, false);
            const Field out = read_field(*ctx, Texture_Name::Render_Final, 0);
            // Exposure 10 and the linear operator: the added bloom comes through unscaled.
            const float want = 2.0f * weights[level] * 0.2f * 1.5f;
            for (int y = 0; y < height; y += 5)
                for (int x = 0; x < width; x += 5) {
                    ASSERT_NEAR(out.at(x, y, 0, 1), want, 1e-5f) << "radius " << radius << " level " << level;
                    // The bloom levels hold 2 in alpha too, so an unchanged 0.75 shows that bloom
                    // adds colour without touching alpha.
                    ASSERT_EQ(out.at(x, y, 0, 3), 0.75f);
                }
        }
    }
    // No intensity, no bloom, whatever the levels hold.
    fs::Uniforms_Postprocess u = neutral_post();
    // Radius 1 gives the coarse levels their full weight, and the last pass of the loop left 2 in
    // level 5. Bloom that still leaked through would show clearly.
    u.bloom_radius = 1;
    ctx->sim_ctx.uniforms_postprocess = u;
    fs::do_raymarch_postprocess(ctx, chain(Texture_Name::Render), 0, chain(Texture_Name::Render_Final),
                                {float(width), float(height)}, {0.5f, 0.5f}, false);
    EXPECT_EQ(read_field(*ctx, Texture_Name::Render_Final, 0).at(5, 5, 0, 1), 0.0f);
}

// --- the bloom pyramid ---

double level_sum(const Field &f, int channel) {
    // Adds up in double, so that summing a whole level adds no noticeable rounding to the energy
    // comparison.
    double s = 0;
    for (int y = 0; y < f.h; ++y)
        for (int x = 0; x < f.w; ++x) s += f.at(x, y, 0, channel);
    return s;
}

// Follows one bright spot through the pyramid and checks three things: the total that reaches the
// first level, the shape of the blur there, and the share passed on to the next level. Red and
// green mark the two diagonals of the same block, so the channel that arrives tells which diagonal
// was sampled.
TEST_F(PostTest, BloomSpreadsABrightPixelAndKeepsItsEnergyPerLevel) {
    // Larger than the default, to keep the spot and its blur away from the borders on the levels
    // whose sums are compared.
    set_size(64, 64);
    ctx->sim_ctx.bloom_intensity = 1;
    // The seven weights add up to 1, so the blur moves light around without changing the sum of a
    // level.
    const float kernel[7] = {0.0205f, 0.0855f, 0.232f, 0.324f, 0.232f, 0.0855f, 0.0205f};
    for (int oddness : {0, 1}) {
        // A bright texel at (20, 20) is on the main diagonal of its 2×2 block, (21, 20) on the
        // other one: each frame samples exactly one of them.
        upload_field(ctx, Texture_Name::Render, 0, image([](int x, int y) {
            return x == 20 && y == 20 ? V4{100, 0, 0, 1} : x == 21 && y == 20 ? V4{0, 100, 0, 1} : V4{0, 0, 0, 0};
        }));
        ctx->sim_ctx.frame_oddness = oddness;
        fs::do_bloom(ctx, chain(Texture_Name::Render), 0);
        const Field l0 = read_field(*ctx, Texture_Name::Render_Bloom0, 0);
        ASSERT_EQ(l0.w, 32);
        const int seen = oddness == 0 ? 0 : 1, unseen = 1 - seen;
        // The 100 arrives as 50, the mean of the two texels on a diagonal when one is 100 and the
        // other 0. The blur keeps that sum.
        EXPECT_NEAR(level_sum(l0, seen), 50.0, 1e-3) << "oddness " << oddness;
        EXPECT_NEAR(level_sum(l0, unseen), 0.0, 1e-6) << "oddness " << oddness;
        // Separable 7-tap spread around texel (10, 10).
        for (int d : {0, 1, 2, 3}) {
            // The two blur directions multiply: the centre texel holds 50 · 0.324 · 0.324, about
            // 5.25, and three texels along one axis it is 50 · 0.324 · 0.0205, about 0.33.
            EXPECT_NEAR(l0.at(10 + d, 10, 0, seen), 50 * kernel[3] * kernel[3 + d], 1e-4) << "offset " << d;
            EXPECT_NEAR(l0.at(10, 10 - d, 0, seen), 50 * kernel[3] * kernel[3 - d], 1e-4) << "offset " << d;
        }
        // Four texels away is outside the three that the kernel reaches on each side, so the value
        // must be exactly zero.
        EXPECT_EQ(l0.at(14, 10, 0, seen), 0.0f);
        EXPECT_EQ(l0.at(10, 6, 0, seen), 0.0f);
        // Each coarser level averages 2×2 texels: a quarter of the sum while the spot is clear of
        // the edges.
        const Field l1 = read_field(*ctx, Texture_Name::Render_Bloom1, 0);
        // Here the sum falls from 50 to 12.5.
        EXPECT_NEAR(level_sum(l1, seen), level_sum(l0, seen) / 4, 1e-3);
    }

    // A uniform image stays uniform on every level, the small ones with repeated edges too.
    upload_field(ctx, Texture_Name::Render, 0, image([](int, int) { return V4{0.7f, 0.2f, 0.1f, 1}; }));
    fs::do_bloom(ctx, chain(Texture_Name::Render), 0);
    for (int k = 0; k < 6; ++k) {
        const Field f = read_field(*ctx, Texture_Name(int(Texture_Name::Render_Bloom0) + k), 0);
        // Because the kernel weights add up to 1, a flat colour can survive just if taps beyond
        // the border repeat edge texels. Reading black there would darken the rim, and most of all
        // the smallest levels.
        for (int y = 0; y < f.h; ++y)
            for (int x = 0; x < f.w; ++x) ASSERT_NEAR(f.at(x, y, 0, 0), 0.7f, 1e-5f) << "level " << k;
    }
}

// The first level is filled with a marker and a white image is offered as source. If do_bloom did
// run, the marker 3 would be replaced by something near 1.
TEST_F(PostTest, BloomWithoutIntensityLeavesThePyramidAlone) {
    const fs::Texture_Swap_Chain &l0 = chain(Texture_Name::Render_Bloom0);
    Field sentinel(l0.size.w, l0.size.h, 1);
    std::fill(sentinel.texels.begin(), sentinel.texels.end(), 3.0f);
    upload_field(ctx, Texture_Name::Render_Bloom0, 0, sentinel);
    upload_field(ctx, Texture_Name::Render, 0, image([](int, int) { return V4{1, 1, 1, 1}; }));
    ctx->sim_ctx.bloom_intensity = 0;
    // Has to exist before do_bloom runs, so that sections opened by the call are recorded.
    Section_Recorder sections;
    fs::do_bloom(ctx, chain(Texture_Name::Render), 0);
    EXPECT_TRUE(Section_Recorder::opened().empty());
    EXPECT_EQ(read_field(*ctx, Texture_Name::Render_Bloom0, 0).at(3, 3, 0, 0), 3.0f);
}

// --- secondary post-processing ---

class SecondaryTest : public PostTest {
protected:
    // The source image goes to slot 1 of Render_Final, and run_secondary reads the result from
    // slot 0. The source therefore survives a run, which is why the tests can loop over many
    // settings without uploading again.
    void SetUp() override {
        PostTest::SetUp();
        input = upload_field(ctx, Texture_Name::Render_Final, 1, image([](int x, int y) {
            return V4{float(x) / 31, float(y) / 31, float((x * 5 + y * 11) % 32) / 31, 0.25f + float(x % 3) * 0.25f};
        }));
    }
    Field run_secondary(const fs::Uniforms_Postprocess_Secondary &b, bool reset_alpha) {
        ctx->sim_ctx.uniforms_postprocess_secondary = b;
        fs::do_raymarch_postprocess_secondary(ctx, chain(Texture_Name::Render_Final), reset_alpha);
        return read_field(*ctx, Texture_Name::Render_Final, 0);
    }
    // Flattens 256 RGBA texels into layer 34 of the gradient array, the one that remapping looks
    // up. The upload reads 256 texels from row, so the vector passed in must hold that many.
    void upload_remap_layer(const std::vector<V4> &texels) {
        std::vector<float> row;
        for (const V4 &t : texels) row.insert(row.end(), t.begin(), t.end());
        fs::upload_texture_data(ctx, chain(Texture_Name::Gradient_Array_Texture), 34, 256, 1, 0, row.data());
    }
    // The source image as returned by upload_field, which the expected values are computed from. A
    // test that uploads another image must store the new one here as well.
    Field input;
};

TEST_F(SecondaryTest, SettingsActAsDescribed) {
    struct Case {
        const char *name;
        std::function<void(fs::Uniforms_Postprocess_Secondary &)> set;
        bool reset_alpha;
        std::function<V4(const Field &, int, int)> want;
    };
    const auto same = [](const Field &in, int x, int y) { return texel(in, x, y); };
    // Three of the cases expect no change at all. A hue quantization of 100 and a value
    // quantization of 64 count as off. A pixel size of 2 moves no pixel unless the rendering style
    // is 1, yet it does switch the final dither off.
    const std::vector<Case> cases = {
        {"neutral", [](auto &) {}, false, same},
        {"all HSV levels off", [](auto &b) { b.quantization_Hue = 100; b.quantization_Value = 64; }, false, same},
        {"no final dither above one pixel", [](auto &b) { b.pixel_size = 2; b.tonemap_dithering = 1; }, false, same},
        {"reset alpha", [](auto &) {}, true,
         [](const Field &in, int x, int y) { V4 t = texel(in, x, y); t[3] = 1; return t; }},
        {"two RGB levels", [](auto &b) { b.quantization_RGB = 2; }, false,
         [](const Field &in, int x, int y) {
             V4 t = texel(in, x, y);
             // With two levels a channel becomes 0 or 1, rounding at the middle: 0.49 gives 0 and
             // 0.5 gives 1.
             for (int k = 0; k < 3; ++k) t[core::usize(k)] = std::floor(t[core::usize(k)] + 0.5f);
             return t;
         }},
        {"two RGB levels with the 4×4 dither", [](auto &b) { b.quantization_RGB = 2; b.quantization_dithering = 1; b.dither_type = 1; },
         false,
         [](const Field &in, int x, int y) {
             V4 t = texel(in, x, y);
             // The dither threshold takes the place of the fixed 0.5 in the rounding. A channel of
             // 0.4 stays 0 where the pattern gives 0.5 and becomes 1 where it gives 0.75, so an
             // area averages out near its true value.
             const float d = bayer_b4[x % 4][y % 4] / 16;
             for (int k = 0; k < 3; ++k) t[core::usize(k)] = std::floor(t[core::usize(k)] + d);
             return t;
         }},
        {"pixelized, 2×2 dither by block", [](auto &b) {
             b.rendering_style = 1; b.pixel_size = 3; b.quantization_RGB = 2; b.quantization_dithering = 1; b.dither_type = 0;
         },
         false,
         [](const Field &in, int x, int y) {
             const float b2[2][2] = {{0, 2}, {3, 1}};
             // Blocks are centred on their sample: with size 3, pixels 2, 3 and 4 belong to block
             // 1 and take the colour of pixel 3. The dither below is indexed by block and not by
             // pixel, so a block stays one flat colour.
             const int bx = (x + 1) / 3, by = (y + 1) / 3;
             V4 t = texel(in, std::min(bx * 3, 31), std::min(by * 3, 31));
             const float d = b2[bx % 2][by % 2] / 4;
             for (int k = 0; k < 3; ++k) t[core::usize(k)] = std::floor(t[core::usize(k)] + d);
             return t;
         }},
        {"final dither", [](auto &b) { b.tonemap_dithering = 0.5f; }, false,
         [](const Field &in, int x, int y) {
             V4 t = texel(in, x, y);
             // The final dither is added to alpha as well as to colour, without a clamp. At pixel
             // (1, 0) the pattern gives 12 / 16, so 0.75 · 0.5 · 100 / 256, about 0.146, is added.
             for (float &v : t) v += bayer_b4[x % 4][y % 4] / 16 * 0.5f * 100 / 256;
             return t;
         }},
        {"pixelized", [](auto &b) { b.rendering_style = 1; b.pixel_size = 4; }, false,
         [](const Field &in, int x, int y) { return texel(in, std::min((x + 2) / 4 * 4, 31), std::min((y + 2) / 4 * 4, 31)); }},
        {"vignette", [](auto &b) { b.vignette_intensity = 0.8f; b.vignette_width = 10; b.vignette_offset = 1; b.vignette_roundness = 0.5f; },
         false,
         [](const Field &in, int x, int y) {
             V4 t = texel(in, x, y);
             const float h = 16;
             // Distances from the centre in units of half the image size, 0 in the middle and 1 at
             // the border.
             float o[2] = {std::clamp(std::abs(float(x) - 16) / h, 0.0f, 1.0f), std::clamp(std::abs(float(y) - 16) / h, 0.0f, 1.0f)};
             const float w = 10 / h, f = 2 / h, r = (1 - w) * 0.5f;
             // The distance to a rectangle with rounded corners. With w = 0.625 and r = 0.1875, mx
             // and my stay 0 until 0.1875 from the centre, so the middle of the image is
             // untouched.
             const float mx = std::max(0.0f, o[0] + r - (1 - w)), my = std::max(0.0f, o[1] + r - (1 - w));
             // In the centre the clamp gives f, so the ramp is 1 and the colour is unchanged. At
             // (0, 16) mx is 0.8125, the clamped value is 1 and the ramp is 0.125. That makes s
             // about 0.043 and the colour factor about 0.23.
             const float ramp = 1 - (std::clamp((std::sqrt(mx * mx + my * my) - r) / w, f, 1 + f) - f);
             const float s = ramp * ramp * (3 - 2 * ramp);
             for (int k = 0; k < 3; ++k) t[core::usize(k)] *= 1 + (s - 1) * 0.8f;
             return t;
         }},
    };
    for (const Case &c : cases) {
        fs::Uniforms_Postprocess_Secondary b;
        c.set(b);
        const Field out = run_secondary(b, c.reset_alpha);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                expect_texel_near(texel(out, x, y), c.want(input, x, y), 1e-5f, core::format("%s at (%d, %d)", c.name, x, y));
    }
}

TEST_F(SecondaryTest, HueQuantizationSnapsToItsLevels) {
    fs::Uniforms_Postprocess_Secondary b;
    b.quantization_Hue = 6;
    const Field out = run_secondary(b, false);
    for (int y = 0; y < height; y += 2)
        for (int x = 1; x < width; x += 2) {
            const V4 t = texel(out, x, y);
            const float mx = std::max({t[0], t[1], t[2]}), mn = std::min({t[0], t[1], t[2]});
            // In a nearly grey pixel the channels are close to both maximum and minimum, so the
            // test below would pass whatever the hue was.
            if (mx - mn < 1e-3f) continue;
            // Six hues: red, yellow, green, cyan, blue, magenta, each with one channel at the
            // maximum and one at the minimum and the third at one of them.
            int at_edges = 0;
            for (int k = 0; k < 3; ++k)
                if (std::abs(t[core::usize(k)] - mx) < 1e-4f || std::abs(t[core::usize(k)] - mn) < 1e-4f) ++at_edges;
            EXPECT_EQ(at_edges, 3) << "(" << x << ", " << y << ")";
            // Value and saturation are kept.
            const V4 s = texel(input, x, y);
            EXPECT_NEAR(mx, std::max({s[0], s[1], s[2]}), 1e-4f);
        }
}

TEST_F(SecondaryTest, RemapThroughARampAndAPalette) {
    // Ramp: the red channel equals the lookup coordinate, blue its complement.
    std::vector<V4> ramp(256);
    // Texel i stores the coordinate of its own centre. Linear filtering between such texels
    // returns the lookup coordinate itself, so the output image shows directly where the shader
    // looked. Outside the first and last centres the value stays constant, hence the clamps to 0.5
    // / 256 and 255.5 / 256 in the expectations.
    for (int i = 0; i < 256; ++i) ramp[core::usize(i)] = {(float(i) + 0.5f) / 256, 0, 1 - (float(i) + 0.5f) / 256, 1};
    upload_remap_layer(ramp);
    fs::Uniforms_Postprocess_Secondary b;
    b.remap_style = 1;
    // The exponent applied to the luma before the lookup: a luma of 0.5 looks up 0.25.
    b.remap_ramp = 2;
    Field out = run_secondary(b, false);
    for (int y = 0; y < height; y += 3)
        for (int x = 0; x < width; x += 3) {
            const float L = std::clamp(std::pow(std::clamp(luma(texel(input, x, y)), 0.0f, 1.0f), 2.0f), 0.5f / 256,
                                       255.5f / 256);
            EXPECT_NEAR(out.at(x, y, 0, 0), L, 1e-4f) << x << ", " << y;
            EXPECT_NEAR(out.at(x, y, 0, 2), 1 - L, 1e-4f) << x << ", " << y;
            EXPECT_EQ(out.at(x, y, 0, 3), input.at(x, y, 0, 3));
        }

    // The remap dither patterns shift the ramp coordinate by 0.15·intensity·(r − 0.5).
    const auto pattern = [](int type, int x, int y, int n) -> float {
        // A modulo that stays non-negative, which the plain % operator does not. The second
        // diagonal needs it: x = 3, y = 30 and n = 5 give −22, and −22 % 5 is −2, which becomes 3.
        const auto m = [](int a, int k) { return float(((a % k) + k) % k); };
        // Both diagonals give at most 0.5, as do types 3 and 4, so these patterns can only lower
        // the ramp coordinate or leave it. With n = 5 the steps 0 to 4 give 0.5, 0.3, 0.1, 0.1 and
        // 0.3.
        const float d1 = std::abs(m(x + y, n) / float(n) - 0.5f), d2 = std::abs(m(x + n - y, n) / float(n) - 0.5f);
        switch (type) {
        case 1: { const float b2[2][2] = {{0, 2}, {3, 1}}; return b2[x % 2][y % 2] / 4; }
        case 2: return bayer_b4[x % 4][y % 4] / 16;
        case 3: return std::abs(m(y, n) / float(n) - 0.5f);
        case 4: return std::abs(m(x, n) / float(n) - 0.5f);
        case 5: return d1;
        case 6: return d2;
        case 7: return std::abs(std::max(d1, d2) - 0.5f);
        // Round dots in cells of n pixels, where every second column of cells is shifted by half a
        // cell; with n = 5 the integer division makes that 2. The value is 1 in the middle of a
        // dot and drops below 0 in the corners of a cell.
        case 8: {
            const int q = (x / n) % 2;
            const float px = m(x, n) - float(n) / 2, py = m(q * n / 2 + y, n) - float(n) / 2;
            return 1 - 2 * std::sqrt(px * px + py * py) / float(n);
        }
        // Type 0 has no pattern, but the shift still applies: r = 0 lowers the coordinate by a
        // constant 0.15 at intensity 2.
        default: return 0;
        }
    };
    for (int type = 0; type <= 8; ++type) {
        // Back to an exponent of 1, because the expected coordinate below is the plain luma with
        // no power applied.
        b.remap_ramp = 1;
        b.remap_dither_type = type;
        b.remap_dither_size = 5;
        b.remap_dither_intensity = 2;
        out = run_secondary(b, false);
        for (int y = 0; y < height; y += 2)
            for (int x = 0; x < width; x += 3) {
                float L = std::clamp(luma(texel(input, x, y)), 0.0f, 1.0f);
                // The shifted coordinate is first limited to [0, 1], and then, in the comparison,
                // to the texel centres, as explained by the contents of the ramp.
                L = std::clamp(L + 0.15f * 2 * (pattern(type, x, y, 5) - 0.5f), 0.0f, 1.0f);
                ASSERT_NEAR(out.at(x, y, 0, 0), std::clamp(L, 0.5f / 256, 255.5f / 256), 1e-4f)
                    << "dither type " << type << " at " << x << ", " << y;
            }
    }
    // The same b goes on to the palette runs, which must not be dithered.
    b.remap_dither_intensity = 0;

    // Palette: 255 candidates on a coarse grid, and a last texel equal to every input colour's
    // exact match, which must never be chosen.
    std::vector<V4> palette(256);
    // A grid of five steps per channel has 125 colours, so they repeat after index 124. Equal
    // candidates do no harm, since the comparison is by output colour and not by index.
    for (int i = 0; i < 255; ++i) palette[core::usize(i)] = {float(i % 5) / 4, float(i / 5 % 5) / 4, float(i / 25 % 5) / 4, 1};
    palette[255] = {0.3f, 0.6f, 0.9f, 1};
    upload_remap_layer(palette);
    // Half the pixels hold the last palette colour raised to 1 / 2.2, which the 2.2 power of the
    // remap turns back into that colour. If the last texel took part in the search, it would win
    // at these pixels.
    input = upload_field(ctx, Texture_Name::Render_Final, 1, image([](int x, int y) {
        return (x + y) % 2 ? V4{std::pow(0.3f, 1 / 2.2f), std::pow(0.6f, 1 / 2.2f), std::pow(0.9f, 1 / 2.2f), 1}
                           : V4{float(x) / 31, float(y) / 31, 0.5f, 1};
    }));
    for (bool weighted : {false, true}) {
        b.remap_style = 2;
        b.remap_weight_channels = weighted;
        out = run_secondary(b, false);
        for (int y = 0; y < height; y += 3)
            for (int x = 0; x < width; x += 3) {
                const V4 s = texel(input, x, y);
                float c[3];
                // Distances are measured after a 2.2 power, against the palette as stored; the
                // chosen palette colour gets the inverse power on output.
                for (int k = 0; k < 3; ++k) c[k] = std::pow(std::clamp(s[core::usize(k)], 0.0f, 1.0f), 2.2f);
                const float w[3] = {weighted ? 0.2126f : 1, weighted ? 0.7152f : 1, weighted ? 0.0722f : 1};
                int best = 0;
                float best_d = 1e30f;
                // Stops before index 255 to leave out the last texel. The strict comparison keeps
                // the first of several equally near candidates.
                for (int i = 0; i < 255; ++i) {
                    float d = 0;
                    for (int k = 0; k < 3; ++k) d += std::pow((palette[core::usize(i)][core::usize(k)] - c[k]) * w[k], 2.0f);
                    if (d < best_d) best_d = d, best = i;
                }
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(out.at(x, y, 0, k), std::pow(palette[core::usize(best)][core::usize(k)], 1 / 2.2f), 1e-4f)
                        << x << ", " << y << (weighted ? " weighted" : "");
            }
    }
}

// --- stylisation filters ---

class FilterTest : public PostTest {
protected:
    // Uploads to slot 1, which is also where run_style reads its result. A filter that changes the
    // image therefore replaces its own source, and a test has to call this again before the next
    // run.
    Field set_image(const std::function<V4(int, int)> &f) { return upload_field(ctx, Texture_Name::Render_Final, 1, image(f)); }
    Field run_style(fs::Rendering_Style style, const std::function<void(fs::Uniforms_Postprocess_Secondary &)> &set = {}) {
        fs::Uniforms_Postprocess_Secondary &b = ctx->sim_ctx.uniforms_postprocess_secondary;
        // Resets the settings on each run, then applies the common radius and sigmas, and the
        // caller's changes last so that they win. Leaving the second argument out gives an empty
        // function, which is skipped.
        b = fs::Uniforms_Postprocess_Secondary{};
        b.rendering_style = core::i32(style);
        b.post_proc_extra_AKF_radius = 3;
        b.post_proc_extra_GAU_sigma = 1;
        b.post_proc_extra_LIC_sigma = 2;
        if (set) set(b);
        fs::do_raymarch_postprocess_extra(ctx, chain(Texture_Name::Render_Final), chain(Texture_Name::Render_Extra));
        return read_field(*ctx, Texture_Name::Render_Final, 1);
    }
};

V4 flat(int, int) { return {0.4f, 0.3f, 0.2f, 0.8f}; }
// Stripes three pixels wide with a period of six; the two variants have the structure along y and
// along x.
V4 vertical_stripes(int x, int) { return x % 6 < 3 ? V4{0.9f, 0.8f, 0.7f, 1} : V4{0.1f, 0.2f, 0.1f, 1}; }
V4 horizontal_stripes(int, int y) { return y % 6 < 3 ? V4{0.9f, 0.8f, 0.7f, 1} : V4{0.1f, 0.2f, 0.1f, 1}; }
V4 step_edge(int x, int) { return x < 16 ? V4{0.1f, 0.1f, 0.1f, 1} : V4{0.9f, 0.6f, 0.3f, 1}; }

// Compares whole images with an absolute tolerance, so 0 demands equality. It stops at the first
// mismatch, which keeps a broken filter from flooding the output, but the calling test goes on.
void expect_fields_near(const Field &got, const Field &want, float tol, const std::string &what) {
    for (int y = 0; y < got.h; ++y)
        for (int x = 0; x < got.w; ++x)
            for (int k = 0; k < 4; ++k)
                ASSERT_NEAR(got.at(x, y, 0, k), want.at(x, y, 0, k), tol) << what << " at (" << x << ", " << y << ") " << k;
}

TEST_F(FilterTest, SmoothingFiltersKeepFlatImagesAndStripesAlongTheFlow) {
    using S = fs::Rendering_Style;
    struct Case {
        S style;
        V4 (*pattern)(int, int);
        float tol;
    };
    // The first two styles have a tolerance of 0: they must hand the image on bit for bit.
    const Case cases[] = {
        {S::Realistic, vertical_stripes, 0},
        {S::Pixelized, vertical_stripes, 0},
        {S::Kuwahara, flat, 1e-6f},
        {S::Kuwahara, step_edge, 1e-6f},  // edge-preserving: the step survives
        {S::Anisotropic_Kuwahara, flat, 1e-5f},
        {S::Colored_thin_strokes, flat, 1e-5f},
        {S::Chromatic_abberation, vertical_stripes, 1e-5f},   // no distortion: nothing moves
    };
    for (const Case &c : cases) {
        const Field in = set_image(c.pattern);
        // Settings for both the Kuwahara and the chromatic style are given at once.
        const Field out = run_style(c.style, [](auto &b) { b.kuwahara_intensity = 1; b.chromatic_abb_iterations = 4; });
        expect_fields_near(out, in, c.tol, core::format("style %d", int(c.style)));
    }
}

TEST_F(FilterTest, FlowFieldFollowsTheStructure) {
    struct Case {
        V4 (*pattern)(int, int);
        float tx, ty, anisotropy;  // |t| components expected at interior pixels
    };
    const Case cases[] = {
        {flat, 0, 1, 0},
        {vertical_stripes, 0, 1, 1},
        {horizontal_stripes, 1, 0, 1},
    };
    for (const Case &c : cases) {
        set_image(c.pattern);
        // This style leaves the image alone, but the flow field is still computed, and it is read
        // from slot 1 of Render_Extra: direction in channels 0 and 1, anisotropy in channel 3.
        run_style(fs::Rendering_Style::Pixelized);
        const Field tfm = read_field(*ctx, Texture_Name::Render_Extra, 1);
        for (int y = 8; y < 24; y += 3)
            for (int x = 8; x < 24; x += 3) {
                // A direction along a stripe is as right as its opposite, so the sign is dropped.
                // A flat image has no direction; there the field falls back to (0, 1) with
                // anisotropy 0.
                EXPECT_NEAR(std::abs(tfm.at(x, y, 0, 0)), c.tx, 1e-4f) << x << ", " << y;
                EXPECT_NEAR(std::abs(tfm.at(x, y, 0, 1)), c.ty, 1e-4f) << x << ", " << y;
                EXPECT_NEAR(tfm.at(x, y, 0, 3), c.anisotropy, 1e-3f) << x << ", " << y;
            }
    }
}

TEST_F(FilterTest, LineIntegralConvolutionAveragesAlongTheFlowOnly) {
    // Horizontal stripes flow along x: each row comes out uniform, and the stripes stay apart.
    set_image(horizontal_stripes);
    const Field out = run_style(fs::Rendering_Style::Colored_thin_strokes);
    for (int y = 4; y < 28; ++y)
        for (int x = 8; x < 24; ++x) ASSERT_NEAR(out.at(x, y, 0, 0), out.at(16, y, 0, 0), 1e-5f) << x << ", " << y;
    // Row 1 is the middle of a bright stripe and row 4 the middle of a dark one. They start 0.8
    // apart, and a filter that also averaged across the stripes would bring them together.
    EXPECT_GT(out.at(16, 1, 0, 0) - out.at(16, 4, 0, 0), 0.5f);
}

TEST_F(FilterTest, KuwaharaRadiusBelowOneUsesTwoByTwoQuadrants) {
    set_image([](int x, int y) { return V4{float((x * 13 + y * 7) % 17) / 16, float((x * 3 + y * 5) % 11) / 10, 0.5f, 1}; });
    const auto with_radius = [&](float r) {
        // The previous run left its filtered result in this slot, so each radius needs the fresh
        // image. Otherwise the later runs would filter an already filtered picture.
        set_image([](int x, int y) { return V4{float((x * 13 + y * 7) % 17) / 16, float((x * 3 + y * 5) % 11) / 10, 0.5f, 1}; });
        return run_style(fs::Rendering_Style::Kuwahara, [r](auto &b) {
            b.kuwahara_intensity = 1;
            b.post_proc_extra_AKF_radius = r;
        });
    };
    const Field small = with_radius(0.3f), one = with_radius(1), two = with_radius(2);
    // A radius of 0.3 must act exactly like 1.
    expect_fields_near(small, one, 0, "radius 0.3 against 1");
    // Makes the equality above meaningful: if the radius had no effect at all, 0.3 and 1 would
    // match for the wrong reason.
    bool differs = false;
    for (core::usize i = 0; i < one.texels.size(); ++i) differs |= one.texels[i] != two.texels[i];
    EXPECT_TRUE(differs);
}

TEST_F(FilterTest, EdgeDetectionMarksTheStep) {
    using fs::Edge_Detect_Style;
    for (Edge_Detect_Style style : {Edge_Detect_Style::Sobel_Color, Edge_Detect_Style::Frei_Chen_Color,
                                    Edge_Detect_Style::Sobel_Alpha}) {
        // Colour and alpha both jump at column 16, so the colour detectors and the alpha detector
        // see the same edge. The right side has no blue, and the edge colour does, so blue in the
        // output comes from the edge alone.
        const Field in = set_image([](int x, int) { return x < 16 ? V4{0, 0, 0, 0} : V4{0.6f, 0.8f, 0, 1}; });
        const Field out = run_style(fs::Rendering_Style::Edge_detect_filter, [&](auto &b) {
            b.edge_detect_style = core::i32(style);
            b.edge_detect_color = {1, 0, 1};
            b.edge_detect_base = 0.5f;
            b.edge_detect_ramp = 1;
        });
        const std::string where = core::format("style %d", int(style));
        // Away from the step only the base darkening applies.
        for (int x : {2, 10, 20, 29}) {
            EXPECT_NEAR(out.at(x, 7, 0, 0), 0.5f * in.at(x, 7, 0, 0), 1e-5f) << where << " x " << x;
            EXPECT_NEAR(out.at(x, 7, 0, 1), 0.5f * in.at(x, 7, 0, 1), 1e-5f) << where << " x " << x;
        }
        // On the step, towards the edge colour; alpha untouched.
        EXPECT_GT(out.at(15, 7, 0, 2), 0.2f) << where;
        EXPECT_GT(out.at(16, 7, 0, 2), 0.2f) << where;
        EXPECT_EQ(out.at(16, 7, 0, 3), 1.0f) << where;
        if (style == Edge_Detect_Style::Sobel_Color) {
            // Column 15 sees intensity 1 (the length of (0.6, 0.8, 0)) on its right: gx = -4.
            const float f = 4.0f / 5.0f;
            EXPECT_NEAR(out.at(15, 7, 0, 2), f, 1e-5f);
            EXPECT_NEAR(out.at(15, 7, 0, 0), (1 - f) * 0 + f, 1e-5f);
        }
    }
}

TEST_F(FilterTest, StrokeStylesOnAFlatImage) {
    using S = fs::Rendering_Style;
    // On a flat image a blur of any width returns v again, so the sigmas drop out and the results
    // can be worked out by hand.
    const float v = 0.4f;
    set_image([&](int, int) { return V4{v, v, v, 0.5f}; });
    // High contrast: 100·(v − tau·v) > 0 everywhere, so the strokes are white times alpha.
    Field out = run_style(S::High_contrast_strokes, [](auto &b) {
        b.post_proc_extra_P_FDOG_sigma_e = 1; b.post_proc_extra_P_FDOG_sigma_r = 1.6f; b.post_proc_extra_P_FDOG_tau = 0.9f;
        b.post_proc_extra_FDOG_sigma_m = 2; b.post_proc_extra_FDOG_phi = 2;
    });
    // Here 100 · (0.4 − 0.36) = 4 is positive, so the stroke value is 1, and the alpha of 0.5
    // halves it.
    EXPECT_NEAR(out.at(10, 10, 0, 0), 0.5f, 1e-5f);
    EXPECT_NEAR(out.at(10, 10, 0, 3), 0.5f, 1e-5f);
    // With tau above 1 the difference is negative: 2·smoothstep(-2, 2, phi·100·v·(1 − tau)).
    set_image([&](int, int) { return V4{v, v, v, 0.5f}; });
    out = run_style(S::High_contrast_strokes, [](auto &b) {
        b.post_proc_extra_P_FDOG_sigma_e = 1; b.post_proc_extra_P_FDOG_sigma_r = 1.6f; b.post_proc_extra_P_FDOG_tau = 1.02f;
        b.post_proc_extra_FDOG_sigma_m = 2; b.post_proc_extra_FDOG_phi = 1;
    });
    {
        // h is −0.8, so t is 0.3 and the smoothstep 0.216. Doubled and multiplied by the alpha of
        // 0.5, the expected value is 0.216 again.
        const float h = 100 * v * (1 - 1.02f);
        const float t = std::clamp((h + 2) / 4, 0.0f, 1.0f);
        EXPECT_NEAR(out.at(10, 10, 0, 0), 2 * t * t * (3 - 2 * t) * 0.5f, 1e-4f);
    }
    // Thick strokes: H = 100·v·((1 + p) − p) = 40 against epsilon 150·(1 − luminosity).
    for (float luminosity : {0.9f, 0.6f}) {
        set_image([&](int, int) { return V4{v, v, v, 0.5f}; });
        out = run_style(S::Thick_strokes, [&](auto &b) {
            b.post_proc_extra_P_FXDOG_sigma = 1; b.post_proc_extra_P_FXDOG_k = 1.6f; b.post_proc_extra_P_FXDOG_p = 5;
            b.post_proc_extra_FXDOG_sigma_m = 2; b.post_proc_extra_FXDOG_contrast = 0.05f;
            b.post_proc_extra_FXDOG_luminosity = luminosity;
        });
        // Luminosity 0.9 gives epsilon 15, which 40 exceeds, so the stroke is white. Luminosity
        // 0.6 gives 60, and 1 + tanh(0.05 · −20) is about 0.24. Unlike the high-contrast strokes,
        // the colour is not multiplied by alpha.
        const float eps = 150 * (1 - luminosity);
        const float want = 40 > eps ? 1 : 1 + std::tanh(0.05f * (40 - eps));
        EXPECT_NEAR(out.at(10, 10, 0, 0), want, 1e-3f) << luminosity;
        EXPECT_NEAR(out.at(10, 10, 0, 3), 0.5f, 1e-5f) << luminosity;
    }
    // Coloured thick strokes: the (flat) Kuwahara colour times the stroke value.
    set_image([&](int, int) { return V4{0.8f, 0.4f, 0.2f, 0.5f}; });
    out = run_style(S::Colored_thick_strokes, [](auto &b) {
        b.post_proc_extra_P_FXDOG_sigma = 1; b.post_proc_extra_P_FXDOG_k = 1.6f; b.post_proc_extra_P_FXDOG_p = 5;
        b.post_proc_extra_FXDOG_sigma_m = 2; b.post_proc_extra_FXDOG_contrast = 0.05f;
        b.post_proc_extra_FXDOG_luminosity = 0.4f;
    });
    // The red channel drives the strokes: H = 80 against epsilon 90.
    const float e = 1 + std::tanh(0.05f * (80 - 90));
    EXPECT_NEAR(out.at(10, 10, 0, 0), 0.8f * e, 1e-3f);
    EXPECT_NEAR(out.at(10, 10, 0, 1), 0.4f * e, 1e-3f);
    EXPECT_NEAR(out.at(10, 10, 0, 3), 0.5f, 1e-5f);
}

TEST_F(FilterTest, SectorKernelIsUploadedOnceAndReblurredWhenTheSharpnessChanges) {
    // The filter remembers that its kernel was uploaded and for which sharpness, and that memory
    // can outlast a test. Forgetting it first makes the run below upload and blur, whatever ran
    // before.
    fs::forget_post_filter_kernel();
    set_image(flat);
    run_style(fs::Rendering_Style::Anisotropic_Kuwahara, [](auto &b) { b.post_proc_extra_AKF_sharpness = 0.5f; });
    const std::vector<float> masks = fs::make_sector_masks();
    const Field k0 = read_field(*ctx, Texture_Name::K0_Texture, 0);
    // Slot 0 holds the masks exactly as made on the CPU; slot 2 holds the blurred version.
    EXPECT_EQ(k0.texels, masks);
    const Field blurred = read_field(*ctx, Texture_Name::K0_Texture, 2);
    EXPECT_GT(blurred.at(28, 16, 0, 0), 0.3f);
    // A value strictly between the two bounds shows a blurred mask, since the masks themselves
    // contain just 0 and 1.
    EXPECT_LT(blurred.at(28, 16, 0, 0), 1.0f);

    // The same sharpness again: no new blur (a marker in slot 2 survives).
    Field marker(32, 32, 1);
    // 7 cannot come from blurring masks of 0 and 1, so finding it again proves that slot 2 was not
    // written. The third run, with a new sharpness, has to replace it.
    std::fill(marker.texels.begin(), marker.texels.end(), 7.0f);
    upload_field(ctx, Texture_Name::K0_Texture, 2, marker);
    run_style(fs::Rendering_Style::Anisotropic_Kuwahara, [](auto &b) { b.post_proc_extra_AKF_sharpness = 0.5f; });
    EXPECT_EQ(read_field(*ctx, Texture_Name::K0_Texture, 2).at(5, 5, 0, 0), 7.0f);
    run_style(fs::Rendering_Style::Anisotropic_Kuwahara, [](auto &b) { b.post_proc_extra_AKF_sharpness = 0.25f; });
    EXPECT_NE(read_field(*ctx, Texture_Name::K0_Texture, 2).at(5, 5, 0, 0), 7.0f);
}

TEST(SectorMasks, EachChannelIsAnEighthOfTheDiscRotatedBy45Degrees) {
    const std::vector<float> m = fs::make_sector_masks();
    ASSERT_EQ(m.size(), 32u * 32u * 4u);
    // Texels lie row by row with four channels each.
    const auto at = [&](int x, int y, int c) { return m[(core::usize(y) * 32 + core::usize(x)) * 4 + core::usize(c)]; };
    int counts[4] = {};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            for (int c = 0; c < 4; ++c) {
                const float v = at(x, y, c);
                // With values of exactly 0 or 1, the counts below are whole numbers of texels.
                ASSERT_TRUE(v == 0 || v == 1);
                counts[c] += int(v);
            }
    // Channel 0 lies along +x, symmetric about the axis; channel 2 (−90°) along −y.
    EXPECT_EQ(at(30, 15, 0), 1);
    // The centre lies between texels 15 and 16, so the +x axis runs between these two rows and
    // both belong to the sector. For the same reason row y mirrors to 31 − y.
    EXPECT_EQ(at(30, 16, 0), 1);
    EXPECT_EQ(at(1, 15, 0), 0);
    EXPECT_EQ(at(15, 1, 2), 1);
    EXPECT_EQ(at(15, 30, 2), 0);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) EXPECT_EQ(at(x, y, 0), at(x, 31 - y, 0));
    // An eighth of the disc of radius 16 (about 100 texels) each.
    for (int c = 0; c < 4; ++c) {
        // The exact area is π · 16² / 8, about 100.5 texels; the bounds leave some 15 either way
        // for the stepped outline on the grid.
        EXPECT_GT(counts[c], 85) << c;
        EXPECT_LT(counts[c], 115) << c;
    }
}

}  // namespace
}  // namespace sim_test
