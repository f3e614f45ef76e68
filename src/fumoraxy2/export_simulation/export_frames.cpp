#include "fumoraxy2/export_simulation/export_simulation.h"

#include "core/format.h"

#include <algorithm>
#include <cmath>

namespace main {

namespace {
// std::llround rounds halves away from zero; NaN and values beyond i64 count as 0.
i64 round_parameter(f64 v) { return std::isfinite(v) && std::fabs(v) < 9.2e18 ? i64(std::llround(v)) : 0; }
}  // namespace

Export_Frames export_frames_from(f64 first_frame, f64 num_frames, f64 stride_frames) {
    return {round_parameter(first_frame), round_parameter(num_frames), round_parameter(stride_frames)};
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
