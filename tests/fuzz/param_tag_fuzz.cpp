// fuzz-deps: fumoraxy2_param_tags
// Feeds arbitrary tag texts to the tag rows: the exposed-entry reference parser accepts only
// texts with its prefix and gives back a number that prints and parses to itself, and the
// dispatcher, drawing the tag on nodes of several types, leaves the toolkit's id, layout,
// clip, colour and size stacks as it found them.
#include "fuzz_support.h"

#include "core/format.h"
#include "fumoraxy2/param_tags/param_tags.h"

#include <cstdint>
#include <string>

namespace {

// One graph and one UI context, built once and shared by the whole run. The constructor's order
// matters: node types are registered before new_node is asked for them, and the host gets its
// graph pointer only once the graph exists.
struct Scene {
    graph::Registry registry;
    graph::Context *graph = nullptr;
    kui::Context *ui = nullptr;
    std::vector<graph::Node *> nodes;
    parameter_editor::Parameters_Host host;
    Scene() {
        core::set_log_sink([](void *, const core::Log_Message &) {}, nullptr);
        graph::registry_init(&registry);
        fuzz_support::check(nodes::register_node_types(&registry) == nodes::Error::None);
        graph = graph::new_context(&registry);
        // Each type listed here gets one node, and every input is drawn on all of them in this
        // order, so adding a type widens what a single tag reaches.
        for (graph::Type_Id t : {graph::type_id<nodes::Node_Simulation>(), graph::type_id<nodes::Node_Camera>(),
                                 graph::type_id<graph::Node_Midi>(), graph::type_id<graph::Node_Adsr>(),
                                 graph::type_id<graph::Node_Color_Selector>(), graph::type_id<graph::Node_Color_Gradient>(),
                                 graph::type_id<nodes::Node_Render>(), graph::type_id<nodes::Node_Volume>(),
                                 graph::type_id<nodes::Node_Import>(),
                                 graph::type_id<nodes::Node_Force_Vector_Field>(), graph::type_id<nodes::Node_Shape_Burst>(),
                                 graph::type_id<nodes::Node_Shape_Particles>(), graph::type_id<graph::Node_Oscillator>()}) {
            graph::Node *n = graph::new_node(&registry, t);
            graph::add_node(graph, n);
            nodes.push_back(n);
        }
        host.graph = graph;
        host.custom_widget = main::ui_parameters_param_tag;
        ui = kui::create_context();
        kui_renderer::Backend_Options o;
        o.backend = "null";
        fuzz_support::check(kui_renderer::init(&ui->renderer, o));
        kui::load_style_fonts(ui);
        ui->io.window_size[0] = 800, ui->io.window_size[1] = 600;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    using fuzz_support::check;
    // Built on the first input and kept, so anything a tag changes in a node or in the UI is still
    // there for later inputs; a failure may depend on what ran before it.
    static Scene scene;
    // The explicit length keeps zero bytes inside the tag, and an empty input gives an empty tag.
    const std::string tag(reinterpret_cast<const char *>(data), size);

    if (const std::optional<core::u16> n = main::parse_subgraph_param_tag_ref(tag)) {
        check(std::string_view(tag).starts_with(main::SUBGRAPH_PARAM_TAG_REF_PREFIX));
        // A tag read as 7 is printed with the prefix and 7, and must parse to 7 again. Only the
        // numbers are compared, not the texts; a second parse that fails yields an empty optional,
        // which is unequal to n and trips the check.
        check(main::parse_subgraph_param_tag_ref(core::format("#:SUBGRAPH_PARAM_TAG_REF:%d", *n)) == n);
    }

    kui::Context *ui = scene.ui;
    // Kept across inputs so that time only moves forward: the first frame is at 1 + 1/60 s, the
    // next at 1 + 2/60 s.
    static double now = 1;
    now += 1.0 / 60;
    kui::begin_input_frame(ui, now);
    kui_renderer::reset_draw_list(ui->renderer.draw_list);
    ui->window_bounds = {0, 0, 800, 600};
    if (kui::begin_window(ui, "#fuzz", {0, 0, 800, 600}, kui::Widget_Flags::No_Title)) {
        const kui::Unit one[] = {kui::Unit()};
        kui::layout_set_row(ui, one, {}, true);
        for (graph::Node *node : scene.nodes) {
            // Depths are taken afresh for each node, after the window and row have pushed whatever
            // they need, so a mismatch points to this one node's draw. Whether the tag was handled
            // is ignored; the stacks must balance either way.
            const auto ids = ui->id_stack.size(), layouts = ui->layout_stack.size(), clips = ui->clip_stack.size(),
                       colors = ui->color_stack.size(), sizes = ui->size_stack.size();
            (void)main::ui_parameters_param_tag(ui, &scene.host, node, &tag);
            check(ui->id_stack.size() == ids && ui->layout_stack.size() == layouts && ui->clip_stack.size() == clips &&
                  ui->color_stack.size() == colors && ui->size_stack.size() == sizes);
        }
        kui::end_window(ui);
    }
    kui::end_frame(ui);
    return 0;
}
