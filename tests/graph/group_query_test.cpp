// Groups, notes and the searches over a graph.
#include "test_types.h"

#include <gmock/gmock.h>

namespace graph_test {
namespace {

using ::testing::ElementsAre;

using Group_Query_Test = Graph_Fixture;

// Checks the calls that edit and search a graph's context: adding and deleting groups and notes,
// tagged entity pointers, lookup of nodes by id and by type, and the path to a node. The tests
// build objects with the fixture's helpers, change the context, then compare results by pointer
// and in order, so a search that found the right objects in another sequence would fail. Objects
// that were never added to the context stay with the test, which frees them itself.
TEST_F(Group_Query_Test, GroupsAndNotesStayWithTheGraphInOrder) {
    Group *a = new_group("Comment 1");
    EXPECT_EQ(a->size, (std::array{400.0, 200.0}));
    EXPECT_EQ(a->color_idx, 0);
    add_existing_group(ctx, a);
    Group *b = new_group("Comment 2");
    b->pos = {10, 20};
    b->color_idx = 3;
    add_existing_group(ctx, b);
    Group *c = new_group("Comment 3");
    add_existing_group(ctx, c);
    // The gap closes without reordering: b moves from index 1 to 0 and keeps its comment and
    // position.
    EXPECT_TRUE(delete_group(ctx, a));
    EXPECT_THAT(ctx->groups, ElementsAre(b, c));
    EXPECT_EQ(ctx->groups[0]->comment, "Comment 2");
    EXPECT_EQ(ctx->groups[0]->pos, (std::array{10.0, 20.0}));

    Note *n1 = create_and_add_note(ctx);
    Note *n2 = create_and_add_note(ctx);
    EXPECT_EQ(n1->text, "Note 1");
    EXPECT_EQ(n2->text, "Note 2");
    EXPECT_EQ(n1->size, (std::array{200.0, 200.0}));
    EXPECT_EQ(create_and_add_note(ctx)->text, "Note 3");
    // Numbers follow the count, so they can repeat after a deletion.
    EXPECT_TRUE(delete_note(ctx, n1));
    // Three notes less one leaves two, so the new text is again "Note 3", which the third note
    // still carries. Text therefore can't serve as a key for a note.
    EXPECT_EQ(create_and_add_note(ctx)->text, "Note 3");
    EXPECT_EQ(ctx->notes.size(), 3u);
    EXPECT_EQ(ctx->notes[0], n2);

    Note *loose = new_note();
    EXPECT_TRUE(loose->text.empty());
    EXPECT_FALSE(delete_note(ctx, loose));  // not in the context: left to its owner
    EXPECT_EQ(ctx->notes.size(), 3u);
    delete loose;
    Group *stray = new_group("stray");
    EXPECT_FALSE(delete_group(ctx, stray));
    delete stray;

    // Listed in the opposite order to the context's, so removal must not depend on both orders
    // agreeing.
    Group *list[] = {c, b};
    remove_groups(ctx, list);
    EXPECT_TRUE(ctx->groups.empty());
    // The rest goes with the context (the sanitizer reports anything left).
}

TEST_F(Group_Query_Test, EntityPointersKnowWhatTheyHold) {
    Node *n = base(make_test_node());
    Group *g = new_group("g");
    add_existing_group(ctx, g);
    Note *note = create_and_add_note(ctx);
    Entity_Ptr entities[] = {Entity_Ptr(n), Entity_Ptr(g), Entity_Ptr(note), Entity_Ptr()};
    EXPECT_EQ(entities[0].node(), n);
    // Asking for a kind the pointer does not hold gives null, not the address under a wrong type.
    EXPECT_EQ(entities[0].group(), nullptr);
    EXPECT_EQ(entities[1].group(), g);
    EXPECT_EQ(entities[2].note(), note);
    EXPECT_EQ(entities[2].tag, Entity_Ptr::Tag::Note);
    EXPECT_EQ(entities[3].tag, Entity_Ptr::Tag::None);
    EXPECT_EQ(entities[3].node(), nullptr);
}

TEST_F(Group_Query_Test, NodesFoundById) {
    Node *a = base(make_test_node());
    Node *b = base(make_sink());
    Node *c = base(make_source());
    EXPECT_EQ(find_node_by_id(ctx, b->id), b);
    // Flipping the lowest bit makes an id close to b's. The check needs neither a nor c to have
    // that id.
    EXPECT_EQ(find_node_by_id(ctx, b->id ^ 1), nullptr);
    u64 ids[] = {c->id, b->id, a->id};
    EXPECT_TRUE(remove_node(ctx, b));
    // The result follows the order of the ids, not the graph's, and the id of the removed node is
    // left out instead of giving a null.
    EXPECT_THAT(node_ids_to_nodes(ctx, ids), ElementsAre(c, a));
    // With an id present twice the first in order wins.
    c->id = a->id;
    EXPECT_EQ(find_node_by_id(ctx, a->id), a);
    std::vector<Node *> all;
    collect_all_nodes(ctx, &all);
    EXPECT_THAT(all, ElementsAre(a, c));
}

TEST_F(Group_Query_Test, TheSingleEnabledNodeOfAType) {
    EXPECT_EQ(find_unique_node<Node_Sink>(ctx), nullptr);
    Node_Sink *s1 = make_sink();
    make_test_node();
    EXPECT_EQ(find_unique_node<Node_Sink>(ctx), s1);
    Node_Sink *s2 = make_sink();
    EXPECT_EQ(find_unique_node<Node_Sink>(ctx), nullptr);  // two: none
    // Either flag alone takes a node out of the search: s1 drops out by disabled here, s2 by on
    // below.
    s1->node.disabled = true;
    EXPECT_EQ(find_unique_node<Node_Sink>(ctx), s2);
    s1->node.disabled = false;
    s2->node.on = false;
    EXPECT_EQ(find_unique_node<Node_Sink>(ctx), s1);

    std::vector<Node_Sink *> enabled;
    get_all_enabled_nodes(ctx, &enabled);
    EXPECT_THAT(enabled, ElementsAre(s1));
    s2->node.on = true;
    enabled.clear();
    get_all_enabled_nodes(ctx, &enabled);
    EXPECT_THAT(enabled, ElementsAre(s1, s2));
    EXPECT_EQ(count_enabled_nodes_of_type(ctx, type_id<Node_Sink>()), 2);
    EXPECT_EQ(count_enabled_nodes_of_type(ctx, type_id<Node_Source>()), 0);
    EXPECT_FALSE(is_subgraph(&s1->node));
}

TEST_F(Group_Query_Test, PathToANode) {
    Node *a = base(make_test_node());
    std::vector<Node *> path;
    EXPECT_TRUE(get_subgraph_path_to_node(ctx, a, &path));
    EXPECT_THAT(path, ElementsAre(a));
    Node *loose = base(new_node<Node_Test>(&registry));
    // Filled beforehand, so that a failed search which cleared or extended the list would show.
    std::vector<Node *> untouched = {a};
    EXPECT_FALSE(get_subgraph_path_to_node(ctx, loose, &untouched));
    EXPECT_THAT(untouched, ElementsAre(a));
    delete_node(loose);
}

}  // namespace
}  // namespace graph_test
