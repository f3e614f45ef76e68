#version 440 core
// Writes a rendered sprite into its cell of a flipbook, upside down, mixed with what the cell
// holds by `flipbook_weight`. Cells are `sprite_size` texels, in rows of
// flipbook_size.x / sprite_size.x; sprite `flipbook_index` goes to column index mod n, row
// index / n. A sprite whose row lies past the flipbook is not written.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(binding = 0) uniform sampler2D input_sampler;
layout(binding = 1) uniform sampler2D output_sampler;
layout(binding = 0) writeonly uniform image2D out_image;

uniform ivec2 sprite_size;
uniform ivec2 flipbook_size;
uniform int flipbook_index;
uniform float flipbook_weight;

void main() {
    ivec2 idx = ivec2(gl_GlobalInvocationID.xy);
    // Invocations past the sprite (work groups round the dispatch up) would land in the
    // neighbouring cells.
    if (idx.x >= sprite_size.x || idx.y >= sprite_size.y) return;
    vec4 c = texelFetch(input_sampler, idx, 0);
    int n = flipbook_size.x / sprite_size.x;
    int i = flipbook_index % n;
    int j = flipbook_index / n;
    if (j * sprite_size.y >= flipbook_size.y) return;
    ivec2 p = ivec2(i, j) * sprite_size + ivec2(idx.x, sprite_size.y - 1 - idx.y);
    imageStore(out_image, p, mix(texelFetch(output_sampler, p, 0), c, clamp(flipbook_weight, 0.0, 1.0)));
}
