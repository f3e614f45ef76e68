// Graph contexts, node creation and deletion, z order, signals.
#include "test_types.h"

#include <gmock/gmock.h>

namespace graph_test {
namespace {

using ::testing::ElementsAre;

using Context_Test = Graph_Fixture;

// These nodes are never added to ctx, so the test deletes them itself. The exact match on call_log
// further down needs a log that is empty when the test begins.
TEST_F(Context_Test, NewNodeStartsAtItsDefaultsWithPinsAndOneUpdateAfterInit) {
    auto *t = new_node<Node_Test>(&registry);
    ASSERT_NE(t, nullptr);
    Node *n = &t->node;
    EXPECT_TRUE(n->on);
    EXPECT_FALSE(n->disabled);
    EXPECT_EQ(n->z_index, 0);
    EXPECT_TRUE(n->label.empty());
    // self points back at the node itself. Later tests read it to see that a node they tried to
    // remove is still alive.
    EXPECT_EQ(n->self, n);
    EXPECT_EQ(n->vtable, &test_info().base.vtable);
    EXPECT_TRUE(node_is<Node_Test>(n));
    EXPECT_FALSE(node_is<Node_Sink>(n));
    EXPECT_EQ(node_cast<Node_Test>(n), t);
    EXPECT_EQ(node_as<Node_Test>(n), t);
    EXPECT_EQ(node_as<Node_Sink>(n), nullptr);
    // A record that only names the type (what a menu offering the type might have to hand) is
    // no node of it: node_as gives null instead of stopping the program in node_cast.
    Node stand_in;
    // Only info is copied and every other field keeps its initial value, so a matching info alone
    // must not be enough for node_is.
    stand_in.info = n->info;
    EXPECT_FALSE(node_is<Node_Test>(&stand_in));
    EXPECT_EQ(node_as<Node_Test>(&stand_in), nullptr);
    // The sizes are asserted, not just expected, because the next lines index element 0.
    ASSERT_EQ(n->inputs.size(), 1u);
    ASSERT_EQ(n->outputs.size(), 1u);
    EXPECT_EQ(n->inputs[0]->info, &test_info().input_pins[0]);
    EXPECT_EQ(n->inputs[0]->parent, n);
    for (i64 i = 0; i < n->info->parameter_count; i++) EXPECT_TRUE(is_parameter_default(n, i)) << i;
    EXPECT_EQ(t->title, "untitled");
    // init ran before the one update, and saw the defaults already stored.
    EXPECT_THAT(call_log(), ElementsAre("init", "update 1 curves=0 keys=0"));

    // A second type shows that the pins come from the type's own record: three inputs here against
    // one above. The Node_Test is deleted last, so the final log entry is the one from its
    // deletion.
    auto *sink = new_node<Node_Sink>(&registry);
    EXPECT_EQ(sink->node.inputs.size(), 3u);
    EXPECT_EQ(sink->node.inputs[1]->info->label, "Single");
    EXPECT_NE(sink->node.id, n->id);
    delete_node(&sink->node);
    delete_node(n);
    EXPECT_EQ(call_log().back(), "delete");
}

TEST_F(Context_Test, CurvesAddedByInitStartFromTheirPresetBeforeTheFirstUpdate) {
    // A copy of the shared record, so that init can be replaced for this test alone. The new init
    // writes nothing to call_log, which is why a single entry is expected later.
    Node_Info info = test_info();
    info.base.vtable.init = [](Node *node) {
        node_cast<Node_Test>(node)->counter = 7;
        // The curve is added with a preset but no keys. new_node has to fill in the keys after
        // init returns and before it runs the update.
        Curve_Data c;
        c.name = "falloff";
        c.default_preset = curve::Curve_Preset::Ramp_up;
        node->curve_datas.push_back(std::move(c));
    };
    // A second registry, so the shared record is left alone.
    Registry other;
    registry_init(&other);
    // The parameters are copied as well, so that registering with the second registry works on
    // separate memory. params and info are locals that have to live as long as the registry and
    // the node using them.
    std::vector<Parameter_Info> params(test_info().parameters.begin(), test_info().parameters.end());
    info.parameters = params;
    ASSERT_EQ(registry_add_node<Node_Test>(&other, &info), Error::None);
    // Drops anything logged so far, so that the size check counts what new_node alone causes.
    call_log().clear();
    Node *n = new_node(&other, type_id<Node_Test>());
    ASSERT_NE(n, nullptr);
    ASSERT_EQ(call_log().size(), 1u);
    // rfind with position 0 tests for a prefix. The 7 proves that init ran before the update, and
    // curves=1 that its curve was there. The key count is left open here and only has to differ
    // from 0, which the next line checks.
    EXPECT_EQ(call_log()[0].rfind("update 7 curves=1 keys=", 0), 0u);
    EXPECT_NE(call_log()[0], "update 7 curves=1 keys=0");
    // The node goes first, while the registry and the local records that describe its type still
    // exist.
    delete_node(n);
    registry_fini(&other);
}

TEST_F(Context_Test, UnknownNodeTypeMakesNoNode) {
    // Neither an unregistered type nor a null one is an error that stops the program: the result
    // is null, and the two last checks show that no node was listed and no callback logged.
    EXPECT_EQ(new_node(&registry, type_id<Node_Other>()), nullptr);
    EXPECT_EQ(new_node(&registry, nullptr), nullptr);
    EXPECT_EQ(find_node_type(&registry, "Node_Other"), nullptr);
    EXPECT_TRUE(ctx->nodes.empty());
    EXPECT_TRUE(call_log().empty());
}

TEST_F(Context_Test, ZIndicesAndTheActiveNode) {
    Node *a = base(new_node<Node_Test>(&registry));
    Node *b = base(new_node<Node_Test>(&registry));
    Node *c = base(new_node<Node_Test>(&registry));
    // Each added node takes the next z index, counted up from 1, whether or not it is selected. An
    // active_node_id of 0 means that no node is active.
    add_node_without_selecting(ctx, a);
    add_node_without_selecting(ctx, b);
    add_node_without_selecting(ctx, c);
    EXPECT_EQ(a->z_index, 1);
    EXPECT_EQ(b->z_index, 2);
    EXPECT_EQ(c->z_index, 3);
    EXPECT_EQ(ctx->active_node_id, 0u);

    // Activating raises the node above all others by taking a fresh index: the top was 3, so a
    // moves from 1 to 4, and index 1 is not handed out again.
    set_active_node(ctx, a);
    EXPECT_EQ(a->z_index, 4);
    EXPECT_EQ(ctx->top_z_index, 4);
    EXPECT_EQ(ctx->active_node_id, a->id);
    // The node is already on top, so activating it again must not use up another index. Otherwise
    // repeated clicks would keep the counter growing.
    set_active_node(ctx, a);
    EXPECT_EQ(a->z_index, 4);
    EXPECT_EQ(ctx->top_z_index, 4);

    // Null clears the selection but leaves top_z_index alone. The next node therefore gets 5 and
    // cannot share an index with a.
    set_active_node(ctx, nullptr);
    EXPECT_EQ(ctx->active_node_id, 0u);
    EXPECT_EQ(ctx->top_z_index, 4);

    Node *d = base(new_node<Node_Test>(&registry));
    // Unlike add_node_without_selecting, add_node also makes the new node the active one.
    add_node(ctx, d);
    EXPECT_EQ(d->z_index, 5);
    EXPECT_EQ(ctx->active_node_id, d->id);
}

// What a handler gets as udata. Both pointers are borrowed, so the log and the graph must outlive
// the subscription. With graph left null, record_event reports every node as "unlisted";
// unsubscribe_self does not read it.
struct Event_Record {
    std::vector<std::string> *log;
    std::string name;
    Context *graph = nullptr;
};

// Logs one entry such as "B:1:listed": the record's name, the event id, and whether the node was
// in the graph's list at the moment of the call. The node pointer is only compared, never
// followed.
void record_event(graph_signal::Context *, i64 event_id, void *data, void *udata) {
    auto *r = static_cast<Event_Record *>(udata);
    auto *node = static_cast<Node *>(data);
    bool listed = r->graph && std::find(r->graph->nodes.begin(), r->graph->nodes.end(), node) != r->graph->nodes.end();
    r->log->push_back(core::format("%s:%d:%s", r->name, event_id, listed ? "listed" : "unlisted"));
}

TEST_F(Context_Test, HandlersHearNodeEventsLastSubscribedFirst) {
    std::vector<std::string> log;
    // The signal holds the addresses of these locals, so both are unsubscribed before the test
    // returns.
    Event_Record a{&log, "A", ctx}, b{&log, "B", ctx};
    graph_signal::subscribe(&ctx->signal_ctx, {record_event, &a});
    graph_signal::subscribe(&ctx->signal_ctx, {record_event, &b});
    Node *n = base(make_test_node());
    Node *m = base(make_test_node());
    // Two additions (event 1) and this removal (event 2), with two handlers each, make six
    // entries. Within each pair B comes first because it subscribed later.
    EXPECT_TRUE(remove_node(ctx, n));
    // Removal is announced while the node is still listed (and alive).
    EXPECT_THAT(log, ElementsAre("B:1:listed", "A:1:listed", "B:1:listed", "A:1:listed", "B:2:listed", "A:2:listed"));
    EXPECT_THAT(ctx->nodes, ElementsAre(m));
    // So is each of several removed together.
    Node *k = base(make_test_node());
    log.clear();
    Node *both[] = {m, k};
    // Every node in the list gets its own event, so two nodes and two handlers give four entries.
    remove_nodes(ctx, both);
    EXPECT_THAT(log, ElementsAre("B:2:listed", "A:2:listed", "B:2:listed", "A:2:listed"));
    EXPECT_TRUE(ctx->nodes.empty());

    // A subscription is identified by function and udata together. Both use record_event, and only
    // the udata decides that B goes and A stays.
    graph_signal::unsubscribe(&ctx->signal_ctx, record_event, &b);
    log.clear();
    make_test_node();
    EXPECT_THAT(log, ElementsAre("A:1:listed"));
    graph_signal::unsubscribe(&ctx->signal_ctx, record_event, &a);
}

// Removes its own subscription from the list that emit is walking at that moment, using the same
// function and udata pair it was subscribed with.
void unsubscribe_self(graph_signal::Context *sig, i64, void *, void *udata) {
    auto *r = static_cast<Event_Record *>(udata);
    r->log->push_back(r->name);
    graph_signal::unsubscribe(sig, unsubscribe_self, udata);
}

TEST(Signal_Test, AHandlerMayRemoveItselfWhileCalled) {
    graph_signal::Context sig;
    std::vector<std::string> log;
    Event_Record a{&log, "A"}, b{&log, "B"}, c{&log, "C"};
    graph_signal::subscribe(&sig, {unsubscribe_self, &a});
    graph_signal::subscribe(&sig, {unsubscribe_self, &b});
    graph_signal::subscribe(&sig, {unsubscribe_self, &c});
    // Each call takes one handler out of the list, yet the walk from newest to oldest must neither
    // skip a neighbour nor call one twice: C, B, A, then an empty list. The data can be null
    // because this handler ignores it.
    graph_signal::emit(&sig, 7, nullptr);
    EXPECT_THAT(log, ElementsAre("C", "B", "A"));
    EXPECT_TRUE(sig.handlers.empty());
}

TEST(Signal_Death_Test, UnsubscribingAnUnknownHandlerStops) {
    // The threadsafe style runs the test binary afresh for the dying child instead of carrying on
    // from a plain fork, which matters if other threads are running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    graph_signal::Context sig;
    EXPECT_DEATH(graph_signal::unsubscribe(&sig, unsubscribe_self, nullptr), "Failed to find handler");
}

TEST_F(Context_Test, RemovingKeepsTheOrderOfTheOthers) {
    Node *a = base(make_test_node());
    Node *b = base(make_test_node());
    Node *c = base(make_test_node());
    Node *d = base(make_test_node());
    // Taken now, because remove_nodes frees d and its id could not be read afterwards.
    u64 d_id = d->id;
    Node *list[] = {b, d};
    remove_nodes(ctx, list);
    EXPECT_THAT(ctx->nodes, ElementsAre(a, c));
    // The active node was the last one added: its id stays, and finds nothing.
    EXPECT_EQ(ctx->active_node_id, d_id);
    EXPECT_EQ(find_node_by_id(ctx, d_id), nullptr);
}

// A project's graph, groups and notes are removed as a whole when it closes or a read fails, and
// a file decides how many there are: removing many must not shift the rest of the list for each.
// Every other entry goes, with one that is not held and one listed twice, which are skipped.
TEST_F(Context_Test, RemovingManyKeepsTheOthersInOrderAndSkipsWhatIsNotHeld) {
    ASSERT_EQ(registry_add_node<Node_Simulation>(&registry, &simulation_info()), Error::None);
    // Shifting the list once per removal would take about 100,000 removals times 100,000 moved
    // pointers on average, some 10^10 moves for each of the three lists. No time is checked: such
    // a change shows as a very slow test.
    constexpr usize count = 200'000;
    std::vector<Node *> nodes, node_kept, node_gone;
    std::vector<Group *> groups, group_kept, group_gone;
    std::vector<Note *> notes, note_kept, note_gone;
    for (usize i = 0; i < count; i++) {
        Node *n = base(new_node<Node_Simulation>(&registry));
        add_node_without_selecting(ctx, n);
        Group *g = new_group("");
        add_existing_group(ctx, g);
        Note *t = create_and_add_note(ctx);
        (i % 2 ? node_gone : node_kept).push_back(n);
        (i % 2 ? group_gone : group_kept).push_back(g);
        (i % 2 ? note_gone : note_kept).push_back(t);
    }
    // These three are never added to ctx, so the remove calls must pass over them, and the test
    // keeps ownership.
    Node *stray = base(new_node<Node_Simulation>(&registry));
    Group *stray_group = new_group("");
    Note *stray_note = new_note();
    // The stray sits among held entries, so skipping it must not disturb those after it. The
    // duplicate comes last, when its first occurrence has already been seen; freeing it twice
    // would be an error.
    node_gone.insert(node_gone.begin() + 7, stray);
    node_gone.push_back(node_gone[0]);
    group_gone.insert(group_gone.begin() + 7, stray_group);
    group_gone.push_back(group_gone[0]);
    note_gone.insert(note_gone.begin() + 7, stray_note);
    note_gone.push_back(note_gone[0]);

    remove_nodes(ctx, node_gone);
    remove_groups(ctx, group_gone);
    remove_notes(ctx, note_gone);
    // Whole lists are compared, so a missing entry, an extra one or a changed order all fail.
    EXPECT_EQ(ctx->nodes, node_kept);
    EXPECT_EQ(ctx->groups, group_kept);
    EXPECT_EQ(ctx->notes, note_kept);
    EXPECT_EQ(stray->self, stray);  // still alive
    delete_node(stray);
    delete stray_group;
    delete stray_note;
}

TEST_F(Context_Test, RemovingANodeOfAnotherContextChangesNothing) {
    Node *a = base(make_test_node());
    Node *stray = base(new_node<Node_Test>(&registry));
    // The false result tells the caller that nothing was removed, and that the node is still the
    // caller's to delete.
    EXPECT_FALSE(remove_node(ctx, stray));
    EXPECT_THAT(ctx->nodes, ElementsAre(a));
    EXPECT_EQ(stray->self, stray);  // still alive
    delete_node(stray);
}

TEST_F(Context_Test, DeletingAContextWithoutItsContentsLeavesTheNodesForAnother) {
    Context *temp = new_context(&registry);
    EXPECT_NE(temp->id, ctx->id);
    Node *a = base(new_node<Node_Test>(&registry));
    Node *b = base(new_node<Node_Sink>(&registry));
    add_node(temp, a);
    add_node(temp, b);
    link_pin(a->outputs[0], b->inputs[0]);
    // The list is copied first, because temp->nodes goes away with the context while the nodes
    // themselves live on.
    std::vector<Node *> moved = temp->nodes;
    delete_context(temp, false);
    // The paste command: the nodes move on, links intact.
    for (Node *n : moved) add_node(ctx, n);
    EXPECT_THAT(ctx->nodes, ElementsAre(a, b));
    ASSERT_EQ(b->inputs[0]->links.size(), 1u);
    EXPECT_EQ(b->inputs[0]->links[0], a->outputs[0]);
}

TEST_F(Context_Test, DeletingAContextWithItsContentsFreesNodesGroupsAndNotes) {
    Context *temp = new_context(&registry);
    Node *a = base(new_node<Node_Test>(&registry));
    Node *b = base(new_node<Node_Test>(&registry));
    add_node(temp, a);
    add_node(temp, b);
    link_pin(a->outputs[0], b->inputs[0]);
    add_existing_group(temp, new_group("Comment 1"));
    create_and_add_note(temp);
    // Drops the entries from creating the two nodes, so that only the deletions are compared: one
    // "delete" per Node_Test.
    call_log().clear();
    delete_context(temp, true);  // the sanitizer reports anything left behind
    EXPECT_THAT(call_log(), ElementsAre("delete", "delete"));
}

TEST_F(Context_Test, TabsAndTheDefaultLayout) {
    Node *t = base(make_test_node());
    Node *s = base(make_source());
    EXPECT_THAT(get_node_tabs(t, true), ElementsAre("Main", "Extra"));
    // The flag matters only for a node without tabs of its own: false gives an empty list, true
    // gives a single tab with an empty name. The test node has tabs and lists just those.
    EXPECT_THAT(get_node_tabs(s, false), ElementsAre());
    EXPECT_THAT(get_node_tabs(s, true), ElementsAre(""));

    std::vector<std::string> layout;
    // Calls the callback directly. The result is indexed by the parameter constants, hence the
    // assertion on its size first. An array element is named by its index, as in "waveforms.1",
    // and a nested field by its path, as in "settings.gain".
    t->vtable->get_parameters(t, "Extra", &layout);
    ASSERT_EQ(layout.size(), static_cast<usize>(P_Count_Of_Test_Params));
    EXPECT_EQ(layout[P_Amount], "amount");
    EXPECT_EQ(layout[P_Waveform_1], "waveforms.1");
    EXPECT_EQ(layout[P_Gain], "settings.gain");
}

TEST_F(Context_Test, RegeneratingIdsGivesNewRandomIds) {
    Node *n = base(make_test_node());
    // Only the node's own id is compared; the ids of its pins are not looked at here.
    u64 before = n->id;
    regenerate_node_ids(n);
    EXPECT_NE(n->id, before);  // 2^-64 chance of a false failure
}

}  // namespace
}  // namespace graph_test
