#version 440 core
// The background behind the volume: every pixel gets the sky colour of its camera ray (alpha
// 0). The first invocation also moves the two-texel sky palette 15 % towards the current sun
// colour (texel (0, 0)) and mean sky colour (texel (1, 0)), which lights and ground use.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

#include "shaders/Common/enums.glinc"
#include "shaders/Rendering/Includes/types_raymarch.glinc"
#include "shaders/Rendering/Includes/common.glinc"

layout(binding = 0) uniform sampler2D skypalette;
layout(binding = 0) writeonly uniform image2D raytrace_image;
layout(binding = 1) writeonly uniform image2D skypalette_image;

uniform bool hasSun;
uniform float light_azimuth;    // degrees
uniform float light_elevation;  // degrees
uniform int background_style;
uniform vec3 background_color;
uniform vec3 background_atm_color;
uniform vec3 background_secondary_color;
uniform float background_intensity;
uniform float background_atm_RAYLEIGH;
uniform float background_atm_MIE;
uniform float background_shade_min;
uniform float background_shade_max;
uniform ivec2 pixel_offset;

#include "shaders/Rendering/Includes/skybox.glinc"

vec3 sky(vec3 d, float mirror, vec3 ray_pos, vec3 light_dir) {
    if (background_style == BACKGROUND_STYLE_UNIFORM_COLOR) return background_intensity * background_color;
    if (background_style == BACKGROUND_STYLE_SHADE) {
        float v = (d.z + 1.0) / 2.0;
        float r = clamp((v - background_shade_min) / (background_shade_max - background_shade_min), 0.0, 1.0);
        return background_intensity * mix(background_color, background_secondary_color, r);
    }
    if (background_style == BACKGROUND_STYLE_ATMOSPHERE) {
        if (!hasSun) return vec3(0.0);
        vec3 c = sky_scatter(ray_pos, mix(d, vec3(d.xy, abs(d.z)), mirror), light_dir) *
                 (1.0 + 8.0 * background_intensity);
        return c + vec3(15.0, 8.5, 6.0) * smoothstep(0.9995, 0.9998, dot(light_dir, d)) * smoothstep(0.0, 0.01, d.z);
    }
    return vec3(0.0);
}

void main() {
    ivec2 inv = ivec2(gl_GlobalInvocationID.xy);
    ivec2 index = pixel_offset + inv;
    if (checkerboard_rendering) index.x = 2 * index.x + ((inv.y + frame_oddness) & 1);
    ivec2 size = imageSize(raytrace_image);
    if (index.x >= size.x || index.y >= size.y) return;
    vec2 uv = (vec2(index) + 0.5) / vec2(size);
    Camera_Ray ray = camera_ray(2.0 * uv - 1.0);

    vec3 light_dir;
    if (use_precomputed_light_dir) {
        light_dir = precomputed_light_dir;
    } else {
        float a = radians(light_azimuth);
        float e = radians(0.99 * light_elevation);
        light_dir = vec3(sin(a) * cos(e), cos(a) * cos(e), sin(e));
    }
    imageStore(raytrace_image, index, vec4(sky(ray.dir, 1.0, ray.origin, light_dir), 0.0));

    if (index != ivec2(0)) return;
    vec3 right = normalize(cross(-light_dir, vec3(0.0, 0.0, 1.0)));
    vec3 sun = vec3(0.0);
    for (int i = -4; i <= 4; ++i)
        sun += sky(normalize(light_dir + 0.01 * float(i) * right), 0.0, ray.origin, light_dir);
    sun = max(sun / 9.0, vec3(0.0));
    vec3 ambient = vec3(0.0);
    for (int i = -4; i <= 4; ++i) {
        for (int j = -4; j <= 4; ++j)
            ambient += sky(normalize(vec3(0.5 * float(i), 0.5 * float(j), 1.0)), 0.0, ray.origin, light_dir);
    }
    ambient = max(ambient / 81.0, vec3(0.0));
    vec3 old_sun = texelFetch(skypalette, ivec2(0, 0), 0).rgb;
    vec3 old_sky = texelFetch(skypalette, ivec2(1, 0), 0).rgb;
    imageStore(skypalette_image, ivec2(0, 0), vec4(mix(old_sun, 0.3 * sun, 0.15), 1.0));
    imageStore(skypalette_image, ivec2(1, 0), vec4(mix(old_sky, 2.0 * ambient, 0.15), 1.0));
}
