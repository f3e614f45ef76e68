#version 440 core
// Writes one frame of a sequence capture upside down into an image of `sprite_size`.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(binding = 0) uniform sampler2D input_sampler;
layout(binding = 0) writeonly uniform image2D out_image;

uniform ivec2 sprite_size;

void main() {
    ivec2 idx = ivec2(gl_GlobalInvocationID.xy);
    if (idx.x >= sprite_size.x || idx.y >= sprite_size.y) return;
    vec4 c = any(greaterThanEqual(idx, textureSize(input_sampler, 0))) ? vec4(0.0) : texelFetch(input_sampler, idx, 0);
    imageStore(out_image, ivec2(idx.x, sprite_size.y - 1 - idx.y), c);
}
