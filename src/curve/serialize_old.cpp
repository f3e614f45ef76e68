// The older stored form of node curves: key positions and values as two f64 arrays and one
// interpolation for the whole curve.
#include "curve/curve_internal.h"

#include "core/log.h"

#include <algorithm>
#include <cstring>

namespace curve {

usize load_old_keys(std::span<const u8> positions, std::span<const u8> values, i64 interpolation,
                    Key_Array *keys) {
    CORE_ASSERT(keys != nullptr, "load_old_keys needs a key array");
    clear_keys_array(keys);
    const usize n = std::min(positions.size(), values.size()) / sizeof(f64);
    usize added = 0;
    for (usize k = 0; k < n; k++) {
        f64 position, value;
        std::memcpy(&position, positions.data() + k * sizeof(f64), sizeof(f64));
        std::memcpy(&value, values.data() + k * sizeof(f64), sizeof(f64));
        Key *key = add_key_to_array(keys, position, value, false);
        if (key == nullptr) {
            core::log_warning("Curve key %v of %v skipped: position %v, value %v", k, n, position, value);
            continue;
        }
        // Constant 0, Linear 1 and Cosine 2 map onto the modes Constant 3, Linear 2 and Smooth 1;
        // Cubic (and anything else) keeps the modes add_key_to_array chose.
        if (interpolation >= 0 && interpolation <= 2) {
            const Tangent_Mode mode = Tangent_Mode(3 - interpolation);
            key->tangents[tangent_left].mode = mode;
            key->tangents[tangent_right].mode = mode;
        }
        added++;
    }
    return added;
}

}  // namespace curve
