// The step's rules that tests check on their own.
#pragma once

#include "fumoraxy2/main/main.h"
#include "fumoraxy2/simulator/enums/enums.h"

#include <array>
#include <span>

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
