#version 440 core
// The viewport's image: the simulator's final render composited with the gizmo overlay; or,
// for the debug volume viewer, one slice of a 3D texture in false colours.
in vec2 uv;
out vec4 out_color;

layout(binding = 0) uniform sampler2D image;
layout(binding = 1) uniform sampler2D overlay;
layout(binding = 2) uniform sampler3D volume;
layout(binding = 3) uniform usampler3D volume_uint;

uniform bool render_viewport;
// Viewport.
uniform vec2 pixel_ratio;     // the used part of the overlay texture, per axis
uniform bool render_overlay;
uniform bool straight_alpha;  // the image's colour is not yet multiplied by its alpha
// Volume viewer.
uniform float slice;
uniform int slice_direction;  // 0 X, 1 Y, 2 Z
uniform float min_range;
uniform float max_range;
uniform float scale;
uniform ivec3 swizzles;
uniform bool as_uint;
uniform bool show_clipped;
uniform bool show_nan;
uniform bool show_inf;
uniform bool log_colors;
uniform vec3 clipped_color;
uniform vec3 nan_color;
uniform vec3 inf_color;

// Magnitudes below 1e-7 are black, each decade up to 1 has a hue that brightens towards white
// within the decade, and 1 and above is white.
vec3 decade_color(float v) {
    float l = log(abs(v)) / log(10.0);
    float f = floor(l + 7.0);
    float t = pow(floor(255.0 * (l + 7.0 - f)) / 255.0, 2.2);
    if (f < 0.0) return vec3(0.0);
    const vec3 hues[7] = vec3[7](vec3(1, 0, 0), vec3(0, 1, 0), vec3(0, 0, 1), vec3(1, 1, 0), vec3(1, 0, 1),
                                 vec3(0, 1, 1), vec3(1, 0.5, 0));
    if (f >= 7.0) return vec3(1.0);
    return mix(hues[int(f)], vec3(1.0), t);
}

void main() {
    if (render_viewport) {
        vec4 s = texture(image, uv);
        s.rgb = pow(s.rgb, vec3(2.2));
        if (straight_alpha) s.rgb *= s.a;
        vec4 o = vec4(0.0);
        if (render_overlay) o = texelFetch(overlay, ivec2(uv * vec2(textureSize(overlay, 0)) * pixel_ratio), 0);
        out_color = vec4(pow((s * (1.0 - o.a) + o).rgb, vec3(1.0 / 2.2)), 1.0);
        return;
    }
    vec3 uvw = vec3(uv, slice);
    if (slice_direction == 0) uvw = vec3(slice, uv.x, uv.y);
    else if (slice_direction == 1) uvw = vec3(uv.x, slice, uv.y);
    vec4 s = as_uint ? vec4(texture(volume_uint, uvw)) : texture(volume, uvw);
    if (show_nan && any(isnan(s))) {
        out_color = vec4(nan_color, 1.0);
        return;
    }
    if (show_inf && any(isinf(s))) {
        out_color = vec4(inf_color, 1.0);
        return;
    }
    vec3 rgb;
    if (!log_colors) {
        s = (s / scale - min_range) / (max_range - min_range);
        rgb = vec3(s[swizzles.x], s[swizzles.y], s[swizzles.z]);
    } else {
        rgb = decade_color(length(vec3(s[swizzles.x], s[swizzles.y], s[swizzles.z]) / scale));
    }
    if (show_clipped && (any(lessThan(rgb, vec3(0.0))) || any(greaterThan(rgb, vec3(1.0))))) rgb = clipped_color;
    out_color = vec4(rgb, 1.0);
}
