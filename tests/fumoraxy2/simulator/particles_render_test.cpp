// Particle lighting and rendering on a 16³ grid and a 64 × 64 image: the display colours (own
// colour, light, life fades, trails, capture types), the quads at their pixels with their
// colour, size and blend type, the draw order, the exchange of opacity with the volume, the
// capture programs and the merge with the raymarched image.
#include "simulator_gl_fixture.h"

#include "fumoraxy2/simulator/simulator_render_particles.h"
#include "fumoraxy2/simulator/simulator_run_particles.h"
#include "fumoraxy2/simulator/texture_allocation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sim_test {
namespace {

using fs::Capture_Type;
using fs::Program_Type;
using fs::Texture_Name;
using core::i64;
using core::u32;
using core::usize;

// The grid edge in voxels. With voxel size 1 and the zero position at the origin, the grid spans 0
// to 16 on each axis, so its centre is (8, 8, 8) and a particle at x = 40 lies outside it.
constexpr int n = 16;
// The width and height of the test image. Pixel lookups and record counts assume this size, and
// the low-resolution exchange divides it into blocks of 8, so it has to stay a multiple of 8.
constexpr int image = 64;
constexpr float camera_distance = 20;  // from the camera to the plane y = 8 (world)

// One particle as the pool buffer holds it. Members are read and written as raw bytes, so their
// order and sizes must match the GPU side. A pair of half floats shares one u32, the first in the
// low 16 bits. The default lifetime of -1 makes an untouched record an empty slot, which the
// lighting test expects to get the key -1.
struct Record {
    std::array<float, 3> position{};
    u32 size_timeoffset = 0;
    u32 velocity_xy = 0;
    u32 velocityz_fuel = 0;
    float current_lifetime = 0;
    float lifetime = -1;
    u32 color_xy = 0, color_zw = 0;
    u32 display_color_xy = 0, display_color_zw = 0;
    u32 packed = 0;
    u32 smoke_flames = 0;
    u32 temperature_velocityscale = 0;
    u32 occlusion_displaysize = 0;
    std::array<float, 3> previous_position{};
    u32 mass_physics = 0;
    u32 id = 0;
    u32 padding[3]{};

    // Unpacks the colour that the lighting pass stores. The components can be negative: that is
    // how a particle whose emitter does not inject light is marked, so a test must compare the
    // sign and not just the size.
    std::array<float, 4> display() const {
        return {half_to_float(display_color_xy & 0xFFFF), half_to_float(display_color_xy >> 16),
                half_to_float(display_color_zw & 0xFFFF), half_to_float(display_color_zw >> 16)};
    }
    // Occlusion is the low half; the high half of the same word is the display size, which must be
    // masked off.
    float occlusion() const { return half_to_float(occlusion_displaysize & 0xFFFF); }
};
// The pool helpers below use 96 as the stride in bytes. A member added without taking its room
// from the padding would shift each record after the first.
static_assert(sizeof(Record) == 96);

// A live particle at a world position with a display size, an initial colour and the same
// display colour, of emitter `emitter`, at 10 % of a 10 s life.
Record particle(std::array<float, 3> pos, float size, std::array<float, 4> color, u32 emitter = 0) {
    Record r;
    r.position = r.previous_position = pos;
    r.lifetime = 10;
    r.current_lifetime = 1;
    // Both colours start equal, so a test that wants to prove the lighting pass wrote the display
    // colour must first set that colour to something else.
    r.color_xy = r.display_color_xy = pack_halves(color[0], color[1]);
    r.color_zw = r.display_color_zw = pack_halves(color[2], color[3]);
    r.packed = emitter;
    r.size_timeoffset = pack_halves(size, 0);
    // Occlusion 0 in the low half, the display size in the high half. The size is also the low
    // half of the size and time offset word, and the two are kept the same here.
    r.occlusion_displaysize = pack_halves(0, size);
    return r;
}

// The world position that the camera sees at the centre of pixel (px, py), on the plane y = 8.
std::array<float, 3> at_pixel(float px, float py) {
    // At a 90° field of view the half width of the view equals the distance, so 32 pixels cover 20
    // voxels, or 0.625 voxels a pixel. Pixel 32 gives (32.5 / 32 - 1) × 20 = 0.3125, hence x =
    // 8.3125. Image y runs along world z because z is up.
    const float k = camera_distance;
    return {8 + ((px + 0.5f) / (image / 2) - 1) * k, 8, 8 + ((py + 0.5f) / (image / 2) - 1) * k};
}

// Copies the first records back from the GPU. The count must not exceed the pool's capacity, and
// the barrier at the end of a render or the lighting pass itself has to precede the read.
std::vector<Record> read_pool(const fs::Context &ctx, i64 count) {
    std::vector<Record> out(static_cast<usize>(count));
    gl::api.GetNamedBufferSubData(ctx.gpu_particles_ctx.ssbo, 0, GLsizeiptr(count * 96), out.data());
    return out;
}
// Overwrites the pool from slot 0 and leaves later slots as they were. A test that writes fewer
// records than an earlier write in the same test still has the old ones behind them.
void write_pool(const fs::Context &ctx, const std::vector<Record> &records) {
    gl::api.NamedBufferSubData(ctx.gpu_particles_ctx.ssbo, 0, GLsizeiptr(records.size() * 96), records.data());
}
// One int per particle slot: the lighting test expects 1 to 255 for a live particle and -1 for an
// empty slot.
std::vector<int> read_keys(const fs::Context &ctx, i64 count) {
    std::vector<int> out(static_cast<usize>(count));
    gl::api.GetNamedBufferSubData(ctx.gpu_particles_ctx.ssbo_limited, 0, GLsizeiptr(count * 4), out.data());
    return out;
}

// An emitter that renders camera-aligned fixed-size particles, translucent, its light injected.
fs::Particles_Emitter_Data render_emitter() {
    fs::Particles_Emitter_Data e;
    e.particles_render_type = fs::Particle_Render_Type::Camera_Aligned_Fixed_Size;
    e.part_blend_type = fs::Particle_Blend_Type::Translucent;
    e.flags = fs::particles_emitter_flag_render | fs::particles_emitter_flag_inject_light;
    e.part_display_scale = 1;
    e.particles_modulation_color = {1, 1, 1, 1};
    e.particles_roundness = 0;  // exponent 1
    e.particles_sharpness = 100;
    return e;
}

// One RGBA texel. What alpha means depends on the texture: coverage in the particle target, the
// distance to the nearest shape in the source slot, and an optical depth in the occlusion slots.
struct Pixel {
    float r = 0, g = 0, b = 0, a = 0;
};

// Gives each test a pool with one emitter, a known camera and an empty volume. A test writes its
// records, calls light() and then render(), and reads pixels back. Tests that change emitters
// replace the whole emitter list, and the settings made here are what they fall back on.
class ParticlesRenderTest : public Simulator_Gl_Test {
protected:
    void SetUp() override {
        Simulator_Gl_Test::SetUp();
        fs::Simulation_Context &sim = ctx->sim_ctx;
        sim.voxel_size = 1;
        sim.zero_position_in_units = {0, 0, 0};
        sim.upscaling = fs::Upscaler_Setting::None;
        sim.lighting_quality_multiplier = 1;
        sim.uniforms_distance_ops_particles_max_depth = 1;
        sim.uniforms_gradients = {};
        sim.particles_data = {};
        sim.particles_data.has_particles = true;
        sim.particles_data.main_rendering_mode = fs::Main_Rendering_Mode::Hybrid_Experimental;
        // A trail group of one makes each particle its own leader, so colours do not pass between
        // neighbouring slots unless a test enlarges the group.
        sim.particles_data.part_trail_group = 1;
        sim.particles_data.part_trail_folding = 1;
        // The emitter list and the grid have to be set before the pool is created and the
        // per-emitter parameters are uploaded, since those calls read the context.
        sim.particles_emitters_data = {render_emitter()};
        set_grid(ctx, n, n, n);
        fs::ensure_GPU_particles_pool(ctx);  // the tests write records straight into it
        fs::init_GPU_particles_pool(ctx);
        fs::update_per_emitter_parameters(ctx);

        // Camera 20 voxels in front of the grid centre, looking along +y with z up, 90° field of
        // view: ray space is the world shifted by the grid centre.
        sim.cam_pos = {0, -camera_distance, 0};
        sim.cam_f = {0, 1, 0};
        sim.cam_r = {1, 0, 0};
        sim.cam_u = {0, 0, 1};
        sim.uniforms_raymarch = {};
        sim.uniforms_raymarch.cam_pos = sim.cam_pos;
        sim.uniforms_raymarch.cam_f = sim.cam_f;
        sim.uniforms_raymarch.cam_r = sim.cam_r;
        sim.uniforms_raymarch.cam_u = sim.cam_u;
        sim.uniforms_raymarch.scaling = 1;
        // Column-major: model = translate(-8); pvm rows x = r·d, y = u·d, z = 0, w = f·d with d the
        // world position minus the camera's (8, -12, 8).
        sim.model_mat = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -8, -8, -8, 1};
        // For a world point (x, y, z) this yields clip x = x - 8, clip y = z - 8 and w = y + 12.
        // On the plane y = 8 w is 20, so x = 28 lands on the right edge, which agrees with
        // at_pixel(). Clip z is 0 everywhere, so the projected depth cannot order particles.
        sim.pvm_mat = {1, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, -8, -8, 0, 12};
        sim.render_size = {image, image};
        ctx->gpu_particles_ctx.compact_particle_count = 1;
        ctx->gpu_particles_ctx.soit_cooldown = 0;
        fs::resize_SOIT_textures(ctx, image, image);
        clear_soit_records();

        const fs::Texture_Swap_Chain &rp = ctx->textures[usize(Texture_Name::Render_Particles)];
        target = rp;
        // Slot 1 of the particle chain is the source: no shape anywhere.
        std::vector<float> far(usize(image * image * 4), 0.0f);
        // Alpha is the fourth float of each texel and holds the distance along the view to the
        // nearest shape; a huge value means that nothing hides a particle.
        for (usize i = 3; i < far.size(); i += 4) far[i] = 1.0e9f;
        write_rgba(fs::get_texture_chain_handle(rp, 1), {image, image, 1}, far);
        std::vector<float> zero(usize(image * image * 4), 0.0f);
        // The target starts black and transparent. Renders with soit off do not clear it, so tests
        // that use them count on this.
        write_rgba(fs::get_texture_chain_handle(rp, 0), {image, image, 1}, zero);
    }

    void clear_soit_records() {
        // Zeroes the whole buffer, both the full-resolution records and the block records after
        // them. A zero record has opacity 0 and so darkens nothing.
        const GLuint zero = 0;
        gl::api.ClearNamedBufferData(ctx->sim_ctx.ssbo_soit_volume, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
    }

    // Records [first, first + count) (by default every full-resolution one): opacity `alpha` in
    // intervals at the normalised depth `depth`.
    void fill_soit_records(float alpha, float depth, int first = 0, int count = image * image) {
        // Opacity is quantised to 16 bits and depth to 8. Both arguments must lie in 0 to 1, or
        // their bits would spill into neighbouring fields.
        const u32 a = u32(std::lround(alpha * 65535));
        const u32 d = u32(std::lround(depth * 255));
        const u32 w0 = d | (d << 8) | (d << 16) | (d << 24);
        // A record is two words: six depth bytes, all equal here, then the high byte of the
        // opacity and its low byte on top. For opacity 0.4 and depth 0.8, a is 0x6666 and d is
        // 0xCC, which gives the words 0xCCCCCCCC and 0x6666CCCC.
        const u32 w1 = d | (d << 8) | (((a >> 8) & 255u) << 16) | ((a & 255u) << 24);
        std::vector<u32> words;
        for (int i = 0; i < count; ++i) {
            words.push_back(w0);
            words.push_back(w1);
        }
        // The offset counts records of 8 bytes. The 64 × 64 full-resolution records come first, so
        // the block records begin at record 4096, byte 32768.
        gl::api.NamedBufferSubData(ctx->sim_ctx.ssbo_soit_volume, GLintptr(first) * 8, GLsizeiptr(words.size() * 4),
                                   words.data());
    }

    // Turns the initial colours into display colours, which the render then draws, so it runs
    // after each write to the pool and before render().
    void light(Capture_Type capture = Capture_Type::Render_Viewport) { fs::do_GPU_particles_lighting(ctx, capture); }

    void render(const fs::Particles_Render_Params &params) {
        const fs::Texture_Swap_Chain &rp = ctx->textures[usize(Texture_Name::Render_Particles)];
        // The same chain is source and target; the two offsets in the parameters keep the slot
        // that is read apart from the slot that is written.
        fs::do_render_translucent_particles(ctx, rp, rp, params);
        // The draw needs blending, and the state would otherwise carry over to whatever is drawn
        // next. The barrier makes shader writes visible to the texture and buffer reads that
        // follow.
        gl::api.Disable(GL_BLEND);
        gl::api.MemoryBarrier(GL_ALL_BARRIER_BITS);
    }
    // Reads shapes from slot 1 and draws into slot 0. With soit on, the target is cleared first
    // and opacity is exchanged with the volume; with it off, particles blend over what the target
    // holds.
    fs::Particles_Render_Params params(bool soit = false) const {
        fs::Particles_Render_Params p;
        p.source_offset = 1;
        p.target_offset = 0;
        p.soit = soit;
        return p;
    }

    Pixel pixel_of(GLuint texture, int x, int y) const {
        const std::vector<float> t = read_rgba(texture);
        // Rows are stored one after the other, four floats a texel, so (20, 40) starts at float
        // (40 × 64 + 20) × 4 = 10320. This holds only for textures as wide as the test image. Each
        // call reads back the whole texture.
        const usize i = (usize(y) * image + usize(x)) * 4;
        return {t[i], t[i + 1], t[i + 2], t[i + 3]};
    }
    Pixel target_pixel(int x, int y) const {
        return pixel_of(fs::get_texture_chain_handle(ctx->textures[usize(Texture_Name::Render_Particles)], 0), x, y);
    }
    // Channels 0..15 of the occlusion slots at a pixel.
    std::array<float, 16> occlusion(int x, int y) const {
        std::array<float, 16> ch{};
        const fs::Texture_Swap_Chain &occl = ctx->textures[usize(Texture_Name::Render_Particles_Occl)];
        // Each of the four slots holds four channels in RGBA order: channel 7 is the alpha of slot
        // 1 and channel 14 the blue of slot 3.
        for (u32 s = 0; s < 4; ++s) {
            const Pixel p = pixel_of(fs::get_texture_chain_handle(occl, s), x, y);
            ch[4 * s] = p.r;
            ch[4 * s + 1] = p.g;
            ch[4 * s + 2] = p.b;
            ch[4 * s + 3] = p.a;
        }
        return ch;
    }

    fs::Texture_Swap_Chain target{};
};

// --- lighting ---

TEST_F(ParticlesRenderTest, LightingGivesOwnColourSignAndOcclusionAndKeys) {
    fs::Particles_Emitter_Data lit_light = render_emitter();
    fs::Particles_Emitter_Data no_inject = render_emitter();
    no_inject.flags = fs::particles_emitter_flag_render;
    no_inject.particles_occlusion = 50;
    ctx->sim_ctx.particles_emitters_data = {lit_light, no_inject};
    fs::update_per_emitter_parameters(ctx);
    std::vector<Record> pool = {particle({8, 8, 8}, 1, {0.5f, 0.25f, 1, 0.5f}, 0),
                                particle({8, 8, 8}, 1, {0.5f, 0.25f, 1, 0.5f}, 1), Record{}};
    // Cleared so that the colour checked below can only come from the lighting pass, not from the
    // value that particle() stored.
    pool[0].display_color_xy = pool[0].display_color_zw = 0;
    write_pool(*ctx, pool);
    light();
    const std::vector<Record> out = read_pool(*ctx, 3);
    const auto d0 = out[0].display(), d1 = out[1].display();
    EXPECT_NEAR(d0[0], 0.5f, 1e-3);
    EXPECT_NEAR(d0[1], 0.25f, 1e-3);
    EXPECT_NEAR(d0[2], 1.0f, 1e-3);
    EXPECT_NEAR(d0[3], 0.5f, 1e-3);
    // Without light injection every component is stored negative.
    EXPECT_NEAR(d1[0], -0.5f, 1e-3);
    EXPECT_NEAR(d1[3], -0.5f, 1e-3);
    // The emitter's occlusion is a percentage: 50 is stored with the particle as 0.5.
    EXPECT_NEAR(out[1].occlusion(), 0.5f, 1e-3);
    const std::vector<int> keys = read_keys(*ctx, 3);
    EXPECT_GE(keys[0], 1);
    EXPECT_LE(keys[0], 255);
    EXPECT_EQ(keys[2], -1);
}

TEST_F(ParticlesRenderTest, LitParticleInShadowIsDarker) {
    fs::Particles_Emitter_Data e = render_emitter();
    e.flags |= fs::particles_emitter_flag_lit;
    ctx->sim_ctx.particles_emitters_data = {e};
    fs::update_per_emitter_parameters(ctx);
    // Light 1 on the half x < 8, 0.25 (in shadow) on x >= 8; no scattered light.
    Field shadow = read_field(*ctx, Texture_Name::Shadow, 0);
    Field mip = read_field(*ctx, Texture_Name::Mip0, 0);
    std::fill(mip.texels.begin(), mip.texels.end(), 0.0f);
    // The split is taken from the texture's own width, so it falls on x = 8 of the grid whatever
    // resolution the shadow field has.
    for (int z = 0; z < shadow.d; ++z)
        for (int y = 0; y < shadow.h; ++y)
            for (int x = 0; x < shadow.w; ++x)
                for (int c = 0; c < 4; ++c) shadow.at(x, y, z, c) = 2 * x < shadow.w ? 1.0f : 0.25f;
    upload_field(ctx, Texture_Name::Shadow, 0, shadow);
    upload_field(ctx, Texture_Name::Mip0, 0, mip);
    const std::array<float, 4> c{0.8f, 0.4f, 0.2f, 1};
    // The three particles differ only in x: lit half, shadowed half and beyond the grid. In shadow
    // the red 0.8 becomes 0.8 × 0.25 = 0.2.
    write_pool(*ctx, {particle({3, 8, 8}, 1, c), particle({13, 8, 8}, 1, c), particle({40, 8, 8}, 1, c)});
    light();
    std::vector<Record> out = read_pool(*ctx, 3);
    EXPECT_NEAR(out[0].display()[0], 0.8f, 2e-3);
    EXPECT_NEAR(out[1].display()[0], 0.2f, 2e-3);  // in shadow
    EXPECT_NEAR(out[1].display()[3], 1.0f, 2e-3);  // alpha is not lit
    EXPECT_NEAR(out[2].display()[0], 0.8f, 2e-3);  // outside the grid: its own colour

    // The light-only captures make unlit emitters black but keep their alpha.
    e.flags = fs::particles_emitter_flag_render | fs::particles_emitter_flag_inject_light;
    ctx->sim_ctx.particles_emitters_data = {e};
    fs::update_per_emitter_parameters(ctx);
    write_pool(*ctx, {particle({3, 8, 8}, 1, c)});
    // The same emitter would show its own colour in the viewport capture; the capture type passed
    // to the lighting pass is what makes it black here.
    light(Capture_Type::Direct_Light);
    out = read_pool(*ctx, 1);
    EXPECT_NEAR(out[0].display()[0], 0.0f, 1e-4);
    EXPECT_NEAR(out[0].display()[3], 1.0f, 2e-3);
}

TEST_F(ParticlesRenderTest, AlphaFadesOverLife) {
    struct Case {
        float att_percent;
        float life_share;
        float alpha;
    };
    // An attenuation of 100 % fades alpha linearly to 0 at the end of life: at half of the 10 s it
    // is 0.5. An attenuation of 0 keeps it at 1 even at 99 % of the life.
    const Case cases[] = {
        {0, 0.0f, 1.0f}, {0, 0.99f, 1.0f}, {100, 0.0f, 1.0f}, {100, 0.5f, 0.5f}, {100, 1.0f, 0.0f},
    };
    for (const Case &k : cases) {
        fs::Particles_Emitter_Data e = render_emitter();
        e.particles_alpha_att = k.att_percent;
        ctx->sim_ctx.particles_emitters_data = {e};
        fs::update_per_emitter_parameters(ctx);
        Record r = particle({8, 8, 8}, 1, {1, 1, 1, 1});
        r.current_lifetime = k.life_share * r.lifetime;
        write_pool(*ctx, {r});
        light();
        EXPECT_NEAR(read_pool(*ctx, 1)[0].display()[3], k.alpha, 5e-3)
            << "attenuation " << k.att_percent << " at " << k.life_share;
    }
}

TEST_F(ParticlesRenderTest, FollowTrailPassesColoursDown) {
    fs::Particles_Data &pd = ctx->sim_ctx.particles_data;
    pd.part_trail_group = 4;
    pd.part_trail_folding = 1;
    pd.part_trail_color_attenuation = 0.5f;
    pd.part_trail_type = fs::Particles_Trail_Type::Follow;
    std::vector<Record> pool(4, particle({8, 8, 8}, 1, {0.8f, 0.8f, 0.8f, 1}));
    // The followers start black, so any colour they show has come down from entry 0.
    for (usize i = 1; i < 4; ++i) pool[i].display_color_xy = pool[i].display_color_zw = 0;
    write_pool(*ctx, pool);
    // Three passes let the colour reach the last of four entries even if a pass hands it on by
    // just one entry. Each step halves it: 0.8, 0.4, 0.2, 0.1. Further passes would not change
    // this, as the leader stays the same.
    for (int pass = 0; pass < 3; ++pass) light();
    const std::vector<Record> out = read_pool(*ctx, 4);
    const float expected[] = {0.8f, 0.4f, 0.2f, 0.1f};
    for (usize i = 0; i < 4; ++i) EXPECT_NEAR(out[i].display()[0], expected[i], 2e-3) << "entry " << i;
}

TEST_F(ParticlesRenderTest, DeepShapeStackSkipsLighting) {
    ctx->sim_ctx.uniforms_distance_ops_particles_max_depth = 22;
    Record r = particle({8, 8, 8}, 1, {1, 1, 1, 1});
    // A value unlike the initial colour of 1. If the pass ran, it would be replaced; finding 0.125
    // again proves that the particle was left alone.
    r.display_color_xy = pack_halves(0.125f, 0.125f);
    write_pool(*ctx, {r});
    light();
    EXPECT_NEAR(read_pool(*ctx, 1)[0].display()[0], 0.125f, 1e-4);
}

// --- rendering ---

TEST_F(ParticlesRenderTest, ParticlesAppearAtTheirPixelsWithColourAndSize) {
    // Fixed size 0.25: a disc of radius 4 pixels.
    write_pool(*ctx, {particle(at_pixel(20, 40), 0.25f, {1, 0, 0, 1}), particle(at_pixel(44, 16), 0.25f, {0, 1, 0, 0.5f})});
    light();
    render(params());
    const Pixel red = target_pixel(20, 40);
    EXPECT_NEAR(red.r, 1.0f, 0.02);
    EXPECT_NEAR(red.a, 1.0f, 0.02);
    const Pixel green = target_pixel(44, 16);
    EXPECT_NEAR(green.g, 0.5f, 0.02);  // premultiplied
    EXPECT_NEAR(green.a, 0.5f, 0.02);
    // Two pixels from the centre is inside the radius of 4, and the next two checks are 6 pixels
    // away along x and y. Looking along both axes also catches a stretched disc.
    EXPECT_GT(target_pixel(22, 40).a, 0.05f);   // inside the radius
    EXPECT_EQ(target_pixel(26, 40).a, 0.0f);    // outside it
    EXPECT_EQ(target_pixel(20, 46).a, 0.0f);
    EXPECT_EQ(target_pixel(32, 32).a, 0.0f);
}

TEST_F(ParticlesRenderTest, BlendTypesAndRenderTypes) {
    struct Case {
        const char *what;
        fs::Particle_Blend_Type blend;
        fs::Particle_Render_Type type;
        float size;
        std::array<float, 3> velocity;  // voxels moved in the last step
        Pixel centre;
        std::array<int, 2> covered;    // a pixel offset from the centre that is drawn
        std::array<int, 2> uncovered;  // and one that is not
    };
    using B = fs::Particle_Blend_Type;
    using R = fs::Particle_Render_Type;
    // For the colour (1, 0.5, 0.25) at alpha 0.5, translucent multiplies the colour by alpha and
    // writes alpha, additive keeps the full colour and writes alpha 0, and translucent additive
    // keeps the full colour and also writes alpha.
    const Case cases[] = {
        {"translucent", B::Translucent, R::Camera_Aligned_Fixed_Size, 0.25f, {}, {0.5f, 0.25f, 0.125f, 0.5f}, {2, 0}, {6, 0}},
        {"additive", B::Additive, R::Camera_Aligned_Fixed_Size, 0.25f, {}, {1, 0.5f, 0.25f, 0}, {0, 2}, {0, 6}},
        {"translucent additive", B::Translucent_Additive, R::Camera_Aligned_Fixed_Size, 0.25f, {}, {1, 0.5f, 0.25f, 0.5f},
         {2, 2}, {5, 5}},
        // World size 2 at 20 voxels: a radius of 3.2 pixels.
        {"world sized", B::Translucent, R::Camera_Aligned, 2, {}, {0.5f, 0.25f, 0.125f, 0.5f}, {2, 0}, {5, 0}},
        // Moving 2 voxels a step along x: 1.6 times as long along x (5.1 pixels) as along z.
        {"velocity aligned", B::Translucent, R::Velocity_Aligned, 2, {2, 0, 0}, {0.5f, 0.25f, 0.125f, 0.5f}, {4, 0}, {0, 4}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        fs::Particles_Emitter_Data e = render_emitter();
        e.part_blend_type = k.blend;
        e.particles_render_type = k.type;
        e.particles_velocity_scale = 100;
        e.particles_velocity_limit = 1000;
        ctx->sim_ctx.particles_emitters_data = {e};
        Record r = particle(at_pixel(32, 32), k.size, {1, 0.5f, 0.25f, 0.5f});
        // The last step's movement is stored as the difference between the two positions, so
        // shifting the previous one back makes the particle appear to have moved forward by this
        // velocity.
        for (usize i = 0; i < 3; ++i) r.previous_position[i] -= k.velocity[i];
        write_pool(*ctx, {r});
        light();
        render(params(true));  // cleared first
        const Pixel c = target_pixel(32, 32);
        EXPECT_NEAR(c.r, k.centre.r, 0.02);
        EXPECT_NEAR(c.g, k.centre.g, 0.02);
        EXPECT_NEAR(c.b, k.centre.b, 0.02);
        EXPECT_NEAR(c.a, k.centre.a, 0.02);
        const Pixel in = target_pixel(32 + k.covered[0], 32 + k.covered[1]);
        // Red is tested instead of alpha because an additive particle leaves alpha at 0 even where
        // it is drawn.
        EXPECT_GT(in.r, 0.01f);
        const Pixel out = target_pixel(32 + k.uncovered[0], 32 + k.uncovered[1]);
        EXPECT_EQ(out.r, 0.0f);
    }
}

TEST_F(ParticlesRenderTest, FartherParticlesAreDrawnFirst) {
    // An opaque red particle in front of an opaque green one at the same pixel, in both slot
    // orders: red stays on top.
    const std::array<float, 3> front = at_pixel(32, 32);
    std::array<float, 3> back = front;
    back[1] += 6;  // 6 voxels farther, same direction scaled
    // Scaling the offset by the ratio of the distances keeps the same pixel: 0.3125 / 20 and
    // 0.40625 / 26 are both 0.015625. The float operand comes first, so 26 / 20 is never evaluated
    // as an integer division.
    back[0] = 8 + (front[0] - 8) * 26 / 20;
    back[2] = 8 + (front[2] - 8) * 26 / 20;
    const Record red = particle(front, 0.25f, {1, 0, 0, 1});
    const Record green = particle(back, 0.25f, {0, 1, 0, 1});
    // If particles were drawn in slot order, one of the two orders would leave green on top, so
    // both are needed to prove the sorting.
    for (const auto &pool : {std::vector<Record>{red, green}, std::vector<Record>{green, red}}) {
        write_pool(*ctx, pool);
        light();
        render(params(true));
        const Pixel p = target_pixel(32, 32);
        EXPECT_NEAR(p.r, 1.0f, 0.02);
        EXPECT_NEAR(p.g, 0.0f, 0.02);
    }
}

TEST_F(ParticlesRenderTest, EmitterWithoutRenderFlagDrawsNothing) {
    fs::Particles_Emitter_Data e = render_emitter();
    e.flags = fs::particles_emitter_flag_inject_light;
    ctx->sim_ctx.particles_emitters_data = {e};
    // The high quality setting selects another program, so both have to respect the missing render
    // flag. The emitter still injects light, which alone must not make the particle visible.
    for (const bool hq : {false, true}) {
        ctx->sim_ctx.particles_data.part_HQ_rendering = hq;
        write_pool(*ctx, {particle(at_pixel(32, 32), 0.25f, {1, 1, 1, 1})});
        light();
        render(params(true));
        EXPECT_EQ(target_pixel(32, 32).a, 0.0f) << "HQ " << hq;
    }
}

TEST_F(ParticlesRenderTest, ParticlesBehindShapesAreHidden) {
    struct Case {
        float shape_distance;
        float alpha;
    };
    // The particle lies 20 voxels from the camera.
    const Case cases[] = {{10, 0}, {19.5f, 1}, {1.0e9f, 1}};
    for (const Case &k : cases) {
        std::vector<float> shapes(usize(image * image * 4), 0.0f);
        for (usize i = 3; i < shapes.size(); i += 4) shapes[i] = k.shape_distance;
        write_rgba(fs::get_texture_chain_handle(target, 1), {image, image, 1}, shapes);
        write_pool(*ctx, {particle(at_pixel(32, 32), 0.25f, {1, 1, 1, 1})});
        light();
        render(params(true));
        EXPECT_NEAR(target_pixel(32, 32).a, k.alpha, 0.02) << "shape at " << k.shape_distance;
    }
}

TEST_F(ParticlesRenderTest, SubPixelParticleCoversAboutAPixelInHighQuality) {
    // Size 0.25 gives a radius of 4 pixels, so 0.005 gives 0.08 pixels. A quad that small could
    // miss the pixel centre and vanish; in high quality it must still leave some alpha, but well
    // below that of a full pixel.
    write_pool(*ctx, {particle(at_pixel(32, 32), 0.005f, {1, 1, 1, 1})});
    light();
    ctx->sim_ctx.particles_data.part_HQ_rendering = true;
    render(params(true));
    const Pixel p = target_pixel(32, 32);
    EXPECT_GT(p.a, 0.0f);
    EXPECT_LT(p.a, 0.5f);  // its coverage is scaled down to its size
}

TEST_F(ParticlesRenderTest, VolumeInFrontDarkensParticlesThroughTheExchange) {
    struct Case {
        const char *what;
        float volume_alpha;
        float volume_depth;  // the particle lies at depth 0.5 of the box
        bool occluded;
        float brightness;
    };
    // Volume of opacity 0.4 in front lets 0.6 of the light through, so red falls from 0.5 to 0.3.
    // Volume at depth 0.8 is behind the particle at 0.5 and changes nothing.
    const Case cases[] = {
        {"volume in front", 0.4f, 0.3f, true, 0.6f},
        {"volume behind", 0.4f, 0.8f, true, 1.0f},
        {"occlusion off", 0.4f, 0.3f, false, 1.0f},
        {"no volume", 0.0f, 0.3f, true, 1.0f},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        fill_soit_records(k.volume_alpha, k.volume_depth);
        write_pool(*ctx, {particle(at_pixel(32, 32), 0.25f, {1, 1, 1, 0.5f})});
        light();
        fs::Particles_Render_Params p = params(true);
        p.soit_occluded = k.occluded;
        render(p);
        const Pixel c = target_pixel(32, 32);
        EXPECT_NEAR(c.r, 0.5f * k.brightness, 0.02);
        // Occlusion by the volume darkens the colour alone; the particle's own alpha stays at 0.5
        // in each case.
        EXPECT_NEAR(c.a, 0.5f, 0.02);
        // The particle's optical depth in bins 7 (weight 2 of 4) and 6, 8 (1 of 4 each), and its
        // visible opacity in channel 14.
        const std::array<float, 16> ch = occlusion(32, 32);
        const float a0 = c.a;
        // Channels hold -ln(1 - opacity), so that layers can be combined by adding. For alpha 0.5,
        // bin 7 gets -ln(0.75) = 0.288 and bins 6 and 8 get -ln(0.875) = 0.134 each.
        EXPECT_NEAR(ch[7], -std::log(1 - a0 / 2), 0.01);
        EXPECT_NEAR(ch[6], -std::log(1 - a0 / 4), 0.01);
        EXPECT_NEAR(ch[8], -std::log(1 - a0 / 4), 0.01);
        // Bins far from the particle's depth must stay exactly 0, or the volume there would be
        // dimmed by a particle that is not near it.
        EXPECT_EQ(ch[0], 0.0f);
        EXPECT_EQ(ch[13], 0.0f);
        const float occluding = k.occluded ? 1 - k.brightness : 0;
        // Only the part of the particle that is seen past the volume counts. With 0.4 in front
        // this is 0.6 × 0.5 = 0.3, stored as -ln(0.7) = 0.357; with occlusion off it is the full
        // 0.5.
        EXPECT_NEAR(ch[14], -std::log(1 - (1 - occluding) * a0), 0.01);
        // Pixels without particles hold no occlusion.
        EXPECT_EQ(occlusion(5, 5)[7], 0.0f);
    }
    clear_soit_records();
}

TEST_F(ParticlesRenderTest, LowResolutionExchangeReadsBlockRecords) {
    // Only the 8 × 8 block records hold volume in front of the particle; with the cool-down at
    // its top every fragment reads them.
    clear_soit_records();
    // The block records start right after the 4096 full-resolution ones, and there are 8 × 8 = 64
    // of them. Leaving the others empty makes it visible in the colour which set was read: 0.3 for
    // the blocks, 0.5 for full resolution.
    fill_soit_records(0.4f, 0.3f, image * image, (image / 8) * (image / 8));
    write_pool(*ctx, {particle(at_pixel(32, 32), 0.25f, {1, 1, 1, 0.5f})});
    light();
    fs::Particles_Render_Params p = params(true);
    p.lowres_soit = true;
    ctx->gpu_particles_ctx.soit_cooldown = 10;
    render(p);
    EXPECT_NEAR(target_pixel(32, 32).r, 0.3f, 0.02);
    // At 0 the full-resolution records (empty here) are read.
    ctx->gpu_particles_ctx.soit_cooldown = 0;
    render(p);
    EXPECT_NEAR(target_pixel(32, 32).r, 0.5f, 0.02);
    clear_soit_records();
}

TEST_F(ParticlesRenderTest, ExportLayersColourParticles) {
    struct Case {
        Capture_Type type;
        bool lit_emitter;
        Pixel centre;
    };
    // The particle lies 20 voxels from the camera, the depth range is 10 to 30.
    const Case cases[] = {
        {Capture_Type::Depth, false, {0.5f, 0.5f, 0.5f, 1}},
        {Capture_Type::Alpha, false, {0.5f, 0.5f, 0.5f, 0.5f}},
        {Capture_Type::Emissive, true, {0, 0, 0, 0.5f}},
        {Capture_Type::Emissive, false, {0.4f, 0.2f, 0.1f, 0.5f}},
    };
    ctx->sim_ctx.uniforms_raymarch.depth_min = 10;
    ctx->sim_ctx.uniforms_raymarch.depth_max = 30;
    for (const Case &k : cases) {
        SCOPED_TRACE(int(k.type));
        fs::Particles_Emitter_Data e = render_emitter();
        if (k.lit_emitter) e.flags |= fs::particles_emitter_flag_lit;
        ctx->sim_ctx.particles_emitters_data = {e};
        fs::update_per_emitter_parameters(ctx);
        write_pool(*ctx, {particle(at_pixel(32, 32), 0.25f, {0.8f, 0.4f, 0.2f, 0.5f})});
        // The lighting runs as for the viewport here, so the differences between the layers come
        // from the render parameters alone.
        light();
        fs::Particles_Render_Params p = params(true);
        p.capture_type = k.type;
        p.export_render = true;
        render(p);
        const Pixel c = target_pixel(32, 32);
        EXPECT_NEAR(c.r, k.centre.r, 0.02);
        EXPECT_NEAR(c.g, k.centre.g, 0.02);
        EXPECT_NEAR(c.b, k.centre.b, 0.02);
        EXPECT_NEAR(c.a, k.centre.a, 0.02);
    }
}

TEST_F(ParticlesRenderTest, ShapeCapturesClearButDrawNoParticles) {
    // Filling the target with ones separates a pass that clears and draws nothing from one that
    // returns without touching it.
    std::vector<float> ones(usize(image * image * 4), 1.0f);
    write_rgba(fs::get_texture_chain_handle(target, 0), {image, image, 1}, ones);
    write_pool(*ctx, {particle(at_pixel(32, 32), 0.25f, {1, 1, 1, 1})});
    light();
    fs::Particles_Render_Params p = params(true);
    p.capture_type = Capture_Type::Shapes_All;
    p.export_render = true;
    render(p);
    EXPECT_EQ(target_pixel(32, 32).a, 0.0f);
    EXPECT_EQ(target_pixel(3, 3).r, 0.0f);
}

TEST_F(ParticlesRenderTest, WithoutSoitParticlesBlendOverTheTarget) {
    std::vector<float> grey(usize(image * image * 4), 0.5f);
    write_rgba(fs::get_texture_chain_handle(target, 0), {image, image, 1}, grey);
    write_pool(*ctx, {particle(at_pixel(32, 32), 0.25f, {1, 0, 0, 0.5f})});
    light();
    render(params(false));
    const Pixel c = target_pixel(32, 32);
    EXPECT_NEAR(c.r, 0.5f + 0.5f * 0.5f, 0.02);  // 0.5 × 1 + (1 - 0.5) × 0.5
    EXPECT_NEAR(c.g, 0.25f, 0.02);
    // The corner lies outside the disc and must keep its grey, which shows that the target was not
    // cleared.
    EXPECT_NEAR(target_pixel(3, 3).r, 0.5f, 1e-6);
}

// Needs no GL context, as the choice depends only on the arguments. Outside an export the capture
// type does not matter here: Depth gets the ordinary program and the same switches as a combined
// render. In an export, combined and smoke renders still follow the quality setting, while the
// layer captures in the table take the export program even with it off.
TEST(ParticlesRenderProgramTest, CaptureTypesChooseProgramAndSwitches) {
    using P = Program_Type;
    struct Case {
        Capture_Type type;
        bool exp, hq;
        P program;
        bool render, emissive, alpha_only, lit;
    };
    const Case cases[] = {
        {Capture_Type::Depth, false, false, P::Particles_Render_LQ, true, true, false, true},
        {Capture_Type::Depth, false, true, P::Particles_Render_HQ, true, true, false, true},
        {Capture_Type::Render_All, true, false, P::Particles_Render_LQ, true, true, false, true},
        {Capture_Type::Smoke, true, true, P::Particles_Render_HQ, true, false, false, true},
        {Capture_Type::Emissive_Scattering, true, false, P::Particles_Render_Export_HQ, true, true, false, true},
        {Capture_Type::Emissive, true, false, P::Particles_Render_Export_HQ, true, true, false, false},
        {Capture_Type::Alpha, true, false, P::Particles_Render_Export_HQ, true, false, true, true},
        {Capture_Type::Shapes_Alpha, true, false, P::Particles_Render_Export_HQ, false, false, false, true},
        {Capture_Type::Motion_Vector, true, false, P::Particles_Render_Export_HQ, true, false, false, true},
    };
    for (const Case &k : cases) {
        const fs::Particles_Render_Program r = fs::particles_render_program(k.type, k.exp, k.hq);
        EXPECT_EQ(r.program, k.program) << int(k.type);
        EXPECT_EQ(r.do_render, k.render) << int(k.type);
        EXPECT_EQ(r.do_render_emissive, k.emissive) << int(k.type);
        EXPECT_EQ(r.do_render_alpha_only, k.alpha_only) << int(k.type);
        EXPECT_EQ(r.do_render_lit, k.lit) << int(k.type);
    }
    EXPECT_EQ(fs::particles_render_layer(Capture_Type::Sixpoint_TLR), fs::Render_Layer::SixPoints1);
    EXPECT_EQ(fs::particles_render_layer(Capture_Type::Smoke_Mask), fs::Render_Layer::Smoke_mask);
    EXPECT_EQ(fs::particles_render_layer(Capture_Type::Render_Viewport), fs::Render_Layer::Render_Combined);
}

TEST_F(ParticlesRenderTest, MergeAddsParticlesAndKeepsTheShapeEdgeSign) {
    // Slot 0 is the raymarched input and slot 1 receives the result. Full 32-bit floats are needed
    // for the tolerance of 1e-5, since half floats near 0.4 are about 2.4e-4 apart.
    fs::Texture_Swap_Chain ray = fs::make_texture_chain(Texture_Name::Render, fs::Internal_Texture_Format::RGBA32F, image,
                                                        image, 0, false, fs::Texture_Addressing_Mode::Clamp, false, 2);
    struct Case {
        int mode;  // 0 with the raymarch, 1 over the background
        Pixel particles, raymarch, result;
    };
    // With the raymarch the colours add up and the opacities combine: 0.5 + 0.5 × 0.5 = 0.75. Over
    // the background the particles lie behind and are weighted by 1 - 0.25, so red is 0.1 + 0.4 ×
    // 0.75 = 0.4, and the raymarch alpha is kept.
    const Case cases[] = {
        {0, {0.2f, 0.1f, 0, 0.5f}, {0.3f, 0.3f, 0.3f, 0.5f}, {0.5f, 0.4f, 0.3f, 0.75f}},
        {0, {0.2f, 0.1f, 0, 0.5f}, {0.3f, 0.3f, 0.3f, -0.0f}, {0.5f, 0.4f, 0.3f, -0.5f}},
        {1, {0.4f, 0.4f, 0.4f, 1}, {0.1f, 0.2f, 0.3f, 0.25f}, {0.4f, 0.5f, 0.6f, 0.25f}},
    };
    for (const Case &k : cases) {
        const auto fill = [&](GLuint tex, Pixel p) {
            std::vector<float> t(usize(image * image * 4));
            for (usize i = 0; i < t.size(); i += 4) {
                t[i] = p.r;
                t[i + 1] = p.g;
                t[i + 2] = p.b;
                t[i + 3] = p.a;
            }
            write_rgba(tex, {image, image, 1}, t);
        };
        fill(fs::get_texture_chain_handle(target, 0), k.particles);
        fill(fs::get_texture_chain_handle(ray, 0), k.raymarch);
        fs::do_GPU_particles_merge(ctx, k.mode == 0, ray, ray, 0, 1);
        gl::api.MemoryBarrier(GL_ALL_BARRIER_BITS);
        const Pixel r = pixel_of(fs::get_texture_chain_handle(ray, 1), 10, 50);
        EXPECT_NEAR(r.r, k.result.r, 1e-5) << k.mode;
        EXPECT_NEAR(r.g, k.result.g, 1e-5) << k.mode;
        EXPECT_NEAR(r.b, k.result.b, 1e-5) << k.mode;
        EXPECT_NEAR(r.a, k.result.a, 1e-5) << k.mode;
        // The sign bit of the raymarch alpha carries the shape edge mark apart from its size. An
        // input of -0.0 compares equal to 0, yet must still give -0.5, so the merge has to look at
        // the bit and not test for alpha < 0.
        EXPECT_EQ(std::signbit(r.a), std::signbit(k.result.a)) << k.mode;
    }
    // The test owns this chain. The checks above do not leave the function when they fail, so it
    // is released in that case too.
    fs::delete_texture_chain(&ray);
}

}  // namespace
}  // namespace sim_test
