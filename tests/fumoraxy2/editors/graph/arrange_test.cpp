// Tools over the selected nodes on the graph model and a hand-filled rect cache: columns by
// link depth, groups fitted to their contents, unlinking within the selection, connected
// selection, linking a pin to the selection and export requests.
#include "editor_fixture.h"

namespace graph_editor_test {
namespace {

using namespace nodes;
namespace gg = graph_editor;

class Arrange_Test : public Editor_Fixture {
protected:
    gg::Graph_Editor_State state;
    gg::Graph_Editor_Host host;
    void SetUp() override {
        Editor_Fixture::SetUp();
        state.graph = ctx;
        state.host = &host;
        state.scale = 1.0;
    }
    graph::Node *sized(std::array<f64, 2> pos, i32 w, i32 h) {
        graph::Node *n = relay(pos);
        state.rects[n] = {i32(pos[0]), i32(pos[1]), w, h};
        return n;
    }
    void select(std::initializer_list<graph::Entity_Ptr> items) {
        for (const graph::Entity_Ptr &e : items) kui_selection::select(&state.selection, e);
    }
    f64 w(graph::Node *n) { return gg::get_node_size(&state, n)[0]; }
    f64 h(graph::Node *n) { return gg::get_node_size(&state, n)[1]; }
    f64 centre_y(graph::Node *n) { return n->pos[1] + h(n) / 2; }
};

TEST_F(Arrange_Test, AChainBecomesColumnsRightToLeftCentredOnWhatTheyFeed) {
    graph::Node *a = sized({0, 0}, 100, 40), *b = sized({300, 50}, 150, 60), *c = sized({600, 100}, 200, 80);
    graph::link_pin(output(a, "Out"), input(b, "In"));
    graph::link_pin(output(b, "Out"), input(c, "In"));
    select({a, b, c});
    gg::auto_arrange(&state, ctx, 24);
    EXPECT_DOUBLE_EQ(b->pos[0] + w(b), c->pos[0] - 28);
    EXPECT_DOUBLE_EQ(a->pos[0] + w(a), b->pos[0] - 28);
    EXPECT_DOUBLE_EQ(centre_y(a), centre_y(b));
    EXPECT_DOUBLE_EQ(centre_y(b), centre_y(c));
    // The common centre of the positions stays where it was.
    EXPECT_NEAR((a->pos[0] + b->pos[0] + c->pos[0]) / 3, 300, 1e-9);
    EXPECT_NEAR((a->pos[1] + b->pos[1] + c->pos[1]) / 3, 50, 1e-9);
}

TEST_F(Arrange_Test, TwoFeedersStackInOneColumnOrderedByThePinTheyFeed) {
    // A feeds C's second input and lies above B, which feeds the first: B goes on top.
    graph::Node *a = sized({0, 0}, 100, 40), *b = sized({0, 200}, 120, 50), *c = sized({400, 100}, 200, 80);
    graph::link_pin(output(a, "Out"), input(c, "Single"));
    graph::link_pin(output(b, "Out"), input(c, "In"));
    select({a, b, c});
    gg::auto_arrange(&state, ctx, 24);
    EXPECT_EQ(a->pos[0], b->pos[0]);
    EXPECT_DOUBLE_EQ(b->pos[0] + 120, c->pos[0] - 28);  // the widest node sets the column
    EXPECT_DOUBLE_EQ(a->pos[1], b->pos[1] + 50 + 16);
    EXPECT_DOUBLE_EQ((b->pos[1] + a->pos[1] + 40) / 2, centre_y(c));
}

TEST_F(Arrange_Test, SelectedGroupsAreFittedToTheirNodesWhichStayPut) {
    graph::Node *a = sized({100, 100}, 100, 40), *b = sized({300, 200}, 80, 60), *outside = sized({900, 900}, 50, 50);
    graph::Group *g = graph::new_group("G");
    g->pos = {0, 0};
    g->size = {500, 400};
    graph::add_existing_group(ctx, g);
    state.rects[g] = {0, 0, 500, 400};
    graph::Group *empty = graph::new_group("Empty");
    empty->pos = {2000, 2000};
    empty->size = {100, 100};
    graph::add_existing_group(ctx, empty);
    state.rects[empty] = {2000, 2000, 100, 100};
    select({g, empty});
    gg::auto_arrange(&state, ctx, 24);
    EXPECT_EQ(a->pos, (std::array<f64, 2>{100, 100}));
    EXPECT_EQ(b->pos, (std::array<f64, 2>{300, 200}));
    EXPECT_EQ(outside->pos, (std::array<f64, 2>{900, 900}));
    EXPECT_EQ(g->pos, (std::array<f64, 2>{100 - 12, 100 - 24 - 12}));
    EXPECT_EQ(g->size, (std::array<f64, 2>{380 - 100 + 24, 260 - (100 - 24) + 24}));
    // A group with nothing inside keeps its frame.
    EXPECT_EQ(empty->pos, (std::array<f64, 2>{2000, 2000}));
    EXPECT_EQ(empty->size, (std::array<f64, 2>{100, 100}));
}

TEST_F(Arrange_Test, CyclesReadFromADamagedFileEndTheArrangement) {
    // Two nodes feeding each other have no root: they stay where they are.
    graph::Node *a = sized({0, 0}, 100, 40), *b = sized({300, 0}, 100, 40);
    graph::link_pin(output(a, "Out"), input(b, "In"));
    graph::link_pin(output(b, "Out"), input(a, "In"));
    select({a, b});
    gg::auto_arrange(&state, ctx, 24);
    EXPECT_EQ(a->pos, (std::array<f64, 2>{0, 0}));
    EXPECT_EQ(b->pos, (std::array<f64, 2>{300, 0}));
    // The same cycle feeding a root: columns by the longest chain without going round.
    graph::Node *c = sized({600, 0}, 100, 40);
    graph::link_pin(output(b, "Single out"), input(c, "In"));
    select({c});
    gg::auto_arrange(&state, ctx, 24);
    EXPECT_DOUBLE_EQ(b->pos[0] + 100, c->pos[0] - 28);
    EXPECT_DOUBLE_EQ(a->pos[0] + 100, b->pos[0] - 28);
}

TEST_F(Arrange_Test, UnlinkRemovesOnlyTheLinksAmongTheSelection) {
    graph::Node *a = relay(), *b = relay(), *c = relay();
    graph::link_pin(output(a, "Out"), input(b, "In"));
    graph::link_pin(output(b, "Out"), input(c, "In"));
    graph::link_pin(output(a, "Single out"), input(c, "Single"));
    graph::Node *ab[] = {a, b}, *ac[] = {a, c}, *bc[] = {b, c};
    EXPECT_TRUE(gg::are_any_nodes_directly_linked(ab));
    EXPECT_TRUE(gg::are_any_nodes_directly_linked(bc));
    gg::unlink_nodes(ab);
    EXPECT_TRUE(input(b, "In")->links.empty());
    EXPECT_TRUE(output(a, "Out")->links.empty());
    EXPECT_EQ(input(c, "In")->links, (std::vector<graph::Pin *>{output(b, "Out")}));
    EXPECT_EQ(input(c, "Single")->links, (std::vector<graph::Pin *>{output(a, "Single out")}));
    EXPECT_FALSE(gg::are_any_nodes_directly_linked(ab));
    gg::unlink_nodes(ac);
    EXPECT_TRUE(input(c, "Single")->links.empty());
    EXPECT_FALSE(gg::are_any_nodes_directly_linked(ac));
}

TEST_F(Arrange_Test, ConnectedSelectionAddsToWhatIsSelected) {
    graph::Node *a = relay(), *b = relay(), *c = relay(), *d = relay(), *e = relay();
    graph::link_pin(output(a, "Out"), input(b, "In"));
    graph::link_pin(output(b, "Out"), input(c, "In"));
    graph::link_pin(output(c, "Out"), input(e, "In"));
    select({d});
    gg::select_connected(&state, graph::DIRECTION_UPSTREAM, c);
    auto selected = [&](graph::Node *n) { return kui_selection::is_selected(state.selection, graph::Entity_Ptr(n)); };
    EXPECT_TRUE(selected(a) && selected(b) && selected(c) && selected(d));
    EXPECT_FALSE(selected(e));
    // With no node: from every selected node.
    state.selection.selected.clear();
    select({b});
    gg::select_connected(&state, graph::DIRECTION_DOWNSTREAM, nullptr);
    EXPECT_TRUE(selected(b) && selected(c) && selected(e));
    EXPECT_FALSE(selected(a) || selected(d));
}

TEST_F(Arrange_Test, LinkSelectedSkipsWhatTheValidationRefuses) {
    graph::Node *x = relay(), *a = relay(), *b = relay();
    graph::Node *picked[] = {a, b, x};
    // A single-link input takes the first output that validates and refuses the rest.
    gg::link_selected(&registry, graph::Any_Pin_Ptr(input(x, "Single")), picked);
    EXPECT_EQ(input(x, "Single")->links, (std::vector<graph::Pin *>{output(a, "Out")}));
    // From an output: A already feeds X, so a link into A would close a cycle; X's own
    // inputs share its node. B's two inputs remain.
    gg::link_selected(&registry, graph::Any_Pin_Ptr(output(x, "Out")), picked);
    EXPECT_EQ(output(x, "Out")->links, (std::vector<graph::Pin *>{input(b, "In"), input(b, "Single")}));
}

TEST_F(Arrange_Test, ExportRequestsOnlyListsOfExporters) {
    graph::Node *vdb = add<Node_Export_VDB>(), *particles = add<Node_Export_Particles>(), *r = relay();
    struct Case {
        const char *name;
        std::vector<graph::Node *> nodes;
        bool requested;
    };
    const Case cases[] = {{"empty", {}, false}, {"with a node that does not export", {vdb, r}, false},
                          {"exporters", {vdb, particles}, true}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        host = {};
        EXPECT_EQ(gg::export_all(&state, k.nodes), k.requested);
        EXPECT_EQ(host.action, k.requested ? gg::Editor_Action::Export_Nodes : gg::Editor_Action::None);
        EXPECT_EQ(std::vector<graph::Node *>(host.action_nodes.begin(), host.action_nodes.end()),
                  k.requested ? k.nodes : std::vector<graph::Node *>{});
    }
}

}  // namespace
}  // namespace graph_editor_test
