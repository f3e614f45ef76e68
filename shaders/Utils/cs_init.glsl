#version 440 core
// Fills a 3D image with one value.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

layout(binding = 0) writeonly uniform image3D out_image;

uniform vec4 init_value;

void main() {
    // Stores past the image's extent have no effect.
    imageStore(out_image, ivec3(gl_GlobalInvocationID), init_value);
}
