#version 440 core
// The empty-space accelerator: for the ray of every 4 × 4 pixel block, how far the volume's
// first occupied voxel lies behind the box entry (front) and its last one before the box exit
// (back), marching the half-resolution occupancy in steps of one voxel. 1e6 where the ray
// misses the box or meets nothing, 1e9 when the volume is not rendered.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

#include "shaders/Rendering/Includes/types_raymarch.glinc"
#include "shaders/Rendering/Includes/common.glinc"

layout(binding = 0) uniform sampler3D mip0_adv_sampler;
layout(binding = 0) writeonly uniform image2D raytrace_image;

uniform float time_in_seconds;
uniform bool render_volume;
uniform int upscale;
uniform vec2 image_size;
uniform vec3 volume_size;
uniform vec2 camera_pixel_offset;

const float nothing_found = 1.0e6;

void main() {
    ivec2 px = ivec2(gl_GlobalInvocationID.xy);
    if (float(px.x) >= image_size.x || float(px.y) >= image_size.y) return;
    if (!render_volume) {
        imageStore(raytrace_image, px, vec4(1.0e9));
        return;
    }
    vec2 uv = (vec2(px) + camera_pixel_offset) / image_size;
    Camera_Ray ray = camera_ray(2.0 * uv - 1.0);
    vec3 size = volume_size * scaling;
    vec3 o = ray.origin + 0.5 * size;
    vec2 t = volume_box_intersection(o, ray.dir, size);
    vec3 entry = o + ray.dir * t.x;
    vec3 exit_point = o + ray.dir * t.y;
    if (!inside_volume_box(entry, size, 0.01)) {
        imageStore(raytrace_image, px, vec4(nothing_found));
        return;
    }
    float chord = length(exit_point - entry);
    float t_start = use_orthographic ? t.x : max(t.x, 0.0);
    vec3 start = o + ray.dir * t_start;
    float scale = float(upscale);

    // Front: from the start towards the exit.
    float front = nothing_found;
    for (float dist = 0.0; dist < chord;) {
        vec3 m = start + ray.dir * (dist + 0.5);
        dist += 1.0;
        if (dist >= chord) break;
        if (textureLod(mip0_adv_sampler, m * scale / volume_size, 0.0).x > 0.0) {
            front = dist;
            break;
        }
    }
    // Back: from the exit towards the camera, on the occupancy texels themselves.
    float back = nothing_found;
    ivec3 occupancy_size = textureSize(mip0_adv_sampler, 0);
    for (float dist = 0.0; dist < chord;) {
        vec3 m = exit_point - ray.dir * (dist + 0.5);
        dist += 1.0;
        if (dist >= chord) break;
        ivec3 texel = ivec3(floor(m * scale * 0.5));
        if (any(lessThan(texel, ivec3(0))) || any(greaterThanEqual(texel, occupancy_size))) continue;
        if (texelFetch(mip0_adv_sampler, texel, 0).x > 0.0) {
            back = dist;
            break;
        }
    }
    if (front >= nothing_found) back = nothing_found;
    imageStore(raytrace_image, px, vec4(front, back, front, back));
}
