// The general value formatter used for every message, log line and text file of the system.
//
// Verbs follow C printf ("%d", "%5.2f", "%-8s", "%x", "%c", "%%"; length modifiers such as
// "l" or "z" are accepted and ignored) plus:
//   %v  any value in its natural text: integers in decimal, booleans "true"/"false", floats as
//       the shortest text that reads back to the same 64-bit value (plain notation for decimal
//       exponents -4..5, else "1.5e-05"; "NaN", "+Inf", "-Inf"), durations as the logger's
//       duration text, source locations as "file:line", strings as their bytes.
//   %q  a string in double quotes with backslash escapes.
//   %r  a character (or code point) as itself, UTF-8 encoded.
//   %b  an unsigned integer in binary.
// A verb without its argument writes "%!(MISSING)"; surplus arguments are ignored.
// A type with an overload `void format_value(std::string &out, const T &)`, found by
// argument-dependent lookup, formats through it (enumerations print their names that way);
// "%d" of such an enumeration still prints its number.
#pragma once

#include "core/core.h"

#include <concepts>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace core {

struct Fmt_Arg {
    enum class Kind : u8 { Int, Uint, Float, Bool, Char, String, Pointer, Duration, Location, Custom };
    Kind kind = Kind::Int;
    union {
        i64 i;
        u64 u;
        f64 f;
        bool b;
        char32_t c;
        const void *p;
    };
    std::string_view s{};
    i64 number = 0;  // Custom enumerations: their value, for the numeric verbs
    void (*custom)(std::string &out, const void *value) = nullptr;
    Source_Location loc{};

    Fmt_Arg() : i(0) {}
};

// Appends the text of one formatted template to out.
void format_append(std::string &out, std::string_view fmt, std::span<const Fmt_Arg> args);

// The "%v" text of a 64-bit float (see above).
std::string format_float(f64 value);
void append_float(std::string &out, f64 value);
// The logger's duration text: "850ns", "12.3us", "4.56ms", "1.23s".
void append_duration(std::string &out, Duration d);
// A size for people, in decimal units with one decimal above a kilobyte: "512 bytes", "17.4 KB",
// "3.3 GB".
std::string byte_size_text(u64 bytes);
// Double-quoted with backslash escapes of quotes, backslashes and control characters.
void append_quoted(std::string &out, std::string_view s);
// Appends a code point as UTF-8 (invalid code points become U+FFFD).
void append_utf8(std::string &out, char32_t c);
// Whether the bytes are well-formed UTF-8: shortest forms only, no surrogates, nothing above
// U+10FFFF.
bool utf8_is_valid(std::string_view text);

// A type (an enumeration with a name table, a vector) that brings its own text.
template <class T>
concept Has_Format_Value = requires(std::string &out, const T &value) { format_value(out, value); };

template <class T>
Fmt_Arg make_fmt_arg(const T &value) {
    using D = std::remove_cvref_t<T>;
    Fmt_Arg a;
    if constexpr (Has_Format_Value<D>) {
        a.kind = Fmt_Arg::Kind::Custom;
        a.p = &value;
        a.custom = [](std::string &out, const void *v) { format_value(out, *static_cast<const D *>(v)); };
        if constexpr (std::is_enum_v<D>) a.number = i64(value);
    } else if constexpr (std::is_same_v<D, bool>) {
        a.kind = Fmt_Arg::Kind::Bool;
        a.b = value;
    } else if constexpr (std::is_same_v<D, char>) {
        a.kind = Fmt_Arg::Kind::Char;
        a.c = char32_t(static_cast<unsigned char>(value));
    } else if constexpr (std::is_same_v<D, char32_t>) {
        a.kind = Fmt_Arg::Kind::Char;
        a.c = value;
    } else if constexpr (std::is_enum_v<D>) {
        a.kind = Fmt_Arg::Kind::Int;
        a.i = i64(value);
    } else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) {
        a.kind = Fmt_Arg::Kind::Int;
        a.i = i64(value);
    } else if constexpr (std::is_integral_v<D>) {
        a.kind = Fmt_Arg::Kind::Uint;
        a.u = u64(value);
    } else if constexpr (std::is_floating_point_v<D>) {
        a.kind = Fmt_Arg::Kind::Float;
        a.f = f64(value);
    } else if constexpr (std::is_same_v<D, Duration>) {
        a.kind = Fmt_Arg::Kind::Duration;
        a.i = value.ns;
    } else if constexpr (std::is_same_v<D, Source_Location>) {
        a.kind = Fmt_Arg::Kind::Location;
        a.loc = value;
    } else if constexpr (std::is_convertible_v<const D &, std::string_view>) {
        a.kind = Fmt_Arg::Kind::String;
        a.s = std::string_view(value);
    } else if constexpr (std::is_pointer_v<D>) {
        a.kind = Fmt_Arg::Kind::Pointer;
        a.p = static_cast<const void *>(value);
    } else {
        static_assert(Has_Format_Value<D>, "this type needs a format_value(std::string &, const T &) overload");
    }
    return a;
}

template <class... A>
void format_to(std::string &out, std::string_view fmt, const A &...args) {
    if constexpr (sizeof...(A) == 0) {
        format_append(out, fmt, {});
    } else {
        const Fmt_Arg list[] = {make_fmt_arg(args)...};
        format_append(out, fmt, list);
    }
}

template <class... A>
std::string format(std::string_view fmt, const A &...args) {
    std::string out;
    format_to(out, fmt, args...);
    return out;
}

// The words with a capital first letter (ASCII), as they start a sentence of their own: a
// clause such as a refusal's "its textures need ..." told in a box.
std::string sentence_start(std::string words);

}  // namespace core
