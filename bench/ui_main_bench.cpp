// bench-deps: fumoraxy2_main_window kui kui_renderer benchmark::benchmark_main
// The main window's frame cost: `ui_main` with the default four-panel layout, a project-less
// frame and every shell window closed (menu strip, panel tree with its splitters and headers,
// status bar, the closed windows' lookups and the command handlers), beside the floor of a bare
// toolkit frame with one empty window of the same size, both headless on the null renderer.
#include "fumoraxy2/main_window/main_window.h"

#include <benchmark/benchmark.h>

namespace {

struct Scene {
    kui::Context *ui = kui::create_context();
    double time = 1;
    Scene() {
        kui_renderer::Backend_Options o;
        o.backend = "null";
        if (!kui_renderer::init(&ui->renderer, o)) std::abort();
        kui::load_style_fonts(ui);
        ui->io.window_size[0] = 1700, ui->io.window_size[1] = 900;
        main::panel_tree = {};
        (void)main::set_default_layout();
        main::add_default_shortcuts(ui);
    }
    ~Scene() { kui::destroy_context(ui); }
    void begin() {
        time += 1.0 / 60;
        kui::begin_input_frame(ui, time);
        kui_renderer::reset_draw_list(ui->renderer.draw_list);
        ui->window_bounds = {0, 0, 1700, 900};
    }
};

void ui_main_frame(benchmark::State &state) {
    Scene s;
    for (auto _ : state) {
        s.begin();
        benchmark::DoNotOptimize(main::ui_main(s.ui));
        kui::end_frame(s.ui);
    }
}
BENCHMARK(ui_main_frame);

void bare_window_frame(benchmark::State &state) {
    Scene s;
    for (auto _ : state) {
        s.begin();
        if (kui::begin_window(s.ui, "#root_window", {0, 0, 1700, 900}, kui::Widget_Flags::No_Title)) kui::end_window(s.ui);
        kui::end_frame(s.ui);
    }
}
BENCHMARK(bare_window_frame);

}  // namespace

// The entry point comes from the benchmark library: this file sees namespace main.
