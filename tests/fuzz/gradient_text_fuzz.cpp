// fuzz-deps: kui_color_gradient
// Feeds arbitrary text to the gradient-file reader: a refused text leaves the gradient exactly
// as it was; an accepted one writes back to a text that reads the same gradient.
#include "fuzz_support.h"
#include "kui/color_gradient/kui_color_gradient.h"

#include <cstdint>
#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    using namespace kui_color_gradient;
    using fuzz_support::check;
    std::string_view text(reinterpret_cast<const char *>(data), size);
    color_gradient::Color_Gradient g{color_gradient::Color_Space::HSV, {{{0.1, 0.2, 0.3, 0.4}, 0.7}}};
    if (decode_gradient_text(text, &g) != Gradient_File_Error::None) {
        check(g.color_space == color_gradient::Color_Space::HSV && g.keys.size() == 1 && g.keys[0].position == 0.7);
        return 0;
    }
    color_gradient::Color_Gradient again;
    check(decode_gradient_text(color_gradient::to_string(g), &again) == Gradient_File_Error::None);
    check(again.color_space == g.color_space && again.keys.size() == g.keys.size());
    for (std::size_t i = 0; i < g.keys.size(); i++)
        check(std::memcmp(&again.keys[i], &g.keys[i], sizeof g.keys[i]) == 0);
    return 0;
}
