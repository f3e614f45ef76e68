#version 440 core
// Shades imported meshes: below the ground or outside every rendered mask nothing is drawn;
// with volumetric shading the volume's light (and its own colour outside the lit box) tints the
// surface, and the scattering mip adds its emissive light. Writes the colour and the distance to
// the camera in voxels (0 where the mask is 0).

layout(binding = 0) uniform sampler3D shadow_sampler;
layout(binding = 1) uniform sampler3D mip0_sampler;

uniform vec3 center_pos;
uniform float ground_height;
uniform float default_rendered_mask;
uniform vec4 rendered_masks;
uniform float to_voxel_scale;
uniform vec3 num_voxels;
uniform bool volumetric_shading;
uniform float shadow_scale;
uniform float lighting_bias;
uniform float lighting;
uniform float outside_brightness;
uniform bool occlusion_pass;
uniform float scattering_intensity;
uniform vec3 albedo;
uniform vec3 cam_p;

in vec3 position;
in vec3 normal;
in vec3 color;
in vec4 vertex_masks;

layout(location = 0) out vec4 out_color;

void main() {
    if (position.z + center_pos.z < -ground_height) discard;
    vec4 masked = vertex_masks * rendered_masks;
    float mask = max(default_rendered_mask, max(max(masked.x, masked.y), max(masked.z, masked.w)));
    if (mask == 0.0) discard;

    vec3 uvw = (position + center_pos) * to_voxel_scale / num_voxels;
    vec3 scatter = texture(mip0_sampler, uvw).yzw;
    vec3 c = color;
    if (volumetric_shading) {
        vec3 coord = uvw * shadow_scale + lighting_bias * normal * shadow_scale / num_voxels;
        vec3 lightmap = mix(vec3(1.0), texture(shadow_sampler, coord).rgb, lighting);
        float edge = all(lessThanEqual(abs(coord / shadow_scale - 0.5), vec3(0.5))) ? 1.0 : 0.0;
        vec3 outside = occlusion_pass ? vec3(outside_brightness, outside_brightness, 0.0) : vec3(outside_brightness);
        c = mix(outside, lightmap, edge) * lighting * c;
    }
    c += scatter * scattering_intensity * c;
    out_color = vec4(c * albedo, distance(cam_p, position) * to_voxel_scale * mask);
}
