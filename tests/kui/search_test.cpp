// Strict and fuzzy search of labels: what matches, the highlighted ranges and the scores.
#include "kui/kui.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Ranges = std::vector<kui::Text_Range>;

TEST(SearchMatch, WordsInAnyOrderAndTheirRanges) {
    struct Case { const char *label, *search; bool matched; Ranges ranges; } cases[] = {
        {"Color Gradient", "grad col", true, {{0, 3}, {6, 10}}},
        {"Color Gradient", "gradient x", false, {}},
        {"a-b", "a-b", true, {{0, 1}, {2, 3}}},         // punctuation splits words
        {"Anything", "", true, {}},
        {"Anything", " -+ ", true, {}},
        {"banana", "an", true, {{1, 3}, {3, 5}}},          // every occurrence is claimed
        {"banana", "ana an", true, {{1, 4}}},              // the shorter word lies inside the longer one's range
        {"abab", "ab ba", true, {{0, 2}, {2, 4}}},         // touching ranges stay apart
        {"Grüße", "GRÜ", false, {}},                      // only ASCII is case-folded
        {"Grüße", "grü", true, {{0, 4}}},
    };
    for (const Case &c : cases) {
        kui::Search_Result r = kui::search_match(c.label, c.search);
        EXPECT_EQ(r.matched, c.matched) << c.label << " / " << c.search;
        EXPECT_EQ(r.ranges, c.ranges) << c.label << " / " << c.search;
    }
}

TEST(FuzzyMatch, ScoresAndRanges) {
    struct Case { const char *label, *search; bool matched; long long score; Ranges ranges; } cases[] = {
        // Nine skipped bytes between f, v and x: 300 - 90 - 3.
        {"Force Vortex", "fvx", true, 207, {{0, 1}, {6, 7}, {11, 12}}},
        {"Force Vortex", "FORCE", true, 495, {{0, 5}}},
        {"Force Vortex", "vortex force", true, 1100 - 50 - 12, {{0, 5}, {6, 12}}},  // second word out of order
        {"Force Vortex", "fq", false, 0, {}},                                  // q is nowhere: rejected at once
        {"Force Vortex", "xf", false, 0, {}},                                  // the letters only in the other order
        {"Force Vortex", "   ", true, 0, {}},
        {"abcd", "ab cd", true, 400 - 5, {{0, 4}}},                          // touching ranges merge
        {"Mod: Oscillator", "osc", true, 297, {{5, 8}}},
    };
    for (const Case &c : cases) {
        kui::Search_Result r = kui::fuzzy_match(c.label, c.search);
        EXPECT_EQ(r.matched, c.matched) << c.label << " / " << c.search;
        EXPECT_EQ(r.score, c.score) << c.label << " / " << c.search;
        EXPECT_EQ(r.ranges, c.ranges) << c.label << " / " << c.search;
    }
}

TEST(FuzzyMatch, ExactWordsRankAboveScatteredLetters) {
    const char *labels[] = {"Smoke Color", "Simulation Cache", "Scale Control"};
    std::vector<long long> scores;
    for (const char *l : labels) scores.push_back(kui::fuzzy_match(l, "sc").score);
    // "Scale" holds "sc" whole; the others only with gaps.
    EXPECT_GT(scores[2], scores[0]);
    EXPECT_GT(scores[2], scores[1]);
}

TEST(CheckWord, RemovesItsRangesWhenTheTextEndsFirst) {
    Ranges ranges = {{0, 1}};
    kui::Word_Score w = kui::check_word(ranges, "abcdef", "bdz", 0);
    EXPECT_FALSE(w.found);
    EXPECT_EQ(w.score, 0);
    EXPECT_EQ(ranges, (Ranges{{0, 1}}));  // what was there before is kept
    w = kui::check_word(ranges, "abcdef", "ce", 1);
    EXPECT_TRUE(w.found);
    EXPECT_EQ(w.score, 200 - 20);  // "b" before the run and "d" inside it are skipped
    EXPECT_EQ(ranges, (Ranges{{0, 1}, {2, 3}, {4, 5}}));
}

}  // namespace
