// The splash screen: its rounded corners, frame schedule and progress line as tables; then the
// real window under the X server: hidden until compilation asks to present, torn down safely.
#include "fumoraxy2/splashscreen/splashscreen.h"

#include "kam/kam.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace splashscreen;

TEST(Splash_Corners, worked_alphas_and_mirror) {
    const u32 w = 40, h = 20;
    std::vector<u8> rgba(w * h * 4, 255);
    cut_top_corners(rgba, w);
    auto alpha = [&](u32 x, u32 y) { return int(rgba[(y * w + x) * 4 + 3]); };
    const int row0[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 75, 168, 228, 251, 254};
    for (u32 c = 0; c < 16; ++c) {
        EXPECT_EQ(alpha(c, 0), row0[c]) << c;
        EXPECT_EQ(alpha(w - 1 - c, 0), row0[c]) << "mirror " << c;
    }
    EXPECT_EQ(alpha(8, 1), 20);
    EXPECT_EQ(alpha(9, 1), 168);
    EXPECT_EQ(alpha(10, 1), 254);
    EXPECT_EQ(alpha(0, 15), 254);
    // Everything else keeps 255, and colour bytes never change.
    int changed = 0;
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x) {
            changed += alpha(x, y) != 255;
            for (int k = 0; k < 3; ++k) ASSERT_EQ(rgba[(y * w + x) * 4 + k], 255);
            if (y >= 16 || (x >= 16 && x < w - 16)) { ASSERT_EQ(alpha(x, y), 255) << x << "," << y; }
        }
    EXPECT_GT(changed, 2 * 40);
}

TEST(Splash_Schedule, thirty_frames_per_second_and_late_frames) {
    struct Case {
        f64 target, now;
        u32 sleep;
        f64 next;
    };
    const Case cases[] = {
        {0, 0, 33, 100.0 / 3},              // on time
        {1000, 990, 43, 1000 + 100.0 / 3},  // early: sleeps the rest
        {1000, 1033, 0, 1033 + 0.33333333333},  // just late: no sleep
        {1000, 1100, 0, 1100 - 15},          // very late: next waits shorten by at most 15 ms
    };
    for (const Case &c : cases) {
        Frame_Wait w = frame_wait(c.target, c.now);
        EXPECT_EQ(w.sleep_ms, c.sleep) << c.now;
        EXPECT_NEAR(w.next_target, c.next, 1e-6) << c.now;
    }
    EXPECT_EQ(progress_line_width(1.0, 640), 640);
    EXPECT_EQ(progress_line_width(0.5, 641), 320);
    EXPECT_EQ(progress_line_width(0, 640), 0);
}

TEST(Splash_Options, nosplash_anywhere) {
    using A = std::vector<std::string_view>;
    EXPECT_TRUE(splash_disabled(A{"fumoraxy", "--nosplash"}));
    EXPECT_TRUE(splash_disabled(A{"fumoraxy", "--nosplash", "scene.fumo"}));
    EXPECT_FALSE(splash_disabled(A{"fumoraxy", "scene.fumo"}));
    EXPECT_FALSE(splash_disabled(A{"fumoraxy", "--NoSplash"}));
}

// The JPG reader counted: the splash thread asks for its next frame at the end of each frame it
// draws, so the reads say how many frames it has drawn.
std::atomic<int> jpg_reads{0};
kam::Read_Proc real_jpg_read = nullptr;
bool counted_jpg_read(kam::Context *ctx, kio::Stream *stream, core::u64 flags, void **model) {
    ++jpg_reads;
    return real_jpg_read(ctx, stream, flags, model);
}
// Whether `count` frames have been read within 30 s.
bool frames_read(int count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (jpg_reads < count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return jpg_reads >= count;
}

TEST(Splash_Window, hidden_until_present_then_torn_down) {
    ASSERT_TRUE(kts::init(4));
    kio::Context kio_ctx;
    ASSERT_TRUE(kio::init(&kio_ctx, kts::context(), "fumoraxy", kio::Init_Flag::MEM));
    kam::Context kam_ctx;
    ASSERT_TRUE(kam::init(&kam_ctx, kts::context(), &kio_ctx));
    for (kam::Reader &reader : kam_ctx.readers)
        if (reader.name == "JPG") real_jpg_read = std::exchange(reader.read, counted_jpg_read);
    ASSERT_NE(real_jpg_read, nullptr);
    jpg_reads = 0;
    {
        Context zero;
        fini(&zero);  // an all-zero context
        fini(&zero);
    }
    Context c;
    ASSERT_TRUE(init(&c, &kio_ctx, &kam_ctx));
    EXPECT_EQ(c.frames, 90);
    auto *window = static_cast<SDL_Window *>(c.window);
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(w, window_width);
    EXPECT_EQ(h, window_height);
    // Frames drawn and not presented.
    ASSERT_TRUE(frames_read(5)) << "the splash thread drew no frames within 30 s";
    EXPECT_FALSE(SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN);
    // Compilation asks to present: the window appears within a few frames.
    c.progress.progress.exchange(0.5);
    c.progress.present.exchange(true);
    const int before = jpg_reads;
    bool shown = false;
    for (int i = 0; i < 3000 && !shown; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        shown = SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN;
    }
    EXPECT_TRUE(shown);
    // A few frames presented with the line before the teardown.
    EXPECT_TRUE(frames_read(before + 3)) << "the splash thread stopped drawing";
    fini(&c);
    EXPECT_EQ(c.window, nullptr);
    EXPECT_EQ(c.thread, nullptr);
    EXPECT_EQ(c.mount, nullptr);
    EXPECT_EQ(c.frames, 0);
    fini(&c);
    // The frame archive went with the splash.
    std::vector<kio::Ent> entries;
    EXPECT_FALSE(kio::list(&kio_ctx, "splash://", &entries));
    kam::fini(&kam_ctx);
    kio::fini(&kio_ctx);
    kts::fini();
}

}  // namespace
