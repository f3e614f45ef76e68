#include "fumoraxy2/export_simulation/export_simulation.h"

#include "core/format.h"

#include <algorithm>
#include <cmath>

namespace main {

namespace {
// std::llround rounds halves away from zero; NaN and values beyond i64 count as 0.
i64 round_parameter(f64 v) { return std::isfinite(v) && std::fabs(v) < 9.2e18 ? i64(std::llround(v)) : 0; }
// A whole number as people write it ("2147483648"); one beyond 64 bits as the number it is.
std::string whole_number_text(f64 v) { return std::fabs(v) < 9.2e18 ? core::format("%d", i64(v)) : core::format("%v", v); }
}  // namespace

Export_Frames export_frames_from(f64 first_frame, f64 num_frames, f64 stride_frames) {
    return {round_parameter(first_frame), round_parameter(num_frames), round_parameter(stride_frames)};
}

std::string export_frames_refusal(f64 first_frame, f64 num_frames, f64 stride_frames) {
    if (!std::isfinite(num_frames) || std::round(num_frames) < 0)
        return core::format("its frame count (%v) is not a number of frames", num_frames);
    if (std::round(num_frames) > f64(EXPORT_MOST_FRAMES))
        return core::format("its frame count (%v) is more than one export writes (at most %v)",
                            whole_number_text(std::round(num_frames)), EXPORT_MOST_FRAMES);
    // A count that rounds to 0 exports no frame, whatever its first frame and step.
    if (std::round(num_frames) == 0) return {};
    // A step below 1 captures every step (export_captures_at); one that is no number is none.
    if (!std::isfinite(stride_frames)) return core::format("its frame step (%v) is not a number", stride_frames);
    if (!std::isfinite(first_frame)) return core::format("its first frame (%v) is not a frame number", first_frame);
    const f64 num = std::round(num_frames), stride = std::fabs(std::round(stride_frames)),
              first = std::round(first_frame);
    // A loop's export reaches first + 2 x count x stride.
    constexpr f64 reach = f64(EXPORT_LAST_STEP);
    if (stride > reach || std::fabs(first) > reach || 2 * num * stride + std::fabs(first) > reach)
        return core::format("its frames (from %v, %v of them, every %v) reach past the last step a simulation counts "
                            "(%v)",
                            whole_number_text(first), whole_number_text(num), whole_number_text(stride),
                            EXPORT_LAST_STEP);
    return {};
}

i64 export_last_frame(const Export_Frames &f) { return f.num * f.stride + f.first - 1; }

i64 export_ready_step(const Export_Frames &f, fumoraxy_simulator::Simulation_Looping_Mode looping) {
    return looping == fumoraxy_simulator::Simulation_Looping_Mode::Loop_Simulation ? export_last_frame(f) + 1 : f.first;
}

bool export_captures_at(const Export_Frames &f, i64 ready_step, i64 steps) {
    // The parameter bounds keep the stride at 1 or more; a zero would divide by zero.
    i64 stride = std::max<i64>(1, f.stride);
    return steps >= ready_step && (steps - ready_step) % stride == 0;
}

i64 export_first_capture_step(const Export_Frames &f, i64 ready_step) {
    const i64 stride = std::max<i64>(1, f.stride);
    return ready_step >= 0 ? ready_step : ready_step + (-ready_step + stride - 1) / stride * stride;
}

i64 export_end_step(const Export_Frames &f, i64 ready_step) {
    return export_first_capture_step(f, ready_step) + f.num * std::max<i64>(1, f.stride);
}

f64 export_progress(i64 num_exported_frames, i64 num) {
    return std::min(1.0, f64(num_exported_frames) / f64(std::max<i64>(1, num)));
}

std::string format_console_duration(f64 seconds) {
    if (!(seconds > 0)) seconds = 0;
    if (seconds < 59.95) return core::format("%.1fs", seconds);
    const i64 s = i64(std::llround(seconds));
    if (s < 3600) return core::format("%dm%02ds", s / 60, s % 60);
    return core::format("%dh%02dm%02ds", s / 3600, s / 60 % 60, s % 60);
}

}  // namespace main
