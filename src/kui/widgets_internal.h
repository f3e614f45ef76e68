// What the toolkit's widget files share and no other package needs.
#pragma once

#include "kui/kui.h"

namespace kui {

// The widget background: the current Widget colour with the radius and corners of the flags,
// unless No_Background is set.
void widget_background(Context *ctx, Rect rect, u64 flags);
// The width of one space in a font slot.
i32 space_width(const Context *ctx, Font_Id font);
// The channel-wise mix a × w + b × (1 − w), each channel truncated to 8 bits.
Color mix_colors(Color a, Color b, f64 w);

}  // namespace kui
