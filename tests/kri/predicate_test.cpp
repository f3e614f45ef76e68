#include "kri/kri.h"

#include "core/format.h"

#include <gtest/gtest.h>

using namespace kri;

TEST(Predicates, EvaluateLeftToRight) {
    const Value_Map values = {{"HAS_FOG", true}, {"HAS_RAIN", false}, {"USE_A", true}, {" HAS_FOG", false}};
    struct Case {
        std::string_view text;
        bool value;
        Predicate_Error error = Predicate_Error::NONE;
    };
    const Case cases[] = {
        {"", true},
        {"!", true},
        {"   ", true},
        {"HAS_FOG", true},
        {"!HAS_FOG", false},
        {"HAS_SNOW", false},  // not in the map: false, no error
        {"HAS_FOG && !HAS_RAIN", true},
        {"HAS_RAIN || HAS_FOG && HAS_RAIN", false},  // (false || true) && false
        {"HAS_FOG || HAS_RAIN && HAS_FOG", true},
        {"HAS_RAIN && HAS_FOG || USE_A", true},
        {"!(HAS_FOG && HAS_RAIN)", true},
        {"(HAS_FOG)", true},
        {"((HAS_FOG || HAS_RAIN) && !(HAS_RAIN))", true},
        {"HAS_FOG&&HAS_RAIN", false},  // one name
        {"! HAS_FOG", true},           // the name " HAS_FOG" is false, negated
        {"HAS_FOG\t&& HAS_RAIN", false},  // a tab is part of the name
        {"(HAS_FOG", false, Predicate_Error::UNMATCHED_PARENTHESIS},
        {"!(HAS_FOG && (HAS_RAIN)", false, Predicate_Error::UNMATCHED_PARENTHESIS},
        {"HAS_FOG) && HAS_RAIN", true},  // the rest after a stray ")" is ignored
        {"HAS_FOG HAS_RAIN", true},      // so is a second name
        {"HAS_RAIN &&", false},          // a missing right-hand term is true: false && true
        {"HAS_FOG ||", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Predicate_Error e;
        EXPECT_EQ(evaluate_predicate(c.text, values, &e), c.value);
        EXPECT_EQ(e, c.error);
    }
    EXPECT_EQ(core::format("%v", Predicate_Error::UNMATCHED_PARENTHESIS), "unmatched parenthesis");
}

TEST(Predicates, ActiveValuesOfAConfiguration) {
    Technique_Configuration c;
    c.kind = Configuration_Kind::PERMUTE;
    c.name = "FOR_A";
    c.values = {"HAS_C", "HAS_B"};
    const Value_Map values = {{"FOR_A", true}, {"HAS_C", true}, {"FOR_Z", true}, {"HAS_D", true}, {"HAS_B", false}};
    EXPECT_EQ(evaluate_values(c, values), (std::vector<std::string>{"FOR_A", "HAS_C"}));
    const Value_Map prefixes = {{"HAS_BB", true}, {"HAS_B", true}, {"FOR_A", false}};
    c.values = {"HAS_BB", "HAS_B"};
    EXPECT_EQ(evaluate_values(c, prefixes), (std::vector<std::string>{"HAS_B", "HAS_BB"}));
}
