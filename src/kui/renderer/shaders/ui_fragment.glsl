// The UI fragment stage: coverage, clipping and texturing computed analytically. The program
// that includes it supplies the KIND_* constants, kui_data(i), kui_sample(id, uv) (the colour of
// texture number id: 0 white, 1 red, 2 and up a bound unit), the vs_* inputs and fs_color.
#pragma QWZ name ui_fragment
#pragma QWZ import kui_kinds
#pragma QWZ import kui_access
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

void main() {
    vec4 color = vs_color;
    vec2 p = vs_position;

    if (vs_clip != 0u) {
        uint c = vs_clip & 0x7FFFFFFFu;
        vec4 r = vec4(kui_data(c), kui_data(c + 1u), kui_data(c + 2u), kui_data(c + 3u));
        if (p.x < r.x || p.y < r.y || p.x >= r.x + r.z || p.y >= r.y + r.w) {
            color.a = 0.0;
        } else if ((vs_clip & 0x80000000u) != 0u) {
            uint bits = floatBitsToUint(kui_data(c + 4u));
            float radius = min(r.z, r.w) * 0.5 * clamp(float(bits & 0xFFu) / 255.0, 0.0, 1.0);
            uint corners = (bits >> 8) & 0xFFu;
            vec4 radii = vec4((corners & 1u) != 0u ? radius : 0.0, (corners & 2u) != 0u ? radius : 0.0,
                              (corners & 4u) != 0u ? radius : 0.0, (corners & 8u) != 0u ? radius : 0.0);
            float d = box_distance(p - (r.xy + r.zw * 0.5), r.zw * 0.5, radii);
            color.a *= clamp(1.0 - d, 0.0, 1.0);
        }
    }

    if (vs_kind == KIND_Rect_Rounded) {
        float d = box_distance(p - vs_origin, vs_size * 0.5, vs_radii);
        color.a *= clamp(1.0 - d, 0.0, 1.0);
    } else if (vs_kind == KIND_Rect_Rounded_Outline) {
        float d_outer = box_distance(p - vs_origin, vs_size * 0.5, vs_radii);
        float d_inner = box_distance(p - vs_origin, vs_size * 0.5 - vs_thickness, vs_radii - vs_thickness);
        color.a *= clamp(1.0 - d_outer, 0.0, 1.0) - clamp(1.0 - d_inner, 0.0, 1.0);
    } else if (vs_kind == KIND_Circle) {
        float d = distance(p, vs_origin);
        color.a *= clamp(d - vs_radii.x, 0.0, 1.0) * (1.0 - clamp(d - vs_radii.y, 0.0, 1.0));
    } else if (vs_kind == KIND_Vertex_HSV) {
        color.rgb = hsv_to_rgb(color.rgb);
    } else if (vs_kind == KIND_Color_Ring) {
        vec2 u = vec2(vs_uv.x, 1.0 - vs_uv.y) * 2.0 - 1.0;
        float q = length(u);
        float hue = (TAU + atan(u.y, u.x) - mod(vs_radii.z, TAU)) / TAU;
        float i = vs_radii.x / vs_radii.y;
        float f = 1.5 * fwidth(q);
        float a = min(smoothstep(i, i + f, q), smoothstep(1.0, 1.0 - f, q));
        vec4 ring = vec4(hsv_to_rgb(vec3(hue, 1, 1)), a);
        color = color * (1.0 - a) + ring * a;
    } else if (vs_kind == KIND_Dashed_Line) {
        color.a *= fract(vs_uv.x) <= vs_dash ? 1.0 : 0.0;
    } else if (vs_kind == KIND_Line_AA || vs_kind == KIND_Poly_Line_AA) {
        float s = segment_distance(p, vs_origin, vs_origin + vs_size) - vs_thickness / 2.0;
        float R = mix(0.9, 0.7071, clamp(vs_thickness - 1.0, 0.0, 1.0));
        color.a *= 1.0 - smoothstep(-R, R, s);
    }

    fs_color = color * kui_sample(vs_sampler, vs_uv);
}
