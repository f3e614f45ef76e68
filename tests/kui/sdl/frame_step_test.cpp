// The platform step's refusals: a step asked for while a frame is drawn (a yield from inside
// the frame) is skipped without ending the loop; after quit nothing runs, not even the loop.
#include "kui/sdl/kui_sdl.h"

#include "core/log.h"
#include "platform_window.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Warnings {
    std::vector<std::string> lines;
    static void sink(void *user, const core::Log_Message &m) {
        if (m.level == core::Log_Level::Warning) static_cast<Warnings *>(user)->lines.push_back(m.text);
    }
};

int frames = 0;
void count_frame(kui_sdl::Context *, void *) { ++frames; }

TEST(Frame_Step, re_entrant_step_is_refused_without_quitting) {
    Warnings w;
    (void)core::set_log_sink(&Warnings::sink, &w);
    kui_sdl::Context ctx;
    ctx.in_frame = true;
    ctx.frame_update = count_frame;
    frames = 0;
    EXPECT_FALSE(kui_sdl::step(&ctx));
    EXPECT_FALSE(ctx.quit);
    EXPECT_EQ(frames, 0);
    ASSERT_EQ(w.lines.size(), 1u);
    (void)core::set_log_sink(nullptr, nullptr);
}

TEST(Frame_Step, after_quit_neither_step_nor_loop_runs) {
    kui_sdl::Context ctx;
    ctx.quit = true;
    ctx.frame_update = count_frame;
    ctx.step = count_frame;
    frames = 0;
    EXPECT_FALSE(kui_sdl::step(&ctx));
    kui_sdl::run(&ctx);  // returns at once: no frame, no window shown
    EXPECT_EQ(frames, 0);
    EXPECT_FALSE(ctx.shown);
}

// While the window system holds the loop in a move or resize, the timer's step draws the user
// interface but leaves the application's step to the loop; the loop's iteration runs both.
TEST(Frame_Step, move_timer_step_runs_the_ui_frame_without_the_application_step) {
    struct Counts {
        int frames = 0, steps = 0;
    } counts;
    kui_sdl_test::Platform_Window w(
        "move timer", [](kui_sdl::Context *, void *u) { ++static_cast<Counts *>(u)->frames; },
        [](kui_sdl::Context *, void *u) { ++static_cast<Counts *>(u)->steps; }, &counts);
    kui_sdl::Context *platform = w.platform;
    ASSERT_NE(platform, nullptr);
    EXPECT_TRUE(kui_sdl::move_timer_step(platform));
    EXPECT_TRUE(kui_sdl::move_timer_step(platform));
    EXPECT_EQ(counts.frames, 2);
    EXPECT_EQ(counts.steps, 0);
    EXPECT_TRUE(kui_sdl::run_once(platform));
    EXPECT_EQ(counts.frames, 3);
    EXPECT_EQ(counts.steps, 1);
    // After quit the timer's step is refused like any other.
    platform->quit = true;
    EXPECT_FALSE(kui_sdl::move_timer_step(platform));
    EXPECT_EQ(counts.frames, 3);
}

// The frame report counts every presented frame, the move timer's too, from 0 at start; one that
// cannot be written stops with a warning while the loop goes on.
TEST(Frame_Step, the_frame_report_counts_presented_frames) {
    fumo_test::Temp_Dir temp;
    const std::filesystem::path dir = temp.path, report = dir / "frames";
    {
        kui_sdl_test::Platform_Window w("frame report", count_frame, nullptr, nullptr, report.string());
        ASSERT_NE(w.platform, nullptr);
        EXPECT_EQ(fumo_test::read_native_file(report), "0 0\n");
        EXPECT_TRUE(kui_sdl::move_timer_step(w.platform));
        EXPECT_TRUE(kui_sdl::run_once(w.platform));
        EXPECT_EQ(fumo_test::read_native_file(report), "2 0\n");
        EXPECT_FALSE(std::filesystem::exists(dir / "frames.next"));
    }
    {
        Warnings warnings;
        (void)core::set_log_sink(&Warnings::sink, &warnings);
        kui_sdl_test::Platform_Window w("frame report", count_frame, nullptr, nullptr, (dir / "none" / "frames").string());
        (void)core::set_log_sink(nullptr, nullptr);
        ASSERT_NE(w.platform, nullptr);
        EXPECT_TRUE(kui_sdl::run_once(w.platform));
        EXPECT_TRUE(std::any_of(warnings.lines.begin(), warnings.lines.end(),
                                [](const std::string &l) { return l.find("frame report") != std::string::npos; }));
    }
}

// SIGUSR1 asks to hear when the window has settled: the report's second number counts the
// answers. Work the application has pending holds the answer back however many frames pass;
// once it is done, the answer comes after two more frames (more when the window system's own
// events fall into them), and a second request needs two frames of its own. The request also
// ends the idle wait: the step after it returns although no event came.
TEST(Frame_Step, a_settle_request_is_answered_once_no_work_is_pending) {
    fumo_test::Temp_Dir temp;
    const std::filesystem::path report = temp.path / "frames";
    static bool working = false;
    kui_sdl_test::Platform_Window w("settle", count_frame, nullptr, nullptr, report.string());
    ASSERT_NE(w.platform, nullptr);
    w.platform->keep_running = [](kui_sdl::Context *, void *) { return working; };
    auto answered = [&] {
        const std::string line = fumo_test::read_native_file(report);
        return std::stoull(line.substr(line.find(' ') + 1));
    };
    // The frames it takes until `count` requests are answered (none more than 200).
    auto frames_until = [&](unsigned long long count) {
        int n = 0;
        while (answered() < count && n < 200) {
            EXPECT_TRUE(kui_sdl::run_once(w.platform));
            ++n;
        }
        return n;
    };
    ASSERT_TRUE(kui_sdl::run_once(w.platform));
    working = true;
    ASSERT_EQ(std::raise(SIGUSR1), 0);
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(kui_sdl::run_once(w.platform));
    EXPECT_EQ(answered(), 0u);
    working = false;
    EXPECT_GE(frames_until(1), 2);
    EXPECT_EQ(answered(), 1u);
    // Answered, the count stays.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(kui_sdl::run_once(w.platform));
    EXPECT_EQ(answered(), 1u);
    ASSERT_EQ(std::raise(SIGUSR1), 0);
    EXPECT_GE(frames_until(2), 2);
    EXPECT_EQ(answered(), 2u);
    // Idle: the step ends in a wait for an event, which a request ends. Requests come from
    // another thread until the step has returned, so one comes while it waits.
    w.platform->last_active_time = -1e9;
    w.platform->frames_since_active = 100;
    std::atomic<bool> returned{false};
    std::thread asker([&] {
        while (!returned) {
            (void)std::raise(SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const bool stepped = kui_sdl::run_once(w.platform);
    returned = true;
    asker.join();
    ASSERT_TRUE(stepped);
    EXPECT_LT(frames_until(3), 200);
    EXPECT_EQ(answered(), 3u);
}

// A program that takes SIGUSR1 for a request of its own (a test harness's snapshot) before the
// window opens keeps it: its handler still runs, and the request is still a settle request.
volatile std::sig_atomic_t own_requests = 0;
void count_own_request(int) { own_requests = own_requests + 1; }

TEST(Frame_Step, an_earlier_sigusr1_handler_still_runs_beside_the_settle_request) {
    fumo_test::Temp_Dir temp;
    const std::filesystem::path report = temp.path / "frames";
    std::signal(SIGUSR1, count_own_request);
    kui_sdl_test::Platform_Window w("own request", count_frame, nullptr, nullptr, report.string());
    ASSERT_NE(w.platform, nullptr);
    auto answered = [&] {
        const std::string line = fumo_test::read_native_file(report);
        return std::stoull(line.substr(line.find(' ') + 1));
    };
    ASSERT_TRUE(kui_sdl::run_once(w.platform));
    const auto before = answered();
    ASSERT_EQ(std::raise(SIGUSR1), 0);
    EXPECT_EQ(own_requests, 1);
    for (int i = 0; i < 200 && answered() == before; ++i) ASSERT_TRUE(kui_sdl::run_once(w.platform));
    EXPECT_EQ(answered(), before + 1);
}

// A still frame (nothing new to draw, no input) is left out by the back end but counted in the
// report: the screen shows it. A frame update that asks for presentation is drawn.
bool present_this_frame = false;
void still_frame(kui_sdl::Context *ctx, void *) { ctx->ui->renderer.draw_list->must_present = present_this_frame; }

TEST(Frame_Step, a_still_frame_is_left_out_but_counted) {
    fumo_test::Temp_Dir temp;
    const std::filesystem::path report = std::filesystem::path(temp.path) / "frames";
    kui_sdl_test::Platform_Window w("still frames", still_frame, nullptr, nullptr, report.string());
    ASSERT_NE(w.platform, nullptr);
    // Frames follow each other without input: the loop never idles here.
    w.platform->keep_running = [](kui_sdl::Context *, void *) { return true; };
    const kui_renderer::Renderer &r = w.platform->ui->renderer;
    ASSERT_TRUE(r.backend->frames_presented);
    auto presented = [&] { return r.backend->frames_presented(r.ctx); };
    present_this_frame = false;
    // The window's own events (shown, exposed, focus) draw the frames they arrive in; once they
    // stop, a frame is left out.
    bool left_out = false;
    for (int i = 0; i < 1000 && !left_out; ++i) {
        const core::u64 before = presented();
        ASSERT_TRUE(kui_sdl::run_once(w.platform));
        left_out = presented() == before;
    }
    EXPECT_TRUE(left_out);
    EXPECT_EQ(fumo_test::read_native_file(report), std::to_string(w.platform->frames_done) + " 0\n");
    present_this_frame = true;
    const core::u64 before = presented();
    ASSERT_TRUE(kui_sdl::run_once(w.platform));
    EXPECT_EQ(presented(), before + 1);
    present_this_frame = false;
    // Without work asked for, a frame left out (so without input: input draws its frame) is
    // followed by the idle poll's pause of 10 ms before the next one.
    w.platform->keep_running = nullptr;
    int timed = 0;
    for (int i = 0; i < 20; ++i) {
        const core::u64 start_presented = presented();
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_TRUE(kui_sdl::run_once(w.platform));
        const auto took = std::chrono::steady_clock::now() - t0;
        if (presented() != start_presented) continue;
        EXPECT_GE(took, std::chrono::milliseconds(10));
        ++timed;
    }
    EXPECT_GT(timed, 0);
}

}  // namespace
