// The fonts of the style's twelve slots, from the typefaces built into the program.
#include "kui/kui.h"

#include "kui/renderer/embedded_fonts.h"

namespace kui {

// Fills the style's font table: load_style_fonts walks the slots in order and asks
// font_file_of_slot for the typeface name, which both names the font and finds its embedded data.
std::string_view font_file_of_slot(Font_Id slot) {
    switch (slot) {
    case Font_Id::Font:
    case Font_Id::Font2:
    case Font_Id::Font_Small:
    case Font_Id::Font_Large:
    case Font_Id::Font_Huge: return "Roboto-Medium.ttf";
    case Font_Id::Font_Mono: return "RobotoMono-Medium.ttf";
    case Font_Id::Font_Mono_Bold: return "RobotoMono-Bold.ttf";
    default: return "Roboto-Bold.ttf";
    }
}

void load_style_fonts(Context *ctx) {
    for (u32 i = 0; i < u32(Font_Id::Count); ++i) {
        std::string_view file = font_file_of_slot(Font_Id(i));
        // font_sizes must be filled in before this runs; i32 drops a fraction, so 13.5 loads as
        // 13.
        ctx->style.fonts[i] = kui_renderer::internal_load_font(&ctx->renderer, "fonts", file,
                                                               i32(ctx->style.font_sizes[i]),
                                                               kui_renderer::find_embedded_font(file));
    }
}

}  // namespace kui
