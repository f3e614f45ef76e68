#version 440 core
// Carries the fine residual to the next coarser level: for coarse vertex c the full-weighting
// mean r̄ of the 27 fine vertices around 2c (weights (1, 2, 1) / 4 per axis), b = 4 r̄ (the
// coarse stencil spans twice the distance), 0 on the low faces, and the first guess
// x = b (8/9) / 8. Fine vertices outside the grid read as 0.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

layout(binding = 0) uniform sampler3D residual_sampler;
layout(binding = 0) writeonly uniform image3D b_image;
layout(binding = 1) writeonly uniform image3D x_image;

float residual_at(ivec3 f, ivec3 fine_size) {
    if (any(lessThan(f, ivec3(0))) || any(greaterThanEqual(f, fine_size))) return 0.0;
    return texelFetch(residual_sampler, f, 0).x;
}

void main() {
    ivec3 c = ivec3(gl_GlobalInvocationID);
    ivec3 coarse_size = imageSize(b_image);
    if (any(greaterThanEqual(c, coarse_size))) return;
    float b = 0.0;
    if (all(greaterThan(c, ivec3(0)))) {
        ivec3 fine_size = textureSize(residual_sampler, 0);
        const float w[3] = float[3](0.25, 0.5, 0.25);
        float r = 0.0;
        for (int z = -1; z <= 1; ++z)
            for (int y = -1; y <= 1; ++y)
                for (int x = -1; x <= 1; ++x)
                    r += w[x + 1] * w[y + 1] * w[z + 1] * residual_at(2 * c + ivec3(x, y, z), fine_size);
        b = 4.0 * r;
    }
    imageStore(b_image, c, vec4(b, 0.0, 0.0, 0.0));
    imageStore(x_image, c, vec4(b * (8.0 / 9.0) / 8.0, 0.0, 0.0, 0.0));
}
