#version 440 core
// Turns the linear HDR render into the displayed image: checkerboard reconstruction, bloom,
// exposure, tone mapping, vibrance, contrast, brightness, saturation and display gamma. The
// source alpha is kept as it is, sign included (it carries the shape-edge mark).

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

#include "shaders/Common/color_spaces.glinc"

layout(binding = 0) uniform sampler2D raytrace_sampler;
layout(binding = 1) uniform sampler2D bloom_sampler0;
layout(binding = 2) uniform sampler2D bloom_sampler1;
layout(binding = 3) uniform sampler2D bloom_sampler2;
layout(binding = 4) uniform sampler2D bloom_sampler3;
layout(binding = 5) uniform sampler2D bloom_sampler4;
layout(binding = 6) uniform sampler2D bloom_sampler5;
layout(binding = 0, rgba32f) writeonly uniform image2D destination_image;

uniform int frame_count;
uniform int hdr_tonemapping_mode;
uniform float exposure;
uniform float real_gamma;
uniform float color_vibrance;
uniform bool checkerboard_rendering;
uniform float bloom_intensity;
uniform float bloom_radius;
uniform float brightness;
uniform float contrast;
uniform float saturation;
uniform int frame_oddness;

uniform vec2 image_size;
uniform vec2 camera_pixel_offset;
uniform bool volume_and_particles;

vec4 fetch(ivec2 p) {
    return texelFetch(raytrace_sampler, clamp(p, ivec2(0), textureSize(raytrace_sampler, 0) - 1), 0);
}

// Cubic B-spline weights of the four taps around a texel for the fraction t.
vec4 bspline_weights(float t) {
    vec4 n = vec4(1.0, 2.0, 3.0, 4.0) - t;
    vec4 s = n * n * n;
    float x = s.x;
    float y = s.y - 4.0 * s.x;
    float z = s.z - 4.0 * s.y + 6.0 * s.x;
    return vec4(x, y, z, 6.0 - x - y - z) / 6.0;
}

// A bicubic B-spline lookup made of four bilinear taps.
vec4 sample_bicubic(sampler2D s, vec2 uv) {
    vec2 size = vec2(textureSize(s, 0));
    vec2 p = uv * size;
    vec2 f = fract(p);
    p -= f;
    vec4 wx = bspline_weights(f.x);
    vec4 wy = bspline_weights(f.y);
    vec2 lo = vec2(p.x - 0.5 + wx.y / (wx.x + wx.y), p.y - 0.5 + wy.y / (wy.x + wy.y)) / size;
    vec2 hi = vec2(p.x + 1.5 + wx.w / (wx.z + wx.w), p.y + 1.5 + wy.w / (wy.z + wy.w)) / size;
    float sx = (wx.x + wx.y) / (wx.x + wx.y + wx.z + wx.w);
    float sy = (wy.x + wy.y) / (wy.x + wy.y + wy.z + wy.w);
    vec4 bottom = mix(texture(s, vec2(hi.x, lo.y)), texture(s, lo), sx);
    vec4 top = mix(texture(s, hi), texture(s, vec2(lo.x, hi.y)), sx);
    return mix(top, bottom, sy);
}

float bloom_level_weight(float z) { return clamp(mix(z, 1.0, bloom_radius), 0.0, 1.0); }

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, ivec2(image_size))) || any(greaterThanEqual(p, imageSize(destination_image))))
        return;
    vec4 c = fetch(p);
    float a0 = c.a;

    if (checkerboard_rendering && !volume_and_particles && ((p.x + p.y + frame_oddness) & 1) == 1) {
        vec4 l = fetch(p + ivec2(-1, 0));
        vec4 d = fetch(p + ivec2(0, -1));
        vec4 r = fetch(p + ivec2(1, 0));
        vec4 u = fetch(p + ivec2(0, 1));
        vec4 m = 0.25 * (l + d + r + u);
        vec4 dm = abs(l - m) + abs(d - m) + abs(r - m) + abs(u - m);
        vec4 dp = abs(l - c) + abs(d - c) + abs(r - c) + abs(u - c);
        c = luma(dm) >= luma(dp) ? c : m;
    }

    if (bloom_intensity > 0.0) {
        vec2 uv = (vec2(p) + camera_pixel_offset) / image_size;
        vec4 bloom = 0.1 * sample_bicubic(bloom_sampler0, uv) +
                     0.2 * bloom_level_weight(0.5) * sample_bicubic(bloom_sampler1, uv) +
                     0.3 * bloom_level_weight(0.0) * sample_bicubic(bloom_sampler2, uv) +
                     0.5 * bloom_level_weight(-0.5) * sample_bicubic(bloom_sampler3, uv) +
                     0.7 * bloom_level_weight(-1.0) * sample_bicubic(bloom_sampler4, uv) +
                     1.0 * bloom_level_weight(-1.5) * sample_bicubic(bloom_sampler5, uv);
        c += bloom * 0.2 * bloom_intensity;
    }

    c.rgb *= exposure;
    c = do_tonemap(c, hdr_tonemapping_mode);

    vec3 rgb = c.rgb;
    float s = max(rgb.r, max(rgb.g, rgb.b)) - min(rgb.r, min(rgb.g, rgb.b));
    float v = color_vibrance;
    rgb = clamp(mix(vec3(luma(rgb)), rgb, 1.0 + v * (1.0 - sign(v) * s)), 0.0, 1.0);
    rgb = (rgb - 0.5) * (1.0 + contrast) + 0.5 + brightness;
    rgb = max(vec3(0.0), mix(vec3(luma(rgb)), rgb, saturation + 1.0));
    if (real_gamma > 0.0) rgb = pow(rgb, vec3(1.0 / real_gamma));

    imageStore(destination_image, p, vec4(rgb, a0));
}
