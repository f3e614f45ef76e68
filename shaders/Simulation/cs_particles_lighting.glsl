#version 440 core
// The display colour of every live particle for this frame: its own colour, modulated by the
// emitter's filter, faded over its life and, for lit emitters, lit by the lighting volume and
// the scattered light of the mip pyramid. Rewrites the sort keys for the current camera. One
// invocation per trail group: the leader is lit, Follow trails pass the colours one entry down.
// COOL_COMPILE_TIME_CONSTANT0 (the shape-stack depth) is not used here.

layout(local_size_x = 256, local_size_y = 1, local_size_z = 1) in;

#include "shaders/Common/enums.glinc"
#include "shaders/Simulation/Includes/GPU_particles.glinc"

layout(binding = 0) uniform sampler3D shadow_sampler;
layout(binding = 1) uniform sampler1DArray gradients_sampler;
layout(binding = 2) uniform sampler3D mip0_sampler;

layout(std430, binding = 0) buffer Particles {
    GPU_particle particles[];
};
layout(std430, binding = 1) writeonly buffer Sort_Keys {
    int sort_keys[];
};
layout(std430, binding = 2) readonly buffer Emitters {
    GPU_particle_emitter emitters[];
};

uniform uint invocation_count;
uniform uint gradient_flags;
uniform vec3 min_bounds;
uniform vec3 max_bounds;
uniform float lighting_quality_multiplier;  // 1 / the lighting volume's divisor
uniform float emissive_injection;
uniform int part_trail_group;
uniform int part_trail_folding;
uniform float part_trail_color_attenuation;
uniform int part_trail_type;
uniform vec3 camera_position_fixed;
uniform float min_dist;
uniform float inv_range_dist;

int sort_key(vec3 position) {
    float d = (length(position - camera_position_fixed) - min_dist) * inv_range_dist * 254.0;
    return 1 + int(clamp(round(d), 0.0, 254.0));
}

// Fades from 1 at birth towards 0 at the end of life; an attenuation of 0 keeps 1.
float life_fade(float l, float a) {
    return smoothstep(1.001, 1.0 - a, l);
}

vec4 display_color_of(uint slot) {
    return vec4(unpackHalf2x16(particles[slot].display_color_xy), unpackHalf2x16(particles[slot].display_color_zw));
}

void set_display_color(uint slot, vec4 c) {
    particles[slot].display_color_xy = packHalf2x16(c.xy);
    particles[slot].display_color_zw = packHalf2x16(c.zw);
}

void main() {
    uint i = folded_invocation_index();
    if (i >= invocation_count) return;
    uint g = uint(max(part_trail_group, 1));
    uint s = i * g;
    GPU_particle pt = particles[s];

    if (pt.lifetime <= 0.0) {
        for (uint k = 0u; k < g; ++k) sort_keys[s + k] = -1;
    } else {
        GPU_particle_emitter e = emitters[pt.packed_bounciness_sliding & PARTICLE_EMITTER_INDEX_MASK];
        uint emitter_index = pt.packed_bounciness_sliding & PARTICLE_EMITTER_INDEX_MASK;
        float l = clamp(pt.current_lifetime / pt.lifetime, 0.0, 1.0);

        vec3 c = (pt.position - min_bounds) / (max_bounds - min_bounds);
        vec4 shadow = vec4(1.0);
        vec4 emitted = vec4(0.0);
        if (all(lessThanEqual(abs(c - 0.5), vec3(0.5)))) {
            shadow = textureLod(shadow_sampler, c * lighting_quality_multiplier, 0.0);
            emitted = textureLod(mip0_sampler, c, 0.0);
        }

        float weight = 0.0;
        float source = 0.0;
        if (e.particles_color_filter_type == 1) {
            weight = 1.0;
            source = l;
        } else if (e.particles_color_filter_type == 2) {
            weight = 1.0;
            source = unpackHalf2x16(pt.occlusion_displaysize).y;
        } else if (e.particles_color_filter_type == 3) {
            weight = 1.0;
            source = length(particle_velocity(pt));
        }
        source = clamp((source - e.particles_filter_min) / (0.001 + e.particles_filter_max - e.particles_filter_min), 0.0, 1.0);

        float boost = (e.flags & PARTICLES_EMITTER_FLAG_EMISSIVE) != 0 ? e.particles_color_boost : 1.0;
        vec4 gradient = e.particles_modulation_color;
        if (emitter_index < 30u && (gradient_flags & (1u << (2u + emitter_index))) != 0u)
            gradient = textureLod(gradients_sampler, vec2(source, float(2u + emitter_index)), 0.0);

        vec4 initial = vec4(unpackHalf2x16(pt.color_xy), unpackHalf2x16(pt.color_zw));
        vec4 P = initial * vec4(boost, boost, boost, 1.0) * mix(e.particles_modulation_color, gradient, weight);
        vec3 light = (e.flags & PARTICLES_EMITTER_FLAG_LIT) != 0 ? shadow.rgb + 2.0 * emitted.yzw : vec3(emissive_injection);
        vec4 D = P * vec4(light, 1.0);
        D.a *= life_fade(l, e.alpha_att);
        D.rgb *= life_fade(l, e.color_att);
        D = abs(D);
        if ((e.flags & PARTICLES_EMITTER_FLAG_INJECT_LIGHT) == 0) D = -D;

        pt.display_color_xy = packHalf2x16(D.xy);
        pt.display_color_zw = packHalf2x16(D.zw);
        pt.occlusion_displaysize = packHalf2x16(vec2(e.particles_occlusion, unpackHalf2x16(pt.occlusion_displaysize).y));
        particles[s] = pt;
        sort_keys[s] = sort_key(pt.position);
        for (uint k = 1u; k < g; ++k) sort_keys[s + k] = sort_key(particles[s + k].position);
    }

    if (g > 1u && part_trail_type == 0) {
        uint folding = uint(max(part_trail_folding, 1));
        uint M = max(1u, g / folding);
        uint F = folding;
        for (uint j = M - 1u; j >= 1u; --j) {
            vec4 C = part_trail_color_attenuation * display_color_of(s + j - 1u);
            set_display_color(s + j, C);
            for (uint m = 1u; m < F; ++m) set_display_color(s + j + m * M, C);
        }
    }
}
