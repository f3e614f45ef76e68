#version 440 core
// Collisions of the CPU particles of particle shapes with the colliders. For every particle
// (positions in voxels) a feedback record: its position pushed out of the colliders that
// collide, whether it collided, the collider's normal and the velocity the collider gives it
// (the fluid's velocity where it does not collide). A later collider overrides an earlier one.

layout(local_size_x = 32, local_size_y = 1, local_size_z = 1) in;

#include "shaders/Common/enums.glinc"
#include "shaders/Common/constants.glinc"
#include "shaders/Common/math.glinc"
#include "shaders/Common/library_noise.glinc"
#include "shaders/Common/collider.glinc"
#include "shaders/Common/library_SDF_DistanceOp.glinc"

#define SDF_PARTICLES
#define SDF_ANIMATION_TEXTURES

layout(binding = 0) uniform sampler3D velocity_sampler;
layout(binding = 2) uniform sampler3D animation_sdf_velocity[4];
layout(binding = 6) uniform sampler3D animation_mask[4];

struct Particle_GPU_feedback {
    vec3 position;
    float collision;
    vec3 normal_at_collision;
    float dummy1;
    vec3 local_velocity;
    float dummy2;
};

layout(std430, binding = 0) readonly buffer Collider_Shapes {
    DistanceOp ops_collide[];
};
layout(std430, binding = 1) readonly buffer Shape_Particles {
    Particle_GPU part[];
};
layout(std430, binding = 2) writeonly buffer Feedback {
    Particle_GPU_feedback feedback[];
};

uniform int particles_count;

#include "shaders/Common/library_SDF.glinc"
#include "shaders/Common/collider_mask.glinc"

void main() {
    int i = int(gl_GlobalInvocationID.x);
    if (i >= particles_count) return;
    Particle_GPU particle = part[i];
    vec3 grid = vec3(textureSize(velocity_sampler, 0));
    Particle_GPU_feedback f;
    f.position = particle.position;
    f.collision = 0.0;
    f.normal_at_collision = vec3(0.0);
    f.dummy1 = 0.0;
    f.local_velocity = texture(velocity_sampler, (particle.position + 0.5) / grid).xyz;
    f.dummy2 = 0.0;
    float width = 1.5 + particle.size;
    for (int k = 0; k < colliderCount && k < MAX_COLLIDERS; ++k) {
        // The centre and six neighbours from one evaluation site: the distance, then the
        // gradient by central differences.
        float dist = 1e9;
        int closest = 0;
        vec3 extra_speed = vec3(0.0);
        vec3 g = vec3(0.0);
        for (int j = 0; j < 7; ++j) {
            int axis = (j - 1) >> 1;
            float sgn = ((j - 1) & 1) == 0 ? 1.0 : -1.0;
            vec3 offset = vec3(0.0);
            if (j > 0) offset[axis] = 0.5 * sgn;
            int sample_closest;
            vec3 sample_speed;
            float d = get_collider_mask_closest(particle.position + 0.5 + offset, k, sample_closest, sample_speed);
            if (j == 0) {
                dist = d;
                closest = sample_closest;
                extra_speed = sample_speed;
            } else {
                g[axis] += sgn * d;
            }
        }
        float mask_weight = 1.0;
        if (dist < width && collider[k].collider_active > 0.0 && mask_weight > 0.1) {
            vec3 u = (get_collider_velocity(particle.position + 0.5, closest) + extra_speed) *
                     collider[k].velocity_transfer_volume;
            float len = length(g);
            vec3 n = (len > 0.0 ? g / len : vec3(0.0)) * mask_weight;
            if ((collider[k].flags & COLLIDER_FLAG_DO_COLLISIONS) != 0u) {
                f.position = particle.position - particle.velocity / (length(particle.velocity) + 0.0001) * (width - dist);
                f.collision = 1.0;
                f.normal_at_collision = n;
                f.local_velocity = u;
            }
        }
    }
    feedback[i] = f;
}
