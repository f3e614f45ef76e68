#version 440 core
// The empty-space accelerator: one byte per half-resolution texel, 1 when any smoke, fuel or
// flames lie in the 4 × 4 × 4 source texels around it (2i − 1 to 2i + 2 per axis), else 0.
// Eight trilinear samples placed on texel corners cover the footprint; every source texel in it
// reaches one of them with a weight of at least 1/8.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

layout(binding = 0) uniform sampler3D voxel_sampler;
layout(binding = 0, r8) writeonly uniform image3D accelerator_image;

void main() {
    ivec3 i = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(i, imageSize(accelerator_image)))) return;
    vec3 size = vec3(textureSize(voxel_sampler, 0));
    float m = 0.0;
    for (int z = -1; z <= 1; z += 2)
        for (int y = -1; y <= 1; y += 2)
            for (int x = -1; x <= 1; x += 2) {
                vec4 v = texture(voxel_sampler, (vec3(2 * i + 1) + vec3(x, y, z)) / size);
                m = max(m, max(v.x, max(v.z, v.w)));
            }
    imageStore(accelerator_image, i, vec4(m >= 1e-25 ? 1.0 : 0.0));
}
