// MIDI learn in a project: the message a learning "Mod: MIDI" node takes counts as the frame's
// input, so that the number it learns in the evaluation is one step of the history and marks the
// project unsaved; a message nobody learns from, or one that teaches nothing, is no edit.
#include "../project_fixture.h"

#include "graph/generic_nodes.h"

#include <gtest/gtest.h>

#include <optional>

namespace nodes_test {
namespace {

using core::f64;
using core::i64;
using core::u8;

class Midi_Learn_Test : public Project_Fixture {
protected:
    graph::Node_Midi *midi = nullptr;

    void SetUp() override {
        Project_Fixture::SetUp();
        midi = add<graph::Node_Midi>();
        ASSERT_NE(midi, nullptr);
        // The project as loaded: its first snapshot is the saved state.
        ASSERT_TRUE(undo::commit(&project->undo, project->graph));
        project->saved_change_count = project->undo.change_count;
        graph::midi_reset_state();
    }
    void TearDown() override {
        graph::midi_reset_state();
        Project_Fixture::TearDown();
    }

    // One frame as the frame update runs it: the evaluation, the poll of these messages, their
    // mark as input (the time of this frame) when a learning node takes one.
    bool frame(f64 now, std::optional<graph::Midi_Message> message) {
        main::step_project(project, 0, false);
        graph::midi_begin_poll();
        if (message) graph::midi_receive(*message);
        const bool input = graph::midi_learn_message_waiting(project->graph);
        if (input) project->undo.last_input_time = now;
        return input;
    }
};

TEST_F(Midi_Learn_Test, a_learned_number_is_one_edit_and_nothing_else_is) {
    struct Case {
        const char *name;
        i64 learning;                               // pending_midi_learn_idx
        std::optional<graph::Midi_Message> message;  // this frame's
        bool input;
        i64 control_after;  // control_id_solo once the next frame has evaluated
        bool edited;
    };
    const Case cases[] = {
        {"learning, no message", 0, std::nullopt, false, 60, false},
        {"a controller, nobody learning", -1, graph::Midi_Message{0xB0, 42, 100}, false, 60, false},
        {"a controller learned", 0, graph::Midi_Message{0xB0, 42, 100}, true, 42, true},
        // A program change ends the learning and teaches nothing: the snapshot equals the saved one.
        {"a program change", 0, graph::Midi_Message{0xC0, 3, 0}, true, 60, false},
    };
    f64 now = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        midi->pending_midi_learn_idx = c.learning;
        EXPECT_EQ(frame(now, c.message), c.input);
        // The next frame learns; the question about unsaved changes takes the snapshot the
        // input still waits for.
        now += 1;
        (void)frame(now, std::nullopt);
        EXPECT_EQ(midi->control_id_solo.value, c.control_after);
        EXPECT_EQ(main::check_unsaved_changes(project), c.edited);
        if (c.edited) {
            // One step back is the saved state, with the number it had.
            ASSERT_TRUE(main::undo_redo(project, -1));
            EXPECT_FALSE(main::has_unsaved_changes(project));
            midi = graph::find_unique_node<graph::Node_Midi>(project->graph);
            ASSERT_NE(midi, nullptr);
            EXPECT_EQ(midi->control_id_solo.value, 60);
            ASSERT_TRUE(main::undo_redo(project, 1));
            midi = graph::find_unique_node<graph::Node_Midi>(project->graph);
            ASSERT_NE(midi, nullptr);
            EXPECT_EQ(midi->control_id_solo.value, 42);
            ASSERT_TRUE(main::undo_redo(project, -1));
            midi = graph::find_unique_node<graph::Node_Midi>(project->graph);
        }
        now += 1;
    }
}

}  // namespace
}  // namespace nodes_test
