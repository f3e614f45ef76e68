// The built-in functions, the tables that dispatch calls to them by argument count, the
// names, and the argument-count substitutions.
#include "expr_lang/expr_lang_internal.h"

#include <cmath>

namespace expr_lang {

// --- random numbers ---

namespace {

// Implements the expression language's functions on f64 and the tables through which they are
// called. find_function turns a name into a Function, and that value indexes every table: one
// table per argument count holds the procedures, and arity_aliases names the function to use
// instead where a name stands for another at that count. Random functions draw from the generator
// the caller passes in, so no random state is kept here. A null generator yields the word 0, which
// makes both uniform and normal draws 0. The ziggurat is computed once at start-up and only read
// afterwards.
u64 next_word(Random_Generator *random) { return random ? (*random)() : 0; }

// Marsaglia and Tsang's ziggurat for the standard normal distribution: 128 layers of equal
// area, the base layer carrying the tail beyond r.
constexpr f64 ziggurat_r = 3.442619855899;
constexpr f64 ziggurat_layer_area = 9.91256303526217e-3;

// Row i serves the layer picked by the low 7 bits of a random word. The rows must come from one
// make_ziggurat run, because k is scaled to match w.
struct Ziggurat {
    core::u32 k[128] = {};  // |j| below k[i] lies inside layer i's rectangle
    f64 w[128] = {};        // layer i's width per unit of j
    f64 f[128] = {};        // the density at layer i's edge
};

// Starts from the outermost edge r and works inwards, deriving each layer's edge from the one
// outside it. f[0] is the density's peak, and the loop fills the rows between the two ends.
Ziggurat make_ziggurat() {
    Ziggurat z;
    const f64 m = 2147483648.0;  // 2^31: j is a signed 32-bit word
    f64 d = ziggurat_r;
    f64 t = d;
    // The base layer is a rectangle and a tail together. q is the width a plain rectangle of the
    // same area and height would have, so it is larger than r, and k[0] marks the share d / q that
    // lies within r.
    const f64 q = ziggurat_layer_area / std::exp(-0.5 * d * d);
    z.k[0] = core::u32((d / q) * m);
    // Layer 1 has no part that is wholly under the curve, so each of its candidates goes on to the
    // density test.
    z.k[1] = 0;
    z.w[0] = q / m;
    z.w[127] = d / m;
    z.f[0] = 1;
    z.f[127] = std::exp(-0.5 * d * d);
    for (int i = 126; i >= 1; i--) {
        // Dividing the layer area by the current edge gives the layer's height. Adding the density
        // at that edge gives the density at the next edge inwards, and the square root of the
        // logarithm inverts the density to find that edge.
        d = std::sqrt(-2 * std::log(ziggurat_layer_area / d + std::exp(-0.5 * d * d)));
        // The limit for layer i + 1 is the ratio of the inner edge to its own edge t, so t may
        // only be replaced after this line.
        z.k[i + 1] = core::u32((d / t) * m);
        t = d;
        z.f[i] = std::exp(-0.5 * d * d);
        z.w[i] = d / m;
    }
    return z;
}

// Filled during static initialization, so normal_f64 must not be called from another file's static
// initializers.
const Ziggurat ziggurat = make_ziggurat();

}  // namespace

// Keeps the low 53 bits, as many as an f64 holds exactly, and scales them by 2^-53. The result
// lies in [0, 1): the largest is 1 - 2^-53, and 1 itself is never returned.
f64 uniform_f64(Random_Generator *random) {
    return f64(next_word(random) & ((u64(1) << 53) - 1)) * 0x1p-53;
}

// One word supplies sign, magnitude and layer. A candidate inside the layer's inner rectangle is
// accepted at once; otherwise the base layer samples the tail and other layers compare against the
// density, starting over with a new word on rejection. The number of words consumed therefore
// varies from call to call.
f64 normal_f64(Random_Generator *random) {
    for (;;) {
        const core::i32 j = core::i32(core::u32(next_word(random)));
        const core::u32 i = core::u32(j) & 127;
        f64 x = f64(j) * ziggurat.w[i];
        // Negating in 64 bits covers the lowest j, -2147483648, whose magnitude does not fit a
        // signed 32-bit integer.
        const core::u32 magnitude = j < 0 ? core::u32(-i64(j)) : core::u32(j);
        if (magnitude < ziggurat.k[i]) return x;
        if (i == 0) {
            // The tail beyond r. 1 - u lies in (0, 1], so the logarithms stay finite.
            f64 y;
            // x and y are exponential draws, and a pair is kept when 2y is at least x squared.
            // That thins the exponential into the normal tail beyond r, and the sign of j then
            // picks the side.
            do {
                x = -std::log(1 - uniform_f64(random)) / ziggurat_r;
                y = -std::log(1 - uniform_f64(random));
            } while (y + y < x * x);
            return j > 0 ? ziggurat_r + x : -ziggurat_r - x;
        }
        // Picks a random height between the densities at the layer's two edges and accepts x if it
        // lies under the curve. Layer 0 has already returned, so f[i - 1] is in range.
        if (ziggurat.f[i] + uniform_f64(random) * (ziggurat.f[i - 1] - ziggurat.f[i]) < std::exp(-0.5 * x * x))
            return x;
    }
}

f64 builtin_rand(Random_Generator *random) { return uniform_f64(random); }
f64 builtin_norm_rand(Random_Generator *random) { return normal_f64(random); }

// Scales one uniform draw: lo 2, hi 4 and a draw of 0.25 give 2.5. With lo 5 and hi 2, a draw of
// 0.5 gives 3.5, which is not below hi, so the result becomes 5.
f64 builtin_rand_range(Random_Generator *random, f64 lo, f64 hi) {
    f64 r = (hi - lo) * uniform_f64(random) + lo;
    // Rounding (or hi below lo) can reach hi; keep the result below it where lo allows.
    if (r >= hi) r = builtin_max(lo, hi * (1 - 0x1p-52));
    return r;
}

f64 builtin_norm_rand_args(Random_Generator *random, f64 mean, f64 deviation) {
    return mean + deviation * normal_f64(random);
}

// --- one argument ---

f64 builtin_pass(f64 x) { return x; }
f64 builtin_abs(f64 x) { return std::fabs(x); }
f64 builtin_sqrt(f64 x) { return std::sqrt(x); }
f64 builtin_cbrt(f64 x) { return std::pow(x, 0.3333333333333333); }  // NaN below 0
f64 builtin_sin(f64 x) { return std::sin(x); }
f64 builtin_cos(f64 x) { return std::cos(x); }
f64 builtin_tan(f64 x) { return std::sin(x) / std::cos(x); }
f64 builtin_asin(f64 x) { return std::asin(x); }
f64 builtin_acos(f64 x) { return std::acos(x); }
// With the second argument fixed at 1, atan2 stays within -pi/2 to pi/2 and equals the plain
// arctangent.
f64 builtin_atan(f64 x) { return std::atan2(x, 1.0); }
f64 builtin_sinh(f64 x) { return (std::exp(x) - std::exp(-x)) / 2; }
f64 builtin_cosh(f64 x) { return (std::exp(x) + std::exp(-x)) / 2; }
f64 builtin_tanh(f64 x) { return std::tanh(x); }
f64 builtin_floor(f64 x) { return std::floor(x); }
f64 builtin_ceil(f64 x) { return std::ceil(x); }
f64 builtin_round(f64 x) { return std::round(x); }  // halves away from zero
f64 builtin_trunc(f64 x) { return std::trunc(x); }
f64 builtin_ln(f64 x) { return std::log(x); }
f64 builtin_log(f64 x) { return std::log(x); }
f64 builtin_loge(f64 x) { return std::log(x); }
f64 builtin_log2(f64 x) { return std::log(x) / 0.6931471805599453; }
f64 builtin_log10(f64 x) { return std::log(x) / 2.302585092994046; }
f64 builtin_exp(f64 x) { return std::exp(x); }
f64 builtin_exp2(f64 x) { return std::exp2(x); }
f64 builtin_exp10(f64 x) { return std::pow(10.0, x); }
// Subtracts two comparisons to get -1, 0 or 1. NaN fails both and gives 0.
f64 builtin_sign(f64 x) { return f64(int(x > 0) - int(x < 0)); }
f64 builtin_saturate(f64 x) {
    if (!(x > 0)) return 0;  // NaN too
    return x > 1 ? 1 : x;
}
// 4 gives 0.5, 0 gives infinity and a negative x gives NaN.
f64 builtin_inversesqrt(f64 x) { return std::pow(x, -0.5); }

// --- two and three arguments ---

f64 builtin_step(f64 edge, f64 x) { return x < edge ? 0 : 1; }
// Ignores a NaN on either side: a NaN in a selects b, and a NaN in b fails the comparison and
// leaves a. The result is NaN only when both are.
f64 builtin_min(f64 a, f64 b) { return std::isnan(a) || b < a ? b : a; }
f64 builtin_max(f64 a, f64 b) { return std::isnan(a) || b > a ? b : a; }
f64 builtin_pow(f64 a, f64 b) { return std::pow(a, b); }
f64 builtin_atan2(f64 y, f64 x) { return std::atan2(y, x); }

// The upper bound is applied last, so it wins when the bounds cross: x 5, lo 10 and hi 3 give 3. A
// NaN x becomes lo, because builtin_max drops it.
f64 builtin_clamp(f64 x, f64 lo, f64 hi) { return builtin_min(builtin_max(x, lo), hi); }
f64 builtin_lerp(f64 a, f64 b, f64 t) { return a * t + b * (1 - t); }
f64 builtin_min3(f64 a, f64 b, f64 c) { return builtin_min(builtin_min(a, b), c); }
f64 builtin_max3(f64 a, f64 b, f64 c) { return builtin_max(builtin_max(a, b), c); }

// --- tables ---

namespace {

// Gives a pure function the signature of the two-argument table, whose random entries need the
// generator. Taking F as a template parameter makes each instance an ordinary function with its
// own address.
template <f64 (*F)(f64, f64)>
f64 without_random(Random_Generator *, f64 a, f64 b) {
    return F(a, b);
}

constexpr usize index(Function f) { return usize(f); }

}  // namespace

// max3 must stay the last enumerator, because function_count sizes every table below.
static_assert(index(Function::max3) + 1 == function_count, "one table row per Function");

// Entries not set stay null, meaning the function has no form with this argument count. A caller
// must rule that out before calling through the table.
constexpr std::array<Zero_Argument_Procedure, function_count> zero_argument_builtins = [] {
    std::array<Zero_Argument_Procedure, function_count> t{};
    t[index(Function::rand)] = builtin_rand;
    t[index(Function::norm_rand)] = builtin_norm_rand;
    return t;
}();

constexpr std::array<One_Argument_Procedure, function_count> one_argument_builtins = [] {
    std::array<One_Argument_Procedure, function_count> t{};
    t[index(Function::pass)] = builtin_pass;
    t[index(Function::abs)] = builtin_abs;
    t[index(Function::sqrt)] = builtin_sqrt;
    t[index(Function::cbrt)] = builtin_cbrt;
    t[index(Function::sin)] = builtin_sin;
    t[index(Function::cos)] = builtin_cos;
    t[index(Function::tan)] = builtin_tan;
    t[index(Function::asin)] = builtin_asin;
    t[index(Function::acos)] = builtin_acos;
    t[index(Function::atan)] = builtin_atan;
    t[index(Function::sinh)] = builtin_sinh;
    t[index(Function::cosh)] = builtin_cosh;
    t[index(Function::tanh)] = builtin_tanh;
    t[index(Function::floor)] = builtin_floor;
    t[index(Function::ceil)] = builtin_ceil;
    t[index(Function::round)] = builtin_round;
    t[index(Function::trunc)] = builtin_trunc;
    t[index(Function::ln)] = builtin_ln;
    t[index(Function::log)] = builtin_log;
    t[index(Function::loge)] = builtin_loge;
    t[index(Function::log2)] = builtin_log2;
    t[index(Function::log10)] = builtin_log10;
    t[index(Function::exp)] = builtin_exp;
    t[index(Function::exp2)] = builtin_exp2;
    t[index(Function::exp10)] = builtin_exp10;
    t[index(Function::sign)] = builtin_sign;
    t[index(Function::saturate)] = builtin_saturate;
    t[index(Function::inversesqrt)] = builtin_inversesqrt;
    return t;
}();

constexpr std::array<Two_Argument_Procedure, function_count> two_argument_builtins = [] {
    std::array<Two_Argument_Procedure, function_count> t{};
    t[index(Function::step)] = without_random<builtin_step>;
    t[index(Function::min)] = without_random<builtin_min>;
    t[index(Function::max)] = without_random<builtin_max>;
    t[index(Function::pow)] = without_random<builtin_pow>;
    t[index(Function::atan2)] = without_random<builtin_atan2>;
    t[index(Function::rand_range)] = builtin_rand_range;
    t[index(Function::norm_rand_args)] = builtin_norm_rand_args;
    return t;
}();

constexpr std::array<Three_Argument_Procedure, function_count> three_argument_builtins = [] {
    std::array<Three_Argument_Procedure, function_count> t{};
    t[index(Function::clamp)] = builtin_clamp;
    t[index(Function::lerp)] = builtin_lerp;
    t[index(Function::min3)] = builtin_min3;
    t[index(Function::max3)] = builtin_max3;
    return t;
}();

// Entries are matched to enumerators by position alone, so a new name must go in at its
// enumerator's place. A list that is too short would still compile and leave empty names at the
// end.
constexpr std::array<std::string_view, function_count> function_names = {
    "_invalid", "rand",  "norm_rand", "normal",   "gaussian",    "pass",    "abs",   "sqrt",       "cbrt",
    "sin",      "cos",   "tan",       "asin",     "acos",        "atan",    "sinh",  "cosh",       "tanh",
    "floor",    "ceil",  "round",     "trunc",    "ln",          "log",     "loge",  "log2",       "log10",
    "exp",      "exp2",  "exp10",     "sign",     "saturate",    "step",    "inversesqrt", "invsqrt", "isqrt",
    "min",      "max",   "pow",       "atan2",    "rand_range",  "norm_rand_args", "clamp", "lerp", "mix",
    "min3",     "max3",
};

// Indexed by argument count, then by the function as written: min with three arguments becomes
// min3, and rand with two becomes rand_range. Untouched entries hold the enumerator of value 0.
constexpr std::array<std::array<Function, function_count>, 4> arity_aliases = [] {
    std::array<std::array<Function, function_count>, 4> t{};
    t[0][index(Function::normal)] = Function::norm_rand;
    t[0][index(Function::gaussian)] = Function::norm_rand;
    t[1][index(Function::invsqrt)] = Function::inversesqrt;
    t[1][index(Function::isqrt)] = Function::inversesqrt;
    // The smallest or largest of a single value is that value, so one argument is passed through.
    t[1][index(Function::min)] = Function::pass;
    t[1][index(Function::max)] = Function::pass;
    t[2][index(Function::rand)] = Function::rand_range;
    t[2][index(Function::norm_rand)] = Function::norm_rand_args;
    t[2][index(Function::normal)] = Function::rand_range;
    t[2][index(Function::gaussian)] = Function::rand_range;
    t[2][index(Function::atan)] = Function::atan2;
    t[3][index(Function::min)] = Function::min3;
    t[3][index(Function::max)] = Function::max3;
    t[3][index(Function::mix)] = Function::lerp;
    return t;
}();

// The range check keeps a Function cast from an arbitrary number from indexing past the table;
// such a value gets an empty name.
std::string_view function_name(Function f) {
    return index(f) < function_count ? function_names[index(f)] : std::string_view();
}

void format_value(std::string &out, Function f) { out += function_name(f); }

// Compares exactly, including case, and returns _invalid for an unknown name. A name such as
// invsqrt is found as its own Function, and arity_aliases then leads to the procedure.
Function find_function(std::string_view name) {
    // _invalid is left out: it names nothing.
    for (usize i = 1; i < function_count; i++)
        if (function_names[i] == name) return Function(i);
    return Function::_invalid;
}

}  // namespace expr_lang
