/*
 * Feeds INI text to the loader and checks the sections, keys and values that come out, either as
 * one dumped table or through the lookup functions. Loading reports no error: a line that cannot
 * be read is left out and reading goes on with the next. Section names and keys are stored in
 * lower case, so the expected tables spell them that way while the input mixes cases. Further
 * cases cover quoted values, very long or cut-off input, lookups before and after deletion, and
 * the recorded order of keys.
 */
#include "ini/ini.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// The table as sorted lines "[section] key=value", so the map's order does not matter.
std::string dump(const ini::Loaded &loaded) {
    std::vector<std::string> lines;
    for (const auto &[name, section] : loaded.sections) {
        // A section without keys gets a line of its own. Otherwise an empty section and an absent
        // one would dump alike.
        if (section.values.empty()) lines.push_back("[" + name + "]");
        for (const auto &[key, value] : section.values) lines.push_back("[" + name + "] " + key + "=" + value);
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string &line : lines) out += line + "\n";
    return out;
}

// The input and the expected table are std::string so that rows written with the s suffix can hold
// NUL bytes. A plain pointer would end at the first one.
struct Parse_Case {
    const char *name;
    std::string text;
    std::string table;
};

// The key ends at the first " =", or at the first = if there is none. In "a=b = c" that gives the
// key a=b and the value c. In k="x =y" a quote stands before the " =", so the first = separates
// and the value is x =y. A quote that is the very first character of the line does not switch the
// rule.
TEST(IniReader, LinesSectionsAndKeys) {
    const Parse_Case cases[] = {
        {"empty text", "", ""},
        {"blank lines and comments only", "\n  \n; a comment\n\t; another\n", ""},
        {"crlf reads like lf, last line needs no terminator", "[a]\r\nx = 1\r\ny = 2", "[a] x=1\n[a] y=2\n"},
        {"headers match case-insensitively", "[General]\nx = 1\n[GENERAL]\ny = 2\n", "[general] y=2\n"},
        {"inner spaces of a header are kept", "[ General ]\nx = 1\n[General]\n", "[ general ] x=1\n[general]\n"},
        {"header without closing bracket", "[Viewport Render\nx = 1\n", "[viewport render] x=1\n"},
        {"text after the closing bracket is ignored", "[ui] trailing ; words\nx = 1\n", "[ui] x=1\n"},
        {"a second header of a section drops its earlier keys", "[a]\nx = 1\n[b]\nz = 3\n[a]\ny = 2\n",
         "[a] y=2\n[b] z=3\n"},
        {"the last of two equal keys wins", "[a]\nKey = 1\nkey = 2\n", "[a] key=2\n"},
        {"keys and values are trimmed, keys lower-cased", "[a]\n \t SDF_aa\t=   FXAA  \n", "[a] sdf_aa=FXAA\n"},
        {"a key may hold = when the separator follows a space", "[a]\na=b = c\n", "[a] a=b=c\n"},
        {"the first \" =\" separates", "[a]\na = b = c\n", "[a] a=b = c\n"},
        {"without \" =\" the first = separates", "[a]\na=b\n", "[a] a=b\n"},
        {"a shortcut key ending in =", "[shortcuts]\nctrl+= = zoom_in\n", "[shortcuts] ctrl+==zoom_in\n"},
        {"a quote before \" =\" makes the first = separate", "[a]\nk=\"x =y\"\n", "[a] k=x =y\n"},
        {"a quote at the start of the key does not count", "[a]\n\"a=b = c\n", "[a] \"a=b=c\n"},
        {"empty value", "[a]\nk =\n", "[a] k=\n"},
        {"empty key", "[a]\n = v\n", "[a] =v\n"},
        {"line without = is skipped", "[a]\njust words\nk = v\n", "[a] k=v\n"},
        {"only ; starts a comment", "[a]\n# k = 1\nv = 2 ; not a comment\n", "[a] # k=1\n[a] v=2 ; not a comment\n"},
        {"key lines before the first header are ignored", "k = 1\n[a]\nj = 2\n", "[a] j=2\n"},
        {"byte-order mark keeps the first line from being a header", "\xEF\xBB\xBF[a]\nk = 1\n[b]\nj = 2\n",
         "[b] j=2\n"},
        {"unicode white space is trimmed", "[a]\n\xC2\xA0k\xE3\x80\x80=\xE2\x80\x83v\xC2\x85\n", "[a] k=v\n"},
        {"unicode keys and sections are lower-cased", "[\xC3\x84RGER]\n\xCE\xA3\xCE\xA9 = \xC3\x84\n",
         "[\xC3\xA4rger] \xCF\x83\xCF\x89=\xC3\x84\n"},
        {"invalid utf-8 is kept byte for byte", "[\xFF\xC3]\nk\xE2\x82 = \x80v\xFE\n", "[\xFF\xC3] k\xE2\x82=\x80v\xFE\n"},
        {"NUL bytes are ordinary bytes", "[a\0b]\nk\0 = v\0w\n"s, "[a\0b] k\0=v\0w\n"s},
        {"a lone carriage return is white space", "[a]\nk = v\r\r\n", "[a] k=v\n"},
    };
    for (const Parse_Case &c : cases) {
        ini::Loaded loaded = ini::load_text(c.text);
        // The whole table is compared as one string, so a section or key too many fails the case
        // just as a missing one does.
        EXPECT_EQ(dump(loaded), c.table) << c.name;
    }
}

TEST(IniReader, QuotedValues) {
    struct Quote_Case {
        std::string raw;  // the value as it stands in the file
        bool kept;        // whether the line is read at all
        std::string value;
    };
    // The first and last characters are removed before the escapes are read. That is why a lone
    // quote is refused but two quotes give an empty value, and why a text ending in \" fails:
    // without its last quote it ends in a backslash with nothing to escape.
    const Quote_Case cases[] = {
        {"\"  word  \"", true, "  word  "},
        {"\"", false, ""},
        {"\"\"", true, ""},
        {"\"abc", true, "ab"},  // the last character goes unchecked
        {"\"ab\xC3\xA9", true, "ab"},  // even when it is more than one byte
        {"\"a\"b\"", false, ""},
        {"\"a\\qb\"", false, ""},
        {"\"\\a\\b\\f\\n\\r\\t\\v\\\\\\'\\\"\"", true, "\a\b\f\n\r\t\v\\'\""},
        {"\"\\101\\000\\377\"", true, "A\0\xFF"s},
        {"\"\\400\"", false, ""},
        {"\"\\18\"", false, ""},
        {"\"\\x41\\x7f\\xFF\"", true, "A\x7F\xFF"},
        {"\"\\x4\"", false, ""},
        {"\"\\u00e9\\U0001F600\\u20AC\"", true, "\xC3\xA9\xF0\x9F\x98\x80\xE2\x82\xAC"},
        {"\"\\U0010FFFF\"", true, "\xF4\x8F\xBF\xBF"},
        {"\"\\U00110000\"", false, ""},
        {"\"\\u12\"", false, ""},
        {"\"\\u12zz\"", false, ""},
        {"\"ends in a backslash\\\"", false, ""},
        {"\"\\e\"", false, ""},
        {"\"no escapes at all, but \xFF bytes\"", true, "no escapes at all, but \xFF bytes"},
        {"\"\\x00\"", true, "\0"s},
    };
    for (const Quote_Case &c : cases) {
        ini::Loaded loaded = ini::load_text("[a]\nk = " + c.raw + "\nother = 1\n");
        const ini::Section &a = ini::get_section(loaded, "a");
        EXPECT_EQ(a.values.count("k"), c.kept ? 1u : 0u) << c.raw;
        if (c.kept) {
            EXPECT_EQ(ini::get_string(a, "k", "default"), c.value) << c.raw;
        }
        // The line after the quoted one must be read in every case, so a refused value cannot
        // swallow what follows it.
        EXPECT_EQ(ini::get_int(a, "other", 0), 1) << c.raw;
    }
    // A skipped quoted line leaves an earlier value of its key in place.
    ini::Loaded loaded = ini::load_text("[a]\nk = first\nk = \"bad\\q\"\n");
    EXPECT_EQ(ini::get_string(ini::get_section(loaded, "a"), "k", ""), "first");
}

TEST(IniReader, HostileInputIsHandled) {
    // Very long lines, keys and values.
    std::string long_value(1 << 20, 'v');
    // The last line is a quote and 50000 backslashes, with no = and no line feed. It must be
    // skipped, which leaves the long key as the only one.
    std::string text = "[a]\n" + std::string(100000, 'K') + " = " + long_value + "\n\"" + std::string(50000, '\\');
    ini::Loaded loaded = ini::load_text(text);
    const ini::Section &a = ini::get_section(loaded, "a");
    EXPECT_EQ(ini::get_string(a, std::string(100000, 'k'), ""), long_value);
    EXPECT_EQ(a.values.size(), 1u);

    // Every byte value on its own, and truncated multi-byte characters at every boundary.
    std::string all;
    // Each byte stands at the start of a key line and again after an opening quote. Some of them
    // change what the line is, such as [ or ; or a line feed. The result is discarded: the test
    // asks only that loading returns.
    for (int b = 0; b < 256; ++b) all += "[s]\n" + std::string(1, char(b)) + "k = \"" + std::string(1, char(b)) + "\n";
    all += "[\xE2\x82";
    (void)ini::load_text(all);
    // Each piece ends inside a multi-byte character, in a header, a key, a value or alone. A
    // decoder that took the length from the first byte without checking what is left would read
    // past the end.
    for (std::string piece : {"[\xF0\x9F\x98", "k\xE2 = \xC3", "\xC2", "\"\xC3", "[x]\nk = \"\xE2"})
        (void)ini::load_text(piece);
}

TEST(IniReader, SectionLookupAndDelete) {
    ini::Loaded loaded = ini::load_text("[Viewport Render Quality]\nSDF_aa = FXAA\n[empty]\n");
    ASSERT_NE(ini::find_section(loaded, "viewport render quality"), nullptr);
    // Both spellings must give the same pointer, so the name is lower-cased for the lookup as well
    // as on loading.
    EXPECT_EQ(ini::find_section(loaded, "Viewport Render Quality"), ini::find_section(loaded, "viewport render quality"));
    EXPECT_EQ(ini::find_section(loaded, "missing"), nullptr);
    ASSERT_NE(ini::find_section(loaded, "empty"), nullptr);
    EXPECT_TRUE(ini::find_section(loaded, "empty")->values.empty());

    // A missing section reads as an empty one.
    const ini::Section &missing = ini::get_section(loaded, "missing");
    EXPECT_TRUE(missing.values.empty());
    EXPECT_EQ(ini::get_int(missing, "x", 7), 7);

    ini::delete_loaded(&loaded);
    EXPECT_TRUE(loaded.sections.empty());
    // An emptied table can still be asked: a name it held before now gives null.
    EXPECT_EQ(ini::find_section(loaded, "empty"), nullptr);
}

}  // namespace

namespace {

TEST(IniReader, KeysListedInTheOrderTheyFirstAppear) {
    // A repeated key keeps its first place and takes the later value; a repeated section
    // header starts the section afresh, order included.
    const ini::Loaded loaded = ini::load_text("[a]\nZeta = 1\nalpha = 2\nzeta = 3\nmid = 4\n"
                                              "[b]\nx = 1\ny = 2\n[B]\ny = 3\n");
    const ini::Section *a = ini::find_section(loaded, "a");
    ASSERT_NE(a, nullptr);
    // Four lines give three entries, because Zeta and zeta are one key. The list holds the
    // lower-case names.
    EXPECT_EQ(a->order, (std::vector<std::string>{"zeta", "alpha", "mid"}));
    EXPECT_EQ(ini::get_string(*a, "zeta", ""), "3");
    const ini::Section *b = ini::find_section(loaded, "b");
    ASSERT_NE(b, nullptr);
    // [B] names the same section as [b], so x is gone from the list along with its value.
    EXPECT_EQ(b->order, (std::vector<std::string>{"y"}));
}

}  // namespace
