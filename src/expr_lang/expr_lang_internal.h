// expr_lang internals: the tokenizer, the parser's steps, the built-in procedures and the
// tables that dispatch calls to them.
#pragma once

#include "expr_lang/expr_lang.h"

#include "core/format.h"

#include <array>

namespace expr_lang {

using core::i32;

// Token kinds. `Colon` is never produced: ":" is an invalid character.
enum class Token : u8 {
    Illegal = 0,  // a character that starts no token (reported), or a byte-order mark (not)
    Eof = 1,
    Integer = 2,  // decimal without fraction or exponent, or a 0b / 0o / 0x literal
    Float = 3,    // with a fraction or an exponent, or starting with "."
    Ident = 4,
    Add = 5,
    Sub = 6,
    Mul = 7,
    Quo = 8,
    Rem = 9,
    Pow = 10,  // "^" and "**"
    Comma = 11,
    Semicolon = 12,
    Colon = 13,
    Open_Paren = 14,
    Close_Paren = 15,
};

struct Scanned_Token {
    Token kind = Token::Illegal;
    std::string_view text;  // a slice of the tokenizer's source
};

inline constexpr i32 end_of_text = -1;  // the current character past the last one
inline constexpr char32_t byte_order_mark = 0xFEFF;
// Most arguments a call reads.
inline constexpr usize max_call_arguments = 8;
// Most nested operands (parentheses, signs, call arguments) before the parse gives up on the
// inner ones, so that no text can exhaust the stack.
inline constexpr u16 max_nesting_depth = 200;

// The state of one evaluation.
struct Tokenizer {
    std::string_view source;
    i64 offset = 0;       // byte offset of the current character
    i64 read_offset = 0;  // byte offset of the next one
    i32 ch = ' ';         // current code point; end_of_text past the end
    u16 error_count = 0;  // stops at its maximum rather than wrapping
    std::string first_error;
    Scanned_Token current;
    Variable_Resolver resolver = nullptr;
    void *user_data = nullptr;
    Random_Generator *random = nullptr;
    u16 depth = 0;  // nesting of parse_unary
};

// Records an error: counts it, and formats it when it is the first.
template <class... A>
void tokenizer_error(Tokenizer *t, std::string_view fmt, const A &...args) {
    if (t->error_count == 0) t->first_error = core::format(fmt, args...);
    if (t->error_count < UINT16_MAX) t->error_count++;
}

void next_char(Tokenizer *t);
// Makes the next token current and returns the one that was current before.
Scanned_Token next_token(Tokenizer *t);
// Scans a literal whose first character (a digit, or "." when `seen_decimal_point`) is
// current; returns its kind.
Token scan_number(Tokenizer *t, bool seen_decimal_point);
// After an unprefixed literal: an optional exponent, which makes `kind` Float.
void scan_exponent(Tokenizer *t, Token *kind);
Value parse_expression(Tokenizer *t, int min_precedence);
Value parse_unary(Tokenizer *t);

// Literal conversions. Integer text: optional sign, an optional radix prefix (0b, 0o, 0d, 0z,
// 0x, either case) when longer than two characters, "_" skipped, stops at the first character
// that is no digit of the base. Float text: the nearest double with "_" ignored; 0 when the
// text has no mantissa digit.
f64 convert_integer_text(std::string_view text);
f64 convert_float_text(std::string_view text);

// Precedence of an infix operator; 0 for every other token.
int operator_precedence(Token kind);

// --- built-in procedures ---

// Uniform in [0, 1) from 53 bits of one word; 0 without a generator.
f64 uniform_f64(Random_Generator *random);
// A standard normal variate (128-layer ziggurat).
f64 normal_f64(Random_Generator *random);

f64 builtin_rand(Random_Generator *random);
f64 builtin_norm_rand(Random_Generator *random);

f64 builtin_pass(f64 x);
f64 builtin_abs(f64 x);
f64 builtin_sqrt(f64 x);
f64 builtin_cbrt(f64 x);
f64 builtin_sin(f64 x);
f64 builtin_cos(f64 x);
f64 builtin_tan(f64 x);
f64 builtin_asin(f64 x);
f64 builtin_acos(f64 x);
f64 builtin_atan(f64 x);
f64 builtin_sinh(f64 x);
f64 builtin_cosh(f64 x);
f64 builtin_tanh(f64 x);
f64 builtin_floor(f64 x);
f64 builtin_ceil(f64 x);
f64 builtin_round(f64 x);
f64 builtin_trunc(f64 x);
f64 builtin_ln(f64 x);
f64 builtin_log(f64 x);
f64 builtin_loge(f64 x);
f64 builtin_log2(f64 x);
f64 builtin_log10(f64 x);
f64 builtin_exp(f64 x);
f64 builtin_exp2(f64 x);
f64 builtin_exp10(f64 x);
f64 builtin_sign(f64 x);
f64 builtin_saturate(f64 x);
f64 builtin_inversesqrt(f64 x);

f64 builtin_step(f64 edge, f64 x);
f64 builtin_min(f64 a, f64 b);
f64 builtin_max(f64 a, f64 b);
f64 builtin_pow(f64 a, f64 b);
f64 builtin_atan2(f64 y, f64 x);
f64 builtin_rand_range(Random_Generator *random, f64 lo, f64 hi);
f64 builtin_norm_rand_args(Random_Generator *random, f64 mean, f64 deviation);

f64 builtin_clamp(f64 x, f64 lo, f64 hi);
f64 builtin_lerp(f64 a, f64 b, f64 t);
f64 builtin_min3(f64 a, f64 b, f64 c);
f64 builtin_max3(f64 a, f64 b, f64 c);

// --- dispatch tables, indexed by Function; an empty entry is nullptr ---

// The zero-argument and two-argument procedures also take the generator (the ones that draw
// nothing ignore it).
using Zero_Argument_Procedure = f64 (*)(Random_Generator *random);
using One_Argument_Procedure = f64 (*)(f64 x);
using Two_Argument_Procedure = f64 (*)(Random_Generator *random, f64 a, f64 b);
using Three_Argument_Procedure = f64 (*)(f64 a, f64 b, f64 c);

extern const std::array<Zero_Argument_Procedure, function_count> zero_argument_builtins;
extern const std::array<One_Argument_Procedure, function_count> one_argument_builtins;
extern const std::array<Two_Argument_Procedure, function_count> two_argument_builtins;
extern const std::array<Three_Argument_Procedure, function_count> three_argument_builtins;

// The function names in enumeration order.
extern const std::array<std::string_view, function_count> function_names;

// Per argument count (0 to 3) and function: the function that replaces it before dispatch,
// or _invalid to keep it (min with one argument is pass, with three min3, and so on).
extern const std::array<std::array<Function, function_count>, 4> arity_aliases;

// The function an identifier names, or _invalid.
Function find_function(std::string_view name);

}  // namespace expr_lang
