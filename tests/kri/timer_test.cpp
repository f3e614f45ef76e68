#include "kri/kri_internal.h"

#include <gtest/gtest.h>

using namespace kri;

namespace {

// A clock the test moves by hand; sleeping moves it too.
struct Fake_Clock {
    static inline u64 now = 0;
    static inline std::vector<u32> sleeps;
    static constexpr u64 FREQUENCY = 1000000;  // ticks of a microsecond
    static Frame_Clock make() {
        now = 0;
        sleeps.clear();
        return {[] { return now; }, [] { return FREQUENCY; },
                [](u32 ms) {
                    sleeps.push_back(ms);
                    now += u64(ms) * 1000;
                }};
    }
};

std::vector<f64> values(const std::vector<Timer_Sample> &list) {
    std::vector<f64> out;
    for (auto &s : list) out.push_back(s.value);
    return out;
}

}  // namespace

TEST(Frame_Timer, TheFirstUpdateClosesAPeriodAndLaterOnesLastASecond) {
    Frame_Timer t;
    frame_timer_init(&t, Fake_Clock::make());
    Fake_Clock::now = 2500000;  // 2.5 s after start: past one second's ticks
    frame_timer_update(&t);
    EXPECT_EQ(t.frames_per_second, 1u);
    EXPECT_EQ(t.last_min_ticks, 0u);  // the minimum starts at 0
    EXPECT_EQ(t.last_max_ticks, 2500000u);
    EXPECT_TRUE(Fake_Clock::sleeps.empty());
    // Ten frames of 50 ms, then 16 ms ones: the period closes once a second has passed.
    for (int i = 0; i < 10; ++i) {
        Fake_Clock::now += 50000;
        frame_timer_update(&t);
    }
    EXPECT_EQ(t.frames_per_second, 1u);  // only 0.5 s so far
    for (int i = 0; i < 40; ++i) {
        Fake_Clock::now += 16000;
        frame_timer_update(&t);
    }
    EXPECT_EQ(t.frames_per_second, 42u);  // 10 + 32 frames reach 1,012 ms
    EXPECT_EQ(t.last_min_ticks, 16000u);
    EXPECT_EQ(t.last_max_ticks, 50000u);
    EXPECT_NEAR(t.average_ms, 1012.0 / 42.0, 1e-3);
    EXPECT_EQ(t.total_frames, 51u);
    EXPECT_NEAR(t.total_time, 2.5 + 0.5 + 0.64, 1e-9);
}

TEST(Frame_Timer, ALimitSleepsTheRestOfTheFrame) {
    Frame_Timer t;
    frame_timer_init(&t, Fake_Clock::make());
    Fake_Clock::now = 2000000;
    frame_timer_update(&t);  // closes the first period; the next starts at 2 s
    t.frame_limit = 10000.0f;  // 10 ms frames: frame n of the period may not end before 2 s + n × 10 ms
    for (u64 work : {4000u, 4000u, 12000u, 4000u, 9500u}) {
        Fake_Clock::now += work;
        frame_timer_update(&t);
    }
    // 4 ms of work sleeps 6; a 12 ms frame sleeps nothing and the next catches up with the
    // period's schedule (4 ms); half a millisecond left sleeps 0 ms.
    EXPECT_EQ(Fake_Clock::sleeps, (std::vector<u32>{6, 6, 4, 0}));
    EXPECT_EQ(Fake_Clock::now, 2049500u);
}

TEST(Frame_Timer, KeepsFiveSecondsOfSamplesInBothOrders) {
    Frame_Timer t;
    frame_timer_init(&t, Fake_Clock::make());
    // Frames of 1 s, 3 s, 1 s, 1 s: at 6 s the first sample (time 1 s) is exactly 5 s old and stays.
    for (u64 step : {1000000u, 3000000u, 1000000u, 1000000u}) {
        Fake_Clock::now += step;
        frame_timer_update(&t);
    }
    EXPECT_EQ(values(t.window.samples), (std::vector<f64>{1000, 3000, 1000, 1000}));
    EXPECT_EQ(values(t.window.sorted), (std::vector<f64>{1000, 1000, 1000, 3000}));
    // The later of equal values sorts first.
    EXPECT_EQ(t.window.sorted[0].time, 6.0);
    Fake_Clock::now += 500000;  // 6.5 s: the sample at 1 s goes
    frame_timer_update(&t);
    EXPECT_EQ(values(t.window.samples), (std::vector<f64>{3000, 1000, 1000, 500}));
    EXPECT_EQ(values(t.window.sorted), (std::vector<f64>{500, 1000, 1000, 3000}));
    frame_timer_fini(&t);
}

TEST(Gpu_Timer, DropsSamplesFiveSecondsOldAndSmooths) {
    Timer timer;
    timer.smoothing = 0.5;
    timer_add_sample(&timer, 1.0, 4.0);
    timer_add_sample(&timer, 2.0, 2.0);
    timer_add_sample(&timer, 6.0, 8.0);  // the sample at 1.0 is exactly 5 s older: dropped
    EXPECT_EQ(values(timer.window->samples), (std::vector<f64>{2.0, 8.0}));
    EXPECT_EQ(values(timer.window->sorted), (std::vector<f64>{2.0, 8.0}));
    EXPECT_DOUBLE_EQ(timer.smoothed, 5.0);  // 0 → 2 → 2 → 5 with weight 0.5
    delete timer.window;
}
