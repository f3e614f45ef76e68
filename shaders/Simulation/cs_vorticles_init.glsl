#version 460 core
// Kills every vorticle of the pool, so each slot respawns at the next update: the record is
// zeroed with a lifetime of -1 and a relative age of 1.

layout(local_size_x = 256, local_size_y = 1, local_size_z = 1) in;

#include "shaders/Common/vorticles.glinc"

layout(std430, binding = 0) writeonly buffer Vorticle_Pool {
    Vorticle vorticles[];
};

void main() {
    // One-dimensional passes fold their index over y when the pool needs many groups.
    uint i = gl_GlobalInvocationID.x + gl_GlobalInvocationID.y * gl_NumWorkGroups.x * 256u;
    if (i >= uint(vorticles.length())) return;
    Vorticle v;
    v.position = vec3(0.0);
    v.size = 0.0;
    v.rotation_axis = vec3(0.0);
    v.rotation_velocity = 0.0;
    v.lifetime = -1.0;
    v.current_lifetime = 1.0;
    v.advection_intensity = 0.0;
    v.push_velocity = 0.0;
    vorticles[i] = v;
}
