// The manipulators of one frame: which node the gizmos edit, which modes its type supports, its
// transform manipulators and the camera data they are tested and drawn with.
#include "fumoraxy2/viewport/viewport_manip.h"
#include "fumoraxy2/viewport/viewport_internal.h"

#include "fumoraxy2/preferences/app_state.h"
#include "fumoraxy2/nodes/nodes.h"
#include "fumoraxy2/setup/simulation_setup.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/simulation_context.h"
#include "graph/graph.h"
#include "kui/kui.h"

#include <cmath>
#include <numbers>

namespace main {

namespace n = nodes;
using overlay::Manip;
using overlay::Manip_Kind;
using overlay::Manip_Mode;

namespace {

constexpr f64 radians = std::numbers::pi / 180;

bool enabled(const graph::Node *node) { return node->on && !node->disabled; }

// A force whose visualisation is shown and whose force is on.
bool force_showing_visualisation(graph::Node *node) {
    // Accepts null, so get_manipulator_target_node can pass the selection on without checking it.
    if (!node || !enabled(node)) return false;
    if (auto *f = node_as<n::Node_Force_Point>(node)) return f->force_active && f->visual_enable;
    if (auto *f = node_as<n::Node_Force_Line>(node)) return f->force_active && f->visual_enable;
    if (auto *f = node_as<n::Node_Force_Toroidal>(node)) return f->force_active && f->visual_enable;
    if (auto *f = node_as<n::Node_Force_Vector_Field>(node)) return f->force_active && f->visual_enable;
    if (auto *f = node_as<n::Node_Force_Noise>(node)) return f->force_active && f->visual_enable;
    // This type has its own flag for being active, unlike the other forces.
    if (auto *f = node_as<n::Node_Force_Vorticles>(node)) return f->vorticles_active && f->visual_enable;
    return false;
}

// Resets the drag fields of an idle manipulator to the node's state at `position`.
void set_idle(Manip *m, const F64x3 &position, const F64x4 &orientation) {
    // Start and current position are made equal and the delta zero, so the next drag begins
    // without a jump. Rotation gets the node's orientation too, since apply_rotate reads it back
    // even when nothing is dragged.
    m->position = position;
    m->drag_start_position = position;
    m->drag_delta = {0, 0, 0};
    m->orientation = orientation;
    m->rotation = orientation;
    m->values[0] = 0;
}

// The two end points of a directional or spot light.
void build_light_ends(overlay::Context *ctx, graph::Node *node, Manip_Kind kind, f64 azimuth, f64 elevation,
                      i64 active_part) {
    resize_manips(&ctx->manips, 1);
    Manip &m = ctx->manips[0];
    // The stored end is taken over once the manipulator already has this light's kind. On the
    // first frame after another kind of gizmo it starts at end 0, whatever the node says.
    m.attached_end = m.kind == kind && active_part == 1 ? 1 : 0;
    const F64x3 a = get_node_position(node).value, b = get_node_position(node, true).value;
    // A drag on the first axis keeps the angle it began with. Other drags let it follow the node,
    // while the pose and both ends are refreshed on idle frames alone.
    if (!(m.active && m.hover_axis[0])) {
        m.angle = -azimuth * radians;
        if (!m.active) {
            set_idle(&m, m.attached_end == 0 ? a : b, euler_to_quaternion(azimuth * radians, elevation * radians, 0));
            m.kind = kind;
            m.end_a = a;
            m.end_b = b;
        }
    }
    // The target end has no rotate gizmo.
    if (m.attached_end == 1 && ctx->mode == Manip_Mode::Rotate) ctx->manips.clear();
}

void build_camera(overlay::Context *ctx, n::Node_Camera *target, const n::Node_Camera *view_camera) {
    // The camera one looks through gets no gizmo: it would sit at the eye itself.
    if (target == view_camera) {
        ctx->manips.clear();
        return;
    }
    resize_manips(&ctx->manips, 1);
    Manip &m = ctx->manips[0];
    if (m.active && m.hover_axis[0]) return;
    // Still refreshed during a drag on another axis; everything below this point waits until the
    // manipulator is idle.
    m.angle = target->yaw * radians;
    if (m.active) return;
    const n::Camera_Exposed &e = target->exposed;
    // Built from the user's values, the same fields and the same order that apply_rotate writes.
    // Using the effective ones could make an idle gizmo edit the camera.
    set_idle(&m, e.position, euler_to_quaternion(e.roll * radians, e.pitch * radians, e.yaw * radians));
    m.kind = Manip_Kind::Camera;
    m.scale = get_node_scale(&target->node);
    m.scale_factor = {1, 1, 1};
}

void build_single(overlay::Context *ctx, graph::Node *node) {
    resize_manips(&ctx->manips, 1);
    Manip &m = ctx->manips[0];
    // A drag keeps the record as it was at the start, scale included. apply_scale needs that,
    // because it multiplies this scale by the growing factor.
    if (m.active) return;
    set_idle(&m, get_node_position(node).value, euler_degrees_to_quaternion_f64(get_node_rotation(node).value));
    m.kind = Manip_Kind::Transform;
    m.scale = get_node_scale(node);
    m.scale_factor = {1, 1, 1};
}

void build_per_placement(overlay::Context *ctx, graph::Node *node) {
    thread_local std::vector<Placed_Copy> placed;
    collect_placed_copies(node, &placed);
    // One manipulator per placed copy, matched by index from frame to frame. Without copies the
    // list becomes empty and the write-back skips the transform step.
    resize_manips(&ctx->manips, placed.size());
    for (size_t i = 0; i < placed.size(); ++i) {
        Manip &m = ctx->manips[i];
        // Written even during a drag: the placement can move under the gizmo.
        m.position = placed[i].position;
        if (m.active) continue;
        set_idle(&m, m.position, placed[i].orientation);
        m.scale = get_node_scale(node);
        m.scale_factor = {1, 1, 1};
        m.kind = Manip_Kind::Transform;
    }
}

// The grouping has to agree with target_class in the write-back: lights and single nodes are read
// from manips[0], the others by placement index. A node put in one group here and in another there
// would have its drag stored in the wrong space.
void build_transform_manips(overlay::Context *ctx, graph::Node *target, const n::Node_Camera *view_camera) {
    if (auto *l = node_as<n::Node_Light_Directional>(target))
        build_light_ends(ctx, target, Manip_Kind::Directional_Light, l->light_azimuth, l->light_elevation, l->active_part);
    else if (auto *l = node_as<n::Node_Light_Spot>(target))
        build_light_ends(ctx, target, Manip_Kind::Spot_Light, l->light_azimuth, l->light_elevation, l->active_part);
    else if (auto *c = node_as<n::Node_Camera>(target))
        build_camera(ctx, c, view_camera);
    else if (graph::node_is<n::Node_Emitter>(target) || graph::node_is<n::Node_Import>(target) ||
             graph::node_is<n::Node_Shape_Particles>(target) || graph::node_is<n::Node_Collider>(target) ||
             graph::node_is<n::Node_Particles_Emitter>(target))
        build_single(ctx, target);
    else
        build_per_placement(ctx, target);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

graph::Node *get_manipulator_target_node(graph::Context *graph) {
    if (!graph) return nullptr;
    graph::Node *selected = graph::find_node_by_id(graph, graph->active_node_id);
    auto *simulation = node_as<n::Node_Simulation>(graph::find_unique_node(graph, graph::type_id<n::Node_Simulation>()));
    // With a persistent gizmo the simulation node stays the target whatever is selected, except
    // for a selected force that is on and shows its visualisation. Selecting a light in that state
    // therefore still edits the simulation.
    if (simulation && simulation->visual_enable && simulation->persistent_gizmo)
        return force_showing_visualisation(selected) ? selected : &simulation->node;
    return selected;
}

bool node_supports_manip_mode(const graph::Type_Info *type, Manip_Mode mode) {
    using graph::type_id;
    // True when the type equals one of the listed node types. It compares type ids, so no node is
    // needed.
    auto any_of = [type]<class... T>() { return ((type == type_id<T>()) || ...); };
    const bool move_rotate = any_of.operator()<n::Node_Camera, n::Node_Collider, n::Node_Emitter, n::Node_Particles_Emitter,
                                               n::Node_Shape_Burst, n::Node_Shape_Transform, n::Node_Force_Line,
                                               n::Node_Force_Toroidal, n::Node_Force_Vector_Field,
                                               n::Node_Light_Directional, n::Node_Light_Spot>();
    const bool all_three =
        any_of.operator()<n::Node_Force_Noise, n::Node_Import, n::Node_Shape_Particles, n::Node_Shape_Primitive>();
    const bool move_only = any_of.operator()<n::Node_Force_Point, n::Node_Force_Vorticles, n::Node_Light_Ambient,
                                             n::Node_Light_Point, n::Node_Simulation>();
    // The three lists don't overlap: Move takes all of them, Rotate two, Scale one. A type in none
    // of them, such as Node_Shape_Blend, gets no transform manipulator, and neither does any type
    // in Hidden mode.
    switch (mode) {
    case Manip_Mode::Move: return move_rotate || all_three || move_only;
    case Manip_Mode::Rotate: return move_rotate || all_three;
    case Manip_Mode::Scale: return all_three;
    default: return false;
    }
}

// Elements below the new count keep their contents, and that is how a drag lasts from one frame to
// the next.
void resize_manips(std::vector<Manip> *list, size_t count) {
    // resize value-initialises new elements: they start zeroed as the record's defaults say.
    list->resize(count);
}

// The projection, view and fitted field of view of the frame's camera.
void set_camera_data(overlay::Context *ctx, const fumoraxy_simulator::Simulation_Context *sim, n::Node_Camera *camera,
                     bool default_camera, const kui::Rect &rect, f64 manip_scale) {
    // A view without height counts as one pixel high, so the aspect ratio has no division by zero.
    const f64 w = rect.w, h = rect.h > 0 ? rect.h : 1;
    const f64 aspect = w / h;
    f64 fit = 1;
    // The camera's own picture is fitted into the view, and fit says how much wider the view is. A
    // 1080 by 1080 picture in a 1600 by 900 view is 900 wide, so fit is 1.78. A picture wider than
    // the view fills its width and gives 1, and the default camera has no picture to fit.
    if (!default_camera) {
        const f64 rw = std::trunc((f64)camera->display_resolution[0]), rh = std::trunc((f64)camera->display_resolution[1]);
        if (rw > 0 && rh > 0) {
            const core::f32 ca = (core::f32)(rw / rh);
            const f64 fitted = ca > w / h ? w : std::floor(ca * h);
            if (fitted > 0) fit = w / fitted;
        }
    }
    const f64 voxel = sim ? sim->voxel_size : 0;
    // The tangent of half the horizontal angle over the whole view. In that view, 90 degrees give
    // 1 times 1.78, and dividing by the aspect ratio leaves a vertical half angle of 45 degrees.
    const f64 t0 = std::tan(camera->field_of_view * 0.5 * radians) * fit;
    const f64 v = std::atan(t0 / aspect);
    const bool ortho = camera->projection == fumoraxy_simulator::Camera_Projection::Orthographic;
    overlay::Mat4d p{};
    if (ortho) {
        // Half the visible width: a view-space x of s lands on the clip edge at 1, and a y of s
        // divided by the aspect ratio does the same vertically.
        const f64 s = voxel * camera->orthographic_width * fit;
        p[0] = 1 / s;
        p[5] = aspect / s;
        p[10] = -0.001;
        p[15] = 1;
    } else {
        p[0] = 1 / (aspect * std::tan(v));
        p[5] = 1 / std::tan(v);
        p[10] = -1.0000200002000021;
        // Copies the negated view z into clip w, which is the depth in front of the camera, since
        // the view looks down its negative Z axis.
        p[11] = -1;
        p[14] = -0.2000020000200002;
    }
    const F64x3 &r = camera->right, &u = camera->up, &f = camera->forward, &pos = camera->position;
    auto dot = [](const F64x3 &a, const F64x3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    // Column-major world-to-view matrix. The last column moves the camera position to the origin,
    // and the negated forward row turns the viewing direction into -Z.
    overlay::Mat4d view{r[0], u[0], -f[0], 0, r[1], u[1], -f[1], 0, r[2], u[2], -f[2], 0, -dot(r, pos), -dot(u, pos), dot(f, pos), 1};
    // Projection times view, both column-major, so a point goes through the view matrix first.
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            f64 sum = 0;
            for (int k = 0; k < 4; ++k) sum += p[(size_t)(k * 4 + row)] * view[(size_t)(c * 4 + k)];
            ctx->view_projection[(size_t)(c * 4 + row)] = sum;
        }
    ctx->camera_position = pos;
    ctx->camera_forward = f;
    ctx->camera_right = r;
    ctx->camera_up = u;
    // The full angle in degrees across the whole view. It is wider than the camera's own field of
    // view when fit is above 1: 90 degrees become about 121 in the square-picture example.
    ctx->camera_fov = 2 * std::atan(t0) / radians;
    ctx->camera_moving = camera->moved_by_input;
    ctx->orthographic = ortho;
    ctx->orthographic_width = camera->orthographic_width;
    ctx->aspect = aspect;
    ctx->ndc_scale = ortho ? F64x2{fit * voxel, voxel / aspect * fit} : F64x2{1, 1};
    // Without a simulation these three fields keep what they held before.
    if (sim) {
        ctx->volume_offset = {-sim->zero_position_in_units[0], -sim->zero_position_in_units[1], -sim->zero_position_in_units[2]};
        ctx->voxel_size = sim->voxel_size;
        ctx->vector_grid_buffer = sim->ssbo_vector_grid;
    }
    ctx->size_factor = manip_scale * 0.01;
}

overlay::Pointer_Input pointer_input(const kui::Context *ui, u64 viewport_id) {
    const kui::Io &io = ui->io;
    overlay::Pointer_Input in;
    in.mouse_pos = {(f64)io.mouse_pos[0], (f64)io.mouse_pos[1]};
    in.last_mouse_pos = {(f64)io.last_mouse_pos[0], (f64)io.last_mouse_pos[1]};
    in.mouse_delta = {(f64)io.mouse_delta[0], (f64)io.mouse_delta[1]};
    kui::Button_Set left;
    left.add(kui::Mouse_Button::Left);
    // Compares whole button sets: with a second button down as well, neither the press nor the
    // hold counts.
    in.left_pressed = io.mouse_pressed == left;
    in.left_held = io.mouse_down == left;
    in.shift_only = io.modifiers == kui::modifier_set({kui::Modifier_Key::Shift});
    // A viewport id of 0 is never hot, even though it would match an idle interface whose active
    // or hovered id is 0.
    in.hot = viewport_id != 0 && (ui->active_id == viewport_id || ui->hover_id == viewport_id);
    in.ui_scale = ui->style.scale;
    return in;
}

graph::Node *generate_manip(overlay::Context *ctx, fumoraxy_simulator::Context *simulator, graph::Context *graph,
                            u64 viewport_id, kui::Context *ui, n::Node_Camera *camera, f64 manip_scale) {
    fumoraxy_simulator::Simulation_Context *sim = simulator ? &simulator->sim_ctx : nullptr;
    // 1. Bring the cameras and the end-point lights up to date first.
    if (camera) camera->node.vtable->update(&camera->node);
    graph::Node *target = get_manipulator_target_node(graph);
    if (target && (graph::node_is<n::Node_Camera>(target) || graph::node_is<n::Node_Light_Spot>(target) ||
                   graph::node_is<n::Node_Light_Directional>(target))) {
        // The update may change what the graph holds, so the target is looked up again instead of
        // reusing the old pointer.
        target->vtable->update(target);
        target = get_manipulator_target_node(graph);
    }
    // 2, 3.
    if (!target || !node_supports_manip_mode(target->info->type, ctx->mode))
        ctx->manips.clear();
    else
        build_transform_manips(ctx, target, camera);
    // 4.
    generate_manip_specific(ctx, simulator, graph, ui);
    // 2. Without a camera there is nothing to test the gizmos against.
    const kui::Rect rect = app.viewport_marker.rect;
    if (!camera) {
        ctx->manips.clear();
        ctx->shape_manips.clear();
        return get_manipulator_target_node(graph);
    }
    // Recognised by its address in the project; set_camera_data then skips the fitting to a
    // picture size.
    const bool default_camera = app.project && app.project->default_camera == &camera->node;
    set_camera_data(ctx, sim, camera, default_camera, rect, manip_scale);
    // 6, 7.
    overlay::get_manip_hoverinfo(ctx, {(f64)rect.x, (f64)rect.y, (f64)rect.w, (f64)rect.h}, pointer_input(ui, viewport_id));
    apply_manip_change(ctx, graph, ui);
    // 8.
    return get_manipulator_target_node(graph);
}

}  // namespace main
