// Internals shared by the files of the curve package.
#pragma once

#include "curve/curve.h"

#include <string_view>

namespace curve {

// Enumerator names as stored in the tagged serialisation, indexed by value.
inline constexpr std::string_view tangent_mode_names[] = {"Bezier", "Smooth", "Linear", "Constant"};
static_assert(std::size(tangent_mode_names) == usize(Tangent_Mode::Constant) + 1, "one name per Tangent_Mode");
inline constexpr std::string_view handle_type_names[] = {"Aligned", "Free", "Auto_Clamped", "Auto_Vectored"};
static_assert(std::size(handle_type_names) == usize(Tangent_Handle_Type::Auto_Vectored) + 1,
              "one name per Tangent_Handle_Type");

// Writes one key as its 72-byte little-endian raw record (the padding after each 32-bit field
// zero).
void encode_raw_key(const Key &key, u8 *out);

}  // namespace curve
