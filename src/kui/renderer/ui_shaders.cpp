// The UI program of the "gl" back end: the stage texts of shaders/ (shared with the render
// interface's "kui" technique) inside the declarations this back end binds. The vertex stage
// pulls each primitive's record from the primitive buffer through the vertex word it receives
// as gl_VertexID; the fragment stage computes coverage, clipping and texturing analytically.
#include "kui/renderer/kui_renderer_internal.h"

#include "core/format.h"

#include <cstddef>
#include <string_view>

namespace kui_renderer {

namespace embedded {
extern const unsigned char ui_vertex[];
extern const std::size_t ui_vertex_size;
extern const unsigned char ui_fragment[];
extern const std::size_t ui_fragment_size;
}  // namespace embedded

namespace {

// What the shared stage texts expect of the program around them, as the "gl" back end
// provides it: the vertex words come in as gl_VertexID through the index buffer, the records
// from storage binding 0, textures from the first 16 units.
const char *common_declarations = R"GLSL(
layout(std430, binding = 0) readonly buffer Buffer_float { float data[]; };
#define kui_data(i) data[(i)]
)GLSL";

const char *vertex_declarations = R"GLSL(
uniform mat4 u_proj;
#define kui_vertex_word() uint(gl_VertexID)
out vec2 vs_position;
out vec4 vs_color;
out vec2 vs_uv;
flat out uint vs_kind;
flat out vec2 vs_origin;
flat out vec2 vs_size;
flat out vec4 vs_radii;
flat out float vs_thickness;
flat out uint vs_clip;
flat out uint vs_sampler;
flat out float vs_dash;
)GLSL";

const char *fragment_declarations = R"GLSL(
#define MAX_BINDFUL_SAMPLERS 16
uniform sampler2D u_samplers[MAX_BINDFUL_SAMPLERS];
in vec2 vs_position;
in vec4 vs_color;
in vec2 vs_uv;
flat in uint vs_kind;
flat in vec2 vs_origin;
flat in vec2 vs_size;
flat in vec4 vs_radii;
flat in float vs_thickness;
flat in uint vs_clip;
flat in uint vs_sampler;
flat in float vs_dash;
layout(location = 0) out vec4 fs_color;

vec4 kui_sample(uint index, vec2 uv) {
    switch (index) {
    case 0u: return vec4(1);
    case 1u: return vec4(1, 0, 0, 1);
    case 2u: return texture(u_samplers[0], uv);
    case 3u: return texture(u_samplers[1], uv);
    case 4u: return texture(u_samplers[2], uv);
    case 5u: return texture(u_samplers[3], uv);
    case 6u: return texture(u_samplers[4], uv);
    case 7u: return texture(u_samplers[5], uv);
    case 8u: return texture(u_samplers[6], uv);
    case 9u: return texture(u_samplers[7], uv);
    case 10u: return texture(u_samplers[8], uv);
    case 11u: return texture(u_samplers[9], uv);
    case 12u: return texture(u_samplers[10], uv);
    case 13u: return texture(u_samplers[11], uv);
    case 14u: return texture(u_samplers[12], uv);
    case 15u: return texture(u_samplers[13], uv);
    case 16u: return texture(u_samplers[14], uv);
    case 17u: return texture(u_samplers[15], uv);
    }
    return vec4(0);
}
)GLSL";

// The stage text without its package annotations (the render interface's shader package
// carries the same files, where those lines name the module and its imports).
void append_without_annotations(std::string &out, const unsigned char *bytes, std::size_t size) {
    std::string_view text(reinterpret_cast<const char *>(bytes), size);
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
        if (!line.starts_with("#pragma QWZ ")) out += line;
        text.remove_prefix(line.size());
    }
}

std::string with_header(const char *declarations, const unsigned char *body, std::size_t body_size) {
    std::string s = "#version 450 core\n";
#define PRIM_KIND(name, value, bytes) s += core::format("#define KIND_%s %du\n", #name, value);
#include "kui/renderer/prim_kinds.def"
#undef PRIM_KIND
    s += common_declarations;
    s += declarations;
    append_without_annotations(s, body, body_size);
    return s;
}

}  // namespace

std::string ui_vertex_source() { return with_header(vertex_declarations, embedded::ui_vertex, embedded::ui_vertex_size); }
std::string ui_fragment_source() {
    return with_header(fragment_declarations, embedded::ui_fragment, embedded::ui_fragment_size);
}

}  // namespace kui_renderer
