// Connectivity queries and the layout helpers.
#include "nodes_test.h"

namespace nodes_test {
namespace {

using graph::type_id;

class Traversal_Test : public Nodes_Fixture {
protected:
    // Sim "Volume" -> Volume "Volume"; Volume "Volume" -> Scene "Volume".
    Node_Simulation *sim = nullptr;
    graph::Node *volume = nullptr;
    graph::Node *scene = nullptr;
    void SetUp() override {
        Nodes_Fixture::SetUp();
        sim = add<Node_Simulation>();
        volume = add_of(type_id<Node_Volume>());
        scene = add_of(type_id<Node_Scene>());
        link(&sim->node, "Volume", volume, "Volume");
        link(volume, "Volume", scene, "Volume");
    }
};

TEST_F(Traversal_Test, FindsTheNearestEnabledNodeInTheDirectionAsked) {
    EXPECT_EQ(find_connected_node<Node_Simulation>(scene, Direction::Inputs), sim);
    EXPECT_EQ(find_connected_node<Node_Scene>(&sim->node, Direction::Outputs)->node.id, scene->id);
    EXPECT_EQ(find_connected_node<Node_Volume>(scene, Direction::Inputs)->node.id, volume->id);
    // The wrong direction finds nothing; the node itself counts.
    EXPECT_EQ(find_connected_node<Node_Simulation>(scene, Direction::Outputs), nullptr);
    EXPECT_EQ(find_connected_node<Node_Scene>(&sim->node, Direction::Inputs), nullptr);
    EXPECT_EQ(find_connected_node<Node_Simulation>(&sim->node, Direction::Inputs), sim);
    EXPECT_EQ(find_connected_node<Node_Render>(scene, Direction::Inputs), nullptr);
    EXPECT_EQ(find_connected_node<Node_Simulation>(nullptr, Direction::Inputs), nullptr);
}

TEST_F(Traversal_Test, DisabledNodesAreNeitherFoundNorWalkedThrough) {
    struct Case {
        const char *what;
        bool volume_disabled, volume_off, sim_disabled, scene_disabled;
        bool finds_sim;
    };
    const Case cases[] = {
        {"all enabled", false, false, false, false, true},
        {"the middle node disabled", true, false, false, false, false},
        {"the middle node switched off", false, true, false, false, false},
        {"the target disabled", false, false, true, false, false},
        {"the start disabled", false, false, false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        volume->disabled = c.volume_disabled;
        volume->on = !c.volume_off;
        sim->node.disabled = c.sim_disabled;
        scene->disabled = c.scene_disabled;
        EXPECT_EQ(find_connected_node<Node_Simulation>(scene, Direction::Inputs) != nullptr, c.finds_sim);
    }
}

TEST_F(Traversal_Test, AnExportFedByADisabledSimulationFindsNone) {
    graph::Node *exporter = add_of(type_id<Node_Export_Particles>());
    link(&sim->node, "Particles", exporter, "Particles");
    EXPECT_EQ(find_connected_node<Node_Simulation>(exporter, Direction::Inputs), sim);
    sim->node.disabled = true;
    EXPECT_EQ(find_connected_node<Node_Simulation>(exporter, Direction::Inputs), nullptr);
}

TEST_F(Traversal_Test, TheEarlierPinThenTheEarlierLinkWins) {
    auto *other = add<Node_Simulation>();
    graph::Node *s2 = add_of(type_id<Node_Scene>());
    // Pin order decides over link order.
    link(&other->node, "Volume", s2, "Volume");
    link(&sim->node, "Particles", s2, "Particles");
    EXPECT_EQ(find_connected_node<Node_Simulation>(s2, Direction::Inputs), other);
    // On one pin, the first link.
    graph::Node *r = add_of(type_id<Test_Relay>());
    link(&sim->node, "Volume", r, "In");
    link(&other->node, "Volume", r, "In");
    EXPECT_EQ(find_connected_node<Node_Simulation>(r, Direction::Inputs), sim);
    // A disabled first candidate gives way to the next.
    sim->node.disabled = true;
    EXPECT_EQ(find_connected_node<Node_Simulation>(r, Direction::Inputs), other);
}

TEST_F(Traversal_Test, SubgraphBoundariesAreLookedThrough) {
    // Scene "Particles" <- boundary output B of R, whose passthrough is R's input I <- Sim.
    graph::Node *r = add_of(type_id<Test_Relay>());
    graph::Output_Pin *boundary = output(r, "Out");
    graph::Input_Pin *inner = input(r, "In");
    boundary->passthrough = inner;
    graph::link_pin(boundary, input(scene, "Particles"));
    graph::unlink_pin(graph::Any_Pin_Ptr(input(scene, "Volume")));

    EXPECT_EQ(find_connected_node<Node_Simulation>(scene, Direction::Inputs), nullptr);  // nothing behind it yet
    EXPECT_TRUE(collect_connected_pins(input(scene, "Particles")).empty());
    EXPECT_FALSE(are_nodes_linked(scene, &sim->node));

    graph::link_pin(output(&sim->node, "Particles"), inner);
    EXPECT_EQ(find_connected_node<Node_Simulation>(scene, Direction::Inputs), sim);
    std::vector<graph::Pin *> pins = collect_connected_pins(input(scene, "Particles"));
    ASSERT_EQ(pins.size(), 1u);
    EXPECT_EQ(pins[0], output(&sim->node, "Particles"));
    EXPECT_TRUE(are_nodes_linked(scene, &sim->node));
    EXPECT_EQ(get_first_linked_pin(input(scene, "Particles")), output(&sim->node, "Particles"));
    boundary->passthrough = nullptr;
}

TEST_F(Traversal_Test, ACycleOfLinksEndsTheSearch) {
    // A damaged file could hold one; the editor never makes it.
    link(scene, "Scene", volume, "Mask Shapes");
    EXPECT_EQ(find_connected_node<Node_Render>(scene, Direction::Inputs), nullptr);
    EXPECT_EQ(find_connected_node<Node_Render>(scene, Direction::Outputs), nullptr);
    EXPECT_EQ(find_connected_node<Node_Simulation>(scene, Direction::Inputs), sim);
}

TEST_F(Traversal_Test, LinkedNodesEitherWay) {
    EXPECT_TRUE(are_nodes_linked(&sim->node, volume));
    EXPECT_TRUE(are_nodes_linked(volume, &sim->node));
    EXPECT_TRUE(are_nodes_linked(scene, volume));
    EXPECT_FALSE(are_nodes_linked(scene, &sim->node));  // only through another node
    EXPECT_FALSE(are_nodes_linked(&sim->node, scene));
    std::vector<graph::Pin *> pins = collect_connected_pins(output(&sim->node, "Volume"));
    ASSERT_EQ(pins.size(), 1u);
    EXPECT_EQ(pins[0], input(volume, "Volume"));
    EXPECT_TRUE(collect_connected_pins(output(&sim->node, "Particles")).empty());
}

TEST_F(Traversal_Test, ControlPinIsConnectedOnlyWhenSomethingLiesBehindIt) {
    graph::Node *camera = add_of(type_id<Node_Camera>());
    EXPECT_FALSE(is_control_pin_connected(camera));
    // A boundary pin with nothing behind it does not count.
    graph::Node *r = add_of(type_id<Test_Relay>());
    output(r, "Out")->passthrough = input(r, "In");
    graph::link_pin(output(r, "Out"), input(camera, "Control"));
    EXPECT_FALSE(is_control_pin_connected(camera));
    EXPECT_EQ(get_first_linked_pin(input(camera, "Control")), nullptr);
    graph::Node *import = add_of(type_id<Node_Import>());
    graph::link_pin(output(import, "Transform"), input(r, "In"));
    EXPECT_TRUE(is_control_pin_connected(camera));
    output(r, "Out")->passthrough = nullptr;
}

// --- layout helpers ---

TEST(Layout_Helpers, OptionalWarningBecomesAnAttentionEntry) {
    std::vector<std::string> res;
    append_with_optional_warning(&res, "timestep", "");
    append_with_optional_warning(&res, "timestep", "abc");
    EXPECT_EQ(res, (std::vector<std::string>{"timestep", "#attention timestep abc"}));
}

// A placed node with a rotation (the Simulation node has none).
struct Placed {
    bool parent_control = false;
    Node_Transform transform;
    F64x3 rotation;
};

TEST(Layout_Helpers, TransformRowsFollowParentControl) {
    Placed p;
    std::vector<std::string> res;
    append_transform_params(&p, &res);
    EXPECT_EQ(res, (std::vector<std::string>{"parent_control", "position", "rotation"}));

    p.parent_control = true;
    p.transform.position = {0.0004, -1.2345, 10};
    p.transform.rotation = {90, -45.5, 0.0005};
    res.clear();
    append_transform_params(&p, &res);
    EXPECT_EQ(res, (std::vector<std::string>{"parent_control", "#text Position: x: 0.000 m, y: -1.234 m, z: 10.000 m",
                                             "#text Rotation: x: 90.000 °, y: -45.500 °, z: 0.001 °",
                                             "position_inherit", "rotation_inherit", "scale_inherit",
                                             "position_offset", "rotation_offset"}));
}

TEST_F(Traversal_Test, InputPinsByLabel) {
    EXPECT_EQ(find_input_pin_by_label(&sim->node, "Emitters"), sim->node.inputs[1]);
    EXPECT_EQ(find_input_pin_by_label(&sim->node, "emitters"), nullptr);
    EXPECT_EQ(find_input_pin_by_label(&sim->node, "Volume"), nullptr);  // an output
    EXPECT_EQ(get_first_linked_pin(input(volume, "Volume")), output(&sim->node, "Volume"));
    EXPECT_EQ(get_first_linked_pin(sim->node.inputs[0]), nullptr);
}

TEST_F(Traversal_Test, LinksByLabel) {
    auto *emitter = add<Node_Emitter>();
    // A missing output, a missing input (the wrong side, wrong case) and a missing node link
    // nothing and say so.
    struct Row {
        graph::Node *from;
        const char *out;
        graph::Node *to;
        const char *in;
    } refused[] = {{&emitter->node, "Emitters", &sim->node, "Emitters"},
                   {&emitter->node, "Emitter", &sim->node, "emitters"},
                   {&emitter->node, "Emitter", &sim->node, "Volume"},
                   {nullptr, "Emitter", &sim->node, "Emitters"},
                   {&emitter->node, "Emitter", nullptr, "Emitters"}};
    for (const Row &r : refused) {
        EXPECT_FALSE(link_pins_by_label(r.from, r.out, r.to, r.in)) << r.out << " -> " << r.in;
        EXPECT_EQ(get_first_linked_pin(input(&sim->node, "Emitters")), nullptr) << r.out << " -> " << r.in;
    }
    EXPECT_TRUE(link_pins_by_label(&emitter->node, "Emitter", &sim->node, "Emitters"));
    EXPECT_EQ(get_first_linked_pin(input(&sim->node, "Emitters")), output(&emitter->node, "Emitter"));
}

}  // namespace
}  // namespace nodes_test
