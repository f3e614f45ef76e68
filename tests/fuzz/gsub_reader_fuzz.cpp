// fuzz-deps: kui_renderer
// Feeds arbitrary bytes to the glyph-substitution table reader as a font's GSUB table, then
// applies the ligatures it read to a run of placeholder glyphs. Nothing may read outside the
// bytes, and every feature the reader keeps must be one it fully read.
#include "kui/renderer/kui_renderer.h"

#include <cstdint>
#include <cstdlib>
#include <span>

namespace kr = kui_renderer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kr::Font font;
    kr::read_gsub_table(&font, std::span<const kr::u8>(data, size));
    kr::Font_Feature *named[] = {font.feature_small_caps, font.feature_ligatures, font.feature_discretionary_ligatures,
                                 font.feature_swashes, font.feature_lining_numbers, font.feature_case_sensitive_forms,
                                 font.feature_small_caps_from_caps, font.feature_superscript, font.feature_subscript};
    for (kr::Font_Feature *f : named)
        if (f && (!f->expanded || f->lookup_tables.size() != f->lookup_lists.size())) std::abort();
    // Coverage lookups of a run: glyphs with ids 0..7 (a font without a face creates none, so
    // only the matching runs).
    kr::Glyph_Data glyphs[8];
    for (int i = 0; i < 8; ++i) glyphs[i].glyph_id = kui_renderer::u8(size > size_t(i) ? data[i] : i);
    for (int i = 0; i < 8; ++i) font.temp_glyphs.push_back(&glyphs[i]);
    kr::apply_ligatures(&font);
    return 0;
}
