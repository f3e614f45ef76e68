// The node-specific gizmo pass as recorded GL calls: its state calls, the jittered matrix and the
// side normals, the light and bounding-box uniforms, the record order, and the records it skips.
#include "fumoraxy2/overlay/overlay.h"

#include "fumoraxy2/shader/shader.h"
#include "gl_recorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>

namespace overlay {
namespace {

// A camera at `eye` looking at the origin with z up, and its view-projection for a horizontal
// field of view `fov` (degrees) at the aspect ratio w / h.
void look(Context &ctx, const F64x3 &eye, f64 fov, f64 aspect) {
    const f64 len = std::sqrt(eye[0] * eye[0] + eye[1] * eye[1] + eye[2] * eye[2]);
    const F64x3 f = {-eye[0] / len, -eye[1] / len, -eye[2] / len};
    F64x3 r = {f[1], -f[0], 0};  // f x z
    const f64 rl = std::sqrt(r[0] * r[0] + r[1] * r[1]);
    r = {r[0] / rl, r[1] / rl, 0};
    const F64x3 u = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2], r[0] * f[1] - r[1] * f[0]};
    ctx.camera_position = eye;
    ctx.camera_forward = f;
    ctx.camera_right = r;
    ctx.camera_up = u;
    ctx.camera_fov = fov;
    const f64 sx = 1 / std::tan(fov * std::numbers::pi / 360), sy = sx * aspect;
    auto d = [&](const F64x3 &a) { return a[0] * eye[0] + a[1] * eye[1] + a[2] * eye[2]; };
    ctx.view_projection = {r[0] * sx, u[0] * sy, f[0], f[0], r[1] * sx, u[1] * sy, f[1], f[1], r[2] * sx, u[2] * sy, f[2], f[2],
                           -d(r) * sx, -d(u) * sy, -d(f) - 0.1, -d(f)};
}

class Specific_Pass : public ::testing::Test {
protected:
    Recorder r;
    Context ctx;
    std::array<shader::Render_Program, (size_t)Overlay_Program::Count> programs;
    void SetUp() override {
        rec = &r;
        install();
        // Every one of the pass's state calls, in order.
        gl::api.BlendEquation = [](GLenum e) { rec->calls.push_back("blend_equation " + std::to_string(e)); };
        gl::api.CullFace = [](GLenum f) { rec->calls.push_back("cull " + std::to_string(f)); };
        std::vector<Line_Vertex> lines;
        ASSERT_EQ(build_shape_vertices(&ctx, &lines), Error::None);
        for (size_t i = 0; i < programs.size(); ++i) {
            programs[i].program = (u32)(100 + i);
            ctx.programs[i] = &programs[i];
        }
        place_test_camera(ctx);
    }
    void TearDown() override {
        gl::api = gl::Api{};
        rec = nullptr;
    }
    Manip &add(Manip_Kind kind, F64x3 position) {
        Manip m;
        m.kind = kind;
        m.position = position;
        ctx.shape_manips.push_back(m);
        return ctx.shape_manips.back();
    }
    std::string use_of(Overlay_Program p) { return "use " + std::to_string(100 + (int)p); }
    std::string draw_of(Shape_Slot s) {
        const Slot_Range &range = ctx.slots[(size_t)s];
        return "draw " + std::to_string(range.first) + " " + std::to_string(range.count);
    }
    std::vector<std::string> after_state() { return {r.calls.begin() + 7, r.calls.end()}; }
    void render(i32 w, i32 h, u32 sample) {
        r.calls.clear();
        render_manip_specific(&ctx, w, h, sample);
    }
    void expect_matrix(const char *name, const std::array<f64, 16> &expected, f64 tol = 1e-6) {
        ASSERT_EQ(r.uniforms[name].size(), 16u) << name;
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(r.uniforms[name][(size_t)i], expected[(size_t)i], tol) << name << "[" << i << "]";
    }
};

TEST_F(Specific_Pass, state_calls_then_records_in_list_order_and_skipped_kinds) {
    render(640, 360, 0);
    const std::vector<std::string> state = {
        "depth " + std::to_string(GL_LEQUAL),         "enable " + std::to_string(GL_BLEND),
        "blend_equation " + std::to_string(GL_FUNC_ADD), "disable " + std::to_string(GL_DEPTH_TEST),
        "blend " + std::to_string(GL_ONE) + " " + std::to_string(GL_ONE_MINUS_SRC_ALPHA), "enable " + std::to_string(GL_CULL_FACE),
        "cull " + std::to_string(GL_BACK),
    };
    EXPECT_EQ(r.calls, state);

    // Kinds without a drawing here (the camera, 0, 18) issue nothing; the rest in list order.
    r.calls.clear();
    add(Manip_Kind::Camera, {0, 0, 0});
    add((Manip_Kind)0, {0, 0, 0});
    add((Manip_Kind)18, {0, 0, 0});
    Manip &box = add(Manip_Kind::Simulation_Bounds, {0, 0, 1});
    box.scale = {4, 6, 8};
    box.size = 1;
    add(Manip_Kind::Point_Light, {1, 1, 1}).scale = {0.5, 0.5, 0.5};
    render(640, 360, 0);
    EXPECT_EQ(after_state(), (std::vector<std::string>{"push UI: BBox", use_of(Overlay_Program::Bbox), draw_of(Shape_Slot::Bbox),
                                                       "pop", use_of(Overlay_Program::Point_Light),
                                                       draw_of(Shape_Slot::Point_Light)}));
}

TEST_F(Specific_Pass, jitter_and_side_normals) {
    add(Manip_Kind::Point_Light, {0, 0, 0}).scale = {1, 1, 1};
    struct Row {
        Mat4d vp;
        u32 sample;
        int column;  // where the jitter lands: the translation column, or the third for row 3 = (0, 0, -1, 0)
        f64 sign;
        F64x2 offset;
    };
    const Mat4d identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const Mat4d perspective = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, -1, 0, 0, -0.2, 0};
    const Row rows[] = {
        {identity, 0, 3, 1, {-0.25, -0.75}}, {identity, 3, 3, 1, {0.25, 0.75}}, {identity, 1, 3, 1, {0.75, -0.25}},
        {perspective, 0, 2, -1, {-0.25, -0.75}}, {perspective, 2, 2, -1, {-0.75, 0.25}},
    };
    for (const Row &row : rows) {
        ctx.view_projection = row.vp;
        render(1920, 1080, row.sample);
        const std::vector<float> &pv = r.uniforms["PV"];
        ASSERT_EQ(pv.size(), 16u);
        const f64 base_x = row.vp[(size_t)(row.column * 4)], base_y = row.vp[(size_t)(row.column * 4 + 1)];
        EXPECT_NEAR(pv[(size_t)(row.column * 4)], base_x + row.sign * row.offset[0] / 1920, 1e-9) << row.sample;
        EXPECT_NEAR(pv[(size_t)(row.column * 4 + 1)], base_y + row.sign * row.offset[1] / 1080, 1e-9) << row.sample;
    }

    // A horizontal field of view of 60 degrees looking down -z.
    ctx.camera_fov = 60;
    ctx.camera_forward = {0, 0, -1};
    ctx.camera_right = {1, 0, 0};
    ctx.camera_up = {0, 1, 0};
    render(1920, 1080, 0);
    const std::vector<float> expected = {0, -0.95110f, 0.30888f, 1, 0.86603f, 0, 0.5f, 1, 0, 0.95110f, 0.30888f, 1,
                                         -0.86603f, 0, 0.5f, 1};
    ASSERT_EQ(r.uniforms["normals"].size(), 16u);
    for (size_t i = 0; i < 16; ++i) EXPECT_NEAR(r.uniforms["normals"][i], expected[i], 1e-5) << i;

    // Orthographic: no side planes, and the point light's eye sits one view width in front of it
    // on its line of sight.
    ctx.orthographic = true;
    ctx.orthographic_width = 5;
    ctx.ndc_scale = {1, 1};
    ctx.camera_position = {0, -10, 0};
    ctx.camera_forward = {0, 1, 0};
    ctx.camera_right = {1, 0, 0};
    ctx.camera_up = {0, 0, 1};
    ctx.view_projection = {0.2, 0, 0, 0, 0, 0, 0.01, 0, 0, 0.2, 0, 0, 0, 0, 0, 1};  // x, z / 5 on screen
    ctx.shape_manips[0].position = {2, 0, 1};
    render(1000, 1000, 0);
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(r.uniforms["normals"][i], i % 4 == 3 ? 1.0f : 0.0f);
    ASSERT_EQ(r.uniforms["cam_pos"].size(), 3u);
    EXPECT_NEAR(r.uniforms["cam_pos"][0], 2, 2e-3);  // the jitter moves it by a fraction of a pixel
    EXPECT_NEAR(r.uniforms["cam_pos"][1], -5, 1e-5);
    EXPECT_NEAR(r.uniforms["cam_pos"][2], 1, 2e-3);
    EXPECT_EQ(r.uniforms["use_ortho"], std::vector<float>{1});
}

TEST_F(Specific_Pass, light_uniforms) {
    // Directional: T(1, 2, 3) S(0.333 * 3); a quarter turn about x takes the shape's y onto z.
    Manip &dir = add(Manip_Kind::Directional_Light, {1, 2, 3});
    dir.size = 3;
    dir.end_b = {4, 5, 6};
    dir.attached_end = 1;
    render(640, 360, 0);
    expect_matrix("M", {0.999, 0, 0, 0, 0, 0.999, 0, 0, 0, 0, 0.999, 0, 1, 2, 3, 1});
    EXPECT_EQ(r.uniforms["target_pos"], (std::vector<float>{4, 5, 6}));
    EXPECT_EQ(r.uniforms["selected"], std::vector<float>{1});
    EXPECT_EQ(r.uniforms["light_pos"], (std::vector<float>{1, 2, 3}));
    const f64 h = std::sqrt(0.5);
    ctx.shape_manips[0].orientation = {h, 0, 0, h};
    render(640, 360, 0);
    expect_matrix("M", {0.999, 0, 0, 0, 0, 0, 0.999, 0, 0, -0.999, 0, 0, 1, 2, 3, 1});

    // Ambient: scale 2 gives the radius 0.666 and the same uniform scale.
    ctx.shape_manips.clear();
    add(Manip_Kind::Ambient_Light, {0, 0, 5}).size = 2;
    ctx.ground_position = {0, 0, -1};
    render(640, 360, 0);
    EXPECT_NEAR(r.uniforms["light_r"][0], 0.666, 1e-6);
    expect_matrix("M", {0.666, 0, 0, 0, 0, 0.666, 0, 0, 0, 0, 0.666, 0, 0, 0, 5, 1});
    EXPECT_EQ(r.uniforms["ground_position"], (std::vector<float>{0, 0, -1}));
    EXPECT_EQ(after_state(), (std::vector<std::string>{use_of(Overlay_Program::Ambient_Light), draw_of(Shape_Slot::Ambient_Light)}));

    // Spot: the cone reaches the copied target and opens at the cone angle; a target on the
    // light itself gives the length 10.
    struct Spot {
        F64x3 target2;
        F64x3 diagonal;
    };
    for (const Spot &s : {Spot{{0, 0, 10}, {2.345465, 2.345465, 2.449490}}, Spot{{1, 2, 3}, {3.191774, 3.191774, 10.0 / 3}}}) {
        ctx.shape_manips.clear();
        Manip &spot = add(Manip_Kind::Spot_Light, {1, 2, 3});
        spot.values[0] = 0.5;
        spot.end_b = {0, 0, 10};
        spot.end_b_copy = s.target2;
        render(640, 360, 0);
        expect_matrix("M", {s.diagonal[0], 0, 0, 0, 0, s.diagonal[1], 0, 0, 0, 0, s.diagonal[2], 0, 1, 2, 3, 1}, 1e-5);
        EXPECT_EQ(after_state(), (std::vector<std::string>{use_of(Overlay_Program::Spot_Light), draw_of(Shape_Slot::Spot_Light)}));
    }

    // Point light: its radius and the camera as the eye in perspective.
    ctx.shape_manips.clear();
    add(Manip_Kind::Point_Light, {3, 4, 5}).scale = {0.25, 0.25, 0.25};
    render(640, 360, 0);
    EXPECT_EQ(r.uniforms["light_r"], std::vector<float>{0.25});
    EXPECT_EQ(r.uniforms["cam_pos"], (std::vector<float>{0, -10, 0}));
    EXPECT_EQ(r.uniforms["res"], (std::vector<float>{640, 360}));
}

TEST_F(Specific_Pass, bounding_box_uniforms) {
    Manip &box = add(Manip_Kind::Simulation_Bounds, {1, -2, 3});
    box.scale = {4, 6, 8};
    box.size = 0.7;
    render(640, 360, 1);
    expect_matrix("M", {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, -2, 3, 1});
    EXPECT_EQ(r.uniforms["bbox_size"], (std::vector<float>{4, 6, 8}));
    EXPECT_EQ(r.uniforms["manip_pos"], (std::vector<float>{1, -2, 3}));
    EXPECT_NEAR(r.uniforms["manip_scale"][0], 0.7, 1e-7);
}

TEST_F(Specific_Pass, point_force_uniforms) {
    Manip &f = add(Manip_Kind::Point_Force, {1, 2, 3});
    f.scale = {4, 4, 4};
    f.scale_factor = {11, 12, 13};
    render(640, 360, 0);
    EXPECT_EQ(after_state(), (std::vector<std::string>{use_of(Overlay_Program::Point_Force), draw_of(Shape_Slot::Point_Force)}));
    expect_matrix("M", {-11, 0, 0, 0, 0, -12, 0, 0, 0, 0, -13, 0, 1, 2, 3, 1});
    EXPECT_EQ(r.uniforms["light_pos"], (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(r.uniforms["light_r"], std::vector<float>{4});
    EXPECT_EQ(r.uniforms["light_r2"], std::vector<float>{11});
    EXPECT_EQ(r.uniforms["use_ortho"], std::vector<float>{0});
}

// A line force along x through the origin; the camera looks along +y from (0, -10, 0).
TEST_F(Specific_Pass, line_force_ends_matrices_and_clipping) {
    auto line = [&](const F64x3 &position, f64 length, const F64x3 &inner, const F64x3 &outer) -> Manip & {
        ctx.shape_manips.clear();
        Manip &m = add(Manip_Kind::Line_Force, position);
        m.drag_delta = {position[0] + 1, position[1], position[2]};
        m.arrow_length = length;
        m.scale = inner;
        m.scale_factor = outer;
        m.size = 1;
        m.model = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};  // z along x
        return m;
    };
    auto vec = [&](const char *name) { return r.uniforms[name]; };
    auto expect_vec = [&](const char *name, const F64x3 &v, f64 tol = 1e-4) {
        ASSERT_EQ(r.uniforms[name].size(), 3u) << name;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.uniforms[name][(size_t)k], v[(size_t)k], tol) << name << "[" << k << "]";
    };

    Manip &m = line({0, 0, 0}, 4, {0.5, 0.5, 0.5}, {0.8, 0.8, 0.8});
    render(640, 360, 0);
    EXPECT_EQ(after_state(), (std::vector<std::string>{use_of(Overlay_Program::Line_Force), draw_of(Shape_Slot::Line_Force)}));
    expect_vec("light_pos", {2, 0, 0});
    expect_vec("light_to", {-2, 0, 0});
    expect_vec("light_pos_outer", {2.3, 0, 0});
    expect_vec("light_to_outer", {-2.3, 0, 0});
    EXPECT_EQ(vec("infinite"), std::vector<float>{0});
    // Acting along an infinite axis: the inner ends exchange, the outer ones stay.
    m.heatmap = true;
    render(640, 360, 0);
    expect_vec("light_pos", {-2, 0, 0});
    expect_vec("light_to", {2, 0, 0});
    expect_vec("light_pos_outer", {2.3, 0, 0});
    EXPECT_EQ(vec("infinite"), std::vector<float>{1});

    // Matrices: the influence box ten and five times the outer radii, the twist head by sign.
    line({0, 0, 0}, 10, {0.5, 0.5, 0.5}, {0.1, 0.2, 0.3}).values[0] = 1;
    render(640, 360, 0);
    expect_matrix("M", {0, 0, 1, 0, 0, -2, 0, 0, -15, 0, 0, 0, 0, 0, 0, 1});
    ASSERT_EQ(vec("M_twist").size(), 16u);
    EXPECT_NEAR(vec("M_twist")[12], 0, 1e-6);   // the twist head's translation (-0.603, 0.356, 0) turned
    EXPECT_NEAR(vec("M_twist")[13], 0.356, 1e-6);
    EXPECT_NEAR(vec("M_twist")[14], 0.603, 1e-6);
    ctx.shape_manips[0].values[0] = 0;
    render(640, 360, 0);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(vec("M_twist")[(size_t)i], 0) << i;

    // The axis reaches 10 sqrt(3) gizmo scales each way, cut by the view's sides when it is
    // wider than the view: from 1000 units away the whole axis shows.
    look(ctx, {0, -1000, 0}, 90, 640.0 / 360);
    Manip &far = line({0, 0, 0}, 4, {0.5, 0.5, 0.5}, {0.8, 0.8, 0.8});
    far.size = 0.5;
    render(640, 360, 0);
    const f64 reach = 10 * std::sqrt(3.0) * 0.5;
    EXPECT_NEAR(vec("light_axis_pos")[0], reach, 1e-4);
    EXPECT_NEAR(vec("light_axis_to")[0], -reach, 1e-4);
    far.size = 2;
    render(640, 360, 0);
    EXPECT_NEAR(vec("light_axis_pos")[0], 4 * reach, 1e-4);
    // Seen from (0, -10, 2) with a 60-degree field of view at 1920 x 1080: cut at the sides.
    look(ctx, {0, -10, 2}, 60, 1920.0 / 1080);
    far.size = 1;
    render(1920, 1080, 0);
    EXPECT_NEAR(std::abs(vec("light_axis_pos")[0]), 5.88784, 1e-4);
    EXPECT_NEAR(vec("light_axis_to")[0], -vec("light_axis_pos")[0], 1e-4);

    // Through the camera, along the view: the part behind the plane 0.38846 in front of the
    // camera goes, the cut end second; wholly behind the camera, zero ends.
    const F64x3 f = ctx.camera_forward, eye = ctx.camera_position;
    Manip &through = line(eye, 40, {0.1, 0.1, 0.1}, {0.2, 0.8, 0.2});
    through.drag_delta = {eye[0] + f[0], eye[1] + f[1], eye[2] + f[2]};
    render(1920, 1080, 0);
    expect_vec("light_pos", {0, eye[1] + 20 * f[1], eye[2] + 20 * f[2]});
    expect_vec("light_to", {0, eye[1] + 0.38846 * f[1], eye[2] + 0.38846 * f[2]});
    through.position = {0, eye[1] - 30 * f[1], eye[2] - 30 * f[2]};
    through.drag_delta = {0, through.position[1] + f[1], through.position[2] + f[2]};
    render(1920, 1080, 0);
    expect_vec("light_pos", {0, 0, 0});
    expect_vec("light_to", {0, 0, 0});
}

// A toroidal force of ring radius 7 and outer radius 3 at the origin, gizmo scale 1.
TEST_F(Specific_Pass, torus_force_arrows_and_hover_mask) {
    Manip &t = add(Manip_Kind::Toroidal_Force, {0, 0, 0});
    t.scale = {1, 1, 1};
    t.scale_factor = {3, 7, 3};
    t.size = 1;
    t.model = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    auto translation = [&](const char *name) {
        const std::vector<float> &m = r.uniforms[name];
        return std::array<f64, 3>{m[12], m[13], m[14]};
    };
    auto expect_near3 = [](const std::array<f64, 3> &a, const std::array<f64, 3> &b, const std::string &what) {
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[(size_t)k], b[(size_t)k], 1e-5) << what << "[" << k << "]";
    };
    auto rotation_is_zero = [&](const char *name) {
        for (int i = 0; i < 12; ++i)
            if (r.uniforms[name][(size_t)i] != 0) return false;
        return true;
    };
    render(640, 360, 0);
    EXPECT_EQ(after_state(), (std::vector<std::string>{use_of(Overlay_Program::Torus_Force), draw_of(Shape_Slot::Torus_Force)}));
    expect_matrix("M", {-40, 0, 0, 0, 0, -40, 0, 0, 0, 0, -40, 0, 0, 0, 0, 1});
    EXPECT_TRUE(rotation_is_zero("M_twist"));
    EXPECT_TRUE(rotation_is_zero("M_repel"));
    EXPECT_TRUE(rotation_is_zero("M_push"));

    struct Case {
        F64x3 strengths;  // twist, repel, push
        std::array<f64, 3> twist_at, push_at;
    } cases[] = {
        {{1, 1, 1}, {7.525, 0, 0}, {0, -7, 0}},
        {{2, 1, -1}, {7, 0, -0.525}, {0, 7, 0}},
        {{-1, 1, 1}, {6.475, 0, 0}, {0, -7, 0}},
    };
    std::vector<float> first_repel;
    for (const Case &c : cases) {
        const std::string what = std::to_string(c.strengths[0]) + " " + std::to_string(c.strengths[2]);
        t.values = c.strengths;
        render(640, 360, 0);
        expect_near3(translation("M_twist"), c.twist_at, "twist " + what);
        expect_near3(translation("M_push"), c.push_at, "push " + what);
        if (first_repel.empty()) first_repel = r.uniforms["M_repel"];
        EXPECT_EQ(r.uniforms["M_repel"], first_repel);
    }
    // Twist 1: the head turned by S(1, -1, -1) at three eighths of the gizmo scale.
    t.values = {1, 5, 1};
    render(640, 360, 0);
    expect_matrix("M_twist", {0.375, 0, 0, 0, 0, -0.375, 0, 0, 0, 0, -0.375, 0, 7.525, 0, 0, 1});
    EXPECT_EQ(r.uniforms["repel"], std::vector<float>{2});
    EXPECT_EQ(r.uniforms["M_repel"], first_repel);
    t.values[1] = -5;
    render(640, 360, 0);
    EXPECT_EQ(r.uniforms["repel"], std::vector<float>{-2});

    t.hover_axis = {true, true, true};
    render(640, 360, 0);
    EXPECT_EQ(r.uniforms["hover_mask"], std::vector<float>{19});
    t.hover_axis = {false, false, false};
    t.hover_handle = {1, 1, 0};
    render(640, 360, 0);
    EXPECT_EQ(r.uniforms["hover_mask"], std::vector<float>{36});
}

TEST_F(Specific_Pass, vector_preview_grids_instances_and_groups) {
    ctx.vector_grid_buffer = 77;
    Manip &v = add(Manip_Kind::Vector_Field, {0, 0, 0});
    v.scale = {4, 6, 8};
    v.scale_factor = {0.5, 0.2, 1};
    v.values = {0.1, 0.2, 0.3};
    v.model = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    v.grid_handle = 5;
    v.grid_index = -1;
    v.arrow_length = 2;

    // Arrows per axis: the size times the density, rounded up.
    const struct {
        f64 density;
        std::vector<float> grid;
    } grids[] = {{0.5, {2, 3, 4}}, {0.3, {2, 2, 3}}, {0.55, {3, 4, 5}}, {1.3, {6, 8, 11}}};
    for (const auto &g : grids) {
        v.scale_factor[0] = g.density;
        render(640, 360, 0);
        EXPECT_EQ(r.uniforms["grid_size"], g.grid) << g.density;
    }
    v.scale_factor[0] = 0.5;
    render(640, 360, 0);
    EXPECT_NEAR(r.uniforms["cell_size"][0], 2, 1e-7);
    // The box's matrix (the arrows' own M, set later, has no scale).
    ctx.vector_grid_buffer = 0;
    render(640, 360, 0);
    expect_matrix("M", {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1});
    ctx.vector_grid_buffer = 77;

    const std::string base_draw = draw_of(Shape_Slot::Vector_Force);
    const Slot_Range &lines = ctx.slots[(size_t)Shape_Slot::Vector_Force_Line];
    const Slot_Range &solid = ctx.slots[(size_t)Shape_Slot::Arrow];
    auto instanced = [](const Slot_Range &s, i64 count, i64 n) {
        return "draw " + std::to_string(s.first) + " " + std::to_string(count) + " x" + std::to_string(n);
    };
    // Volume arrows, solid: half the slot's vertices (position and normal pairs), depth test on
    // around the draw only.
    render(640, 360, 0);
    EXPECT_EQ(after_state(),
              (std::vector<std::string>{"push UI: Render Manip Specific Vector Force Base", use_of(Overlay_Program::Vector_Force),
                                        base_draw, "pop", "push UI: Render Manip Specific Vector Force Arrows",
                                        "enable " + std::to_string(GL_DEPTH_TEST), use_of(Overlay_Program::Vector_Force_Arrow),
                                        "storage 2 77", "texture 5", instanced(solid, solid.count / 2, 24),
                                        "disable " + std::to_string(GL_DEPTH_TEST), "pop"}));
    EXPECT_EQ(r.uniforms["vertex_offset"], std::vector<float>{(float)solid.first});
    v.line_arrows = 1;
    render(640, 360, 0);
    EXPECT_EQ(after_state()[6], use_of(Overlay_Program::Vector_Force_3d));
    EXPECT_EQ(after_state()[9], instanced(lines, lines.count, 24));

    // Slices: instances per axis, the axis's offset; an axis outside the three draws none.
    v.two_d = 1;
    const struct {
        i64 axis;
        i64 instances;
        float offset;
    } slices[] = {{0, 12, 0.1f}, {1, 8, 0.2f}, {2, 6, 0.3f}, {3, 0, 0}};
    for (const auto &c : slices) {
        v.slice_axis = c.axis;
        render(640, 360, 0);
        EXPECT_EQ(after_state(), (std::vector<std::string>{"push UI: Render Manip Specific Vector Force Base",
                                                           use_of(Overlay_Program::Vector_Force), base_draw, "pop",
                                                           "push UI: Render Manip Specific Vector Force 2D",
                                                           use_of(Overlay_Program::Vector_Force_2d), "storage 2 77", "texture 5",
                                                           instanced(lines, lines.count, c.instances), "pop"}))
            << "axis " << c.axis;
        EXPECT_EQ(r.uniforms["offset"], std::vector<float>{c.offset}) << "axis " << c.axis;
    }

    // Without a vector-grid buffer only the box is drawn.
    ctx.vector_grid_buffer = 0;
    render(640, 360, 0);
    EXPECT_EQ(after_state().size(), 4u);
}

TEST_F(Specific_Pass, shape_uniforms_and_rotation) {
    auto shape = [&](const F64x3 &position, const Mat4d &rotation) -> Manip & {
        ctx.shape_manips.clear();
        Manip &m = add(Manip_Kind::Shape, position);
        m.scale = {2, 3, 4};
        m.scale_factor = {0.25, 0.5, 0};
        m.drag_delta = {1.5, 2, 3};
        m.two_d = 4;
        m.model = rotation;
        return m;
    };
    shape({1, 2, 3}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    render(640, 360, 2);
    const std::vector<std::string> calls = after_state();
    ASSERT_EQ(calls.size(), 7u);
    const std::string scissor_test = std::to_string(GL_SCISSOR_TEST);
    EXPECT_EQ(calls[0], "push UI: Shape");
    EXPECT_EQ(calls[1], use_of(Overlay_Program::Shape));
    EXPECT_EQ(calls[2], "enable " + scissor_test);
    EXPECT_EQ(calls[4], draw_of(Shape_Slot::Shape));
    EXPECT_EQ(calls[5], "disable " + scissor_test);
    EXPECT_EQ(calls[6], "pop");
    // The torus reaches 3 (its size) about x and y and 4 about z; through the test camera's matrix
    // (clip x = x, y = z + 10, w = y + 10) its box spans x 248 … 464 and y from 287 past the top
    // in pixels: 8 more on every side, cut to the target.
    int box[4] = {};
    ASSERT_EQ(std::sscanf(calls[3].c_str(), "scissor %d %d %d %d", &box[0], &box[1], &box[2], &box[3]), 4) << calls[3];
    EXPECT_NEAR(box[0], 239, 1);
    EXPECT_NEAR(box[1], 279, 1);
    EXPECT_NEAR(box[0] + box[2], 472, 1);
    EXPECT_EQ(box[1] + box[3], 360);
    EXPECT_EQ(r.uniforms["shape_extent"], (std::vector<float>{3.03f, 3.03f, 4.04f}));
    expect_matrix("M", {-2, 0, 0, 0, 0, -3, 0, 0, 0, 0, -4, 0, 1, 2, 3, 1});
    expect_matrix("M_overprovision", {-8, 0, 0, 0, 0, -8, 0, 0, 0, 0, -8, 0, 1, 2, 3, 1});
    expect_matrix("M_no_z_scale", {-2, 0, 0, 0, 0, -3, 0, 0, 0, 0, -2, 0, 1, 2, 3, 1});
    expect_matrix("M_inv", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -2, -3, 1});
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.uniforms["scale"][(size_t)k], (2 + k) * 1.001, 1e-6);
    EXPECT_EQ(r.uniforms["box_bevel"], std::vector<float>{0.25});
    EXPECT_EQ(r.uniforms["torus_radius"], (std::vector<float>{0.25, 0.5}));
    EXPECT_EQ(r.uniforms["spiral_vals"], (std::vector<float>{1.5, 2, 3}));
    EXPECT_EQ(r.uniforms["shape_mode"], std::vector<float>{4});
    EXPECT_EQ(r.uniforms["manip_pos"], (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(r.uniforms["cam_r"], (std::vector<float>{1, 0, 0}));
    EXPECT_EQ(r.uniforms["cam_u"], (std::vector<float>{0, 0, 1}));

    // A quarter turn about z (with a stray translation in the record, which is not used): the x
    // size lies along world y, and M_inv is the transpose with the translation R^-1 (-position).
    Mat4d turn = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 7, 7, 7, 1};
    shape({1, 2, 3}, turn);
    render(640, 360, 0);
    expect_matrix("M", {0, -2, 0, 0, 3, 0, 0, 0, 0, 0, -4, 0, 1, 2, 3, 1});
    expect_matrix("M_inv", {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, -2, 1, -3, 1});
}

// A shape whose box reaches behind the eye, and the spiral, whose turns leave any box, draw over
// the whole target.
TEST_F(Specific_Pass, shapes_without_a_scissor) {
    struct Row {
        const char *name;
        int type;
        F64x3 position;
    };
    const Row rows[] = {
        {"sphere about the eye", 0, {0, -10, 0}},
        {"box reaching behind the eye", 1, {0, -9, 0}},
        {"spiral in front", 12, {0, 5, 0}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ctx.shape_manips.clear();
        Manip &m = add(Manip_Kind::Shape, row.position);
        m.scale = {2, 2, 2};
        m.two_d = row.type;
        m.model = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        render(640, 360, 0);
        EXPECT_EQ(after_state(), (std::vector<std::string>{"push UI: Shape", use_of(Overlay_Program::Shape),
                                                           draw_of(Shape_Slot::Shape), "pop"}));
    }
}

// Project values are user data: a record holding a value that is not finite, or a size that is
// not positive, is skipped before any of its uniforms is set.
TEST_F(Specific_Pass, bad_records_are_skipped) {
    const f64 nan = std::numeric_limits<f64>::quiet_NaN(), inf = std::numeric_limits<f64>::infinity();
    struct Row {
        const char *name;
        Manip_Kind kind;
        F64x3 position;
        F64x3 scale;
        f64 size;
        F64x3 target;
        f64 angle;
    };
    const Row rows[] = {
        {"point light at NaN", Manip_Kind::Point_Light, {nan, 0, 0}, {1, 1, 1}, 1, {0, 0, 0}, 0},
        {"point light of radius 0", Manip_Kind::Point_Light, {0, 0, 0}, {0, 0, 0}, 1, {0, 0, 0}, 0},
        {"point light of negative radius", Manip_Kind::Point_Light, {0, 0, 0}, {-1, -1, -1}, 1, {0, 0, 0}, 0},
        {"directional light of size 0", Manip_Kind::Directional_Light, {0, 0, 0}, {1, 1, 1}, 0, {0, 0, 1}, 0},
        {"directional light aimed at infinity", Manip_Kind::Directional_Light, {0, 0, 0}, {1, 1, 1}, 1, {inf, 0, 0}, 0},
        {"ambient light of size NaN", Manip_Kind::Ambient_Light, {0, 0, 0}, {1, 1, 1}, nan, {0, 0, 0}, 0},
        {"spot light with a NaN angle", Manip_Kind::Spot_Light, {0, 0, 0}, {1, 1, 1}, 1, {0, 0, 1}, nan},
        {"spot light at infinity", Manip_Kind::Spot_Light, {0, inf, 0}, {1, 1, 1}, 1, {0, 0, 1}, 0.5},
        {"empty box", Manip_Kind::Simulation_Bounds, {0, 0, 0}, {4, 0, 4}, 1, {0, 0, 0}, 0},
        {"point force with a negative radius", Manip_Kind::Point_Force, {0, 0, 0}, {-1, -1, -1}, 1, {0, 0, 0}, 0},
        {"point force at NaN", Manip_Kind::Point_Force, {0, nan, 0}, {1, 1, 1}, 1, {0, 0, 0}, 0},
        {"line force at NaN", Manip_Kind::Line_Force, {nan, 0, 0}, {1, 1, 1}, 1, {1, 0, 0}, 0},
        {"line force along no direction", Manip_Kind::Line_Force, {0, 0, 0}, {1, 1, 1}, 1, {0, 0, 0}, 0},
        {"line force of gizmo scale 0", Manip_Kind::Line_Force, {0, 0, 0}, {1, 1, 1}, 0, {1, 0, 0}, 0},
        {"torus force with a NaN ring", Manip_Kind::Toroidal_Force, {0, 0, 0}, {1, nan, 1}, 1, {0, 0, 0}, 0},
        {"empty preview box", Manip_Kind::Noise_Grid, {0, 0, 0}, {4, 0, 4}, 1, {0, 0, 0}, 0},
        {"preview of NaN density", Manip_Kind::Simulation_Grid, {0, 0, 0}, {nan, 1, 1}, 1, {0, 0, 0}, 0},
        {"flat shape", Manip_Kind::Shape, {0, 0, 0}, {1, 0, 1}, 1, {0, 0, 0}, 0},
        {"shape of NaN size", Manip_Kind::Shape, {0, 0, 0}, {1, nan, 1}, 1, {0, 0, 0}, 0},
        {"shape with a NaN spiral", Manip_Kind::Shape, {0, 0, 0}, {1, 1, 1}, 1, {0, 0, 0}, nan},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ctx.shape_manips.clear();
        r.calls.clear();
        r.uniforms.clear();
        Manip &m = add(row.kind, row.position);
        m.scale = row.scale;
        m.size = row.size;
        m.end_b = m.end_b_copy = row.target;
        m.values[0] = row.angle;
        m.model = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        m.drag_delta = row.kind == Manip_Kind::Line_Force ? row.target : F64x3{row.angle, 0, 0};
        m.scale_factor = row.scale;
        render(640, 360, 0);
        EXPECT_TRUE(after_state().empty());
        EXPECT_TRUE(r.uniforms.empty());
    }
}

}  // namespace
}  // namespace overlay
