#version 440 core
// One pass of the longest-arrow search over the vector grid: reads `count` values from
// read_offset and writes ceil(count / 2) maxima of pairs from write_offset, each in all four
// components. The first pass takes the length of each arrow's xyz, later passes the x of the
// previous pass's maxima. The two ranges never overlap.

layout(local_size_x = 256, local_size_y = 1, local_size_z = 1) in;

layout(std430, binding = 0) buffer VectorGrid {
    vec4 vector_grid[];
};

uniform int read_offset;
uniform int write_offset;
uniform bool first;
uniform int count;

float value_at(int i) {
    vec4 v = vector_grid[read_offset + i];
    return first ? length(v.xyz) : v.x;
}

void main() {
    int n = count;
    int m = (n + 1) / 2;
    int k = int(gl_GlobalInvocationID.x);
    if (k >= m) return;
    float a = value_at(2 * k);
    if (2 * k + 1 < n) a = max(a, value_at(2 * k + 1));
    vector_grid[write_offset + k] = vec4(a);
}
