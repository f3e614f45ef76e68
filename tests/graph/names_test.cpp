// Labels from names, identifiers from labels, parameter names from layout entries.
#include "graph/graph.h"

#include <gtest/gtest.h>

namespace {

// Runs three text functions of the graph library over tables of input and expected output: labels
// from names, identifiers from labels, and parameter names from layout entries. A failing row
// prints its input. The views in a row point to string literals, which outlive the tables.
struct Text_Case {
    std::string_view input;
    std::string_view expected;
};

TEST(Names_Test, PrettifiedNames) {
    const Text_Case cases[] = {
        {"scale_to_fit", "Scale To Fit"},
        {"__dof_size", "Dof Size"},
        {"two__underscores", "Two  Underscores"},
        {"light_dir_definition_prev", "Light Dir Definition Prev"},
        {"Random_Saw", "Random Saw"},
        {"fuel_OIF", "Fuel OIF"},
        {"waveforms.1", "Waveforms.1"},
        {"trailing_", "Trailing "},
        {"", ""},
        {"___", ""},
        {"\xc3\xa9t\xc3\xa9_\xc3\xa0_b", "\xc3\x89t\xc3\xa9 \xc3\x80 B"},  // Unicode upper case
        {"bad\xff_x", "Bad\xef\xbf\xbd X"},                                  // an invalid byte becomes U+FFFD
        {"a\tb", "A\tB"},                                                    // after white space
    };
    for (const Text_Case &c : cases) EXPECT_EQ(graph::prettify_names(c.input), c.expected) << c.input;
}

// A run of separators becomes one underscore, so "a  --  b" gives "a_b". At the start it is
// dropped, at the end it stays, as in "smoke_". The accented letter vanishes without leaving an
// underscore.
TEST(Names_Test, SafeNames) {
    const Text_Case cases[] = {
        {"Render 1 & 2", "render_1_and_2"},
        {"Smoke!", "smoke_"},
        {"  Lead", "lead"},
        {"a  --  b", "a_b"},
        {"Fire+Smoke", "fireandsmoke"},
        {"Caf\xc3\xa9 Noir", "caf_noir"},
        {"", ""},
        {"!!!", ""},
    };
    for (const Text_Case &c : cases) EXPECT_EQ(graph::safe_name(c.input), c.expected) << c.input;
}

// After #attention or #hidden the next word is the name, or nothing if none follows. Other entries
// come back unchanged, spaces included.
TEST(Names_Test, LayoutEntriesGiveTheirParameterName) {
    const Text_Case cases[] = {
        {"#attention expressions.2 Bad syntax here", "expressions.2"},
        {"#attention   padded   warning", "padded"},
        {"#hidden inner.value", "inner.value"},
        {"#hidden", ""},
        {"#label Some text", "#label Some text"},
        {"  plain  ", "  plain  "},
        {"amount", "amount"},
    };
    for (const Text_Case &c : cases) EXPECT_EQ(graph::strip_description_tags(c.input), c.expected) << c.input;
}

}  // namespace
