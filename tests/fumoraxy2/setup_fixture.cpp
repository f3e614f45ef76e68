/*
 * Creates and tears down the project that the set-up tests run on, and wires small node graphs in
 * it. start_project has to run first, because the graph and its nodes are made from the registry
 * it fills, and stop_project deletes the graph before that registry. Scenes are built by adding
 * nodes and then joining their pins by label; a label that is not found is reported as a test
 * failure and no link is made.
 */
#include "setup_fixture.h"
#include "fumoraxy2/nodes/node_light.h"

namespace setup_test {

void Project_Fixture::start_project() {
    graph::registry_init(&registry);
    std::string message;
    ASSERT_EQ(nodes::register_node_types(&registry, &message), nodes::Error::None) << message;
    project.graph = graph::new_context(&registry);
    // This state belongs to main and not to the fixture, so without these resets a test would
    // start with whatever the previous one left behind.
    main::reset_simulation_setup_has_run();
    main::simulation_reset_request = 0;
    main::config = {};
}

void Project_Fixture::stop_project() {
    if (project.graph) graph::delete_context(project.graph, true);
    project.graph = nullptr;
    graph::registry_fini(&registry);
}

void Project_Fixture::clear_graph() {
    graph::delete_context(project.graph, true);
    project.graph = graph::new_context(&registry);
    main::reset_simulation_setup_has_run();
}

// The failure is not fatal, so a caller can get null back and has to check before using the node.
graph::Node *Project_Fixture::add_of(graph::Type_Id type) {
    graph::Node *n = graph::new_node(&registry, type);
    EXPECT_NE(n, nullptr);
    if (n) graph::add_node(project.graph, n);
    return n;
}

Project_Fixture::Minimal Project_Fixture::add_minimal_scene() {
    Minimal m;
    m.scene = add_of(graph::type_id<nodes::Node_Scene>());
    m.sim = add<nodes::Node_Simulation>();
    m.shading = add_of(graph::type_id<nodes::Node_Shading>());
    m.volume = add_of(graph::type_id<nodes::Node_Volume>());
    link(&m.sim->node, "Volume", m.volume, "Volume");
    link(m.volume, "Volume", m.scene, "Volume");
    link(m.shading, "Shading", m.scene, "Shading");
    return m;
}

Project_Fixture::Minimal Project_Fixture::add_exportable_scene() {
    Minimal m = add_minimal_scene();
    auto *light = add<nodes::Node_Light_Ambient>();
    link(&light->node, "Light", m.shading, "Lights");
    return m;
}

void set_unit_grid(nodes::Node_Simulation *s, i64 n) {
    s->requested_num_voxels = {n, n, n};
    s->requested_voxel_size = 1;
    s->requested_upscaling = fs::Upscaler_Setting::None;
    s->should_apply_new_resolution = true;
    s->zero_position_x = s->zero_position_y = fs::Zero_Positioning::Center;
    s->zero_position_z = fs::Zero_Positioning::Min;
    s->timestep = 30;
    s->looping_mode = fs::Simulation_Looping_Mode::No_Looping;
    s->freeze_simulation = false;
}

graph::Output_Pin *output_pin(graph::Node *node, std::string_view label) {
    for (graph::Output_Pin *p : node->outputs)
        if (p->info && p->info->label == label) return p;
    ADD_FAILURE() << "no output " << label;
    return nullptr;
}

void link(graph::Node *from, std::string_view out, graph::Node *to, std::string_view in) {
    graph::Output_Pin *o = output_pin(from, out);
    graph::Input_Pin *i = nodes::find_input_pin_by_label(to, in);
    // ASSERT returns from this function only: after a failed lookup the calling test carries on
    // with the pins unlinked.
    ASSERT_NE(o, nullptr);
    ASSERT_NE(i, nullptr) << "no input " << in;
    graph::link_pin(o, i);
}

}  // namespace setup_test
