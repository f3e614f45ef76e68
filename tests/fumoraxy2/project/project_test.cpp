// The project record and its undo history over whole-graph snapshots.
#include "fumoraxy2/nodes/nodes.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/serialize/serialize.h"
#include "graph/graph.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using core::usize;

// Each test gets its own registry, an empty graph and an empty history. The project holds a raw
// graph pointer, which the fixture frees itself.
class Project_Test : public ::testing::Test {
protected:
    graph::Registry registry;
    main::Project project{};

    // The node types must be in the registry before a graph is made from it. If the assert fails,
    // project.graph stays null, which is why TearDown checks it.
    void SetUp() override {
        graph::registry_init(&registry);
        std::string message;
        ASSERT_EQ(nodes::register_node_types(&registry, &message), nodes::Error::None) << message;
        project.graph = graph::new_context(&registry);
        // A distinct id lets a test tell whether undo carries it over to the restored graph.
        project.graph->id = 77;
        undo::context_init(&project.undo, undo::DEFAULT_MAX_ENTRIES);
    }
    void TearDown() override {
        undo::context_destroy(&project.undo);
        if (project.graph) graph::delete_context(project.graph, true);
        graph::registry_fini(&registry);
    }
    graph::Node *add_camera() {
        graph::Node *node = graph::new_node(&registry, graph::type_id<nodes::Node_Camera>());
        graph::add_node(project.graph, node);
        return node;
    }
    // Runs an edit sequence: 'e' adds a node and commits, 'c' commits without a change,
    // 'u' undoes, 'r' redoes.
    void run(std::string_view ops) {
        for (char op : ops) {
            switch (op) {
            // Falls through so that one 'e' is one change plus one snapshot.
            case 'e': add_camera(); [[fallthrough]];
            case 'c': undo::commit(&project.undo, project.graph); break;
            // The result is dropped because sequences such as "ceeuuu" step past an end of the
            // history and must simply stay there.
            case 'u': main::undo_redo(&project, -1); break;
            case 'r': main::undo_redo(&project, +1); break;
            }
        }
    }
};

// With limit 3, "ceeeee" takes snapshots of 0 to 5 nodes and loses the two oldest, leaving those
// with 2, 3, 4 and 5 nodes. Four undos from index 3 therefore stop at index 0 with 2 nodes.
TEST_F(Project_Test, EditSequences) {
    struct Case {
        std::string ops;
        core::i64 max_entries;
        usize entries;
        core::i64 index;
        usize nodes;  // in the graph afterwards
    };
    const Case cases[] = {
        {"c", 1024, 1, 0, 0},             // the first snapshot of an empty graph
        {"ceee", 1024, 4, 3, 3},          // a snapshot after each change
        {"ceecc", 1024, 3, 2, 2},         // equal snapshots are skipped
        {"ceeuu", 1024, 3, 0, 0},         // back to the first
        {"ceeuuu", 1024, 3, 0, 0},        // nothing before the first
        {"ceeuur", 1024, 3, 1, 1},        // redo
        {"ceeuurrr", 1024, 3, 2, 2},      // nothing after the last
        {"ceeeuue", 1024, 3, 2, 2},       // a change after undo cuts the redo tail
        {"ceeeuuer", 1024, 3, 2, 2},      // ... so there is nothing to redo
        {"ceeeee", 3, 4, 3, 5},           // the limit plus the new snapshot remain
        {"ceeeeeuuuu", 3, 4, 0, 2},       // the oldest ones are gone
    };
    for (const Case &c : cases) {
        // GoogleTest sets the fixture up once per test, but each row needs a fresh one. Resetting
        // the project in between clears the pointer to the freed graph, so a failing SetUp cannot
        // make TearDown delete it twice.
        TearDown();
        project = main::Project{};
        SetUp();
        undo::context_init(&project.undo, c.max_entries);
        run(c.ops);
        SCOPED_TRACE(c.ops);
        EXPECT_EQ(project.undo.entries.size(), c.entries);
        EXPECT_EQ(project.undo.index, c.index);
        EXPECT_EQ(project.graph->nodes.size(), c.nodes);
        // The running byte total must equal a fresh sum, also after old entries were trimmed or a
        // redo tail was cut.
        core::i64 bytes = 0;
        for (const undo::Entry &e : project.undo.entries) bytes += core::i64(undo::entry_bytes(e).size());
        EXPECT_EQ(project.undo.total_bytes, bytes);
    }
}

TEST_F(Project_Test, UndoKeepsTheGraphIdAndActiveNodeAndTracksUnsavedChanges) {
    run("c");
    // Copying the counter marks this state as saved. Undoing back to it must count as unchanged
    // again, and redoing must not.
    project.saved_change_count = project.undo.change_count;
    EXPECT_FALSE(main::has_unsaved_changes(&project));
    graph::Node *camera = add_camera();
    graph::set_active_node(project.graph, camera);
    const core::u64 active = project.graph->active_node_id;
    run("c");
    EXPECT_TRUE(main::has_unsaved_changes(&project));

    ASSERT_TRUE(main::undo_redo(&project, -1));
    EXPECT_EQ(project.graph->id, 77u);
    // The restored snapshot is of the empty graph, so the id is kept although its node is absent
    // until the redo.
    EXPECT_EQ(project.graph->active_node_id, active);
    EXPECT_FALSE(main::has_unsaved_changes(&project));
    ASSERT_TRUE(main::undo_redo(&project, +1));
    EXPECT_TRUE(main::has_unsaved_changes(&project));
    ASSERT_EQ(project.graph->nodes.size(), 1u);
}

TEST_F(Project_Test, EqualHashWithDifferentBytesStillCommits) {
    run("c");
    add_camera();
    std::vector<core::u8> next;
    ASSERT_TRUE(serialize::graph_context_to_bytes(project.graph, false, &next));  // the history's form
    serialize::Reader reader;
    ASSERT_EQ(serialize::reader_init_from_bytes(&reader, next), serialize::Reader_Error::None);
    // The stored entry now has the new graph's hash but still the empty graph's bytes. A commit
    // that compared hashes alone would take the two as equal and lose the change.
    project.undo.entries[0].hash = reader.header.hash;  // as if the two documents collided
    EXPECT_TRUE(undo::commit(&project.undo, project.graph));
    EXPECT_EQ(project.undo.entries.size(), 2u);
}

TEST_F(Project_Test, AnUnreadableSnapshotLeavesTheGraph) {
    run("ce");
    graph::Context *before = project.graph;
    // Undo from index 1 reads entry 0, which is in turn filled with bytes that are no snapshot,
    // left empty and set to null.
    project.undo.entries[0].data = std::make_shared<const std::vector<core::u8>>(64, 0xAB);
    EXPECT_FALSE(main::undo_redo(&project, -1));
    project.undo.entries[0].data = std::make_shared<const std::vector<core::u8>>();
    EXPECT_FALSE(main::undo_redo(&project, -1));
    project.undo.entries[0].data = nullptr;
    EXPECT_FALSE(main::undo_redo(&project, -1));
    // Compares pointers: the project must still hold the same graph object, and the index must not
    // move to the entry that failed.
    EXPECT_EQ(project.graph, before);
    EXPECT_EQ(project.undo.index, 1);
    EXPECT_EQ(project.graph->nodes.size(), 1u);
}

TEST_F(Project_Test, TagsAreRemovedByTheirNormalisedText) {
    project.tags = {"hero", "my-tag", "other", "my-tag"};
    // The text is normalised to "my-tag" before the search, and only the first of the two matches
    // goes.
    main::project_remove_tag(&project, " my tag ");
    main::project_remove_tag(&project, "#hero");
    main::project_remove_tag(&project, "absent");
    EXPECT_EQ(project.tags, (std::vector<std::string>{"other", "my-tag"}));
    // The outer spaces are trimmed before '#' is dropped, so the space after the first '#'
    // survives as the leading dash. Each inner space becomes its own dash.
    EXPECT_EQ(main::normalize_tag("  # a  b#c "), "-a--bc");
    EXPECT_EQ(main::normalize_tag("   "), "");
}

TEST_F(Project_Test, StepsFollowTheSimulationAndWrapInTheLoop) {
    auto *sim = graph::new_node<nodes::Node_Simulation>(&registry);
    graph::add_node(project.graph, &sim->node);
    sim->timestep = 30;

    // A step while not playing leaves the time alone and ends the recording.
    project.recording = true;
    main::step_project(&project, 1.0, false);
    EXPECT_EQ(project.time, 0.0);  // not playing
    EXPECT_FALSE(project.recording);

    project.playing = true;
    main::step_project(&project, 1.0, false);
    main::step_project(&project, 1.0, false);  // the simulation did not advance
    main::step_project(&project, 2.0, false);
    // Three calls add only two steps of 1/30, since the repeated 1.0 adds nothing.
    EXPECT_DOUBLE_EQ(project.time, 2.0 / 30);
    // With true as the last argument, the value passed becomes the project time itself.
    main::step_project(&project, 5.5, true);
    EXPECT_EQ(project.time, 5.5);

    struct Case {
        std::array<double, 2> region;
        double time, wrapped;
    };
    // Time 3.05 in 1..3 wraps to 1 + (2.05 mod 2) = 1.05, and the end itself wraps to the start.
    // The region 2..2.5 acts as if it were 1 long: 2.6 stays, while 3.0 goes back to 2.0.
    const Case loops[] = {
        {{1, 3}, 3.05, 1.05}, {{2, 2.5}, 2.6, 2.6}, {{2, 2.5}, 3.0, 2.0}, {{0, 2}, 5.0, 1.0}, {{1, 3}, 3.0, 1.0},
    };
    project.settings.loop = true;
    for (const Case &c : loops) {
        project.settings.loop_region = c.region;
        main::step_project(&project, c.time, true);
        EXPECT_NEAR(project.time, c.wrapped, 1e-12) << c.region[0] << ".." << c.region[1] << " " << c.time;
    }
    project.settings.loop_region = {1, 3};
    main::step_project(&project, 2.5, true);
    EXPECT_EQ(project.time, 2.5);  // inside the loop
}

TEST_F(Project_Test, NewProjectsStartFromTheDefaultsWithTheirFreeCamera) {
    main::Project *made = main::new_project_with_graph(graph::new_context(&registry), true, 128);
    EXPECT_TRUE(made->playing);
    EXPECT_EQ(made->settings.loop_region[1], 128.0 / 60.0);
    EXPECT_EQ(made->settings.export_quality.lighting_quality, 2);
    EXPECT_EQ(made->settings.export_quality.SDF_aa, main::SDF_Aa_Mode::FXAA);
    EXPECT_EQ(made->undo.max_entries, 128);
    EXPECT_FALSE(main::has_unsaved_changes(made));
    ASSERT_NE(made->default_camera, nullptr);
    EXPECT_EQ(main::get_current_camera(made), made->default_camera);
    graph::Node *camera = graph::new_node(&registry, graph::type_id<nodes::Node_Camera>());
    graph::add_node(made->graph, camera);
    made->current_camera_node_id = camera->id;
    EXPECT_EQ(main::get_current_camera(made), camera);
    // No node has this id, so the lookup falls back to the project's own camera instead of
    // returning null.
    made->current_camera_node_id = 987654;
    EXPECT_EQ(main::get_current_camera(made), made->default_camera);
    // This project is separate from the fixture's, so TearDown does not free it. It has to go
    // while the registry its graph uses still exists.
    main::delete_project(made);
}

}  // namespace
