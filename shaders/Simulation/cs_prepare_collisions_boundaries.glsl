#version 440 core
// One face layer of a collision mask: with u_should_set every texel of the layer becomes
// u_face_mask; otherwise it keeps only the corners of u_face_mask (those off the closed wall),
// and on the top level the cell's velocity becomes zero. Invocation (a, b) addresses texel
// (u_offset, a, b) for x (u_dir_id 0), (a, u_offset, b) for y (1) and (a, b, u_offset) for z (2).

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

layout(binding = 0) uniform usampler3D collision_sampler;

layout(binding = 0, r8ui) writeonly uniform uimage3D collision_image;
layout(binding = 1) writeonly uniform image3D velocity_image;

uniform bool u_is_top_level;  // the mask of the simulation grid, whose velocity is bound
uniform bool u_should_set;
uniform uint u_face_mask;
uniform int u_dir_id;  // the axis across the face
uniform int u_offset;  // the layer along that axis

void main() {
    ivec2 ab = ivec2(gl_GlobalInvocationID.xy);
    ivec3 t = u_dir_id == 0 ? ivec3(u_offset, ab.x, ab.y) : (u_dir_id == 1 ? ivec3(ab.x, u_offset, ab.y) : ivec3(ab, u_offset));
    if (any(lessThan(t, ivec3(0))) || any(greaterThanEqual(t, textureSize(collision_sampler, 0)))) return;
    if (u_should_set) {
        imageStore(collision_image, t, uvec4(u_face_mask));
        return;
    }
    imageStore(collision_image, t, uvec4(texelFetch(collision_sampler, t, 0).r & u_face_mask));
    if (u_is_top_level) imageStore(velocity_image, t, vec4(0.0));
}
