#pragma QWZ name kui_access
// How the UI stages reach their data in the "kui" technique: vertex words and primitive
// records through storage, textures through the technique's eight samplers.
#define kui_vertex_word() b_vertices(gl_VertexID)
#define kui_data(i) b_records(i)

vec4 kui_sample(uint index, vec2 uv) {
    switch (index) {
    case 0u: return vec4(1);
    case 1u: return vec4(1, 0, 0, 1);
    case 2u: return texture(u_texture0, uv);
    case 3u: return texture(u_texture1, uv);
    case 4u: return texture(u_texture2, uv);
    case 5u: return texture(u_texture3, uv);
    case 6u: return texture(u_texture4, uv);
    case 7u: return texture(u_texture5, uv);
    case 8u: return texture(u_texture6, uv);
    case 9u: return texture(u_texture7, uv);
    }
    return vec4(0);
}
