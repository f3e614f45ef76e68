// bench-deps: kui_renderer SDL2::SDL2
// The UI renderer's GPU side on the running driver, in a 1920 x 1080 window:
// - a frame of 10,000 mixed primitives and 2,000 glyph quads drawn through the "gl" back end
//   (uploads, the UI shader, the swap), timed with GPU time-elapsed queries, beside a floor that
//   uploads one rectangle per quad and draws the same quads with a flat-colour shader, with the
//   same blending and swap;
// - the full 4096 x 4096 RGBA glyph-atlas upload through the back end, beside a bare
//   glTextureSubImage2D of the same bytes into a texture of the same format.
// Times are GPU times (manual time); a CPU counter gives the wall time of each frame.
#include "gl/gl.h"
#include "kui/renderer/kui_renderer.h"
#include "ui_frame_scene.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace kr = kui_renderer;

namespace {

// Pairs each renderer benchmark with a floor and runs all four in one window and GL context, set
// up by the first call to window(). The frame pair hands the library GPU seconds from
// gpu_seconds(), while the upload pair hands it clock time from the upload call to the end of a
// Finish. Frame_Layout turns the scene header's positions into plain rectangles for the flat
// floor. Textures, buffers, queries and programs are created and deleted outside the timed loops.
constexpr int width = 1920, height = 1080;
using ui_frame_scene::glyphs;
using ui_frame_scene::mixed;

struct Window {
    SDL_Window *window = nullptr;
    kr::Renderer renderer;
    Window() {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) fail("SDL_Init");
        // SDL reads the GL attributes when it creates the window and context, so they have to be
        // set before SDL_CreateWindow.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        window = SDL_CreateWindow("ui renderer bench", 0, 0, width, height, SDL_WINDOW_OPENGL);
        if (!window) fail("SDL_CreateWindow");
        kr::Backend_Options options;
        options.window = window;
        options.backend = "gl";
        if (!kr::init(&renderer, options)) fail("renderer init");
        // The swap interval belongs to the current context, so this waits until the renderer is
        // initialised. With an interval of 1 the swap could wait for the display and hide the cost
        // of the frame.
        SDL_GL_SetSwapInterval(0);
    }
    [[noreturn]] static void fail(const char *what) {
        std::fprintf(stderr, "%s failed: %s\n", what, SDL_GetError());
        std::exit(1);
    }
};

Window &window() {
    static Window w;
    return w;
}

// The rectangle each quad of the frame covers, for the floor.
struct Rect {
    // Four packed floats, 16 bytes, the same as one vec4 in the std430 array of flat_vertex, so
    // the vector is uploaded without conversion. Adding a field would break that match.
    float x, y, w, h;
};

// Keeps the mixed rectangles first and the glyph rectangles after them, which is also the order
// the floor draws and blends them in. With 10,000 and 2,000 entries this gives 12,000 rectangles.
struct Frame_Layout {
    std::vector<Rect> rects;
    Frame_Layout() {
        const ui_frame_scene::Layout &at = ui_frame_scene::layout();
        for (int i = 0; i < mixed; ++i) {
            float x = at.mixed_at[std::size_t(i)].x, y = at.mixed_at[std::size_t(i)].y;
            switch (i % 5) {
            // Here the position is the centre: (100, 50) becomes a 10 x 10 box starting at (95,
            // 45).
            case 3: rects.push_back({x - 5, y - 5, 10, 10}); break;
            // Starts one pixel outside the position and spans x - 1 to x + 13 and y - 1 to y + 7.
            case 4: rects.push_back({x - 1, y - 1, 14, 8}); break;
            default: rects.push_back({x, y, 16, 8}); break;
            }
        }
        for (kr::Vec2 p : at.glyph_at) rects.push_back({p.x, p.y, 7, 10});
    }
};

using ui_frame_scene::record_frame;

// GPU time of what `draw` submits, in seconds, from a time-elapsed query; waits for it.
template <class F>
double gpu_seconds(GLuint query, F &&draw) {
    auto &g = gl::api;
    // GL allows one active time-elapsed query per context, so `draw` must not begin another.
    g.BeginQuery(GL_TIME_ELAPSED, query);
    draw();
    g.EndQuery(GL_TIME_ELAPSED);
    GLuint64 ns = 0;
    // Asking for GL_QUERY_RESULT blocks until the GPU has finished the bracketed commands;
    // 2,500,000 ns then returns as 0.0025 s.
    g.GetQueryObjectui64v(query, GL_QUERY_RESULT, &ns);
    return double(ns) * 1e-9;
}

void BM_ui_frame_gpu(benchmark::State &state) {
    Window &w = window();
    auto &g = gl::api;
    kr::Image glyph_image = kr::create_image_blank(64, 64, kr::Channel_Kind::RGBA);
    kr::Texture *texture = w.renderer.backend->texture_create(w.renderer.ctx, glyph_image, kr::Texture_Filter::LINEAR,
                                                              kr::Texture_Wrap::CLAMP, "glyphs", core::Source_Location::current());
    GLuint query = 0;
    g.GenQueries(1, &query);
    const float clear[4] = {0.1f, 0.1f, 0.1f, 1};
    double wall = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        // Stays outside the query, just as the floor keeps its viewport and clear outside, so both
        // GPU times start after the frame set-up.
        w.renderer.backend->begin(w.renderer.ctx, clear, width, height);
        bool ok = false;
        // The id is fetched anew each frame, after begin and before recording, because
        // record_frame() needs it for the glyph quads.
        kr::Texture_Id id = w.renderer.backend->texture_reference(w.renderer.ctx, texture, &ok);
        record_frame(w.renderer.draw_list, id);
        double s = gpu_seconds(query, [&] { w.renderer.backend->end(w.renderer.ctx, w.renderer.draw_list); });
        // Drains the GPU before the clock is read, so the wall time covers the finished frame and
        // the next iteration starts with no work queued.
        g.Finish();
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
    }
    // Converts summed seconds to milliseconds per frame: 1.2 s over 400 iterations gives 3.
    state.counters["wall_ms"] = benchmark::Counter(wall * 1e3 / double(state.iterations()));
    state.counters["vertices"] = double(w.renderer.draw_list->vertex_len);
    g.DeleteQueries(1, &query);
    w.renderer.backend->texture_destroy(w.renderer.ctx, texture);
}
BENCHMARK(BM_ui_frame_gpu)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

// Needs no vertex attributes: vertex 8 reads rectangle 8 / 6 = 1 and corner 8 % 6 = 2, its far
// corner. The last line maps pixels with y down to clip space with y up, so (960, 270) in a 1920 x
// 1080 window lands at (0, 0.5).
constexpr const char *flat_vertex = R"(#version 450 core
layout(std430, binding = 0) readonly buffer Rects { vec4 rects[]; };
uniform vec2 u_size;
const vec2 corners[6] = vec2[6](vec2(0, 0), vec2(1, 0), vec2(1, 1), vec2(1, 1), vec2(0, 1), vec2(0, 0));
void main() {
    vec4 r = rects[gl_VertexID / 6];
    vec2 p = r.xy + corners[gl_VertexID % 6] * r.zw;
    gl_Position = vec4(p / u_size * vec2(2, -2) + vec2(-1, 1), 0, 1);
}
)";
constexpr const char *flat_fragment = R"(#version 450 core
out vec4 color;
void main() { color = vec4(0.78, 0.39, 0.2, 1.0); }
)";

GLuint build_flat_program() {
    auto &g = gl::api;
    auto stage = [&](GLenum kind, const char *src) {
        GLuint s = g.CreateShader(kind);
        g.ShaderSource(s, 1, &src, nullptr);
        g.CompileShader(s);
        return s;
    };
    GLuint vs = stage(GL_VERTEX_SHADER, flat_vertex), fs = stage(GL_FRAGMENT_SHADER, flat_fragment);
    GLuint p = g.CreateProgram();
    g.AttachShader(p, vs);
    g.AttachShader(p, fs);
    g.LinkProgram(p);
    // Deleting an attached shader only marks it; GL frees it together with the program.
    g.DeleteShader(vs);
    g.DeleteShader(fs);
    GLint linked = 0;
    // Also catches a failed compile, since a program with an uncompiled shader does not link.
    g.GetProgramiv(p, GL_LINK_STATUS, &linked);
    if (!linked) Window::fail("flat program link");
    return p;
}

void BM_floor_flat_quads_gpu(benchmark::State &state) {
    Window &w = window();
    auto &g = gl::api;
    // Static because the library may call this function several times while it settles the
    // iteration count; the layout is built once.
    static const Frame_Layout layout;
    GLuint program = build_flat_program(), buffer = 0, vao = 0, query = 0;
    const GLint size_location = g.GetUniformLocation(program, "u_size");
    g.CreateBuffers(1, &buffer);
    // Reserves storage only. The data goes in with NamedBufferSubData inside the query, so the
    // upload is part of the floor.
    g.NamedBufferData(buffer, GLsizeiptr(layout.rects.size() * sizeof(Rect)), nullptr, GL_DYNAMIC_DRAW);
    // The core profile refuses to draw without a bound vertex array, even though this one has no
    // attributes.
    g.CreateVertexArrays(1, &vao);
    g.GenQueries(1, &query);
    double wall = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        g.Viewport(0, 0, width, height);
        g.ClearColor(0.1f, 0.1f, 0.1f, 1);
        g.Clear(GL_COLOR_BUFFER_BIT);
        double s = gpu_seconds(query, [&] {
            g.Enable(GL_BLEND);
            g.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            g.NamedBufferSubData(buffer, 0, GLsizeiptr(layout.rects.size() * sizeof(Rect)), layout.rects.data());
            g.UseProgram(program);
            g.Uniform2f(size_location, float(width), float(height));
            g.BindVertexArray(vao);
            g.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buffer);
            // Six vertices per rectangle, matching the / 6 and % 6 in the shader: 12,000
            // rectangles make 72,000 vertices.
            g.DrawArrays(GL_TRIANGLES, 0, GLsizei(layout.rects.size() * 6));
            SDL_GL_SwapWindow(w.window);
        });
        g.Finish();
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
    }
    state.counters["wall_ms"] = benchmark::Counter(wall * 1e3 / double(state.iterations()));
    g.DeleteQueries(1, &query);
    g.DeleteVertexArrays(1, &vao);
    g.DeleteBuffers(1, &buffer);
    g.DeleteProgram(program);
}
BENCHMARK(BM_floor_flat_quads_gpu)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

constexpr int atlas = int(kr::font_atlas_size);

void BM_atlas_upload(benchmark::State &state) {
    Window &w = window();
    kr::Image image = kr::create_image_blank(atlas, atlas, kr::Channel_Kind::RGBA);
    // A repeating byte pattern, cut to 8 bits: index 40 gives 280, stored as 24. The bare upload
    // uses the same formula, so both send equal bytes.
    for (std::size_t i = 0; i < image.data.size(); ++i) image.data[i] = kr::u8(i * 7);
    kr::Texture *t = w.renderer.backend->texture_create(w.renderer.ctx, image, kr::Texture_Filter::LINEAR,
                                                        kr::Texture_Wrap::CLAMP, "atlas", core::Source_Location::current());
    // Completes the texture's creation first, so the first timed update does not pay for it.
    gl::api.Finish();
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        w.renderer.backend->texture_update(w.renderer.ctx, t, image);
        gl::api.Finish();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(image.data.size()));
    w.renderer.backend->texture_destroy(w.renderer.ctx, t);
}
BENCHMARK(BM_atlas_upload)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_floor_bare_tex_sub_image(benchmark::State &state) {
    // Called for its effect alone: it makes the context and fills gl::api before the first GL call
    // below.
    window();
    auto &g = gl::api;
    std::vector<kr::u8> bytes(std::size_t(atlas) * atlas * 4);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = kr::u8(i * 7);
    GLuint t = 0;
    g.CreateTextures(GL_TEXTURE_2D, 1, &t);
    g.TextureStorage2D(t, 1, GL_RGBA8, atlas, atlas);
    g.Finish();
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        // Replaces the whole of level 0. A row is 4096 * 4 = 16,384 bytes, a multiple of GL's
        // default unpack alignment of 4, so the tightly packed vector needs no row padding.
        g.TextureSubImage2D(t, 0, 0, 0, atlas, atlas, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        g.Finish();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(bytes.size()));
    g.DeleteTextures(1, &t);
}
BENCHMARK(BM_floor_bare_tex_sub_image)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
