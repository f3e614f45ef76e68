// The gizmo drawing's GL calls, recorded through the entry-point table without a driver: state
// changes, programs, the uniforms by name and the draws, in order.
#include "fumoraxy2/overlay/overlay.h"

#include "gl_recorder.h"
#include "fumoraxy2/shader/shader.h"
#include "gl/gl.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace overlay {
namespace {

// Runs draw_manipulators against a recorder in place of a GL driver. SetUp builds the real shape
// buffer, so the first vertex and count in each recorded draw are those of the slot that was
// chosen.
class Draw_Calls : public ::testing::Test {
protected:
    Recorder r;
    Context ctx;
    std::array<shader::Render_Program, 4> programs;
    void SetUp() override {
        rec = &r;
        install();
        // The line points are not needed here; the build is run for the slot ranges it leaves in
        // ctx.
        std::vector<Line_Vertex> lines;
        ASSERT_EQ(build_shape_vertices(&ctx, &lines), Error::None);
        for (size_t i = 0; i < 4; ++i) {
            // No shader is compiled. Distinct made-up ids are enough to tell from a "use" entry
            // which program was bound.
            programs[i].program = (u32)(10 + i);  // move 10, rotate 11, scale 12, manipdot 13
            ctx.programs[i] = &programs[i];
        }
        place_test_camera(ctx);
    }
    void TearDown() override {
        // Both are globals that outlive the test. The table is emptied and rec cleared because r
        // is destroyed with the fixture, and a later GL call would otherwise reach a dead
        // recorder.
        gl::api = gl::Api{};
        rec = nullptr;
    }
    void add_gizmo(std::array<bool, 3> axis, bool centre, bool active) {
        Manip m;
        m.size = 1;
        m.hover_axis = axis;
        m.hover_center = centre;
        m.active = active;
        ctx.manips.push_back(m);
    }
    std::vector<std::string> draws_and_state() {
        std::vector<std::string> out;
        // Drops only entries that begin with "blend", the blend function calls. Enabling blending
        // is recorded as "enable" and stays in the list.
        for (const std::string &c : r.calls)
            if (c.rfind("blend", 0) != 0) out.push_back(c);
        return out;
    }
};

const std::string depth = std::to_string(GL_DEPTH_TEST), cull = std::to_string(GL_CULL_FACE), blend = std::to_string(GL_BLEND);

TEST_F(Draw_Calls, move_draws_the_slot_then_the_dots_without_depth) {
    ctx.mode = Manip_Mode::Move;
    add_gizmo({true, true, false}, false, false);
    add_gizmo({true, false, false}, false, true);  // dragged by its axis: no dot
    // Both gizmos draw the Move slot (456, 1368) under one program bind, but only the first adds a
    // dot (27636, 6). Pass 0 selects the sub-pixel shift checked at the end.
    draw_manipulators(&ctx, 200, 100, 0);
    EXPECT_EQ(draws_and_state(), (std::vector<std::string>{"enable " + blend, "enable " + depth, "enable " + cull, "use 10",
                                                            "draw 456 1368", "draw 456 1368", "disable " + depth, "use 13",
                                                            "disable " + depth, "draw 27636 6"}));
    // Read from the unfiltered list, as draws_and_state leaves this call out. The factors are
    // those for premultiplied alpha.
    EXPECT_EQ(r.calls[1], "blend " + std::to_string(GL_ONE) + " " + std::to_string(GL_ONE_MINUS_SRC_ALPHA));
    EXPECT_EQ(r.uniforms["mode"], (std::vector<float>{0}));
    EXPECT_EQ(r.uniforms["color"], (std::vector<float>{1, 1, 1, 1}));
    EXPECT_EQ(r.uniforms["res"], (std::vector<float>{200, 100}));
    // The last gizmo's mask: X hovered while dragged.
    EXPECT_EQ(r.uniforms["hover_mask"], (std::vector<float>{(float)((1u << 3) | (1u << 9) | (1u << 10) | (1u << 11))}));
    // The projection carries pass 0's sub-pixel shift: x' = x + dx w.
    const std::vector<float> &pv = r.uniforms["PV"];
    // Pass 0 shifts x by -0.125 pixels, which is -0.25 / 200 in clip units for a width of 200.
    // Multiplied by the column's w of 10, this gives -0.0125.
    EXPECT_NEAR(pv[12] - 0, -0.25f / 200 * 10, 1e-7);
}

TEST_F(Draw_Calls, rotate_without_depth_and_its_arc_uniforms) {
    ctx.mode = Manip_Mode::Rotate;
    add_gizmo({false, true, false}, false, true);
    ctx.manips[0].start_values[0] = 0.5;
    ctx.manips[0].values[0] = 1.25;
    ctx.manips[0].kind = Manip_Kind::Spot_Light;
    draw_manipulators(&ctx, 200, 100, 2);
    EXPECT_EQ(draws_and_state(), (std::vector<std::string>{"enable " + blend, "enable " + depth, "enable " + cull,
                                                            "disable " + depth, "use 11", "draw 1824 4488"}));
    EXPECT_EQ(r.uniforms["hover_mask"], (std::vector<float>{(float)((1u << 11) | (1u << 17) | (1u << 21))}));
    EXPECT_EQ(r.uniforms["angle_start"], (std::vector<float>{0.5f}));
    // The end angle is the start plus the dragged value: 0.5 + 1.25 = 1.75.
    EXPECT_EQ(r.uniforms["angle_end"], (std::vector<float>{1.75f}));
    EXPECT_EQ(r.uniforms["arc_mode"], (std::vector<float>{1}));
    EXPECT_NEAR(r.uniforms["light_r"][0], 1.15f, 1e-6);
}

TEST_F(Draw_Calls, scale_dots_first_and_depth_on_even_without_gizmos) {
    ctx.mode = Manip_Mode::Scale;
    add_gizmo({false, false, false}, true, false);
    draw_manipulators(&ctx, 200, 100, 1);
    // The order is the reverse of Move: dots first without depth, then the gizmo with the depth
    // test turned back on.
    EXPECT_EQ(draws_and_state(),
              (std::vector<std::string>{"enable " + blend, "enable " + depth, "enable " + cull, "disable " + depth, "use 13",
                                        "disable " + depth, "draw 27636 6", "use 12", "enable " + depth,
                                        "depth " + std::to_string(GL_LESS), "draw 6312 1098"}));
    EXPECT_EQ(r.uniforms["mode"], (std::vector<float>{3}));
    EXPECT_NEAR(r.uniforms["PVM"][0], 1, 1e-6);  // the scale program's own PVM came last
    // Cleared so that back() sees only the next call's entries. With no gizmos the depth state
    // must still be set, because it does not depend on anything being drawn.
    r.calls.clear();
    ctx.manips.clear();
    draw_manipulators(&ctx, 200, 100, 1);
    EXPECT_EQ(r.calls.back(), "depth " + std::to_string(GL_LESS));
    ctx.mode = Manip_Mode::Hidden;
    r.calls.clear();
    draw_manipulators(&ctx, 200, 100, 1);
    // Hidden mode may still change state, so only entries beginning with "draw" are ruled out.
    for (const std::string &c : r.calls) EXPECT_NE(c.rfind("draw", 0), 0u);
}

}  // namespace
}  // namespace overlay
