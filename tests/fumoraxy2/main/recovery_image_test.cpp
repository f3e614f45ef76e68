// The recovery file's bytes that an edit makes for the end of the run to write: made from the
// edit's own snapshot, without serializing the project a second time, and the same bytes as a
// serialization of the project gives (the file is a project file: other windows and the
// recovery offer read it).
#include "../project_commands/project_fixture.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>

#include "fumoraxy2/export_vdb/export_vdb.h"
#include "fumoraxy2/main/main_internal.h"
#include "fumoraxy2/project/project.h"
#include "kts/kts.h"

namespace project_test {
namespace {

namespace ve = variation_exporter;

// The calls of one node type's metadata writer, which every pass of a serialization makes once
// for each node of that type.
struct Metadata_Writes {
    static inline i64 count = 0;
    static inline void (*original)(graph::Node *, graph::Metadata_Handler *) = nullptr;
    static void write(graph::Node *node, graph::Metadata_Handler *handler) {
        count++;
        if (original) original(node, handler);
    }
};

class Recovery_Image_Test : public Project_Fixture {
protected:
    double interval_before = 0;

    void SetUp() override {
        Project_Fixture::SetUp();
        ASSERT_TRUE(kio::init(&main::services.kio, kts::context(), "fumoraxy", kio::Init_Flag::MEM));
        interval_before = main::config.recovery_autosave_interval;
        main::config.recovery_autosave_interval = 60;
        main::recovery_slot = main::claim_recovery_slot(&main::services.kio, tmp.file(""), tmp.file("recovery.lock"));
        ASSERT_EQ(main::recovery_slot.number, 1);
    }
    void TearDown() override {
        main::release_recovery_slot(&main::recovery_slot, &main::services.kio);
        main::recovery_slot = {};
        main::config.recovery_autosave_interval = interval_before;
        ve::state = ve::State{};
        kio::fini(&main::services.kio);
        Project_Fixture::TearDown();
    }

    // The current project, as the window has it after an open: its first snapshot saved.
    main::Project *open_project() {
        main::current_project = load_default();
        main::Project *project = main::current_project;
        EXPECT_NE(project, nullptr);
        if (project) project->path = tmp.file("shot.fumo");
        return project;
    }

    std::vector<u8> recovery_file() {
        std::ifstream in(main::recovery_slot.path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

// An edit as the frame takes it, once input has settled.
bool edit(main::Project *project, std::string_view label) {
    project->graph->nodes[0]->label = std::string(label);
    return main::commit_edit(project);
}

// Undo or redo as the frame does it.
bool step_history(main::Project *project, i64 delta) {
    if (!main::undo_redo(project, delta)) return false;
    main::note_edit_for_recovery(project);
    return true;
}

// The recovery file's bytes made the way they always were: the project serialized whole, with
// the graph a variation run puts back (read back from its snapshot) while one runs.
std::vector<u8> serialized_recovery_bytes(main::Project *project, const ve::State &run) {
    std::vector<u8> bytes;
    graph::Context *users = nullptr;
    if (run.running) {
        serialize::Reader reader;
        EXPECT_EQ(serialize::reader_init_from_bytes(&reader, run.snapshot), serialize::Reader_Error::None);
        EXPECT_EQ(serialize::reader_to_graph_context(&reader, project->graph->registry, {0, 0}, nullptr, &users),
                  serialize::Reader_Error::None);
        if (!users) return {};
        std::swap(project->graph, users);
    }
    EXPECT_TRUE(main::project_to_bytes(project, main::app_version_text(), &bytes, project->path));
    if (run.running) {
        std::swap(project->graph, users);
        graph::delete_context(users, true);
    }
    return bytes;
}

TEST_F(Recovery_Image_Test, AnEditSerializesTheProjectOnceForItsSnapshotAndItsRecoveryBytes) {
    main::Project *project = open_project();
    ASSERT_NE(project, nullptr);
    graph::Node *counted = project->graph->nodes[0];
    i64 nodes_of_type = 0;
    for (graph::Node *node : project->graph->nodes) nodes_of_type += node->info == counted->info ? 1 : 0;
    Metadata_Writes::original = std::exchange(counted->info->vtable.write_metadata, Metadata_Writes::write);
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        Metadata_Writes::count = 0;
        ASSERT_TRUE(edit(project, "edit " + std::to_string(i)));
        // The snapshot's two passes, and nothing more for the recovery file's bytes.
        EXPECT_EQ(Metadata_Writes::count, 2 * nodes_of_type);
        main::publish_recovery_at_end();
        const main::Run_End end = main::current_run_end();
        EXPECT_TRUE(end.recovery_bytes_current);
        EXPECT_FALSE(end.recovery_bytes[0].empty());
    }
    // The end writes what the last edit made: no serialization either.
    Metadata_Writes::count = 0;
    EXPECT_TRUE(main::write_recovery_file_at_end(project, false));
    EXPECT_EQ(Metadata_Writes::count, 0);
    // An edit whose input has not settled yet: the end's snapshot of it serves its bytes as well.
    project->graph->nodes[0]->label = "not settled";
    project->undo.last_input_time = project->undo.last_commit_time + 1;
    EXPECT_TRUE(main::write_recovery_file_at_end(project, false));
    EXPECT_EQ(Metadata_Writes::count, 2 * nodes_of_type);
    counted->info->vtable.write_metadata = Metadata_Writes::original;
    EXPECT_TRUE(recovery_file() == serialized_recovery_bytes(project, ve::state));
}

// A save right after an edit whose input has not settled yet (the keys that ask for the save
// are input too): every command that writes the project takes the edit's snapshot first, one
// history entry, so that a stop while it writes leaves the project file as it was and the edit
// in the bytes the end of the run writes.
TEST_F(Recovery_Image_Test, ASaveStoppedRightAfterAnEditLeavesTheEditInTheRecoveryBytes) {
    main::Project *project = open_project();
    ASSERT_NE(project, nullptr);
    ASSERT_TRUE(main::dump_project(&main::services.kio, project, project->path));
    const std::string before = fumo_test::read_native_file(project->path);
    static std::string save_as_path;
    save_as_path = tmp.file("other.fumo");
    main::Project_Runtime rt;
    rt.fs = &main::services.kio;
    rt.before_save = main::take_pending_edit;
    rt.choose_save_path = [](main::Project_Runtime *) { return save_as_path; };
    for (const char *command : {"project-save", "project-save-as", "project-increment-and-save"}) {
        SCOPED_TRACE(command);
        project->graph->nodes[0]->label = std::string("edited for ") + command;
        project->undo.last_input_time = project->undo.last_commit_time + 1;
        main::publish_recovery_at_end();
        const i64 changes = project->undo.change_count;
        kio::set_stop_check(&main::services.kio, [] { return true; });
        ASSERT_TRUE(main::run_project_command(&rt, command));
        kio::set_stop_check(&main::services.kio, nullptr);
        EXPECT_EQ(project->undo.change_count, changes + 1);
        EXPECT_FALSE(undo::snapshot_pending(&project->undo, project->undo.last_input_time, 0));
        EXPECT_TRUE(fumo_test::read_native_file(project->path) == before);
        const main::Run_End end = main::current_run_end();
        EXPECT_TRUE(end.keep_recovery_file);
        EXPECT_TRUE(end.recovery_bytes_current);
        std::vector<u8> bytes;
        for (std::span<const u8> piece : end.recovery_bytes) bytes.insert(bytes.end(), piece.begin(), piece.end());
        EXPECT_TRUE(bytes == serialized_recovery_bytes(project, ve::state));
    }
    EXPECT_FALSE(std::filesystem::exists(save_as_path));
}

// The autosave as the frame runs it when it is due.
bool autosave(main::Project *project) {
    return main::autosave_recovery_file(&main::recovery_slot, &main::services.kio, project, ve::state);
}

// After an undo or a redo the graph is a history entry's, and after an edit the last snapshot
// holds it: the recovery file's bytes are made from that entry, and the autosave writes them,
// with no serialization of the graph. Each step's bytes are those of a whole serialization.
TEST_F(Recovery_Image_Test, UndoRedoAndTheAutosaveMakeTheRecoveryBytesFromTheHistoryWithoutSerializingTheGraph) {
    struct Step {
        const char *name;
        bool (*run)(main::Project *project);
    };
    const Step steps[] = {
        {"undo", [](main::Project *p) { return step_history(p, -1); }},
        {"the autosave after it", [](main::Project *p) { return autosave(p); }},
        {"a second undo", [](main::Project *p) { return step_history(p, -1); }},
        {"redo", [](main::Project *p) { return step_history(p, +1); }},
        {"the tags changed, no edit of the graph", [](main::Project *p) {
             p->tags = {"a-tag-no-node-holds"};
             return autosave(p);
         }},
        {"redo to the last edit", [](main::Project *p) { return step_history(p, +1); }},
        {"the autosave after the edit", [](main::Project *p) { return autosave(p); }},
        {"back to the loaded state, recovered work", [](main::Project *p) {
             return step_history(p, -1) && step_history(p, -1) && step_history(p, -1) && autosave(p);
         }},
    };
    // As a window loads it, and as work loaded from a recovery file is: unsaved from the start.
    options.keep_continuation = true;
    main::Project *project = open_project();
    ASSERT_NE(project, nullptr);
    main::mark_as_unsaved(project);
    // Texts the project's part after the graph shares with it: the tag, the version and the path.
    project->tags = {"hero"};
    project->graph->nodes[1]->label = "hero";
    project->graph->nodes[2]->label = main::app_version_text();
    ASSERT_TRUE(edit(project, project->path));
    ASSERT_TRUE(edit(project, "second"));
    ASSERT_TRUE(edit(project, "third"));
    graph::Node *counted = project->graph->nodes[0];
    i64 nodes_of_type = 0;
    for (graph::Node *node : project->graph->nodes) nodes_of_type += node->info == counted->info ? 1 : 0;
    ASSERT_GT(nodes_of_type, 0);
    struct Counting {
        graph::Node_Info_Base *info;
        explicit Counting(graph::Node_Info_Base *i) : info(i) {
            Metadata_Writes::original = std::exchange(info->vtable.write_metadata, Metadata_Writes::write);
        }
        ~Counting() { info->vtable.write_metadata = Metadata_Writes::original; }
    };
    std::optional<Counting> counting(std::in_place, counted->info);
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        Metadata_Writes::count = 0;
        ASSERT_TRUE(step.run(project));
        EXPECT_EQ(Metadata_Writes::count, 0);
        ASSERT_TRUE(main::has_unsaved_changes(project));
        // What the deadline's end and this thread's end would write, and what the autosave wrote.
        main::publish_recovery_at_end();
        const main::Run_End end = main::current_run_end();
        EXPECT_TRUE(end.recovery_bytes_current);
        std::vector<u8> at_deadline;
        for (std::span<const u8> piece : end.recovery_bytes) at_deadline.insert(at_deadline.end(), piece.begin(), piece.end());
        ASSERT_TRUE(main::write_recovery_file_at_end(project, false));
        EXPECT_EQ(Metadata_Writes::count, 0);
        const std::vector<u8> serialized = serialized_recovery_bytes(project, ve::state);
        EXPECT_TRUE(at_deadline == serialized) << at_deadline.size() << " bytes at the deadline, "
                                               << serialized.size() << " serialized";
        EXPECT_TRUE(recovery_file() == serialized);
    }
    // Input since the last snapshot may have changed the graph: the autosave serializes it.
    project->graph->nodes[0]->label = "not settled";
    project->undo.last_input_time = project->undo.last_commit_time + 1;
    Metadata_Writes::count = 0;
    ASSERT_TRUE(autosave(project));
    EXPECT_EQ(Metadata_Writes::count, 2 * nodes_of_type);
    counting.reset();
    EXPECT_TRUE(recovery_file() == serialized_recovery_bytes(project, ve::state));
    main::delete_project(main::current_project);
    main::current_project = nullptr;
}

TEST_F(Recovery_Image_Test, TheRecoveryFileWrittenAtTheEndIsTheSerializedProjectAndTheOfferLoadsIt) {
    struct Case {
        const char *name;
        void (*work)(main::Project *project, const std::string &path);
        const char *label;  // the first node's label that the offer loads
    };
    const Case cases[] = {
        {"one edit", [](main::Project *p, const std::string &) { ASSERT_TRUE(edit(p, "the user's")); }, "the user's"},
        {"strings the project's part shares with the graph",
         [](main::Project *p, const std::string &path) {
             // The tags, the version and the path the file records are texts the graph holds too.
             p->tags = {"hero"};
             p->graph->nodes[1]->label = main::app_version_text();
             p->graph->nodes[2]->label = "hero";
             ASSERT_TRUE(edit(p, path));
         },
         nullptr},
        {"a new string after the graph's",
         [](main::Project *p, const std::string &) {
             p->tags = {"a-tag-no-node-holds"};
             ASSERT_TRUE(edit(p, "tagged"));
         },
         "tagged"},
        {"a variation run after the edit",
         [](main::Project *p, const std::string &) {
             ASSERT_TRUE(edit(p, "the user's"));
             ASSERT_TRUE(serialize::graph_context_to_bytes(p->graph, false, &ve::state.snapshot));
             ve::state.running = true;
             p->undo.held = true;
             p->graph->nodes[0]->label = "variation 2";
         },
         "the user's"},
        {"an autosave during a variation run",
         [](main::Project *p, const std::string &) {
             ASSERT_TRUE(edit(p, "the user's"));
             ASSERT_TRUE(serialize::graph_context_to_bytes(p->graph, false, &ve::state.snapshot));
             ve::state.running = true;
             p->undo.held = true;
             p->graph->nodes[0]->label = "variation 2";
             ASSERT_TRUE(main::autosave_recovery_file(&main::recovery_slot, &main::services.kio, p, ve::state));
         },
         "the user's"},
        {"undo",
         [](main::Project *p, const std::string &) {
             ASSERT_TRUE(edit(p, "first"));
             ASSERT_TRUE(edit(p, "second"));
             ASSERT_TRUE(step_history(p, -1));
         },
         "first"},
        {"undo and redo",
         [](main::Project *p, const std::string &) {
             ASSERT_TRUE(edit(p, "first"));
             ASSERT_TRUE(edit(p, "second"));
             ASSERT_TRUE(step_history(p, -1));
             ASSERT_TRUE(step_history(p, +1));
         },
         "second"},
        {"an edit after undo",
         [](main::Project *p, const std::string &) {
             ASSERT_TRUE(edit(p, "first"));
             ASSERT_TRUE(edit(p, "second"));
             ASSERT_TRUE(step_history(p, -1));
             ASSERT_TRUE(edit(p, "third"));
         },
         "third"},
        {"an edit the end takes the snapshot of",
         [](main::Project *p, const std::string &) {
             ASSERT_TRUE(edit(p, "first"));
             p->graph->nodes[0]->label = "not settled";
             p->undo.last_input_time = p->undo.last_commit_time + 1;
         },
         "not settled"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        main::Project *project = open_project();
        ASSERT_NE(project, nullptr);
        c.work(project, project->path);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(main::has_unsaved_changes(project) || project->undo.last_input_time > project->undo.last_commit_time);
        main::publish_recovery_at_end();
        const main::Run_End end = main::current_run_end();
        std::vector<u8> at_deadline;
        for (std::span<const u8> piece : end.recovery_bytes) at_deadline.insert(at_deadline.end(), piece.begin(), piece.end());

        const std::vector<u8> expected = [&] {
            // The end takes the pending snapshot first; the serialization sees the same graph.
            if (project->undo.last_input_time > project->undo.last_commit_time) return std::vector<u8>{};
            return serialized_recovery_bytes(project, ve::state);
        }();
        ASSERT_TRUE(main::write_recovery_file_at_end(project, false));
        const std::vector<u8> written = recovery_file();
        const std::vector<u8> serialized = expected.empty() ? serialized_recovery_bytes(project, ve::state) : expected;
        EXPECT_TRUE(written == serialized) << written.size() << " bytes written, " << serialized.size()
                                           << " serialized";
        // What the deadline's end would write is the same (an end that takes a pending snapshot
        // of its own has nothing yet).
        if (!expected.empty()) {
            EXPECT_TRUE(at_deadline == written) << at_deadline.size() << " bytes at the deadline";
        }

        main::Project *back = nullptr;
        ASSERT_EQ(main::load_project_from_file(&fs, main::recovery_slot.path, options, nullptr, &back),
                  serialize::Reader_Error::None);
        EXPECT_EQ(back->graph->nodes[0]->label, c.label ? std::string(c.label) : project->path);
        EXPECT_EQ(back->recovered_from, project->path);
        EXPECT_EQ(back->tags, project->tags);
        main::delete_project(back);
        main::delete_project(main::current_project);
        main::current_project = nullptr;
        ve::state = ve::State{};
    }
}

}  // namespace
}  // namespace project_test
