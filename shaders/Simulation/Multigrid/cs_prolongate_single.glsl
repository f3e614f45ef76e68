#version 440 core
// Adds the coarse correction to the fine solution, in place: fine vertex f gets the trilinear
// interpolation of the coarse x at f / 2 (the mean of the coarse vertices floor(f / 2) +
// (f mod 2) · a, a ∈ {0, 1}³). Vertices with a coordinate 0 are left alone. Coarse vertices past
// the last one read as 0 (open faces); across a closed face the reads are clamped instead, to
// index 1 on a low face and to the last vertex on a high face.
//
// One work group per 16³ tile of fine vertices; an invocation takes the 2³ fine vertices 2c + o
// (o ∈ {0, 1}³) of one coarse vertex c, which all interpolate from the eight coarse vertices
// c + a: it fetches those once and sums, for each fine vertex, the same eight values in the same
// order as a sum per fine vertex would (so the values are the same), for two fetches per fine
// vertex instead of nine. Both levels are read as R16F images (the fine one is read and written
// in place, each vertex by its own invocation): on the software driver an imageLoad costs about
// half a texelFetch.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

layout(binding = 1, r16f) readonly uniform image3D coarse_image;
layout(binding = 0, r16f) uniform image3D fine_image;

uniform ivec3 size;  // the fine size / 2: the coarse grid
uniform uint u_bbox_collision_mask;

// Closed-face bits: floor 1, ceiling 2, minus X 4, plus X 8, minus Y 16, plus Y 32.
bool face_closed(uint bit) {
    return (u_bbox_collision_mask & bit) != 0u;
}

float coarse_at(ivec3 i) {
    bvec3 low_closed = bvec3(face_closed(4u), face_closed(16u), face_closed(1u));
    bvec3 high_closed = bvec3(face_closed(8u), face_closed(32u), face_closed(2u));
    for (int a = 0; a < 3; ++a) {
        if (low_closed[a]) i[a] = max(1, i[a]);
        if (high_closed[a]) i[a] = min(size[a] - 1, i[a]);
    }
    if (any(lessThan(i, ivec3(0))) || any(greaterThanEqual(i, size))) return 0.0;
    return imageLoad(coarse_image, i).x;
}

void main() {
    ivec3 c = ivec3(gl_GlobalInvocationID);
    ivec3 fine_size = imageSize(fine_image);
    if (any(greaterThanEqual(2 * c, fine_size))) return;
    // The eight coarse vertices c + a, a = (a & 1, (a >> 1) & 1, (a >> 2) & 1).
    float coarse[8];
    for (int a = 0; a < 8; ++a) coarse[a] = coarse_at(c + ivec3(a & 1, (a >> 1) & 1, (a >> 2) & 1));
    for (int k = 0; k < 8; ++k) {
        ivec3 o = ivec3(k & 1, (k >> 1) & 1, (k >> 2) & 1);
        ivec3 f = 2 * c + o;
        if (any(greaterThanEqual(f, fine_size)) || any(equal(f, ivec3(0)))) continue;
        // Coarse vertex c + o · a for each a: the index of o · a among the eight.
        float e = 0.0;
        for (int a = 0; a < 8; ++a) e += coarse[a & k];
        float x = imageLoad(fine_image, f).x;
        imageStore(fine_image, f, vec4(x + e * 0.125, 0.0, 0.0, 0.0));
    }
}
