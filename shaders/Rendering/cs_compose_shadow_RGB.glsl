#version 440 core
// The shapes shadow image: the colour image darkened by the occlusion image (its square root,
// averaged with weights 0.5), whitened where the occlusion's blue channel falls short of it.
// Pixels beyond the image are dropped by the store.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

layout(binding = 0) uniform sampler2D occlusion_sampler;
layout(binding = 1) uniform sampler2D rgb_sampler;
layout(binding = 0) writeonly uniform image2D output_image;

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    vec3 c = texelFetch(rgb_sampler, p, 0).rgb;
    vec3 o = pow(max(texelFetch(occlusion_sampler, p, 0).rgb, vec3(0.0)), vec3(0.5));
    float occlusion = dot(o, vec3(0.5));
    if (occlusion != o.z && occlusion != 0.0) c = mix(c, vec3(1.0), 1.0 - o.z / occlusion);
    imageStore(output_image, p, vec4(c * occlusion + (1.0 - occlusion), 1.0));
}
