// Truncation against its definition: the longest prefix, at a character boundary before the
// end, whose width plus that of "..." fits; and multi-line measuring.
#include "toolkit_harness.h"

#include <string>

namespace {

std::string truncate_by_definition(kui_renderer::Font *f, std::string_view text, int limit) {
    if (kui::measure_text(text, f) <= limit) return std::string(text);
    int dots = kui::measure_text("...", f);
    std::size_t best = 0;
    for (std::size_t i = 1; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (kui::measure_text(text.substr(0, i), f) + dots > limit) break;
        best = i;
    }
    std::string prefix(text.substr(0, best));
    // White space as characters: space, tab, no-break space, ideographic space.
    for (bool trimmed = true; trimmed;) {
        trimmed = false;
        for (std::string_view w : {" ", "\t", "\u00A0", "\u3000"})
            if (prefix.size() >= w.size() && prefix.compare(prefix.size() - w.size(), w.size(), w) == 0) {
                prefix.resize(prefix.size() - w.size());
                trimmed = true;
            }
    }
    return prefix + "...";
}

TEST(TextUtilities, TruncateMatchesItsDefinitionAtEveryWidth) {
    kui_test::Toolkit t;
    kui_renderer::Font *f = t.ctx->style.font(kui::Font_Id::Font);
    // Kerning pairs (AV, To, Wa), wide and narrow glyphs, multi-byte characters, inner spaces;
    // characters whose last byte alone would read as white space (à is C3 A0, х is D1 85), and
    // white space of two and three bytes, which goes whole.
    for (std::string_view text : {"AVAWAY To Wavy Tower", "Émission de fumée — 30 °C", "iiiii WWWWW", "a  b  c  d",
                                  "Voilà à la fois là", "Ха ха ха хах", "a\u00A0\u00A0b\u3000\u3000c d e"}) {
        int full = kui::measure_text(text, f);
        for (int limit = 0; limit <= full + 2; ++limit)
            EXPECT_EQ(kui::truncate_text(f, text, limit), truncate_by_definition(f, text, limit)) << text << " at " << limit;
    }
}

TEST(TextUtilities, MeasureMultiline) {
    kui_test::Toolkit t;
    kui_renderer::Font *f = t.ctx->style.font(kui::Font_Id::Font);
    int nl = int(kui_renderer::measure_text(f, "\n"));
    EXPECT_EQ(kui::measure_text("short\nthe longest line\nmid", f), kui::measure_text("the longest line", f) + nl);
    EXPECT_EQ(kui::measure_text("one line", f), int(kui_renderer::measure_text(f, "one line")));
}

}  // namespace
