// expr_lang: a small arithmetic language that turns a text into one 64-bit float.
//
// Used by the numeric text fields (a formula, or a number with a decimal comma, in place of a
// plain number) and by the "Mod: Math" node (three expressions over its inputs and the time).
// The language has decimal, binary ("0b"), octal ("0o") and hexadecimal ("0x") literals, the
// operators + - * / % and ^ (also **), unary signs, parentheses, 46 built-in functions (the
// `Function` values below), the constants pi, tau, phi and e, and variables that the caller
// resolves by name. Evaluation happens while parsing, in one pass over the text, with no
// syntax tree; errors never stop the parse, and the first one reported is the one returned.
//
// No init or fini: the function tables are constants of the program. Each call of `evaluate`
// owns its state, so any thread may evaluate; the random built-ins draw from the generator
// passed in (by default the calling thread's own).
#pragma once

#include "core/core.h"
#include "core/random.h"

#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace expr_lang {

using core::f64;
using core::i64;
using core::u16;
using core::u64;
using core::u8;
using core::usize;

// The built-in functions, by the names expressions call them with. `_invalid` is the zero
// value and names nothing an expression can spell.
enum class Function : u8 {
    _invalid = 0,
    rand = 1,
    norm_rand = 2,
    normal = 3,
    gaussian = 4,
    pass = 5,
    abs = 6,
    sqrt = 7,
    cbrt = 8,
    sin = 9,
    cos = 10,
    tan = 11,
    asin = 12,
    acos = 13,
    atan = 14,
    sinh = 15,
    cosh = 16,
    tanh = 17,
    floor = 18,
    ceil = 19,
    round = 20,
    trunc = 21,
    ln = 22,
    log = 23,
    loge = 24,
    log2 = 25,
    log10 = 26,
    exp = 27,
    exp2 = 28,
    exp10 = 29,
    sign = 30,
    saturate = 31,
    step = 32,
    inversesqrt = 33,
    invsqrt = 34,
    isqrt = 35,
    min = 36,
    max = 37,
    pow = 38,
    atan2 = 39,
    rand_range = 40,
    norm_rand_args = 41,
    clamp = 42,
    lerp = 43,
    mix = 44,
    min3 = 45,
    max3 = 46,
};
inline constexpr usize function_count = 47;

// The name an expression calls the function by ("_invalid" for the zero value, "" out of range).
std::string_view function_name(Function f);
// "%v" of a Function prints its name.
void format_value(std::string &out, Function f);

// What a parse step gives: nothing, a number, or a function that becomes a number only when
// it is called.
enum class Value_Kind : u8 { Nil = 0, Number = 1, Function = 2 };
struct Value {
    Value_Kind kind = Value_Kind::Nil;
    f64 number = 0;                          // when kind is Number
    Function function = Function::_invalid;  // when kind is Function
};
inline Value number_value(f64 x) { return {.kind = Value_Kind::Number, .number = x}; }
inline Value function_value(Function f) { return {.kind = Value_Kind::Function, .function = f}; }

// A caller's variable by name (the identifier's text, valid only during the call); a nil
// Value for a name it does not know. Names of functions and constants never reach it.
using Variable_Resolver = Value (*)(std::string_view name, void *user_data);

// The generator the random built-ins draw 64-bit words from. Null: every word is 0, so
// rand() gives 0. thread_random_generator is the calling thread's own, seeded from the
// operating system's random source.
using core::Random_Generator;
using core::thread_random_generator;

// The outcome of one evaluation.
// - Success: `value` holds the number, `finite` is true and `error` is empty.
// - Failure: `value` is empty and `error` holds the first error reported, or
//   "invalid expression" when none was (the text ended as a non-finite number, a bare
//   function or nothing). `finite` tells whether the parse still ended in a finite number
//   (an error was reported on the way).
struct Result {
    std::optional<f64> value;
    bool finite = false;
    std::string error;
};

// Evaluates `expression` (UTF-8). Identifiers that are neither functions nor constants go to
// `resolver` with `user_data` (none: they are nil). When the text holds no call (no "(" whose
// nearest preceding non-space character is a letter), every "," reads as ".", so 1,5 is 1.5.
// Whatever follows the first complete expression is ignored.
[[nodiscard]] Result evaluate(std::string_view expression, Variable_Resolver resolver = nullptr,
                              void *user_data = nullptr, Random_Generator *random = thread_random_generator());

}  // namespace expr_lang
