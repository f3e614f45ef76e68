// The viewport's steps that tests check on their own.
#pragma once

#include "fumoraxy2/main/viewport_manip.h"

namespace kui {
struct Context;
struct Rect;
}  // namespace kui

namespace main {

// The camera part of the overlay context for `camera` in a viewport `rect`: fitted field of
// view, projection (perspective, or orthographic from the voxel size), view, ndc_scale and the
// simulation's grid values. `default_camera`: the project's own camera, which is never fitted.
void set_camera_data(overlay::Context *ctx, const fumoraxy_simulator::Simulation_Context *sim, nodes::Node_Camera *camera,
                     bool default_camera, const kui::Rect &rect, f64 manip_scale);
// What the hover and drags read of the toolkit's input of this frame.
overlay::Pointer_Input pointer_input(const kui::Context *ui, u64 viewport_id);

}  // namespace main
