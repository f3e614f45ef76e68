// A termination signal that comes while a frame's user interface is built: that frame is neither
// drawn nor presented, nor followed by the application's step, and the loop ends with it. Its own
// program, as the signal, once taken, ends every later loop of the process.
#include "kui/sdl/kui_sdl.h"

#include "platform_window.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

namespace {

struct Loop {
    int frames = 0;
    int steps = 0;
    int signal_in_frame = 0;  // the frame whose update the signal comes in (from 1)
};

TEST(Stop_Frame, a_frame_a_termination_signal_comes_in_is_not_drawn) {
    fumo_test::Temp_Dir temp;
    const std::filesystem::path report = std::filesystem::path(temp.path) / "frames";
    Loop loop{.signal_in_frame = 2};
    kui_sdl_test::Platform_Window w(
        "stop frame",
        [](kui_sdl::Context *, void *u) {
            auto *l = static_cast<Loop *>(u);
            // Taken on this thread before raise returns.
            if (++l->frames == l->signal_in_frame) (void)std::raise(SIGTERM);
        },
        [](kui_sdl::Context *, void *u) { ++static_cast<Loop *>(u)->steps; }, &loop, report.string());
    ASSERT_NE(w.platform, nullptr);
    ASSERT_TRUE(kui_sdl::run_once(w.platform));
    EXPECT_EQ(fumo_test::read_native_file(report), "1 0\n");
    EXPECT_FALSE(kui_sdl::run_once(w.platform));
    const std::string presented = fumo_test::read_native_file(report);
    const int frames = loop.frames, steps = loop.steps;
    const bool quit = w.platform->quit;
    w.close();
    EXPECT_TRUE(kui_sdl::termination_requested());
    EXPECT_TRUE(quit);
    EXPECT_EQ(frames, 2);
    EXPECT_EQ(presented, "1 0\n") << "the frame the signal came in was presented";
    EXPECT_EQ(steps, 1) << "the application stepped after the signal";
}

}  // namespace
