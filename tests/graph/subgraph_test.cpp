// Subgraph nodes: inner contexts, exposed parameters, nesting, the removal cascade.
#include "test_types.h"

#include <set>

namespace graph_test {

// A subgraph node type: the reserved record first, then a parameter of its own.
struct Node_Group {
    // Parameter indices follow the table in group_info: 0 is subgraph_sentinel and 1 is mix. The
    // tests use these numbers as literals, so a field added to that table before mix shifts them.
    Node node;
    Subgraph_Sentinel subgraph_sentinel;
    f64 mix;
};

}  // namespace graph_test

GRAPH_TYPE_NAME(graph_test::Node_Group)

namespace graph_test {

namespace {

// Runs as the type's init callback, so a group from make_group already has its inner context and
// inner() can be used on it at once. A repeated call keeps the existing context, which the first
// test checks.
void group_init(Node *node) { (void)ensure_subgraph_inner_context(node); }

// The tables are function statics because info refers to them for as long as the type stays
// registered. The one input and one output declared here are what the passthrough test reaches as
// inputs[0] and outputs[0].
Node_Info &group_info() {
    static Parameter_Info params[] = {
        {.field = GRAPH_FIELD(Node_Group, subgraph_sentinel)},
        {.field = GRAPH_FIELD(Node_Group, mix), .bounds = {0, 1}, .default_value = 0.5},
    };
    static Pin_Info_Base inputs[] = {{.label = "In"}};
    static Pin_Info_Base outputs[] = {{.label = "Out"}};
    static Node_Info info = {.base = {.label = "Group", .vtable = {.init = group_init}},
                             .parameters = params,
                             .input_pins = inputs,
                             .output_pins = outputs};
    return info;
}

// Turns an entry's id into the index that the parameter functions take. Id 3 gives
// FIRST_EXPOSED_PARAMETER_INDEX + 3. The sum is an i64, so the largest id, 65535, does not wrap.
i64 exposed(u16 id) { return FIRST_EXPOSED_PARAMETER_INDEX + id; }

// Counts how often listener is subscribed to subgraph's removal signals. A count, unlike a yes or
// no, also shows a double subscription. The first argument must be a subgraph node, since the
// sentinel of a plain node is null and is dereferenced here.
usize handlers_of(Node *subgraph, Node *listener) {
    usize n = 0;
    for (const graph_signal::Handler &h : get_subgraph_sentinel(subgraph)->signal_ctx.handlers)
        if (h.func == exposed_parameter_signal_handler && h.udata == listener) n++;
    return n;
}

class Subgraph_Test : public Graph_Fixture {
protected:
    void SetUp() override {
        Graph_Fixture::SetUp();
        // The base SetUp has to come first: it initialises the registry that this type is added
        // to. make_group can create nodes only once the type is registered.
        ASSERT_EQ(registry_add_node<Node_Group>(&registry, &group_info()), Error::None);
    }

    // A subgraph node in `where` (the root context when null).
    Node *make_group(Context *where = nullptr) {
        // This overload takes a runtime type id and yields a plain Node pointer, while
        // make_test_in names the type and gets a Node_Test. In both, the node then belongs to the
        // context it is added to, so tests never delete it themselves.
        Node *g = new_node(&registry, type_id<Node_Group>());
        add_node(where ? where : ctx, g);
        return g;
    }
    // Valid only for subgraph nodes; a plain node has no sentinel to read from.
    Context *inner(Node *g) { return get_subgraph_sentinel(g)->inner_graph; }
    Node_Test *make_test_in(Context *where) {
        auto *n = new_node<Node_Test>(&registry);
        add_node(where, &n->node);
        return n;
    }
    // Hands out the live vector, not a copy. Tests push hand-made entries through it, which skips
    // the id assignment and the subscription that add_raw_exposed_parameter does. References to
    // its elements do not outlive an insertion or removal.
    std::vector<Exposed_Parameter> &entries(Node *g) { return get_subgraph_sentinel(g)->exposed_parameters; }
};

// Builds outer > nested > deep with plain beside outer, then checks that lookup, path, collection,
// counting and id renewal all reach the second level.
TEST_F(Subgraph_Test, SubgraphNodeHoldsAnInnerContextThatSearchesDescendInto) {
    Node *outer = make_group();
    Node *plain = &make_test_node()->node;
    ASSERT_TRUE(is_subgraph(outer));
    EXPECT_FALSE(is_subgraph(plain));
    EXPECT_EQ(get_subgraph_sentinel(plain), nullptr);
    ASSERT_NE(inner(outer), nullptr);
    EXPECT_EQ(inner(outer)->registry, &registry);
    EXPECT_EQ(ensure_subgraph_inner_context(outer), inner(outer));  // kept, not replaced

    Node *nested = make_group(inner(outer));
    Node_Test *deep = make_test_in(inner(nested));
    EXPECT_EQ(find_node_by_id(ctx, deep->node.id), &deep->node);
    std::vector<Node *> path;
    ASSERT_TRUE(get_subgraph_path_to_node(ctx, &deep->node, &path));
    // The path runs from the node outwards: the node itself first, then each enclosing subgraph,
    // the outermost last.
    EXPECT_EQ(path, (std::vector<Node *>{&deep->node, nested, outer}));
    std::vector<Node *> all;
    collect_all_nodes(ctx, &all);
    // Depth first: a subgraph comes before its contents, and its contents before its next sibling.
    // So plain, added to the root before nested existed, still comes last.
    EXPECT_EQ(all, (std::vector<Node *>{outer, nested, &deep->node, plain}));
    // One is plain in the root, the other is deep, two levels down.
    EXPECT_EQ(count_enabled_nodes_of_type(ctx, type_id<Node_Test>()), 2);

    // Saved first because the call on outer rewrites the ids of nodes nested inside it. The lookup
    // afterwards shows that the new id is the one searches use.
    u64 old_id = deep->node.id;
    regenerate_node_ids(outer);
    EXPECT_NE(deep->node.id, old_id);
    EXPECT_EQ(find_node_by_id(ctx, deep->node.id), &deep->node);

    // The reserved record is no value: generic code cannot overwrite it.
    Parameter_Value v;
    EXPECT_EQ(get_parameter_value(outer, 0, &v), Error::Bad_Parameter_Index);
    EXPECT_EQ(set_parameter_to_default(outer, 0), Error::Bad_Parameter_Index);
    EXPECT_EQ(get_parameter_value(outer, 1, &v), Error::None);
    EXPECT_EQ(std::get<f64>(v), 0.5);
}

TEST_F(Subgraph_Test, ExposedParameterIsReadAndWrittenThroughTheSubgraphNode) {
    Node *q = make_group();
    Node_Test *n = make_test_in(inner(q));
    u16 id = add_raw_exposed_parameter(q, &n->node, P_Amount, "");
    ASSERT_NE(id, 0);
    // Ids are non-zero 16-bit numbers, so the index must lie from 1 to 65535 above the base, as
    // the next two checks require.
    const i64 idx = exposed(id);
    EXPECT_GE(idx, FIRST_EXPOSED_PARAMETER_INDEX + 1);
    EXPECT_LE(idx, FIRST_EXPOSED_PARAMETER_INDEX + 65535);
    EXPECT_EQ(get_exposed_parameter_by_id(q, idx), (Exposed_Parameter_Target{&n->node, P_Amount}));
    EXPECT_EQ(get_exposed_parameter_by_id(q, 7), (Exposed_Parameter_Target{q, 7}));  // plain: unchanged

    // Writes and reads go straight to the inner node; the subgraph node holds no copy. That is why
    // the direct change to n->amount below is seen through q as well.
    ASSERT_EQ(set_parameter_value(q, idx, 40.0), Error::None);
    EXPECT_EQ(n->amount, 40.0);
    n->amount = 64.0;
    Parameter_Value v;
    ASSERT_EQ(get_parameter_value(q, idx, &v), Error::None);
    EXPECT_EQ(std::get<f64>(v), 64.0);
    EXPECT_EQ(get_parameter_info(q, idx), get_parameter_info(&n->node, P_Amount));
    f64 norm = 0;
    ASSERT_EQ(get_component_as_normalized_f64(q, idx, 0, &norm), Error::None);
    EXPECT_DOUBLE_EQ(norm, 0.8);  // (64 / 100) ^ (1 / 2)
    // Bounds overrides live on the node that holds the value, under its own index.
    ASSERT_EQ(set_parameter_bounds(q, idx, Bounds{0, 200}, false), Error::None);
    EXPECT_TRUE(n->node.parameter_bounds_overrides.contains(P_Amount));
    EXPECT_FALSE(q->parameter_bounds_overrides.contains(idx));

    // Overrides are kept on the subgraph node under the exposed index.
    ASSERT_EQ(add_parameter_automation(q, idx), Error::None);
    // Automation is the opposite of bounds: it stays with q under the exposed index, and the inner
    // node knows nothing of it. Code that cleans up after a removed entry must therefore look on
    // the subgraph node.
    EXPECT_TRUE(q->parameter_automation.contains(idx));
    EXPECT_FALSE(n->node.parameter_automation.contains(P_Amount));

    // Panel order: own parameters, then exposed parameters; headings are not parameters.
    (void)add_raw_exposed_parameter(q, nullptr, 0, "Heading");
    // The heading before it is an entry too and takes an id of its own, so the index of this
    // parameter has to come from the returned id and not from counting.
    u16 second = add_raw_exposed_parameter(q, &n->node, P_Offset, "");
    // Index 0, the reserved record, is listed although reading its value is refused. Callers that
    // walk this list must expect Bad_Parameter_Index for it.
    EXPECT_EQ(get_all_param_idxs(q), (std::vector<i64>{0, 1, idx, exposed(second)}));

    // A pin on an exposed parameter survives the evaluation's layout check.
    ASSERT_EQ(remove_parameter_automation(q, idx), true);
    ASSERT_EQ(add_parameter_pin(q, exposed(second)), Error::None);
    evaluate_graph_at_time(ctx, 0, false);
    EXPECT_TRUE(q->parameter_pins.contains(exposed(second)));
}

// The chain is t > s > n: s exposes a parameter of n, and t exposes that entry of s. Removing the
// entry on s must remove the one on t through the signal between them.
TEST_F(Subgraph_Test, NestedExposureResolvesAndRemovalCascadesOutwards) {
    Node *t = make_group();
    Node *s = make_group(inner(t));
    Node_Test *n = make_test_in(inner(s));
    u16 on_s = add_raw_exposed_parameter(s, &n->node, P_Position, "");
    u16 on_t = add_raw_exposed_parameter(t, s, exposed(on_s), "");
    ASSERT_NE(on_t, 0);
    // The entry on t records its direct neighbour, s with its exposed index, and not the final
    // target n. Resolution walks the hops each time, so t depends on the entry in s staying alive.
    EXPECT_EQ(entries(t)[0].node, s);
    EXPECT_EQ(entries(t)[0].param_idx, exposed(on_s));
    // Adding the re-exposure is what subscribed t to s. Without that handler a removal on s would
    // leave a dangling entry on t.
    EXPECT_EQ(handlers_of(s, t), 1u);
    EXPECT_EQ(get_exposed_parameter_by_id(t, exposed(on_t)), (Exposed_Parameter_Target{&n->node, P_Position}));
    ASSERT_EQ(set_parameter_value(t, exposed(on_t), std::array{4.0, 5.0, 6.0}), Error::None);
    EXPECT_EQ(n->position, (std::array{4.0, 5.0, 6.0}));
    EXPECT_EQ(get_parameter_component_count(t, exposed(on_t)), 3);

    // Data T keeps under its index goes with the entry.
    t->parameter_favorites[exposed(on_t)] = true;
    t->parameter_label_overrides[exposed(on_t)] = "Where";
    ASSERT_EQ(add_parameter_automation(t, exposed(on_t)), Error::None);
    // The lambda has no captures, so this vector reaches it through udata. It copies each event
    // because data is only a pointer to it.
    std::vector<Exposed_Parameter_Event> heard;
    graph_signal::subscribe(&get_subgraph_sentinel(t)->signal_ctx,
                            {[](graph_signal::Context *, i64 event, void *data, void *udata) {
                                 if (event == EVENT_EXPOSED_PARAMETER_REMOVED)
                                     static_cast<std::vector<Exposed_Parameter_Event> *>(udata)->push_back(
                                         *static_cast<Exposed_Parameter_Event *>(data));
                             },
                             &heard});

    // The signal from s makes t drop its own entry, the favourite, label and automation stored
    // under that index, and its handler on s. Then t sends its own event, the single one heard,
    // naming t and its index and not those of s, so that a further level could react in turn.
    ASSERT_TRUE(unexpose_parameter_from_subgraph(s, &n->node, P_Position));
    EXPECT_TRUE(entries(s).empty());
    EXPECT_TRUE(entries(t).empty());
    EXPECT_EQ(handlers_of(s, t), 0u);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].node, t);
    EXPECT_EQ(heard[0].param_idx, exposed(on_t));
    EXPECT_FALSE(t->parameter_favorites.contains(exposed(on_t)));
    EXPECT_FALSE(t->parameter_label_overrides.contains(exposed(on_t)));
    EXPECT_FALSE(t->parameter_automation.contains(exposed(on_t)));
    // Removing what is not there changes nothing.
    EXPECT_FALSE(unexpose_parameter_from_subgraph(s, &n->node, P_Position));
    // The handler points at the local vector heard, which is gone when TearDown deletes the
    // context. Dropping it here means no later signal can write there.
    get_subgraph_sentinel(t)->signal_ctx.handlers.clear();
}

// Entries are written by hand so that the chain length is exact. With two hops the list is {1 ->
// q, exposed(2)} and {2 -> n, P_Amount}; looking up id 1 passes both. MAX_EXPOSURE_DEPTH hops
// still resolve, one more does not.
TEST_F(Subgraph_Test, ExposureChainsResolveUpToTheDepthLimit) {
    Node *q = make_group();
    Node_Test *n = make_test_in(inner(q));
    // Entries of one node that lead to each other: id k -> id k + 1 -> ... -> the value.
    struct Case {
        const char *name;
        i64 hops;
        bool resolves;
    } cases[] = {{"one hop", 1, true}, {"at the limit", MAX_EXPOSURE_DEPTH, true}, {"past the limit", MAX_EXPOSURE_DEPTH + 1, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Ids start again at 1 for each case, so entries left from the previous one would be
        // duplicates.
        entries(q).clear();
        for (i64 k = 1; k <= c.hops; k++) {
            bool last = k == c.hops;
            entries(q).push_back({static_cast<u16>(k), last ? &n->node : q, last ? i64{P_Amount} : exposed(static_cast<u16>(k + 1)), ""});
        }
        Exposed_Parameter_Target t;
        // Only success or failure is compared here. The target is checked just for the cases that
        // resolve, as a failed lookup promises nothing about it.
        EXPECT_EQ(find_exposed_parameter(q, exposed(1), &t) == Error::None, c.resolves);
        if (c.resolves) {
            EXPECT_EQ(t, (Exposed_Parameter_Target{&n->node, P_Amount}));
        }
    }
    entries(q).clear();
}

// Two groups side by side in the root refer to each other. The lookup has to end with an error,
// and so does the removal cascade have to end when subscriptions form a ring.
TEST_F(Subgraph_Test, CycleOfExposuresIsReportedNotLooped) {
    Node *a = make_group();
    Node *b = make_group();
    // Damaged data: each entry exposes the other's.
    entries(a).push_back({1, b, exposed(2), ""});
    entries(b).push_back({2, a, exposed(1), ""});
    Exposed_Parameter_Target t;
    // find_exposed_parameter reports the failure as an error code, while the get functions below
    // treat it as fatal. Code that may meet damaged data should look up with find first. Each
    // death test runs in a child process, so the graph here stays usable.
    EXPECT_EQ(find_exposed_parameter(a, exposed(1), &t), Error::Exposed_Parameter_Not_Found);
    EXPECT_DEATH((void)get_exposed_parameter_by_id(a, exposed(1)), "failed to find exposed parameter of id");
    EXPECT_DEATH((void)get_exposed_parameter_label(entries(a)[0]), "failed to find exposed parameter of id");
    Parameter_Value v;
    EXPECT_DEATH((void)get_parameter_value(a, exposed(1), &v), "failed to find exposed parameter of id");

    // A removal cascade around a cycle of subscriptions ends too.
    entries(a).clear();
    entries(b).clear();
    Node_Test *n = make_test_in(inner(a));
    u16 plain = add_raw_exposed_parameter(a, &n->node, P_Amount, "");
    // Now b listens to a, and the next entry makes a listen to b. The values still resolve, since
    // that entry leads to on_b, then plain, then n. Only the subscriptions form a ring: removing
    // plain drops on_b, which drops the last entry on a, whose signal finds nothing more on b.
    u16 on_b = add_raw_exposed_parameter(b, a, exposed(plain), "");
    (void)add_raw_exposed_parameter(a, b, exposed(on_b), "");
    ASSERT_TRUE(unexpose_parameter_from_subgraph(a, &n->node, P_Amount));
    EXPECT_TRUE(entries(a).empty());
    EXPECT_TRUE(entries(b).empty());
    EXPECT_EQ(handlers_of(a, b) + handlers_of(b, a), 0u);
}

TEST_F(Subgraph_Test, ExposedIndicesAtTheEdges) {
    Node *q = make_group();
    Node_Test *n = make_test_in(inner(q));
    u16 id = add_raw_exposed_parameter(q, &n->node, P_Amount, "");
    Parameter_Value v;
    // One below the base still counts as an ordinary index. The group has just 0 and 1, so this
    // gives an error code and not the fatal failure of an unknown exposed id.
    EXPECT_EQ(get_parameter_value(q, FIRST_EXPOSED_PARAMETER_INDEX - 1, &v), Error::Bad_Parameter_Index);
    Exposed_Parameter_Target t;
    // Ids are taken modulo 65536: 165536 names id 0, which never exists.
    EXPECT_EQ(find_exposed_parameter(q, FIRST_EXPOSED_PARAMETER_INDEX, &t), Error::Exposed_Parameter_Not_Found);
    EXPECT_EQ(find_exposed_parameter(q, FIRST_EXPOSED_PARAMETER_INDEX + 65536, &t), Error::Exposed_Parameter_Not_Found);
    // An index 65536 too high wraps to the same id: for id 5, an offset of 65541 modulo 65536 is 5
    // again.
    ASSERT_EQ(find_exposed_parameter(q, exposed(id) + 65536, &t), Error::None);
    EXPECT_EQ(t.node, &n->node);
    // The same index that find answers with an error code is fatal when a value is read through
    // it.
    EXPECT_DEATH((void)get_parameter_value(q, FIRST_EXPOSED_PARAMETER_INDEX, &v), "failed to find exposed parameter of id 0");
    u16 missing = static_cast<u16>(id + 1 == 0 ? 1 : id + 1);
    EXPECT_DEATH((void)get_exposed_parameter_by_id(q, exposed(missing)),
                 core::format("failed to find exposed parameter of id %d", missing));
}

TEST_F(Subgraph_Test, IdsAreUniqueAndNonZeroAndRemovalKeepsOrder) {
    Node *q = make_group();
    Node_Test *n = make_test_in(inner(q));
    std::set<u16> ids;
    // The set drops duplicates, so a size of 300 proves that every id differs. The modulo keeps
    // the index among the real parameters, which means the same parameter is exposed many times
    // under different tags.
    for (i64 i = 0; i < 300; i++) ids.insert(add_raw_exposed_parameter(q, &n->node, i % P_Count_Of_Test_Params, core::format("tag %d", i)));
    EXPECT_EQ(ids.size(), 300u);
    EXPECT_FALSE(ids.contains(0));
    entries(q).clear();

    u16 a = add_raw_exposed_parameter(q, &n->node, P_Amount, "");
    u16 b = add_raw_exposed_parameter(q, &n->node, P_Offset, "");
    u16 c = add_raw_exposed_parameter(q, &n->node, P_Count, "");
    // Taking out the middle entry must leave a and c in their order with their old ids, because
    // indices held elsewhere are built from the ids and the panel follows the order.
    ASSERT_TRUE(unexpose_parameter_from_subgraph(q, &n->node, P_Offset));
    ASSERT_EQ(entries(q).size(), 2u);
    EXPECT_EQ(entries(q)[0].id, a);
    EXPECT_EQ(entries(q)[1].id, c);
    (void)b;
    EXPECT_EQ(add_raw_exposed_parameter(&n->node, &n->node, P_Amount, ""), 0);  // not a subgraph node
}

TEST_F(Subgraph_Test, TagsAndTagReferences) {
    // Written by each successful parse and compared only then; the number 0 in the failing rows is
    // never checked. A reference needs the whole prefix and at least one digit, with nothing after
    // the digits, so "4x" fails as a whole and does not yield 4.
    i64 r = 0;
    struct Case {
        std::string_view label;
        bool parses;
        i64 number;
    } cases[] = {
        {"#:SUBGRAPH_PARAM_TAG_REF:42", true, 42}, {"#:SUBGRAPH_PARAM_TAG_REF:", false, 0},
        {"#:SUBGRAPH_PARAM_TAG_REF:4x", false, 0}, {"#:SUBGRAPH_PARAM_TAG_RE", false, 0},
        {"Heading", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(parse_tag_reference(c.label, &r), c.parses);
        if (c.parses) {
            EXPECT_EQ(r, c.number);
        }
    }
    EXPECT_EQ(make_tag_reference_label(42), "#:SUBGRAPH_PARAM_TAG_REF:42");

    Node *t = make_group();
    Node *s = make_group(inner(t));
    Node_Test *n = make_test_in(inner(s));
    // A tag is an entry whose label names a heading. The index 0 passed with it is not shown as a
    // parameter.
    u16 tag = add_raw_exposed_parameter(s, &n->node, 0, "Colours");
    u16 value = add_raw_exposed_parameter(s, &n->node, P_Tint, "");
    // The reference on t points at the tag's entry on s, and its label carries the tag's id.
    // Reading its label therefore gives the text and node stored on s, as the checks below show.
    u16 ref = add_raw_exposed_parameter(t, s, exposed(tag), make_tag_reference_label(tag));
    (void)add_raw_exposed_parameter(t, s, exposed(value), "");
    Exposed_Parameter_Label l = get_exposed_parameter_label(entries(t)[0]);
    EXPECT_TRUE(l.is_tag);
    EXPECT_EQ(l.node, &n->node);
    EXPECT_EQ(l.label, "Colours");
    EXPECT_FALSE(get_exposed_parameter_label(entries(t)[1]).is_tag);
    EXPECT_EQ(get_all_param_idxs(t).size(), 3u);  // 0, 1 and the value

    // Removing the reference on T by its label; T stops listening only when no entry needs S.
    ASSERT_TRUE(unexpose_parameter_tag_from_subgraph(t, nullptr, make_tag_reference_label(tag)));
    ASSERT_EQ(entries(t).size(), 1u);
    EXPECT_NE(entries(t)[0].id, ref);
    // The value entry still leads to s, so the subscription must stay. Dropping it with the
    // reference would stop t from hearing the removal tested next.
    EXPECT_EQ(handlers_of(s, t), 1u);
    // A tag removed on S takes a reference to it on T along.
    (void)add_raw_exposed_parameter(t, s, exposed(tag), make_tag_reference_label(tag));
    ASSERT_TRUE(unexpose_parameter_tag_from_subgraph(s, &n->node, "Colours"));
    // The re-added reference stood after the value entry. Only the reference goes, and the value
    // keeps its place at index 0.
    ASSERT_EQ(entries(t).size(), 1u);
    EXPECT_EQ(entries(t)[0].param_idx, exposed(value));
    EXPECT_FALSE(unexpose_parameter_tag_from_subgraph(s, &n->node, "Colours"));
}

// Inside the group, proxy nodes stand in for its pins. Resolving a pin of the group follows its
// passthrough to the proxy and then the proxy's link to the real node.
TEST_F(Subgraph_Test, PassthroughPinsLeadIntoAndOutOfTheSubgraph) {
    Node *q = make_group();
    Node_Source *outside_source = make_source();
    Node_Sink *outside_sink = make_sink();
    Node_Source *inside_source = new_node<Node_Source>(&registry);
    Node_Sink *inside_sink = new_node<Node_Sink>(&registry);
    add_node(inner(q), &inside_source->node);
    add_node(inner(q), &inside_sink->node);
    // Proxy pins inside: the subgraph's input stands for what the proxy output feeds, its
    // output for what feeds the proxy input.
    Input_Pin *in = q->inputs[0];
    Output_Pin *out = q->outputs[0];
    Node_Source *proxy_in = new_node<Node_Source>(&registry);
    Node_Sink *proxy_out = new_node<Node_Sink>(&registry);
    add_node(inner(q), &proxy_in->node);
    add_node(inner(q), &proxy_out->node);
    // The directions cross over: an input of the group maps to an output pin inside, because it
    // supplies data there, and an output of the group maps to an input pin inside.
    in->passthrough = proxy_in->node.outputs[SOURCE_OUT];
    out->passthrough = proxy_out->node.inputs[SINK_ANY];
    link_pin(proxy_in->node.outputs[SOURCE_OUT], inside_sink->node.inputs[SINK_ANY]);
    link_pin(inside_source->node.outputs[SOURCE_OUT], proxy_out->node.inputs[SINK_ANY]);
    link_pin(outside_source->node.outputs[SOURCE_OUT], in);
    link_pin(out, outside_sink->node.inputs[SINK_ANY]);

    // From in to the output of proxy_in, and over its link to inside_sink. The next check goes the
    // other way, from out to the input of proxy_out and back to inside_source.
    EXPECT_EQ(resolve_passthrough_pin(in, false), inside_sink->node.inputs[SINK_ANY]);
    EXPECT_EQ(resolve_passthrough_pin(out, false), inside_source->node.outputs[SOURCE_OUT]);
    std::vector<Pin *> resolved;
    // Starts from the pin linked to outside_sink, which is the group's own output, and yields the
    // pin that really produces the data. The group and its proxy do not appear in the result.
    collect_resolved_pins(&resolved, outside_sink->node.inputs[SINK_ANY]->links[0]);
    EXPECT_EQ(resolved, (std::vector<Pin *>{inside_source->node.outputs[SOURCE_OUT]}));

    // Deleting the subgraph node takes its pins' links along (and its inner nodes).
    ASSERT_TRUE(remove_node(ctx, q));
    EXPECT_TRUE(outside_source->node.outputs[SOURCE_OUT]->links.empty());
    EXPECT_TRUE(outside_sink->node.inputs[SINK_ANY]->links.empty());
}

TEST_F(Subgraph_Test, DeletingTheSubgraphNodeFreesItsInnerContext) {
    Node *t = make_group();
    Node *s = make_group(inner(t));
    Node_Test *n = make_test_in(inner(s));
    Node_Test *m = make_test_in(inner(t));
    u16 on_s = add_raw_exposed_parameter(s, &n->node, P_Amount, "");
    (void)add_raw_exposed_parameter(t, s, exposed(on_s), "");
    (void)add_raw_exposed_parameter(t, &m->node, P_Offset, "");

    // An inner subgraph node that goes takes T's re-exposures of its entries with it.
    call_log().clear();
    ASSERT_TRUE(remove_node(inner(t), s));
    EXPECT_EQ(std::count(call_log().begin(), call_log().end(), "delete"), 1);  // n went with S
    // The entry for m stays since m sits directly in t. Only the one that led through s is
    // dropped.
    ASSERT_EQ(entries(t).size(), 1u);
    EXPECT_EQ(entries(t)[0].node, &m->node);

    // The outer one frees everything inside (the sanitiser checks that nothing leaks).
    call_log().clear();
    ASSERT_TRUE(remove_node(ctx, t));
    // The one "delete" is from m. Groups have no delete callback and so write nothing, and n was
    // already deleted with s.
    EXPECT_EQ(call_log(), (std::vector<std::string>{"delete"}));
    EXPECT_TRUE(ctx->nodes.empty());
}

}  // namespace
}  // namespace graph_test
