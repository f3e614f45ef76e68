// The random built-ins: ranges, the normal distribution's moments and tail, the two-argument
// forms of normal and gaussian (uniform), and the absent generator.
#include "expr_lang/expr_lang_internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace expr_lang;

namespace {

// Evaluates one text n times against a shared generator and returns the results, on which the
// tests check ranges, means and spreads. The generator advances with the draws, so the order of
// cases within a test decides which numbers each one sees. Fixed seeds make the statistical checks
// repeatable. A failed evaluation ends the series early, which is why callers check the size
// before they divide by it. The remaining tests cover a null generator and the upper end of a
// range.
std::vector<f64> draw(const char *text, usize n, Random_Generator *random) {
    std::vector<f64> out;
    for (usize i = 0; i < n; i++) {
        const Result r = evaluate(text, nullptr, nullptr, random);
        EXPECT_TRUE(r.value) << text << ": " << r.error;
        if (!r.value) break;
        out.push_back(*r.value);
    }
    return out;
}

TEST(Random, UniformFormsStayInTheirRange) {
    Random_Generator random(7);
    const struct {
        const char *text;
        f64 lo, hi;
    } cases[] = {
        {"rand()", 0, 1},
        {"rand(2,3)", 2, 3},
        {"rand_range(-1,1)", -1, 1},
        {"normal(2,3)", 2, 3},
        {"gaussian(2,3)", 2, 3},
    };
    for (const auto &c : cases) {
        const std::vector<f64> v = draw(c.text, 2000, &random);
        ASSERT_EQ(v.size(), 2000u) << c.text;
        // Started at the opposite ends of the range, so the first draw replaces both.
        f64 lowest = c.hi, highest = c.lo, sum = 0;
        for (const f64 x : v) {
            EXPECT_GE(x, c.lo) << c.text;
            // The range is half open: lo may occur, hi may not.
            EXPECT_LT(x, c.hi) << c.text;
            lowest = std::min(lowest, x);
            highest = std::max(highest, x);
            sum += x;
        }
        // Spread over the range, centred.
        const f64 width = c.hi - c.lo;
        // With 2000 uniform draws, the chance that none falls in the lowest hundredth is
        // 0.99^2000, about 2 in a billion.
        EXPECT_LT(lowest, c.lo + 0.01 * width) << c.text;
        EXPECT_GT(highest, c.hi - 0.01 * width) << c.text;
        // The mean of 2000 uniform draws has a standard error of about 0.0065 widths, so 0.05
        // leaves ample room.
        EXPECT_NEAR(sum / f64(v.size()), (c.lo + c.hi) / 2, 0.05 * width) << c.text;
    }
}

TEST(Random, NormalVariates) {
    Random_Generator random(11);
    for (const char *text : {"norm_rand()", "normal()", "gaussian()"}) {
        const std::vector<f64> v = draw(text, 20000, &random);
        ASSERT_EQ(v.size(), 20000u) << text;
        f64 sum = 0, squares = 0;
        usize beyond_2 = 0, beyond_tail = 0;
        for (const f64 x : v) {
            sum += x;
            squares += x * x;
            beyond_2 += std::fabs(x) > 2;
            // About 0.06 percent of a normal distribution lies beyond this point, roughly a dozen
            // of 20000 draws.
            beyond_tail += std::fabs(x) > 3.442619855899;
        }
        const f64 mean = sum / f64(v.size());
        EXPECT_NEAR(mean, 0, 0.03) << text;
        // Variance as the mean square minus the squared mean.
        EXPECT_NEAR(squares / f64(v.size()) - mean * mean, 1, 0.05) << text;
        EXPECT_NEAR(f64(beyond_2) / f64(v.size()), 0.0455, 0.006) << text;
        EXPECT_GT(beyond_tail, 0u) << text;  // the base layer's tail is drawn from
    }
    const std::vector<f64> v = draw("norm_rand(10, 2)", 20000, &random);
    f64 sum = 0, squares = 0;
    for (const f64 x : v) {
        sum += x;
        // Measured from the nominal mean 10, not the sample's, so a shifted mean would also show
        // in the deviation.
        squares += (x - 10) * (x - 10);
    }
    EXPECT_NEAR(sum / f64(v.size()), 10, 0.06);
    EXPECT_NEAR(std::sqrt(squares / f64(v.size())), 2, 0.05);
}

TEST(Random, SameSeedSameDraws) {
    // Two objects are needed, since a single generator would have moved on after the first series.
    Random_Generator a(3), b(3);
    EXPECT_EQ(draw("rand()+norm_rand()", 50, &a), draw("rand()+norm_rand()", 50, &b));
}

TEST(Random, WithoutAGeneratorEveryWordIsZero) {
    const struct {
        const char *text;
        // A zero word maps to the low end of a range, 2 + 0*(3-2) = 2, and to the mean of a normal
        // variate, 5 + 0*2 = 5.
        f64 expected;
    } cases[] = {{"rand()", 0}, {"norm_rand()", 0}, {"rand(2,3)", 2}, {"norm_rand(5,2)", 5}};
    for (const auto &c : cases) {
        const Result r = evaluate(c.text, nullptr, nullptr, nullptr);
        ASSERT_TRUE(r.value) << c.text;
        EXPECT_EQ(*r.value, c.expected) << c.text;
    }
}

TEST(Random, RangeNeverReachesItsUpperEnd) {
    Random_Generator random(5);
    EXPECT_EQ(builtin_rand_range(&random, 5, 1), 5);  // hi below lo: lo
    EXPECT_EQ(builtin_rand_range(&random, 1, 1), 1);
    // One ulp wide: about half the draws round up to hi and are pulled back below it.
    const f64 hi = std::nextafter(1.0, 2.0);
    // No double lies between 1 and hi, so 1 is the one value left in the range.
    for (int i = 0; i < 200; i++) EXPECT_EQ(builtin_rand_range(&random, 1, hi), 1);
}

}  // namespace
