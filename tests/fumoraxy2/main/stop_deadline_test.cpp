// Who ends a run told to stop: the main thread, unless a call that nothing interrupts (a driver
// call, a blocking read, a program build, a wait for a worker) holds it past the deadline, and
// then the deadline's thread, with the main thread never coming back from that call.
#include "fumoraxy2/main/stop_deadline.h"

#include "core/leave_point.h"
#include "kts/kts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <chrono>
#include <optional>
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
    // What the main thread's state asks of the end, as run_end_now gives it.
    static inline main::Run_End state_now;
    static inline std::atomic<int> asked_for_state{0};
    // How long the run's end takes: a main thread that could go on would do so meanwhile.
    static inline std::chrono::milliseconds end_takes{0};

    static bool stop_requested() { return stop.load(); }
    static void end_run(const main::Run_End &end) {
        ended_with = end;
        ending = true;
        std::this_thread::sleep_for(end_takes);
        ends.fetch_add(1);
    }
    static main::Run_End run_end_now() {
        asked_for_state.fetch_add(1);
        return state_now;
    }
    static void park() {
        parks.fetch_add(1);
        while (!release.load()) std::this_thread::sleep_for(1ms);
    }
};

struct Stop_Deadline_Test : ::testing::Test {
    main::Stop_Deadline deadline;

    void SetUp() override {
        reset_probe();
        start(&deadline);
    }
    static void start(main::Stop_Deadline *d) {
        d->seconds = 0.05;
        d->poll_seconds = 0.002;
        d->stop_requested = Probe::stop_requested;
        d->end_run = Probe::end_run;
        d->park = Probe::park;
        d->run_end_now = Probe::run_end_now;
        ASSERT_TRUE(main::start_stop_deadline(d));
    }
    static void reset_probe() {
        Probe::stop = false;
        Probe::ends = 0;
        Probe::ending = false;
        Probe::parks = 0;
        Probe::release = false;
        Probe::ended_with = {};
        Probe::end_takes = 0ms;
        Probe::state_now = {};
        Probe::asked_for_state = 0;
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

using core::Leave_Kind;

TEST_F(Stop_Deadline_Test, a_call_that_holds_the_main_thread_past_the_deadline_hands_the_end_to_the_deadline) {
    // Whatever the thread does around the call: a program build at start-up, a read, a wait.
    EXPECT_EQ(main::note_leave_point(&deadline, Leave_Kind::Program_Build), Leave_Kind::None);
    Probe::stop = true;
    ASSERT_TRUE(eventually([] { return Probe::ends.load() == 1; }));
    EXPECT_EQ(main::stop_owner(&deadline), main::Stop_Owner::Deadline);
    EXPECT_EQ(Probe::ended_with.held_in, Leave_Kind::Program_Build);
    // The call returns: the main thread parks instead of going on, and so it does at any later
    // note and at its own stop.
    std::thread main_thread([&] {
        (void)main::note_leave_point(&deadline, Leave_Kind::None);
        (void)main::note_leave_point(&deadline, Leave_Kind::File_Read);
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
        Leave_Kind in_call;
    } cases[] = {
        {"a call that holds the thread and no stop", false, Leave_Kind::Gpu_Work},
        // Between calls: the log, the files, the asset package's requests.
        {"a stop while the thread is outside every call", true, Leave_Kind::None},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        (void)main::note_leave_point(&deadline, c.in_call);
        Probe::stop = c.stop;
        let_deadlines_pass();
        EXPECT_EQ(Probe::ends.load(), 0);
        EXPECT_EQ(main::stop_owner(&deadline), main::Stop_Owner::None);
        (void)main::note_leave_point(&deadline, Leave_Kind::None);
        Probe::stop = false;
    }
    EXPECT_EQ(Probe::parks.load(), 0);
}

// The take reads the state, then decides in one compare-and-swap. Each case holds the deadline's
// thread between the two while the main thread does something, then lets it decide: a take that
// did not see the main thread's step would end the run while that thread goes on into the
// services (a read and a store instead of the swap), or leave both owning the stop.
TEST_F(Stop_Deadline_Test, the_take_and_the_main_threads_step_come_in_one_order_whichever_comes_between) {
    struct Case {
        const char *what;
        void (*between)(main::Stop_Deadline *d);
        bool taken;                // the deadline owns the stop once it decided
        main::Stop_Owner owner;
    } cases[] = {
        {"the call returns", [](main::Stop_Deadline *d) { (void)main::note_leave_point(d, Leave_Kind::None); }, false,
         main::Stop_Owner::None},
        {"the call returns and the main thread claims the stop",
         [](main::Stop_Deadline *d) {
             (void)main::note_leave_point(d, Leave_Kind::None);
             main::claim_stop(d);
         },
         false, main::Stop_Owner::Main_Thread},
        {"the call returns and a call of another kind begins",
         [](main::Stop_Deadline *d) {
             (void)main::note_leave_point(d, Leave_Kind::None);
             (void)main::note_leave_point(d, Leave_Kind::File_Read);
         },
         true, main::Stop_Owner::Deadline},
    };
    static std::atomic<int> held{0};
    static std::atomic<bool> go{false};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        reset_probe();
        std::optional<main::Stop_Deadline> case_deadline;
        main::Stop_Deadline *d = &case_deadline.emplace();
        held = 0;
        go = false;
        // Only the first read is held; the decisions after it run free.
        d->test_step = [](main::Stop_Step step) {
            if (step != main::Stop_Step::Take_Read || held.fetch_add(1) != 0) return;
            while (!go.load()) std::this_thread::sleep_for(1ms);
        };
        start(d);
        (void)main::note_leave_point(d, Leave_Kind::Gpu_Work);
        Probe::stop = true;
        ASSERT_TRUE(eventually([] { return held.load() >= 1; }));
        std::thread main_thread([&] { c.between(d); });
        if (c.owner == main::Stop_Owner::Main_Thread) {
            // The claim's swap comes first, then it waits for the deadline's thread to end: the
            // take, let go, must fail.
            ASSERT_TRUE(eventually([&] { return main::stop_owner(d) == main::Stop_Owner::Main_Thread; }));
            go = true;
            main_thread.join();
        } else {
            main_thread.join();
            go = true;
        }
        if (c.taken) {
            ASSERT_TRUE(eventually([] { return Probe::ends.load() == 1; }));
            EXPECT_EQ(Probe::ended_with.held_in, Leave_Kind::File_Read);
        } else {
            let_deadlines_pass();
            EXPECT_EQ(Probe::ends.load(), 0);
        }
        EXPECT_EQ(main::stop_owner(d), c.owner);
        EXPECT_EQ(Probe::parks.load(), 0);
        Probe::release = true;
        // The call of the case returns: after a take the main thread goes no further.
        (void)main::note_leave_point(d, Leave_Kind::None);
        EXPECT_EQ(Probe::parks.load(), c.taken ? 1 : 0);
        main::claim_stop(d);
    }
}

TEST_F(Stop_Deadline_Test, once_the_deadline_takes_the_end_the_main_thread_goes_no_further) {
    // The main thread runs short calls and service work between them, as fast as
    // it can; the stop comes meanwhile. From the moment the deadline's thread ends the run (for
    // a while, as closing the files takes), the main thread must not reach its services again.
    Probe::end_takes = 50ms;
    std::atomic<int> service_uses_after_the_end{0};
    std::atomic<long> rounds{0};
    std::atomic<bool> quit{false};
    std::thread main_thread([&] {
        for (;;) {
            (void)main::note_leave_point(&deadline, Leave_Kind::Gpu_Work);
            (void)main::note_leave_point(&deadline, Leave_Kind::None);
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

// What the end needs is asked of the main thread as it enters its outermost leave point, so it is
// never older than the call the thread is held in; a call inside another asks nothing.
TEST_F(Stop_Deadline_Test, the_end_receives_the_main_threads_state_at_the_entry_of_the_call_it_is_held_in) {
    main::Export_State *some_export = reinterpret_cast<main::Export_State *>(std::uintptr_t(64));
    (void)main::note_leave_point(&deadline, Leave_Kind::Gpu_Work);
    (void)main::note_leave_point(&deadline, Leave_Kind::None);
    EXPECT_EQ(Probe::asked_for_state.load(), 1);
    Probe::state_now = {.export_to_abandon = some_export,
                        .export_cut_short = true,
                        .keep_recovery_file = true,
                        .recovery_autosaved_at = 12.5};
    (void)main::note_leave_point(&deadline, Leave_Kind::Other_Thread);
    Probe::state_now = {};
    (void)main::note_leave_point(&deadline, Leave_Kind::File_Read);  // a read inside that wait
    EXPECT_EQ(Probe::asked_for_state.load(), 2);
    Probe::stop = true;
    ASSERT_TRUE(eventually([] { return Probe::ends.load() == 1; }));
    EXPECT_EQ(Probe::ended_with.export_to_abandon, some_export);
    EXPECT_TRUE(Probe::ended_with.export_cut_short);
    EXPECT_TRUE(Probe::ended_with.keep_recovery_file);
    EXPECT_EQ(Probe::ended_with.recovery_autosaved_at, 12.5);
    EXPECT_EQ(Probe::ended_with.held_in, Leave_Kind::File_Read);
    Probe::release = true;
}

TEST_F(Stop_Deadline_Test, a_main_thread_that_claims_the_stop_first_keeps_it_through_later_gpu_work) {
    Probe::stop = true;
    main::claim_stop(&deadline);
    EXPECT_EQ(main::stop_owner(&deadline), main::Stop_Owner::Main_Thread);
    EXPECT_EQ(deadline.watcher, nullptr);
    // The shutdown's own GL work may be slow too: nobody takes the end from it.
    (void)main::note_leave_point(&deadline, Leave_Kind::Gpu_Work);
    let_deadlines_pass();
    (void)main::note_leave_point(&deadline, Leave_Kind::None);
    EXPECT_EQ(Probe::ends.load(), 0);
    EXPECT_EQ(Probe::parks.load(), 0);
    main::claim_stop(&deadline);  // a second claim is harmless
}

// The leave points of the packages (a driver call, a blocking read, a wait for a worker's
// read) reach the deadline through core's mark, on the watched thread only, nested or not.
main::Stop_Deadline *marked = nullptr;
Leave_Kind mark(Leave_Kind inside) { return main::note_leave_point(marked, inside); }

TEST_F(Stop_Deadline_Test, the_leave_points_of_the_watched_thread_alone_reach_the_deadline) {
    marked = &deadline;
    core::set_leave_point_mark(mark, core::current_thread_id());
    const auto in_call = [&] { return main::leave_kind_of(deadline.state.load()) != Leave_Kind::None; };
    {
        core::Leave_Point outer(Leave_Kind::Other_Thread);
        EXPECT_TRUE(in_call());
        {
            core::Leave_Point inner(Leave_Kind::File_Read);
            EXPECT_EQ(main::leave_kind_of(deadline.state.load()), Leave_Kind::File_Read);
        }
        // The inner call's end keeps the outer call's state.
        EXPECT_EQ(main::leave_kind_of(deadline.state.load()), Leave_Kind::Other_Thread);
    }
    EXPECT_FALSE(in_call());
    std::thread other([&] {
        core::Leave_Point elsewhere(Leave_Kind::Gpu_Work);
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
            core::Leave_Point under_lock(Leave_Kind::Gpu_Work);
            EXPECT_FALSE(in_call());
        }
        kts::unlock(&service);
        kts::lock(&nested);
        kts::lock(&nested);
        kts::unlock(&nested);
        {
            core::Leave_Point under_nested_lock(Leave_Kind::Gpu_Work);
            EXPECT_FALSE(in_call());
        }
        kts::unlock(&nested);
        core::Leave_Point free_again(Leave_Kind::Gpu_Work);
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
    // Held in such a call: the deadline takes the end, and the call's end parks.
    {
        core::Leave_Point held(Leave_Kind::Program_Build);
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

// Long work that is no call (a walk of every node of a large graph) offers a leave point at its
// items: only while the deadline wants one, so that the deadline ends the run there, and never
// once the main thread owns the stop.
TEST_F(Stop_Deadline_Test, long_work_of_the_main_thread_offers_the_deadline_a_leave_point_while_it_wants_one) {
    marked = &deadline;
    std::atomic<bool> quit{false};
    std::atomic<long> offers{0};
    std::thread main_thread([&] {
        core::set_leave_point_mark(mark, core::current_thread_id());
        for (core::u64 i = 0; !quit.load(); ++i) {
            core::offer_leave_point(i);
            offers.fetch_add(1);
        }
    });
    ASSERT_TRUE(eventually([&] { return offers.load() > 100000; }));
    // No stop: the work goes on, never inside a leave point for the deadline to take.
    EXPECT_FALSE(core::leave_point_wanted.load());
    Probe::stop = true;
    ASSERT_TRUE(eventually([] { return Probe::ends.load() == 1; }));
    EXPECT_EQ(Probe::ended_with.held_in, Leave_Kind::Long_Work);
    EXPECT_EQ(main::stop_owner(&deadline), main::Stop_Owner::Deadline);
    quit = true;
    Probe::release = true;
    main_thread.join();
    EXPECT_EQ(Probe::parks.load(), 1);  // at the end of the offered leave point
}

TEST_F(Stop_Deadline_Test, a_main_thread_that_owns_the_stop_is_offered_no_leave_point) {
    Probe::stop = true;
    let_deadlines_pass();  // the main thread is in no call: the deadline wants one meanwhile
    EXPECT_TRUE(core::leave_point_wanted.load());
    main::claim_stop(&deadline);
    EXPECT_FALSE(core::leave_point_wanted.load());
    EXPECT_EQ(Probe::ends.load(), 0);
}

}  // namespace
