#version 440 core
// Vorticity confinement: each voxel's velocity is pushed along cross(N, w), w the curl and N the
// normalised gradient of |w|, at full scale (from the full-resolution curl) and at large scale
// (from the quarter-resolution curl), with a per-voxel weight made of the coarse speed, the
// temperature, the smoke and a constant. Updates the velocity in place.
//
// A work group covers a tile of 16^3 voxels and each invocation the eight voxels
// lid + 8 * (i, j, k), i, j, k in {0, 1}. The full-scale curl, the velocity and the voxel data
// are read through their textures bound as images (units 1 to 3), the curl's eight samples
// around each voxel straight from the field: on llvmpipe an image load costs about half a
// texelFetch and a work-group barrier more than the loads that staging saved.
//
// VORTICITY_STAGED keeps the form that stages the tile's curl plus one layer on the + side
// (17^3 samples) in shared memory once, read with texelFetch, as half floats: the x and y
// components in one word per sample and the z components two samples to a word (29,480 bytes,
// within the 32 KiB that every driver offers); |w| is taken from the staged components, and the
// velocity and voxel data are read with texelFetch. Both forms give the same bits.
//
// The host builds a variant with the scales its settings reach: VORTICITY_SCALES_KNOWN with
// VORTICITY_FINE_SCALE and VORTICITY_LARGE_SCALE at 0 or 1. llvmpipe runs the code behind a
// branch on a uniform even when the branch is not taken, lanes masked off: the large-scale term's
// seven filtered samples cost about 60 % of the pass at a large-scale strength of 0. A scale left
// out is one whose strength is not > 0, so its term adds nothing either way: the variants give
// the same bits as the full program.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

#ifndef VORTICITY_SCALES_KNOWN
#define VORTICITY_FINE_SCALE 1
#define VORTICITY_LARGE_SCALE 1
#endif

layout(binding = 0) uniform sampler3D vorticity_sampler;        // full-scale curl
layout(binding = 1) uniform sampler3D velocity_sampler;         // velocity, read and rewritten
layout(binding = 2) uniform sampler3D voxel_sampler;            // x smoke, y temperature
layout(binding = 3) uniform sampler3D vorticity_small_sampler;  // coarse curl
layout(binding = 4) uniform sampler3D velocity_coarse_sampler;  // block-mean velocity
layout(binding = 0) writeonly uniform image3D velocity_image;
layout(binding = 1, rgba16f) readonly uniform image3D vorticity_taps;  // full-scale curl
layout(binding = 2, rgba16f) readonly uniform image3D velocity_taps;   // velocity, as read
layout(binding = 3, rgba16f) readonly uniform image3D voxel_taps;      // x smoke, y temperature

uniform float vorticity;                    // full-scale strength (0 disables the term)
uniform float large_vorticity;              // large-scale strength (0 disables the term)
uniform float vorticity_velocity;           // weight of the coarse speed
uniform float vorticity_temperature;        // weight of the temperature (per 4000 K)
uniform float vorticity_smoke;              // weight of the smoke
uniform float vorticity_constant;           // constant weight
uniform vec2 vorticity_temperature_thresholds;  // temperatures outside get no push
uniform vec2 vorticity_smoke_thresholds;        // smoke outside gets no push
uniform float vorticity_ramp;               // 1 / ramp; above 1000 the ramp is off
uniform float u_dt;                         // step length
uniform ivec3 size;                         // grid size

#ifdef VORTICITY_STAGED

#define TILE_EDGE 17
#define TILE_SAMPLES 4913
#define TILE_PAIRS 2457

shared uint tile_xy[TILE_SAMPLES];
shared uint tile_z[TILE_PAIRS];

vec3 fetch_tile_sample(ivec3 origin, uint s) {
    ivec3 l = ivec3(int(s % 17u), int((s / 17u) % 17u), int(s / 289u));
    ivec3 p = clamp(origin + l, ivec3(1), size - 1);
    return texelFetch(vorticity_sampler, p, 0).xyz;
}

// (w, |w|) of the curl at origin + l, l the staged tile position (0 to 16 per axis).
vec4 curl_sample(ivec3 origin, ivec3 l) {
    uint s = uint(l.x + TILE_EDGE * (l.y + TILE_EDGE * l.z));
    vec2 xy = unpackHalf2x16(tile_xy[s]);
    vec2 zz = unpackHalf2x16(tile_z[s >> 1u]);
    vec3 w = vec3(xy, (s & 1u) == 0u ? zz.x : zz.y);
    return vec4(w, length(w));
}

vec4 voxel_at(ivec3 x) { return texelFetch(voxel_sampler, x, 0); }
vec3 velocity_at(ivec3 x) { return texelFetch(velocity_sampler, x, 0).xyz; }

#else

// (w, |w|) of the curl at origin + l, clamped into the grid less its - faces as the staged
// form's tile is.
vec4 curl_sample(ivec3 origin, ivec3 l) {
    vec3 w = imageLoad(vorticity_taps, clamp(origin + l, ivec3(1), size - 1)).xyz;
    return vec4(w, length(w));
}

vec4 voxel_at(ivec3 x) { return imageLoad(voxel_taps, x); }
vec3 velocity_at(ivec3 x) { return imageLoad(velocity_taps, x).xyz; }

#endif

// Scales weak vortices down by (|w| / ramp)^3 below the ramp.
float ramp_factor(float magnitude) {
    if (vorticity_ramp > 1000.0) return 1.0;
    float r = min(magnitude * vorticity_ramp, 1.0);
    return r * r * r;
}

vec3 fine_force(ivec3 origin, ivec3 lp) {
    vec4 s[8];
    for (int k = 0; k < 8; ++k) s[k] = curl_sample(origin, lp + ivec3(k & 1, (k >> 1) & 1, (k >> 2) & 1));
    vec4 mean = 0.125 * (s[0] + s[1] + s[2] + s[3] + s[4] + s[5] + s[6] + s[7]);
    vec3 gradient = 0.25 * vec3((s[1].w + s[3].w + s[5].w + s[7].w) - (s[0].w + s[2].w + s[4].w + s[6].w),
                                (s[2].w + s[3].w + s[6].w + s[7].w) - (s[0].w + s[1].w + s[4].w + s[5].w),
                                (s[4].w + s[5].w + s[6].w + s[7].w) - (s[0].w + s[1].w + s[2].w + s[3].w));
    vec3 n = gradient / (length(gradient) + 1.0e-6);
    n *= ramp_factor(mean.w);
    return cross(n, mean.xyz);
}

vec3 coarse_force(vec3 uvw) {
    vec3 e = 1.0 / vec3(textureSize(vorticity_small_sampler, 0));
    vec3 u2 = uvw + 0.5 * e;
    float east = length(texture(vorticity_small_sampler, u2 + vec3(e.x, 0.0, 0.0)).xyz);
    float west = length(texture(vorticity_small_sampler, u2 - vec3(e.x, 0.0, 0.0)).xyz);
    float north = length(texture(vorticity_small_sampler, u2 + vec3(0.0, e.y, 0.0)).xyz);
    float south = length(texture(vorticity_small_sampler, u2 - vec3(0.0, e.y, 0.0)).xyz);
    float up = length(texture(vorticity_small_sampler, u2 + vec3(0.0, 0.0, e.z)).xyz);
    float down = length(texture(vorticity_small_sampler, u2 - vec3(0.0, 0.0, e.z)).xyz);
    vec3 gradient = vec3(east - west, north - south, up - down);
    vec3 n = gradient / (length(gradient) + 1.0e-6);
    vec3 w = texture(vorticity_small_sampler, u2).xyz;
    n *= ramp_factor(length(w));
    return cross(n, w);
}

void main() {
    ivec3 origin = ivec3(gl_WorkGroupID) * 16;

#ifdef VORTICITY_STAGED
    // 1. Stage the tile's curl, two samples per step.
    for (uint k = gl_LocalInvocationIndex; k < uint(TILE_PAIRS); k += 512u) {
        uint s0 = 2u * k;
        uint s1 = s0 + 1u;
        vec3 w0 = fetch_tile_sample(origin, s0);
        vec3 w1 = s1 < uint(TILE_SAMPLES) ? fetch_tile_sample(origin, s1) : vec3(0.0);
        tile_xy[s0] = packHalf2x16(w0.xy);
        if (s1 < uint(TILE_SAMPLES)) tile_xy[s1] = packHalf2x16(w1.xy);
        tile_z[k] = packHalf2x16(vec2(w0.z, w1.z));
    }
    barrier();
#endif

    // 2. The invocation's eight voxels.
    for (int k = 0; k < 8; ++k) {
        ivec3 lp = ivec3(gl_LocalInvocationID) + 8 * ivec3(k & 1, (k >> 1) & 1, (k >> 2) & 1);
        ivec3 x = origin + lp;
        if (any(greaterThanEqual(x, size))) continue;
        vec3 uvw = (vec3(x) + 0.5) / vec3(size);

        vec4 voxel = voxel_at(x);
        float smoke = voxel.x;
        float temperature = voxel.y;
        float speed = length(texture(velocity_coarse_sampler, uvw).xyz);
        if (speed > 0.0) speed = log2(speed + 1.0);
        float m = vorticity_velocity * speed + vorticity_temperature * temperature * 0.00025 +
                  vorticity_smoke * smoke + vorticity_constant;
        if (temperature < vorticity_temperature_thresholds.x || temperature > vorticity_temperature_thresholds.y ||
            smoke < vorticity_smoke_thresholds.x || smoke > vorticity_smoke_thresholds.y)
            m = 0.0;
        if (m == 0.0) continue;

        vec3 force = vec3(0.0);
#if VORTICITY_FINE_SCALE
        if (vorticity > 0.0) force += vorticity * fine_force(origin, lp);
#endif
#if VORTICITY_LARGE_SCALE
        if (large_vorticity > 0.0) force += large_vorticity * coarse_force(uvw);
#endif
        bool inside = all(greaterThanEqual(x, ivec3(1))) && all(lessThanEqual(x, size - 2));
        vec3 velocity = velocity_at(x);
        if (inside) velocity += m * force * u_dt * 60.0;
        imageStore(velocity_image, x, vec4(velocity, 0.0));
    }
}
