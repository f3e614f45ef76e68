#version 440 core
// Exchanges the contents of two 3D textures of equal size. Texture 0 and image 0 are the same
// texture, as are texture 1 and image 1; every invocation reads both texels before it writes.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

layout(binding = 0) uniform sampler3D x_sampler1;
layout(binding = 1) uniform sampler3D x_sampler2;
layout(binding = 0) writeonly uniform image3D x_image1;
layout(binding = 1) writeonly uniform image3D x_image2;

uniform ivec3 size;

void main() {
    ivec3 idx = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(idx, size))) return;
    vec4 d1 = texelFetch(x_sampler1, idx, 0);
    vec4 d2 = texelFetch(x_sampler2, idx, 0);
    imageStore(x_image1, idx, d2);
    imageStore(x_image2, idx, d1);
}
