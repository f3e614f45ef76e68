// The variation export's end puts the project back as it was when the run began, and with it
// its undo history and whether the project counts as edited: the run's variations are no edit.
// The run goes through the window's own host (its restore and its hold on the history) with the
// export itself left out, in the order a window frame takes its steps: the variation step while
// the frame's views hold the project, then the history's snapshot and undo, then the
// replacement of the graph. A recovery file written while the run holds the project holds the
// project before the run.
#include "../project_commands/project_fixture.h"

#include <filesystem>

#include "fumoraxy2/main/main.h"
#include "fumoraxy2/main/main_internal.h"
#include "fumoraxy2/project/project.h"

namespace project_test {
namespace {

namespace ve = variation_exporter;

class Variation_Restore_Test : public Project_Fixture {
protected:
    void TearDown() override {
        main::delete_project(main::current_project);
        main::current_project = nullptr;
        main::project_runtime.views_hold_project = false;
        ve::state = ve::State{};
        Project_Fixture::TearDown();
    }
};

std::vector<u8> document_of(graph::Context *graph) {
    std::vector<u8> bytes;
    EXPECT_TRUE(serialize::graph_context_to_bytes(graph, true, &bytes));
    return bytes;
}

// Input came after the last snapshot and has settled: the frame (or a question about unsaved
// changes) takes a snapshot now.
void input_came(main::Project *project) {
    project->undo.last_input_time = project->undo.last_commit_time + 1;
}

// The first number parameter of the graph's nodes that can hold a range, given one: every
// variation but the first draws a new value for it.
bool randomize_a_parameter(graph::Context *graph) {
    for (graph::Node *node : graph->nodes)
        for (i64 i = 0; i < node->info->parameter_count; ++i) {
            const graph::Parameter_Info *info = graph::get_parameter_info(node, i);
            if (info && graph::get_parameter_value_type(info) == graph::type_id<f64>() &&
                graph::add_parameter_randomization(node, i) == graph::Error::None)
                return true;
        }
    return false;
}

TEST_F(Variation_Restore_Test, AfterARunTheHistoryAndTheTitleAreThoseOfTheProjectBeforeIt) {
    for (const bool edited_before : {false, true}) {
        SCOPED_TRACE(edited_before ? "edited before the run" : "saved before the run");
        main::current_project = load_default();
        ASSERT_NE(main::current_project, nullptr);
        main::Project *project = main::current_project;
        ASSERT_TRUE(randomize_a_parameter(project->graph));
        // Opened so and saved: the history's first step is the saved one.
        undo::context_destroy(&project->undo);
        undo::context_init(&project->undo, undo::DEFAULT_MAX_ENTRIES);
        ASSERT_TRUE(undo::commit(&project->undo, project->graph));
        project->saved_change_count = project->undo.change_count;
        const std::string label_before = project->graph->nodes[0]->label;
        if (edited_before) {
            project->graph->nodes[0]->label = "an edit of the user's";
            ASSERT_TRUE(undo::commit(&project->undo, project->graph));
        }
        const std::vector<u8> before = document_of(project->graph);
        const i64 index_before = project->undo.index;
        const usize steps_before = project->undo.entries.size();
        ASSERT_EQ(main::has_unsaved_changes(project), edited_before);

        main::install_variation_host();
        ve::state.host.export_nodes = [](ve::State *, std::span<graph::Node *const>) { return true; };
        ve::state.host.export_finished = [](ve::State *) { return true; };
        ve::state.host.save_project_copy = [](ve::State *, std::string_view) { return true; };
        ve::state.config.total_variations = 3;
        ve::state.config.randomize_first = false;
        ASSERT_TRUE(ve::start(&ve::state));
        bool drew_a_variation = false;
        while (ve::state.running) {
            // A frame of the run: the variation step while the views hold the project, then
            // input (the pointer over the progress window) and what a question, a drop or the
            // Edit menu would meet.
            main::project_runtime.views_hold_project = true;
            (void)ve::step(&ve::state);
            if (ve::state.running) {
                drew_a_variation = drew_a_variation || document_of(project->graph) != before;
                input_came(project);
                EXPECT_EQ(main::check_unsaved_changes(project), edited_before) << "variation " << ve::state.index;
                EXPECT_FALSE(main::undo_redo(project, -1)) << "variation " << ve::state.index;
            } else {
                // The frame that ended the run: its snapshot comes before the restored graph
                // becomes current.
                input_came(project);
                EXPECT_EQ(main::check_unsaved_changes(project), edited_before) << "the run's last frame";
                EXPECT_FALSE(undo::commit(&project->undo, project->graph)) << "the run's last frame";
                EXPECT_FALSE(main::undo_redo(project, -1)) << "the run's last frame";
            }
            main::apply_project_replacement(&main::project_runtime);
        }
        EXPECT_TRUE(drew_a_variation) << "the run drew no variation: the test shows nothing";
        EXPECT_EQ(document_of(project->graph), before) << "the project was not put back";
        EXPECT_EQ(project->undo.index, index_before);
        EXPECT_EQ(project->undo.entries.size(), steps_before);
        EXPECT_EQ(main::has_unsaved_changes(project), edited_before);
        // The next frame's snapshot of the restored project adds no step either.
        input_came(project);
        EXPECT_EQ(main::check_unsaved_changes(project), edited_before);
        EXPECT_EQ(project->undo.entries.size(), steps_before);
        // Undo gives the user's own last edit, or nothing when there was none.
        EXPECT_EQ(main::undo_redo(project, -1), edited_before);
        EXPECT_EQ(project->graph->nodes[0]->label, label_before);
        // The history is the project's own again: an edit is a step.
        project->graph->nodes[0]->label = "an edit after the run";
        EXPECT_TRUE(undo::commit(&project->undo, project->graph));
        main::delete_project(main::current_project);
        main::current_project = nullptr;
        ve::state = ve::State{};
    }
}

TEST_F(Variation_Restore_Test, ARecoveryFileDuringTheRunHoldsTheProjectBeforeIt) {
    main::Project *project = load_default();
    ASSERT_NE(project, nullptr);
    project->path = "/shots/scene.fumo";
    ve::State run;
    project->graph->nodes[0]->label = "the user's";
    ASSERT_TRUE(serialize::graph_context_to_bytes(project->graph, false, &run.snapshot));
    project->graph->nodes[0]->label = "variation 2";
    graph::Context *varied = project->graph;
    const std::string path = tmp.file("recovery.fumo-recover");
    struct Case {
        bool running;
        std::string_view label;
    } cases[] = {{true, "the user's"}, {false, "variation 2"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.running ? "during a run" : "after it");
        run.running = c.running;
        ASSERT_TRUE(main::write_recovery_file(&fs, project, run, path));
        // The run goes on with its own graph.
        EXPECT_EQ(project->graph, varied);
        EXPECT_EQ(project->graph->nodes[0]->label, "variation 2");
        main::Project *back = nullptr;
        ASSERT_EQ(main::load_project_from_file(&fs, path, options, nullptr, &back), serialize::Reader_Error::None);
        EXPECT_EQ(back->graph->nodes[0]->label, c.label);
        EXPECT_EQ(back->recovered_from, "/shots/scene.fumo");
        main::delete_project(back);
    }
    // A snapshot that cannot be read back writes nothing, and says so.
    std::filesystem::remove(path);
    run.running = true;
    run.snapshot = {1, 2, 3};
    EXPECT_FALSE(main::write_recovery_file(&fs, project, run, path));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(project->graph, varied);
    EXPECT_FALSE(logs_containing("The recovery file was not written").empty());
    main::delete_project(project);
}

}  // namespace
}  // namespace project_test
