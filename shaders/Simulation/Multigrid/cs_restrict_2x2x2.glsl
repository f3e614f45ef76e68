#version 440 core
// Carries the fine residual to the next coarser level: for coarse vertex c the full-weighting
// mean r̄ of the 27 fine vertices around 2c (weights (1, 2, 1) / 4 per axis), b = 4 r̄ (the
// coarse stencil spans twice the distance), 0 on the low faces, and the first guess
// x = b (8/9) / 8. Fine vertices outside the grid read as 0.
//
// An invocation takes a column of COLUMN coarse vertices along z: consecutive ones share the
// fine plane between them, which is fetched once, for 18 fetches per coarse vertex instead of 27.
// The 27 terms are summed in the same order (z, then y, then x, from −1) as for one vertex
// alone, so the values do not depend on the column. The residual is read as an R16F image: on
// the software driver an imageLoad costs about half a texelFetch.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 2) in;

#define COLUMN 4

layout(binding = 2, r16f) readonly uniform image3D residual_image;
layout(binding = 0) writeonly uniform image3D b_image;
layout(binding = 1) writeonly uniform image3D x_image;

float residual_at(ivec3 f, ivec3 fine_size) {
    if (any(greaterThanEqual(uvec3(f), uvec3(fine_size)))) return 0.0;
    return imageLoad(residual_image, f).x;
}

// The 3 × 3 fine vertices around 2c.xy in plane z, x fastest.
void load_plane(ivec3 c, int z, ivec3 fine_size, out float p[9]) {
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x) p[3 * (y + 1) + x + 1] = residual_at(ivec3(2 * c.x + x, 2 * c.y + y, z), fine_size);
}

void main() {
    ivec3 c = ivec3(gl_GlobalInvocationID.xy, COLUMN * int(gl_GlobalInvocationID.z));
    ivec3 coarse_size = imageSize(b_image);
    if (any(greaterThanEqual(c, coarse_size))) return;
    ivec3 fine_size = imageSize(residual_image);
    const float w[3] = float[3](0.25, 0.5, 0.25);
    float below[9], middle[9], above[9];
    load_plane(c, 2 * c.z - 1, fine_size, below);
    for (int j = 0; j < COLUMN && c.z < coarse_size.z; ++j, ++c.z) {
        load_plane(c, 2 * c.z, fine_size, middle);
        load_plane(c, 2 * c.z + 1, fine_size, above);
        float b = 0.0;
        if (all(greaterThan(c, ivec3(0)))) {
            float r = 0.0;
            for (int i = 0; i < 9; ++i) r += w[i % 3] * w[i / 3] * w[0] * below[i];
            for (int i = 0; i < 9; ++i) r += w[i % 3] * w[i / 3] * w[1] * middle[i];
            for (int i = 0; i < 9; ++i) r += w[i % 3] * w[i / 3] * w[2] * above[i];
            b = 4.0 * r;
        }
        imageStore(b_image, c, vec4(b, 0.0, 0.0, 0.0));
        imageStore(x_image, c, vec4(b * (8.0 / 9.0) / 8.0, 0.0, 0.0, 0.0));
        below = above;
    }
}
