// The camera gizmo (six axis discs in the view's lower-left corner), its circular buttons and
// the camera transitions a click on it starts.
#include "fumoraxy2/viewport/viewport.h"

#include "fumoraxy2/preferences/app_state.h"
#include "fumoraxy2/nodes/nodes.h"
#include "fumoraxy2/project/project.h"
#include "kui/renderer/kui_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace main {

namespace kr = kui_renderer;
using F64x3 = std::array<f64, 3>;

namespace {

F64x3 cross(const F64x3 &a, const F64x3 &b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
f64 dot(const F64x3 &a, const F64x3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// A zero vector, or one whose length is NaN, comes back as zero, because the comparison fails for
// both. camera_gizmo_axes relies on this when up is parallel to forward.
F64x3 normalised(const F64x3 &v) {
    const f64 l = std::sqrt(dot(v, v));
    return l > 0 ? F64x3{v[0] / l, v[1] / l, v[2] / l} : F64x3{0, 0, 0};
}
bool finite3(const F64x3 &v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// The point the camera orbits, taken from the effective position and forward vector. Callers that
// want to keep it must read it before they change the angles.
F64x3 pivot_of(const nodes::Node_Camera *c) {
    return {c->position[0] + c->forward[0] * c->distance, c->position[1] + c->forward[1] * c->distance,
            c->position[2] + c->forward[2] * c->distance};
}

// The effective values follow the user's ones on the camera's next update; the position is set
// on both so the pivot holds within this frame too.
void place_camera(nodes::Node_Camera *c, const F64x3 &pivot) {
    // Uses the forward vector as it stands, so callers run node_camera_update first to get the
    // vector for the new angles. With the pivot at the origin, forward (0, 1, 0) and distance 5,
    // the position becomes (0, -5, 0).
    for (int k = 0; k < 3; ++k) c->exposed.position[k] = pivot[k] - c->forward[k] * c->distance;
    c->position = c->exposed.position;
}

// One gizmo axis: its colour as fractions of 1, and the pitch and yaw in degrees that a click on
// its disc turns the camera to.
struct Axis_Row {
    const char *label;  // null: no line and no letter
    f64 r, g, b;
    f64 pitch, yaw;
};
// Indexed by Camera_Gizmo_Axis::number, in the same order as axis_world: rows 0 to 2 are the
// positive axes and rows 3 to 5 their opposites in the same colours. Reordering one table without
// the other would send clicks to the wrong view.
constexpr Axis_Row axis_rows[6] = {
    {"X", 1.0, 0.0, 0.24, 0, 90},   {"Y", 0.0, 0.9, 0.0, 0, 180},  {"Z", 0.0, 0.54, 1.0, -90, 0},
    {nullptr, 1.0, 0.0, 0.24, 0, -90}, {nullptr, 0.0, 0.9, 0.0, 0, 0}, {nullptr, 0.0, 0.54, 1.0, 90, 0},
};
constexpr F64x3 axis_world[6] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}};

// Truncates instead of rounding: 0.54 gives 137.7 and is stored as 137.
u8 channel_byte(f64 v) { return u8(std::clamp(v, 0.0, 1.0) * 255); }

// An empty stack means nothing clips the pointer; otherwise the innermost rectangle decides.
bool pointer_in_clip(const kui::Context *ctx) {
    return ctx->clip_stack.empty() || ctx->clip_stack.back().contains(ctx->io.mouse_pos[0], ctx->io.mouse_pos[1]);
}
bool in_hover_window(const kui::Context *ctx) {
    const kui::Window *current = ctx->window_stack.empty() ? nullptr : ctx->window_stack.back();
    return current == ctx->hover_window;
}
f64 distance_to(const kui::Context *ctx, const f32 p[2]) {
    const f64 dx = f64(ctx->io.mouse_pos[0]) - p[0], dy = f64(ctx->io.mouse_pos[1]) - p[1];
    return std::sqrt(dx * dx + dy * dy);
}

// The accumulated pointer movement of the drag in progress (pixels); 0 between drags.
f64 drag_distance = 0;

// The label's box from the font's own metrics: advances with kerning, and the ink from the
// highest glyph top to the lowest glyph bottom.
void draw_axis_label(kr::Renderer *renderer, kr::Font *font, const char *label, const f32 p[2], kui::Color color) {
    if (!font || !font->face) return;
    const f32 w = kr::measure_text(font, label);
    // The loop below reads font->temp_glyphs, which this call fills for the label, so it has to
    // come first.
    kr::convert_to_temp_glyphs(font, label);
    f32 top = 0, bottom = 0;
    bool any = false;
    for (const kr::Glyph_Data *g : font->temp_glyphs) {
        const f32 t = g->horizontal_ascent, b = g->horizontal_ascent - g->height;
        top = any ? std::max(top, t) : t;
        bottom = any ? std::min(bottom, b) : b;
        any = true;
    }
    // The ink height centres the letter on the disc by what is visible, not by the line height.
    // With a top of 9 and a bottom of 0, the text is placed 4.5 pixels below the centre.
    const f32 h = any ? top - bottom : 0;
    (void)kr::draw_text(renderer, font, label, {p[0] - w / 2, p[1] + h / 2}, color);
}

}  // namespace

// --- transitions ---

f64 lerp_angle_degrees(f64 a, f64 b, f64 t) {
    // Less than half a turn apart, a plain blend already takes the short way round.
    if (std::abs(a - b) < 180) return (1 - t) * a + t * b;
    // The larger one goes one turn down, after folding it into [0, 360).
    auto fold_down = [](f64 v) {
        while (v < 0) v += 360;
        // Rounding picks the nearest whole turn, so the rest can be negative and the next line
        // lifts it again: 350 becomes -10, then 350, and the function returns -10.
        v -= 360 * std::round(v / 360);
        if (v < 0) v += 360;
        return v - 360;
    };
    // From 350 to 10 the start becomes -10, so the blend covers 20 degrees through 0 and not 340
    // degrees backwards. The result can therefore be negative; it is the same angle, less one
    // turn.
    if (a > b)
        a = fold_down(a);
    else
        b = fold_down(b);
    return (1 - t) * a + t * b;
}

// Records the pose the camera has now as the start. Calling it during a running transition
// replaces that one and continues from the pose reached so far.
void begin_camera_transition(Camera_Transition *t, const nodes::Node_Camera *camera, f64 start_time, f64 pitch,
                             f64 yaw, f64 roll) {
    t->active = true;
    t->start_time = start_time;
    t->pivot = pivot_of(camera);
    // Start and target are equal, so the blend in play_camera_transition holds the distance for
    // the whole turn.
    t->start_distance = t->target_distance = camera->distance;
    t->start_pitch = camera->pitch;
    t->start_yaw = camera->yaw;
    t->start_roll = camera->roll;
    t->target_pitch = pitch;
    t->target_yaw = yaw;
    t->target_roll = roll;
}

// The offset is in seconds on the clock of ctx->current_time. A positive one delays the movement,
// and a negative one starts it part of the way through. Without an open project or a camera
// nothing happens.
void start_camera_transition(kui::Context *ctx, nodes::Node_Camera *camera, f64 pitch, f64 yaw, f64 roll, f64 offset) {
    if (!app.project || !camera) return;
    begin_camera_transition(&app.project->camera_transition, camera, ctx->current_time + offset, pitch, yaw, roll);
}

void snap_camera_transition(kui::Context *ctx, nodes::Node_Camera *camera, f64 pitch, f64 yaw, f64 roll) {
    // Twice the length in the past: the next step finds it complete.
    start_camera_transition(ctx, camera, pitch, yaw, roll, -2 * camera_transition_seconds);
}

// One step of the transition. Values are computed from the stored start and target, never from the
// previous step, so uneven frame times don't change where the camera ends up.
void play_camera_transition(Camera_Transition *t, nodes::Node_Camera *camera, f64 now) {
    if (!t->active || !camera) return;
    const f64 values[] = {t->start_time,     t->start_distance, t->start_pitch, t->start_yaw,  t->start_roll,
                          t->target_distance, t->target_pitch,  t->target_yaw,  t->target_roll, now};
    // A value that is not finite ends the transition before any camera field is written. The check
    // also protects lerp_angle_degrees, whose folding loop would not end for minus infinity.
    if (!finite3(t->pivot) || !std::all_of(std::begin(values), std::end(values), [](f64 v) { return std::isfinite(v); })) {
        t->active = false;
        return;
    }
    f64 u = (now - t->start_time) / camera_transition_seconds;
    // A step at the end time itself ends it, whatever the rounding of the clock's sum.
    if (u >= 1 - 1e-9) {
        // Setting u to 1 makes this last step write the target itself, so no remainder of the
        // blend is left in the angles.
        t->active = false;
        u = 1;
    }
    // The lower bound matters for a start time still in the future: the camera then holds its
    // start pose until that time comes.
    u = std::clamp(u, 0.0, 1.0);
    // Eases in and out, with no speed at either end: a quarter of the time gives 0.156 of the way,
    // half the time gives 0.5.
    const f64 s = u * u * (3 - 2 * u);
    camera->distance = (1 - s) * t->start_distance + s * t->target_distance;
    camera->exposed.pitch = lerp_angle_degrees(t->start_pitch, t->target_pitch, s);
    camera->exposed.yaw = lerp_angle_degrees(t->start_yaw, t->target_yaw, s);
    camera->exposed.roll = lerp_angle_degrees(t->start_roll, t->target_roll, s);
    // The update has to stand between the new angles and place_camera, which needs the forward
    // vector that belongs to them.
    nodes::node_camera_update(&camera->node);
    place_camera(camera, t->pivot);
}

// --- gizmo ---

std::array<Camera_Gizmo_Axis, 6> camera_gizmo_axes(const F64x3 &forward, const F64x3 &up) {
    // Builds a right-angled view basis. The up vector is derived again from right and forward, so
    // the given up need not be exactly perpendicular to forward.
    const F64x3 f = normalised(forward);
    const F64x3 r = normalised(cross(f, up));
    const F64x3 u = cross(r, f);
    std::array<Camera_Gizmo_Axis, 6> axes{};
    for (i64 k = 0; k < 6; ++k) {
        const F64x3 &a = axis_world[k];
        // The direction is in screen terms: x to the right, y negated because screen y grows
        // downwards, z away from the viewer. Looking along (0, 1, 0) with up (0, 0, 1), the Z axis
        // becomes (0, -1, 0) and points up on screen.
        axes[(size_t)k] = {k, normalised({dot(r, a), -dot(u, a), dot(f, a)})};
    }
    // Farthest first, so drawing in this order puts near discs on top. The stable sort keeps table
    // order for equal depths, so such axes don't swap places at random.
    std::stable_sort(axes.begin(), axes.end(),
                     [](const Camera_Gizmo_Axis &x, const Camera_Gizmo_Axis &y) { return x.direction[2] > y.direction[2]; });
    return axes;
}

// Back axes get half the brightness and a lower alpha: X turns from (255, 0, 61, 255) into (127,
// 0, 30, 215). The number must lie in 0 to 5, as it indexes the table unchecked.
kui::Color camera_gizmo_axis_color(i64 number, bool back) {
    const Axis_Row &row = axis_rows[number];
    f64 rgb[3] = {row.r, row.g, row.b};
    if (back) {
        f64 hsv[3];
        kui::rgb_to_hsv(rgb, hsv);
        kui::hsv_to_rgb(hsv[0], hsv[1], hsv[2] * 0.5, rgb);
    }
    return {channel_byte(rgb[0]), channel_byte(rgb[1]), channel_byte(rgb[2]), u8(back ? 215 : 255)};
}

std::array<f64, 2> camera_gizmo_axis_target(i64 number) { return {axis_rows[number].pitch, axis_rows[number].yaw}; }

u32 circle_button_behavior(kui::Context *ctx, u64 id, const f32 centre[2], f32 radius) {
    const bool over = in_hover_window(ctx) && distance_to(ctx, centre) <= radius && pointer_in_clip(ctx);
    // The extra pixel covers what rounding the corner down loses: centre 50.5 and radius 10 give a
    // start of 40 and a size of 21, which reaches past the circle's edge at 60.5.
    const kui::Rect box{i32(std::floor(centre[0] - radius)), i32(std::floor(centre[1] - radius)),
                        i32(std::ceil(2 * radius)) + 1, i32(std::ceil(2 * radius)) + 1};
    u32 flags = kui::update_interaction_shaped(ctx, id, over, box, 0, false);
    // Held is the press itself here, not the toolkit's drag protection: the gizmo counts every
    // pixel of a drag towards its click rule.
    if (ctx->active_id == id && ctx->io.mouse_down.has(kui::Mouse_Button::Left)) flags |= kui::Interaction::Held;
    // A click counts when the press began inside the circle too, so a press elsewhere that is
    // released here does not trigger the button.
    const f64 px = f64(ctx->io.mouse_pressed_pos[0]) - centre[0], py = f64(ctx->io.mouse_pressed_pos[1]) - centre[1];
    if (std::sqrt(px * px + py * py) > radius) flags &= ~(kui::Interaction::Left_Click | kui::Interaction::Right_Click);
    return flags;
}

void ui_camera_gizmo(kui::Context *ctx, nodes::Node_Camera *camera, kui::Rect view) {
    if (!camera || !app.config.show_viewport_camera_gizmo) return;
    // Taken once, before a drag below turns the camera, so hit tests and drawing use the same disc
    // positions within the frame.
    const std::array<Camera_Gizmo_Axis, 6> axes = camera_gizmo_axes(camera->forward, camera->up);
    kui::push_clip_rect(ctx, view, true, 0);

    // All sizes are multiples of rho. A font size of 16 gives 9: the centre lies 54 pixels from
    // the left and bottom edges, and the hover circle of 49.5 pixels fits inside.
    const f32 rho = std::floor(0.6f * f32(ctx->style.font_sizes[u32(kui::Font_Id::Font)]));
    const f32 c[2] = {f32(view.x) + 6 * rho, f32(view.y + view.h) - 6 * rho};
    auto end_of = [&](const Camera_Gizmo_Axis &a, f32 p[2]) {
        // Depth is dropped here, so an axis pointing along the view shrinks towards the centre.
        p[0] = c[0] + f32(a.direction[0]) * 4 * rho;
        p[1] = c[1] + f32(a.direction[1]) * 4 * rho;
    };

    const u64 id0 = kui::get_id(ctx, "##camera-gizmo-widget");
    kui::push_id_raw(ctx, kui::get_id_int(ctx, i64(id0)));
    ctx->last_id = id0;
    std::array<u64, 6> axis_ids{};
    for (i64 k = 0; k < 6; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "axis-%d", int(k));
        // Ids follow the axis number and not the place in the sorted list, so a disc keeps its id
        // when turning the camera changes the depth order during a drag.
        axis_ids[(size_t)k] = kui::hash_label(ctx->id_stack.back(), name);
    }

    f64 dx = ctx->io.mouse_delta[0], dy = ctx->io.mouse_delta[1];
    if (app.config.camera.zoom_invert_direction_mouse) dx = -dx, dy = -dy;

    bool dragging = false;
    // A locked camera, or one with a connected control pin, still shows the gizmo but takes no
    // clicks or drags from it.
    const bool reacts = !nodes::is_control_pin_connected(&camera->node) && !camera->locked;
    if (reacts) {
        bool hovered = false, held = false;
        // Nearest first, the reverse of the drawing order, so a disc lying on top of another is
        // tested before it.
        for (auto it = axes.rbegin(); it != axes.rend(); ++it) {
            f32 p[2];
            end_of(*it, p);
            const u64 id = axis_ids[(size_t)it->number];
            const u32 flags = circle_button_behavior(ctx, id, p, 1.5f * rho);
            if (ctx->hover_id == id) hovered = true;
            kui::Button_Set left;
            left.add(kui::Mouse_Button::Left);
            // A release of the left button alone after less than 2 pixels of movement counts as a
            // click. The test needs the finished drag's distance, so it has to run before the
            // reset further down.
            if ((flags & kui::Interaction::Deactivated) && ctx->io.mouse_released == left) {
                if (drag_distance < 2.0 && app.project) {
                    const std::array<f64, 2> target = camera_gizmo_axis_target(it->number);
                    begin_camera_transition(&app.project->camera_transition, camera, ctx->current_time, target[0],
                                            target[1], 0);
                }
            } else if (flags & kui::Interaction::Held) {
                held = true;
            }
        }
        // The large circle is tested when no disc is hovered or held. A drag begun on a disc
        // orbits the camera just like one begun between the discs.
        dragging = held || (!hovered && (circle_button_behavior(ctx, id0, c, 5.5f * rho) & kui::Interaction::Held));
        if (!dragging) {
            drag_distance = 0;
        } else {
            // Adds up the path and not the displacement: one pixel out and one back make 2, which
            // is no longer a click.
            drag_distance += std::sqrt(dx * dx + dy * dy);
            kui::Io &io = ctx->io;
            if (!io.use_mouse_compatibility_mode) {
                io.mouse_cursor = kui::Mouse_Cursor::None;
                // Putting the pointer back to the press position each frame keeps the screen edge
                // from stopping a drag. mouse_pos follows when the platform reports success, so
                // later code sees the real position.
                if (io.set_mouse_pos && io.set_mouse_pos(io.udata, io.mouse_pressed_pos)) {
                    io.mouse_pos[0] = io.mouse_pressed_pos[0];
                    io.mouse_pos[1] = io.mouse_pressed_pos[1];
                }
            }
            const F64x3 pivot = pivot_of(camera);
            const f64 sensitivity = app.config.camera.orbit_sensitivity_degrees;
            const f64 vertical = app.config.camera.orbit_invert_y ? -dy : dy;
            // The steps go onto the user's angles, which the update then carries over to the
            // effective ones. With a sensitivity of 0.5, a dx of 10 lowers the yaw by 5 degrees.
            const f64 pitch = camera->exposed.pitch - vertical * sensitivity;
            const f64 yaw = camera->exposed.yaw - dx * sensitivity;
            // A pointer jump the platform reports as not finite never reaches the camera.
            if (std::isfinite(pitch) && std::isfinite(yaw) && finite3(pivot)) {
                camera->exposed.pitch = pitch;
                camera->exposed.yaw = yaw;
                nodes::node_camera_update(&camera->node);
                place_camera(camera, pivot);
            }
        }
    }

    if (kr::Draw_List *list = kui::list_on_layer(ctx)) {
        const bool near_centre =
            in_hover_window(ctx) && distance_to(ctx, c) <= 5.5 * rho && pointer_in_clip(ctx);
        if (dragging || near_centre) kr::draw_circle(list, {c[0], c[1]}, 0, 5.5f * rho, {255, 255, 255, 100});
        kr::Font *font = ctx->style.font(kui::Font_Id::Font);
        for (size_t i = 0; i < axes.size(); ++i) {
            const Camera_Gizmo_Axis &a = axes[i];
            const Axis_Row &row = axis_rows[a.number];
            f32 p[2];
            end_of(a, p);
            // The axes come in opposite pairs, so after the sort the first three are the ones
            // facing away or lying level with the screen.
            const kui::Color base = camera_gizmo_axis_color(a.number, i < 3);
            const bool lit = !dragging && ctx->hover_id == axis_ids[(size_t)a.number];
            const kui::Color color = lit ? kui::Color{255, 255, 255, 255} : base;
            if (row.label) kr::draw_line(list, {c[0], c[1]}, {p[0], p[1]}, 3, color);
            kr::draw_circle(list, {p[0], p[1]}, 0, rho, color);
            // The letter takes its alpha from the unlit colour, so hovering a back disc brightens
            // the disc but not the letter.
            if (row.label) draw_axis_label(&ctx->renderer, font, row.label, p, {0x20, 0x22, 0x24, base.a});
        }
    }

    kui::pop_id(ctx);
    kui::pop_clip_rect(ctx);
}

}  // namespace main
