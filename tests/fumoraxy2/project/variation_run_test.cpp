/*
 * Drives the variation exporter through a fake host that records its calls instead of exporting or
 * saving. Starting a run begins the first export, and each later step may begin the next once the
 * host reports the current one finished. At the end the exporter hands back the snapshot of the
 * unmodified graph. The tests compare serialized graph bytes to see which variations were
 * randomised and what would be restored.
 */
#include "../setup_fixture.h"

#include "fumoraxy2/nodes/node_render.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/serialize/serialize.h"

namespace {

namespace ve = variation_exporter;

// A host that records what each variation exports: the graph's bytes at each export start.
struct Recording_Host {
    // Borrowed from the project; the recorder does not free it.
    graph::Context *graph = nullptr;
    bool refuse_export = false;
    std::vector<std::vector<core::u8>> exported;
    std::vector<std::size_t> exported_counts;
    std::vector<std::string> copies;
    std::vector<core::u8> restored;
    int restores = 0, dones = 0;
};
// The host callbacks capture nothing and find their recorder through this pointer. Only the
// recorder installed last receives calls, and it must outlive the run.
Recording_Host *current_host = nullptr;

// A failed serialization is reported as a test failure, but the function still returns whatever
// bytes there are.
std::vector<core::u8> bytes_of(graph::Context *g) {
    std::vector<core::u8> b;
    EXPECT_TRUE(serialize::graph_context_to_bytes(g, false, &b));
    return b;
}

void install(ve::State *s, Recording_Host *h) {
    current_host = h;
    s->host.get_graph = [](ve::State *) { return current_host->graph; };
    // Reports each export as finished at once, so a run can advance on every step without waiting.
    s->host.export_finished = [](ve::State *) { return true; };
    s->host.export_nodes = [](ve::State *, std::span<graph::Node *const> nodes) {
        // Refuses before anything is recorded, so a refused export leaves the lists empty.
        if (current_host->refuse_export) return false;
        current_host->exported.push_back(bytes_of(current_host->graph));
        current_host->exported_counts.push_back(nodes.size());
        return true;
    };
    s->host.save_project_copy = [](ve::State *, std::string_view path) {
        current_host->copies.emplace_back(path);
        return true;
    };
    // Copies the snapshot but does not load it, so the project's graph keeps whatever values the
    // run left in it.
    s->host.restore_project = [](ve::State *, std::span<const core::u8> snapshot) {
        current_host->restored.assign(snapshot.begin(), snapshot.end());
        current_host->restores++;
    };
    s->host.done = [](ve::State *) { current_host->dones++; };
}

class Variation_Run : public ::testing::Test, public setup_test::Project_Fixture {
protected:
    nodes::Node_Render *render = nullptr, *other = nullptr;
    void SetUp() override {
        start_project();
        add_minimal_scene();
        render = add<nodes::Node_Render>();
        other = add<nodes::Node_Render>();
        // Two ranged number parameters on the render node.
        int ranged = 0;
        // Marks the first two f64 parameters as randomised and skips other types and missing
        // infos.
        for (core::i64 i = 0; i < render->node.info->parameter_count && ranged < 2; i++) {
            const graph::Parameter_Info *info = graph::get_parameter_info(&render->node, i);
            if (!info || graph::get_parameter_value_type(info) != graph::type_id<core::f64>()) continue;
            ASSERT_EQ(graph::add_parameter_randomization(&render->node, i), graph::Error::None);
            ranged++;
        }
        // Without at least one randomised parameter, all variations would be equal and the
        // comparisons would mean nothing.
        ASSERT_FALSE(render->node.parameter_randomization.empty());
    }
    void TearDown() override { stop_project(); }
    // A state whose host records into h over the project's graph.
    void prepare(ve::State *s, Recording_Host *h) {
        h->graph = project.graph;
        install(s, h);
    }
};

}  // namespace

TEST_F(Variation_Run, ThreeVariationsFirstUnchangedThenRandomisedThenRestored) {
    ve::State s;
    Recording_Host h;
    prepare(&s, &h);
    s.config.total_variations = 3;
    s.config.randomize_first = false;
    s.config.save_project_copies = true;
    s.config.project_copy_directory = "/out";
    s.config.project_copy_filename = "shot_$(variation##)";
    ve::exclude_node(&s.config, other->node.id);
    // Taken before the start, because starting already exports the first variation.
    const std::vector<core::u8> before = bytes_of(project.graph);

    ASSERT_TRUE(ve::start(&s));
    while (s.running) (void)ve::step(&s);

    ASSERT_EQ(h.exported.size(), 3u);
    EXPECT_EQ(h.exported[0], before);  // the project's own values
    EXPECT_NE(h.exported[1], before);
    EXPECT_NE(h.exported[2], before);
    EXPECT_NE(h.exported[1], h.exported[2]);
    // The excluded render node is not exported.
    EXPECT_EQ(h.exported_counts, (std::vector<std::size_t>{1, 1, 1}));
    // One copy per variation; the shell expands the variables.
    EXPECT_EQ(h.copies, (std::vector<std::string>(3, "/out/shot_$(variation##).fumo")));
    // The restore comes once, after the last variation, and not between them.
    EXPECT_EQ(h.restores, 1);
    EXPECT_EQ(h.dones, 1);
    EXPECT_EQ(h.restored, before);
    EXPECT_EQ(s.index, 0);
    // The node list pointed into the graph the restore replaces.
    EXPECT_TRUE(s.nodes_to_export.empty());
}

// A count of zero or less is a successful run with nothing to do, while a refused export makes the
// start fail. Either way the run is over at once, and the restore still happens once.
TEST_F(Variation_Run, EndsAtOnceOrStopsWhenAnExportDoesNotStart) {
    struct Case {
        const char *name;
        core::i64 total;
        bool refuse;
        bool start_result;
    } cases[] = {
        {"no variations", 0, false, true},
        {"negative count", -2, false, true},
        {"export refused", 3, true, false},
    };
    for (const Case &c : cases) {
        ve::State s;
        Recording_Host h;
        prepare(&s, &h);
        h.refuse_export = c.refuse;
        s.config.total_variations = c.total;
        // Taken anew for each row, since the recorder does not put the graph back.
        const std::vector<core::u8> before = bytes_of(project.graph);
        EXPECT_EQ(ve::start(&s), c.start_result) << c.name;
        EXPECT_FALSE(s.running) << c.name;
        EXPECT_TRUE(h.exported.empty()) << c.name;
        EXPECT_EQ(h.restores, 1) << c.name;
        EXPECT_EQ(h.restored, before) << c.name;
        EXPECT_EQ(s.index, 0) << c.name;
    }
}

TEST_F(Variation_Run, WaitsForTheRunningExport) {
    ve::State s;
    Recording_Host h;
    prepare(&s, &h);
    s.config.total_variations = 2;
    ASSERT_TRUE(ve::start(&s));
    // Swapped in only after the start, so the first export is under way and now seems never to
    // finish. The step must then leave the index alone and begin no second export, yet keep the
    // run alive.
    s.host.export_finished = [](ve::State *) { return false; };
    EXPECT_FALSE(ve::step(&s));
    EXPECT_EQ(s.index, 0);
    EXPECT_TRUE(s.running);
    EXPECT_EQ(h.exported.size(), 1u);
}
