#version 440 core
// The ground plane below the grid box. One pass per light: the first (light mode 99) lays the
// pattern lit by the volume's scattered light over the background, each later pass adds one
// light, shadowed through the volume. `shadow_pass` selects what is written instead: 1 the
// shadow amount, 2 a white ground without its own emission, 3 transparent black, 4 only the
// scattered light. Positions are ray-space voxels about the grid centre, z up.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

#include "shaders/Common/enums.glinc"
#include "shaders/Common/math.glinc"
#include "shaders/Common/library_noise.glinc"
#include "shaders/Common/sample_tricubic.glinc"
#include "shaders/Common/dither.glinc"
#include "shaders/Common/light_modes.glinc"
#include "shaders/Rendering/Includes/types_raymarch.glinc"
#include "shaders/Rendering/Includes/common.glinc"

layout(binding = 0) uniform sampler3D voxel_sampler;
layout(binding = 1) uniform sampler3D mip0_sampler;
layout(binding = 2) uniform sampler3D mip1_sampler;
layout(binding = 3) uniform sampler2D background_sampler;
layout(binding = 4) uniform sampler2D skypalette;
layout(binding = 0) writeonly uniform image2D raytrace_image;

#define LIGHT_MODE_NONE 99

uniform vec3 light_counter_offset;
uniform ivec2 pixel_offset;
uniform float ground_distance;  // voxels below the box
uniform float ground_scale;
uniform vec3 ground_grid_color;
uniform vec3 ground_primary;
uniform vec3 ground_secondary;
uniform vec3 ground_axis_x;
uniform vec3 ground_axis_y;
uniform vec3 ground_major_grid;
uniform vec3 ground_minor_grid;
uniform float ground_axis_thickness;
uniform float ground_major_thickness;
uniform float ground_minor_thickness;
uniform float ground_grid_smoothing;
uniform float ground_shadow;
uniform int ground_style;
uniform float ground_lit_radius;
uniform bool unlit;
uniform int shadow_pass;
uniform int light_mode;
uniform vec3 light_color;
uniform vec3 light_dir;
uniform float light_inherit_sun;
uniform vec3 ambient_color;
uniform float ambient_shadowing;
uniform vec3 ambient_occlusion_color;
uniform float ambient_inherit_sky;
uniform vec3 light_position;  // voxels
uniform float light_bulb_size;
uniform float light_cone_ramp;
uniform float opening_angle;
uniform float opening_angle_pen;

vec3 g_volume_size;
float g_jitter = 0.0;

// The ray parameter of the ground plane, or -1 when the ray does not reach it.
float ground_hit(Camera_Ray ray, float z_g) {
    if (ray.dir.z >= 0.0) return -1.0;
    float t = (z_g - ray.origin.z) / ray.dir.z;
    if (!use_orthographic && t <= 0.0) return -1.0;
    return t;
}

vec3 ground_point(vec2 ndc, float z_g) {
    Camera_Ray r = camera_ray(ndc);
    return r.origin + r.dir * ((z_g - r.origin.z) / r.dir.z);
}

float tri(float x) { return 1.0 - 2.0 * abs(fract(x / 2.0) - 0.5); }
vec2 tri(vec2 x) { return vec2(tri(x.x), tri(x.y)); }

float grid_line(float x, float thickness, float w, float strength) {
    float sigma = ground_grid_smoothing;
    return (1.0 - smoothstep(-sigma * w, sigma * w, abs(x) - 0.5 * thickness * w)) * strength;
}

vec4 ground_pattern(vec3 P, vec3 Pr, vec3 Pu, Camera_Ray ray, float t) {
    if (ground_style == GROUND_STYLE_CHECKERBOARD) {
        float k = 0.0001 + ground_scale;
        vec2 dx = 2.0 * k * (Pr - P).xy;
        vec2 dy = 2.0 * k * (Pu - P).xy;
        vec2 w = max(abs(dx), abs(dy)) + 0.01;
        vec2 i = (tri(k * P.xy + w / 2.0) - tri(k * P.xy - w / 2.0)) / w;
        float pattern = 0.5 - 0.5 * i.x * i.y;
        return vec4(mix(ground_primary, ground_secondary, pattern), 1.0);
    }
    if (ground_style == GROUND_STYLE_GRID) {
        float k = 0.1 * ground_scale;
        vec2 p = k * P.xy;
        vec2 w = abs(k * (Pr - P).xy) + abs(k * (Pu - P).xy);
        vec2 q = mod(p + 0.05, 0.1) - 0.05;
        vec2 Q = mod(p + 0.5, 1.0) - 0.5;
        float d = length(p);
        float minor_s = exp(-(d / 20.0) * (d / 20.0));
        float major_s = exp(-(d / 40.0) * (d / 40.0));
        float axis_s = 1.0 - smoothstep(10000.0, 100000.0, d);
        vec3 c = mix(ground_minor_grid, ground_grid_color, minor_s);
        c = mix(c, ground_minor_grid, grid_line(q.x, ground_minor_thickness, w.x, minor_s));
        c = mix(c, ground_minor_grid, grid_line(q.y, ground_minor_thickness, w.y, minor_s));
        c = mix(c, ground_major_grid, grid_line(Q.x, ground_major_thickness, w.x, major_s));
        c = mix(c, ground_major_grid, grid_line(Q.y, ground_major_thickness, w.y, major_s));
        c = mix(c, ground_axis_y, grid_line(abs(p.x), ground_axis_thickness, w.x, axis_s));
        c = mix(c, ground_axis_x, grid_line(abs(p.y), ground_axis_thickness, w.y, axis_s));
        return vec4(c, 1.0);
    }
    if (ground_style == GROUND_STYLE_NOISE) {
        float k = 0.0001 + ground_scale;
        float a = (1.0 - abs(ray.dir.z)) * clamp(0.001 * t, 0.0, 1.0);
        float pattern = mix(noise_FBM_in3D_out1D(vec3(4.0 * k * P.x, 4.0 * k * P.y, 0.5)), 0.5, a);
        return vec4(mix(ground_primary, ground_secondary, pattern), 1.0);
    }
    if (ground_style == GROUND_STYLE_UNIFORM) return vec4(ground_primary, 1.0);
    return vec4(0.0);
}

// The volume's scattered light arriving at the ground point P.
vec3 scattered_light(vec3 P) {
    vec3 S = floor(g_volume_size * scaling);
    vec3 Q = P + light_counter_offset;
    vec3 c = (Q + S / 2.0 + 0.5) / S;
    float r = smoothstep(0.55, 0.45, length(c.xy - 0.5));
    c.xy = clamp(c.xy, 0.05, 0.95);
    c.z = clamp(-ground_distance / S.z, 0.01, 0.99);
    return sample_tricubic(mip0_sampler, c, vec3(textureSize(mip0_sampler, 0))).yzw * scattering_intensity_ground * r;
}

// The light from direction l (unit, towards the light) at P, m the distance to the light.
// shadow_amount: returns the attenuation with its exponent scaled by the unshadowed factor.
float lit(vec3 P, vec3 l, float m, bool shadow_amount) {
    vec3 Q = P + light_counter_offset;
    float n = clamp(l.z, 0.0, 1.0);
    vec3 S = floor(g_volume_size * scaling);
    vec3 half_box = (S + 1.0) / 2.0;
    vec2 t = box_intersection(Q, l, half_box);
    bool directional = light_mode == LIGHT_MODE_DIRECTIONAL;
    float a = 1.0;
    float e = m;
    if (!directional) {
        e = max(0.0, m - light_bulb_size);
        float Qs = e * e + light_bulb_size * light_bulb_size;
        a = 20000.0 / (Qs + e * sqrt(Qs));
    }
    float cone = 1.0;
    if (light_mode == LIGHT_MODE_SPOT)
        cone = pow(clamp((dot(light_dir, l) - opening_angle) / (opening_angle_pen - opening_angle), 0.0, 1.0),
                   light_cone_ramp);
    float unshadowed = directional ? n * a : (light_mode == LIGHT_MODE_SPOT ? n * a * cone : a);
    if (directional && (t.x > t.y || t.y < 0.0)) return shadow_amount ? 1.0 : n * a;
    float A = 1.0;
    if (directional || e > t.x) {
        float limit = t.y - t.x;
        if (!directional) limit = min(limit, e - t.x);
        limit -= 64.0;
        vec3 entry = Q + l * t.x + half_box;
        float integral = 0.0;
        float previous = 0.0;
        bool first = true;
        for (float s = 2.0 * g_jitter; s < limit; s += 1.0) {
            vec3 p = entry + l * s;
            float face = min(min(min(p.x, p.y), p.z), min(min(S.x + 1.0 - p.x, S.y + 1.0 - p.y), S.z + 1.0 - p.z));
            float v = texture(mip1_sampler, (p + 0.5) / S).x * smoothstep(0.0, 8.0, face);
            if (!first) integral += 0.5 * (previous + v);
            previous = v;
            first = false;
        }
        float exponent = -integral * ground_shadow;
        if (shadow_amount) exponent *= unshadowed;
        A = exp(exponent);
    }
    if (!directional) A *= smoothstep(0.0, 5.0, light_position.z);
    if (shadow_amount) return A;
    return directional ? n * A * a : (light_mode == LIGHT_MODE_SPOT ? n * A * a * cone : A * a);
}

void main() {
    ivec2 inv = ivec2(gl_GlobalInvocationID.xy);
    ivec2 index = pixel_offset + inv;
    if (checkerboard_rendering) index.x = 2 * index.x + ((inv.y + frame_oddness) & 1);
    ivec2 size = imageSize(raytrace_image);
    if (index.x >= size.x || index.y >= size.y) return;
    g_volume_size = vec3(textureSize(voxel_sampler, 0));
    if (raymarch_dithering) {
        uint a = uint(inv.y) % 4u;
        uint b = checkerboard_rendering ? 2u * (uint(inv.x) % 2u) + (uint(inv.y) % 2u) : uint(inv.x) % 4u;
        g_jitter = (bayer4(a, b) - 0.5) * raymarch_dithering_intensity;
    }
    vec2 uv = (vec2(index) + 0.5) / vec2(size);
    vec2 ndc = 2.0 * uv - 1.0;
    Camera_Ray ray = camera_ray(ndc);
    vec4 C0 = texelFetch(background_sampler, index, 0);

    if (shadow_pass == 3) {
        imageStore(raytrace_image, index, vec4(0.0));
        return;
    }
    float z_g = -g_volume_size.z * scaling / 2.0 - ground_distance;
    float t = ground_hit(ray, z_g);
    if (t < 0.0) {
        imageStore(raytrace_image, index, shadow_pass == 1 || shadow_pass == 4 ? vec4(0.0) : C0);
        return;
    }
    vec3 P = ray.origin + ray.dir * t;
    if (shadow_pass == 4) {
        imageStore(raytrace_image, index, vec4(scattered_light(P), 1.0));
        return;
    }

    vec3 sun_palette = texelFetch(skypalette, ivec2(0, 0), 0).rgb;
    vec3 sky_palette = texelFetch(skypalette, ivec2(1, 0), 0).rgb;
    vec3 l = vec3(0.0, 0.0, 1.0);
    float m = 10000.0;
    if (light_mode == LIGHT_MODE_DIRECTIONAL) {
        l = use_precomputed_light_dir ? precomputed_light_dir : light_dir;
    } else if (light_mode == LIGHT_MODE_POINT || light_mode == LIGHT_MODE_SPOT) {
        l = light_position - floor(g_volume_size * scaling / 2.0) - P;
        m = length(l);
        l /= m + 0.001;
    }
    bool has_light =
        light_mode == LIGHT_MODE_DIRECTIONAL || light_mode == LIGHT_MODE_POINT || light_mode == LIGHT_MODE_SPOT;

    if (shadow_pass == 1) {
        float attenuation = has_light ? lit(P, l, m, true) : 1.0;
        vec3 B = light_mode == LIGHT_MODE_NONE ? vec3(0.0) : C0.rgb;
        imageStore(raytrace_image, index, vec4(B + max(0.0, 1.0 - attenuation), 1.0));
        return;
    }

    vec3 Pr = ground_point(ndc + vec2(2.0 / float(size.x), 0.0), z_g);
    vec3 Pu = ground_point(ndc + vec2(0.0, 2.0 / float(size.y)), z_g);
    vec4 G = ground_pattern(P, Pr, Pu, ray, t);
    if (shadow_pass == 2 && G.a > 0.0) G = vec4(1.0);
    if (G.a == 0.0) {
        imageStore(raytrace_image, index, C0);
        return;
    }

    vec3 I = vec3(0.0);
    vec3 B = C0.rgb;
    if (light_mode == LIGHT_MODE_NONE) {
        I = unlit || shadow_pass == 2 ? vec3(0.0) : scattered_light(P);
        B = vec3(0.0);
    } else if (light_mode == LIGHT_MODE_AMBIENT) {
        I = ambient_color * max(vec3(0.0), mix(vec3(1.0), sky_palette, ambient_inherit_sky));
    } else if (has_light) {
        I = lit(P, l, m, false) * max(vec3(0.0), mix(vec3(1.0), sun_palette, light_inherit_sun)) * light_color;
    }
    G.rgb *= smoothstep(ground_lit_radius, 0.0, length(P - vec3(0.0, 0.0, -g_volume_size.z * scaling / 2.0)));
    vec4 ground = vec4(B + max(vec3(0.0), G.rgb * I), 1.0);
    imageStore(raytrace_image, index, mix(C0, ground, ground.a));
}
