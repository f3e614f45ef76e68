// Sliders: the value slider and the interval slider, both on a normalised position warped by an
// exponent, dragged relatively with the cursor pinned, and typed into after a plain click.
#include "kui/kui.h"
#include "kui/widgets_internal.h"

#include <algorithm>
#include <cmath>

namespace kui {

namespace F = Widget_Flags;
namespace I = Interaction;

f64 slider_norm(f64 v, f64 min, f64 max, f64 exponent) {
    f64 range = max - min;
    if (min >= 0) return std::pow((v - min) / range, 1 / exponent);
    // Below and above zero each side is warped towards zero on its own.
    f64 t0 = -min / range;
    if (v == 0) return t0;
    if (v < 0) return t0 * (1 - std::pow(v / min, 1 / exponent));
    return t0 + (1 - t0) * std::pow(v / max, 1 / exponent);
}

f64 slider_denorm(f64 t, f64 min, f64 max, f64 exponent) {
    if (min >= 0) {
        f64 p = std::pow(t, exponent);
        return p * max + (1 - p) * min;
    }
    f64 t0 = -min / (max - min);
    if (t == t0) return 0;
    if (t < t0) return std::pow(1 - t / t0, exponent) * min;
    return std::pow((t - t0) / (1 - t0), exponent) * max;
}

}  // namespace kui
