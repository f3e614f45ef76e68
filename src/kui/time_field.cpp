// Time fields: a time kept in seconds, shown and typed in frames or seconds as the timeline
// shows it (the timeline's host fills the units).
#include "kui/kui.h"
#include "kui/string_conversion/kui_string_conversion.h"

namespace kui {

namespace I = Interaction;
namespace ksc = kui_string_conversion;

// In frame mode units.seconds_to_frame and units.frame_to_seconds must both be set, as they are
// called unchecked; use_frame_units and time may be null.
void time_field(Context *ctx, const Time_Units &units, std::string_view label, f64 *seconds,
                bool adaptive_precision, u64 flags) {
    Rect r = layout_take_rect(ctx, true);
    layout_push_rect(ctx, r);
    bool long_units = r.w > scaled(ctx, 80);
    if (units.use_frame_units && *units.use_frame_units) {
        f64 frames = units.seconds_to_frame(*seconds, units.user_data);
        ksc::Converter c = ksc::runtime_format_converter("%.0f", long_units ? "frames" : "f");
        // The field edits a local frame count, so *seconds is written back only on a click or
        // change; converting it every frame could let rounding shift an untouched time.
        if (number_field(ctx, label, &frames, 0, 1000000, c, flags) & (I::Clicked | I::Changed))
            *seconds = units.frame_to_seconds(frames, units.user_data);
        return;
    }
    const char *format = "%.3f";
    if (adaptive_precision && units.time) {
        f64 t = *units.time;
        // Decimals follow the units' time, not the value edited: at 250 the format is "%.2f", so a
        // field holding 3.5 shows 3.50.
        format = t >= 10000 ? "%.0f" : t >= 1000 ? "%.1f" : t >= 100 ? "%.2f" : "%.3f";
    }
    ksc::Converter c = ksc::runtime_format_converter(format, long_units ? "seconds" : "s");
    (void)number_field(ctx, label, seconds, 0, 1000000, c, flags);
}

// Passes false for adaptive precision, so seconds keep three decimals here.
void labelled_time_field(Context *ctx, const Time_Units &units, std::string_view label,
                         f64 *seconds) {
    push_id(ctx, label);
    const Unit w[] = {Unit(60), Unit(120)};
    layout_set_row(ctx, w, {}, true);
    label_with_leader(ctx, label);
    time_field(ctx, units, label, seconds, false, 0);
    pop_id(ctx);
}

}  // namespace kui
