// The main loop in a real window: after five seconds without input no frame is drawn, and a
// key pressed through the X server (XTEST, as a user's would arrive) wakes the loop at once.
#include "kui/sdl/kui_sdl.h"

#include "platform_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Loop_Record {
    Clock::time_point start = Clock::now();
    std::vector<double> frames;  // seconds since start, one per UI frame
    std::atomic<double> key_sent{-1};
    double seconds() const { return std::chrono::duration<double>(Clock::now() - start).count(); }
};

TEST(Idle_Loop, no_frames_after_five_idle_seconds_until_a_key_arrives) {
    Loop_Record run;
    auto record_frame = [](kui_sdl::Context *, void *u) {
        auto *r = static_cast<Loop_Record *>(u);
        r->frames.push_back(r->seconds());
    };
    kui_sdl_test::Platform_Window w("kui idle loop", record_frame, nullptr, &run);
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

}  // namespace
