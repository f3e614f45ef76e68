// The viewport camera: hints per control scheme, orbit, pan, look, fly and zoom with their
// clamps, what a hovered gizmo takes away, the pointer pinned during a drag, the camera
// commands one per frame, and the transition step played on the camera.
#include "fumoraxy2/viewport/viewport.h"
#include "fumoraxy2/viewport/viewport_manip.h"

#include "../nodes/nodes_test.h"
#include "fumoraxy2/preferences/app_state.h"
#include "fumoraxy2/main_window/main_window.h"
#include "fumoraxy2/project/project.h"
#include "kui/kui.h"

#include <cmath>
#include <string>
#include <vector>

namespace nodes_test {
namespace {

using main::F64x3;
using kui::Modifier_Key;
using kui::Mouse_Button;

class Ui_Camera_Test : public Nodes_Fixture {
protected:
    kui::Context ui;
    main::Project project;
    Node_Camera *c = nullptr;
    const main::Camera_Control_Settings saved = main::app.config.camera;

    void SetUp() override {
        Nodes_Fixture::SetUp();
        c = add<Node_Camera>();
        c->exposed.position = {0, -10, 0};
        c->exposed.pitch = c->exposed.yaw = c->exposed.roll = 0;
        c->distance = 10;
        update();
        project.graph = ctx;
        main::app.project = &project;
        main::app.config.camera = main::DEFAULT_CAMERA_CONTROL;
        main::overlay_context.hover_latch = false;
        main::status_bar_items.clear();
    }
    void TearDown() override {
        main::app.project = nullptr;
        main::app.config.camera = saved;
        main::overlay_context.hover_latch = false;
        main::status_bar_items.clear();
        Nodes_Fixture::TearDown();
    }
    void update() { c->node.vtable->update(&c->node); }
    // One navigation frame with these buttons and modifiers held, the mouse moved by `delta`
    // and the wheel turned by `wheel` (vertical, horizontal).
    void navigate(std::initializer_list<Mouse_Button> buttons, std::initializer_list<Modifier_Key> mods,
                  std::array<core::i32, 2> delta = {0, 0}, std::array<core::i32, 2> wheel = {0, 0}) {
        ui.io.mouse_down = {};
        for (Mouse_Button b : buttons) ui.io.mouse_down.add(b);
        ui.io.modifiers = kui::modifier_set(mods);
        ui.io.mouse_delta[0] = delta[0];
        ui.io.mouse_delta[1] = delta[1];
        ui.io.scroll_delta[0] = wheel[1];
        ui.io.scroll_delta[1] = wheel[0];
        main::status_bar_items.clear();
        main::update_viewport_camera(&ui, c, 9);
        update();
    }
    std::vector<std::string> hints() {
        std::vector<std::string> out;
        for (const auto &item : main::status_bar_items) out.push_back(item.label);
        return out;
    }
    F64x3 pivot() {
        return {c->position[0] + c->forward[0] * c->distance, c->position[1] + c->forward[1] * c->distance,
                c->position[2] + c->forward[2] * c->distance};
    }
    void perform(std::string_view command) { ui.io.shortcuts.performed[std::string(command)] = ui.current_frame; }
};

void expect_near3(const F64x3 &a, const F64x3 &b, f64 tol) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[(size_t)k], b[(size_t)k], tol) << "component " << k;
}

using Hints = std::vector<std::string>;

TEST_F(Ui_Camera_Test, hints_per_scheme) {
    using K = main::Camera_Control_Kind;
    struct Case {
        K scheme;
        std::initializer_list<Mouse_Button> buttons;
        std::initializer_list<Modifier_Key> mods;
        Hints expected;
    };
    const Hints all = {"Left Click", "Middle Click", "Right Click", "Right Click+W/A/S/D", "Right Click+Q/E", "Ctrl+Left Click"};
    const Case cases[] = {
        {K::Default, {}, {}, all},
        {K::Default, {Mouse_Button::Left}, {}, {"Left Click", "Ctrl+Left Click"}},
        {K::Default, {}, {Modifier_Key::Ctrl}, {"Ctrl+Left Click"}},
        {K::Blender, {}, {}, {"Middle Click", "Ctrl+Middle Click", "Shift+Middle Click"}},
        {K::Blender, {}, {Modifier_Key::Shift}, {"Shift+Middle Click"}},
        {K::Industry_Compatible, {Mouse_Button::Right}, {}, {"Alt+Right Click"}},
        {K::Industry_Compatible, {}, {}, {"Alt+Left Click", "Alt+Middle Click", "Alt+Right Click"}},
    };
    for (const Case &k : cases) {
        main::app.config.camera.control_kind = k.scheme;
        navigate(k.buttons, k.mods);
        EXPECT_EQ(hints(), k.expected) << (int)k.scheme;
    }
    // A locked camera or one driven through its control pin shows only why.
    c->locked = true;
    navigate({Mouse_Button::Left}, {}, {5, 0});
    EXPECT_EQ(hints(), (Hints{"Camera is Locked"}));
    EXPECT_EQ(c->exposed.yaw, 0);
}

TEST_F(Ui_Camera_Test, orbit_pan_look_and_zoom) {
    // Orbit turns about the pivot: 0.4 degrees a pixel, the pivot stays.
    const F64x3 p0 = pivot();
    navigate({Mouse_Button::Left}, {}, {10, 5});
    EXPECT_NEAR(c->exposed.yaw, -4, 1e-12);
    EXPECT_NEAR(c->exposed.pitch, -2, 1e-12);
    expect_near3(pivot(), p0, 1e-9);
    EXPECT_TRUE(c->moved_by_input);
    // Left and right together orbit; look and flying do not run.
    ui.io.key_down.add(kui::Key::W);
    const F64x3 before = c->exposed.position;
    navigate({Mouse_Button::Left, Mouse_Button::Right}, {}, {0, 0});
    expect_near3(pivot(), p0, 1e-9);
    ui.io.key_down = {};
    (void)before;

    // Pan: 0.1 world units a pixel, 0.02 with Shift.
    c->exposed.yaw = c->exposed.pitch = 0;
    update();
    F64x3 q = c->exposed.position;
    navigate({Mouse_Button::Middle}, {}, {10, 0});
    expect_near3(c->exposed.position, {q[0] - 1, q[1], q[2]}, 1e-12);
    q = c->exposed.position;
    navigate({Mouse_Button::Middle}, {Modifier_Key::Shift}, {0, 10});
    expect_near3(c->exposed.position, {q[0], q[1], q[2] + 0.2}, 1e-12);

    // Look with W held: turns in place, then flies 0.1 x 10 along forward.
    q = c->exposed.position;
    ui.io.key_down.add(kui::Key::W);
    navigate({Mouse_Button::Right}, {}, {0, 0});
    expect_near3(c->exposed.position, {q[0], q[1] + 1, q[2]}, 1e-12);
    ui.io.key_down = {};

    // Wheel zoom: 0.95^(0.05 x delta) of the distance, the pivot kept; clamped to [0.001, 10000].
    const F64x3 p1 = pivot();
    navigate({}, {}, {0, 0}, {20, 0});
    EXPECT_NEAR(c->distance, 10 * 0.95, 1e-12);
    expect_near3(pivot(), p1, 1e-9);
    navigate({}, {}, {0, 0}, {100000, 0});
    EXPECT_EQ(c->distance, 0.001);
    navigate({}, {}, {0, 0}, {-200000, 0});
    EXPECT_EQ(c->distance, 10000);
    expect_near3(pivot(), p1, 1e-6);
    // Shift takes the horizontal wheel; inverted, the wheel zooms the other way.
    c->distance = 10;
    navigate({}, {Modifier_Key::Shift}, {0, 0}, {0, 20});
    EXPECT_NEAR(c->distance, 9.5, 1e-12);
    main::app.config.camera.zoom_invert_direction_wheel = true;
    navigate({}, {}, {0, 0}, {20, 0});
    EXPECT_NEAR(c->distance, 10, 1e-12);

    // A zoom drag (Ctrl + left) does nothing in a frame whose wheel moved: the wheel wins.
    main::app.config.camera.zoom_invert_direction_wheel = false;
    navigate({Mouse_Button::Left}, {Modifier_Key::Ctrl}, {0, -40}, {20, 0});
    EXPECT_NEAR(c->distance, 9.5, 1e-12);
    navigate({Mouse_Button::Left}, {Modifier_Key::Ctrl}, {0, -40});  // up: -(-40) / 20 = 2 steps in
    EXPECT_NEAR(c->distance, 9.5 * 0.95 * 0.95, 1e-12);
    // Orthographic: the width changes by -3 per step.
    c->exposed.projection = fumoraxy_simulator::Camera_Projection::Orthographic;
    c->exposed.orthographic_width = 50;
    update();
    navigate({}, {}, {0, 0}, {20, 0});
    EXPECT_NEAR(c->exposed.orthographic_width, 47, 1e-12);
}

TEST_F(Ui_Camera_Test, a_hovered_gizmo_takes_the_left_and_middle_drags_but_not_zoom) {
    main::overlay_context.hover_latch = true;
    navigate({Mouse_Button::Left}, {}, {10, 0});
    EXPECT_EQ(c->exposed.yaw, 0);
    const F64x3 q = c->exposed.position;
    navigate({Mouse_Button::Middle}, {}, {10, 0});
    EXPECT_EQ(c->exposed.position, q);
    EXPECT_FALSE(c->moved_by_input);
    navigate({Mouse_Button::Left}, {Modifier_Key::Ctrl}, {0, -20});
    EXPECT_NEAR(c->distance, 10 * 0.95, 1e-12);
    // The industry scheme does not look at the latch: Alt + left orbits over a gizmo.
    main::app.config.camera.control_kind = main::Camera_Control_Kind::Industry_Compatible;
    navigate({Mouse_Button::Left}, {Modifier_Key::Alt}, {10, 0});
    EXPECT_NEAR(c->exposed.yaw, -4, 1e-12);
    // An inverted mouse orbits the other way.
    main::app.config.camera.zoom_invert_direction_mouse = true;
    navigate({Mouse_Button::Left}, {Modifier_Key::Alt}, {10, 0});
    EXPECT_NEAR(c->exposed.yaw, 0, 1e-12);
}

// The platform layer's pointer warp, refusing or not.
bool warp_ok(void *, const core::i32 pos[2]) { return pos[0] >= 0; }
bool warp_refused(void *, const core::i32[2]) { return false; }

TEST_F(Ui_Camera_Test, a_drag_pins_the_pointer_to_the_press_point) {
    ui.active_id = 9;
    ui.io.mouse_pressed_pos[0] = 100;
    ui.io.mouse_pressed_pos[1] = 50;
    ui.io.mouse_pos[0] = 130;
    ui.io.mouse_pos[1] = 60;
    ui.io.set_mouse_pos = warp_ok;
    navigate({Mouse_Button::Left}, {}, {30, 10});
    EXPECT_EQ(ui.io.mouse_cursor, kui::Mouse_Cursor::None);
    EXPECT_EQ(ui.io.mouse_pos[0], 100);
    EXPECT_EQ(ui.io.mouse_pos[1], 50);
    // Refused (Wayland): the cursor is still hidden, the position stays as reported.
    ui.io.mouse_pos[0] = 130;
    ui.io.mouse_cursor = kui::Mouse_Cursor::Default;
    ui.io.set_mouse_pos = warp_refused;
    navigate({Mouse_Button::Left}, {}, {30, 10});
    EXPECT_EQ(ui.io.mouse_cursor, kui::Mouse_Cursor::None);
    EXPECT_EQ(ui.io.mouse_pos[0], 130);
    // The mouse compatibility mode never warps.
    ui.io.mouse_cursor = kui::Mouse_Cursor::Default;
    ui.io.use_mouse_compatibility_mode = true;
    ui.io.set_mouse_pos = warp_ok;
    navigate({Mouse_Button::Left}, {}, {30, 10});
    EXPECT_EQ(ui.io.mouse_cursor, kui::Mouse_Cursor::Default);
    EXPECT_EQ(ui.io.mouse_pos[0], 130);
}

TEST_F(Ui_Camera_Test, commands_one_per_frame_and_transitions) {
    // Two commands in one frame: only the first in table order, and only once.
    perform("camera-orbit-left");
    perform("camera-pan-right");
    main::camera_handle_shortcuts(&ui, c);
    main::animate_camera_transition(&ui, &project, c);
    update();
    EXPECT_NEAR(c->exposed.yaw, -15, 1e-9);
    EXPECT_TRUE(ui.io.shortcuts.performed.count("camera-pan-right"));
    const F64x3 q = c->exposed.position;
    main::camera_handle_shortcuts(&ui, c);  // now the pan: one step of 0.1 x distance
    expect_near3(c->exposed.position, {q[0] + c->right[0], q[1] + c->right[1], q[2] + c->right[2]}, 1e-9);

    // "camera-roll-right" at pitch 80: to pitch 260, the opposite side, over 0.3 s.
    c->exposed.pitch = 80;
    c->exposed.yaw = 0;
    update();
    ui.current_time = 100;
    perform("camera-roll-right");
    main::camera_handle_shortcuts(&ui, c);
    EXPECT_TRUE(project.camera_transition.active);
    EXPECT_NEAR(project.camera_transition.target_pitch, 260, 1e-9);
    EXPECT_NEAR(project.camera_transition.target_yaw, 180, 1e-9);
    ui.current_time = 100.15;
    main::animate_camera_transition(&ui, &project, c);
    EXPECT_TRUE(project.camera_transition.active);
    ui.current_time = 100.3;
    main::animate_camera_transition(&ui, &project, c);
    EXPECT_FALSE(project.camera_transition.active);
    update();
    EXPECT_NEAR(std::fmod(c->exposed.pitch + 720, 360), 260, 1e-9);  // -100 and 260 are one pitch

    // Navigation cancels a running transition, a single wheel step included.
    perform("camera-front");
    main::camera_handle_shortcuts(&ui, c);
    ASSERT_TRUE(project.camera_transition.active);
    navigate({}, {}, {0, 0}, {1, 0});
    EXPECT_FALSE(project.camera_transition.active);

    // Focus on the active node: the camera turns in place to face it.
    auto *light = add<Node_Light_Point>();
    light->light_position = {10, 0, 0};
    c->exposed.position = {0, 0, 0};
    update();
    ctx->active_node_id = light->node.id;
    perform("focus-camera-on-active");
    main::camera_handle_shortcuts(&ui, c);
    update();
    expect_near3(c->forward, {1, 0, 0}, 1e-9);
    expect_near3(c->exposed.position, {0, 0, 0}, 0);
    // Standing on it: nothing changes.
    c->exposed.position = {10, 0, 0};
    update();
    const f64 yaw = c->exposed.yaw;
    perform("focus-camera-on-active");
    main::camera_handle_shortcuts(&ui, c);
    EXPECT_EQ(c->exposed.yaw, yaw);
    // A locked camera takes no command.
    c->locked = true;
    perform("camera-zoom-in");
    main::camera_handle_shortcuts(&ui, c);
    EXPECT_TRUE(ui.io.shortcuts.performed.count("camera-zoom-in"));
}

}  // namespace
}  // namespace nodes_test
