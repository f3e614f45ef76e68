#version 440 core
// Edge smoothing of the shapes in the final image: FXAA on the pixels that lie on a shape's
// edge (or that the export marked, or on every pixel when forced); every other pixel is copied.
// Output alphas are always positive (the export's edge mark is the alpha's sign).

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

layout(binding = 0) uniform sampler2D raytrace_sampler;
layout(binding = 1) uniform sampler2D sdf_sampler;
layout(binding = 2) uniform sampler2D render_opaque;
layout(binding = 0) writeonly uniform image2D output_image;

uniform bool enable_fxaa;
uniform bool enable_fxaa_export;
uniform bool force_fxaa_always;
uniform int upscale;

const float edge_threshold = 1.0 / 64.0;
const float edge_threshold_min = 1.0 / 64.0;
const int search_steps = 32;
const float search_threshold = 1.0 / 4.0;
const float subpix_cap = 3.0 / 4.0;
const float subpix_trim = 1.0 / 4.0;
const float subpix_trim_scale = 1.0 / (1.0 - subpix_trim);

ivec2 image_extent;

float luma_of(vec3 rgb) { return dot(rgb, vec3(0.299, 0.587, 0.114)) * 2.963210702; }

vec4 tap(ivec2 p) {
    vec4 c = texelFetch(raytrace_sampler, clamp(p, ivec2(0), image_extent - 1), 0);
    c.a = abs(c.a);
    return c;
}

float luma_tap(ivec2 p) { return luma_of(tap(p).rgb); }

// Bilinear from four texel taps at texel-space position pos (texel centres at +0.5).
vec4 bilinear(vec2 pos) {
    vec2 g = pos - 0.5;
    ivec2 i = ivec2(floor(g));
    vec2 f = g - vec2(i);
    vec4 a = mix(tap(i), tap(i + ivec2(1, 0)), f.x);
    vec4 b = mix(tap(i + ivec2(0, 1)), tap(i + ivec2(1, 1)), f.x);
    return mix(a, b, f.y);
}

// The luma of the hardware bilinear sample at texel-space position pos.
float luma_linear(vec2 pos) { return luma_of(textureLod(raytrace_sampler, pos / vec2(image_extent), 0.0).rgb); }

bool shape_edge(ivec2 px) {
    ivec2 last = textureSize(sdf_sampler, 0) - 1;
    const ivec2 o[5] = ivec2[5](ivec2(0, 0), ivec2(0, -1), ivec2(-1, 0), ivec2(1, 0), ivec2(0, 1));
    bool any_shape = false;
    bool any_empty = false;
    float amin = 1e30, amax = -1e30, lmin = 1e30, lmax = -1e30;
    for (int i = 0; i < 5; ++i) {
        vec4 s = texelFetch(sdf_sampler, clamp(px + o[i], ivec2(0), last), 0);
        any_shape = any_shape || s.a < 10000.0;
        any_empty = any_empty || s.a >= 10000.0;
        amin = min(amin, s.a);
        amax = max(amax, s.a);
        float l = luma_of(s.rgb);
        lmin = min(lmin, l);
        lmax = max(lmax, l);
    }
    bool big_step = !any_empty && (amax - amin) > 20.0;
    float range = any_shape ? lmax - lmin : 0.0;
    if ((any_shape && any_empty) || big_step) range = 100.0 / 64.0;
    return range >= 10.0 / 64.0;
}

vec4 fxaa(ivec2 px) {
    vec4 rgbM = tap(px);
    float lumaN = luma_tap(px + ivec2(0, -1));
    float lumaW = luma_tap(px + ivec2(-1, 0));
    float lumaM = luma_of(rgbM.rgb);
    float lumaE = luma_tap(px + ivec2(1, 0));
    float lumaS = luma_tap(px + ivec2(0, 1));
    float range_min = min(lumaM, min(min(lumaN, lumaW), min(lumaS, lumaE)));
    float range_max = max(lumaM, max(max(lumaN, lumaW), max(lumaS, lumaE)));
    float range = range_max - range_min;
    if (range < max(edge_threshold_min, range_max * edge_threshold)) return rgbM;

    vec4 rgbL = tap(px + ivec2(0, -1)) + tap(px + ivec2(-1, 0)) + rgbM + tap(px + ivec2(1, 0)) + tap(px + ivec2(0, 1));
    float lumaNW = luma_tap(px + ivec2(-1, -1));
    float lumaNE = luma_tap(px + ivec2(1, -1));
    float lumaSW = luma_tap(px + ivec2(-1, 1));
    float lumaSE = luma_tap(px + ivec2(1, 1));
    rgbL += tap(px + ivec2(-1, -1)) + tap(px + ivec2(1, -1)) + tap(px + ivec2(-1, 1)) + tap(px + ivec2(1, 1));
    rgbL *= 1.0 / 9.0;
    float lumaL = (lumaN + lumaW + lumaE + lumaS) * 0.25;
    float blendL = min(subpix_cap, max(0.0, abs(lumaL - lumaM) / range - subpix_trim) * subpix_trim_scale);

    float edge_vert = abs(0.25 * lumaNW - 0.5 * lumaN + 0.25 * lumaNE) + abs(0.5 * lumaW - lumaM + 0.5 * lumaE) +
                      abs(0.25 * lumaSW - 0.5 * lumaS + 0.25 * lumaSE);
    float edge_horz = abs(0.25 * lumaNW - 0.5 * lumaW + 0.25 * lumaSW) + abs(0.5 * lumaN - lumaM + 0.5 * lumaS) +
                      abs(0.25 * lumaNE - 0.5 * lumaE + 0.25 * lumaSE);
    bool horz_span = edge_horz >= edge_vert;
    float length_sign = 1.0;  // one pixel across the edge
    if (!horz_span) lumaN = lumaW;
    if (!horz_span) lumaS = lumaE;
    float gradientN = abs(lumaN - lumaM);
    float gradientS = abs(lumaS - lumaM);
    lumaN = (lumaN + lumaM) * 0.5;
    lumaS = (lumaS + lumaM) * 0.5;
    bool pair_n = gradientN >= gradientS;
    if (!pair_n) lumaN = lumaS;
    if (!pair_n) gradientN = gradientS;
    if (pair_n) length_sign = -length_sign;

    vec2 pos = vec2(px) + 0.5;
    vec2 pos_n = pos + (horz_span ? vec2(0.0, length_sign * 0.5) : vec2(length_sign * 0.5, 0.0));
    gradientN *= search_threshold;
    vec2 off_np = horz_span ? vec2(1.0, 0.0) : vec2(0.0, 1.0);
    vec2 pos_p = pos_n + off_np;
    pos_n -= off_np;
    float luma_end_n = lumaN;
    float luma_end_p = lumaN;
    bool done_n = false;
    bool done_p = false;
    for (int i = 0; i < search_steps; ++i) {
        if (!done_n) luma_end_n = luma_linear(pos_n);
        if (!done_p) luma_end_p = luma_linear(pos_p);
        done_n = done_n || abs(luma_end_n - lumaN) >= gradientN;
        done_p = done_p || abs(luma_end_p - lumaN) >= gradientN;
        if (done_n && done_p) break;
        if (!done_n) pos_n -= off_np;
        if (!done_p) pos_p += off_np;
    }
    float dst_n = horz_span ? pos.x - pos_n.x : pos.y - pos_n.y;
    float dst_p = horz_span ? pos_p.x - pos.x : pos_p.y - pos.y;
    bool direction_n = dst_n < dst_p;
    float luma_end = direction_n ? luma_end_n : luma_end_p;
    // No offset when the centre and the nearer end lie on the same side of the pair's mean.
    if (((lumaM - lumaN) < 0.0) == ((luma_end - lumaN) < 0.0)) length_sign = 0.0;
    float span_length = dst_p + dst_n;
    float dst = min(dst_n, dst_p);
    float sub_pixel_offset = (0.5 - dst / span_length) * length_sign;
    vec2 at = pos + (horz_span ? vec2(0.0, sub_pixel_offset) : vec2(sub_pixel_offset, 0.0));
    vec4 rgbF = bilinear(at);
    return rgbF * (1.0 - blendL) + rgbL * blendL;
}

void main() {
    ivec2 px = ivec2(gl_GlobalInvocationID.xy);
    image_extent = textureSize(raytrace_sampler, 0);
    ivec2 out_size = imageSize(output_image);
    if (any(greaterThanEqual(px, out_size)) || any(greaterThanEqual(px, image_extent))) return;
    vec4 m = texelFetch(raytrace_sampler, px, 0);
    vec4 result = vec4(m.rgb, abs(m.a));
    if (enable_fxaa) {
        bool edge = enable_fxaa_export ? (floatBitsToUint(m.a) & 0x80000000u) != 0u : shape_edge(px);
        if (edge || force_fxaa_always) result = fxaa(px);
    }
    result.a = abs(result.a);
    imageStore(output_image, px, result);
}
