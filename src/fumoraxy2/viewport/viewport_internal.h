// The viewport's steps that tests check on their own.
#pragma once

#include "fumoraxy2/viewport/viewport_manip.h"
#include "fumoraxy2/param_tags/param_tags.h"
#include "graph/graph.h"

#include <string>
#include <vector>

namespace kui {
struct Context;
struct Rect;
}  // namespace kui

namespace main {

using graph::node_as;

// The camera part of the overlay context for `camera` in a viewport `rect`: fitted field of
// view, projection (perspective, or orthographic from the voxel size), view, ndc_scale and the
// simulation's grid values. `default_camera`: the project's own camera, which is never fitted.
void set_camera_data(overlay::Context *ctx, const fumoraxy_simulator::Simulation_Context *sim, nodes::Node_Camera *camera,
                     bool default_camera, const kui::Rect &rect, f64 manip_scale);
// What the hover and drags read of the toolkit's input of this frame.
overlay::Pointer_Input pointer_input(const kui::Context *ui, u64 viewport_id);

// One icon of a node: where it stands (absent: not drawn) and the icon's name (static text).
struct Icon_Entry {
    Optional_F64x3 position;
    std::string_view name;
};
// The icons of one node: its own entries (one per placement for placed forces) and the handle
// entries of an active light target or 2D slice; `selected_part` is the node's active part for
// the types that keep one.
struct Node_Icons {
    std::vector<Icon_Entry> entries;
    i64 selected_part = 0;
    bool has_handles = false;
    std::vector<bool> primary;  // per entry: the node's own icon rather than a handle
};
// Keys every component of an automated parameter at `time` and marks its automation ignored
// for the frame, so the next evaluation keeps the edit; nothing for a parameter without
// enabled automation.
void key_parameter_on_edit(graph::Node *node, i64 index, f64 time);
// The automation keys of a viewport edit this frame (a gizmo drag, or the camera moved by the
// mouse or the wheel) while auto-key is on and the project is not playing, or while recording.
void key_edited_parameters(kui::Context *ui, u64 viewport_id, nodes::Node_Camera *camera);
// The two darkened bars outside the camera's aspect ratio, left/right or top/bottom.
std::array<kui::Rect, 2> letterbox_bars(const kui::Rect &rect, const nodes::Node_Camera *camera);
// A camera node's symbol: its position, then the four far corners of the pyramid.
std::array<F64x3, 5> camera_frustum_points(const nodes::Node_Camera *camera);

// Refills *out (its lists keep their capacity).
void node_icon_entries(graph::Node *node, bool active, const fumoraxy_simulator::Simulation_Context *sim, Node_Icons *out);

}  // namespace main
