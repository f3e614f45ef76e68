#version 460 core
// From the bucket counts: the start of every key's range in the sorted list (keys 1 to 255
// from the front, cursor[k] for key k + 1) and the indirect draw command, four vertices per
// particle and one instance per sorted particle. One work group.

layout(local_size_x = 256, local_size_y = 1, local_size_z = 1) in;

layout(std430, binding = 0) readonly buffer Bucket_Counts {
    uint bucket_counts[256];
};
layout(std430, binding = 1) buffer Sorted_Indices {
    uint cursors[256];
    uint sorted[];
};
layout(std430, binding = 2) writeonly buffer Indirect {
    uint draw_command[4];
};

shared uint scan[256];

void main() {
    uint t = gl_LocalInvocationIndex;
    scan[t] = bucket_counts[t];
    barrier();
    for (uint offset = 1u; offset < 256u; offset <<= 1u) {
        uint add = t >= offset ? scan[t - offset] : 0u;
        barrier();
        scan[t] += add;
        barrier();
    }
    cursors[t] = t < 255u ? scan[t] - scan[0] : 0u;
    if (t == 0u) {
        draw_command[0] = 4u;
        draw_command[1] = scan[255] - scan[0];
        draw_command[2] = 0u;
        draw_command[3] = 0u;
    }
}
