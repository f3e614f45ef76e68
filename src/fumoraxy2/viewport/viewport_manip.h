// The viewport's interaction with the scene: the manipulators of the selected node (their
// construction each frame, the auxiliary gizmos and handles per node type, the write-back of a
// drag into the node), the viewport camera's navigation, commands and transition step, the
// viewport frame procedure with its letterbox, frustum and recording outline, and the node icons.
//
// Files, in the order a frame reaches them:
//   viewport_frame.cpp     ui_viewport_manipulators: the frame, keys, letterbox, frustum, outline
//   ui_camera.cpp          navigation, the camera commands and the transition step
//   manip_generate.cpp     target choice, supported modes, the transform manipulators, camera data
//   manip_specific.cpp     the auxiliary gizmos per node type and the vector-grid buffer
//   manip_apply.cpp        the write-back of a drag and of the handles
//   viewport_icons.cpp     project_to_viewport, get_gpu_query_average, the clickable node icons
//   manip_util.cpp         the node transform accessors and placements (manip_util.h)
//
// Main thread only, inside the UI frame; nothing is locked.
#pragma once

#include "core/core.h"
#include "fumoraxy2/viewport/manip_util.h"
#include "fumoraxy2/overlay/overlay.h"

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

namespace graph {
struct Context;
struct Node;
struct Type_Info;
}  // namespace graph
namespace kui {
struct Context;
struct Button_Set;
struct Rect;
}  // namespace kui
namespace nodes {
struct Node_Camera;
struct Node_Shape_Primitive;
struct Node_Simulation;
}  // namespace nodes
namespace fumoraxy_simulator {
struct Context;
}

namespace main {

using core::f64;
using core::i64;
using core::u64;
using F64x2 = std::array<f64, 2>;

struct Project;

// The viewport's manipulator state (made at start-up with the overlay).
extern overlay::Context overlay_context;

// ---------------------------------------------------------------------------------------------
// Manipulators

// The node the gizmos edit: the graph's active node, or with the simulation's persistent gizmo
// on the simulation node (unless the active node is an enabled force showing its visualisation).
graph::Node *get_manipulator_target_node(graph::Context *graph);
// Whether nodes of this type get the transform manipulator of `mode` (never for Hidden).
bool node_supports_manip_mode(const graph::Type_Info *type, overlay::Manip_Mode mode);
// Sets the list's length; elements kept keep their state, new ones start zeroed.
void resize_manips(std::vector<overlay::Manip> *list, size_t count);

// The manipulators of one frame: builds both lists for the target, the camera data of the
// overlay context, runs the hover test and the drags, writes the result back into the node and
// returns the target (none: null). Reads the viewport rect of the frame (app.viewport_marker)
// and the open project. `manip_scale` is the preference in percent.
graph::Node *generate_manip(overlay::Context *ctx, fumoraxy_simulator::Context *simulator, graph::Context *graph,
                            u64 viewport_id, kui::Context *ui, nodes::Node_Camera *camera, f64 manip_scale);

// The auxiliary gizmos and handles of the target node (lights, camera, forces per placement,
// visualisation grids, shapes used by emitters, the simulation bounds) into ctx->shape_manips.
void generate_manip_specific(overlay::Context *ctx, fumoraxy_simulator::Context *simulator, graph::Context *graph,
                             kui::Context *ui);
// Makes the simulator's vector-grid buffer hold `count` arrows of 32 bytes, cleared; nothing
// when it already does. False when the machine cannot give it (fumoraxy_simulator::
// size_vector_grid_buffer): the buffer keeps its size.
bool ensure_vector_grid_buffer(fumoraxy_simulator::Context *simulator, i64 count);

// Writes the frame's drag (position, rotation, scale factors, handle values) into the target.
void apply_manip_change(overlay::Context *ctx, graph::Context *graph, kui::Context *ui);

// The outline gizmos (kind Shape) of a primitive shape, one per place a particle emitter
// downstream uses it (only `emitter`'s when given), written from record `first` on: position,
// rotation in `model`, the shape type in `two_d` and the outline's sizes. Without an emitter the
// list is sized to exactly those records; with one the caller sizes it, and it grows only when
// the shape reaches the emitter along more than one path. Returns the number of records written.
i64 setup_shape_manip(overlay::Context *ctx, nodes::Node_Shape_Primitive *shape, graph::Node *emitter, i64 first);

// ---------------------------------------------------------------------------------------------
// Camera

// One frame of navigation of the viewport's camera (null: nothing): hints, orbit, pan, look,
// fly and zoom per control scheme, the pointer pinned during a drag.
void update_viewport_camera(kui::Context *ui, nodes::Node_Camera *camera, u64 viewport_id);
// The same with only `buttons` counting as held (none: the viewport is merely hovered, and takes
// the wheel alone).
void update_viewport_camera(kui::Context *ui, nodes::Node_Camera *camera, u64 viewport_id, kui::Button_Set buttons);
// Performs at most one camera command of this frame.
void camera_handle_shortcuts(kui::Context *ui, nodes::Node_Camera *camera);
// Advances the project's camera transition on `camera` (the transitions themselves are started
// and played by the camera gizmo's procedures).
void animate_camera_transition(kui::Context *ui, Project *project, nodes::Node_Camera *camera);

// The single moves; false, changing nothing, for a locked camera. `delta` in pixels (x right,
// y down); `direction` a unit vector (x along right, y along forward, z along world Z).
bool camera_orbit(nodes::Node_Camera *camera, const F64x2 &delta);
bool camera_pan(nodes::Node_Camera *camera, const F64x2 &delta);
bool camera_look_around(kui::Context *ui, nodes::Node_Camera *camera, const F64x2 &delta);
bool camera_fly(nodes::Node_Camera *camera, const F64x3 &direction);

// ---------------------------------------------------------------------------------------------
// The viewport frame and icons

// The viewport's frame procedure: claims the next layout cell as the widget `label`, drives
// the camera and the manipulators, keys what was edited, draws the image, letterbox, frustum,
// icons, camera gizmo, lock label and recording outline.
void ui_viewport_manipulators(kui::Context *ui, std::string_view label);
// A world point in viewport pixels (x right, y down) through `camera`; `simulation` gives the
// voxel size of orthographic cameras.
F64x2 project_to_viewport(nodes::Node_Simulation *simulation, const F64x3 &p, nodes::Node_Camera *camera,
                          const kui::Rect &rect);
// The mean of the last measured durations of a delayed GPU query, nanoseconds; 0 when unknown.
i64 get_gpu_query_average(std::string_view zone);
// The clickable icons of lights, forces, emitters, colliders, cameras and the simulation.
void ui_viewport_primitive_icons(kui::Context *ui, nodes::Node_Camera *camera, const kui::Rect &rect);

}  // namespace main
