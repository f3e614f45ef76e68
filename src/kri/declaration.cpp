/*
 * Turns the words of a shader declaration into typed values: kinds, formats, access modes, array
 * lengths, interpolation and uniform values. Plain names go through find_name, which maps a table
 * row to the enum value of the same index. Compound forms are first cut at their brackets, and the
 * parts go to the simpler parsers. All numbers except floats end up in parse_magnitude. The
 * parsers keep no state, return false for a word they do not accept and write their result only on
 * success.
 */
#include "kri/kri_internal.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace kri {

namespace {

constexpr std::string_view VALUE_KIND_NAMES[] = {
    "sampler1D", "sampler2D", "sampler3D", "samplerCM", "image1D", "image2D", "image3D", "imageCM",
    "int",       "uint",      "float",     "ivec2",     "ivec3",   "ivec4",   "uvec2",   "uvec3",
    "uvec4",     "vec2",      "vec3",      "vec4",      "mat2x2",  "mat3x3",  "mat4x4",  "mat2x3",
    "mat3x2",    "mat2x4",    "mat4x2",    "mat3x4",    "mat4x3",  "bool"};
// Catches a missing or extra row but not a swapped one; the rows must stand in the order of the
// enum.
static_assert(std::size(VALUE_KIND_NAMES) == usize(Value_Kind::Count));

constexpr std::string_view FORMAT_NAMES[] = {
    "rgba_unorm8", "rgba_unorm16", "rgba_u8", "rgba_u16", "rgba_u32", "rgba_f16", "rgba_f32", "rg_unorm8",
    "rg_unorm16",  "rg_u8",        "rg_u16",  "rg_u32",   "rg_f16",   "rg_f32",   "r_unorm8", "r_unorm16",
    "r_u8",        "r_u16",        "r_u32",   "r_f16",    "r_f32",    "d24_s8",   "d32f",     "d32f_s8"};
static_assert(std::size(FORMAT_NAMES) == usize(Texture_Format::Count));

constexpr std::string_view INOUT_NAMES[] = {"int",   "uint",  "float", "ivec2", "ivec3", "ivec4",
                                            "uvec2", "uvec3", "uvec4", "vec2",  "vec3",  "vec4"};
static_assert(std::size(INOUT_NAMES) == usize(Shader_InOut_Kind::Count));

constexpr std::string_view INTERPOLANT_NAMES[] = {"flat", "smooth", "noperspective"};
static_assert(std::size(INTERPOLANT_NAMES) == usize(Interpolant::Count));

constexpr std::string_view BUFFER_KIND_NAMES[] = {"ivec2", "ivec3", "ivec4", "uvec2",  "uvec3",
                                                  "uvec4", "vec2",  "vec3",  "vec4",   "int",
                                                  "uint",  "float", "mat4x4", "compute_indirect",
                                                  "draw_indirect"};
static_assert(std::size(BUFFER_KIND_NAMES) == usize(Storage_Buffer_Kind::Count));

// Row 0 is a placeholder without a name. parse_shader_kind skips it, or an empty word would match
// it.
constexpr std::string_view SHADER_KIND_NAMES[] = {"", "vertex", "fragment", "compute"};
constexpr std::string_view CONFIGURATION_KIND_NAMES[] = {"general", "variant", "permute"};

// The index of word in a name table; the first `skip` rows have no name.
template <class E, usize N>
bool find_name(const std::string_view (&names)[N], std::string_view word, E *out, usize skip = 0) {
    for (usize i = skip; i < N; ++i)
        if (names[i] == word) {
            *out = E(i);
            return true;
        }
    return false;
}

// Splits "head(inner)tail" at the first "(" and the first or last ")"; false when only one of the
// two is there.
bool split_parens(std::string_view word, bool last_close, std::string_view *head, std::string_view *inner,
                  bool *has) {
    // The last ")" is needed when the inner part has parentheses of its own. In
    // "image2D(rgba_f16:rw(volatile))" it yields "rgba_f16:rw(volatile)", while the first one
    // would cut off the closing parenthesis of the access.
    usize open = word.find('('), close = last_close ? word.rfind(')') : word.find(')');
    if ((open == std::string_view::npos) != (close == std::string_view::npos)) return false;
    *has = open != std::string_view::npos;
    if (!*has) {
        *head = word;
        return true;
    }
    // Rejects a word such as ")(", for which the length of the inner part would wrap around.
    if (close < open) return false;
    *head = word.substr(0, open);
    *inner = word.substr(open + 1, close - open - 1);
    return true;
}

// Digits of a base after sign and prefix; underscores are skipped. The value wraps modulo 2^64.
bool parse_magnitude(std::string_view s, u64 *out) {
    u64 base = 10;
    // More than two characters are required, so that a digit can follow the prefix. "0x" alone
    // stays decimal and then fails on the x.
    if (s.size() > 2 && s[0] == '0') {
        switch (s[1]) {
            case 'b': base = 2; break;
            case 'o': base = 8; break;
            case 'd': base = 10; break;
            case 'z': base = 12; break;
            case 'x': base = 16; break;
            // Zero marks the absence of a prefix: "007" keeps all its characters and is read as
            // decimal 7. Prefix letters are lower case only, so "0X1F" ends up here and is
            // rejected at the X.
            default: base = 0; break;
        }
        if (base) s.remove_prefix(2);
        else base = 10;
    }
    u64 value = 0;
    bool any = false;
    for (char c : s) {
        if (c == '_') continue;
        // Letters of both cases continue after 9, so one range check serves all bases. "0x1F"
        // gives 1 * 16 + 15 = 31, and "0z1A" in base 12 gives 1 * 12 + 10 = 22.
        u64 d;
        if (c >= '0' && c <= '9') d = u64(c - '0');
        else if (c >= 'a' && c <= 'z') d = u64(c - 'a' + 10);
        else if (c >= 'A' && c <= 'Z') d = u64(c - 'A' + 10);
        else return false;
        if (d >= base) return false;
        value = value * base + d;
        any = true;
    }
    // Underscores alone make no number.
    if (!any) return false;
    *out = value;
    return true;
}

}  // namespace

bool parse_value_kind(std::string_view w, Value_Kind *out) { return find_name(VALUE_KIND_NAMES, w, out); }
bool parse_texture_format(std::string_view w, Texture_Format *out) { return find_name(FORMAT_NAMES, w, out); }
bool parse_inout_kind(std::string_view w, Shader_InOut_Kind *out) { return find_name(INOUT_NAMES, w, out); }
bool parse_storage_buffer_kind(std::string_view w, Storage_Buffer_Kind *out) {
    return find_name(BUFFER_KIND_NAMES, w, out);
}
bool parse_shader_kind(std::string_view w, Shader_Kind *out) { return find_name(SHADER_KIND_NAMES, w, out, 1); }
bool parse_configuration_kind(std::string_view w, Configuration_Kind *out) {
    return find_name(CONFIGURATION_KIND_NAMES, w, out);
}

bool parse_integer(std::string_view w, i64 *out) {
    bool negative = false;
    // A sign needs something after it. A lone "-" is left in place and fails as a digit.
    if (w.size() >= 2 && (w[0] == '+' || w[0] == '-')) {
        negative = w[0] == '-';
        w.remove_prefix(1);
    }
    // Negation is done on the unsigned value, where wrapping is defined. This also lets the
    // smallest i64 through, whose magnitude of 2^63 does not fit a positive i64.
    u64 m = 0;
    if (!parse_magnitude(w, &m)) return false;
    *out = negative ? i64(0 - m) : i64(m);
    return true;
}

// A minus sign is not stripped, so negative numbers fail in parse_magnitude.
bool parse_unsigned(std::string_view w, u64 *out) {
    if (w.size() >= 2 && w[0] == '+') w.remove_prefix(1);
    return parse_magnitude(w, out);
}

bool parse_value_access(std::string_view word, Value_Access *out) {
    std::string_view letters, inner;
    bool has = false;
    if (!split_parens(word, false, &letters, &inner, &has)) return false;
    Value_Access a;
    if (letters == "r") a.access = VALUE_READ;
    else if (letters == "w") a.access = VALUE_WRITE;
    else if (letters == "rw" || letters == "wr") a.access = VALUE_READ | VALUE_WRITE;
    else return false;
    // Memory is taken to be unaliased unless the word says otherwise. "rw" gives restrict,
    // "rw(volatile)" adds volatile, and "rw(volatile+mayalias)" leaves volatile alone.
    a.memory = MEMORY_RESTRICT;
    if (has) {
        if (inner.empty()) return false;
        bool seen_volatile = false, seen_mayalias = false;
        // Each qualifier may appear once, in either order. A trailing "+" leaves an empty part,
        // which matches neither name and fails.
        while (true) {
            usize plus = inner.find('+');
            std::string_view part = inner.substr(0, plus);
            if (part == "volatile" && !seen_volatile) {
                seen_volatile = true;
                a.memory |= MEMORY_VOLATILE;
            } else if (part == "mayalias" && !seen_mayalias) {
                seen_mayalias = true;
                a.memory &= u8(~MEMORY_RESTRICT);
            } else {
                return false;
            }
            if (plus == std::string_view::npos) break;
            inner.remove_prefix(plus + 1);
        }
    }
    *out = a;
    return true;
}

// A sampler must name its format, as in "sampler2D(rgba_f16)", and an image both format and
// access, as in "image2D(rgba_f16:rw)". Other kinds take no parentheses at all.
bool parse_uniform_type(std::string_view word, Uniform_Type *out) {
    std::string_view head, inner;
    bool has = false;
    if (!split_parens(word, true, &head, &inner, &has)) return false;
    Uniform_Type t;
    if (!parse_value_kind(head, &t.kind)) return false;
    if (!has) {
        if (is_sampler(t.kind) || is_image(t.kind)) return false;
        *out = t;
        return true;
    }
    usize colon = inner.find(':');
    if (is_sampler(t.kind)) {
        if (colon != std::string_view::npos || !parse_texture_format(inner, &t.format)) return false;
        t.has_format = true;
    } else if (is_image(t.kind)) {
        if (colon == std::string_view::npos || !parse_texture_format(inner.substr(0, colon), &t.format) ||
            !parse_value_access(inner.substr(colon + 1), &t.access))
            return false;
        t.has_format = true;
        t.has_access = true;
    } else {
        return false;
    }
    *out = t;
    return true;
}

bool parse_storage_buffer_type(std::string_view word, Storage_Buffer_Type *out) {
    usize open = word.find('['), close = word.find(']');
    // With neither bracket present both positions are npos, so the word passes on to the plain
    // form.
    if ((open == std::string_view::npos) != (close == std::string_view::npos) || close < open) return false;
    Storage_Buffer_Type t;
    if (open == std::string_view::npos) {
        if (!parse_storage_buffer_kind(word, &t.kind)) return false;
        *out = t;
        return true;
    }
    if (!parse_storage_buffer_kind(word.substr(0, open), &t.kind)) return false;
    std::string_view inner = word.substr(open + 1, close - open - 1);
    if (inner.empty()) {
        // Empty brackets mean an array without a fixed length, stored as -1. "vec4[16]" stores 16,
        // and "vec4[0]" is refused.
        t.length = -1;
    } else {
        i64 n = 0;
        if (!parse_integer(inner, &n) || n < 1) return false;
        t.length = n;
    }
    *out = t;
    return true;
}

bool parse_inout_type(std::string_view word, InOut_Type *out) {
    std::string_view head, inner;
    bool has = false;
    if (!split_parens(word, false, &head, &inner, &has)) return false;
    InOut_Type t;
    if (!parse_inout_kind(head, &t.kind)) return false;
    if (has) {
        if (!find_name(INTERPOLANT_NAMES, inner, &t.interpolant)) return false;
        // Lets the caller tell an interpolant that was written out from the default one.
        t.has_interpolant = true;
    }
    *out = t;
    return true;
}

bool parse_uniform_value(Value_Kind kind, std::string_view word, Uniform_Value *out) {
    Uniform_Value v;
    if (is_sampler(kind) || is_image(kind) || kind == Value_Kind::INT) {
        i64 n = 0;
        if (!parse_integer(word, &n)) return false;
        // Keeps the low 32 bits, so "0xFFFFFFFF" becomes -1 and "4294967297" becomes 1.
        v.i = i32(u32(u64(n)));
        v.tag = Uniform_Value::Tag::I32;
    } else if (kind == Value_Kind::UINT) {
        u64 n = 0;
        if (!parse_unsigned(word, &n)) return false;
        v.u = u32(n);
        v.tag = Uniform_Value::Tag::U32;
    } else if (kind == Value_Kind::FLOAT) {
        f64 d = 0;
        auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), d);
        // The whole word has to be used up: "1.5" passes and "1.5f" does not. from_chars takes no
        // leading plus sign and ignores the locale.
        if (word.empty() || ec != std::errc() || end != word.data() + word.size()) return false;
        v.f = f32(d);
        v.tag = Uniform_Value::Tag::F32;
    } else if (kind == Value_Kind::BOOL) {
        if (word != "true" && word != "false") return false;
        v.b = word == "true";
        v.tag = Uniform_Value::Tag::Bool;
    } else {
        // Vectors and matrices cannot be given as a single word.
        return false;
    }
    *out = v;
    return true;
}

}  // namespace kri
