// Typed numbers with units and arithmetic, and the display formats of the number widgets.
#include "kui/string_conversion/kui_string_conversion.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

namespace sc = kui_string_conversion;

TEST(ParseNumberText, UnitsWordsAndArithmetic) {
    struct Case { const char *text; bool ok; double value; } cases[] = {
        {"50 %", true, 50},        {"90 °", true, 90},        {"12 frames", true, 12},
        {"3 per second", true, 3}, {"7 of 10", true, 7},      {"2+3 px", true, 5},
        {"12.5 m", true, 12.5},    {"3 of 10", true, 3},      {"(2+3)*4 px", true, 20},
        {"5 per frame", true, 5},  {"1,5", true, 1.5},        {"-4", true, -4},
        {"2 per 3 of 4", true, 2}, {"abc", false, 0},         {"", false, 0},
        {"of 5", false, 0},        {"px", false, 0},          {"2 +* 3", false, 0},
        {"sqrt(16) m", true, 4},
        // mix with three arguments is lerp by the expression language's call rule.
        {"mix(0, 10, 0.25) m", true, 7.5}, {"mix(0, 10) m", false, 0},
    };
    for (const auto &c : cases) {
        sc::Parse_Result r = sc::parse_number_text(c.text);
        EXPECT_EQ(r.ok, c.ok) << c.text;
        if (c.ok) { EXPECT_DOUBLE_EQ(r.value, c.value) << c.text; }
        // Every converter reads typed text the same way.
        sc::Parse_Result via = sc::float_converter.parse(&sc::float_converter, c.text);
        EXPECT_EQ(via.ok, r.ok) << c.text;
    }
}

TEST(Formats, FixedAndRunTimeConverters) {
    EXPECT_EQ(sc::whole_number_converter.format(&sc::whole_number_converter, 1.5), "2");
    EXPECT_EQ(sc::float_converter.format(&sc::float_converter, 1.5), "1.500000");
    struct Case { const char *format, *unit; double value; const char *text; } cases[] = {
        {"%.0f", "%", 50, "50 %"},           // a unit's percent sign prints as it stands
        {"%.2f", "px", 1.005, "1.00 px"},
        {"%.3f", "", 2, "2.000"},
        {"%v", "", 0.1, "0.1"},              // the shortest exact form
        {"%v", "s", 1e21, "1e+21 s"},
        {"%d frames", "", 2.6, "3 frames"},
        {"%s and %n", "", 1, "%s and %n"},   // verbs that take no number are copied, never read
        {"%5.1f|", "", 3.14159, "  3.1|"},
        {"100%%", "", 1, "100%"},
    };
    for (const auto &c : cases) {
        sc::Converter conv = sc::runtime_format_converter(c.format, c.unit);
        EXPECT_EQ(conv.format(&conv, c.value), c.text) << c.format << " / " << c.unit;
    }
    // What a converter writes, it reads back.
    sc::Converter percent = sc::runtime_format_converter("%.0f", "%");
    EXPECT_DOUBLE_EQ(percent.parse(&percent, percent.format(&percent, 50)).value, 50);
    // The same pair gives the same format record; the record outlives the call.
    EXPECT_EQ(sc::runtime_format_converter("%.1f", "m").data, sc::runtime_format_converter("%.1f", "m").data);
}

TEST(Formats, AnAllZeroConverterIsTheFloatConverter) {
    sc::Converter none{};
    EXPECT_EQ(sc::format_adapter(0.25, &none), "0.250000");
    EXPECT_EQ(sc::format_adapter(0.25, nullptr), "0.250000");
    sc::Converter whole = sc::whole_number_converter;
    EXPECT_EQ(sc::format_adapter(7.4, &whole), "7");
    sc::Parse_Result r = sc::parse_adapter("6/4", &whole);
    EXPECT_TRUE(r.ok);
    EXPECT_DOUBLE_EQ(r.value, 1.5);
}

}  // namespace
