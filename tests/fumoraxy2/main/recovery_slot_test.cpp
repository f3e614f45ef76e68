// The recovery file of each running window: which one a window takes, when the autosave writes
// it and when it goes. Two claims in one process exclude each other as two windows do.
#include "../project_commands/project_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

#include "fumoraxy2/main/main_internal.h"
#include "fumoraxy2/project/project.h"

namespace project_test {
namespace {

class Recovery_Slot_Test : public Project_Fixture {
protected:
    std::string folder() { return tmp.file(""); }
    std::string lock() { return tmp.file("recovery.lock"); }
    main::Recovery_Slot claim() { return main::claim_recovery_slot(&fs, folder(), lock()); }
    void leave_work(main::i32 number) {
        std::ofstream(main::recovery_slot_path(folder(), number)) << "work";
    }
    bool exists(main::i32 number) { return std::filesystem::exists(main::recovery_slot_path(folder(), number)); }
    // A mark of a slot as a window of `machine` leaves it, with what told its process apart.
    std::string leave_mark(main::i32 number, long pid, std::string_view machine, std::string_view identity = {}) {
        const std::string path =
            tmp.file("recovery-" + std::to_string(number) + "-" + std::to_string(pid) + "-999.window");
        std::ofstream(path) << machine << "\n" << identity << "\n";
        return path;
    }
};

// The id of a process of this machine that has ended.
long ended_process() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    (void)::waitpid(child, &status, 0);
    return child;
}

std::string this_machine() {
    char name[256] = {};
    (void)::gethostname(name, sizeof name - 1);
    return name;
}

TEST_F(Recovery_Slot_Test, EachRunningWindowHasItsOwnFileAndOffersOneNobodyHolds) {
    EXPECT_EQ(main::recovery_slot_path("exe://", 1), "exe://recovery.fumo-recover");
    EXPECT_EQ(main::recovery_slot_path("exe://", 3), "exe://recovery-3.fumo-recover");
    // Two windows at once: the second never gets the first one's file.
    main::Recovery_Slot a = claim();
    main::Recovery_Slot b = claim();
    EXPECT_EQ(a.number, 1);
    EXPECT_FALSE(a.holds_work);
    EXPECT_EQ(b.number, 2);
    // A file of a running window's is not offered by a third.
    leave_work(1);
    main::Recovery_Slot c = claim();
    EXPECT_EQ(c.number, 3);
    EXPECT_FALSE(c.holds_work);
    EXPECT_EQ(c.others_waiting, 0);
    main::release_recovery_slot(&c, &fs);
    // Once its window has ended, the next window offers it; one more left by an ended window
    // waits for a later start, and the window says so.
    leave_work(3);
    main::release_recovery_slot(&a, &fs);
    main::Recovery_Slot d = claim();
    EXPECT_EQ(d.number, 1);
    EXPECT_TRUE(d.holds_work);
    EXPECT_EQ(d.others_waiting, 1);
    // A window alone takes a file left in a later slot before an empty first one.
    main::release_recovery_slot(&d, &fs);
    std::filesystem::remove(main::recovery_slot_path(folder(), 1));
    main::Recovery_Slot e = claim();
    EXPECT_EQ(e.number, 3);
    EXPECT_TRUE(e.holds_work);
    EXPECT_EQ(e.path, main::recovery_slot_path(folder(), 3));
    main::release_recovery_slot(&e, &fs);
    main::release_recovery_slot(&b, &fs);
}

TEST_F(Recovery_Slot_Test, TheFileHoldsOnlyUnsavedWorkAndTheOffersStaysUntilAnswered) {
    main::Project *project = load_default();
    ASSERT_NE(project, nullptr);
    const variation_exporter::State run;
    main::Recovery_Slot slot = claim();
    ASSERT_EQ(slot.number, 1);
    // A project as it was saved: no autosave, nothing to offer.
    EXPECT_FALSE(main::autosave_recovery_file(&slot, &fs, project, run));
    EXPECT_FALSE(exists(1));
    // An edit is written; undone back to the saved state, the file goes.
    project->undo.change_count += 1;
    EXPECT_TRUE(main::autosave_recovery_file(&slot, &fs, project, run));
    EXPECT_TRUE(exists(1));
    main::settle_recovery_file(&slot, &fs, project);
    EXPECT_TRUE(exists(1));
    project->undo.change_count -= 1;
    main::settle_recovery_file(&slot, &fs, project);
    EXPECT_FALSE(exists(1));
    EXPECT_FALSE(slot.holds_work);
    // The offer's file stays while the offer is up, whatever the project is.
    leave_work(1);
    slot.holds_work = true;
    slot.offer_open = true;
    main::settle_recovery_file(&slot, &fs, project);
    main::settle_recovery_file(&slot, &fs, nullptr);
    EXPECT_FALSE(main::autosave_recovery_file(&slot, &fs, project, run));
    EXPECT_TRUE(exists(1));
    main::current_project = nullptr;
    main::recovery_slot = slot;
    main::publish_recovery_at_end();
    EXPECT_TRUE(main::published_recovery_at_end().keep);
    EXPECT_TRUE(main::write_recovery_file_at_end(nullptr, false));
    main::recovery_slot.offer_open = false;
    main::publish_recovery_at_end();
    EXPECT_FALSE(main::published_recovery_at_end().keep);
    EXPECT_FALSE(main::write_recovery_file_at_end(nullptr, false));
    // A run without a slot (a command-line run) writes none.
    main::release_recovery_slot(&main::recovery_slot, &fs);
    project->undo.change_count += 1;
    EXPECT_FALSE(main::autosave_recovery_file(&main::recovery_slot, &fs, project, run));
    EXPECT_FALSE(main::write_recovery_file_at_end(project, false));
    // A file that cannot be read goes aside under its new name, its bytes as they were.
    slot = claim();
    ASSERT_TRUE(slot.holds_work);
    const std::string aside = tmp.file(main::set_aside_name(1234));
    EXPECT_TRUE(main::set_unreadable_recovery_file_aside(&slot, &fs, aside));
    EXPECT_FALSE(exists(1));
    std::ifstream kept(aside);
    std::string bytes;
    kept >> bytes;
    EXPECT_EQ(bytes, "work");
    main::release_recovery_slot(&slot, &fs);
    main::delete_project(project);
}

// A lock file that cannot be opened (here a folder under its name) holds no slot either: the
// windows mark theirs, and two of them never share one.
TEST_F(Recovery_Slot_Test, ALockFileThatCannotBeOpenedLeavesTheWindowsApartByTheirMarks) {
    std::filesystem::create_directory(lock());
    main::Recovery_Slot a = claim();
    main::Recovery_Slot b = claim();
    EXPECT_EQ(a.number, 1);
    EXPECT_EQ(b.number, 2);
    EXPECT_FALSE(logs_containing("recovery.lock cannot be opened").empty());
    for (main::Recovery_Slot *slot : {&a, &b}) {
        EXPECT_EQ(slot->lock_handle, -1);
        const std::string mark = slot->mark_path;
        EXPECT_TRUE(std::filesystem::exists(mark));
        main::release_recovery_slot(slot, &fs);
        EXPECT_FALSE(std::filesystem::exists(mark));
    }
}

// Where the system keeps no locks (the fault library's "ofd-lock", in
// fumoraxy2_main_test_without_locks; the tests above run there too), each window marks its slot
// by a file of its own: a mark left by a process of this machine that ended holds nothing, and
// its work is offered, also where a later process has its id (after a restart of the machine);
// another machine's mark holds its slot.
TEST_F(Recovery_Slot_Test, WithoutLocksAMarkHoldsItsSlotUntilItsProcessHasEnded) {
    const char *faults = std::getenv("FUMO_FS_FAULTS");
    if (!faults || std::string_view(faults).find("ofd-lock") == std::string_view::npos)
        GTEST_SKIP() << "runs in fumoraxy2_main_test_without_locks";
    main::Recovery_Slot a = claim();
    ASSERT_EQ(a.number, 1);
    EXPECT_EQ(a.lock_handle, -1);
    EXPECT_TRUE(std::filesystem::exists(a.mark_path));
    EXPECT_FALSE(logs_containing("cannot be taken (No locks available)").empty());
    const long ended = ended_process();
    const std::string stale = leave_mark(2, ended, this_machine());
    leave_work(2);
    const std::string elsewhere = leave_mark(3, ended, "another-machine");
    leave_work(3);
    main::Recovery_Slot b = claim();
    EXPECT_EQ(b.number, 2);
    EXPECT_TRUE(b.holds_work);
    EXPECT_EQ(b.others_waiting, 0);
    EXPECT_FALSE(std::filesystem::exists(stale));
    const std::string before_restart = leave_mark(4, ::getpid(), this_machine(), "an-earlier-boot 1");
    main::Recovery_Slot c = claim();
    EXPECT_EQ(c.number, 4);
    EXPECT_FALSE(c.holds_work);
    EXPECT_TRUE(std::filesystem::exists(elsewhere));
    EXPECT_FALSE(std::filesystem::exists(before_restart));
    // Let go, a window's mark goes; the work of the window of another machine waits for it.
    for (main::Recovery_Slot *slot : {&a, &b, &c}) {
        const std::string mark = slot->mark_path;
        main::release_recovery_slot(slot, &fs);
        EXPECT_FALSE(std::filesystem::exists(mark));
    }
    main::Recovery_Slot d = claim();
    EXPECT_EQ(d.number, 2);
    EXPECT_TRUE(d.holds_work);
    EXPECT_EQ(d.others_waiting, 0);
    main::release_recovery_slot(&d, &fs);
}

}  // namespace
}  // namespace project_test
