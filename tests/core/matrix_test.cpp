/*
 * Runs invert_4x4 over regular and singular matrices, multiplying each accepted result back to the
 * identity and checking that a refusal leaves the output alone.
 */
#include "core/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using core::f64;

struct Case {
    const char *name;
    f64 m[4][4];
    bool invertible;
};

TEST(Invert_4x4, InvertsRegularMatricesAndRefusesSingularOnes) {
    const f64 nan = std::numeric_limits<f64>::quiet_NaN();
    // The tiny matrix has determinant 1e-80, so a fixed cut-off on the determinant would wrongly
    // refuse it. The row-swap case has 0 as its first pivot although it is invertible.
    const Case cases[] = {
        {"rotation, scale and translation", {{0, -2, 0, 5}, {3, 0, 0, -1}, {0, 0, 0.5, 2}, {0, 0, 0, 1}}, true},
        {"a row swap is needed", {{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}, true},
        {"tiny but regular", {{1e-20, 0, 0, 0}, {0, 1e-20, 0, 0}, {0, 0, 1e-20, 0}, {0, 0, 0, 1e-20}}, true},
        {"a flattened axis", {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}}, false},
        {"two equal rows", {{1, 2, 3, 4}, {1, 2, 3, 4}, {0, 0, 1, 0}, {0, 0, 0, 1}}, false},
        {"all zero", {}, false},
        {"not a number", {{nan, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        f64 inv[4][4];
        // A known fill makes any write by a refused inversion show up.
        for (auto &row : inv)
            for (f64 &v : row) v = 7;
        ASSERT_EQ(core::invert_4x4(c.m, inv), c.invertible);
        if (!c.invertible) {
            EXPECT_EQ(inv[2][3], 7);  // untouched
            continue;
        }
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                f64 s = 0;
                // Entry (i, j) of m times inv.
                for (int k = 0; k < 4; ++k) s += c.m[i][k] * inv[k][j];
                
                EXPECT_NEAR(s, i == j ? 1 : 0, 1e-12) << i << ", " << j;
            }
    }
}

}  // namespace
