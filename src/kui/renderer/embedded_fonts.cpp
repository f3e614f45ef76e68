/*
 * Serves font files linked into the program as byte arrays, through a table that pairs each array
 * with a file name and a linear search by exact name.
 */
#include "kui/renderer/embedded_fonts.h"

#include <cstddef>

namespace kui_renderer {

namespace embedded {
#define EMBEDDED(sym)                      \
    extern const unsigned char sym[];      \
    extern const std::size_t sym##_size;
EMBEDDED(roboto_medium)
EMBEDDED(roboto_bold)
EMBEDDED(roboto_mono_medium)
EMBEDDED(roboto_mono_bold)
#undef EMBEDDED
}  // namespace embedded

std::span<const Embedded_Font> embedded_fonts() {
    // The spans view the linked arrays without copying, so the bytes stay valid for the whole run
    // of the program.
    static const Embedded_Font fonts[] = {
        {"Roboto-Medium.ttf", {embedded::roboto_medium, embedded::roboto_medium_size}},
        {"Roboto-Bold.ttf", {embedded::roboto_bold, embedded::roboto_bold_size}},
        {"RobotoMono-Medium.ttf", {embedded::roboto_mono_medium, embedded::roboto_mono_medium_size}},
        {"RobotoMono-Bold.ttf", {embedded::roboto_mono_bold, embedded::roboto_mono_bold_size}},
    };
    return fonts;
}

std::span<const core::u8> find_embedded_font(std::string_view name) {
    for (const Embedded_Font &f : embedded_fonts())
        if (f.name == name) return f.bytes;
    return {};
}

}  // namespace kui_renderer
