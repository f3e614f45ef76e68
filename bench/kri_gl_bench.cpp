// bench-deps: kri gl SDL2::SDL2
// Submission on the driver: 10,000 draws of one small triangle, the render state unchanged and
// one uniform changed per draw, recorded through the render interface and performed by "kri-gl"
// (record, execute, glFinish; the commands of 10,000 draws are submitted in two halves), beside the same draws made directly on GL with the same shader
// text in the same context (glProgramUniform4fv and glDrawArrays, then glFinish).
#include "gl/gl.h"
#include "kri/kri.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

using namespace kri;
using gl::api;

constexpr int DRAWS = 10000;

const char *TECHNIQUE =
    "#pragma QWZ name dot\n"
    "#pragma QWZ uniform vec4 u_colour\n"
    "#pragma QWZ configuration general FOR_MAIN\n"
    "#pragma QWZ shader vertex\n"
    "void main() { vec2 p[3] = vec2[](vec2(-1, -1), vec2(-0.9, -1), vec2(-1, -0.9));\n"
    "              gl_Position = vec4(p[gl_VertexID], 0.0, 1.0); }\n"
    "#pragma QWZ shader fragment\n"
    "#pragma QWZ output vec4 fs_colour\n"
    "void main() { fs_colour = u_colour; }\n";

struct Scene {
    SDL_Window *window = nullptr;
    Context ctx;
    Technique technique;
    Program *program = nullptr;
    GLuint direct = 0;  // the floor's own program
    std::string error;
};

GLuint compile(GLenum stage, const std::string &text) {
    GLuint s = api.CreateShader(stage);
    const char *t = text.c_str();
    api.ShaderSource(s, 1, &t, nullptr);
    api.CompileShader(s);
    return s;
}

Scene *scene() {
    static std::unique_ptr<Scene> made = [] {
        auto s = std::make_unique<Scene>();
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            s->error = SDL_GetError();
            return s;
        }
        s->window = SDL_CreateWindow("kri bench", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        Init_Descriptor desc;
        desc.window = s->window;
        if (!s->window || !init(&s->ctx, "kri-gl", desc)) {
            s->error = "kri-gl did not start";
            return s;
        }
        Preprocess_Error e;
        if (!preprocess_technique({"kri", "bench/dot.glsl", TECHNIQUE}, &s->technique, &e) ||
            !technique_compile(&s->technique, {})) {
            s->error = "technique";
            return s;
        }
        Technique_Program *tp = s->technique.configurations[0].programs[0].get();
        std::string vertex = "#version 460 core\nvoid main() { vec2 p[3] = vec2[](vec2(-1, -1), vec2(-0.9, -1), "
                             "vec2(-1, -0.9));\n gl_Position = vec4(p[gl_VertexID], 0.0, 1.0); }\n";
        std::string fragment = "#version 460 core\nlayout(location = 0) uniform vec4 u_reg0;\n"
                               "layout(location = 0) out vec4 fs_colour;\nvoid main() { fs_colour = u_reg0; }\n";
        for (int frame = 0; frame < 100 && !s->program; ++frame) {
            s->program = technique_program_evaluate_unlocked(tp, &s->ctx.queue);
            (void)execute(&s->ctx);
        }
        if (!s->program) s->error = "program";
        GLuint vs = compile(GL_VERTEX_SHADER, vertex), fs = compile(GL_FRAGMENT_SHADER, fragment);
        s->direct = api.CreateProgram();
        api.AttachShader(s->direct, vs);
        api.AttachShader(s->direct, fs);
        api.LinkProgram(s->direct);
        return s;
    }();
    return made.get();
}

void kri_submit_draws(benchmark::State &state) {
    Scene *s = scene();
    if (!s->error.empty()) {
        state.SkipWithError(s->error.c_str());
        return;
    }
    const Uniform *colour = program_find_uniform(*s->program, "u_colour");
    for (auto _ : state) {
        for (int i = 0; i < DRAWS; ++i) {
            f32 c[4] = {f32(i % 256) / 255.0f, 0.5f, 0.25f, 1.0f};
            (void)uniform_write(s->program, *colour, c);
            // 32 MiB of commands hold 9,039 draws: the frame is submitted in two halves.
            if (i == DRAWS / 2) (void)execute(&s->ctx);
            Cmd_Draw *d = queue_draw_program(&s->ctx, s->program);
            if (!d) {
                state.SkipWithError("command buffer full");
                return;
            }
            d->head.state.viewports[0] = {0, 0, 64, 64};
            d->head.target.target = s->ctx.swapchain_target;
            d->head.target.tag = 1;
            d->head.outputs.count = 1;
            d->count = 3;
        }
        (void)execute(&s->ctx);
        api.Finish();
    }
    state.SetItemsProcessed(state.iterations() * DRAWS);
}
BENCHMARK(kri_submit_draws)->Unit(benchmark::kMillisecond);

// The floor: the same draws and uniform values straight on GL, into the same back buffer.
void gl_direct_draws(benchmark::State &state) {
    Scene *s = scene();
    if (!s->error.empty()) {
        state.SkipWithError(s->error.c_str());
        return;
    }
    GLuint vao = 0;
    api.CreateVertexArrays(1, &vao);
    for (auto _ : state) {
        api.UseProgram(s->direct);
        api.BindVertexArray(vao);
        for (int i = 0; i < DRAWS; ++i) {
            f32 c[4] = {f32(i % 256) / 255.0f, 0.5f, 0.25f, 1.0f};
            api.ProgramUniform4fv(s->direct, 0, 1, c);
            api.DrawArrays(GL_TRIANGLES, 0, 3);
        }
        api.Finish();
    }
    // Registered after the render interface's run, so its binding caches are never misled.
    api.DeleteVertexArrays(1, &vao);
    state.SetItemsProcessed(state.iterations() * DRAWS);
}
BENCHMARK(gl_direct_draws)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
