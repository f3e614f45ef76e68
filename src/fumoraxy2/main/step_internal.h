// The step's rules that tests check on their own.
#pragma once

#include "fumoraxy2/main/main.h"
#include "fumoraxy2/overlay/overlay.h"
#include "fumoraxy2/simulator/enums/enums.h"

#include <array>
#include <span>
#include <vector>

namespace main {

// Milliseconds to sleep so that steps keep to `frame_limit` per second (0 or less: no limit),
// moving `last_time` (wall-clock seconds) on by one interval, or to `now` when late.
i64 frame_limiter_sleep_ms(f64 frame_limit, f64 now, f64 *last_time);
// The draw mode of a viewport tab (Scene, Render, Export, Debug); No_Render while exporting.
fumoraxy_simulator::Draw_Mode draw_mode_for(i64 viewport_tab, bool exporting);
// No_Render when the settings hash held for three steps or no viewport was drawn.
fumoraxy_simulator::Draw_Mode simulation_draw_mode(fumoraxy_simulator::Draw_Mode mode, bool settings_unchanged,
                                                   core::u64 viewport_id);
// The size of the viewport textures: the component-wise largest display, raised to at least
// 1920 x 1080 (landscape) or 1080 x 1920 (otherwise; also without a display).
std::array<i32, 2> volume_viewer_display_size(std::span<const std::array<i32, 2>> displays);

// What the viewport texture is drawn from besides the simulator's image: the overlay's gizmos
// and the camera they are drawn for, the viewport's place and scale, the tab, the frame's
// settings hash (which covers the vector grid's settings and the simulation state the overlay's
// arrows are filled from) and the textures drawn into.
struct Viewport_Image_Inputs {
    std::vector<overlay::Manip> manips, shape_manips;
    overlay::Manip_Mode mode{};
    overlay::Mat4d view_projection{};
    overlay::F64x3 camera_position{}, camera_forward{}, camera_right{}, camera_up{};
    f64 camera_fov = 0;
    bool orthographic = false;
    f64 orthographic_width = 0, aspect = 0;
    overlay::F64x2 ndc_scale{};
    std::array<f32, 3> volume_offset{};
    f64 size_factor = 0;
    f32 voxel_size = 0;
    u32 vector_grid_buffer = 0;
    std::array<f32, 3> ground_position{};
    bool hover_latch = false, any_hovered = false;
    std::array<i32, 4> viewport_rect{};
    f64 ui_scale = 0;
    i64 tab = 0;
    bool exporting = false;
    u64 settings_hash = 0;
    std::array<i64, 2> output_size{};
    std::array<u32, 3> textures{};  // the viewport texture, the accumulated overlay, the simulator's image
    std::array<i32, 2> viewport_texture_size{};
    std::array<i32, 2> capture{};  // the capture type and blend mode
};
// A hash of every field of the inputs, the gizmos' fields one by one and the two gizmo lists'
// lengths included (never the bytes between fields).
u64 viewport_image_inputs_hash(const Viewport_Image_Inputs &inputs);
// The kept viewport image: the hashes of the last three frames' inputs, newest first, and how
// often the image was drawn.
struct Viewport_Image_History {
    std::array<u64, 3> hashes{};
    i64 frames_seen = 0;
    i64 draws = 0;
    i64 renders = 0;  // frames whose simulator rendered a new image
};
// The viewport image as a whole, and the overlay's passes on their own.
extern Viewport_Image_History viewport_image_history, viewport_overlay_history;
// Takes this frame's inputs; true when the viewport image must be drawn again: the simulator
// rendered a new image (`rendered`), or the inputs are not those of the two frames before (the
// overlay draws the vector-grid arrows that the frame before filled, so one more frame redraws
// after the last change). The first three frames always draw.
bool viewport_image_needs_draw(Viewport_Image_History *history, const Viewport_Image_Inputs &inputs, bool rendered);

// The viewport overlay (overlay_setup.cpp): made after the viewport textures, its four passes
// run by the step before the viewport composition, released before the viewport textures.
void create_overlay();
void render_overlay_step(core::f64 ui_scale);
void destroy_overlay();

}  // namespace main

namespace nodes {
struct Node_Render;
}

namespace main {

// The frame of the automatic project thumbnail: the middle of the render node's export range
// (halves away from zero), or 120 without a render node.
i64 automatic_thumbnail_frame(const nodes::Node_Render *render);
// The thumbnail of an output of w x h pixels: at most 400 wide, the height in proportion
// (truncated); 0 x 0 for an empty output.
std::array<i32, 2> automatic_thumbnail_size(i64 w, i64 h);

}  // namespace main
