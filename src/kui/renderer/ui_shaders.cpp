// The UI program: the vertex stage pulls each primitive's record from the primitive buffer
// through the vertex word it receives as gl_VertexID; the fragment stage computes coverage,
// clipping and texturing analytically.
#include "kui/renderer/kui_renderer_internal.h"

#include "core/format.h"

namespace kui_renderer {

namespace {

const char *vertex_body = R"GLSL(
layout(std430, binding = 0) readonly buffer Buffer_float { float data[]; };
uniform mat4 u_proj;

out vec2 v_position;
out vec4 v_color;
out vec2 v_uv;
flat out uint v_kind;
flat out vec2 v_origin;
flat out vec2 v_size;
flat out vec4 v_radii;
flat out float v_thickness;
flat out uint v_clip;
flat out uint v_sampler;
flat out float v_dash;

uint word_u(uint i) { return floatBitsToUint(data[i]); }
vec2 word_v2(uint i) { return vec2(data[i], data[i + 1u]); }
vec4 unpack_color(uint w) { return unpackUnorm4x8(w); }

vec4 corner_radii(float w, float h, uint bits) {
    uint rounding = bits & 0xFFu;
    uint corners = (bits >> 8) & 0xFFu;
    float r = min(w, h) * 0.5 * float(rounding) / 255.0;
    r = max(r - 0.5, 0.0);
    return vec4((corners & 1u) != 0u ? r : 0.0, (corners & 2u) != 0u ? r : 0.0,
                (corners & 4u) != 0u ? r : 0.0, (corners & 8u) != 0u ? r : 0.0);
}

void main() {
    uint word = uint(gl_VertexID);
    uint kind = word & 63u;
    uint corner = (word >> 6) & 3u;
    uint o = word >> 8;
    vec2 cc = corner == 0u ? vec2(0, 0) : corner == 1u ? vec2(0, 1) : corner == 2u ? vec2(1, 1) : vec2(1, 0);

    vec2 pos = vec2(0);
    v_color = vec4(1);
    v_uv = vec2(0);
    v_kind = kind;
    v_origin = vec2(0);
    v_size = vec2(0);
    v_radii = vec4(0);
    v_thickness = 0.0;
    v_clip = 0u;
    v_sampler = 0u;
    v_dash = 0.0;

    if (kind == KIND_Rect) {
        pos = word_v2(o) + cc * word_v2(o + 2u);
        v_color = unpack_color(word_u(o + 4u));
        v_clip = word_u(o + 5u);
    } else if (kind == KIND_Rect_Textured) {
        pos = word_v2(o) + cc * word_v2(o + 2u);
        v_uv = mix(word_v2(o + 4u), word_v2(o + 6u), cc);
        v_color = unpack_color(word_u(o + 8u));
        v_sampler = word_u(o + 9u);
        v_clip = word_u(o + 10u);
    } else if (kind == KIND_Rect_Rounded || kind == KIND_Rect_Rounded_Outline) {
        vec2 p = word_v2(o), s = word_v2(o + 2u);
        bool outline = kind == KIND_Rect_Rounded_Outline;
        uint bytes_at = outline ? o + 6u : o + 5u;
        pos = p + cc * s;
        v_color = unpack_color(word_u(o + 4u));
        v_radii = corner_radii(s.x, s.y, word_u(bytes_at));
        v_thickness = outline ? data[o + 5u] : 0.0;
        v_clip = word_u(bytes_at + 1u);
        v_origin = p + s * 0.5;
        v_size = s;
    } else if (kind == KIND_Circle) {
        vec2 c = word_v2(o);
        float inner = data[o + 2u], outer = data[o + 3u];
        v_radii = vec4(max(inner, 0.0) - 0.5, max(outer - 0.5, 0.0), 0, 0);
        pos = c + (cc * 2.0 - 1.0) * outer;
        v_origin = c;
        v_color = unpack_color(word_u(o + 4u));
        v_clip = word_u(o + 5u);
    } else if (kind == KIND_Vertex) {
        pos = word_v2(o);
        v_color = unpack_color(word_u(o + 2u));
        v_clip = word_u(o + 3u);
    } else if (kind == KIND_Vertex_Textured) {
        pos = word_v2(o);
        v_uv = word_v2(o + 2u);
        v_color = unpack_color(word_u(o + 4u));
        v_sampler = word_u(o + 5u);
        v_clip = word_u(o + 6u);
    } else if (kind == KIND_Vertex_HSV) {
        pos = word_v2(o);
        v_color = vec4(data[o + 2u], data[o + 3u], data[o + 4u], data[o + 5u]);
        v_clip = word_u(o + 6u);
    } else if (kind == KIND_Color_Ring) {
        vec2 c = word_v2(o);
        float inner = data[o + 2u], outer = data[o + 3u];
        pos = c + (cc * 2.0 - 1.0) * outer;
        v_uv = cc;
        v_color = vec4(0);
        v_radii = vec4(inner, outer, data[o + 4u], 0);
        v_clip = word_u(o + 5u);
    } else if (kind == KIND_Dashed_Line) {
        vec2 p0 = word_v2(o), p1 = word_v2(o + 2u);
        float thickness = data[o + 4u], dash = data[o + 5u], gap = data[o + 6u];
        vec2 d = p1 - p0;
        float L = length(d);
        vec2 dx = d / L;
        vec2 dy = vec2(-dx.y, dx.x);
        float k = 1.0 / max(ceil(dash + gap), 1.0);
        pos = p0 - dx * 0.5 - dy * 0.5 * thickness + cc.x * L * dx + cc.y * thickness * dy;
        v_uv = vec2(cc.x * (ceil(L) + 0.5) * k, cc.y);
        v_dash = dash * k;
        v_color = unpack_color(word_u(o + 7u));
        v_clip = word_u(o + 8u);
    } else if (kind == KIND_Line_AA) {
        vec2 p0 = word_v2(o), p1 = word_v2(o + 2u);
        float thickness = data[o + 4u];
        float width = thickness + 2.0 * 1.1, r = width / 2.0;
        vec2 dx = normalize(p1 - p0);
        vec2 dy = vec2(-dx.y, dx.x);
        float m = length(p1 - p0) + width;
        pos = p0 - dx * r - dy * r + cc.x * dx * m + cc.y * dy * width;
        v_origin = p0;
        v_size = p1 - p0;
        v_thickness = thickness;
        v_color = unpack_color(word_u(o + 5u));
        v_clip = word_u(o + 6u);
    } else if (kind == KIND_Poly_Line_AA) {
        vec2 a = word_v2(o), b = word_v2(o + 2u);
        float thickness = data[o + 4u];
        int marker = floatBitsToInt(data[o + 7u]);
        vec2 t = normalize(b - a);
        vec2 n = vec2(-t.y, t.x);
        float width = thickness + 2.2, r = width / 2.0;
        bool at_b = cc.x == 1.0;
        // Marker 2 is a lone segment: both of its ends are ends.
        bool has_neighbour = (marker == -1 && at_b) || (marker == 1 && !at_b) || marker == 0;
        vec2 dir = t;
        if (has_neighbour) {
            vec2 current = at_b ? b : a;
            vec2 other = at_b ? word_v2(o + 10u) : word_v2(o - 8u);
            vec2 e = other - current;
            if (!at_b) e = -e;
            dir = normalize(t + normalize(e));
        }
        vec2 m = vec2(-dir.y, dir.x);
        pos = a + (b - a) * cc.x + m * (cc.y * 2.0 - 1.0) * r / dot(m, n);
        if ((marker == -1 || marker == 2) && !at_b) pos -= t * r;
        if ((marker == 1 || marker == 2) && at_b) pos += t * r;
        v_origin = a;
        v_size = b - a;
        v_thickness = thickness;
        v_color = unpack_color(word_u(o + 5u));
        v_clip = word_u(o + 6u);
    }
    v_position = pos;
    gl_Position = u_proj * vec4(pos, 0.0, 1.0);
}
)GLSL";

const char *fragment_body = R"GLSL(
#define MAX_BINDFUL_SAMPLERS 16
layout(std430, binding = 0) readonly buffer Buffer_float { float data[]; };
uniform sampler2D u_samplers[MAX_BINDFUL_SAMPLERS];

in vec2 v_position;
in vec4 v_color;
in vec2 v_uv;
flat in uint v_kind;
flat in vec2 v_origin;
flat in vec2 v_size;
flat in vec4 v_radii;
flat in float v_thickness;
flat in uint v_clip;
flat in uint v_sampler;
flat in float v_dash;

layout(location = 0) out vec4 out_color;

const float TAU = 6.28318530717958647692;

// Signed distance to a box of half size b centred at 0, radii (Top_Left, Top_Right,
// Bottom_Right, Bottom_Left), y growing downwards.
float box_distance(vec2 p, vec2 b, vec4 radii) {
    radii = max(radii, vec4(0));
    b = max(b - 0.5, vec2(0));
    float r = p.x > 0.0 ? (p.y > 0.0 ? radii.z : radii.y) : (p.y > 0.0 ? radii.w : radii.x);
    vec2 q = r + abs(p) - b;
    return min(max(q.x, q.y), 0.0) + length(max(q, vec2(0))) - r;
}

vec3 hsv_to_rgb(vec3 c) {
    vec3 k = clamp(abs(fract(c.x + vec3(1.0, 2.0 / 3.0, 1.0 / 3.0)) * 6.0 - 3.0) - 1.0, 0.0, 1.0);
    return c.z * mix(vec3(1), k, c.y);
}

float segment_distance(vec2 p, vec2 a, vec2 b) {
    vec2 pa = p - a, ba = b - a;
    float len2 = dot(ba, ba);
    float h = len2 > 0.0 ? clamp(dot(pa, ba) / len2, 0.0, 1.0) : 0.0;
    return length(pa - ba * h);
}

vec4 sample_texture(uint index, vec2 uv) {
    switch (index) {
    case 0u: return vec4(1);
    case 1u: return vec4(1, 0, 0, 1);
    case 2u: return texture(u_samplers[0], uv);
    case 3u: return texture(u_samplers[1], uv);
    case 4u: return texture(u_samplers[2], uv);
    case 5u: return texture(u_samplers[3], uv);
    case 6u: return texture(u_samplers[4], uv);
    case 7u: return texture(u_samplers[5], uv);
    case 8u: return texture(u_samplers[6], uv);
    case 9u: return texture(u_samplers[7], uv);
    case 10u: return texture(u_samplers[8], uv);
    case 11u: return texture(u_samplers[9], uv);
    case 12u: return texture(u_samplers[10], uv);
    case 13u: return texture(u_samplers[11], uv);
    case 14u: return texture(u_samplers[12], uv);
    case 15u: return texture(u_samplers[13], uv);
    case 16u: return texture(u_samplers[14], uv);
    case 17u: return texture(u_samplers[15], uv);
    }
    return vec4(0);
}

void main() {
    vec4 color = v_color;
    vec2 p = v_position;

    if (v_clip != 0u) {
        uint c = v_clip & 0x7FFFFFFFu;
        vec4 r = vec4(data[c], data[c + 1u], data[c + 2u], data[c + 3u]);
        if (p.x < r.x || p.y < r.y || p.x >= r.x + r.z || p.y >= r.y + r.w) {
            color.a = 0.0;
        } else if ((v_clip & 0x80000000u) != 0u) {
            uint bits = floatBitsToUint(data[c + 4u]);
            float radius = min(r.z, r.w) * 0.5 * clamp(float(bits & 0xFFu) / 255.0, 0.0, 1.0);
            uint corners = (bits >> 8) & 0xFFu;
            vec4 radii = vec4((corners & 1u) != 0u ? radius : 0.0, (corners & 2u) != 0u ? radius : 0.0,
                              (corners & 4u) != 0u ? radius : 0.0, (corners & 8u) != 0u ? radius : 0.0);
            float d = box_distance(p - (r.xy + r.zw * 0.5), r.zw * 0.5, radii);
            color.a *= clamp(1.0 - d, 0.0, 1.0);
        }
    }

    if (v_kind == KIND_Rect_Rounded) {
        float d = box_distance(p - v_origin, v_size * 0.5, v_radii);
        color.a *= clamp(1.0 - d, 0.0, 1.0);
    } else if (v_kind == KIND_Rect_Rounded_Outline) {
        float d_outer = box_distance(p - v_origin, v_size * 0.5, v_radii);
        float d_inner = box_distance(p - v_origin, v_size * 0.5 - v_thickness, v_radii - v_thickness);
        color.a *= clamp(1.0 - d_outer, 0.0, 1.0) - clamp(1.0 - d_inner, 0.0, 1.0);
    } else if (v_kind == KIND_Circle) {
        float d = distance(p, v_origin);
        color.a *= clamp(d - v_radii.x, 0.0, 1.0) * (1.0 - clamp(d - v_radii.y, 0.0, 1.0));
    } else if (v_kind == KIND_Vertex_HSV) {
        color.rgb = hsv_to_rgb(color.rgb);
    } else if (v_kind == KIND_Color_Ring) {
        vec2 u = vec2(v_uv.x, 1.0 - v_uv.y) * 2.0 - 1.0;
        float q = length(u);
        float hue = (TAU + atan(u.y, u.x) - mod(v_radii.z, TAU)) / TAU;
        float i = v_radii.x / v_radii.y;
        float f = 1.5 * fwidth(q);
        float a = min(smoothstep(i, i + f, q), smoothstep(1.0, 1.0 - f, q));
        vec4 ring = vec4(hsv_to_rgb(vec3(hue, 1, 1)), a);
        color = color * (1.0 - a) + ring * a;
    } else if (v_kind == KIND_Dashed_Line) {
        color.a *= fract(v_uv.x) <= v_dash ? 1.0 : 0.0;
    } else if (v_kind == KIND_Line_AA || v_kind == KIND_Poly_Line_AA) {
        float s = segment_distance(p, v_origin, v_origin + v_size) - v_thickness / 2.0;
        float R = mix(0.9, 0.7071, clamp(v_thickness - 1.0, 0.0, 1.0));
        color.a *= 1.0 - smoothstep(-R, R, s);
    }

    out_color = color * sample_texture(v_sampler, v_uv);
}
)GLSL";

std::string with_header(const char *body) {
    std::string s = "#version 450 core\n";
#define PRIM_KIND(name, value, bytes) s += core::format("#define KIND_%s %du\n", #name, value);
#include "kui/renderer/prim_kinds.def"
#undef PRIM_KIND
    s += body;
    return s;
}

}  // namespace

std::string ui_vertex_source() { return with_header(vertex_body); }
std::string ui_fragment_source() { return with_header(fragment_body); }

}  // namespace kui_renderer
