/*
 * Checks how text becomes booleans, integers and floating-point numbers, first through the parsers
 * and then through the getters that read a loaded section. The whole-text parsers report success
 * and write through a pointer, and the number parsers leave the target alone on failure. The
 * prefix parsers return how many characters they used, with 0 and a value of 0 when no number can
 * be read. The getters look a key up in any case and hide failures by returning the caller's
 * default.
 */
#include "ini/ini.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
// The two ends of the range. The integer cases accept both and refuse the next number beyond each.
constexpr int64_t i64_min = std::numeric_limits<int64_t>::min();
constexpr int64_t i64_max = std::numeric_limits<int64_t>::max();

// A word counts in lower case, in upper case or with a capital first letter, so tRuE is refused.
// Spaces are not trimmed here, which is why "true " fails.
TEST(IniValues, Booleans) {
    struct Case {
        const char *text;
        bool ok;
        bool value;
    };
    const Case cases[] = {
        {"1", true, true},      {"t", true, true},       {"T", true, true},         {"true", true, true},
        {"TRUE", true, true},   {"True", true, true},    {"0", true, false},        {"f", true, false},
        {"F", true, false},     {"false", true, false},  {"FALSE", true, false},    {"False", true, false},
        {"yes", false, false},  {"on", false, false},    {"tRuE", false, false},    {"", false, false},
        {"2", false, false},    {"true ", false, false}, {"no", false, false},
    };
    for (const Case &c : cases) {
        // Starts as the opposite of the expected value, so a parser that reports success without
        // writing is caught.
        bool value = !c.value;
        EXPECT_EQ(ini::parse_bool(c.text, &value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

// A sign may stand before a base prefix: -0x10 is -16. By place value 0x1F is 16 + 15 = 31 and
// 0o17 is 8 + 7 = 15. Underscores are skipped wherever they stand, even at the ends, unlike in
// floating-point numbers. Hexadecimal digits are a magnitude and not a bit pattern, so
// 0x8000000000000000 is out of range and does not become the smallest number.
TEST(IniValues, Integers) {
    struct Case {
        const char *text;
        bool ok;
        int64_t value;
    };
    const Case cases[] = {
        {"0", true, 0},
        {"42", true, 42},
        {"-17", true, -17},
        {"+5", true, 5},
        {"0x1F", true, 31},
        {"0xff", true, 255},
        {"-0x10", true, -16},
        {"0b101", true, 5},
        {"0o17", true, 15},
        {"0d19", true, 19},
        {"0zB", true, 11},
        {"1_000", true, 1000},
        {"_1_", true, 1},
        {"0x", false, 0},   // two characters: no prefix, and x is no decimal digit
        {"0X1F", false, 0}, // prefix letters are lower case only
        {"0b2", false, 0},
        {"12abc", false, 0},
        {"-", false, 0},
        {"+", false, 0},
        {"", false, 0},
        {" 1", false, 0},
        {"1.0", false, 0},
        {"9223372036854775807", true, i64_max},
        {"-9223372036854775808", true, i64_min},
        {"9223372036854775808", false, 0},
        {"-9223372036854775809", false, 0},
        {"99999999999999999999999", false, 0},
        {"0x7fffffffffffffff", true, i64_max},
        {"0x8000000000000000", false, 0},
    };
    for (const Case &c : cases) {
        // A marker that no case expects. After a refusal it must still be there.
        int64_t value = -999;
        EXPECT_EQ(ini::parse_int(c.text, &value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : -999) << c.text;
    }

    // Leading digits of a longer text.
    int64_t value = -1;
    EXPECT_EQ(ini::parse_int_prefix("1920px", &value), 4u);
    EXPECT_EQ(value, 1920);
    // The value still holds 1920 from above, so the 0 proves that this function writes even when
    // it reads nothing.
    EXPECT_EQ(ini::parse_int_prefix("abc", &value), 0u);
    EXPECT_EQ(value, 0);
    // Digits that do not fit count as no number at all; they are not cut short to the part that
    // fits.
    EXPECT_EQ(ini::parse_int_prefix("99999999999999999999", &value), 0u);
    EXPECT_EQ(value, 0);
}

// Too large gives infinity and too small gives zero, and both count as success. A hexadecimal
// number has a binary exponent: 0x1.8p1 is 1.5 * 2 = 3, and -0X10P-4 is -16 / 16 = -1. Underscores
// are allowed only between digits, so 1_000.000_5 is read while 1_ and 1__0 are not.
TEST(IniValues, Floats) {
    struct Case {
        const char *text;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {"1e3", true, 1000},
        {".5", true, 0.5},
        {"5.", true, 5},
        {"-2.25", true, -2.25},
        {"+7", true, 7},
        {"1E-2", true, 0.01},
        {"1e+21", true, 1e21},
        {"1_000.000_5", true, 1000.0005},
        {"0x1.8p1", true, 3},
        {"-0X10P-4", true, -1},
        {"0x.8p0", true, 0.5},
        {"inf", true, inf},
        {"+Inf", true, inf},
        {"-INFINITY", true, -inf},
        {"Infinity", true, inf},
        {"1e400", true, inf},
        {"-1e400", true, -inf},
        {"0x1p99999", true, inf},
        {"1e-400", true, 0},
        {"4.9406564584124654e-324", true, 4.9406564584124654e-324},
        {"1.7976931348623157e308", true, 1.7976931348623157e308},
        {"1,5", false, 0},
        {"", false, 0},
        {".", false, 0},
        {"-", false, 0},
        {"e5", false, 0},
        {"1e", false, 0},
        {"1e+", false, 0},
        {"0x10", false, 0},  // a hexadecimal mantissa needs its binary exponent
        {"0x1.8", false, 0},
        {"_1", false, 0},
        {"1_", false, 0},
        {"1__0", false, 0},
        {"1_.5", false, 0},
        {"-nan", false, 0},
        {"infin", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"1.5.2", false, 0},
    };
    for (const Case &c : cases) {
        double value = -999;
        EXPECT_EQ(ini::parse_f64(c.text, &value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : -999) << c.text;
    }

    // These stand outside the table because == cannot check them: NaN differs from itself, and -0
    // equals 0, so the sign bit has to be looked at.
    double value = 0;
    ASSERT_TRUE(ini::parse_f64("NaN", &value));
    EXPECT_TRUE(std::isnan(value));
    ASSERT_TRUE(ini::parse_f64("nAn", &value));
    EXPECT_TRUE(std::isnan(value));
    ASSERT_TRUE(ini::parse_f64("-0", &value));
    EXPECT_TRUE(value == 0 && std::signbit(value));
    ASSERT_TRUE(ini::parse_f64("-1e-400", &value));
    EXPECT_TRUE(value == 0 && std::signbit(value));

    // The number at the start of a longer text, as colour fields are read.
    EXPECT_EQ(ini::parse_f64_prefix("0.25x", &value), 4u);
    EXPECT_EQ(value, 0.25);
    // The whole-text parser refuses "1e". Here reading falls back to the 1 before the unfinished
    // exponent.
    EXPECT_EQ(ini::parse_f64_prefix("1e", &value), 1u);
    EXPECT_EQ(value, 1);
    // Without a binary exponent 0x1 is no number, so only the leading 0 is used.
    EXPECT_EQ(ini::parse_f64_prefix("0x1g", &value), 1u);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(ini::parse_f64_prefix("abc", &value), 0u);
    EXPECT_EQ(value, 0);
}

TEST(IniValues, GettersFindKeysInAnyCaseAndFallBackToDefaults) {
    ini::Loaded loaded = ini::load_text(
        "[Viewport Render Quality]\n"
        "SDF_aa = FXAA\n"
        "raymarch_step_len = 1.5\n"
        "lighting_quality = 2\n"
        "checkerboard_rendering = T\n"
        "bad_bool = yes\n"
        "bad_int = 12abc\n"
        "bad_float = 1,5\n"
        "empty =\n"
        "\xC3\x84nderung = 3\n");
    const ini::Section &q = ini::get_section(loaded, "viewport render quality");

    EXPECT_EQ(ini::get_string(q, "SDF_aa", "None"), "FXAA");
    EXPECT_EQ(ini::get_string(q, "sdf_AA", "None"), "FXAA");
    EXPECT_EQ(ini::get_string(q, "SOIT_quality", "Low"), "Low");
    // A key with an empty value is present, so the string getter returns the empty text and not
    // the default. The integer getter gives its default for the same key, since empty text is no
    // number.
    EXPECT_EQ(ini::get_string(q, "empty", "x"), "");
    EXPECT_EQ(ini::get_f64(q, "RAYMARCH_STEP_LEN", 9), 1.5);
    EXPECT_EQ(ini::get_int(q, "Lighting_Quality", 1), 2);
    EXPECT_EQ(ini::get_int(q, "\xC3\x84NDERUNG", 0), 3);
    EXPECT_TRUE(ini::get_bool(q, "Checkerboard_Rendering", false));

    // Malformed, empty and missing values all give the default.
    EXPECT_TRUE(ini::get_bool(q, "bad_bool", true));
    // Asked with both defaults, so the answer cannot come from reading "yes" as either value.
    EXPECT_FALSE(ini::get_bool(q, "bad_bool", false));
    EXPECT_EQ(ini::get_int(q, "bad_int", -4), -4);
    EXPECT_EQ(ini::get_f64(q, "bad_float", 0.75), 0.75);
    EXPECT_EQ(ini::get_int(q, "empty", 5), 5);
    EXPECT_EQ(ini::get_f64(q, "missing", -1), -1);
    EXPECT_FALSE(ini::get_bool(q, "missing", false));

    // The string comes out of the table itself, not a copy.
    const auto &stored = q.values.at("sdf_aa");
    // Because the text is shared, it must not be used after the table is gone or the entry has
    // changed.
    EXPECT_EQ(ini::get_string(q, "SDF_aa", "").data(), stored.data());
}

TEST(IniValues, LastOfDuplicateKeysInAnyCaseWins) {
    ini::Loaded loaded = ini::load_text("[General]\nMax_Undo_History = 1\nmax_undo_history = 2\n");
    EXPECT_EQ(ini::get_int(ini::get_section(loaded, "general"), "MAX_UNDO_HISTORY", 0), 2);
}

}  // namespace
