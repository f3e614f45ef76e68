// "Mod: Oscillator": a periodic waveform per component (sine, saw, pulse, smooth noise, three
// random shapes, a drawn curve), and the stored forms of the drawn curve's keys.
#include "graph/generic_nodes_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace graph {

using graph::Node_Oscillator;

// A hash, not a generator with state: the same k gives the same number, so a waveform can be
// evaluated at any time, in any order, and repeat itself. For k = 0 the masked value is 1376312589
// and the result about -0.282.
f64 oscillator_random(u32 k) {
    // Wrapping 32-bit arithmetic throughout.
    const u32 n = (k << 13) ^ k;
    // The mask leaves 31 bits, so m / 2^30 lies from 0 to just under 2, and the result from just
    // above -1 up to 1 inclusive.
    const u32 m = (n * (n * n * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu;
    return 1.0 - static_cast<f64>(m) / 1073741824.0;
}

namespace {

// Keeps the value modulo 2^32, so negative cycle numbers give usable seeds too: -1 becomes
// 4294967295.
u32 low_32_bits(i64 v) { return static_cast<u32>(static_cast<u64>(v)); }

// std::stable_sort requires a strict weak order. Plain < would make NaN equivalent to every
// position and break that; here NaN keys are equivalent just to each other.
bool key_position_less(const std::unique_ptr<curve::Key> &a, const std::unique_ptr<curve::Key> &b) {
    // A total order even with NaN positions (stored keys are not checked): NaN sorts last.
    if (std::isnan(a->position)) return false;
    if (std::isnan(b->position)) return true;
    return a->position < b->position;
}

// Sorts the node's own array in place, because keys may have been appended in any order and the
// search below needs ascending positions. The sort is stable, so keys that share a position keep
// their order and a step in the curve does not flip between evaluations.
f64 custom_value(curve::Key_Array *keys, f64 f) {
    // 1.
    if (keys->size() >= 2) std::stable_sort(keys->begin(), keys->end(), key_position_less);
    // 2.
    if (keys->empty()) return 0;
    if (keys->size() == 1) return keys->front()->value;
    // 1. (written so that a NaN position ends here too)
    if (!(f > keys->front()->position)) return keys->front()->value;
    // Covers f at or past the last key, and a NaN last position. Since NaN sorts last, all
    // positions are numbers beyond this point, which lets the search end.
    if (!(f < keys->back()->position)) return keys->back()->value;
    // 2. the first key at or after f; one exists, since f lies below the last position
    usize j = 1;
    while ((*keys)[j]->position < f) j++;
    const curve::Key &prev = *(*keys)[j - 1];
    const curve::Key &next = *(*keys)[j];
    // prev lies strictly before f and next at or after it, so the divisor is positive and u is
    // above 0 and at most 1. Positions 0.2 and 0.6 with f = 0.3 give u = 0.25. Two keys at one
    // position are never chosen as a pair.
    const f64 u = (f - prev.position) / (next.position - prev.position);
    return curve::interpolate_segment(*keys, j - 1, u);
}

// Smooth noise from hashed values at whole numbers of y, two per cycle of the frequency. At
// frequency 1 and t = 1.3, y is 2.6: the curve is 0.6 of the way from the second to the third of
// four neighbouring values.
f64 noise_value(f64 frequency, f64 phase, f64 t) {
    // 1.
    const f64 y = 2 * frequency * t;
    const f64 whole = std::trunc(y);
    const f64 m = y - whole;
    // The phase is added to the seed, so it selects another stretch of the noise instead of
    // sliding along the same one: 90 degrees moves the seed by 900000. The sum wraps in 32 bits.
    const u32 n = low_32_bits(generic::trunc_to_i64(whole)) + low_32_bits(generic::trunc_to_i64(phase * 10000));
    // 2.
    const f64 c0 = oscillator_random(n), c1 = oscillator_random(n + 1);
    const f64 c2 = oscillator_random(n + 2), c3 = oscillator_random(n + 3);
    // 3, 4.
    const f64 p = (c3 - c2) - (c0 - c1);
    const f64 q = (c0 - c1) - p;
    const f64 r = c2 - c0;
    const f64 s = c1;
    return ((p * m + q) * m + r) * m + s;
}

f64 waveform_value(Node_Oscillator *n, usize i, f64 t) {
    // 1. the cycle number and the fraction, both with the sign of x
    const f64 x = n->phase[i] / 360 + n->frequency[i] * t;
    // A time (or setting) that gives no finite position has no waveform value.
    if (!std::isfinite(x)) return 0;
    const f64 c = std::trunc(x);
    const f64 f = x - c;
    // One random number per cycle, held for as long as c stays the same. Phase is part of the
    // seed: phase 90 in cycle 3 uses 900003, so components with different phases draw different
    // numbers, and equal settings give equal signals.
    auto random_at_cycle = [&] {
        return oscillator_random(low_32_bits(generic::trunc_to_i64(n->phase[i] * 10000 + c)));
    };
    // 2.
    switch (n->waveforms[i]) {
    case Waveform::Sine: return std::sin(2 * std::numbers::pi * f);
    case Waveform::Saw: return 2 * f - 1;
    case Waveform::Pulse: return f < 0.5 ? -1 : 1;
    case Waveform::Random_Step: return random_at_cycle();
    // A ramp that starts at -1 and climbs towards this cycle's random number: for 0.5 the factor
    // is 0.75, and f near 1 gives nearly 2 * 0.75 - 1 = 0.5.
    case Waveform::Random_Saw: return 2 * f * ((random_at_cycle() + 1) / 2) - 1;
    // The first half of the cycle is at -1; the second half is the random number itself, since the
    // two scalings cancel out.
    case Waveform::Random_Pulse: return f < 0.5 ? -1 : 2 * ((random_at_cycle() + 1) / 2) - 1;
    case Waveform::Noise: {
        const f64 v = noise_value(n->frequency[i], n->phase[i], t);
        // The noise doubles frequency times t, which can overflow although x was finite, and
        // infinity minus infinity is NaN. std::clamp would pass that NaN on to the output.
        return std::isfinite(v) ? v : 0;
    }
    // Keys hold values from 0 to 1 for the full swing, mapped here to -1 to 1: 0.75 becomes 0.5.
    // An empty key list gives 0 and so -1.
    case Waveform::Custom: return 2 * custom_value(&n->custom_waveform_keys, f) - 1;
    case Waveform::None: return 0;
    }
    return 0;  // a waveform outside the enumeration
}

// Frees the keys and empties the array (the storage stays for new keys).
void free_keys(Node_Oscillator *n) { curve::clear_keys_array(&n->custom_waveform_keys); }

// Linear tangents on both sides draw straight lines between the points, which is how both older
// stored forms are rebuilt. The key goes to the end whatever its position; custom_value sorts
// later.
void append_linear_key(Node_Oscillator *n, f64 position, f64 value) {
    auto key = std::make_unique<curve::Key>();
    key->position = position;
    key->value = value;
    key->tangents[curve::tangent_left].mode = curve::Tangent_Mode::Linear;
    key->tangents[curve::tangent_right].mode = curve::Tangent_Mode::Linear;
    n->custom_waveform_keys.push_back(std::move(key));
}

// The older form: an Array of (x, y) Float2 points, just opened; keys at 1 - x.
void read_old_points(Node_Oscillator *n, kse::Reader *r, const kse::Array &array) {
    // The stored points replace the present keys, such as the ramp from node_oscillator_init,
    // instead of joining them.
    free_keys(n);
    for (;;) {
        if (!kse::skip_to_level(r, array.level)) return;
        const kse::Value v = kse::read(r);
        const auto *point = std::get_if<kse::Float2>(&v);
        if (!point) return;  // the End, or a malformed element: keep what was read
        // The position is mirrored, so x = 0.2 becomes 0.8 and points stored in ascending order
        // arrive here in descending order.
        append_linear_key(n, 1 - (*point)[0], (*point)[1]);
    }
}

std::vector<f64> f64s_of(std::span<const u8> bytes) {
    // Bytes beyond the last whole number are dropped: 20 bytes give two values.
    std::vector<f64> out(bytes.size() / sizeof(f64));
    // Copied with memcpy because the bytes need not be aligned for f64. The test keeps a possibly
    // null pointer of an empty span out of memcpy.
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(f64));
    return out;
}

}  // namespace

// Nothing is stored for the signal itself, so any t may be asked for in any order. The node is
// still not const: evaluating a custom waveform sorts its keys.
std::array<f64, 3> node_oscillator_modulator_output(Node *node, f64 t) {
    auto *n = node_cast<Node_Oscillator>(node);
    std::array<f64, 3> out = {0, 0, 0};
    for (usize i = 0; i < 3; i++) {
        // 3, 4.
        const f64 g = std::clamp(waveform_value(n, i, t), -1.0, 1.0);
        // With base 50, amount 20, attenuation 50 and g = 1 the result is 0.5 + 0.2 * 0.5 * 1 =
        // 0.6. The clamp above bounds the swing, not the sum, so base plus amount can pass 1.
        out[i] = n->base[i] / 100 + (n->amount[i] / 100) * (n->attenuation / 100) * g;
    }
    return out;
}

void node_oscillator_get_parameters(Node *node, std::string_view tab, std::vector<std::string> *res) {
    if (!generic::begin_modulator_rows(tab, res)) return;
    const auto *n = node_cast<Node_Oscillator>(node);
    // The three components share one drawn curve, so a single editor row is enough, and it appears
    // as soon as one of them uses it.
    if (std::find(std::begin(n->waveforms), std::end(n->waveforms), Waveform::Custom) != std::end(n->waveforms))
        res->emplace_back("#custom_waveform");
    generic::run_default_get_parameters(node, tab, res);
}

void node_oscillator_init(Node *node) {
    generic::run_default_init(node);
    auto *n = node_cast<Node_Oscillator>(node);
    // The default custom waveform: a ramp.
    curve::add_key_to_array(&n->custom_waveform_keys, 0, 0, false);
    curve::add_key_to_array(&n->custom_waveform_keys, 1, 1, false);
}

void node_oscillator_delete(Node *node) {
    // The keys are reached through the node, so they are freed before the default deletion gets
    // it.
    curve::delete_keys_array(&node_cast<Node_Oscillator>(node)->custom_waveform_keys);
    generic::run_default_delete(node);
}

void node_oscillator_write_data(Node *node, kse::Writer *w) {
    generic::run_default_write_data(node, w);
    // A name followed by its value, the pair order that node_oscillator_read_data expects. The
    // name has to match the literal there, or the curve is not found on loading.
    kse::write(w, std::string_view("custom_waveform_keys"));
    curve::write_curve_keys(w, node_cast<Node_Oscillator>(node)->custom_waveform_keys);
}

void node_oscillator_read_data(Node *node, kse::Reader *r, kse::Object object) {
    generic::run_default_read_data(node, r, object);
    auto *n = node_cast<Node_Oscillator>(node);
    for (;;) {
        // Also moves past whatever is left of a nested value that was not read, so unknown pairs
        // do not disturb the ones after them.
        if (!kse::skip_to_level(r, object.level)) return;
        const kse::Value name = kse::read(r);
        const auto *text = std::get_if<std::string_view>(&name);
        if (!text) return;  // the object's End, or a damaged document
        // Read for every name, known or not; otherwise the next round would take this value for a
        // name.
        const kse::Value value = kse::read(r);
        const auto *array = std::get_if<kse::Array>(&value);
        if (*text == "custom_waveform_keys" && array) {
            // A malformed key list keeps the keys read before it; the next pair follows.
            (void)curve::load_curve_keys(r, *array, &n->custom_waveform_keys);
        } else if (*text == "custom_waveform" && array) {
            read_old_points(n, r, *array);
        }
    }
}

void node_oscillator_write_metadata(Node *node, Metadata_Handler *handler) {
    auto *n = node_cast<Node_Oscillator>(node);
    kse::Writer w = kse::make_writer();
    curve::write_curve_keys(&w, n->custom_waveform_keys);
    // The bytes move into the node before the writer is destroyed. The entry below is given a span
    // over them, and a local buffer would end with this call; the next call replaces them.
    n->metadata_bytes = std::move(w.data);
    kse::destroy_writer(&w);
    add_metadata_entry(handler, "custom_waveform_keys", std::span<const u8>(n->metadata_bytes));
}

void node_oscillator_read_metadata(Node *node, Metadata_Handler *handler) {
    auto *n = node_cast<Node_Oscillator>(node);
    if (!handler->entries) return;
    // Optional, so that absent positions differ from an empty list. With a plain vector, metadata
    // holding just the newer entry would compare 0 with 0 below and free the keys it had loaded.
    std::optional<std::vector<f64>> positions;
    std::vector<f64> values;
    for (const Metadata_Entry &entry : *handler->entries) {
        const auto *bytes = std::get_if<std::span<const u8>>(&entry.value);
        if (!bytes) continue;
        if (entry.key == "custom_waveform_keys") {
            kse::Reader r = kse::make_memory_reader(*bytes);
            const kse::Value first = kse::read(&r);
            // A document that does not begin with the key list is skipped; a malformed list
            // keeps the keys read before the fault.
            if (const auto *array = std::get_if<kse::Array>(&first))
                (void)curve::load_curve_keys(&r, *array, &n->custom_waveform_keys);
        } else if (entry.key == "custom_waveform_positions") {
            positions = f64s_of(*bytes);
        } else if (entry.key == "custom_waveform_values") {
            values = f64s_of(*bytes);
        }
    }
    // The older form replaces whatever the walk loaded.
    if (positions && positions->size() == values.size()) {
        free_keys(n);
        for (usize i = 0; i < values.size(); i++) append_linear_key(n, 1 - (*positions)[i], values[i]);
    }
}

Node_Info *node_oscillator_info() {
    // Each waveform is one element of an array field, so it needs an entry of its own, while the
    // other settings hold three components in one entry.
    static Parameter_Info parameters[] = {
        {.field = GRAPH_FIELD(Node_Oscillator, waveforms[0]),
         .label = "Waveform X",
         .description = "Waveform for the first oscillator",
         .default_value = Waveform::Sine},
        {.field = GRAPH_FIELD(Node_Oscillator, waveforms[1]),
         .label = "Waveform Y",
         .description = "Waveform for the second oscillator",
         .default_value = Waveform::Sine},
        {.field = GRAPH_FIELD(Node_Oscillator, waveforms[2]),
         .label = "Waveform Z",
         .description = "Waveform for the third oscillator",
         .default_value = Waveform::Sine},
        {.field = GRAPH_FIELD(Node_Oscillator, base),
         .label = "Base",
         .description = "Center value for the parameter",
         .unit = "%",
         .bounds = {-100, 100},
         .default_value = graph::F64x3{0, 0, 0}},
        {.field = GRAPH_FIELD(Node_Oscillator, frequency),
         .label = "Frequency",
         .description = "Frequency of the oscillators",
         .unit = "Hz",
         .bounds = {0.001, 10},
         .exponent = 2,
         .default_value = graph::F64x3{1, 1, 1}},
        {.field = GRAPH_FIELD(Node_Oscillator, phase),
         .label = "Phase",
         .description = "Phase of the oscillators",
         .unit = "°",
         .bounds = {0, 360},
         .default_value = graph::F64x3{0, 0, 0}},
        {.field = GRAPH_FIELD(Node_Oscillator, amount),
         .label = "Amount",
         .description = "Oscillator modifier amount for the value",
         .unit = "%",
         .bounds = {-100, 100},
         .default_value = graph::F64x3{100, 100, 100}},
        {.field = GRAPH_FIELD(Node_Oscillator, attenuation),
         .label = "Attenuation",
         .description = "Amount multiplier for all oscillators",
         .unit = "%",
         .bounds = {0, 100},
         .default_value = 100.0},
    };
    static Pin_Info_Base outputs[] = {{.label = "Signal", .description = generic::SIGNAL_DESCRIPTION}};
    static Node_Info info = generic::modulator_info(
        "Mod: Oscillator",
        "Uses an oscillator to generate a waveform signal which can be used to drive the values of exposed "
        "parameters on other nodes. Supports various wave forms such as sine and noise.",
        {.init = node_oscillator_init,
         .delete_ = node_oscillator_delete,
         .get_parameters = node_oscillator_get_parameters,
         .read_data = node_oscillator_read_data,
         .write_data = node_oscillator_write_data,
         .modulator_output = node_oscillator_modulator_output,
         .read_metadata = node_oscillator_read_metadata,
         .write_metadata = node_oscillator_write_metadata},
        parameters, {}, outputs);
    return &info;
}

}  // namespace graph
