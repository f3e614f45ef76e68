#version 440 core
// Voxelization raster: one instance per triangle. Each triangle goes to the viewport of the axis
// its face normal points along most, projected onto the other two axes, so that every fragment
// falls into one voxel.
#extension GL_ARB_shader_viewport_layer_array : require

layout(std430, binding = 0) readonly buffer Transformed_Vertices {
    vec4 vertex_transformed[];
};

uniform uint triangle_offset;
uniform vec3 to_voxel_offset;
uniform ivec3 num_voxels;
uniform float to_voxel_scale;

out vec3 pos;
out vec4 masks;
flat out vec3 corner_a;
flat out vec3 corner_b;
flat out vec3 corner_c;
flat out uint triangle;

vec3 to_voxel(vec3 p) { return (p + to_voxel_offset) * to_voxel_scale; }

void main() {
    uint t = uint(gl_InstanceID) + triangle_offset;
    vec3 a = vertex_transformed[12u * t].xyz;
    vec3 b = vertex_transformed[12u * t + 4u].xyz;
    vec3 c = vertex_transformed[12u * t + 8u].xyz;
    vec3 n = abs(cross(b - a, c - a));
    uint k = uint(gl_VertexID);
    vec3 p = to_voxel(vertex_transformed[12u * t + 4u * k].xyz);
    masks = vertex_transformed[12u * t + 4u * k + 2u];
    pos = p;
    corner_a = to_voxel(a);
    corner_b = to_voxel(b);
    corner_c = to_voxel(c);
    triangle = t;

    vec3 uvw = -1.0 + 2.0 * (p / vec3(num_voxels));
    if (n.x > n.y && n.x > n.z) {
        gl_ViewportIndex = 0;
        gl_Position = vec4(uvw.yz, 0.0, 1.0);
    } else if (n.y > n.z) {
        gl_ViewportIndex = 1;
        gl_Position = vec4(uvw.xz, 0.0, 1.0);
    } else {
        gl_ViewportIndex = 2;
        gl_Position = vec4(uvw.xy, 0.0, 1.0);
    }
}
