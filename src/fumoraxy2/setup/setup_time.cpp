/*
 * Decides on each setup pass whether the simulation hard resets, soft resets, advances one step or
 * stays put, and writes the outcome into the shared simulation context. The order inside
 * setup_time_stepping matters: settings are copied first, the pending reset request is then
 * consumed, and the step count and clock move before the loop position and loop flags are derived
 * from them. The setup_has_run flag outlives the call and forces a hard reset until one pass has
 * completed.
 */
#include "core/log.h"
#include "fumoraxy2/nodes/node_simulation.h"
#include "fumoraxy2/nodes/node_volume.h"
#include "fumoraxy2/setup/setup_internal.h"
#include "fumoraxy2/simulator/context.h"
#include "graph/graph.h"

#include <algorithm>
#include <cmath>

namespace main {

namespace {

bool setup_has_run = false;

// Round half away from zero, saturating at the ends of the 64-bit range.
i64 nearest_i64(f64 x) {
    const f64 r = std::round(x);
    // NaN compares unequal to itself and becomes 0, since converting it to an integer is
    // undefined.
    if (!(r == r)) return 0;
    // The literal is 2^63, one past INT64_MAX, so equality has to saturate as well.
    if (r >= 9.2233720368547758e18) return INT64_MAX;
    if (r <= -9.2233720368547758e18) return INT64_MIN;
    return i64(r);
}

}  // namespace

bool simulation_setup_has_run() { return setup_has_run; }
// Clearing the flag makes the next setup_time_stepping call hard reset.
void reset_simulation_setup_has_run() { setup_has_run = false; }

void setup_time_stepping(const Setup_Frame &frame) {
    using Looping = fs::Simulation_Looping_Mode;
    fs::Simulation_Context &sc = frame.ctx->sim_ctx;
    const nodes::Node_Simulation &s = *frame.sim;
    Project &project = *frame.project;

    // Settings.
    sc.timestep = simulation_rate(s.timestep);
    // Read before the assignment below, or a change of mode could not be detected.
    const fs::Simulation_Mode previous_mode = sc.simulation_mode;
    sc.simulation_mode = s.simulation_mode;
    sc.looping_mode = s.looping_mode;
    // The bounds become step numbers: a region end of 2.5 at a rate of 60 gives 150.
    for (usize i = 0; i < 2; i++) sc.loop_bounds[i] = nearest_i64(project.settings.loop_region[i] * f64(sc.timestep));
    sc.repeat_frames = nearest_i64(s.repeat_frames.value);
    if (frame.volume) sc.volume_post_process = graph::node_cast<nodes::Node_Volume>(frame.volume)->volume_post_process;

    // Reset decision.
    const i64 request = simulation_reset_request;
    sc.should_hard_reset = !setup_has_run || sc.simulation_mode != previous_mode || request == RESET_REQUEST_HARD_RESET;
    sc.should_soft_reset = request == RESET_REQUEST_RESET;
    // A plain reset stays soft only in loop mode once the step count has passed the loop end; in
    // the other cases it is raised to a hard reset.
    if (request == RESET_REQUEST_RESET && !(sc.looping_mode == Looping::Loop_Simulation && sc.steps > sc.loop_bounds[1]))
        sc.should_hard_reset = true;
    if (sc.looping_mode == Looping::Repeat_Simulation && sc.steps >= sc.repeat_frames) sc.should_hard_reset = true;

    // Apply.
    simulation_reset_request = RESET_REQUEST_NONE;
    if (sc.should_hard_reset) {
        sc.should_soft_reset = false;
        sc.should_step = false;
        update_previous_node_transforms(&project);
        sc.steps = 0;
        sc.simulation_time = 0;
    } else {
        // A step-once request advances a paused project by one step.
        sc.should_step = (project.playing || request == RESET_REQUEST_STEP_ONCE) && !sc.should_soft_reset;
        if (sc.should_soft_reset) {
            // One past the end is the first step of cycle 1: bounds 60 and 180 give step 181,
            // which the code below turns into cycle 1, progress 0.
            sc.steps = sc.loop_bounds[1] + 1;
            sc.simulation_time = sc.simulation_time_second_interval;
            sc.simulation_time_secondary = sc.simulation_time_first_interval;
        } else if (sc.should_step) {
            sc.steps += 1;
            sc.simulation_time += step_seconds(sc.timestep);
        }
    }

    // Freeze: a looping simulation keeps stepping through its cached loop.
    sc.is_frozen = s.freeze_simulation;
    if (sc.is_frozen && sc.looping_mode != Looping::Loop_Simulation) sc.should_step = false;
    sc.fast_upscaler = s.fast_upscaler;

    // Loop position. A region whose end lies before its start (or on it) does not loop.
    const i64 lo = sc.loop_bounds[0], hi = sc.loop_bounds[1];
    const bool looping = sc.looping_mode == Looping::Loop_Simulation && hi > lo;
    bool at_start = false;
    if (looping) {
        const i64 length = hi - lo;
        const i64 k = std::max<i64>(0, sc.steps - lo);
        // Both ends belong to the loop, hence length + 1 steps per cycle. With bounds 60 and 180,
        // step 200 gives k = 140, cycle 1, progress 19, absolute step 79 and fraction 19/120; the
        // last step of a cycle reaches exactly 1.
        sc.looped_cycles_count = k / (length + 1);
        sc.looped_progress_steps = k % (length + 1);
        sc.looped_absolute_steps = std::min(lo, sc.steps) + sc.looped_progress_steps;
        sc.looped_progress_fraction = f32(sc.looped_progress_steps) / f32(length);
        // Steps before the loop also have progress 0, because k is clamped, so the lower bound is
        // tested too.
        at_start = sc.steps >= lo && sc.looped_progress_steps == 0;
        if (at_start && sc.looped_cycles_count > 0) {
            sc.simulation_time_second_interval = sc.simulation_time_secondary;
            sc.simulation_time_secondary = sc.simulation_time_first_interval;
            sc.simulation_time = sc.simulation_time_first_interval;
            core::log_info("%v Reverted time intervals %v %v", sc.steps, sc.simulation_time_first_interval,
                           sc.simulation_time_second_interval);
        } else if (at_start) {
            sc.simulation_time_first_interval = sc.simulation_time;
            sc.simulation_time_secondary = sc.simulation_time;
            core::log_info("%v Cached first time interval time:  %v", sc.steps, sc.simulation_time_first_interval);
        }
    } else {
        sc.looped_progress_steps = 0;
        sc.looped_cycles_count = 0;
        sc.looped_absolute_steps = sc.steps;
        sc.looped_progress_fraction = 0;
    }

    // Loop flags.
    if (looping) {
        const bool advanced = sc.should_hard_reset || sc.should_soft_reset || sc.should_step;
        sc.should_step_loop = sc.should_step && sc.steps >= lo;
        sc.should_reset_loop = sc.should_step_loop && at_start;
        // A hard reset counts too, because a loop that starts at step 0 is entered by the reset
        // itself and not by a step.
        sc.should_capture_loop = at_start && (sc.should_hard_reset || sc.should_step) && sc.looped_cycles_count == 0;
        sc.should_blend_loop = advanced && sc.looped_cycles_count != 0;
        sc.should_display_first_interval = sc.blending_mode == fs::Blending_Mode::First_Interval && sc.steps >= lo;
        sc.should_display_static_blend = sc.blending_mode == fs::Blending_Mode::Static_Blend && sc.steps > hi;
    } else {
        sc.should_step_loop = sc.should_reset_loop = sc.should_capture_loop = false;
        sc.should_blend_loop = sc.should_display_first_interval = sc.should_display_static_blend = false;
    }

    setup_has_run = true;
}

}  // namespace main
