// bench-deps: fumoraxy2_main benchmark::benchmark_main
// The program's frame (platform step with the frame update, then the step) with the default
// project open, paused and playing, against a bare toolkit frame of the same window and context
// in the same run (the platform step drawing an empty frame, no step). Run it under Xvfb; it
// starts the whole program once (no splash, fresh configuration unless HOME holds one) and
// turns off the frame limiter so that no frame sleeps.
#include "fumoraxy2/preferences/app_state.h"
#include "fumoraxy2/main/main.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/project_commands/project_commands.h"
#include "kui/sdl/kui_sdl.h"

#include <benchmark/benchmark.h>

namespace {

void empty_frame(kui_sdl::Context *, void *) {}
// Nobody moves the pointer here: without this a paused program would idle, waiting for input,
// after five quiet seconds.
bool always_running(kui_sdl::Context *, void *) { return true; }

// The program, started once by the first benchmark and shut down in order at exit, with the
// loop's own procedures back in place.
struct Program {
    kui_sdl::Context *ctx = nullptr;
    ~Program() {
        if (!ctx) return;
        ctx->frame_update = main::frame_update;
        ctx->step = main::the_step;
        ctx->keep_running = main::needs_continuous_frames;
        main::shutdown();
    }
};

kui_sdl::Context *program() {
    static kui_sdl::Context *ctx = [] {
        static char name[] = "fumoraxy", nosplash[] = "--nosplash";
        char *argv[] = {name, nosplash};
        main::store_process_arguments(2, argv);
        main::start_up();
        main::config.show_home_screen = false;
        main::config.frame_limit = 0;
        main::app.ui->keep_running = always_running;
        return main::app.ui;
    }();
    // Made after start-up, so destroyed before the tables that start-up made on first use.
    static Program running{ctx};
    return ctx;
}

// Three frames to settle (windows laid out, the settings hash steady), then the timed ones.
void time_frames(benchmark::State &state, kui_sdl::Context *ctx) {
    for (int i = 0; i < 3; ++i) (void)kui_sdl::run_once(ctx);
    for (auto _ : state)
        if (!kui_sdl::run_once(ctx)) state.SkipWithError("the loop ended");
}

void program_frames(benchmark::State &state, bool playing) {
    kui_sdl::Context *ctx = program();
    ctx->frame_update = main::frame_update;
    ctx->step = main::the_step;
    main::current_project->playing = playing;
    time_frames(state, ctx);
    main::current_project->playing = false;
}

void BM_bare_toolkit_frame(benchmark::State &state) {
    kui_sdl::Context *ctx = program();
    ctx->frame_update = empty_frame;
    ctx->step = nullptr;
    time_frames(state, ctx);
}
BENCHMARK(BM_bare_toolkit_frame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_program_frame_paused(benchmark::State &state) { program_frames(state, false); }
BENCHMARK(BM_program_frame_paused)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_program_frame_playing(benchmark::State &state) { program_frames(state, true); }
BENCHMARK(BM_program_frame_playing)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

}  // namespace
