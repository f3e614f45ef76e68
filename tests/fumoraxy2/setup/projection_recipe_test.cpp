/*
 * Feeds recipe texts to main::parse_projection_iterations() and compares both the groups it
 * returns and the messages it prints. The cases sit in one table, and dump() flattens the returned
 * groups to text so that they can be compared with a plain string.
 */
#include "fumoraxy2/setup/simulation_setup.h"

#include "core/format.h"

#include <gtest/gtest.h>

namespace {

namespace fs = fumoraxy_simulator;

// The groups as text: one "level type iterations weight" per step, "|" between groups.
std::string dump(const std::vector<std::vector<fs::Multigrid_Node>> &groups) {
    std::string out;
    for (const auto &group : groups) {
        if (!out.empty()) out += " | ";
        for (core::usize i = 0; i < group.size(); i++)
            out += core::format(i ? ", %v %s %v %v" : "%v %s %v %v", group[i].level,
                                group[i].type == fs::Projection_Iteration_Type::Corner ? "C" : "V",
                                group[i].iterations, group[i].weight);
    }
    return out;
}

struct Recipe_Case {
    const char *text;
    const char *groups;  // as dump() writes them
    const char *printed;
};

TEST(Projection_Recipe, ParsesOrRefusesTheWholeRecipe) {
    // A refused recipe yields no groups, and a step before the first header is refused without a
    // message. Steps with 0 iterations vanish. Neighbouring levels within a group may differ by at
    // most 1, so 0 to 2 is refused, while the same jump between two groups is accepted.
    const Recipe_Case cases[] = {
        {"", "", ""},
        {" \n\t\n", "", ""},
        {"Projection:\n0 Corner 2 1.0\n1 Vertex 4 0.5\n0 Corner 2 1.0", "0 C 2 1, 1 V 4 0.5, 0 C 2 1", ""},
        {"Projection:", "", ""},
        {"Projection:\nProjection:\n1 Vertex 1 2", "1 V 1 2", ""},
        {"Projection:\n0 Corner 0 1\n\nProjection:\n0 Corner 0 1\n1 Vertex 3 1.5", "1 V 3 1.5", ""},
        {"Projection:\n0 Corner 1 1\nProjection:\n2 Vertex 1 1", "0 C 1 1 | 2 V 1 1", ""},
        {"Projection:\n0 Corner 1 1\n1 Corner 1 1\n2 Corner 1 1\n1 Corner 1 1\n0 Corner 1 1",
         "0 C 1 1, 1 C 1 1, 2 C 1 1, 1 C 1 1, 0 C 1 1", ""},
        {"Projection:\n0 Corner 1 1\n2 Corner 1 1", "", "Difference in levels bigger than 1 - skipping\n"},
        {"Projection:\n0 corner 1 1", "", "Could not parse the 2nd word: \"corner\" - skipping\n"},
        {"Projection:\nx Corner 1 1", "", "Could not parse the 1st word: \"x\" - skipping\n"},
        {"Projection:\n0 Corner 1.5 1", "", "Could not parse the 3rd word: \"1.5\" - skipping\n"},
        {"Projection:\n0 Corner 1 1,5", "", "Could not parse the 4th word: \"1,5\" - skipping\n"},
        {"Projection:\n0 Corner 1 1 9", "",
         "Expected 4 words for line [\"0\", \"Corner\", \"1\", \"1\", \"9\"] - skipping\n"},
        // A good group before the bad line is discarded too.
        {"Projection:\n0 Corner 1 1\nProjection:\n0 Corner", "", "Expected 4 words for line [\"0\", \"Corner\"] - skipping\n"},
        {"  Projection:  \r\n \t-1   Vertex\t  +2  -0.5 \r\n", "-1 V 2 -0.5", ""},
        {"0 Corner 1 1\nProjection:\n0 Corner 1 1", "", ""},
        {"Projection:\n0 Vertex 1 1\n9223372036854775807 Vertex 1 1", "", "Difference in levels bigger than 1 - skipping\n"},
    };
    for (const Recipe_Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Capture has to begin before the parser runs, and GetCapturedStdout() ends it, so the
        // text compared is what this case alone printed.
        testing::internal::CaptureStdout();
        const auto groups = main::parse_projection_iterations(c.text);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(dump(groups), c.groups);
    }
}

}  // namespace
