#version 440 core
// Empties the particle pool: every slot below `invocation_count` becomes a dead particle at the
// origin of size 1, white, at rest; the other words keep their values.

layout(local_size_x = 256, local_size_y = 1, local_size_z = 1) in;

#include "shaders/Simulation/Includes/GPU_particles.glinc"

layout(std430, binding = 0) buffer Particles {
    GPU_particle particles[];
};

uniform uint invocation_count;

void main() {
    uint i = folded_invocation_index();
    if (i >= invocation_count) return;
    float time_offset = unpackHalf2x16(particles[i].size_timeoffset).y;
    particles[i].position = vec3(0.0);
    particles[i].size_timeoffset = packHalf2x16(vec2(1.0, time_offset));
    particles[i].color_xy = packHalf2x16(vec2(1.0));
    particles[i].color_zw = packHalf2x16(vec2(1.0));
    particles[i].velocity_xy = 0u;
    float fuel = unpackHalf2x16(particles[i].velocityz_fuel).y;
    particles[i].velocityz_fuel = packHalf2x16(vec2(0.0, fuel));
    particles[i].lifetime = -1.0;
    particles[i].current_lifetime = 1.0;
}
