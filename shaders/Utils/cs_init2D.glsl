#version 440 core
// Fills a rectangle of a 2D image: `size` texels from `offset`.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(binding = 0) writeonly uniform image2D out_image;

uniform vec4 init_value;
uniform ivec2 offset;
uniform ivec2 size;

void main() {
    ivec2 idx = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(idx, size))) return;
    imageStore(out_image, idx + offset, init_value);
}
