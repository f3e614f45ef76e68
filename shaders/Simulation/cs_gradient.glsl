#version 440 core
// Subtracts the pressure gradient from the cell velocities, in place. A cell's gradient on an
// axis is the mean of its four corner pressures on the high side minus the mean of the four on
// the low side; corners past the last vertex of an axis count as pressure 0. Cells that touch a
// collider or a closed wall (in a block the 8³ block mask marks, with a collision mask other
// than 255) keep the velocity the collider preparation gave them.
//
// An invocation takes 2 × 2 columns of COLUMN cells along z, inside one 8³ block: the corners of
// the four cells in a plane are 3 × 3 vertices, and consecutive cells of a column share a plane,
// so a cell fetches about 2.25 pressures instead of 8 (same values, summed in the same order).
// The inputs are read as images (the velocity read and written in place, each cell by its own
// invocation): on the software driver an imageLoad costs about half a texelFetch.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 2) in;

#define COLUMN 4

layout(binding = 0, rgba16f) uniform image3D velocity_image;
layout(binding = 1, r16f) readonly uniform image3D pressure_in;
layout(binding = 2, r8ui) readonly uniform uimage3D collision_in;
layout(binding = 3, r32ui) readonly uniform uimage3D block_mask_8_in;

uniform ivec3 size;

float pressure_at(ivec3 v) {
    if (any(greaterThanEqual(v, size))) return 0.0;
    return imageLoad(pressure_in, v).x;
}

// The 3 × 3 pressures of plane z from the corner `origin`: rows along y, each along x.
struct Pressure_Plane {
    vec3 r[3];
};

Pressure_Plane pressure_plane(ivec2 origin, int z) {
    Pressure_Plane p;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) p.r[j][i] = pressure_at(ivec3(origin.x + i, origin.y + j, z));
    return p;
}

// Updates the cell c + s of the invocation's 2 × 2 (called with a constant s each), from the
// planes of its low and high corners.
void update_cell(ivec3 c, ivec2 s, bool free_block, Pressure_Plane low_plane, Pressure_Plane high_plane) {
    c.xy += s;
    if (any(greaterThanEqual(c, size))) return;
    vec3 u = imageLoad(velocity_image, c).xyz;
    if (free_block || imageLoad(collision_in, c).r == 255u) {
        vec3 high = vec3(0.0), low = vec3(0.0);
        for (int a = 0; a < 8; ++a) {
            ivec3 o = ivec3(a & 1, (a >> 1) & 1, (a >> 2) & 1);
            float p = o.z == 0 ? low_plane.r[s.y + o.y][s.x + o.x] : high_plane.r[s.y + o.y][s.x + o.x];
            high += mix(vec3(0.0), vec3(p), vec3(o));
            low += mix(vec3(p), vec3(0.0), vec3(o));
        }
        u -= (high - low) * 0.25;
    }
    imageStore(velocity_image, c, vec4(u, 0.0));
}

void main() {
    ivec3 c = ivec3(2 * ivec2(gl_GlobalInvocationID.xy), COLUMN * int(gl_GlobalInvocationID.z));
    if (any(greaterThanEqual(c, size))) return;
#ifdef GRADIENT_BLOCKS_FREE
    // Built for a block mask that marks no block: every cell is updated, and neither mask is read.
    const bool free_block = true;
#else
    bool free_block = imageLoad(block_mask_8_in, c >> 3).r == 0u;
#endif
    Pressure_Plane below = pressure_plane(c.xy, c.z);
    for (int j = 0; j < COLUMN && c.z < size.z; ++j, ++c.z) {
        Pressure_Plane above = pressure_plane(c.xy, c.z + 1);
        update_cell(c, ivec2(0, 0), free_block, below, above);
        update_cell(c, ivec2(1, 0), free_block, below, above);
        update_cell(c, ivec2(0, 1), free_block, below, above);
        update_cell(c, ivec2(1, 1), free_block, below, above);
        below = above;
    }
}
