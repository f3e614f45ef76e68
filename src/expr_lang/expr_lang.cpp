// The tokenizer and the evaluating parser (precedence climbing, no syntax tree).
#include "expr_lang/expr_lang_internal.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <tuple>
#include <utility>

namespace expr_lang {

namespace {

// Takes a code point as i32, so end_of_text (-1) and non-ASCII characters fall outside both ranges
// and simply compare false.
bool is_ascii_letter(i32 c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(i32 c) { return c >= '0' && c <= '9'; }

// A digit's value in bases up to 36; 36 for anything else.
int digit_value(i32 c) {
    // The three ranges give distinct values: '7' is 7, 'f' and 'F' are 15. The 36 for anything
    // else, end_of_text included, is at least as large as the bases used here, so a test of the
    // form digit < base also ends a digit run.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 36;
}

// One code point from the start of s (not empty); (U+FFFD, 1) for a sequence that does not
// decode: a stray continuation byte, a truncated sequence, an overlong form, a surrogate or a
// value past U+10FFFF.
std::pair<i32, i64> decode_utf8(std::string_view s) {
    // A width of 1 makes next_char resume at the very next byte, so one broken sequence does not
    // swallow the valid text behind it.
    constexpr std::pair<i32, i64> bad = {0xFFFD, 1};
    const auto byte = [&](usize i) { return u8(s[i]); };
    const u8 b0 = byte(0);
    if (b0 < 0x80) return {b0, 1};
    i64 width;
    i32 cp;
    // Most lead bytes accept the full continuation range; four of them narrow it below, which
    // rejects bad forms without checking the finished code point.
    u8 lo = 0x80, hi = 0xBF;  // range of the second byte
    // 0xC0 and 0xC1 are left out because they could only encode values below 0x80, which is
    // overlong.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        width = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        width = 3;
        cp = b0 & 0x0F;
        // After 0xE0 a smaller second byte would encode a value below U+0800, which fits in two
        // bytes.
        if (b0 == 0xE0) lo = 0xA0;
        // After 0xED a second byte from 0xA0 up would land in the surrogates, U+D800 to U+DFFF.
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        width = 4;
        cp = b0 & 0x07;
        // The same pair of limits for four bytes: 0xF0 must reach at least U+10000, and 0xF4 must
        // not pass U+10FFFF.
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return bad;
    }
    // Must come before the loop, which reads s[1] to s[width - 1] without further bounds checks.
    if (s.size() < usize(width)) return bad;
    for (i64 i = 1; i < width; i++) {
        const u8 b = byte(usize(i));
        if (i == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return bad;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, width};
}

void scan_digits(Tokenizer *t, int base) {
    while (digit_value(t->ch) < base || t->ch == '_') next_char(t);
}

// The value of a float text that from_chars found out of range: infinity when its decimal
// magnitude is positive, else 0 (an underflow).
f64 out_of_range_value(std::string_view s) {
    usize i = 0;
    // Leading integer zeros are not counted, so "000" contributes no digits. Fraction zeros count
    // until the first nonzero digit anywhere, since later ones do not move the decimal magnitude.
    i64 integer_digits = 0, leading_fraction_zeros = 0;
    bool nonzero = false;
    for (; i < s.size() && is_digit(s[i]); i++) {
        if (nonzero || s[i] != '0') {
            nonzero = true;
            integer_digits++;
        }
    }
    if (i < s.size() && s[i] == '.') {
        for (i++; i < s.size() && is_digit(s[i]); i++) {
            if (nonzero) continue;
            if (s[i] == '0') leading_fraction_zeros++;
            else nonzero = true;
        }
    }
    i64 exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        i++;
        bool negative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
        // The cap keeps a very long exponent from overflowing i64, while staying far beyond the
        // range of a double.
        for (; i < s.size() && is_digit(s[i]); i++) exponent = std::min<i64>(exponent * 10 + (s[i] - '0'), 1'000'000'000);
        if (negative) exponent = -exponent;
    }
    // "1e400" gives 1 + 400 = 401, hence infinity; "0.001e-400" gives -2 - 400 = -402, hence 0.
    // The estimate can be this coarse because from_chars has already established that the value
    // lies outside the range.
    const i64 magnitude = (integer_digits > 0 ? integer_digits : -leading_fraction_zeros) + exponent;
    return magnitude > 0 ? std::numeric_limits<f64>::infinity() : 0.0;
}

// Keeps the parse's recursion within max_nesting_depth.
struct Depth_Guard {
    Tokenizer *t;
    // Constructed in parse_unary after its limit check; the destructor restores the depth on every
    // return path, so sibling operands do not add up.
    explicit Depth_Guard(Tokenizer *tokenizer) : t(tokenizer) { t->depth++; }
    ~Depth_Guard() { t->depth--; }
    Depth_Guard(const Depth_Guard &) = delete;
    Depth_Guard &operator=(const Depth_Guard &) = delete;
};

Value resolve_identifier(Tokenizer *t, std::string_view name) {
    // A function name yields a function value, not a number. It becomes one in parse_call; a bare
    // "sin" stays a function and makes evaluate fail.
    if (const Function f = find_function(name); f != Function::_invalid) return function_value(f);
    if (name == "pi" || name == "Pi" || name == "PI") return number_value(3.141592653589793);
    if (name == "tau" || name == "Tau" || name == "TAU") return number_value(6.283185307179586);
    if (name == "phi" || name == "Phi" || name == "PHI") return number_value(1.618033988749895);
    if (name == "e" || name == "E") return number_value(2.718281828459045);
    if (t->resolver) return t->resolver(name, t->user_data);
    return {};
}

Value parse_primary(Tokenizer *t) {
    switch (t->current.kind) {
    // next_token returns the token it replaces, so this one call both reads the literal's text and
    // moves the parser past it.
    case Token::Integer: return number_value(convert_integer_text(next_token(t).text));
    case Token::Float: return number_value(convert_float_text(next_token(t).text));
    case Token::Ident: return resolve_identifier(t, next_token(t).text);
    case Token::Open_Paren: {
        next_token(t);
        // Precedence 1 is the lowest an operator has, so the parentheses hold a full expression
        // regardless of the operators around them.
        const Value v = parse_expression(t, 1);
        next_token(t);  // the closing parenthesis, whatever it is: "(1+2" is 3
        return v;
    }
    default: return {};  // not consumed
    }
}

// A call of `callee`; the current token is its "(".
Value parse_call(Tokenizer *t, Value callee) {
    next_token(t);
    Value arguments[max_call_arguments];
    usize count = 0;
    while (t->current.kind != Token::Close_Paren && t->current.kind != Token::Eof) {
        // Checked before the next argument is parsed, so the array is never written past its end.
        // The break leaves the extra argument unread, and the error already recorded makes the
        // evaluation fail.
        if (count == max_call_arguments) {
            tokenizer_error(t, "maximum number of arguments met for function call, maximum is %d",
                            i64(max_call_arguments));
            break;
        }
        arguments[count++] = parse_expression(t, 1);
        if (t->current.kind != Token::Comma) break;
        next_token(t);  // a trailing comma before ")" is accepted
    }
    const Scanned_Token close = next_token(t);
    if (close.kind != Token::Close_Paren) tokenizer_error(t, "expected ), got %s", close.text);

    // Arguments that are not numbers stay 0 here. The call may still be computed, but the recorded
    // error keeps evaluate from returning its value.
    f64 x[max_call_arguments] = {};
    for (usize i = 0; i < count; i++) {
        if (arguments[i].kind == Value_Kind::Number) x[i] = arguments[i].number;
        else tokenizer_error(t, "expected a number as function call argument");
    }

    if (callee.kind == Value_Kind::Function) {
        Function f = callee.function;
        const usize fi = usize(f);
        // A resolver may return a function value of its own, so the index is checked before it
        // reaches the tables.
        if (fi < function_count) {
            // The alias table has rows for 0 to 3 arguments; calls with more skip it, match no
            // case in the switch and end in the error below.
            if (count <= 3 && arity_aliases[count][fi] != Function::_invalid) f = arity_aliases[count][fi];
            const usize i = usize(f);
            switch (count) {
            case 0:
                // An empty table entry means the function has no form with this many arguments, so
                // control falls through to the error after the switch.
                if (zero_argument_builtins[i]) return number_value(zero_argument_builtins[i](t->random));
                break;
            case 1:
                if (one_argument_builtins[i]) return number_value(one_argument_builtins[i](x[0]));
                break;
            case 2:
                if (two_argument_builtins[i]) return number_value(two_argument_builtins[i](t->random, x[0], x[1]));
                break;
            case 3:
                if (three_argument_builtins[i]) return number_value(three_argument_builtins[i](x[0], x[1], x[2]));
                break;
            default: break;
            }
        }
        tokenizer_error(t, "invalid function used '%v' with %d argument%s", f, i64(count), count == 1 ? "" : "s");
        return callee;
    }
    if (callee.kind == Value_Kind::Number && count == 1) return number_value(callee.number * x[0]);  // 2(3) is 6
    tokenizer_error(t, "invalid use of call");
    return callee;
}

Value combine(Tokenizer *t, Token op, Value left, Value right) {
    // A non-number passes through without an error; the result fails at the end.
    if (left.kind != Value_Kind::Number) return left;
    if (right.kind != Value_Kind::Number) return right;
    const f64 a = left.number, b = right.number;
    switch (op) {
    case Token::Add: return number_value(a + b);
    case Token::Sub: return number_value(a - b);
    case Token::Mul: return number_value(a * b);
    case Token::Quo:
    case Token::Rem:
        if (b == 0) {  // either sign
            tokenizer_error(t, "failed binary value calculation");
            return {};
        }
        // The remainder of truncated division has the dividend's sign: -7 % 3 is -1.
        return number_value(op == Token::Quo ? a / b : std::fmod(a, b));
    // A result such as (-8)^0.5 is NaN and reports nothing here; evaluate rejects it through its
    // finiteness test.
    case Token::Pow: return number_value(std::pow(a, b));
    default: return left;
    }
}

// Whether the text holds a call: a "(" whose nearest preceding non-space character is a
// letter. Only then do commas separate arguments; otherwise they are decimal points.
bool has_call(std::string_view text) {
    // Starting from a non-letter means a "(" at the very beginning is grouping. In "2(3,5)" the
    // preceding character is a digit, so the comma becomes a decimal point and the result is 2 *
    // 3.5 = 7.
    char last = 0;
    for (const char c : text) {
        if (c == '(' && is_ascii_letter(u8(last))) return true;
        if (c != ' ') last = c;
    }
    return false;
}

}  // namespace

void next_char(Tokenizer *t) {
    const i64 size = i64(t->source.size());
    // Calling this at the end is harmless and repeatable. Setting offset to the size lets
    // next_token cut the last token's text right up to the end.
    if (t->read_offset >= size) {
        t->offset = size;
        t->ch = end_of_text;
        return;
    }
    t->offset = t->read_offset;
    const std::string_view rest = t->source.substr(usize(t->read_offset));
    i32 c = u8(rest[0]);
    i64 width = 1;
    if (c == 0) {
        tokenizer_error(t, "NUL character found");
    } else if (c >= 0x80) {
        std::tie(c, width) = decode_utf8(rest);
        // A properly encoded U+FFFD has width 3, so the width tells it apart from the decoder's
        // failure value.
        if (c == 0xFFFD && width == 1) tokenizer_error(t, "invalid character found %r", char32_t(c));
        else if (char32_t(c) == byte_order_mark && t->offset > 0) tokenizer_error(t, "invalid BOM found");
    }
    t->read_offset += width;
    t->ch = c;
}

Scanned_Token next_token(Tokenizer *t) {
    // The parser works with one token of lookahead: the old token is handed back for use while
    // t->current already holds its successor.
    const Scanned_Token previous = t->current;
    while (t->ch == ' ' || (t->ch >= 9 && t->ch <= 13)) next_char(t);
    // Taken after the spaces are skipped, so the token's text begins at its first character.
    const i64 start = t->offset;
    const i32 c = t->ch;
    Token kind = Token::Illegal;
    if (is_ascii_letter(c)) {
        // a.x, a[0] and speed_2 are single identifiers.
        while (is_ascii_letter(t->ch) || is_digit(t->ch) || t->ch == '.' || t->ch == '[' || t->ch == ']' ||
               t->ch == '_')
            next_char(t);
        kind = Token::Ident;
    } else if (is_digit(c)) {
        kind = scan_number(t, false);
    } else if (c == '.') {
        next_char(t);
        kind = scan_number(t, true);
    } else {
        // Advances first, so t->ch holds the following character when "*" has to be told from
        // "**". At the end of the text this changes nothing, so further calls keep giving Eof with
        // an empty text.
        next_char(t);
        switch (c) {
        case end_of_text: kind = Token::Eof; break;
        case '+': kind = Token::Add; break;
        case '-': kind = Token::Sub; break;
        case '*':
            kind = Token::Mul;
            if (t->ch == '*') {
                next_char(t);
                kind = Token::Pow;
            }
            break;
        case '/': kind = Token::Quo; break;
        case '%': kind = Token::Rem; break;
        case '^': kind = Token::Pow; break;
        case ',': kind = Token::Comma; break;
        case ';': kind = Token::Semicolon; break;
        case '(': kind = Token::Open_Paren; break;
        case ')': kind = Token::Close_Paren; break;
        case i32(byte_order_mark): kind = Token::Illegal; break;  // already reported by next_char
        default:
            tokenizer_error(t, "invalid token found %r", char32_t(c));
            kind = Token::Illegal;
            break;
        }
    }
    t->current = {kind, t->source.substr(usize(start), usize(t->offset - start))};
    return previous;
}

Token scan_number(Tokenizer *t, bool seen_decimal_point) {
    Token kind = Token::Integer;
    // next_token has already consumed the ".", so just the fraction digits and an exponent remain.
    if (seen_decimal_point) {
        kind = Token::Float;
        scan_digits(t, 10);
        scan_exponent(t, &kind);
        return kind;
    }
    // The zero is consumed to look at the letter behind it. Without a prefix, scanning goes on
    // below, so "0.5" and "007" still come out as one literal.
    if (t->ch == '0') {
        next_char(t);
        int base = 0;
        const char *message = "";
        switch (t->ch) {
        case 'b': case 'B': base = 2; message = "expected binary digits after prefix"; break;
        case 'o': case 'O': base = 8; message = "expected octal digits after prefix"; break;
        case 'x': case 'X': base = 16; message = "expected hexadecimal digits after prefix"; break;
        default: break;
        }
        if (base != 0) {
            const i64 prefix_letter = t->offset;
            next_char(t);
            scan_digits(t, base);
            // For "0x1F" the prefix letter is at offset 1 and scanning ends at 4, a distance of 3;
            // for a bare "0x" it ends at 2, a distance of 1, and the missing digits are reported.
            if (t->offset - prefix_letter <= 1) tokenizer_error(t, message);
            return Token::Integer;  // takes no fraction or exponent
        }
    }
    scan_digits(t, 10);
    if (t->ch == '.') {
        kind = Token::Float;
        next_char(t);
        scan_digits(t, 10);
    }
    scan_exponent(t, &kind);
    return kind;
}

void scan_exponent(Tokenizer *t, Token *kind) {
    if (t->ch != 'e' && t->ch != 'E') return;
    *kind = Token::Float;
    next_char(t);
    if (t->ch == '+' || t->ch == '-') next_char(t);
    // An "e" directly after a number is taken as an exponent even if a name was meant: "2exp(1)"
    // reports an invalid number.
    if (is_digit(t->ch)) scan_digits(t, 10);
    else tokenizer_error(t, "invalid number");
}

f64 convert_integer_text(std::string_view s) {
    bool negative = false;
    if (s.size() > 1 && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    if (s.size() > 2 && s[0] == '0') {
        // Lower case only: the tokenizer takes "0X1F" as one literal, which then reads as
        // decimal up to the "X" and gives 0.
        switch (s[1]) {
        case 'b': base = 2; break;
        case 'o': base = 8; break;
        case 'd': base = 10; break;
        case 'z': base = 12; break;
        case 'x': base = 16; break;
        default: base = 0; break;
        }
        if (base != 0) s.remove_prefix(2);
        else base = 10;
    }
    // Exact while the value fits 64 bits; beyond that it goes on in floating point rather
    // than wrapping around.
    u64 exact = 0;
    f64 approximate = 0;
    bool overflow = false;
    for (const char c : s) {
        if (c == '_') continue;
        const int d = digit_value(u8(c));
        if (d >= base) break;
        // Tests exact * base + d > max in a rearranged form that cannot overflow itself. In base
        // 10 with exact at 1844674407370955161, a digit 5 still fits and a digit 6 switches to
        // floating point.
        if (!overflow && exact > (std::numeric_limits<u64>::max() - u64(d)) / u64(base)) {
            overflow = true;
            approximate = f64(exact);
        }
        if (overflow) approximate = approximate * base + d;
        else exact = exact * u64(base) + u64(d);
    }
    // Integers above 2^53 may round in this conversion, but just once, at the end, as long as the
    // exact path held.
    const f64 value = overflow ? approximate : f64(exact);
    return negative ? -value : value;
}

f64 convert_float_text(std::string_view text) {
    // Declared outside the branch because s may view it until the function returns.
    std::string without_separators;
    std::string_view s = text;
    if (text.find('_') != std::string_view::npos) {
        without_separators.reserve(text.size());
        for (const char c : text)
            if (c != '_') without_separators += c;
        s = without_separators;
    }
    f64 value = 0;
    // from_chars ignores the locale, so "." is the decimal point on every system; it would stop at
    // a "_", which is why separators are removed first.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    if (ec == std::errc()) return value;
    if (ec == std::errc::result_out_of_range) return out_of_range_value(s);
    return 0;  // no digit before the exponent: "." or ".e5"
}

// Zero doubles as "not an operator": parse_expression is called with a minimum of at least 1, so a
// comma, ")" or Eof ends its loop.
int operator_precedence(Token kind) {
    switch (kind) {
    case Token::Add:
    case Token::Sub: return 1;
    case Token::Mul:
    case Token::Quo:
    case Token::Rem: return 2;
    case Token::Pow: return 3;
    default: return 0;
    }
}

Value parse_expression(Tokenizer *t, int min_precedence) {
    // Handles "1+2*3" by reading 1, then asking for a right operand of precedence 2 or more, which
    // returns 6, giving 7. For "2*3+1" the level starts at 2, yields 6, then drops to 1 for the
    // "+".
    Value left = parse_unary(t);
    // Every operator is left-associative, "^" included: 2^3^2 is 64.
    for (int level = operator_precedence(t->current.kind); level >= min_precedence; level--) {
        while (operator_precedence(t->current.kind) == level) {
            const Token op = next_token(t).kind;
            // Asking for a tighter level than the current operator leaves an equal one to the
            // loop, which produces the left associativity.
            const Value right = parse_expression(t, level + 1);
            left = combine(t, op, left, right);
        }
    }
    return left;
}

Value parse_unary(Tokenizer *t) {
    // Parentheses, signs and call arguments all recurse through this function, so one check here
    // bounds the whole parse.
    if (t->depth >= max_nesting_depth) {
        // Too deep to parse on: the text fails like any other that gives no number.
        tokenizer_error(t, "invalid expression");
        return {};
    }
    Depth_Guard guard(t);
    const Token kind = t->current.kind;
    if (kind == Token::Add || kind == Token::Sub) {
        // A sign binds tighter than "^": -2^2 is 4.
        next_token(t);
        // Recursing lets signs stack, so --2 is 2, and includes any call that follows: -cos(0)
        // negates the result of the call.
        Value v = parse_unary(t);
        if (v.kind != Value_Kind::Number) {
            tokenizer_error(t, "invalid value for unary operator %s", kind == Token::Sub ? "-" : "+");
            return v;
        }
        if (kind == Token::Sub) v.number = -v.number;
        return v;
    }
    // The loop after this applies calls to whatever primary came first, so (1+2)(3) multiplies to
    // 9.
    Value v = parse_primary(t);
    while (t->current.kind == Token::Open_Paren) v = parse_call(t, v);
    return v;
}

Result evaluate(std::string_view expression, Variable_Resolver resolver, void *user_data, Random_Generator *random) {
    // 1,5 reads as 1.5 unless the text holds a call, whose arguments the commas separate.
    std::string decimal_points;
    std::string_view source = expression;
    if (expression.find(',') != std::string_view::npos && !has_call(expression)) {
        // Works on a copy that must outlive the tokenizer, because t.source and every token text
        // are views into it.
        decimal_points.assign(expression);
        for (char &c : decimal_points)
            if (c == ',') c = '.';
        source = decimal_points;
    }

    Tokenizer t;
    t.source = source;
    t.resolver = resolver;
    t.user_data = user_data;
    t.random = random;
    t.ch = ' ';
    // Loads the first character, then next_token makes the first token current; parse_expression
    // relies on both. A byte-order mark is skipped in between, as it would otherwise become an
    // Illegal token.
    next_char(&t);
    if (char32_t(t.ch) == byte_order_mark) next_char(&t);
    next_token(&t);
    const Value v = parse_expression(&t, 1);  // whatever follows is ignored: 3 4 is 3

    Result r;
    // Set even when errors were reported. "3 $" ends in the number 3, so finite is true, but
    // scanning the "$" as lookahead recorded an error and value stays empty. In "3 4 $" the "$" is
    // never reached and the result is 3.
    r.finite = v.kind == Value_Kind::Number && std::isfinite(v.number);
    if (r.finite && t.error_count == 0) {
        r.value = v.number;
        return r;
    }
    r.error = t.error_count > 0 ? std::move(t.first_error) : std::string("invalid expression");
    return r;
}

}  // namespace expr_lang
