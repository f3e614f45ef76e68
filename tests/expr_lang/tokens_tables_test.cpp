// The tokenizer's kinds and texts, and the consistency of the function tables: names, the
// one table each function lives in, and the argument-count substitutions.
#include "expr_lang/expr_lang_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace expr_lang;

namespace {

// Turns token kinds into words, so that a scanned text can be compared as one readable string such
// as "Integer:1 Add:+ Eof". tokenize drives the tokenizer the way a parser would: load a
// character, skip a leading byte-order mark, prime the lookahead, then read up to Eof. The table
// tests walk all function numbers and check names, entries and substitutions against each other.
// The names here follow the numeric order of Token, so a new kind must be inserted at the same
// position; a kind past the end prints as "?".
const char *kind_name(Token k) {
    static const char *const names[] = {"Illegal", "Eof",   "Integer", "Float",     "Ident", "Add",
                                        "Sub",     "Mul",   "Quo",     "Rem",       "Pow",   "Comma",
                                        "Semicolon", "Colon", "Open_Paren", "Close_Paren"};
    return usize(k) < std::size(names) ? names[usize(k)] : "?";
}

// "Kind:text" for every token up to and including the end.
std::string tokenize(std::string_view text, u16 *errors = nullptr) {
    Tokenizer t;
    t.source = text;
    // Loads the first character into t.ch, which the byte-order mark test on the next line reads.
    next_char(&t);
    if (char32_t(t.ch) == byte_order_mark) next_char(&t);
    // The result is dropped on purpose: next_token hands out the token read before and scans the
    // one after it. This first call merely fills the lookahead, and the first real token comes
    // from the loop.
    next_token(&t);
    std::string out;
    // The bound keeps a tokenizer that never reaches Eof from hanging the test. A text with 100
    // tokens or more would be cut off without "Eof".
    for (int i = 0; i < 100; i++) {
        const Scanned_Token tok = next_token(&t);
        if (!out.empty()) out += ' ';
        out += kind_name(tok.kind);
        // Eof has no text and so appears without a colon, while an illegal ":" appears as
        // "Illegal::".
        if (!tok.text.empty()) out += ":" + std::string(tok.text);
        if (tok.kind == Token::Eof) break;
    }
    if (errors) *errors = t.error_count;
    return out;
}

TEST(Tokens, KindsAndTexts) {
    // A malformed literal still produces its token: 1e is a Float with one error, and an illegal
    // character does not stop the scan, as _a goes on to give the identifier a. In the row with a
    // leading byte-order mark the literal is split so that the digit 1 is not drawn into the hex
    // escape.
    const struct {
        const char *text;
        const char *tokens;
        u16 errors;
    } cases[] = {
        {"", "Eof", 0},
        {" \t\r\n\v\f", "Eof", 0},
        {"a.x+a[0]*speed_2", "Ident:a.x Add:+ Ident:a[0] Mul:* Ident:speed_2 Eof", 0},
        {"1 1.5 .5 1e3 5. 1_000", "Integer:1 Float:1.5 Float:.5 Float:1e3 Float:5. Integer:1_000 Eof", 0},
        {"0x1F 0b1 0o7 0X_f", "Integer:0x1F Integer:0b1 Integer:0o7 Integer:0X_f Eof", 0},
        {"0x1.5", "Integer:0x1 Float:.5 Eof", 0},  // a prefixed literal takes no fraction
        {"1e5e", "Float:1e5 Ident:e Eof", 0},
        {"1e", "Float:1e Eof", 1},
        {".", "Float:. Eof", 0},
        {"2**3^4", "Integer:2 Pow:** Integer:3 Pow:^ Integer:4 Eof", 0},
        {"-/%,;()", "Sub:- Quo:/ Rem:% Comma:, Semicolon:; Open_Paren:( Close_Paren:) Eof", 0},
        {":", "Illegal:: Eof", 1},
        {"1$", "Integer:1 Illegal:$ Eof", 1},
        {"_a", "Illegal:_ Ident:a Eof", 1},
        {"\xEF\xBB\xBF" "1", "Integer:1 Eof", 0},  // leading byte-order mark skipped
        {"1\xEF\xBB\xBF", "Integer:1 Illegal:\xEF\xBB\xBF Eof", 1},  // elsewhere: reported once
    };
    for (const auto &c : cases) {
        u16 errors = 0;
        EXPECT_EQ(tokenize(c.text, &errors), c.tokens) << c.text;
        EXPECT_EQ(errors, c.errors) << c.text;
    }
}

TEST(Tokens, LiteralConversions) {
    // The converter accepts a sign itself, although the tokenizer delivers "-" as a separate Sub
    // token.
    EXPECT_EQ(convert_integer_text("-0x10"), -16);
    EXPECT_EQ(convert_integer_text("+12"), 12);
    EXPECT_EQ(convert_integer_text("0d19"), 19);
    // 1*12 + 11 = 23, with b as the digit eleven.
    EXPECT_EQ(convert_integer_text("0z1b"), 23);  // base 12
    EXPECT_EQ(convert_integer_text("12a"), 12);   // stops at the first non-digit
    EXPECT_EQ(convert_integer_text("0x"), 0);     // no longer than two: decimal "0"
    EXPECT_EQ(convert_float_text("1_2.5_0"), 12.5);
    EXPECT_EQ(convert_float_text(".e5"), 0);
    // An exponent without digits leaves the number before it unchanged; reporting the error is the
    // tokenizer's part.
    EXPECT_EQ(convert_float_text("1e"), 1);
}

// --- tables ---

TEST(Tables, NamesRoundTrip) {
    for (usize i = 1; i < function_count; i++) {
        const Function f = Function(i);
        EXPECT_EQ(find_function(function_name(f)), f) << i;
        EXPECT_EQ(core::format("%v", f), function_name(f));
    }
    EXPECT_EQ(function_name(Function::_invalid), "_invalid");
    // _invalid is also the answer for an unknown name, so looking up its own name cannot be told
    // apart from a miss.
    EXPECT_EQ(find_function("_invalid"), Function::_invalid);
    // Function names are matched case by case, unlike the constants, which have several accepted
    // spellings.
    EXPECT_EQ(find_function("Sin"), Function::_invalid);
    EXPECT_EQ(function_name(Function::norm_rand_args), "norm_rand_args");
    EXPECT_EQ(function_name(Function::max3), "max3");
}

TEST(Tables, EachFunctionHasOneTable) {
    // Functions reached only through a substitution have no entry of their own.
    const std::vector<Function> without_entry = {Function::_invalid, Function::normal, Function::gaussian,
                                                 Function::invsqrt,  Function::isqrt,  Function::mix};
    usize counts[4] = {};
    for (usize i = 0; i < function_count; i++) {
        // Counts in how many of the four tables the function appears. A sum of 2 would mean that
        // the same function is registered for two argument counts, which is the job of
        // arity_aliases instead.
        const int entries = int(zero_argument_builtins[i] != nullptr) + int(one_argument_builtins[i] != nullptr) +
                            int(two_argument_builtins[i] != nullptr) + int(three_argument_builtins[i] != nullptr);
        const bool listed = std::find(without_entry.begin(), without_entry.end(), Function(i)) != without_entry.end();
        EXPECT_EQ(entries, listed ? 0 : 1) << function_name(Function(i));
        counts[0] += zero_argument_builtins[i] != nullptr;
        counts[1] += one_argument_builtins[i] != nullptr;
        counts[2] += two_argument_builtins[i] != nullptr;
        counts[3] += three_argument_builtins[i] != nullptr;
    }
    // The four totals add up to 41, and the six functions without an entry bring the number of
    // functions to 47. Adding a built-in means raising the total of its table here.
    EXPECT_EQ(counts[0], 2u);
    EXPECT_EQ(counts[1], 28u);
    EXPECT_EQ(counts[2], 7u);
    EXPECT_EQ(counts[3], 4u);
    EXPECT_NE(one_argument_builtins[usize(Function::inversesqrt)], nullptr);
    EXPECT_EQ(one_argument_builtins[usize(Function::step)], nullptr);
    // step has its entry under two arguments alone, which is why step(1) is reported as an invalid
    // use.
    EXPECT_NE(two_argument_builtins[usize(Function::step)], nullptr);
}

TEST(Tables, SubstitutionsLandOnAnEntry) {
    usize substitutions = 0;
    for (usize n = 0; n < 4; n++) {
        for (usize i = 0; i < function_count; i++) {
            // The first index is the number of arguments in the call, the second the function that
            // was called; the result is the function to run in its place. _invalid means that
            // there is no substitution.
            const Function to = arity_aliases[n][i];
            if (to == Function::_invalid) continue;
            substitutions++;
            const usize j = usize(to);
            // The target must have an entry in the table for the same argument count n, since a
            // substitution changes the function but not the arguments.
            const bool has_entry = n == 0   ? zero_argument_builtins[j] != nullptr
                                   : n == 1 ? one_argument_builtins[j] != nullptr
                                   : n == 2 ? two_argument_builtins[j] != nullptr
                                            : three_argument_builtins[j] != nullptr;
            EXPECT_TRUE(has_entry) << function_name(Function(i)) << " with " << n << " -> " << function_name(to);
        }
    }
    EXPECT_EQ(substitutions, 14u);
    EXPECT_EQ(arity_aliases[2][usize(Function::normal)], Function::rand_range);  // uniform, not normal
    EXPECT_EQ(arity_aliases[2][usize(Function::gaussian)], Function::rand_range);
    EXPECT_EQ(arity_aliases[3][usize(Function::mix)], Function::lerp);
    // This makes min of a single value return that value: min(7) runs pass(7) and gives 7.
    EXPECT_EQ(arity_aliases[1][usize(Function::min)], Function::pass);
}

}  // namespace
