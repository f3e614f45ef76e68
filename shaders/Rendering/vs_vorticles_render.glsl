#version 440 core
// The vorticle display: per vorticle (one instance each) a disc across its axis and two thin
// quads along it, 18 vertices, sized by the vorticle and placed in world units. Instances past
// the drawn count are moved far along their axis, out of the view. The colour greys with the
// distance; alpha carries the spin weighted by the life, and the distance to the camera in
// voxels goes to the fragment stage.

#include "shaders/Common/vorticles.glinc"

layout(std430, binding = 0) readonly buffer GPU_vorticles {
    Vorticle vorticles[];
};

uniform mat4 M;
uniform mat4 PVM;
uniform vec3 cam_f;
uniform vec3 cam_u;
uniform vec3 cam_r;
uniform vec3 cam_pos;
uniform float display_scale;
uniform int particles_count;
uniform float to_voxel_scale;
uniform float voxel_size;
uniform vec3 center_pos;

out vec3 uvw;
out vec4 color;
out float distance_to_camera;

// The corners in the frame (r, f, u) and their texture coordinates: the disc (two triangles),
// then the two quads along the axis.
const vec3 corners[18] = vec3[18](
    vec3(-1, 0, -1), vec3(1, 0, -1), vec3(1, 0, 1), vec3(-1, 0, -1), vec3(1, 0, 1), vec3(-1, 0, 1),
    vec3(0, -1, -0.05), vec3(0, 1, -0.05), vec3(0, 1, 0.05), vec3(0, -1, -0.05), vec3(0, 1, 0.05), vec3(0, -1, 0.05),
    vec3(-0.05, -1, 0), vec3(-0.05, 1, 0), vec3(0.05, 1, 0), vec3(-0.05, -1, 0), vec3(0.05, 1, 0), vec3(0.05, -1, 0));

void main() {
    int k = gl_InstanceID;
    Vorticle v = vorticles[k];
    float s = v.size * voxel_size * 0.75;
    vec3 centre = v.position * voxel_size - center_pos;
    vec3 f = normalize(v.rotation_axis);
    vec3 u = abs(dot(f, vec3(0, 0, 1))) > 0.9 ? vec3(1, 0, 0) : vec3(0, 0, 1);
    vec3 r = normalize(cross(u, f));
    u = cross(r, f);

    vec3 a = corners[gl_VertexID];
    uvw = gl_VertexID < 6 ? vec3(a.x, a.z, 0.0) : vec3(a.x, a.z, 1.0);
    vec3 world = centre + (a.x * r + a.y * f + a.z * u) * s;
    if (k >= particles_count) world += f * 100000.0 * s;

    gl_Position = PVM * vec4(world, 1.0);
    color = vec4(vec3(clamp(1.5 - length(gl_Position.xyz) * 0.0025, 0.1, 1.0)),
                 v.rotation_velocity * vorticle_life_weight(v.current_lifetime));
    distance_to_camera = length(cam_pos - world) * to_voxel_scale;
}
