// The UI vertex stage: pulls each primitive's record through the vertex word of the vertex
// and places the quad corner or vertex it names. The program that includes it supplies the
// KIND_* constants, kui_vertex_word() (the vertex word of this vertex), kui_data(i) (word i of
// the primitive records as a float), u_proj and the vs_* outputs.
#pragma QWZ name ui_vertex
#pragma QWZ import kui_kinds
#pragma QWZ import kui_access
uint word_u(uint i) { return floatBitsToUint(kui_data(i)); }
vec2 word_v2(uint i) { return vec2(kui_data(i), kui_data(i + 1u)); }
vec4 unpack_color(uint w) { return unpackUnorm4x8(w); }

vec4 corner_radii(float w, float h, uint bits) {
    uint rounding = bits & 0xFFu;
    uint corners = (bits >> 8) & 0xFFu;
    float r = min(w, h) * 0.5 * float(rounding) / 255.0;
    r = max(r - 0.5, 0.0);
    return vec4((corners & 1u) != 0u ? r : 0.0, (corners & 2u) != 0u ? r : 0.0,
                (corners & 4u) != 0u ? r : 0.0, (corners & 8u) != 0u ? r : 0.0);
}

// Corner cc of the axis-aligned quad at p of size s, held inside its clip rect (none: clip 0).
// The fragment stage makes every pixel outside the clip transparent, which leaves the pixel as
// it was; rasterised all the same, a large quad clipped to a small panel (the modal shade, a
// scrolled list, a node half out of view) would cost as much as a drawn one on a software
// driver. A quad wholly outside its clip becomes one without area.
vec2 clipped_corner(vec2 p, vec2 s, vec2 cc, uint clip) {
    vec2 pos = p + cc * s;
    if (clip == 0u) return pos;
    uint c = clip & 0x7FFFFFFFu;
    vec2 lo = word_v2(c), hi = lo + max(word_v2(c + 2u), vec2(0));
    return clamp(pos, lo, hi);
}

void main() {
    uint word = kui_vertex_word();
    uint kind = word & 63u;
    uint corner = (word >> 6) & 3u;
    uint o = word >> 8;
    vec2 cc = corner == 0u ? vec2(0, 0) : corner == 1u ? vec2(0, 1) : corner == 2u ? vec2(1, 1) : vec2(1, 0);

    vec2 pos = vec2(0);
    vs_color = vec4(1);
    vs_uv = vec2(0);
    vs_kind = kind;
    vs_origin = vec2(0);
    vs_size = vec2(0);
    vs_radii = vec4(0);
    vs_thickness = 0.0;
    vs_clip = 0u;
    vs_sampler = 0u;
    vs_dash = 0.0;

    if (kind == KIND_Rect) {
        pos = clipped_corner(word_v2(o), word_v2(o + 2u), cc, word_u(o + 5u));
        vs_color = unpack_color(word_u(o + 4u));
        vs_clip = word_u(o + 5u);
    } else if (kind == KIND_Rect_Textured) {
        vec2 p = word_v2(o), s = word_v2(o + 2u);
        vs_clip = word_u(o + 10u);
        pos = clipped_corner(p, s, cc, vs_clip);
        // A corner moved by its clip takes the texture coordinate of where it now stands.
        vec2 t = vec2(pos.x != p.x + cc.x * s.x && s.x != 0.0 ? (pos.x - p.x) / s.x : cc.x,
                      pos.y != p.y + cc.y * s.y && s.y != 0.0 ? (pos.y - p.y) / s.y : cc.y);
        vs_uv = mix(word_v2(o + 4u), word_v2(o + 6u), t);
        vs_color = unpack_color(word_u(o + 8u));
        vs_sampler = word_u(o + 9u);
    } else if (kind == KIND_Rect_Rounded || kind == KIND_Rect_Rounded_Outline) {
        vec2 p = word_v2(o), s = word_v2(o + 2u);
        bool outline = kind == KIND_Rect_Rounded_Outline;
        uint bytes_at = outline ? o + 6u : o + 5u;
        vs_clip = word_u(bytes_at + 1u);
        pos = clipped_corner(p, s, cc, vs_clip);
        vs_color = unpack_color(word_u(o + 4u));
        vs_radii = corner_radii(s.x, s.y, word_u(bytes_at));
        vs_thickness = outline ? kui_data(o + 5u) : 0.0;
        vs_origin = p + s * 0.5;
        vs_size = s;
    } else if (kind == KIND_Circle) {
        vec2 c = word_v2(o);
        float inner = kui_data(o + 2u), outer = kui_data(o + 3u);
        vs_radii = vec4(max(inner, 0.0) - 0.5, max(outer - 0.5, 0.0), 0, 0);
        pos = c + (cc * 2.0 - 1.0) * outer;
        vs_origin = c;
        vs_color = unpack_color(word_u(o + 4u));
        vs_clip = word_u(o + 5u);
    } else if (kind == KIND_Vertex) {
        pos = word_v2(o);
        vs_color = unpack_color(word_u(o + 2u));
        vs_clip = word_u(o + 3u);
    } else if (kind == KIND_Vertex_Textured) {
        pos = word_v2(o);
        vs_uv = word_v2(o + 2u);
        vs_color = unpack_color(word_u(o + 4u));
        vs_sampler = word_u(o + 5u);
        vs_clip = word_u(o + 6u);
    } else if (kind == KIND_Vertex_HSV) {
        pos = word_v2(o);
        vs_color = vec4(kui_data(o + 2u), kui_data(o + 3u), kui_data(o + 4u), kui_data(o + 5u));
        vs_clip = word_u(o + 6u);
    } else if (kind == KIND_Color_Ring) {
        vec2 c = word_v2(o);
        float inner = kui_data(o + 2u), outer = kui_data(o + 3u);
        pos = c + (cc * 2.0 - 1.0) * outer;
        vs_uv = cc;
        vs_color = vec4(0);
        vs_radii = vec4(inner, outer, kui_data(o + 4u), 0);
        vs_clip = word_u(o + 5u);
    } else if (kind == KIND_Dashed_Line) {
        vec2 p0 = word_v2(o), p1 = word_v2(o + 2u);
        float thickness = kui_data(o + 4u), dash = kui_data(o + 5u), gap = kui_data(o + 6u);
        vec2 d = p1 - p0;
        float L = length(d);
        vec2 dx = d / L;
        vec2 dy = vec2(-dx.y, dx.x);
        float k = 1.0 / max(ceil(dash + gap), 1.0);
        pos = p0 - dx * 0.5 - dy * 0.5 * thickness + cc.x * L * dx + cc.y * thickness * dy;
        vs_uv = vec2(cc.x * (ceil(L) + 0.5) * k, cc.y);
        vs_dash = dash * k;
        vs_color = unpack_color(word_u(o + 7u));
        vs_clip = word_u(o + 8u);
    } else if (kind == KIND_Line_AA) {
        vec2 p0 = word_v2(o), p1 = word_v2(o + 2u);
        float thickness = kui_data(o + 4u);
        float width = thickness + 2.0 * 1.1, r = width / 2.0;
        vec2 dx = normalize(p1 - p0);
        vec2 dy = vec2(-dx.y, dx.x);
        float m = length(p1 - p0) + width;
        pos = p0 - dx * r - dy * r + cc.x * dx * m + cc.y * dy * width;
        vs_origin = p0;
        vs_size = p1 - p0;
        vs_thickness = thickness;
        vs_color = unpack_color(word_u(o + 5u));
        vs_clip = word_u(o + 6u);
    } else if (kind == KIND_Poly_Line_AA) {
        vec2 a = word_v2(o), b = word_v2(o + 2u);
        float thickness = kui_data(o + 4u);
        int marker = floatBitsToInt(kui_data(o + 7u));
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
        vs_origin = a;
        vs_size = b - a;
        vs_thickness = thickness;
        vs_color = unpack_color(word_u(o + 5u));
        vs_clip = word_u(o + 6u);
    }
    vs_position = pos;
    gl_Position = u_proj * vec4(pos, 0.0, 1.0);
}
