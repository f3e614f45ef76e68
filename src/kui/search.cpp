// Matching typed search texts against labels: the strict word search of filtered lists and the
// scored fuzzy search of ranked lists. Case folding is ASCII only.
#include "kui/kui.h"

#include <algorithm>

namespace kui {

namespace {

// Only the bytes A to Z change, so a folded copy keeps its length and offsets found in it fit the
// original label.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::string lower_copy(std::string_view s) {
    std::string out(s);
    for (char &c : out) c = lower(c);
    return out;
}

// The ranges are half-open: {0, 3} and {3, 5} only touch and do not overlap.
bool overlaps(const Text_Range &r, i64 a, i64 b) { return r[0] < b && a < r[1]; }

bool by_start(const Text_Range &a, const Text_Range &b) { return a[0] < b[0]; }

}  // namespace

// Splits the text into folded words: "Foo-bar_x" gives "foo", "bar" and "x". Bytes from 0x7F up
// are kept, or UTF-8 letters would be cut apart. A search with nothing to keep gives no words,
// which both matchers accept for any label.
Search_Words prepare_search(std::string_view search) {
    Search_Words prepared;
    std::string words_text(search);
    for (char &c : words_text) {
        unsigned char u = static_cast<unsigned char>(c);
        bool keep = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u >= 0x7F;
        c = keep ? lower(c) : ' ';
    }
    // Consecutive spaces give empty words; they are dropped.
    std::string_view rest = words_text;
    while (true) {
        core::usize sp = rest.find(' ');
        if (sp != 0 && !rest.empty()) prepared.words.emplace_back(rest.substr(0, sp));
        if (sp == std::string_view::npos) break;
        rest.remove_prefix(sp + 1);
    }
    // Longer words come first so that search_match lets them claim their bytes before a shorter
    // word inside them does.
    std::stable_sort(prepared.words.begin(), prepared.words.end(),
                     [](const std::string &a, const std::string &b) { return a.size() > b.size(); });
    return prepared;
}

// Each word must occur somewhere in the label, in any order; two words may be found in the same
// bytes.
bool search_matches(std::string_view label, const Search_Words &search) {
    if (search.words.empty()) return true;
    // The label lower-cased on the stack (labels are short; a long one takes the heap).
    char buffer[256];
    std::string heap;
    char *text = buffer;
    if (label.size() > sizeof buffer) {
        heap.resize(label.size());
        text = heap.data();
    }
    for (core::usize i = 0; i < label.size(); ++i) text[i] = lower(label[i]);
    const std::string_view lowered(text, label.size());
    for (const std::string &word : search.words)
        if (lowered.find(word) == std::string_view::npos) return false;
    return true;
}

// Accepts the same labels as search_matches and also returns the ranges to highlight, sorted and
// without overlaps. One missing word discards the ranges claimed so far.
Search_Result search_match(std::string_view label, const Search_Words &search) {
    Search_Result result;
    std::string text = lower_copy(label);
    for (const std::string &word : search.words) {
        core::usize at = text.find(word);
        if (at == std::string::npos) return {};
        // Claim every occurrence that no longer word has claimed, left to right.
        core::usize from = 0;
        // After a push the same occurrence is found again, overlaps its own range and moves `from`
        // to that range's end, so the loop advances. For "nan an" in "banana", "nan" claims {2,
        // 5}; "an" at 1 overlaps it, the search resumes at 5 and adds nothing.
        while ((at = text.find(word, from)) != std::string::npos) {
            i64 a = i64(at), b = i64(at + word.size());
            auto hit = std::find_if(result.ranges.begin(), result.ranges.end(),
                                    [&](const Text_Range &r) { return overlaps(r, a, b); });
            if (hit != result.ranges.end())
                from = core::usize((*hit)[1]);
            else
                result.ranges.push_back({a, b});
        }
    }
    std::sort(result.ranges.begin(), result.ranges.end(), by_start);
    result.matched = true;
    return result;
}

Search_Result search_match(std::string_view label, std::string_view search) {
    return search_match(label, prepare_search(search));
}

// Compares bytes as they are, so the caller folds both texts first. An unbroken occurrence at or
// after `start` earns the full 100 per byte, however far ahead it lies. `ranges` grows only when
// the word is found.
Word_Score check_word(std::vector<Text_Range> &ranges, std::string_view text, std::string_view word, i64 start) {
    i64 score = 100 * i64(word.size());
    if (start > i64(text.size())) start = i64(text.size());
    core::usize at = text.find(word, core::usize(start));
    if (at != std::string_view::npos) {
        ranges.push_back({i64(at), i64(at + word.size())});
        return {score, true};
    }
    // The letters in order, with gaps: each skipped byte costs 10.
    core::usize first_appended = ranges.size();
    core::usize wanted = 0;
    i64 run_start = -1;
    // For "abc" in "xaxbc" the two x cost 10 each and the ranges are {1, 2} and {3, 5}, so the
    // score is 280. Long gaps can push it below zero, which is why `found` is returned separately.
    for (i64 i = start; i < i64(text.size()); ++i) {
        if (text[core::usize(i)] == word[wanted]) {
            if (run_start < 0) run_start = i;
            wanted += 1;
            if (wanted == word.size()) {
                ranges.push_back({run_start, i + 1});
                return {score, true};
            }
        } else {
            if (run_start >= 0) ranges.push_back({run_start, i});
            run_start = -1;
            score -= 10;
        }
    }
    ranges.resize(first_appended);
    return {0, false};
}

Search_Result fuzzy_match(std::string_view label, std::string_view search) {
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    if (std::all_of(search.begin(), search.end(), is_space)) return {{}, true, 0};
    std::string text = lower_copy(label);
    std::string wanted = lower_copy(search);
    // Quick rejection: a byte of the search that the label lacks anywhere.
    bool present[256] = {};
    for (char c : text) present[static_cast<unsigned char>(c)] = true;
    for (char c : wanted)
        if (c != ' ' && !present[static_cast<unsigned char>(c)]) return {};

    Search_Result result;
    i64 total = 0;
    std::string_view rest = wanted;
    while (!rest.empty()) {
        core::usize sp = rest.find(' ');
        std::string_view word = rest.substr(0, sp);
        rest = sp == std::string_view::npos ? std::string_view{} : rest.substr(sp + 1);
        if (word.empty()) continue;
        // Each word is first looked for after the range appended last. For "foo foo" on "foo" the
        // second word fails from 3, is found from 0 and loses 50: 300 + 300 - 50 - 7 gives 543.
        i64 from = result.ranges.empty() ? 0 : result.ranges.back()[1];
        Word_Score w = check_word(result.ranges, text, word, from);
        if (!w.found) {
            // Found only before the previous word: out of order.
            w = check_word(result.ranges, text, word, 0);
            if (!w.found) return {};
            total -= 50;
        }
        total += w.score;
    }
    // Merge ranges that touch or overlap, working from the end.
    std::sort(result.ranges.begin(), result.ranges.end(), by_start);
    // Going backwards, an erase shifts only entries already visited.
    for (core::usize i = result.ranges.size(); i-- > 1;) {
        Text_Range &prev = result.ranges[i - 1];
        const Text_Range &next = result.ranges[i];
        if (prev[1] >= next[0]) {
            prev[1] = std::max(prev[1], next[1]);
            result.ranges.erase(result.ranges.begin() + i64(i));
        }
    }
    result.matched = true;
    // The search length is the same for each label, so it does not alter the ranking within one
    // search.
    result.score = total - i64(search.size());
    return result;
}

}  // namespace kui
