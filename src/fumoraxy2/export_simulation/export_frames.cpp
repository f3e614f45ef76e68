#include "fumoraxy2/export_simulation/export_simulation.h"

#include "core/format.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <queue>
#include <utility>
#include <vector>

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

Export_Frames export_capture_steps(const Export_Frames &f, i64 ready_step) {
    return {export_first_capture_step(f, ready_step), std::max<i64>(0, f.num), std::max<i64>(1, f.stride)};
}

namespace {

// The steps t with t mod stride == residue.
struct Step_Class {
    i64 stride = 1;
    i64 residue = 0;
    auto operator<=>(const Step_Class &) const = default;
};

// The merge below asks whether the run was stopped once per this many steps it counts.
constexpr i64 STEPS_PER_STOP_CHECK = 1 << 16;

struct Union_Count {
    bool (*stop_requested)() = nullptr;
    i64 counted = 0;  // steps merged, for the stop's check
    bool stopped = false;
};

i64 first_of_class_from(const Step_Class &c, i64 from) {
    const i64 into = ((from - c.residue) % c.stride + c.stride) % c.stride;
    return into == 0 ? from : from + c.stride - into;
}

// The steps of [from, to) that at least one class holds, each counted once: the classes' steps
// merged in order. Its work is the steps the classes hold there.
i64 merge_class_steps(std::span<const Step_Class> classes, i64 from, i64 to, Union_Count *u) {
    using Next = std::pair<i64, usize>;  // a class's next step, the class
    std::priority_queue<Next, std::vector<Next>, std::greater<>> next;
    for (usize i = 0; i < classes.size(); ++i)
        if (const i64 t = first_of_class_from(classes[i], from); t < to) next.push({t, i});
    i64 count = 0, last = from - 1;
    while (!next.empty()) {
        const auto [t, i] = next.top();
        next.pop();
        if (t != last) ++count;
        last = t;
        if (++u->counted % STEPS_PER_STOP_CHECK == 0 && u->stop_requested && u->stop_requested()) {
            u->stopped = true;
            return 0;
        }
        if (t + classes[i].stride < to) next.push({t + classes[i].stride, i});
    }
    return count;
}

// The steps of [from, to) that at least one of two or more distinct classes holds. Which steps
// they hold repeats with the least common multiple of their strides: a segment longer than
// that counts one period and multiplies, so that the work is bound by that period, not by the
// segment's length.
i64 count_class_steps(std::span<const Step_Class> classes, i64 from, i64 to, Union_Count *u) {
    if (classes.front().stride == 1) return to - from;
    if (classes.size() == 1) {
        const i64 first = first_of_class_from(classes.front(), from);
        return first < to ? (to - 1 - first) / classes.front().stride + 1 : 0;
    }
    const i64 length = to - from;
    i64 period = 1;
    for (const Step_Class &c : classes) {
        period = period / std::gcd(period, c.stride) * c.stride;
        if (period > length / 2) return merge_class_steps(classes, from, to, u);
    }
    const i64 periods = length / period;
    const i64 per_period = merge_class_steps(classes, from, from + period, u);
    return periods * per_period + merge_class_steps(classes, from + periods * period, to, u);
}

}  // namespace

std::optional<i64> count_run_frames(std::span<const Export_Frames> runs, bool (*stop_requested)()) {
    // The steps where a run starts or ends split the steps into segments in which the same runs
    // hold; within one, a run holds every step of its class.
    struct Edge {
        i64 step = 0;
        Step_Class c;
        int delta = 0;  // +1 a run starts, -1 one ended
    };
    std::vector<Edge> edges;
    edges.reserve(runs.size() * 2);
    for (const Export_Frames &r : runs) {
        if (r.num <= 0) continue;
        const i64 stride = std::max<i64>(1, r.stride);
        const Step_Class c{stride, (r.first % stride + stride) % stride};
        edges.push_back({r.first, c, +1});
        edges.push_back({r.first + (r.num - 1) * stride + 1, c, -1});
    }
    std::sort(edges.begin(), edges.end(), [](const Edge &a, const Edge &b) { return a.step < b.step; });
    std::map<Step_Class, i64> holding;  // the classes of the runs that hold the segment, with their runs
    std::vector<Step_Class> classes;
    Union_Count u{stop_requested};
    i64 total = 0;
    for (usize e = 0; e < edges.size();) {
        const i64 from = edges[e].step;
        for (; e < edges.size() && edges[e].step == from; ++e) {
            const i64 held = holding[edges[e].c] += edges[e].delta;
            if (held == 0) holding.erase(edges[e].c);
        }
        if (holding.empty() || e == edges.size()) continue;
        classes.clear();
        for (const auto &[c, held] : holding) classes.push_back(c);
        total += count_class_steps(classes, from, edges[e].step, &u);
        if (u.stopped) return std::nullopt;
    }
    return total;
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
