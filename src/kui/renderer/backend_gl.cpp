// The "gl" back end: the whole frame in one indexed draw. The sorted vertex words are the
// element indices; the vertex stage receives each as gl_VertexID.
#include "kui/renderer/kui_renderer_internal.h"

#include "core/format.h"
#include "core/log.h"
#include "gl/gl.h"
#include "kui/kprofiler/kprofiler.h"

#include <xxhash.h>

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace kui_renderer {

struct Texture {
    GLuint name = 0;
    u8 owned = 0;  // 1 created here, 0 linked for one frame
};

namespace {

struct Gl_State {
    void *window = nullptr;
    void *context = nullptr;
    GLuint vertex_array = 0;
    GLuint index_buffer = 0;
    GLuint primitive_buffer = 0;
    GLuint program = 0;
    Texture_Slots<Texture, gl_texture_slots, gl_texture_units> textures;
    i32 width = 0;
    i32 height = 0;
    GLint proj_location = -1;
    f32 clear[4] = {};
    // What the frame on screen was drawn from (see frame_key), and whether anything the key
    // cannot see wrote a texture since: then the next frame is drawn whatever its key.
    u64 presented_key = 0;
    bool presented = false;
    bool textures_written = true;
    // This frame's linked textures with their versions, folded in order.
    u64 linked_versions = 0;
    u64 frames_presented = 0;
    std::vector<u32> blank_words;  // zeros, uploaded over the words of hidden rectangles
};

u64 mix(u64 key, u64 value) {
    const u64 pair[2] = {key, value};
    return XXH3_64bits(pair, sizeof pair);
}

// Everything a frame's picture is made of: the window's size and colour, the sorted vertex words
// and the records they read, the textures on the frame's units and the versions of those linked
// with one. Texture pixels written otherwise are tracked by `textures_written`.
u64 frame_key(const Gl_State *s, const Draw_List *list, i64 vertices, i64 prim_bytes) {
    u64 key = XXH3_64bits(list->sorted_vertex_buffer.data(), core::usize(vertices) * sizeof(Vertex));
    key = mix(key, XXH3_64bits(list->primitive_buffer.data(), core::usize(prim_bytes)));
    u32 frame[6] = {u32(s->width), u32(s->height)};
    std::memcpy(frame + 2, s->clear, sizeof s->clear);
    key = mix(key, XXH3_64bits(frame, sizeof frame));
    for (int i = 0; i < s->textures.bound_count; ++i) key = mix(key, s->textures.bound[i]->name);
    return mix(key, s->linked_versions);
}

// The pixels a primitive may write, inclusive: a pixel counts when its centre may lie in the
// primitive's extent, with a margin for the driver's snapping of vertices to its sub-pixel grid.
struct Pixel_Box {
    f32 x0 = 0, y0 = 0, x1 = -1, y1 = -1;
};

Pixel_Box pixels_of(f32 x, f32 y, f32 w, f32 h) {
    constexpr f32 margin = 1.0f / 64;
    return {std::ceil(x - 0.5f - margin), std::ceil(y - 0.5f - margin), std::floor(x + w - 0.5f + margin),
            std::floor(y + h - 0.5f + margin)};
}

bool overlap(const Pixel_Box &a, const Pixel_Box &b) {
    return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1 && a.x0 <= a.x1 && a.y0 <= a.y1 &&
           b.x0 <= b.x1 && b.y0 <= b.y1;
}

// The words of a frame's records, read with bounds: a word past the records reads as absent.
struct Record_Words {
    const u8 *bytes;
    i64 size;
    bool has(u32 word) const { return (i64(word) + 1) * 4 <= size; }
    u32 u(u32 word) const {
        u32 v = 0;
        std::memcpy(&v, bytes + core::usize(word) * 4, 4);
        return v;
    }
    f32 f(u32 word) const {
        f32 v = 0;
        std::memcpy(&v, bytes + core::usize(word) * 4, 4);
        return v;
    }
};

// The clip word of each kind's record, as the vertex stage reads it; -1 where the kind has
// none the stages honour for every pixel.
int clip_word(Prim_Kind kind) {
    switch (kind) {
    case Prim_Kind::Rect: return 5;
    case Prim_Kind::Rect_Textured: return 10;
    case Prim_Kind::Rect_Rounded: return 6;
    case Prim_Kind::Rect_Rounded_Outline: return 7;
    case Prim_Kind::Circle: return 5;
    case Prim_Kind::Vertex: return 3;
    case Prim_Kind::Vertex_Textured: return 6;
    case Prim_Kind::Vertex_HSV: return 6;
    case Prim_Kind::Dashed_Line: return 8;
    case Prim_Kind::Line_AA: return 6;
    case Prim_Kind::Poly_Line_AA: return 6;
    // The ring mixes its colour in after the clip has made it transparent.
    case Prim_Kind::Color_Ring:
    case Prim_Kind::Invalid: return -1;
    }
    return -1;
}

// The pixels the primitive at record word `o` may write; false when it cannot be bounded.
bool footprint(const Record_Words &r, Prim_Kind kind, u32 o, Pixel_Box *out) {
    const int cw = clip_word(kind);
    Pixel_Box clip;
    bool clipped = false;
    if (cw >= 0) {
        if (!r.has(o + u32(cw))) return false;
        const u32 c = r.u(o + u32(cw)) & 0x7FFFFFFFu;
        if (c != 0) {
            if (!r.has(c + 3)) return false;
            clip = pixels_of(r.f(c), r.f(c + 1), std::max(r.f(c + 2), 0.0f), std::max(r.f(c + 3), 0.0f));
            clipped = true;
        }
    }
    switch (kind) {
    // A word of no kind draws no area.
    case Prim_Kind::Invalid: *out = Pixel_Box{}; return true;
    case Prim_Kind::Rect:
    case Prim_Kind::Rect_Textured:
    case Prim_Kind::Rect_Rounded:
    case Prim_Kind::Rect_Rounded_Outline: {
        if (!r.has(o + 3)) return false;
        const Pixel_Box quad = pixels_of(r.f(o), r.f(o + 1), r.f(o + 2), r.f(o + 3));
        *out = clipped ? Pixel_Box{std::max(quad.x0, clip.x0), std::max(quad.y0, clip.y0), std::min(quad.x1, clip.x1),
                                   std::min(quad.y1, clip.y1)}
                       : quad;
        break;
    }
    case Prim_Kind::Color_Ring: {
        if (!r.has(o + 3)) return false;
        const f32 outer = std::abs(r.f(o + 3));
        *out = pixels_of(r.f(o) - outer, r.f(o + 1) - outer, 2 * outer, 2 * outer);
        break;
    }
    default:
        if (!clipped) return false;
        *out = clip;
    }
    // NaN or infinite extents are not bounds.
    return std::isfinite(out->x0) && std::isfinite(out->y0) && std::isfinite(out->x1) && std::isfinite(out->y1);
}

// The colour word of a clear colour, when it is one of whole steps of 1/255 with alpha 1.
bool clear_colour_word(const f32 clear[4], u32 *word) {
    if (clear[3] != 1.0f) return false;
    u32 w = 0xFF000000u;
    for (int c = 0; c < 3; ++c) {
        const f32 k = std::round(clear[c] * 255.0f);
        if (!(k >= 0 && k <= 255) || k / 255.0f != clear[c]) return false;
        w |= u32(k) << (8 * c);
    }
    *word = w;
    return true;
}

}  // namespace

std::vector<Word_Run> hidden_background_runs(const Draw_List *list, i64 vertices, i64 prim_bytes, const f32 clear[4]) {
    std::vector<Word_Run> runs;
    u32 colour = 0;
    if (!clear_colour_word(clear, &colour)) return runs;
    const Record_Words r{list->primitive_buffer.data(), std::min<i64>(prim_bytes, i64(list->primitive_buffer.size()))};
    vertices = std::min<i64>(vertices, i64(list->sorted_vertex_buffer.size()));
    // The footprints drawn so far; weighing a candidate against each is quadratic, so only the
    // first candidates are weighed.
    std::vector<Pixel_Box> drawn;
    int candidates_left = 64;
    for (i64 i = 0; i < vertices;) {
        const Vertex word = list->sorted_vertex_buffer[core::usize(i)];
        // A quad's six words share its record and differ only in their corner bits.
        i64 n = 1;
        while (i + n < vertices && (list->sorted_vertex_buffer[core::usize(i + n)] >> 8) == (word >> 8) &&
               (list->sorted_vertex_buffer[core::usize(i + n)] & 63u) == (word & 63u))
            ++n;
        const Prim_Kind kind = Prim_Kind(word & 63u);
        const u32 o = word >> 8;
        Pixel_Box box;
        if (!footprint(r, kind, o, &box)) break;
        bool hidden = false;
        if ((kind == Prim_Kind::Rect || kind == Prim_Kind::Rect_Rounded) && candidates_left > 0 && r.u(o + 4) == colour) {
            --candidates_left;
            hidden = std::none_of(drawn.begin(), drawn.end(), [&](const Pixel_Box &d) { return overlap(d, box); });
        }
        if (hidden) {
            if (!runs.empty() && runs.back().first + runs.back().count == i)
                runs.back().count += n;
            else
                runs.push_back({i, n});
        } else {
            drawn.push_back(box);
        }
        i += n;
        // Nothing after the last candidate can be left out.
        if (candidates_left == 0) break;
    }
    return runs;
}

namespace {

struct Gl_Format {
    GLenum internal = 0, format = 0, type = 0;
};

Gl_Format gl_format(Channel_Kind kind) {
    switch (kind) {
    case Channel_Kind::NONE: return {};
    case Channel_Kind::R: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
    case Channel_Kind::RG: return {GL_RG8, GL_RG, GL_UNSIGNED_BYTE};
    case Channel_Kind::RGBA: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
    case Channel_Kind::RF16: return {GL_R16F, GL_RED, GL_HALF_FLOAT};
    case Channel_Kind::RGF16: return {GL_RG16F, GL_RG, GL_HALF_FLOAT};
    case Channel_Kind::RGBAF16: return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
    }
    return {};
}

// "  1: #version 450 core" ... so the driver's line numbers can be read against the text.
std::string numbered(const std::string &source) {
    std::string out;
    int line = 1;
    core::usize start = 0;
    while (start <= source.size()) {
        core::usize end = source.find('\n', start);
        if (end == std::string::npos) end = source.size();
        out += core::format("%4d: %v\n", line++, std::string_view(source).substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// The driver's message of a shader (is_program false) or program.
std::string info_log(GLuint object, bool is_program) {
    auto &g = gl::api;
    GLint len = 0;
    (is_program ? g.GetProgramiv : g.GetShaderiv)(object, GL_INFO_LOG_LENGTH, &len);
    std::string log(core::usize(std::max(len, 1)), '\0');
    (is_program ? g.GetProgramInfoLog : g.GetShaderInfoLog)(object, len, nullptr, log.data());
    return log;
}

GLuint compile(GLenum stage, const std::string &source, const char *what) {
    auto &g = gl::api;
    GLuint shader = g.CreateShader(stage);
    const char *text = source.c_str();
    g.ShaderSource(shader, 1, &text, nullptr);
    g.CompileShader(shader);
    GLint ok = 0;
    g.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) return shader;
    core::log_error("UI %s shader failed to compile:\n%v\n%v", what, info_log(shader, false).c_str(), numbered(source));
    g.DeleteShader(shader);
    return 0;
}

GLuint build_program() {
    auto &g = gl::api;
    GLuint vs = compile(GL_VERTEX_SHADER, ui_vertex_source(), "vertex");
    if (!vs) return 0;
    GLuint fs = compile(GL_FRAGMENT_SHADER, ui_fragment_source(), "fragment");
    if (!fs) {
        g.DeleteShader(vs);
        return 0;
    }
    GLuint program = g.CreateProgram();
    g.AttachShader(program, vs);
    g.AttachShader(program, fs);
    g.LinkProgram(program);
    g.DeleteShader(vs);
    g.DeleteShader(fs);
    GLint ok = 0;
    g.GetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok) return program;
    core::log_error("UI program failed to link:\n%v\n%v\n%v", info_log(program, true).c_str(), numbered(ui_vertex_source()),
                    numbered(ui_fragment_source()));
    g.DeleteProgram(program);
    return 0;
}

void gl_fini(void *state) {
    auto *s = static_cast<Gl_State *>(state);
    if (!s) return;
    release_linked_slots(&s->textures);
    if (gl::api.DeleteVertexArrays) {
        if (s->vertex_array) gl::api.DeleteVertexArrays(1, &s->vertex_array);
        if (s->index_buffer) gl::api.DeleteBuffers(1, &s->index_buffer);
        if (s->primitive_buffer) gl::api.DeleteBuffers(1, &s->primitive_buffer);
        if (s->program) gl::api.DeleteProgram(s->program);
    }
    delete_window_gl_context(s->context);
    delete s;
}

bool gl_init(const Backend_Options &options, void **out) {
    auto *s = new Gl_State{};
    s->window = options.window;
    std::string error;
    s->context = create_window_gl_context(options.window, &error);
    if (!s->context) {
        core::log_error("Could not create an OpenGL context for the UI: %v", error);
        if (options.failure) {
            const std::string found = probe_window_gl_version(options.window);
            *options.failure = found.empty()
                                   ? core::format("the driver made no OpenGL context at all (%v)", error)
                                   : core::format("the driver offers OpenGL %v", found);
        }
        gl_fini(s);
        return false;
    }
    gl::Load_Report report;
    if (!gl::load(gl::sdl_get_proc_address, &report)) {
        core::log_error("Could not load OpenGL for the UI: %v", report);
        if (options.failure) *options.failure = core::format("the driver's OpenGL context says: %v", report);
        gl_fini(s);
        return false;
    }
    auto &g = gl::api;
    g.GenVertexArrays(1, &s->vertex_array);
    g.BindVertexArray(s->vertex_array);
    g.CreateBuffers(1, &s->index_buffer);
    g.NamedBufferStorage(s->index_buffer, gl_index_buffer_bytes, nullptr, GL_DYNAMIC_STORAGE_BIT);
    g.CreateBuffers(1, &s->primitive_buffer);
    g.NamedBufferStorage(s->primitive_buffer, primitive_capacity, nullptr, GL_DYNAMIC_STORAGE_BIT);
    s->program = build_program();
    if (!s->program) {
        gl_fini(s);
        return false;
    }
    g.UseProgram(s->program);
    for (int i = 0; i < 128; ++i) {
        GLint loc = g.GetUniformLocation(s->program, core::format("u_samplers[%d]", i).c_str());
        if (loc >= 0) g.Uniform1i(loc, i);
    }
    s->proj_location = g.GetUniformLocation(s->program, "u_proj");
    g.PixelStorei(GL_PACK_ALIGNMENT, 1);
    g.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    *out = s;
    return true;
}

bool gl_begin(void *state, const f32 clear[4], i32 width, i32 height) {
    auto *s = static_cast<Gl_State *>(state);
    auto &g = gl::api;
    s->width = width;
    s->height = height;
    std::memcpy(s->clear, clear, sizeof s->clear);
    g.Enable(GL_BLEND);
    g.Viewport(0, 0, width, height);
    return true;
}

bool gl_end(void *state, Draw_List *list) {
    auto *s = static_cast<Gl_State *>(state);
    auto &g = gl::api;
    // 1. The profiler's GPU zone and debug group around the whole frame.
    const core::u8 pflags = kprofiler::flags();
    auto gpu_event = [](kprofiler::Event_Kind kind) {
        kprofiler::Event *e = nullptr;
        if (!kprofiler::record_event(kind, "Render UI", core::Source_Location::current(), &e)) return;
        e->value.value = reinterpret_cast<core::u64>(kprofiler::opengl_timestamp_create());
        e->value.value_kind = kprofiler::Value_Kind::GL_Timestamp;
    };
    if (pflags & kprofiler::flag_recording) gpu_event(kprofiler::Event_Kind::Begin_OpenGL_Block);
    if (pflags & kprofiler::flag_debug_groups) g.PushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 0, -1, "Render UI");
    i64 vertices = std::min<i64>({list->vertex_len, vertex_capacity, i64(list->sorted_vertex_buffer.size())});
    i64 prim_bytes = std::min<i64>({list->primitive_size, primitive_capacity, i64(list->primitive_buffer.size())});
    // 2. A frame that is the one on screen is neither drawn nor presented: on a software
    //    driver, filling the whole window costs far more than building the interface.
    const u64 key = frame_key(s, list, vertices, prim_bytes);
    const bool draw = list->must_present || s->textures_written || !s->presented || key != s->presented_key;
    s->linked_versions = 0;
    s->textures_written = false;
    if (!draw) {
        release_linked_slots(&s->textures);
        if (pflags & kprofiler::flag_debug_groups) g.PopDebugGroup();
        if (pflags & kprofiler::flag_recording) gpu_event(kprofiler::Event_Kind::End_OpenGL_Block);
        return true;
    }
    s->presented_key = key;
    s->presented = true;
    s->frames_presented += 1;
    // 3. Viewport and fixed state, and the window cleared to the frame's colour.
    g.Viewport(0, 0, s->width, s->height);
    g.ClearColor(s->clear[0], s->clear[1], s->clear[2], s->clear[3]);
    g.Clear(GL_COLOR_BUFFER_BIT);
    g.BlendEquation(GL_FUNC_ADD);
    g.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    g.Disable(GL_CULL_FACE);
    g.Disable(GL_DEPTH_TEST);
    // Uploads: the index buffer holds the whole vertex capacity, so every vertex is drawn.
    if (vertices > 0) g.NamedBufferSubData(s->index_buffer, 0, vertices * 4, list->sorted_vertex_buffer.data());
    // Rectangles of the clear colour on the cleared window become words of no kind, which draw
    // no area: the picture is the same without their fill.
    for (const Word_Run &run : hidden_background_runs(list, vertices, prim_bytes, s->clear)) {
        s->blank_words.resize(std::max(s->blank_words.size(), core::usize(run.count)), 0);
        g.NamedBufferSubData(s->index_buffer, run.first * 4, run.count * 4, s->blank_words.data());
    }
    if (prim_bytes > 0) g.NamedBufferSubData(s->primitive_buffer, 0, prim_bytes, list->primitive_buffer.data());
    // Projection: pixel (x, y), y down, to clip space.
    f32 m[16] = {};
    m[0] = 2.0f / f32(s->width);
    m[5] = -2.0f / f32(s->height);
    m[10] = -1;
    m[12] = -1;
    m[13] = 1;
    m[15] = 1;
    g.UseProgram(s->program);
    g.UniformMatrix4fv(s->proj_location, 1, GL_FALSE, m);
    g.BindVertexArray(s->vertex_array);
    g.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, s->index_buffer);
    g.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, s->primitive_buffer);
    for (int i = 0; i < s->textures.bound_count; ++i) g.BindTextureUnit(GLuint(i), s->textures.bound[i]->name);
    g.DrawElements(GL_TRIANGLES, GLsizei(vertices), GL_UNSIGNED_INT, nullptr);
    swap_window(s->window);
    // Linked slots live for one frame.
    release_linked_slots(&s->textures);
    if (pflags & kprofiler::flag_debug_groups) g.PopDebugGroup();
    if (pflags & kprofiler::flag_recording) gpu_event(kprofiler::Event_Kind::End_OpenGL_Block);
    return true;
}

Texture *gl_texture_create(void *state, const Image &image, Texture_Filter filter, Texture_Wrap wrap,
                           std::string_view, const core::Source_Location &) {
    auto *s = static_cast<Gl_State *>(state);
    auto &g = gl::api;
    Texture *t = take_slot(&s->textures, Texture{0, 1});
    if (!t) return nullptr;
    s->textures_written = true;
    g.CreateTextures(GL_TEXTURE_2D, 1, &t->name);
    GLint f = filter == Texture_Filter::NEAREST ? GL_NEAREST : GL_LINEAR;
    GLint w = wrap == Texture_Wrap::REPEAT ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    g.TextureParameteri(t->name, GL_TEXTURE_MIN_FILTER, f);
    g.TextureParameteri(t->name, GL_TEXTURE_MAG_FILTER, f);
    g.TextureParameteri(t->name, GL_TEXTURE_WRAP_S, w);
    g.TextureParameteri(t->name, GL_TEXTURE_WRAP_T, w);
    Gl_Format fmt = gl_format(image.channels);
    // A texture needs a size and a format; an empty image keeps an unallocated name.
    if (fmt.internal && image.width > 0 && image.height > 0) {
        g.TextureStorage2D(t->name, 1, fmt.internal, image.width, image.height);
        if (!image.data.empty())
            g.TextureSubImage2D(t->name, 0, 0, 0, image.width, image.height, fmt.format, fmt.type, image.data.data());
    }
    return t;
}

void gl_texture_destroy(void *state, Texture *t) {
    auto *s = static_cast<Gl_State *>(state);
    if (!t) return;
    s->textures_written = true;
    if (t->owned && t->name) gl::api.DeleteTextures(1, &t->name);
    free_slot(&s->textures, t);
}

void gl_texture_update(void *state, Texture *t, const Image &image) {
    Gl_Format fmt = gl_format(image.channels);
    if (!t || !fmt.internal || image.data.empty()) return;
    static_cast<Gl_State *>(state)->textures_written = true;
    gl::api.TextureSubImage2D(t->name, 0, 0, 0, image.width, image.height, fmt.format, fmt.type, image.data.data());
}

Texture_Id gl_texture_reference(void *state, Texture *t, bool *ok) {
    return reference_slot(&static_cast<Gl_State *>(state)->textures, t, ok);
}

// The holder of the handle may draw into the texture.
u32 gl_texture_handle(void *state, Texture *t) {
    static_cast<Gl_State *>(state)->textures_written = true;
    return t ? t->name : 0;
}

Texture_Id gl_texture_link_version(void *state, u32 name, u64 version, bool *ok) {
    auto *s = static_cast<Gl_State *>(state);
    const Texture_Id id =
        link_slot(&s->textures, [&](const Texture &t) { return t.name == name; }, Texture{name, 0}, ok);
    s->linked_versions = mix(s->linked_versions, mix(name, version));
    return id;
}

// Without a version nothing says whether the texture changed since the frame on screen.
Texture_Id gl_texture_link(void *state, u32 name, bool *ok) {
    static_cast<Gl_State *>(state)->textures_written = true;
    return gl_texture_link_version(state, name, 0, ok);
}

u64 gl_frames_presented(void *state) { return static_cast<Gl_State *>(state)->frames_presented; }

}  // namespace

const Backend gl_backend{gl_init,           gl_fini,           gl_begin,           gl_end,           gl_texture_create,
                         gl_texture_destroy, gl_texture_update, gl_texture_reference, gl_texture_handle, gl_texture_link,
                         gl_texture_link_version, gl_frames_presented};

u32 gl_backend_program(void *state) { return static_cast<Gl_State *>(state)->program; }
bool gl_backend_slot_occupied(void *state, int slot) {
    return static_cast<Gl_State *>(state)->textures.occupied[core::usize(slot)];
}

}  // namespace kui_renderer
