// Pins, links, the singleton and passthrough rules, walks and link validation.
#include "test_types.h"

#include <gmock/gmock.h>

#include <map>
#include <random>

namespace graph_test {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

using Pin_Test = Graph_Fixture;

// Every link is recorded on both of its ends.
void expect_links_consistent(Context *ctx) {
    for (Node *n : ctx->nodes) {
        for (Output_Pin *o : n->outputs)
            for (Pin *l : o->links)
                EXPECT_EQ(std::count(l->links.begin(), l->links.end(), o), std::count(o->links.begin(), o->links.end(), l));
        for (Input_Pin *i : n->inputs)
            for (Pin *l : i->links)
                EXPECT_EQ(std::count(l->links.begin(), l->links.end(), i), std::count(i->links.begin(), i->links.end(), l));
    }
}

TEST_F(Pin_Test, LinkingTwiceLeavesOneLink) {
    auto *a = make_source();
    auto *b = make_sink();
    Output_Pin *out = a->node.outputs[SOURCE_OUT];
    Input_Pin *in = b->node.inputs[SINK_ANY];
    link_pin(out, in);
    link_pin(out, in);
    EXPECT_THAT(out->links, ElementsAre(in));
    EXPECT_THAT(in->links, ElementsAre(out));
    link_pin(nullptr, in);  // an absent pin changes nothing
    link_pin(out, nullptr);
    EXPECT_EQ(in->links.size(), 1u);
}

TEST_F(Pin_Test, ASingletonInputDropsItsLinkForTheNewOne) {
    auto *a = make_source();
    auto *c = make_source();
    auto *b = make_sink();
    Input_Pin *single = b->node.inputs[SINK_SINGLE];
    Input_Pin *other = b->node.inputs[SINK_ANY];
    link_pin(c->node.outputs[SOURCE_OUT], single);
    link_pin(c->node.outputs[SOURCE_OUT], other);
    link_pin(a->node.outputs[SOURCE_OUT], single);
    EXPECT_THAT(single->links, ElementsAre(a->node.outputs[SOURCE_OUT]));
    EXPECT_THAT(c->node.outputs[SOURCE_OUT]->links, ElementsAre(other));  // C keeps its other link
    expect_links_consistent(ctx);
}

TEST_F(Pin_Test, ASingletonOutputKeepsOnlyItsNewestLink) {
    auto *a = make_source();
    auto *b = make_sink();
    auto *c = make_sink();
    auto *d = make_sink();
    Output_Pin *single = a->node.outputs[SOURCE_SINGLE];
    link_pin(single, b->node.inputs[SINK_ANY]);
    link_pin(single, c->node.inputs[SINK_ANY]);
    EXPECT_THAT(single->links, ElementsAre(c->node.inputs[SINK_ANY]));
    link_pin(single, d->node.inputs[SINK_ANY]);
    EXPECT_THAT(single->links, ElementsAre(d->node.inputs[SINK_ANY]));
    EXPECT_TRUE(b->node.inputs[SINK_ANY]->links.empty());
    EXPECT_TRUE(c->node.inputs[SINK_ANY]->links.empty());
}

TEST_F(Pin_Test, UnlinkingMovesTheLastLinkIntoTheHole) {
    struct Case {
        const char *name;
        int unlink;                // which of A, B, C to unlink
        std::vector<int> remaining;  // X's links afterwards
    };
    const Case cases[] = {
        {"middle", 1, {0, 2}},
        {"first", 0, {2, 1}},
        {"last", 2, {0, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Node_Source *src[3] = {make_source(), make_source(), make_source()};
        auto *x = make_sink();
        Input_Pin *in = x->node.inputs[SINK_ANY];
        for (auto *s : src) link_pin(s->node.outputs[SOURCE_OUT], in);
        unlink_pin(Any_Pin_Ptr(src[c.unlink]->node.outputs[SOURCE_OUT]));
        std::vector<Pin *> expected;
        for (int i : c.remaining) expected.push_back(src[i]->node.outputs[SOURCE_OUT]);
        EXPECT_EQ(in->links, expected);
        EXPECT_TRUE(src[c.unlink]->node.outputs[SOURCE_OUT]->links.empty());
    }
}

TEST_F(Pin_Test, DeletingAPinUnlinksItEverywhere) {
    auto *a = make_source();
    auto *b = make_source();
    auto *x = make_sink();
    auto *y = make_sink();
    link_pin(a->node.outputs[SOURCE_OUT], x->node.inputs[SINK_ANY]);
    link_pin(b->node.outputs[SOURCE_OUT], x->node.inputs[SINK_ANY]);
    link_pin(a->node.outputs[SOURCE_OUT], y->node.inputs[SINK_ANY]);
    EXPECT_TRUE(remove_pin(&x->node, Any_Pin_Ptr(x->node.inputs[SINK_ANY])));
    EXPECT_EQ(x->node.inputs.size(), 2u);
    EXPECT_EQ(x->node.inputs[0]->info->label, "Single");
    EXPECT_THAT(a->node.outputs[SOURCE_OUT]->links, ElementsAre(y->node.inputs[SINK_ANY]));
    EXPECT_TRUE(b->node.outputs[SOURCE_OUT]->links.empty());
    // A pin of another node is not removed.
    EXPECT_FALSE(remove_pin(&x->node, Any_Pin_Ptr(y->node.inputs[SINK_ANY])));
    EXPECT_EQ(y->node.inputs.size(), 3u);
    // Deleting a node unlinks all of its pins.
    EXPECT_TRUE(remove_node(ctx, &a->node));
    EXPECT_TRUE(y->node.inputs[SINK_ANY]->links.empty());
    expect_links_consistent(ctx);
}

TEST_F(Pin_Test, RunTimeDescriptorsDieWithTheirPinAndSharedOnesNever) {
    auto *t = make_test_node();
    const Type_Id types[] = {type_id<Node_Source>()};
    Pin_Info_Base *info = new_pin_info(&registry, "Import control", "Follows an import", types, true);
    EXPECT_TRUE(info->unique);
    EXPECT_TRUE(info->singleton);
    EXPECT_FALSE(info->transient);
    EXPECT_EQ(info->param_idx, 0);
    EXPECT_EQ(info->label, "Import control");
    ASSERT_EQ(info->compatible_types.size(), 1u);
    Input_Pin *pin = add_input_pin(&t->node, info);
    t->node.parameter_pins[P_Amount] = pin;
    // The descriptor goes with the pin (the sanitizer reports a leak otherwise), and so does
    // the parameter's reference to the pin.
    EXPECT_TRUE(remove_pin(&t->node, Any_Pin_Ptr(pin)));
    EXPECT_TRUE(t->node.parameter_pins.empty());
    // The type's shared descriptor survives its pins.
    Pin_Info_Base *shared = t->node.inputs[0]->info;
    EXPECT_TRUE(remove_pin(&t->node, Any_Pin_Ptr(t->node.inputs[0])));
    EXPECT_EQ(shared->label, "In");
}

// Two pins that stand for another pin: proxy_in's effective pins are the inputs linked from
// the passthrough output `inner_out`, as a subgraph's boundary pins would be.
TEST_F(Pin_Test, PassthroughPinsResolveToTheirEffectivePins) {
    auto *src = make_source();
    auto *proxy = make_sink();
    auto *inner = make_sink();
    auto *boundary = make_source();
    Input_Pin *proxy_in = proxy->node.inputs[SINK_ANY];
    Output_Pin *inner_out = boundary->node.outputs[SOURCE_OUT];
    link_pin(inner_out, inner->node.inputs[SINK_ANY]);
    proxy_in->passthrough = inner_out;

    EXPECT_EQ(resolve_passthrough_pin(proxy_in, true), inner->node.inputs[SINK_ANY]);
    std::vector<Pin *> resolved;
    collect_resolved_pins(&resolved, proxy_in);
    EXPECT_THAT(resolved, ElementsAre(inner->node.inputs[SINK_ANY]));
    EXPECT_FALSE(is_pin_singleton(proxy_in));

    // A link to the proxy and a direct link to the pin it stands for are the same effective
    // link: the second replaces the first.
    link_pin(src->node.outputs[SOURCE_OUT], inner->node.inputs[SINK_ANY]);
    Input_Pin *effective = inner->node.inputs[SINK_ANY];
    EXPECT_EQ(effective->links.size(), 2u);
    link_pin(src->node.outputs[SOURCE_OUT], proxy_in);
    EXPECT_THAT(effective->links, ElementsAre(inner_out));
    EXPECT_THAT(src->node.outputs[SOURCE_OUT]->links, ElementsAre(proxy_in));

    // Unlinked passthrough: keep_self decides.
    unlink_pin(Any_Pin_Ptr(inner_out));
    EXPECT_EQ(resolve_passthrough_pin(proxy_in, true), proxy_in);
    EXPECT_EQ(resolve_passthrough_pin(proxy_in, false), nullptr);
    proxy_in->passthrough = nullptr;
    expect_links_consistent(ctx);
}

// The links as the documented steps leave them, on plain lists walked from their start: what
// the pins' index must reproduce entry for entry, whatever the order of the operations.
struct Link_Model {
    std::map<const Pin *, std::vector<Pin *>> lists;

    static void remove(std::vector<Pin *> *list, Pin *other) {
        auto it = std::find(list->begin(), list->end(), other);
        ASSERT_NE(it, list->end());
        *it = list->back();
        list->pop_back();
    }
    void unlink(Pin *pin) {
        std::vector<Pin *> &list = lists[pin];
        while (!list.empty()) {
            Pin *other = list.back();
            remove(&lists[other], pin);
            remove(&list, other);
        }
    }
    // Passthroughs here never form a loop, so the walks need no guard.
    Pin *resolve(Pin *pin, bool keep_self) {
        if (!pin->passthrough) return pin;
        for (Pin *linked : lists[pin->passthrough])
            if (Pin *r = resolve(linked, false)) return r;
        return keep_self ? pin : nullptr;
    }
    bool singleton(Pin *pin) {
        if (!pin->passthrough) return pin->info->singleton;
        for (Pin *linked : lists[pin->passthrough])
            if (singleton(linked)) return true;
        return false;
    }
    void link(Pin *output, Pin *input) {
        if (singleton(output)) unlink(output);
        if (singleton(input)) unlink(input);
        Pin *o = resolve(output, true);
        Pin *i = resolve(input, true);
        std::vector<Pin *> &links = lists[i];
        for (Pin *linked : links)
            if (resolve(linked, true) == o) {
                remove(&lists[linked], i);
                remove(&links, linked);
                break;
            }
        lists[output].push_back(input);
        lists[input].push_back(output);
    }
};

// Plain pins, a singleton on each side, and two proxy pins: `proxy_in` stands for the inputs
// that `entry` feeds, `proxy_out` for the outputs that feed `exit`; the boundary pins link to
// plain pins only, so no passthrough leads back to itself. Thousands of operations drawn with a
// fixed seed (links, links again through the proxies, unlinks, passthroughs set and cleared
// while linked) must leave every list as the model's, order included: the moved last entry of a
// removal, a proxy input that holds one output twice, the first of two links that resolve alike.
TEST_F(Pin_Test, TheIndexedLinksMatchTheListWalkedFromItsStart) {
    Node_Source *p = make_source(), *e = make_source();
    Node_Sink *k = make_sink(), *l = make_sink(), *q = make_sink(), *x = make_sink();
    Output_Pin *entry = e->node.outputs[SOURCE_OUT];
    Input_Pin *exit = x->node.inputs[SINK_ANY];
    Output_Pin *proxy_out = p->node.outputs[SOURCE_OUT];
    Input_Pin *proxy_in = q->node.inputs[SINK_ANY];
    // Enough outputs for the inputs' lists to grow long (they are indexed then) and short again.
    std::vector<Output_Pin *> outputs;
    for (int n = 0; n < 48; n++) {
        Node_Source *s = make_source();
        outputs.push_back(s->node.outputs[n % 6 ? SOURCE_OUT : SOURCE_SINGLE]);
    }
    const std::vector<Input_Pin *> inputs = {k->node.inputs[SINK_ANY], l->node.inputs[SINK_ANY],
                                             k->node.inputs[SINK_SINGLE]};
    std::vector<Any_Pin_Ptr> output_side = {Any_Pin_Ptr(entry), Any_Pin_Ptr(proxy_out)};
    for (Output_Pin *o : outputs) output_side.emplace_back(o);
    std::vector<Any_Pin_Ptr> all = output_side;
    for (Input_Pin *i : inputs) all.emplace_back(i);
    all.emplace_back(exit);
    all.emplace_back(proxy_in);
    set_pin_passthrough(proxy_in, entry);
    set_pin_passthrough(proxy_out, exit);

    Link_Model model;
    std::mt19937 random(95);
    auto pick = [&](const auto &list) { return list[random() % list.size()]; };
    for (int step = 0; step < 40000; step++) {
        SCOPED_TRACE(step);
        const u32 op = random() % 10;
        if (op < 6) {
            Output_Pin *o = random() % 4 == 0 ? proxy_out : pick(outputs);
            Input_Pin *i = random() % 4 == 0 ? proxy_in : pick(inputs);
            model.link(o, i);
            link_pin(o, i);
        } else if (op == 6) {
            Input_Pin *i = pick(inputs);
            model.link(entry, i);
            link_pin(entry, i);
        } else if (op == 7) {
            Output_Pin *o = pick(outputs);
            model.link(o, exit);
            link_pin(o, exit);
        } else if (op == 8) {
            // Mostly outputs: an input unlinked empties its list.
            Any_Pin_Ptr pin = random() % 8 ? pick(output_side) : pick(all);
            model.unlink(pin.pin);
            unlink_pin(pin);
        } else if (random() % 2) {
            set_pin_passthrough(proxy_in, proxy_in->passthrough ? nullptr : entry);
        } else {
            set_pin_passthrough(proxy_out, proxy_out->passthrough ? nullptr : exit);
        }
        for (Any_Pin_Ptr pin : all)
            ASSERT_EQ(pin.pin->links, model.lists[pin.pin]) << pin.pin->parent->info->label << " " << pin.pin->info->label;
    }
    expect_links_consistent(ctx);
    set_pin_passthrough(proxy_in, nullptr);
    set_pin_passthrough(proxy_out, nullptr);
}

// A file may link tens of thousands of outputs into one input. Linking them, linking each again
// (which replaces its link) and unlinking them one by one must each take time that grows with
// the links: walking the input's list for every link would take minutes here.
TEST_F(Pin_Test, ManyLinksIntoOnePinLinkAndUnlinkEachOnce) {
    constexpr usize count = 100'000;
    Node_Source *many = make_source();
    Pin_Info_Base *shared = many->node.outputs[SOURCE_OUT]->info;
    std::vector<Output_Pin *> outputs;
    for (usize n = 0; n < count; n++) outputs.push_back(add_output_pin(&many->node, shared));
    Input_Pin *in = make_sink()->node.inputs[SINK_ANY];
    for (Output_Pin *o : outputs) link_pin(o, in);
    ASSERT_EQ(in->links.size(), count);
    EXPECT_EQ(in->links.front(), outputs.front());
    EXPECT_EQ(in->links.back(), outputs.back());
    // Linked again: the last link moves into the hole of the replaced one, which comes last.
    link_pin(outputs[0], in);
    ASSERT_EQ(in->links.size(), count);
    EXPECT_EQ(in->links[0], outputs[count - 1]);
    EXPECT_EQ(in->links[count - 1], outputs[0]);
    for (Output_Pin *o : outputs) link_pin(o, in);
    ASSERT_EQ(in->links.size(), count);
    for (Output_Pin *o : outputs) ASSERT_THAT(o->links, ElementsAre(in));
    // Through a proxy of the input, a link between the same effective pins still replaces.
    Node_Sink *proxy = make_sink();
    Node_Source *boundary = make_source();
    link_pin(boundary->node.outputs[SOURCE_OUT], in);
    set_pin_passthrough(proxy->node.inputs[SINK_ANY], boundary->node.outputs[SOURCE_OUT]);
    link_pin(outputs[count / 2], proxy->node.inputs[SINK_ANY]);
    EXPECT_EQ(in->links.size(), count);  // count - 1 plain links and the boundary's
    EXPECT_TRUE(outputs[count / 2]->links.size() == 1 && outputs[count / 2]->links[0] == proxy->node.inputs[SINK_ANY]);
    unlink_pin(Any_Pin_Ptr(proxy->node.inputs[SINK_ANY]));
    set_pin_passthrough(proxy->node.inputs[SINK_ANY], nullptr);
    // One by one from the first linked, each from the far end, then the node with the rest.
    for (usize n = 0; n < count / 2; n++) unlink_pin(Any_Pin_Ptr(outputs[n]));
    EXPECT_EQ(in->links.size(), count - count / 2);  // the boundary's link and the second half, less the middle
    for (usize n = 0; n < count / 2; n++) ASSERT_TRUE(outputs[n]->links.empty());
    EXPECT_TRUE(remove_node(ctx, &many->node));
    EXPECT_THAT(in->links, ElementsAre(boundary->node.outputs[SOURCE_OUT]));
    expect_links_consistent(ctx);
}

TEST_F(Pin_Test, ConnectedNodesInDepthFirstOrderEachOnce) {
    Node_Test *a = make_test_node();
    Node_Test *b = make_test_node();
    Node_Test *c = make_test_node();
    Node_Test *d = make_test_node();
    auto out = [](Node_Test *n) { return n->node.outputs[0]; };
    auto in = [](Node_Test *n) { return n->node.inputs[0]; };
    link_pin(out(a), in(b));
    link_pin(out(a), in(c));
    link_pin(out(b), in(d));
    link_pin(out(c), in(d));
    link_pin(out(d), in(a));  // a cycle: walked once per node all the same

    std::vector<Node *> down;
    get_all_connected_graph_nodes_no_duplicate(&a->node, DIRECTION_DOWNSTREAM, &down, false);
    EXPECT_THAT(down, ElementsAre(&a->node, &b->node, &d->node, &c->node));
    std::vector<Node *> up;
    get_all_connected_graph_nodes_no_duplicate(&d->node, DIRECTION_UPSTREAM, &up, false);
    EXPECT_THAT(up, ElementsAre(&d->node, &b->node, &a->node, &c->node));

    b->node.disabled = true;
    c->node.on = false;
    down.clear();
    get_all_connected_graph_nodes_no_duplicate(&a->node, DIRECTION_DOWNSTREAM, &down, false);
    EXPECT_THAT(down, ElementsAre(&a->node));
    down.clear();
    get_all_connected_graph_nodes_no_duplicate(&a->node, DIRECTION_DOWNSTREAM, &down, true);
    EXPECT_EQ(down.size(), 4u);
    std::vector<Node *> none;
    get_all_connected_graph_nodes_no_duplicate(&b->node, DIRECTION_DOWNSTREAM, &none, false);
    EXPECT_TRUE(none.empty());
}

Pin_Compatibility refuse_sink_single(Output_Pin *, Input_Pin *input) {
    if (input->info && input->info->label == "Single") return {false, "Singles are reserved"};
    return {};
}

TEST_F(Pin_Test, CompatibleTypesFollowBothSidesAndTheRegistryCheck) {
    // From an input "From sources": only sources feed it.
    auto *sink = make_sink();
    EXPECT_THAT(get_pins_compatible_types(&registry, Any_Pin_Ptr(sink->node.inputs[SINK_FROM_SOURCES])),
                ElementsAre(type_id<Node_Source>()));
    // From an input that takes anything: every type with an output that may feed a sink,
    // sorted by label (Sink, Source, Test).
    EXPECT_THAT(get_pins_compatible_types(&registry, Any_Pin_Ptr(sink->node.inputs[SINK_ANY])),
                ElementsAre(type_id<Node_Sink>(), type_id<Node_Source>(), type_id<Node_Test>()));
    // From a test node's output: sinks (through "Any") and test nodes; sources have no input.
    auto *t = make_test_node();
    EXPECT_THAT(get_pins_compatible_types(&registry, Any_Pin_Ptr(t->node.outputs[0])),
                ElementsAre(type_id<Node_Sink>(), type_id<Node_Test>()));
    // "To sinks" only reaches sinks; the registry's rule can refuse more.
    auto *src = make_source();
    EXPECT_THAT(get_pins_compatible_types(&registry, Any_Pin_Ptr(src->node.outputs[SOURCE_TO_SINKS])),
                ElementsAre(type_id<Node_Sink>()));
    registry.check_pin_compatibility = [](Output_Pin *, Input_Pin *i) -> Pin_Compatibility {
        if (i->parent->info->type == type_id<Node_Sink>()) return {false, "no sinks"};
        return {};
    };
    EXPECT_TRUE(get_pins_compatible_types(&registry, Any_Pin_Ptr(src->node.outputs[SOURCE_TO_SINKS])).empty());
}

// A fixture of five nodes: two sources, two sinks and two test nodes (which have both an
// input and an output), for the validation table.
TEST_F(Pin_Test, ValidationRefusesWithTheReasonAndLeavesTheGraphAlone) {
    struct Case {
        const char *name;
        std::function<void(Pin_Test *)> setup;
        std::function<Output_Pin *()> output;
        std::function<Input_Pin *()> input;
        bool lenient;
        const char *message;  // "" when accepted
    };
    Node_Source *s1 = make_source();
    Node_Source *s2 = make_source();
    Node_Sink *k1 = make_sink();
    Node_Test *t1 = make_test_node();
    Node_Test *t2 = make_test_node();
    Node_Test *t3 = make_test_node();
    auto out = [](auto *n, usize i) { return [n, i] { return n->node.outputs[i]; }; };
    auto in = [](auto *n, usize i) { return [n, i] { return n->node.inputs[i]; }; };
    auto nothing = [](Pin_Test *) {};
    const Case cases[] = {
        {"plain link", nothing, out(s1, SOURCE_OUT), in(k1, SINK_ANY), false, ""},
        {"existing link", [&](Pin_Test *) { link_pin(s1->node.outputs[SOURCE_OUT], k1->node.inputs[SINK_ANY]); },
         out(s1, SOURCE_OUT), in(k1, SINK_ANY), false, "Connection already exists"},
        {"same node", nothing, out(t1, 0), in(t1, 0), false, "Pins share the same parent"},
        {"single input taken", [&](Pin_Test *) { link_pin(s2->node.outputs[SOURCE_OUT], k1->node.inputs[SINK_SINGLE]); },
         out(s1, SOURCE_OUT), in(k1, SINK_SINGLE), false, "Input can only have one connection"},
        {"single input taken, lenient", [&](Pin_Test *) { link_pin(s2->node.outputs[SOURCE_OUT], k1->node.inputs[SINK_SINGLE]); },
         out(s1, SOURCE_OUT), in(k1, SINK_SINGLE), true, ""},
        {"single output taken", [&](Pin_Test *) { link_pin(s1->node.outputs[SOURCE_SINGLE], k1->node.inputs[SINK_ANY]); },
         out(s1, SOURCE_SINGLE), in(t1, 0), false, "Output can only have one connection"},
        {"input refuses the node", nothing, out(t1, 0), in(k1, SINK_FROM_SOURCES), false,
         "Node is not compatible with input pin"},
        {"output refuses the node", nothing, out(s1, SOURCE_TO_SINKS), in(t1, 0), false,
         "Output pin is not compatible with node"},
        {"direct cycle", [&](Pin_Test *) { link_pin(t1->node.outputs[0], t2->node.inputs[0]); }, out(t2, 0), in(t1, 0),
         false, "Connection would result in a cycle"},
        {"longer cycle",
         [&](Pin_Test *) {
             link_pin(t1->node.outputs[0], t2->node.inputs[0]);
             link_pin(t2->node.outputs[0], t3->node.inputs[0]);
         },
         out(t3, 0), in(t1, 0), false, "Connection would result in a cycle"},
        {"already reached downstream",
         [&](Pin_Test *) {
             link_pin(t1->node.outputs[0], t2->node.inputs[0]);
             link_pin(t2->node.outputs[0], t3->node.inputs[0]);
         },
         out(t1, 0), in(t3, 0), false, "Effective connection already exists"},
        {"registry rule", [&](Pin_Test *) { registry.check_pin_compatibility = refuse_sink_single; },
         out(s1, SOURCE_OUT), in(k1, SINK_SINGLE), false, "Singles are reserved"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (Node *n : ctx->nodes) {
            for (Output_Pin *o : n->outputs) unlink_pin(Any_Pin_Ptr(o));
        }
        registry.check_pin_compatibility = nullptr;
        c.setup(this);
        // What the graph held before.
        std::vector<std::vector<Pin *>> before;
        for (Node *n : ctx->nodes)
            for (Input_Pin *i : n->inputs) before.push_back(i->links);

        Link_Check check = link_pins_checked(c.output(), c.input(), c.lenient);
        EXPECT_EQ(check.message, c.message);
        EXPECT_EQ(check.ok, std::string_view(c.message).empty());
        if (!check.ok) {
            std::vector<std::vector<Pin *>> after;
            for (Node *n : ctx->nodes)
                for (Input_Pin *i : n->inputs) after.push_back(i->links);
            EXPECT_EQ(after, before);
        } else {
            Input_Pin *i = c.input();
            EXPECT_NE(std::find(i->links.begin(), i->links.end(), c.output()), i->links.end());
        }
        expect_links_consistent(ctx);
    }
}

}  // namespace
}  // namespace graph_test
