// What the toolkit's widget files share and no other package needs.
#pragma once

#include "kui/kui.h"
#include "kui/string_conversion/kui_string_conversion.h"

namespace kui {

// The widget background: the current Widget colour with the radius and corners of the flags,
// unless No_Background is set.
void widget_background(Context *ctx, Rect rect, u64 flags);
// The width of one space in a font slot.
i32 space_width(const Context *ctx, Font_Id font);
// The channel-wise mix a × w + b × (1 − w), each channel truncated to 8 bits.
Color mix_colors(Color a, Color b, f64 w);

// `truncate_text` without the copy of a text that fits: false when the text fits in `limit`
// pixels (nothing written), else true with its shortened form in `shortened`. The font is not
// null.
bool shorten_text(kui_renderer::Font *font, std::string_view text, i32 limit, std::string *shortened);

// A colour as the one word the draw list stores (red in the lowest byte).
u32 color_word(Color c);

// The clamp of the number widgets (none when min equals max): unless No_Clamp_Max the value is
// at most max, unless No_Clamp_Min at least min; a NaN takes the bound.
void clamp_number(f64 *value, f64 min, f64 max, u64 flags);
// A formatted value: the number in Text, the unit after the first space in Text_Dim.
void draw_number_text(Context *ctx, Rect rect, std::string_view formatted, u64 flags);
// The number text box with a converter; bit 0 while it types, its bits from bit 16.
u32 number_box(Context *ctx, u64 id, Rect rect, f64 *value, f64 min, f64 max,
               const kui_string_conversion::Converter &converter, u64 flags);
// Typing starts in the number box of this id at its next call.
void start_number_edit(Context *ctx, u64 id);

}  // namespace kui
