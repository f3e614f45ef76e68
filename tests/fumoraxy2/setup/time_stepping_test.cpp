/*
 * Drives the scene set-up one frame per run() and checks what each frame decides: to step, hard
 * reset, soft reset, freeze, or capture and revert a loop's times. The context persists between
 * calls, so a test's first run() is spent on the hard reset and later step counts start from 0.
 * Some tests write the step count or cached times directly to reach a state without running the
 * frames before it. Loop regions are given in seconds and compared as steps, 30 to a second here.
 */
#include "../setup_fixture.h"

namespace setup_test {
namespace {

class Time_Test : public Setup_Fixture {
protected:
    Minimal m;
    Log_Capture info{core::Log_Level::Info};
    // Refers to the vector inside info, so info is declared first, and clearing this empties the
    // capture itself.
    std::vector<std::string> &info_lines = info.lines;

    void SetUp() override {
        Setup_Fixture::SetUp();
        m = add_minimal_scene();
        // Steps per second: 40 steps make 40/30 s, and a loop region of 1 to 3 s covers steps 30
        // to 90.
        m.sim->timestep = 30;
        m.sim->looping_mode = fs::Simulation_Looping_Mode::No_Looping;
    }
    const fs::Simulation_Context &sc() { return ctx->sim_ctx; }
};

TEST_F(Time_Test, FirstFrameHardResetsThenPlayingSteps) {
    project.playing = true;
    // A leftover count, so that the 0 expected below must come from the reset.
    ctx->sim_ctx.steps = 77;
    run();
    EXPECT_TRUE(sc().should_hard_reset);
    EXPECT_FALSE(sc().should_step);
    EXPECT_EQ(sc().steps, 0);
    for (int frame = 1; frame <= 40; frame++) {
        run();
        ASSERT_FALSE(sc().should_hard_reset);
        ASSERT_TRUE(sc().should_step);
        ASSERT_EQ(sc().steps, frame);
    }
    EXPECT_NEAR(sc().simulation_time, 40.0 / 30.0, 1e-12);
    // Paused: nothing moves until a step-once request, which steps exactly one frame.
    project.playing = false;
    run();
    EXPECT_FALSE(sc().should_step);
    main::simulation_reset_request = main::RESET_REQUEST_STEP_ONCE;
    run();
    EXPECT_TRUE(sc().should_step);
    EXPECT_EQ(sc().steps, 41);
    // The request is used up by the frame that steps, which is why the next run() stays at 41.
    EXPECT_EQ(main::simulation_reset_request, 0);
    run();
    EXPECT_EQ(sc().steps, 41);
    // A new simulation mode hard-resets.
    m.sim->simulation_mode = fs::Simulation_Mode::Colored_Smoke;
    // The project is still paused here, so this reset does not depend on playing.
    run();
    EXPECT_TRUE(sc().should_hard_reset);
    EXPECT_EQ(sc().steps, 0);
}

TEST_F(Time_Test, ResetRequestsAndRepeats) {
    project.playing = true;
    project.settings.loop_region = {1.0, 2.75};
    m.sim->looping_mode = fs::Simulation_Looping_Mode::Loop_Simulation;
    run();
    // 2.75 s is 82.5 steps, and the bound becomes 83 rather than being cut to 82.
    EXPECT_EQ(sc().loop_bounds, (std::array<i64, 2>{30, 83}));
    project.settings.loop_region = {1.0, 3.0};
    // "reset" past the end of the cached loop is soft; before it, hard.
    ctx->sim_ctx.steps = 95;
    // The two cached times differ so that the 1.0 expected below can only be the first interval's.
    ctx->sim_ctx.simulation_time_second_interval = 2.5;
    ctx->sim_ctx.simulation_time_first_interval = 1.0;
    main::simulation_reset_request = main::RESET_REQUEST_RESET;
    run();
    EXPECT_EQ(sc().loop_bounds, (std::array<i64, 2>{30, 90}));
    EXPECT_TRUE(sc().should_soft_reset);
    EXPECT_FALSE(sc().should_hard_reset);
    EXPECT_FALSE(sc().should_step);
    // One past the loop's last step: 90 + 1.
    EXPECT_EQ(sc().steps, 91);
    // Step 91 is the start of the loop's second cycle, so the same frame reverts the times to
    // the cached first interval.
    EXPECT_EQ(sc().looped_cycles_count, 1);
    EXPECT_EQ(sc().simulation_time, 1.0);
    EXPECT_EQ(sc().simulation_time_secondary, 1.0);
    EXPECT_TRUE(sc().should_blend_loop);
    // Inside the loop, short of its end at 90, so the same request now resets hard.
    ctx->sim_ctx.steps = 60;
    main::simulation_reset_request = main::RESET_REQUEST_RESET;
    run();
    EXPECT_TRUE(sc().should_hard_reset);
    EXPECT_FALSE(sc().should_soft_reset);
    EXPECT_EQ(sc().steps, 0);
    // Repeat: the frame after the count reaches 100 hard-resets.
    m.sim->looping_mode = fs::Simulation_Looping_Mode::Repeat_Simulation;
    m.sim->repeat_frames = 100;
    // One short of the limit: the next frame still steps to 100, and only the one after it resets.
    ctx->sim_ctx.steps = 99;
    run();
    EXPECT_EQ(sc().steps, 100);
    run();
    EXPECT_TRUE(sc().should_hard_reset);
    EXPECT_EQ(sc().steps, 0);
}

TEST_F(Time_Test, FreezeStopsOnlyNonLoopingSimulations) {
    project.playing = true;
    // Takes the first frame's hard reset, so that the missing steps below are due to the freeze.
    run();
    m.sim->freeze_simulation = true;
    for (int i = 0; i < 3; i++) {
        run();
        EXPECT_FALSE(sc().should_step);
        EXPECT_TRUE(sc().is_frozen);
    }
    // freeze_simulation stays set; the looping mode alone lets the steps resume.
    m.sim->looping_mode = fs::Simulation_Looping_Mode::Loop_Simulation;
    project.settings.loop_region = {1, 3};
    for (int i = 0; i < 3; i++) {
        run();
        EXPECT_TRUE(sc().should_step);
    }
}

TEST_F(Time_Test, LoopCaptureRevertAndPosition) {
    project.playing = true;
    m.sim->looping_mode = fs::Simulation_Looping_Mode::Loop_Simulation;
    m.sim->blending_mode = fs::Blending_Mode::First_Interval;
    project.settings.loop_region = {1, 3};  // steps 30 to 90
    run();
    info_lines.clear();
    for (int i = 0; i < 30; i++) run();
    // Arriving at step 30 captures the first interval.
    EXPECT_EQ(sc().steps, 30);
    EXPECT_TRUE(sc().should_capture_loop);
    EXPECT_TRUE(sc().should_reset_loop);
    EXPECT_TRUE(sc().should_step_loop);
    EXPECT_TRUE(sc().should_display_first_interval);
    EXPECT_FALSE(sc().should_blend_loop);
    ASSERT_EQ(info_lines.size(), 1u);
    EXPECT_EQ(info_lines[0], core::format("30 Cached first time interval time:  %v", sc().simulation_time));
    const f64 first = sc().simulation_time_first_interval;
    // 61 steps later the loop starts again: the times are reverted.
    for (int i = 0; i < 61; i++) run();
    EXPECT_EQ(sc().steps, 91);
    EXPECT_EQ(sc().looped_cycles_count, 1);
    EXPECT_EQ(sc().looped_progress_steps, 0);
    EXPECT_FALSE(sc().should_capture_loop);
    EXPECT_TRUE(sc().should_reset_loop);
    EXPECT_TRUE(sc().should_blend_loop);
    EXPECT_EQ(sc().simulation_time, first);
    ASSERT_EQ(info_lines.size(), 2u);
    EXPECT_EQ(info_lines[1], core::format("91 Reverted time intervals %v %v", first, sc().simulation_time_second_interval));
    // Position within the second cycle.
    for (int i = 0; i < 30; i++) run();
    EXPECT_EQ(sc().steps, 121);
    EXPECT_EQ(sc().looped_cycles_count, 1);
    EXPECT_EQ(sc().looped_progress_steps, 30);
    // Step 121 is 30 past the cycle's start at 91, so it stands for step 30 + 30 = 60 of the first
    // pass. The fraction divides by the region's length, 90 - 30 = 60, giving 0.5.
    EXPECT_EQ(sc().looped_absolute_steps, 60);
    EXPECT_EQ(sc().looped_progress_fraction, 0.5f);
    EXPECT_EQ(info_lines.size(), 2u);
}

TEST_F(Time_Test, DegenerateLoopRegionDoesNotLoop) {
    project.playing = true;
    m.sim->looping_mode = fs::Simulation_Looping_Mode::Loop_Simulation;
    // In steps, a reversed region of 90 to 30 and an empty one at 60.
    for (std::array<f64, 2> region : {std::array<f64, 2>{3, 1}, {2, 2}}) {
        project.settings.loop_region = region;
        for (int i = 0; i < 100; i++) run();
        EXPECT_EQ(sc().looped_cycles_count, 0);
        EXPECT_EQ(sc().looped_progress_fraction, 0);
        EXPECT_EQ(sc().looped_absolute_steps, sc().steps);
        EXPECT_FALSE(sc().should_capture_loop || sc().should_reset_loop || sc().should_blend_loop ||
                     sc().should_step_loop);
    }
    // The flags are checked only after each hundredth frame; a capture or revert in between would
    // have left a line here.
    EXPECT_TRUE(info_lines.empty());
}

}  // namespace
}  // namespace setup_test
