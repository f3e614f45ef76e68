#version 440 core
// Adds the shapes and particles to level 0 of the scattering pyramid, in place: the light that
// emissive colliders and emitters give off and the particles' injected colour join the light to
// scatter (yzw), and shadow-casting shapes join the density (x). Each texel looks at the eight
// full-resolution voxel centres it covers. Constant 0 is the capacity of the emitters' shape
// stack.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

#include "shaders/Common/enums.glinc"
#include "shaders/Common/constants.glinc"
#include "shaders/Common/math.glinc"
#include "shaders/Common/library_noise.glinc"
#include "shaders/Common/library_SDF_DistanceOp.glinc"
#include "shaders/Common/emitter.glinc"
#include "shaders/Common/collider.glinc"

#define SDF_STACK_SIZE COOL_COMPILE_TIME_CONSTANT0
#define SDF_PARTICLES
#define SDF_ANIMATION_TEXTURES
#define SDF_TIME time_in_seconds

layout(binding = 0) uniform sampler3D mip_sampler;
layout(binding = 1) uniform sampler3D animation_sdf_velocity[4];
layout(binding = 5) uniform sampler3D animation_mask[4];
layout(binding = 0) writeonly uniform image3D mip_image;

layout(std430, binding = 0) readonly buffer DistanceOps {
    DistanceOp ops_emit[];
};
layout(std430, binding = 1) readonly buffer DistanceOpsColliders {
    DistanceOp ops_collide[];
};
layout(std430, binding = 2) readonly buffer Particles {
    Particle_GPU part[];
};
// The particle injection sums; its first section holds one packed RGBA8 colour per voxel.
layout(std430, binding = 3) readonly buffer Accumulation {
    uint accumulation[];
};

uniform int level;
uniform float time_in_seconds;
uniform float shapes_shadowing_intensity;
uniform float shadowing_intensity;
uniform float shapes_emissive_intensity;
uniform float particles_contribution_to_scattering;
uniform ivec3 voxel_size;  // the accumulation buffer's grid

#include "shaders/Common/library_SDF.glinc"
#include "shaders/Common/emitter_mask.glinc"
#include "shaders/Common/collider_mask.glinc"

void main() {
    ivec3 i = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(i, imageSize(mip_image)))) return;
    vec4 V = texelFetch(mip_sampler, i, 0);
    vec3 extra = vec3(0.0);
    float occlusion = 0.0;

    // Colliders.
    for (int c = 0; c < colliderCount; ++c) {
        float L = 1e9;
        float weight = 0.0;
        float inside = 0.0;
        for (int o = 0; o < 8; ++o) {
            vec3 p = vec3(2 * i + ivec3(o & 1, (o >> 1) & 1, o >> 2)) + 0.5;
            float ck = 1.0 + get_collider_mask(p, c);
            L = min(L, ck);
            weight = max(weight, collider[c].collider_active);
            if (ck < 1.5) inside += 1.0;
        }
        float w = 0.125 * inside;
        bool near = L < 1.5 && weight > 0.1;
        if ((collider[c].flags & COLLIDER_FLAG_COLLIDER_EMIT_LIGHT) != 0u && near)
            extra += collider[c].collider_emissive * shapes_emissive_intensity * w;
        if ((collider[c].flags & COLLIDER_FLAG_SHADOW_CASTER) != 0u && near && length(collider[c].collider_emissive) < 0.1)
            occlusion = w;
    }

    // Emitters.
    for (int e = 0; e < emitterCount; ++e) {
        float L = 1e9;
        float inside = 0.0;
        for (int o = 0; o < 8; ++o) {
            vec3 p = vec3(2 * i + ivec3(o & 1, (o >> 1) & 1, o >> 2)) + 0.5;
            float mask_weight;
            float ck = get_emitter_mask_noramp(p, e, mask_weight);
            L = min(L, ck);
            if (ck < 1.5) inside += 1.0;
        }
        float w = 0.125 * inside;
        extra += emitter[e].emitter_emissive * w;
        if ((emitter[e].flags & uint(EMITTER_FLAG_SHADOW_CASTER)) != 0u && L < 1.5) occlusion = w;
    }

    // Particles: their injected colour, weighted by its alpha.
    if (particles_contribution_to_scattering > 0.0) {
        int count = voxel_size.x * voxel_size.y * voxel_size.z;
        for (int o = 0; o < 8; ++o) {
            ivec3 v = 2 * i + ivec3(o & 1, (o >> 1) & 1, o >> 2);
            if (any(greaterThanEqual(v, voxel_size))) continue;
            int index = v.x + v.y * voxel_size.x + v.z * voxel_size.x * voxel_size.y;
            if (index >= count || index >= accumulation.length()) continue;
            vec4 c = unpackUnorm4x8(accumulation[index]);
            extra += c.rgb * c.a * 64.0 * particles_contribution_to_scattering;
        }
    }

    imageStore(mip_image, i, vec4(max(V.x * shadowing_intensity, occlusion * shapes_shadowing_intensity), V.yzw + extra));
}
