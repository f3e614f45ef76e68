// The pictures built into the toolkit.
#pragma once

#include "core/core.h"

#include <span>

namespace kui {

// 12 x 12 grey-with-alpha PNG drawn for icon names that are not in the icon set.
std::span<const core::u8> placeholder_png();
// 65 x 62 grey-with-alpha PNG: black, its alpha rising toward the bottom-right corner.
std::span<const core::u8> shadow_png();

}  // namespace kui
