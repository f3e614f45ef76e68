#version 440 core
// The divergence at every pressure vertex: minus the sum of the velocity differences across the
// vertex (each side the mean over its four adjacent cells), plus the divergence source of the
// vertex's cell. Vertices on the low faces (a coordinate 0) hold 0; after the solve, vertices
// inside a collider hold 0 as well. Optionally writes the first guess of the pressure.
//
// An invocation takes 2 × 2 columns of COLUMN vertices along z: the cells around the four
// vertices in a plane are 3 × 3, and consecutive vertices of a column share a plane of cells, so
// a vertex fetches about 2.25 velocities instead of 8 (same values, summed in the same order).
// The inputs are read as images: on the software driver an imageLoad costs about half a
// texelFetch, for the same value.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 2) in;

#define COLUMN 4

layout(binding = 2, rgba16f) readonly uniform image3D velocity_in;
layout(binding = 3, r16f) readonly uniform image3D extra_divergence_in;
layout(binding = 4, r8ui) readonly uniform uimage3D collision_in;
layout(binding = 0) writeonly uniform image3D divergence_image;
layout(binding = 1) writeonly uniform image3D pressure_image;

uniform ivec3 size;
// Built with DIVERGENCE_MODES_KNOWN, the two modes are the constants DIVERGENCE_PRE and
// DIVERGENCE_INITIALIZE_PRESSURE (0 or 1) instead: the driver runs the code behind a uniform
// test whatever it gives.
#ifdef DIVERGENCE_MODES_KNOWN
#define is_pre_divergence (DIVERGENCE_PRE != 0)
#define initialize_pressure (DIVERGENCE_INITIALIZE_PRESSURE != 0)
#else
uniform bool is_pre_divergence;
uniform bool initialize_pressure;
#endif

// The 3 × 3 cell velocities of plane z from the cell `origin`: rows along y, each along x.
// Cells outside the grid (only next to vertices that hold 0, or past the last vertex) read 0.
struct Velocity_Plane {
    vec3 r[3][3];
};

Velocity_Plane velocity_plane(ivec2 origin, int z) {
    Velocity_Plane p;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            ivec3 c = ivec3(origin.x + i, origin.y + j, z);
            p.r[j][i] = any(greaterThanEqual(uvec3(c), uvec3(size))) ? vec3(0.0) : imageLoad(velocity_in, c).xyz;
        }
    return p;
}

// The vertex v + s of the invocation's 2 × 2 (called with a constant s each); its eight cells
// are v + s − 1 + (0 or 1 per axis), from the planes below (z − 1) and at z.
void divergence_at(ivec3 v, ivec2 s, Velocity_Plane low_plane, Velocity_Plane high_plane) {
    v.xy += s;
    if (any(greaterThanEqual(v, size))) return;
    float divergence = 0.0;
    if (all(greaterThan(v, ivec3(0)))) {
        // Offset 1 on an axis is the side of the cells whose index on that axis equals v's.
        vec3 high = vec3(0.0), low = vec3(0.0);
        for (int c = 0; c < 8; ++c) {
            ivec3 o = ivec3(c & 1, (c >> 1) & 1, (c >> 2) & 1);
            vec3 u = o.z == 0 ? low_plane.r[s.y + o.y][s.x + o.x] : high_plane.r[s.y + o.y][s.x + o.x];
            high += mix(vec3(0.0), u, vec3(o));
            low += mix(u, vec3(0.0), vec3(o));
        }
        vec3 difference = (high - low) * 0.25;
        divergence = -(difference.x + difference.y + difference.z) + imageLoad(extra_divergence_in, v).x;
        if (!is_pre_divergence && (imageLoad(collision_in, v).r & 1u) == 0u) divergence = 0.0;
    }
    imageStore(divergence_image, v, vec4(divergence, 0.0, 0.0, 0.0));
    if (initialize_pressure) imageStore(pressure_image, v, vec4(divergence * (8.0 / 9.0) / 8.0, 0.0, 0.0, 0.0));
}

void main() {
    ivec3 v = ivec3(2 * ivec2(gl_GlobalInvocationID.xy), COLUMN * int(gl_GlobalInvocationID.z));
    if (any(greaterThanEqual(v, size))) return;
    ivec2 origin = v.xy - 1;
    Velocity_Plane below = velocity_plane(origin, v.z - 1);
    for (int j = 0; j < COLUMN && v.z < size.z; ++j, ++v.z) {
        Velocity_Plane above = velocity_plane(origin, v.z);
        divergence_at(v, ivec2(0, 0), below, above);
        divergence_at(v, ivec2(1, 0), below, above);
        divergence_at(v, ivec2(0, 1), below, above);
        divergence_at(v, ivec2(1, 1), below, above);
        below = above;
    }
}
