// The overlay passes on llvmpipe: the accumulation of the four renderings, and the gizmos of
// three nodes drawn over a test image through the viewport composition, written as a PNG.
#include "fumoraxy2/overlay/overlay.h"
#include "fumoraxy2/overlay_passes/overlay_passes.h"
#include "fumoraxy2/shader/shader.h"
#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/texture_chain.h"
#include "fumoraxy2/shell/volume_viewer.h"
#include "support/gl_context.h"
#include "uniform_name_check.h"

#include <gtest/gtest.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

namespace sim = fumoraxy_simulator;
using core::f32;
using core::f64;
using core::i32;
using core::u8;

constexpr i32 W = 640, H = 360;

std::vector<u8> read_rgba8(GLuint texture, i32 w, i32 h) {
    std::vector<u8> texels((size_t)(w * h * 4));
    gl::api.GetTextureImage(texture, 0, GL_RGBA, GL_UNSIGNED_BYTE, (GLsizei)texels.size(), texels.data());
    return texels;
}

class Overlay_Gl : public fumo_test::Gl_Test {
protected:
    fumo_test::Fail_On_Undeclared_Uniforms uniform_check;
    main::Volume_Viewer_State viewer;
    overlay_passes::Context rc;
    void SetUp() override {
        Gl_Test::SetUp();
        std::string error;
        ASSERT_TRUE(main::create_volume_viewer(&viewer, {W, H}, &error)) << error;
        viewer.overlay_accum_program = overlay_passes::create_overlay_passes(
            &rc, {viewer.framebuffer, &viewer.viewport_texture, &viewer.overlay_texture, &viewer.depth_texture});
        ASSERT_NE(rc.accum_program->program, 0u);
    }
    void TearDown() override {
        overlay_passes::destroy_overlay_passes(&rc);
        main::destroy_volume_viewer(&viewer);
        (void)take_gl_messages();
        Gl_Test::TearDown();
    }
    // The accumulated overlay over a test image through the viewport composition, written as a
    // PNG (top row first) to $env_name or `fallback`; returns the composed texels, bottom row first.
    std::vector<u8> compose_and_write(const char *env_name, const char *fallback) {
        // The viewport image: a dark blue-grey gradient with a lighter checker.
        auto sim_ctx = std::make_unique<sim::Context>();
        auto &chain = sim_ctx->textures[core::usize(sim::Texture_Name::Render_Final)];
        chain = sim::make_texture_chain(sim::Texture_Name::Render_Final, sim::Internal_Texture_Format::RGBA32F, W, H, 0, true,
                                        sim::Texture_Addressing_Mode::Clamp, false, 1);
        std::vector<f32> image((size_t)(W * H * 4));
        for (i32 y = 0; y < H; ++y)
            for (i32 x = 0; x < W; ++x) {
                f32 *p = &image[(size_t)((y * W + x) * 4)];
                const f32 check = ((x / 40 + y / 40) % 2) ? 0.06f : 0.0f;
                p[0] = 0.10f + check;
                p[1] = 0.12f + check + 0.1f * y / H;
                p[2] = 0.18f + check;
                p[3] = 1;
            }
        gl::api.TextureSubImage2D(GLuint(chain.current_handle), 0, 0, 0, W, H, GL_RGBA, GL_FLOAT, image.data());
        sim_ctx->sim_ctx.output_size = {W, H};
        sim_ctx->sim_ctx.capture_data.capture_type = sim::Capture_Type::Render_Viewport;
        sim_ctx->sim_ctx.capture_data.blend_mode = sim::Blend_Mode::Premultiplied_Alpha;
        main::render_viewport_textures(&viewer, sim_ctx.get(), true);
        const std::vector<u8> shown = read_rgba8(viewer.viewport_texture.handle, W, H);

        // Written top row first for viewing.
        std::vector<u8> flipped(shown.size());
        for (i32 y = 0; y < H; ++y)
            std::copy_n(&shown[(size_t)((H - 1 - y) * W * 4)], W * 4, &flipped[(size_t)(y * W * 4)]);
        const char *out = std::getenv(env_name);
        EXPECT_TRUE(stbi_write_png(out ? out : fallback, W, H, 4, flipped.data(), W * 4));
        sim::delete_texture_chain(&chain);
        return shown;
    }
    void fill_overlay_target(u8 r, u8 g, u8 b, u8 a) {
        std::vector<u8> texels((size_t)(W * H * 4));
        for (size_t i = 0; i < texels.size(); i += 4) texels[i] = r, texels[i + 1] = g, texels[i + 2] = b, texels[i + 3] = a;
        gl::api.TextureSubImage2D(viewer.viewport_texture.handle, 0, 0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    }
};

TEST_F(Overlay_Gl, four_passes_average_into_the_accumulation) {
    // Drawn in all four passes: stays as it is.
    for (int pass = 0; pass < 4; ++pass) {
        fill_overlay_target(200, 100, 40, 255);
        overlay_passes::draw_texture_to_target(&rc, W, H, pass == 0);
    }
    std::vector<u8> accum = read_rgba8(viewer.overlay_texture.handle, W, H);
    EXPECT_NEAR(accum[0], 200, 2);
    EXPECT_NEAR(accum[1], 100, 2);
    EXPECT_NEAR(accum[3], 255, 2);
    // Drawn in one pass only: a quarter of colour and alpha. Pass 0 clears what was there.
    for (int pass = 0; pass < 4; ++pass) {
        fill_overlay_target(pass == 2 ? 200 : 0, 0, 0, pass == 2 ? 200 : 0);
        overlay_passes::draw_texture_to_target(&rc, W, H, pass == 0);
    }
    accum = read_rgba8(viewer.overlay_texture.handle, W, H);
    EXPECT_NEAR(accum[0], 50, 2);
    EXPECT_NEAR(accum[3], 50, 2);
}

// A camera at `eye` looking at the origin, z up, with a horizontal field of view of 60 degrees.
void look_at(overlay::Context *ctx, const overlay::F64x3 &eye) {
    auto sub = [](auto a, auto b) { return overlay::F64x3{a[0] - b[0], a[1] - b[1], a[2] - b[2]}; };
    auto unit = [](overlay::F64x3 a) {
        const f64 l = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
        return overlay::F64x3{a[0] / l, a[1] / l, a[2] / l};
    };
    auto cross = [](overlay::F64x3 a, overlay::F64x3 b) {
        return overlay::F64x3{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    auto dot = [](overlay::F64x3 a, overlay::F64x3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    const overlay::F64x3 f = unit(sub(overlay::F64x3{0, 0, 0}, eye)), r = unit(cross(f, {0, 0, 1})), u = cross(r, f);
    ctx->camera_position = eye;
    ctx->camera_forward = f;
    ctx->camera_right = r;
    ctx->camera_up = u;
    ctx->camera_fov = 60;
    ctx->aspect = (f64)W / H;
    const f64 t = std::tan(30 * std::numbers::pi / 180), ty = t * H / W, n = 0.1, fa = 100;
    // Rows: x / t, y / ty, depth, -z_view; view rows: r, u, -f.
    const f64 depth_a = -(fa + n) / (fa - n), depth_b = -2 * fa * n / (fa - n);
    const overlay::F64x3 rows[3] = {r, u, {-f[0], -f[1], -f[2]}};
    const f64 tr[3] = {-dot(r, eye), -dot(u, eye), dot(f, eye)};
    overlay::Mat4d vp{};
    for (int c = 0; c < 4; ++c) {
        auto view = [&](int row) { return c < 3 ? rows[row][(size_t)c] : tr[row]; };
        vp[(size_t)(c * 4 + 0)] = view(0) / t;
        vp[(size_t)(c * 4 + 1)] = view(1) / ty;
        vp[(size_t)(c * 4 + 2)] = depth_a * view(2) + (c == 3 ? depth_b : 0);
        vp[(size_t)(c * 4 + 3)] = -view(2);
    }
    ctx->view_projection = vp;
}

// Window pixel (x right, y up) of a world point.
std::array<i32, 2> pixel_of(const overlay::Context &ctx, const overlay::F64x3 &p) {
    const auto &m = ctx.view_projection;
    f64 c[4];
    for (int r = 0; r < 4; ++r) c[r] = m[(size_t)r] * p[0] + m[(size_t)(4 + r)] * p[1] + m[(size_t)(8 + r)] * p[2] + m[(size_t)(12 + r)];
    return {(i32)std::lround((c[0] / c[3] * 0.5 + 0.5) * W - 0.5), (i32)std::lround((c[1] / c[3] * 0.5 + 0.5) * H - 0.5)};
}

// Pixels of a colour (is_colour(r, g, b)) in a square of 2r + 1 pixels around a world point of
// the composed image (bottom row first).
template <class F>
int count_pixels(const overlay::Context &ov, const std::vector<u8> &shown, const overlay::F64x3 &p, i32 r, F &&is_colour) {
    const std::array<i32, 2> c = pixel_of(ov, p);
    int n = 0;
    for (i32 y = std::max(0, c[1] - r); y <= std::min(H - 1, c[1] + r); ++y)
        for (i32 x = std::max(0, c[0] - r); x <= std::min(W - 1, c[0] + r); ++x) {
            const u8 *q = &shown[(size_t)((y * W + x) * 4)];
            n += is_colour(q[0], q[1], q[2]);
        }
    return n;
}

// A vector grid of `cells` arrows that all point along +x at full size, and a scene-distance
// image of the view that is far away everywhere.
struct Arrow_Grid {
    GLuint buffer = 0, distance = 0;
};

Arrow_Grid make_arrow_grid(size_t cells) {
    Arrow_Grid g;
    std::vector<f32> grid(cells * 4, 0.0f);
    for (size_t i = 0; i < cells; ++i) grid[i * 4] = 1;
    gl::api.CreateBuffers(1, &g.buffer);
    gl::api.NamedBufferData(g.buffer, (GLsizeiptr)(grid.size() * sizeof(f32)), grid.data(), GL_STATIC_DRAW);
    gl::api.CreateTextures(GL_TEXTURE_2D, 1, &g.distance);
    gl::api.TextureStorage2D(g.distance, 1, GL_RGBA32F, W, H);
    const std::vector<f32> far_away((size_t)(W * H * 4), 1e9f);
    gl::api.TextureSubImage2D(g.distance, 0, 0, 0, W, H, GL_RGBA, GL_FLOAT, far_away.data());
    return g;
}

// A preview record of the vector-field force over `arrows`: a box of `size` about `position`
// at `density` arrows per unit, arrows of full size (0.8) down to 0.3 of it with shafts of
// thickness 1, scaled by a largest vector of 1, axis markers at gizmo scale 0.5, no rotation; a
// volume of solid arrows until the caller asks for a slice.
overlay::Manip make_preview(const Arrow_Grid &arrows, const overlay::F64x3 &position, const overlay::F64x3 &size,
                            f64 density) {
    overlay::Manip m;
    m.kind = overlay::Manip_Kind::Vector_Field;
    m.position = position;
    m.scale = size;
    m.scale_factor = {density, 0.3, 0.8};
    m.size = 0.5;
    m.arrow_length = 1;
    m.grid_index = -1;
    m.angle = 1;
    m.grid_handle = arrows.distance;
    m.model = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    return m;
}

// The gizmo geometry, the programs and the upload, seen from (2, -14, 7) at the size the tests use.
bool set_up_gizmo_scene(overlay::Context *ov) {
    std::vector<overlay::Line_Vertex> lines;
    if (overlay::build_shape_vertices(ov, &lines) != overlay::Error::None) return false;
    overlay::create_overlay_programs(ov);
    if (overlay::upload_shape_buffers(ov, lines) != overlay::Error::None) return false;
    look_at(ov, {2, -14, 7});
    ov->size_factor = 0.45;
    return true;
}

TEST_F(Overlay_Gl, gizmos_of_three_nodes_over_the_viewport_image) {
    overlay::Context ov;
    ASSERT_TRUE(set_up_gizmo_scene(&ov));
    const overlay::Viewport_Rect rect = {0, 0, W, H};

    // Move on the left with its X arrow hovered; rotate in the middle mid-drag on ring Z;
    // scale on the right, idle.
    struct Node {
        overlay::Manip_Mode mode;
        overlay::F64x3 position;
    };
    const Node nodes[3] = {{overlay::Manip_Mode::Move, {-4.5, 0, 0}},
                           {overlay::Manip_Mode::Rotate, {0, 0, 0}},
                           {overlay::Manip_Mode::Scale, {4.5, 0, 0}}};
    for (int k = 0; k < 3; ++k) {
        overlay::Manip m;
        m.position = m.drag_start_position = nodes[k].position;
        if (k == 0) m.hover_axis = {true, false, false};
        if (k == 1) {
            m.hover_axis = {false, false, true};
            m.active = true;
            m.start_values[0] = 0.3;
            m.values[0] = 2.0;
        }
        ov.manips = {m};
        ov.mode = nodes[k].mode;
        for (core::u32 pass = 0; pass < 4; ++pass) {
            overlay_passes::render_overlay(&rc, &ov, rect, 1.0, pass);
            overlay_passes::draw_texture_to_target(&rc, W, H, k == 0 && pass == 0);
        }
    }

    const std::vector<u8> shown = compose_and_write("OVERLAY_IMAGE", "overlay_gizmos.png");

    auto at = [&](std::array<i32, 2> p) {
        const u8 *q = &shown[(size_t)((p[1] * W + p[0]) * 4)];
        return std::array<int, 3>{q[0], q[1], q[2]};
    };
    // The idle Z axis of the move gizmo shows blue, its hovered X arrow head white.
    overlay::Manip probe;
    probe.position = nodes[0].position;
    ov.manips = {probe};
    overlay::update_manip_sizes(&ov, rect, 1.0);
    const f64 size = ov.manips[0].size;
    const auto blue = at(pixel_of(ov, {-4.5, 0, 0.8 * size}));
    EXPECT_GT(blue[2], blue[0] + 60);
    EXPECT_GT(blue[2], blue[1] + 20);
    const auto white = at(pixel_of(ov, {-4.5 + 1.1 * size, 0, 0}));
    EXPECT_GT(std::min({white[0], white[1], white[2]}), 180);
    // Far from every gizmo the test image shows unchanged.
    const auto corner = at({5, 5});
    EXPECT_NEAR(corner[0], 26, 2);  // 0.10 of the image: the composition undoes its own gamma step
    EXPECT_NEAR(corner[2], 46, 2);
    overlay::destroy_overlay_programs(&ov);
    overlay::destroy_shape_buffers(&ov);
}

// The light gizmos and the simulation box of the node-specific pass over the test image: each
// shows its own colour where it stands.
TEST_F(Overlay_Gl, light_and_box_gizmos_over_the_viewport_image) {
    overlay::Context ov;
    ASSERT_TRUE(set_up_gizmo_scene(&ov));
    ov.mode = overlay::Manip_Mode::Hidden;
    ov.ground_position = {0, 0, -2};
    const overlay::Viewport_Rect rect = {0, 0, W, H};

    auto record = [](overlay::Manip_Kind kind, overlay::F64x3 p) {
        overlay::Manip m;
        m.kind = kind;
        m.position = p;
        return m;
    };
    overlay::Manip point = record(overlay::Manip_Kind::Point_Light, {-4.5, 0, 1});
    point.scale = {0.8, 0.8, 0.8};
    overlay::Manip ambient = record(overlay::Manip_Kind::Ambient_Light, {-1.5, 0, 0});
    overlay::Manip dir = record(overlay::Manip_Kind::Directional_Light, {1.5, 0, 1});
    dir.end_b = {1.5, 0, -2};
    dir.attached_end = 1;
    overlay::Manip spot = record(overlay::Manip_Kind::Spot_Light, {4.5, 0, 1});
    spot.values[0] = 0.6;
    spot.end_b = spot.end_b_copy = {4.5, 0, -2};
    overlay::Manip box = record(overlay::Manip_Kind::Simulation_Bounds, {0, 0, 0});
    box.scale = {12, 6, 5};
    ov.shape_manips = {point, ambient, dir, spot, box};
    for (core::u32 pass = 0; pass < 4; ++pass) {
        overlay_passes::render_overlay(&rc, &ov, rect, 1.0, pass);
        overlay_passes::draw_texture_to_target(&rc, W, H, pass == 0);
    }
    const std::vector<u8> shown = compose_and_write("OVERLAY_NODE_IMAGE", "overlay_node_gizmos.png");

    auto count = [&](const overlay::F64x3 &p, i32 r, auto &&is_colour) { return count_pixels(ov, shown, p, r, is_colour); };
    auto light_yellow = [](int r, int g, int b) { return r > 150 && g > 120 && r > b + 50; };
    auto box_pink = [](int r, int g, int b) { return r > 120 && b > 100 && g + 40 < r; };
    for (const overlay::Manip &m : {point, ambient, dir, spot}) {
        SCOPED_TRACE((int)m.kind);
        EXPECT_GT(count(m.position, 30, light_yellow), 30);
    }
    // The point light's ground cross, the box's corner pieces in pink.
    EXPECT_GT(count({-4.5, 0, -2}, 10, [](int r, int g, int b) { return r > 70 && std::abs(r - g) < 20 && std::abs(r - b) < 20; }), 3);
    for (const overlay::F64x3 corner : {overlay::F64x3{-6, -3, -2.5}, overlay::F64x3{6, -3, 2.5}, overlay::F64x3{-6, 3, 2.5}})
        EXPECT_GT(count(corner, 6, box_pink), 3) << corner[0] << " " << corner[1] << " " << corner[2];
    // Far from every gizmo the image shows unchanged, and nothing yellow strays there.
    EXPECT_EQ(count({0, 0, 3.5}, 8, light_yellow), 0);
    overlay::destroy_overlay_programs(&ov);
    overlay::destroy_shape_buffers(&ov);
}

// The force gizmos of the node-specific pass over the test image: each shows the force colour
// around where it stands, and its influence volume tints the image inside its radius.
TEST_F(Overlay_Gl, force_gizmos_over_the_viewport_image) {
    overlay::Context ov;
    ASSERT_TRUE(set_up_gizmo_scene(&ov));
    ov.mode = overlay::Manip_Mode::Hidden;
    const overlay::Viewport_Rect rect = {0, 0, W, H};
    overlay::Manip point;
    point.kind = overlay::Manip_Kind::Point_Force;
    point.position = {-4, 0, 0};
    point.scale = {1, 1, 1};
    point.scale_factor = {2, 2, 2};
    // A line force along x with a twist; its model turns the gizmo's z onto x.
    overlay::Manip line;
    line.kind = overlay::Manip_Kind::Line_Force;
    line.position = {2, 0, 0};
    line.drag_delta = {3, 0, 0};
    line.arrow_length = 4;
    line.scale = {0.6, 0.6, 0.6};
    line.scale_factor = {1.2, 1.2, 1.2};
    line.size = 0.8;
    line.values[0] = 1;
    line.model = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};
    // A toroidal force lying below the others, all three strengths shown.
    overlay::Manip torus;
    torus.kind = overlay::Manip_Kind::Toroidal_Force;
    torus.position = {0, 0, -3};
    torus.scale = {0.5, 0.5, 0.5};
    torus.scale_factor = {0.9, 1.8, 0.9};
    torus.size = 0.8;
    torus.values = {1, 1, 1};
    torus.model = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ov.shape_manips = {point, line, torus};
    for (core::u32 pass = 0; pass < 4; ++pass) {
        overlay_passes::render_overlay(&rc, &ov, rect, 1.0, pass);
        overlay_passes::draw_texture_to_target(&rc, W, H, pass == 0);
    }
    const std::vector<u8> shown = compose_and_write("OVERLAY_FORCE_IMAGE", "overlay_force_gizmos.png");
    auto count = [&](const overlay::F64x3 &p, i32 r, auto &&is_colour) { return count_pixels(ov, shown, p, r, is_colour); };
    auto force_blue = [](int r, int g, int b) { return b > 150 && g > 110 && b > r + 60; };
    EXPECT_GT(count(point.position, 40, force_blue), 60);
    // Inside the inner radius the fill lifts the image's blue over its red.
    const std::array<i32, 2> c = pixel_of(ov, point.position);
    const u8 *centre = &shown[(size_t)(((c[1] + 3) * W + c[0] + 3) * 4)];
    EXPECT_GT(centre[2], centre[0] + 25);
    for (const overlay::F64x3 p : {overlay::F64x3{0.4, 0, 0}, overlay::F64x3{3.6, 0, 0}}) EXPECT_GT(count(p, 25, force_blue), 30);
    for (const overlay::F64x3 p : {overlay::F64x3{1.8, 0, -3}, overlay::F64x3{-1.8, 0, -3}}) EXPECT_GT(count(p, 12, force_blue), 15);
    EXPECT_EQ(count({0, 0, 3.5}, 15, force_blue), 0);
    overlay::destroy_overlay_programs(&ov);
    overlay::destroy_shape_buffers(&ov);
}

// Vector-field previews over the test image, their arrows read from a real vector grid: a slice
// at the top face of its box (the slice plane goes with it) and solid arrows through a box.
TEST_F(Overlay_Gl, vector_field_previews_over_the_viewport_image) {
    overlay::Context ov;
    ASSERT_TRUE(set_up_gizmo_scene(&ov));
    ov.mode = overlay::Manip_Mode::Hidden;
    const overlay::Viewport_Rect rect = {0, 0, W, H};
    // Every arrow points along +x at full size; the scene is far away everywhere.
    const Arrow_Grid arrows = make_arrow_grid(64);
    const GLuint buffer = arrows.buffer, distance = arrows.distance;
    ov.vector_grid_buffer = buffer;
    ov.voxel_size = 0.1f;

    overlay::Manip slice = make_preview(arrows, {-3.5, 0, 0}, {4, 4, 2}, 1);
    slice.two_d = 1;
    slice.slice_axis = 2;
    slice.values = {0.5, 0.5, 1.0};
    const overlay::Manip volume = make_preview(arrows, {3.5, 0, 0}, {3, 3, 3}, 1);
    ov.shape_manips = {slice, volume};
    for (core::u32 pass = 0; pass < 4; ++pass) {
        overlay_passes::render_overlay(&rc, &ov, rect, 1.0, pass);
        overlay_passes::draw_texture_to_target(&rc, W, H, pass == 0);
    }
    const std::vector<u8> shown = compose_and_write("OVERLAY_VECTOR_IMAGE", "overlay_vector_previews.png");
    auto count = [&](const overlay::F64x3 &p, i32 r, auto &&is_colour) { return count_pixels(ov, shown, p, r, is_colour); };
    auto force_blue = [](int r, int g, int b) { return b > 120 && g > 90 && b > r + 50; };
    auto dark = [](int, int g, int) { return g < 32; };  // the image is greener than this near the boxes
    EXPECT_GT(count({-3.5, 0, 1}, 30, force_blue), 40) << "slice arrows";
    EXPECT_GT(count({3.5, 0, 0}, 30, force_blue), 40) << "volume arrows";
    // The slice plane darkens the image at the top face and nowhere above it.
    EXPECT_GT(count({-3.5, -1.5, 1}, 4, dark), 20);
    EXPECT_EQ(count({-3.5, 0, 1.9}, 3, dark), 0);

    // The arrows against the scene's distances: hidden where the scene is nearer everywhere, so
    // that only the boxes' edges are left (the counts above include edges, which are the same in
    // both images).
    auto arrow_pixels = [&](const char *file) {
        for (core::u32 pass = 0; pass < 4; ++pass) {
            overlay_passes::render_overlay(&rc, &ov, rect, 1.0, pass);
            overlay_passes::draw_texture_to_target(&rc, W, H, pass == 0);
        }
        const std::vector<u8> image = compose_and_write("OVERLAY_VECTOR_IMAGE_AGAIN", file);
        return std::array<int, 2>{count_pixels(ov, image, {-3.5, 0, 1}, 30, force_blue),
                                  count_pixels(ov, image, {3.5, 0, 0}, 30, force_blue)};
    };
    const std::array<int, 2> far = arrow_pixels("overlay_vector_far.png");
    const std::vector<f32> near_by((size_t)(W * H * 4), 1.0f);
    gl::api.TextureSubImage2D(distance, 0, 0, 0, W, H, GL_RGBA, GL_FLOAT, near_by.data());
    const std::array<int, 2> near = arrow_pixels("overlay_vector_near.png");
    for (int k = 0; k < 2; ++k) EXPECT_GT(far[k], near[k] + 40) << (k == 0 ? "slice" : "volume") << " arrows in front of the scene";
    overlay::destroy_overlay_programs(&ov);
    overlay::destroy_shape_buffers(&ov);
    gl::api.DeleteBuffers(1, &buffer);
    gl::api.DeleteTextures(1, &distance);
}

// Seen from the side, every layer of cells along z shows its arrows, through the whole box and on
// a slice across y: the pixels that the arrows change against the same preview without a vector
// grid (its box and slice plane alone), counted in a band around each layer's height.
TEST_F(Overlay_Gl, vector_field_arrows_show_in_every_layer_from_the_side) {
    overlay::Context ov;
    ASSERT_TRUE(set_up_gizmo_scene(&ov));
    look_at(&ov, {0, -16, 0});
    ov.mode = overlay::Manip_Mode::Hidden;
    ov.voxel_size = 0.1f;
    const overlay::Viewport_Rect rect = {0, 0, W, H};
    // A box of 8 units at half an arrow per unit: 4 x 4 x 4 cells of 2 units, centres at -3, -1,
    // 1 and 3 along each axis. Every arrow points along +x, across the view, at full size.
    constexpr int n = 4;
    const Arrow_Grid arrows = make_arrow_grid(n * n * n);
    const GLuint buffer = arrows.buffer, distance = arrows.distance;

    const overlay::Manip m = make_preview(arrows, {0, 0, 0}, {2 * n, 2 * n, 2 * n}, 0.5);
    auto render = [&](const overlay::Manip &preview, GLuint vectors) {
        ov.vector_grid_buffer = vectors;
        ov.shape_manips = {preview};
        for (core::u32 pass = 0; pass < 4; ++pass) {
            overlay_passes::render_overlay(&rc, &ov, rect, 1.0, pass);
            overlay_passes::draw_texture_to_target(&rc, W, H, pass == 0);
        }
        return compose_and_write("OVERLAY_VECTOR_LAYERS_IMAGE", "overlay_vector_layers.png");
    };
    // Changed pixels per layer: rows within 0.6 units of the layer's centre, columns across the box.
    auto per_layer = [&](const overlay::Manip &preview) {
        const std::vector<u8> bare = render(preview, 0), shown = render(preview, buffer);
        std::array<int, n> counts{};
        for (int k = 0; k < n; ++k) {
            const f64 z = 2.0 * k + 1 - n;
            const std::array<i32, 2> lo = pixel_of(ov, {-n - 0.5, 0, z - 0.6}), hi = pixel_of(ov, {n + 0.5, 0, z + 0.6});
            for (i32 y = lo[1]; y <= hi[1]; ++y)
                for (i32 x = lo[0]; x <= hi[0]; ++x) {
                    const size_t at = (size_t)((y * W + x) * 4);
                    int d = 0;
                    for (int c = 0; c < 3; ++c) d += std::abs((int)shown[at + (size_t)c] - (int)bare[at + (size_t)c]);
                    counts[(size_t)k] += d > 60;
                }
        }
        return counts;
    };
    struct Case {
        const char *name;
        core::i64 two_d, line_arrows, axis;
        int least;  // changed pixels in each layer's band
    };
    const Case cases[] = {
        {"solid arrows through the box", 0, 0, 0, 150},
        {"line arrows through the box", 0, 1, 0, 20},
        {"slice across y through the middle", 1, 0, 1, 60},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        overlay::Manip preview = m;
        preview.two_d = c.two_d;
        preview.line_arrows = c.line_arrows;
        preview.slice_axis = c.axis;
        preview.values = {0.5, 0.5, 0.5};
        const std::array<int, n> counts = per_layer(preview);
        for (int k = 0; k < n; ++k) EXPECT_GE(counts[(size_t)k], c.least) << "layer " << k << " of " << n;
    }
    overlay::destroy_overlay_programs(&ov);
    overlay::destroy_shape_buffers(&ov);
    gl::api.DeleteBuffers(1, &buffer);
    gl::api.DeleteTextures(1, &distance);
}

// One outline of every primitive type (sizes as the shape set-up writes them) over the test
// image: each shows the outline colour around where it stands, and a cylinder seen from above its
// side is hollow in the middle.
TEST_F(Overlay_Gl, shape_outlines_of_every_type) {
    overlay::Context ov;
    ASSERT_TRUE(set_up_gizmo_scene(&ov));
    ov.mode = overlay::Manip_Mode::Hidden;
    const overlay::Viewport_Rect rect = {0, 0, W, H};
    struct Type {
        overlay::F64x3 size, size2, aux;
    };
    const Type types[13] = {
        {{0.75, 0.75, 0.75}, {}, {}},                 // sphere
        {{0.7, 0.5, 0.6}, {}, {}},                    // box
        {{0.7, 0.6, 0.6}, {0.2, 0.2, 0.2}, {}},       // rounded box
        {{0.5, 0.5, 0.45}, {}, {}},                   // capsule
        {{0.9, 0.9, 0.9}, {0.65, 0.275, 0}, {}},      // torus
        {{0.6, 0.6, 0.7}, {}, {}},                    // cylinder
        {{0.6, 0.6, 0.7}, {0.2, 0.2, 0.2}, {}},       // rounded cylinder
        {{0.7, 0.7, 0.6}, {0.3, 0.3, 0.3}, {}},       // tube
        {{0.7, 0.7, 0.7}, {0.3, 0.3, 0.3}, {}},       // cone
        {{0.6, 0.6, 0.8}, {0.3, 0.3, 0.3}, {}},       // rounded cone
        {{0.8, 0.5, 0.4}, {}, {}},                    // ellipsoid
        {{0.75, 0.75, 0.75}, {}, {}},                 // hemisphere
        {{1, 1, 1}, {0.5, 0.5, 0.5}, {0.7, 2, 1.2}},  // spiral
    };
    ov.shape_manips.clear();
    std::vector<overlay::F64x3> centres;
    for (int k = 0; k < 13; ++k) {
        overlay::Manip m;
        m.kind = overlay::Manip_Kind::Shape;
        m.position = {-6.0 + 2.0 * (k % 7), 0, k < 7 ? 1.6 : -1.6};
        m.model = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        m.two_d = k;
        m.scale = types[k].size;
        m.scale_factor = types[k].size2;
        m.drag_delta = types[k].aux;
        ov.shape_manips.push_back(m);
        centres.push_back(m.position);
    }
    for (core::u32 pass = 0; pass < 4; ++pass) {
        overlay_passes::render_overlay(&rc, &ov, rect, 1.0, pass);
        overlay_passes::draw_texture_to_target(&rc, W, H, pass == 0);
    }
    const std::vector<u8> shown = compose_and_write("OVERLAY_SHAPE_IMAGE", "overlay_shape_outlines.png");
    auto mint = [](int r, int g, int b) { return g > 130 && b > 90 && g > r + 50; };
    auto count = [&](const overlay::F64x3 &p, i32 r) { return count_pixels(ov, shown, p, r, mint); };
    for (int k = 0; k < 13; ++k) EXPECT_GT(count(centres[(size_t)k], 24), 40) << "type " << k;
    EXPECT_LT(count(centres[5], 2), 3) << "the cylinder is hollow";
    EXPECT_EQ(count({0, 0, 0}, 6), 0) << "nothing between the rows";
    overlay::destroy_overlay_programs(&ov);
    overlay::destroy_shape_buffers(&ov);
}

// A torus leaning 60 degrees towards the eye, from near and from far: its outline goes round the
// ring, and the hole, where every ray misses, stays clear of outline pixels.
TEST_F(Overlay_Gl, tilted_torus_has_a_clear_hole_from_near_and_far) {
    overlay::Context ov;
    ASSERT_TRUE(set_up_gizmo_scene(&ov));
    ov.mode = overlay::Manip_Mode::Hidden;
    const overlay::Viewport_Rect rect = {0, 0, W, H};
    const f64 c = std::cos(std::numbers::pi / 3), s = std::sin(std::numbers::pi / 3);
    overlay::Manip m;
    m.kind = overlay::Manip_Kind::Shape;
    m.model = {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1};
    m.two_d = 4;
    m.scale = {2.7, 2.7, 2.7};
    m.scale_factor = {2, 0.7, 0};
    ov.shape_manips = {m};
    auto mint = [](int r, int g, int b) { return g > 130 && b > 90 && g > r + 50; };
    for (const f64 distance : {12.0, 35.0, 60.0, 90.0}) {
        SCOPED_TRACE(distance);
        look_at(&ov, {0, -distance, 0});
        for (core::u32 pass = 0; pass < 4; ++pass) {
            overlay_passes::render_overlay(&rc, &ov, rect, 1.0, pass);
            overlay_passes::draw_texture_to_target(&rc, W, H, pass == 0);
        }
        const std::vector<u8> shown = compose_and_write("OVERLAY_TORUS_IMAGE", "overlay_tilted_torus.png");
        // Half a unit about the centre lies inside the hole (1.3 across, 1.1 high once leant).
        const i32 half = pixel_of(ov, {0.5, 0, 0})[0] - pixel_of(ov, {0, 0, 0})[0];
        ASSERT_GE(half, 2);
        EXPECT_EQ(count_pixels(ov, shown, {0, 0, 0}, half, mint), 0) << "outline pixels in the hole";
        EXPECT_GT(count_pixels(ov, shown, {0, 0, 0}, 6 * half + 6, mint), 8 * half) << "the outline itself";
    }
    overlay::destroy_overlay_programs(&ov);
    overlay::destroy_shape_buffers(&ov);
}

// The fragment stage with every shortcut taken out: the corner and far-side rays traced where the
// fragment's own ray would settle them, traces run to their end, the quartic always solved.
// Each taken-out text must be there, so that an edit of one shows here.
std::string with_every_ray_traced(std::string fs) {
    const std::pair<const char *, const char *> cuts[] = {
        {"bool torus_surely_missed_by(vec3 o, vec3 d, float ra, float rb, float e0, float k, bool march) {",
         "bool torus_surely_missed_by(vec3 o, vec3 d, float ra, float rb, float e0, float k, bool march) { return false;"},
        {"bool torus_surely_hit(vec3 o, vec3 d, float t, float ra, float rb, float e0, float k) {",
         "bool torus_surely_hit(vec3 o, vec3 d, float t, float ra, float rb, float e0, float k) { return false;"},
        {"if (dot(p, p) > ball2 && dot(p, d) >= 0.0) return -1.0;", ""},
        {"if (!exact && ra > 0.0 && rb > 0.0) {", "if (false) {"},
        {"bool rounded_box_agrees(vec3 hit, vec3 d, float t, float te, float ahead, float e0, float slope) {",
         "bool rounded_box_agrees(vec3 hit, vec3 d, float t, float te, float ahead, float e0, float slope) { return false;"},
        {"bool traced_surely_missed(vec3 o, vec3 d, float e0, float k) {", "bool traced_surely_missed(vec3 o, vec3 d, float e0, float k) { return false;"},
        {"if ((missed && light_r <= light_r2) ||", "if (false ||"},
        {"else if (to > 0.0 && light_r > 0.0 && light_r3 > 0.0 && sd_torus(", "else if (false && sd_torus("},
    };
    const bool force = fs.find("light_r3") != std::string::npos;
    for (const auto &[from, to] : cuts) {
        const bool force_only = std::string_view(from).find("light_r") != std::string_view::npos;
        const bool shape_only = std::string_view(from).find("rounded_box_agrees") != std::string_view::npos ||
                                std::string_view(from).find("traced_surely_missed") != std::string_view::npos;
        size_t at = fs.find(from), n = 0;
        for (; at != std::string::npos; at = fs.find(from, at + std::strlen(to)), ++n) fs.replace(at, std::strlen(from), to);
        if ((force_only && !force) || (shape_only && force)) continue;
        EXPECT_GT(n, 0u) << "not in the fragment stage: " << from;
    }
    return fs;
}

// The toroidal force and the outlines of the rounded box and the torus settle most of their
// corner and far-side rays from the fragment's own ray; they draw exactly what tracing every ray
// draws, turned, near and far, and in an orthographic view.
TEST_F(Overlay_Gl, outline_shortcuts_draw_what_tracing_every_ray_draws) {
    overlay::Context ov;
    ASSERT_TRUE(set_up_gizmo_scene(&ov));
    ov.mode = overlay::Manip_Mode::Hidden;
    const overlay::Viewport_Rect rect = {0, 0, W, H};
    const f64 ca = std::cos(0.5), sa = std::sin(0.5), cb = std::cos(0.9), sb = std::sin(0.9);
    const overlay::Mat4d identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const overlay::Mat4d turned = {ca, sa * cb, sa * sb, 0, -sa, ca * cb, ca * sb, 0, 0, -sb, cb, 0, 0, 0, 0, 1};
    auto force = [&](const overlay::Mat4d &model) {
        overlay::Manip m;
        m.kind = overlay::Manip_Kind::Toroidal_Force;
        m.model = model;
        m.size = 1;
        m.scale = {0.8, 0.8, 0.8};
        m.scale_factor = {1.5, 2.5, 1.5};
        m.values = {1, 1, 1};
        return m;
    };
    auto shape = [&](int type, const overlay::Mat4d &model, overlay::F64x3 size, overlay::F64x3 size2) {
        overlay::Manip m;
        m.kind = overlay::Manip_Kind::Shape;
        m.model = model;
        m.two_d = type;
        m.scale = size;
        m.scale_factor = size2;
        return m;
    };
    struct Case {
        const char *name;
        overlay::Manip m;
        overlay::F64x3 eye;
        bool ortho;
    };
    const Case cases[] = {
        {"toroidal force", force(identity), {0, -12, 4}, false},
        {"toroidal force turned, near", force(turned), {0, -8, 2}, false},
        {"toroidal force turned, far", force(turned), {0, -60, 20}, false},
        {"toroidal force, orthographic", force(turned), {0, -12, 4}, true},
        {"rounded box", shape(2, identity, {3.5, 2.5, 2}, {0.5, 0.5, 0.5}), {0, -12, 4}, false},
        {"rounded box turned", shape(2, turned, {3.5, 2.5, 2}, {0.9, 0.9, 0.9}), {1, -11, 5}, false},
        {"rounded box turned, far", shape(2, turned, {3.5, 2.5, 2}, {0.9, 0.9, 0.9}), {0, -70, 20}, false},
        {"rounded box, orthographic", shape(2, turned, {3.5, 2.5, 2}, {0.9, 0.9, 0.9}), {0, -12, 4}, true},
        {"torus", shape(4, identity, {3.5, 3.5, 3.5}, {2.5, 1, 0}), {0, -12, 4}, false},
        {"torus edge on", shape(4, turned, {3.5, 3.5, 3.5}, {2.5, 1, 0}), {0, -10, 1}, false},
        {"torus, orthographic", shape(4, turned, {3.5, 3.5, 3.5}, {2, 0.7, 0}), {0, -12, 4}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        look_at(&ov, c.eye);
        ov.orthographic = c.ortho;
        if (c.ortho) {
            // Seven units across half the width, depth over 0.1 to 100 along the view.
            const f64 w = 7, n = 0.1, fa = 100;
            overlay::Mat4d vp{};
            const overlay::F64x3 rows[3] = {ov.camera_right, ov.camera_up, ov.camera_forward};
            for (int r = 0; r < 3; ++r) {
                const f64 k = r == 0 ? 1 / w : r == 1 ? 1 / (w * H / W) : 2 / (fa - n);
                f64 d = 0;
                for (int a = 0; a < 3; ++a) {
                    vp[(size_t)(a * 4 + r)] = k * rows[r][(size_t)a];
                    d += rows[r][(size_t)a] * c.eye[(size_t)a];
                }
                vp[(size_t)(12 + r)] = -k * d - (r == 2 ? (fa + n) / (fa - n) : 0);
            }
            vp[15] = 1;
            ov.view_projection = vp;
            ov.orthographic_width = w;
            ov.ndc_scale = {1, (f64)H / W};
        }
        ov.shape_manips = {c.m};
        auto draw = [&]() {
            for (core::u32 pass = 0; pass < 4; ++pass) {
                overlay_passes::render_overlay(&rc, &ov, rect, 1.0, pass);
                overlay_passes::draw_texture_to_target(&rc, W, H, pass == 0);
            }
            return read_rgba8(viewer.overlay_texture.handle, W, H);
        };
        const std::vector<u8> quick = draw();
        // The program in use, swapped for one with every ray traced and back again.
        shader::Render_Program **in_use = c.m.kind == overlay::Manip_Kind::Shape
                                              ? &ov.shape_type_programs[(size_t)c.m.two_d]
                                              : &ov.programs[(size_t)overlay::Overlay_Program::Torus_Force];
        ASSERT_NE(*in_use, nullptr);
        shader::Render_Program *const program = *in_use;
        shader::Render_Program *traced =
            shader::render_program_create(program->vs_source, with_every_ray_traced(program->fs_source), "", "");
        ASSERT_NE(traced->program, 0u) << shader::last_compile_log();
        *in_use = traced;
        const std::vector<u8> full = draw();
        *in_use = program;
        shader::render_program_destroy(traced);
        size_t drawn = 0, different = 0;
        for (size_t i = 0; i < quick.size(); i += 4) {
            drawn += full[i + 3] != 0 ? 1 : 0;
            different += std::memcmp(&quick[i], &full[i], 4) != 0 ? 1 : 0;
        }
        EXPECT_GT(drawn, 300u) << "the gizmo is drawn";
        EXPECT_EQ(different, 0u);
    }
    overlay::destroy_overlay_programs(&ov);
    overlay::destroy_shape_buffers(&ov);
}

// The shape programs built per type draw exactly what the shape program draws with the type as
// a uniform (which it falls back to once its sources are no longer the built-in ones): every
// type, turned and seen from close by, with shapes cut by the image's edges.
TEST_F(Overlay_Gl, shape_programs_per_type_draw_what_the_shape_program_draws) {
    overlay::Context ov;
    ASSERT_TRUE(set_up_gizmo_scene(&ov));
    look_at(&ov, {1.5, -5, 2.5});
    ov.mode = overlay::Manip_Mode::Hidden;
    const overlay::Viewport_Rect rect = {0, 0, W, H};
    struct Type {
        overlay::F64x3 size, size2, aux;
    };
    const Type types[13] = {
        {{1.2, 1.2, 1.2}, {}, {}},     {{1.1, 0.8, 1}, {}, {}},         {{1.1, 1, 1}, {0.3, 0.3, 0.3}, {}},
        {{0.8, 0.8, 0.7}, {}, {}},     {{1.4, 1.4, 1.4}, {1, 0.45, 0}, {}}, {{1, 1, 1.1}, {}, {}},
        {{1, 1, 1.1}, {0.3, 0.3, 0.3}, {}}, {{1.1, 1.1, 1}, {0.5, 0.5, 0.5}, {}}, {{1.1, 1.1, 1.1}, {0.5, 0.5, 0.5}, {}},
        {{1, 1, 1.3}, {0.5, 0.5, 0.5}, {}}, {{1.3, 0.8, 0.6}, {}, {}},     {{1.2, 1.2, 1.2}, {}, {}},
        {{1.6, 1.6, 1.6}, {0.8, 0.8, 0.8}, {0.7, 2, 1.2}},
    };
    // A turn of 0.5 about z, then of 0.7 about x (columns).
    const f64 ca = std::cos(0.5), sa = std::sin(0.5), cb = std::cos(0.7), sb = std::sin(0.7);
    const overlay::Mat4d turn = {ca, sa * cb, sa * sb, 0, -sa, ca * cb, ca * sb, 0, 0, -sb, cb, 0, 0, 0, 0, 1};
    for (int k = 0; k < 13; ++k) {
        overlay::Manip m;
        m.kind = overlay::Manip_Kind::Shape;
        m.position = {-6.0 + 2.0 * (k % 7), 0, k < 7 ? 1.6 : -1.6};
        m.model = turn;
        m.two_d = k;
        m.scale = types[k].size;
        m.scale_factor = types[k].size2;
        m.drag_delta = types[k].aux;
        ov.shape_manips.push_back(m);
    }
    auto draw = [&](const char *env, const char *file) {
        for (core::u32 pass = 0; pass < 4; ++pass) {
            overlay_passes::render_overlay(&rc, &ov, rect, 1.0, pass);
            overlay_passes::draw_texture_to_target(&rc, W, H, pass == 0);
        }
        return compose_and_write(env, file);
    };
    const std::vector<u8> typed = draw("OVERLAY_SHAPE_TYPED_IMAGE", "overlay_shape_typed.png");
    for (size_t k = 0; k < overlay::shape_type_count; ++k) {
        ASSERT_NE(ov.shape_type_programs[k], nullptr) << k;
        EXPECT_NE(ov.shape_type_programs[k]->program, 0u) << k;
    }
    // As a reload from an edited fragment file leaves it, with the same program: other text
    // and another hash.
    shader::Render_Program *shape = ov.programs[(size_t)overlay::Overlay_Program::Shape];
    shape->fs_source += "// edited\n";
    shape->fs_hash ^= 1;
    for (shader::Render_Program *&p : ov.shape_type_programs) {
        shader::render_program_destroy(p);
        p = nullptr;
    }
    const std::vector<u8> uniform = draw("OVERLAY_SHAPE_UNIFORM_IMAGE", "overlay_shape_uniform.png");
    for (size_t k = 0; k < overlay::shape_type_count; ++k)
        EXPECT_EQ(ov.shape_type_programs[k], nullptr) << "no program is built per type once the sources changed";
    core::usize different = 0;
    for (core::usize i = 0; i < typed.size(); ++i) different += typed[i] != uniform[i] ? 1 : 0;
    EXPECT_EQ(different, 0u);
    auto mint = [](int r, int g, int b) { return g > 130 && b > 90 && g > r + 50; };
    EXPECT_GT(count_pixels(ov, typed, {0, 0, 1.6}, 60, mint), 200) << "the outlines are drawn";
    overlay::destroy_overlay_programs(&ov);
    overlay::destroy_shape_buffers(&ov);
}

}  // namespace
