// Who ends a run told to stop: the main thread, unless a call that nothing interrupts (a driver
// call, a blocking read) holds it inside GPU work past the deadline, and then the deadline's
// thread, with the main thread never coming back from that call.
#include "fumoraxy2/main/stop_deadline.h"

#include "core/leave_point.h"
#include "kts/kts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The program's hooks made observable: the stop flag, the run's end and the park record what
// happened, and a parked thread waits until the test lets it go.
struct Probe {
    static inline std::atomic<bool> stop{false};
    static inline std::atomic<int> ends{0};
    static inline std::atomic<bool> ending{false};
    static inline std::atomic<int> parks{0};
    static inline std::atomic<bool> release{false};
    static inline main::Run_End ended_with;
    // How long the run's end takes: a main thread that could go on would do so meanwhile.
    static inline std::chrono::milliseconds end_takes{0};

    static bool stop_requested() { return stop.load(); }
    static void end_run(const main::Run_End &end) {
        ended_with = end;
        ending = true;
        std::this_thread::sleep_for(end_takes);
        ends.fetch_add(1);
    }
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
        Probe::ending = false;
        Probe::parks = 0;
        Probe::release = false;
        Probe::ended_with = {};
        Probe::end_takes = 0ms;
        deadline.seconds = 0.05;
        deadline.poll_seconds = 0.002;
        deadline.stop_requested = Probe::stop_requested;
        deadline.end_run = Probe::end_run;
        deadline.park = Probe::park;
        ASSERT_TRUE(main::start_stop_deadline(&deadline));
    }
    void TearDown() override {
        core::set_leave_point_mark(nullptr, 0);
        Probe::release = true;
        main::claim_stop(&deadline);
    }

    // Many deadlines and polls.
    void let_deadlines_pass() const { std::this_thread::sleep_for(std::chrono::duration<double>(deadline.seconds * 10)); }

    // Waits (bounded far beyond any scheduling delay) for `done`.
    template <class F> static bool eventually(F done) {
        for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
            if (done()) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
};

TEST_F(Stop_Deadline_Test, a_call_that_holds_gpu_work_past_the_deadline_hands_the_end_to_the_deadline) {
    (void)main::note_gpu_work(&deadline, true);
    (void)main::note_leave_point(&deadline, true);
    Probe::stop = true;
    ASSERT_TRUE(eventually([] { return Probe::ends.load() == 1; }));
    EXPECT_EQ(main::stop_owner(&deadline), main::Stop_Owner::Deadline);
    // The call returns: the main thread parks instead of going on, and so it does at any later
    // note and at its own stop.
    std::thread main_thread([&] {
        (void)main::note_leave_point(&deadline, false);
        (void)main::note_gpu_work(&deadline, false);
        main::claim_stop(&deadline);
    });
    EXPECT_TRUE(eventually([] { return Probe::parks.load() == 1; }));
    Probe::release = true;
    main_thread.join();
    EXPECT_EQ(Probe::parks.load(), 3);
    EXPECT_EQ(Probe::ends.load(), 1);
}

TEST_F(Stop_Deadline_Test, the_deadline_never_acts_where_the_main_thread_may_hold_a_service_or_can_end_the_run) {
    struct Case {
        const char *what;
        bool stop;
        bool gpu_work;
        bool in_call;
    } cases[] = {
        {"a call held in GPU work and no stop", false, true, true},
        {"a stop outside GPU work", true, false, false},
        // GPU work between its calls: the log, the files, the asset package's requests.
        {"a stop while GPU work is in the services", true, true, false},
        // A UI frame's read from a slow share.
        {"a stop while a call outside GPU work holds the thread", true, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        (void)main::note_gpu_work(&deadline, c.gpu_work);
        (void)main::note_leave_point(&deadline, c.in_call);
        Probe::stop = c.stop;
        let_deadlines_pass();
        EXPECT_EQ(Probe::ends.load(), 0);
        EXPECT_EQ(main::stop_owner(&deadline), main::Stop_Owner::None);
        (void)main::note_leave_point(&deadline, false);
        (void)main::note_gpu_work(&deadline, false);
        Probe::stop = false;
    }
    EXPECT_EQ(Probe::parks.load(), 0);
}

TEST_F(Stop_Deadline_Test, once_the_deadline_takes_the_end_the_main_thread_goes_no_further) {
    // The main thread runs GPU work of short calls and of service work between them, as fast as
    // it can; the stop comes meanwhile. From the moment the deadline's thread ends the run (for
    // a while, as closing the files takes), the main thread must not reach its services again.
    Probe::end_takes = 50ms;
    std::atomic<int> service_uses_after_the_end{0};
    std::atomic<long> rounds{0};
    std::atomic<bool> quit{false};
    std::thread main_thread([&] {
        (void)main::note_gpu_work(&deadline, true);
        for (;;) {
            (void)main::note_leave_point(&deadline, true);
            (void)main::note_leave_point(&deadline, false);
            if (quit.load()) break;
            if (Probe::ending.load()) service_uses_after_the_end.fetch_add(1);
            rounds.fetch_add(1);
        }
    });
    ASSERT_TRUE(eventually([&] { return rounds.load() > 1000; }));
    Probe::stop = true;
    const bool ended = eventually([] { return Probe::ends.load() == 1; });
    quit = true;
    Probe::release = true;
    main_thread.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(Probe::parks.load(), 1);
    EXPECT_EQ(service_uses_after_the_end.load(), 0);
}

TEST_F(Stop_Deadline_Test, the_end_receives_what_the_main_thread_published_last) {
    main::Export_State *some_export = reinterpret_cast<main::Export_State *>(std::uintptr_t(64));
    main::publish_run_end(&deadline, {nullptr, false, false});
    main::publish_run_end(&deadline, {some_export, true, true});
    (void)main::note_gpu_work(&deadline, true);
    (void)main::note_leave_point(&deadline, true);
    Probe::stop = true;
    ASSERT_TRUE(eventually([] { return Probe::ends.load() == 1; }));
    EXPECT_EQ(Probe::ended_with.export_to_abandon, some_export);
    EXPECT_TRUE(Probe::ended_with.export_cut_short);
    EXPECT_TRUE(Probe::ended_with.keep_recovery_file);
}

TEST_F(Stop_Deadline_Test, a_ui_frame_inside_the_gpu_work_is_waited_for_and_the_work_after_it_is_not) {
    (void)main::note_gpu_work(&deadline, true);
    const bool was = main::note_gpu_work(&deadline, false);
    EXPECT_TRUE(was);
    // The frame's own slow read does not let the deadline in.
    (void)main::note_leave_point(&deadline, true);
    Probe::stop = true;
    let_deadlines_pass();
    EXPECT_EQ(Probe::ends.load(), 0);
    EXPECT_FALSE(main::note_gpu_work(&deadline, was));
    EXPECT_TRUE(eventually([] { return Probe::ends.load() == 1; }));
}

TEST_F(Stop_Deadline_Test, a_main_thread_that_claims_the_stop_first_keeps_it_through_later_gpu_work) {
    Probe::stop = true;
    main::claim_stop(&deadline);
    EXPECT_EQ(main::stop_owner(&deadline), main::Stop_Owner::Main_Thread);
    EXPECT_EQ(deadline.watcher, nullptr);
    // The shutdown's own GL work may be slow too: nobody takes the end from it.
    (void)main::note_gpu_work(&deadline, true);
    (void)main::note_leave_point(&deadline, true);
    let_deadlines_pass();
    (void)main::note_leave_point(&deadline, false);
    (void)main::note_gpu_work(&deadline, false);
    EXPECT_EQ(Probe::ends.load(), 0);
    EXPECT_EQ(Probe::parks.load(), 0);
    main::claim_stop(&deadline);  // a second claim is harmless
}

// The leave points of the packages (a driver call, a blocking read, a wait for a worker's
// read) reach the deadline through core's mark, on the watched thread only, nested or not.
main::Stop_Deadline *marked = nullptr;
bool mark(bool inside) { return main::note_leave_point(marked, inside); }

TEST_F(Stop_Deadline_Test, the_leave_points_of_the_watched_thread_alone_reach_the_deadline) {
    marked = &deadline;
    core::set_leave_point_mark(mark, core::current_thread_id());
    const auto in_call = [&] { return (deadline.state.load() & main::state_in_call) != 0; };
    {
        core::Leave_Point outer;
        EXPECT_TRUE(in_call());
        {
            core::Leave_Point inner;
            EXPECT_TRUE(in_call());
        }
        EXPECT_TRUE(in_call());  // the inner call's end keeps the outer call's state
    }
    EXPECT_FALSE(in_call());
    std::thread other([&] {
        core::Leave_Point elsewhere;
        EXPECT_FALSE(in_call());
    });
    other.join();
    // A call made under a service lock (a read of a zip entry under the archive's lock) is no
    // leave point: the ending thread may wait for that lock. Once the lock is given back it is.
    {
        kts::Mutex service{};
        kts::Recursive_Mutex nested{};
        kts::lock(&service);
        {
            core::Leave_Point under_lock;
            EXPECT_FALSE(in_call());
        }
        kts::unlock(&service);
        kts::lock(&nested);
        kts::lock(&nested);
        kts::unlock(&nested);
        {
            core::Leave_Point under_nested_lock;
            EXPECT_FALSE(in_call());
        }
        kts::unlock(&nested);
        core::Leave_Point free_again;
        EXPECT_TRUE(in_call());
        // Service work from inside the call (a driver's message logged by its callback): outside
        // meanwhile, inside again after.
        {
            core::Outside_Leave_Point logging;
            EXPECT_FALSE(in_call());
        }
        EXPECT_TRUE(in_call());
    }
    EXPECT_FALSE(in_call());
    // Held in such a call inside GPU work: the deadline takes the end, and the call's end parks.
    (void)main::note_gpu_work(&deadline, true);
    {
        core::Leave_Point held;
        Probe::stop = true;
        ASSERT_TRUE(eventually([] { return Probe::ends.load() == 1; }));
        EXPECT_EQ(Probe::parks.load(), 0);
        Probe::release = true;
    }
    EXPECT_EQ(Probe::parks.load(), 1);
}

// A watcher thread the system does not give is an answer, not an exception; the stop is then
// the main thread's own.
TEST(Stop_Deadline_Start, a_watcher_the_system_does_not_give_is_refused_without_an_exception) {
    main::Stop_Deadline deadline;
    kts::refuse_thread_starts_after(0);
    const bool started = main::start_stop_deadline(&deadline);
    kts::refuse_thread_starts_after(-1);
    EXPECT_FALSE(started);
    EXPECT_EQ(deadline.watcher, nullptr);
    main::claim_stop(&deadline);
    EXPECT_EQ(main::stop_owner(&deadline), main::Stop_Owner::Main_Thread);
}

}  // namespace
