#version 440 core
// Draws one channel's run of the histogram buffer as white bars on black, greyed outside the
// selected bounds. pixel_to_hist maps a pixel to (bin position, count); with log_y the count
// axis is a power of ten.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

layout(std430, binding = 0) readonly buffer histograms_buffer {
    uint histograms[400];
};
layout(binding = 0) writeonly uniform image2D output_image;

uniform int bin_offset;
uniform vec2 pixel_to_hist;
uniform vec2 bounds;
uniform bool log_y;

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(output_image)))) return;
    vec2 h = vec2(p) * pixel_to_hist;
    if (log_y) h.y = pow(10.0, h.y);
    int bin = clamp(int(h.x), 0, 99) + bin_offset;
    float colour = h.y < float(histograms[bin]) ? 1.0 : 0.0;
    if (h.x < bounds[0] || h.x > bounds[1]) colour = 0.6 * 0.3 + 0.4 * colour;
    imageStore(output_image, p, vec4(vec3(colour), 1.0));
}
