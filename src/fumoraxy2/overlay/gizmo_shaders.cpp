// The built-in GLSL of the move, rotate and scale gizmos and the centre dot. The vertex stages
// fetch their vertex from the shape buffer by index and decide from its part code and the
// drawing's hover mask whether and how it shows; the fragment stages write premultiplied colour
// in linear space (colour to the power 2.2, then times alpha).
#include "fumoraxy2/overlay/overlay_internal.h"

#include "fumoraxy2/shader/shader.h"

#include <string>

namespace overlay {

using namespace detail;

namespace {

// Shared by the gizmo vertex stages: the buffers, the common uniforms, colour unpacking,
// the stripe corner of a vertex and the clipped screen-space stripe.
constexpr const char *vertex_common_text = R"(
layout(std430, binding = 0) readonly buffer Vertices { vec4 vertices[]; };
layout(std430, binding = 1) readonly buffer Line_Vertices { vec4 line_vertices[]; };
uniform mat4 PVM;
uniform mat4 PV;
uniform mat4 M;
uniform int hover_mask;
uniform vec2 res;
uniform vec4 normals[4];
uniform vec3 cam_pos;
uniform vec3 cam_f;
out vec4 v_color;
out vec2 v_uv;
flat out int v_flag;

vec4 unpack_color(float bits) {
    uint c = floatBitsToUint(bits);
    return vec4(float(c & 255u), float((c >> 8) & 255u), float((c >> 16) & 255u), float(c >> 24)) / 255.0;
}

vec4 axis_color(int m) {
    int c = m & 3;
    if (c == 0) return vec4(255.0, 45.0, 70.0, 255.0) / 255.0;
    if (c == 1) return vec4(28.0, 170.0, 2.0, 255.0) / 255.0;
    if (c == 2) return vec4(0.0, 137.0, 255.0, 255.0) / 255.0;
    return vec4(1.0);
}

// Corner k of a stripe: along x = 0 for k in {0, 2, 5}, else 1; across y = -1 for k in {0, 1, 3}.
vec2 stripe_corner() {
    int k = gl_VertexID % 6;
    return vec2((k == 0 || k == 2 || k == 5) ? 0.0 : 1.0, (k == 0 || k == 1 || k == 3) ? -1.0 : 1.0);
}

// A guide line given in NDC (first point in xy, second in zw) as a stripe of `width` pixels.
vec4 guide_line(vec4 line, float width, float depth) {
    vec2 c = stripe_corner();
    float s = c.x;
    vec2 d = line.zw - line.xy;
    vec2 nrm = length(d) > 0.0 ? normalize(d.yx) * vec2(-1.0, 1.0) : vec2(0.0);
    vec2 xy = line.zw * s + line.xy * (1.0 - s) + nrm * c.y * (width / res.x) * vec2(res.y / res.x, 1.0);
    v_uv = vec2(c.x * 2.0 - 1.0, c.y);
    return vec4(xy, depth, 1.0);
}

// The world segment s3-e3 clipped to the view's side planes and to the camera plane; a plane
// with a zero normal (orthographic views) clips nothing. Returns false when nothing is left.
bool clip_world(vec3 s3, vec3 e3, out vec3 p0, out vec3 p1) {
    vec3 dir = e3 - s3;
    float t0 = 0.0, t1 = 1.0;
    for (int i = 0; i < 5; ++i) {
        vec3 n = i < 4 ? normals[i].xyz : -cam_f;
        if (dot(n, n) == 0.0) continue;
        vec3 dd = dir;
        float d = dot(n, normalize(dd));
        if (d == 0.0) {
            dd = dir + vec3(0.001);
            d = dot(n, normalize(dd));
        }
        float t = dot(cam_pos - s3, n) / dot(dd, n);
        if (d > 0.0) t1 = min(t1, t); else t0 = max(t0, t);
    }
    p0 = s3 + dir * t0;
    p1 = s3 + dir * t1;
    return t0 <= t1;
}

// The segment from line vertex id1 to id1 + 1 through `model`, clipped as clip_world does.
bool clip_segment(int id1, mat4 model, out vec3 p0, out vec3 p1) {
    vec4 a = model * vec4(line_vertices[id1].xyz, 1.0);
    vec4 b = model * vec4(line_vertices[id1 + 1].xyz, 1.0);
    return clip_world(a.xyz / a.w, b.xyz / b.w, p0, p1);
}

// The stripe corner of this vertex on the world segment s3-e3 after clipping, `width` pixels
// wide (times `c` per axis); a segment clipped away collapses to a point.
vec4 world_stripe(vec3 s3, vec3 e3, float width, vec2 c, out vec3 world) {
    vec2 k = stripe_corner();
    v_uv = vec2(k.x * 2.0 - 1.0, k.y);
    vec3 p0, p1;
    if (!clip_world(s3, e3, p0, p1)) {
        world = vec3(0.0);
        return vec4(0.0);
    }
    world = mix(p0, p1, k.x);
    vec4 c0 = PV * vec4(p0, 1.0), c1 = PV * vec4(p1, 1.0);
    vec3 n0 = c0.xyz / c0.w, n1 = c1.xyz / c1.w;
    vec2 d = n1.xy - n0.xy;
    vec2 nrm = length(d) > 0.0 ? normalize(d.yx) * vec2(-1.0, 1.0) : vec2(0.0);
    vec2 xy = n1.xy * k.x + n0.xy * (1.0 - k.x) + nrm * k.y * (width / res.y) * vec2(res.y / res.x, 1.0) * c;
    return vec4(xy, mix(n0.z, n1.z, k.x), 1.0);
}

// The clipped stripe of a line-stripe vertex, `width` pixels wide (times `c` per axis).
vec4 clipped_stripe(int id1, mat4 model, float width, vec2 c, out vec3 world) {
    v_color = unpack_color(line_vertices[id1].w);
    v_flag = 2;
    vec4 a = model * vec4(line_vertices[id1].xyz, 1.0);
    vec4 b = model * vec4(line_vertices[id1 + 1].xyz, 1.0);
    return world_stripe(a.xyz / a.w, b.xyz / b.w, width, c, world);
}
)";

// Declares the colour output, so a stage that is joined to this text must not declare another. The
// clamp to zero is needed because pow is undefined for a negative base. An input of 0.5 with alpha
// 0.5 comes out as about 0.109.
constexpr const char *fragment_common_text = R"(
out vec4 out_color;
vec4 premultiplied(vec4 c) {
    vec3 rgb = pow(max(c.rgb, vec3(0.0)), vec3(2.2));
    return vec4(rgb * c.a, c.a);
}
)";

// Decodes the part code from the bits of v.w. Line vertices are handled first: v.z holds no
// coordinate for them, but in its low 16 bits the index of a segment in line_vertices.
// stripe_corner uses gl_VertexID % 6, so the six vertices of a stripe must start at a multiple of
// six. The mask 0xfffffc removes the colour bits before the hover test. Hidden vertices collapse
// to one point, so a triangle hidden as a whole has no area. Colour 3 is white and selects
// line_moving among the guide lines.
constexpr const char *move_vs = R"(
uniform mat4 PVM_head_x;
uniform mat4 PVM_head_y;
uniform mat4 PVM_head_z;
uniform int use_ortho;
uniform vec4 line_x;
uniform vec4 line_y;
uniform vec4 line_z;
uniform vec4 line_moving;
const int HOVER_X = 1 << 3, HOVER_Y = 1 << 4, HOVER_Z = 1 << 5, HOVER_FOREGROUND = 1 << 12;
const int ALPHA = 1 << 13, MOVING_BITS = 0xf << 14, ALPHA_AXIS = 1 << 18, MOVING_LINE = 1 << 19, LINE = 1 << 20;
void main() {
    vec4 v = vertices[gl_VertexID];
    int m = floatBitsToInt(v.w);
    v_color = axis_color(m);
    v_uv = vec2(0.0);
    if ((m & (ALPHA | ALPHA_AXIS)) != 0) v_color.a = 0.4;
    v_flag = (m & (ALPHA_AXIS | MOVING_LINE)) != 0 ? 1 : 0;
    if ((m & LINE) != 0 && (hover_mask & m) != 0 && (hover_mask & MOVING_BITS) == 0) {
        vec3 world;
        gl_Position = clipped_stripe(floatBitsToInt(v.z) & 0xffff, M, 2.0, vec2(1.0), world);
        return;
    }
    if ((hover_mask & (m & 0xfffffc)) == 0) {
        gl_Position = vec4(0.0);
        return;
    }
    vec4 p = vec4(v.xyz, 1.0);
    if ((m & HOVER_FOREGROUND) != 0) {
        mat4 head = (m & HOVER_X) != 0 ? PVM_head_x : (m & HOVER_Y) != 0 ? PVM_head_y : PVM_head_z;
        gl_Position = head * p;
        return;
    }
    if ((m & (ALPHA_AXIS | MOVING_LINE)) != 0) {
        bool moving = (m & MOVING_LINE) != 0;
        int c = m & 3;
        vec4 line = c == 0 ? line_x : c == 1 ? line_y : c == 2 ? line_z : line_moving;
        gl_Position = guide_line(line, moving ? 4.444 : 6.666, moving ? 0.999 : 0.99);
        v_color.a = moving ? 1.0 : 0.85;
        return;
    }
    gl_Position = PVM * p;
}
)";

// v_uv.y runs from -1 to 1 across a stripe. Flag 1, the guide lines, fades with the square of that
// and darkens the colour as well, before premultiplied applies alpha once more: halfway out, an
// alpha of 0.85 becomes 0.6375 and the colour is scaled by that too. Flag 2, the clipped stripes,
// fades linearly. Flag 0 passes the solid parts through unchanged.
constexpr const char *move_fs = R"(
in vec4 v_color;
in vec2 v_uv;
flat in int v_flag;
void main() {
    vec4 c = v_color;
    if (v_flag == 1) {
        c.a *= 1.0 - v_uv.y * v_uv.y;
        c.rgb *= c.a;
    } else if (v_flag == 2) {
        c.a *= 1.0 - abs(v_uv.y);
    }
    out_color = premultiplied(c);
}
)";

constexpr const char *scale_vs = R"(
uniform mat4 PVM_head;
uniform int use_ortho;
uniform vec3 gizmo_scale;
uniform vec4 line_x;
uniform vec4 line_y;
uniform vec4 line_z;
const int HOVER_FOREGROUND = 1 << 6, GIZMO = 1 << 13, ALPHA_CORNER = 1 << 14, ALPHA_AXIS_LINE = 1 << 21;
const int LINE = 1 << 22, CENTER_BOX = 1 << 24;
void main() {
    vec4 v = vertices[gl_VertexID];
    int m = floatBitsToInt(v.w);
    v_color = (m & CENTER_BOX) != 0 ? vec4(0.88, 0.88, 0.88, 0.7) : axis_color(m);
    v_uv = vec2(0.0);
    if ((m & ALPHA_AXIS_LINE) != 0) v_color.a = 0.6;
    if ((m & ALPHA_CORNER) != 0) v_color.a = 0.7;
    v_flag = (m & ALPHA_AXIS_LINE) != 0 ? 1 : 0;
    if ((m & LINE) != 0 && (hover_mask & m) != 0) {
        vec3 world;
        gl_Position = clipped_stripe(floatBitsToInt(v.z) & 0xffff, M, 2.0, vec2(1.0), world);
        return;
    }
    if ((hover_mask & m) == 0) {
        gl_Position = vec4(0.0);
        return;
    }
    vec4 p = vec4(v.xyz, 1.0);
    if ((m & HOVER_FOREGROUND) != 0) {
        gl_Position = PVM_head * p;
        return;
    }
    if ((m & GIZMO) != 0) {
        int c = m & 3;
        if (c == 0) p.x *= gizmo_scale.x;
        if (c == 1) p.y *= gizmo_scale.y;
        if (c == 2) p.z *= gizmo_scale.z;
        gl_Position = PVM * p;
        return;
    }
    if ((m & ALPHA_AXIS_LINE) != 0) {
        int c = m & 3;
        gl_Position = guide_line(c == 0 ? line_x : c == 1 ? line_y : line_z, 6.666, 0.999);
        return;
    }
    gl_Position = PVM * p;
}
)";

// For the guide lines, flag 1, alpha is assigned rather than multiplied, so the 0.6 set by the
// vertex stage has no effect on them. Clipped stripes, flag 2, keep their alpha and lose it
// linearly towards both edges, down to half at v_uv.y = 0.5.
constexpr const char *scale_fs = R"(
in vec4 v_color;
in vec2 v_uv;
flat in int v_flag;
void main() {
    vec4 c = v_color;
    if (v_flag == 1) c.a = 0.9 * smoothstep(1.0, 0.0, abs(v_uv.y));
    else if (v_flag == 2) c.a *= 1.0 - abs(v_uv.y);
    out_color = premultiplied(c);
}
)";

// The order of the tests matters. DISABLE_ON_DIR hides before anything else, and the sphere
// ignores the hover bits and disappears only during a drag. A ring's colour names the axis pair it
// lies in: colour 0 is xy, 1 is xz and 2 is yz, so dragging X keeps the ring of colour 2. Face-on
// rings are mapped by their two in-plane coordinates onto M_whole. v_horizon is positive beyond
// the plane of the silhouette circle, found with the formulas of silhouette_frame; it starts at -1
// so that parts without a horizon are never cut.
constexpr const char *rotate_vs = R"(
uniform mat4 PVM_foreground;
uniform mat4 PVM_arc;
uniform mat4 PVM_arrow_start;
uniform mat4 PVM_arrow_end;
uniform mat4 M_whole;
uniform mat4 M_dir;
uniform int arc_mode;
uniform int cam_ortho;
uniform vec4 line;
uniform vec2 ortho_ndc_multiplier;
uniform vec3 cam_r;
uniform vec3 cam_u;
uniform vec3 cam_pos_ortho;
uniform vec3 light_pos;
uniform float light_r;
uniform float orthographic_width;
out vec3 v_model;
out vec3 v_world;
out float v_horizon;
const int HOVER_X = 1 << 3, HOVER_Y = 1 << 4, HOVER_Z = 1 << 5, HOVER_FOREGROUND = 1 << 9;
const int MASK_X = 1 << 10, MASK_Y = 1 << 11, MASK_Z = 1 << 12, PLANE = 1 << 13, AXIS = 1 << 14;
const int ARROW_START = 1 << 15, ARROW_END = 1 << 16, AXIS_LINE = 1 << 17, LINE = 1 << 18;
const int LOOK_AT_CIRCLE = 1 << 19, SPHERE = 1 << 20, DISABLE_ON_DIR = 1 << 21, SPECIAL_DIR = 1 << 22;
const int SHOW_WHOLE_X = 1 << 23, SHOW_WHOLE_Y = 1 << 24, SHOW_WHOLE_Z = 1 << 25;
// Fragment kinds.
const int K_SOLID = 0, K_SPHERE = 1, K_PLANE = 2, K_STRIPE = 3, K_AXIS_LINE = 4;
void hide() { gl_Position = vec4(0.0); }
void main() {
    vec4 v = vertices[gl_VertexID];
    int m = floatBitsToInt(v.w);
    v_model = v.xyz;
    v_world = vec3(0.0);
    v_horizon = -1.0;
    v_uv = vec2(0.0);
    v_flag = K_SOLID;
    if ((m & DISABLE_ON_DIR) != 0 && (hover_mask & DISABLE_ON_DIR) != 0) { hide(); return; }
    v_color = axis_color(m);
    int c = m & 3;
    bool axis_line = (hover_mask & AXIS_LINE) != 0;
    if ((m & SPHERE) != 0) {
        if (axis_line) { hide(); return; }
        v_color = vec4(0.1, 0.1, 0.1, 0.3);
        gl_Position = PVM * vec4(v.xyz, 1.0);
        v_world = (M * vec4(v.xyz, 1.0)).xyz;
        v_flag = K_SPHERE;
        return;
    }
    bool needed = !axis_line || ((hover_mask & MASK_X) != 0 && c == 2) || ((hover_mask & MASK_Y) != 0 && c == 1) ||
                  ((hover_mask & MASK_Z) != 0 && c == 0);
    if ((m & LINE) != 0) {
        if (!needed || (hover_mask & m) == 0) { hide(); return; }
        int id1 = floatBitsToInt(v.z) & 0xffff;
        bool whole = (c == 0 && (hover_mask & SHOW_WHOLE_Z) != 0) || (c == 1 && (hover_mask & SHOW_WHOLE_Y) != 0) ||
                     (c == 2 && (hover_mask & SHOW_WHOLE_X) != 0);
        mat4 model = ((m & SPECIAL_DIR) != 0 && (hover_mask & DISABLE_ON_DIR) != 0) ? M_dir : M;
        bool look_at = (m & LOOK_AT_CIRCLE) != 0;
        if (whole || look_at) {
            // The ring's own in-plane coordinates placed on the sphere's silhouette.
            model = M_whole * mat4(c == 2 ? vec4(0, 0, 0, 0) : vec4(1, 0, 0, 0),
                                   c == 0 ? vec4(0, 1, 0, 0) : c == 1 ? vec4(0, 0, 0, 0) : vec4(1, 0, 0, 0),
                                   c == 0 ? vec4(0, 0, 0, 0) : vec4(0, 1, 0, 0), vec4(0, 0, 0, 1));
        }
        float width = look_at ? 1.5 * 1.5 : (!axis_line ? 3.333 * 1.5 : 3.333);
        vec3 world;
        vec4 pos = clipped_stripe(id1, model, width, vec2(1.0), world);
        if (!axis_line && !look_at) {
            // Rings thin out where they run along the screen's axes.
            vec3 dir = normalize(world - light_pos);
            vec2 cs = vec2(max(0.7, 1.0 - abs(dot(cam_r, dir))), max(0.7, 1.0 - abs(dot(cam_u, dir))));
            pos = clipped_stripe(id1, model, width, cs, world);
        }
        if (!axis_line && !whole && !look_at) {
            float r = light_r / 1.15;
            float d = length(cam_pos - light_pos);
            float k = sqrt(max(d * d - r * r, 0.0));
            float h = k * r / d;
            float z = k * h / r;
            vec3 hv = z * normalize(light_pos - cam_pos);
            v_horizon = dot(world - cam_pos, hv) - dot(hv, hv);
        }
        v_flag = K_STRIPE;
        gl_Position = pos;
        return;
    }
    if ((hover_mask & m) == 0) { hide(); return; }
    vec4 p = vec4(v.xyz, 1.0);
    if ((m & HOVER_FOREGROUND) != 0 && (m & (HOVER_X | HOVER_Y | HOVER_Z)) != 0) {
        gl_Position = PVM_foreground * p;
        return;
    }
    bool axis_part = (m & AXIS) != 0 && (m & AXIS_LINE) == 0;
    if (axis_part || (m & AXIS_LINE) != 0) {
        v_color = (hover_mask & MASK_X) != 0 ? axis_color(0) : (hover_mask & MASK_Y) != 0 ? axis_color(1) : axis_color(2);
    }
    if (axis_part) {
        mat4 T = (m & ARROW_START) != 0 ? PVM_arrow_start : (m & ARROW_END) != 0 ? PVM_arrow_end : PVM_arc;
        gl_Position = T * p;
        if ((m & PLANE) != 0) v_flag = K_PLANE;
        return;
    }
    if ((m & AXIS_LINE) != 0) {
        gl_Position = guide_line(line, 6.666, 0.999);
        v_flag = K_AXIS_LINE;
        return;
    }
    gl_Position = PVM * p;
    if ((m & PLANE) != 0) v_flag = K_PLANE;
}
)";

// The sphere measures how near the view ray passes to its centre and fades out within one
// hundredth of light_r past the radius. In orthographic views the ray comes from gl_FragCoord and
// res, so res must match the viewport. In arc mode 1 the swept sector gets denser with each
// winding: from 0 to pi/2 the first quadrant has alpha 0.5 and the rest 0. From 0 to 5 pi/2 there
// is one full winding, so the first quadrant, swept twice, has 0.75 and the rest 0.5. Stripe
// fragments with a positive v_horizon are discarded as the far side.
constexpr const char *rotate_fs = R"(
in vec4 v_color;
in vec2 v_uv;
flat in int v_flag;
in vec3 v_model;
in vec3 v_world;
in float v_horizon;
uniform int arc_mode;
uniform int cam_ortho;
uniform vec2 res;
uniform vec2 ortho_ndc_multiplier;
uniform vec3 cam_pos;
uniform vec3 cam_pos_ortho;
uniform vec3 cam_f;
uniform vec3 cam_r;
uniform vec3 cam_u;
uniform vec3 light_pos;
uniform float light_r;
uniform float angle_start;
uniform float angle_end;
uniform float orthographic_width;
const float PI = 3.14159265358979;
const int K_SOLID = 0, K_SPHERE = 1, K_PLANE = 2, K_STRIPE = 3, K_AXIS_LINE = 4;

// Whether p lies in the infinite wedge from the origin through the directions at a and b.
bool in_wedge(vec2 p, float a, float b) {
    vec2 p1 = vec2(cos(a), sin(a)), p2 = vec2(cos(b), sin(b));
    float det = p1.x * p2.y - p2.x * p1.y;
    if (det == 0.0) return false;
    float u = (p.x * p2.y - p2.x * p.y) / det;
    float w = (p1.x * p.y - p.x * p1.y) / det;
    return u >= 0.0 && w >= 0.0;
}

void main() {
    vec4 c = v_color;
    if (v_flag == K_SPHERE) {
        vec3 origin, dir;
        if (cam_ortho != 0) {
            vec2 ndc = (gl_FragCoord.xy / res * 2.0 - 1.0) * ortho_ndc_multiplier;
            origin = cam_pos_ortho + cam_r * ndc.x * orthographic_width + cam_u * ndc.y * orthographic_width;
            dir = cam_f;
        } else {
            origin = cam_pos;
            dir = normalize(v_world - cam_pos);
        }
        vec3 closest = origin + dir * dot(light_pos - origin, dir);
        float e = (length(closest - light_pos) - light_r / 1.15) / light_r;
        c.a *= 1.0 - clamp(100.0 * e, 0.0, 1.0);
    } else if (v_flag == K_PLANE) {
        float a = angle_start, b = angle_end;
        float k = trunc(a / (2.0 * PI));
        float mid = ((a - 2.0 * PI * k) + (b - 2.0 * PI * k)) / 2.0;
        vec2 p = v_model.xy;
        bool p_in = in_wedge(p, a, b);
        bool mid_in = in_wedge(vec2(cos(mid), sin(mid)), a, b);
        float windings = trunc(abs(b - a) / (2.0 * PI));
        bool larger = (!mid_in) == (mod(windings, 2.0) == 0.0);
        bool outside = (larger && p_in) || (!larger && !p_in);
        if (arc_mode == 0) {
            if (outside && windings <= 0.0) discard;
        } else {
            if (length(p) > 1.0) discard;
            c.a = outside ? (windings == 0.0 ? 0.0 : 1.0 - pow(0.5, windings)) : 1.0 - pow(0.5, windings + 1.0);
        }
    } else if (v_flag == K_STRIPE) {
        c.a *= 1.0 - pow(v_uv.y, 4.0);
        if (v_horizon > 0.0) discard;
    } else if (v_flag == K_AXIS_LINE) {
        c.a = 0.9 * smoothstep(1.0, 0.0, abs(v_uv.y));
    }
    out_color = premultiplied(c);
}
)";

// Joined without the common vertex text, so it declares the vertex buffer itself, at the same
// binding 0. The fragment stage receives plain model coordinates, so its radii hold at whatever
// size manipdot_matrix gives the dot.
constexpr const char *manipdot_vs = R"(
layout(std430, binding = 0) readonly buffer Vertices { vec4 vertices[]; };
uniform mat4 PVM;
out vec2 v_model;
void main() {
    vec4 v = vertices[gl_VertexID];
    v_model = v.xy;
    gl_Position = PVM * vec4(v.xyz, 1.0);
}
)";

// l is the distance from the centre in model units. The factor in each ramp sets how soft the edge
// is: times 15, the ramp from l = 0.9 ends near 0.967, while times 50 in the last branch ends it
// at 0.92. Mode 1 takes the larger of a central disc and eight rays, which are found from the
// distance to the two axes and the two diagonals. The last branch serves mode 3 and any other
// value. Just alpha and brightness depend on the mode; the hue comes from the color uniform.
constexpr const char *manipdot_fs = R"(
in vec2 v_model;
uniform vec4 color;
uniform int mode;
void main() {
    float l = length(v_model);
    vec4 c = color;
    if (mode == 0) {
        c.a = smoothstep(1.0, 0.0, (l - 0.9) * 15.0);
        c.rgb *= 0.56 + 0.44 * smoothstep(1.0, 0.0, (l - 0.52) * 15.0);
    } else if (mode == 1) {
        float disc = smoothstep(1.0, 0.0, (l - 0.3) * 20.0);
        float x = v_model.x, y = v_model.y;
        float dist = min(min(7.0 * abs(x + y) / sqrt(2.0), 7.0 * abs(x - y) / sqrt(2.0)), min(7.0 * abs(x), 7.0 * abs(y)));
        float rays = smoothstep(1.0, 0.0, (dist - 0.3) * 4.0) * smoothstep(0.0, 1.0, (l - 0.45) * 20.0) *
                     smoothstep(1.0, 0.0, (l - 0.8) * 20.0);
        c.a = max(disc, rays);
    } else if (mode == 2) {
        c.a = smoothstep(1.0, 0.0, (l - 0.9) * 10.0);
    } else {
        c.a = 0.7 * smoothstep(1.0, 0.0, (l - 0.9) * 50.0);
        c.rgb *= 0.8;
    }
    out_color = premultiplied(c);
}
)";


}  // namespace

// Initialised from constants, so both pointers are valid before any dynamic initialisation, and
// static objects in other source files can build their shader text from them.
const char *const detail::vertex_common = vertex_common_text;
const char *const detail::fragment_common = fragment_common_text;

// The texts are joined on the first call and kept in a static array, so the returned span stays
// valid until the program ends. The version text comes first because GLSL allows nothing but
// comments and white space before its version directive. The common text precedes the stage that
// uses its declarations. Wrapping the version in std::string turns the following + operators into
// string concatenation.
std::span<const Program_Source> detail::transform_program_sources() {
    static const Program_Source sources[] = {
        {Overlay_Program::Move, "move", std::string(glsl_version) + vertex_common + move_vs,
         std::string(glsl_version) + fragment_common + move_fs},
        {Overlay_Program::Rotate, "rotate", std::string(glsl_version) + vertex_common + rotate_vs,
         std::string(glsl_version) + fragment_common + rotate_fs},
        {Overlay_Program::Scale, "scale", std::string(glsl_version) + vertex_common + scale_vs,
         std::string(glsl_version) + fragment_common + scale_fs},
        {Overlay_Program::Manipdot, "manipdot", std::string(glsl_version) + manipdot_vs,
         std::string(glsl_version) + fragment_common + manipdot_fs},
    };
    return sources;
}

// The list is indexed by the enumerator's value, so it must follow the order of Overlay_Program.
std::string_view overlay_program_name(Overlay_Program p) {
    static constexpr std::string_view names[] = {
        "move",         "rotate",          "scale",        "manipdot",        "point_light",        "dir_light",
        "ambient_light", "spot_light",     "point_force",  "line_force",      "torus_force",        "vector_force",
        "vector_force_arrow", "vector_force_2d", "vector_force_3d", "bbox", "shape",
    };
    // Catches a name that is missing or left over when the enumeration changes, but not two names
    // in the wrong order.
    static_assert(std::size(names) == (size_t)Overlay_Program::Count);
    // No range check: p must be below Count, or the read goes past the end of the list.
    return names[(size_t)p];
}

namespace {

// Builds the path from the source's name and the stage: "move" with "vs" gives
// shaders/overlay_move_vs.glsl. create_overlay_programs and overlay_program_files both go through
// here, so the path a program is created with matches the one its text is listed under.
std::string program_file(const Program_Source &s, std::string_view stage) {
    return "shaders/overlay_" + std::string(s.name) + "_" + std::string(stage) + ".glsl";
}

}  // namespace

// Stores each program in the slot of its enumerator, whatever the order of the lists. Pointers
// already in those slots are overwritten without being destroyed, so destroy_overlay_programs has
// to run before a second call.
void create_overlay_programs(Context *ctx) {
    // Walks the gizmo sources and the specific ones alike; a program added to either list is
    // created here, and its files are listed below, with no further change.
    for (std::span<const Program_Source> list : {transform_program_sources(), specific_program_sources()})
        for (const Program_Source &s : list)
            ctx->programs[(size_t)s.which] =
                shader::render_program_create(s.vs, s.fs, program_file(s, "vs"), program_file(s, "fs"));
}

// Needs no context and creates no programs: it pairs each path with the built-in text, the vertex
// stage before the fragment stage of each program.
std::vector<shader::Shader_File_Text> overlay_program_files() {
    std::vector<shader::Shader_File_Text> files;
    for (std::span<const Program_Source> list : {transform_program_sources(), specific_program_sources()})
        for (const Program_Source &s : list) {
            files.push_back({program_file(s, "vs"), s.vs});
            files.push_back({program_file(s, "fs"), s.fs});
        }
    return files;
}

// Takes references to the slots so that it can clear them as well as destroy what they hold.
void destroy_overlay_programs(Context *ctx) {
    for (shader::Render_Program *&p : ctx->programs) {
        shader::render_program_destroy(p);
        // A null slot marks a program that is not there: draw_manipulators tests the light
        // programs for it before updating them, and would otherwise use a destroyed one.
        p = nullptr;
    }
    // A second set of programs, which create_overlay_programs does not fill, but which is released
    // together with the first.
    for (shader::Render_Program *&p : ctx->shape_type_programs) {
        shader::render_program_destroy(p);
        p = nullptr;
    }
}

}  // namespace overlay
