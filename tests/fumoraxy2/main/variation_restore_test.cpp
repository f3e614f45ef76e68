// The variation export's end puts the project back as it was when the run began, and with it
// whether the project counts as edited: variations the undo history took meanwhile are no edit.
#include "../project_commands/project_fixture.h"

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

}  // namespace
}  // namespace project_test
