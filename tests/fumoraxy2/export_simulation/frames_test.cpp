#include "fumoraxy2/export_simulation/export_simulation.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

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

// The steps the runs capture at, each once, by listing them.
i64 listed_run_frames(const std::vector<main::Export_Frames> &runs) {
    std::set<i64> steps;
    for (const main::Export_Frames &r : runs)
        for (i64 k = 0; k < r.num; ++k) steps.insert(r.first + k * std::max<i64>(1, r.stride));
    return i64(steps.size());
}

// The stop's question, counted: the merge asks it once per so many steps it merges, so the
// count of questions is a count of the work.
int stop_questions = 0;
bool never_stop() {
    ++stop_questions;
    return false;
}
bool stop_at_once() {
    ++stop_questions;
    return true;
}

TEST(Export_Frames, the_frames_of_a_run_are_the_steps_any_node_captures_at_each_once) {
    struct Case {
        const char *name;
        std::vector<main::Export_Frames> runs;  // first capture step, count, stride
        i64 frames;
    };
    const Case cases[] = {
        {"none", {}, 0},
        {"one node after a run-up", {{3, 4, 1}}, 4},
        {"one node of step 2", {{0, 4, 2}}, 4},
        {"a node of no frames", {{5, 0, 1}}, 0},
        {"the same frames twice", {{3, 4, 1}, {3, 4, 1}}, 4},
        {"overlapping ranges", {{0, 10, 1}, {5, 10, 1}}, 15},
        {"apart", {{0, 3, 1}, {100, 3, 1}}, 6},
        {"touching", {{0, 3, 1}, {3, 3, 1}}, 6},
        {"one inside another", {{0, 20, 1}, {4, 3, 2}}, 20},
        {"every other step inside every step", {{0, 10, 2}, {0, 20, 1}}, 20},
        {"the two halves of step 2", {{0, 5, 2}, {1, 5, 2}}, 10},
        {"steps 2 and 3 share every sixth", {{0, 6, 2}, {0, 4, 3}}, 8},  // {0,2,4,6,8,10} and {0,3,6,9}
        {"a zero stride counts as 1", {{2, 3, 0}}, 3},
        {"ten million frames twice over, a step apart", {{0, 10'000'000, 2}, {1, 10'000'000, 2}}, 20'000'000},
        {"ten million frames and every third", {{0, 10'000'000, 1}, {7, 1'000'000, 3}}, 10'000'000},
        {"far apart near the last step", {{0, 1, 1}, {2'000'000'000, 2, 7}}, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        stop_questions = 0;
        EXPECT_EQ(main::count_run_frames(c.runs, never_stop), c.frames);
        // Runs that repeat within their overlap cost their number, not their frames: no
        // question of the stop, which the merge asks once per 65,536 steps.
        EXPECT_EQ(stop_questions, 0);
    }
    // Runs of small ranges and strides against the list of their steps.
    std::mt19937 random(112);
    for (int trial = 0; trial < 2000; ++trial) {
        std::vector<main::Export_Frames> runs(1 + random() % 5);
        for (main::Export_Frames &r : runs)
            r = {i64(random() % 40), i64(random() % 12), i64(1 + random() % 6)};
        EXPECT_EQ(main::count_run_frames(runs, nullptr), listed_run_frames(runs)) << "trial " << trial;
    }
}

TEST(Export_Frames, runs_that_do_not_repeat_within_their_overlap_ask_for_the_stop) {
    // Ten strides whose common multiple is beyond their steps: the merge goes through the
    // frames where they overlap (most of their 10,000,000), asking for the stop once per 65,536,
    // and ends at the first yes.
    std::vector<main::Export_Frames> runs;
    for (const i64 stride : {101, 103, 107, 109, 113, 127, 131, 137, 139, 149}) runs.push_back({0, 1'000'000, stride});
    stop_questions = 0;
    EXPECT_EQ(main::count_run_frames(runs, stop_at_once), std::nullopt);
    EXPECT_EQ(stop_questions, 1);
    stop_questions = 0;
    const std::optional<i64> frames = main::count_run_frames(runs, never_stop);
    ASSERT_TRUE(frames.has_value());
    EXPECT_LT(*frames, 10'000'000);
    EXPECT_GT(*frames, 9'000'000);
    EXPECT_GT(stop_questions, 100);
    EXPECT_LE(stop_questions, 10'000'000 / 65'536);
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
