// The number types every part of the bridge uses.
#pragma once

#include "core/core.h"

namespace context {

using core::f32;
using core::f64;
using core::i32;
using core::i64;
using core::u32;
using core::u64;
using core::u8;
using core::usize;

}  // namespace context
