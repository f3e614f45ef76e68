// Bounds, normalised values and the bounds overrides that keep keyframes where they belong.
#include "graph/graph_internal.h"

#include <algorithm>
#include <cmath>

namespace graph {

namespace {

// x^e for x >= 0, without a call to pow for the common exponents 1, 2 and 1/2.
f64 fast_pow(f64 x, f64 e) {
    if (e == 1) return x;
    if (e == 2) return x * x;
    if (e == 0.5) return std::sqrt(x);
    return std::pow(x, e);
}

// A power that keeps the sign of a negative base, so values below the lower bound extrapolate
// instead of giving NaN.
f64 signed_pow(f64 base, f64 exponent) {
    // For example, -0.25 with exponent 0.5 gives -0.5, where std::pow would return NaN.
    if (base < 0) return -fast_pow(-base, exponent);
    return fast_pow(base, exponent);
}

// An exponent of 0 counts as not set and means linear; normalising divides 1 by the exponent, so 0
// must not get through.
f64 exponent_of(const Parameter_Info *info) { return info->exponent == 0 ? 1 : info->exponent; }

// An override replaces the descriptor's bounds as a whole. It is looked up on the resolved node
// and index in p, while automation is looked up on the node the caller passed.
Bounds bounds_in_force(const Param_Ref &p) {
    auto it = p.node->parameter_bounds_overrides.find(p.index);
    return it != p.node->parameter_bounds_overrides.end() ? it->second : p.info->bounds;
}

Automation *find_automation(Node *node, i64 index) {
    auto it = node->parameter_automation.find(index);
    return it == node->parameter_automation.end() ? nullptr : &it->second;
}

// Null slots are skipped. The callback may change a key in place but must not add or remove keys,
// since the lanes are being iterated.
template <class F>
void for_each_key(Automation *a, F &&f) {
    for (Lane &lane : a->lanes)
        for (auto &key : lane.keys)
            if (key) f(*key);
}

// Valid only when the storage kind is F64 to F64_4; callers test the kind or numeric_count before
// they read through the pointer.
f64 *numeric_components(const Param_Ref &p) { return reinterpret_cast<f64 *>(p.field); }

// 0 doubles as "not numeric". Booleans and enumerations give 0 here, although
// addressable_components counts them.
usize numeric_count(Storage_Kind kind) {
    switch (kind) {
    case Storage_Kind::F64: return 1;
    case Storage_Kind::F64_2: return 2;
    case Storage_Kind::F64_3: return 3;
    case Storage_Kind::F64_4: return 4;
    default: return 0;
    }
}

// The normalised band of an enumeration value: the first enumerator nearest 1.
f64 enum_to_normalized(Type_Id e, i64 value) {
    i64 n = static_cast<i64>(e->enum_names.size());
    // A value that matches no enumerator is taken as a position itself and clamped into range. The
    // list must not be empty, which the caller checks.
    i64 p = std::clamp<i64>(enum_position_of_value(e, value) >= 0 ? enum_position_of_value(e, value) : value, 0, n - 1);
    // The result is the middle of the band, so it survives the way back. With four enumerators,
    // position 0 gives 0.875 and position 3 gives 0.125.
    return 1.0 - (static_cast<f64>(p) + 0.5) / static_cast<f64>(n);
}

i64 normalized_to_enum_position(i64 n, f64 x) {
    if (std::isnan(x)) x = 0;
    x = std::clamp(x, 0.0, 1.0);
    // With n = 4, 0.875 gives trunc(0.5) = 0, the position it came from. An x of 0 gives 4, one
    // past the end, which the clamp below turns into 3.
    auto p = static_cast<i64>(std::trunc(static_cast<f64>(n) * (1.0 - x)));
    return std::clamp<i64>(p, 0, n - 1);
}

}  // namespace

// Maps a value to its place in the bounds, with no clamping: in 0 to 10, linear, -5 gives -0.5.
// denormalize_value does clamp, so the two are inverses only inside the bounds.
f64 normalize_value(Bounds bounds, f64 exponent, f64 v) {
    f64 e = exponent == 0 ? 1 : exponent;
    f64 lo = bounds[0], hi = bounds[1];
    // An empty range has no width to divide by.
    if (hi == lo) return 0;
    if (lo >= 0) return signed_pow((v - lo) / (hi - lo), 1 / e);
    // With a negative lower bound the curve starts from zero on both sides, and z is where zero
    // falls. For -1 to 3 with exponent 2, z is 0.25, and 0.75 gives 0.25 + 0.75 * sqrt(0.25) =
    // 0.625.
    f64 z = -lo / (hi - lo);
    if (v < 0) return z * (1 - signed_pow(v / lo, 1 / e));
    if (v > 0) return z + (1 - z) * signed_pow(v / hi, 1 / e);
    return z;
}

f64 denormalize_value(Bounds bounds, f64 exponent, f64 n) {
    f64 e = exponent == 0 ? 1 : exponent;
    f64 lo = bounds[0], hi = bounds[1];
    // NaN has to be caught apart, because std::clamp would pass it through; it ends up as the
    // lower bound.
    f64 x = std::isnan(n) ? 0 : std::clamp(n, 0.0, 1.0);
    if (hi == lo) return lo;
    if (lo >= 0) {
        f64 f = fast_pow(x, e);
        // Written as a blend so that both ends come out exactly: f = 0 gives lo and f = 1 gives
        // hi.
        return lo * (1 - f) + hi * f;
    }
    f64 z = -lo / (hi - lo);
    // Neither division can be by zero: x < z means z is above 0, and x > z means z is below 1. For
    // -1 to 3 with exponent 2, 0.625 gives 3 * 0.5^2 = 0.75.
    if (x < z) return lo * fast_pow(1 - x / z, e);
    if (x > z) return hi * fast_pow((x - z) / (1 - z), e);
    return 0;
}

Error get_parameter_bounds(Node *node, i64 index, Bounds *out) {
    Param_Ref p;
    if (Error e = resolve_parameter(node, index, &p); e != Error::None) return e;
    *out = bounds_in_force(p);
    return Error::None;
}

bool has_parameter_bounds_override(Node *node, i64 index) {
    Param_Ref p;
    // A parameter that does not resolve counts as having no override, so false does not prove that
    // the index is good.
    if (resolve_parameter(node, index, &p) != Error::None) return false;
    return p.node->parameter_bounds_overrides.contains(p.index);
}

Error normalize_parameter_value(Node *node, i64 index, f64 value, f64 *out) {
    Param_Ref p;
    if (Error e = resolve_parameter(node, index, &p); e != Error::None) return e;
    *out = normalize_value(bounds_in_force(p), exponent_of(p.info), value);
    return Error::None;
}

Error denormalize_parameter_value(Node *node, i64 index, f64 normalized, f64 *out) {
    Param_Ref p;
    if (Error e = resolve_parameter(node, index, &p); e != Error::None) return e;
    *out = denormalize_value(bounds_in_force(p), exponent_of(p.info), normalized);
    return Error::None;
}

Error get_component_as_normalized_f64(Node *node, i64 index, i64 component, f64 *out) {
    Param_Ref p;
    if (Error e = resolve_parameter(node, index, &p); e != Error::None) return e;
    usize count = addressable_components(p.storage);
    // Strings and other types without a generic form have no addressable components.
    if (count == 0) return Error::Unhandled_Generic_Type;
    if (component < 0 || static_cast<usize>(component) >= count) return Error::Bad_Component;
    auto c = static_cast<usize>(component);
    switch (p.storage) {
    case Storage_Kind::F64:
    case Storage_Kind::F64_2:
    case Storage_Kind::F64_3:
    case Storage_Kind::F64_4:
        *out = normalize_value(bounds_in_force(p), exponent_of(p.info), numeric_components(p)[c]);
        return Error::None;
    case Storage_Kind::Bool:
    case Storage_Kind::Bool2:
    case Storage_Kind::Bool3:
    case Storage_Kind::Bool4: *out = reinterpret_cast<const bool *>(p.field)[c] ? 1.0 : 0.0; return Error::None;
    // The component number plays no part in the value here: an enumeration accepts components 0 to
    // 3 and gives the same result for each.
    case Storage_Kind::Enum: {
        Type_Id e = enum_type(p.type);
        // enum_to_normalized divides by the number of enumerators and clamps to the last one, so
        // an empty list must stop here.
        if (e->enum_names.empty()) return Error::Unhandled_Generic_Type;
        i64 value = 0;
        if (Error err = get_parameter_enum_value(p.node, p.index, &value); err != Error::None) return err;
        *out = enum_to_normalized(e, value);
        return Error::None;
    }
    default: return Error::Unhandled_Generic_Type;
    }
}

Error set_component_from_normalized_f64(Node *node, i64 index, i64 component, f64 x) {
    Param_Ref p;
    if (Error e = resolve_parameter(node, index, &p); e != Error::None) return e;
    usize count = addressable_components(p.storage);
    if (count == 0) return Error::Unhandled_Generic_Type;
    if (component < 0 || static_cast<usize>(component) >= count) return Error::Bad_Component;
    auto c = static_cast<usize>(component);
    switch (p.storage) {
    case Storage_Kind::F64:
    case Storage_Kind::F64_2:
    case Storage_Kind::F64_3:
    case Storage_Kind::F64_4:
        // x is limited to 0..1 on the way, so 1.2 stores the same as 1, and NaN stores the lower
        // bound. The components share one pair of bounds.
        numeric_components(p)[c] = denormalize_value(bounds_in_force(p), exponent_of(p.info), x);
        return Error::None;
    case Storage_Kind::Bool:
    case Storage_Kind::Bool2:
    case Storage_Kind::Bool3:
    // Exactly 0.5 is true; NaN compares false and stores false.
    case Storage_Kind::Bool4: reinterpret_cast<bool *>(p.field)[c] = x >= 0.5; return Error::None;
    case Storage_Kind::Enum: {
        Type_Id e = enum_type(p.type);
        auto n = static_cast<i64>(e->enum_names.size());
        if (n == 0) return Error::Unhandled_Generic_Type;
        // x picks a position in the list, which is turned into that enumerator's value before it
        // is stored; positions and values need not agree.
        return set_parameter_enum_value(p.node, p.index, enum_value_at_position(e, normalized_to_enum_position(n, x)));
    }
    default: return Error::Unhandled_Generic_Type;
    }
}

Error get_parameter_normalized_components(Node *node, i64 index, std::array<f64, 4> *out) {
    *out = {0, 0, 0, 0};
    // The output is zeroed before anything can fail, so slots beyond the parameter's components
    // read 0. With no components at all, the result is whatever resolving reports.
    i64 count = get_parameter_component_count(node, index);
    if (count == 0) {
        Param_Ref p;
        return resolve_parameter(node, index, &p);
    }
    for (i64 c = 0; c < count; c++)
        if (Error e = get_component_as_normalized_f64(node, index, c, &(*out)[static_cast<usize>(c)]); e != Error::None)
            return e;
    return Error::None;
}

Error set_parameter_from_normalized_components(Node *node, i64 index, std::span<const f64> values) {
    i64 count = get_parameter_component_count(node, index);
    if (count == 0) {
        Param_Ref p;
        return resolve_parameter(node, index, &p);
    }
    // Surplus values are ignored, and components without a value keep what they have. If one
    // fails, those before it have already been written.
    i64 n = std::min<i64>(static_cast<i64>(values.size()), count);
    for (i64 c = 0; c < n; c++)
        if (Error e = set_component_from_normalized_f64(node, index, c, values[static_cast<usize>(c)]); e != Error::None)
            return e;
    return Error::None;
}

// Replaces each key's value with what fn returns for it; without automation nothing happens. fn
// must leave the automation's lanes and keys in place, as they are being iterated.
void remap_automation_key_values(Node *node, i64 index, const std::function<f64(Node *, i64, f64)> &fn) {
    Automation *a = find_automation(node, index);
    if (!a) return;
    for_each_key(a, [&](curve::Key &k) { k.value = fn(node, index, k.value); });
}

Error clamp_parameter_to_bounds(Node *node, i64 index, Bounds bounds) {
    Param_Ref p;
    if (Error e = resolve_parameter(node, index, &p); e != Error::None) return e;
    usize count = numeric_count(p.storage);
    if (count == 0) return Error::Not_Numeric;
    f64 lo = bounds[0], hi = bounds[1];
    // 1. the stored components
    f64 *c = numeric_components(p);
    // NaN becomes the lower bound. min and max are used in place of std::clamp, which is undefined
    // for reversed bounds; here the upper bound would win.
    for (usize i = 0; i < count; i++) c[i] = std::isnan(c[i]) ? lo : std::min(hi, std::max(lo, c[i]));
    // 2. the keys end strictly inside the range, under the bounds in force now
    if (Automation *a = find_automation(node, index)) {
        // The margin leaves room for rounding when set_parameter_bounds converts the keys again. A
        // key exactly on the limit could come back slightly outside and widen the new bounds.
        f64 lo2 = lo + 1e-7, hi2 = hi - 1e-7;
        // The keys are encoded under the bounds in force, not under the argument, and must stay so
        // until set_parameter_bounds converts them.
        Bounds now = bounds_in_force(p);
        f64 e = exponent_of(p.info);
        for_each_key(a, [&](curve::Key &k) {
            // With 0 to 10 in force and a new range of 0 to 5, a key at 0.8 stands for 8, is
            // limited to 4.9999999 and goes back as 0.49999999.
            f64 v = denormalize_value(now, e, k.value);
            v = std::isnan(v) ? lo2 : std::min(hi2, std::max(lo2, v));
            k.value = normalize_value(now, e, v);
        });
    }
    return Error::None;
}

// The bounds that end up stored can be wider than those asked for, since no key may fall outside
// them; result receives the final pair.
Error set_parameter_bounds(Node *node, i64 index, std::optional<Bounds> bounds, bool clamp, Bounds *result) {
    // 1.
    Param_Ref p;
    if (Error e = resolve_parameter(node, index, &p); e != Error::None) return e;
    // No bounds means a reset to the descriptor's own.
    Bounds fresh = bounds ? *bounds : p.info->bounds;
    f64 e = exponent_of(p.info);
    // 2.
    if (clamp && numeric_count(p.storage) > 0) (void)clamp_parameter_to_bounds(node, index, fresh);
    // 3. keys to stored values under the old bounds; the new bounds take them all in
    Automation *a = find_automation(node, index);
    if (a) {
        // Must be read before the new override is stored, or the keys would be decoded with bounds
        // they were not encoded under.
        Bounds old = bounds_in_force(p);
        for_each_key(a, [&](curve::Key &k) {
            // With old bounds 0 to 10 and 0 to 5 requested without clamping, a key at 0.8 becomes
            // 8 and widens the range to 0 to 8. Encoded again, it is 1.
            k.value = denormalize_value(old, e, k.value);
            if (std::isnan(k.value)) return;
            // A NaN bound gives way to the first usable key, since no comparison with NaN would
            // ever replace it.
            if (std::isnan(fresh[0]) || k.value < fresh[0]) fresh[0] = k.value;
            if (std::isnan(fresh[1]) || k.value > fresh[1]) fresh[1] = k.value;
        });
    }
    // 4.
    p.node->parameter_bounds_overrides[p.index] = fresh;
    // 4. keys back to normalised values under the new bounds
    if (a) for_each_key(a, [&](curve::Key &k) { k.value = normalize_value(fresh, e, k.value); });
    // 5. a reset that lands on the descriptor's bounds drops the override
    if (!bounds && fresh[0] == p.info->bounds[0] && fresh[1] == p.info->bounds[1])
        p.node->parameter_bounds_overrides.erase(p.index);
    // 7.
    if (result) *result = fresh;
    return Error::None;
}

// Covers the stored components only; any automation keys are taken in by set_parameter_bounds.
void widen_bounds_to_values(Node *node) {
    if (!node || !node->info) return;
    for (i64 i = 0; i < node->info->parameter_count; i++) {
        Param_Ref p;
        if (resolve_parameter(node, i, &p) != Error::None) continue;
        usize count = numeric_count(p.storage);
        if (count == 0) continue;
        const f64 *c = numeric_components(p);
        Bounds b = bounds_in_force(p);
        bool changed = false;
        for (usize k = 0; k < count; k++) {
            // NaN has no place in a range and must not count as a change.
            if (std::isnan(c[k])) continue;
            if (c[k] < b[0]) b[0] = c[k], changed = true;
            if (c[k] > b[1]) b[1] = c[k], changed = true;
        }
        // Clamping is off, so the stored values that forced the widening are kept. Components 0.5
        // and 3 under bounds 0 to 1 give 0 to 3.
        if (changed) (void)set_parameter_bounds(node, i, b, false);
    }
}

}  // namespace graph
