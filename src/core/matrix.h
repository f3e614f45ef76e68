// Small dense linear algebra shared by the scene import, the simulator's model records and the
// export transforms.
#pragma once

#include "core/core.h"

namespace core {

// Inverts the 4 x 4 matrix m[i][j] into out by Gauss-Jordan elimination with partial pivoting in
// double precision. The element order is the caller's: the inverse of the transpose is the
// transpose of the inverse. False, with out untouched, when the matrix is not finite or singular
// relative to its largest element, so a tiny but regular transform still inverts.
[[nodiscard]] bool invert_4x4(const f64 (&m)[4][4], f64 (&out)[4][4]);

}  // namespace core
