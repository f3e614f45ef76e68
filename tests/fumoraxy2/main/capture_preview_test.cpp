// The Render tab's decisions: the previewed node, the hints, the capture-type steps, where the
// picture goes, and the crop drag that changes the camera's resolution and lens.
#include "fumoraxy2/viewport/viewport.h"

#include "../project_fixture.h"
#include "fumoraxy2/nodes/node_camera.h"
#include "fumoraxy2/nodes/node_render.h"
#include "fumoraxy2/project/project.h"

#include <cmath>
#include <numbers>

namespace nodes_test {
namespace {

namespace fs = fumoraxy_simulator;

using Capture_Preview_Test = Project_Fixture;

TEST_F(Capture_Preview_Test, TheChosenRenderNodeElseTheLastEnabledOne) {
    EXPECT_EQ(main::capture_preview_node(project), nullptr);
    auto *a = add<Node_Render>();
    auto *b = add<Node_Render>();
    auto *off = add<Node_Render>();
    off->node.disabled = true;
    EXPECT_EQ(main::capture_preview_node(project), b);  // nothing chosen: the last enabled
    project->current_render_node_id = a->node.id;
    EXPECT_EQ(main::capture_preview_node(project), a);
    project->current_render_node_id = add<Node_Scene>()->node.id;  // names another kind of node
    EXPECT_EQ(main::capture_preview_node(project), b);
}

TEST(Capture_Preview, HintsAndCaptureTypeSteps) {
    using V = std::vector<std::string_view>;
    EXPECT_EQ(main::capture_preview_hints(false, false, false),
              V{"Create a \"Render\" node and attach a \"Camera\" and \"Scene\" to its inputs."});
    EXPECT_EQ(main::capture_preview_hints(true, true, false), V{"Attach a \"Scene\" to the \"Render\" node."});
    EXPECT_EQ(main::capture_preview_hints(true, false, false),
              (V{"Attach a \"Camera\" to the \"Render\" node.", "Attach a \"Scene\" to the \"Render\" node."}));
    EXPECT_TRUE(main::capture_preview_hints(true, true, true).empty());
    using C = fs::Capture_Type;
    EXPECT_EQ(main::step_capture_type(C::Render_Viewport, -1), C::Shapes_Alpha);
    EXPECT_EQ(main::step_capture_type(C::Shapes_Alpha, 1), C::Render_Viewport);
    EXPECT_EQ(main::step_capture_type(C::Smoke, 1), C::Emissive_Scattering);
}

TEST(Capture_Preview, DisplayRectangle) {
    const kui::Rect area{0, 0, 1000, 500};
    struct Case {
        const char *what;
        double w, h;
        bool fit;
        double percent;
        kui::Rect expected;
    } cases[] = {
        {"fitted, wider than the area", 1920, 480, true, 100, {0, 125, 1000, 250}},
        {"fitted, taller", 1000, 1000, true, 100, {250, 0, 500, 500}},
        {"100 % of a resolution larger than the area", 1920, 1080, false, 100, {-460, -290, 1920, 1080}},
        {"50 %", 800, 400, false, 50, {300, 150, 400, 200}},
    };
    for (const Case &c : cases) {
        const kui::Rect r = main::capture_display_rect(area, {c.w, c.h}, c.fit, c.percent);
        EXPECT_EQ(r.x, c.expected.x) << c.what;
        EXPECT_EQ(r.y, c.expected.y) << c.what;
        EXPECT_EQ(r.w, c.expected.w) << c.what;
        EXPECT_EQ(r.h, c.expected.h) << c.what;
    }
}

TEST_F(Capture_Preview_Test, CropDragsChangeTheResolutionAndTheLens) {
    // "#left" dragged 10 px outward on a 1920 x 1080 camera shown 960 wide: 40 more pixels.
    const kui::Rect D{0, 0, 960, 540};
    main::Crop_Change c = main::crop_resolution_change({10, 0}, {1920, 1080}, D);
    EXPECT_DOUBLE_EQ(c.d[0], 40);
    EXPECT_DOUBLE_EQ(c.d[1], 0);
    EXPECT_EQ(c.crop[0], 10);
    auto *cam = add<Node_Camera>();
    cam->display_resolution[0] = 1920, cam->display_resolution[1] = 1080;
    cam->projection = fs::Camera_Projection::Perspective;
    cam->exposed.field_of_view = 60;
    main::commit_crop(cam, c.d);
    EXPECT_DOUBLE_EQ(cam->display_resolution[0].value, 1960);
    const double expected = 2 * std::atan(1960.0 / 1920.0 * std::tan(30 * std::numbers::pi / 180)) * 180 / std::numbers::pi;
    EXPECT_NEAR(cam->exposed.field_of_view, expected, 1e-9);
    EXPECT_GT(cam->exposed.field_of_view, 60);
    // An orthographic camera's width follows the width ratio; a height change alone keeps it.
    cam->projection = fs::Camera_Projection::Orthographic;
    cam->exposed.orthographic_width = 10;
    main::commit_crop(cam, {-980, 0});
    EXPECT_DOUBLE_EQ(cam->exposed.orthographic_width, 5);
    main::commit_crop(cam, {0, 100});
    EXPECT_DOUBLE_EQ(cam->exposed.orthographic_width, 5);
    // "#top" dragged far down on a small resolution: the height stops at 8 and the crop is held
    // back to that limit.
    c = main::crop_resolution_change({0, 500}, {64, 32}, {0, 0, 64, 32});
    EXPECT_DOUBLE_EQ(32 + c.d[1], 8);
    EXPECT_EQ(c.crop[1], 12);  // (32 - 8) / 2 screen pixels at one pixel per pixel
    c = main::crop_resolution_change({-500, 0}, {64, 32}, {0, 0, 64, 32});
    EXPECT_DOUBLE_EQ(64 + c.d[0], 8);
}

}  // namespace
}  // namespace nodes_test
