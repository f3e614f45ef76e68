// The parameter rows in a real window for the desktop test: the histograms and colour ramps of
// a shading node over a simulated 64³ plume, a noise shape's preview, and a render node's
// capture mapping, flipbook grid, path rows and export buttons. Changes are printed on stdout,
// one line each, for the driving script.
#include "../../../kui/desktop_demo.h"
#include "../../simulator/simulator_gl_fixture.h"
#include "fumoraxy2/ui_parameters/ui_parameters.h"

#include <string>

namespace {

namespace fs = fumoraxy_simulator;
using core::f64;
using kui::Unit;
using kui_test::say;

struct Demo_State {
    fs::Context *sim = nullptr;
    nodes::Node_Render *render = nullptr;
    nodes::Node_Shape_Noise *noise = nullptr;
    f64 smoke_range[2] = {0.05, 0.6}, temperature_range[2] = {300, 4000};
    f64 dense[3] = {0.05, 0.05, 0.06}, thin[3] = {0.8, 0.8, 0.85}, smoke_exp[3] = {1, 1, 1.2};
    f64 black[3] = {0, 0, 0}, flames[3] = {1, 0.45, 0.1}, flames_exp[3] = {0.6, 1.5, 3};
    f64 frames = -1;
    main::Export_State export_state{};
};

void ui(kui::Context *ctx, Demo_State &s, double now) {
    const main::Histogram_Sources sources{s.sim, &s.export_state};
    if (kui::begin_window(ctx, "Shading", {5, 5, 900, 790}, 0)) {
        main::tag_label_row(ctx, "Smoke Histogram");
        main::ui_histogram(ctx, main::Histogram_Kind::Density, s.smoke_range, sources);
        main::tag_label_row(ctx, "Temperature Histogram");
        main::ui_histogram(ctx, main::Histogram_Kind::Temperature, s.temperature_range, sources);
        main::tag_label_row(ctx, "Smoke ramp preview");
        main::init_color_ramp(ctx, "color_ramp2", s.dense, s.thin, s.smoke_exp);
        main::tag_label_row(ctx, "Flames ramp preview");
        main::init_color_ramp(ctx, "color_ramp", s.black, s.flames, s.flames_exp);
        main::ui_noise_preview(ctx, s.noise, s.sim, now);
        kui::end_window(ctx);
    }
    if (kui::begin_window(ctx, "Render", {915, 5, 700, 790}, 0)) {
        main::ui_parameters_export_image_capture_types(ctx, s.render);
        main::flipbook_col_row_grid(ctx, s.render);
        main::ui_parameters_export_filepath(ctx, s.render);
        main::tag_label_row(ctx, "Export to file");
        (void)main::ui_parameters_export_now(ctx, s.render);
        kui::end_window(ctx);
    }
    fs::invalidate_gl_state_cache(s.sim);
    if (f64(s.render->unbounded_num_frames) != s.frames) {
        s.frames = s.render->unbounded_num_frames;
        say("frames " + std::to_string(int(s.frames)));
    }
}

}  // namespace

int run_panels_demo() {
    kui_test::Desktop_Demo demo;
    if (!demo.init("panels demo", 1620, 800)) return 1;
    kui::init_icons(demo.ctx);
    demo.bake_textures();
    Demo_State s;
    say("ready");  // the window is up; the first frame follows the simulated plume
    s.sim = new fs::Context;
    fs::init_context(s.sim, nullptr);
    // The simulator tests' plume: 60 steps on a 64³ grid, the stepped state as the displayed one.
    sim_test::set_up_lit_plume(s.sim, 64, 60, 64, 64);

    graph::Registry registry;
    graph::registry_init(&registry);
    std::string message;
    if (nodes::register_node_types(&registry, &message) != nodes::Error::None) return 1;
    graph::Context *graph = graph::new_context(&registry);
    s.render = graph::new_node<nodes::Node_Render>(&registry);
    graph::add_node(graph, &s.render->node);
    s.render->expanded = true;
    s.render->sizes.flipbook_col_row = {4, 2};
    s.render->sizes.flipbook_size = {{1024, 512}};
    s.render->unbounded_num_frames = 5;
    s.render->export_mode = nodes::Export_Image_Mode::Flipbook;
    s.noise = graph::new_node<nodes::Node_Shape_Noise>(&registry);
    graph::add_node(graph, &s.noise->node);
    demo.run([&] { ui(demo.ctx, s, std::chrono::duration<double>(std::chrono::steady_clock::now() - demo.start).count()); });
    demo.fini();
    graph::delete_context(graph, true);
    graph::registry_fini(&registry);
    fs::fini_context(s.sim);
    delete s.sim;
    say("bye");
    return 0;
}
