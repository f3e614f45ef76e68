// Shape stack depth, the graph's set-up errors and the product's link rule.
#include "nodes_test.h"

namespace nodes_test {
namespace {

using graph::type_id;

// Builds small shape graphs for the tests. The helpers return the embedded graph::Node, which is
// what link and get_shape_node_stack_depth take; a test that needs a node's own fields gets back
// to them with graph::node_cast.
class Graph_Error_Test : public Nodes_Fixture {
protected:
    graph::Node *prim() { return &add<Node_Shape_Primitive>()->node; }
    // A null argument leaves that input unlinked, which gives the half-connected blend and also
    // leaves "Shape B" free for a link added later, as the loop test does.
    graph::Node *blend(graph::Node *a, graph::Node *b) {
        Node_Shape_Blend *n = add<Node_Shape_Blend>();
        if (a) link(a, "Shape", &n->node, "Shape A");
        if (b) link(b, "Shape", &n->node, "Shape B");
        return &n->node;
    }
    // Every shape goes into the one multi-link "Shapes" pin, in list order. An empty list gives an
    // emitter with nothing linked.
    graph::Node *emitter_of(std::initializer_list<graph::Node *> shapes) {
        Node_Emitter *e = add<Node_Emitter>();
        for (graph::Node *s : shapes) link(s, "Shape", &e->node, "Shapes");
        return &e->node;
    }
};

TEST_F(Graph_Error_Test, StackDepthCountsRegisters) {
    // A union keeps one running result while the next shape is computed, then merges the two.
    // Three primitives therefore need 1 held + 1 new = 2, not 3.
    EXPECT_EQ(get_shape_node_stack_depth(emitter_of({prim(), prim(), prim()})), 2);
    EXPECT_EQ(get_shape_node_stack_depth(emitter_of({blend(prim(), prim()), prim()})), 2);
    // The first blend peaks at 2 and leaves one result; the second needs its own 2 on top of that,
    // so 1 + 2 = 3.
    EXPECT_EQ(get_shape_node_stack_depth(emitter_of({blend(prim(), prim()), blend(prim(), prim())})), 3);
    EXPECT_EQ(get_shape_node_stack_depth(emitter_of({prim()})), 1);
    EXPECT_EQ(get_shape_node_stack_depth(emitter_of({})), 0);
    EXPECT_EQ(get_shape_node_stack_depth(nullptr), 0);
    // Blend: both inputs needed; A is held while B is computed.
    EXPECT_EQ(get_shape_node_stack_depth(blend(prim(), nullptr)), 0);
    // Which side is nested matters. Here the inner blend peaks at 2 and collapses to one result
    // before the primitive is computed, giving max(2, 1 + 1) = 2. In the next check the primitive
    // is already held while the inner blend needs 2, giving 3.
    EXPECT_EQ(get_shape_node_stack_depth(blend(blend(prim(), prim()), prim())), 2);
    EXPECT_EQ(get_shape_node_stack_depth(blend(prim(), blend(prim(), prim()))), 3);

    // Burst: at most 1, nothing below half an element.
    Node_Shape_Burst *burst = add<Node_Shape_Burst>();
    // Only the first pair names its type: the list's element type is deduced from it, and the bare
    // braces after it convert to that type. The threshold is inclusive, so 0.5 already counts, and
    // a negative count gives 0.
    for (auto [count, depth] : {std::pair{0.4, 0}, {0.5, 1}, {7.0, 1}, {-3.0, 0}}) {
        burst->element_count = count;
        EXPECT_EQ(get_shape_node_stack_depth(&burst->node), depth) << count;
    }

    // Inactive shapes and disabled nodes contribute nothing; a Modifier passes its input on.
    graph::Node *a = prim();
    graph::Node *b = prim();
    graph::Node *e = emitter_of({a, b});
    EXPECT_EQ(get_shape_node_stack_depth(e), 2);
    // The two ways of switching a shape off are applied one after the other, so each removes
    // exactly one register: shape_active on the first primitive takes 2 to 1, then disabled on the
    // second takes 1 to 0.
    graph::node_cast<Node_Shape_Primitive>(a)->shape_active = false;
    EXPECT_EQ(get_shape_node_stack_depth(e), 1);
    b->disabled = true;
    EXPECT_EQ(get_shape_node_stack_depth(e), 0);
    graph::node_cast<Node_Emitter>(e)->active = false;
    Node_Shape_Modifier *m = add<Node_Shape_Modifier>();
    link(blend(prim(), prim()), "Shape", &m->node, "Shape");
    // The blend behind the modifier needs 2 and the modifier adds nothing. Once inactive, it hides
    // its whole input, not just its own effect.
    EXPECT_EQ(get_shape_node_stack_depth(&m->node), 2);
    m->shape_active = false;
    EXPECT_EQ(get_shape_node_stack_depth(&m->node), 0);
    // A Volume node takes its "Shapes" by the union rule.
    EXPECT_EQ(get_shape_node_stack_depth(add_of(type_id<Node_Volume>())), 0);
}

TEST_F(Graph_Error_Test, CyclesFromFilesEndAndSharedNodesCountOnce) {
    // Two transforms feeding each other (links made without the editor's checks).
    Node_Shape_Transform *t1 = add<Node_Shape_Transform>();
    Node_Shape_Transform *t2 = add<Node_Shape_Transform>();
    link(&t1->node, "Shape", &t2->node, "Shapes");
    link(&t2->node, "Shape", &t1->node, "Shapes");
    link(prim(), "Shape", &t1->node, "Shapes");
    // Walking from t1 reaches t2, which leads back to t1. The repeated visit yields 0, so t2
    // yields 0 and holds no register; only the primitive counts. The walk has to stop on a node
    // still in progress, or it would never return.
    EXPECT_EQ(get_shape_node_stack_depth(&t1->node), 1);
    // A blend that loops into itself through a modifier.
    Node_Shape_Blend *b = graph::node_cast<Node_Shape_Blend>(blend(prim(), nullptr));
    Node_Shape_Modifier *m = add<Node_Shape_Modifier>();
    link(&b->node, "Shape", &m->node, "Shape");
    link(&m->node, "Shape", &b->node, "Shape B");
    // "Shape B" is linked this time, so the blend is not treated as half-connected. The loop
    // through the modifier adds 0, and the register for the primitive on "Shape A" remains.
    EXPECT_EQ(get_shape_node_stack_depth(&b->node), 1);

    // A lattice of 40 levels of two transforms, each fed by both of the level below: without
    // the memo this walk takes 2^40 steps.
    graph::Node *below[2] = {prim(), prim()};
    for (int level = 0; level < 40; level++) {
        graph::Node *row[2];
        for (graph::Node *&n : row) {
            n = &add<Node_Shape_Transform>()->node;
            link(below[0], "Shape", n, "Shapes");
            link(below[1], "Shape", n, "Shapes");
        }
        // The row is swapped in only once both of its transforms are linked, so both take their
        // inputs from the level beneath and never from each other.
        below[0] = row[0];
        below[1] = row[1];
    }
    // With two inputs of equal depth d, the second is computed while the first is held, so a
    // transform needs d + 1. The primitives need 1, the first row 2 and the fortieth 41.
    EXPECT_EQ(get_shape_node_stack_depth(below[0]), 41);  // each level adds one
}

TEST_F(Graph_Error_Test, ErrorListsInOrder) {
    using L = std::vector<std::string_view>;
    // An empty graph reports the missing links as well as the missing nodes. The second argument
    // changes the wording, not the number or order of entries. The parentheses around L{...} keep
    // the preprocessor from splitting the macro arguments at the commas inside the braces.
    EXPECT_EQ(get_all_graph_errors(ctx, false),
              (L{"No \"Simulation\" node", "No \"Scene\" node", "No \"Shading\" node",
                 "No \"Volume\" no \"Particles\" connected to \"Scene\"", "\"Scene\" node not connected to \"Shading\""}));
    EXPECT_EQ(get_all_graph_errors(ctx, true),
              (L{"Create a \"Simulation\" node", "Create a \"Scene\" node", "Create a \"Shading\" node",
                 "Connect either \"Volume\" or \"Particles\" pins of the \"Scene\" node",
                 "Connect the \"Scene\" node to the \"Shading\" node"}));

    // Partial: Simulation and Scene linked by the particle path, no Shading.
    Node_Simulation *sim = add<Node_Simulation>();
    graph::Node *scene = add_of(type_id<Node_Scene>());
    link(&sim->node, "Particles", scene, "Particles");
    // The particle link alone satisfies the Scene's input requirement; a Volume node is not needed
    // as well. A missing Shading node still yields two entries, one for the node and one for its
    // link.
    EXPECT_EQ(get_all_graph_errors(ctx, false),
              (L{"No \"Shading\" node", "\"Scene\" node not connected to \"Shading\""}));

    // Complete but unlit: one entry, the same in both modes.
    graph::Node *shading = add_of(type_id<Node_Shading>());
    link(shading, "Shading", scene, "Shading");
    EXPECT_EQ(get_all_graph_errors(ctx, false), (L{"Connect a lighting node to the \"Shading\" node"}));
    EXPECT_EQ(get_all_graph_errors(ctx, true), (L{"Connect a lighting node to the \"Shading\" node"}));
    link(&add<Node_Light_Point>()->node, "Light", shading, "Lights");
    EXPECT_TRUE(get_all_graph_errors(ctx, false).empty());

    // The volume path needs the Volume node linked on both sides.
    graph::unlink_pin(graph::Any_Pin_Ptr(input(scene, "Particles")));
    EXPECT_EQ(get_all_graph_errors(ctx, false), (L{"No \"Volume\" no \"Particles\" connected to \"Scene\""}));
    graph::Node *volume = add_of(type_id<Node_Volume>());
    link(volume, "Volume", scene, "Volume");
    // The Volume node now reaches the Scene but has no Simulation feeding it, so half of the path
    // still counts as an error.
    EXPECT_EQ(get_all_graph_errors(ctx, false).size(), 1u);
    link(&sim->node, "Volume", volume, "Volume");
    EXPECT_TRUE(get_all_graph_errors(ctx, false).empty());

    // Two enabled Simulation nodes read as none.
    Node_Simulation *second = add<Node_Simulation>();
    // The links are all still in place, yet the path error returns too: with no single Simulation
    // to start from, the volume path does not count as connected.
    EXPECT_EQ(get_all_graph_errors(ctx, false),
              (L{"No \"Simulation\" node", "No \"Volume\" no \"Particles\" connected to \"Scene\""}));
    // Disabled nodes are left out of the count, so the first Simulation is the only one again and
    // both entries disappear without any relinking.
    second->node.disabled = true;
    EXPECT_TRUE(get_all_graph_errors(ctx, false).empty());
}

TEST_F(Graph_Error_Test, LinkRule) {
    // The registry must hold this very function, since the table below calls it directly while the
    // last checks go through graph::link_pins_checked.
    EXPECT_EQ(registry.check_pin_compatibility, &check_pin_compatibility);
    Node_Import *imp = add<Node_Import>();
    Node_Emitter *e = add<Node_Emitter>();
    e->parent_control = true;
    // The update runs after parent_control is set, so it sees the flag, and before the loop looks
    // up this emitter's "Import control" pin.
    e->node.vtable->update(&e->node);
    struct Case {
        graph::Node *from;
        const char *output;
        graph::Node *to;
        const char *input;
        bool allowed;
    };
    graph::Node *scene = add_of(type_id<Node_Scene>());
    Node_Simulation *sim = add<Node_Simulation>();
    graph::Node *exporter = add_of(type_id<Node_Export_Particles>());
    // The answer depends on the pair of pins, not on the two nodes: the same Import node is
    // refused or accepted on "Import control" depending on its output, while the exporter's
    // "Transform" takes both "Geometry" and "Transform". Simulation outputs must meet the Scene
    // input of the same kind.
    const Case cases[] = {
        {&imp->node, "Geometry", &e->node, "Import control", false},
        {&imp->node, "Transform", &e->node, "Import control", true},
        {&imp->node, "Transform", &e->node, "Shapes", false},
        {&imp->node, "Mask 2", &e->node, "Shapes", true},
        {&imp->node, "Geometry", exporter, "Transform", true},
        {&imp->node, "Transform", exporter, "Transform", true},
        {&sim->node, "Volume", scene, "Particles", false},
        {&sim->node, "Particles", scene, "Volume", false},
        {&sim->node, "Volume", scene, "Volume", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.output) + " -> " + c.input);
        // This only asks the question and creates no link, so the rows do not affect each other
        // and can share nodes.
        const graph::Pin_Compatibility r = check_pin_compatibility(output(c.from, c.output), input(c.to, c.input));
        EXPECT_EQ(r.can_link, c.allowed);
        // The reason is checked for refusals only; its content for an allowed pair is left open.
        if (!c.allowed) {
            EXPECT_EQ(r.reason, "Output pin is not compatible with node");
        }
    }
    // The editor refuses with the hook's reason.
    graph::Link_Check check =
        graph::link_pins_checked(output(&sim->node, "Volume"), input(scene, "Particles"), false);
    EXPECT_FALSE(check.ok);
    EXPECT_EQ(check.message, "Output pin is not compatible with node");
    // A refusal must leave the graph as it was, so the input still has no links after the failed
    // attempt.
    EXPECT_TRUE(input(scene, "Particles")->links.empty());
}

}  // namespace
}  // namespace nodes_test
