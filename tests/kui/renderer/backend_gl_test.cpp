// The "gl" back end on the software driver: each primitive kind drawn alone, read back and
// compared with a CPU evaluation of its coverage.
#include "kui/renderer/kui_renderer_internal.h"
#include "kui/renderer/ui_test_window.h"

#include "core/log.h"
#include "kam/kam.h"
#include "kio/kio.h"
#include "kui/kprofiler/kprofiler.h"
#include "kts/kts.h"
#include "gl/gl.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace kr = kui_renderer;
using core::u32;
using core::u8;

namespace {

// Kept small because the tests read back and compare whole windows. A row of 64 RGBA pixels is 256
// bytes, so ReadPixels adds no padding between rows and plain index arithmetic finds a pixel.
constexpr int W = 64, H = 48;

// Opens one window and one renderer for the whole suite, so state carries over between tests. A
// test must destroy its textures, because others count slots from an empty table, and must clear
// the pointers it puts into the renderer.
class Gl_Backend : public ::testing::Test {
protected:
    // Static because SetUpTestSuite runs before any test object exists; the definitions follow the
    // class.
    static SDL_Window *window;
    static kr::Renderer renderer;

    static void SetUpTestSuite() { ASSERT_TRUE(kui_test::open_ui_window(&window, &renderer, W, H, true)) << SDL_GetError(); }
    static void TearDownTestSuite() { kr::fini(&renderer); }
    // GL errors gather in a shared list while a test runs. Turning them into failures here blames
    // the test that raised them, and clearing the list keeps them from failing the next one as
    // well.
    void TearDown() override {
        for (const std::string &e : kui_test::gl_errors) ADD_FAILURE() << "GL error: " << e;
        kui_test::gl_errors.clear();
    }

    // Records one frame with `draw`, sorts, draws through the back end and reads the window.
    std::vector<u8> frame(const std::function<void(kr::Draw_List *)> &draw) {
        const float clear[4] = {0, 0, 0, 1};
        // Recording happens between begin and end, so a callback can ask the back end for texture
        // ids that belong to this frame.
        EXPECT_TRUE(renderer.backend->begin(renderer.ctx, clear, W, H));
        kr::reset_draw_list(renderer.draw_list);
        draw(renderer.draw_list);
        // The commands have to be in their final order before end takes the list.
        kr::sort_draw_commands(renderer.draw_list);
        EXPECT_TRUE(renderer.backend->end(renderer.ctx, renderer.draw_list));
        std::vector<u8> px(W * H * 4);
        gl::api.ReadBuffer(GL_BACK);
        gl::api.ReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
    // Red channel at pixel (x, y), y down.
    static int red(const std::vector<u8> &px, int x, int y) { return px[core::usize(((H - 1 - y) * W + x) * 4)]; }
    // GL returns the bottom row first, so y is flipped: (10, 10) is in row 48 - 1 - 10 = 37, at
    // byte (37 × 64 + 10) × 4 = 9512. The pointer leads into px and is valid only as long as that
    // vector is.
    static const u8 *rgba_at(const std::vector<u8> &px, int x, int y) { return &px[core::usize(((H - 1 - y) * W + x) * 4)]; }
};

SDL_Window *Gl_Backend::window = nullptr;
kr::Renderer Gl_Backend::renderer;

// Over the black clear colour a white primitive leaves coverage × 255 in every colour channel, so
// reading red alone measures coverage.
constexpr kr::Color white{255, 255, 255, 255};

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
// The GLSL function of this name: 0 up to a, 1 from b on and a smooth curve between. a and b must
// differ, as their difference is the divisor.
float smoothstep(float a, float b, float x) {
    float t = clamp01((x - a) / (b - a));
    return t * t * (3 - 2 * t);
}

// Signed distance from a point, relative to the box's centre, to a box of half size (bx, by) with
// rounded corners: negative inside, positive outside. Radii go clockwise from the top left with y
// down, as the choice of r by the signs of px and py shows.
float box_distance(float px, float py, float bx, float by, const float radii[4]) {
    // Half a pixel comes off each half size so that clamp01(1 - distance) is 0.5 on the true edge:
    // a point there is 0.5 outside the shrunken box.
    bx = std::max(bx - 0.5f, 0.0f), by = std::max(by - 0.5f, 0.0f);
    float r = px > 0 ? (py > 0 ? radii[2] : radii[1]) : (py > 0 ? radii[3] : radii[0]);
    r = std::max(r, 0.0f);
    float qx = r + std::fabs(px) - bx, qy = r + std::fabs(py) - by;
    // Inside, the hypot term is 0 and the larger of qx and qy counts; outside near a corner, hypot
    // measures from the centre of the corner's arc.
    return std::min(std::max(qx, qy), 0.0f) + std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) - r;
}

// Projects the point onto the segment and measures to the nearest place on it. The two ends must
// differ, since the squared length is the divisor.
float segment_distance(float px, float py, float ax, float ay, float bx, float by) {
    float pax = px - ax, pay = py - ay, bax = bx - ax, bay = by - ay;
    // Clamping h keeps the nearest place between the ends; past an end the distance is to the end
    // point itself, which gives round caps.
    float h = clamp01((pax * bax + pay * bay) / (bax * bax + bay * bay));
    return std::hypot(pax - bax * h, pay - bay * h);
}

// The same shape described twice, once as the draw call under test and once as a formula worked
// out on the CPU.
struct Coverage_Case {
    const char *name;
    std::function<void(kr::Draw_List *)> draw;
    std::function<float(float, float)> coverage;  // at a pixel centre, 0..1
};

}  // namespace

// Draws each shape alone in white on black and compares the red channel of all 64 × 48 pixels with
// its formula. The formulas are evaluated at pixel centres, where the rasteriser samples, hence
// the x + 0.5 and y + 0.5 below.
TEST_F(Gl_Backend, each_kind_matches_its_coverage_formula) {
    std::vector<Coverage_Case> cases = {
        {"rect", [](auto l) { kr::draw_rect(l, {10, 8}, {20, 12}, white); },
         [](float x, float y) { return x >= 10 && x < 30 && y >= 8 && y < 20 ? 1.0f : 0.0f; }},
        {"rounded rect",
         [](auto l) { kr::draw_rect_rounded(l, {8, 6}, {40, 30}, white, 1.0f, kr::Top_Left | kr::Bottom_Right); },
         [](float x, float y) {
             // Nothing is drawn outside the shape's own rectangle, so the soft edge is cut off
             // there.
             if (x < 8 || x > 48 || y < 6 || y > 36) return 0.0f;
             // Half the shorter side is 15, roundness 1.0 is 255/255, and half a pixel comes off
             // to match the shrunken box: 14.5.
             float r = std::max(15.0f * 255 / 255 - 0.5f, 0.0f);
             // Only the top left and bottom right corners were asked to be round; the zeros leave
             // the other two square.
             float radii[4] = {r, 0, r, 0};
             return clamp01(1 - box_distance(x - 28, y - 21, 20, 15, radii));
         }},
        {"rounded outline",
         [](auto l) { kr::draw_rect_rounded_outline(l, {8, 6}, {40, 30}, white, 0.5f, 3, kr::all_corners); },
         [](float x, float y) {
             if (x < 8 || x > 48 || y < 6 || y > 36) return 0.0f;
             float r = std::max(15.0f * 0.5f * 127 / 255 * 2 - 0.5f, 0.0f);
             // Roundness 0.5 counts as the byte value 127, not as an exact half: 15 × 127 / 255 -
             // 0.5 is about 6.97, where an exact half would give 7.
             r = std::max(30 * 0.5f * 127 / 255.0f - 0.5f, 0.0f);
             // The inner edge runs parallel to the outer one, so its radii are smaller by the
             // thickness of 3.
             float ro[4] = {r, r, r, r}, ri[4] = {r - 3, r - 3, r - 3, r - 3};
             // An outline is the outer box's coverage less that of a box 3 px smaller on each
             // side, with half sizes 17 and 12 instead of 20 and 15.
             return clamp01(1 - box_distance(x - 28, y - 21, 20, 15, ro)) -
                    clamp01(1 - box_distance(x - 28, y - 21, 17, 12, ri));
         }},
        {"ring", [](auto l) { kr::draw_circle(l, {32, 24}, 6, 15, white); },
         [](float x, float y) {
             float d = std::hypot(x - 32, y - 24);
             // The ring is drawn in a square reaching 15 px from its centre, so the outer ramp,
             // which runs on to 15.5, is cut where the circle touches the square.
             if (std::fabs(x - 32) > 15 || std::fabs(y - 24) > 15) return 0.0f;
             // Each edge is a ramp one pixel wide centred on its radius: the inner one rises from
             // 5.5 to 6.5, the outer one falls from 14.5 to 15.5.
             return clamp01(d - 5.5f) * (1 - clamp01(d - 14.5f));
         }},
        {"line", [](auto l) { kr::draw_line(l, {6, 10}, {56, 40}, 3, white); },
         [](float x, float y) {
             // Taking off half the thickness makes s the distance from the line's edge, negative
             // inside.
             float s = segment_distance(x, y, 6, 10, 56, 40) - 1.5f;
             // Half the diagonal of a pixel. The edge fades over this much on either side, so
             // coverage is 0.5 exactly on it.
             float R = 0.7071f;
             return 1 - smoothstep(-R, R, s);
         }},
        {"lone poly-line segment has square ends",
         [](auto l) {
             kr::Vec2 p[2] = {{10, 24}, {50, 24}};
             kr::draw_poly_line(l, p, white, 4);
             // Whatever follows must not bend the segment's end.
             kr::draw_rect(l, {0, 0}, {1, 1}, {0, 0, 0, 0});
         },
         [](float x, float y) {
             float s = segment_distance(x, y, 10, 24, 50, 24) - 2;
             if (x < 10 - 3.1f || x > 50 + 3.1f) return 0.0f;
             return 1 - smoothstep(-0.7071f, 0.7071f, s);
         }},
        {"dashed", [](auto l) { kr::draw_dashed_line(l, {4, 20}, {60, 20}, 4, 4, 4, white); },
         [](float x, float y) {
             // Along the line uv.x runs 0..(ceil(56) + 0.5) / 8 over the quad's 56 px.
             float t = (x - 3.5f) / 56 * (56 + 0.5f) / 8;
             // Dash and gap are 4 px each, a period of 8, and the first half of a period is lit.
             // Pixels 3 to 6 are on; at pixel 7, x = 7.5 gives t = 4 / 56 × 56.5 / 8 = 0.504, just
             // into the gap.
             if (x < 3.5f || x >= 59.5f || y < 18 || y > 22) return 0.0f;
             return t - std::floor(t) <= 0.5f ? 1.0f : 0.0f;
         }},
    };
    for (const Coverage_Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<u8> px = frame(c.draw);
        int bad = 0, lit = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                float want = c.coverage(x + 0.5f, y + 0.5f) * 255;
                int got = red(px, x, y);
                // Counts clearly lit pixels, so that a shape and a formula that are both blank
                // cannot pass as a match.
                lit += got > 128;
                // Few levels of tolerance; the dashes' and edges' rounding may move one pixel.
                if (std::fabs(got - want) > 4 && ++bad <= 5) ADD_FAILURE() << "(" << x << "," << y << ") got " << got << " want " << want;
            }
        EXPECT_GT(lit, 10);
        // No pixel may be off by more than the tolerance. Every mismatch is counted, but only the
        // first five are printed.
        EXPECT_LE(bad, 0);
    }
}

TEST_F(Gl_Backend, sampler_ids_and_texture_slots) {
    kr::Image img{2, 2, kr::Channel_Kind::RGBA, std::vector<u8>(16)};
    // Gives each of the four texels {0, 200, 0, 255}; blue keeps the zero the vector was filled
    // with. This green differs from what the fixed ids draw.
    for (int i = 0; i < 4; ++i) img.data[core::usize(i * 4)] = 0, img.data[core::usize(i * 4 + 1)] = 200, img.data[core::usize(i * 4 + 3)] = 255;
    const kr::Backend &b = *renderer.backend;
    kr::Texture *tex = b.texture_create(renderer.ctx, img, kr::Texture_Filter::NEAREST, kr::Texture_Wrap::CLAMP, "t", {});
    ASSERT_TRUE(tex);
    bool ok = false;
    kr::Texture_Id unit_id = 0;
    std::vector<u8> px = frame([&](kr::Draw_List *l) {
        // Texture ids are handed out per frame, so the reference is taken inside the callback and
        // the id kept for the checks after it.
        unit_id = b.texture_reference(renderer.ctx, tex, &ok);
        // Four squares side by side, one for each sort of id: 0 draws plain white, 1 red, the
        // referenced texture its own colour, and 18, just past the last texture id of 17, black.
        for (auto [id, x] : {std::pair{kr::Texture_Id(0), 2.0f}, {1, 18.0f}, {unit_id, 34.0f}, {18, 50.0f}})
            kr::draw_rect_textured(l, id, {x, 10}, {12, 12}, {0, 0}, {1, 1}, white);
    });
    EXPECT_TRUE(ok);
    // Ids 0 and 1 are fixed, so the first texture referenced in a frame gets 2.
    EXPECT_EQ(unit_id, 2u);
    auto expect_px = [&](int x, std::array<int, 3> want) {
        // Row 16 and the x values below are the squares' centres: they start at y = 10 and are 12
        // px wide, so the first one's centre is 2 + 6 = 8.
        const u8 *p = rgba_at(px, x, 16);
        EXPECT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), want) << x;
    };
    expect_px(8, {255, 255, 255});
    expect_px(24, {255, 0, 0});
    expect_px(40, {0, 200, 0});
    expect_px(56, {0, 0, 0});

    // The same texture twice gives one id; the 17th distinct one gets 0.
    std::vector<kr::Texture *> more;
    // With tex this makes 17 distinct textures, one more than the 16 a frame can reference.
    for (int i = 0; i < 16; ++i) more.push_back(b.texture_create(renderer.ctx, img, {}, {}, "t", {}));
    frame([&](kr::Draw_List *) {
        EXPECT_EQ(b.texture_reference(renderer.ctx, tex, &ok), 2u);
        EXPECT_EQ(b.texture_reference(renderer.ctx, tex, &ok), 2u);
        // tex holds id 2, so these fifteen take 3 to 17 and use up the range.
        for (int i = 0; i < 15; ++i) EXPECT_EQ(b.texture_reference(renderer.ctx, more[core::usize(i)], &ok), kr::Texture_Id(3 + i));
        // Id 0 is also a usable id, the plain white one, so a caller can tell that the frame has
        // run out only by ok being false.
        EXPECT_EQ(b.texture_reference(renderer.ctx, more[15], &ok), 0u);
        EXPECT_FALSE(ok);
    });
    // A linked name: one slot for two links in a frame, free again in the next.
    GLuint outside = 0;
    // Made directly through GL, not by the back end, to stand for a texture that another part of
    // the program owns.
    gl::api.CreateTextures(GL_TEXTURE_2D, 1, &outside);
    gl::api.TextureStorage2D(outside, 1, GL_RGBA8, 1, 1);
    int linked_slot = 17;  // slots 0..16 hold the textures created above
    frame([&](kr::Draw_List *) {
        kr::Texture_Id a = b.texture_link(renderer.ctx, outside, &ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(b.texture_link(renderer.ctx, outside, &ok), a);
        EXPECT_TRUE(kr::gl_backend_slot_occupied(renderer.ctx, linked_slot));
        // The second link of the same name must not have taken another slot.
        EXPECT_FALSE(kr::gl_backend_slot_occupied(renderer.ctx, linked_slot + 1));
    });
    // Linking lends a slot only for the frame. The GL texture outlives it and still belongs to
    // whoever made it, so the test deletes it itself.
    EXPECT_FALSE(kr::gl_backend_slot_occupied(renderer.ctx, linked_slot));
    gl::api.DeleteTextures(1, &outside);
    for (kr::Texture *t : more) b.texture_destroy(renderer.ctx, t);
    b.texture_destroy(renderer.ctx, tex);
    // 128 slots: the 129th create gives nil.
    std::vector<kr::Texture *> all;
    // Counting to 128 works only with an empty table, which is why the textures created above are
    // destroyed first.
    for (int i = 0; i < 129; ++i) all.push_back(b.texture_create(renderer.ctx, img, {}, {}, "t", {}));
    EXPECT_TRUE(all[127]);
    EXPECT_FALSE(all[128]);
    for (kr::Texture *t : all) b.texture_destroy(renderer.ctx, t);
}

// Each quad kind drawn inside a clip rect gives, where the clip holds a pixel, what the whole
// quad gives there, and nothing elsewhere: the quad's corners are pulled in to the clip, so a
// textured quad's coordinates must follow them.
TEST_F(Gl_Backend, a_clipped_quad_draws_inside_its_clip_what_the_whole_quad_draws) {
    const kr::Backend &b = *renderer.backend;
    kr::Image img{8, 8, kr::Channel_Kind::RGBA, std::vector<u8>(8 * 8 * 4)};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            u8 *p = &img.data[core::usize((y * 8 + x) * 4)];
            // Red follows x, green follows y and blue their sum, up to 7 × 36 = 252, so a texture
            // coordinate that slips in either direction changes the colour.
            p[0] = u8(x * 36), p[1] = u8(y * 36), p[2] = u8((x + y) * 18), p[3] = 255;
        }
    // Linear filtering blends between the 8 × 8 texels, so even a shift of less than a texel
    // shows.
    kr::Texture *tex = b.texture_create(renderer.ctx, img, kr::Texture_Filter::LINEAR, kr::Texture_Wrap::CLAMP, "t", {});
    ASSERT_TRUE(tex);
    // The quad covers x from 6 to 50 and y from 5 to 39. The clips below are chosen against it:
    // the one across the corner reaches past (50, 39), and the one beside it starts at x = 52.
    const kr::Vec2 at{6, 5}, size{44, 34};
    const std::pair<const char *, std::function<void(kr::Draw_List *)>> kinds[] = {
        {"rect", [&](kr::Draw_List *l) { kr::draw_rect(l, at, size, white); }},
        {"textured", [&](kr::Draw_List *l) {
             bool ok = false;
             // This callback runs for two frames per clip, and each of them needs its own
             // reference.
             const kr::Texture_Id id = b.texture_reference(renderer.ctx, tex, &ok);
             // The texture spans 0.1 to 0.9 across but 0 to 1 down, so a clip that mixes up the
             // axes or assumes the full range gives wrong colours.
             kr::draw_rect_textured(l, id, at, size, {0.1f, 0}, {0.9f, 1}, white);
         }},
        {"rounded", [&](kr::Draw_List *l) { kr::draw_rect_rounded(l, at, size, white, 1.0f, kr::all_corners); }},
        {"rounded outline", [&](kr::Draw_List *l) { kr::draw_rect_rounded_outline(l, at, size, white, 0.6f, 3, kr::all_corners); }},
    };
    const std::pair<const char *, kr::Clip_Rect> clips[] = {
        {"inside the quad", {17, 13, 22, 19}},
        {"across its corner", {40, 30, 20, 15}},
        {"holding all of it", {2, 2, 60, 44}},
        {"beside it", {52, 10, 10, 10}},
    };
    for (const auto &[kind, draw] : kinds)
        for (const auto &[where, clip] : clips) {
            SCOPED_TRACE(std::string(kind) + ", clip " + where);
            // The reference picture comes from the back end itself, so this test checks the
            // clipping alone; the shapes are checked against formulas above.
            const std::vector<u8> whole = frame(draw);
            const std::vector<u8> cut = frame([&](kr::Draw_List *l) {
                kr::add_clip_rect(l, clip, false);
                draw(l);
                kr::pop_clip_rect(l);
            });
            int bad = 0;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    // The clip's right and bottom edges are exclusive: {17, 13, 22, 19} holds x
                    // from 17 to 38 and y from 13 to 31.
                    const bool in = x >= clip.x && x < clip.x + clip.w && y >= clip.y && y < clip.y + clip.h;
                    const u8 *got = rgba_at(cut, x, y), *want = rgba_at(whole, x, y);
                    for (int c = 0; c < 3; ++c) {
                        const int expected = in ? want[c] : 0;
                        // One level is allowed because coordinates interpolated over a smaller
                        // quad can round differently.
                        if (std::abs(got[c] - expected) > 1 && ++bad <= 5)
                            ADD_FAILURE() << "(" << x << "," << y << ") channel " << c << " got " << int(got[c]) << " want " << expected;
                    }
                }
            EXPECT_EQ(bad, 0);
        }
    b.texture_destroy(renderer.ctx, tex);
}

// A frame that is the one on screen is left out; anything that changes the picture, or could
// have, draws it: the list, the clear colour, a texture written or linked without a version, a
// linked version changed, or the frame asking to be presented. A frame left out keeps the
// picture (the back buffer is not cleared for it).
TEST_F(Gl_Backend, a_frame_that_matches_the_one_on_screen_is_left_out) {
    const kr::Backend &b = *renderer.backend;
    // Tests the function pointer itself, since it is called in every step below.
    ASSERT_TRUE(b.frames_presented);
    kr::Image img{1, 1, kr::Channel_Kind::RGBA, {0, 200, 0, 255}};
    kr::Texture *tex = b.texture_create(renderer.ctx, img, kr::Texture_Filter::NEAREST, kr::Texture_Wrap::CLAMP, "t", {});
    ASSERT_TRUE(tex);
    GLuint outside = 0;
    gl::api.CreateTextures(GL_TEXTURE_2D, 1, &outside);
    gl::api.TextureStorage2D(outside, 1, GL_RGBA8, 1, 1);
    // What changes in one frame. Each step is judged against the one before it, so their order is
    // part of the test. The designated initialisers must follow the order of the fields, and
    // presented has no default, so every step states it.
    struct Step {
        const char *what;
        float x = 10;               // where the rectangle is drawn
        float clear_red = 0;
        int link = 0;               // 0 none, 1 linked with `version`, 2 linked without one
        core::u64 version = 0;
        bool update_texture = false;  // the owned texture's pixels written before the frame
        bool must_present = false;
        bool presented;
    } steps[] = {
        {.what = "first", .presented = true},
        {.what = "the same", .presented = false},
        {.what = "moved", .x = 12, .presented = true},
        {.what = "moved, the same", .x = 12, .presented = false},
        {.what = "another clear colour", .x = 12, .clear_red = 0.5f, .presented = true},
        {.what = "asked to present", .x = 12, .clear_red = 0.5f, .must_present = true, .presented = true},
        {.what = "texture written", .x = 12, .clear_red = 0.5f, .update_texture = true, .presented = true},
        {.what = "after the write", .x = 12, .clear_red = 0.5f, .presented = false},
        {.what = "linked, version 1", .x = 12, .clear_red = 0.5f, .link = 1, .version = 1, .presented = true},
        {.what = "version 1 again", .x = 12, .clear_red = 0.5f, .link = 1, .version = 1, .presented = false},
        {.what = "version 2", .x = 12, .clear_red = 0.5f, .link = 1, .version = 2, .presented = true},
        {.what = "linked without a version", .x = 12, .clear_red = 0.5f, .link = 2, .presented = true},
        {.what = "and again", .x = 12, .clear_red = 0.5f, .link = 2, .presented = true},
        {.what = "version 2 once more", .x = 12, .clear_red = 0.5f, .link = 1, .version = 2, .presented = true},
        {.what = "held", .x = 12, .clear_red = 0.5f, .link = 1, .version = 2, .presented = false},
    };
    std::vector<u8> last;
    for (const Step &s : steps) {
        // Writes the very pixels the texture already holds. The picture stays the same, yet a
        // write counts as a change and the frame must be drawn.
        if (s.update_texture) b.texture_update(renderer.ctx, tex, img);
        const core::u64 before = b.frames_presented(renderer.ctx);
        const float clear[4] = {s.clear_red, 0, 0, 1};
        EXPECT_TRUE(b.begin(renderer.ctx, clear, W, H));
        kr::reset_draw_list(renderer.draw_list);
        bool ok = false;
        const kr::Texture_Id id = b.texture_reference(renderer.ctx, tex, &ok);
        kr::draw_rect_textured(renderer.draw_list, id, {s.x, 10}, {12, 12}, {0, 0}, {1, 1}, white);
        // The linked texture is not drawn with in either case; linking it is enough to count. With
        // a version the back end can tell that it is unchanged, without one it must assume a
        // change.
        if (s.link == 1) (void)kr::link_texture(&renderer, outside, s.version, &ok);
        if (s.link == 2) (void)b.texture_link(renderer.ctx, outside, &ok);
        // Set in each step, after the list is reset, so that a request from an earlier step does
        // not carry over.
        renderer.draw_list->must_present = s.must_present;
        kr::sort_draw_commands(renderer.draw_list);
        EXPECT_TRUE(b.end(renderer.ctx, renderer.draw_list));
        // The counter runs on across tests, so only its growth over this frame is compared.
        EXPECT_EQ(b.frames_presented(renderer.ctx) - before, s.presented ? 1u : 0u) << s.what;
        std::vector<u8> px(W * H * 4);
        gl::api.ReadBuffer(GL_BACK);
        gl::api.ReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        // The middle of the rectangle, 6 px in from its left edge: x = 16 at first and 18 once it
        // has moved. It must be green whether the frame was drawn or left out.
        EXPECT_EQ(rgba_at(px, int(s.x) + 6, 16)[1], 200) << s.what;
        // A spot outside the rectangle shows the clear colour; 0.5 × 255 = 127.5 may round either
        // way, hence the tolerance of 1.
        EXPECT_NEAR(rgba_at(px, 40, 40)[0], s.clear_red > 0 ? 128 : 0, 1) << s.what;
        if (!s.presented) {
            // A frame left out must keep the previous picture byte for byte, not merely look right
            // at the two spots above.
            EXPECT_EQ(px, last) << s.what;
        }
        last = std::move(px);
    }
    gl::api.DeleteTextures(1, &outside);
    b.texture_destroy(renderer.ctx, tex);
}

// Checks two separate things: that the last quad of a very long frame still reaches the screen,
// and that the projection puts the origin at the top left.
TEST_F(Gl_Backend, projection_and_a_frame_beyond_a_million_vertices) {
    // 1,080,000 vertices: more than a 4 MiB index buffer would hold. The primitive buffer fills
    // before that many records, so the words of one transparent quad are repeated.
    constexpr int quads = 180000;
    std::vector<u8> px = frame([](kr::Draw_List *l) {
        // The only quad recorded the usual way apart from the last. It is transparent, so
        // repeating it many times leaves the picture black.
        kr::draw_rect(l, {0, 0}, {1, 1}, {0, 0, 0, 0});
        // Vertex words refer to their primitive's record, so copying the six words repeats the
        // quad without using more of the primitive buffer.
        for (int i = 1; i < quads - 1; ++i)
            std::copy_n(l->vertex_buffer.begin(), 6, l->vertex_buffer.begin() + 6 * i);
        // The first quad and its 179,998 copies make 179,999 quads, 1,079,994 vertices.
        l->vertex_len = 6 * (quads - 1);
        // The copies went past the recording functions, so the command's count has to be raised by
        // hand or they would not be part of the draw.
        l->commands.back().vertex_count = u32(l->vertex_len);
        kr::draw_rect(l, {40, 30}, {10, 10}, white);  // the last quad must be drawn
    });
    // The quad recorded last brings the total to 1,080,000; with 4-byte indices, 4 MiB would end
    // at 1,048,576. The list can still be read here because it is reset only when the next frame
    // starts.
    EXPECT_EQ(renderer.draw_list->vertex_len, 6 * quads);
    EXPECT_EQ(red(px, 45, 35), 255);
    EXPECT_EQ(red(px, 39, 35), 0);
    float m[16];
    gl::api.GetUniformfv(kr::gl_backend_program(renderer.ctx), gl::api.GetUniformLocation(kr::gl_backend_program(renderer.ctx), "u_proj"), m);
    // Column by column, as GL stores it: x becomes 2x / 64 - 1 and y becomes 1 - 2y / 48. Pixel
    // (0, 0) goes to (-1, 1), the top left, and (64, 48) to (1, -1).
    float want[16] = {2.0f / W, 0, 0, 0, 0, -2.0f / H, 0, 0, 0, 0, -1, 0, -1, 1, 0, 1};
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(m[i], want[i]) << i;
}

TEST(Renderer, backend_selection_by_name) {
    struct Case {
        const char *name;
        bool ok;
        const char *log;
    };
    // Names are matched with their case, so GL is unknown. The prefix with its dash is recognised
    // but cannot start without a context, while the same letters without the dash are unknown; the
    // two failures log different messages.
    Case cases[] = {
        {"null", true, nullptr},
        {"kri-", false, "Renderer backend kri- needs a render-interface context to start"},
        {"kri", false, "Unknown renderer backend: kri"},
        {"GL", false, "Unknown renderer backend: GL"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines;
        // Captures nothing, so it can be passed as a plain function pointer; the vector reaches it
        // through the user argument.
        auto sink = [](void *user, const core::Log_Message &m) { static_cast<std::vector<std::string> *>(user)->push_back(m.text); };
        core::set_log_sink(sink, &lines);
        kr::Renderer r;
        kr::Backend_Options o;
        o.backend = c.name;
        EXPECT_EQ(kr::init(&r, o), c.ok);
        // The sink points at a local vector, so it is taken out before that goes out of scope and
        // before fini can log anything.
        core::set_log_sink(nullptr, nullptr);
        if (c.ok) {
            bool ok = false;
            // The null back end accepts even a missing texture, answering with id 0 and success.
            EXPECT_EQ(r.backend->texture_reference(r.ctx, nullptr, &ok), 0u);
            EXPECT_TRUE(ok);
            kr::fini(&r);
        } else {
            // A failed init leaves no draw list behind, and fini is called only after a successful
            // one.
            EXPECT_EQ(r.draw_list, nullptr);
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], c.log);
        }
    }
}

TEST_F(Gl_Backend, toolkit_kinds_ring_mitre_and_clips) {
    // Reserves one record of the given size for each vertex and copies its words in. An empty
    // record is left as reserved. The ASSERT returns from this lambda only, which is enough to
    // keep a negative offset from being written to.
    auto write = [](kr::Draw_List *l, kr::Prim_Kind kind, std::vector<std::vector<float>> records, core::u32 bytes) {
        core::i64 at = kr::reserve_vertex_records(l, kind, u32(records.size()), bytes, 0);
        ASSERT_GE(at, 0);
        for (core::usize i = 0; i < records.size(); ++i)
            if (!records[i].empty()) std::memcpy(l->primitive_buffer.data() + at + core::i64(i * bytes), records[i].data(), records[i].size() * 4);
    };
    // Puts an integer's bits into a float unchanged, so that a packed colour can stand among the
    // coordinates of a record.
    auto bits = [](u32 v) { float f; std::memcpy(&f, &v, 4); return f; };
    struct Spot {
        int x, y;
        std::array<int, 3> rgb;
    };
    struct Case {
        const char *name;
        std::function<void(kr::Draw_List *)> draw;
        std::vector<Spot> spots;
    };
    std::vector<Case> cases = {
        {"vertex triangles with their own colours",
         [&](kr::Draw_List *l) {
             // Alpha is the top byte, then blue, green and red, so 0xFF00FF00 is opaque green.
             float c = bits(0xFF00FF00u);  // green
             // Four words a vertex, 16 bytes. The long edge climbs 3 px for every 4 across: at x =
             // 14 it is at y = 13, so (14, 36) is inside, and at x = 45 it is near 36, so (45, 12)
             // is outside.
             write(l, kr::Prim_Kind::Vertex, {{10, 10, c, 0}, {10, 40, c, 0}, {50, 40, c, 0}}, 16);
         },
         {{14, 36, {0, 255, 0}}, {45, 12, {0, 0, 0}}}},
        {"hsv triangle: hue 2/3 is blue",
         [&](kr::Draw_List *l) {
             // These vertices have seven words each, 28 bytes, because the colour takes four
             // floats instead of one packed word.
             write(l, kr::Prim_Kind::Vertex_HSV,
                   {{10, 10, 2.0f / 3, 1, 1, 1, 0}, {10, 40, 2.0f / 3, 1, 1, 1, 0}, {50, 40, 2.0f / 3, 1, 1, 1, 0}}, 28);
         },
         {{14, 36, {0, 0, 255}}}},
        {"kind 0 draws nothing", [&](kr::Draw_List *l) { write(l, kr::Prim_Kind::Invalid, {{}, {}, {}}, 16); },
         {{0, 0, {0, 0, 0}}, {32, 24, {0, 0, 0}}}},
        {"hue ring: red to the right, hue 1/4 at the top, hollow inside",
         [&](kr::Draw_List *l) {
             // Centre (32, 24), radii 12 and 22. The spots 20 px to the right and 20 px above lie
             // within the band, the centre in the hole. A quarter turn of hue is halfway from
             // yellow to green, about {128, 255, 0}.
             float ring[6] = {32, 24, 12, 22, 0, 0};
             core::i64 at = kr::reserve_quad(l, kr::Prim_Kind::Color_Ring, 0);
             ASSERT_GE(at, 0);
             std::memcpy(l->primitive_buffer.data() + at, ring, sizeof ring);
         },
         {{52, 24, {255, 0, 0}}, {32, 4, {128, 255, 0}}, {32, 24, {0, 0, 0}}}},
        {"three-point poly-line fills its mitred corner",
         [](kr::Draw_List *l) {
             // The line is 6 px thick and turns at (40, 8), so a mitred corner reaches out to (43,
             // 5). The spot (41, 7) lies beyond both centre lines, and (20, 30) in the open side
             // of the bend.
             kr::Vec2 p[3] = {{8, 8}, {40, 8}, {40, 40}};
             kr::draw_poly_line(l, p, {255, 255, 255, 255}, 6);
         },
         {{41, 7, {255, 255, 255}}, {20, 8, {255, 255, 255}}, {40, 30, {255, 255, 255}}, {20, 30, {0, 0, 0}}}},
        {"plain clip cuts, nested disjoint clip hides",
         [](kr::Draw_List *l) {
             // The clip ends before x = 30, so the spot (30, 20) is the first column that must
             // stay black.
             kr::add_clip_rect(l, {10, 10, 20, 20}, false);
             kr::draw_rect(l, {0, 0}, {64, 48}, {255, 255, 255, 255});
             // Passing true cuts the new clip with the one already in force. The two do not meet,
             // so the red rectangle shows nowhere, not even at (42, 32) inside the second clip.
             kr::add_clip_rect(l, {40, 30, 5, 5}, true);
             kr::draw_rect(l, {0, 0}, {64, 48}, {255, 0, 0, 255});
         },
         {{15, 15, {255, 255, 255}}, {5, 5, {0, 0, 0}}, {30, 20, {0, 0, 0}}, {42, 32, {0, 0, 0}}}},
        {"rounded clip cuts its corner",
         [](kr::Draw_List *l) {
             // Only the top left corner is rounded: (11, 11) is cut away there, while (48, 11) and
             // (11, 38) sit just as close to square corners and stay white.
             kr::add_clip_rect_rounded(l, {10, 10, 40, 30}, 1.0f, kr::Top_Left, false);
             kr::draw_rect(l, {0, 0}, {64, 48}, {255, 255, 255, 255});
         },
         {{11, 11, {0, 0, 0}}, {48, 11, {255, 255, 255}}, {11, 38, {255, 255, 255}}, {30, 25, {255, 255, 255}}}},
        {"transparent colour adds nothing", [](kr::Draw_List *l) { kr::draw_rect(l, {0, 0}, {64, 48}, {255, 255, 255, 0}); },
         {{30, 25, {0, 0, 0}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<u8> px = frame(c.draw);
        for (const Spot &s : c.spots) {
            const u8 *p = rgba_at(px, s.x, s.y);
            // The spots test which colour arrives, not exact edges, so the tolerance is wider than
            // in the coverage test.
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], s.rgb[core::usize(k)], 8) << s.x << "," << s.y << " channel " << k;
        }
    }
}

namespace {

// ImageMagick's encoding of a picture, as the bytes a program would embed.
std::vector<u8> magick_bytes(const std::string &args) {
    std::vector<u8> out;
    // The command line goes through the shell, so the quotes inside args are the shell's. When
    // convert is not installed the shell still starts and the pipe simply gives no bytes, so the
    // result is empty and the callers' checks stop the test.
    FILE *p = popen(("convert " + args + " 2>/dev/null").c_str(), "r");
    if (!p) return out;
    u8 buf[4096];
    // The bytes are appended by count, since an encoded picture contains zeros; the loop ends when
    // a read gives nothing.
    for (core::usize n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.insert(out.end(), buf, buf + n);
    pclose(p);
    return out;
}

}  // namespace

TEST_F(Gl_Backend, textures_from_encoded_memory) {
    // Each package is given the one before it: the file package takes the task context, and the
    // asset package takes both. They are shut down in the opposite order.
    ASSERT_TRUE(kts::init(2));
    kio::Context kio_ctx;
    kam::Context kam_ctx;
    ASSERT_TRUE(kio::init(&kio_ctx, kts::context(), "fumoraxy", kio::Init_Flag::MEM));
    ASSERT_TRUE(kam::init(&kam_ctx, kts::context(), &kio_ctx));
    // The renderer outlives this test, while both contexts are locals, so these pointers must be
    // cleared again before the function returns.
    renderer.kio_ctx = &kio_ctx;
    renderer.kam_ctx = &kam_ctx;
    const kr::Backend &b = *renderer.backend;

    // RGBA: red left, half-transparent blue right.
    std::vector<u8> rgba = magick_bytes("-size 1x1 xc:red xc:'rgba(0,0,255,0.5)' +append PNG32:-");
    ASSERT_FALSE(rgba.empty());
    kr::Texture *t = kr::create_texture_from_memory(&renderer, rgba, "two pixels");
    ASSERT_TRUE(t);
    std::vector<u8> px = frame([&](kr::Draw_List *l) {
        bool ok;
        kr::Texture_Id id = b.texture_reference(renderer.ctx, t, &ok);
        // Both texture corners are the same point, the middle of the left texel, so the whole
        // window gets one flat colour with no filtering between the two texels.
        kr::draw_rect_textured(l, id, {0, 0}, {W, H}, {0.25f, 0.5f}, {0.25f, 0.5f}, white);
        // The lower half is covered again with the right texel, so its half-transparent blue
        // blends over the red.
        kr::draw_rect_textured(l, id, {0, 24}, {W, 24}, {0.75f, 0.5f}, {0.75f, 0.5f}, white);
    });
    const u8 *left = rgba_at(px, 10, 10), *right = rgba_at(px, 10, 40);
    EXPECT_EQ(std::vector<int>(left, left + 3), (std::vector<int>{255, 0, 0}));
    EXPECT_NEAR(right[0], 128, 2);  // half blue over the red below it
    EXPECT_NEAR(right[2], 128, 2);
    b.texture_destroy(renderer.ctx, t);

    // The read asks for the GPU layout, so RGB without alpha arrives padded to four channels;
    // 16 bits per channel is outside the table and gives an empty image, still requested as a
    // texture; bytes that are no picture give none.
    struct Case {
        const char *args;
        GLint width;
    };
    for (Case c : {Case{"-size 2x2 xc:red PNG24:-", 2}, Case{"-size 2x2 -depth 16 xc:'rgba(1,2,3,0.5)' PNG64:-", 0}}) {
        SCOPED_TRACE(c.args);
        std::vector<u8> bytes = magick_bytes(c.args);
        ASSERT_FALSE(bytes.empty());
        kr::Texture *e = kr::create_texture_from_memory(&renderer, bytes, "picture");
        ASSERT_TRUE(e);
        // Starts at -1, so that a query that writes nothing cannot pass for the width of 0
        // expected in the second case.
        GLint width = -1;
        gl::api.GetTextureLevelParameteriv(b.texture_handle(renderer.ctx, e), 0, GL_TEXTURE_WIDTH, &width);
        EXPECT_EQ(width, c.width);
        b.texture_destroy(renderer.ctx, e);
    }
    // A hundred equal bytes, which have no picture header.
    std::vector<u8> junk(100, 0x5A);
    EXPECT_EQ(kr::create_texture_from_memory(&renderer, junk, "junk"), nullptr);

    // Clears the pointers while the contexts still exist; the call below then sees a renderer
    // without the packages.
    renderer.kio_ctx = nullptr;
    renderer.kam_ctx = nullptr;
    // Without the file and asset packages a picture gives no texture (and no crash).
    EXPECT_EQ(kr::create_texture_from_memory(&renderer, magick_bytes("-size 2x2 xc:red PNG24:-"), "picture"), nullptr);
    kam::fini(&kam_ctx);
    kio::fini(&kio_ctx);
    kts::fini();
}

// A picture of one channel is grey and one of two grey with alpha (a thumbnail, a banner): drawn,
// its grey fills red, green and blue alike, over black; colour pictures keep their channels.
TEST_F(Gl_Backend, grey_pictures_are_drawn_grey) {
    ASSERT_TRUE(kts::init(2));
    kio::Context kio_ctx;
    kam::Context kam_ctx;
    ASSERT_TRUE(kio::init(&kio_ctx, kts::context(), "fumoraxy", kio::Init_Flag::MEM));
    ASSERT_TRUE(kam::init(&kam_ctx, kts::context(), &kio_ctx));
    renderer.kio_ctx = &kio_ctx;
    renderer.kam_ctx = &kam_ctx;
    const kr::Backend &b = *renderer.backend;
    struct Case {
        const char *args;
        // Checked apart from the drawn colour, so a failure tells whether reading or drawing went
        // wrong.
        kam::Image_Format decoded;  // what the file holds, as the asset package reads it
        // The clear colour is black, so transparency darkens: grey 102 at half alpha is drawn as
        // 51.
        std::array<int, 3> drawn;
    };
    const Case cases[] = {
        {"-size 1x1 xc:'gray(102)' -type Grayscale -depth 8 PNG:-", kam::Image_Format::R_UNORM8, {102, 102, 102}},
        {"-size 1x1 xc:'graya(102,0.5)' -type GrayscaleAlpha -depth 8 PNG:-", kam::Image_Format::RG_UNORM8, {51, 51, 51}},
        {"-size 1x1 xc:'gray(102)' -type Grayscale -quality 100 JPG:-", kam::Image_Format::R_UNORM8, {102, 102, 102}},
        {"-size 1x1 xc:'rgb(102,0,204)' PNG24:-", kam::Image_Format::SRGBA, {102, 0, 204}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        std::vector<u8> bytes = magick_bytes(c.args);
        ASSERT_FALSE(bytes.empty());
        std::string path;
        // Gives the bytes a path, so that the asset package can read them as it would a file.
        ASSERT_TRUE(kio::link_memory_file(&kio_ctx, bytes, true, &path));
        kam::Resource *r = kam::read_request(&kam_ctx, kam::Read{path}, kam::Model_Kind::IMAGE, 3, "");
        // Waits for the read to finish. The cast relies on the request having asked for an image.
        auto *image = static_cast<kam::Image *>(kam::resource_wait(r));
        ASSERT_TRUE(image && !image->layers.empty());
        EXPECT_EQ(image->layers[0]->format, c.decoded);
        // Released only after the format has been compared; image must not be used from here on.
        kam::dispose(r);
        // Decodes the same bytes a second time, now the way a program would, through the renderer.
        kr::Texture *t = kr::create_texture_from_memory(&renderer, bytes, "picture");
        ASSERT_TRUE(t);
        std::vector<u8> px = frame([&](kr::Draw_List *l) {
            bool ok;
            kr::Texture_Id id = b.texture_reference(renderer.ctx, t, &ok);
            kr::draw_rect_textured(l, id, {0, 0}, {W, H}, {0.5f, 0.5f}, {0.5f, 0.5f}, white);
        });
        const u8 *p = rgba_at(px, 10, 10);
        // Two levels are allowed for the JPEG's loss and for the rounding of the blend.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], c.drawn[core::usize(k)], 2) << "channel " << k;
        b.texture_destroy(renderer.ctx, t);
    }
    renderer.kio_ctx = nullptr;
    renderer.kam_ctx = nullptr;
    kam::fini(&kam_ctx);
    kio::fini(&kio_ctx);
    kts::fini();
}

TEST_F(Gl_Backend, a_frame_is_one_profiler_zone_and_debug_group) {
    kprofiler::init(kprofiler::flag_recording | kprofiler::flag_debug_groups);
    // Events are processed before the frame and twice after it, and only then is the last
    // completed frame read.
    kprofiler::process_events(kprofiler::now_ns());
    frame([](kr::Draw_List *l) { kr::draw_rect(l, {0, 0}, {W, H}, white); });
    kprofiler::process_events(kprofiler::now_ns());
    kprofiler::process_events(kprofiler::now_ns());
    const kprofiler::History_Frame &f = kprofiler::last_completed_frame();
    // Stops the test here when no zone was recorded, because the node is followed through these
    // pointers next.
    ASSERT_TRUE(f.roots && f.roots->root.first_child);
    kprofiler::Profile_Node *n = f.roots->root.first_child;
    EXPECT_EQ(n->event.name(), "Render UI");
    EXPECT_EQ(n->kind, 1u);
    // Waits until GL has carried out all its commands, so the zone's GPU timestamps can be read.
    gl::api.Finish();
    // The end timestamp stays non-zero until the node's GPU time is resolved. The limit of 100
    // tries keeps a result that does not come from hanging the test; the duration check then
    // fails.
    for (int i = 0; i < 100 && n->gpu_end_timestamp; ++i) kprofiler::resolve_node_gpu_time(n);
    EXPECT_GT(n->gpu_duration, 0);
    // Comes last, as n and f refer to the profiler's own data.
    kprofiler::fini();
}

namespace {

// Rectangles of the clear colour left out of a frame leave the picture exactly as drawing
// them does: the layers of a window (its background under rounded corners, panels, a rounded
// panel, headers and text between them) on clear colours across the range, compared byte for
// byte with the same frame drawn whole. A line without a clip, off the window, drawn first
// makes the back end draw every rectangle.
TEST_F(Gl_Backend, background_rectangles_left_out_leave_the_picture_unchanged) {
    const kr::Backend &b = *renderer.backend;
    // Collected over all clear levels: if no rectangle were ever left out, both pictures would be
    // drawn the same way and comparing them would prove nothing.
    bool skipped_any = false;
    for (const int k : {0, 1, 37, 41, 100, 128, 200, 254, 255}) {
        SCOPED_TRACE("clear level " + std::to_string(k));
        // Three channels that change differently with k: for 37 they are 37, 218 and 259 mod 256 =
        // 3.
        const kr::Color bg{u8(k), u8(255 - k), u8((k * 7) % 256), 255};
        // The clear colour is given as floats and the rectangles as bytes, so the back end has to
        // recognise the two as equal; the range of levels tests that conversion.
        const float clear[4] = {bg.r / 255.0f, bg.g / 255.0f, bg.b / 255.0f, 1};
        const auto scene = [&](kr::Draw_List *l, bool whole) {
            if (whole) kr::draw_line(l, {-50, -50}, {-40, -50}, 1, white);
            kr::add_clip_rect_rounded(l, {0, 0, W, H}, 0.4f, kr::all_corners, false);
            kr::draw_rect(l, {0, 0}, {W, H}, bg);
            // Flipping one bit moves red by exactly 64, so the header differs from the background
            // at every level.
            kr::draw_rect(l, {0, 0}, {W, 6}, {u8(k ^ 0x40), 20, 30, 255});
            kr::draw_rect(l, {0, 6}, {30, 20}, bg);
            // The fractional position and the round corners give soft edges, where the background
            // colour is blended with itself.
            kr::draw_rect_rounded(l, {31.5f, 6.25f}, {32, 30}, bg, 0.7f, kr::Top_Left | kr::Bottom_Right);
            kr::draw_rect_textured(l, 0, {4, 10}, {9, 5}, {0, 0}, {1, 1}, {200, 90, 10, 160});
            // Has the background's colour but covers the text quad drawn just before it, so
            // leaving it out would let that quad show through.
            kr::draw_rect(l, {2, 8}, {20, 12}, bg);
            kr::draw_rect(l, {0, 30}, {W, H - 30}, bg);
            // Drawn after the lower panel, so this text quad must stay visible.
            kr::draw_rect_textured(l, 0, {40, 38}, {9, 5}, {0, 0}, {1, 1}, {200, 90, 10, 160});
            kr::pop_clip_rect(l);
        };
        std::vector<std::vector<u8>> pictures;
        for (const bool whole : {false, true}) {
            EXPECT_TRUE(b.begin(renderer.ctx, clear, W, H));
            kr::reset_draw_list(renderer.draw_list);
            scene(renderer.draw_list, whole);
            kr::sort_draw_commands(renderer.draw_list);
            // Asks the function on the sorted list which words it would leave out, with the same
            // clear colour the frame began with.
            const std::vector<kr::Word_Run> hidden = kr::hidden_background_runs(
                renderer.draw_list, renderer.draw_list->vertex_len, renderer.draw_list->primitive_size, clear);
            if (whole) EXPECT_TRUE(hidden.empty());
            else skipped_any = skipped_any || !hidden.empty();
            // Makes sure that end draws this frame and does not keep the picture already on
            // screen, which would turn the comparison into one of a picture with itself.
            renderer.draw_list->must_present = true;
            EXPECT_TRUE(b.end(renderer.ctx, renderer.draw_list));
            std::vector<u8> px(W * H * 4);
            gl::api.ReadBuffer(GL_BACK);
            gl::api.ReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
            pictures.push_back(std::move(px));
        }
        int differing = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const u8 *a = rgba_at(pictures[0], x, y), *w = rgba_at(pictures[1], x, y);
                // Alpha is compared too, and without tolerance: leaving a rectangle out must not
                // change a single byte.
                if (std::memcmp(a, w, 4) != 0 && ++differing <= 5)
                    ADD_FAILURE() << "(" << x << "," << y << ") left out " << int(a[0]) << "," << int(a[1]) << ","
                                  << int(a[2]) << "," << int(a[3]) << " drawn " << int(w[0]) << "," << int(w[1]) << ","
                                  << int(w[2]) << "," << int(w[3]);
            }
        EXPECT_EQ(differing, 0);
        // The picture holds the scene: the header, the text quad drawn last, and the window's
        // colour over the text quad that a rectangle drawn after it covers.
        EXPECT_EQ(rgba_at(pictures[0], 20, 2)[0], k ^ 0x40);
        // (44, 40) lies in the last text quad, which covers x from 40 to 49 and y from 38 to 43;
        // (25, 40) is bare lower panel.
        EXPECT_NE(std::memcmp(rgba_at(pictures[0], 44, 40), rgba_at(pictures[0], 25, 40), 3), 0);
        // (8, 12) lies in the first text quad, which the later rectangle covers, so it must show
        // the plain window colour again.
        EXPECT_EQ(std::memcmp(rgba_at(pictures[0], 8, 12), rgba_at(pictures[0], 25, 40), 3), 0);
    }
    EXPECT_TRUE(skipped_any);
}

}  // namespace
