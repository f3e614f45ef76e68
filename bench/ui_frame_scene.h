// The UI frame both renderer benchmarks draw: 10,000 mixed primitives (rectangles, rounded
// rectangles and outlines, circles, lines) in z layers of 50, then 2,000 glyph quads of one
// texture. Positions are computed once, so a timed loop measures the emitters only.
#pragma once

#include "kui/renderer/kui_renderer.h"

#include <cstddef>
#include <vector>

namespace ui_frame_scene {

namespace kr = kui_renderer;

constexpr int mixed = 10000;
constexpr int glyphs = 2000;

struct Layout {
    std::vector<kr::Vec2> mixed_at, glyph_at;
    Layout() {
        for (int i = 0; i < mixed; ++i) mixed_at.push_back({float(i % 100) * 19, float(i / 100) * 10});
        for (int i = 0; i < glyphs; ++i) glyph_at.push_back({float(i % 200) * 9, float(i / 200) * 14});
    }
};

inline const Layout &layout() {
    static const Layout l;
    return l;
}

inline void record_frame(kr::Draw_List *l, kr::Texture_Id glyph_texture) {
    const Layout &at = layout();
    kr::reset_draw_list(l);
    kr::Color c{200, 100, 50, 255};
    for (int i = 0; i < mixed; ++i) {
        float x = at.mixed_at[std::size_t(i)].x, y = at.mixed_at[std::size_t(i)].y;
        if (i % 50 == 0) kr::add_draw_command_on_change(l, i / 50 % 4);
        switch (i % 5) {
        case 0: kr::draw_rect(l, {x, y}, {16, 8}, c); break;
        case 1: kr::draw_rect_rounded(l, {x, y}, {16, 8}, c, 0.5f, kr::all_corners); break;
        case 2: kr::draw_rect_rounded_outline(l, {x, y}, {16, 8}, c, 0.5f, 1, kr::all_corners); break;
        case 3: kr::draw_circle(l, {x, y}, 2, 5, c); break;
        case 4: kr::draw_line(l, {x, y}, {x + 12, y + 6}, 1, c); break;
        }
    }
    for (int i = 0; i < glyphs; ++i)
        kr::draw_rect_textured(l, glyph_texture, at.glyph_at[std::size_t(i)], {7, 10}, {0.1f, 0.1f}, {0.2f, 0.2f}, c);
    kr::sort_draw_commands(l);
}

}  // namespace ui_frame_scene
