// bench-deps: fumoraxy2_main_window fumoraxy2_ui_timeline fumoraxy2_ui_preferences fumoraxy2_ui_project_settings fumoraxy2_ui_profiler kui kui_renderer kio kam kts xxhash benchmark::benchmark_main
// The main window's frame cost: `ui_main` with the default four-panel layout, a project-less
// frame and every shell window closed (menu strip, panel tree with its splitters and headers,
// status bar, the closed windows' lookups and the command handlers), beside the floor of a bare
// toolkit frame with one empty window of the same size, both headless on the null renderer and
// with the program's icon set registered and baked, so icons are looked up and drawn as the
// program draws them.
// Each run's label is a hash of its last frame's draw list (vertices, primitives and commands),
// so a change made for speed can show that it draws exactly what it drew before. The status
// bar's version text holds the build's time stamp, fixed when the tree is configured: compare
// the hashes of two builds of one configured tree.
#include "fumoraxy2/main_window/main_window.h"
#include "fumoraxy2/ui_preferences/ui_preferences.h"
#include "fumoraxy2/ui_profiler/ui_profiler.h"
#include "fumoraxy2/ui_project_settings/ui_project_settings.h"
#include "fumoraxy2/ui_timeline/ui_timeline.h"
#include "kam/kam.h"
#include "kio/kio.h"
#include "kts/kts.h"

#include <benchmark/benchmark.h>
#include <xxhash.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The program's icon set, registered and baked once for the process into a context that stays
// (the baked icons point into its picture data).
const kui::Icons &baked_icons() {
    static const kui::Context *const baked = [] {
        static kio::Context kio_ctx;
        static kam::Context kam_ctx;
        if (!kts::init(2) || !kio::init(&kio_ctx, kts::context(), "fumoraxy", kio::Init_Flag::MEM) ||
            !kam::init(&kam_ctx, kts::context(), &kio_ctx))
            std::abort();
        kui::Context *ctx = kui::create_context();
        kui::init_icons(ctx);
        (void)kui::bake_icons(ctx, &kio_ctx, &kam_ctx);
        return ctx;
    }();
    return baked->icons;
}

struct Scene {
    kui::Context *ui = kui::create_context();
    double time = 1;
    Scene() {
        kui_renderer::Backend_Options o;
        o.backend = "null";
        if (!kui_renderer::init(&ui->renderer, o)) std::abort();
        // The buffers come from the heap uninitialised, and records leave padding unwritten:
        // zeroed, what the hash reads does not depend on what the heap held before.
        kui_renderer::Draw_List *list = ui->renderer.draw_list;
        std::memset(list->primitive_buffer.data(), 0, list->primitive_buffer.size());
        std::memset(list->vertex_buffer.data(), 0, list->vertex_buffer.size_bytes());
        kui::load_style_fonts(ui);
        const kui::Icons &icons = baked_icons();
        for (int scale = 0; scale < int(kui::Icon_Scale::Count); scale++) ui->icons.texture_data[scale] = icons.texture_data[scale];
        ui->icons.layer2 = icons.layer2;
        ui->icons.colors = icons.colors;
        ui->io.window_size[0] = 1700, ui->io.window_size[1] = 900;
        main::panel_tree = {};
        (void)main::set_default_layout();
        main::add_default_shortcuts(ui);
        // The timeline and the closed windows as start-up sets them.
        main::timeline_panel_contents = main::ui_timeline;
        main::preferences_window = main::ui_preferences;
        main::project_settings_window = main::ui_project_settings;
        main::profiler_window = main::ui_profiler;
    }
    ~Scene() { kui::destroy_context(ui); }
    // The hash of what the frame just ended drew, as hex, with the counts it covers.
    std::string draw_list_hash() const {
        const kui_renderer::Draw_List *list = ui->renderer.draw_list;
        XXH3_state_t *h = XXH3_createState();
        XXH3_64bits_reset(h);
        XXH3_64bits_update(h, list->vertex_buffer.data(), size_t(list->vertex_len) * sizeof(kui_renderer::Vertex));
        // The reserved head of the primitive buffer is never written.
        const int64_t reserved = kui_renderer::primitive_reserved_bytes;
        XXH3_64bits_update(h, list->primitive_buffer.data() + reserved, size_t(list->primitive_size - reserved));
        for (const kui_renderer::Draw_Command &c : list->commands) {
            const int64_t fields[4] = {c.z_index, int64_t(c.vertex_offset), int64_t(c.vertex_count), int64_t(c.texture)};
            XXH3_64bits_update(h, fields, sizeof fields);
        }
        const uint64_t digest = XXH3_64bits_digest(h);
        XXH3_freeState(h);
        char text[96];
        std::snprintf(text, sizeof text, "draw list %016llx (%lld vertices, %zu commands)", (unsigned long long)digest,
                      (long long)list->vertex_len, list->commands.size());
        return text;
    }
    void begin() {
        time += 1.0 / 60;
        kui::begin_input_frame(ui, time);
        kui_renderer::reset_draw_list(ui->renderer.draw_list);
        ui->window_bounds = {0, 0, 1700, 900};
    }
};

// Eight frames from a fresh start; the hash of the last one's draw list is the same on every run
// of the same build, where a long run's last frame depends on how long it ran.
constexpr int HASHED_FRAMES = 8;

// `n` frames after a first one, which sets up what they reuse: a function of its own, so that an
// instruction counter counts steady frames alone (callgrind --toggle-collect='*steady_frames*').
template <class Frame>
[[gnu::noipa]] void steady_frames(int n, Frame frame) {
    for (int i = 0; i < n; i++) frame();
}

[[gnu::noipa]] void main_window_frame(Scene &s) {
    s.begin();
    benchmark::DoNotOptimize(main::ui_main(s.ui));
    kui::end_frame(s.ui);
}

std::string hash_of_fixed_frames() {
    Scene s;
    main_window_frame(s);
    steady_frames(HASHED_FRAMES - 1, [&] { main_window_frame(s); });
    return s.draw_list_hash();
}

void ui_main_frame(benchmark::State &state) {
    Scene s;
    for (auto _ : state) main_window_frame(s);
    state.SetLabel(hash_of_fixed_frames());
}
BENCHMARK(ui_main_frame);

// One empty window: not the floor of this frame, which draws 1,266 vertices in 12 commands
// against the empty window's 54; kept as the toolkit's fixed cost per frame.
void bare_window_frame(benchmark::State &state) {
    Scene s;
    for (auto _ : state) {
        s.begin();
        if (kui::begin_window(s.ui, "#root_window", {0, 0, 1700, 900}, kui::Widget_Flags::No_Title)) kui::end_window(s.ui);
        kui::end_frame(s.ui);
    }
    state.SetLabel(s.draw_list_hash());
}
BENCHMARK(bare_window_frame);

// The floor of the same chrome: every text, icon and box that a `ui_main` frame draws, read from
// the toolkit's lookup of that frame and drawn again in one window with the toolkit's bare
// drawing calls: the same glyphs and quads, without layout, ids, interaction or state. The goal
// is 3x this floor. Count it with callgrind over the seven steady frames of each
// (--toggle-collect='*steady_frames*', load-independent; the frame is everything
// `main_window_frame` does, input, list reset and end_frame included). What the floor leaves
// out, per widget: ids, layout, the clip records (they are part of what the list holds, and a
// push skipped changes the bytes the hash covers), measuring for alignment and truncation and
// interaction tests. Faster glyph quads or icon look-ups lower the floor as much as the frame,
// so they raise the ratio. The counts and times measured, and what was taken out of every
// frame to reach the goal, are in bench/RESULTS.md ("The main window's chrome against its
// floor").
[[gnu::noipa]] void bare_chrome(Scene &s, const std::vector<kui::Lookup_Item> &items) {
    const kui::Color text{200, 200, 200, 255}, box{40, 40, 40, 255};
    kui_renderer::Font *font = s.ui->style.font(kui::Font_Id::Font);
    s.begin();
    if (kui::begin_window(s.ui, "#root_window", {0, 0, 1700, 900}, kui::Widget_Flags::No_Title | kui::Widget_Flags::No_Padding)) {
        for (const kui::Lookup_Item &item : items) {
            switch (item.type) {
            case kui::Lookup_Item_Type::Rect: kui::draw_rect(s.ui, item.rect, box); break;
            case kui::Lookup_Item_Type::Icon: kui::draw_icon(s.ui, item.rect, item.str, text); break;
            case kui::Lookup_Item_Type::Text: {
                const kui::i32 baseline[2] = {item.rect.x, item.rect.y + kui::i32(font->character_height)};
                kui::draw_text(s.ui, baseline, item.str, text, kui::Font_Id::Font);
                break;
            }
            }
        }
        kui::end_window(s.ui);
    }
    kui::end_frame(s.ui);
}

void bare_chrome_frame(benchmark::State &state) {
    std::vector<kui::Lookup_Item> items;
    {
        Scene s;
        for (int i = 0; i < HASHED_FRAMES; i++) {
            s.ui->lookup.active = i == HASHED_FRAMES - 1;
            s.begin();
            (void)main::ui_main(s.ui);
            kui::end_frame(s.ui);
        }
        items = s.ui->lookup.items;
    }
    Scene s;
    bare_chrome(s, items);
    steady_frames(HASHED_FRAMES - 1, [&] { bare_chrome(s, items); });
    for (auto _ : state) bare_chrome(s, items);
    state.SetLabel(s.draw_list_hash() + ", " + std::to_string(items.size()) + " items");
}
BENCHMARK(bare_chrome_frame);

}  // namespace

// The entry point comes from the benchmark library: this file sees namespace main.
