// fumoraxy_simulator scalar types: the fixed-width numbers of the core under the simulator's
// namespace, and the 4 × 4 matrix every record of the simulator shares. The lowest of the
// simulator's packages: the enumerations' neighbours, the imported-scene records and the
// simulator itself stand on it. Declarations only.
#pragma once

#include "core/core.h"

#include <array>

namespace fumoraxy_simulator {

using core::f32;
using core::f64;
using core::i32;
using core::i64;
using core::u8;
using core::u16;
using core::u32;
using core::u64;
using core::usize;

// A 4 × 4 matrix of 32-bit floats in GL's column-major order.
using Mat4 = std::array<f32, 16>;

}  // namespace fumoraxy_simulator
