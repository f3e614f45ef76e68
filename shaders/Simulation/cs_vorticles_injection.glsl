#version 440 core
// Adds the swirl of the vorticles into the velocity, in place. Each work group covers a block of
// 8^3 voxels: it first lists the vorticles whose sphere of influence may reach the block (a
// sphere test against the block centre with a margin of 7 voxels, more than the block's
// half-diagonal), then every voxel sums the push along the axis and the spin around it of the
// listed vorticles that contain it.
//
// The sums are kept per component as 64-bit fixed-point numbers with 24 fractional bits (a low
// word of 2^-24 units and a high word of 256 units), so they do not depend on the order in which
// the list was filled.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

#include "shaders/Common/vorticles.glinc"

layout(std430, binding = 0) readonly buffer Vorticle_Pool {
    Vorticle vorticles[];
};

layout(binding = 0) uniform sampler3D velocity_sampler;
layout(binding = 0) writeonly uniform image3D velocity_image;

uniform int u_vorticles_count;  // the first this many vorticles act (at most 512)
uniform float u_vorticles_ramp;  // exponent of the fall-off towards the sphere's edge

#define MAX_LISTED 512

shared uint listed_count;
shared vec4 listed_position_size[MAX_LISTED];  // centre, radius
shared vec4 listed_axis_spin[MAX_LISTED];      // axis, spin speed
shared vec2 listed_push_life[MAX_LISTED];      // push speed, life weight

// Adds value to the fixed-point sum (lo, hi): whole units of 256 go into the high word, the
// rest into the low word with a carry or borrow into the high word.
void add_fixed(inout uint lo, inout uint hi, float value) {
    float magnitude = abs(value);
    float whole = min(floor(magnitude / 256.0), 8388607.0);
    uint part_hi = uint(whole);
    uint part_lo = uint(min((magnitude - whole * 256.0) * 16777216.0, 4294967040.0));
    uint carry = 0u;
    if (value >= 0.0) {
        lo = uaddCarry(lo, part_lo, carry);
        hi += part_hi + carry;
    } else {
        lo = usubBorrow(lo, part_lo, carry);
        hi -= part_hi + carry;
    }
}

void main() {
    uint l = gl_LocalInvocationIndex;
    if (l == 0u) listed_count = 0u;
    barrier();

    // 1. The vorticles that may reach this block.
    vec3 block_centre = vec3(gl_WorkGroupID * 8u) + 4.0;
    int count = min(min(u_vorticles_count, MAX_LISTED), vorticles.length());
    if (int(l) < count) {
        Vorticle v = vorticles[l];
        if (length(v.position - block_centre) < 7.0 + v.size) {
            uint slot = atomicAdd(listed_count, 1u);
            listed_position_size[slot] = vec4(v.position, v.size);
            listed_axis_spin[slot] = vec4(v.rotation_axis, v.rotation_velocity);
            listed_push_life[slot] = vec2(v.push_velocity, vorticle_life_weight(v.current_lifetime));
        }
    }
    barrier();
    uint listed = listed_count;
    if (listed == 0u) return;

    // 2, 3. This voxel's sum.
    ivec3 g = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(g, textureSize(velocity_sampler, 0)))) return;
    vec3 centre = vec3(g) + 0.5;
    uvec3 lo = uvec3(0u);
    uvec3 hi = uvec3(0u);
    for (uint k = 0u; k < listed; ++k) {
        vec4 position_size = listed_position_size[k];
        vec3 delta = centre - position_size.xyz;
        float d = length(delta);
        float size = position_size.w;
        if (!(d < size)) continue;
        vec4 axis_spin = listed_axis_spin[k];
        vec2 push_life = listed_push_life[k];
        float weight = pow(1.0 - d / (size + 0.001), u_vorticles_ramp);
        float intensity = min(1.0, length(axis_spin.xyz)) * push_life.y;
        vec3 around = cross(axis_spin.xyz + 0.0001, delta + 0.0001);
        float around_length = length(around);
        vec3 spin = around_length > 0.0 ? around / around_length : vec3(0.0);
        vec3 contribution = (axis_spin.xyz * push_life.x + spin * axis_spin.w) * intensity * weight;
        add_fixed(lo.x, hi.x, contribution.x);
        add_fixed(lo.y, hi.y, contribution.y);
        add_fixed(lo.z, hi.z, contribution.z);
    }
    vec3 sum = vec3(ivec3(hi)) * 256.0 + vec3(lo) / 16777216.0;
    vec3 velocity = texelFetch(velocity_sampler, g, 0).xyz;
    imageStore(velocity_image, g, vec4(velocity + sum, 0.0));
}
