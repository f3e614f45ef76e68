// The built-in GLSL of the node-specific gizmos: the four lights, the point, line and toroidal
// forces, the vector-field previews (box, slice arrows, solid and line arrows through the box),
// the simulation's bounding box and the outlines of primitive shapes. Line parts are 2-pixel
// strips from the point list through the shared stripe and clipping code; the influence volumes
// and shape silhouettes are ray-cast on proxy cubes. Colours go out premultiplied after a power
// of 2.2.
#include "fumoraxy2/overlay/overlay_internal.h"

namespace overlay {

using namespace detail;

namespace {

// The line vertex of this invocation: both ends in the point list and the part code.
constexpr const char *line_fetch = R"(
struct Line_Fetch {
    int mode;
    int id1;
    vec3 a, b;
};
Line_Fetch fetch_line() {
    vec4 v = vertices[gl_VertexID];
    Line_Fetch f;
    f.mode = floatBitsToInt(v.w);
    f.id1 = floatBitsToInt(v.z) & 0xffff;
    f.a = line_vertices[f.id1].xyz;
    f.b = line_vertices[f.id1 + 1].xyz;
    v_color = unpack_color(line_vertices[f.id1].w);
    v_flag = 0;
    return f;
}
)";

// A wire sphere's circle segment (unit points scaled by r about the centre) and its distance
// from the silhouette plane seen from the eye: positive beyond the silhouette.
constexpr const char *wire_sphere_vs = R"(
out vec3 v_unit;
out float v_horizon;
void wire_sphere_segment(Line_Fetch f, vec3 centre, float r, out vec3 sa, out vec3 sb) {
    float d = length(cam_pos - centre);
    vec3 c = d > 0.0 ? (centre - cam_pos) / d : vec3(0.0, 1.0, 0.0);
    float s = sqrt(max(d * d - r * r, 0.0));
    float z = d > 0.0 ? s * s / d : 0.0;
    sa = f.a * r + centre;
    sb = f.b * r + centre;
    float flip = dot(c, cam_f) < 0.0 ? -1.0 : 1.0;
    float ha = (dot(sa - cam_pos, z * c) - z * z) * flip;
    float hb = (dot(sb - cam_pos, z * c) - z * z) * flip;
    v_unit = mix(f.a, f.b, stripe_corner().x);
    v_horizon = mix(ha, hb, stripe_corner().x);
}
)";

// Beyond the silhouette the circles are dashed at half strength (d the eye's distance from the
// centre); false where a dash gap hides the fragment.
constexpr const char *wire_sphere_fs = R"(
uniform float light_r;
in vec3 v_unit;
in float v_horizon;
bool wire_sphere_dash(inout vec4 c, float d) {
    if (v_horizon <= 0.0) return true;
    vec3 m = v_unit;
    float a = atan(m.y, m.x) + atan(m.z, m.x) + atan(m.z, m.y);
    float q = sqrt(max(d / max(light_r, 1e-6), 1e-6));
    int n = int(a / 3.14159 * 180.0 / q);
    if (abs(n) % 2 == 0) return false;
    c.a *= 0.5;
    return true;
}
)";

// One vertex text serves four kinds of line part, told apart by the bits in v.w: the silhouette
// circle, the vertical line to the ground, the cross on the ground and, when no bit matches, a
// wire sphere segment. v_flag tells the fragment stage how to dash them: 0 from fetch_line for the
// sphere, 1 for the vertical line, 2 for the parts drawn solid. v_unit and v_horizon are written
// before the branches because only wire_sphere_segment sets them, and the other parts still have
// to hand defined values to the interpolators.
constexpr const char *point_light_vs = R"(
uniform vec3 ground_position;
uniform vec3 light_pos;
uniform float light_r;
uniform int use_ortho;
out vec3 v_world;
const int LOOK_AT_CIRCLE = 1 << 3, DOWN_TO_GROUND = 1 << 4, GROUND_CROSS = 1 << 5;
void main() {
    Line_Fetch f = fetch_line();
    float r = light_r;
    float d = length(cam_pos - light_pos);
    vec3 c = d > 0.0 ? (light_pos - cam_pos) / d : vec3(0.0, 1.0, 0.0);
    // The silhouette circle; inside the sphere there is none (s is kept at 0).
    float s = sqrt(max(d * d - r * r, 0.0));
    float h = d > 0.0 ? s * r / d : 0.0;
    float z = r > 0.0 ? s * h / r : 0.0;
    vec3 sa, sb;
    v_unit = mix(f.a, f.b, stripe_corner().x);
    v_horizon = 0.0;
    if ((f.mode & LOOK_AT_CIRCLE) != 0) {
        if (d <= r) {
            v_uv = vec2(0.0);
            v_world = vec3(0.0);
            gl_Position = vec4(0.0);
            return;
        }
        vec3 side = cross(c, vec3(0.0, 0.0, 1.0));
        vec3 right = length(side) > 1e-6 ? normalize(side) : vec3(1.0, 0.0, 0.0);
        vec3 up = normalize(cross(c, right));
        sa = cam_pos + z * c + h * (f.a.x * right + f.a.y * up);
        sb = cam_pos + z * c + h * (f.b.x * right + f.b.y * up);
        v_flag = 2;
    } else if ((f.mode & DOWN_TO_GROUND) != 0) {
        sa = light_pos;
        sb = vec3(light_pos.xy, ground_position.z);
        v_flag = 1;
    } else if ((f.mode & GROUND_CROSS) != 0) {
        sa = f.a + vec3(light_pos.xy, ground_position.z);
        sb = f.b + vec3(light_pos.xy, ground_position.z);
        v_flag = 2;
    } else {
        wire_sphere_segment(f, light_pos, r, sa, sb);
    }
    gl_Position = world_stripe(sa, sb, 2.0, vec2(1.0), v_world);
}
)";

// v_uv.y runs from -1 to 1 across the strip, so the alpha falls from full on the centre line to
// zero at both edges, which smooths the line without multisampling. The vertical line is dashed by
// world height over eye distance: from 10 units away one dash is 10 / 180, about 0.056 units, and
// it grows with distance so that it looks about as long on screen. Here the odd numbers are
// hidden, while wire_sphere_dash hides the even ones. light_r is declared in wire_sphere_fs, so
// that text has to stand ahead of this one and this one must not declare it again.
constexpr const char *point_light_fs = R"(
in vec4 v_color;
in vec2 v_uv;
flat in int v_flag;
in vec3 v_world;
uniform vec3 cam_pos;
uniform vec3 light_pos;
void main() {
    vec4 c = v_color;
    c.a *= 1.0 - abs(v_uv.y);
    float d = length(cam_pos - light_pos);
    if (v_flag == 0) {
        if (!wire_sphere_dash(c, d)) discard;
    } else if (v_flag == 1) {
        int n = int(v_world.z * 180.0 / max(d, 1e-6));
        if (abs(n) % 2 != 0) discard;
    }
    out_color = premultiplied(c);
}
)";

// Directional and spot lights; the spot program is the same text with SPOT defined.
constexpr const char *ray_light_vs = R"(
uniform vec3 light_pos;
uniform vec3 target_pos;
uniform int selected;
uniform int use_ortho;
out float v_dash;
const int LOOK_AT_CIRCLE = 1 << 3;
void main() {
    Line_Fetch f = fetch_line();
    vec3 sa, sb;
    if ((f.mode & LOOK_AT_CIRCLE) != 0) {
        // The dashed line to the target, only while the target is selected.
        if (selected == 0) {
            v_uv = vec2(0.0);
            v_dash = 0.0;
            gl_Position = vec4(0.0);
            return;
        }
        sa = light_pos;
        sb = target_pos;
        v_flag = 1;
    } else {
        vec4 a = M * vec4(f.a, 1.0), b = M * vec4(f.b, 1.0);
        sa = a.xyz / a.w;
        sb = b.xyz / b.w;
    }
    vec3 world;
    gl_Position = world_stripe(sa, sb, 2.0, vec2(1.0), world);
    vec4 c0 = PV * vec4(sa, 1.0), c1 = PV * vec4(sb, 1.0);
    v_dash = 40.0 * length(c1.xy / c1.w - c0.xy / c0.w) * stripe_corner().x;
#ifdef SPOT
    gl_Position.z = max(gl_Position.z, 0.0);
#endif
}
)";

// Serves the directional and the spot program alike; the two differ in their vertex text only.
// v_dash is worked out in the vertex stage as 40 times the line's length in normalized device
// coordinates, times the share of the way along it. A target line of length 1, half the view's
// width, therefore runs from 0 to 40 and gives 40 pieces, of which the 20 even ones show, starting
// with the one at the light. Because the count follows the length on screen, zooming in adds
// dashes rather than stretching them. Parts with flag 0, the light's own outline, stay solid.
constexpr const char *ray_light_fs = R"(
in vec4 v_color;
in vec2 v_uv;
flat in int v_flag;
in float v_dash;
void main() {
    vec4 c = v_color;
    c.a *= 1.0 - abs(v_uv.y);
    if (v_flag == 1 && int(v_dash) % 2 != 0) discard;
    out_color = premultiplied(c);
}
)";

// The list mixes two layouts, so the SPHERE bit has to be tested before fetch_line runs. A cube
// vertex keeps a real position in v.xyz, while a line vertex keeps the index of its first end in
// the low 16 bits of v.z; reading a cube coordinate as such an index would fetch an unrelated
// point. Those 16 bits also limit the list to indices up to 65535, and a segment's second end has
// to be stored directly after its first. The cube passes its world position on, since the fragment
// stage aims its ray through it, and flag 1 selects that path.
constexpr const char *ambient_light_vs = R"(
uniform vec3 ground_position;
uniform vec3 light_pos;
uniform float light_r;
uniform int use_ortho;
out vec3 v_world;
const int SPHERE = 1 << 2;
void main() {
    vec4 v = vertices[gl_VertexID];
    int m = floatBitsToInt(v.w);
    if ((m & SPHERE) != 0) {
        vec4 w = M * vec4(v.xyz, 1.0);
        v_world = w.xyz / w.w;
        v_color = vec4(0.1, 0.1, 0.1, 0.7);
        v_uv = vec2(0.0);
        v_flag = 1;
        gl_Position = PV * w;
        return;
    }
    Line_Fetch f = fetch_line();
    vec4 a = M * vec4(f.a, 1.0), b = M * vec4(f.b, 1.0);
    gl_Position = world_stripe(a.xyz / a.w, b.xyz / b.w, 2.0, vec2(1.0), v_world);
}
)";

// The direction is left unnormalized, which is harmless because only the sign of t and the point p
// are used. With the light at the origin, light_r 2, the eye at (0, -10, 5) and a cube point at
// the origin, the direction is (0, 10, -5): the x plane is skipped as parallel, and the y and z
// planes both give t = 1 and a hit at the centre. The height test cuts the two upright discs down
// to their upper halves. The horizontal disc lies exactly at the light's height, so without the
// 0.001 margin rounding would punch holes in it.
constexpr const char *ambient_light_fs = R"(
in vec4 v_color;
in vec2 v_uv;
flat in int v_flag;
in vec3 v_world;
uniform vec3 cam_pos;
uniform vec3 light_pos;
uniform float light_r;
void main() {
    vec4 c = v_color;
    if (v_flag == 1) {
        // The cube shows the dome's three discs: the eye ray against the planes through the light.
        vec3 dir = v_world - cam_pos;
        bool inside = false;
        for (int i = 0; i < 3; ++i) {
            if (abs(dir[i]) < 1e-12) continue;
            float t = (light_pos[i] - cam_pos[i]) / dir[i];
            if (t <= 0.0) continue;
            vec3 p = cam_pos + t * dir;
            if (length(p - light_pos) <= light_r && p.z >= light_pos.z - 0.001) inside = true;
        }
        if (!inside) discard;
    } else {
        c.a *= 1.0 - abs(v_uv.y);
    }
    out_color = premultiplied(c);
}
)";

// A coordinate stored as exactly 1 or -1 lies on a face of the box and is left alone; the others
// mark the inner end of a corner piece and are moved. Take an inner coordinate of 0.5 on an axis
// where bbox_size is 10 and M scales by half of that: the factor is 2 * (1 - 0.2) = 1.6, the
// coordinate becomes 0.8, and the piece reaches from 0.8 to 1, which is 1 world unit. The
// comparison with 1.0 is exact, so points meant to lie on a face have to be stored as precisely 1
// or -1.
constexpr const char *bbox_vs = R"(
uniform float manip_scale;
uniform vec3 bbox_size;
uniform vec3 manip_pos;
uniform int use_ortho;
// The corner pieces keep one world unit on each axis whatever the box size.
vec3 corner_piece(vec3 p) {
    for (int i = 0; i < 3; ++i)
        if (abs(p[i]) != 1.0) p[i] *= 2.0 * (1.0 - 2.0 / bbox_size[i]);
    return p;
}
void main() {
    Line_Fetch f = fetch_line();
    vec4 a = M * vec4(corner_piece(f.a), 1.0), b = M * vec4(corner_piece(f.b), 1.0);
    bool opaque = v_color.a >= 1.0;
    v_flag = opaque ? 1 : 0;
    vec2 k = stripe_corner();
    v_uv = vec2(k.x * 2.0 - 1.0, k.y);
    vec3 p0, p1;
    if (!clip_world(a.xyz / a.w, b.xyz / b.w, p0, p1)) {
        gl_Position = vec4(0.0);
        return;
    }
    vec4 c0 = PV * vec4(p0, 1.0), c1 = PV * vec4(p1, 1.0);
    vec2 n0 = c0.xy / c0.w, n1 = c1.xy / c1.w;
    vec2 d = n1 - n0;
    vec2 along = length(d) > 0.0 ? normalize(d) : vec2(0.0);
    vec2 nrm = vec2(-along.y, along.x);
    float width = opaque ? 3.0 : 2.0;
    vec2 xy = mix(n0, n1, k.x) + nrm * k.y * (width / res.y) * vec2(res.y / res.x, 1.0);
    // Opaque pieces reach half a pixel past both ends.
    if (opaque) xy += along * (k.x * 2.0 - 1.0) / res;
    gl_Position = vec4(xy, 0.5, 1.0);
}
)";

// The two kinds of line get different edge profiles across y, the distance from the centre line.
// Opaque pieces stay at full alpha up to y = 0.5 and then fall in a straight line, to 0.55 at y =
// 0.8 and 0.25 at the edge; on a 3-pixel strip that leaves a solid core 1.5 pixels wide. The other
// pieces fall from the centre line at once and reach zero at the edge. v_flag comes from the
// vertex stage's alpha test, so the profile matches the width chosen there.
constexpr const char *bbox_fs = R"(
in vec4 v_color;
in vec2 v_uv;
flat in int v_flag;
void main() {
    vec4 c = v_color;
    float y = abs(v_uv.y);
    c.a *= v_flag == 1 ? 1.0 - max(0.0, 1.5 * y - 0.75) : 1.0 - y;
    out_color = premultiplied(c);
}
)";

// The point force: its sphere of influence ray-cast on a proxy cube (inner radius filled, the
// falloff shell shaded, the outer rim outlined) and a wire sphere of the inner radius.
// The first hit of a ray on a capped cylinder.
constexpr const char *capped_cylinder_glsl = R"(
// The first hit of the ray (o, unit d) on the capped cylinder a-b of radius r; -1 for none.
float hit_capped_cylinder(vec3 o, vec3 d, vec3 a, vec3 b, float r) {
    vec3 ba = b - a, oc = o - a;
    float baba = dot(ba, ba), bard = dot(ba, d), baoc = dot(ba, oc);
    float k2 = baba - bard * bard, k1 = baba * dot(oc, d) - baoc * bard, k0 = baba * dot(oc, oc) - baoc * baoc - r * r * baba;
    float h = k1 * k1 - k2 * k0;
    if (h < 0.0 || baba == 0.0) return -1.0;
    h = sqrt(h);
    float t = (-k1 - h) / k2;
    float y = baoc + t * bard;
    if (y > 0.0 && y < baba && t > 0.0) return t;
    t = ((y < 0.0 ? 0.0 : baba) - baoc) / bard;
    if (t > 0.0 && abs(k1 + k2 * t) < h) return t;
    return -1.0;
}
)";

// The eye ray of a fragment: from the camera through the fragment in perspective; in orthographic
// views along the view from the fragment's own point on the view plane.
constexpr const char *eye_ray_glsl = R"(
uniform vec3 cam_pos;
uniform vec3 cam_f;
uniform vec3 cam_r;
uniform vec3 cam_u;
uniform int use_ortho;
uniform float orthographic_width;
uniform vec2 ortho_ndc_multiplier;
void eye_ray(vec3 world, vec2 ndc, out vec3 o, out vec3 d) {
    if (use_ortho != 0) {
        float w = orthographic_width;
        o = cam_pos + ndc.x * ortho_ndc_multiplier.x * w * cam_r + ndc.y * ortho_ndc_multiplier.y * w * cam_u;
        d = cam_f;
    } else {
        o = cam_pos;
        d = normalize(world - cam_pos);
    }
}
// The eye ray through corner k of a fragment's footprint: the bits of k pick the side along x and
// y, dx and dy are half the world point's screen derivatives and px half a pixel in NDC.
void corner_eye_ray(int k, vec3 world, vec3 dx, vec3 dy, vec2 ndc, vec2 px, out vec3 o, out vec3 d) {
    vec2 s = vec2((k & 1) != 0 ? 1.0 : -1.0, (k & 2) != 0 ? 1.0 : -1.0);
    eye_ray(world + s.x * dx + s.y * dy, ndc + s * px, o, d);
}
)";

// An influence volume's proxy cube through M (scaled negatively, so its inner faces show); its
// fragments ray-cast the volume.
constexpr const char *proxy_cube_vs = R"(
void proxy_cube(vec4 v, out vec3 world) {
    vec4 w = M * vec4(v.xyz, 1.0);
    world = w.xyz / w.w;
    v_color = vec4(0.0);
    v_uv = vec2(0.0);
    v_flag = 1;
    gl_Position = PV * w;
}
)";

// Cube vertices are told from line vertices before fetch_line for the same reason as in
// ambient_light_vs: their v.z is a coordinate, not an index. proxy_cube sets the colour, v_uv and
// flag 1 but knows nothing of v_unit and v_horizon, so these are cleared here. The volume exists
// only in the fragments the cube produces, so M has to make the cube large enough for the outer
// radius light_r2. The wire circles use the inner radius light_r.
constexpr const char *point_force_vs = R"(
uniform vec3 light_pos;
uniform float light_r;
out vec3 v_world;
const int USE_LINE = 1 << 2, SPHERE = 1 << 3;
void main() {
    vec4 v = vertices[gl_VertexID];
    int m = floatBitsToInt(v.w);
    if ((m & SPHERE) != 0) {
        proxy_cube(v, v_world);
        v_unit = vec3(0.0);
        v_horizon = 0.0;
        return;
    }
    Line_Fetch f = fetch_line();
    vec3 sa, sb;
    wire_sphere_segment(f, light_pos, light_r, sa, sb);
    gl_Position = world_stripe(sa, sb, 2.0, vec2(1.0), v_world);
}
)";

// These are straight colours, mixed before premultiplied() is applied. The three force programs
// combine them the same way: fill times the inner coverage i, plus shell times (1 - i) times the
// outer coverage. Inside the inner volume that gives the blue at alpha 0.1, in the shell black at
// 0.4, and halfway along a soft inner rim (i = 0.5) an alpha of 0.05 + 0.2 = 0.25. The outline
// replaces the sum instead of adding to it. The same blue is written out again in the ARROW
// constants and in vector_force_arrow_vs, so a change of hue has to be made in each place.
constexpr const char *force_colours = R"(
const vec4 FORCE_FILL = vec4(115.0 / 255.0, 192.0 / 255.0, 254.0 / 255.0, 0.1);
const vec4 FORCE_SHELL = vec4(0.0, 0.0, 0.0, 0.4);
const vec4 FORCE_OUTLINE = vec4(115.0 / 255.0, 192.0 / 255.0, 254.0 / 255.0, 0.2);
)";

// coverage() measures how far the sphere's centre is from the eye ray. Up to r the ray is fully
// covered; beyond it the value drops to zero over one hundredth of the radius. For r = 10, a ray
// passing at 10.05 gives 0.5 and one at 10.1 gives 0. The distance along the ray is clamped at 0,
// so for a sphere behind the eye the eye's own distance counts, and from inside a sphere the
// coverage is 1. A radius of 0 or less returns early, which draws nothing and keeps r out of the
// division.
constexpr const char *point_force_fs = R"(
in vec4 v_color;
in vec2 v_uv;
flat in int v_flag;
in vec3 v_world;
uniform vec3 cam_pos;
uniform vec3 cam_f;
uniform vec3 light_pos;
uniform float light_r2;
uniform int use_ortho;
// How much the eye ray through `world` covers the sphere of radius r, with a soft rim.
float coverage(vec3 world, float r) {
    if (r <= 0.0) return 0.0;
    vec3 o = use_ortho != 0 ? world : cam_pos;
    vec3 d = use_ortho != 0 ? cam_f : normalize(world - cam_pos);
    float t = max(dot(light_pos - o, d), 0.0);
    float dist = length(o + t * d - light_pos);
    return 1.0 - clamp(100.0 * (dist - r) / r, 0.0, 1.0);
}
void main() {
    vec4 c;
    if (v_flag == 1) {
        float i = coverage(v_world, light_r), o = coverage(v_world, light_r2);
        vec3 dx = 0.5 * dFdx(v_world), dy = 0.5 * dFdy(v_world);
        bool rim = false;
        for (int k = 0; k < 4; ++k) {
            vec3 p = v_world + ((k & 1) != 0 ? dx : -dx) + ((k & 2) != 0 ? dy : -dy);
            if ((coverage(p, light_r2) > 0.0) != (o > 0.0)) rim = true;
        }
        c = rim ? FORCE_OUTLINE : FORCE_FILL * i + FORCE_SHELL * (1.0 - i) * o;
    } else {
        c = v_color;
        c.a *= 1.0 - abs(v_uv.y);
        if (!wire_sphere_dash(c, length(cam_pos - light_pos))) discard;
    }
    out_color = premultiplied(c);
}
)";

// The line force: its cylinder of influence ray-cast on a proxy cube, the end circles of the
// inner cylinder, the push and twist arrows and the dashed axis.
constexpr const char *line_force_vs = R"(
uniform mat4 M_inner;
uniform mat4 M_noscale;
uniform mat4 M_twist;
uniform vec3 cam_pos_ortho;
uniform vec3 light_pos;
uniform vec3 light_to;
uniform vec3 light_axis_pos;
uniform vec3 light_axis_to;
uniform float light_r;
uniform float twist;
uniform int infinite;
uniform float manip_scale;
out vec3 v_world;
out vec3 v_unit;
out float v_hidden;
const int USE_LINE = 1 << 2, SPHERE = 1 << 3, CIRCLE_FROM = 1 << 4, CIRCLE_TO = 1 << 5, PUSH_ARROW = 1 << 6;
const int PUSH_HEAD = 1 << 7, TWIST_ARROW = 1 << 8, TWIST_HEAD = 1 << 9, AXIS = 1 << 10;
const vec4 ARROW = vec4(115.0 / 255.0, 192.0 / 255.0, 254.0 / 255.0, 1.0);
void hide() {
    v_uv = vec2(0.0);
    v_world = v_unit = vec3(0.0);
    v_hidden = 0.0;
    gl_Position = vec4(0.0);
}
void solid(vec3 world) {
    v_world = world;
    v_unit = vec3(0.0);
    v_hidden = 0.0;
    v_uv = vec2(0.0);
    v_flag = 2;
    v_color = ARROW;
    gl_Position = PV * vec4(world, 1.0);
}
void main() {
    vec4 v = vertices[gl_VertexID];
    int m = floatBitsToInt(v.w);
    v_hidden = 0.0;
    if ((m & SPHERE) != 0) {
        proxy_cube(v, v_world);
        v_unit = vec3(0.0);
        return;
    }
    if ((m & PUSH_HEAD) != 0) {
        vec3 c = 0.5 * (light_to - light_pos);
        if (infinite == 0) c = -c;
        vec3 n = length(c) > 0.0 ? normalize(c) : vec3(0.0);
        if (infinite != 0) c = 1.2 * manip_scale * n;
        vec4 w = M_noscale * vec4(v.xyz, 1.0);
        solid(w.xyz / w.w + c + 2.0 * manip_scale * n);
        return;
    }
    if ((m & TWIST_HEAD) != 0) {
        vec4 w = M_twist * vec4(v.xyz, 1.0);
        solid(w.xyz / w.w);
        return;
    }
    Line_Fetch f = fetch_line();
    vec3 sa, sb;
    v_unit = mix(f.a, f.b, stripe_corner().x);
    if ((m & (CIRCLE_FROM | CIRCLE_TO)) != 0) {
        if (infinite != 0) {
            hide();
            return;
        }
        vec3 shift = light_pos - 0.5 * (light_pos + light_to);
        if ((m & CIRCLE_TO) != 0) shift = -shift;
        vec4 a = M_inner * vec4(f.a, 1.0), b = M_inner * vec4(f.b, 1.0);
        sa = a.xyz / a.w + shift;
        sb = b.xyz / b.w + shift;
        // Hidden behind the inner cylinder: the eye ray to the segment's middle meets it first.
        vec3 mid = 0.5 * (sa + sb);
        float dist = length(mid - cam_pos_ortho);
        float t = dist > 0.0 ? hit_capped_cylinder(cam_pos_ortho, (mid - cam_pos_ortho) / dist, light_pos, light_to, light_r) : -1.0;
        v_hidden = t >= 0.0 && dist - t > 1.0 ? 1.0 : 0.0;
        v_flag = 3;
    } else if ((m & PUSH_ARROW) != 0) {
        vec3 e = length(light_to - light_pos) > 0.0 ? normalize(light_to - light_pos) : vec3(0.0);
        if (infinite == 0) e = -e;
        vec3 s = infinite != 0 ? 0.5 * (light_pos + light_to) + 1.2 * manip_scale * e : light_pos;
        sa = mix(s, s + 2.0 * manip_scale * e, f.a.z);
        sb = mix(s, s + 2.0 * manip_scale * e, f.b.z);
    } else if ((m & AXIS) != 0) {
        // Already clipped on the CPU: straight to the screen.
        vec2 k = stripe_corner();
        vec4 c0 = PV * vec4(light_axis_pos, 1.0), c1 = PV * vec4(light_axis_to, 1.0);
        vec2 n0 = c0.xy / c0.w, n1 = c1.xy / c1.w, dd = n1 - n0;
        vec2 nrm = length(dd) > 0.0 ? normalize(dd.yx) * vec2(-1.0, 1.0) : vec2(0.0);
        v_uv = vec2(k.x * 2.0 - 1.0, k.y);
        v_world = mix(light_axis_pos, light_axis_to, k.x);
        v_flag = 4;
        gl_Position = vec4(mix(n0, n1, k.x) + nrm * k.y * (2.0 / res.y) * vec2(res.y / res.x, 1.0), mix(c0.z / c0.w, c1.z / c1.w, k.x), 1.0);
        return;
    } else if ((m & TWIST_ARROW) != 0) {
        if (twist == 0.0) {
            hide();
            return;
        }
        vec4 a = M_noscale * vec4(f.a, 1.0), b = M_noscale * vec4(f.b, 1.0);
        sa = a.xyz / a.w;
        sb = b.xyz / b.w;
    } else {
        sa = f.a;
        sb = f.b;
    }
    gl_Position = world_stripe(sa, sb, 2.0, vec2(1.0), v_world);
}
)";

// covered() reduces the cylinder hit to 0 or 1, so unlike the point force these volumes have hard
// edges, and the outline comes from comparing the fragment's ray with the rays through its
// corners. The corner rays shift both the world point and the screen position, because eye_ray
// takes the first in perspective and the second in orthographic views. The inner and outer
// cylinders have their own end points as well as their own radii, so the outer volume can extend
// past the ends of the inner one. A radius of 0 covers nothing.
constexpr const char *line_force_fs = R"(
in vec4 v_color;
in vec2 v_uv;
flat in int v_flag;
in vec3 v_world;
in vec3 v_unit;
in float v_hidden;
uniform vec2 res;
uniform vec3 light_pos;
uniform vec3 light_to;
uniform vec3 light_pos_outer;
uniform vec3 light_to_outer;
uniform float light_r;
uniform float light_r2;
float covered(vec3 o, vec3 d, vec3 a, vec3 b, float r) { return r > 0.0 && hit_capped_cylinder(o, d, a, b, r) >= 0.0 ? 1.0 : 0.0; }
void main() {
    vec4 c = v_color;
    vec2 ndc = gl_FragCoord.xy / res * 2.0 - 1.0;
    if (v_flag == 1) {
        vec3 o, d;
        eye_ray(v_world, ndc, o, d);
        float i = covered(o, d, light_pos, light_to, light_r), outer = covered(o, d, light_pos_outer, light_to_outer, light_r2);
        vec3 dx = 0.5 * dFdx(v_world), dy = 0.5 * dFdy(v_world);
        vec2 px = 1.0 / res;
        bool rim = false;
        for (int k = 0; k < 4; ++k) {
            vec3 co, cd;
            corner_eye_ray(k, v_world, dx, dy, ndc, px, co, cd);
            if (covered(co, cd, light_pos_outer, light_to_outer, light_r2) != outer) rim = true;
        }
        c = rim ? FORCE_OUTLINE : FORCE_FILL * i + FORCE_SHELL * (1.0 - i) * outer;
    } else if (v_flag == 2) {
        // Solid arrow heads.
    } else {
        c.a *= 1.0 - abs(v_uv.y);
        if (v_flag == 3 && v_hidden > 0.5) {
            vec3 o, d;
            eye_ray(v_world, ndc, o, d);
            vec3 m = v_unit;
            float a = atan(m.y, m.x) + atan(m.z, m.x) + atan(m.z, m.y);
            float q = sqrt(max(length(light_pos - o) / max(light_r, 1e-6), 1e-6));
            int n = int(a / 3.14159 * 180.0 / q);
            if (abs(n) % 2 == 0) discard;
            c.a *= 0.5;
        } else if (v_flag == 4) {
            if (int(40.0 * (length(v_unit) + 1000.0)) % 2 != 0) discard;
        }
    }
    out_color = premultiplied(c);
}
)";

// The smallest positive root of the ray-torus quartic, and the torus traced from the eye for a
// few steps with that root as the fallback.
constexpr const char *torus_glsl = R"(
// The exact first hit (ring radius ra, tube radius rb, around z), -1 for none.
float hit_torus_exact(vec3 o, vec3 d, float ra, float rb) {
    float Ra2 = ra * ra, ra2 = rb * rb;
    float m = dot(o, o), n = dot(o, d);
    float k = (m - ra2 - Ra2) / 2.0;
    float k3 = n, k2 = n * n + Ra2 * d.z * d.z + k, k1 = k * n + Ra2 * o.z * d.z, k0 = k * k + Ra2 * o.z * o.z - Ra2 * ra2;
    bool swapped = abs(k3 * (k3 * k3 - k2) + k1) < 0.01;
    if (swapped) {
        float s = k1;
        k1 = k3;
        k3 = s;
        k0 = 1.0 / k0;
        k1 *= k0;
        k2 *= k0;
        k3 *= k0;
    }
    float c2 = (2.0 * k2 - 3.0 * k3 * k3) / 3.0;
    float c1 = 2.0 * (k3 * (k3 * k3 - k2) + k1);
    float c0 = (k3 * (k3 * (4.0 * k2 - 3.0 * k3 * k3) - 8.0 * k1) + 4.0 * k0) / 3.0;
    float Q = c2 * c2 + c0, R = 3.0 * c0 * c2 - c2 * c2 * c2 - c1 * c1, h = R * R - Q * Q * Q;
    float z;
    if (h < 0.0) {
        float sQ = sqrt(Q);
        z = 2.0 * sQ * cos(acos(clamp(R / (sQ * Q), -1.0, 1.0)) / 3.0);
    } else {
        float sh = sqrt(h);
        float w = pow(sh + abs(R), 1.0 / 3.0);
        z = sign(R) * abs(w + Q / w);
    }
    z = c2 - z;
    float d1 = z - 3.0 * c2, d2 = z * z - 3.0 * c0;
    if (abs(d1) < 1.0e-4) {
        if (d2 < 0.0) return -1.0;
        d2 = sqrt(d2);
    } else {
        if (d1 < 0.0) return -1.0;
        d1 = sqrt(d1 / 2.0);
        d2 = c1 / d1;
    }
    float result = 1e20;
    for (int i = 0; i < 2; ++i) {
        float h1 = d1 * d1 - z + (i == 0 ? d2 : -d2);
        if (h1 <= 0.0) continue;
        float g = sqrt(h1);
        float base = i == 0 ? -d1 : d1;
        for (int j = 0; j < 2; ++j) {
            float c = base + (j == 0 ? -g : g) - k3;
            if (swapped) c = 2.0 / c;
            if (c > 0.0 && c < result) result = c;
        }
    }
    return result < 1e20 ? result : -1.0;
}

float sd_torus(vec3 p, float ra, float rb) { return length(vec2(length(p.xy) - ra, p.z)) - rb; }
// `hit` is the trace's hit distance, 0.08 past where it stops. Without `exact` only hit or
// miss counts, and an undecided ray may give any distance short of its hit.
float trace_torus(vec3 o, vec3 d, float ra, float rb, bool exact) {
    if (ra == 0.0 || rb == 0.0) return -1.0;
    float limit = length(o) + ra + rb, t = 0.0;
    // Every point closer than the hit distance to the torus lies inside this ball; a ray that is
    // outside it and moving away has nothing left ahead, neither for the trace nor for the
    // quartic, and is settled as a miss without further steps.
    float ball = abs(ra) + abs(rb) + 0.05, ball2 = ball * ball;
    for (int i = 0; i < 10; ++i) {
        vec3 p = o + t * d;
        if (dot(p, p) > ball2 && dot(p, d) >= 0.0) return -1.0;
        float s = sd_torus(p, ra, rb);
        if (s < 0.04) return t + 0.08;
        if (s > limit) return -1.0;
        t += s;
    }
    vec3 p = o + t * d;
    if (dot(p, p) > ball2 && dot(p, d) >= 0.0) return -1.0;
    // A point further on inside the torus settles a hit: the ray meets the torus there, so the
    // quartic has a root.
    if (!exact && ra > 0.0 && rb > 0.0) {
        float near = sd_torus(p, ra, rb);
        if (sd_torus(p + (near + 0.5 * rb) * d, ra, rb) < 0.0) return t + near;
    }
    // The quartic is solved from where the trace stopped: no surface lies before that point, and
    // from an eye many radii away the coefficients (powers of |o|^2) leave single precision too
    // few digits for the torus itself, so rays through the hole found false roots.
    float e = hit_torus_exact(p, d, ra, rb);
    return e < 0.0 ? -1.0 : t + e;
}

// The outline tests trace four more rays beside each fragment's own; these settle, without
// tracing them, the cases where they surely agree with it. Every such ray stays within
// e0 + k t of the fragment's ray (o, d) at distance t along it.
// Whether all of them miss the torus (ring ra, tube rb about z) by more than the trace's hit
// distance: the ray keeps out of the tube's slab, or crosses it inside the hole or outside the
// ring, or else (with `march`) a march keeps it farther from the torus than that distance plus
// the parting (each step stays inside a ball free of the widened torus). Past tmax every ray is
// outside the torus's ball for good.
bool torus_surely_missed_by(vec3 o, vec3 d, float ra, float rb, float e0, float k, bool march) {
    if (ra <= 0.0 || rb <= 0.0 || k >= 0.5) return false;
    float tmax = (length(o) + ra + rb + 0.04 + e0) / (1.0 - k);
    float tau = 0.04 + e0 + k * tmax, z = rb + tau;
    float t0 = 0.0, t1 = tmax;
    if (abs(d.z) < 1e-6) {
        if (abs(o.z) > z) return true;
    } else {
        float a = (-z - o.z) / d.z, b = (z - o.z) / d.z;
        t0 = max(min(a, b), 0.0);
        t1 = min(max(a, b), tmax);
    }
    if (t0 > t1) return true;
    // The squared distance from the axis along [t0, t1]: largest at an end, smallest at the
    // parabola's vertex.
    vec2 p0 = o.xy + t0 * d.xy, p1 = o.xy + t1 * d.xy;
    float inner = ra - rb - tau, outer = ra + rb + tau;
    if (inner > 0.0 && max(dot(p0, p0), dot(p1, p1)) < inner * inner) return true;
    float dd = dot(d.xy, d.xy);
    vec2 pv = o.xy + (dd > 0.0 ? clamp(-dot(o.xy, d.xy) / dd, t0, t1) : t0) * d.xy;
    if (dot(pv, pv) > outer * outer) return true;
    if (!march) return false;
    float t = t0, ball2 = outer * outer;
    for (int i = 0; i < 16; ++i) {
        vec3 p = o + t * d;
        if (t > t1 || (dot(p, p) > ball2 && dot(p, d) >= 0.0)) return true;
        float s = sd_torus(p, ra, rb) - tau;
        if (s < 0.01) return false;
        t += s;
    }
    return false;
}
bool torus_surely_missed(vec3 o, vec3 d, float ra, float rb, float e0, float k) {
    return torus_surely_missed_by(o, d, ra, rb, e0, k, true);
}
// Whether all of them meet the torus, given the fragment's ray met it at t: half a tube radius
// further on the ray is deeper inside than the rays part, so each passes through the inside
// (and its trace or, undecided, its quartic finds the surface before).
bool torus_surely_hit(vec3 o, vec3 d, float t, float ra, float rb, float e0, float k) {
    if (t < 0.0 || ra <= 0.0 || rb <= 0.0) return false;
    float tq = t + 0.5 * rb;
    return sd_torus(o + tq * d, ra, rb) < -(e0 + k * tq) - 0.001;
}
)";

// The toroidal force: its torus of influence ray-cast on a proxy cube, the ring, and the twist,
// repel and push arrows at their places around it.
constexpr const char *torus_force_vs = R"(
uniform mat4 M_noscale;
uniform mat4 M_twist;
uniform mat4 M_repel;
uniform mat4 M_push;
uniform mat4 M_detransform;
uniform mat4 M_dedetransform;
uniform mat4 torus_M_ntr;
uniform float light_r3;
uniform float twist;
uniform float repel;
uniform float push;
out vec3 v_world;
out vec3 v_unit;
flat out int v_part;
const int SPHERE = 1 << 3, TWIST_ARROW = 1 << 4, TWIST_HEAD = 1 << 5, REPEL_ARROW = 1 << 8, REPEL_HEAD = 1 << 9;
const int PUSH_ARROW = 1 << 10, PUSH_HEAD = 1 << 11;
const int HOVER_TWIST = 1, HOVER_REPEL = 2, HOVER_PUSH = 16;
const vec4 ARROW = vec4(115.0 / 255.0, 192.0 / 255.0, 254.0 / 255.0, 1.0);
mat4 turn_z(float degrees) {
    float a = radians(degrees), c = cos(a), s = sin(a);
    return mat4(c, s, 0.0, 0.0, -s, c, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0);
}
// About the torus's own axis: the copy at position p of an arrow.
mat4 around(float degrees) { return M_dedetransform * turn_z(degrees) * M_detransform; }
void hide() {
    v_uv = vec2(0.0);
    v_world = v_unit = vec3(0.0);
    gl_Position = vec4(0.0);
}
void solid(mat4 model, vec3 p, bool hovered) {
    vec4 w = model * vec4(p, 1.0);
    v_world = w.xyz / w.w;
    v_unit = vec3(0.0);
    v_uv = vec2(0.0);
    v_flag = 2;
    v_color = hovered ? vec4(1.0) : ARROW;
    gl_Position = PV * w;
}
void main() {
    vec4 v = vertices[gl_VertexID];
    int m = floatBitsToInt(v.w);
    int pos = (m >> 6) & 3;
    v_part = m;
    if ((m & SPHERE) != 0) {
        proxy_cube(v, v_world);
        v_unit = vec3(0.0);
        return;
    }
    if ((m & TWIST_HEAD) != 0) {
        solid(around(float(pos) * 90.0) * M_twist, v.xyz, (hover_mask & HOVER_TWIST) != 0 && ((hover_mask >> 5) & 3) == pos);
        return;
    }
    if ((m & REPEL_HEAD) != 0) {
        vec3 p = v.xyz;
        float e = repel / 2.0 - 1.0;
        if (repel < 0.0) {
            e = repel / 2.0 + 2.0;
            p.y = -p.y;
        }
        int q = (m >> 12) & 3;
        float fq = float(q);
        if (q % 2 == 0) {
            p.y = p.y * (1.0 - fq) + e * (fq - 1.0);
        } else {
            float x = p.x;
            p.x = p.y * (2.0 - fq) + e * (fq - 2.0);
            p.y = -x;
        }
        solid(around(float(pos) * 90.0) * M_repel, p, (hover_mask & HOVER_REPEL) != 0 && ((hover_mask >> 2) & 3) == pos);
        return;
    }
    if ((m & PUSH_HEAD) != 0) {
        solid(around(float(pos) * 180.0) * M_push, v.xyz, (hover_mask & HOVER_PUSH) != 0);
        return;
    }
    Line_Fetch f = fetch_line();
    vec3 a = f.a, b = f.b;
    mat4 model = torus_M_ntr;
    if ((m & (TWIST_ARROW | REPEL_ARROW)) != 0) {
        bool is_twist = (m & TWIST_ARROW) != 0;
        if ((is_twist ? twist : repel) == 0.0) {
            hide();
            return;
        }
        if (!is_twist) {
            // Shortened to |repel| / 2, from the ring's centre circle outwards or the other way.
            float k = abs(repel) / 2.0;
            if (repel > 0.0) a = mix(b, a, k);
            else b = mix(a, b, k);
        }
        model = around(float(pos) * 90.0) * M_noscale;
    } else {
        if ((m & PUSH_ARROW) != 0 && push == 0.0) {
            hide();
            return;
        }
        a *= light_r3;
        b *= light_r3;
    }
    v_unit = mix(a, b, stripe_corner().x);
    vec4 wa = model * vec4(a, 1.0), wb = model * vec4(b, 1.0);
    gl_Position = world_stripe(wa.xyz / wa.w, wb.xyz / wb.w, 2.0, vec2(1.0), v_world);
}
)";

// All ray work is done in the torus's own frame, with the ring around z: torus_M takes the eye ray
// there and the direction is normalized again afterwards, so distances along it are in that frame.
// light_r3 is the ring's radius, light_r and light_r2 the inner and outer tube radii. With 10, 1
// and 2 the bounding sphere has radius 12, and a ray whose closest approach is more than that plus
// the fragment's footprint ends before any trace. The footprint has to be in the sum, or corner
// rays that still touch the torus would lose their outline.
constexpr const char *torus_force_fs = R"(
in vec4 v_color;
in vec2 v_uv;
flat in int v_flag;
in vec3 v_world;
in vec3 v_unit;
flat in int v_part;
uniform mat4 torus_M;
uniform vec2 res;
uniform vec3 light_pos;
uniform float light_r;
uniform float light_r2;
uniform float light_r3;
uniform float twist;
uniform float push;
const int TWIST_ARROW = 1 << 4, REPEL_ARROW = 1 << 8, PUSH_ARROW = 1 << 10;
// Whether angle a (degrees) lies in the range from a0 to a1, taken in increasing order and
// continued past 180 degrees from -180.
bool in_range(float a, float a0, float a1) {
    float lo = min(a0, a1), width = abs(a1 - a0);
    if (width >= 360.0) return true;
    lo = mod(lo + 180.0, 360.0) - 180.0;
    return mod(a - lo + 720.0, 360.0) <= width;
}
void main() {
    vec4 c = v_color;
    vec2 ndc = gl_FragCoord.xy / res * 2.0 - 1.0;
    if (v_flag == 1) {
        vec3 dx = 0.5 * dFdx(v_world), dy = 0.5 * dFdy(v_world);
        // Rays well clear of the outer torus's bounding sphere: no coverage here or at the corners.
        vec3 eo, ed;
        eye_ray(v_world, ndc, eo, ed);
        vec3 lo = (torus_M * vec4(eo, 1.0)).xyz, ld = normalize(mat3(torus_M) * ed);
        float bound = light_r3 + max(light_r, light_r2);
        // Transparent black rather than a discard, as for the shape outline's proxies.
        if (length(lo + max(-dot(lo, ld), 0.0) * ld) > bound + length(dx) + length(dy)) {
            out_color = vec4(0.0);
            return;
        }
        // The corner rays part from this one by at most e0 + slope t at distance t along it.
        vec2 px = 1.0 / res;
        float e0 = 0.0, slope = 0.0;
        for (int k = 0; k < 4; ++k) {
            vec3 co, cd;
            corner_eye_ray(k, v_world, dx, dy, ndc, px, co, cd);
            e0 = max(e0, length((torus_M * vec4(co, 1.0)).xyz - lo));
            slope = max(slope, length(normalize(mat3(torus_M) * cd) - ld));
        }
        e0 = 1.01 * e0 + 1e-5;
        slope = 1.01 * slope + 1e-6;
        bool missed = torus_surely_missed(lo, ld, light_r3, light_r2, e0, slope), agree = missed;
        // The rays this fragment traces go one after another through one trace: its own ray
        // through the outer torus (stage 0) and through the inner one (1), then the corner rays
        // through the outer one (2 to 5) until one of them differs. The software driver runs every
        // piece of a program's text for each group of fragments, taken by any of them or not, and
        // only a loop's further rounds are left out; so a group that settles early pays for one
        // trace's text instead of three.
        float to = -1.0, o = 0.0, i = 0.0;
        bool rim = false;
        int stage = missed ? 1 : 0;
        for (int n = 0; n < 6; ++n) {
            if (stage == 1) {
                // The inner coverage: none where the outer torus, which holds the inner one, is
                // missed by more than the trace's hit distance; full where the ray passes through
                // the inner tube (a ray that meets the torus is found by the trace or else by its
                // quartic); else traced.
                if ((missed && light_r <= light_r2) || torus_surely_missed_by(lo, ld, light_r3, light_r, 0.0, 0.0, false)) {
                    i = 0.0;
                    stage = 2;
                } else if (to > 0.0 && light_r > 0.0 && light_r3 > 0.0 && sd_torus(lo + (to + light_r2 - 0.5 * light_r) * ld, light_r3, light_r) < 0.0) {
                    i = 1.0;
                    stage = 2;
                }
            }
            if (stage > 5 || (stage >= 2 && (agree || rim))) break;
            vec3 ro = lo, rd = ld;
            if (stage >= 2) {
                int k = stage - 2;
                vec3 co, cd;
                corner_eye_ray(k, v_world, dx, dy, ndc, px, co, cd);
                ro = (torus_M * vec4(co, 1.0)).xyz;
                rd = normalize(mat3(torus_M) * cd);
            }
            float h = trace_torus(ro, rd, light_r3, stage == 1 ? light_r : light_r2, false);
            if (stage == 0) {
                to = h;
                o = to > 0.0 ? 1.0 : 0.0;
                if (to > 0.0) agree = torus_surely_hit(lo, ld, to, light_r3, light_r2, e0, slope);
            } else if (stage == 1) {
                i = h > 0.0 ? 1.0 : 0.0;
            } else if ((h > 0.0 ? 1.0 : 0.0) != o) {
                rim = true;
            }
            ++stage;
        }
        c = rim ? FORCE_OUTLINE : FORCE_FILL * i + FORCE_SHELL * (1.0 - i) * o;
    } else if (v_flag != 2) {
        c.a *= 1.0 - abs(v_uv.y);
        vec3 m = v_unit;
        float angle = degrees(atan(m.y, m.x));
        if ((v_part & PUSH_ARROW) != 0) {
            if (!in_range(angle, 0.0, -push * 90.0)) discard;
        } else if ((v_part & TWIST_ARROW) != 0) {
            if (!in_range(angle, 90.0, 90.0 - twist * 90.0)) discard;
        } else if ((v_part & REPEL_ARROW) == 0) {
            // The ring, always dashed.
            float a = atan(m.y, m.x) + atan(m.z, m.x) + atan(m.z, m.y);
            float q = sqrt(max(length(light_pos - cam_pos) / max(light_r3, 1e-6), 1e-6));
            int n = int(a / 3.14159 * 180.0 / q);
            if (abs(n) % 2 == 0) discard;
            c.a *= 0.5;
        }
    }
    out_color = premultiplied(c);
}
)";

// The vector-field previews: the preview box with its slice plane, and the arrows read from the
// vector grid at binding 2, one instance per arrow, on one slice or through the whole box.
constexpr const char *vector_grid_glsl = R"(
layout(std430, binding = 2) readonly buffer Vector_Grid { vec4 vector_grid[]; };
uniform int max_index;
uniform float max_magnitude;
uniform float arrow_size;
uniform float arrow_min_size;
uniform float cell_size;
uniform ivec3 grid_size;
// The magnitude that maps to a full-size arrow; an index past the grid is clamped into it.
float reference_magnitude() {
    int n = vector_grid.length();
    if (max_index < 0 || n == 0) return max_magnitude;
    return vector_grid[clamp(max_index, 0, n - 1)].x;
}
float relative_magnitude(vec3 v) {
    float ref = reference_magnitude();
    return ref > 0.0 ? length(v) / ref : 0.0;
}
vec4 heat(float m) {
    float k = sqrt(max(m, 0.0)) * 1.5707963;
    return vec4(sin(k), sin(2.0 * k), cos(k), 1.0);
}
// The cell of arrow i through the whole box, and its centre in world units about the box centre.
ivec3 volume_cell(int i) { return ivec3(i / (grid_size.y * grid_size.z), (i / grid_size.z) % grid_size.y, i % grid_size.z); }
vec3 cell_centre(ivec3 c) { return (vec3(c) + 1.0 - (vec3(grid_size) + 1.0) / 2.0) * cell_size; }
vec4 cell_colour(ivec3 c) {
    vec3 k = -vec3(c) / vec3(grid_size);
    float lo = min(k.x, min(k.y, k.z)), hi = max(k.x, max(k.y, k.z));
    if (hi > lo) k = (k - lo) / (hi - lo);
    return vec4(k, 1.0);
}
// The turn taking unit vector `from` onto unit vector `to` (none when they agree).
mat3 turn_onto(vec3 from, vec3 to) {
    vec3 axis = cross(from, to);
    float s = length(axis), c = dot(from, to);
    if (s < 1e-7) return c >= 0.0 ? mat3(1.0) : mat3(-1.0, 0.0, 0.0, 0.0, -1.0, 0.0, 0.0, 0.0, 1.0);
    axis /= s;
    mat3 k = mat3(0.0, axis.z, -axis.y, -axis.z, 0.0, axis.x, axis.y, -axis.x, 0.0);
    return mat3(1.0) + s * k + (1.0 - c) * k * k;
}
)";

// The scene's distance to geometry hides arrows behind it (distances in voxels).
constexpr const char *scene_depth_fs = R"(
uniform sampler2D distance_texture;
uniform vec3 cam_pos;
uniform float voxel_size;
uniform vec2 res;
bool behind_scene(vec3 world) {
    vec2 size = min(res, vec2(1920.0, 1080.0));
    vec2 uv = gl_FragCoord.xy / res;
    float scene = texelFetch(distance_texture, ivec2(uv * size), 0).w;
    return voxel_size > 0.0 && length(world - cam_pos) / voxel_size > scene;
}
)";

constexpr const char *vector_force_vs = R"(
uniform float manip_scale;
uniform ivec3 manip_hover;
uniform float offset;
uniform int mode0;
uniform int axis;
out vec3 v_unit;
const int PLANE = 1 << 4, AXIS_X = 1 << 5, AXIS_Y = 1 << 6, AXIS_Z = 1 << 7, HIGHLIGHT_X = 1 << 8, HIGHLIGHT_Y = 1 << 9;
const int HIGHLIGHT_Z = 1 << 10;
void main() {
    vec4 v = vertices[gl_VertexID];
    int m = floatBitsToInt(v.w);
    v_unit = vec3(0.0);
    if ((m & PLANE) != 0) {
        if (mode0 == 0) {
            v_uv = vec2(0.0);
            gl_Position = vec4(0.0);
            return;
        }
        // The stored plane is the box's face at z = -1: moved to the slice at its offset (0 one
        // face, 1 the other), its normal then turned onto the slice axis.
        vec3 p = v.xyz + vec3(0.0, 0.0, 2.0 * offset);
        if (axis == 0) p = p.zyx;
        else if (axis == 1) p = p.xzy;
        v_color = vec4(0.0, 0.0, 0.0, 0.7);
        v_uv = vec2(0.0);
        v_flag = 1;
        gl_Position = PV * M * vec4(p, 1.0);
        return;
    }
    Line_Fetch f = fetch_line();
    vec3 a = f.a, b = f.b;
    if ((m & (AXIS_X | AXIS_Y | AXIS_Z)) != 0) {
        int which = (m & AXIS_X) != 0 ? 0 : ((m & AXIS_Y) != 0 ? 1 : 2);
        if (manip_hover[which] == 0) {
            v_uv = vec2(0.0);
            gl_Position = vec4(0.0);
            return;
        }
        a *= 2.0 * manip_scale;
        b *= 2.0 * manip_scale;
        v_unit = mix(f.a, f.b, stripe_corner().x);
        v_color = vec4(1.0);
        v_flag = 3;
    } else if (((m & HIGHLIGHT_X) != 0 && manip_hover.x != 0) || ((m & HIGHLIGHT_Y) != 0 && manip_hover.y != 0) ||
               ((m & HIGHLIGHT_Z) != 0 && manip_hover.z != 0)) {
        v_color = vec4(1.0);
    }
    vec4 wa = M * vec4(a, 1.0), wb = M * vec4(b, 1.0);
    vec3 world;
    gl_Position = world_stripe(wa.xyz / wa.w, wb.xyz / wb.w, 2.0, vec2(1.0), world);
    gl_Position.z = 0.5;
}
)";

// An axis line's point lies at v_unit * 2 * manip_scale in the box's frame, so the product with
// manip_scale * 20 is that length times 10: each dash is 0.1 units of the box's frame, whatever
// the scale. With manip_scale 0.5 and a v_unit of length 0.25, the point is 0.25 units out and the
// number is 2.5, cut to 2, which is even and shown. The factor 2 here and the one in
// vector_force_vs belong together. The slice plane has flag 1 and keeps its flat alpha.
constexpr const char *vector_force_fs = R"(
in vec4 v_color;
in vec2 v_uv;
flat in int v_flag;
in vec3 v_unit;
uniform float manip_scale;
void main() {
    vec4 c = v_color;
    if (v_flag != 1) c.a *= 1.0 - abs(v_uv.y);
    if (v_flag == 3 && int(length(v_unit) * manip_scale * 20.0) % 2 != 0) discard;
    out_color = premultiplied(c);
}
)";

// One instance is one arrow of a single slice, and the grid buffer holds just that slice, with the
// later of its two axes running fastest. For axis 2 and a grid 4 by 3 across the slice, instance 7
// is cell (7 / 3, 7 % 3) = (2, 1). Cells are centred about the box: three cells land at -1, 0 and
// 1 times cell_size. The slice's depth is counted in grid_size / density units, so 20 cells at
// density 2 with an offset of 0.25 give 10 * 0.25 - 5 = -2.5.
constexpr const char *vector_force_2d_vs = R"(
uniform float offset;
uniform float density;
uniform int heatmap;
uniform int axis;
out vec3 v_world;
void main() {
    int i = gl_InstanceID;
    Line_Fetch f = fetch_line();
    if (i >= vector_grid.length() || axis < 0 || axis > 2) {
        v_uv = vec2(0.0);
        v_world = vec3(0.0);
        gl_Position = vec4(0.0);
        return;
    }
    int across = axis == 2 ? grid_size.y : grid_size.z;
    vec2 cell = vec2(float(i / across), float(i % across));
    vec3 vec = vector_grid[i].xyz;
    vec[axis] = 0.0;
    float ang = axis == 2 ? atan(vec.x, vec.y) : (axis == 1 ? atan(vec.x, vec.z) : atan(vec.y, vec.z));
    float m = relative_magnitude(vec);
    float k = 2.2 * arrow_size * (m * (1.0 - arrow_min_size) + arrow_min_size);
    float th = ang + 1.5707963;
    vec2 slice = axis == 2 ? vec2(grid_size.xy) : (axis == 1 ? vec2(grid_size.xz) : vec2(grid_size.yz));
    float depth_cells = float(grid_size[axis]) / density;
    vec3 ends[2];
    for (int e = 0; e < 2; ++e) {
        vec3 p = (e == 0 ? f.a : f.b) * k;
        p.xy = vec2(p.x * cos(th) + p.y * sin(th), -p.x * sin(th) + p.y * cos(th)) * 0.2;
        p.xy = (p.xy + cell + 1.0 - (slice + 1.0) / 2.0) * cell_size;
        p.z = depth_cells * offset - depth_cells / 2.0;
        if (axis == 0) p = p.zxy;
        else if (axis == 1) p = p.xzy;
        vec4 w = M * vec4(p, 1.0);
        ends[e] = w.xyz / w.w;
    }
    if (heatmap != 0) v_color = heat(m);
    gl_Position = world_stripe(ends[0], ends[1], 2.0, vec2(1.0), v_world);
}
)";

// Shared by the line arrows on a slice and through the box, since both pass the same outputs.
// Arrows are hidden per fragment, so one can be partly covered by the scene. The eye distance is
// turned into voxels first: an arrow 5 units away at voxel_size 0.1 is 50 voxels out and
// disappears where the stored distance is below 50. With voxel_size 0 nothing is hidden. The
// distance is read for at most 1920 by 1080 pixels, so at a width of 3840 pixel 2000 reads column
// 1000. scene_depth_fs has to precede this text.
constexpr const char *vector_lines_fs = R"(
in vec4 v_color;
in vec2 v_uv;
flat in int v_flag;
in vec3 v_world;
void main() {
    vec4 c = v_color;
    c.a *= 1.0 - abs(v_uv.y);
    if (behind_scene(v_world)) discard;
    out_color = premultiplied(c);
}
)";

// The arrow mesh stores a position and its normal as two neighbouring entries, so the running
// vertex number is doubled relative to the mesh's start: with vertex_offset 100, vertex 103 reads
// its position at 106 and its normal at 107. The draw therefore counts vertices, not list entries.
// v.xyz is a plain position here and v.w holds only the part bits, which is why fetch_line is not
// called. An instance past the end of the grid collapses to a point before the grid is read.
constexpr const char *vector_force_arrow_vs = R"(
uniform vec3 volume_size;
uniform float density;
uniform float arrow_shaft_thiccness;
uniform int vertex_offset;
uniform int color_mode;
out vec3 v_world;
out vec3 v_normal;
const int HEAD = 1 << 1, SHAFT = 1 << 2;
void main() {
    int i = gl_InstanceID;
    int vid = (gl_VertexID - vertex_offset) * 2 + vertex_offset;
    vec4 v = vertices[vid];
    vec3 n = vertices[vid + 1].xyz;
    int bits = floatBitsToInt(v.w);
    v_uv = vec2(0.0);
    v_flag = 2;
    if (i >= vector_grid.length()) {
        v_world = v_normal = vec3(0.0);
        gl_Position = vec4(0.0);
        return;
    }
    ivec3 cell = volume_cell(i);
    vec3 vec = vector_grid[i].xyz;
    float m = relative_magnitude(vec);
    vec3 p = v.xyz;
    if ((bits & SHAFT) != 0) p.xy *= arrow_shaft_thiccness;
    else p = (p - vec3(0.0, 0.0, 0.105)) * arrow_shaft_thiccness + vec3(0.0, 0.0, 0.105);
    p *= (arrow_min_size + m * (1.0 - arrow_min_size)) * (1.0 + (1.0 - arrow_min_size) * 0.625) * arrow_size;
    mat3 turn = length(vec) > 0.0 ? turn_onto(vec3(0.0, 0.0, 1.0), normalize(vec)) : mat3(1.0);
    p = turn * p + cell_centre(cell);
    vec4 w = M * vec4(p, 1.0);
    v_world = w.xyz / w.w;
    v_normal = normalize(mat3(M) * (turn * n));
    v_color = color_mode == 2 ? heat(m) : (color_mode == 1 ? cell_colour(cell) : vec4(115.0 / 255.0, 192.0 / 255.0, 254.0 / 255.0, 1.0));
    gl_Position = PVM * vec4(p, 1.0);
}
)";

// The brightness is the cosine between the normal and the direction back to the camera, with a
// floor: a face turned 45 degrees away gets 0.71, and from about 53 degrees on it stays at 0.6, so
// faces seen edge-on or from behind are never black. The view's forward vector is used for every
// fragment rather than the ray to each one, so arrows pointing the same way look the same all over
// the screen. The normal is normalized again because interpolation shortens it. Only the colour is
// dimmed, not the alpha, and that has to happen before premultiplied().
constexpr const char *vector_force_arrow_fs = R"(
in vec4 v_color;
in vec2 v_uv;
flat in int v_flag;
in vec3 v_world;
in vec3 v_normal;
uniform vec3 cam_f;
void main() {
    vec4 c = v_color;
    c.rgb *= max(0.6, dot(normalize(v_normal), -cam_f));
    if (behind_scene(v_world)) discard;
    out_color = premultiplied(c);
}
)";

// The stored arrow lies along x with its head at the -x end, so x is turned onto the negated
// vector. A vector along +x makes the two directions exactly opposite, where the cross product
// gives no axis; turn_onto then uses a half turn about z, which does take x to -x. A zero vector
// keeps the unturned arrow. The size rule is the one of the solid arrows times 0.4, so the two
// styles grow alike with arrow_min_size and magnitude. In colour modes other than 1 and 2 the
// colour from the point list stays.
constexpr const char *vector_force_3d_vs = R"(
uniform vec3 volume_size;
uniform float density;
uniform int color_mode;
out vec3 v_world;
void main() {
    int i = gl_InstanceID;
    Line_Fetch f = fetch_line();
    if (i >= vector_grid.length()) {
        v_uv = vec2(0.0);
        v_world = vec3(0.0);
        gl_Position = vec4(0.0);
        return;
    }
    ivec3 cell = volume_cell(i);
    vec3 dir = -vector_grid[i].xyz;
    float m = relative_magnitude(dir);
    float k = 0.4 * (arrow_min_size + m * (1.0 - arrow_min_size)) * (1.0 + (1.0 - arrow_min_size) * 0.625) * arrow_size;
    mat3 turn = length(dir) > 0.0 ? turn_onto(vec3(1.0, 0.0, 0.0), normalize(dir)) : mat3(1.0);
    vec4 a = M * vec4(turn * (f.a * k) + cell_centre(cell), 1.0), b = M * vec4(turn * (f.b * k) + cell_centre(cell), 1.0);
    if (color_mode == 2) v_color = heat(m);
    else if (color_mode == 1) v_color = cell_colour(cell);
    gl_Position = world_stripe(a.xyz / a.w, b.xyz / b.w, 2.0, vec2(1.0), v_world);
}
)";

// The outline of a primitive shape: the line parts of its type, reshaped per type, and one or
// two proxy cubes on which the fragment stage traces the shape's silhouette.
constexpr const char *shape_vs = R"(
uniform mat4 M_overprovision;
uniform mat4 M_no_z_scale;
uniform vec3 scale;
uniform float box_bevel;
uniform vec2 torus_radius;
uniform vec3 spiral_vals;
uniform int shape_mode;
out vec3 v_world;
out vec3 v_unit;
flat out int v_part;
const int SPHERE = 1 << 1, BOX = 1 << 2, CUBE = 1 << 5, CYLINDER = 1 << 6, TORUS = 1 << 7, TUBE = 1 << 11;
const int CUBE2 = 1 << 12, SPIRAL = 1 << 13;
bool part_shows(int m) {
    int t = shape_mode;
    if ((m & SPHERE) != 0) return t == 0 || t == 3 || t == 10 || t == 11;
    if ((m & BOX) != 0) return t == 1;
    if ((m & TUBE) != 0) return t == 7;
    if ((m & CYLINDER) != 0) return t == 3 || t == 5 || t == 6 || t == 7 || t == 8;
    if ((m & TORUS) != 0) return t == 4;
    if ((m & SPIRAL) != 0) return t == 12;
    return false;
}
void hide() {
    v_uv = vec2(0.0);
    v_world = v_unit = vec3(0.0);
    gl_Position = vec4(0.0);
}
vec3 turn_z(vec3 p, float a) { return vec3(cos(a) * p.x - sin(a) * p.y, sin(a) * p.x + cos(a) * p.y, p.z); }
vec3 spiral_point(float u) {
    float a = -u * 6.2831853 * spiral_vals.y - 1.5707963;
    return vec3(vec2(cos(a), sin(a)) * spiral_vals.x * (1.0 - 0.01 * box_bevel * u), -u * spiral_vals.z);
}
void main() {
    vec4 v = vertices[gl_VertexID];
    int m = floatBitsToInt(v.w);
    v_part = m;
    if (shape_mode < 0 || shape_mode > 12) {
        hide();
        return;
    }
    if ((m & (CUBE | CUBE2)) != 0) {
        // The proxies carry their marker colour to the fragment stage.
        bool first = (m & CUBE) != 0;
        if (first ? shape_mode == 12 : shape_mode != 7) {
            hide();
            return;
        }
        vec4 w = M_overprovision * vec4(v.xyz, 1.0);
        v_world = w.xyz / w.w;
        v_unit = v.xyz;
        v_color = vec4(0.0, 0.0, 0.0, first ? 0.7 : 0.8);
        v_uv = vec2(0.0);
        v_flag = 0;
        gl_Position = PV * w;
        return;
    }
    Line_Fetch f = fetch_line();
    if (!part_shows(m)) {
        hide();
        return;
    }
    vec3 a = f.a, b = f.b;
    mat4 model = M;
    int t = shape_mode;
    if (t == 3 && (m & SPHERE) != 0) {
        // Hemispherical caps at the ends of the body.
        float mid = 0.5 * (a.z + b.z);
        if (abs(mid) < 1e-6) {
            hide();
            return;
        }
        vec3 up = vec3(0.0, 0.0, sign(mid) * scale.z / scale.x);
        a += up;
        b += up;
        model = M_no_z_scale;
    } else if (t == 4) {
        float sum = torus_radius.x + torus_radius.y;
        float R = sum > 0.0 ? torus_radius.x / sum : 0.0, r = sum > 0.0 ? torus_radius.y / sum : 0.0;
        int k = (m >> 8) & 7;
        if (k == 0) {
            a *= R;
            b *= R;
        } else {
            float turn = float(k - 1) * 1.5707963;
            a = turn_z(a * r + vec3(R, 0.0, 0.0), turn);
            b = turn_z(b * r + vec3(R, 0.0, 0.0), turn);
        }
    } else if (t == 6) {
        float k = 1.0 - box_bevel / scale.z;
        if (k < 0.0) {
            hide();
            return;
        }
        a.z *= k;
        b.z *= k;
    } else if (t == 8 && a.z < 0.0) {
        float k = box_bevel / scale.x;
        a.xy *= k;
        b.xy *= k;
    } else if (t == 11 && a.z != b.z && a.z > 0.0) {
        hide();
        return;
    } else if (t == 12) {
        a = spiral_point(a.x);
        b = spiral_point(b.x);
    }
    if ((m & TUBE) != 0) {
        float k = 1.0 - box_bevel / scale.x;
        a.xy *= k;
        b.xy *= k;
    }
    vec4 wa = model * vec4(a, 1.0), wb = model * vec4(b, 1.0);
    v_unit = mix(a, b, stripe_corner().x);
    v_flag = 1;
    gl_Position = world_stripe(wa.xyz / wa.w, wb.xyz / wb.w, 2.0, vec2(1.0), v_world);
    gl_Position.z = 0.5;
}
)";

// shape_mode selects the solid: 0 sphere, 1 box, 2 rounded box, 3 capsule, 4 torus, 5 cylinder, 6
// rounded cylinder, 7 tube, 8 capped cone, 9 two spheres joined by a cone, 10 ellipsoid, 11 upper
// half sphere, 12 spiral, which has no hit test. scale holds half sizes or radii, except that mode
// 9 uses scale.z as the distance between its sphere centres, the first one at the origin.
// box_bevel changes meaning with the mode: rounding in 2 and 6, wall thickness in 7, the second
// radius in 8 and 9.
constexpr const char *shape_fs = R"(
in vec4 v_color;
in vec2 v_uv;
flat in int v_flag;
in vec3 v_world;
in vec3 v_unit;
flat in int v_part;
uniform mat4 M_inv;
uniform vec3 scale;
uniform vec2 res;
uniform vec3 manip_pos;
uniform float box_bevel;
uniform vec2 torus_radius;
#ifdef SHAPE_TYPE
const int shape_mode = SHAPE_TYPE;
#else
uniform int shape_mode;
#endif
uniform vec3 shape_extent;
const int SPHERE = 1 << 1, CYLINDER = 1 << 6, TUBE = 1 << 11;
const float PI = 3.14159;

// --- the shapes in their own frame; every function gives the first hit ahead, or -1 ---
float hit_sphere(vec3 o, vec3 d, float r) {
    float b = dot(o, d), c = dot(o, o) - r * r, h = b * b - c;
    if (h < 0.0) return -1.0;
    h = sqrt(h);
    return -b - h > 0.0 ? -b - h : (-b + h > 0.0 ? -b + h : -1.0);
}
float hit_box(vec3 o, vec3 d, vec3 b) {
    vec3 m = 1.0 / d, n = m * o, k = abs(m) * b;
    vec3 t1 = -n - k, t2 = -n + k;
    float tn = max(max(t1.x, t1.y), t1.z), tf = min(min(t2.x, t2.y), t2.z);
    if (tn > tf || tf < 0.0) return -1.0;
    return tn > 0.0 ? tn : tf;
}
float hit_cylinder(vec3 o, vec3 d, float h, float r) {
    // The side, then the end discs, of a cylinder along z.
    float best = -1.0;
    float a = dot(d.xy, d.xy), b = dot(o.xy, d.xy), c = dot(o.xy, o.xy) - r * r;
    if (a > 0.0) {
        float disc = b * b - a * c;
        if (disc >= 0.0) {
            disc = sqrt(disc);
            for (int i = 0; i < 2; ++i) {
                float t = (-b + (i == 0 ? -disc : disc)) / a;
                if (t > 0.0 && abs(o.z + t * d.z) <= h) {
                    best = t;
                    break;
                }
            }
        }
    }
    if (d.z != 0.0)
        for (int i = 0; i < 2; ++i) {
            float t = ((i == 0 ? -h : h) - o.z) / d.z;
            vec2 p = o.xy + t * d.xy;
            if (t > 0.0 && dot(p, p) <= r * r && (best < 0.0 || t < best)) best = t;
        }
    return best;
}
float hit_capsule(vec3 o, vec3 d, float h, float r) {
    float best = hit_cylinder(o, d, h, r);
    for (int i = 0; i < 2; ++i) {
        float t = hit_sphere(o - vec3(0.0, 0.0, i == 0 ? -h : h), d, r);
        if (t > 0.0 && (best < 0.0 || t < best)) best = t;
    }
    return best;
}
float hit_ellipsoid(vec3 o, vec3 d, vec3 r) {
    vec3 oc = o / r, dc = d / r;
    float a = dot(dc, dc), b = dot(oc, dc), c = dot(oc, oc) - 1.0, h = b * b - a * c;
    if (h < 0.0 || a == 0.0) return -1.0;
    h = sqrt(h);
    float t0 = (-b - h) / a, t1 = (-b + h) / a;
    return t0 > 0.0 ? t0 : (t1 > 0.0 ? t1 : -1.0);
}
float hit_hemisphere(vec3 o, vec3 d, float r) {
    float b = dot(o, d), c = dot(o, o) - r * r, h = b * b - c;
    if (h < 0.0) return -1.0;
    h = sqrt(h);
    for (int i = 0; i < 2; ++i) {
        float t = -b + (i == 0 ? -h : h);
        if (t > 0.0 && o.z + t * d.z >= 0.0) return t;
    }
    return -1.0;
}
// --- signed distances of the traced shapes ---
float sd_rounded_box(vec3 p) {
    vec3 q = abs(p) - (scale - 0.70710678 * box_bevel);
    return length(max(q, 0.0)) + min(max(q.x, max(q.y, q.z)), 0.0) - box_bevel;
}
float sd_rounded_cylinder(vec3 p) {
    vec2 d = vec2(length(p.xy) - scale.x + box_bevel, abs(p.z) - scale.z + box_bevel);
    return min(max(d.x, d.y), 0.0) + length(max(d, 0.0)) - box_bevel;
}
float sd_capped_cone(vec3 p) {
    // Radius scale.x at z = -scale.z, box_bevel at z = scale.z.
    float h = scale.z, r1 = scale.x, r2 = box_bevel;
    vec2 q = vec2(length(p.xy), p.z);
    vec2 k1 = vec2(r2, h), k2 = vec2(r2 - r1, 2.0 * h);
    vec2 ca = vec2(q.x - min(q.x, q.y < 0.0 ? r1 : r2), abs(q.y) - h);
    vec2 cb = q - k1 + k2 * clamp(dot(k1 - q, k2) / dot(k2, k2), 0.0, 1.0);
    float s = (cb.x < 0.0 && ca.y < 0.0) ? -1.0 : 1.0;
    return s * sqrt(min(dot(ca, ca), dot(cb, cb)));
}
float sd_round_cone(vec3 p) {
    // Spheres of radius scale.x at the origin and box_bevel at z = scale.z, joined by their tangent cone.
    float r1 = scale.x, r2 = box_bevel, h = scale.z;
    vec2 q = vec2(length(p.xy), p.z);
    float b = (r1 - r2) / h, a = sqrt(max(1.0 - b * b, 0.0));
    float k = dot(q, vec2(-b, a));
    if (k < 0.0) return length(q) - r1;
    if (k > a * h) return length(q - vec2(0.0, h)) - r2;
    return dot(q, vec2(a, b)) - r1;
}
float sd_traced(vec3 p) {
    if (shape_mode == 2) return sd_rounded_box(p);
    if (shape_mode == 6) return sd_rounded_cylinder(p);
    if (shape_mode == 8) return sd_capped_cone(p);
    return sd_round_cone(p);
}
// The radius of a ball about the centre that holds every point nearer than the hit distance to
// a traced shape, whatever the signs of its sizes.
float traced_ball() {
    vec3 s = abs(scale);
    float b = abs(box_bevel);
    if (shape_mode == 2) return length(s + b) + b + 0.01;
    return s.x + s.y + s.z + 2.0 * b + 0.01;
}
float trace(vec3 o, vec3 d, float reach) {
    float limit = length(o) + reach, t = 0.0;
    // Outside the ball that holds the shape and moving away, a ray meets nothing more: settled
    // as the miss its remaining steps would end in.
    float ball = traced_ball(), ball2 = ball * ball;
    for (int i = 0; i < 64; ++i) {
        vec3 p = o + t * d;
        if (dot(p, p) > ball2 && dot(p, d) >= 0.0) return -1.0;
        float s = sd_traced(p);
        if (s < 0.004) return t + s;
        if (s > limit) return -1.0;
        t += s;
    }
    return -1.0;
}
// Whether every ray that parts from (o, d) by at most e0 + k t at distance t along it misses the
// traced shape by more than the trace's hit distance, and so does the line cast back along it: a
// march keeps the ray farther from the shape than that distance plus the parting (each step
// stays inside a ball free of the widened shape) until it leaves the shape's ball for good.
bool traced_surely_missed(vec3 o, vec3 d, float e0, float k) {
    if (k >= 0.5) return false;
    float ball = traced_ball(), tmax = (length(o) + ball + e0) / (1.0 - k);
    float tau = 0.004 + e0 + k * tmax, reach2 = (ball + tau) * (ball + tau), t = 0.0;
    // From outside the ball towards it, so that behind the origin, where the cast back goes on,
    // the line only leaves the ball.
    if (dot(o, o) <= reach2 || dot(o, d) >= 0.0) return false;
    for (int i = 0; i < 32; ++i) {
        vec3 p = o + t * d;
        if (t > tmax || (dot(p, p) > reach2 && dot(p, d) >= 0.0)) return true;
        float s = sd_traced(p) - tau;
        if (s < 0.004) return false;
        t += s;
    }
    return false;
}
float hit_shape(vec3 o, vec3 d, bool inner) {
    int t = shape_mode;
    if (t == 0) return hit_sphere(o, d, scale.x);
    if (t == 1) return hit_box(o, d, scale);
    if (t == 2) return trace(o, d, scale.x + scale.y + scale.z + box_bevel);
    if (t == 3) return hit_capsule(o, d, scale.z, scale.x);
    if (t == 4) return trace_torus(o, d, torus_radius.x, torus_radius.y, false);
    if (t == 5 || t == 7) return hit_cylinder(o, d, scale.z, inner ? scale.x - box_bevel : scale.x);
    if (t == 6) return trace(o, d, scale.x + scale.z);
    if (t == 8) return trace(o, d, scale.x + scale.z + box_bevel);
    if (t == 9) return trace(o, d, scale.x + scale.z + box_bevel);
    if (t == 10) return hit_ellipsoid(o, d, scale);
    if (t == 11) return hit_hemisphere(o, d, scale.x);
    return -1.0;
}

// The radius of a sphere about the shape's centre that holds the whole shape of the current type.
float shape_bound() {
    int t = shape_mode;
    float bevel = abs(box_bevel);
    if (t == 0 || t == 11) return scale.x;
    if (t == 3) return scale.z + scale.x;
    if (t == 4) return abs(torus_radius.x) + abs(torus_radius.y);
    if (t == 5 || t == 6 || t == 7) return length(scale.xz);
    if (t == 8) return length(vec2(max(scale.x, bevel), scale.z));
    if (t == 9) return scale.z + max(scale.x, bevel);
    if (t == 10) return max(scale.x, max(scale.y, scale.z));
    return length(scale) + bevel;
}

struct Ray {
    vec3 o, d;
};

// How far a corner ray of the fragment can be from the centre ray at a distance up to `reach`
// along it: their directions part by at most 2 |corner - centre| / |centre - eye|; in an
// orthographic view the directions agree and the origins part by the pixel's half size.
float corner_parting(Ray ray, vec3 dx, vec3 dy, float reach) {
    if (use_ortho != 0)
        return (abs(ortho_ndc_multiplier.x) / res.x + abs(ortho_ndc_multiplier.y) / res.y) * abs(orthographic_width);
    return reach * 2.0 * (length(dx) + length(dy)) / length(v_world - cam_pos);
}

// Whether the whole line through o along d misses the box of half extents e about the origin.
bool line_misses_box(vec3 o, vec3 d, vec3 e) {
    float tn = -1e30, tf = 1e30;
    for (int a = 0; a < 3; ++a) {
        if (abs(d[a]) < 1e-12) {
            if (abs(o[a]) > e[a]) return true;
            continue;
        }
        float t1 = (-e[a] - o[a]) / d[a], t2 = (e[a] - o[a]) / d[a];
        tn = max(tn, min(t1, t2));
        tf = min(tf, max(t1, t2));
    }
    return tn > tf;
}

// The radius of a ball about the shape's centre that the shape holds, for the types whose outline
// is only where rays that hit meet rays that miss; 0 for the others.
float inscribed_radius(bool inner) {
    int t = shape_mode;
    if (t == 0 || t == 3) return scale.x;
    if (t == 5 || t == 7) return min(inner ? scale.x - box_bevel : scale.x, scale.z);
    if (t == 10) return min(scale.x, min(scale.y, scale.z));
    return 0.0;
}

// Whether the rays that part from a ray (direction d) that met the rounded box at `hit` by at
// most e0 + slope t at distance t from the eye surely meet it too, with the same signs in all
// three coordinates. `te` is the hit's distance from the eye, `t` from where the rays are traced,
// `ahead` +1 when they are traced away from the eye, -1 towards it. The shape is convex, so the
// distance to it is convex along a ray and each trace step covers at least the slope's share of
// what is left: at slope c the trace ends within its steps where (1 - c)^60 t is below its hit
// distance. The rays land within L of the hit: on the flat part of a face at the face's slope,
// on the rounded parts (curvature 1 / bevel) at the slope less L / bevel, where a point half a
// chord further on lies deeper inside than the rays part, so they pass through the inside.
// They keep the hit's signs where every coordinate is farther than L from 0.
bool rounded_box_agrees(vec3 hit, vec3 d, float t, float te, float ahead, float e0, float slope) {
    vec3 h = scale - 0.70710678 * box_bevel;
    float b = box_bevel;
    if (b <= 0.0 || any(lessThanEqual(h, vec3(0.0)))) return false;
    vec3 a = abs(hit), q = a - h, beyond = max(q, 0.0);
    float lb = length(beyond);
    if (lb < 0.5 * b) return false;
    vec3 n = sign(hit) * beyond / lb;
    float c = abs(dot(n, d)), parting = e0 + slope * te;
    if (c < 0.1) return false;
    float L = (2.0 * parting + 0.01) / c + 0.002;
    // On a flat part: one coordinate beyond the inner box, the others farther inside than L.
    bool on_face = (q.x > 0.0 ? 1 : 0) + (q.y > 0.0 ? 1 : 0) + (q.z > 0.0 ? 1 : 0) == 1 &&
                all(lessThan(mix(q, vec3(-1e30), greaterThan(q, vec3(0.0))), vec3(-L)));
    float low = c;
    if (!on_face) {
        low = c - 2.0 * L / b;
        if (low < max(0.1, 0.5 * c)) return false;
        L = (2.0 * parting + 0.01) / low + 0.002;
        float delta = b * c + 2.0 * parting;
        if (sd_rounded_box(hit + delta * d) > -(e0 + slope * (te + ahead * delta)) - 0.002) return false;
    }
    if (60.0 * log(1.0 - min(low, 0.999)) + log(max(t, 1.0)) > log(0.004)) return false;
    return all(greaterThan(a, vec3(L)));
}

// Where the ray (o, d) enters the flat part of a face of the rounded box from beyond the face's
// plane, -1 where it does not: the box lies behind each face's plane, so that is its first hit.
// Where rounded_box_agrees holds there too, the trace of this ray ends at a hit with the same
// signs within its steps, and it need not run.
float rounded_face_entry(vec3 o, vec3 d) {
    vec3 h = scale - 0.70710678 * box_bevel;
    if (box_bevel <= 0.0 || any(lessThanEqual(h, vec3(0.0)))) return -1.0;
    for (int a = 0; a < 3; ++a) {
        if (d[a] == 0.0) continue;
        float side = d[a] > 0.0 ? -1.0 : 1.0, face = h[a] + box_bevel;
        if (side * o[a] <= face) continue;
        float t = (side * face - o[a]) / d[a];
        vec3 p = o + t * d;
        int b = (a + 1) % 3, c = (a + 2) % 3;
        if (abs(p[b]) <= h[b] && abs(p[c]) <= h[c]) return t;
    }
    return -1.0;
}

// The eye ray through a world point, in the shape's frame (M_inv holds no scale).
Ray shape_ray(vec3 world, vec2 ndc) {
    vec3 o, d;
    eye_ray(world, ndc, o, d);
    Ray r;
    r.o = (M_inv * vec4(o, 1.0)).xyz;
    r.d = normalize(mat3(M_inv) * d);
    return r;
}

float mean_size() { return (scale.x + scale.y + scale.z) / 3.0; }
float dash_q(float s) { return sqrt(max(length(manip_pos - cam_pos) / max(s, 1e-6), 1e-6)); }
float three_angle(vec3 m, float s) { return (atan(m.y, m.x) + atan(m.z, m.x) + atan(m.z, m.y)) / PI * 180.0 / dash_q(s); }
float one_angle(vec3 m, float s) { return atan(m.y, m.x) / PI * 180.0 / dash_q(s); }
// Even dash numbers are hidden, odd ones drawn at half strength.
bool dash(float n, inout vec4 c) {
    if (int(abs(floor(n))) % 2 == 0) return false;
    c.a *= 0.5;
    return true;
}

void main() {
    vec4 c = vec4(89.0, 255.0, 200.0, 255.0) / 255.0;
    vec2 ndc = gl_FragCoord.xy / res * 2.0 - 1.0;
    Ray ray = shape_ray(v_world, ndc);
    // The proxies by their marker colours (interpolated, so compared loosely).
    bool proxy = max(v_color.r, max(v_color.g, v_color.b)) < 0.01 && abs(v_color.a - 0.75) < 0.1;
    if (proxy) {
        // Proxy fragments that draw nothing leave transparent black (the same under the pass's
        // premultiplied blending) rather than being discarded: measured cheaper on the software
        // driver than a discard.
        bool inner = v_color.a > 0.75;
        if (shape_mode == 1) { out_color = vec4(0.0); return; }
        vec3 dx = 0.5 * dFdx(v_world), dy = 0.5 * dFdy(v_world);
        // Rays that pass well clear of a sphere around the whole shape miss it, and so do the
        // corner rays (they part from this one by less than the fragment's footprint here).
        float bound = shape_bound();
        // How close the ray (from its origin on) comes to the shape's centre.
        float closest = length(ray.o + max(-dot(ray.o, ray.d), 0.0) * ray.d);
        if (closest > bound + length(dx) + length(dy)) { out_color = vec4(0.0); return; }
        // A line that passes clear of the box that holds the shape, widened by the tracing
        // tolerance and by how far the corner rays part from this one near the shape, meets the
        // shape on neither side: nothing draws here.
        if (shape_extent.x > 0.0) {
            vec3 e = shape_extent + 0.01 + 1.01 * corner_parting(ray, dx, dy, length(ray.o) + length(shape_extent));
            if (line_misses_box(ray.o, ray.d, e)) { out_color = vec4(0.0); return; }
        }
        // Where this ray passes well inside a ball the shape holds, so do the corner rays: every
        // ray hits, and a type whose outline is only where hits and misses meet draws nothing.
        float ball = inscribed_radius(inner);
        if (ball > 0.0) {
            if (closest + 1.01 * corner_parting(ray, dx, dy, length(ray.o)) < 0.999 * ball) { out_color = vec4(0.0); return; }
        }
        vec2 px = 1.0 / res;
        vec3 corners[4] = vec3[4](v_world + dx + dy, v_world + dx - dy, v_world - dx + dy, v_world - dx - dy);
        vec2 corner_ndc[4] = vec2[4](ndc + px, ndc + vec2(px.x, -px.y), ndc + vec2(-px.x, px.y), ndc - px);
        Ray rays[4];
        // The corner rays part from this one by at most e0 + slope t at distance t along it.
        float e0 = 0.0, slope = 0.0;
        for (int i = 0; i < 4; ++i) {
            rays[i] = shape_ray(corners[i], corner_ndc[i]);
            e0 = max(e0, length(rays[i].o - ray.o));
            slope = max(slope, length(rays[i].d - ray.d));
        }
        e0 = 1.01 * e0 + 1e-5;
        slope = 1.01 * slope + 1e-6;
        if (shape_mode == 4 && torus_surely_missed(ray.o, ray.d, torus_radius.x, torus_radius.y, e0, slope)) { out_color = vec4(0.0); return; }
        // A rounded box's face met far from its rim and from the centre planes: this ray and its
        // corners hit it there with the same signs.
        float t = -1.0;
        bool agree = false;
        if (shape_mode == 2) {
            float tf = rounded_face_entry(ray.o, ray.d);
            if (tf > 0.0 && rounded_box_agrees(ray.o + tf * ray.d, ray.d, tf, tf, 1.0, e0, slope)) {
                t = tf;
                agree = true;
            }
        }
        bool edge = false;
        vec3 sides = vec3(0.0);
        if (shape_mode == 4) {
            // This ray and then its corners, one after another through one trace, until a corner
            // differs: the software driver runs every piece of a program's text for each group of
            // fragments, taken by any of them or not, and leaves out only a loop's further rounds,
            // so a group that settles early pays for one trace's text instead of two.
            for (int n = 0; n < 5; ++n) {
                if (n > 0 && (agree || edge)) break;
                Ray r = n == 0 ? ray : rays[max(n - 1, 0)];
                float ti = hit_shape(r.o, r.d, inner);
                if (n == 0) {
                    t = ti;
                    // Corner rays that surely agree with this one need no tracing.
                    if (t >= 0.0) agree = torus_surely_hit(ray.o, ray.d, t, torus_radius.x, torus_radius.y, e0, slope);
                } else if ((ti >= 0.0) != (t >= 0.0)) {
                    edge = true;
                }
            }
        } else {
            if (!agree) t = hit_shape(ray.o, ray.d, inner);
            // A rounded box that this ray misses by far has no edge here, near or far.
            if (shape_mode == 2 && t < 0.0 && traced_surely_missed(ray.o, ray.d, e0, slope)) { out_color = vec4(0.0); return; }
            sides = sign(ray.o + t * ray.d);
            // Corner rays that surely agree with this one need no tracing.
            if (shape_mode == 2 && t >= 0.0 && !agree) agree = rounded_box_agrees(ray.o + t * ray.d, ray.d, t, t, 1.0, e0, slope);
            if (!agree)
                for (int i = 0; i < 4; ++i) {
                    float ti = hit_shape(rays[i].o, rays[i].d, inner);
                    if ((ti >= 0.0) != (t >= 0.0)) edge = true;
                    else if (shape_mode == 2 && t >= 0.0 && sign(rays[i].o + ti * rays[i].d) != sides) edge = true;
                }
        }
        if (!edge && shape_mode == 2) {
            // An edge of the far side: the same rays cast back from beyond the shape.
            float back = 2.0 * length(ray.o);
            vec3 bo = ray.o + back * ray.d;
            float tf = rounded_face_entry(bo, -ray.d);
            if (tf > 0.0 && rounded_box_agrees(bo - tf * ray.d, -ray.d, tf, back - tf, -1.0, e0, slope)) { out_color = vec4(0.0); return; }
            float tb = hit_shape(bo, -ray.d, false);
            if (tb < 0.0) { out_color = vec4(0.0); return; }
            vec3 hit = bo - tb * ray.d;
            if (rounded_box_agrees(hit, -ray.d, tb, back - tb, -1.0, e0, slope)) { out_color = vec4(0.0); return; }
            bool far_edge = false;
            for (int i = 0; i < 4; ++i) {
                vec3 o = rays[i].o + back * rays[i].d;
                float ti = hit_shape(o, -rays[i].d, false);
                if (ti < 0.0 || sign(o - ti * rays[i].d) != sign(hit)) far_edge = true;
            }
            if (!far_edge || !dash(three_angle(hit, mean_size()), c)) { out_color = vec4(0.0); return; }
        } else if (!edge) {
            out_color = vec4(0.0);
            return;
        }
    } else {
        int t = shape_mode;
        vec3 m = v_unit;
        // Only the parts dashed where they lie behind the shape need the shape's hit.
        int circle = (v_part >> 8) & 7;
        bool needs_hit = t == 0 || t == 1 || t == 3 || t == 8 || (t == 4 && circle != 0) ||
                         ((t == 5 || t == 7) && (v_part & TUBE) == 0) || (t == 11 && abs(m.z) >= 1e-5);
        bool behind = false;
        if (needs_hit) {
            bool missed = t == 4 && torus_surely_missed(ray.o, ray.d, torus_radius.x, torus_radius.y, 0.0, 0.0);
            // The torus's distance itself decides here.
            float hit = missed ? -1.0 : t == 4 ? trace_torus(ray.o, ray.d, torus_radius.x, torus_radius.y, true) : hit_shape(ray.o, ray.d, false);
            float line_t = length((M_inv * vec4(v_world, 1.0)).xyz - ray.o);
            behind = hit >= 0.0 && line_t - hit > 0.5;
        }
        bool shown = true;
        if (t == 0) {
            if (behind) shown = dash(three_angle(m, scale.x), c);
        } else if (t == 1) {
            if (behind) {
                int n = int(4.0 * dot(1.0 + m, scale));
                if (n % 2 != 0) shown = false;
                else c.a *= 0.5;
            }
        } else if (t == 3) {
            if (behind) {
                float back = (v_part & SPHERE) != 0 ? scale.z / scale.x : 1.0;
                vec3 q = vec3(m.xy, m.z - sign(m.z) * back);
                shown = dash(three_angle(q, mean_size()), c);
            }
        } else if (t == 4) {
            int k = (v_part >> 8) & 7;
            if (k == 0) {
                shown = dash(one_angle(vec3(normalize(m.xy), 0.0), mean_size()), c);
            } else if (behind) {
                float sum = torus_radius.x + torus_radius.y;
                float R = sum > 0.0 ? torus_radius.x / sum : 0.0;
                float a = float(k - 1) * 1.5707963;
                vec3 centre = vec3(cos(a) * R, sin(a) * R, 0.0);
                shown = dash(0.5 * three_angle(m - centre, scale.x), c);
            }
        } else if (t == 5 || t == 7) {
            if ((v_part & TUBE) == 0 && behind) shown = dash(one_angle(m, mean_size()), c);
        } else if (t == 8) {
            if (behind) shown = dash(one_angle(m, mean_size()), c);
        } else if (t == 10) {
            shown = dash(three_angle(m, mean_size()), c);
        } else if (t == 11) {
            bool equator = abs(m.z) < 1e-5;
            if (!equator && behind) shown = dash(three_angle(m, scale.x), c);
        }
        if (!shown) discard;
        c.a *= 1.0 - abs(v_uv.y);
    }
    out_color = premultiplied(c);
}
)";

// Puts a vertex program together in the only order GLSL accepts: the version directive before any
// other text, then the defines, so that an #ifdef in the body such as SPOT sees them, then the
// shared code, then fetch_line, because a function has to be declared before it is called. A
// define passed in needs its own newline at the end, since a directive takes the whole line.
// Helper texts that only some programs need are put in front of the body by the caller.
std::string vertex_text(const std::string &body, const char *defines = "") {
    // The first piece is wrapped in a std::string so that the additions join text; two character
    // pointers cannot be added. line_fetch goes into each vertex program, including
    // vector_force_arrow, whose body does not call it.
    return std::string(glsl_version) + defines + vertex_common + line_fetch + body;
}
// The counterpart for fragment programs. It leaves out line_fetch, which reads gl_VertexID and has
// no meaning in this stage. The defines are a std::string here because the per-type shape program
// builds its define at run time.
std::string fragment_text(const std::string &body, const std::string &defines = "") {
    // The bodies write out_color and call premultiplied() without declaring either, so the common
    // text has to come ahead of them. A name that a prefixed helper text already declares, such as
    // light_r in wire_sphere_fs or cam_pos in eye_ray_glsl, is left out of the bodies that follow
    // it.
    return std::string(glsl_version) + defines + fragment_common + body;
}
// Both forms of the shape's fragment program go through here, the general one without a define and
// the one fixed to a single type with it, so they cannot drift apart in anything but how
// shape_mode is defined.
std::string shape_fragment_text(const std::string &defines = "") {
    // shape_fs calls trace_torus and the torus shortcuts as well as eye_ray, and it reads cam_pos,
    // use_ortho and the orthographic sizes that eye_ray_glsl declares, so both texts have to
    // precede it.
    return fragment_text(std::string(torus_glsl) + eye_ray_glsl + shape_fs, defines);
}

}  // namespace

// Gives the table that ties each program's key and name to its finished vertex and fragment texts.
// The helper texts in a row have to match their bodies on both sides: a program whose fragment
// stage reads v_unit and v_horizon needs wire_sphere_vs in front of its vertex body, and one that
// calls hit_capped_cylinder in both stages, like the line force, needs it in both. What one stage
// reads as an input the other has to write under the same name and type, or the program will not
// link. This function only joins text; it compiles nothing.
std::span<const Program_Source> detail::specific_program_sources() {
    // The table is a function-local static, so the long strings are joined once, on the first
    // call, and later calls return the same rows. C++ makes that first initialization happen once
    // even when several threads arrive together. The rows are fixed from then on, so the per-type
    // shape programs are not among them and come from shape_type_fragment_source instead.
    static const Program_Source sources[] = {
        {Overlay_Program::Point_Light, "point_light", vertex_text(std::string(wire_sphere_vs) + point_light_vs),
         fragment_text(std::string(wire_sphere_fs) + point_light_fs)},
        {Overlay_Program::Dir_Light, "dir_light", vertex_text(ray_light_vs), fragment_text(ray_light_fs)},
        {Overlay_Program::Ambient_Light, "ambient_light", vertex_text(ambient_light_vs), fragment_text(ambient_light_fs)},
        {Overlay_Program::Spot_Light, "spot_light", vertex_text(ray_light_vs, "#define SPOT 1\n"), fragment_text(ray_light_fs)},
        {Overlay_Program::Point_Force, "point_force", vertex_text(std::string(wire_sphere_vs) + proxy_cube_vs + point_force_vs),
         fragment_text(std::string(wire_sphere_fs) + force_colours + point_force_fs)},
        {Overlay_Program::Line_Force, "line_force", vertex_text(std::string(capped_cylinder_glsl) + proxy_cube_vs + line_force_vs),
         fragment_text(std::string(force_colours) + capped_cylinder_glsl + eye_ray_glsl + line_force_fs)},
        {Overlay_Program::Torus_Force, "torus_force", vertex_text(std::string(proxy_cube_vs) + torus_force_vs),
         fragment_text(std::string(force_colours) + torus_glsl + eye_ray_glsl + torus_force_fs)},
        {Overlay_Program::Vector_Force, "vector_force", vertex_text(vector_force_vs), fragment_text(vector_force_fs)},
        {Overlay_Program::Vector_Force_Arrow, "vector_force_arrow", vertex_text(std::string(vector_grid_glsl) + vector_force_arrow_vs),
         fragment_text(std::string(scene_depth_fs) + vector_force_arrow_fs)},
        {Overlay_Program::Vector_Force_2d, "vector_force_2d", vertex_text(std::string(vector_grid_glsl) + vector_force_2d_vs),
         fragment_text(std::string(scene_depth_fs) + vector_lines_fs)},
        {Overlay_Program::Vector_Force_3d, "vector_force_3d", vertex_text(std::string(vector_grid_glsl) + vector_force_3d_vs),
         fragment_text(std::string(scene_depth_fs) + vector_lines_fs)},
        {Overlay_Program::Bbox, "bbox", vertex_text(bbox_vs), fragment_text(bbox_fs)},
        {Overlay_Program::Shape, "shape", vertex_text(shape_vs), shape_fragment_text()},
    };
    // The span points into the static array, so it stays valid after the return and callers need
    // not copy it. Its length is taken from the array, so a new row is picked up without a count
    // to keep in step.
    return sources;
}

// Builds the shape's fragment text with shape_mode as a compile-time constant instead of a
// uniform. Type numbers are those of shape_mode, 0 to 12. The vertex text has no such switch and
// still reads shape_mode as a uniform, so that uniform has to be set to the same type when this
// text is linked with it; otherwise the line parts of one shape would be dashed against the
// surface of another. The number is not checked here, and a new string is built on each call.
std::string detail::shape_type_fragment_source(int type) {
    // For type 4 the text gains the line "#define SHAPE_TYPE 4", and shape_fs then declares const
    // int shape_mode = 4. Each comparison with shape_mode becomes a constant expression, which
    // lets the GLSL compiler drop the hit tests of the other shapes. The closing newline keeps the
    // define apart from the text that follows.
    return shape_fragment_text("#define SHAPE_TYPE " + std::to_string(type) + "\n");
}

}  // namespace overlay
