// The camera choice, the render and output sizes and the backplate frames of the set-up.
#include "../setup_fixture.h"

#include "fumoraxy2/nodes/node_camera.h"

namespace setup_test {
namespace {

using View_Setup_Test = Setup_Fixture;

// Output is the smaller of viewport and target on each axis, while the raytracer's render size
// also stops at 1920 x 1080: a 2560 x 1440 viewport with a 3000 x 2000 target renders at 1920 x
// 1080 and outputs 2560 x 1440. In Preview the camera's display resolution takes the viewport's
// place, so 1280 x 720 against a 1500 x 700 target gives 1280 x 700.
TEST_F(View_Setup_Test, RenderAndOutputSizes) {
    struct Case {
        const char *name;
        fs::Draw_Mode mode;
        std::array<i32, 2> viewport, target;
        std::array<f64, 2> display;
        bool default_camera;
        std::array<i64, 2> render, output;
        f32 viewport_aspect, cam_aspect;
    };
    using D = fs::Draw_Mode;
    // The degenerate rows pin the fallbacks: an empty viewport gives sizes of 4 x 4 and an aspect
    // of 1, and a display height of 0 gives a camera aspect of 1 instead of a division by zero.
    const Case cases[] = {
        {"empty viewport", D::Raytracer, {0, 0}, {1920, 1080}, {1920, 1080}, false, {4, 4}, {4, 4}, 1, 16 / 9.0f},
        {"large viewport", D::Raytracer, {2560, 1440}, {3000, 2000}, {100, 100}, false, {1920, 1080}, {2560, 1440},
         16 / 9.0f, 1},
        {"large viewport, small target", D::Raytracer, {2560, 1440}, {1000, 500}, {100, 100}, false, {1920, 1080},
         {1000, 500}, 16 / 9.0f, 1},
        {"preview at the camera's resolution", D::Preview, {1600, 1000}, {1500, 700}, {1280, 720}, false, {1280, 720},
         {1280, 700}, 1.6f, 16 / 9.0f},
        {"no display height", D::Raytracer, {800, 400}, {1920, 1080}, {100, 0}, false, {800, 400}, {800, 400}, 2, 1},
        {"default camera takes the viewport's aspect", D::No_Render, {800, 400}, {1920, 1080}, {100, 100}, true,
         {800, 400}, {800, 400}, 2, 2},
    };
    // One camera and one context serve all rows, so a row must set each input it depends on;
    // nothing is reset in between.
    auto *cam = add<nodes::Node_Camera>();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cam->display_resolution = {{c.display[0], c.display[1]}};
        main::setup_render_sizes(&ctx->sim_ctx, *cam, c.default_camera, c.mode, c.viewport, c.target);
        EXPECT_EQ(ctx->sim_ctx.render_size, c.render);
        EXPECT_EQ(ctx->sim_ctx.output_size, c.output);
        EXPECT_FLOAT_EQ(ctx->sim_ctx.viewport_aspect, c.viewport_aspect);
        EXPECT_FLOAT_EQ(ctx->sim_ctx.cam_aspect, c.cam_aspect);
    }
}

// Checks the time-to-frame conversion alone first, then through setup_backplate with a visible and
// a hidden plate.
TEST_F(View_Setup_Test, BackplateFrames) {
    struct Case {
        f64 frames;
        i64 whole;
    };
    // Fractions are cut off, except just below a whole number, where floating-point error is
    // forgiven: 23.99999999 counts as 24, but 23.9999 is still 23.
    for (const Case &c : {Case{0, 0}, Case{48, 48}, Case{23.99999999, 24}, Case{23.9999, 23}, Case{2.5, 2}}) {
        SCOPED_TRACE(c.frames);
        EXPECT_EQ(main::backplate_frames_at(c.frames), c.whole);
    }
    auto *cam = add<nodes::Node_Camera>();
    cam->use_back_plate = true;
    cam->backplate_frame_rate = 23.5;  // rounds to 24
    cam->backplate_first_frame = 1;
    cam->backplate_filename = "plate_0001.png";
    // Stands for an image loaded earlier. It differs from the camera's filename so that the checks
    // can tell whether the set-up overwrote it.
    ctx->sim_ctx.backplate.last_filepath = "plate_0040.png";
    main::setup_backplate(ctx.get(), *cam, true, 2.0);
    const fs::Backplate &b = ctx->sim_ctx.backplate;
    EXPECT_TRUE(b.active);
    EXPECT_EQ(b.frame_rate, 24);
    // 2 s at 24 frames a second is frame 48, less the first frame 1.
    EXPECT_EQ(b.current_frame, 47);
    EXPECT_EQ(b.filename, "plate_0001.png");
    EXPECT_EQ(b.last_filepath, "plate_0040.png");
    // Hidden by the project: the loaded image is forgotten.
    main::setup_backplate(ctx.get(), *cam, false, 23.99999999 / 24);
    EXPECT_FALSE(b.active);
    // The frame is still worked out while the plate is hidden: 23.99999999 counts as 24, less 1.
    // Plain truncation would give 22.
    EXPECT_EQ(b.current_frame, 23);
    EXPECT_EQ(b.last_filepath, "");
}

// Three distinct cameras make each fallback visible in the returned pointer. The raytracer takes
// the current camera and Preview the render node's; a render id of 0 falls back to the current
// camera, and a current id that matches no node falls back to the project's default.
TEST_F(View_Setup_Test, CameraChoice) {
    auto *fallback = add<nodes::Node_Camera>();
    auto *current = add<nodes::Node_Camera>();
    auto *render_cam = add<nodes::Node_Camera>();
    project.default_camera = &fallback->node;
    project.current_camera_node_id = current->node.id;
    project.current_render_node_id = render_cam->node.id;  // a camera is its own render camera
    EXPECT_EQ(main::choose_camera_node(&project, fs::Draw_Mode::Raytracer), &current->node);
    EXPECT_EQ(main::choose_camera_node(&project, fs::Draw_Mode::Preview), &render_cam->node);
    project.current_render_node_id = 0;
    EXPECT_EQ(main::choose_camera_node(&project, fs::Draw_Mode::Preview), &current->node);
    project.current_camera_node_id = project.graph->nodes.size() + 1000;  // no such node
    EXPECT_EQ(main::choose_camera_node(&project, fs::Draw_Mode::Raytracer), &fallback->node);
}

}  // namespace
}  // namespace setup_test
