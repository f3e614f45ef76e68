// bench-deps: kui kui_renderer
// The toolkit's overhead: a headless frame of 2,000 buttons in 10 windows (identities, layout,
// interaction, clip rects, drawing) beside a floor that emits the same primitives (window
// backgrounds, rounded button rects, button texts) straight into the draw list; and 100,000
// identity and state lookups beside the same identities found in a plain std::unordered_map
// keyed by u64.
#include "kui/kui.h"

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace kr = kui_renderer;

namespace {

constexpr int windows = 10;
constexpr int buttons_per_window = 200;

struct Scene {
    kui::Context *ctx = kui::create_context();
    std::vector<std::string> window_names, labels;
    double time = 1;
    Scene() {
        kr::Backend_Options o;
        o.backend = "null";
        if (!kr::init(&ctx->renderer, o)) std::abort();
        kui::load_style_fonts(ctx);
        ctx->io.window_size[0] = 4000, ctx->io.window_size[1] = 4000;
        for (int w = 0; w < windows; ++w) window_names.push_back("Window " + std::to_string(w));
        for (int b = 0; b < buttons_per_window; ++b) labels.push_back("Button " + std::to_string(b));
    }
    ~Scene() { kui::destroy_context(ctx); }
};

void toolkit_frame(Scene &s) {
    kui::Context *ctx = s.ctx;
    s.time += 1.0 / 60;
    kui::begin_input_frame(ctx, s.time);
    const kui::Unit widths[] = {kui::Unit(0), kui::Unit(0)};
    for (int w = 0; w < windows; ++w) {
        if (!kui::begin_window(ctx, s.window_names[std::size_t(w)], {w * 390, 0, 380, 3200}, kui::Widget_Flags::No_Title))
            continue;
        kui::layout_set_row(ctx, widths, {}, true);
        for (const std::string &label : s.labels) benchmark::DoNotOptimize(kui::button(ctx, label));
        kui::end_window(ctx);
    }
    kui::end_frame(ctx);
}

// The primitives the toolkit frame emits for its visible content, written directly.
void floor_frame(Scene &s) {
    kui::Context *ctx = s.ctx;
    kr::Draw_List *l = ctx->renderer.draw_list;
    kr::reset_draw_list(l);
    kr::Font *font = ctx->style.font(kui::Font_Id::Font);
    kr::Color bg = ctx->style.color(kui::Color_Id::Background), widget = ctx->style.color(kui::Color_Id::Widget),
              text = ctx->style.color(kui::Color_Id::Text);
    for (int w = 0; w < windows; ++w) {
        kr::add_draw_command_on_change(l, w + 1);
        float x0 = float(w * 390);
        kr::draw_rect(l, {x0, 0}, {380, 3200}, bg);
        for (int b = 0; b < buttons_per_window; ++b) {
            float x = x0 + 24 + float(b % 2) * 170, y = 24 + float(b / 2) * 30;
            kr::draw_rect_rounded(l, {x, y}, {162, 22}, widget, 8.0f / 22, kr::all_corners);
            kr::draw_text(&ctx->renderer, font, s.labels[std::size_t(b)], {x + 8, y + 15}, text);
        }
    }
}

void BM_toolkit_frame_2000_buttons(benchmark::State &state) {
    Scene s;
    for (int i = 0; i < 3; ++i) toolkit_frame(s);  // windows created, glyphs cached
    for (auto _ : state) toolkit_frame(s);
    state.SetItemsProcessed(state.iterations() * windows * buttons_per_window);
}
BENCHMARK(BM_toolkit_frame_2000_buttons)->Unit(benchmark::kMicrosecond);

void BM_floor_frame_2000_buttons(benchmark::State &state) {
    Scene s;
    floor_frame(s);
    for (auto _ : state) floor_frame(s);
    state.SetItemsProcessed(state.iterations() * windows * buttons_per_window);
}
BENCHMARK(BM_floor_frame_2000_buttons)->Unit(benchmark::kMicrosecond);

constexpr int lookups = 100000;

// The measured loops are functions of their own, so that an instruction counter (callgrind's
// --toggle-collect) can count one pass without the set-up. They take the count as an argument
// the compiler cannot see through: with a constant bound it knows the high bytes of every
// integer identity are zero and folds their hashing away, which no widget's loop allows.
[[gnu::noipa]] kui::i64 toolkit_lookup_pass(kui::Context *ctx, kui::i64 count) {
    kui::i64 sum = 0;
    for (kui::i64 i = 0; i < count; ++i) sum += kui::get_state(ctx, kui::get_id_int(ctx, i)).i;
    return sum;
}

void BM_identity_and_state_lookups(benchmark::State &state) {
    Scene s;
    kui::Context *ctx = s.ctx;
    kui::push_id(ctx, "panel");
    for (int i = 0; i < lookups; ++i) kui::set_state(ctx, kui::get_id_int(ctx, i), kui::Basic::of_int(i));
    for (auto _ : state) benchmark::DoNotOptimize(toolkit_lookup_pass(ctx, lookups));
    kui::pop_id(ctx);
    state.SetItemsProcessed(state.iterations() * lookups);
}
BENCHMARK(BM_identity_and_state_lookups)->Unit(benchmark::kMicrosecond);


[[gnu::noipa]] kui::i64 map_lookup_pass(const std::unordered_map<kui::u64, kui::Basic> &map,
                                           const std::vector<kui::u64> &keys) {
    kui::i64 sum = 0;
    for (kui::u64 k : keys) {
        auto it = map.find(k);
        sum += it == map.end() ? 0 : it->second.i;
    }
    return sum;
}

// The floor: the same identities, computed beforehand, found in a plain map.
void BM_unordered_map_lookups(benchmark::State &state) {
    Scene s;
    kui::Context *ctx = s.ctx;
    kui::push_id(ctx, "panel");
    std::unordered_map<kui::u64, kui::Basic> map;
    std::vector<kui::u64> keys;
    for (int i = 0; i < lookups; ++i) keys.push_back(kui::get_id_int(ctx, i)), map[keys.back()] = kui::Basic::of_int(i);
    for (auto _ : state) benchmark::DoNotOptimize(map_lookup_pass(map, keys));
    kui::pop_id(ctx);
    state.SetItemsProcessed(state.iterations() * lookups);
}
BENCHMARK(BM_unordered_map_lookups)->Unit(benchmark::kMicrosecond);

// The identities alone (FNV-1a over 8 bytes under the parent), for the split of the cost.
void BM_identities_only(benchmark::State &state) {
    Scene s;
    kui::Context *ctx = s.ctx;
    kui::push_id(ctx, "panel");
    kui::i64 count = lookups;
    for (auto _ : state) {
        benchmark::DoNotOptimize(count);
        kui::u64 sum = 0;
        for (kui::i64 i = 0; i < count; ++i) sum += kui::get_id_int(ctx, i);
        benchmark::DoNotOptimize(sum);
    }
    kui::pop_id(ctx);
}
BENCHMARK(BM_identities_only)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
