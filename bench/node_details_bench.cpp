// bench-deps: fumoraxy2_main_window fumoraxy2_param_tags parameter_editor nodes graph kui kui_renderer benchmark::benchmark_main
// The main window's Parameters section on a project of 500 product nodes, every node with two
// starred parameters: one headless frame of the section on Node Details (the active Simulation
// node with its tagged rows) and on Favorites (the list rebuilt from all 500 nodes every frame),
// each beside a floor that draws the same rows without the section: the node panel alone, and
// the list panel over entries built once.
#include "fumoraxy2/main_window/main_window.h"
#include "fumoraxy2/nodes/nodes.h"
#include "fumoraxy2/param_tags/param_tags.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/project_commands/project_commands.h"
#include "fumoraxy2/editors/parameters/parameter_editor.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace kr = kui_renderer;
namespace gp = parameter_editor;

// Counts the Simulation node, so the constructor's loop adds the other 499.
constexpr int NODE_COUNT = 500;

// Each floor is the baseline for the section mode after it: a section's time minus its floor's is
// what the section adds around the same rows.
enum class Mode { Details_Floor, Details_Section, Favorites_Floor, Favorites_Section };

// Builds the whole project in its constructor and then draws one headless frame per call of
// `frame()`. It also writes globals of `main`, so only one scene may be alive at a time.
struct Section_Scene {
    graph::Registry registry;
    graph::Context *g = nullptr;
    graph::Node *simulation = nullptr;
    main::Project project;
    kui::Context *ctx = kui::create_context();
    std::vector<gp::Parameter_List_Entry> entries;
    kui_dialog_box::Dialog_Box dialog;
    Mode mode;
    double time = 1;

    explicit Section_Scene(Mode m) : mode(m) {
        graph::registry_init(&registry);
        std::string message;
        if (nodes::register_node_types(&registry, &message) != nodes::Error::None) std::abort();
        g = graph::new_context(&registry);
        // Picked by `i % 4` with i from 1 to 499, which gives 124 emitters and 125 of each other
        // type.
        const graph::Type_Id types[] = {graph::type_id<nodes::Node_Emitter>(), graph::type_id<nodes::Node_Shape_Primitive>(),
                                        graph::type_id<nodes::Node_Force_Noise>(), graph::type_id<nodes::Node_Shape_Noise>()};
        simulation = graph::new_node(&registry, graph::type_id<nodes::Node_Simulation>());
        graph::add_node(g, simulation);
        for (int i = 1; i < NODE_COUNT; ++i) {
            graph::Node *n = graph::new_node(&registry, types[i % 4]);
            graph::add_node(g, n);
        }
        // Both stars are set before the entry is made, so the prebuilt list describes the same
        // 1,000 starred parameters that the Favorites section has to gather itself.
        for (graph::Node *n : g->nodes) {
            n->parameter_favorites[0] = true;
            n->parameter_favorites[1] = true;
            entries.push_back({n, n->parameter_favorites});
        }
        g->active_node_id = simulation->id;
        project.graph = g;
        // Must be set before the first `frame()`, as the section is handed no project and
        // `frame()` passes it only the context.
        main::current_project = &project;
        kr::Backend_Options o;
        o.backend = "null";
        if (!kr::init(&ctx->renderer, o)) std::abort();
        kui::load_style_fonts(ctx);
        ctx->io.window_size[0] = 1920, ctx->io.window_size[1] = 1080;
        // Outside the 800-pixel-wide window that `frame()` opens, so no row is hovered.
        ctx->io.mouse_pos[0] = 1900, ctx->io.mouse_pos[1] = 1070;
        // These globals outlive a scene: a Favorites scene leaves the tab at 1, and without the
        // reset the next scene would start there.
        main::parameters_section_tab = 0;
        main::parameters_last_active_node = 0;
        // Warm-up frames, so that first-use work such as window creation stays out of the measured
        // loop.
        for (int i = 0; i < 3; i++) frame();
        if (mode == Mode::Favorites_Section) {
            kui::perform_shortcut(ctx, "switch-tab-to-favorites");
            for (int i = 0; i < 3; i++) frame();
            // Stops the run if the shortcut did not switch the tab; otherwise the Favorites figure
            // would silently time Node Details.
            if (main::parameters_section_tab != 1) std::abort();
        }
    }
    ~Section_Scene() {
        // Cleared first, so that the global never points to a project whose graph is gone. The
        // registry goes last because the graph was created from it.
        main::current_project = nullptr;
        kui::destroy_context(ctx);
        graph::delete_context(g, true);
        graph::registry_fini(&registry);
    }
    // The host the section fills, for the floors.
    gp::Parameters_Host host() {
        gp::Parameters_Host h;
        h.graph = g;
        h.dialogs = &dialog;
        h.node_styles = main::panel_node_styles;
        h.custom_widget = main::ui_parameters_param_tag;
        return h;
    }
    void frame() {
        // A fixed step of 1/60 s keeps the UI clock independent of how fast the frames really run.
        time += 1.0 / 60;
        kui::begin_input_frame(ctx, time);
        if (kui::begin_window(ctx, "Parameters", {0, 0, 800, 1080}, kui::Widget_Flags::No_Title)) {
            const kui::Unit rest[] = {kui::Unit{}};
            kui::layout_set_row(ctx, rest, rest, true);
            // Built in every mode, though only the floors use it, so its cost falls on both sides
            // of each comparison.
            gp::Parameters_Host h = host();
            switch (mode) {
            case Mode::Details_Floor: (void)gp::parameters_multiedit(ctx, &h); break;
            case Mode::Favorites_Floor:
                (void)gp::parameters_list(ctx, &h, "Favorites", "star", entries, "empty_favorites", "");
                break;
            case Mode::Details_Section:
            // One call serves both modes; the tab chosen in the constructor decides what it draws.
            case Mode::Favorites_Section: main::ui_parameters_section(ctx, nullptr); break;
            }
            kui::end_window(ctx);
        }
        kui::end_frame(ctx);
    }
};

void BM_node_details_frame(benchmark::State &state, Mode mode) {
    Section_Scene s(mode);
    for (auto _ : state) s.frame();
}
BENCHMARK_CAPTURE(BM_node_details_frame, details_floor_node_panel, Mode::Details_Floor)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_node_details_frame, details_section, Mode::Details_Section)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_node_details_frame, favorites_floor_prebuilt_list, Mode::Favorites_Floor)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_node_details_frame, favorites_section, Mode::Favorites_Section)->Unit(benchmark::kMicrosecond);

}  // namespace
