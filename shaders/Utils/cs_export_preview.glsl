#version 440 core
// The preview of an export layer: picks the channels to show, composites them over the
// background colour and stores an opaque image.
//
// channels.rgb name the input channel (0 to 3) shown as red, green and blue, or 0 where
// negative; channels.a names the coverage channel, or full coverage where negative.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(binding = 0) uniform sampler2D input_sampler;
layout(binding = 0) writeonly uniform image2D output_image;

uniform ivec2 size;
uniform ivec4 channels;
uniform vec3 bg_color;
uniform bool is_gamma_compressed;
uniform bool straight_alpha;

float pick(vec4 v, int channel, float otherwise) {
    return channel >= 0 ? v[clamp(channel, 0, 3)] : otherwise;
}

void main() {
    ivec2 idx = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(idx, size))) return;
    vec4 v = texelFetch(input_sampler, idx, 0);
    vec4 c = vec4(pick(v, channels.r, 0.0), pick(v, channels.g, 0.0), pick(v, channels.b, 0.0),
                  pick(v, channels.a, 1.0));
    if (is_gamma_compressed) c.rgb = pow(max(c.rgb, vec3(0.0)), vec3(2.2));
    if (straight_alpha) {
        c.rgb = bg_color * (1.0 - c.a) + c.rgb * c.a;
    } else {
        c.rgb = bg_color * (1.0 - c.a) + c.rgb;
    }
    if (is_gamma_compressed) c.rgb = pow(max(c.rgb, vec3(0.0)), vec3(1.0 / 2.2));
    imageStore(output_image, idx, vec4(c.rgb, 1.0));
}
