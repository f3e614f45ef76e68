// The curve generator: two periodic waveforms with gains and phases, random jitter and dropped
// points, an offset and an attenuation, sampled at a chosen number of points from a seeded
// random source.
#include "kui_curve_editor.h"

#include "kui/dialog_box/kui_dialog_box.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_set>
#include <x86intrin.h>

namespace kui_curve_editor {

namespace {

// Turns generator settings into curve keys and provides the controls and window that drive this.
// recalculate rebuilds the state's points from its settings, and apply copies those points into a
// target array. The controls edit the settings, recalculate after a change and return whether the
// points should be applied now; the window function keeps the state between frames and acts on
// that answer. A seed that truncates to zero is replaced by the cycle counter, so each
// recalculation then gives a new curve, while other seeds repeat theirs.
u64 cycle_counter() { return __rdtsc(); }

// seed * 1000 truncated, saturating: values below 1 (and NaN) give 0.
u64 seed_bits(f64 seed) {
    const f64 s = seed * 1000;
    // The comparison is negated so that NaN, which fails every ordering test, also returns 0.
    if (!(s >= 1)) return 0;
    // The literal rounds to 2^64 as a double, the first value that no longer fits u64; converting
    // it would be undefined. An ordinary seed of 1.2345 becomes 1234.
    if (s >= 18446744073709551615.0) return ~u64(0);
    return u64(s);
}

// Using floor keeps negative input in the same cycle: -0.25 gives 0.75, where truncation would
// give -0.25.
f64 frac(f64 x) { return x - std::floor(x); }

}  // namespace

// The generator's own variant, written out as it stands (its output differs from the
// reference PCG's 32-bit output).
static u64 advance(Pcg *pcg) {
    const u64 old = pcg->state;
    // The increment is forced odd, which a power-of-two modulus needs for the full period. The
    // output below is computed from the old state, not from this new one.
    pcg->state = old * 6364136223846793005ull + (pcg->inc | 1);
    const u64 x = (old ^ ((old >> 59) + 5)) * 12605985483714917081ull;
    const unsigned rot = unsigned(old >> 59);
    // The top five bits choose a right rotation of 0 to 31. Zero is handled apart because a shift
    // by 64 is undefined.
    return rot == 0 ? x : (x >> rot) | (x << (64 - rot));
}

Pcg seed_pcg(u64 seed) {
    // Two steps with the seed added in between mix it into the state. For seed 1 the increment is
    // 3: the first step turns state 0 into 3, adding the seed gives 4, and the second step
    // scrambles that.
    Pcg pcg{0, 2 * seed + 1};
    (void)advance(&pcg);
    pcg.state += seed;
    (void)advance(&pcg);
    return pcg;
}

u64 next_pcg(Pcg *pcg) { return advance(pcg); }

// Keeps the low 53 bits, which a double holds exactly, and scales them by 2^-53. The result is at
// least 0 and always below 1.
f64 next_unit(Pcg *pcg) { return f64(next_pcg(pcg) & ((u64(1) << 53) - 1)) * 0x1p-53; }

// Expects u as a fraction of one cycle, from 0 up to but not including 1, and returns -1 to 1. Saw
// falls, so u = 0.25 gives 0.5; Pulse is low in the first half and high in the second.
f64 wave(Waveform waveform, f64 u) {
    switch (waveform) {
    case Waveform::None: return 0;
    case Waveform::Sine: return std::sin(2 * std::numbers::pi * u);
    case Waveform::Saw: return 1 - 2 * u;
    case Waveform::Pulse: return u < 0.5 ? -1 : 1;
    }
    return 0;
}

// The order of the random draws is part of the result: adding, removing or moving one changes the
// curve that a given seed produces. A null seed_source means the cycle counter.
void recalculate(Curve_Generator_State *state, u64 (*seed_source)()) {
    curve::clear_keys_array(&state->points);
    const Curve_Generator_Settings &g = state->settings;
    u64 s = seed_bits(g.seed);
    if (s == 0) s = (seed_source ? seed_source : cycle_counter)();
    Pcg pcg = seed_pcg(s);
    // The slider keeps 2..128; a value from elsewhere is held to that range.
    const f64 rounded = std::round(std::isfinite(g.resolution) ? g.resolution : 2);
    const i64 n = i64(std::clamp(rounded, 2.0, 128.0));
    // Holds the positions already used. Jitter can push several points past an edge, where
    // clamping puts them all on exactly 0 or 1; the first one keeps the place.
    std::unordered_set<f64> made;
    for (i64 i = 0; i < n; i++) {
        // n is at least 2, so the divisor is never zero and both ends are sampled: n = 5 gives 0,
        // 0.25, 0.5, 0.75 and 1.
        const f64 t = f64(i) / f64(n - 1);
        const f64 r = std::min(100 * next_unit(&pcg), 99.99999999999997);
        // r stays below 100, so a chance of 100 drops every point and 0 drops none. A dropped
        // point uses one draw instead of three, so changing the chance also shifts the jitter of
        // later points.
        if (g.drop_chance > r) continue;
        // Phase is added before the multiplication by frequency, so it is a percentage of the
        // curve's width, not of one cycle. Phase 25 at frequency 2 starts the wave half a cycle
        // in.
        const f64 w1 = wave(g.waveform1, frac((g.phase_1 / 100 + t) * g.frequency_1));
        const f64 w2 = wave(g.waveform2, frac((g.phase_2 / 100 + t) * g.frequency_2));
        const f64 jx = std::min(2 * next_unit(&pcg) - 1, 0.9999999999999998);
        f64 x = t + jx * g.jitter_x / 100;
        // Drawn before the duplicate test, so a point skipped there has still used its three draws
        // and later points keep theirs.
        const f64 jy = std::min(2 * next_unit(&pcg) - 1, 0.9999999999999998);
        x = std::clamp(x, 0.0, 1.0);
        if (made.count(x)) continue;
        // The sum is centred on 0 and then mapped from -1..1 to 0..1. A wave at 1 with gain 50,
        // attenuation 100 and nothing else gives (0.5 + 1) * 0.5 = 0.75. Negative attenuation
        // turns the curve upside down.
        const f64 v = ((w1 * g.gain_1 / 100 + w2 * g.gain_2 / 100 + jy * g.jitter_y / 100 + g.offset / 100) *
                           g.attenuation / 100 +
                       1) *
                      0.5;
        made.insert(x);
        (void)curve::add_key_to_array(&state->points, x, std::clamp(v, 0.0, 1.0), false);
    }
    // If every point was dropped, a single key in the middle with value 0 stands in.
    if (state->points.empty()) (void)curve::add_key_to_array(&state->points, 0.5, 0, false);
}

void apply(const Curve_Generator_State &state, curve::Key_Array *target) {
    curve::clear_keys_array(target);
    // Each key is copied into a new allocation, so later edits of the target do not reach the
    // generator's points.
    for (const auto &k : state.points) target->push_back(std::make_unique<curve::Key>(*k));
}

void reset_generator(Curve_Generator_State *state, u64 (*seed_source)()) {
    state->settings = Curve_Generator_Settings{};
    recalculate(state, seed_source);
}

// Returns true when the caller should copy state->points to its target. close is only ever set to
// true here, so the caller must initialise it.
bool curve_generator_controls(kui::Context *ctx, Curve_Generator_State *state, bool *close) {
    namespace ksc = kui_string_conversion;
    namespace I = kui::Interaction;
    Curve_Generator_Settings &g = state->settings;
    bool changed = false;
    auto row = [&](std::string_view label) {
        const kui::Unit widths[] = {kui::Unit(150), kui::Unit()};
        kui::layout_set_row(ctx, widths, {}, true);
        kui::label_with_leader(ctx, label);
    };
    auto slider = [&](std::string_view id, f64 *v, f64 lo, f64 hi, f64 exponent, const char *format, const char *unit) {
        if (kui::number_slider(ctx, id, v, lo, hi, exponent, ksc::runtime_format_converter(format, unit)) & I::Changed) {
            *v = std::clamp(*v, lo, hi);
            changed = true;
        }
    };
    auto pair = [&](std::string_view label, auto &&first, auto &&second) {
        row(label);
        kui::layout_split_columns(ctx, 2);
        first();
        second();
        kui::pop_clip_rect(ctx);
    };

    const kui::Unit column[] = {kui::Unit(400)};
    kui::layout_set_row(ctx, column, {}, true);
    const i32 no_scroll[2] = {0, 0};
    kui::push_layout(ctx, kui::layout_take_rect(ctx), no_scroll);
    row("Resolution");
    slider("resolution", &g.resolution, 2, 128, 1, "%.0f", "points");
    row("Seed");
    slider("seed", &g.seed, 0, 10000, 1, "%f", "");
    pair("Waveform",
         [&] { changed |= (kui::dropdown_enum(ctx, "waveform1", &g.waveform1, WAVEFORM_NAMES) & I::Changed) != 0; },
         [&] { changed |= (kui::dropdown_enum(ctx, "waveform2", &g.waveform2, WAVEFORM_NAMES) & I::Changed) != 0; });
    pair("Frequency", [&] { slider("frequency_1", &g.frequency_1, 0, 100, 3, "%f", ""); },
         [&] { slider("frequency_2", &g.frequency_2, 0, 100, 3, "%f", ""); });
    pair("Phase", [&] { slider("phase_1", &g.phase_1, 0, 100, 1, "%f", "%"); },
         [&] { slider("phase_2", &g.phase_2, 0, 100, 1, "%f", "%"); });
    pair("Gain", [&] { slider("gain_1", &g.gain_1, 0, 100, 1, "%f", "%"); },
         [&] { slider("gain_2", &g.gain_2, 0, 100, 1, "%f", "%"); });
    pair("Jitter (X/Y)", [&] { slider("jitter_x", &g.jitter_x, 0, 100, 1, "%f", "%"); },
         [&] { slider("jitter_y", &g.jitter_y, 0, 100, 1, "%f", "%"); });
    row("Drop Chance");
    slider("drop_chance", &g.drop_chance, 0, 100, 1, "%f", "%");
    row("Offset");
    slider("offset", &g.offset, -100, 100, 1, "%f", "%");
    row("Attenuation");
    slider("attenuation", &g.attenuation, -200, 200, 1, "%f", "%");

    bool take = false;
    // Runs once after all the rows, so the points match the final settings of this frame before
    // anything is applied.
    if (changed) {
        recalculate(state);
        take = g.apply_immediately;
    }
    // Footer: a band in Background2 behind the three controls.
    const kui::Unit gap[] = {kui::Unit()};
    const kui::Unit gap_h[] = {kui::Unit(12)};
    kui::layout_set_row(ctx, gap, gap_h, true);
    kui::Rect first_gap = kui::layout_take_rect(ctx);
    kui::layout_set_row(ctx, gap, gap_h, true);
    (void)kui::layout_take_rect(ctx);
    // Drawn before the footer's controls so that they lie on top of it.
    kui::draw_rect(ctx, {0, first_gap.y + kui::scaled(ctx, 16), 100000, 10000},
                   ctx->style.color(kui::Color_Id::Background2));
    const kui::Unit footer[] = {kui::Unit(), kui::Unit(86), kui::Unit(86)};
    const kui::Unit footer_h[] = {kui::Unit(30)};
    kui::layout_set_row(ctx, footer, footer_h, true);
    const bool was_immediate = g.apply_immediately;
    (void)kui::checkbox(ctx, "Apply Immediately", &g.apply_immediately);
    kui::tooltip(ctx, "If enabled the curve is applied in place immediately without \"Apply\" having to be pressed.");
    // Switching the box on applies the present points at once, without waiting for the next change
    // of a setting.
    if (!was_immediate && g.apply_immediately) take = true;
    if (kui::button(ctx, "Reset") & I::Clicked) {
        reset_generator(state);
        // Cancels an apply requested earlier in this frame: a reset changes the generator's points
        // but leaves the target alone. The Apply button is tested later, so its click still
        // counts.
        take = false;
    }
    kui::push_font(ctx, kui::Font_Id::Font, ctx->style.font(kui::Font_Id::Font_Bold));
    kui::push_color(ctx, kui::Color_Id::Widget, ctx->style.color(kui::Color_Id::Accent));
    if (kui::button(ctx, "Apply") & I::Clicked) {
        take = true;
        *close = true;
    }
    kui::pop_color(ctx);
    kui::pop_font(ctx);
    kui::pop_layout(ctx);
    return take;
}

}  // namespace kui_curve_editor

namespace kui_curve_editor {

namespace {

constexpr std::string_view GENERATOR_WINDOW = "Curve Generator";

// Finalizer for the state allocated in curve_generator_window, which hands it over when it creates
// it.
void delete_generator_state(kui::Context *, void *udata) {
    auto *state = static_cast<Curve_Generator_State *>(udata);
    curve::clear_keys_array(&state->points);
    delete state;
}

}  // namespace

void open_curve_generator(kui::Context *ctx) {
    kui_dialog_box::open_window_centered(ctx, kui::get_window_by_id(ctx, kui::get_id(ctx, GENERATOR_WINDOW), 0));
}

// Returns null while the window is closed. The returned state belongs to the context's finalizer,
// so callers must not delete it.
Curve_Generator_State *curve_generator_window(kui::Context *ctx, curve::Key_Array *target) {
    const kui::Window *w = kui::get_window_by_id(ctx, kui::get_id(ctx, GENERATOR_WINDOW), kui::Widget_Flags::No_Create);
    if (!w || !w->open || !kui::begin_window(ctx, GENERATOR_WINDOW, {}, kui::Widget_Flags::Auto_Size)) return nullptr;
    kui::Window *window = kui::current_window(ctx);
    kui::push_size(ctx, kui::Size_Id::Spacing_X, kui::Unit(8));
    const u64 id = kui::get_id(ctx, "#state");
    kui::Basic b = kui::get_state(ctx, id);
    auto *state = b.tag == kui::Basic::Tag::Pointer ? static_cast<Curve_Generator_State *>(b.p) : nullptr;
    if (!state) {
        state = new Curve_Generator_State;
        recalculate(state);
        kui::set_state(ctx, id, kui::Basic::of_pointer(state));
        // Registered only in the branch that allocates, so each state is freed by one finalizer.
        ctx->finalizers.push_back({delete_generator_state, state});
    }
    bool close = false;
    // Applied before the window is marked closed, so the Apply button does both in one frame.
    if (curve_generator_controls(ctx, state, &close)) kui_curve_editor::apply(*state, target);
    if (close) window->open = false;
    kui::pop_size(ctx);
    kui::end_window(ctx);
    return state;
}

}  // namespace kui_curve_editor
