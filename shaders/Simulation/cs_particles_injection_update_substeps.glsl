#version 460 core
// Every slot of the pool deposits its particle's amounts along its last move (see
// inject_particles.glinc).

layout(local_size_x = 256, local_size_y = 1, local_size_z = 1) in;

#define INJECT_PARTICLES_SUBSTEPS
#include "shaders/Simulation/Includes/inject_particles.glinc"

void main() {
    uint slot = folded_invocation_index();
    if (slot >= invocation_count || int(slot) >= particles_count) return;
    inject_particle(slot);
}
