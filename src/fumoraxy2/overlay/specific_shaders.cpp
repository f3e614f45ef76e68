// The built-in GLSL of the node-specific gizmos drawn so far: the four light gizmos and the
// simulation's bounding box. Every one draws 2-pixel line strips from the point list through the
// shared stripe and clipping code; the colours go out premultiplied after a power of 2.2.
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

constexpr const char *point_light_vs = R"(
uniform vec3 ground_position;
uniform vec3 light_pos;
uniform float light_r;
uniform int use_ortho;
out vec3 v_world;
out vec3 v_unit;
out float v_horizon;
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
        sa = f.a * r + light_pos;
        sb = f.b * r + light_pos;
        float flip = dot(c, cam_f) < 0.0 ? -1.0 : 1.0;
        float ha = (dot(sa - cam_pos, z * c) - z * z) * flip;
        float hb = (dot(sb - cam_pos, z * c) - z * z) * flip;
        v_horizon = mix(ha, hb, stripe_corner().x);
    }
    gl_Position = world_stripe(sa, sb, 2.0, vec2(1.0), v_world);
}
)";

constexpr const char *point_light_fs = R"(
in vec4 v_color;
in vec2 v_uv;
flat in int v_flag;
in vec3 v_world;
in vec3 v_unit;
in float v_horizon;
uniform vec3 cam_pos;
uniform vec3 light_pos;
uniform float light_r;
void main() {
    vec4 c = v_color;
    c.a *= 1.0 - abs(v_uv.y);
    float d = length(cam_pos - light_pos);
    if (v_flag == 0 && v_horizon > 0.0) {
        // Beyond the silhouette the circles are dashed at half strength.
        vec3 m = v_unit;
        float a = atan(m.y, m.x) + atan(m.z, m.x) + atan(m.z, m.y);
        float q = sqrt(max(d / max(light_r, 1e-6), 1e-6));
        int n = int(a / 3.14159 * 180.0 / q);
        if (abs(n) % 2 == 0) discard;
        c.a *= 0.5;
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

std::string vertex_text(const char *body, const char *defines = "") {
    return std::string(glsl_version) + defines + vertex_common + line_fetch + body;
}
std::string fragment_text(const char *body) { return std::string(glsl_version) + fragment_common + body; }

}  // namespace

std::span<const Program_Source> detail::specific_program_sources() {
    static const Program_Source sources[] = {
        {Overlay_Program::Point_Light, "point_light", vertex_text(point_light_vs), fragment_text(point_light_fs)},
        {Overlay_Program::Dir_Light, "dir_light", vertex_text(ray_light_vs), fragment_text(ray_light_fs)},
        {Overlay_Program::Ambient_Light, "ambient_light", vertex_text(ambient_light_vs), fragment_text(ambient_light_fs)},
        {Overlay_Program::Spot_Light, "spot_light", vertex_text(ray_light_vs, "#define SPOT 1\n"), fragment_text(ray_light_fs)},
        {Overlay_Program::Bbox, "bbox", vertex_text(bbox_vs), fragment_text(bbox_fs)},
    };
    return sources;
}

}  // namespace overlay
