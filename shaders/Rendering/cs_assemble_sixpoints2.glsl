#version 440 core
// Packs the bottom, back and front images of the six-point capture into the red, green and blue
// channels of one image, each brightness through the whites and blacks adjustment and the
// exposure curve.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

#include "shaders/Common/color_correction.glinc"

// Units 0 to 5: lit from top, left, right, bottom, back and front.
layout(binding = 0) uniform sampler2D light_sampler[6];
layout(binding = 0) writeonly uniform image2D out_image;

uniform float six_points_exposure;
uniform float six_points_gamma;
uniform float six_points_blacks;
uniform float six_points_whites;

float F(float x) {
    return Exposure(WhitesBlacks(x, six_points_whites, six_points_blacks), six_points_exposure, six_points_gamma);
}

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(out_image)))) return;
    imageStore(out_image, p, vec4(F(texelFetch(light_sampler[3], p, 0).r), F(texelFetch(light_sampler[4], p, 0).r),
                                  F(texelFetch(light_sampler[5], p, 0).r), 1.0));
}
