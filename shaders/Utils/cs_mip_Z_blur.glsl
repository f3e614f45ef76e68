#version 440 core
// Blur of the scattered light of one mip level along Z, dimmed by the density it crosses:
// walking away from the texel in both directions, the occlusion accumulated so far (decaying by
// `distance_attenuation` per texel) attenuates the light of each tap by exp(−a · occlusion /
// radius) per colour channel. Taps weigh a smoothstep falloff over the radius. x keeps
// the ambient term of `Mip0_Ext`; yzw receive the blurred light.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

layout(binding = 0) uniform sampler3D source_sampler;  // x density, yzw light
layout(binding = 2) uniform sampler3D ambient_sampler;  // Mip0_Ext: the ambient term of level 0
layout(binding = 0) writeonly uniform image3D out_image;

uniform float radius;                // in texels of this level
uniform float distance_attenuation;  // factor on the accumulated density per texel walked
uniform vec3 occlusion;              // occlusion strength per colour channel

// Texels past the level's edge hold neither density nor light, like its border colour.
vec4 fetch_source(ivec3 p, ivec3 size) {
    if (any(lessThan(p, ivec3(0))) || any(greaterThanEqual(p, size))) return vec4(0.0);
    return texelFetch(source_sampler, p, 0);
}

void main() {
    ivec3 i = ivec3(gl_GlobalInvocationID);
    ivec3 size = imageSize(out_image);
    if (any(greaterThanEqual(i, size))) return;
    const ivec3 e = ivec3(0, 0, 1);
    int R = int(round(radius));
    vec3 k = occlusion / max(radius, 1e-6);
    vec3 sum = vec3(0.0);
    float total = 0.0;
    // Forward, including the texel itself.
    float a = 0.0;
    for (int j = 0; j <= R; ++j) {
        float t = clamp((radius + 1.0 - float(j)) / (radius + 1.0), 0.0, 1.0);
        float weight = t * t * (3.0 - 2.0 * t);
        vec4 v = fetch_source(i + j * e, size);
        a = a * distance_attenuation + v.x;
        sum += weight * v.yzw * exp(-a * k);
        total += weight;
    }
    // Backward.
    a = 0.0;
    for (int j = 1; j <= R; ++j) {
        float t = clamp((radius + 1.0 - float(j)) / (radius + 1.0), 0.0, 1.0);
        float weight = t * t * (3.0 - 2.0 * t);
        vec4 v = fetch_source(i - j * e, size);
        a = a * distance_attenuation + v.x;
        sum += weight * v.yzw * exp(-a * k);
        total += weight;
    }
    imageStore(out_image, i, vec4(texelFetch(ambient_sampler, i, 0).x, sum / max(total, 1e-6)));
}
