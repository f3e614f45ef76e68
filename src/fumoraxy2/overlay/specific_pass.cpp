// The node-specific gizmo pass: the blend and depth state, the jittered view-projection and the
// frustum side normals once per pass, then one draw per record of `shape_manips` through the
// record kind's program. Matrices are built in f64 and sent as f32.
#include "fumoraxy2/overlay/gl_uniforms.h"
#include "fumoraxy2/overlay/overlay_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <optional>

namespace overlay {

using namespace detail;

namespace {

// A plain function instead of std::isfinite itself, whose overloads std::all_of could not choose
// between when given it by name.
bool finite(f64 v) { return std::isfinite(v); }
// Refuses zero, negatives, NaN and infinity alike, so a size that passes can serve as a scale or
// as a divisor, as the density does in 1 / density.
bool positive(f64 v) { return std::isfinite(v) && v > 0; }

Mat4d scaling3(f64 x, f64 y, f64 z) {
    Mat4d m = mat_identity();
    m[0] = x;
    m[5] = y;
    m[10] = z;
    return m;
}

// T(position) R(orientation) S(sx, sy, sz).
Mat4d placed(const F64x3 &position, const F64x4 &orientation, f64 sx, f64 sy, f64 sz) {
    return mat_multiply(mat_multiply(mat_translation(position), mat_rotation(orientation)), scaling3(sx, sy, sz));
}

// What the records of one pass share, filled once by render_manip_specific. `ctx` is borrowed and
// must outlive the pass; `pv` carries the jitter of the sample being drawn; `w` and `h` are the
// target's size in pixels, kept as f64 for the uniforms and the scissor arithmetic.
struct Pass {
    const Context *ctx;
    Mat4d pv;
    std::array<F64x3, 4> normals;
    f64 w, h;
};

F64x3 ground(const Context *ctx) {
    return {ctx->ground_position[0], ctx->ground_position[1], ctx->ground_position[2]};
}

// The eye the line programs clip and dash against: the camera, or the orthographic eye of p.
F64x3 eye_for(const Pass &ps, const F64x3 &p) {
    // The orthographic eye depends on the point looked at, so it is worked out for each record and
    // cannot be kept in Pass.
    return ps.ctx->orthographic ? orthographic_eye(ps.ctx, ps.pv, p) : ps.ctx->camera_position;
}

// Binds the program and hands it back for its uniforms to be set. Null means the program is not
// there and nothing was bound; callers must then return before they touch a uniform or draw.
shader::Render_Program *use(const Pass &ps, Overlay_Program which) {
    shader::Render_Program *p = ps.ctx->programs[(size_t)which];
    if (!p) return nullptr;
    gl::api.UseProgram(p->program);
    return p;
}

// What the point and the ambient light share: a sphere of radius r about the light, seen from
// the eye, over the ground.
void set_sphere_light(shader::Render_Program *p, const Pass &ps, const Manip &m, f64 r) {
    // The caller has already bound `p` through use(). No model matrix is set here: the ambient
    // light adds its own `M`, the point light has none.
    set_mat4(p, "PV", ps.pv);
    set_vec2(p, "res", {ps.w, ps.h});
    set_vec3(p, "ground_position", ground(ps.ctx));
    set_normals(p, ps.normals);
    set_vec3(p, "cam_pos", eye_for(ps, m.position));
    set_vec3(p, "cam_f", ps.ctx->camera_forward);
    set_vec3(p, "light_pos", m.position);
    set_float(p, "light_r", r);
    set_int(p, "use_ortho", ps.ctx->orthographic);
}

void draw_point_light(const Pass &ps, const Manip &m) {
    const f64 r = m.scale[0];
    // The radius is checked before the program is bound, so a refused record leaves the GL state
    // as it was.
    if (!positive(r)) return;
    shader::Render_Program *p = use(ps, Overlay_Program::Point_Light);
    if (!p) return;
    set_sphere_light(p, ps, m, r);
    draw_slot(ps.ctx, Shape_Slot::Point_Light);
}

// Directional and spot lights share their uniforms but the model matrix.
void draw_ray_light(const Pass &ps, const Manip &m, Overlay_Program which, Shape_Slot slot, const Mat4d &model) {
    // The callers vouch for the model matrix, but neither looks at end_b, which goes to the shader
    // as the target; hence the test here.
    if (!is_finite(m.end_b)) return;
    shader::Render_Program *p = use(ps, which);
    if (!p) return;
    set_mat4(p, "PV", ps.pv);
    set_mat4(p, "M", model);
    set_vec2(p, "res", {ps.w, ps.h});
    set_normals(p, ps.normals);
    set_vec3(p, "cam_pos", ps.ctx->camera_position);
    set_vec3(p, "cam_f", ps.ctx->camera_forward);
    set_vec3(p, "light_pos", m.position);
    set_vec3(p, "target_pos", m.end_b);
    set_int(p, "selected", m.attached_end);
    set_int(p, "use_ortho", ps.ctx->orthographic);
    draw_slot(ps.ctx, slot);
}

void draw_ambient_light(const Pass &ps, const Manip &m) {
    if (!positive(m.size)) return;
    shader::Render_Program *p = use(ps, Overlay_Program::Ambient_Light);
    if (!p) return;
    // One number serves as both the model scale and the light radius, so the drawn shape and the
    // sphere given to the shader agree: a size of 3 gives 0.999 for both.
    const f64 s = 0.333 * m.size;
    set_mat4(p, "M", mat_multiply(mat_translation(m.position), mat_scaling(s)));
    set_sphere_light(p, ps, m, s);
    draw_slot(ps.ctx, Shape_Slot::Ambient_Light);
}

void draw_bbox(const Pass &ps, const Manip &m) {
    // The three sizes must be positive because they scale the model. m.size is only passed on as
    // `manip_scale`, so it need only be finite.
    if (!positive(m.scale[0]) || !positive(m.scale[1]) || !positive(m.scale[2]) || !finite(m.size)) return;
    // The program is looked up by hand, not through use(), so that the debug group opens before
    // the program is bound. Both early returns come before the push, which keeps push and pop
    // paired.
    shader::Render_Program *p = ps.ctx->programs[(size_t)Overlay_Program::Bbox];
    if (!p) return;
    gl::api.PushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 0, (GLsizei)debug_group_bbox.size(), debug_group_bbox.data());
    gl::api.UseProgram(p->program);
    set_mat4(p, "PV", ps.pv);
    // m.scale holds full edge lengths and the model takes halves: with an edge of 4, a slot vertex
    // at 1 lands 2 from the position. `bbox_size` below gets the full lengths.
    set_mat4(p, "M", mat_multiply(mat_translation(m.position), scaling3(m.scale[0] / 2, m.scale[1] / 2, m.scale[2] / 2)));
    set_vec2(p, "res", {ps.w, ps.h});
    set_normals(p, ps.normals);
    set_vec3(p, "cam_pos", ps.ctx->camera_position);
    set_vec3(p, "cam_f", ps.ctx->camera_forward);
    set_int(p, "use_ortho", ps.ctx->orthographic);
    set_float(p, "manip_scale", m.size);
    set_vec3(p, "bbox_size", m.scale);
    set_vec3(p, "manip_pos", m.position);
    draw_slot(ps.ctx, Shape_Slot::Bbox);
    gl::api.PopDebugGroup();
}

// Falloff radii are zero without a falloff; negative or non-finite ones are bad data.
bool radii_usable(const Manip &m) {
    auto ok = [](f64 v) { return std::isfinite(v) && v >= 0; };
    return ok(m.scale[0]) && ok(m.scale_factor[0]) && ok(m.scale_factor[1]) && ok(m.scale_factor[2]);
}

void draw_point_force(const Pass &ps, const Manip &m) {
    if (!radii_usable(m)) return;
    shader::Render_Program *p = use(ps, Overlay_Program::Point_Force);
    if (!p) return;
    const F64x3 &r2 = m.scale_factor;
    set_mat4(p, "PV", ps.pv);
    // Three negative factors mirror the shape and so reverse the winding of its triangles. With
    // GL_BACK culled for the whole pass, that swaps which side of a closed shape is drawn;
    // dropping the signs would show the other side.
    set_mat4(p, "M", mat_multiply(mat_translation(m.position), scaling3(-r2[0], -r2[1], -r2[2])));
    set_vec2(p, "res", {ps.w, ps.h});
    set_normals(p, ps.normals);
    set_vec3(p, "cam_pos", ps.ctx->camera_position);
    set_vec3(p, "cam_f", ps.ctx->camera_forward);
    set_vec3(p, "light_pos", m.position);
    set_float(p, "light_r", m.scale[0]);
    set_float(p, "light_r2", r2[0]);
    set_int(p, "use_ortho", ps.ctx->orthographic);
    draw_slot(ps.ctx, Shape_Slot::Point_Force);
}

// The shape's rotation R from the record's matrix, its translation dropped.
Mat4d rotation_part(const Mat4d &m) {
    Mat4d r = mat_identity();
    // Elements are stored column by column, c * 4 + k being row k of column c. The block is copied
    // as it stands, without normalising, so the record's matrix must already hold a pure rotation
    // for inverse_placement to give a true inverse.
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 3; ++k) r[(size_t)(c * 4 + k)] = m[(size_t)(c * 4 + k)];
    return r;
}

// The inverse of T(p) R for a rotation R: R transposed, then the translation by -p.
Mat4d inverse_placement(const Mat4d &r, const F64x3 &p) {
    Mat4d inv = mat_identity();
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 3; ++k) inv[(size_t)(c * 4 + k)] = r[(size_t)(k * 4 + c)];
    // The translation is -(R transposed * p), so that p itself maps to the origin. With no
    // rotation and p = (1, 2, 3), elements 12 to 14 become -1, -2, -3.
    for (int k = 0; k < 3; ++k)
        inv[(size_t)(12 + k)] = -(inv[(size_t)k] * p[0] + inv[(size_t)(4 + k)] * p[1] + inv[(size_t)(8 + k)] * p[2]);
    return inv;
}

// The twist arrow head's placement at the end of the twist arc the twist's sign points to,
// for a gizmo scale of 1: columns x, y, z, then the translation.
Mat4d twist_head(f64 twist, f64 ms) {
    // Each axis column of the two turned cases is 0.5 long, so the head is drawn at half size. A
    // twist of zero leaves the axis columns zero, which collapses the head to a point that covers
    // no pixels.
    Mat4d w{};
    if (twist > 0)
        w = {0.438026, -0.241109, 0, 0, 0, 0, 0.5, 0, -0.241109, -0.438026, 0, 0, -0.603, 0.356, 0, 1};
    else if (twist < 0)
        w = {-0.424892, -0.263566, 0, 0, 0, 0, 0.5, 0, -0.263566, 0.424892, 0, 0, -0.603, -0.356, 0, 1};
    else
        w = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -0.603, 0.356, 0, 1};
    // Stops before element 15, which must stay 1: scaled along with the rest, it would cancel the
    // scale in the perspective division. For ms = 2 the translation becomes (-1.206, 0.712, 0)
    // when the twist is positive.
    for (int i = 0; i < 15; ++i) w[(size_t)i] *= ms;
    return w;
}

void draw_line_force(const Pass &ps, const Manip &m) {
    // For a line force drag_delta is a point, not an offset: the line runs from the position
    // towards it. `d` is not normalised, so the distances along it below count in units of its
    // length.
    const F64x3 d = sub(m.drag_delta, m.position);
    const f64 L = m.arrow_length, ms = m.size;
    // A drag_delta equal to the position leaves no direction and is refused. Zero radii pass, but
    // the gizmo scale must be positive.
    if (!radii_usable(m) || !positive(ms) || !finite(L) || !is_finite(d) || !(dot(d, d) > 0) ||
        !std::all_of(m.model.begin(), m.model.end(), finite))
        return;
    shader::Render_Program *p = use(ps, Overlay_Program::Line_Force);
    if (!p) return;
    const Context *ctx = ps.ctx;
    const F64x3 &r1 = m.scale, &r2 = m.scale_factor;
    const Mat4d placed_r = mat_multiply(mat_translation(m.position), rotation_part(m.model));
    // The line is centred on the position: with `d` of length 1 and L = 4, the ends lie 2 to
    // either side.
    const F64x3 a = add(m.position, scaled(d, L / 2)), b = sub(m.position, scaled(d, L / 2));
    // How far the inner radius exceeds the outer one, usually negative or zero when the falloff
    // lies outside. Subtracting d * k from one end and adding it to the other moves both outward:
    // radii 1 and 3 give k = -2, so each outer end lies 2 units of `d` further out.
    const f64 k = r1[0] - r2[0];

    // Ends are cut by a plane a little in front of the camera, deeper along the wider radii.
    const F64x3 &f = ctx->camera_forward;
    // The squared components of a unit forward vector sum to 1, so this is half a weighted mean of
    // the outer radii. Looking straight along z with r2 = (2, 2, 6) gives a depth of 3; looking
    // along x gives 1.
    const f64 depth = 0.5 * (f[0] * f[0] * r2[0] + f[1] * f[1] * r2[1] + f[2] * f[2] * r2[2]);
    const F64x3 plane = add(ctx->camera_position, scaled(f, depth));
    // Takes the ends as (from, to) but hands `to` to clip_line_in_front first. Keep that order in
    // new calls, since the position in the returned pair decides which end becomes `light_pos` and
    // which `light_to`.
    auto in_front = [&](const F64x3 &from, const F64x3 &to) { return clip_line_in_front(ctx, to, from, plane, f); };
    std::array<F64x3, 2> inner = in_front(a, b);
    // For this kind `heatmap` is the flag sent as `infinite` further down. It swaps the inner ends
    // only; the outer ends and the axis keep their order.
    if (m.heatmap) std::swap(inner[0], inner[1]);
    const std::array<F64x3, 2> outer = in_front(sub(a, scaled(d, k)), add(b, scaled(d, k)));
    // The axis line reaches about 17.3 gizmo sizes to either side, whatever the line's own length:
    // 34.6 for ms = 2.
    const f64 reach = 10 * std::sqrt(3.0) * ms;
    const std::array<F64x3, 2> axis_front = in_front(add(m.position, scaled(d, reach)), sub(m.position, scaled(d, reach)));
    // The axis is cut twice, first by the plane in front of the camera and then to the view. The
    // second cut uses the context's own view_projection and not ps.pv, so the ends do not shift
    // from sample to sample.
    const Clipped_Line axis = clip_line_to_view(ctx, ctx->view_projection, axis_front[0], axis_front[1], ps.w, ps.h);

    set_mat4(p, "PV", ps.pv);
    // Along z this is ten times the half length L / 2, times the outer radius; `M_inner` takes the
    // half length just once. With L = 4 and both z radii 1 the factors are 20 and 2. The signs
    // mirror the shapes as in draw_point_force.
    set_mat4(p, "M", mat_multiply(placed_r, scaling3(-10 * r2[0], -10 * r2[1], -5 * L * r2[2])));
    set_mat4(p, "M_inner", mat_multiply(placed_r, scaling3(-r1[0], -r1[1], -r1[2] * L / 2)));
    set_mat4(p, "M_noscale", mat_multiply(placed_r, mat_scaling(ms)));
    set_mat4(p, "M_twist", mat_multiply(placed_r, twist_head(m.values[0], ms)));
    set_vec2(p, "res", {ps.w, ps.h});
    set_normals(p, ps.normals);
    set_vec3(p, "cam_pos", ctx->camera_position);
    // `cam_pos` stays the camera itself even in an orthographic view; this one carries the eye
    // made for the record's position. In perspective the two are equal.
    set_vec3(p, "cam_pos_ortho", eye_for(ps, m.position));
    set_vec3(p, "cam_f", ctx->camera_forward);
    set_vec3(p, "cam_r", ctx->camera_right);
    set_vec3(p, "cam_u", ctx->camera_up);
    set_int(p, "use_ortho", ctx->orthographic);
    set_float(p, "orthographic_width", ctx->orthographic_width);
    set_vec2(p, "ortho_ndc_multiplier", ctx->ndc_scale);
    set_vec3(p, "light_pos", inner[0]);
    set_vec3(p, "light_axis_pos", axis.world_a);
    set_vec3(p, "light_pos_outer", outer[0]);
    set_float(p, "light_r", r1[0]);
    set_float(p, "light_r2", r2[0]);
    set_vec3(p, "light_to", inner[1]);
    set_vec3(p, "light_axis_to", axis.world_b);
    set_vec3(p, "light_to_outer", outer[1]);
    set_float(p, "twist", m.values[0]);
    set_int(p, "infinite", m.heatmap);
    set_float(p, "manip_scale", ms);
    draw_slot(ctx, Shape_Slot::Line_Force);
}

// Zero counts as positive, so the result is either 1 or -1 and can stand in a matrix column
// without flattening it.
f64 sign_of(f64 v) { return v < 0 ? -1 : 1; }

// A matrix with its rotation and scale part cleared, keeping the translation.
Mat4d translation_only(Mat4d m) {
    // Elements 12 to 15 survive, so w stays 1 and the whole part collapses to one point. One draw
    // call covers the slot's parts, so a head whose strength is zero is hidden through its matrix
    // instead of being skipped.
    for (int i = 0; i < 12; ++i) m[(size_t)i] = 0;
    return m;
}

void draw_torus_force(const Pass &ps, const Manip &m) {
    // `ring` is the distance from the centre to the point on the ring, along the shape's local x
    // axis, where the twist, repel and push heads are placed.
    const f64 ring = m.scale_factor[1], ms = m.size;
    if (!radii_usable(m) || !positive(ms) || !is_finite(m.values) || !std::all_of(m.model.begin(), m.model.end(), finite))
        return;
    shader::Render_Program *p = use(ps, Overlay_Program::Torus_Force);
    if (!p) return;
    const Context *ctx = ps.ctx;
    constexpr f64 quarter = std::numbers::pi / 2;
    const Mat4d placed_r = mat_multiply(mat_translation(m.position), rotation_part(m.model));
    const Mat4d to_ring = mat_multiply(placed_r, mat_translation({ring, 0, 0}));
    const Mat4d standing = mat_multiply(to_ring, mat_axis_rotation(0, quarter));
    const Mat4d inverse = inverse_placement(rotation_part(m.model), m.position);

    // A strength of 1 is a quarter turn. The head sits on a circle of radius 0.525 * ms about the
    // ring point: t = 1 puts it straight outward in x, t = -1 inward, and values near 0 close to
    // the local z direction.
    const f64 t = m.values[0], theta = t * quarter;
    Mat4d twist = mat_multiply(placed_r, mat_translation({ring + 0.525 * ms * std::sin(theta), 0, 0.525 * ms * std::cos(theta)}));
    // Turns the head along with its place on the arc. At t = 1 and t = -1 the angle is 0; at t =
    // 0.5 it is -45 degrees. sign_of picks the side, so the angle jumps by half a turn where t
    // changes sign.
    twist = mat_multiply(twist, mat_axis_rotation(1, theta - sign_of(t) * quarter));
    // Two negative factors make a half turn about x and not a mirror image, so the winding is kept
    // and culling is unaffected.
    twist = mat_multiply(twist, scaling3(0.375 * ms, -0.375 * ms, -0.375 * ms));
    if (t == 0) twist = translation_only(twist);
    Mat4d repel = mat_multiply(standing, mat_scaling(0.375 * ms));
    if (m.values[1] == 0) repel = translation_only(repel);
    const f64 push = m.values[2];
    // Lays the head over: its y axis goes to local z, and its z axis to -y for a push of zero or
    // more, to +y for a negative one. The second case is also a mirror image, as one axis alone
    // changes sign.
    const Mat4d lay = {1, 0, 0, 0, 0, 0, 1, 0, 0, -sign_of(push), 0, 0, 0, 0, 0, 1};
    // The turn comes before the move out to the ring, so the head travels along the ring instead
    // of spinning in place. A push of 1 carries it a quarter of the way round, and -1 as far the
    // other way.
    Mat4d push_head = mat_multiply(mat_multiply(placed_r, mat_axis_rotation(2, -push * quarter)), mat_translation({ring, 0, 0}));
    push_head = mat_multiply(mat_multiply(push_head, lay), mat_scaling(0.375 * ms));
    if (push == 0) push_head = translation_only(push_head);
    // Packs the hover state into one integer: hover_axis[0], [1] and [2] take bits 0, 1 and 4,
    // hover_handle[1] starts at bit 2 and hover_handle[0] at bit 5. hover_handle[1] has room for 0
    // to 3 before it would run into bit 4. Example: hover_axis[1] and hover_handle[0] both 1 give
    // 2 + 32 = 34.
    const i64 hover = (i64)m.hover_axis[0] + 2 * (i64)m.hover_axis[1] + 4 * m.hover_handle[1] + 16 * (i64)m.hover_axis[2] +
                      32 * m.hover_handle[0];

    set_mat4(p, "PV", ps.pv);
    // Left unrotated, unlike the other placements; the shader gets the rotation through the
    // inverse below. The factor is four times the outer radius plus the ring: 1 and 2 give 12.
    set_mat4(p, "M", mat_multiply(mat_translation(m.position), mat_scaling(-4 * (m.scale_factor[0] + ring))));
    set_mat4(p, "M_noscale", mat_multiply(standing, mat_scaling(0.75 * ms)));
    set_mat4(p, "M_twist", twist);
    set_mat4(p, "M_repel", repel);
    set_mat4(p, "M_push", push_head);
    // `torus_M` below gets this same matrix, and `M_dedetransform` and `torus_M_ntr` both get
    // placed_r. A change to either placement has to reach both names.
    set_mat4(p, "M_detransform", inverse);
    set_mat4(p, "M_dedetransform", placed_r);
    set_mat4(p, "torus_M", inverse);
    set_mat4(p, "torus_M_ntr", placed_r);
    set_vec2(p, "res", {ps.w, ps.h});
    set_normals(p, ps.normals);
    set_vec3(p, "cam_pos", ctx->camera_position);
    set_vec3(p, "cam_f", ctx->camera_forward);
    set_vec3(p, "cam_u", ctx->camera_up);
    set_vec3(p, "cam_r", ctx->camera_right);
    set_vec3(p, "light_pos", m.position);
    set_float(p, "light_r", m.scale[0]);
    set_float(p, "light_r2", m.scale_factor[0]);
    set_float(p, "light_r3", ring);
    set_int(p, "use_ortho", ctx->orthographic);
    set_float(p, "orthographic_width", ctx->orthographic_width);
    set_vec2(p, "ortho_ndc_multiplier", ctx->ndc_scale);
    set_float(p, "twist", t);
    // Only the value sent to the shader is limited to -2..2; twist and push go out as they are.
    // The test that hides the repel head looks at the unlimited value, which is zero in the same
    // cases.
    set_float(p, "repel", std::clamp(m.values[1], -2.0, 2.0));
    set_float(p, "push", push);
    set_int(p, "hover_mask", hover);
    draw_slot(ctx, Shape_Slot::Torus_Force);
}

void push_group(std::string_view name) {
    // The length is passed because a string_view need not end in a zero byte. Each push needs a
    // PopDebugGroup on every path that follows.
    gl::api.PushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 0, (GLsizei)name.size(), name.data());
}

void set_ivec3(shader::Render_Program *p, const char *name, const std::array<i64, 3> &v) {
    // Uniform3i writes to whichever program is bound, so UseProgram(p) must come first.
    gl::api.Uniform3i(shader::get_loc(p, name), (GLint)v[0], (GLint)v[1], (GLint)v[2]);
}

// Arrows per axis of a preview box: its size times the density, rounded up.
std::array<i64, 3> preview_grid(const Manip &m) {
    std::array<i64, 3> g{};
    // A size of 2.6 at density 2 is 5.2, so 6 arrows; 2.5 gives exactly 5. Call this only after
    // the values were checked: turning NaN or a huge number into an i64 is undefined.
    for (int k = 0; k < 3; ++k) g[(size_t)k] = (i64)std::ceil(m.scale[(size_t)k] * m.scale_factor[0]);
    return g;
}

// Draws the box first, then the arrows, as one flat slice or as the full volume. The record's
// fields are reused here: scale_factor holds density, smallest arrow size and arrow size,
// arrow_length the largest magnitude, angle the shaft thickness, and two_d picks the slice.
void draw_vector_preview(const Pass &ps, const Manip &m) {
    const Context *ctx = ps.ctx;
    const F64x3 &size = m.scale;
    const f64 density = m.scale_factor[0];
    // Far more arrows than any grid the previews allocate means the values are damaged.
    constexpr f64 most_arrows = 1e8;
    // The arrow count is tested in f64, before anything is converted, so even an overflow to
    // infinity is caught. Its limit of 1e8 also lies below the 32-bit maximum, which lets the cell
    // count fit a GLsizei.
    if (!positive(size[0]) || !positive(size[1]) || !positive(size[2]) || !positive(density) || !is_finite(m.scale_factor) ||
        !is_finite(m.values) || !finite(m.arrow_length) || !finite(m.angle) || !finite(m.size) ||
        !std::all_of(m.model.begin(), m.model.end(), finite) ||
        std::ceil(size[0] * density) * std::ceil(size[1] * density) * std::ceil(size[2] * density) > most_arrows)
        return;
    const std::array<i64, 3> g = preview_grid(m);
    const i64 axis = m.slice_axis;
    // Guards the index into m.values. An axis outside 0..2 gives offset 0 here and no instances in
    // the flat slice.
    const bool on_axis = axis >= 0 && axis <= 2;
    const f64 offset = on_axis ? m.values[(size_t)axis] : 0;
    const Mat4d placed_r = mat_multiply(mat_translation(m.position), rotation_part(m.model));

    // A missing base program only drops the box; the arrows below are still drawn.
    if (shader::Render_Program *p = ctx->programs[(size_t)Overlay_Program::Vector_Force]) {
        push_group(debug_group_vector_base);
        gl::api.UseProgram(p->program);
        set_mat4(p, "PV", ps.pv);
        set_mat4(p, "M", mat_multiply(placed_r, scaling3(size[0] / 2, size[1] / 2, size[2] / 2)));
        set_vec2(p, "res", {ps.w, ps.h});
        set_normals(p, ps.normals);
        set_vec3(p, "cam_pos", ctx->camera_position);
        set_vec3(p, "cam_f", ctx->camera_forward);
        set_float(p, "manip_scale", m.size);
        set_ivec3(p, "manip_hover", {m.hover_axis[0], m.hover_axis[1], m.hover_axis[2]});
        set_float(p, "offset", offset);
        set_int(p, "mode0", m.two_d);
        set_int(p, "axis", axis);
        draw_slot(ctx, Shape_Slot::Vector_Force);
        gl::api.PopDebugGroup();
    }
    // The arrow programs read the grid from this buffer at storage binding 2, so without it the
    // box is all there is to draw.
    if (ctx->vector_grid_buffer == 0) return;
    const GLsizei cells = (GLsizei)(g[0] * g[1] * g[2]);

    if (m.two_d != 0) {
        shader::Render_Program *p = ctx->programs[(size_t)Overlay_Program::Vector_Force_2d];
        if (!p) return;
        push_group(debug_group_vector_2d);
        gl::api.UseProgram(p->program);
        gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, ctx->vector_grid_buffer);
        set_mat4(p, "PV", ps.pv);
        set_mat4(p, "M", placed_r);
        set_vec2(p, "res", {ps.w, ps.h});
        set_normals(p, ps.normals);
        set_vec3(p, "cam_pos", ctx->camera_position);
        set_vec3(p, "cam_f", ctx->camera_forward);
        set_float(p, "voxel_size", ctx->voxel_size);
        set_ivec3(p, "grid_size", g);
        set_float(p, "cell_size", 1 / density);
        set_float(p, "offset", offset);
        set_float(p, "density", density);
        set_float(p, "max_magnitude", m.arrow_length);
        set_float(p, "arrow_size", m.scale_factor[2]);
        set_float(p, "arrow_min_size", m.scale_factor[1]);
        set_int(p, "heatmap", m.heatmap);
        set_int(p, "axis", axis);
        set_int(p, "max_index", m.grid_index);
        // BindTexture acts on the active unit, so unit 0 has to be selected first.
        gl::api.ActiveTexture(GL_TEXTURE0);
        gl::api.BindTexture(GL_TEXTURE_2D, m.grid_handle);
        // One instance per cell of the slice, which is the product of the two grid sizes across
        // the axis: a grid of 4, 5, 6 cut along axis 1 draws 4 * 6 = 24.
        const i64 instances = !on_axis ? 0 : axis == 0 ? g[1] * g[2] : axis == 1 ? g[0] * g[2] : g[0] * g[1];
        const Slot_Range &r = ctx->slots[(size_t)Shape_Slot::Vector_Force_Line];
        gl::api.DrawArraysInstanced(GL_TRIANGLES, (GLint)r.first, (GLsizei)r.count, (GLsizei)instances);
        gl::api.PopDebugGroup();
        return;
    }

    const bool solid = m.line_arrows == 0;
    shader::Render_Program *p = ctx->programs[(size_t)(solid ? Overlay_Program::Vector_Force_Arrow : Overlay_Program::Vector_Force_3d)];
    if (!p) return;
    const Slot_Range &r = ctx->slots[(size_t)(solid ? Shape_Slot::Arrow : Shape_Slot::Vector_Force_Line)];
    push_group(debug_group_vector_arrows);
    // The volume's arrows can hide one another, so depth testing is on for this draw alone. The
    // rest of the pass expects it off: do not return between here and the Disable, which would
    // also leave the debug group open.
    gl::api.Enable(GL_DEPTH_TEST);
    gl::api.UseProgram(p->program);
    set_mat4(p, "PVM", mat_multiply(ps.pv, placed_r));
    set_mat4(p, "PV", ps.pv);
    set_mat4(p, "M", placed_r);
    set_vec2(p, "res", {ps.w, ps.h});
    set_normals(p, ps.normals);
    gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, ctx->vector_grid_buffer);
    set_ivec3(p, "grid_size", g);
    set_vec3(p, "volume_size", size);
    set_float(p, "cell_size", 1 / density);
    set_float(p, "max_magnitude", m.arrow_length);
    set_int(p, "max_index", m.grid_index);
    set_float(p, "density", density);
    set_float(p, "arrow_min_size", m.scale_factor[1]);
    set_float(p, "arrow_size", m.scale_factor[2]);
    if (solid) {  // the solid arrows' own shape; the line arrows draw their slot as it is
        set_float(p, "arrow_shaft_thiccness", m.angle);
        // In an array draw gl_VertexID starts at the first vertex drawn, not at zero, so the
        // shader is told where the slot begins.
        set_int(p, "vertex_offset", r.first);
    }
    set_vec3(p, "cam_f", ctx->camera_forward);
    set_vec3(p, "cam_pos", ctx->camera_position);
    set_int(p, "color_mode", m.arrow_color);
    set_float(p, "voxel_size", ctx->voxel_size);
    gl::api.ActiveTexture(GL_TEXTURE0);
    gl::api.BindTexture(GL_TEXTURE_2D, m.grid_handle);
    // Solid arrows draw just the first half of their slot: with 600 vertices in the slot, 300 are
    // drawn per instance. The line arrows use the slot in full.
    gl::api.DrawArraysInstanced(GL_TRIANGLES, (GLint)r.first, (GLsizei)(solid ? r.count / 2 : r.count), cells);
    gl::api.Disable(GL_DEPTH_TEST);
    gl::api.PopDebugGroup();
}

// Half extents, in the shape's own frame, of a box that holds both the traced shape of a type
// and its line parts (which lie in the unit cube scaled by the size, a capsule's caps beyond
// it, the bevel moving rims), with a little room for the sizes' rounding; the spiral, whose
// turns leave any such box, has none.
std::optional<F64x3> shape_extent(const Manip &m) {
    // For this kind two_d holds the shape type, which the switch tests, and scale holds half
    // sizes. A shape that outgrows its case here would be cut off by the scissor.
    const F64x3 &s = m.scale;
    const f64 bevel = std::abs(m.scale_factor[0]), r = std::max(s[0], s[1]);
    F64x3 e = s;
    switch (m.two_d) {
    case 0:
    case 11: e = scaled({1, 1, 1}, std::max(r, s[2])); break;
    case 2: {
        // The box shrunk by bevel / sqrt(2) and grown by the bevel again; a negative bevel grows it.
        const f64 b = m.scale_factor[0], grow = b >= 0 ? (1 - std::numbers::sqrt2 / 2) * b : -std::numbers::sqrt2 / 2 * b;
        // A bevel of 1 adds about 0.293 to each half size, a bevel of -1 about 0.707.
        e = {s[0] + grow, s[1] + grow, s[2] + grow};
        break;
    }
    // The caps add a radius at each end: sizes (1, 1, 3) reach 4 along z.
    case 3: e = {r, r, s[2] + s[0]}; break;
    case 4: {
        // The ring's two radii added up, its furthest reach from the centre: 2 and 0.5 give 2.5.
        // It is used for z as well, which is more than the ring needs but still holds it, and the
        // sizes are kept for the line parts.
        const f64 ring = bevel + std::abs(m.scale_factor[1]);
        e = {std::max(r, ring), std::max(r, ring), std::max(s[2], ring)};
        break;
    }
    case 5: e = {r, r, s[2]}; break;
    case 6:
    case 7: e = {r + bevel, r + bevel, s[2] + bevel}; break;
    case 8:
    case 9: {
        const f64 q = std::max(r, bevel);
        e = {q, q, s[2] + q};
        break;
    }
    case 12: return std::nullopt;
    default: break;  // the box and the ellipsoid
    }
    return scaled(e, 1.01);
}

// The pixels the shape's draw can touch: its extent box `e` projected, widened by room for the
// 2-pixel lines and the outline tests' half-pixel corners. None (the whole target) when the box
// reaches behind the eye.
std::optional<std::array<i32, 4>> shape_scissor(const Pass &ps, const std::optional<F64x3> &e, const Mat4d &placed_r) {
    if (!e) return std::nullopt;
    f64 lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
    // The three low bits of k choose the signs of a corner: k = 5 is +x, -y, +z.
    for (int k = 0; k < 8; ++k) {
        const F64x3 corner = {(k & 1) ? (*e)[0] : -(*e)[0], (k & 2) ? (*e)[1] : -(*e)[1], (k & 4) ? (*e)[2] : -(*e)[2]};
        const F64x4 w = transform(placed_r, corner);
        const F64x4 c = transform(ps.pv, {w[0], w[1], w[2]});
        // At or behind the eye the division by w gives no usable position, and one such corner is
        // enough to give up the box. Written as a negated test so that NaN is refused too.
        if (!(c[3] > 1e-6)) return std::nullopt;
        for (int a = 0; a < 2; ++a) {
            const f64 ndc = c[(size_t)a] / c[3];
            lo[a] = std::min(lo[a], ndc);
            hi[a] = std::max(hi[a], ndc);
        }
    }
    constexpr f64 room = 8;  // pixels
    const f64 size[2] = {ps.w, ps.h};
    i32 box[4];
    for (int a = 0; a < 2; ++a) {
        // Maps -1..1 to pixels from the lower left, as Scissor counts them, so y needs no flip.
        // With a width of 800, a lowest x of -0.5 gives 200, less 8 of room: 192. The clamp means
        // a box wholly off the target gets a width or height of zero and draws nothing.
        const f64 from = std::clamp(std::floor((lo[a] + 1) * 0.5 * size[a] - room), 0.0, size[a]);
        const f64 to = std::clamp(std::ceil((hi[a] + 1) * 0.5 * size[a] + room), 0.0, size[a]);
        // An infinity has been clamped by now, but NaN passes through std::clamp, and converting
        // it to i32 would be undefined.
        if (!std::isfinite(from) || !std::isfinite(to)) return std::nullopt;
        box[a] = (i32)from;
        // Scissor takes a size, not a far corner. It cannot be negative, since lo never exceeds hi
        // and both go through the same mapping.
        box[a + 2] = (i32)(to - from);
    }
    return std::array<i32, 4>{box[0], box[1], box[2], box[3]};
}

// The program that draws a shape of `type`: the one built for the type while the shape program
// holds its built-in sources (made on first use; a failed build leaves the shape program in
// use), else the shape program itself.
shader::Render_Program *shape_program(const Context *ctx, i32 type) {
    shader::Render_Program *shape = ctx->programs[(size_t)Overlay_Program::Shape];
    // Also keeps the index into shape_type_programs in range: a type outside the table is drawn by
    // the general program.
    if (!shape || type < 0 || (size_t)type >= shape_type_count) return shape;
    static const Program_Source &built_in = []() -> const Program_Source & {
        for (const Program_Source &s : specific_program_sources())
            if (s.which == Overlay_Program::Shape) return s;
        std::abort();
    }();
    // The texts are compared once; after that the hashes of the sources in use tell.
    static std::optional<std::array<core::u64, 2>> built_in_hashes;
    const std::array<core::u64, 2> hashes = {shape->vs_hash, shape->fs_hash};
    // The typed programs are made from the built-in text, so a shape program with other sources
    // has to draw itself or its differences would not show. Until the built-in text has been met
    // once, the full texts are compared.
    if (built_in_hashes ? hashes != *built_in_hashes : shape->vs_source != built_in.vs || shape->fs_source != built_in.fs)
        return shape;
    built_in_hashes = hashes;
    // A reference into the context's own table, so the assignment below keeps the program for
    // later draws.
    shader::Render_Program *&typed = ctx->shape_type_programs[(size_t)type];
    // A creation that returns null is tried again at the next draw of this type. One that returns
    // a program whose GL name is 0 is kept and not retried, and the general program draws in its
    // place.
    if (!typed) typed = shader::render_program_create(built_in.vs, shape_type_fragment_source(type), "", "");
    return typed && typed->program != 0 ? typed : shape;
}

void draw_shape(const Pass &ps, const Manip &m) {
    const F64x3 &s = m.scale;
    if (!positive(s[0]) || !positive(s[1]) || !positive(s[2]) || !is_finite(m.scale_factor) || !is_finite(m.drag_delta) ||
        !std::all_of(m.model.begin(), m.model.end(), finite))
        return;
    shader::Render_Program *p = shape_program(ps.ctx, m.two_d);
    if (!p) return;
    gl::api.PushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 0, (GLsizei)debug_group_shape.size(), debug_group_shape.data());
    gl::api.UseProgram(p->program);
    const Mat4d r = rotation_part(m.model);
    const Mat4d placed_r = mat_multiply(mat_translation(m.position), r);
    // Twice the largest half size, used on all three axes so that the proxy has room for parts
    // beyond the plain sizes: (1, 2, 3) gives 6.
    const f64 largest = 2 * std::max({s[0], s[1], s[2]});
    set_mat4(p, "PV", ps.pv);
    set_mat4(p, "M", mat_multiply(placed_r, scaling3(-s[0], -s[1], -s[2])));
    set_mat4(p, "M_overprovision", mat_multiply(placed_r, scaling3(-largest, -largest, -largest)));
    set_mat4(p, "M_inv", inverse_placement(r, m.position));
    // z takes the x size, so parts placed with this matrix keep their proportion between x and z
    // however long the shape is.
    set_mat4(p, "M_no_z_scale", mat_multiply(placed_r, scaling3(-s[0], -s[1], -s[0])));
    set_vec3(p, "scale", {s[0] * 1.001, s[1] * 1.001, s[2] * 1.001});
    set_vec2(p, "res", {ps.w, ps.h});
    set_normals(p, ps.normals);
    set_vec3(p, "cam_pos", ps.ctx->camera_position);
    set_vec3(p, "cam_f", ps.ctx->camera_forward);
    set_vec3(p, "cam_r", ps.ctx->camera_right);
    set_vec3(p, "cam_u", ps.ctx->camera_up);
    set_int(p, "use_ortho", ps.ctx->orthographic);
    set_vec3(p, "manip_pos", m.position);
    // scale_factor[0] goes out twice, as the bevel and as the first torus radius; the shape type
    // in `shape_mode` tells which reading applies.
    set_float(p, "box_bevel", m.scale_factor[0]);
    set_vec2(p, "torus_radius", {m.scale_factor[0], m.scale_factor[1]});
    set_vec3(p, "spiral_vals", m.drag_delta);
    set_int(p, "shape_mode", m.two_d);
    set_vec2(p, "ortho_ndc_multiplier", ps.ctx->ndc_scale);
    set_float(p, "orthographic_width", ps.ctx->orthographic_width);
    const std::optional<F64x3> extent = shape_extent(m);
    // Zeros stand for "no box", the spiral's case. shape_scissor gets the optional itself and then
    // leaves the whole target open.
    set_vec3(p, "shape_extent", extent.value_or(F64x3{0, 0, 0}));
    // The proxy cubes reach twice the largest size on every side, and most of their fragments
    // only find that they miss; the scissor keeps the ones that can draw.
    const std::optional<std::array<i32, 4>> scissor = shape_scissor(ps, extent, placed_r);
    if (scissor) {
        gl::api.Enable(GL_SCISSOR_TEST);
        gl::api.Scissor((*scissor)[0], (*scissor)[1], (*scissor)[2], (*scissor)[3]);
    }
    draw_slot(ps.ctx, Shape_Slot::Shape);
    // Switched off again at once, or the records drawn after this one would be cut to this shape's
    // box.
    if (scissor) gl::api.Disable(GL_SCISSOR_TEST);
    gl::api.PopDebugGroup();
}

void draw_record(const Pass &ps, const Manip &m) {
    // The one check of the position for all kinds; the draw functions rely on it and do not repeat
    // it.
    if (!is_finite(m.position)) return;
    switch (m.kind) {
    case Manip_Kind::Point_Light: draw_point_light(ps, m); break;
    case Manip_Kind::Directional_Light:
        if (positive(m.size) && std::all_of(m.orientation.begin(), m.orientation.end(), finite)) {
            const f64 s = 0.333 * m.size;
            draw_ray_light(ps, m, Overlay_Program::Dir_Light, Shape_Slot::Dir_Light, placed(m.position, m.orientation, s, s, s));
        }
        break;
    case Manip_Kind::Ambient_Light: draw_ambient_light(ps, m); break;
    case Manip_Kind::Spot_Light: {
        // The slot's cone is 3 long with radius 0.8: scaled to reach the target at the cone angle.
        const f64 d = length(sub(m.end_b_copy, m.position));
        // A target closer than 0.001 would flatten the cone, so it is drawn 10 long instead. A
        // distance of 6 gives s = 2.
        const f64 s = d >= 0.001 ? d / 3 : 10.0 / 3;
        // Chosen so that the base radius 0.8 * k * s equals d * tan(angle / 2). For d = 6 and a
        // cone angle of 90 degrees, k is 3.75, the x and y scale 7.5 and the radius 6.
        const f64 k = 3 * std::tan(m.values[0] / 2) / 0.8;
        if (finite(s) && finite(k) && std::all_of(m.orientation.begin(), m.orientation.end(), finite))
            draw_ray_light(ps, m, Overlay_Program::Spot_Light, Shape_Slot::Spot_Light,
                           placed(m.position, m.orientation, k * s, k * s, s));
        break;
    }
    case Manip_Kind::Point_Force: draw_point_force(ps, m); break;
    case Manip_Kind::Line_Force: draw_line_force(ps, m); break;
    case Manip_Kind::Toroidal_Force: draw_torus_force(ps, m); break;
    case Manip_Kind::Vector_Field:
    case Manip_Kind::Noise_Grid:
    case Manip_Kind::Point_Force_Grid:
    case Manip_Kind::Line_Force_Grid:
    case Manip_Kind::Toroidal_Force_Grid:
    case Manip_Kind::Vorticles_Grid:
    case Manip_Kind::Simulation_Grid: draw_vector_preview(ps, m); break;
    case Manip_Kind::Simulation_Bounds: draw_bbox(ps, m); break;
    case Manip_Kind::Shape: draw_shape(ps, m); break;
    default: break;  // the camera has no gizmo here
    }
}

}  // namespace

// Builds an eye for one point of an orthographic view. The point's screen position, scaled to
// world units, gives the spot on the camera's plane that faces it; the eye is then set back from
// the point along that line by the view's width.
F64x3 orthographic_eye(const Context *ctx, const Mat4d &pv, const F64x3 &p) {
    const F64x4 c = transform(pv, p);
    const f64 w = ctx->orthographic_width;
    const f64 x = c[0] / c[3] * ctx->ndc_scale[0], y = c[1] / c[3] * ctx->ndc_scale[1];
    const F64x3 q = add(ctx->camera_position, add(scaled(ctx->camera_right, x * w), scaled(ctx->camera_up, y * w)));
    // The distance is the width and not the camera's own distance: a point 5 straight ahead with a
    // width of 2 gets an eye 2 before it, 3 in front of the camera.
    return sub(p, scaled(unit(sub(p, q)), w));
}

void render_manip_specific(const Context *ctx, i32 w, i32 h, u32 sample) {
    // The jitter depends on `sample`, so the matrix is rebuilt for each call; the side normals are
    // taken without it.
    const Pass ps{ctx, jittered_view_projection(ctx, sample, w, h), frustum_normals(ctx, w, h), (f64)w, (f64)h};
    // Coplanar parts of one gizmo both draw where depth testing is on.
    gl::api.DepthFunc(GL_LEQUAL);
    gl::api.Enable(GL_BLEND);
    gl::api.BlendEquation(GL_FUNC_ADD);
    // With depth testing off, the order of shape_manips decides what covers what: later records
    // blend over earlier ones.
    gl::api.Disable(GL_DEPTH_TEST);
    // Expects colours already multiplied by their alpha. An output of 0.5 with alpha 0.5 over a
    // background of 1 gives 0.5 + 0.5 * 1 = 1.
    gl::api.BlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    gl::api.Enable(GL_CULL_FACE);
    // The draw functions choose the visible side through the signs of their model scales, so a
    // change here would turn those shapes inside out.
    gl::api.CullFace(GL_BACK);
    for (const Manip &m : ctx->shape_manips) draw_record(ps, m);
}

}  // namespace overlay
