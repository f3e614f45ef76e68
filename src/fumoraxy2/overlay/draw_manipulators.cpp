// The transform gizmo of the selected node, drawn once per overlay pass: the move arrows, the
// rotate rings with the swept arc, or the scale handles, each one draw call over its shape
// slot. Which parts of the shape show is chosen per frame by the hover mask; the matrices are
// built in f64 and sent as f32.
#include "fumoraxy2/overlay/overlay_internal.h"
#include "fumoraxy2/overlay/gl_uniforms.h"

#include "fumoraxy2/shader/shader.h"
#include "gl/gl.h"

#include <cmath>
#include <numbers>

namespace overlay {

using namespace detail;

namespace {

constexpr f64 pi = std::numbers::pi;

// A guide line as (first.xy, second.xy) in NDC, all zero when nothing of it is visible.
F64x4 guide_line(const Context *ctx, const Mat4d &pv, const F64x3 &a, const F64x3 &b, f64 w, f64 h) {
    const Clipped_Line c = clip_line_to_view(ctx, pv, a, b, w, h);
    return {c.ndc_a[0], c.ndc_a[1], c.ndc_b[0], c.ndc_b[1]};
}

// The line runs 1000 gizmo sizes to each side of the position along a world axis, far enough that
// clipping normally ends it at the edge of the view.
F64x4 axis_guide_line(const Context *ctx, const Mat4d &pv, const Manip &m, int axis, f64 w, f64 h) {
    F64x3 e = {0, 0, 0};
    e[(size_t)axis] = 1000.0 * m.size;
    return guide_line(ctx, pv, sub(m.position, e), add(m.position, e), w, h);
}

// For these kinds rotate_hover_mask sets bit 21, which makes the rotate shader hide the parts
// marked DISABLE_ON_DIR and place the SPECIAL_DIR lines with M_dir.
bool is_end_point_kind(Manip_Kind k) {
    return k == Manip_Kind::Directional_Light || k == Manip_Kind::Spot_Light || k == Manip_Kind::Camera;
}

// The masks read the count as a kind of handle: 1 is a single axis, 2 is the plane of two axes.
int hovered_count(const Manip &m) { return (int)m.hover_axis[0] + (int)m.hover_axis[1] + (int)m.hover_axis[2]; }

bool shows_dot(const Manip &m) { return !(m.active && (hovered_count(m) > 0 || m.hover_center)); }

// The common uniforms of the three gizmo programs.
void set_common(shader::Render_Program *p, const Context *ctx, const Mat4d &pv, const Mat4d &model, u32 mask, f64 w, f64 h,
                const std::array<F64x3, 4> &normals) {
    set_mat4(p, "PVM", mat_multiply(pv, model));
    set_mat4(p, "PV", pv);
    set_mat4(p, "M", model);
    // Bit meanings differ between the three programs, so a mask must come from the function that
    // belongs to the program p.
    set_int(p, "hover_mask", mask);
    set_vec2(p, "res", {w, h});
    set_normals(p, normals);
    set_vec3(p, "cam_f", ctx->camera_forward);
}

// The unit circle of the model xy plane on the silhouette of the sphere of radius `size` seen
// from the eye point.
Mat4d silhouette_frame(const Context *ctx, const Manip &m, const F64x3 &eye) {
    // Tangent geometry: k is the length of a tangent from the eye to the sphere, h the radius of
    // the circle where the tangents touch, z the distance from the eye to that circle's centre.
    // With size 3 and d 5, k is 4, h is 2.4 and z is 3.2. An eye inside the sphere gives k = 0,
    // and the circle shrinks to a point at the eye.
    const f64 d = length(sub(m.position, eye));
    const f64 k = std::sqrt(std::max(d * d - m.size * m.size, 0.0));
    const f64 h = d > 0 ? m.size * k / d : 0;
    const f64 z = m.size > 0 ? k * h / m.size : 0;
    const F64x3 v = unit(sub(m.position, eye));
    const F64x3 u1 = unit(cross(ctx->camera_up, v));
    const F64x3 u2 = unit(cross(v, u1));
    const F64x3 centre = add(eye, scaled(v, z));
    // Column-major: the first two columns carry the radius h, so model xy coordinates of length 1
    // land on the circle; the third is the unscaled view direction.
    return {u1[0] * h, u1[1] * h, u1[2] * h, 0, u2[0] * h, u2[1] * h, u2[2] * h, 0, v[0], v[1], v[2], 0,
            centre[0], centre[1], centre[2], 1};
}

// The eye point the rotate shading uses: the camera, or in orthographic views a point at the
// view width from the gizmo towards the image plane above it.
F64x3 rotate_eye(const Context *ctx, const Manip &m) {
    return ctx->orthographic ? orthographic_eye(ctx, ctx->view_projection, m.position) : ctx->camera_position;
}

// The centre dots, without depth test, of every gizmo not being dragged by a part.
void draw_centre_dots(Context *ctx, f64 w, f64 h, bool big) {
    // The depth test stays off when this returns, and the dot program stays bound, so a caller
    // that draws afterwards has to set both again.
    gl::api.Disable(GL_DEPTH_TEST);
    gl::api.UseProgram(ctx->programs[(size_t)Overlay_Program::Manipdot]->program);
    for (const Manip &m : ctx->manips) {
        if (!shows_dot(m)) continue;
        set_manipdot_uniforms(ctx, &m, w, h, big);
        draw_slot(ctx, Shape_Slot::Dot);
    }
}

void draw_move(Context *ctx, const Mat4d &pv, f64 w, f64 h, const std::array<F64x3, 4> &normals) {
    shader::Render_Program *p = ctx->programs[(size_t)Overlay_Program::Move];
    gl::api.UseProgram(p->program);
    static constexpr const char *heads[3] = {"PVM_head_x", "PVM_head_y", "PVM_head_z"};
    static constexpr const char *lines[3] = {"line_x", "line_y", "line_z"};
    for (const Manip &m : ctx->manips) {
        const Mat4d model = mat_multiply(mat_translation(m.position), mat_scaling(m.size));
        set_common(p, ctx, pv, model, move_hover_mask(m), w, h, normals);
        for (int k = 0; k < 3; ++k) {
            // The unit vector of axis k selects both where the head sits and which way it is
            // turned in move_head_matrix.
            F64x3 a = {0, 0, 0};
            a[(size_t)k] = 1;
            set_mat4(p, heads[k], manip_depth_biased_pvm(ctx, &m, move_head_matrix(ctx, &m, a)));
            set_vec4(p, lines[k], axis_guide_line(ctx, pv, m, k, w, h));
        }
        // Before the gizmo has moved both points coincide, so the two NDC points are equal and the
        // shader's stripe has no area.
        set_vec4(p, "line_moving", guide_line(ctx, pv, m.drag_start_position, m.position, w, h));
        set_int(p, "use_ortho", ctx->orthographic);
        set_vec3(p, "cam_pos", ctx->camera_position);
        draw_slot(ctx, Shape_Slot::Move);
    }
    draw_centre_dots(ctx, w, h, false);
}

void draw_rotate(Context *ctx, const Mat4d &pv, f64 w, f64 h, const std::array<F64x3, 4> &normals) {
    shader::Render_Program *p = ctx->programs[(size_t)Overlay_Program::Rotate];
    // Without the depth test, the far halves of the rings are removed in the fragment stage
    // instead, by the sign of v_horizon.
    gl::api.Disable(GL_DEPTH_TEST);
    gl::api.UseProgram(p->program);
    for (const Manip &m : ctx->manips) {
        const Mat4d model = mat_multiply(mat_translation(m.position), mat_scaling(m.size));
        // The first hovered axis of an active gizmo counts as dragged. rotate_hover_mask repeats
        // this choice, and the two must agree, or the guide line and the arc would belong to
        // another ring than the one the mask shows.
        int dragged = -1;
        for (int k = 0; k < 3 && dragged < 0; ++k)
            if (m.active && m.hover_axis[(size_t)k]) dragged = k;
        set_common(p, ctx, pv, model, rotate_hover_mask(m), w, h, normals);
        set_vec4(p, "line", dragged >= 0 ? axis_guide_line(ctx, pv, m, dragged, w, h) : F64x4{0, 0, 0, 0});
        set_mat4(p, "PVM_foreground", manip_depth_biased_pvm(ctx, &m, model));

        const F64x3 eye = rotate_eye(ctx, m);
        const Mat4d whole = silhouette_frame(ctx, m, eye);
        // The arc is modelled in the xy plane and turned into the dragged ring's plane, or laid
        // on the silhouette when that ring faces the camera.
        Mat4d arc = mat_multiply(pv, model);
        if (dragged >= 0 && m.ring_face_on[(size_t)dragged]) arc = mat_multiply(pv, whole);
        else if (dragged == 0) arc = mat_multiply(arc, mat_axis_rotation(0, pi / 2));
        else if (dragged == 1) arc = mat_multiply(arc, mat_axis_rotation(1, -pi / 2));
        // values[0] is the turn since the drag began, not an absolute angle. It may exceed a full
        // turn; the fragment stage counts the windings.
        const f64 angle_start = m.start_values[0], angle_end = angle_start + m.values[0];
        set_mat4(p, "PVM_arc", arc);
        // Both arrowheads are turned about the arc's own z axis, a quarter turn ahead of the angle
        // they mark: a sweep from 0 to pi/2 puts them at pi/2 and pi.
        set_mat4(p, "PVM_arrow_start", mat_multiply(arc, mat_axis_rotation(2, angle_start + pi / 2)));
        set_mat4(p, "PVM_arrow_end", mat_multiply(arc, mat_axis_rotation(2, angle_end + pi / 2)));
        set_mat4(p, "M_dir", mat_multiply(model, mat_axis_rotation(2, m.angle)));
        set_mat4(p, "M_whole", whole);
        set_int(p, "arc_mode", 1);
        set_float(p, "angle_start", angle_start);
        set_float(p, "angle_end", angle_end);
        // cam_pos is the shading eye, which the horizon test must share with silhouette_frame. The
        // real camera goes into cam_pos_ortho, from which the orthographic rays of the sphere
        // start.
        set_vec3(p, "cam_pos", eye);
        set_vec3(p, "cam_pos_ortho", ctx->camera_position);
        set_vec3(p, "cam_r", ctx->camera_right);
        set_vec3(p, "cam_u", ctx->camera_up);
        set_int(p, "cam_ortho", ctx->orthographic);
        set_vec2(p, "ortho_ndc_multiplier", ctx->ndc_scale);
        set_float(p, "orthographic_width", ctx->orthographic_width);
        set_vec3(p, "light_pos", m.position);
        // The shader divides by the same 1.15 to get the gizmo's radius back, so the factor must
        // change in both places.
        set_float(p, "light_r", m.size * 1.15);
        draw_slot(ctx, Shape_Slot::Rotate);
    }
}

void draw_scale(Context *ctx, const Mat4d &pv, f64 w, f64 h, const std::array<F64x3, 4> &normals) {
    // Drawn first so that the handles come out on top of the large dots.
    draw_centre_dots(ctx, w, h, true);
    shader::Render_Program *p = ctx->programs[(size_t)Overlay_Program::Scale];
    // Has to follow the dots, which bind their own program and switch off the depth test that is
    // enabled again below.
    gl::api.UseProgram(p->program);
    gl::api.Enable(GL_DEPTH_TEST);
    gl::api.DepthFunc(GL_LESS);
    static constexpr const char *lines[3] = {"line_x", "line_y", "line_z"};
    for (const Manip &m : ctx->manips) {
        // Applied to a vertex from right to left: scaled, then turned by the gizmo's orientation,
        // then moved to its position.
        const Mat4d model =
            mat_multiply(mat_multiply(mat_translation(m.position), mat_rotation(m.orientation)), mat_scaling(m.size));
        set_common(p, ctx, pv, model, scale_hover_mask(m), w, h, normals);
        set_mat4(p, "PVM_head", manip_depth_biased_pvm(ctx, &m, model));
        // Stretches just the parts marked GIZMO, in the vertex stage; the other handles keep their
        // size while the scale changes.
        set_vec3(p, "gizmo_scale", m.scale_factor);
        for (int k = 0; k < 3; ++k) set_vec4(p, lines[k], axis_guide_line(ctx, pv, m, k, w, h));
        set_int(p, "use_ortho", ctx->orthographic);
        set_vec3(p, "cam_pos", ctx->camera_position);
        draw_slot(ctx, Shape_Slot::Scale);
    }
}

}  // namespace

F64x2 pass_offset(u32 pass, f64 w, f64 h) {
    // A rotated four-sample grid: (-1/8, -3/8), (3/8, -1/8), (-3/8, 1/8), (1/8, 3/8) pixels.
    static constexpr F64x2 offsets[4] = {{-0.25, -0.75}, {0.75, -0.25}, {-0.75, 0.25}, {0.25, 0.75}};
    const F64x2 &o = offsets[pass % 4];
    // NDC spans two units over w pixels, so the table holds twice the pixel offset: -0.25 / w is
    // an eighth of a pixel to the left.
    return {o[0] / w, o[1] / h};
}

// The translation is multiplied in from the left, after the projection. It then adds d times w in
// clip space, which the perspective divide turns into the same shift at every depth.
Mat4d jittered_view_projection(const Context *ctx, u32 pass, f64 w, f64 h) {
    const F64x2 d = pass_offset(pass, w, h);
    Mat4d t = mat_identity();
    t[12] = d[0];
    t[13] = d[1];
    return mat_multiply(t, ctx->view_projection);
}

// Pulls a part forward in depth without moving it on screen. delta is the NDC depth difference
// between the model's origin and a point offset from it along the direction to the camera. Adding
// delta times the w row to the z row changes z / w of every vertex by exactly delta: with depths
// 0.90 and 0.88, each vertex comes 0.02 nearer.
Mat4d manip_depth_biased_pvm(const Context *ctx, const Manip *m, const Mat4d &model) {
    Mat4d a = mat_multiply(ctx->view_projection, model);
    const F64x3 d = scaled(unit(sub(ctx->camera_position, m->position)), m->size);
    const F64x4 near = transform(a, d), origin = transform(a, {0, 0, 0});
    const f64 delta = near[2] / near[3] - origin[2] / origin[3];
    // A zero w makes delta infinite or NaN, which would spoil the whole matrix; the part is then
    // drawn without the bias.
    if (!std::isfinite(delta)) return a;
    for (int c = 0; c < 4; ++c) a[(size_t)(c * 4 + 2)] += delta * a[(size_t)(c * 4 + 3)];
    return a;
}

// Expects a to be a unit axis. c is 0 when the axis points along the view and 1 when it lies
// across it. For size 1, an axis across the view gives b = 0.9, a head at distance 1.0215 and a
// scale of 0.522; an axis along the view gives 1, 1 and 0.58.
Mat4d move_head_matrix(const Context *ctx, const Manip *m, const F64x3 &a) {
    const f64 c = 1 - std::abs(dot(a, unit(ctx->camera_forward)));
    const f64 b = m->size * (1 - 0.1 * c);
    Mat4d r = mat_identity();
    // The head is modelled along z, so the z axis needs no turn, x a quarter turn about y, and y
    // one about x.
    if (a[0] != 0) r = mat_axis_rotation(1, pi / 2);
    else if (a[1] != 0) r = mat_axis_rotation(0, -pi / 2);
    const Mat4d t = mat_translation(add(m->position, scaled(a, b * (1 + 0.135 * c))));
    return mat_multiply(mat_multiply(t, r), mat_scaling(0.58 * b));
}

// Places the dot directly in NDC, so its size does not depend on distance. A model width from -1
// to 1 covers px pixels: px / w to each side of the centre, with NDC two units wide.
Mat4d manipdot_matrix(const Context *ctx, const Manip *m, f64 w, f64 h, bool big) {
    const F64x4 c = transform(ctx->view_projection, m->position);
    const f64 px = big ? 77.777 : 35.0;
    Mat4d out = mat_identity();
    out[0] = px / w;
    out[5] = px / h;
    out[12] = c[0] / c[3];
    out[13] = c[1] / c[3];
    // Puts the model's z = 0 at the far end of the depth range, so the dot relies on the depth
    // test being off.
    out[14] = 1;
    return out;
}

void set_manipdot_uniforms(Context *ctx, const Manip *m, f64 w, f64 h, bool big) {
    shader::Render_Program *p = ctx->programs[(size_t)Overlay_Program::Manipdot];
    gl::api.Disable(GL_DEPTH_TEST);
    set_mat4(p, "PVM", manipdot_matrix(ctx, m, w, h, big));
    // Modes of manipdot_fs: 3 is the translucent grey disc, 0 the small dot with a darker rim.
    set_int(p, "mode", big ? 3 : 0);
    set_vec4(p, "color", {1, 1, 1, 1});
}

// A vertex shows when its part code shares a bit with this mask. Bits 0 and 1 of a code hold the
// colour, so the mask starts at bit 2. Nothing hovered gives bits 2 and 9 to 11 (0xe04); the XY
// plane hovered gives bits 8, 9 and 10 (0x700).
u32 move_hover_mask(const Manip &m) {
    const bool X = m.hover_axis[0], Y = m.hover_axis[1], Z = m.hover_axis[2];
    const int n = hovered_count(m);
    u32 mask = 0;
    if (n == 0 && !m.hover_center) mask |= 1u << 2;
    if (n == 1) mask |= X ? 1u << 3 : Y ? 1u << 4 : 1u << 5;
    if (n >= 2) {
        if (X && Y) mask |= 1u << 8;
        if (Y && Z) mask |= 1u << 6;
        if (X && Z) mask |= 1u << 7;
    }
    // Bits 9 to 11 stand for the plane handles in their normal look, and each is dropped when its
    // own plane is hovered, so it gives way to bits 6 to 8.
    if (!(Y && Z)) mask |= 1u << 9;
    if (!(X && Z)) mask |= 1u << 10;
    if (!(X && Y)) mask |= 1u << 11;
    if (m.hover_center) mask |= 1u << 21;
    return mask;
}

u32 rotate_hover_mask(const Manip &m) {
    u32 mask = 0;
    int dragged = -1;
    for (int k = 0; k < 3 && dragged < 0; ++k)
        if (m.active && m.hover_axis[(size_t)k]) dragged = k;
    if (dragged >= 0) {
        // A drag leaves out bits 2 to 8, so the parts that depend on them vanish. Dragging X gives
        // bits 10 and 17 (0x20400); bit 17 also tells the shader to hide the sphere and the other
        // rings.
        mask |= (1u << (10 + dragged)) | (1u << 17);
    } else {
        const int n = hovered_count(m);
        if (n == 0) mask |= 1u << 2;
        if (n == 1) mask |= m.hover_axis[0] ? 1u << 3 : m.hover_axis[1] ? 1u << 4 : 1u << 5;
        if (!m.hover_axis[0]) mask |= 1u << 6;
        if (!m.hover_axis[1]) mask |= 1u << 7;
        if (!m.hover_axis[2]) mask |= 1u << 8;
    }
    if (is_end_point_kind(m.kind)) mask |= 1u << 21;
    // Set with or without a drag, because a ring that faces the camera is laid on the silhouette
    // in both states.
    for (int k = 0; k < 3; ++k)
        if (m.ring_face_on[(size_t)k]) mask |= 1u << (23 + k);
    return mask;
}

// Drags return early with bits 7 to 10 alone, so the idle and hover parts cannot show beside the
// stretched gizmo. The centre is tested first and lights all four bits (0x780), whichever axes are
// also set. Idle with nothing hovered gives bits 2 and 18 to 20 (0x1c0004).
u32 scale_hover_mask(const Manip &m) {
    const bool X = m.hover_axis[0], Y = m.hover_axis[1], Z = m.hover_axis[2];
    const int n = hovered_count(m);
    if (m.active && m.hover_center) return 0xfu << 7;
    if (m.active && n > 0) return (X ? 1u << 7 : 0) | (Y ? 1u << 8 : 0) | (Z ? 1u << 9 : 0);
    u32 mask = 0;
    if (m.hover_center) mask |= 1u << 23;
    if (!(Y && Z)) mask |= 1u << 18;
    if (!(X && Z)) mask |= 1u << 19;
    if (!(X && Y)) mask |= 1u << 20;
    if (n == 0 && !m.hover_center) mask |= 1u << 2;
    else if (n == 1) mask |= X ? 1u << 3 : Y ? 1u << 4 : 1u << 5;
    else if (n >= 2) {
        if (Y && Z) mask |= 1u << 15;
        if (X && Z) mask |= 1u << 16;
        if (X && Y) mask |= 1u << 17;
    }
    return mask;
}

// Sets the blend, depth and cull state anew in each pass, because the move and rotate drawings
// leave the depth test off. w and h are divisors throughout and must not be zero.
void draw_manipulators(Context *ctx, f64 w, f64 h, u32 pass) {
    const Mat4d pv = jittered_view_projection(ctx, pass, w, h);
    for (Overlay_Program watched : {Overlay_Program::Point_Light, Overlay_Program::Dir_Light})
        if (shader::Render_Program *p = ctx->programs[(size_t)watched]) shader::render_program_update(p);
    gl::api.Enable(GL_BLEND);
    gl::api.BlendEquation(GL_FUNC_ADD);
    // The fragment stages have already multiplied colour by alpha, so the source factor is one; a
    // factor of source alpha would apply it twice.
    gl::api.BlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    gl::api.Enable(GL_DEPTH_TEST);
    gl::api.Enable(GL_CULL_FACE);
    gl::api.CullFace(GL_BACK);
    // Depends on the camera and view size alone, so it is computed once and shared by all gizmos
    // of the pass.
    const std::array<F64x3, 4> normals = frustum_normals(ctx, w, h);
    switch (ctx->mode) {
    case Manip_Mode::Move: draw_move(ctx, pv, w, h, normals); break;
    case Manip_Mode::Rotate: draw_rotate(ctx, pv, w, h, normals); break;
    case Manip_Mode::Scale: draw_scale(ctx, pv, w, h, normals); break;
    case Manip_Mode::Hidden: break;
    }
}

}  // namespace overlay
