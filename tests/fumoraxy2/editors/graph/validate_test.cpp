// Link validation: each check's message in its order, strict and replacing modes, passthrough
// pins, and graphs holding a cycle.
#include "editor_fixture.h"

#include <functional>

namespace graph_editor_test {
namespace {

using namespace nodes;
using graph_editor::validate_link;

class Validate_Link_Test : public Editor_Fixture {};

// Both pins start null; the loop below asserts that a build filled them before it validates.
struct Proposed {
    graph::Output_Pin *output = nullptr;
    graph::Input_Pin *input = nullptr;
};

// Each build adds its own nodes to the one graph of the fixture, and nothing is cleared between
// cases, so a case should rely only on the nodes it made itself.
TEST_F(Validate_Link_Test, EachCheckRefusesWithItsMessage) {
    struct Case {
        const char *name;
        std::function<Proposed(Editor_Fixture *)> build;
        const char *strict;     // replace_allowed false; "" means valid
        const char *replacing;  // replace_allowed true
    };
    auto *f = this;
    const Case cases[] = {
        {"the same link twice",
         [&](Editor_Fixture *) {
             // The proposed pair is linked already. Allowing replacement does not lift this
             // refusal, since both modes expect the same message.
             graph::Node *a = f->relay(), *b = f->relay();
             graph::link_pin(output(a, "Out"), input(b, "In"));
             return Proposed{output(a, "Out"), input(b, "In")};
         },
         "Connection already exists", "Connection already exists"},
        {"an effective connection through another node",
         [&](Editor_Fixture *) {
             // The chain a, b, c already carries a's output to c's input. Strict mode refuses the
             // direct link as redundant, while replacing mode accepts it.
             graph::Node *a = f->relay(), *b = f->relay(), *c = f->relay();
             graph::link_pin(output(a, "Out"), input(b, "In"));
             graph::link_pin(output(b, "Out"), input(c, "In"));
             return Proposed{output(a, "Out"), input(c, "In")};
         },
         "Effective connection already exists", ""},
        {"two pins of one node",
         [&](Editor_Fixture *) {
             // A link from a node to itself is also the shortest loop, yet the expected message is
             // the one about the shared parent, so that check has to answer before the cycle
             // check.
             graph::Node *a = f->relay();
             return Proposed{output(a, "Out"), input(a, "In")};
         },
         "Pins share the same parent", "Pins share the same parent"},
        {"a singleton input that has its link",
         [&](Editor_Fixture *) {
             // The output of a has no link, so only the one that x holds on "Single" can cause the
             // refusal. With replacement allowed that link no longer counts against the new one.
             graph::Node *a = f->relay(), *b = f->relay(), *x = f->relay();
             graph::link_pin(output(x, "Out"), input(b, "Single"));
             return Proposed{output(a, "Out"), input(b, "Single")};
         },
         "Input can only have one connection", ""},
        {"a singleton output that has its link",
         [&](Editor_Fixture *) {
             // The mirror of the case before: the limit sits on the output, and the input "In" of
             // c is free.
             graph::Node *a = f->relay(), *b = f->relay(), *c = f->relay();
             graph::link_pin(output(a, "Single out"), input(b, "In"));
             return Proposed{output(a, "Single out"), input(c, "In")};
         },
         "Output can only have one connection", ""},
        {"a node type the input does not take",
         [&](Editor_Fixture *) {
             // Neither pin has a link, so no connection limit is involved and allowing replacement
             // changes nothing.
             graph::Node *light = f->add<Node_Light_Point>(), *cam = f->add<Node_Camera>();
             return Proposed{output(light, "Light"), input(cam, "Control")};
         },
         "Node is not compatible with input pin", "Node is not compatible with input pin"},
        {"an output that only feeds other node types",
         [&](Editor_Fixture *) {
             // The restriction comes from the output this time, and the message names the output
             // pin where the case before names the input pin.
             graph::Node *look = f->add<Node_Camera_Utility_Look_At>(), *r = f->relay();
             return Proposed{output(look, "Camera Control"), input(r, "In")};
         },
         "Output pin is not compatible with node", "Output pin is not compatible with node"},
        {"a loop back to the start",
         [&](Editor_Fixture *) {
             // a already feeds b, so the link from b back to a would close a loop of two nodes.
             graph::Node *a = f->relay(), *b = f->relay();
             graph::link_pin(output(a, "Out"), input(b, "In"));
             return Proposed{output(b, "Out"), input(a, "In")};
         },
         "Connection would result in a cycle", "Connection would result in a cycle"},
        {"a second link between the same two nodes is no loop",
         [&](Editor_Fixture *) {
             // Both links run from a to b and b does not lead back to a, so this must not count as
             // a cycle. The pins differ too, which keeps the duplicate check quiet.
             graph::Node *a = f->relay(), *b = f->relay();
             graph::link_pin(output(a, "Out"), input(b, "In"));
             return Proposed{output(a, "Single out"), input(b, "Single")};
         },
         "", ""},
        {"a compatible product link",
         [&](Editor_Fixture *) {
             graph::Node *look = f->add<Node_Camera_Utility_Look_At>(), *cam = f->add<Node_Camera>();
             return Proposed{output(look, "Camera Control"), input(cam, "Control")};
         },
         "", ""},
        {"replacing the link of a singleton input",
         [&](Editor_Fixture *) {
             // l2 has a type that "Control" takes, so once replacement lifts the limit no later
             // check refuses it.
             graph::Node *l1 = f->add<Node_Camera_Utility_Look_At>(), *l2 = f->add<Node_Camera_Utility_Look_At>();
             graph::Node *cam = f->add<Node_Camera>();
             graph::link_pin(output(l1, "Camera Control"), input(cam, "Control"));
             return Proposed{output(l2, "Camera Control"), input(cam, "Control")};
         },
         "Input can only have one connection", ""},
        {"a passthrough that leads nowhere accepts any type",
         [&](Editor_Fixture *) {
             // The output of inner has no links, so following the passthrough meets no further
             // input whose types could refuse the light.
             graph::Node *light = f->add<Node_Light_Point>(), *outer = f->relay(), *inner = f->relay();
             input(outer, "In")->passthrough = output(inner, "Out");
             return Proposed{output(light, "Light"), input(outer, "In")};
         },
         "", ""},
        {"a passthrough to an inner input that refuses the type",
         [&](Editor_Fixture *) {
             // The passthrough leads from outer through inner's output to "Control" of the camera,
             // which holds inner's link. Strict mode reports that limit first, although outer's
             // own input is free; replacing mode gets past it and then meets the type check.
             graph::Node *light = f->add<Node_Light_Point>(), *outer = f->relay(), *inner = f->relay();
             graph::Node *cam = f->add<Node_Camera>();
             graph::link_pin(output(inner, "Out"), input(cam, "Control"));
             input(outer, "In")->passthrough = output(inner, "Out");
             return Proposed{output(light, "Light"), input(outer, "In")};
         },
         "Input can only have one connection", "Node is not compatible with input pin"},
        {"a passthrough to a singleton inner input that has its link",
         [&](Editor_Fixture *) {
             // Same shape as the case before, but with a type the camera takes. Replacing mode
             // still refuses, with a message of its own: replacement covers a link on the pin
             // itself, not one on an input behind a passthrough.
             graph::Node *l2 = f->add<Node_Camera_Utility_Look_At>();
             graph::Node *outer = f->relay(), *inner = f->relay(), *cam = f->add<Node_Camera>();
             graph::link_pin(output(inner, "Out"), input(cam, "Control"));
             input(outer, "In")->passthrough = output(inner, "Out");
             return Proposed{output(l2, "Camera Control"), input(outer, "In")};
         },
         "Input can only have one connection", "Destination input can only have one connection"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Proposed p = c.build(this);
        // A missing pin ends the whole test here, because ASSERT returns from the function; the
        // later cases then do not run.
        ASSERT_TRUE(p.output && p.input);
        // Both modes are asked about the same pins one after the other, strict first, with no link
        // made in between.
        for (const auto &[replace, want] : {std::pair{false, c.strict}, std::pair{true, c.replacing}}) {
            const graph::Link_Check got = validate_link(&registry, p.output, p.input, replace);
            // The result must be ok exactly when the expected text is empty, so a refusal without
            // a message fails here as well.
            EXPECT_EQ(got.ok, std::string_view(want).empty()) << "replace_allowed " << replace;
            EXPECT_EQ(got.message, want) << "replace_allowed " << replace;
        }
    }
}

// A graph read from a file can hold a loop that the editor would never have let the user
// make; the walks must still end.
TEST_F(Validate_Link_Test, AGraphHoldingALoopStillValidates) {
    // a and b feed each other and c stands apart with no links.
    graph::Node *a = relay(), *b = relay(), *c = relay();
    graph::link_pin(output(a, "Out"), input(b, "In"));
    graph::link_pin(output(b, "Out"), input(a, "In"));
    // From a the walk goes to b and back to a without meeting c, so it has to notice nodes it has
    // already visited in order to end.
    EXPECT_FALSE(graph_editor::pin_reaches(output(a, "Out"), input(c, "In")));
    EXPECT_FALSE(graph_editor::node_reaches(a, c));
    EXPECT_TRUE(graph_editor::node_reaches(b, a));
    // The loop that is already there does not count against a new link: c leads nowhere, so a to c
    // closes nothing.
    const graph::Link_Check to_c = validate_link(&registry, output(a, "Out"), input(c, "In"), false);
    EXPECT_TRUE(to_c.ok) << to_c.message;
    // Nothing feeds c, so a link out of it cannot come back to it.
    const graph::Link_Check back = validate_link(&registry, output(c, "Out"), input(a, "Single"), false);
    EXPECT_TRUE(back.ok) << back.message;
    // In a graph without the back link this second link from a to b is valid, as the table above
    // shows. Here b already leads to a, so it is refused.
    const graph::Link_Check loop = validate_link(&registry, output(a, "Single out"), input(b, "Single"), true);
    EXPECT_EQ(loop.message, "Connection would result in a cycle");
}

// A link drag answers the cycle check from the nodes found once for the dragged pin; every
// pin must get the answer the walk gives. The graph holds a diamond, a loop read from a file,
// passthrough pins of a subgraph at both ends and product pins that take only some types.
TEST_F(Validate_Link_Test, TheDragsFoundReachGivesThePlainChecksAnswers) {
    // The diamond: a feeds b and c, both feed d, and d goes on to e. Node d can be reached along
    // two paths.
    graph::Node *a = relay(), *b = relay(), *c = relay(), *d = relay(), *e = relay();
    graph::link_pin(output(a, "Out"), input(b, "In"));
    graph::link_pin(output(a, "Out"), input(c, "In"));
    graph::link_pin(output(b, "Out"), input(d, "In"));
    graph::link_pin(output(c, "Out"), input(d, "Single"));
    graph::link_pin(output(d, "Single out"), input(e, "In"));
    // f and g feed each other (only a damaged file holds that), and g feeds the diamond.
    graph::Node *f = relay(), *g = relay();
    graph::link_pin(output(f, "Out"), input(g, "In"));
    graph::link_pin(output(g, "Out"), input(f, "In"));
    graph::link_pin(output(g, "Single out"), input(a, "In"));
    // A subgraph node: its input leads to the entry's output, its output to the exit's input.
    graph::Node *sub = relay(), *entry = relay(), *inner = relay(), *exit = relay();
    graph::link_pin(output(entry, "Out"), input(inner, "In"));
    graph::link_pin(output(inner, "Out"), input(exit, "In"));
    input(sub, "In")->passthrough = output(entry, "Out");
    output(sub, "Out")->passthrough = input(exit, "In");
    graph::link_pin(output(e, "Out"), input(sub, "In"));
    // This closes a loop that shows only when the passthrough of sub is followed: b feeds d, d
    // feeds e, e feeds inner by way of sub, and inner feeds b.
    graph::link_pin(output(inner, "Single out"), input(b, "Single"));
    graph::Node *light = add<Node_Light_Point>(), *cam = add<Node_Camera>(), *look = add<Node_Camera_Utility_Look_At>();
    graph::link_pin(output(look, "Camera Control"), input(cam, "Control"));
    graph::link_pin(output(light, "Light"), input(c, "Single"));
    graph::link_pin(output(cam, "Camera"), input(e, "Single"));

    std::vector<graph::Output_Pin *> outputs;
    std::vector<graph::Input_Pin *> inputs;
    for (graph::Node *n : ctx->nodes) {
        outputs.insert(outputs.end(), n->outputs.begin(), n->outputs.end());
        inputs.insert(inputs.end(), n->inputs.begin(), n->inputs.end());
    }
    int compared = 0, cycles = 0;
    // One object serves every drag below, so each search has to replace what the previous one
    // found.
    graph_editor::Link_Reach reach;
    // The found reach belongs to one dragged pin, so find_link_reach must have run for o or for i
    // before this is called. The plain call without a reach is the reference.
    auto compare = [&](graph::Output_Pin *o, graph::Input_Pin *i, std::string_view dragged) {
        for (bool replace : {true, false}) {
            const graph::Link_Check plain = validate_link(&registry, o, i, replace);
            const graph::Link_Check found = validate_link(&registry, o, i, replace, &reach);
            EXPECT_EQ(found.ok, plain.ok) << dragged << " " << o->info->label << " to " << i->info->label;
            EXPECT_EQ(found.message, plain.message) << dragged << " " << o->info->label << " to " << i->info->label;
            compared++;
            cycles += plain.message == "Connection would result in a cycle";
        }
    };
    // A drag from an output: the reach is found once and then used against every input, including
    // pairs that other checks refuse.
    for (graph::Output_Pin *o : outputs) {
        graph_editor::find_link_reach(&reach, o, nullptr);
        for (graph::Input_Pin *i : inputs) compare(o, i, "from output");
    }
    // The same pairs again, with the reach found from the input end.
    for (graph::Input_Pin *i : inputs) {
        graph_editor::find_link_reach(&reach, nullptr, i);
        for (graph::Output_Pin *o : outputs) compare(o, i, "from input");
    }
    // Guards against a pass in which other checks refuse nearly everything and the cycle answer is
    // hardly compared.
    EXPECT_GT(cycles, 50);
    // Four comparisons for each pair: two ends to drag from, times two replace modes. 2 outputs
    // and 3 inputs would give 24.
    EXPECT_EQ(compared, int(outputs.size() * inputs.size() * 4));
    // The subgraph's output stands for the inner node: a drag from it finds what feeds that node.
    graph_editor::find_link_reach(&reach, output(sub, "Out"), nullptr);
    // The passthrough of sub's output is the input of exit, and the link on that input comes from
    // inner, so the search starts at inner and not at sub.
    EXPECT_EQ(reach.node, inner);
    EXPECT_TRUE(reach.upstream);
    EXPECT_TRUE(reach.nodes.contains(entry) && reach.nodes.contains(inner));
    // exit is fed by inner and does not feed it, so it lies on the wrong side for an upstream
    // search.
    EXPECT_FALSE(reach.nodes.contains(exit));
    // With no pin at either end the search must drop the node left from the call before.
    graph_editor::find_link_reach(&reach, nullptr, nullptr);
    EXPECT_EQ(reach.node, nullptr);
}

}  // namespace
}  // namespace graph_editor_test
