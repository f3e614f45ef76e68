#version 440 core
// Last jump-flooding step (1 voxel), then the volumes: for every voxel with a seed within 17
// voxels, the distance to the seed's triangle and the surface velocity there, the seed's mask
// weights, the 8^3-tile occupancy and the collision cells within the collision thickness.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

#define JFA_STEP 1
#define JFA_BLOCK_X 18
#define JFA_BLOCK_Y 18
#define JFA_BLOCK_Z 18
#include "shaders/Voxelization/jfa_shared.glinc"
#include "shaders/Voxelization/triangle_distance.glinc"

layout(std430, binding = 0) readonly buffer Transformed_Vertices {
    vec4 vertex_transformed[];
};

layout(binding = 2) uniform usampler3D mask_r_sampler;
layout(binding = 3) uniform usampler3D mask_g_sampler;
layout(binding = 4) uniform usampler3D mask_b_sampler;
layout(binding = 5) uniform usampler3D mask_a_sampler;
layout(binding = 6) uniform usampler3D dist_tri_sampler;

layout(binding = 0, rgba16f) writeonly uniform image3D sdf_velocity_image;
layout(binding = 1, rgba8) writeonly uniform image3D mask_image;
layout(binding = 2, r8) writeonly uniform image3D collision_cells_image;
layout(binding = 3, r8) writeonly uniform image3D tile_mask_image;

uniform vec3 to_voxel_offset;
uniform float to_voxel_scale;
uniform float thickness_collision;  // voxels

vec3 to_voxel(vec3 p) { return (p + to_voxel_offset) * to_voxel_scale; }

void apply(ivec3 g, ivec3 offset) {
    ivec3 s = g + offset;
    uint t = texelFetch(dist_tri_sampler, s, 0).r & 0xFFFFFFu;
    vec3 a = vertex_transformed[12u * t].xyz;
    vec3 b = vertex_transformed[12u * t + 4u].xyz;
    vec3 c = vertex_transformed[12u * t + 8u].xyz;
    vec3 va = vertex_transformed[12u * t + 1u].xyz;
    vec3 vb = vertex_transformed[12u * t + 5u].xyz;
    vec3 vc = vertex_transformed[12u * t + 9u].xyz;
    vec3 n = normalize(cross(b - a, c - a));
    vec4 nearest = triangle_distance(vec3(g) + 0.5, to_voxel(a), to_voxel(b), to_voxel(c), n);
    float d2 = nearest.w;
    vec3 velocity = nearest.x * va + nearest.y * vb + nearest.z * vc;

    if (offset == ivec3(0)) {
        uvec4 m = uvec4(texelFetch(mask_r_sampler, s, 0).r, texelFetch(mask_g_sampler, s, 0).r,
                        texelFetch(mask_b_sampler, s, 0).r, texelFetch(mask_a_sampler, s, 0).r);
        imageStore(mask_image, g, vec4(m) / 255.0);
    }
    if (d2 < float(JFA_MAX_DISTANCE_SQUARED)) imageStore(sdf_velocity_image, g, vec4(velocity, min(17.0, sqrt(d2))));
    imageStore(tile_mask_image, g / 8, vec4(1.0));
    float T = clamp(thickness_collision, 0.5, 16.0);
    if (d2 <= T * T) imageStore(collision_cells_image, g / 2, vec4(1.0));
}

void main() {
    ivec3 tile = ivec3(gl_WorkGroupID);
    if (texelFetch(neighbor_mask_sampler, tile, 0).r == 0u) return;
    ivec3 corner = tile * 16;
    ivec3 start = corner - 1;
    jfa_load_block(start);
    ivec3 local = ivec3(gl_LocalInvocationID);
    for (int k = 0; k < 8; ++k) {
        ivec3 g = corner + local * 2 + ivec3(k & 1, (k >> 1) & 1, k >> 2);
        if (any(greaterThanEqual(g, size))) continue;
        ivec3 offset;
        if (jfa_best(g, start, offset) != 0u) apply(g, offset);
    }
}
