// The viewport camera driven by the user: one navigation frame per control scheme with its
// status-bar hints (orbit, pan, first-person look with key flying, zoom by wheel or drag, the
// pointer pinned during a drag), the camera commands of the shortcut system, and the step that
// plays the project's camera transition. The camera's exposed values are written; the
// effective values and the basis are read.
#include "fumoraxy2/viewport/viewport.h"
#include "fumoraxy2/viewport/viewport_manip.h"

#include "fumoraxy2/preferences/app_state.h"
#include "fumoraxy2/main_window/main_window.h"
#include "fumoraxy2/nodes/nodes.h"
#include "fumoraxy2/project/project.h"
#include "graph/graph.h"
#include "kui/kui.h"
#include "kui/status_bar/kui_status_bar.h"

#include <algorithm>
#include <cmath>

namespace main {

namespace n = nodes;
using kui::Modifier_Key;
using kui::Mouse_Button;

namespace {

F64x3 add(const F64x3 &a, const F64x3 &b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
F64x3 scaled(const F64x3 &a, f64 s) { return {a[0] * s, a[1] * s, a[2] * s}; }

// A reference into the application's config, not a copy: the speed_scale that
// update_viewport_camera stores through it is what camera_pan, camera_look_around and camera_fly
// read afterwards.
Camera_Control_Settings &settings() { return app.config.camera; }

// The point the camera looks at, `distance` ahead along the effective forward vector. Orbit and
// zoom take it before they change anything and then rebuild the position from it, which keeps that
// point fixed in space.
F64x3 pivot(const n::Node_Camera *c) { return add(c->position, scaled(c->forward, c->distance)); }

void update(n::Node_Camera *c) { c->node.vtable->update(&c->node); }

bool held(kui::Button_Set buttons, Mouse_Button b) { return buttons.has(b); }
bool no_button(kui::Button_Set buttons) { return buttons.bits == 0; }

// The status-bar hints of the scheme for the buttons and modifiers held.
void add_hints(const kui::Io &io, kui::Button_Set buttons) {
    // Each hint shows what can be done from the present state: with nothing held a scheme lists
    // all its gestures, and a held button or modifier narrows the list to those still reachable.
    auto *items = &status_bar_items;
    const bool ctrl = io.modifiers.has(Modifier_Key::Ctrl), shift = io.modifiers.has(Modifier_Key::Shift);
    const bool no_modifier = io.modifiers.bits == 0;
    switch (settings().control_kind) {
    case Camera_Control_Kind::Default:
        // Ctrl turns the left drag into a zoom, so the `!ctrl` tests leave only the Ctrl+Left
        // Click hint while it is down.
        if (!ctrl && (no_button(buttons) || held(buttons, Mouse_Button::Left))) kui_status_bar::add_item(items, "Left Click", "Camera Rotate");
        if (!ctrl && (no_button(buttons) || held(buttons, Mouse_Button::Middle))) kui_status_bar::add_item(items, "Middle Click", "Camera Pan");
        if (!ctrl && (no_button(buttons) || held(buttons, Mouse_Button::Right))) {
            kui_status_bar::add_item(items, "Right Click", "Camera Rotate First Person");
            kui_status_bar::add_item(items, "Right Click+W/A/S/D", "Camera Pan in X-Y plane");
            kui_status_bar::add_item(items, "Right Click+Q/E", "Camera Pan in Z plane");
        }
        kui_status_bar::add_item(items, "Ctrl+Left Click", "Camera Zoom");
        break;
    case Camera_Control_Kind::Blender:
        // This scheme uses the middle button for everything, so its hints are chosen by modifier
        // instead of by button. With Alt alone none is shown, matching the Alt test that ends the
        // Blender case in update_viewport_camera.
        if (no_modifier) kui_status_bar::add_item(items, "Middle Click", "Camera Rotate");
        if (no_modifier || ctrl) kui_status_bar::add_item(items, "Ctrl+Middle Click", "Camera Zoom");
        if (no_modifier || shift) kui_status_bar::add_item(items, "Shift+Middle Click", "Camera Pan");
        break;
    case Camera_Control_Kind::Industry_Compatible:
        if (no_button(buttons) || held(buttons, Mouse_Button::Left)) kui_status_bar::add_item(items, "Alt+Left Click", "Camera Rotate");
        if (no_button(buttons) || held(buttons, Mouse_Button::Middle)) kui_status_bar::add_item(items, "Alt+Middle Click", "Camera Pan");
        if (no_button(buttons) || held(buttons, Mouse_Button::Right)) kui_status_bar::add_item(items, "Alt+Right Click", "Camera Zoom");
        break;
    }
}

// Pitch and yaw from a mouse delta, as orbit and look share them.
void turn(n::Node_Camera *c, const F64x2 &delta) {
    // With a sensitivity of 0.25, a delta of (40, 10) lowers yaw by 10 degrees and pitch by 2.5,
    // or raises pitch by 2.5 when orbit_invert_y is set. Only the exposed angles change, so a
    // caller that needs the new forward vector has to call update() first.
    const f64 s = settings().orbit_sensitivity_degrees;
    c->exposed.pitch += (settings().orbit_invert_y ? 1 : -1) * delta[1] * s;
    c->exposed.yaw -= delta[0] * s;
}

void cancel_transition() {
    if (app.project) app.project->camera_transition.active = false;
}

}  // namespace

// Like the other movement functions here, returns whether the camera was moved; a locked one is
// left untouched.
bool camera_orbit(n::Node_Camera *c, const F64x2 &delta) {
    if (c->locked) return false;
    // The pivot must be taken before the turn, while forward still has its old direction. From
    // position (0, 0, 0) with forward (0, 1, 0) and distance 10 it is (0, 10, 0); if the turn
    // makes forward (1, 0, 0), the camera goes to (-10, 10, 0) and still faces the same point.
    const F64x3 p = pivot(c);
    turn(c, delta);
    update(c);
    c->exposed.position = add(p, scaled(c->forward, -c->distance));
    return true;
}

bool camera_pan(n::Node_Camera *c, const F64x2 &delta) {
    if (c->locked) return false;
    const f64 speed = settings().speed_scale;
    // The camera goes against the horizontal delta: at speed 0.1, a delta of (10, 0) shifts it by
    // -1 along its right vector, so the scene appears to follow the pointer.
    c->exposed.position = add(c->exposed.position, add(scaled(c->up, speed * delta[1]), scaled(c->right, -speed * delta[0])));
    return true;
}

// Turns in place: unlike camera_orbit, the position is not rebuilt from the pivot, so the pivot
// swings around the camera. The result is true for an unlocked camera even with a zero delta and
// no command.
bool camera_look_around(kui::Context *ui, n::Node_Camera *c, const F64x2 &delta) {
    if (c->locked) return false;
    turn(c, delta);
    update(c);
    // Taking a command yields 1 or 0, so two opposite commands in the same frame cancel out.
    auto taken = [ui](std::string_view command) { return kui::take_command(ui, command) ? 1.0 : 0.0; };
    const f64 forward = taken("camera_move_forward") - taken("camera_move_backward");
    const f64 right = taken("camera_move_right") - taken("camera_move_left");
    const f64 up = taken("camera_move_up") - taken("camera_move_down");
    const f64 speed = settings().speed_scale;
    c->exposed.position =
        add(c->exposed.position,
            add(add(scaled(c->forward, speed * forward), scaled(c->right, speed * right)), scaled(c->up, speed * up)));
    return true;
}

// `v` holds the amounts along right, forward and world Z. The caller passes it with unit length,
// so the distance covered depends on the two settings alone.
bool camera_fly(n::Node_Camera *c, const F64x3 &v) {
    if (c->locked) return false;
    const f64 k = settings().speed_scale * settings().pan_sensitivity;
    // Q and E move along world Z, not the camera's up.
    c->exposed.position =
        add(c->exposed.position, scaled(add(add(scaled(c->right, v[0]), scaled(c->forward, v[1])), {0, 0, v[2]}), k));
    return true;
}

void update_viewport_camera(kui::Context *ui, n::Node_Camera *c, u64 viewport_id) {
    update_viewport_camera(ui, c, viewport_id, ui->io.mouse_down);
}

// `buttons` replaces only the mouse buttons; modifiers, keys, deltas and scroll still come from
// ui->io.
void update_viewport_camera(kui::Context *ui, n::Node_Camera *c, u64 viewport_id, kui::Button_Set buttons) {
    // 1, 2.
    if (!c) return;
    // Tested before the lock, so a camera that is both driven through its pin and locked shows
    // only this message.
    if (n::is_control_pin_connected(&c->node)) {
        kui_status_bar::add_item(&status_bar_items, "Camera Control is Overridded", "");
        return;
    }
    if (c->locked) {
        kui_status_bar::add_item(&status_bar_items, "Camera is Locked", "");
        return;
    }
    kui::Io &io = ui->io;
    // 3, 4.
    add_hints(io, buttons);
    const Camera_Control_Kind scheme = settings().control_kind;
    const bool ctrl = io.modifiers.has(Modifier_Key::Ctrl), shift = io.modifiers.has(Modifier_Key::Shift),
               alt = io.modifiers.has(Modifier_Key::Alt);
    // Has to be set before the scheme switch below, since pan, look and fly read it from the
    // settings. Shift slows movement to a fifth in the Default scheme only; in the Blender scheme
    // Shift selects panning instead.
    settings().speed_scale = scheme == Camera_Control_Kind::Default && shift ? 0.02 : 0.1;
    n::camera_update_orientation(c);
    // 5, 6.
    const f64 sign = settings().zoom_invert_direction_mouse ? -1 : 1;
    const F64x2 delta = {sign * io.mouse_delta[0], sign * io.mouse_delta[1]};
    // One wheel step of 1 gives a zoom of 0.05. With Shift the horizontal axis is read, where some
    // platforms report a Shift scroll.
    f64 zoom = 0.05 * (shift ? io.scroll_delta[0] : io.scroll_delta[1]);
    if (settings().zoom_invert_direction_wheel) zoom = -zoom;
    // 7.
    const bool engaged = overlay_context.hover_latch;
    bool moved = false;
    auto zoom_drag = [&] {
        if (zoom != 0) return;  // the wheel wins
        // A delta of 20 along the chosen axis makes a zoom of 1. On the vertical axis a negative
        // delta zooms in.
        zoom = (settings().zoom_axis == Camera_Zoom_Axis::Horizontal ? delta[0] : -delta[1]) / 20;
        moved = true;
    };
    bool left = held(buttons, Mouse_Button::Left), middle = held(buttons, Mouse_Button::Middle);
    const bool right = held(buttons, Mouse_Button::Right);
    switch (scheme) {
    case Camera_Control_Kind::Default:
        if (left) {
            if (ctrl) zoom_drag();
            else if (!engaged) moved = camera_orbit(c, delta);
        } else if (middle) {
            if (!engaged) moved = camera_pan(c, delta);
        } else if (right && !engaged) {
            moved = camera_look_around(ui, c, delta);
            // 1. Key flying.
            F64x3 v = {(f64)io.key_down.has(kui::Key::D) - io.key_down.has(kui::Key::A),
                       (f64)io.key_down.has(kui::Key::W) - io.key_down.has(kui::Key::S),
                       (f64)io.key_down.has(kui::Key::E) - io.key_down.has(kui::Key::Q)};
            // Scaling to unit length keeps diagonal flight as fast as straight flight: D and W
            // give (1, 1, 0), which becomes about (0.71, 0.71, 0). Opposite keys cancel to length
            // 0, and the test below then avoids dividing by it.
            const f64 l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            if (l > 0) moved = camera_fly(c, scaled(v, 1 / l)) || moved;
        }
        break;
    case Camera_Control_Kind::Blender:
        // Leaving here stops the drags only; a zoom already read from the wheel is still applied
        // after the switch.
        if (alt || !middle) break;
        // Ctrl is tested first, so Ctrl and Shift together zoom.
        if (ctrl) zoom_drag();
        else if (shift) moved = !engaged && camera_pan(c, delta);
        else moved = !engaged && camera_orbit(c, delta);
        break;
    case Camera_Control_Kind::Industry_Compatible:
        // A middle press made from Alt + left by the emulation counts as the left button.
        if (io.active_alt_press && middle) {
            left = true;
            middle = false;
        }
        if (!alt) break;
        if (left) moved = camera_orbit(c, delta);
        else if (middle) moved = camera_pan(c, delta);
        else if (right) zoom_drag();
        break;
    }
    // 9.
    bool zoomed = false;
    if (zoom != 0) {
        if (c->projection == fumoraxy_simulator::Camera_Projection::Orthographic) {
            // An orthographic view does not change size with distance, so the width is altered
            // instead: a zoom of 1 narrows it by 3.
            c->exposed.orthographic_width += -3 * zoom;
        } else {
            const F64x3 p = pivot(c);
            // Each unit of zoom multiplies the distance by 0.95: from 10, a zoom of 1 gives 9.5
            // and -1 gives about 10.53. The clamp keeps the distance above zero, as a product
            // could never grow again from there.
            const f64 d = std::clamp(std::pow(0.95, zoom) * c->distance, 0.001, 10000.0);
            // An infinite product has been clamped by now, but a NaN passes through the clamp and
            // would spoil both distance and position.
            if (std::isfinite(d)) {
                c->distance = d;
                c->exposed.position = add(p, scaled(c->forward, -d));
            }
        }
        zoomed = true;
    }
    // 2. Keep a drag from running out of the screen: the pointer goes back to the press point.
    if (moved || zoomed) {
        // Only a drag that began in this viewport pins the pointer; a wheel zoom without a press
        // leaves it where it is.
        if (ui->active_id == viewport_id && viewport_id != 0 && !io.use_mouse_compatibility_mode) {
            io.mouse_cursor = kui::Mouse_Cursor::None;
            const core::i32 back[2] = {io.mouse_pressed_pos[0], io.mouse_pressed_pos[1]};
            if (io.set_mouse_pos && io.set_mouse_pos(io.udata, back)) {
                // Done only when the pointer was really moved, so that io and the screen agree on
                // its place.
                io.mouse_pos[0] = back[0];
                io.mouse_pos[1] = back[1];
            }
        }
        // The user's input takes precedence over a camera transition that is still playing.
        cancel_transition();
    }
    // 11.
    c->moved_by_input = moved || zoomed;
}

// ---------------------------------------------------------------------------------------------

namespace {

// The position parameter the focus command looks at, by the first name the type has.
bool active_node_point(graph::Node *node, F64x3 *out) {
    static constexpr std::string_view names[] = {"position", "ambient_position", "light_source_position", "light_position",
                                                 "curr_xform.position"};
    for (std::string_view name : names) {
        const auto it = node->info->parameter_name_map.find(name);
        if (it == node->info->parameter_name_map.end()) continue;
        // The first name the type has decides: if its target cannot be resolved, the function
        // fails without trying the later names.
        const graph::Exposed_Parameter_Target t = graph::get_exposed_parameter_by_id(node, it->second);
        if (!t.node || !t.node->info->registry || !t.node->info->registry->get_parameter_info) return false;
        const graph::Parameter_Info *info = t.node->info->registry->get_parameter_info(t.node->info, t.param_idx);
        if (!info) return false;
        // The offset counts from the resolved target node, which need not be `node`. The type is
        // not checked here, so a name added to the list must stand for three consecutive f64
        // values.
        std::memcpy(out->data(), reinterpret_cast<const char *>(t.node) + info->offset, sizeof(F64x3));
        return true;
    }
    return false;
}

void focus_on_active(n::Node_Camera *c) {
    graph::Context *graph = app.project ? app.project->graph : nullptr;
    graph::Node *active = graph ? graph::find_node_by_id(graph, graph->active_node_id) : nullptr;
    F64x3 p;
    if (!active || !active_node_point(active, &p)) return;
    F64x3 d = {p[0] - c->position[0], p[1] - c->position[1], p[2] - c->position[2]};
    // For a camera at the origin and a target at (3, 4, 0) the length is 5 and the direction (0.6,
    // 0.8, 0). The negated comparison below also rejects NaN.
    const f64 l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Standing on the target there is no direction to face: the camera stays as it is.
    if (!(l > 0) || !std::isfinite(l)) return;
    d = scaled(d, 1 / l);
    const F64x3 world_up = {0, 0, 1};
    n::camera_look_along(c, &d, &world_up);
    // The new angles are carried over to the exposed values, which are the ones user input edits;
    // the position stays as it was.
    c->exposed.pitch = c->pitch;
    c->exposed.yaw = c->yaw;
}

}  // namespace

void camera_handle_shortcuts(kui::Context *ui, n::Node_Camera *c) {
    // Returns before any command is taken, so a pin-driven or locked camera consumes none of them.
    if (!c || n::is_control_pin_connected(&c->node) || c->locked) return;
    // Panning by shortcut moves a tenth of the distance, so a camera 5 away moves by 0.5; the
    // lower bound keeps a very close camera from getting stuck.
    const f64 step = std::max(0.1 * c->distance, 0.001);
    auto taken = [ui](std::string_view command) { return kui::take_command(ui, command); };
    // Orbit and roll steps start from the effective angles, not the exposed ones.
    const f64 pitch = c->pitch, yaw = c->yaw, roll = c->roll;
    auto pan = [c](const F64x3 &v) { c->exposed.position = add(c->exposed.position, v); };
    // In the order of the command table: the first performed is carried out, the rest wait.
    if (taken("focus-camera-on-active")) focus_on_active(c);
    else if (taken("camera-front")) start_camera_transition(ui, c, 0, 180, 0, 0);
    else if (taken("camera-right")) start_camera_transition(ui, c, 0, 90, 0, 0);
    else if (taken("camera-top")) start_camera_transition(ui, c, -90, 0, 0, 0);
    else if (taken("camera-roll-right")) start_camera_transition(ui, c, std::abs(pitch) > 75 ? pitch + 180 : pitch, yaw + 180, roll, 0);
    else if (taken("camera-orbit-left")) snap_camera_transition(ui, c, pitch, yaw - 15, roll);
    else if (taken("camera-orbit-right")) snap_camera_transition(ui, c, pitch, yaw + 15, roll);
    else if (taken("camera-orbit-up")) snap_camera_transition(ui, c, pitch - 15, yaw, roll);
    else if (taken("camera-orbit-down")) snap_camera_transition(ui, c, pitch + 15, yaw, roll);
    else if (taken("camera-zoom-in")) n::camera_zoom(c, 1);
    else if (taken("camera-zoom-out")) n::camera_zoom(c, -1);
    else if (taken("camera-roll-ccw")) snap_camera_transition(ui, c, pitch, yaw, roll - 15);
    else if (taken("camera-roll-cw")) snap_camera_transition(ui, c, pitch, yaw, roll + 15);
    else if (taken("camera-pan-left")) pan(scaled(c->right, -step));
    else if (taken("camera-pan-right")) pan(scaled(c->right, step));
    else if (taken("camera-pan-up")) pan(scaled(c->up, step));
    else if (taken("camera-pan-down")) pan(scaled(c->up, -step));
}

// Plays the same transition object that cancel_transition deactivates, with the ui's current time
// as its clock.
void animate_camera_transition(kui::Context *ui, Project *project, n::Node_Camera *c) {
    if (!project || !c) return;
    play_camera_transition(&project->camera_transition, c, ui->current_time);
}

}  // namespace main
