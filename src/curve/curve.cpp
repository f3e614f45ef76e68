// Key arrays, automatic tangents, evaluation, presets and the sampled tables.
#include "curve/curve_internal.h"

#include "core/hash.h"

#include <algorithm>
#include <cmath>

namespace curve {

namespace {

bool position_before(const std::unique_ptr<Key> &a, const std::unique_ptr<Key> &b) {
    // Keys read from files may hold NaN positions; they sort last so the order stays a strict
    // weak ordering and sorting stays well defined.
    if (std::isnan(a->position)) return false;
    if (std::isnan(b->position)) return true;
    return a->position < b->position;
}

}  // namespace

// --- Key arrays ---

Key *add_key_to_array(Key_Array *keys, f64 position, f64 value, bool constant) {
    CORE_ASSERT(keys != nullptr, "add_key_to_array needs a key array");
    if (!std::isfinite(position) || !std::isfinite(value)) return nullptr;

    auto key = std::make_unique<Key>();
    key->value = value;
    key->position = position;
    key->handle_type = Tangent_Handle_Type::Auto_Clamped;
    key->tangents[tangent_left] = {Tangent_Mode::Bezier, -3, 0};
    key->tangents[tangent_right] = {Tangent_Mode::Bezier, 3, 0};

    if (constant) {
        key->tangents[tangent_left].mode = Tangent_Mode::Constant;
        key->tangents[tangent_right].mode = Tangent_Mode::Constant;
    } else if (!keys->empty()) {
        // The last key at or before the new position (the first key when none lies there). The
        // scan does not assume a sorted array.
        const Key *reference = (*keys)[0].get();
        for (const auto &k : *keys) {
            if (k->position >= reference->position && k->position <= position) reference = k.get();
        }
        key->tangents[tangent_left].mode = reference->tangents[tangent_right].mode;
        key->tangents[tangent_right].mode = reference->tangents[tangent_left].mode;
    }

    Key *result = key.get();
    keys->push_back(std::move(key));
    std::stable_sort(keys->begin(), keys->end(), position_before);
    update_auto_tangents(keys);
    return result;
}

bool remove_key_from_array(Key_Array *keys, const Key *key) {
    CORE_ASSERT(keys != nullptr, "remove_key_from_array needs a key array");
    auto it = std::find_if(keys->begin(), keys->end(), [key](const auto &k) { return k.get() == key; });
    if (it == keys->end()) return false;
    keys->erase(it);
    return true;
}

void clear_keys_array(Key_Array *keys) {
    CORE_ASSERT(keys != nullptr, "clear_keys_array needs a key array");
    keys->clear();
}

void delete_keys_array(Key_Array *keys) {
    CORE_ASSERT(keys != nullptr, "delete_keys_array needs a key array");
    Key_Array().swap(*keys);
}

void update_auto_tangents(Key_Array *keys) {
    CORE_ASSERT(keys != nullptr, "update_auto_tangents needs a key array");
    const usize n = keys->size();
    if (n < 2) return;

    for (usize i = 0; i < n; i++) {
        Key &key = *(*keys)[i];
        const bool clamped = key.handle_type == Tangent_Handle_Type::Auto_Clamped;
        const bool vectored = key.handle_type == Tangent_Handle_Type::Auto_Vectored;
        if (!clamped && !vectored) continue;
        Tangent &left = key.tangents[tangent_left];
        Tangent &right = key.tangents[tangent_right];

        // End keys get flat handles of half their segment, at most 3.
        if (i == 0 || i == n - 1) {
            const f64 span = i == 0 ? (*keys)[1]->position - key.position : key.position - (*keys)[n - 2]->position;
            const f64 h = std::min(span * 0.5, 3.0);
            left.delta_time = -h;
            left.delta_value = 0;
            right.delta_time = h;
            right.delta_value = 0;
            continue;
        }

        const Key &prev = *(*keys)[i - 1];
        const Key &next = *(*keys)[i + 1];
        const f64 half = std::max(std::fabs(next.position - prev.position) * 0.5, 0.001);
        const f64 wl = std::sqrt(std::min(std::fabs(prev.position - key.position) / half, 1.0));
        const f64 wr = std::sqrt(std::min(std::fabs(key.position - next.position) / half, 1.0));
        const f64 quarter = half * 0.5;
        const f64 ll = std::min(quarter * wl, 3.0);
        const f64 lr = std::min(quarter * wr, 3.0);
        const f64 dl = (prev.value - key.value) * 0.5 * wl;
        const f64 dr = (next.value - key.value) * 0.5 * wr;
        left.delta_time = -ll;
        right.delta_time = lr;
        if (vectored) {
            left.delta_value = dl;
            right.delta_value = dr;
            continue;
        }
        // A neighbour at the key's own position leaves a zero-length handle; its slope is then
        // the limit of d / L as the gap closes, (neighbour value - value) / half, instead of 0/0.
        const f64 slope_l = ll > 0 ? dl / ll : (prev.value - key.value) / half;
        const f64 slope_r = lr > 0 ? dr / lr : (next.value - key.value) / half;
        const f64 s = (slope_r - slope_l) * 0.5;
        left.delta_value = -ll * s;
        right.delta_value = lr * s;
    }
}

// --- Evaluation ---

namespace {

constexpr f64 root_eps = 1e-6;

bool root_in_range(f64 s) { return s >= -1e-6 && s <= 1.000001; }

// The first root of c3 s^3 + c2 s^2 + c1 s + c0 in [0, 1] (with a little slack), tried in a
// fixed order; false when none lies there.
bool solve_position(f64 c3, f64 c2, f64 c1, f64 c0, f64 *out) {
    f64 candidates[3];
    usize count = 0;
    if (std::fabs(c3) >= root_eps) {
        const f64 a = c2 / c3, b = c1 / c3, c = c0 / c3;
        const f64 h = a / 3;
        const f64 p = b / 3 - h * h;
        const f64 q = (2 * h * h * h - h * b + c) / 2;
        const f64 disc = q * q + p * p * p;
        if (std::fabs(disc) <= root_eps) {
            // Treated as a double root even when the roots are only close.
            const f64 w = q == 0 ? 0.0 : std::cbrt(-q);
            candidates[count++] = 2 * w - h;
            candidates[count++] = -w - h;
        } else if (disc > 0) {
            const f64 root = std::sqrt(disc);
            const f64 arg_a = -q + root, arg_b = -q - root;
            const f64 a3 = arg_a == 0 ? 0.0 : std::cbrt(arg_a);
            const f64 b3 = arg_b == 0 ? 0.0 : std::cbrt(arg_b);
            candidates[count++] = a3 + b3 - h;
        } else {
            const f64 r = std::sqrt(-p);
            // Rounding can push the ratio a hair outside [-1, 1], where acos gives NaN.
            const f64 ratio = std::clamp(-q / std::sqrt(-(p * p * p)), -1.0, 1.0);
            const f64 m = std::cos(std::acos(ratio) / 3);
            const f64 n = std::sqrt(std::max(3 - 3 * m * m, 0.0));
            candidates[count++] = 2 * r * m - h;
            candidates[count++] = -r * (m + n) - h;
            candidates[count++] = -r * (m - n) - h;
        }
    } else if (std::fabs(c2) >= root_eps) {
        const f64 d = c1 * c1 - 4 * c2 * c0;
        if (std::fabs(d) <= root_eps) {
            const f64 s = -c1 / (2 * c2);
            if (root_in_range(s)) {
                *out = s;
                return true;
            }
        }
        if (d > 0) {
            const f64 root = std::sqrt(d);
            candidates[count++] = (-c1 - root) / (2 * c2);
            candidates[count++] = (-c1 + root) / (2 * c2);
        }
    } else if (std::fabs(c1) >= root_eps) {
        candidates[count++] = -c0 / c1;
    } else if (std::fabs(c0) <= root_eps) {
        candidates[count++] = 0;
    }
    for (usize i = 0; i < count; i++) {
        if (root_in_range(candidates[i])) {
            *out = candidates[i];
            return true;
        }
    }
    return false;
}

f64 interpolate_bezier(const Key &ka, const Key &kb, f64 u) {
    const f64 t0 = ka.position, y0 = ka.value;
    const f64 t3 = kb.position, y3 = kb.value;
    const f64 d = t3 - t0;
    if (std::fabs(d) < 0.001) return y0;
    const f64 target = (1 - u) * t0 + u * t3;
    if (target - t0 < 0.001) return y0;
    if (t3 - target < 0.001) return y3;

    Tangent out = ka.tangents[tangent_right];
    Tangent in = kb.tangents[tangent_left];

    // Nearly flat segments are linear; tested on the handles as stored.
    const f64 abs_d = std::fabs(d);
    const f64 p1_value = y0 + out.delta_value, p2_value = y3 + in.delta_value;
    if (std::fabs(y0 - y3) / abs_d < 0.001 && std::fabs(p1_value - p2_value) / abs_d < 0.001 &&
        std::fabs(p2_value - y3) / abs_d < 0.001) {
        return (1 - u) * y0 + u * y3;
    }

    // A handle longer than the segment is shortened to it, each on its own, so the position
    // polynomial stays single-valued.
    const f64 len_a = std::fabs(out.delta_time), len_b = std::fabs(in.delta_time);
    if (len_a + len_b != 0) {
        if (len_a > d) {
            out.delta_time *= d / len_a;
            out.delta_value *= d / len_a;
        }
        if (len_b > d) {
            in.delta_time *= d / len_b;
            in.delta_value *= d / len_b;
        }
    }
    const f64 p1t = t0 + out.delta_time, p1v = y0 + out.delta_value;
    const f64 p2t = t3 + in.delta_time, p2v = y3 + in.delta_value;

    const f64 c3 = d + 3 * (p1t - p2t);
    const f64 c2 = 3 * (t0 - 2 * p1t + p2t);
    const f64 c1 = 3 * (p1t - t0);
    const f64 c0 = t0 - target;
    f64 s = 0;
    if (!solve_position(c3, c2, c1, c0, &s)) {
        // Only rounding (or non-finite input) leaves no root in range: take the nearer end.
        return target - t0 <= t3 - target ? y0 : y3;
    }
    return y0 + 3 * (p1v - y0) * s + 3 * (y0 - 2 * p1v + p2v) * s * s + (y3 - y0 + 3 * (p1v - p2v)) * s * s * s;
}

// x mod p in [0, p): the remainder against the nearest integer multiple (halves away from
// zero), lifted by p when negative.
f64 positive_mod(f64 x, f64 p) {
    f64 r = x - std::round(x / p) * p;
    if (r < 0) r += p;
    return r;
}

}  // namespace

f64 interpolate_segment(const Key_Array &keys, usize index, f64 u) {
    CORE_ASSERT(index + 1 < keys.size(), "interpolate_segment index must be below the key count minus one");
    const Key &a = *keys[index];
    const Key &b = *keys[index + 1];
    switch (a.tangents[tangent_right].mode) {
    case Tangent_Mode::Constant: return a.value;
    case Tangent_Mode::Linear: return (1 - u) * a.value + u * b.value;
    case Tangent_Mode::Smooth: {
        // A cubic through the four neighbouring values; positions and handles play no part.
        const f64 p0 = index > 0 ? keys[index - 1]->value : a.value;
        const f64 p1 = a.value;
        const f64 p2 = b.value;
        const f64 p3 = index + 2 < keys.size() ? keys[index + 2]->value : b.value;
        const f64 a0 = p3 - p2 - p0 + p1;
        return a0 * u * u * u + (p0 - p1 - a0) * u * u + (p2 - p0) * u + p1;
    }
    case Tangent_Mode::Bezier: return interpolate_bezier(a, b, u);
    }
    return a.value;  // a mode value outside the enumeration
}

f64 evaluate(const Key_Array &keys, f64 t, Key_Loop_Mode loop_mode, f64 tolerance) {
    if (keys.empty()) return 0.0;
    const usize n = keys.size();
    const Key &first = *keys[0];
    const Key &last = *keys[n - 1];
    if (n == 1 || t < first.position) return first.value;

    const f64 t0 = first.position;
    const f64 tl = last.position;
    const f64 span = tl - t0;
    switch (loop_mode) {
    case Key_Loop_Mode::Loop:
        if (span == 0) return last.value;
        t = t0 + positive_mod(t - t0, std::fabs(span));
        break;
    case Key_Loop_Mode::Ping_Pong: {
        if (span == 0) return last.value;
        const f64 m = positive_mod(t - t0, std::fabs(2 * span));
        t = m <= span ? t0 + m : t0 + 2 * span - m;
        break;
    }
    default:  // None, and byte values outside the enumeration
        if (t > tl) return last.value;
        break;
    }

    for (usize i = 0; i + 1 < n; i++) {
        const Key &next = *keys[i + 1];
        if (!(next.position >= t)) continue;
        if (t + tolerance >= next.position) return next.value;
        const f64 width = next.position - keys[i]->position;
        // Only a negative tolerance or a NaN position leaves no width to divide by.
        if (!(width > 0)) return next.value;
        return interpolate_segment(keys, i, (t - keys[i]->position) / width);
    }
    return last.value;
}

// --- Presets ---

namespace {

struct Preset_Point {
    f64 position = 0;
    f64 value = 0;
};

// Overrides applied to one key right after it is added. A key with overrides becomes Free.
struct Preset_Override {
    bool free = false;
    bool linear = false;  // both modes Linear
    bool set_left = false;
    Tangent left{};
    bool set_right = false;
    Tangent right{};
};

struct Preset_Def {
    usize count = 0;
    Preset_Point points[3] = {};
    Preset_Override overrides[3] = {};
};

constexpr Preset_Override no_override{};

constexpr Preset_Override with_handles(bool linear, bool set_left, f64 ldt, f64 ldv, bool set_right, f64 rdt, f64 rdv) {
    Preset_Override o;
    o.free = true;
    o.linear = linear;
    o.set_left = set_left;
    o.left = {Tangent_Mode::Bezier, ldt, ldv};
    o.set_right = set_right;
    o.right = {Tangent_Mode::Bezier, rdt, rdv};
    return o;
}

constexpr Preset_Override first_right(bool linear, f64 dt, f64 dv) { return with_handles(linear, false, 0, 0, true, dt, dv); }
constexpr Preset_Override last_left(bool linear, f64 dt, f64 dv) { return with_handles(linear, true, dt, dv, false, 0, 0); }

constexpr Preset_Def two(f64 p0, f64 v0, f64 p1, f64 v1, Preset_Override o0 = no_override, Preset_Override o1 = no_override) {
    return {2, {{p0, v0}, {p1, v1}, {}}, {o0, o1, no_override}};
}

constexpr Preset_Def three(f64 v0, f64 v1, f64 v2, Preset_Override o0, Preset_Override o1, Preset_Override o2) {
    return {3, {{0, v0}, {0.5, v1}, {1, v2}}, {o0, o1, o2}};
}

constexpr Preset_Def preset_defs[] = {
    /* All_on */ two(0, 1, 1, 1),
    /* All_off */ two(0, 0, 1, 0),
    /* All_halfway */ two(0, 0.5, 1, 0.5),
    /* Ramp_up */ two(0, 0, 1, 1, first_right(true, 0.25, 0), last_left(true, -0.25, 0)),
    /* Ramp_up_smooth */ two(0, 0, 1, 1, first_right(false, 0.25, 0), last_left(false, -0.25, 0)),
    /* Ramp_down */ two(0, 1, 1, 0, first_right(true, 0.25, 0), last_left(true, -0.25, 0)),
    /* Ramp_down_smooth */ two(0, 1, 1, 0, first_right(false, 0.25, 0), last_left(false, -0.25, 0)),
    /* Ramp_up_down */
    three(0, 1, 0, first_right(true, 0.25, 0), with_handles(true, true, -0.25, -0.5, true, 0.25, 0), last_left(true, -0.25, 0)),
    /* Ramp_up_down_smooth */
    three(0, 1, 0, first_right(false, 0.25, 0), with_handles(false, true, -0.25, 0, true, 0.25, 0), last_left(false, -0.25, 0)),
    /* Ramp_down_up */
    three(1, 0, 1, first_right(true, 0.25, 0), with_handles(true, true, -0.25, 0, true, 0.25, 0), last_left(true, -0.25, 0)),
    /* Ramp_down_up_smooth */
    three(1, 0, 1, first_right(false, 0.25, 0), with_handles(false, true, -0.25, 0, true, 0.25, 0), last_left(false, -0.25, 0)),
    /* Ramp_up_short_left */ two(0, 0, 0.25, 1),
    /* Ramp_down_short_left */ two(0, 1, 0.25, 0),
    /* Ramp_up_short_right */ two(0.75, 0, 1, 1),
    /* Ramp_down_short_right */ two(0.75, 1, 1, 0),
    /* Ramp_up_short_middle */ two(0.375, 0, 0.625, 1),
    /* Ramp_down_short_middle */ two(0.375, 1, 0.625, 0),
    /* Ramp_slow_rising */ two(0, 0, 1, 1, first_right(false, 0.5, 0), last_left(false, 0, -0.5)),
    /* Ramp_fast_rising */ two(0, 0, 1, 1, first_right(false, 0, 0.5), last_left(false, -0.5, 0)),
};
static_assert(std::size(preset_defs) == curve_preset_count, "one preset row per Curve_Preset");

}  // namespace

void apply_preset(Key_Array *keys, Curve_Preset preset) {
    CORE_ASSERT(keys != nullptr, "apply_preset needs a key array");
    clear_keys_array(keys);
    const usize index = usize(preset);
    if (index >= curve_preset_count) return;
    const Preset_Def &def = preset_defs[index];
    for (usize i = 0; i < def.count; i++) {
        Key *key = add_key_to_array(keys, def.points[i].position, def.points[i].value, false);
        const Preset_Override &o = def.overrides[i];
        if (!o.free) continue;
        key->handle_type = Tangent_Handle_Type::Free;
        if (o.linear) {
            key->tangents[tangent_left].mode = Tangent_Mode::Linear;
            key->tangents[tangent_right].mode = Tangent_Mode::Linear;
        }
        if (o.set_left) {
            key->tangents[tangent_left].delta_time = o.left.delta_time;
            key->tangents[tangent_left].delta_value = o.left.delta_value;
        }
        if (o.set_right) {
            key->tangents[tangent_right].delta_time = o.right.delta_time;
            key->tangents[tangent_right].delta_value = o.right.delta_value;
        }
    }
}

// --- Sampled tables ---

u64 hash_keys(const Key_Array &keys) {
    u64 h = core::FNV64_OFFSET_BASIS;
    u8 record[raw_key_record_size];
    for (const auto &key : keys) {
        encode_raw_key(*key, record);
        h = core::fnv1a_64(record, h);
    }
    return h;
}

f64 sample_keys_at(const Key_Array &keys, f64 x) {
    const usize n = keys.size();
    if (n == 0) return 0.0;
    if (n == 1 || x <= keys[0]->position) return keys[0]->value;
    if (x >= keys[n - 1]->position) return keys[n - 1]->value;
    for (usize i = 0; i + 1 < n; i++) {
        const Key &next = *keys[i + 1];
        if (!(next.position >= x)) continue;
        const f64 width = next.position - keys[i]->position;
        if (!(width > 0)) return next.value;  // only NaN positions get here
        return interpolate_segment(keys, i, (x - keys[i]->position) / width);
    }
    return keys[n - 1]->value;
}

bool refresh_samples(const Key_Array &keys, u64 *values_hash, std::span<f32, curve_sample_count> values) {
    CORE_ASSERT(values_hash != nullptr, "refresh_samples needs the stored hash");
    const u64 h = hash_keys(keys);
    if (h == *values_hash) return false;
    *values_hash = h;
    for (usize j = 0; j < curve_sample_count; j++) {
        values[j] = f32(sample_keys_at(keys, f64(j) / f64(curve_sample_count - 1)));
    }
    return true;
}

}  // namespace curve
