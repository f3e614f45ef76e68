// Changed parameters between two graphs: counterparts, per-tab listing, overrides, value
// comparison, favourites, and graphs that the query must leave as they are.
#include "eval_types.h"

#include <gmock/gmock.h>

#include <cmath>
#include <functional>
#include <limits>

namespace graph_test {

// A type allowed once per graph.
struct Node_Single {
    Node node;
    f64 value;
};
// Derives `phase` from the evaluation time, as nodes with time-based state do.
struct Node_Clock {
    Node node;
    f64 rate;
    // Registered as a parameter although evaluation overwrites it, so the value a comparison sees
    // depends on the time at which the graph was last evaluated.
    f64 phase;
};

}  // namespace graph_test

GRAPH_TYPE_NAME(graph_test::Node_Single)
GRAPH_TYPE_NAME(graph_test::Node_Clock)

namespace graph_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Names = std::vector<std::string>;

// Sets the phase from t alone and adds nothing up, so repeated calls with one t give one result:
// rate 2 gives 6 at t = 3 and 0 at t = 0.
void clock_update_from_time(Node *node, f64 t) {
    auto *c = node_cast<Node_Clock>(node);
    c->phase = c->rate * t;
}

Node_Info &single_info() {
    // Both objects are static because the info is handed out by reference and refers to the
    // parameter array; they must outlive the registry entry made from them.
    static Parameter_Info params[] = {{.field = GRAPH_FIELD(Node_Single, value), .bounds = {0, 10}, .default_value = 0.0}};
    // The limit of one instance is what makes this type take the "first node of its type" route
    // when counterparts are sought.
    static Node_Info info = {.base = {.label = "Single", .max_instances = 1}, .parameters = params};
    return info;
}

Node_Info &clock_info() {
    static Parameter_Info params[] = {
        {.field = GRAPH_FIELD(Node_Clock, rate), .bounds = {0, 10}, .default_value = 1.0},
        {.field = GRAPH_FIELD(Node_Clock, phase), .bounds = {0, 100}, .default_value = 0.0},
    };
    // Through this hook an evaluation rewrites phase, which lets a test tell whether a graph has
    // been evaluated and at what time.
    static Node_Info info = {.base = {.label = "Clock", .vtable = {.update_from_time = clock_update_from_time}},
                             .parameters = params};
    return info;
}

// Every value of a parameter as text, for comparing whole graphs.
std::string value_text(Node *node, i64 index) {
    Parameter_Value v;
    // A parameter that can't be read gives a marker instead of a failure, so a dump still has one
    // line for each index.
    if (get_parameter_value(node, index, &v) != Error::None) return "?";
    return std::visit(
        []<class T>(const T &x) -> std::string {
            // The branches are chosen by type at compile time. Strings need their own branch ahead
            // of the last one, which would otherwise walk them character by character.
            if constexpr (std::is_same_v<T, std::monostate>) {
                return "-";
            } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, f64>) {
                return core::format("%v", x);
            } else if constexpr (std::is_same_v<T, std::string>) {
                return core::format("%q", x);
            } else if constexpr (std::is_same_v<T, Enum_Value>) {
                return core::format("%d", x.value);
            } else if constexpr (std::is_same_v<T, Raw_Value>) {
                std::string s;
                for (u8 b : x.bytes) s += core::format("%02x", b);
                return s;
            } else {
                // Whatever is left is taken to be a range of printable components. A new
                // alternative of Parameter_Value that can't be iterated stops the build here until
                // it gets a branch.
                std::string s;
                for (const auto &c : x) s += core::format("%v ", c);
                return s;
            }
        },
        v);
}

// What evaluation may change in a graph: values, automation state, pins and links, and the
// state the test types keep outside their parameters.
std::string dump(Context *ctx) {
    // Meant for comparing a graph with itself before and after a call. State that is not written
    // here can change without a test noticing, so new state that evaluation touches belongs in
    // this text.
    std::string out;
    for (Node *n : ctx->nodes) {
        out += core::format("%s id=%d pos=%v,%v on=%v\n", n->label, n->id, n->pos[0], n->pos[1], n->on);
        for (i64 i = 0; i < n->info->parameter_count; i++) out += core::format("  %d=%s\n", i, value_text(n, i));
        for (const auto &[index, a] : n->parameter_automation) {
            out += core::format("  automation %d disabled=%v ignored=%v keys", index, a.disabled, a.ignored);
            for (const Lane &lane : a.lanes)
                for (const auto &k : lane.keys) out += core::format(" %v:%v", k->position, k->value);
            out += "\n";
        }
        for (Input_Pin *p : n->inputs) out += core::format("  input %q links=%d\n", p->info->label, p->links.size());
        for (const auto &[index, pin] : n->parameter_pins) out += core::format("  pin %d\n", index);
        // Favourites sit in an unordered map. Their order holds while the map is untouched, which
        // suits two dumps of one graph, but equal maps in two graphs may print in different
        // orders.
        for (const auto &[index, fav] : n->parameter_favorites) out += core::format("  favourite %d=%v\n", index, fav);
        if (node_is<Node_Mod>(n)) {
            auto *m = node_cast<Node_Mod>(n);
            // The call count and the last seen level and time give away an evaluation even when it
            // leaves every parameter value as it was.
            out += core::format("  mod calls=%d seen_level=%v seen_time=%v\n", m->output_calls, m->seen_level, m->seen_time);
        }
        if (node_is<Node_Test>(n)) out += core::format("  counter=%d\n", node_cast<Node_Test>(n)->counter);
    }
    return out;
}

class Changed_Test : public Eval_Fixture {
protected:
    // The second graph of each comparison; the first is ctx from the base fixture. Both are built
    // on the same registry.
    Context *other = nullptr;
    // Counts the calls of copy_by_hand, so that a test can check how many copies one comparison
    // asks for.
    i32 copies_made = 0;

    void SetUp() override {
        Eval_Fixture::SetUp();
        // Registration has to come before any node is made: make_in and copy_by_hand both create
        // nodes through this registry.
        ASSERT_EQ(registry_add_node<Node_Single>(&registry, &single_info()), Error::None);
        ASSERT_EQ(registry_add_node<Node_Clock>(&registry, &clock_info()), Error::None);
        other = new_context(&registry);
    }
    void TearDown() override {
        // Teardown runs in the reverse order of SetUp: the second graph goes first, while the
        // registry it was made from still belongs to a live fixture.
        delete_context(other, true);
        Eval_Fixture::TearDown();
    }

    // Creates a node, names and places it, then adds it to the graph. With the default place,
    // nodes in both graphs lie at (0, 0) and can pair up by position, so tests that don't want
    // this pass a place or share an id.
    template <class T>
    T *make_in(Context *c, std::string label, std::array<f64, 2> pos = {0, 0}) {
        auto *n = new_node<T>(&registry);
        n->node.label = std::move(label);
        n->node.pos = pos;
        add_node_without_selecting(c, &n->node);
        return n;
    }

    // A copy of the graph built node by node, as the project image would restore it: ids,
    // labels, places, parameter values, overrides and links; state outside the parameters
    // starts afresh (but for the layout choice of Node_Layout).
    Context *copy_by_hand(Context *source) {
        // Counted on entry, so a copy is counted whatever happens to it later. The finished graph
        // is returned and not kept here; releasing it falls to the caller.
        copies_made++;
        Context *c = new_context(&registry);
        // Maps each source node to its copy, so that the second pass can turn links between source
        // nodes into links between copies.
        std::unordered_map<Node *, Node *> copy_of;
        // Nodes are appended in source order. That order is part of the contract: a copy with its
        // nodes rearranged is refused with Copy_Failed.
        for (Node *n : source->nodes) {
            Node *m = new_node(&registry, n->info->type);
            // The id has to be carried over, as a copy whose ids were regenerated is refused too.
            m->id = n->id;
            m->label = n->label;
            m->pos = n->pos;
            m->disabled = n->disabled;
            m->on = n->on;
            for (i64 i = 0; i < n->info->parameter_count; i++) EXPECT_EQ(copy_parameter(n, m, i), Error::None);
            for (const auto &[index, a] : n->parameter_automation) {
                Automation &b = m->parameter_automation[index];
                for (usize l = 0; l < 4; l++) {
                    // Keys are held through owning pointers, so each one is cloned. Evaluating or
                    // deleting the copy then can't reach the keys of the source.
                    for (const auto &k : a.lanes[l].keys) b.lanes[l].keys.push_back(std::make_unique<curve::Key>(*k));
                    b.lanes[l].visible = a.lanes[l].visible;
                    b.lanes[l].loop_mode = a.lanes[l].loop_mode;
                }
                b.disabled = a.disabled;
                b.ignored = a.ignored;
            }
            m->parameter_randomization = n->parameter_randomization;
            m->parameter_modulation_bounds = n->parameter_modulation_bounds;
            m->parameter_favorites = n->parameter_favorites;
            for (const auto &[index, pin] : n->parameter_pins) EXPECT_EQ(add_parameter_pin(m, index), Error::None);
            // The layout choice stands for the values a real layout depends on.
            if (node_is<Node_Layout>(n)) node_cast<Node_Layout>(m)->layout = node_cast<Node_Layout>(n)->layout;
            add_node_without_selecting(c, m);
            copy_of[n] = m;
        }
        // Links need a second pass because a source may come later in the list than the node it
        // feeds. In the time-zero test below, T is added before the modulator M that drives it.
        for (Node *n : source->nodes)
            for (usize i = 0; i < n->inputs.size(); i++)
                for (Pin *o : n->inputs[i]->links) {
                    Node *from = o->parent;
                    // A pin pointer means nothing in the copy, so the output is found by its index
                    // within its node: a link from outputs[1] is rebuilt from outputs[1] of the
                    // copied node.
                    const auto j = static_cast<usize>(
                        std::find(from->outputs.begin(), from->outputs.end(), o) - from->outputs.begin());
                    // at() throws if the link starts at a node outside this graph, so such a link
                    // can't turn into a null node unnoticed.
                    link_pin(copy_of.at(from)->outputs[j], copy_of.at(n)->inputs[i]);
                }
        return c;
    }

    // The callable holds a pointer to the fixture and must not outlive the running test.
    Context_Copier copier() {
        return [this](Context *source) { return copy_by_hand(source); };
    }

    // The changed parameters of ctx against other, as "label:parameter name".
    Names changed() {
        std::vector<Parameter_Ref> refs;
        EXPECT_EQ(get_all_changed_parameters(ctx, other, copier(), &refs), Error::None);
        Names out;
        for (const Parameter_Ref &r : refs) {
            // Evaluation happens on copies, so a reference could wrongly point into one of them or
            // into the second graph. It is checked by address before the node is read.
            EXPECT_NE(std::find(ctx->nodes.begin(), ctx->nodes.end(), r.node), ctx->nodes.end())
                << "the list names a node that is not the first graph's";
            const Parameter_Info *info = get_parameter_info(r.node, r.param_idx);
            // Labels differ between the graphs in most tests ("T" against "T2"), so the text also
            // shows which graph a reference came from.
            out.push_back(r.node->label + ":" + (info ? std::string(info->name) : "?"));
        }
        return out;
    }

    void clear_graphs() {
        // Removal changes the node list of the graph, so a snapshot of the list is passed and not
        // the list itself.
        remove_nodes(ctx, std::vector<Node *>(ctx->nodes));
        remove_nodes(other, std::vector<Node *>(other->nodes));
    }
};

// Each case builds both graphs, compares and empties them. Decoy nodes are placed so that a wrong
// choice of counterpart would change the expected list.
TEST_F(Changed_Test, CounterpartsByIdThenSingleTypeThenPosition) {
    struct Case {
        const char *name;
        // Returns void because ASSERT_EQ is used inside. A failed assertion there leaves only the
        // lambda, and the comparison after it still runs.
        std::function<void()> build;
        Names expected;
    };
    const Case cases[] = {
        {"same id: compared however far apart",
         [&] {
             auto *a = make_in<Node_Sink>(ctx, "A");
             a->level = 0.5;
             auto *b = make_in<Node_Sink>(other, "B", {100, 100});
             // The shared id pairs A with B, 100 away, and 0.5 against 0.25 is listed. Had
             // position been tried first, the equal node at (0, 0) would have given an empty list.
             b->node.id = a->node.id;
             b->level = 0.25;
             make_in<Node_Sink>(other, "near and equal")->level = 0.5;
         },
         {"A:level"}},
        {"same id but another type: no counterpart, though an equal node lies at the same place",
         [&] {
             auto *a = make_in<Node_Sink>(ctx, "A");
             a->level = 0.5;
             // An id found on another type ends the search. A is then compared with its defaults,
             // so 0.5 is listed although an equal sink lies at the same place.
             make_in<Node_Source>(other, "B")->node.id = a->node.id;
             make_in<Node_Sink>(other, "near and equal")->level = 0.5;
         },
         {"A:level"}},
        {"a type allowed once: the first node of its type, wherever it is",
         [&] {
             make_in<Node_Single>(ctx, "A")->value = 2;
             // Comes first in the list and holds the same 2, so nothing is listed. Choosing the
             // nearer node with value 1 would list A:value.
             make_in<Node_Single>(other, "far and equal", {50, 50})->value = 2;
             make_in<Node_Single>(other, "near and different")->value = 1;
         },
         {}},
        {"other types: the first node of the type within 5 in x and in y",
         [&] {
             make_in<Node_Sink>(ctx, "A", {10, 10})->level = 0.5;
             make_in<Node_Source>(other, "another type", {10, 10});
             make_in<Node_Sink>(other, "too far", {15.5, 10})->level = 0.25;
             // Differs from (10, 10) by exactly 5 on both axes, so the limit is inclusive and
             // applies to each axis alone; the straight distance is about 7.07. It also wins over
             // the later node at the very same place: list order counts, not closeness.
             make_in<Node_Sink>(other, "at the edge and equal", {15, 5})->level = 0.5;
             make_in<Node_Sink>(other, "near and different", {10, 10})->level = 0.25;
         },
         {}},
        {"just beyond 5: no counterpart",
         [&] {
             make_in<Node_Sink>(ctx, "A")->level = 0.5;
             // One node is too far in x only and the other in y only, in the negative direction.
             // Exceeding 5 on a single axis is enough to rule a node out.
             make_in<Node_Sink>(other, "right", {5.5, 0})->level = 0.5;
             make_in<Node_Sink>(other, "below", {0, -5.5})->level = 0.5;
         },
         {"A:level"}},
        {"no counterpart: every parameter away from its default without an override, in index order",
         [&] {
             auto *a = make_in<Node_Layout>(ctx, "L");  // its layout lists only "a": not consulted
             a->layout = 1;
             a->b = 0.5;
             auto *t = make_in<Node_Test>(ctx, "T");
             // The fields are set in another order than their indices, so the expected offset,
             // mode, title shows that the result follows the index.
             t->title = "changed";
             t->mode = Mode::Third;
             t->offset = 1;
             t->amount = 75;
             ASSERT_EQ(add_parameter_automation(&t->node, P_Amount), Error::None);
             t->tint = {0, 0, 0};
             // A pin with nothing linked to it already counts as an override: tint is changed but
             // absent from the expected list, like the automated amount and the randomized
             // enabled.
             ASSERT_EQ(add_parameter_pin(&t->node, P_Tint), Error::None);
             t->enabled = false;
             ASSERT_EQ(add_parameter_randomization(&t->node, P_Enabled), Error::None);
         },
         {"L:b", "T:offset", "T:mode", "T:title"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.build();
        EXPECT_EQ(changed(), c.expected);
        clear_graphs();
    }
}

TEST_F(Changed_Test, ListsEachLayoutEntryPerTab) {
    // Two tabs, each listing every parameter: a difference is listed once per tab.
    auto *a = make_in<Node_Test>(ctx, "T");
    auto *b = make_in<Node_Test>(other, "T2");
    b->node.id = a->node.id;
    a->amount = 50;
    a->title = "other";
    // No tabs: one unnamed tab. A tagged entry and a group title name no parameter, and a
    // parameter the layout leaves out is not compared.
    auto *la = make_in<Node_Layout>(ctx, "L");
    auto *lb = make_in<Node_Layout>(other, "L2");
    lb->node.id = la->node.id;
    la->layout = 2;
    la->a = 0.5;
    la->b = 0.5;
    // H shares no id and is paired by its place. It sits 40 away from L and L2 because at (0, 0)
    // the first layout node within reach would be L2.
    auto *ha = make_in<Node_Layout>(ctx, "H", {40, 0});
    make_in<Node_Layout>(other, "H2", {40, 0});
    // This layout lists only "a", so the difference in b stays out of the result and H does not
    // appear in it at all.
    ha->layout = 1;
    ha->b = 0.5;

    // The order is checked too: nodes as they stand in the graph, and within a node one tab after
    // the other, so T gives amount and title twice.
    EXPECT_THAT(changed(), ElementsAre("T:amount", "T:title", "T:amount", "T:title", "L:a"));
}

TEST_F(Changed_Test, ParametersWithOverridesAreSkipped) {
    Node_Mod *mod = make_in<Node_Mod>(ctx, "M", {-100, 0});  // level 0: at its default
    auto *a = make_in<Node_Test>(ctx, "T");
    auto *b = make_in<Node_Test>(other, "T2");
    b->node.id = a->node.id;
    // Each of these differs from the second graph, but under an override.
    a->amount = 90;
    ASSERT_EQ(add_parameter_automation(&a->node, P_Amount), Error::None);
    curve::add_key_to_array(&a->node.parameter_automation[P_Amount].lanes[0].keys, 0, 0.9, false);
    a->count = Integer{7};
    ASSERT_EQ(add_parameter_automation(&a->node, P_Count), Error::None);
    // Even a disabled automation counts as an override, so count is skipped although its stored
    // value differs.
    a->node.parameter_automation[P_Count].disabled = true;
    drive(&a->node, P_Offset, mod);
    a->position = {4, 4, 4};
    ASSERT_EQ(add_parameter_randomization(&a->node, P_Position), Error::None);
    // Not overridden: listed.
    a->wide = Wide_Mode::Low;

    EXPECT_THAT(changed(), ElementsAre("T:wide", "T:wide"));
}

TEST_F(Changed_Test, ValuesAreComparedByTheirBytes) {
    struct Case {
        const char *name;
        std::function<void(Node_Test *a, Node_Test *b)> set;
        bool listed;
    };
    // With == a NaN differs from itself and 0.0 equals -0.0. Comparing bytes turns both results
    // round, and a case below holds each of them in place.
    const f64 nan = std::numeric_limits<f64>::quiet_NaN();
    const Case cases[] = {
        {"equal values", [](Node_Test *, Node_Test *) {}, false},
        {"strings of one length, one byte apart", [](Node_Test *a, Node_Test *b) { a->title = "abc"; b->title = "abd"; }, true},
        {"a string and a longer one it begins", [](Node_Test *a, Node_Test *b) { a->title = "ab"; b->title = "abc"; }, true},
        {"bytes after a zero byte",
         [](Node_Test *a, Node_Test *b) {
             // The length is passed because a plain literal ends at the zero byte; both titles
             // would then be "a" and the case would test nothing.
             a->title = std::string("a\0b", 3);
             b->title = std::string("a\0c", 3);
         },
         true},
        {"equal long strings in different buffers",
         [](Node_Test *a, Node_Test *b) {
             a->title = std::string(100, 'x');
             // The larger reserve makes the two string objects differ in buffer and capacity, so
             // only a comparison of their characters finds them equal.
             b->title.reserve(400);
             b->title = std::string(100, 'x');
         },
         false},
        {"zero and minus zero", [](Node_Test *a, Node_Test *b) { a->offset = 0.0; b->offset = -0.0; }, true},
        {"the same not-a-number", [nan](Node_Test *a, Node_Test *b) { a->offset = nan; b->offset = nan; }, false},
        {"the last component of a vector", [](Node_Test *a, Node_Test *) { a->position[2] = 3.5; }, true},
        {"the last integer of a record", [](Node_Test *a, Node_Test *) { a->quad[3] = Integer{9}; }, true},
        {"a one-byte enumeration", [](Node_Test *a, Node_Test *) { a->mode = Mode::First; }, true},
        {"a four-byte enumeration", [](Node_Test *a, Node_Test *) { a->wide = Wide_Mode::Low; }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *a = make_in<Node_Test>(ctx, "T");
        auto *b = make_in<Node_Test>(other, "T2");
        // Both nodes start with the defaults of their type, so after pairing by id the only
        // differences are those made by the case.
        b->node.id = a->node.id;
        c.set(a, b);
        EXPECT_EQ(changed().size(), c.listed ? 2u : 0u);  // once per tab
        clear_graphs();
    }
}

TEST_F(Changed_Test, FavouritesMarkTheChangedParametersOfTheFirstGraph) {
    auto *a = make_in<Node_Test>(ctx, "T");
    auto *b = make_in<Node_Test>(other, "T2");
    b->node.id = a->node.id;
    a->title = "changed";
    a->node.parameter_favorites[P_Count] = true;  // an earlier mark stays
    // Has no counterpart, so its level is measured against the default. It shows that such
    // parameters are marked as well.
    auto *lone = make_in<Node_Sink>(ctx, "S", {200, 0});
    lone->level = 0.5;

    // A copy that cannot be made leaves the marks as they were.
    const Context_Copier failing = [](Context *) -> Context * { return nullptr; };
    // Both marks and list depend on the copies, so the error has to come before any mark is set;
    // the map must still hold the one earlier entry.
    EXPECT_EQ(favorite_all_changed_parameters(ctx, other, failing), Error::Copy_Failed);
    EXPECT_EQ(a->node.parameter_favorites, (std::unordered_map<i64, bool>{{P_Count, true}}));

    ASSERT_EQ(favorite_all_changed_parameters(ctx, other, copier()), Error::None);
    // The title is found once in each tab, but the map is keyed by parameter index and ends up
    // with a single entry for it.
    EXPECT_EQ(a->node.parameter_favorites, (std::unordered_map<i64, bool>{{P_Count, true}, {P_Title, true}}));
    EXPECT_EQ(lone->node.parameter_favorites, (std::unordered_map<i64, bool>{{0, true}}));
    EXPECT_THAT(b->node.parameter_favorites, IsEmpty());
}

TEST_F(Changed_Test, OnlyCopiesAreEvaluatedAtTimeZero) {
    // The live project after a frame at t = 3, then a hand edit of an automated parameter.
    auto *clock = make_in<Node_Clock>(ctx, "C");
    clock->rate = 2;
    auto *t = make_in<Node_Test>(ctx, "T", {20, 0});
    ASSERT_EQ(add_parameter_automation(&t->node, P_Amount), Error::None);
    Automation &automation = t->node.parameter_automation[P_Amount];
    curve::add_key_to_array(&automation.lanes[0].keys, 0, 0.2, false);
    curve::add_key_to_array(&automation.lanes[0].keys, 10, 0.8, false);
    Node_Mod *mod = make_in<Node_Mod>(ctx, "M", {-50, 0});
    mod->level = 0.5;
    drive(&t->node, P_Offset, mod);
    // Evaluates the live graph itself, which sets phase to 2 * 3 = 6. If the comparison later
    // evaluated this graph at time 0, phase would fall to 0.
    evaluate_graph_at_time(ctx, 3, false);
    ASSERT_EQ(clock->phase, 6);
    // This edit and the flag below are made after the evaluation, so they are lost or altered if
    // anything evaluates the live graph again.
    t->amount = 60;
    automation.ignored = true;

    // The other graph: the same clock and test node, never evaluated, with another title.
    auto *clock2 = make_in<Node_Clock>(other, "C2");
    clock2->node.id = clock->node.id;
    clock2->rate = 2;
    auto *t2 = make_in<Node_Test>(other, "T2", {20, 0});
    t2->node.id = t->node.id;
    t2->title = "other";

    // Taken when both graphs are complete and right before the comparison, so a later difference
    // can only come from changed().
    const std::string live_before = dump(ctx);
    const std::string other_before = dump(other);
    const i32 mod_calls = mod->output_calls;

    // Both clocks read phase 0 at time 0, so only the title and the lone modulator's level
    // differ; a comparison of the graphs as they stand would list the clock's phase too.
    EXPECT_THAT(changed(), ElementsAre("T:title", "T:title", "M:level"));
    // One copy for each graph: the second graph is evaluated on a copy as well.
    EXPECT_EQ(copies_made, 2);

    EXPECT_EQ(dump(ctx), live_before);
    EXPECT_EQ(dump(other), other_before);
    // The dump covers these values too; checking them one by one makes a failure name the state
    // that was lost.
    EXPECT_EQ(clock->phase, 6);
    EXPECT_EQ(t->amount, 60);
    EXPECT_TRUE(automation.ignored);
    EXPECT_EQ(mod->output_calls, mod_calls);
    EXPECT_EQ(mod->seen_time, 3);
}

TEST_F(Changed_Test, CopiesThatFailOrDoNotMirrorTheGraphAreRefused) {
    auto *a = make_in<Node_Test>(ctx, "T");
    // Real differences exist in the graph, so an empty list below comes from the refusal and not
    // from graphs that happen to be equal.
    a->title = "changed";
    make_in<Node_Sink>(ctx, "S")->level = 0.5;
    make_in<Node_Sink>(other, "S2", {100, 0});
    struct Case {
        const char *name;
        // The number of the call tells the graphs apart: 1 is the copy of the first graph and 2
        // that of the second.
        std::function<Context *(Context *, i32 call)> copy;
    };
    const Case cases[] = {
        {"no copy of the first graph", [](Context *, i32) -> Context * { return nullptr; }},
        {"no copy of the second graph",
         [&](Context *g, i32 call) -> Context * { return call == 1 ? copy_by_hand(g) : nullptr; }},
        {"fresh ids",
         [&](Context *g, i32) {
             Context *c = copy_by_hand(g);
             for (Node *n : c->nodes) regenerate_node_ids(n);
             return c;
         }},
        {"a node left out",
         [&](Context *g, i32) {
             Context *c = copy_by_hand(g);
             if (!c->nodes.empty()) {
                 EXPECT_TRUE(remove_node(c, c->nodes.back()));
             }
             return c;
         }},
        {"nodes in another order",
         [&](Context *g, i32) {
             Context *c = copy_by_hand(g);
             // Changes only the copy of the first graph, which has two nodes; the second graph has
             // one, so reversing it does nothing.
             std::reverse(c->nodes.begin(), c->nodes.end());
             return c;
         }},
    };
    const std::string live_before = dump(ctx);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        i32 calls = 0;
        const Context_Copier copy = [&](Context *g) { return c.copy(g, ++calls); };
        // Starts with a stale entry, so the empty list expected below shows that a failed call
        // clears the output.
        std::vector<Parameter_Ref> refs = {{&a->node, P_Amount}};
        EXPECT_EQ(get_all_changed_parameters(ctx, other, copy, &refs), Error::Copy_Failed);
        EXPECT_THAT(refs, IsEmpty());
        EXPECT_EQ(dump(ctx), live_before);
    }
    EXPECT_EQ(error_message(Error::Copy_Failed), "the graph could not be copied");
}

}  // namespace
}  // namespace graph_test
