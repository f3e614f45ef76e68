// bench-deps: kui_home_screen kui_home_screen_meta_cache kui kui_renderer
// The home screen's Presets section with 1,000 preset tiles and a five-word search that every
// name matches, the tags of every file already read (the grid keeps each tile's match between
// frames, so only drawn tiles look their tags up), beside a floor that lays out and draws the
// same tiles in the same window and panel without the search match and the tag lookups, plus
// the panel around the grid (navigation, header, chips, search box), timed as the home screen
// with one preset and no search.
//
// The tiles alone are not the floor of this frame (goal 2x): the frame also draws the panel
// around the grid, which the tile floor does not. The floor is the sum of the two:
// `BM_FloorSameTilesNoSearchNoTags` + `BM_PanelAroundOneTileNoSearch`, both in the same run.
// What a profile and the runs showed: bench/RESULTS.md, "The home screen's frame".
#include "kui/home_screen/kui_home_screen.h"
#include "kui/kui.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace kr = kui_renderer;
namespace hs = kui_home_screen;
using core::u64;
using core::usize;

namespace {

constexpr int presets = 1000;
constexpr int width = 1920, height = 1080;

struct Scene {
    kui::Context *ui = kui::create_context();
    hs::Context home;
    double time = 1;
    explicit Scene(int count = presets, bool search = true) {
        kr::Backend_Options o;
        o.backend = "null";
        if (!kr::init(&ui->renderer, o)) std::abort();
        kui::load_style_fonts(ui);
        ui->io.window_size[0] = width, ui->io.window_size[1] = height;
        hs::init_context(&home, nullptr, nullptr, nullptr, 1, 2, 3);
        home.section = hs::Section::Presets;
        for (int i = 0; i < count; ++i) {
            const std::string path = "exe://presets_1_1_0/fire_smoke_big_blast_preset_" + std::to_string(i) + ".fumo";
            hs::add_project_item(&home, hs::Item_Kind::Preset, path);
            home.meta_cache.entries[path] = {"fire", "smoke", "24-gb"};
        }
        ++home.meta_cache.generation;
        if (search) home.search = "fire smoke big blast preset";
    }
    ~Scene() {
        hs::deinit_context(&home);
        kui::destroy_context(ui);
    }
    bool begin() {
        time += 1.0 / 60;
        kui::begin_input_frame(ui, time);
        return kui::begin_window(ui, "#root_window", {0, 0, width, height},
                                 kui::Widget_Flags::No_Title | kui::Widget_Flags::No_Padding);
    }
    void end() {
        kui::end_window(ui);
        kui::end_frame(ui);
        kr::reset_draw_list(ui->renderer.draw_list);
    }
};

void home_frame(Scene &s) {
    if (s.begin()) benchmark::DoNotOptimize(hs::main_panel(s.ui, &s.home));
    s.end();
}

// The same cells of the content column, each drawn as the grid draws a preset tile whose
// thumbnail has not loaded, with no search and no tags.
void floor_frame(Scene &s) {
    kui::Context *ui = s.ui;
    if (s.begin()) {
        kui::splitter(ui, "#main_split", 280, false, nullptr, false);
        (void)kui::layout_take_rect(ui, true);
        kui::begin_panel(ui, "#main_panel", kui::Widget_Flags::Scroll_Y);
        kui::push_size(ui, kui::Size_Id::Spacing_X, 40);
        kui::push_size(ui, kui::Size_Id::Spacing_Y, 40);
        (void)kui::layout_adaptive_grid(ui, 340, 234);
        for (usize i = 0; i < s.home.items.size(); ++i) {
            const hs::Item &item = s.home.items[i];
            kui::push_id_raw(ui, u64(i));
            if (kui::is_next_rect_visible(ui, 0, 320)) {
                kui::push_layout_inset(ui, 0, 0);
                const kui::Unit w[] = {kui::Unit()};
                const kui::Unit h[] = {kui::Unit(), 5, 20};
                kui::layout_set_row(ui, w, h, true);
                const u64 id = kui::get_id(ui, item.name);
                const kui::Rect image = kui::layout_take_rect(ui, true);
                benchmark::DoNotOptimize(kui::update_interaction(ui, id, image, kui::Widget_Flags::Hand_Cursor));
                kui::push_clip_rect(ui, image, true, kui::Widget_Flags::Small_Radius);
                kui::draw_rect(ui, image, ui->style.color(kui::Color_Id::Background4));
                kui::draw_widget_icon(ui, id, image, "file_logo_large", 0);
                kui::draw_widget_feedback(ui, id, image, kui::Widget_Flags::Small_Radius);
                kui::pop_clip_rect(ui);
                (void)kui::layout_take_rect(ui, true);
                (void)kui::draw_text_in_rect(ui, kui::layout_take_rect(ui, true), item.name,
                                             ui->style.color(kui::Color_Id::Text), kui::Font_Id::Font, 0);
                kui::pop_layout(ui);
            }
            kui::pop_id(ui);
        }
        kui::pop_size(ui);
        kui::pop_size(ui);
        kui::end_panel(ui);
    }
    s.end();
}

void BM_HomeScreenPresets1000FiveWordSearch(benchmark::State &state) {
    Scene s;
    home_frame(s);
    for (auto _ : state) home_frame(s);
    state.counters["items"] = double(s.home.items.size());
}
BENCHMARK(BM_HomeScreenPresets1000FiveWordSearch)->Unit(benchmark::kMicrosecond);

void BM_FloorSameTilesNoSearchNoTags(benchmark::State &state) {
    Scene s;
    floor_frame(s);
    for (auto _ : state) floor_frame(s);
}
BENCHMARK(BM_FloorSameTilesNoSearchNoTags)->Unit(benchmark::kMicrosecond);

// The rest of the floor: the panel around the grid, with one tile in it and no search.
void BM_PanelAroundOneTileNoSearch(benchmark::State &state) {
    Scene s(1, false);
    home_frame(s);
    for (auto _ : state) home_frame(s);
}
BENCHMARK(BM_PanelAroundOneTileNoSearch)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
