// The variation export's end puts the project back as it was when the run began, and with it
// whether the project counts as edited: variations the undo history took meanwhile are no edit.
// A recovery file written while the run holds the project holds the project before the run.
#include "../project_commands/project_fixture.h"

#include <filesystem>

#include "fumoraxy2/main/main.h"
#include "fumoraxy2/main/main_internal.h"
#include "fumoraxy2/project/project.h"

namespace project_test {
namespace {

namespace ve = variation_exporter;

class Variation_Restore_Test : public Project_Fixture {};

TEST_F(Variation_Restore_Test, TheRestoredProjectIsEditedOnlyIfItWasBeforeTheRun) {
    main::install_variation_host();
    for (const bool edited_before : {false, true}) {
        SCOPED_TRACE(edited_before ? "edited before the run" : "saved before the run");
        main::current_project = load_default();
        ASSERT_NE(main::current_project, nullptr);
        main::Project *project = main::current_project;
        // Opened and saved: the history's first step is the saved one.
        (void)undo::commit(&project->undo, project->graph);
        project->saved_change_count = project->undo.change_count;
        if (edited_before) {
            project->graph->nodes[0]->label = "an edit of the user's";
            ASSERT_TRUE(undo::commit(&project->undo, project->graph));
        }
        ASSERT_EQ(main::has_unsaved_changes(project), edited_before);
        // The run's snapshot, then variations that the history takes as the frames go by.
        std::vector<u8> snapshot;
        ASSERT_TRUE(serialize::graph_context_to_bytes(project->graph, false, &snapshot));
        for (const char *variation : {"variation 2", "variation 3"}) {
            project->graph->nodes[1]->label = variation;
            ASSERT_TRUE(undo::commit(&project->undo, project->graph));
        }
        ASSERT_TRUE(main::has_unsaved_changes(project));
        ve::state.host.restore_project(&ve::state, snapshot);
        EXPECT_EQ(main::has_unsaved_changes(project), edited_before);
        // The next frame's snapshot of the restored project adds no step either.
        project->undo.last_input_time = project->undo.last_commit_time + 1;
        EXPECT_EQ(main::check_unsaved_changes(project), edited_before);
        main::delete_project(main::current_project);
        main::current_project = nullptr;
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
