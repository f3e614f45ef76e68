#version 440 core
// Level 0 of the mip pyramids from the simulated quantities, at half resolution. Texel i covers
// the full-resolution voxel s = 2i; its value v is the mean of (smoke + fuel + flames,
// temperature, fuel, flames) over the 27 voxels s + 2o, o in {−1, 0, 1}³.
//
// convert_mode 1, the occlusion pyramid: x the density, y the shadow of shadow-casting shapes
// (1 deep inside, 0 from 1.25 voxels outside) plus the shadow particles' occlusion, z 0, w the
// density plus the shapes' shadow.
// convert_mode 2 and 3, the scattering pyramid: x the local density, yzw the light to scatter
// (fire emission and direct light from the lighting volume), and the ambient term into the
// second image: eight taps above the voxel in mode 2, six taps around it in mode 3.
//
// Voxels outside the grid read as empty. Constant 0 is the capacity of the emitters' shape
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

layout(binding = 0) uniform sampler3D voxel_sampler;
layout(binding = 1) uniform sampler3D shadow_sampler;
layout(binding = 2) uniform sampler1DArray gradients_sampler;
layout(binding = 3) uniform sampler3D animation_sdf_velocity[4];
layout(binding = 7) uniform sampler3D animation_mask[4];
layout(binding = 0) writeonly uniform image3D mip_image;
layout(binding = 2) writeonly uniform image3D mip_ext_image;

layout(std430, binding = 0) readonly buffer DistanceOps {
    DistanceOp ops_emit[];
};
layout(std430, binding = 1) readonly buffer DistanceOpsColliders {
    DistanceOp ops_collide[];
};
layout(std430, binding = 2) readonly buffer Particles {
    Particle_GPU part[];
};
// The particle injection sums; its third section holds the shadow particles' counters.
layout(std430, binding = 3) readonly buffer Accumulation {
    uint accumulation[];
};

uniform float time_in_seconds;
uniform int convert_mode;  // 1 occlusion, 2 scattering, 3 scattering with the six-tap ambient
uniform int simulation_mode;
uniform bool inject_occlusion;
uniform ivec3 voxel_size;  // the accumulation buffer's grid
uniform float flames_contribution_scattering;
uniform float direct_contribution_scattering;
uniform int lighting_quality_multiplier;

#include "shaders/Common/volumetric_colors.glinc"
#include "shaders/Common/library_SDF.glinc"
#include "shaders/Common/emitter_mask.glinc"
#include "shaders/Common/collider_mask.glinc"

vec4 fetch_voxel(ivec3 v) {
    if (any(lessThan(v, ivec3(0))) || any(greaterThanEqual(v, textureSize(voxel_sampler, 0)))) return vec4(0.0);
    return texelFetch(voxel_sampler, v, 0);
}

float fetch_smoke(ivec3 v) { return max(0.0, fetch_voxel(v).x); }

void main() {
    ivec3 i = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(i, imageSize(mip_image)))) return;
    ivec3 s = 2 * i;

    vec4 v = vec4(0.0);
    for (int z = -1; z <= 1; ++z)
        for (int y = -1; y <= 1; ++y)
            for (int x = -1; x <= 1; ++x) {
                vec4 a = fetch_voxel(s + 2 * ivec3(x, y, z));
                v += vec4(a.x + a.z + a.w, a.y, a.z, a.w);
            }
    v /= 27.0;

    vec4 result;
    if (convert_mode == 1) {
        float m = 1e9;
        vec3 p = vec3(s);
        for (int c = 0; c < colliderCount; ++c) {
            if ((collider[c].flags & COLLIDER_FLAG_SHADOW_CASTER) == 0u) continue;
            float value = get_collider_mask(p, c) + 1.0;
            if (collider[c].collider_active > 0.1) m = min(m, value);
        }
        for (int e = 0; e < emitterCount; ++e) {
            if ((emitter[e].flags & uint(EMITTER_FLAG_SHADOW_CASTER)) == 0u) continue;
            float mask_weight;
            float value = get_emitter_mask_noramp(p, e, mask_weight) + 1.0;
            if (mask_weight > 0.1) m = min(m, value);
        }
        result.x = v.x;
        result.y = clamp((1.25 - m) / 1.75, 0.0, 1.0);
        result.z = 0.0;
        result.w = result.x + result.y;
        if (inject_occlusion) {
            int W = voxel_size.x, H = voxel_size.y, D = voxel_size.z;
            int c = s.x + s.y * W + s.z * W * H + 2 * W * H * D;
            if (c + 1 + W + W * H < accumulation.length()) {
                uint sum = accumulation[c] + accumulation[c + 1] + accumulation[c + W] + accumulation[c + 1 + W] +
                           accumulation[c + W * H] + accumulation[c + 1 + W * H] + accumulation[c + W + W * H] +
                           accumulation[c + 1 + W + W * H];
                result.y += float(sum) * (0.125 / 65536.0);
            }
        }
    } else {
        vec3 emission = vec3(0.0);
        if (simulation_mode != SIMULATION_MODE_COLORED_SMOKE)
            emission = clamp(1.0 - v.x, 0.0, 1.0) * get_fire_color(v.y, v.y, v.x, v.w, 1.0).rgb *
                       flames_contribution_scattering;
        vec3 direct = max(vec3(0.0), texelFetch(shadow_sampler, s / max(lighting_quality_multiplier, 1), 0).rgb);
        result.yzw = 10.0 * emission + 0.1 * direct_contribution_scattering * direct;

        float ambient = 0.0;
        if (convert_mode == 3) {
            for (int k = 0; k < 3; ++k) {
                ivec3 e = ivec3(0);
                e[k] = 10;
                ambient += fetch_smoke(s + e) + fetch_smoke(s - e);
            }
        } else {
            ambient += fetch_smoke(s + 2 * ivec3(0, 0, 1)) + fetch_smoke(s + 2 * ivec3(0, 0, 2)) +
                       fetch_smoke(s + 2 * ivec3(0, 0, 6)) + fetch_smoke(s + 2 * ivec3(0, 0, 16));
            ambient += fetch_smoke(s + 2 * ivec3(6, 6, 12)) + fetch_smoke(s + 2 * ivec3(-6, 6, 12)) +
                       fetch_smoke(s + 2 * ivec3(6, -6, 12)) + fetch_smoke(s + 2 * ivec3(-6, -6, 12));
        }
        float local = fetch_voxel(s).x;
        for (int k = 0; k < 3; ++k) {
            ivec3 e = ivec3(0);
            e[k] = 1;
            local += fetch_voxel(s + e).x + fetch_voxel(s - e).x;
        }
        result.x = max(0.0, local / 7.0);
        imageStore(mip_ext_image, i, vec4(ambient * 0.5));
    }
    imageStore(mip_image, i, result);
}
