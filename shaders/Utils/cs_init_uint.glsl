#version 440 core
// Fills an unsigned 3D image with one value.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

layout(binding = 0) writeonly uniform uimage3D out_image;

uniform uvec4 init_value;

void main() {
    imageStore(out_image, ivec3(gl_GlobalInvocationID), init_value);
}
