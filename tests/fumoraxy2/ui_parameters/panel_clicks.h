// Clicks on drawn items of the headless toolkit for the parameter-row tests.
#pragma once

#include "../main_window/headless_ui.h"

#include <array>
#include <functional>
#include <string_view>

namespace ui_parameters_test {

// The centre of the n-th drawn item of the type whose text or icon name is `name`, in drawing
// order, from two frames of `draw`; {0, 0} when there is none.
inline std::array<int, 2> drawn_centre(main_window_test::Headless &h, kui::Rect body, const std::function<void()> &draw,
                                       kui::Lookup_Item_Type type, std::string_view name, int n = 0) {
    h.ui->lookup.active = true;
    h.frames(body, draw);
    for (const kui::Lookup_Item *item : h.drawn(type))
        if (item->str == name && n-- == 0) return {item->rect.x + item->rect.w / 2, item->rect.y + item->rect.h / 2};
    return {0, 0};
}

// A left click at p, one frame each for the move, the press and the release.
inline void click_at(main_window_test::Headless &h, kui::Rect body, const std::function<void()> &draw,
                     std::array<int, 2> p) {
    for (bool down : {false, true, false}) {
        h.mouse(p[0], p[1], down, h.time);
        h.frames(body, draw, 1);
    }
}

}  // namespace ui_parameters_test
