// The four typefaces built into the program (made from the font files at build time; nothing
// is read from the system at run time): Roboto Medium and Bold, and JetBrains Mono Medium and
// Bold serving the two mono slots under the names "RobotoMono-*". Their licences are in
// fonts/LICENSE-*.txt beside the build step.
#pragma once

#include "core/core.h"

#include <span>
#include <string_view>

namespace kui_renderer {

struct Embedded_Font {
    std::string_view name;  // "Roboto-Medium.ttf", "Roboto-Bold.ttf", "RobotoMono-Medium.ttf", "RobotoMono-Bold.ttf"
    std::span<const core::u8> bytes;
};

std::span<const Embedded_Font> embedded_fonts();
// The bytes of an embedded font by name; empty when there is none.
std::span<const core::u8> find_embedded_font(std::string_view name);

}  // namespace kui_renderer
