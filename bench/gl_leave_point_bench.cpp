// bench-deps: gl fumoraxy2_main SDL2::SDL2 benchmark::benchmark_main
// What every driver call pays for being a leave point: 10,000 cheap calls (glGetError, and
// glProgramUniform4fv of one value) made straight to the driver's entry points (the floor),
// through the loaded table's wrappers with no watcher, and through them with the stop's deadline
// watching the thread, as in the program (its note on entry and exit, the end's state asked at
// the outermost entry).
#include "core/leave_point.h"
#include "fumoraxy2/main/main_internal.h"
#include "fumoraxy2/main/stop_deadline.h"
#include "gl/gl.h"
#include "load_average.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr int CALLS = 10000;

struct Context {
    SDL_Window *window = nullptr;
    GLuint program = 0;
    std::string error;
};

Context *context() {
    static Context made = [] {
        Context c;
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            c.error = SDL_GetError();
            return c;
        }
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        c.window = SDL_CreateWindow("gl bench", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!c.window || !SDL_GL_CreateContext(c.window) || !gl::load(gl::sdl_get_proc_address, nullptr)) {
            c.error = "no OpenGL 4.5 context";
            return c;
        }
        const char *text = "#version 450 core\nlayout(location = 0) uniform vec4 u;\nout vec4 o;\nvoid main() { o = u; }\n";
        const GLuint fs = gl::api.CreateShader(GL_FRAGMENT_SHADER);
        gl::api.ShaderSource(fs, 1, &text, nullptr);
        gl::api.CompileShader(fs);
        c.program = gl::api.CreateProgram();
        gl::api.AttachShader(c.program, fs);
        gl::api.LinkProgram(c.program);
        return c;
    }();
    return &made;
}

main::Stop_Deadline deadline;
core::Leave_Kind mark(core::Leave_Kind kind) { return main::note_leave_point(&deadline, kind); }

enum Route { Driver, Wrapper, Watched };

void calls(benchmark::State &state, const gl::Api &table, bool watched) {
    Context *c = context();
    if (!c->error.empty()) {
        state.SkipWithError(c->error.c_str());
        return;
    }
    // The program's own account of what the end needs, asked at every outermost entry.
    deadline.run_end_now = main::current_run_end;
    core::set_leave_point_mark(watched ? mark : nullptr, core::current_thread_id());
    const core::f32 v[4] = {0.5f, 0.25f, 0.125f, 1.0f};
    for (auto _ : state) {
        for (int i = 0; i < CALLS; ++i) {
            benchmark::DoNotOptimize(table.GetError());
            table.ProgramUniform4fv(c->program, 0, 1, v);
        }
    }
    core::set_leave_point_mark(nullptr, 0);
    state.SetItemsProcessed(state.iterations() * CALLS * 2);
    state.counters["load_1min"] = load_average();
}

void gl_calls(benchmark::State &state) {
    const Route route = Route(state.range(0));
    if (!context()->error.empty()) {
        state.SkipWithError(context()->error.c_str());
        return;
    }
    calls(state, route == Driver ? gl::driver_api() : gl::api, route == Watched);
}
// 0: the driver's own entry points (the floor); 1: the table's wrappers; 2: watched by the deadline.
BENCHMARK(gl_calls)->Arg(Driver)->Arg(Wrapper)->Arg(Watched)->Unit(benchmark::kMicrosecond);

}  // namespace
