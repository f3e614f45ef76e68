// The viewport's frame procedure in scripted toolkit frames: the rectangle and id it publishes,
// a click on a node icon choosing the node and raising it once, the wheel zooming the camera
// under the pointer, and icons hidden behind the camera.
#include "fumoraxy2/viewport/viewport_manip.h"

#include "../../kui/toolkit_harness.h"
#include "../nodes/nodes_test.h"
#include "fumoraxy2/preferences/app_state.h"
#include "fumoraxy2/project/project.h"

#include <cmath>

namespace nodes_test {
namespace {

class Viewport_Frame_Test : public Nodes_Fixture {
protected:
    kui_test::Toolkit tk{800, 600};
    main::Project project;
    Node_Camera *free_camera = nullptr;
    const bool icons_before = main::app.config.show_viewport_icons;

    void SetUp() override {
        Nodes_Fixture::SetUp();
        free_camera = graph::new_node<Node_Camera>(&registry);
        free_camera->exposed.position = {0, -20, 0};
        free_camera->exposed.pitch = free_camera->exposed.yaw = free_camera->exposed.roll = 0;
        free_camera->distance = 20;
        free_camera->node.vtable->update(&free_camera->node);
        project.graph = ctx;
        project.default_camera = &free_camera->node;
        main::app.project = &project;
        main::app.config.show_viewport_icons = true;
        main::app.config.manip_scale = 100;
        add<Node_Simulation>();
    }
    void TearDown() override {
        main::app.project = nullptr;
        main::app.config.show_viewport_icons = icons_before;
        graph::delete_node(&free_camera->node);
        Nodes_Fixture::TearDown();
    }
    void viewport() {
        if (kui::begin_window(tk.ctx, "#viewport_test", {0, 0, 800, 600}, kui::Widget_Flags::No_Title)) {
            kui::layout_push_rect(tk.ctx, {40, 30, 640, 360});  // the cell a panel gives it
            main::ui_viewport_manipulators(tk.ctx, "viewport");
            kui::end_window(tk.ctx);
        }
    }
    std::array<int, 2> screen_of(const F64x3 &p) {
        const F64x2 s = main::project_to_viewport(nullptr, p, free_camera, main::app.viewport_marker.rect);
        return {(int)s[0], (int)s[1]};
    }
};

TEST_F(Viewport_Frame_Test, publishes_its_rect_and_id_as_the_last_widget) {
    tk.frame([&] { viewport(); });
    EXPECT_EQ(main::app.viewport_marker.rect, (kui::Rect{40, 30, 640, 360}));
    EXPECT_NE(main::app.viewport_marker.id, 0u);
    tk.frame([&] {
        viewport();
        EXPECT_EQ(tk.ctx->last_rect, main::app.viewport_marker.rect);
        EXPECT_EQ(tk.ctx->last_id, main::app.viewport_marker.id);
    });
}

TEST_F(Viewport_Frame_Test, an_icon_click_chooses_the_node_and_raises_it_once) {
    auto *light = add<Node_Light_Point>();
    light->light_position = {3, 0, 1};
    auto *other = add<Node_Light_Ambient>();
    ctx->active_node_id = other->node.id;
    ctx->top_z_index = 5;
    tk.frame([&] { viewport(); });
    const std::array<int, 2> at = screen_of(light->light_position);
    tk.click_at(at[0], at[1], [&] { viewport(); });
    EXPECT_EQ(ctx->active_node_id, light->node.id);
    EXPECT_EQ(light->node.z_index, 6);
    EXPECT_EQ(ctx->top_z_index, 6);
    // The active single-entry icon is disabled: a second click changes nothing.
    tk.click_at(at[0], at[1], [&] { viewport(); });
    EXPECT_EQ(light->node.z_index, 6);
    EXPECT_EQ(ctx->top_z_index, 6);
    // Behind the camera there is no icon to click: its projection lands in front, mirrored.
    other->ambient_position = {-5, -40, -2};
    const std::array<int, 2> behind = screen_of(other->ambient_position);
    tk.click_at(behind[0], behind[1], [&] { viewport(); });
    EXPECT_EQ(ctx->active_node_id, light->node.id);
}

TEST_F(Viewport_Frame_Test, the_wheel_over_the_viewport_zooms_the_current_camera) {
    tk.frame([&] { viewport(); });
    const kui::Rect r = main::app.viewport_marker.rect;
    tk.move(r.x + r.w / 3, r.y + r.h / 3);
    tk.frame([&] { viewport(); });
    tk.ctx->io.scroll_delta[1] = 20;
    tk.frame([&] { viewport(); });
    EXPECT_NEAR(free_camera->distance, 20 * 0.95, 1e-9);
    EXPECT_TRUE(free_camera->moved_by_input);
}


// A drag that began on another widget and crosses the viewport leaves the camera alone; the same
// drag begun on the viewport orbits it.
TEST_F(Viewport_Frame_Test, only_a_drag_begun_on_the_viewport_moves_the_camera) {
    tk.frame([&] { viewport(); });
    const kui::Rect r = main::app.viewport_marker.rect;
    const F64x3 start = free_camera->exposed.position;
    for (const bool begun_here : {false, true}) {
        SCOPED_TRACE(begun_here ? "pressed on the viewport" : "pressed beside it");
        free_camera->exposed.position = start;
        auto frame = [&] {
            viewport();
            if (kui::begin_window(tk.ctx, "#other", {700, 500, 80, 60}, kui::Widget_Flags::No_Title)) {
                (void)kui::button(tk.ctx, "held");
                kui::end_window(tk.ctx);
            }
        };
        const int px = begun_here ? r.x + r.w / 2 : 720, py = begun_here ? r.y + r.h / 2 : 520;
        tk.move(px, py);
        tk.frame(frame);
        tk.press(px, py);
        tk.frame(frame);
        for (int i = 1; i <= 5; ++i) {
            tk.move(r.x + r.w / 2 - 20 * i, r.y + r.h / 2 - 10 * i);
            tk.frame(frame);
        }
        tk.release();
        tk.frame(frame);
        const bool moved = free_camera->exposed.position != start;
        EXPECT_EQ(moved, begun_here);
    }
}

}  // namespace
}  // namespace nodes_test
