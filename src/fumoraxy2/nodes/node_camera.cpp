// The Camera and Camera: Look At node types: records and pins, the camera's update, its
// orientation, aiming, zoom and copy, and both layouts.
#include "fumoraxy2/nodes/nodes_internal.h"

#include "core/format.h"

#include <algorithm>
#include <cmath>

namespace nodes {

namespace {

// The compatible types name the two node types that node_camera_update knows how to follow.
Pin_Info camera_inputs[] = {
    {.label = "Control",
     .description = "External control for camera, such as look at.",
     .singleton = true,
     .compatible_types = compatible_types_camera_control},
};
Pin_Info camera_outputs[] = {{.label = "Camera", .description = "Represents camera data."}};
Pin_Info camera_look_at_outputs[] = {
    {.label = "Camera Control", .description = "Connects to camera data.", .compatible_types = compatible_types_camera},
};

// node_camera_get_parameters compares its tab argument with these exact strings, so a renamed or
// added tab needs the same change there; a name without a branch yields no rows.
constexpr std::string_view camera_tabs[] = {"General", "Transform", "Display", "Preview", "Backplate"};
constexpr std::string_view camera_import_extensions[] = {"png", "tga", "jpg", "jpeg", "exr"};

constexpr f64 DEG_TO_RAD = 0.017453292519943295;
constexpr f64 RAD_TO_DEG = 57.29577951308232;

constexpr f64 MIN_DISPLAY_RESOLUTION = 8;
constexpr f64 MIN_ORTHOGRAPHIC_WIDTH = 0.001;
// Keeps the camera off the focus point in radius mode, so the distance handed to pending_distance
// does not collapse to zero.
constexpr f64 MIN_LOOK_AT_RADIUS = 0.001;
constexpr f64 MIN_ZOOM_DISTANCE = 0.001;
constexpr f64 MAX_ZOOM_DISTANCE = 10000;

// Wrapping ranges: low end and period.
constexpr f64 PITCH_LOW = -179.999, PITCH_PERIOD = 359.998;
// Nearly two full turns wide, so a yaw of 350 stays 350 instead of turning into -10; a yaw of 400
// wraps to -319.998.
constexpr f64 YAW_ROLL_LOW = -359.999, YAW_ROLL_PERIOD = 719.998;
// Stops just short of straight up and straight down. A pitch of 100 does not stick at the limit
// but comes back in from the other end, as -79.998.
constexpr f64 LOOK_AT_PITCH_LOW = -89.999, LOOK_AT_PITCH_PERIOD = 179.998;
constexpr f64 LOOK_AT_YAW_LOW = -360, LOOK_AT_YAW_PERIOD = 720;

f64 length(const F64x3 &v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
F64x3 sub(const F64x3 &a, const F64x3 &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
F64x3 cross(const F64x3 &a, const F64x3 &b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
f64 dot(const F64x3 &a, const F64x3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The pin at the other end of the "Control" pin's first link that resolves, or null.
graph::Pin *find_controller_pin(graph::Node *node) {
    // A camera without the pin and a camera with nothing linked both give null, which callers read
    // as "no controller".
    graph::Input_Pin *pin = find_input_pin_by_label(node, CAMERA_CONTROL_PIN_LABEL);
    return pin ? get_first_linked_pin(pin) : nullptr;
}
// For callers that need the node alone. An Import node can offer several camera pins, so
// node_camera_update uses find_controller_pin instead and passes the pin on.
graph::Node *find_controller(graph::Node *node) {
    graph::Pin *source = find_controller_pin(node);
    return source ? source->parent : nullptr;
}

// False for a null node, so callers can test an absent controller without a check of their own.
bool is_type(const graph::Node *node, graph::Type_Id type) { return node && node->info && node->info->type == type; }

}  // namespace

// Each entry has a matching branch in node_camera_update and in the "Transform" tab of
// node_camera_get_parameters. A new controller type needs all three, and the array size is
// repeated in the header.
const graph::Type_Id compatible_types_camera_control[2] = {
    graph::type_id<Node_Camera_Utility_Look_At>(),
    graph::type_id<Node_Import>(),
};

Node_Info node_camera_info = {
    .base = {.label = "Camera",
             .vtable = {.update = node_camera_update, .get_parameters = node_camera_get_parameters},
             .description = "This node represents a camera that can be used to render images from a specific vantage "
                            "point. Cameras can be imported if needed.",
             .tabs = camera_tabs,
             .import_file_ext = camera_import_extensions},
    .parameters = node_camera_parameters,
    .input_pins = camera_inputs,
    .output_pins = camera_outputs,
};

// Has no update function: the fields are read by apply_look_at when the linked Camera updates, and
// that call also corrects them in place.
Node_Info node_camera_look_at_info = {
    .base = {.label = "Camera: Look At",
             .vtable = {.get_parameters = node_camera_look_at_get_parameters},
             .description = "This node plugs into a camera to set a specific look at position and is great for "
                            "achieving smooth panning shots and orbits around volumes."},
    .parameters = node_camera_look_at_parameters,
    .output_pins = camera_look_at_outputs,
};

// Shifts v so that the range starts at 0, reduces it by whole periods and shifts it back. With low
// -179.999 and period 359.998, 190 becomes 369.999, then 10.001, and returns as -169.998; -200
// returns as 159.998. A value already inside comes back unchanged apart from rounding. The period
// must be positive.
f64 wrap_angle(f64 v, f64 low, f64 period) {
    if (!std::isfinite(v)) return v;  // nothing to wrap; and no loop that never ends
    f64 x = v - low;
    // Whole periods at once: the same as adding one period at a time while negative.
    if (x < 0) x += std::ceil(-x / period) * period;
    // Covers rounding in the line above, which can leave x a hair below zero.
    if (x < 0) x += period;
    // Rounding to the nearest period leaves r between minus and plus half a period, so the next
    // line lifts a negative r by one period into the range.
    f64 r = x - std::round(x / period) * period;
    if (r < 0) r += period;
    return r + low;
}

// Works on the effective angles; the user's in `exposed` stay as typed. With all angles zero the
// basis is the scene frame itself. Positive yaw turns left, so yaw 90 gives forward (-1, 0, 0) and
// right (0, 1, 0); positive pitch looks up.
void camera_update_orientation(Node_Camera *c) {
    c->pitch = wrap_angle(c->pitch, PITCH_LOW, PITCH_PERIOD);
    c->yaw = wrap_angle(c->yaw, YAW_ROLL_LOW, YAW_ROLL_PERIOD);
    c->roll = wrap_angle(c->roll, YAW_ROLL_LOW, YAW_ROLL_PERIOD);
    // Taken after wrapping, so that the basis and the stored angles describe the same orientation.
    const f64 y = c->yaw * DEG_TO_RAD, p = c->pitch * DEG_TO_RAD, r = c->roll * DEG_TO_RAD;
    const f64 cy = std::cos(y), sy = std::sin(y), cp = std::cos(p), sp = std::sin(p), cr = std::cos(r),
              sr = std::sin(r);
    c->forward = {-cp * sy, cp * cy, sp};
    c->right = {cy * cr - sp * sy * sr, sp * cy * sr + sy * cr, -cp * sr};
    c->up = {sy * cr * sp + cy * sr, sy * sr - cy * cr * sp, cp * cr};
}

// Builds the level basis for the direction first, then turns right and up about the direction by
// the roll. Neither vector has to be of unit length. The roll is wrapped even when the function
// returns early.
void camera_look_along(Node_Camera *c, const F64x3 *direction, const F64x3 *world_up) {
    c->roll = wrap_angle(c->roll, YAW_ROLL_LOW, YAW_ROLL_PERIOD);
    const f64 dl = length(*direction), ul = length(*world_up);
    // Written as a negated comparison so that a NaN length returns here as well, instead of
    // spreading into the basis.
    if (!(dl > 0) || !(ul > 0)) return;  // no direction (or no up): keep the previous basis
    const F64x3 f = {(*direction)[0] / dl, (*direction)[1] / dl, (*direction)[2] / dl};
    const F64x3 u = {(*world_up)[0] / ul, (*world_up)[1] / ul, (*world_up)[2] / ul};
    // Forward cross up gives the right-hand side: (0, 1, 0) with up (0, 0, 1) yields (1, 0, 0).
    // Lift is the part of the up vector perpendicular to f.
    F64x3 side = cross(f, u);
    const f64 fu = dot(f, u);
    F64x3 lift = {u[0] - fu * f[0], u[1] - fu * f[1], u[2] - fu * f[2]};
    // Parallel to up: no side vector, no yaw to derive; keep the previous basis.
    const f64 side_length = length(side), lift_length = length(lift);
    // This test must come before the divisions below, which would otherwise blow up a nearly zero
    // vector into an arbitrary axis.
    if (!(side_length > 1e-12) || !(lift_length > 1e-12)) return;
    // Both have the length sin(angle between f and u); made unit so that the basis is
    // orthonormal and the pitch derived below is the angle itself.
    for (usize k = 0; k < 3; k++) {
        side[k] /= side_length;
        lift[k] /= lift_length;
    }
    // Rodrigues rotation about f by the roll.
    const f64 a = c->roll * DEG_TO_RAD, ca = std::cos(a), sa = std::sin(a);
    // Same turning sense as camera_update_orientation: for forward +y, a roll of 90 takes right
    // from +x to -z.
    auto rotate = [&](const F64x3 &v) {
        const F64x3 fxv = cross(f, v);
        const f64 fv = dot(f, v);
        return F64x3{ca * v[0] + (1 - ca) * fv * f[0] + sa * fxv[0], ca * v[1] + (1 - ca) * fv * f[1] + sa * fxv[1],
                     ca * v[2] + (1 - ca) * fv * f[2] + sa * fxv[2]};
    };
    c->forward = f;
    c->right = rotate(side);
    c->up = rotate(lift);
    // Worked case with zero roll: direction (0, 1, 1) gives right (1, 0, 0) and up (0, -0.707,
    // 0.707), so yaw is atan2(0, 1) = 0 and pitch is atan2(0.707, 0.707) = 45 degrees.
    const f64 yaw = std::atan2(c->right[1], c->right[0]);
    const f64 pitch = std::atan2(std::sin(yaw) * c->up[0] - std::cos(yaw) * c->up[1],
                                 std::cos(yaw) * f[1] - std::sin(yaw) * f[0]);
    c->yaw = yaw * RAD_TO_DEG;
    c->pitch = pitch * RAD_TO_DEG;
}

// Reads the effective position and basis but writes the exposed values, so the move shows after
// the next node_camera_update. That update must run before another perspective zoom: `distance`
// changes at once while `position` does not, and a second call would compute a different pivot.
// Positive steps zoom in, negative ones out.
void camera_zoom(Node_Camera *c, f64 steps) {
    if (c->locked || steps == 0) return;
    if (c->projection == fs::Camera_Projection::Orthographic) {
        c->exposed.orthographic_width = std::max(MIN_ORTHOGRAPHIC_WIDTH, c->exposed.orthographic_width - 3 * steps);
        return;
    }
    // The pivot is computed with the old distance, before it is replaced, and stays fixed while
    // the camera slides along forward.
    const F64x3 pivot = {c->position[0] + c->distance * c->forward[0], c->position[1] + c->distance * c->forward[1],
                         c->position[2] + c->distance * c->forward[2]};
    // From distance 10, one step gives 9.5 and moves the camera 0.5 forward; minus one step gives
    // about 10.526. The lower limit keeps the camera from reaching or passing the pivot.
    const f64 d = std::clamp(std::pow(0.95, steps) * c->distance, MIN_ZOOM_DISTANCE, MAX_ZOOM_DISTANCE);
    c->distance = d;
    for (usize k = 0; k < 3; k++) c->exposed.position[k] = pivot[k] - d * c->forward[k];
}

// Reading effective values means that a source steered by a controller hands over the view it has
// now, not the parameters beneath it. Writing exposed ones is needed because the destination's
// next update rebuilds its effective values from there.
void copy_camera(Node_Camera *d, const Node_Camera *s) {
    // Copying a camera onto itself would overwrite the user's exposed values with the effective
    // ones.
    if (d == s) return;
    d->exposed.projection = s->projection;
    d->exposed.position = s->position;
    d->exposed.orthographic_width = s->orthographic_width;
    d->exposed.field_of_view = s->field_of_view;
    d->exposed.roll = s->roll;
    d->exposed.pitch = s->pitch;
    d->exposed.yaw = s->yaw;
    d->exposed.near_plane = s->near_plane;
    d->exposed.far_plane = s->far_plane;
    d->display_resolution = s->display_resolution;
    d->scale_to_fit = s->scale_to_fit;
    d->display_scale_multiplier = s->display_scale_multiplier;
    d->distance = s->distance;
    d->forward = s->forward;
    d->right = s->right;
    d->up = s->up;
    d->use_back_plate = s->use_back_plate;
    d->backplate_frame_rate = s->backplate_frame_rate;
    d->backplate_first_frame = s->backplate_first_frame;
    d->backplate_filename = s->backplate_filename;
}

namespace {

// Makes the view left by a controller the user's own, so that unlinking causes no jump. Must cover
// the same fields as copy_exposed_to_effective; a field missing here would snap back to its old
// parameter value.
void copy_effective_to_exposed(Node_Camera *c) {
    c->exposed.projection = c->projection;
    c->exposed.position = c->position;
    c->exposed.orthographic_width = c->orthographic_width;
    c->exposed.field_of_view = c->field_of_view;
    c->exposed.pitch = c->pitch;
    c->exposed.roll = c->roll;
    c->exposed.yaw = c->yaw;
    c->exposed.near_plane = c->near_plane;
    c->exposed.far_plane = c->far_plane;
}

// Starts each update from the user's values, so whatever a controller does not set falls back to
// the parameters and nothing lingers from the previous update.
void copy_exposed_to_effective(Node_Camera *c) {
    c->projection = c->exposed.projection;
    c->position = c->exposed.position;
    c->orthographic_width = c->exposed.orthographic_width;
    c->field_of_view = c->exposed.field_of_view;
    c->pitch = c->exposed.pitch;
    c->roll = c->exposed.roll;
    c->yaw = c->exposed.yaw;
    c->near_plane = c->exposed.near_plane;
    c->far_plane = c->exposed.far_plane;
}

// Expects effective values freshly copied from `exposed`: the roll comes from there in both modes,
// as do projection and clipping planes. The distance to the focus goes to pending_distance and
// reaches `distance` when the control is unlinked.
void apply_look_at(Node_Camera *c, Node_Camera_Utility_Look_At *l) {
    c->exposed.field_of_view = l->field_of_view;  // effective from the next update
    if (l->coordinate_space == Camera_Coordinate_Space::Fixed_Position) {
        c->position = l->camera_position;
        // If the focus coincides with the camera position or lies straight above or below it,
        // camera_look_along leaves the basis alone. The camera then still moves but faces the way
        // its own angles say.
        const F64x3 d = sub(l->focus_position, l->camera_position);
        const F64x3 world_up = {0, 0, 1};
        camera_look_along(c, &d, &world_up);
        c->pending_distance = length(d);
        return;
    }
    // Written back to the Look At node, so its parameters show the corrected values.
    l->pitch = wrap_angle(l->pitch, LOOK_AT_PITCH_LOW, LOOK_AT_PITCH_PERIOD);
    l->yaw = wrap_angle(l->yaw, LOOK_AT_YAW_LOW, LOOK_AT_YAW_PERIOD);
    l->camera_radius = std::max(l->camera_radius, MIN_LOOK_AT_RADIUS);
    c->pitch = l->pitch;
    c->yaw = l->yaw;
    // Must run before the position is computed, which needs the new forward. Focus (0, 0, 0),
    // radius 5 and zero angles give forward (0, 1, 0) and position (0, -5, 0).
    camera_update_orientation(c);
    for (usize k = 0; k < 3; k++) c->position[k] = l->focus_position[k] - l->camera_radius * c->forward[k];
    c->pending_distance = length(sub(l->focus_position, c->position));
}

// The Import node's transform as a matrix (column by column): rotation and uniform scale, then
// the translation.
fs::Mat4 import_matrix(const Node_Import *imp) {
    const Import_Transform t = get_import_transform(imp->curr_xform);
    const Mat3f r = quaternion_to_matrix(t.rotation);
    fs::Mat4 m{};
    // Each rotation column is multiplied by its own scale factor, so scaling acts before rotation.
    // Element (row, col) is at col * 4 + row, which puts the translation in 12 to 14.
    for (usize col = 0; col < 3; col++)
        for (usize row = 0; row < 3; row++) m[col * 4 + row] = r[col * 3 + row] * t.scale[col];
    for (usize row = 0; row < 3; row++) m[12 + row] = t.translation[row];
    m[15] = 1;
    return m;
}

// Returns a · b for column-by-column matrices: applied to a point, b acts first and a second.
fs::Mat4 multiply4(const fs::Mat4 &a, const fs::Mat4 &b) {
    fs::Mat4 out{};
    for (usize col = 0; col < 4; col++)
        for (usize row = 0; row < 4; row++) {
            f32 sum = 0;
            for (usize k = 0; k < 4; k++) sum += a[k * 4 + row] * b[col * 4 + k];
            out[col * 4 + row] = sum;
        }
    return out;
}

// Follows an imported camera: its (animated) transform in the Import node's frame, the three
// offsets on top, its field of view and, unless the own planes are kept, its clipping planes.
void apply_import_camera(Node_Camera *c, Node_Import *imp, const graph::Pin *source) {
    // The position of the pin in camera_pins is also the index of the camera in the asset, so both
    // lists must keep the same order. If the pin, the asset or the camera is not found, the camera
    // keeps the values copied from its own parameters.
    const auto it = std::find(imp->camera_pins.begin(), imp->camera_pins.end(), source);
    if (it == imp->camera_pins.end() || !imp->asset) return;
    const usize k = static_cast<usize>(it - imp->camera_pins.begin());
    const fs::Asset &asset = *imp->asset;
    if (k >= asset.cameras.size()) return;
    const fs::Animated_Camera &cam = asset.cameras[k];

    // In vertical fit, widens or narrows the field of view by the ratio of display aspect to film
    // aspect. A 1920 by 1080 display and a 4 by 3 film give 1.778 / 1.333 = 1.333, so 90 degrees
    // becomes 2 · atan(1.333), about 106.3. Other fits return the angle unchanged.
    auto fit = [&](f32 fov) {
        if (c->sensor_fit != Camera_Sensor_Fit::Vertical) return fov;
        const f32 ac = static_cast<f32>(c->display_resolution[0].value) /
                       static_cast<f32>(std::max(c->display_resolution[1].value, 1.0));
        const f32 af = cam.film_dimensions[0] / std::max(cam.film_dimensions[1], 1.0f);
        return 2 * std::atan(std::tan(fov * 0.01745329238f / 2) * ac / af) * 57.29578f;
    };

    // The static pose and field of view are the fallback: they stay in use without a valid
    // selected animation, or if either keyframe cannot be read.
    kam::FBX_Transform transform = cam.global_transform;
    f32 fov = fit(cam.fov);
    const kam::FBX_Animation *animation = nullptr;
    if (asset.curr_anim_index >= 0 && !asset.animations.empty())
        animation = &asset.animations[std::min(static_cast<usize>(asset.curr_anim_index), asset.animations.size() - 1)];
    if (cam.selected >= 0 && cam.selected < static_cast<i64>(cam.animations.size()) && animation) {
        Frame_Pair f;
        f.blend = fs::animation_frame_at_time(asset.timeline_time, imp->loop_animation, imp->override_fps,
                                              static_cast<f32>(imp->fps), static_cast<f32>(imp->frame_offset),
                                              static_cast<f32>(imp->duration_offset), animation, &f.frame_a,
                                              &f.frame_b);
        // Each frame is the camera's transform, then its field of view as translation x.
        const fs::Keyframe_Animation &frames = cam.animations[static_cast<usize>(cam.selected)];
        // Frames beyond the camera's last one are clamped to it, so a camera track shorter than
        // the animation holds its final pose.
        const i64 last = cam.selected_frames - 1;
        kam::FBX_Transform a[2], b[2];
        if (fs::keyframe_frame(frames, static_cast<u64>(std::clamp<i64>(f.frame_a, 0, last)), a) &&
            fs::keyframe_frame(frames, static_cast<u64>(std::clamp<i64>(f.frame_b, 0, last)), b)) {
            transform = fs::interpolate_fbx_transforms(a[0], b[0], f.blend);
            // Each end is fitted before blending because the fit is not linear in the angle.
            fov = (1 - f.blend) * fit(a[1].translation.v[0]) + f.blend * fit(b[1].translation.v[0]);
        }
    }

    // The camera's transform acts first and the Import node's second, so moving or turning the
    // imported asset carries its camera along.
    const fs::Mat4 m = multiply4(import_matrix(imp), fs::fbx_transform_to_matrix(transform));
    F64x3 axis[3];
    for (usize col = 0; col < 3; col++) {
        F64x3 v = {m[col * 4], m[col * 4 + 1], m[col * 4 + 2]};
        // Removes the scale from the axes, since the basis and the angles derived from it need
        // unit vectors. A zero axis is left at zero rather than divided by zero.
        const f64 l = length(v);
        if (l > 0)
            for (f64 &x : v) x /= l;
        axis[col] = v;
    }
    const F64x3 &c0 = axis[0], &c1 = axis[1], &c2 = axis[2];
    const f64 y = c->yaw_offset * DEG_TO_RAD, p = c->pitch_offset * DEG_TO_RAD, r = c->roll_offset * DEG_TO_RAD;
    const f64 cy = std::cos(y), sy = std::sin(y), cp = std::cos(p), sp = std::sin(p), cr = std::cos(r),
              sr = std::sin(r);
    // With zero offsets, forward is the matrix's first column, up its second and right its third.
    // The offsets turn the camera about its own axes: a yaw offset of 90 faces it along minus the
    // third column, which is its left.
    for (usize i = 0; i < 3; i++) {
        c->forward[i] = cp * cy * c0[i] + sp * c1[i] - cp * sy * c2[i];
        c->right[i] = (cy * sp * sr + sy * cr) * c0[i] - cp * sr * c1[i] + (cy * cr - sy * sp * sr) * c2[i];
        c->up[i] = (sy * sr - cy * cr * sp) * c0[i] + cp * cr * c1[i] + (sy * cr * sp + cy * sr) * c2[i];
    }
    c->position = {m[12], m[13], m[14]};
    // Inverts the formulas of camera_update_orientation. Forward x and y are -cos(pitch) ·
    // sin(yaw) and cos(pitch) · cos(yaw), so their ratio gives the yaw; the square root below
    // equals |cos(pitch)|, which keeps pitch within -90 to 90. In the roll, the pitch terms cancel
    // and leave sin(roll) and cos(roll).
    const f64 yaw = std::atan2(-c->forward[0], c->forward[1]);
    c->yaw = yaw * RAD_TO_DEG;
    c->pitch = std::atan2(c->forward[2], std::sqrt(c->up[2] * c->up[2] + c->right[2] * c->right[2])) * RAD_TO_DEG;
    c->roll = std::atan2(c->up[1] * std::sin(yaw) + c->up[0] * std::cos(yaw),
                         c->right[1] * std::sin(yaw) + c->right[0] * std::cos(yaw)) *
              RAD_TO_DEG;
    // Set directly on the effective value, so it counts in this update and the user's own
    // parameter stays untouched while the link lasts.
    c->field_of_view = fov;
    if (!c->custom_clip_planes) {
        c->near_plane = cam.near_plane;
        c->far_plane = cam.far_plane;
    }
}

}  // namespace

// Corrects invalid parameters, resets the effective values from `exposed`, then lets a linked
// controller override them. The order matters: the controller functions build on the reset values,
// and the unlink case must be handled before the reset.
void node_camera_update(graph::Node *node) {
    Node_Camera *c = graph::node_cast<Node_Camera>(node);
    for (usize k = 0; k < 2; k++)
        if (!(c->display_resolution[k].value >= MIN_DISPLAY_RESOLUTION))
            c->display_resolution[k].value = MIN_DISPLAY_RESOLUTION;
    // The far plane is never left in front of the near one: near 0.1 with far 0.05 gives far 0.1.
    // A NaN needs its own test because it compares false.
    if (std::isnan(c->exposed.far_plane) || c->exposed.far_plane < c->exposed.near_plane)
        c->exposed.far_plane = c->exposed.near_plane;

    graph::Pin *source = find_controller_pin(node);
    graph::Node *controller = source ? source->parent : nullptr;
    // The effective fields still hold the controller's last result here; the copy in the other
    // direction below would destroy it.
    if (!controller && c->had_camera_control) {
        // The control has just been unlinked: stay where it left the camera.
        copy_effective_to_exposed(c);
        c->distance = c->pending_distance;
    }
    copy_exposed_to_effective(c);
    camera_update_orientation(c);
    if (is_type(controller, graph::type_id<Node_Camera_Utility_Look_At>()))
        apply_look_at(c, graph::node_cast<Node_Camera_Utility_Look_At>(controller));
    else if (is_type(controller, graph::type_id<Node_Import>()))
        apply_import_camera(c, graph::node_cast<Node_Import>(controller), source);
    // Stored last, since the unlink test above needs the value from the previous update.
    c->had_camera_control = controller != nullptr;
}

// Appends the rows for one tab: names of parameters to edit, or entries starting with "#", such as
// "#text" followed by ready-made text. The rows depend on the controller linked at the time of the
// call.
void node_camera_get_parameters(graph::Node *node, std::string_view tab, std::vector<std::string> *res) {
    Node_Camera *c = graph::node_cast<Node_Camera>(node);
    graph::Node *controller = find_controller(node);
    if (tab == "General") {
        append_all(res, {"#camera_activate_and_copy", "locked"});
    } else if (tab == "Transform") {
        const bool look_at = is_type(controller, graph::type_id<Node_Camera_Utility_Look_At>());
        const bool import = is_type(controller, graph::type_id<Node_Import>());
        if (!controller) {
            append_all(res, {"exposed.position", "exposed.yaw", "exposed.pitch", "exposed.roll", "exposed.near_plane",
                             "exposed.far_plane"});
            return;
        }
        // Shown as text because the controller sets these values on every update, so edits to the
        // parameters would have no effect while it is linked.
        if (look_at || import) {
            res->push_back(core::format("#text Position: %.3f m, %.3f m, %.3f m", c->position[0], c->position[1],
                                        c->position[2]));
            res->push_back(core::format("#text Yaw: %.3f °", c->yaw));
            res->push_back(core::format("#text Pitch: %.3f °", c->pitch));
        }
        // Roll and the clipping planes stay editable because apply_look_at takes them from the
        // camera's own parameters.
        if (look_at) {
            append_all(res, {"exposed.roll", "exposed.near_plane", "exposed.far_plane"});
        } else if (import) {
            res->push_back(core::format("#text Roll: %.3f °", c->roll));
            append_all(res, {"yaw_offset", "pitch_offset", "roll_offset", "custom_clip_planes"});
            if (c->custom_clip_planes) {
                append_all(res, {"exposed.near_plane", "exposed.far_plane"});
            } else {
                res->push_back(core::format("#text Near clipping plane: %.3f m", c->near_plane));
                res->push_back(core::format("#text Far clipping plane: %.3f m", c->far_plane));
            }
        }
        res->emplace_back("#camera_use");
    } else if (tab == "Display") {
        res->emplace_back("exposed.projection");
        // The field of view becomes text under a controller, since both controller types supply
        // it.
        if (c->exposed.projection == fs::Camera_Projection::Orthographic) res->emplace_back("exposed.orthographic_width");
        else if (controller) res->push_back(core::format("#text Field of view: %.3f °", c->field_of_view));
        else res->emplace_back("exposed.field_of_view");
        // The render aspect against the camera that feeds the Render node downstream.
        Node_Camera *render_camera = nullptr;
        // Searches downstream for the Render node, then back upstream from there, so the
        // resolution compared belongs to the camera found from the Render node and not necessarily
        // to this one.
        Node_Render *render = find_connected_node<Node_Render>(node, Direction::Outputs);
        if (render) render_camera = find_connected_node<Node_Camera>(&render->node, Direction::Inputs);
        // Either way display_resolution gets one row; on a mismatch it is wrapped in an
        // "#attention" entry with the message.
        if (render && render_camera && render_aspect_differs(*render, render_camera->display_resolution))
            res->emplace_back("#attention display_resolution Camera's aspect ratio does not match Render node's aspect "
                              "ratio");
        else res->emplace_back("display_resolution");
        res->emplace_back("sensor_fit");
    } else if (tab == "Preview") {
        append_all(res, {"scale_to_fit", "display_scale_multiplier"});
    } else if (tab == "Backplate") {
        res->emplace_back("use_back_plate");
        // With the backplate off, the switch is the tab's one row.
        if (!c->use_back_plate) return;
        append_all(res, {"#import_file", "backplate_blend_mode"});
        if (!c->backplate_filename.empty()) res->emplace_back("#set_resolution_from_backplate");
        res->emplace_back("animated_backplate");
        if (c->animated_backplate) append_all(res, {"backplate_frame_rate", "backplate_first_frame"});
    }
}

// The tab name is ignored because this node type has none. The rows follow the mode, matching the
// fields that apply_look_at reads in each: a camera position, or a radius with two angles.
void node_camera_look_at_get_parameters(graph::Node *node, std::string_view, std::vector<std::string> *res) {
    Node_Camera_Utility_Look_At *l = graph::node_cast<Node_Camera_Utility_Look_At>(node);
    append_all(res, {"focus_position", "field_of_view", "coordinate_space"});
    if (l->coordinate_space == Camera_Coordinate_Space::Fixed_Position) res->emplace_back("camera_position");
    else append_all(res, {"camera_radius", "yaw", "pitch"});
}

}  // namespace nodes
