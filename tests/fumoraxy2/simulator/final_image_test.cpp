// The final image: the straight-alpha, alpha-only and shadow-compose programs against CPU
// references on a small image, and `render_image` on a simulated plume (every capture type
// renders, which passes each layer runs, the state it gives back, the camera guard).
#include "simulator_gl_fixture.h"

#include "fumoraxy2/simulator/texture_chain.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace sim_test {
namespace {

using fs::Capture_Type;
using fs::Program_Type;
using fs::Texture_Name;
using V4 = std::array<float, 4>;
using Strings = std::vector<std::string>;

// --- an image of RGBA floats, x fastest, row 0 first ---

struct Image {
    int w = 0, h = 0;
    // Four floats a pixel, so w * h * 4 in all; the passes are compared on this flat layout.
    std::vector<float> texels;
    // Does no range check; callers clamp or mirror first. In an image 7 wide, (2, 1) starts at
    // float (1 * 7 + 2) * 4 = 36.
    V4 at(int x, int y) const {
        const core::usize i = (core::usize(y) * core::usize(w) + core::usize(x)) * 4;
        return {texels[i], texels[i + 1], texels[i + 2], texels[i + 3]};
    }
};

// The CPU forms of the final image's programs, one pixel each.
V4 unmultiply(V4 c, bool gamma, int mode) {
    // Negative colour is raised to 0 first, since `pow` of a negative number with a fractional
    // exponent is NaN. Alpha is not touched here.
    if (gamma)
        for (int k = 0; k < 3; ++k) c[core::usize(k)] = std::pow(std::max(c[core::usize(k)], 0.0f), 2.2f);
    // Modes 1 and 2 can raise alpha but never lower it, and any other mode leaves it alone. They
    // work on the colour after the gamma step, so the order of these lines changes the result.
    if (mode == 1) c[3] = std::max({c[3], c[0], c[1], c[2]});
    if (mode == 2) c[3] = std::max(c[3], 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]);
    // Divides by the alpha just raised, and gives black where it is 0. With mode 1 and no gamma,
    // (0.5, 0.2, 0.1) at alpha 0.1 gets alpha 0.5 and becomes (1, 0.4, 0.2).
    for (int k = 0; k < 3; ++k) c[core::usize(k)] = c[3] > 0 ? c[core::usize(k)] / c[3] : 0.0f;
    return c;
}

// Replaces the colour of faint pixels by the average of their 3 x 3 neighbourhood, weighted by
// alpha, and keeps their own alpha. Dividing by a tiny alpha makes colour unreliable, so opaque
// neighbours get nearly all the say.
V4 defringe(const Image &img, int x, int y) {
    const V4 c = img.at(x, y);
    // The limit is about 1.53e-5, so the alphas 5e-7, 2e-6 and 1e-5 of the test image fall into
    // the averaged band, while 0.02 is returned as it is.
    if (c[3] >= 1.0f / 65536) return c;
    // Clears alpha along with colour. A channel below 0 counts as black here too, because the
    // comparison has no absolute value.
    if (c[3] < 1e-8f || (c[0] < 1e-8f && c[1] < 1e-8f && c[2] < 1e-8f)) return {0, 0, 0, 0};
    double rgb[3] = {0, 0, 0}, weight = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            // Coordinates beyond the edge are clamped, so at a border the edge pixels enter the
            // sum more than once.
            const V4 n = img.at(std::clamp(x + dx, 0, img.w - 1), std::clamp(y + dy, 0, img.h - 1));
            // The centre weighs 3, a side neighbour 2 and a corner 1, each times its own alpha. An
            // empty neighbour adds nothing, and its colour cannot leak in.
            const double w = (3 - std::abs(dx) - std::abs(dy)) * double(n[3]);
            for (int k = 0; k < 3; ++k) rgb[k] += w * n[core::usize(k)];
            weight += w;
        }
    if (weight < 1e-8) return c;
    return {float(rgb[0] / weight), float(rgb[1] / weight), float(rgb[2] / weight), c[3]};
}

// Gives empty pixels the plain mean of their four direct neighbours, so colour continues past the
// edge of the opaque part. Alpha has no weight here and the pixel keeps its own, so it stays
// invisible.
V4 solidify(const Image &img, int x, int y) {
    const V4 c = img.at(x, y);
    if (c[3] >= 1e-8f) return c;
    // Reflects about the edge pixel without repeating it: in a width of 7, -1 becomes 1 and 7
    // becomes 5. It needs at least 2 pixels, since a width of 1 would turn 1 into -1.
    const auto mirror = [](int v, int n) { return v < 0 ? -v : v >= n ? 2 * (n - 1) - v : v; };
    const int xs[4] = {x - 1, x + 1, x, x}, ys[4] = {y, y, y - 1, y + 1};
    V4 out = {0, 0, 0, c[3]};
    for (int i = 0; i < 4; ++i) {
        const V4 n = img.at(mirror(xs[i], img.w), mirror(ys[i], img.h));
        for (int k = 0; k < 3; ++k) out[core::usize(k)] += n[core::usize(k)] / 4;
    }
    return out;
}

// Undoes the gamma step of `unmultiply` for colour that is not negative; negative colour ends at 0
// and alpha passes through.
V4 gamma_compress(V4 c) {
    for (int k = 0; k < 3; ++k) c[core::usize(k)] = std::pow(std::max(c[core::usize(k)], 0.0f), 1 / 2.2f);
    return c;
}

V4 alpha_only(V4 c, float invert) {
    // Slides from alpha to its complement: invert 0 gives alpha, invert 1 gives 1 - alpha, so 0.02
    // becomes 0.98. The result is an opaque grey.
    const float v = c[3] + (1 - 2 * c[3]) * invert;
    return {v, v, v, 1};
}

V4 compose_shadow(V4 occ, V4 rgb) {
    float o[3];
    // The clamp keeps the root of a negative channel, which the test image contains, from becoming
    // NaN.
    for (int k = 0; k < 3; ++k) o[k] = std::sqrt(std::max(occ[core::usize(k)], 0.0f));
    const float occlusion = 0.5f * (o[0] + o[1] + o[2]);
    if (occlusion != o[2] && occlusion != 0)
        for (int k = 0; k < 3; ++k) rgb[core::usize(k)] += (1 - rgb[core::usize(k)]) * (1 - o[2] / occlusion);
    // Blends towards white as occlusion falls: at 0 the result is white whatever the colour, and
    // at 0.5 a channel of 0.2 becomes 0.6.
    return {rgb[0] * occlusion + 1 - occlusion, rgb[1] * occlusion + 1 - occlusion, rgb[2] * occlusion + 1 - occlusion,
            1};
}

class FinalPassTest : public Simulator_Gl_Test {
protected:
    // Width and height differ, so a pass that mixed up its axes would not match.
    static constexpr int w = 7, h = 5;

    void SetUp() override {
        // The base goes first here and last in TearDown, so the chain is made and deleted within
        // the base's set-up.
        Simulator_Gl_Test::SetUp();
        // Full 32-bit floats are needed: the smallest alpha in use, 1e-9, lies below what a half
        // float can hold and would be stored as 0.
        target = fs::make_texture_chain(Texture_Name::External, fs::Internal_Texture_Format::RGBA32F, w, h, 0, false,
                                        fs::Texture_Addressing_Mode::Clamp, false, 3);
    }
    void TearDown() override {
        fs::delete_texture_chain(&target);
        Simulator_Gl_Test::TearDown();
    }

    void upload(core::u32 slot, const Image &img) {
        write_rgba(fs::get_texture_chain_handle(target, slot), {w, h, 1}, img.texels);
    }
    Image download(core::u32 slot) const { return {w, h, read_rgba(fs::get_texture_chain_handle(target, slot))}; }

    // Colours on both sides of every threshold the programs test: empty, below 1e-8, between
    // 1e-8 and 1/65536, partly and fully opaque; a few with black colour; negative colour.
    static Image test_image(unsigned seed) {
        const float alphas[] = {0, 1e-9f, 5e-7f, 1e-5f, 0.02f, 0.5f, 1, 2e-6f};
        Image img{w, h, std::vector<float>(core::usize(w * h * 4))};
        unsigned s = seed;
        const auto next = [&s] {
            // Unsigned arithmetic wraps by definition, so a seed gives the same image on every
            // run. Dropping the low 8 bits leaves 24, which a float holds exactly, for a result
            // from 0 up to but not including 1.
            s = s * 1664525u + 1013904223u;
            return float(s >> 8) / float(1u << 24);
        };
        for (int i = 0; i < w * h; ++i) {
            float *t = &img.texels[core::usize(i) * 4];
            // Spreads the colour from -0.1 to just under 1.4, so some channels are negative and
            // some exceed 1.
            for (int k = 0; k < 3; ++k) t[k] = 1.5f * next() - 0.1f;
            // The step of 5 shares no factor with the 8 alphas, so any 8 pixels in a row get each
            // alpha once, and the seed shifts the start. With seed 3, pixel 0 takes entry 3 (1e-5)
            // and pixel 1 entry 0.
            t[3] = alphas[(core::usize(i) * 5 + seed) % std::size(alphas)];
            // Alpha stays, so black meets several alphas: with seed 3, pixels 0, 6, 12 and 18 have
            // 1e-5, 1e-9, 2e-6 and 0.5. The first and third reach the black branch of `defringe`.
            if (i % 6 == 0) t[0] = t[1] = t[2] = 0;
        }
        return img;
    }

    fs::Texture_Swap_Chain target;
};

// Each pass reads slot `read` on texture unit 0 and writes slot `write` on image unit 0, as the
// final image runs them; the result is compared with the CPU form on every pixel.
TEST_F(FinalPassTest, PassesMatchTheirCpuForms) {
    struct Case {
        const char *what;
        Program_Type program;
        core::u32 read, write;
        // May be left empty by a case whose program needs nothing beyond `size`.
        std::function<void(fs::Context *)> uniforms;
        std::function<V4(const Image &, const Image &, int, int)> expected;  // (input, slot 1, x, y)
    };
    // The inner lambdas capture by value because they are called long after this helper has
    // returned; references to `gamma` and `mode` would dangle.
    const auto unmultiply_case = [](const char *what, bool gamma, int mode) {
        return Case{what, Program_Type::Unmultiply_Alpha, 0, 0,
                    [=](fs::Context *c) {
                        fs::set_uniform_bool(c, Program_Type::Unmultiply_Alpha, "gamma_decompress", gamma);
                        fs::set_uniform_int(c, Program_Type::Unmultiply_Alpha, "emissive_alpha_mode", mode);
                    },
                    [=](const Image &in, const Image &, int x, int y) { return unmultiply(in.at(x, y), gamma, mode); }};
    };
    const auto alpha_case = [](const char *what, float invert) {
        return Case{what, Program_Type::Alpha_Only, 0, 0,
                    [=](fs::Context *c) { fs::set_uniform_float(c, Program_Type::Alpha_Only, "invert_alpha", invert); },
                    [=](const Image &in, const Image &, int x, int y) { return alpha_only(in.at(x, y), invert); }};
    };
    // Programs whose CPU form looks at one pixel work in place on slot 0. Defringe and solidify
    // read neighbours, so they write to slot 1; in place they could pick up texels already
    // changed.
    const Case cases[] = {
        unmultiply_case("unmultiply, alpha unchanged", true, 0),
        unmultiply_case("unmultiply, black to alpha", true, 1),
        unmultiply_case("unmultiply, luminance to alpha", true, 2),
        unmultiply_case("unmultiply without gamma", false, 0),
        {"defringe", Program_Type::Defringe, 0, 1, {},
         [](const Image &in, const Image &, int x, int y) { return defringe(in, x, y); }},
        {"solidify", Program_Type::Solidify, 0, 1, {},
         [](const Image &in, const Image &, int x, int y) { return solidify(in, x, y); }},
        {"gamma compress", Program_Type::Gamma_Compress, 0, 0, {},
         [](const Image &in, const Image &, int x, int y) { return gamma_compress(in.at(x, y)); }},
        alpha_case("alpha only", 0),
        alpha_case("alpha only, inverted", 1),
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Image in = test_image(3);
        upload(0, in);
        // Slot 1 starts each case with unrelated pixels, so a pass that wrote nothing cannot pass
        // on what an earlier case left there. Slot 0 is uploaded anew because the in-place cases
        // overwrite it.
        upload(1, test_image(11));
        fs::bind_texture_chain(ctx, target, 0, c.read);
        fs::bind_image_texture_chain(ctx, target, 0, c.write, fs::Image_Access::Write_Only);
        fs::set_uniform_ivec2(ctx, c.program, "size", w, h);
        // Calling an empty `std::function` would throw.
        if (c.uniforms) c.uniforms(ctx);
        fs::dispatch_compute(ctx, c.program, w, h, 0);
        // The programs write through an image unit, and such writes are not ordered with later
        // reads unless a barrier stands between them.
        gl::api.MemoryBarrier(GL_ALL_BARRIER_BITS);
        const Image out = download(c.write);
        const Image other = download(1);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const V4 want = c.expected(in, other, x, y);
                const V4 got = out.at(x, y);
                // Absolute near 0 and relative for large numbers: unmultiplying by an alpha of
                // 1e-9 gives colours around 1e9, where a fixed bound of 2e-5 could not be met.
                for (core::usize k = 0; k < 4; ++k)
                    EXPECT_NEAR(got[k], want[k], 2e-5f * (1 + std::abs(want[k])))
                        << "pixel " << x << ", " << y << " channel " << k;
            }
    }
}

// The shadow compose reads the occlusion from slot 1 and the colour from slot 0 and writes
// slot 0; occlusion images with equal channels (no whitening), a blue channel below the mean and
// black occlusion cover its branches.
TEST_F(FinalPassTest, ComposeShadowMatchesItsCpuForm) {
    Image occ = test_image(5);
    for (int i = 0; i < w * h; ++i) {
        float *t = &occ.texels[core::usize(i) * 4];
        // Pixels 0, 4, 8 and so on take their red in all three channels, pixels 1, 5, 9 and so on
        // turn black, and the others stay as the generator made them.
        if (i % 4 == 0) t[1] = t[2] = t[0];
        if (i % 4 == 1) t[0] = t[1] = t[2] = 0;
    }
    const Image rgb = test_image(9);
    upload(0, rgb);
    upload(1, occ);
    const Program_Type p = Program_Type::Compose_Shadow_RGB;
    // The slots are crossed on purpose: unit 0 gets slot 1, the occlusion, and unit 1 gets slot 0,
    // the colour. Swapping the two would swap the arguments of `compose_shadow`.
    fs::bind_texture_chain(ctx, target, 0, 1);
    fs::bind_texture_chain(ctx, target, 1, 0);
    fs::bind_image_texture_chain(ctx, target, 0, 0, fs::Image_Access::Write_Only);
    fs::dispatch_compute(ctx, p, w, h, 0);
    gl::api.MemoryBarrier(GL_ALL_BARRIER_BITS);
    // Slot 0 now holds the result in place of the colour, so the comparison below uses the CPU
    // copies `occ` and `rgb`.
    const Image out = download(0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const V4 want = compose_shadow(occ.at(x, y), rgb.at(x, y));
            const V4 got = out.at(x, y);
            for (core::usize k = 0; k < 4; ++k)
                EXPECT_NEAR(got[k], want[k], 2e-5f * (1 + std::abs(want[k]))) << "pixel " << x << ", " << y;
        }
}

// --- render_image on a plume ---

class RenderImageTest : public Simulator_Gl_Test {
protected:
    static constexpr int n = 16;
    // Both sides divide evenly by 4, so the accelerator texture sized in `resize_to_image` is
    // exactly 8 x 6.
    static constexpr int iw = 32, ih = 24;

    void SetUp() override {
        Simulator_Gl_Test::SetUp();
        set_up_lit_plume(ctx, n, 12, iw, ih);
        target = fs::make_texture_chain(Texture_Name::External, fs::Internal_Texture_Format::RGBA16F, iw, ih, 0, true,
                                        fs::Texture_Addressing_Mode::Clamp, false, 3);
        // Done once, before any test renders. A test that used another image size would have to
        // resize these chains again.
        resize_to_image();
    }
    void TearDown() override {
        fs::delete_texture_chain(&target);
        clear_lit_plume(ctx);
        Simulator_Gl_Test::TearDown();
    }

    // What the export does before its layers: the image-sized chains follow the render size.
    void resize_to_image() {
        fs::resize_bloom_textures(ctx);
        fs::resize_render_opaque_texture(ctx);
        fs::resize_SOIT_textures(ctx, iw, ih);
        (void)fs::texture_change_size(ctx, Texture_Name::Render, iw, ih, 0);
        (void)fs::texture_change_size(ctx, Texture_Name::Render_Accelerator, iw / 4, ih / 4, 0);
    }

    // The defaults give a premultiplied image on black without linear output, and each test passes
    // only what it varies. The emissive alpha mode is fixed to None, so alpha is not raised from
    // the colour in any of these tests.
    void render(Capture_Type type, fs::Blend_Mode blend = fs::Blend_Mode::Premultiplied_Alpha, bool linear = false,
                std::array<float, 3> background = {0, 0, 0}) {
        fs::render_image(ctx, &target, type, blend, background, linear, fs::Emissive_Alpha_Mode::None, {iw, ih},
                         {float(iw), float(ih)}, {0.5f, 0.5f});
    }
    std::vector<float> result() const { return read_rgba(fs::get_texture_chain_handle(target, 0)); }

    fs::Texture_Swap_Chain target;
};

TEST_F(RenderImageTest, SimulatedPlumeGivesSmokeInTheImage) {
    render(Capture_Type::Render_All);
    const std::vector<float> px = result();
    float max_alpha = 0, max_colour = 0;
    int covered = 0;
    for (core::usize i = 0; i < px.size(); i += 4) {
        max_alpha = std::max(max_alpha, px[i + 3]);
        max_colour = std::max({max_colour, px[i], px[i + 1], px[i + 2]});
        // Counts pixels with visible smoke. Of the 768 pixels, between 5 and 383 must pass, so
        // both an empty image and one flooded with smoke fail.
        if (px[i + 3] > 0.05f) ++covered;
    }
    EXPECT_GT(max_alpha, 0.3f);
    EXPECT_GT(max_colour, 0.05f);
    // The plume covers part of the image, not all of it.
    EXPECT_GT(covered, 4);
    EXPECT_LT(covered, iw * ih / 2);
}

TEST_F(RenderImageTest, EveryCaptureTypeRendersWithoutGlErrors) {
    // Shapes_Alpha is the last of the 27 types, at 26, so the loop sees them all; a type added
    // after it would need a new bound. Without the three six-point types, 24 types are rendered in
    // two blend modes, 48 renders.
    for (int t = 0; t <= int(Capture_Type::Shapes_Alpha); ++t) {
        const Capture_Type type = Capture_Type(t);
        if (type == Capture_Type::Sixpoint_TLR || type == Capture_Type::Sixpoint_BBF ||
            type == Capture_Type::Sixpoint_Normal_Map)
            continue;
        SCOPED_TRACE(t);
        for (fs::Blend_Mode blend : {fs::Blend_Mode::Premultiplied_Alpha, fs::Blend_Mode::Straight_Alpha}) {
            render(type, blend);
            // Messages are taken after each render, so an error is reported under the capture type
            // that the trace names.
            for (const fumo_test::Gl_Message &m : take_gl_messages())
                EXPECT_FALSE(fumo_test::is_gl_error(m)) << fumo_test::describe_gl_message(m);
        }
    }
}

// Which passes run for a layer: post-processing only for the image layers without linear output,
// straight alpha never for the viewport layer or a data layer, the alpha pass for the alpha
// layers, the compose pass for the shapes shadow.
TEST_F(RenderImageTest, PassesFollowTheLayer) {
    using B = fs::Blend_Mode;
    struct Case {
        Capture_Type type;
        B blend;
        bool linear;
        bool post, straight, alpha_only, compose;
    };
    // Neighbouring rows differ in one setting where possible. The first three show that straight
    // alpha needs both the blend mode and non-linear output; the two Alpha rows show that the
    // alpha pass runs even when linear output drops post-processing.
    const Case cases[] = {
        {Capture_Type::Render_All, B::Straight_Alpha, false, true, true, false, false},
        {Capture_Type::Render_All, B::Premultiplied_Alpha, false, true, false, false, false},
        {Capture_Type::Render_All, B::Straight_Alpha, true, false, false, false, false},
        {Capture_Type::Render_Viewport, B::Straight_Alpha, false, true, false, false, false},
        {Capture_Type::Depth, B::Straight_Alpha, false, false, false, false, false},
        {Capture_Type::Temperature, B::Straight_Alpha, false, false, false, false, false},
        {Capture_Type::Motion_Vector, B::Straight_Alpha, false, false, false, false, false},
        {Capture_Type::Alpha, B::Premultiplied_Alpha, false, true, false, true, false},
        {Capture_Type::Alpha, B::Premultiplied_Alpha, true, false, false, true, false},
        {Capture_Type::Shapes_Alpha, B::Straight_Alpha, false, true, true, true, false},
        {Capture_Type::Shapes_Shadow_RGB, B::Premultiplied_Alpha, false, true, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.type) << (c.linear ? " linear" : "") << " blend " << int(c.blend));
        Strings sections;
        {
            // The recorder has to exist before the render and is still alive when its sections are
            // read; the block ends it before the next case makes its own.
            Section_Recorder recorder;
            render(c.type, c.blend, c.linear);
            sections = Section_Recorder::children("Export: Render Image");
        }
        // Labels are compared in full, so they must match the section names of the renderer letter
        // for letter, shortened words included.
        const auto has = [&](const char *label) {
            return std::find(sections.begin(), sections.end(), label) != sections.end();
        };
        EXPECT_EQ(has("Render: Raymarch Postprocess"), c.post);
        EXPECT_EQ(has("Render: Straight Alpha Postproc"), c.straight);
        EXPECT_EQ(has("Render: Alpha Only"), c.alpha_only);
        EXPECT_EQ(has("Render: Compose Shadow RGB"), c.compose);
        // Guards the rows that expect nothing, such as Depth: with no sections recorded, all their
        // other expectations would hold by themselves, and only this one would fail.
        EXPECT_EQ(has("Render: Raymarch Volume"), true);
    }
    // The straight-alpha chain in its order.
    {
        Section_Recorder recorder;
        render(Capture_Type::Render_All, B::Straight_Alpha);
        const Strings chain = Section_Recorder::children("Render: Straight Alpha Postproc");
        Strings expected = {"Unmultiply Alpha", "Defringe", "Fill Background", "Solidify", "Gamma Compress"};
        // Compares the whole list, so an extra, missing or moved pass fails. The order matters, as
        // filling works on unmultiplied colour and gamma comes last.
        EXPECT_EQ(chain, expected);
    }
}

// The flames of a Smoke layer, the bloom of a non-viewport layer and the raymarch switches are
// the call's own (only the layer and the box switch stay as the layer set them): they have their entry values afterwards, so a Render_Viewport layer rendered
// after another layer equals the same layer rendered alone, bloom included.
TEST_F(RenderImageTest, LayersGiveTheSettingsBack) {
    fs::Simulation_Context &sim = ctx->sim_ctx;
    // Sets the values a layer may override for its own render. Bloom is set both in the context
    // and in the post-process uniforms, since it is kept in two places.
    sim.flames_contribution_to_scattering = 0.75f;
    sim.bloom_intensity = 0.8f;
    sim.uniforms_postprocess.bloom_intensity = 0.8f;
    sim.uniforms_raymarch.checkerboard_rendering = true;
    sim.uniforms_raymarch.raymarch_accelerator = true;
    // A copy, not a reference, so that it keeps the levels from before the first render.
    const fs::Uniforms_Raymarch before = sim.uniforms_raymarch;

    render(Capture_Type::Render_Viewport);
    const std::vector<float> alone = result();
    for (Capture_Type type : {Capture_Type::Smoke, Capture_Type::Render_All, Capture_Type::Depth}) {
        SCOPED_TRACE(int(type));
        render(type);
        EXPECT_EQ(sim.flames_contribution_to_scattering, 0.75f);
        EXPECT_EQ(sim.uniforms_postprocess.bloom_intensity, 0.8f);
        // Compares single fields and not the whole struct, because the layer and the box switch
        // are allowed to differ afterwards.
        EXPECT_EQ(sim.uniforms_raymarch.element_flames_level, before.element_flames_level);
        EXPECT_EQ(sim.uniforms_raymarch.element_fuel_level, before.element_fuel_level);
        EXPECT_TRUE(sim.uniforms_raymarch.checkerboard_rendering);
        EXPECT_TRUE(sim.uniforms_raymarch.raymarch_accelerator);
    }
    render(Capture_Type::Render_Viewport);
    // Exact equality, with no tolerance: both renders start from the same plume and settings, so
    // any difference points to a setting that one of the layers in between left changed.
    EXPECT_EQ(result(), alone);
    sim.bloom_intensity = 0;
    sim.uniforms_postprocess.bloom_intensity = 0;
    sim.uniforms_raymarch.checkerboard_rendering = false;
    sim.uniforms_raymarch.raymarch_accelerator = false;
}

TEST_F(RenderImageTest, InvalidCameraRendersNothing) {
    // 0.25 is exact in a half float, so the marker survives the RGBA16F target unchanged and can
    // be compared for equality at the end.
    const std::vector<float> marker(core::usize(iw * ih * 4), 0.25f);
    write_rgba(fs::get_texture_chain_handle(target, 0), {iw, ih, 1}, marker);
    // One bad component is enough: NaN in a single coordinate must make the whole call give up.
    ctx->sim_ctx.uniforms_raymarch.cam_pos[1] = std::numeric_limits<float>::quiet_NaN();
    Strings opened;
    {
        Section_Recorder recorder;
        render(Capture_Type::Render_All);
        opened = Section_Recorder::opened();
    }
    // Not even the outer section was opened, so the call returned before it began any work. The
    // image alone could not show this, as passes may run without touching the target.
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(result(), marker);
}

// The capture preview renders every type but the six-point ones through the final image.
TEST_F(RenderImageTest, PreviewRendersTheCaptureLayer) {
    // The preview takes its layer from the capture settings, not from an argument, so the type is
    // set before the step.
    ctx->sim_ctx.capture_data.capture_type = Capture_Type::Render_All;
    // Hides the fixture's `render` within this test, where the drawing goes through
    // `do_simulation` instead.
    Strings render;
    {
        Section_Recorder recorder;
        fs::do_simulation(ctx, fs::Draw_Mode::Preview, 0.0);
        render = Section_Recorder::children("Simulator: Render");
    }
    // Finding the export's own section beneath the simulator's render section shows that the
    // preview goes through `render_image` and not through a separate drawing path.
    EXPECT_NE(std::find(render.begin(), render.end(), "Export: Render Image"), render.end());
}

}  // namespace
}  // namespace sim_test
