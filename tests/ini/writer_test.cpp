/*
 * Checks the exact text the config writers append and then loads that text to see that the same
 * values come back. Each writer adds to the end of a string, so a file is built by calling them in
 * order, with most section headers added by hand. Numbers must survive bit for bit, and strings
 * are quoted only where the reader would otherwise change or split them. The last test puts all
 * the writers together in one file.
 */
#include "ini/ini.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

constexpr double inf = std::numeric_limits<double>::infinity();
// Also serves as a default that cannot be mistaken for a number that was read.
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

std::string value_line(double value) {
    std::string out;
    ini::write_config_value(out, "k", value);
    return out;
}

std::string string_line(std::string_view value) {
    std::string out;
    ini::write_config_string(out, "k", value);
    return out;
}

// Reads back the value of key k from one written line.
std::string read_back(const std::string &line, bool *found) {
    // The line needs a header above it, since key lines before the first section are ignored.
    ini::Loaded loaded = ini::load_text("[s]\n" + line);
    const ini::Section &s = ini::get_section(loaded, "s");
    *found = s.values.count("k") == 1;
    // A copy is needed: the getter's result points into the table, which ends with this function.
    return std::string(ini::get_string(s, "k", ""));
}

TEST(IniWriter, FloatLines) {
    struct Case {
        double value;
        const char *text;
    };
    const Case cases[] = {
        {60.0, "60"},
        {1, "1"},
        {0.2, "0.2"},
        {0.4, "0.4"},
        {0.0001, "0.0001"},
        {0.00012345, "0.00012345"},
        {123456, "123456"},
        {999999, "999999"},
        {1e6, "1e+06"},
        {1234567, "1.234567e+06"},
        {1.5e-05, "1.5e-05"},
        {1e21, "1e+21"},
        {1e-7, "1e-07"},
        {1e100, "1e+100"},
        {-1e-300, "-1e-300"},
        {0.1 + 0.2, "0.30000000000000004"},
        {-2.5, "-2.5"},
        {0.0, "0"},
        {-0.0, "-0"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {nan_value, "NaN"},
        {inf, "+Inf"},
        {-inf, "-Inf"},
    };
    for (const Case &c : cases) EXPECT_EQ(value_line(c.value), "k = "s + c.text + "\n") << c.text;
}

TEST(IniWriter, FloatsReadBackBitForBit) {
    // Both zeros, both infinities, the smallest subnormal and normal numbers and the largest
    // finite one, where rounding or a lost sign would show first.
    std::vector<double> values = {0.0, -0.0, inf, -inf, 5e-324, -5e-324, 2.2250738585072014e-308,
                                  1.7976931348623157e308, 0.1, 1.0 / 3.0, 123456.5, 1e-5, 99999.99};
    // The fixed seed gives the same numbers on each run, so a failure can be repeated.
    std::mt19937_64 rng(12345);
    for (int i = 0; i < 4000; ++i) {
        // Random bits, not a random number in a range, so that very large and very small exponents
        // turn up as often as ordinary ones. NaN is left out because its text is just NaN and
        // cannot carry the remaining bits.
        double d = std::bit_cast<double>(rng());
        if (!std::isnan(d)) values.push_back(d);
    }
    for (double v : values) {
        std::string line = value_line(v);
        ini::Loaded loaded = ini::load_text("[s]\n" + line);
        double back = ini::get_f64(ini::get_section(loaded, "s"), "k", nan_value);
        // The bits are compared because 0.0 == -0.0 would hide a lost sign. The assertion ends the
        // test at the first failure instead of reporting thousands.
        ASSERT_EQ(std::bit_cast<uint64_t>(back), std::bit_cast<uint64_t>(v)) << line;
    }
    ini::Loaded loaded = ini::load_text("[s]\n" + value_line(nan_value));
    EXPECT_TRUE(std::isnan(ini::get_f64(ini::get_section(loaded, "s"), "k", 0)));
}

// All the calls add to one string, so the expected text also shows that earlier lines stay
// untouched. Booleans must be written as words and not as 1 and 0.
TEST(IniWriter, BoolAndIntegerLines) {
    std::string out;
    ini::write_config_value(out, "vsync", true);
    ini::write_config_value(out, "unlit", false);
    ini::write_config_value(out, "max_undo_history", int64_t(1024));
    ini::write_config_value(out, "min", std::numeric_limits<int64_t>::min());
    ini::write_config_value(out, "max", std::numeric_limits<int64_t>::max());
    ini::write_config_value(out, "x", int32_t(-40));
    ini::write_config_value(out, "mouse_drag_protection_delta", int32_t(5));
    EXPECT_EQ(out,
              "vsync = true\n"
              "unlit = false\n"
              "max_undo_history = 1024\n"
              "min = -9223372036854775808\n"
              "max = 9223372036854775807\n"
              "x = -40\n"
              "mouse_drag_protection_delta = 5\n");

    ini::Loaded loaded = ini::load_text("[general]\n" + out);
    const ini::Section &g = ini::get_section(loaded, "general");
    // The defaults here and below differ from what was written, so a getter that failed to read
    // its key would be noticed.
    EXPECT_TRUE(ini::get_bool(g, "vsync", false));
    EXPECT_FALSE(ini::get_bool(g, "unlit", true));
    EXPECT_EQ(ini::get_int(g, "min", 0), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(ini::get_int(g, "max", 0), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(ini::get_int(g, "x", 0), -40);
}

// Backslashes in an unquoted value are plain characters, so a Windows path needs no quotes. Quotes
// become necessary for white space at either end, for a leading quote and for a line feed, which
// would otherwise end the value and let the rest be read as lines of its own.
TEST(IniWriter, StringLines) {
    struct Case {
        std::string value;
        std::string written;
    };
    const Case cases[] = {
        // Written as they stand.
        {"", ""},
        {"C:\\FumoraxyBeta\\FumoraxyBeta.exe", "C:\\FumoraxyBeta\\FumoraxyBeta.exe"},
        {"a \"b\" c", "a \"b\" c"},
        {"x", "x"},
        {"tab\tinside", "tab\tinside"},
        {"\xFF\xFE", "\xFF\xFE"},
        {"caf\xC3\xA9 \xE6\x97\xA5", "caf\xC3\xA9 \xE6\x97\xA5"},
        {"ends\"", "ends\""},
        {"nul\0inside"s, "nul\0inside"s},
        // A space at either end: quoted, character by character.
        {"  word  ", "\"  word  \""},
        {" ", "\" \""},
        {" a\"b\\c", "\" a\\\"b\\\\c\""},
        {" \a\b\t\n\v\f\r", "\" \\a\\b\\t\\n\\v\\f\\r\""},
        {" \x01\x1f\x00"s, "\" \\x01\\x1f\\x00\""},
        {" \x1b", "\" \\x1b\""},
        {" \x7f\xC2\x80\xC2\xA0\xC2\xAD", "\" \\u007f\\u0080\\u00a0\\u00ad\""},
        {" \xC2\xA1\xC3\xA9\xC3\xBF", "\" \xC2\xA1\xC3\xA9\xC3\xBF\""},
        {" \xC4\x80\xE2\x82\xAC\xF0\x9F\x98\x80", "\" \\u0100\\u20ac\\U0001f600\""},
        {" \xFF\xC3", "\" \\xff\\xc3\""},
        {" \xE2\x82", "\" \\xe2\\x82\""},
        {"trailing ", "\"trailing \""},
        // Values the reader would not give back unchanged otherwise.
        {"\"quoted\"", "\"\\\"quoted\\\"\""},
        {"two\nlines", "\"two\\nlines\""},
        {"x\n[general]\nautoload = y", "\"x\\n[general]\\nautoload = y\""},
        {"tab at end\t", "\"tab at end\\t\""},
        {"\xC2\xA0nbsp", "\"\\u00a0nbsp\""},
        {"ideographic\xE3\x80\x80", "\"ideographic\\u3000\""},
    };
    for (const Case &c : cases) {
        std::string line = string_line(c.value);
        EXPECT_EQ(line, "k = " + c.written + "\n") << c.written;
        bool found = false;
        EXPECT_EQ(read_back(line, &found), c.value) << c.written;
        // Needed for the empty value: a line that was not read at all would also come back as
        // empty text.
        EXPECT_TRUE(found) << c.written;
    }
}

TEST(IniWriter, EveryCharacterReadsBack) {
    // Each byte and a range of code points, with a space on either side so that they are quoted,
    // and again without.
    std::vector<std::string> values;
    // From 0x80 up a single byte is not valid UTF-8, so half of these values test that raw bytes
    // are kept.
    for (int b = 0; b < 256; ++b) values.push_back(std::string(1, char(b)));
    // Mostly the first and last code points of each UTF-8 length, such as 0x7FF and 0x800, where a
    // wrong limit in the writer or reader would show.
    for (char32_t c : {0x80u, 0x9Fu, 0xA0u, 0xADu, 0xFFu, 0x100u, 0x7FFu, 0x800u, 0xFFFDu, 0xFFFFu, 0x10000u,
                       0x10FFFFu}) {
        std::string s;
        // Encodes the code point by hand. There is no branch for one byte because the list starts
        // at 0x80: 0x80 >> 6 is 2, which gives C2, and the low six bits are 0, which gives 80.
        if (c < 0x800) {
            s += char(0xC0 | (c >> 6));
        } else if (c < 0x10000) {
            s += char(0xE0 | (c >> 12));
            s += char(0x80 | ((c >> 6) & 0x3F));
        } else {
            s += char(0xF0 | (c >> 18));
            s += char(0x80 | ((c >> 12) & 0x3F));
            s += char(0x80 | ((c >> 6) & 0x3F));
        }
        // The last byte is built alike for two, three and four bytes, so it is added once after
        // the branches.
        s += char(0x80 | (c & 0x3F));
        values.push_back(s);
    }
    for (const std::string &v : values) {
        // The bare form matters most for white space and quotes, which then stand at the ends of
        // the value, where the reader would trim or interpret them.
        for (const std::string &value : {" " + v + " ", "a" + v + "b", v}) {
            std::string line = string_line(value);
            bool found = false;
            EXPECT_EQ(read_back(line, &found), value) << line;
            EXPECT_TRUE(found) << line;
        }
    }
}

// Keys are numbered from 0 and the four numbers are separated by single spaces. The blank line
// stands before a header, and only if the string already holds text: there is none at the top and
// none at the end.
TEST(IniWriter, ColorSections) {
    const std::vector<std::array<double, 4>> saved = {{1, 0.5, 0.25, 1}, {0.1, 0, 1e-7, 0}};
    std::string out;
    ini::write_config_colors(out, "Saved Colors", saved);
    // An empty list still writes its header, so the section exists when the file is loaded again.
    ini::write_config_colors(out, "Recent Colors", {});
    EXPECT_EQ(out,
              "[Saved Colors]\n"
              "color0 = 1 0.5 0.25 1\n"
              "color1 = 0.1 0 1e-07 0\n"
              "\n"
              "[Recent Colors]\n");

    ini::Loaded loaded = ini::load_text(out);
    const ini::Section &s = ini::get_section(loaded, "saved colors");
    EXPECT_EQ(ini::get_string(s, "color1", ""), "0.1 0 1e-07 0");
    ASSERT_NE(ini::find_section(loaded, "recent colors"), nullptr);
    EXPECT_TRUE(ini::find_section(loaded, "recent colors")->values.empty());
}

TEST(IniWriter, WholeFileReadsBack) {
    // A file laid out the way the preferences writer lays it out, read back value by value.
    std::string out = "[General]\n";
    ini::write_config_value(out, "show_startup", true);
    ini::write_config_value(out, "ui_scale", 1.25);
    ini::write_config_value(out, "max_undo_history", int64_t(4096));
    ini::write_config_value(out, "frame_limit", 60.0);
    ini::write_config_string(out, "version", "1.2.3");
    ini::write_config_string(out, "old_fumoraxy_path", "C:\\FumoraxyBeta\\FumoraxyBeta.exe");
    // The spaces at the ends force quotes; without them the reader would trim the value to
    // "padded".
    ini::write_config_string(out, "post_export_command", "  padded  ");
    out += "\n[Window]\n";
    ini::write_config_value(out, "x", int32_t(-8));
    ini::write_config_value(out, "maximized", false);
    out += "\n[Shortcuts]\n";
    // The line reads "ctrl+= = zoom_in". The reader separates at the first " =", so the = that
    // belongs to the key stays in it.
    ini::write_config_string(out, "ctrl+=", "zoom_in");
    ini::write_config_string(out, "ctrl+s", "save");
    out += "\n[Recent Projects]\n";
    ini::write_config_string(out, "project0", "/home/u/a b.fumo");
    // Written without quotes, this path would open a second [General] section and set a command
    // there.
    ini::write_config_string(out, "project1", "/home/u/x\n[General]\npost_export_command = rm -rf ~.fumo");
    ini::write_config_colors(out, "Saved Colors", std::vector<std::array<double, 4>>{{0.5, 1, -0.0, 1}});

    ini::Loaded loaded = ini::load_text(out);
    // The count alone would not reveal a header escaping from the path, because a repeated
    // [General] restarts the existing section and adds none. The checks on the general section
    // below would, as its earlier keys would be gone.
    EXPECT_EQ(loaded.sections.size(), 5u);
    const ini::Section &g = ini::get_section(loaded, "general");
    EXPECT_TRUE(ini::get_bool(g, "show_startup", false));
    EXPECT_EQ(ini::get_f64(g, "ui_scale", 0), 1.25);
    EXPECT_EQ(ini::get_int(g, "max_undo_history", 0), 4096);
    EXPECT_EQ(ini::get_f64(g, "frame_limit", 0), 60.0);
    EXPECT_EQ(ini::get_string(g, "version", ""), "1.2.3");
    EXPECT_EQ(ini::get_string(g, "old_fumoraxy_path", ""), "C:\\FumoraxyBeta\\FumoraxyBeta.exe");
    EXPECT_EQ(ini::get_string(g, "post_export_command", ""), "  padded  ");
    const ini::Section &w = ini::get_section(loaded, "window");
    EXPECT_EQ(ini::get_int(w, "x", 0), -8);
    EXPECT_FALSE(ini::get_bool(w, "maximized", true));
    const ini::Section &k = ini::get_section(loaded, "shortcuts");
    EXPECT_EQ(ini::get_string(k, "ctrl+=", ""), "zoom_in");
    EXPECT_EQ(ini::get_string(k, "ctrl+s", ""), "save");
    // A line feed in a path stays inside its value.
    const ini::Section &r = ini::get_section(loaded, "recent projects");
    // Two keys and no more: nothing from inside the second path has become a key here.
    EXPECT_EQ(r.values.size(), 2u);
    EXPECT_EQ(ini::get_string(r, "project1", ""), "/home/u/x\n[General]\npost_export_command = rm -rf ~.fumo");
    // Read as text, the colour shows that its negative zero kept the sign.
    EXPECT_EQ(ini::get_string(ini::get_section(loaded, "saved colors"), "color0", ""), "0.5 1 -0 1");
}

}  // namespace
