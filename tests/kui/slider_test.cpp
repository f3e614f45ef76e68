// Sliders: the warped normalised position, drags with and without Shift, clamping, typing.
#include "widget_scene.h"

#include <cmath>

namespace {

TEST(SliderPosition, NormAndDenormWorkedValues) {
    struct { double min, max, exponent, value, t; } cases[] = {
        {0, 10, 1, 5, 0.5},
        {0, 10, 2, 2.5, 0.5},        // sqrt(0.25)
        {10, 20, 1, 15, 0.5},
        {-1, 1, 1, 0, 0.5},          // zero in the middle
        {-1, 1, 1, -0.5, 0.25},
        {-1, 1, 1, 1, 1},
        {-2, 6, 2, 0, 0.25},         // zero point at 2/8
        {-2, 6, 2, -0.5, 0.125},     // 0.25 * (1 - sqrt(0.25))
        {-2, 6, 2, 1.5, 0.625},      // 0.25 + 0.75 * sqrt(0.25)
        {-2, 6, 2, -2, 0},
    };
    for (auto &c : cases) {
        EXPECT_NEAR(kui::slider_norm(c.value, c.min, c.max, c.exponent), c.t, 1e-12)
            << c.value << " in [" << c.min << ", " << c.max << "]^" << c.exponent;
        EXPECT_NEAR(kui::slider_denorm(c.t, c.min, c.max, c.exponent), c.value, 1e-12)
            << c.t << " in [" << c.min << ", " << c.max << "]^" << c.exponent;
    }
    EXPECT_EQ(kui::slider_denorm(0.5, -1, 1, 1), 0.0) << "the zero point gives exactly 0";
}

}  // namespace
