// Evaluation: values of well-formed texts (operators, precedence, literals, constants, decimal
// commas, every built-in), the error texts and finite flag of bad ones, and variables.
#include "expr_lang/expr_lang.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

using namespace expr_lang;

namespace {

// Runs evaluate over tables of texts and compares the value, error and finite fields of the
// returned Result with the expected ones. Good texts must give a value and an empty error, bad
// ones no value and the exact message. Both tables run with a null resolver and a null generator,
// so nothing outside the text affects the outcome. The variable tests pass resolve together with a
// Variables object, which supplies the values and records the names asked for. The last tests
// build long texts with repeat to probe the nesting limit, long flat input and a very large number
// of errors.
constexpr f64 pi = 3.141592653589793;

// A row with two initialisers leaves tolerance at 0, which the Values test takes as a demand for
// exact equality. A third number is given where the math library may differ in the last bits, as
// in cbrt(27) with 1e-14.
struct Value_Case {
    const char *text;
    f64 expected;
    f64 tolerance = 0;
};

// Remainder and product share one level and run left to right: 10%4*2 is (10%4)*2 = 4. A power
// takes its signed operand whole, so -3^2 is (-3)^2 = 9, yet it binds tighter than a product:
// 2*min(1,2)^2 is 2*(1^2) = 2. In 1,5+2,25 there is no call, so the commas become points and the
// sum is 3.75. lerp weights its first argument by t: lerp(0, 10, 0.25) is 0*0.25 + 10*0.75 = 7.5,
// and t = 1 returns the first argument.
const Value_Case value_cases[] = {
    // Precedence and associativity.
    {"1+2*3", 7},
    {"(1+2)*3", 9},
    {"1*2+3*4", 14},
    {"10-4-3", 3},
    {"1-2+3", 2},
    {"100/10/5", 2},
    {"2*3^2", 18},
    {"2^3*4^2+1", 129},
    {"2^3^2", 64},  // left-associative
    {"2**3", 8},
    {"2**3**2", 64},
    {"-2^2", 4},  // the sign binds tighter
    {"-3^2", 9},
    {"2^-1", 0.5},
    {"2^-2", 0.25},
    {"--3", 3},
    {"+-+1", -1},
    {"-(1+2)*2", -6},
    {"  1\t+\n2\r ", 3},
    // Remainder: truncated division, the dividend's sign.
    {"7%3", 1},
    {"-7%3", -1},
    {"8%3", 2},
    {"7%-3", 1},
    {"7.5%2", 1.5},
    {"-7.5%2", -1.5},
    {"10%4*2", 4},
    // Implicit products and calls of groups.
    {"2(3)", 6},
    {"2(3,4)", 6.8},  // no name before "(": the comma is a decimal point
    {"(2)(3)", 6},
    {"2(3)(4)", 24},
    {"pi(2)", 2 * pi},
    // Trailing text is ignored; a missing ")" is not an error.
    {"(1+2", 3},
    {"1+2)", 3},
    {"3 4", 3},
    {"1;2", 1},
    {"((((2", 2},
    // Literals.
    {"0x1F", 31},
    {"0xff", 255},
    {"0x_ff", 255},
    {"0X1F", 0},  // an upper-case prefix is read as decimal up to the "X"
    {"0b101", 5},
    {"0b1_0", 2},
    {"0B11", 0},
    {"0o17", 15},
    {"0O7", 0},
    {"0777", 777},
    {"1_000", 1000},
    {"1e3", 1000},
    {"1.5e2", 150},
    {"1E-2", 0.01},
    {"1e+2", 100},
    {".5", 0.5},
    {".5e1", 5},
    {"5.", 5},
    {"1_0.2_5", 10.25},
    {".", 0},
    {"9223372036854775807", 9223372036854775807.0},
    {"99999999999999999999", 1e20},  // past 64 bits: no wrap-around
    {"0xFFFFFFFFFFFFFFFFFF", 4722366482869645213696.0},
    {"1e-400", 0},
    // Constants, case by case.
    {"pi", pi},
    {"Pi", pi},
    {"PI", pi},
    {"tau", 6.283185307179586},
    {"TAU", 6.283185307179586},
    {"Tau", 6.283185307179586},
    {"phi", 1.618033988749895},
    {"Phi", 1.618033988749895},
    {"PHI", 1.618033988749895},
    {"e", 2.718281828459045},
    {"E", 2.718281828459045},
    // Decimal commas: only when no "(" follows a letter.
    {"1,5", 1.5},
    {"1,5+2,25", 3.75},
    {"1,5*2", 3},
    {"max (1, 2)", 2},    // spaces between name and "(" still make a call
    {"max\t(1,2)", 1.2},  // a tab does not: the commas become points
    {"pass(atan2(1,-1))", 0.75 * pi},
    // Every built-in.
    {"pass(3)", 3},
    {"abs(-2.5)", 2.5},
    {"sqrt(16)", 4},
    {"cbrt(27)", 3, 1e-14},
    {"sin(pi/2)", 1},
    {"cos(pi)", -1},
    {"tan(pi/4)", 1, 1e-15},
    {"asin(1)", pi / 2},
    {"acos(-1)", pi},
    {"atan(1)", pi / 4},
    {"atan(1,-1)", 0.75 * pi},
    {"sinh(1)", 1.1752011936438014, 1e-15},
    {"sinh(-1)", -1.1752011936438014, 1e-15},
    {"cosh(0)", 1},
    {"cosh(1)", 1.5430806348152437, 1e-15},
    {"tanh(1)", 0.7615941559557649, 1e-15},
    {"floor(-1.5)", -2},
    {"ceil(-1.5)", -1},
    {"round(2.5)", 3},
    {"round(-2.5)", -3},
    {"round(0.49)", 0},
    {"trunc(-1.7)", -1},
    {"ln(e)", 1},
    {"log(1)", 0},
    {"loge(e^2)", 2},
    {"log2(8)", 3, 1e-15},
    {"log10(1000)", 3, 1e-15},
    {"exp(0)", 1},
    {"exp(1)", 2.718281828459045, 1e-15},
    {"exp2(10)", 1024},
    {"exp10(3)", 1000},
    {"sign(-3)", -1},
    {"sign(2)", 1},
    {"sign(-0)", 0},
    {"sign(sqrt(-1))", 0},
    {"saturate(1.5)", 1},
    {"saturate(-1)", 0},
    {"saturate(0.25)", 0.25},
    {"saturate(sqrt(-1))", 0},
    {"step(1,1)", 1},
    {"step(2,1)", 0},
    {"step(sqrt(-1),1)", 1},
    {"inversesqrt(4)", 0.5},
    {"invsqrt(16)", 0.25},
    {"isqrt(0.25)", 2},
    {"min(3,2)", 2},
    {"min(1,2)", 1},
    {"min(7)", 7},
    {"min(sqrt(-1),2)", 2},
    {"max(1,2)", 2},
    {"max(7)", 7},
    {"max(sqrt(-1),2)", 2},
    {"min(1,2,3)", 1},
    {"min(3,1,2)", 1},
    {"max(3,1,2)", 3},
    {"pass(min3(3,2,1))", 1},  // a name ending in a digit alone is no call: commas would be points
    {"pass(max3(1,3,2))", 3},
    {"pow(2,10)", 1024},
    {"pow(2,0.5)", 1.4142135623730951},
    {"rand_range(5, 1)", 5},
    {"rand_range(1, 1)", 1},
    {"norm_rand_args(10, 0)", 10},
    {"norm_rand(10, 0)", 10},
    {"clamp(5,0,1)", 1},
    {"clamp(-1,0,1)", 0},
    {"clamp(0.5,0,1)", 0.5},
    {"clamp(0.5,1,0)", 0},  // hi wins when lo > hi
    {"clamp(sqrt(-1),0,1)", 0},
    {"lerp(0, 10, 0.25)", 7.5},
    {"lerp(0, 10, 1)", 0},
    {"lerp(0, 10, 0)", 10},
    {"mix(0, 10, 0.25)", 7.5},
    {"max(1,2,3,)", 3},  // trailing comma
    {"-sin(pi/2)", -1},
    {"2*min(1,2)^2", 2},
    {"sin (0)", 0},
};

TEST(Evaluate, Values) {
    for (const Value_Case &c : value_cases) {
        // With a null generator the random rows are repeatable: rand_range(5, 1) must return its
        // first argument, and norm_rand(10, 0) has no spread around 10.
        const Result r = evaluate(c.text, nullptr, nullptr, nullptr);
        // This has to be an ASSERT because *r.value is read below, and reading an empty optional
        // is undefined. A failure here leaves the test, so later rows are not checked in that run.
        ASSERT_TRUE(r.value.has_value()) << c.text << ": " << r.error;
        EXPECT_TRUE(r.finite) << c.text;
        EXPECT_EQ(r.error, "") << c.text;
        // EXPECT_EQ on doubles treats -0 and 0 as equal, so the sign of a zero result is not
        // checked, for example in sign(-0). The unbraced if/else works because googletest's macros
        // are written to stand as single statements.
        if (c.tolerance == 0) EXPECT_EQ(*r.value, c.expected) << c.text;
        else EXPECT_NEAR(*r.value, c.expected, c.tolerance) << c.text;
    }
}

struct Error_Case {
    // A std::string rather than a char pointer, because one row holds a NUL in the middle of its
    // data: std::string("1\0", 2) keeps both characters, where a plain C string would end after
    // the 1. It also lets a row be put together at run time, like the one with 400 zeros.
    std::string text;
    const char *error;
    bool finite;  // whether the parse still ended in a finite number
};

// "invalid expression" is the text expected when no more specific error was met but the result is
// not a finite number. In the row with 400 zeros the leading 1 is scaled by 1e400, so the literal
// is infinite although its fraction digits are tiny. Eight arguments pass the parser's maximum and
// fail later, as min has no form for eight; the ninth already fails in the parser. finite is
// independent of the error: 1:2 reports the colon but has read the number 1, while $ leaves no
// number at all.
const Error_Case error_cases[] = {
    // Nothing, or nothing that is a number.
    {"", "invalid expression", false},
    {"   ", "invalid expression", false},
    {"(", "invalid expression", false},
    {")", "invalid expression", false},
    {"*3", "invalid expression", false},
    {"1+", "invalid expression", false},
    {"sin", "invalid expression", false},
    {"sin+1", "invalid expression", false},
    {"pI", "invalid expression", false},  // no resolver
    {"x*2", "invalid expression", false},
    // Results that are not finite.
    {"sqrt(-1)", "invalid expression", false},
    {"ln(0)", "invalid expression", false},
    {"log(-1)", "invalid expression", false},
    {"cbrt(-8)", "invalid expression", false},
    {"exp(1000)", "invalid expression", false},
    {"1e400", "invalid expression", false},
    {"11111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111"
     "11111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111"
     "11111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111"
     "111111111111111111111",
     "invalid expression", false},
    {"1.0" + std::string(400, '0') + "1e400", "invalid expression", false},
    {"sqrt(-1)*0", "invalid expression", false},
    // Division and remainder by zero of either sign.
    {"1/0", "failed binary value calculation", false},
    {"1/0.0", "failed binary value calculation", false},
    {"1/-0", "failed binary value calculation", false},
    {"0/0", "failed binary value calculation", false},
    {"1%0", "failed binary value calculation", false},
    {"5%0.0", "failed binary value calculation", false},
    {"1/(1-1)+2", "failed binary value calculation", false},
    {"1/sqrt(-1)", "invalid expression", false},  // a NaN divisor still divides
    // Characters and tokens.
    {"$", "invalid token found $", false},
    {"1:2", "invalid token found :", true},
    {"1 = 2", "invalid token found =", true},
    {"!1", "invalid token found !", false},
    {"_x", "invalid token found _", false},
    {"\xCF\x80", "invalid token found \xCF\x80", false},  // pi, the letter
    {"\xff", "invalid character found \xEF\xBF\xBD", false},
    {"1+\xC0\x80", "invalid character found \xEF\xBF\xBD", false},  // overlong NUL
    {"1+\xED\xA0\x80", "invalid character found \xEF\xBF\xBD", false},  // a surrogate
    {std::string("1\0", 2), "NUL character found", true},
    {"1\xEF\xBB\xBF", "invalid BOM found", true},
    // Literals.
    {"0b", "expected binary digits after prefix", true},
    {"0o", "expected octal digits after prefix", true},
    {"0x", "expected hexadecimal digits after prefix", true},
    {"0x+1", "expected hexadecimal digits after prefix", true},
    {"0b2", "expected binary digits after prefix", true},
    {"1e", "invalid number", true},
    {"1e+", "invalid number", true},
    {"1e_5", "invalid number", true},
    {".e", "invalid number", true},
    // Signs.
    {"-sin", "invalid value for unary operator -", false},
    {"+", "invalid value for unary operator +", false},
    {"-", "invalid value for unary operator -", false},
    // Calls.
    {"min(1,2,3,4,5,6,7,8,9)", "maximum number of arguments met for function call, maximum is 8", false},
    {"min(1,2,3,4,5,6,7,8)", "invalid function used 'min' with 8 arguments", false},
    {"sin(1", "expected ), got ", true},
    {"sin(1;2)", "expected ), got ;", true},
    {"min(sin,1)", "expected a number as function call argument", true},
    {"sin()", "invalid function used 'sin' with 0 arguments", false},
    {"atan2(1,2)", "invalid function used 'atan2' with 1 argument", false},  // read as atan2(1.2)
    {"step(1)", "invalid function used 'step' with 1 argument", false},
    {"rand(1)", "invalid function used 'rand' with 1 argument", false},
    {"lerp(1,2)", "invalid function used 'lerp' with 2 arguments", false},
    {"mix(1,2)", "invalid function used 'mix' with 2 arguments", false},
    {"isqrt(1,2)", "invalid function used 'isqrt' with 2 arguments", false},
    {"pass(1,2,3,4)", "invalid function used 'pass' with 4 arguments", false},
    {"2()", "invalid use of call", true},
    {"sin(0)(1,2)", "invalid use of call", true},
    {"x(1)", "invalid use of call", false},
    // Only the first error counts.
    {"1/0+$", "failed binary value calculation", false},
    {"$ 1/0", "invalid token found $", false},
    {"1/0 $", "invalid token found $", false},  // "$" is read ahead before the division
};

TEST(Evaluate, Errors) {
    for (const Error_Case &c : error_cases) {
        const Result r = evaluate(c.text, nullptr, nullptr, nullptr);
        // Nothing below reads the value, so EXPECT is enough and a failing row does not stop the
        // others from being checked.
        EXPECT_FALSE(r.value.has_value()) << c.text;
        // The whole message is compared, including a quoted name and the singular or plural of
        // "argument", so any rewording of an error needs the same change in the table.
        EXPECT_EQ(r.error, c.error) << c.text;
        EXPECT_EQ(r.finite, c.finite) << c.text;
    }
}

TEST(Evaluate, LeadingByteOrderMarkIsSkipped) {
    // The literal is split in two because a hex escape takes as many hex digits as follow it:
    // written in one piece, \xBF1 would be read as a single escape that is too large for a char.
    // The same three bytes after a number are an error, as the "invalid BOM found" row requires.
    const Result r = evaluate("\xEF\xBB\xBF" "1+1");
    ASSERT_TRUE(r.value) << r.error;
    EXPECT_EQ(*r.value, 2);
}

// --- variables ---

struct Variables {
    // The transparent comparator std::less<> lets find take the string_view directly, without
    // building a std::string for each lookup.
    std::map<std::string, Value, std::less<>> values;
    // Names in the order they were requested, repeats included. It grows over all evaluations that
    // share the object, so a check on its exact content must come before the next evaluate call.
    std::vector<std::string> asked;
};

// Resolver callback for evaluate. user_data must point to a Variables object, since the cast is
// unchecked. An unknown name yields a default Value, which the evaluator must treat as not being a
// number.
Value resolve(std::string_view name, void *user_data) {
    auto *v = static_cast<Variables *>(user_data);
    // Recorded before the lookup, so names that are not found are logged too. The name is copied
    // into a string and stays valid after the evaluated text is gone.
    v->asked.emplace_back(name);
    auto it = v->values.find(name);
    return it == v->values.end() ? Value{} : it->second;
}

TEST(Evaluate, VariablesComeFromTheResolver) {
    Variables v;
    // pi and sin are decoys: were the resolver consulted for them, 99 would turn up in the
    // results. pI is a real variable because that mix of cases is not among the accepted spellings
    // of the constant.
    v.values = {{"a.x", number_value(2)},  {"a[0]", number_value(3)},        {"speed_2", number_value(4)},
                {"pI", number_value(5)},   {"f", function_value(Function::sqrt)}, {"pi", number_value(99)},
                {"sin", number_value(99)}, {"t", number_value(0.5)}};
    // The first row is 2*3+4 = 10. t(2) is an implicit product, 0.5*2 = 1, because t resolves to a
    // number, whereas f resolves to a function and f(16) is a call of sqrt.
    const struct {
        const char *text;
        f64 expected;
    } cases[] = {
        {"a.x*a[0]+speed_2", 10},
        {"pI", 5},
        {"f(16)", 4},   // a resolved function is callable
        {"pi", pi},     // constants and functions never reach the resolver
        {"sin(0)", 0},
        {"t(2)", 1},
        {"-a.x", -2},
    };
    for (const auto &c : cases) {
        const Result r = evaluate(c.text, resolve, &v);
        ASSERT_TRUE(r.value) << c.text << ": " << r.error;
        EXPECT_EQ(*r.value, c.expected) << c.text;
    }
    // A second check besides the values: it would also catch a lookup whose answer was thrown
    // away. The list covers all the cases above, as they share v.
    for (const std::string &name : v.asked) {
        EXPECT_NE(name, "pi");
        EXPECT_NE(name, "sin");
    }
}

TEST(Evaluate, UnknownVariablesAndFunctionValuesFail) {
    Variables v;
    // 200 lies outside the function range, so g carries the function kind without naming a
    // function.
    v.values = {{"f", function_value(Function::sqrt)}, {"g", function_value(Function(200))}};
    Result r = evaluate("q+1", resolve, &v);
    EXPECT_FALSE(r.value);
    EXPECT_EQ(r.error, "invalid expression");
    // The unknown name is asked for exactly once, and nothing else in the text reaches the
    // resolver.
    ASSERT_EQ(v.asked, std::vector<std::string>{"q"});

    // A function that is not called is no number, so a resolved function standing alone fails just
    // as the built-in name sin does.
    r = evaluate("f", resolve, &v);
    EXPECT_FALSE(r.value);
    EXPECT_EQ(r.error, "invalid expression");

    // A resolver's value out of the function range is refused, not looked up.
    r = evaluate("g(1)", resolve, &v);
    EXPECT_FALSE(r.value);
    // The name between the quotes is empty because no function has this number. The message also
    // shows that g got as far as a function call; a value that is neither number nor function
    // gives "invalid use of call" instead.
    EXPECT_EQ(r.error, "invalid function used '' with 1 argument");
}

// --- limits ---

std::string repeat(std::string_view s, usize n) {
    std::string out;
    // Reserves the full size at once, since some callers ask for several hundred thousand bytes.
    out.reserve(s.size() * n);
    for (usize i = 0; i < n; i++) out += s;
    return out;
}

TEST(Evaluate, NestingWithinTheLimitEvaluates) {
    const Result parens = evaluate(repeat("(", 150) + "1" + repeat(")", 150));
    ASSERT_TRUE(parens.value) << parens.error;
    EXPECT_EQ(*parens.value, 1);
    // The number of signs is even, so they cancel out and the result is +1.
    const Result signs = evaluate(repeat("-", 150) + "1");
    ASSERT_TRUE(signs.value) << signs.error;
    EXPECT_EQ(*signs.value, 1);
    // The innermost abs turns -1 into 1 and the others pass it on, so the result shows that the
    // calls were really made.
    const Result calls = evaluate(repeat("abs(", 150) + "-1" + repeat(")", 150));
    ASSERT_TRUE(calls.value) << calls.error;
    EXPECT_EQ(*calls.value, 1);
    // The limit counts operands: 199 nested parentheses around one number are the deepest.
    EXPECT_TRUE(evaluate(repeat("(", 199) + "1" + repeat(")", 199)).value);
    // 199 parentheses and the number make 200 nested operands, which is still allowed; one more
    // pair makes 201. Going too deep has no message of its own and ends as "invalid expression".
    EXPECT_EQ(evaluate(repeat("(", 200) + "1" + repeat(")", 200)).error, "invalid expression");
}

TEST(Evaluate, DeepNestingFailsInsteadOfOverflowingTheStack) {
    // One text for each way the parser can descend: groups, signs, call arguments, the right
    // operand of a sum, the right operand of a power, and groups mixed with signs. Some are left
    // unclosed, so the limit must act on the way down and not depend on a matching parenthesis.
    const std::string texts[] = {
        repeat("(", 100000) + "1" + repeat(")", 100000),
        repeat("-", 100000) + "1",
        repeat("sin(", 100000) + "0" + repeat(")", 100000),
        repeat("1+(", 100000) + "1",
        repeat("2^(", 100000) + "1",
        repeat("(-", 100000),
    };
    for (const std::string &text : texts) {
        const Result r = evaluate(text);
        // Prints just the first 20 characters, as the texts run to hundreds of thousands.
        EXPECT_FALSE(r.value) << text.substr(0, 20);
        EXPECT_EQ(r.error, "invalid expression") << text.substr(0, 20);
    }
}

TEST(Evaluate, LongFlatTexts) {
    // Far more operators than the nesting limit of 200, so a chain on one level must not count as
    // depth. The sum 1 + 200000 is a whole number that a double holds exactly, hence the exact
    // comparison.
    Result r = evaluate("1" + repeat("+1", 200000));
    ASSERT_TRUE(r.value) << r.error;
    EXPECT_EQ(*r.value, 200001);

    // Powers group to the left, so 2^1 is taken 200000 times and stays 2.
    r = evaluate("2" + repeat("^1", 200000));
    ASSERT_TRUE(r.value) << r.error;
    EXPECT_EQ(*r.value, 2);

    // 1.5 + 100000*1.5 = 150001.5. All partial sums are multiples of 0.5 and therefore exact.
    r = evaluate("1,5" + repeat("+1,5", 100000));  // decimal commas over a long text
    ASSERT_TRUE(r.value) << r.error;
    EXPECT_EQ(*r.value, 150001.5);

    // The digit 1 stands at decimal place 100001, so the value is 10^(100005-100001) = 10^4.
    // Fraction and exponent must be combined before scaling: taken alone, the first underflows to
    // 0 and the second overflows to infinity.
    r = evaluate("0." + std::string(100000, '0') + "1e100005");
    ASSERT_TRUE(r.value) << r.error;
    EXPECT_NEAR(*r.value, 1e4, 1e-9);

    r = evaluate("1" + repeat("_0", 50000) + ".5");
    EXPECT_FALSE(r.value);
    EXPECT_EQ(r.error, "invalid expression");  // 1e50000 is infinite

    r = evaluate(repeat("a", 100000));  // one long identifier
    EXPECT_EQ(r.error, "invalid expression");
}

TEST(Evaluate, ErrorCountDoesNotWrapIntoSuccess) {
    // 70000 recoverable errors, each leaving a finite number behind.
    const Result r = evaluate("1" + repeat("+min(sin,0)", 70000));
    EXPECT_FALSE(r.value);
    // With a finite number left at the end, the error count alone has to keep the value from being
    // returned.
    EXPECT_TRUE(r.finite);
    EXPECT_EQ(r.error, "expected a number as function call argument");
}

}  // namespace
