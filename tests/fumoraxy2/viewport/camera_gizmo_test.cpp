// Camera transitions played step by step (the loop kept running while one plays), the gizmo's
// axis layout, and the gizmo driven with scripted frames: clicks turn the view, drags orbit about
// the pivot with the pointer held in place, and a locked camera ignores both.
#include "fumoraxy2/viewport/viewport.h"

#include "../../kui/toolkit_harness.h"
#include "fumoraxy2/main/commandline_export.h"
#include "fumoraxy2/main/main.h"
#include "../nodes/nodes_test.h"
#include "fumoraxy2/preferences/app_state.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/project_commands/project_commands.h"

#include <cmath>
#include <vector>

namespace nodes_test {
namespace {

using F64x3 = std::array<f64, 3>;

// The pivot is the point `distance` along `forward` from the camera: position {0, -10, 0} with
// forward {0, 1, 0} and distance 10 gives the origin. It reads the node's current `forward`, so
// after a change of angles the node has to be updated before this is called.
F64x3 pivot_of(const Node_Camera *c) {
    return {c->position[0] + c->forward[0] * c->distance, c->position[1] + c->forward[1] * c->distance,
            c->position[2] + c->forward[2] * c->distance};
}

// The larger of the two angles is lowered by a full turn when they are 180 degrees or more apart,
// and the result is not wrapped back. So 350 to 10 runs from -10 to 10, while 10 to 350 ends at
// -10 rather than 350. A gap of exactly 180 counts as too wide: 0 to 180 goes by way of -90.
TEST(Lerp_Angle, takes_the_shorter_way_round) {
    struct Row {
        f64 a, b, t, expected;
    };
    const Row rows[] = {
        {10, 20, 0.5, 15},      {350, 10, 0.5, 0},      {350, 10, 0.25, -5},   {10, 350, 0.5, 0},
        {10, 350, 1, -10},      {170, -170, 0.5, -180}, {170, -170, 0, -190},  {-170, 170, 0.5, -180},
        {0, 180, 0.5, -90},     {-90, 90, 0.5, -180},   {45, 45, 0.7, 45},
    };
    for (const Row &r : rows) EXPECT_NEAR(main::lerp_angle_degrees(r.a, r.b, r.t), r.expected, 1e-12) << r.a << " -> " << r.b;
}

class Camera_Transition_Test : public Nodes_Fixture {
protected:
    main::Project project;
    kui::Context *ui = kui::create_context();
    void SetUp() override {
        Nodes_Fixture::SetUp();
        // Both globals point at a member of this fixture, so TearDown has to clear them before the
        // project is destroyed.
        main::app.project = &project;
        main::current_project = &project;
        // A window run: the first frame has decided that no export runs from the command line.
        main::commandline_export_state = 0;
    }
    void TearDown() override {
        main::commandline_export_state = 1;
        main::current_project = nullptr;
        main::app.project = nullptr;
        kui::destroy_context(ui);
        Nodes_Fixture::TearDown();
    }
    // The angles and position go into `exposed`, and the update then brings the node's derived
    // values, such as the `forward` that pivot_of reads, into line with them. `distance` is set on
    // the node itself.
    Node_Camera *camera(f64 pitch, f64 yaw, f64 roll, f64 distance, F64x3 position) {
        Node_Camera *c = add<Node_Camera>();
        c->exposed.pitch = pitch, c->exposed.yaw = yaw, c->exposed.roll = roll;
        c->exposed.position = position;
        c->distance = distance;
        node_camera_update(&c->node);
        return c;
    }
};

TEST_F(Camera_Transition_Test, played_from_each_writer) {
    // Click fills the transition record directly, Offset goes through the call that takes a delay
    // (one second here), and Snap should reach its target on the first step played.
    enum class Writer { Click, Offset, Snap };
    struct Sample {
        f64 time;  // seconds after the writer ran
        f64 pitch, yaw, roll;
        bool active;
    };
    struct Row {
        const char *name;
        f64 pitch, yaw, roll, distance;
        F64x3 position;
        Writer writer;
        f64 target_pitch, target_yaw, target_roll;
        std::vector<Sample> samples;
    };
    // The easing matches 3t² - 2t³: at 0.075 of 0.3 seconds t is 1/4, which gives 3/16 - 1/32 =
    // 5/32. Yaw ends on the unwrapped angle, so a target of 350 reached from 10 is expected as
    // -10. The offset row stays still for its one second delay, then turns for 0.3 seconds, which
    // puts 1.15 halfway from 20 to 80. The 0.31 sample shows that a step past the end lands on the
    // target without overshooting.
    const Row rows[] = {
        // Eased: a quarter of the time covers 5/32 of the way, the middle half of it.
        {"click +Z", 0, 0, 0, 10, {0, -10, 0}, Writer::Click, -90, 0, 0,
         {{0, 0, 0, 0, true}, {0.075, -90 * 5.0 / 32, 0, 0, true}, {0.15, -45, 0, 0, true}, {0.3, -90, 0, 0, false}}},
        {"yaw across 180", 10, 170, 0, 5, {1, 2, 3}, Writer::Click, 10, -170, 0,
         {{0.15, 10, -180, 0, true}, {0.3, 10, -170, 0, false}}},
        {"yaw across 0, other way", -20, 10, 0, 5, {1, 2, 3}, Writer::Click, -20, 350, 0,
         {{0.15, -20, 0, 0, true}, {0.3, -20, -10, 0, false}}},
        {"roll back to 0", 0, 90, 30, 8, {0, 0, 5}, Writer::Click, 0, 180, 0,
         {{0.15, 0, 135, 15, true}, {0.31, 0, 180, 0, false}}},
        {"offset holds", 5, 20, 0, 12, {3, -4, 1}, Writer::Offset, 5, 80, 0,
         {{0.5, 5, 20, 0, true}, {0.99, 5, 20, 0, true}, {1.15, 5, 50, 0, true}, {1.3, 5, 80, 0, false}}},
        {"snap", 30, -40, 0, 7, {2, 2, 2}, Writer::Snap, 0, 90, 0, {{0, 0, 90, 0, false}}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Node_Camera *c = camera(r.pitch, r.yaw, r.roll, r.distance, r.position);
        // Taken before any writer runs, so that every sample is measured against the original
        // pivot and a slow drift cannot hide.
        const F64x3 pivot = pivot_of(c);
        // A start time other than zero shows that the steps work with elapsed time; the samples
        // are played at 100 plus their own offset.
        ui->current_time = 100;
        switch (r.writer) {
        case Writer::Click:
            main::begin_camera_transition(&project.camera_transition, c, ui->current_time, r.target_pitch, r.target_yaw,
                                          r.target_roll);
            break;
        case Writer::Offset: main::start_camera_transition(ui, c, r.target_pitch, r.target_yaw, r.target_roll, 1.0); break;
        case Writer::Snap: main::snap_camera_transition(ui, c, r.target_pitch, r.target_yaw, r.target_roll); break;
        }
        // This holds for Snap too: the writer only fills the record, and the step played at offset
        // 0 moves the camera and ends it.
        EXPECT_TRUE(project.camera_transition.active);
        for (const Sample &s : r.samples) {
            SCOPED_TRACE(s.time);
            // Samples have to be listed in rising time, because the step that reaches the end
            // clears `active` and later ones change nothing.
            main::play_camera_transition(&project.camera_transition, c, 100 + s.time);
            EXPECT_NEAR(c->exposed.pitch, s.pitch, 1e-9);
            EXPECT_NEAR(c->exposed.yaw, s.yaw, 1e-9);
            EXPECT_NEAR(c->exposed.roll, s.roll, 1e-9);
            EXPECT_NEAR(c->distance, r.distance, 1e-12);
            EXPECT_EQ(project.camera_transition.active, s.active);
            // The loop keeps drawing frames while the camera turns, and may idle once it is there.
            EXPECT_EQ(main::needs_continuous_frames(nullptr, nullptr), s.active);
            // The camera sits on its pivot's sphere: the pivot never moves.
            for (int k = 0; k < 3; ++k) {
                // Both checks read `forward` after the step, so playing has to leave direction and
                // position in agreement, not just the exposed angles.
                EXPECT_NEAR(c->exposed.position[k], pivot[k] - c->forward[k] * c->distance, 1e-9);
                EXPECT_NEAR(pivot_of(c)[k], pivot[k], 1e-9);
            }
        }
        // Once ended, later steps leave the camera alone.
        const f64 yaw = c->exposed.yaw;
        main::play_camera_transition(&project.camera_transition, c, 200);
        EXPECT_EQ(c->exposed.yaw, yaw);
    }
}

// A NaN target must end the transition at the first step, before it can spread into the angles and
// position; hence the exact comparisons instead of tolerances. The second half clears the global
// project, through which start_camera_transition finds its record, and checks that the fixture's
// own record stays idle.
TEST_F(Camera_Transition_Test, bad_records_end_without_touching_the_camera) {
    Node_Camera *c = camera(0, 0, 0, 10, {0, -10, 0});
    const F64x3 before = c->exposed.position;
    main::begin_camera_transition(&project.camera_transition, c, 0, NAN, 0, 0);
    main::play_camera_transition(&project.camera_transition, c, 0.1);
    EXPECT_FALSE(project.camera_transition.active);
    EXPECT_EQ(c->exposed.position, before);
    EXPECT_EQ(c->exposed.pitch, 0);
    // Without a project the writers do nothing.
    main::app.project = nullptr;
    main::start_camera_transition(ui, c, 10, 10, 10, 0);
    EXPECT_FALSE(project.camera_transition.active);
}

TEST(Camera_Gizmo_Axes, depth_order_screen_directions_and_colours) {
    // Looking along +y with z up: +Y points away and sits on the centre, +X to the right,
    // +Z up the screen (y down), -Y nearest.
    const auto axes = main::camera_gizmo_axes({0, 1, 0}, {0, 0, 1});
    // The axes come sorted by depth, farthest first, so an index into the array is not an axis
    // number. Numbers 0 to 2 are +X, +Y and +Z, and 3 to 5 are their negatives in the same order.
    EXPECT_EQ(axes[0].number, 1);
    EXPECT_EQ(axes[5].number, 4);
    for (const auto &a : axes) {
        const F64x3 expected[6] = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {-1, 0, 0}, {0, 0, -1}, {0, 1, 0}};
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(a.direction[k], expected[a.number][k], 1e-12) << a.number;
    }
    // Equal depths are allowed: in this view the X and Z axes all lie at depth 0.
    for (size_t i = 1; i < axes.size(); ++i) EXPECT_GE(axes[i - 1].direction[2], axes[i].direction[2]);
    // An oblique view: a non-unit forward is normalised, every direction is unit.
    for (const auto &a : main::camera_gizmo_axes({3, 4, -5}, {0, 0, 1})) {
        const F64x3 &d = a.direction;
        EXPECT_NEAR(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], 1, 1e-12);
    }

    struct Color_Row {
        i64 number;
        bool back;
        kui::Color expected;
    };
    // An axis and its negative share a colour. On the back side each channel is halved with the
    // fraction dropped and alpha becomes 215: {0, 137, 255} for axis 2 turns into {0, 68, 127} for
    // axis 5.
    const Color_Row colors[] = {
        {0, false, {255, 0, 61, 255}}, {0, true, {127, 0, 30, 215}}, {1, true, {0, 114, 0, 215}},
        {2, false, {0, 137, 255, 255}}, {5, true, {0, 68, 127, 215}},
    };
    for (const Color_Row &r : colors) {
        const kui::Color c = main::camera_gizmo_axis_color(r.number, r.back);
        EXPECT_EQ((std::array<int, 4>{c.r, c.g, c.b, c.a}),
                  (std::array<int, 4>{r.expected.r, r.expected.g, r.expected.b, r.expected.a}))
            << r.number << (r.back ? " back" : "");
    }
    // The pair is pitch, then yaw, in degrees.
    EXPECT_EQ(main::camera_gizmo_axis_target(2), (std::array<f64, 2>{-90, 0}));
    EXPECT_EQ(main::camera_gizmo_axis_target(3), (std::array<f64, 2>{0, -90}));
}

// The gizmo in a 400 x 300 view at the window's origin, with the real toolkit and fonts.
class Camera_Gizmo_Test : public Camera_Transition_Test {
protected:
    // The gizmo is drawn in this toolkit's context, which is separate from the inherited `ui`.
    kui_test::Toolkit tk{640, 480};
    kui::Rect view{0, 0, 400, 300};
    std::vector<std::array<int, 2>> warps;
    f32 rho = 0;
    std::array<f32, 2> centre{};

    void SetUp() override {
        Camera_Transition_Test::SetUp();
        main::app.config.show_viewport_camera_gizmo = true;
        main::app.config.camera = main::DEFAULT_CAMERA_CONTROL;
        // The callback is a lambda without captures, so it reaches `warps` through `udata`. It
        // records each requested pointer position and reports success without moving anything.
        tk.ctx->io.udata = &warps;
        tk.ctx->io.set_mouse_pos = [](void *u, const kui::i32 pos[2]) {
            static_cast<std::vector<std::array<int, 2>> *>(u)->push_back({pos[0], pos[1]});
            return true;
        };
        // These repeat the gizmo's own layout and have to change along with it. A font size of 16
        // would give rho = floor(9.6) = 9 and a centre at {54, 246}, six rho in from the left and
        // bottom edges of the view.
        rho = std::floor(0.6f * f32(tk.ctx->style.font_sizes[0]));
        centre = {6 * rho, 300 - 6 * rho};
    }
    // An axis ends in a disc 4 rho from the centre, shortened by the view's projection. The result
    // is valid only for the camera's present direction, so it is taken before the pointer input
    // starts.
    std::array<int, 2> end_of(Node_Camera *c, i64 number) {
        for (const auto &a : main::camera_gizmo_axes(c->forward, c->up))
            if (a.number == number)
                return {int(std::lround(centre[0] + a.direction[0] * 4 * rho)), int(std::lround(centre[1] + a.direction[1] * 4 * rho))};
        return {0, 0};
    }
    void frames(Node_Camera *c, int n = 1) {
        for (int i = 0; i < n; ++i) tk.frame([&] { main::ui_camera_gizmo(tk.ctx, c, view); });
    }
};

TEST_F(Camera_Gizmo_Test, a_click_on_a_disc_starts_the_transition_to_its_axis) {
    ASSERT_GT(rho, 2);
    Node_Camera *c = camera(-20, 30, 0, 10, {0, -10, 2});
    const auto z = end_of(c, 2);
    tk.click_at(z[0], z[1], [&] { main::ui_camera_gizmo(tk.ctx, c, view); });
    const main::Camera_Transition &t = project.camera_transition;
    ASSERT_TRUE(t.active);
    EXPECT_EQ(t.target_pitch, -90);
    EXPECT_EQ(t.target_yaw, 0);
    EXPECT_EQ(t.target_roll, 0);
    EXPECT_NEAR(t.start_pitch, -20, 1e-12);
    EXPECT_NEAR(t.start_yaw, 30, 1e-12);
    // A click starts the transition at the current frame's time, with no delay.
    EXPECT_NEAR(t.start_time, tk.time, 1e-12);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(t.pivot[k], pivot_of(c)[k], 1e-12);
    // A click holds the pointer where it was pressed, so it never moves.
    for (const auto &w : warps) EXPECT_EQ(w, z);
}

TEST_F(Camera_Gizmo_Test, drags_orbit_about_the_pivot_and_the_two_pixel_rule) {
    struct Row {
        const char *name;
        bool compatibility, invert_mouse, invert_y, locked;
        int dx, dy;  // pointer motion of the drag, in one move
        bool from_disc;
        f64 pitch_change, yaw_change;
        bool snaps;
    };
    const f64 k = main::DEFAULT_CAMERA_CONTROL.orbit_sensitivity_degrees;
    // Motion to the right lowers yaw and motion downwards lowers pitch, by k degrees a pixel.
    // Inverting the mouse flips both, inverting y flips pitch alone. On a disc, one pixel of
    // motion still counts as a click although it has already turned the camera by k, while three
    // pixels make it a drag.
    const Row rows[] = {
        {"background drag", false, false, false, false, 10, 6, false, -6 * k, -10 * k, false},
        {"inverted mouse", false, true, false, false, 10, 6, false, 6 * k, 10 * k, false},
        {"inverted y only", false, false, true, false, 10, 6, false, 6 * k, -10 * k, false},
        {"compatibility mode", true, false, false, false, 10, 6, false, -6 * k, -10 * k, false},
        {"drag from a disc orbits, no snap", false, false, false, false, 3, 0, true, 0, -3 * k, false},
        {"one pixel on a disc still clicks", false, false, false, false, 1, 0, true, 0, -1 * k, true},
        {"locked", false, false, false, true, 10, 6, false, 0, 0, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        warps.clear();
        // The row that snaps leaves its transition active, which would otherwise carry over into
        // the next row's check.
        project.camera_transition = {};
        main::app.config.camera.zoom_invert_direction_mouse = r.invert_mouse;
        main::app.config.camera.orbit_invert_y = r.invert_y;
        tk.ctx->io.use_mouse_compatibility_mode = r.compatibility;
        Node_Camera *c = camera(-10, 40, 0, 10, {0, -10, 2});
        c->locked = r.locked;
        const F64x3 pivot = pivot_of(c);
        const std::array<int, 2> start =
            r.from_disc ? end_of(c, 0) : std::array<int, 2>{int(centre[0]) + int(2.5 * rho), int(centre[1]) + int(2.5 * rho)};
        // The pointer rests over the gizmo with the button up before the press, and press, motion
        // and release each get a frame of their own.
        tk.move(start[0], start[1]);
        frames(c, 2);
        tk.button(kui::Mouse_Button::Left, true);
        frames(c);
        tk.move(start[0] + r.dx, start[1] + r.dy);
        frames(c);
        if (r.locked || r.compatibility)
            EXPECT_TRUE(warps.empty());
        else {
            // Held at the press position from the press on; the motion still reached the camera.
            ASSERT_FALSE(warps.empty());
            for (const auto &w : warps) EXPECT_EQ(w, start);
            // The toolkit was told of the move to start + (dx, dy), so finding the press position
            // here shows that the gizmo put the pointer back.
            EXPECT_EQ(tk.ctx->io.mouse_pos[0], start[0]);
            EXPECT_EQ(tk.ctx->io.mouse_pos[1], start[1]);
        }
        tk.button(kui::Mouse_Button::Left, false);
        frames(c);
        // Refreshes the node's own pitch and yaw before they are compared. No transition step is
        // played here, so even the row that snaps shows only the turn from the drag.
        node_camera_update(&c->node);
        EXPECT_NEAR(c->pitch, -10 + r.pitch_change, 1e-9);
        EXPECT_NEAR(c->yaw, 40 + r.yaw_change, 1e-9);
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(pivot_of(c)[a], pivot[a], 1e-9);
        EXPECT_EQ(project.camera_transition.active, r.snaps);
        // Moves the pointer outside the 400 x 300 view and lets the gizmo run with the button up,
        // so no hover or press is carried into the next row. The camera is removed only after
        // these frames, since they still draw with it.
        tk.move(600, 450);
        frames(c, 2);
        EXPECT_TRUE(graph::remove_node(ctx, &c->node));
    }
}

}  // namespace
}  // namespace nodes_test
