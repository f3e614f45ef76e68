/*
 * Evaluates the boolean conditions of techniques over a map of named switches, and lists the
 * switches that matter to a configuration. The parser computes the value while it reads:
 * expression joins terms with operators, and term calls expression for a parenthesis, both moving
 * one shared position forward. False is also an ordinary result, so failure shows only in *error,
 * which is tested after each nested call.
 */
#include "kri/kri_internal.h"

#include <algorithm>

namespace kri {

namespace {

constexpr std::string_view ERROR_NAMES[] = {"none", "unmatched parenthesis", "unexpected character",
                                            "unespected end of expression", "undeclared identifier"};

// Only the space character is a blank here; tabs are ordinary characters.
struct Evaluator {
    std::string_view text;
    usize at = 0;
    i64 depth = 0;
    const Value_Map &values;

    void skip_blanks() {
        while (at < text.size() && text[at] == ' ') ++at;
    }

    bool expression(Predicate_Error *error) {
        bool value = term(error);
        if (*error != Predicate_Error::NONE) return false;
        while (true) {
            skip_blanks();
            // The position never passes the end, so the subtraction cannot wrap. A closing
            // parenthesis also ends the loop and is left for term to consume.
            if (text.size() - at < 2) return value;
            std::string_view op = text.substr(at, 2);
            if (op != "&&" && op != "||") return value;
            at += 2;
            // Both sides are always evaluated; the operators combine left to right.
            bool right = term(error);
            if (*error != Predicate_Error::NONE) return false;
            // There is no precedence: with a true and c false, "a || b && c" is (a || b) && c,
            // which is false.
            value = op == "&&" ? (value && right) : (value || right);
        }
    }

    bool term(Predicate_Error *error) {
        skip_blanks();
        // A missing operand is true, so an empty predicate holds and "a &&" has the value of a.
        if (at == text.size()) return true;
        bool negated = false;
        if (text[at] == '!') {
            negated = true;
            ++at;
            if (at == text.size()) return true;  // a lone "!" is true, not negated
        }
        if (text[at] == '(') {
            ++at;
            ++depth;
            bool value = expression(error);
            if (*error != Predicate_Error::NONE) return false;
            if (at >= text.size() || text[at] != ')') {
                *error = Predicate_Error::UNMATCHED_PARENTHESIS;
                return false;
            }
            ++at;
            --depth;
            return negated ? !value : value;
        }
        std::string_view rest = text.substr(at);
        // A name runs to the next space or ")", so an operator needs one of them before it: "a&&b"
        // is looked up as a single name.
        usize end = rest.find_first_of(" )");
        if (end == 0 || end == std::string_view::npos) end = rest.size();
        std::string_view name = rest.substr(0, end);
        at += end;
        auto it = values.find(name);
        // An unknown name is simply false, which makes its negation true.
        bool value = it != values.end() && it->second;
        return negated ? !value : value;
    }
};

}  // namespace

void format_value(std::string &out, Predicate_Error e) { out += ERROR_NAMES[usize(e)]; }

bool evaluate_predicate(std::string_view predicate, const Value_Map &values, Predicate_Error *error) {
    *error = Predicate_Error::NONE;
    Evaluator ev{predicate, 0, 0, values};
    return ev.expression(error);
}

std::vector<std::string> evaluate_values(const Technique_Configuration &configuration, const Value_Map &values) {
    // The map is ordered by bytes already, so its order is the output order.
    std::vector<std::string> out;
    for (const auto &[name, on] : values) {
        if (!on) continue;
        // With A and B on and C off, a configuration named A with the values C and D yields only
        // A.
        bool ours = name == configuration.name ||
                    std::find(configuration.values.begin(), configuration.values.end(), name) != configuration.values.end();
        if (ours) out.push_back(name);
    }
    return out;
}

}  // namespace kri
