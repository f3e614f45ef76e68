// bench-deps: fumoraxy2_main fumo_test_gl benchmark::benchmark_main
// The program's frame (platform step with the frame update, then the step) with the default
// project open, paused and playing, against a bare toolkit frame of the same window and context
// in the same run (the platform step drawing an empty frame, no step). Run it under Xvfb; it
// starts the whole program once (no splash, fresh configuration unless HOME holds one) and
// turns off the frame limiter so that no frame sleeps.
//
// Every benchmark first runs frames until the program is steady (the first frames of a project
// reset the simulation and build programs; a paused frame renders the volume only while the
// settings change) and then times the steady ones.
//
// BM_program_frame_playing_split/<n> plays the project for a fixed number of frames (n = 0: the
// project's own 128 × 128 × 256 grid, else an n³ grid over the same width) and splits each frame
// with the step's own sections, each timed between two waits for the GPU (the software driver
// runs a pass when its work is flushed, so only a wait charges it to its section):
//   step_ms       "Simulator: Step", the simulation with its resets and masks
//   render_ms     "Simulator: Render", the viewport image
//   overlay_ms    "Render Viewport Textures", the overlay and the image into the viewport texture
//   setup_ms      the rest of "The Step": the set-up from the graph, the settings hash, the export
//   particles_ms  of the step, the particle passes ("Sim: Update particles step" and "Particles:
//                 Inject values"); `particles_share` their share of the frame
//   interface_ms  the rest of the frame: the user interface, its drawing and the swap
//   ui_build_ms   of it, the frame update (the interface built, with the GPU work it issues)
//   render_best_ms, interface_best_ms  the fastest frame's render and interface, to set beside
//                 the fastest bare step and bare render of the floor's rounds
//                 (bare_step_best_ms, bare_render_best_ms)
// Beside them, in the same run, the floor: the bare step (the simulator's do_simulation without a
// render) and the bare render (do_simulation rendering, without a step), called directly, without
// the program around them, one round after every frame, on the state that frame left, with the
// benchmark's timing paused. `frame_per_floor` is the mean frame over the rounds' mean step plus
// render, `best_frame_per_floor` the fastest frame over the fastest round (its step plus render),
// and `fps` the frames per second. The label gives the grid and the machine's load.
//
// The floor is timed after every frame, not as the fastest of a few rounds after all of them:
// a mean set against a minimum on a machine whose load the frames themselves raise reads as
// work the frame adds. While playing, interface_ms is mostly the software driver filling the
// window's pixels once per frame (presented_share 1), so it follows the area the quads cover;
// the render inside the frame runs the same passes on the same context at the same size as the
// bare one. The figures of these rounds, with their commits and loads, are in bench/RESULTS.md
// ("The program's frame against its floor").
//
// BM_program_frame_paused_split times paused frames the same way and then bare toolkit frames
// of the same window: `per_bare_frame` is the paused frame over the bare one, and
// `presented_share` the share of the paused frames that were drawn and presented (a still frame
// that matches the one on screen is left out by the toolkit; the rest of it is building the
// interface and the step's set-up).
#include "simulator_bench.h"

#include "core/format.h"
#include "fumoraxy2/preferences/app_state.h"
#include "fumoraxy2/main/main.h"
#include "fumoraxy2/nodes/node_simulation.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/project_commands/project_commands.h"
#include "graph/graph.h"
#include "kui/sdl/kui_sdl.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>

namespace {

namespace fs = fumoraxy_simulator;
using simulator_bench::Section_Timer;

// A bare toolkit frame: nothing built, but the window cleared and presented, as every frame was
// before frames that match the one on screen were left out. That is the floor of a frame the
// user sees; an empty frame left out would cost only the loop's polling.
void empty_frame(kui_sdl::Context *ctx, void *) { ctx->ui->renderer.draw_list->must_present = true; }

// Frames the back end drew and presented so far.
core::u64 frames_presented(kui_sdl::Context *ctx) {
    const kui_renderer::Renderer &r = ctx->ui->renderer;
    return r.backend->frames_presented ? r.backend->frames_presented(r.ctx) : ctx->frames_done;
}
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
        main::shutdown(false);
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

// Frames before the timed ones: the first frames of the project reset and fill the simulation,
// build programs on first use and lay the windows out; by then every frame costs the same.
constexpr int warm_up_frames = 12;

void warm_up(benchmark::State &state, kui_sdl::Context *ctx) {
    for (int i = 0; i < warm_up_frames; ++i)
        if (!kui_sdl::run_once(ctx)) state.SkipWithError("the loop ended");
}

void time_frames(benchmark::State &state, kui_sdl::Context *ctx) {
    warm_up(state, ctx);
    for (auto _ : state)
        if (!kui_sdl::run_once(ctx)) state.SkipWithError("the loop ended");
    state.SetLabel(core::format("load %.2f", simulator_bench::load_average()));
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
// A fixed count of steady frames: a playing frame takes seconds on the software driver, and a
// count sized from a minimum time would make one frame a result.
BENCHMARK(BM_program_frame_playing)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// The project's grid: n³ voxels over the default width (12.8 units), or with n = 0 the default
// 128 × 128 × 256 of 0.1 units; applied with a hard reset, as the Simulation node's Apply button
// does.
void set_project_grid(core::i64 n) {
    main::Project *project = main::current_project;
    auto *sim = graph::find_unique_node<nodes::Node_Simulation>(project->graph);
    if (!sim) return;
    if (n == 0) sim->requested_num_voxels = {128, 128, 256};
    else sim->requested_num_voxels = {core::f64(n), core::f64(n), core::f64(n)};
    sim->requested_voxel_size = n == 0 ? 0.1 : 12.8 / core::f64(n);
    sim->should_apply_new_resolution = true;
    project->time = 0;
    main::config.simulation_request = main::RESET_REQUEST_HARD_RESET;
}

// The sections the split reads; every other section is left alone.
const std::vector<std::string> split_sections = {"The Step", "Simulator: Step", "Simulator: Render",
                                                 "Render Viewport Textures", "Sim: Update particles step",
                                                 "Particles: Inject values"};

// The benchmark's frames, timed with the sections of the split: per frame the frame's time and
// each section's (ms).
struct Split {
    double frame = 0;
    double presented_share = 0;  // of the frames, those drawn and presented
    std::map<std::string, double> sections;
    // The fastest frame, its render and its interface, to set beside the fastest bare rounds.
    double best_render = 0, best_interface = 0, best_frame = 0;
    double section(const std::string &name) const {
        const auto it = sections.find(name);
        return it == sections.end() ? 0 : it->second;
    }
};

// The frame update (the interface built for this frame, with the GPU work it issues), timed
// between two waits for the GPU; the rest of the interface is its drawing and the swap.
double frame_update_ms = 0;
void timed_frame_update(kui_sdl::Context *ctx, void *user) {
    gl::api.Finish();
    const auto t0 = std::chrono::steady_clock::now();
    main::frame_update(ctx, user);
    gl::api.Finish();
    frame_update_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// `between`, when given, runs after each frame with the timing paused (the playing split's floor
// rounds, so that frames and floors share the machine's load).
Split split_frames(benchmark::State &state, kui_sdl::Context *ctx, const std::function<void()> &between = {}) {
    const kprofiler::Section_Hooks profiler_hooks = kprofiler::section_hooks;
    Section_Timer timer;
    timer.only = split_sections;
    Split split;
    double frames = 0;
    frame_update_ms = 0;
    const core::u64 presented = frames_presented(ctx);
    ctx->frame_update = timed_frame_update;
    for (auto _ : state) {
        timer.start();
        const auto t0 = std::chrono::steady_clock::now();
        if (!kui_sdl::run_once(ctx)) state.SkipWithError("the loop ended");
        gl::api.Finish();
        const double frame_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        split.frame += frame_ms;
        frames += 1;
        split.best_frame = frames == 1 ? frame_ms : std::min(split.best_frame, frame_ms);
        timer.stop();
        std::map<std::string, double> one;
        timer.collect(&one);
        const double render = one["Simulator: Render"];
        const double interface = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() -
                                 one["The Step"] - one["Render Viewport Textures"];
        split.best_render = frames == 1 ? render : std::min(split.best_render, render);
        split.best_interface = frames == 1 ? interface : std::min(split.best_interface, interface);
        for (const auto &[name, ms] : one) split.sections[name] += ms;
        if (between) {
            state.PauseTiming();
            between();
            state.ResumeTiming();
        }
    }
    kprofiler::section_hooks = profiler_hooks;
    ctx->frame_update = main::frame_update;
    frames = std::max(frames, 1.0);
    split.presented_share = double(frames_presented(ctx) - presented) / frames;
    split.frame /= frames;
    split.sections["Frame Update"] = frame_update_ms;
    for (auto &[name, ms] : split.sections) ms /= frames;
    return split;
}

// The split's counters: the frame, its sections and what is left for the interface.
void report_split(benchmark::State &state, const Split &s) {
    const double step = s.section("Simulator: Step"), render = s.section("Simulator: Render");
    const double the_step = s.section("The Step"), overlay = s.section("Render Viewport Textures");
    state.counters["frame_ms"] = s.frame;
    state.counters["fps"] = s.frame > 0 ? 1000.0 / s.frame : 0;
    state.counters["step_ms"] = step;
    state.counters["render_ms"] = render;
    state.counters["render_best_ms"] = s.best_render;
    state.counters["overlay_ms"] = overlay;
    state.counters["setup_ms"] = the_step - step - render;
    // The particle passes of the step, as a share of the frame.
    const double particles = s.section("Sim: Update particles step") + s.section("Particles: Inject values");
    state.counters["particles_ms"] = particles;
    state.counters["particles_share"] = s.frame > 0 ? particles / s.frame : 0;
    state.counters["interface_ms"] = s.frame - the_step - overlay;
    state.counters["interface_best_ms"] = s.best_interface;
    // Of the interface: building it (the frame update).
    state.counters["ui_build_ms"] = s.section("Frame Update");
    state.counters["presented_share"] = s.presented_share;
}

// Bare toolkit frames of the same window, timed, in ms per frame.
double bare_toolkit_frames_ms(kui_sdl::Context *ctx, int count) {
    ctx->frame_update = empty_frame;
    ctx->step = nullptr;
    for (int i = 0; i < 3; ++i) (void)kui_sdl::run_once(ctx);
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) (void)kui_sdl::run_once(ctx);
    gl::api.Finish();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    ctx->frame_update = main::frame_update;
    ctx->step = main::the_step;
    return ms / count;
}

// Paused frames of the default project, split, beside bare toolkit frames of the same window
// timed right after them: `per_bare_frame` is the paused frame over the bare one.
void BM_program_frame_paused_split(benchmark::State &state) {
    kui_sdl::Context *ctx = program();
    ctx->frame_update = main::frame_update;
    ctx->step = main::the_step;
    main::current_project->playing = false;
    warm_up(state, ctx);
    const Split split = split_frames(state, ctx);
    const double bare = bare_toolkit_frames_ms(ctx, 30);
    report_split(state, split);
    state.counters["bare_frame_ms"] = bare;
    state.counters["per_bare_frame"] = bare > 0 ? split.frame / bare : 0;
    state.SetLabel(core::format("load %.2f", simulator_bench::load_average()));
}
BENCHMARK(BM_program_frame_paused_split)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

void BM_program_frame_playing_split(benchmark::State &state) {
    kui_sdl::Context *ctx = program();
    ctx->frame_update = main::frame_update;
    ctx->step = main::the_step;
    main::Project *project = main::current_project;
    set_project_grid(state.range(0));
    project->playing = true;
    warm_up(state, ctx);

    // The floor: after each frame, a bare step and then a bare render of the state the frame left,
    // so that every frame has its floor round beside it at the same load. The frame's mean is set
    // against the rounds' mean, and the fastest frame against the fastest round.
    fs::Context *sim = main::app.simulator;
    Section_Timer timer;
    timer.only = split_sections;
    double bare_step = 0, bare_render = 0, best_step = 0, best_render = 0, best_round = 0;
    int rounds = 0;
    const auto floor_round = [&] {
        const bool stepping = sim->sim_ctx.should_step;
        std::map<std::string, double> round;
        timer.start();
        sim->sim_ctx.should_step = true;
        fs::do_simulation(sim, fs::Draw_Mode::No_Render, project->time);
        sim->sim_ctx.should_step = false;
        fs::do_simulation(sim, fs::Draw_Mode::Raytracer, project->time);
        timer.stop();
        timer.collect(&round);
        sim->sim_ctx.should_step = stepping;
        const double step = round["Simulator: Step"], render = round["Simulator: Render"];
        best_step = rounds == 0 ? step : std::min(best_step, step);
        best_render = rounds == 0 ? render : std::min(best_render, render);
        best_round = rounds == 0 ? step + render : std::min(best_round, step + render);
        bare_step += step;
        bare_render += render;
        rounds += 1;
    };
    const Split split = split_frames(state, ctx, floor_round);
    project->playing = false;
    bare_step /= std::max(rounds, 1);
    bare_render /= std::max(rounds, 1);

    report_split(state, split);
    state.counters["bare_step_ms"] = bare_step;
    state.counters["bare_render_ms"] = bare_render;
    state.counters["bare_step_best_ms"] = best_step;
    state.counters["bare_render_best_ms"] = best_render;
    state.counters["frame_per_floor"] = bare_step + bare_render > 0 ? split.frame / (bare_step + bare_render) : 0;
    state.counters["best_frame_per_floor"] = best_round > 0 ? split.best_frame / best_round : 0;
    const fs::Simulation_Context &sc = sim->sim_ctx;
    state.SetLabel(core::format("grid %dx%dx%d, load %.2f", sc.num_voxels[0], sc.num_voxels[1], sc.num_voxels[2],
                                simulator_bench::load_average()));
}
BENCHMARK(BM_program_frame_playing_split)
    ->Arg(64)
    ->Arg(128)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

}  // namespace
