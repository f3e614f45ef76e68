// The recovery file's slot makes every call of the file system on the thread a stop's deadline
// watches inside a leave point of its kind: its claim at the window's start (the lock file and
// its bytes, or the marks beside it where the system keeps no locks, and the copies of the
// program folder's files), its autosave, the settling of its file, the setting aside of an
// unreadable one and its release at the end. The test program stands in for the C library's
// calls (support/watched_calls_linux.cpp); it runs alone and again under the fault library's
// "ofd-lock", where the slots are held by marks. The program's other questions of the file
// system made outside kio (a program that may run, a shader file's time, a backplate sequence's
// frames, the folder the settings go to), its reads of its own files (a simulator program's copy
// on disk) and its output folders made and removed are leave points in the same way.
#include "../project_commands/project_fixture.h"

#include "fumoraxy2/export_vdb/export_vdb.h"
#include "fumoraxy2/main/commandline_export.h"
#include "fumoraxy2/main/main_internal.h"
#include "fumoraxy2/preferences/app_state.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/project_commands/project_commands_internal.h"
#include "fumoraxy2/shader/shader.h"
#include "fumoraxy2/simulator/render_backplate.h"
#include "fumoraxy2/simulator/shader.h"
#include "support/watched_calls.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace project_test {
namespace {

class Main_Leave_Point_Test : public Project_Fixture {
protected:
    void SetUp() override {
        Project_Fixture::SetUp();
        fumo_test::watch_calls_init();
    }
    void TearDown() override {
        fumo_test::watch_calls_fini();
        Project_Fixture::TearDown();
    }
};

// A piece of work on the watched thread, the calls it must make among those it makes, and
// whether it did what it was for.
struct Asked {
    const char *what;
    std::vector<const char *> must_make;
    std::function<bool()> work;
};

// Each case's work done in turn: it did what it was for, and each call the watched thread made is
// inside a leave point of its kind.
void expect_leave_points(std::span<const Asked> cases) {
    for (const Asked &c : cases) {
        bool ok = false;
        const std::vector<fumo_test::Watched_Call> seen = fumo_test::calls_of([&] { ok = c.work(); });
        EXPECT_TRUE(ok) << c.what;
        fumo_test::expect_leave_points(c.what, seen, c.must_make);
    }
}

bool without_locks() {
    const char *faults = std::getenv("FUMO_FS_FAULTS");
    return faults && std::string_view(faults).find("ofd-lock") != std::string_view::npos;
}

TEST_F(Main_Leave_Point_Test, EveryCallOfTheRecoverySlotOnTheWatchedThreadIsALeavePoint) {
    main::Project *project = load_default();
    ASSERT_NE(project, nullptr);
    const variation_exporter::State run;
    const std::string folder = tmp.file("settings/"), old_folder = tmp.file("program/");
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(old_folder);
    // A file the program folder kept from before it became read-only, and one of an ended
    // window in the settings folder's third slot: the first claim offers one of them.
    std::ofstream(main::recovery_slot_path(old_folder, 1)) << "old work";
    std::ofstream(main::recovery_slot_path(folder, 3)) << "ended window's work";
    const std::string lock = folder + "recovery.lock";
    // How the slots are held: the lock file's bytes, or marks and a look at the folder's names.
    const std::vector<const char *> holding = without_locks()
                                                  ? std::vector<const char *>{"open", "pwrite", "opendir", "readdir",
                                                                              "unlink"}
                                                  : std::vector<const char *>{"open", "fcntl"};
    main::Recovery_Slot first, second;
    const Asked cases[] = {
        {"a claim beside the program folder's file", holding,
         [&] {
             first = main::claim_recovery_slot(&fs, folder, lock, old_folder);
             return first.holds_work;
         }},
        {"a second window's claim beside the first", holding,
         [&] {
             second = main::claim_recovery_slot(&fs, folder, lock);
             return second.number != 0 && second.number != first.number;
         }},
        {"an autosave of an edit", {"open", "pwrite", "fsync", "rename"},
         [&] {
             project->undo.change_count += 1;
             return main::autosave_recovery_file(&second, &fs, project, run);
         }},
        {"the autosave's file settled once the edit is undone", {"unlink"},
         [&] {
             project->undo.change_count -= 1;
             main::settle_recovery_file(&second, &fs, project);
             return !second.holds_work;
         }},
        {"an unreadable file set aside", {"rename"},
         [&] {
             return main::set_unreadable_recovery_file_aside(&first, &fs, folder + main::set_aside_name(1234));
         }},
        {"the slots let go at the end", without_locks() ? std::vector<const char *>{"unlink"}
                                                        : std::vector<const char *>{"close"},
         [&] {
             main::release_recovery_slot(&first, &fs);
             main::release_recovery_slot(&second, &fs);
             return first.number == 0 && second.number == 0;
         }},
    };
    expect_leave_points(cases);
    // Nothing of the slots is left: the marks went with them, the lock file stays as it was.
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        EXPECT_FALSE(entry.path().filename().string().ends_with(".window")) << entry.path();
    main::delete_project(project);
}

TEST_F(Main_Leave_Point_Test, TheQuestionsOfTheFileSystemOutsideKioAreLeavePoints) {
    for (const char *name : {"plate_0001.png", "plate_0002.png", "program.glsl"}) std::ofstream(tmp.file(name)) << "x";
    const Asked cases[] = {
        {"whether a program may run", {"stat", "access"}, [] { return main::is_executable_file("/bin/sh"); }},
        {"a shader file's time", {"stat"},
         [&] {
             main::i64 ticks = 0;
             return shader::file_write_time(tmp.file("program.glsl"), &ticks) && ticks > 0;
         }},
        {"a backplate sequence's frames", {"stat"},
         [&] { return fumoraxy_simulator::count_sequence_frames(&fs, tmp.file("plate_0001.png")) == 2; }},
        {"the folder the settings go to", {"access"},
         [&] {
             std::string native;
             return !main::choose_settings_folder(&fs, &native).empty() && !native.empty();
         }},
    };
    expect_leave_points(cases);
}

// The program's own files it reads and the folders it makes and removes, each of which a share
// may hold: a simulator program's changed copy on disk (read at every build of the program, the
// first use's on this thread), a command-line export's output folder made, the memory a VDB
// export's start asks the system about, and the empty folders it made removed again at its end.
TEST_F(Main_Leave_Point_Test, TheProgramsOwnFilesAndFoldersAreReadAndMadeInLeavePoints) {
    const std::string shaders = tmp.file("shaders/");
    std::filesystem::create_directories(shaders + "passes");
    const fumoraxy_simulator::Shader_File files[] = {{"passes/step.glsl", "void main() {}\n"}};
    std::ofstream(shaders + "passes/step.glsl") << "void main() { /* edited */ }\n";
    // Made and removed again, but for the folder a link names (another's) and the link's own.
    const std::string made = tmp.file("made"), kept = tmp.file("kept/inner");
    std::filesystem::create_directories(made + "/a/b");
    std::filesystem::create_directories(kept);
    std::filesystem::create_directory_symlink(tmp.file("kept"), made + "/link");
    const std::string out = tmp.file("out/a/b");
    const Asked cases[] = {
        {"a simulator program's changed copy on disk", {"open", "pread", "close"},
         [&] {
             const fumoraxy_simulator::Shader_Sources sources{files, shaders};
             fumoraxy_simulator::Include_Set includes;
             std::array<core::u32, 3> local_size{1, 1, 1};
             std::string text;
             return fumoraxy_simulator::shader_preprocess(sources, "passes/step.glsl", {}, &includes, &local_size,
                                                          &text) &&
                    text.find("edited") != std::string::npos;
         }},
        {"a command-line export's output folder made", {"stat", "mkdir", "access"},
         [&] {
             std::string created;
             return main::check_output_folder(out, &created).empty() && created == tmp.file("out");
         }},
        {"the memory a VDB export may stage in", {"open", "pread", "close"},
         [] { return main::system_available_memory() > 0; }},
        {"the empty folders it made removed", {"lstat", "opendir", "readdir", "rmdir"},
         [&] {
             main::remove_empty_folders(made);
             return true;
         }},
    };
    expect_leave_points(cases);
    // Looked at once the watching is over (the test's own looks are no leave points).
    EXPECT_FALSE(std::filesystem::exists(made + "/a"));
    EXPECT_TRUE(std::filesystem::is_symlink(made + "/link"));
    EXPECT_TRUE(std::filesystem::is_directory(kept));
}

}  // namespace
}  // namespace project_test
