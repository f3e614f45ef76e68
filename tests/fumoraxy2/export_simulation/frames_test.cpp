#include "fumoraxy2/export_simulation/export_simulation.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

namespace {

using core::i64;
using L = fumoraxy_simulator::Simulation_Looping_Mode;

std::vector<i64> capture_steps(const main::Export_Frames &f, L looping, i64 until) {
    i64 ready = main::export_ready_step(f, looping);
    std::vector<i64> steps;
    i64 exported = 0;
    for (i64 s = 0; s <= until && !main::export_done(exported, f.num); ++s)
        if (main::export_captures_at(f, ready, s)) {
            steps.push_back(s);
            ++exported;
        }
    return steps;
}

TEST(Export_Frames, ready_step_and_captures) {
    struct Case {
        const char *name;
        double first, num, stride;
        L looping;
        i64 last, ready;
        std::vector<i64> steps;
    };
    const Case cases[] = {
        {"looped export waits one pass", 10, 5, 2, L::Loop_Simulation, 19, 20, {20, 22, 24, 26, 28}},
        {"no looping", 10, 5, 2, L::No_Looping, 19, 10, {10, 12, 14, 16, 18}},
        {"repeat behaves as no looping", 0, 3, 1, L::Repeat_Simulation, 2, 0, {0, 1, 2}},
        {"halves round away from zero", 1.5, 2.5, 1.5, L::No_Looping, 7, 2, {2, 4, 6}},
        {"a zero stride captures every step", 4, 2, 0.2, L::No_Looping, 3, 4, {4, 5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        main::Export_Frames f = main::export_frames_from(c.first, c.num, c.stride);
        EXPECT_EQ(main::export_last_frame(f), c.last);
        EXPECT_EQ(main::export_ready_step(f, c.looping), c.ready);
        EXPECT_EQ(capture_steps(f, c.looping, 100), c.steps);
    }
    EXPECT_EQ(main::export_frames_from(-2.5, 0, 1).first, -3);
}

TEST(Export_Frames, counts_no_export_can_make_are_refused_in_words) {
    struct Case {
        double first, num, stride;
        const char *words;  // empty: the frames can be made
    };
    const double nan = std::nan(""), inf = INFINITY;
    const Case cases[] = {
        {0, 2, 1, ""},
        {0, 0, 1, ""},      // none
        {0, 0.4, 1, ""},    // rounds to none
        {0, -0.4, 1, ""},   // rounds to none
        {0, 0, nan, ""},    // none, whatever its step
        {-5, 2, 1, ""},
        {0, 2, 0, ""},      // every step
        {0, 2, -3, ""},     // every step
        {0, -1, 1, "frame count (-1)"},
        {0, nan, 1, "frame count (NaN)"},
        {0, inf, 1, "frame count"},
        {0, 2, nan, "frame step (NaN)"},
        {0, 2, -inf, "frame step"},
        {nan, 2, 1, "first frame (NaN)"},
        {inf, 2, 1, "first frame"},
        {0, 1e300, 1, "frame count (1e+300) is more than"},
        {0, 1e10, 1e10, "frame count (10000000000) is more than"},
        {-1e300, 2, 1, "reach past the last step"},
        // What a run can end and its frame numbers can name, and past it.
        {0, 1e6, 1, ""},
        {0, 1e7, 100, ""},
        {0, 1e7 + 1, 1, "is more than one export writes (at most 10000000)"},
        {0, 64, 1e6, ""},
        {0, 64, 1e12, "reach past the last step a simulation counts (2147483647)"},
        {1e12, 64, 1, "reach past the last step"},
        {2147483647.0 - 128, 64, 1, ""},      // its loop's pass ends on the last step
        {2147483647.0 - 127, 64, 1, "reach past the last step"},
        {0, 64, 2147483647.0 / 128 + 1, "reach past the last step"},
        {0, 1e9, 1, "frame count (1000000000) is more than"},
    };
    for (const Case &c : cases) {
        const std::string why = main::export_frames_refusal(c.first, c.num, c.stride);
        const std::string shown = testing::PrintToString(std::array{c.first, c.num, c.stride});
        if (*c.words == 0)
            EXPECT_EQ(why, "") << shown;
        else
            EXPECT_NE(why.find(c.words), std::string::npos) << shown << ": " << why;
    }
}

TEST(Export_Frames, progress) {
    EXPECT_DOUBLE_EQ(main::export_progress(0, 4), 0);
    EXPECT_DOUBLE_EQ(main::export_progress(1, 4), 0.25);
    EXPECT_DOUBLE_EQ(main::export_progress(9, 4), 1);
    EXPECT_DOUBLE_EQ(main::export_progress(0, 0), 0);
    EXPECT_TRUE(main::export_done(0, 0));
}

TEST(Export_Version, one_constant_in_both_forms) {
    EXPECT_EQ(main::app_version_text(), "1.2.3");
    EXPECT_EQ(main::app_version_variable(), "1_2_3");
}

}  // namespace
