#version 440 core
// Draws imported meshes from the transformed-vertex buffer as non-indexed triangles, starting
// at the mesh's first transformed vertex. The colour gains a soft top light from the normal.

layout(std430, binding = 0) readonly buffer Transformed_Vertices {
    vec4 vertex_transformed[];
};

uniform mat4 pvm;
uniform uint mesh_offset;

out vec3 position;
out vec3 normal;
out vec3 color;
out vec4 vertex_masks;

void main() {
    uint base = 4u * (mesh_offset + uint(gl_VertexID));
    vec4 p = vertex_transformed[base];
    vec4 v = vertex_transformed[base + 1u];
    vec4 c = vertex_transformed[base + 3u];
    position = p.xyz;
    normal = vec3(p.w, v.w, c.w);
    vertex_masks = vertex_transformed[base + 2u];
    color = c.rgb + max(0.0, (normal.z + 1.0) * 0.5);
    gl_Position = pvm * vec4(p.xyz, 1.0);
}
