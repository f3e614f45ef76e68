#version 440 core
// For each tile, a 27-bit mask of its occupied 3x3x3 neighbourhood: bit 9l + 3j + i stands for
// the tile at offset (i - 1, j - 1, l - 1). The occupancy comes as a float texture (unit 0) or,
// with `integer_input`, as an unsigned one (unit 1).

layout(local_size_x = 4, local_size_y = 32, local_size_z = 1) in;

layout(binding = 0) uniform sampler3D occupancy_sampler;
layout(binding = 1) uniform usampler3D occupancy_uint_sampler;
layout(binding = 0, r32ui) writeonly uniform uimage3D out_image;

uniform ivec3 size;
uniform bool integer_input;

bool occupied(ivec3 p) {
    if (any(lessThan(p, ivec3(0))) || any(greaterThanEqual(p, size))) return false;
    if (integer_input) return texelFetch(occupancy_uint_sampler, p, 0).r != 0u;
    return texelFetch(occupancy_sampler, p, 0).r != 0.0;
}

void main() {
    ivec3 g = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(g, size))) return;
    uint bits = 0u;
    for (int l = 0; l < 3; ++l)
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i)
                if (occupied(g + ivec3(i, j, l) - 1)) bits |= 1u << uint(9 * l + 3 * j + i);
    imageStore(out_image, g, uvec4(bits));
}
