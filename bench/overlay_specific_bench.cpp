// bench-deps: fumoraxy2_overlay SDL2::SDL2
// The node-specific gizmo pass on the running driver at 640 x 360: one gizmo of each kind alone,
// placed to fill about half the view, beside a floor that draws one flat full-screen triangle
// into the same target with the same blending. The vector-field arrows are drawn through the
// whole box at 1,000, 10,000 and 27,000 instances. Each iteration is one pass followed by
// glFinish; times are wall times of that (manual time), and the CPU column is the whole
// process's CPU time, the driver's rendering threads included, which a loaded machine disturbs
// less than the wall time.
//
// The flat pass is a floor of the driver's fill and of a pass's fixed cost, not of a traced
// gizmo: a profile of the toroidal force, the rounded-box outline and the torus outline (perf,
// kinds 4, 6 and 7) puts nearly all of the process's CPU time in the software driver's compiled
// shader code, the gizmos' own vertex and fragment programs, and little in the driver's
// rasteriser and draw code. Those programs do what these kinds are defined by: the torus
// force's 5,600 line vertices, the rounded box's sphere tracing of five rays and their five
// back rays per fragment, the torus outline's exact depth trace of its dashed lines; the flat
// pass's fragment program is one constant. The floor of a kind is its own geometry:
// `BM_specific_gizmo_flat_fragments` runs the same pass with every program's fragment stage
// replaced by one constant colour (the same vertex programs, line vertices, proxies and
// scissors), and each kind's ratio is against its own row there. That floor still leaves out
// the tracing a kind's fragments are defined by, so it is a lower bound. The goal is 16x that
// floor. The profile's shares and the ratios measured, with their commits and loads, are in
// bench/RESULTS.md ("The node-specific gizmos against their floors").
#include "fumoraxy2/overlay/overlay.h"
#include "gl/gl.h"
#include "fumoraxy2/shader/shader.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <vector>

namespace {

using namespace overlay;
constexpr int W = 640, H = 360;

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "%s failed: %s\n", what, SDL_GetError());
    std::exit(1);
}

// A camera at `eye` looking at the origin with z up, 60 degrees across.
void look_at(Context *ctx, const F64x3 &eye) {
    auto dot = [](const F64x3 &a, const F64x3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    const f64 len = std::sqrt(dot(eye, eye));
    const F64x3 f = {-eye[0] / len, -eye[1] / len, -eye[2] / len};
    const f64 rl = std::hypot(f[1], f[0]);
    const F64x3 r = {f[1] / rl, -f[0] / rl, 0};
    const F64x3 u = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2], r[0] * f[1] - r[1] * f[0]};
    ctx->camera_position = eye;
    ctx->camera_forward = f;
    ctx->camera_right = r;
    ctx->camera_up = u;
    ctx->camera_fov = 60;
    ctx->aspect = (f64)W / H;
    const f64 t = std::tan(30 * std::numbers::pi / 180), ty = t * H / W, n = 0.1, fa = 100;
    const f64 a = -(fa + n) / (fa - n), b = -2 * fa * n / (fa - n);
    const F64x3 rows[3] = {r, u, {-f[0], -f[1], -f[2]}};
    const f64 tr[3] = {-dot(r, eye), -dot(u, eye), dot(f, eye)};
    for (int c = 0; c < 4; ++c) {
        auto view = [&](int row) { return c < 3 ? rows[row][(size_t)c] : tr[row]; };
        ctx->view_projection[(size_t)(c * 4 + 0)] = view(0) / t;
        ctx->view_projection[(size_t)(c * 4 + 1)] = view(1) / ty;
        ctx->view_projection[(size_t)(c * 4 + 2)] = a * view(2) + (c == 3 ? b : 0);
        ctx->view_projection[(size_t)(c * 4 + 3)] = -view(2);
    }
}

struct Gl {
    SDL_Window *window = nullptr;
    SDL_GLContext context = nullptr;
    GLuint framebuffer = 0, colour = 0, depth = 0, grid = 0, distance = 0, flat_vao = 0;
    shader::Render_Program *flat = nullptr;
    Context ov;
    // Every gizmo program's vertex stage with a fragment stage of one constant colour.
    std::array<shader::Render_Program *, (size_t)Overlay_Program::Count> flat_fragment{};
    Gl() {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) fail("SDL_Init");
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        window = SDL_CreateWindow("overlay bench", 0, 0, W, H, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window) fail("SDL_CreateWindow");
        context = SDL_GL_CreateContext(window);
        if (!context) fail("SDL_GL_CreateContext");
        gl::Load_Report report;
        if (!gl::load(gl::sdl_get_proc_address, &report)) fail("gl::load");
        gl::api.CreateTextures(GL_TEXTURE_2D, 1, &colour);
        gl::api.TextureStorage2D(colour, 1, GL_RGBA8, W, H);
        gl::api.CreateTextures(GL_TEXTURE_2D, 1, &depth);
        gl::api.TextureStorage2D(depth, 1, GL_DEPTH_COMPONENT32F, W, H);
        gl::api.CreateFramebuffers(1, &framebuffer);
        gl::api.NamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, colour, 0);
        gl::api.NamedFramebufferTexture(framebuffer, GL_DEPTH_ATTACHMENT, depth, 0);

        std::vector<Line_Vertex> lines;
        if (build_shape_vertices(&ov, &lines) != Error::None) fail("build_shape_vertices");
        create_overlay_programs(&ov);
        if (upload_shape_buffers(&ov, lines) != Error::None) fail("upload_shape_buffers");
        look_at(&ov, {0, -12, 4});
        ov.size_factor = 0.45;
        ov.voxel_size = 0.1f;

        // 27,000 arrows of unit length along a slow turn; the scene far away everywhere.
        std::vector<f32> vectors(27000 * 4);
        for (size_t i = 0; i < 27000; ++i) {
            vectors[i * 4] = std::cos(0.001f * (f32)i);
            vectors[i * 4 + 1] = std::sin(0.001f * (f32)i);
            vectors[i * 4 + 2] = 0.3f;
        }
        gl::api.CreateBuffers(1, &grid);
        gl::api.NamedBufferData(grid, (GLsizeiptr)(vectors.size() * sizeof(f32)), vectors.data(), GL_STATIC_DRAW);
        ov.vector_grid_buffer = grid;
        gl::api.CreateTextures(GL_TEXTURE_2D, 1, &distance);
        gl::api.TextureStorage2D(distance, 1, GL_RGBA32F, W, H);
        const std::vector<f32> far_away((size_t)W * H * 4, 1e9f);
        gl::api.TextureSubImage2D(distance, 0, 0, 0, W, H, GL_RGBA, GL_FLOAT, far_away.data());

        flat = shader::render_program_create(
            "#version 440 core\nvoid main() { vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2); "
            "gl_Position = vec4(p * 2.0 - 1.0, 0.5, 1.0); }\n",
            "#version 440 core\nout vec4 c; void main() { c = vec4(0.2, 0.3, 0.4, 0.5); }\n", "", "");
        if (!flat || flat->program == 0) fail("flat program");
        gl::api.GenVertexArrays(1, &flat_vao);
        for (size_t i = 0; i < ov.programs.size(); ++i) {
            if (!ov.programs[i]) continue;
            flat_fragment[i] = shader::render_program_create(
                ov.programs[i]->vs_source,
                "#version 440 core\nlayout(location = 0) out vec4 c; void main() { c = vec4(0.2, 0.3, 0.4, 0.5); }\n", "", "");
            if (!flat_fragment[i] || flat_fragment[i]->program == 0) fail("flat fragment program");
        }
    }
    void bind() {
        gl::api.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        gl::api.Viewport(0, 0, W, H);
        gl::api.ClearColor(0, 0, 0, 0);
        gl::api.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, ov.vertex_buffer);
        gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, ov.line_buffer);
        gl::api.BindVertexArray(ov.vertex_array);
    }
};

Gl &gl_state() {
    static Gl g;
    return g;
}

template <class F>
void timed(benchmark::State &state, F &&frame) {
    Gl &g = gl_state();
    g.bind();
    frame(0);
    gl::api.Finish();
    u32 pass = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        frame(pass);
        gl::api.Finish();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        pass = (pass + 1) % 4;
    }
}

void BM_flat_full_screen_floor(benchmark::State &state) {
    Gl &g = gl_state();
    timed(state, [&](u32) {
        gl::api.Enable(GL_BLEND);
        gl::api.BlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        gl::api.Disable(GL_DEPTH_TEST);
        gl::api.UseProgram(g.flat->program);
        gl::api.BindVertexArray(g.flat_vao);
        gl::api.DrawArrays(GL_TRIANGLES, 0, 3);
        gl::api.BindVertexArray(g.ov.vertex_array);
    });
}
BENCHMARK(BM_flat_full_screen_floor)->UseManualTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

Manip record(Manip_Kind kind) {
    Manip m;
    m.kind = kind;
    m.model = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    m.size = 1;
    return m;
}

// The view is about 14 units across at the origin: a gizmo some 7 units wide fills half of it.
Manip gizmo(int which) {
    switch (which) {
    case 0: {
        Manip m = record(Manip_Kind::Point_Light);
        m.scale = {3.5, 3.5, 3.5};
        return m;
    }
    case 1: {
        Manip m = record(Manip_Kind::Spot_Light);
        m.position = {0, 0, 3};
        m.end_b = m.end_b_copy = {0, 0, -3};
        m.values[0] = 1.8;
        m.attached_end = 1;
        return m;
    }
    case 2: {
        Manip m = record(Manip_Kind::Point_Force);
        m.scale = {2, 2, 2};
        m.scale_factor = {3.5, 3.5, 3.5};
        return m;
    }
    case 3: {
        Manip m = record(Manip_Kind::Line_Force);
        m.drag_delta = {1, 0, 0};
        m.arrow_length = 6;
        m.scale = {1.5, 1.5, 1.5};
        m.scale_factor = {2.5, 2.5, 2.5};
        m.values[0] = 1;
        m.model = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};
        return m;
    }
    case 4: {
        Manip m = record(Manip_Kind::Toroidal_Force);
        m.scale = {0.8, 0.8, 0.8};
        m.scale_factor = {1.5, 2.5, 1.5};
        m.values = {1, 1, 1};
        return m;
    }
    case 5: {
        Manip m = record(Manip_Kind::Shape);
        m.two_d = 0;  // sphere
        m.scale = {3.5, 3.5, 3.5};
        return m;
    }
    case 6: {
        Manip m = record(Manip_Kind::Shape);
        m.two_d = 2;  // rounded box, sphere traced
        m.scale = {3.5, 2.5, 2};
        m.scale_factor = {0.5, 0.5, 0.5};
        return m;
    }
    default: {
        Manip m = record(Manip_Kind::Shape);
        m.two_d = 4;  // torus, traced with the quartic fallback
        m.scale = {3.5, 3.5, 3.5};
        m.scale_factor = {2.5, 1, 0};
        return m;
    }
    }
}

void BM_specific_gizmo(benchmark::State &state) {
    Gl &g = gl_state();
    g.ov.shape_manips = {gizmo((int)state.range(0))};
    timed(state, [&](u32 pass) { render_manip_specific(&g.ov, W, H, pass); });
}
BENCHMARK(BM_specific_gizmo)
    ->ArgName("kind")  // 0 point light, 1 spot light, 2 point force, 3 line force, 4 torus force,
    ->DenseRange(0, 7)  // 5 sphere shape, 6 rounded-box shape, 7 torus shape
    ->UseManualTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// The floor of one gizmo: the same pass with every program's fragment stage replaced by one
// constant colour, so that the kind's own geometry is drawn (its line vertices, its proxies
// under their scissor, the vertex programs that place them) without the tracing, dashing and
// depth tests its fragments do. The shape outline takes the replaced shape program as a
// program of its own sources.
void BM_specific_gizmo_flat_fragments(benchmark::State &state) {
    Gl &g = gl_state();
    g.ov.shape_manips = {gizmo((int)state.range(0))};
    const auto programs = g.ov.programs;
    g.ov.programs = g.flat_fragment;
    timed(state, [&](u32 pass) { render_manip_specific(&g.ov, W, H, pass); });
    g.ov.programs = programs;
}
BENCHMARK(BM_specific_gizmo_flat_fragments)
    ->ArgName("kind")
    ->DenseRange(0, 7)
    ->UseManualTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// Solid arrows through a box of n x n x n cells.
void BM_volume_arrows(benchmark::State &state) {
    Gl &g = gl_state();
    const f64 n = (f64)state.range(0);
    Manip m = record(Manip_Kind::Vector_Field);
    m.scale = {7, 7, 7};
    m.scale_factor = {n / 7, 0.3, 0.5};
    m.arrow_length = 1;
    m.grid_index = -1;
    m.angle = 1;
    m.grid_handle = g.distance;
    g.ov.shape_manips = {m};
    timed(state, [&](u32 pass) { render_manip_specific(&g.ov, W, H, pass); });
    state.counters["arrows"] = n * n * n;
}
BENCHMARK(BM_volume_arrows)->Arg(10)->Arg(22)->Arg(30)->UseManualTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
