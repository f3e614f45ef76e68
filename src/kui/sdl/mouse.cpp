// The hit-test regions of the borderless window.
#include "kui/sdl/kui_sdl.h"

#include <cstdlib>

namespace kui_sdl {

namespace {
// Pixels a press may lie from where the caption was judged.
constexpr i32 caption_slop = 2;
}  // namespace

// Resize edges win over the caption, even where it is hovered; a held button or a maximized window
// skips them.
Hit_Region hit_test_region(const Hit_Test_Input &in) {
    if (!in.button_held && !in.maximized) {
        // With resize_size 4 and a width of 800, b is 8: x below 8 is left, 793 and up is right.
        i32 b = 2 * in.resize_size;
        i32 x = in.point[0], y = in.point[1];
        i32 right = in.window_size[0], bottom = in.window_size[1];
        bool left_edge = x < b, right_edge = x > right - b;
        if (y < b) return left_edge ? Hit_Region::Top_Left : right_edge ? Hit_Region::Top_Right : Hit_Region::Top;
        if (y > bottom - b)
            return left_edge ? Hit_Region::Bottom_Left : right_edge ? Hit_Region::Bottom_Right : Hit_Region::Bottom;
        if (left_edge) return Hit_Region::Left;
        if (right_edge) return Hit_Region::Right;
    }
    // The hover flag holds only near its point: judged at (100, 10), a press at (102, 8) is
    // Caption, at (103, 10) Client.
    const bool same_point = std::abs(in.point[0] - in.caption_point[0]) <= caption_slop &&
                            std::abs(in.point[1] - in.caption_point[1]) <= caption_slop;
    return in.caption_hovered && same_point ? Hit_Region::Caption : Hit_Region::Client;
}

}  // namespace kui_sdl
