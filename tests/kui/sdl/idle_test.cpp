// The main loop in a real window: after five seconds without input no frame is drawn, and a
// key pressed through the X server (XTEST, as a user's would arrive) or a termination signal
// ends the wait at once.
#include "kui/sdl/kui_sdl.h"

#include "platform_window.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Loop_Record {
    Clock::time_point start = Clock::now();
    std::vector<double> frames;  // seconds since start, one per UI frame
    std::atomic<double> key_sent{-1};
    double seconds() const { return std::chrono::duration<double>(Clock::now() - start).count(); }
    // The window's frame procedure: one entry per UI frame.
    static void record_frame(kui_sdl::Context *, void *u) {
        auto *r = static_cast<Loop_Record *>(u);
        r->frames.push_back(r->seconds());
    }
};

TEST(Idle_Loop, no_frames_after_five_idle_seconds_until_a_key_arrives) {
    Loop_Record run;
    kui_sdl_test::Platform_Window w("kui idle loop", Loop_Record::record_frame, nullptr, &run);
    kui_sdl::Context *platform = w.platform;
    ASSERT_NE(platform, nullptr);
    ASSERT_TRUE(kui_sdl::run_once(platform));  // shows the window
    ASSERT_EQ(std::system("xdotool search --sync --name 'kui idle loop' windowfocus --sync >/dev/null 2>&1"), 0);
    // The key goes out well after the loop has gone idle; the loop runs on this thread meanwhile.
    constexpr double key_at = 8.5;
    std::thread key([&] {
        while (run.seconds() < key_at) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        run.key_sent = run.seconds();
        (void)std::system("xdotool key --clearmodifiers a");
    });
    const double give_up = key_at + 20;
    bool loop_ran = true;
    while (run.seconds() < give_up) {
        if (!kui_sdl::run_once(platform)) {
            loop_ran = false;
            break;
        }
        if (run.key_sent >= 0 && run.frames.back() > run.key_sent + 0.05 && run.frames.size() > 3) break;
    }
    key.join();
    w.close();
    ASSERT_TRUE(loop_ran);

    const double sent = run.key_sent;
    ASSERT_GE(sent, 0);
    // The last frame before the key and the first one after it.
    double before = -1, after = -1;
    for (double t : run.frames) {
        if (t < sent) before = t;
        else if (after < 0) after = t;
    }
    ASSERT_GE(before, 0);
    ASSERT_GE(after, 0) << "no frame after the key";
    // Frames ran until the idle wait began, five seconds after the focus change (with margin for
    // a slow machine), and none ran from then to the key.
    EXPECT_LT(before, 7.5) << "frames were still drawn " << before << " s in";
    EXPECT_GT(before, 4.0) << "the loop went idle early";
    // The key ended the wait within a second (the wait polls every 10 ms).
    EXPECT_LT(after - sent, 1.0);
}

// A slow machine: the application's step after the frame that took a key outlasts the idle
// wait's five seconds. What the key started still reaches the screen: three more frames are
// drawn before the loop waits, as a test driving the window by frames relies on too.
struct Slow_Step_Record : Loop_Record {
    std::atomic<long> frame_count{0};
    std::atomic<long> key_frame{-1};  // the frame that took the key (its index)
    bool slept = false;
    static void record_frame(kui_sdl::Context *ctx, void *u) {
        auto *r = static_cast<Slow_Step_Record *>(u);
        const kui::Io &io = ctx->ui->io;
        if (r->key_frame < 0 && (io.key_pressed.has(kui::Key::A) || io.key_down.has(kui::Key::A)))
            r->key_frame = r->frame_count.load();
        ++r->frame_count;
    }
    static void slow_step(kui_sdl::Context *, void *u) {
        auto *r = static_cast<Slow_Step_Record *>(u);
        if (r->key_frame >= 0 && !r->slept) {
            r->slept = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5500));
        }
    }
    long frames_after_key() const { return key_frame < 0 ? 0 : frame_count - 1 - key_frame; }
};

TEST(Idle_Loop, three_frames_follow_an_input_when_the_step_after_it_outlasts_the_wait) {
    Slow_Step_Record run;
    kui_sdl_test::Platform_Window w("kui idle slow step", Slow_Step_Record::record_frame, Slow_Step_Record::slow_step,
                                    &run);
    kui_sdl::Context *platform = w.platform;
    ASSERT_NE(platform, nullptr);
    ASSERT_TRUE(kui_sdl::run_once(platform));
    ASSERT_EQ(std::system("xdotool search --sync --name 'kui idle slow step' windowfocus --sync >/dev/null 2>&1"), 0);
    (void)std::system("xdotool key --clearmodifiers a");
    // Once three frames followed the key, or at the limit, an event wakes the loop if it waits;
    // the frames counted then came without help.
    std::atomic<long> frames_by_themselves{-1};
    const double limit = run.seconds() + 15;
    std::thread guard([&] {
        while (run.frames_after_key() < 3 && run.seconds() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        frames_by_themselves = run.frames_after_key();
        SDL_Event wake{};
        wake.type = SDL_USEREVENT;
        (void)SDL_PushEvent(&wake);
    });
    while (frames_by_themselves < 0 && run.seconds() < limit + 10)
        if (!kui_sdl::run_once(platform)) break;
    guard.join();
    w.close();
    ASSERT_GE(run.key_frame.load(), 0) << "no frame took the key";
    ASSERT_TRUE(run.slept);
    EXPECT_GE(frames_by_themselves.load(), 3) << "the loop went idle too soon after the key";
}

// Timed work of the application (a recovery autosave): the idle wait ends when the wake time
// comes, one frame runs for it without input, and the loop waits again at once.
struct Wake_Record : Loop_Record {
    double wake_at = 9.0;  // seconds since start; well after the loop has gone idle
    double wake_wall = 0;  // the same moment on the wall clock
    static void record_frame(kui_sdl::Context *ctx, void *u) {
        auto *r = static_cast<Wake_Record *>(u);
        r->frames.push_back(r->seconds());
        // As the application does: each frame names the next wake, later ones once it has come.
        const double now = kui_sdl::wall_clock_seconds();
        ctx->wake_time = now < r->wake_wall ? r->wake_wall : now + 1000;
    }
};

TEST(Idle_Loop, the_wake_time_ends_the_idle_wait_for_one_frame) {
    Wake_Record run;
    run.wake_wall = kui_sdl::wall_clock_seconds() + 1000;
    kui_sdl_test::Platform_Window w("kui idle wake", Wake_Record::record_frame, nullptr, &run);
    kui_sdl::Context *platform = w.platform;
    ASSERT_NE(platform, nullptr);
    ASSERT_TRUE(kui_sdl::run_once(platform));
    // The clock starts once the window is shown: the loop idles five seconds after that.
    run.frames.clear();
    run.start = Clock::now();
    run.wake_wall = kui_sdl::wall_clock_seconds() + run.wake_at;
    // An event ends the test's loop three seconds after the wake, whether or not it waits.
    const double stop_at = run.wake_at + 3;
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        while (run.seconds() < stop_at) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stopped = true;
        SDL_Event wake{};
        wake.type = SDL_USEREVENT;
        (void)SDL_PushEvent(&wake);
    });
    bool loop_ran = true;
    while (!stopped && loop_ran) loop_ran = kui_sdl::run_once(platform);
    stopper.join();
    w.close();
    ASSERT_TRUE(loop_ran);
    long idle_before = 0, woken = 0;
    double first_woken = -1;
    for (double t : run.frames) {
        if (t > 7.0 && t < run.wake_at) ++idle_before;
        if (t >= run.wake_at && t < stop_at) {
            if (woken++ == 0) first_woken = t;
        }
    }
    EXPECT_EQ(idle_before, 0) << "the loop did not go idle before the wake time";
    // The wait polls every 10 ms; a second covers a loaded machine.
    ASSERT_GE(first_woken, 0) << "no frame at the wake time";
    EXPECT_LT(first_woken - run.wake_at, 1.0);
    EXPECT_EQ(woken, 1) << "the loop did not wait again after the woken frame";
}

// Last in this program: the signal, once taken, ends every later loop of the process too.
TEST(Idle_Loop, a_termination_signal_ends_the_idle_wait) {
    Loop_Record run;
    kui_sdl_test::Platform_Window w("kui idle signal", Loop_Record::record_frame, nullptr, &run);
    kui_sdl::Context *platform = w.platform;
    ASSERT_NE(platform, nullptr);
    ASSERT_TRUE(kui_sdl::run_once(platform));
    // SIGTERM well after the loop has gone idle, as a service manager stopping the program.
    constexpr double signal_at = 8.5;
    std::atomic<double> sent{-1}, ended{-1};
    std::thread stopper([&] {
        while (run.seconds() < signal_at) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        sent = run.seconds();
        (void)::kill(::getpid(), SIGTERM);
        // A hang guard: a loop that keeps waiting is woken by an event after ten seconds, so
        // that the test fails on the time instead of waiting for ever.
        while (ended < 0 && run.seconds() < sent + 10) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        SDL_Event wake{};
        wake.type = SDL_USEREVENT;
        (void)SDL_PushEvent(&wake);
    });
    const double give_up = signal_at + 30;
    while (run.seconds() < give_up) {
        if (!kui_sdl::run_once(platform)) {
            ended = run.seconds();
            break;
        }
    }
    stopper.join();
    w.close();
    EXPECT_TRUE(kui_sdl::termination_requested());
    ASSERT_GE(ended, 0) << "the loop outlasted the signal";
    ASSERT_FALSE(run.frames.empty());
    double before = -1;
    for (double t : run.frames)
        if (t < sent) before = t;
    EXPECT_LT(before, 7.5) << "the loop was not idle when the signal came";
    // The wait polls every 10 ms.
    EXPECT_LT(ended - sent, 1.0);
}

}  // namespace
