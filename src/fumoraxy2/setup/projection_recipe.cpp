/*
 * Turns the text of a projection recipe into groups of multigrid nodes, one group for each
 * "Projection:" header that has nodes. The text is cut into trimmed, non-blank lines, and the
 * lines under a header into words that are checked in order before a node joins the group. The
 * helpers pass views into the caller's text, which must stay alive while parsing runs. A bad line
 * or a jump in levels prints a message and empties the whole result, finished groups included.
 */
#include "fumoraxy2/setup/simulation_setup.h"

#include "core/format.h"

#include <charconv>
#include <cstdio>

namespace main {

namespace {

// The length of the white-space character at the start of s (ASCII or a Unicode space
// separator encoded in UTF-8), 0 when s does not start with one.
usize space_at_start(std::string_view s) {
    if (s.empty()) return 0;
    const unsigned char c = u8(s[0]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    // No entry is a prefix of another, so the first match gives the only possible length.
    static constexpr std::string_view spaces[] = {
        "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
        "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
        "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
    for (std::string_view sp : spaces)
        if (s.starts_with(sp)) return sp.size();
    return 0;
}

// Accepts a match only when it fills the whole tail: for " ab" the three-byte tail starts with a
// space of length 1, not 3, so nothing is cut.
usize space_at_end(std::string_view s) {
    if (s.empty()) return 0;
    // A space is at most three bytes long.
    for (usize n = 1; n <= 3 && n <= s.size(); n++)
        if (space_at_start(s.substr(s.size() - n)) == n) return n;
    return 0;
}

std::string_view trim(std::string_view s) {
    while (usize n = space_at_start(s)) s.remove_prefix(n);
    while (usize n = space_at_end(s)) s.remove_suffix(n);
    return s;
}

std::vector<std::string_view> split_trimmed(std::string_view text, char separator) {
    std::vector<std::string_view> out;
    usize start = 0;
    while (start <= text.size()) {
        usize end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view piece = trim(text.substr(start, end - start));
        if (!piece.empty()) out.push_back(piece);
        // After the last piece, end is text.size(), so start lands one past it and the loop stops.
        start = end + 1;
    }
    return out;
}

// A whole word as a number: an optional sign, then what from_chars accepts.
template <class T>
bool parse_number(std::string_view word, T *out) {
    std::string_view digits = word;
    // from_chars refuses a leading plus, so one is removed here; "+-5" keeps its plus and fails
    // instead of being read as -5.
    if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-') digits.remove_prefix(1);
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), *out);
    // The whole word must be consumed, so "3x" fails although from_chars reads the 3.
    return ec == std::errc() && end == digits.data() + digits.size();
}

void print(const std::string &text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

std::vector<std::vector<fs::Multigrid_Node>> parse_projection_iterations(std::string_view text) {
    using Groups = std::vector<std::vector<fs::Multigrid_Node>>;
    const std::vector<std::string_view> lines = split_trimmed(text, '\n');
    Groups groups;
    usize i = 0;
    while (i < lines.size()) {
        // Text before the first header makes the recipe empty.
        if (lines[i] != "Projection:") return groups;
        i++;
        std::vector<fs::Multigrid_Node> group;
        for (; i < lines.size() && lines[i] != "Projection:"; i++) {
            // Only a space separates words: a tab between the first two leaves three pieces, and
            // the line is refused.
            const std::vector<std::string_view> words = split_trimmed(lines[i], ' ');
            if (words.size() != 4) {
                std::string list = "[";
                for (usize w = 0; w < words.size(); w++)
                    list += core::format(w ? ", %q" : "%q", std::string(words[w]));
                list += "]";
                print(core::format("Expected 4 words for line %s - skipping\n", list));
                return {};
            }
            static constexpr const char *ordinals[] = {"1st", "2nd", "3rd", "4th"};
            fs::Multigrid_Node node;
            i64 level = 0, iterations = 0;
            f64 weight = 0;
            // 4 means that no word failed; a lower value is the index of the first bad word, used
            // below for both the ordinal and the word.
            usize failed = 4;
            if (!parse_number(words[0], &level)) failed = 0;
            else if (words[1] == "Corner") node.type = fs::Projection_Iteration_Type::Corner;
            else if (words[1] == "Vertex") node.type = fs::Projection_Iteration_Type::Vertex;
            else failed = 1;
            if (failed == 4 && !parse_number(words[2], &iterations)) failed = 2;
            if (failed == 4 && !parse_number(words[3], &weight)) failed = 3;
            if (failed != 4) {
                print(core::format("Could not parse the %s word: %q - skipping\n", ordinals[failed],
                                   std::string(words[failed])));
                return {};
            }
            // Dropped only after all four words parsed, and before levels are compared: levels 0,
            // 1, 2 with no iterations at 1 put 2 next to 0 and fail.
            if (iterations == 0) continue;
            node.level = level;
            node.iterations = iterations;
            node.weight = weight;
            group.push_back(node);
        }
        for (usize k = 1; k < group.size(); k++) {
            const u64 a = u64(group[k].level), b = u64(group[k - 1].level);
            // Subtracting as unsigned gives the true distance even where the signed difference
            // would overflow. Level 0 after -1 gives 1 and passes; 3 after 1 gives 2 and fails.
            if ((group[k].level > group[k - 1].level ? a - b : b - a) > 1) {
                print("Difference in levels bigger than 1 - skipping\n");
                return {};
            }
        }
        if (!group.empty()) groups.push_back(std::move(group));
    }
    return groups;
}

}  // namespace main
