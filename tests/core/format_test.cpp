/*
 * Pins down the exact text core::format gives for numbers, verbs, argument errors and types with
 * their own format_value overload, and checks byte_size_text and utf8_is_valid against tables of
 * inputs and results. The demo types sit in a namespace outside core, so formatting them depends
 * on their overloads being found through the argument's type.
 */
#include "core/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct Float_Case {
    double value;
    const char *text;
};

TEST(Format, FloatsReadBackInPlainOrExponentForm) {
    // Plain form gives way to an exponent between 123456 and 1e6, and between 0.0001 and 1.5e-05.
    // Comparing text rather than numbers is what tells -0 from 0 and lets NaN be checked at all,
    // as NaN equals nothing.
    const Float_Case cases[] = {
        {60, "60"},         {1, "1"},           {0.4, "0.4"},         {0.0001, "0.0001"},
        {123456, "123456"}, {1e6, "1e+06"},     {1.5e-05, "1.5e-05"}, {1234567, "1.234567e+06"},
        {-2.5, "-2.5"},     {-0.0, "-0"},       {0.1 + 0.2, "0.30000000000000004"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "+Inf"},
        {-std::numeric_limits<double>::infinity(), "-Inf"},
    };
    for (const Float_Case &c : cases) EXPECT_EQ(core::format("%v", c.value), c.text) << c.text;
}

TEST(Format, ByteSizesForPeople) {
    // Units step by 1000, and rounding decides the unit: 999949 is 999.9 KB, but 999950 would
    // round to 1000.0 KB and so moves up to 1.0 MB.
    const std::pair<core::u64, const char *> cases[] = {
        {0, "0 bytes"},           {1, "1 byte"},           {999, "999 bytes"},
        {1000, "1.0 KB"},         {17408, "17.4 KB"},      {999949, "999.9 KB"},
        {999950, "1.0 MB"},       {268435456, "268.4 MB"}, {3355443200, "3.4 GB"},
        {core::u64(4) << 30, "4.3 GB"}, {~core::u64(0), "18.4 EB"},
    };
    for (const auto &[bytes, text] : cases) EXPECT_EQ(core::byte_size_text(bytes), text) << bytes;
}

TEST(Format, VerbsBeyondPrintf) {
    EXPECT_EQ(core::format("%v %v %v", true, -12, 7u), "true -12 7");
    EXPECT_EQ(core::format("%q", std::string_view("a\"b\\c\n")), "\"a\\\"b\\\\c\\n\"");
    EXPECT_EQ(core::format("invalid token found %r", 'x'), "invalid token found x");
    EXPECT_EQ(core::format("%r", char32_t(0x20AC)), "\xE2\x82\xAC");
    EXPECT_EQ(core::format("0b%b", 5u), "0b101");
    EXPECT_EQ(core::format("0b%08b", 5u), "0b00000101");
    EXPECT_EQ(core::format("%v", core::Duration{850}), "850ns");
    EXPECT_EQ(core::format("%v", core::Duration{4560000}), "4.56ms");
}

TEST(Format, PrintfVerbsWidthsAndErrors) {
    EXPECT_EQ(core::format("% 2d:", 3), " 3:");
    EXPECT_EQ(core::format("%04d-%02d-%02d.log", 2026, 3, 7), "2026-03-07.log");
    EXPECT_EQ(core::format("%-5s|%5s", "ab", "cd"), "ab   |   cd");
    // The double nearest 1.005 lies slightly below it, hence 1.00 and not 1.01.
    EXPECT_EQ(core::format("%.2f %x %lld %zu", 1.005, 255, 5LL, size_t(9)), "1.00 ff 5 9");
    EXPECT_EQ(core::format("%d%%", 50), "50%");
    EXPECT_EQ(core::format("%v with %d argument%s", "f", 2, "s"), "f with 2 arguments");
    // A verb without an argument leaves a marker in the text instead of failing the call.
    EXPECT_EQ(core::format("%d and %d", 1), "1 and %!(MISSING)");
    // Signedness comes from the argument's type, so %d does not turn the largest unsigned value
    // into -1.
    EXPECT_EQ(core::format("%d", std::numeric_limits<unsigned long long>::max()), "18446744073709551615");
}

}  // namespace

namespace demo {
enum class Mode : unsigned char { Off, On };
inline void format_value(std::string &out, Mode m) { out += m == Mode::On ? "On" : "Off"; }
struct Vec2 {
    double x, y;
};
// Appends to out, as text formatted before this value is already in it.
inline void format_value(std::string &out, const Vec2 &v) { core::format_to(out, "(%v, %v)", v.x, v.y); }
}  // namespace demo

namespace {
TEST(Format, TypesWithTheirOwnText) {
    // %v takes the type's own text, while %d bypasses it and prints the underlying number.
    EXPECT_EQ(core::format("%v/%d", demo::Mode::On, demo::Mode::On), "On/1");
    EXPECT_EQ(core::format("%v", demo::Vec2{1, 0.5}), "(1, 0.5)");
    // Without a format_value overload, %v falls back to the underlying number.
    enum class Plain { A, B };
    EXPECT_EQ(core::format("%v", Plain::B), "1");
}
TEST(Format, Utf8WellFormedness) {
    struct Case {
        // A view carries its length, so the last case really holds three bytes with a zero in the
        // middle.
        std::string_view bytes;
        bool valid;
    };
    using namespace std::string_view_literals;
    const Case cases[] = {
        {""sv, true},
        {"plain/ascii.txt"sv, true},
        {"caf\xc3\xa9"sv, true},                 // e acute
        {"\xe2\x82\xac \xf0\x9f\x94\xa5"sv, true},  // euro sign, U+1F525
        {"\xf4\x8f\xbf\xbf"sv, true},           // U+10FFFF, the last code point
        {"\xed\x9f\xbf"sv, true},                // U+D7FF, just below the surrogates
        {"caf\xe9"sv, false},                    // Latin-1
        {"\xc3"sv, false},                       // cut short
        {"\xe2\x82"sv, false},
        {"\xc0\xaf"sv, false},                   // overlong "/"
        {"\xe0\x80\xaf"sv, false},
        {"\xf0\x80\x80\xaf"sv, false},
        {"\xed\xa0\x80"sv, false},               // a surrogate
        {"\xf4\x90\x80\x80"sv, false},           // past U+10FFFF
        {"\xf5\x80\x80\x80"sv, false},
        {"\x80"sv, false},                       // a lone continuation byte
        {"\xe2\x28\xa1"sv, false},               // bad continuation
        {"a\0b"sv, true},
    };
    for (const Case &c : cases) EXPECT_EQ(core::utf8_is_valid(c.bytes), c.valid) << testing::PrintToString(std::string(c.bytes));
}

}  // namespace
