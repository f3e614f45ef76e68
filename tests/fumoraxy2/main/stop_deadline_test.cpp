// Who ends a run told to stop: the main thread, unless GPU work holds it past the deadline, and
// then the deadline's thread, with the main thread never coming back from that work.
#include "fumoraxy2/main/stop_deadline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The program's hooks made observable: the stop flag, the run's end and the park record what
// happened, and a parked thread waits until the test lets it go.
struct Probe {
    static inline std::atomic<bool> stop{false};
    static inline std::atomic<int> ends{0};
    static inline std::atomic<int> parks{0};
    static inline std::atomic<bool> release{false};

    static bool stop_requested() { return stop.load(); }
    static void end_run() { ends.fetch_add(1); }
    static void park() {
        parks.fetch_add(1);
        while (!release.load()) std::this_thread::sleep_for(1ms);
    }
};

struct Stop_Deadline_Test : ::testing::Test {
    main::Stop_Deadline deadline;

    void SetUp() override {
        Probe::stop = false;
        Probe::ends = 0;
        Probe::parks = 0;
        Probe::release = false;
        deadline.seconds = 0.05;
        deadline.poll_seconds = 0.002;
        deadline.stop_requested = Probe::stop_requested;
        deadline.end_run = Probe::end_run;
        deadline.park = Probe::park;
        main::start_stop_deadline(&deadline);
    }
    void TearDown() override {
        Probe::release = true;
        main::claim_stop(&deadline);
    }

    // Waits (bounded far beyond any scheduling delay) for `done`.
    template <class F> static bool eventually(F done) {
        for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
            if (done()) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
};

TEST_F(Stop_Deadline_Test, gpu_work_past_the_deadline_after_a_stop_hands_the_end_to_the_deadline) {
    (void)main::note_gpu_work(&deadline, true);
    Probe::stop = true;
    ASSERT_TRUE(eventually([] { return Probe::ends.load() == 1; }));
    EXPECT_EQ(deadline.owner, main::Stop_Owner::Deadline);
    // The work ends: the main thread parks instead of going on, and so it does at any later
    // note and at its own stop.
    std::thread main_thread([&] {
        (void)main::note_gpu_work(&deadline, false);
        (void)main::note_gpu_work(&deadline, true);
    });
    EXPECT_TRUE(eventually([] { return Probe::parks.load() == 1; }));
    Probe::release = true;
    main_thread.join();
    EXPECT_EQ(Probe::parks.load(), 2);
    EXPECT_EQ(Probe::ends.load(), 1);
}

TEST_F(Stop_Deadline_Test, the_deadline_never_acts_where_the_main_thread_can_end_the_run_itself) {
    struct Case {
        const char *what;
        bool stop;
        bool in_work_when_due;
    } cases[] = {
        {"long GPU work and no stop", false, true},
        {"a stop outside GPU work", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        (void)main::note_gpu_work(&deadline, c.in_work_when_due);
        Probe::stop = c.stop;
        // Many deadlines and polls pass.
        std::this_thread::sleep_for(std::chrono::duration<double>(deadline.seconds * 10));
        EXPECT_EQ(Probe::ends.load(), 0);
        EXPECT_EQ(deadline.owner, main::Stop_Owner::None);
        (void)main::note_gpu_work(&deadline, false);
        Probe::stop = false;
    }
    EXPECT_EQ(Probe::parks.load(), 0);
}

TEST_F(Stop_Deadline_Test, a_ui_frame_inside_the_gpu_work_is_waited_for_and_the_work_after_it_is_not) {
    (void)main::note_gpu_work(&deadline, true);
    const bool was = main::note_gpu_work(&deadline, false);
    EXPECT_TRUE(was);
    Probe::stop = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(deadline.seconds * 10));
    EXPECT_EQ(Probe::ends.load(), 0);
    EXPECT_FALSE(main::note_gpu_work(&deadline, was));
    EXPECT_TRUE(eventually([] { return Probe::ends.load() == 1; }));
}

TEST_F(Stop_Deadline_Test, a_main_thread_that_claims_the_stop_first_keeps_it_through_later_gpu_work) {
    Probe::stop = true;
    main::claim_stop(&deadline);
    EXPECT_EQ(deadline.owner, main::Stop_Owner::Main_Thread);
    EXPECT_FALSE(deadline.watcher.joinable());
    // The shutdown's own GL work may be slow too: nobody takes the end from it.
    (void)main::note_gpu_work(&deadline, true);
    std::this_thread::sleep_for(std::chrono::duration<double>(deadline.seconds * 10));
    (void)main::note_gpu_work(&deadline, false);
    EXPECT_EQ(Probe::ends.load(), 0);
    EXPECT_EQ(Probe::parks.load(), 0);
    main::claim_stop(&deadline);  // a second claim is harmless
}

}  // namespace
