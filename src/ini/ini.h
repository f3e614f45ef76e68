// ini: the small INI dialect of the preferences file, read and written.
//
// Reading turns a text into a two-level table of strings: sections by name, keys to values.
// Section names and keys are stored lower-cased (Unicode simple lower-case mapping, code point
// by code point; bytes that are not valid UTF-8 are kept as they are), keys and values trimmed
// of Unicode white space, quoted values unquoted. Lines the reader cannot use are skipped;
// reading never fails. Only ";" at the start of a line begins a comment. Neither map keeps the
// file's order; each section lists its keys in the order they first appear, so lists read back
// in the order they were written. Comments are not kept: the preferences writer produces the
// whole file anew.
//
// The typed getters read one value out of a section with a default given by the caller; they
// lower-case the key first, so call sites may spell keys with capitals. A missing key, or a
// stored value that is not of the getter's form, yields the default.
//
// The line writers (`ini::write_config_value`, `ini::write_config_string`,
// `ini::write_config_colors`) belong to the application's preferences writer, which is their
// only user; they live here, beside the reader, so that both halves of the dialect stay in one
// place. Everything they write reads back to the same value.
//
// Whole files are read and written by the caller (the file system); this package works on
// texts only. No init or fini. Every procedure is reentrant and takes no locks; a table is
// used by one thread at a time.
#pragma once

#include "core/core.h"

#include <array>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ini {

// Hash and equality that let the maps be searched with a string_view without a copy.
struct String_Hash {
    using is_transparent = void;
    core::usize operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

template <class T>
using String_Map = std::unordered_map<std::string, T, String_Hash, std::equal_to<>>;

// One section: lower-cased, trimmed keys to trimmed, unquoted values. Iteration order is the
// map's own and has nothing to do with the file.
struct Section {
    String_Map<std::string> values{};
    std::vector<std::string> order{};  // the keys of `values`, in the order they first appear
};

// A whole file: lower-cased section names (not trimmed: "[ a ]" is the section " a ") to
// sections. Owns every string; nothing points into the text it was read from.
struct Loaded {
    String_Map<Section> sections{};
};

// Parses a text. Never fails: lines that cannot be used are skipped, and key lines before the
// first section header are ignored. The text may hold any bytes, NUL included.
[[nodiscard]] Loaded load_text(std::string_view text);
// Frees everything the table holds and leaves it empty.
void delete_loaded(Loaded *loaded);

// The section of that name (matched case-insensitively), or nothing.
[[nodiscard]] const Section *find_section(const Loaded &loaded, std::string_view name);
// The section of that name, or a shared empty section when the table has none; every getter
// on the empty section returns its default.
[[nodiscard]] const Section &get_section(const Loaded &loaded, std::string_view name);

// Typed getters. The key is matched case-insensitively.
[[nodiscard]] bool get_bool(const Section &section, std::string_view key, bool default_value);
[[nodiscard]] core::i64 get_int(const Section &section, std::string_view key, core::i64 default_value);
[[nodiscard]] core::f64 get_f64(const Section &section, std::string_view key, core::f64 default_value);
// The stored value itself, not a copy: it lives as long as the table (or the default does).
[[nodiscard]] std::string_view get_string(const Section &section, std::string_view key,
                                          std::string_view default_value);

// The value forms of the getters, for callers that read fields out of a longer value. Each
// returns false, leaving *out alone, when the whole text is not one value of its form:
//  - boolean: exactly 1 t T true TRUE True, or 0 f F false FALSE False;
//  - integer: signed 64-bit; optional sign (when the text is longer than one character), an
//    optional base prefix 0b 0o 0d 0z 0x (2, 8, 10, 12, 16) when more than two characters
//    follow the sign, digits 0-9 a-z A-Z below the base, underscores anywhere; a number out of
//    the 64-bit range is refused;
//  - float: optional sign, decimal digits with an optional point and exponent, or "0x" with a
//    hexadecimal mantissa and a binary exponent after "p"; underscores between digits; inf,
//    infinity (optionally signed) and nan in any case. Numbers beyond the 64-bit range become
//    an infinity, numbers below it zero.
[[nodiscard]] bool parse_bool(std::string_view text, bool *out);
[[nodiscard]] bool parse_int(std::string_view text, core::i64 *out);
[[nodiscard]] bool parse_f64(std::string_view text, core::f64 *out);

// The longest leading part of the text that is a number of the integer or float form: stores
// its value (0 when there is none) and returns how many bytes it takes. An integer out of the
// 64-bit range gives 0 and 0 bytes.
core::usize parse_int_prefix(std::string_view text, core::i64 *out);
core::usize parse_f64_prefix(std::string_view text, core::f64 *out);

// Appends one line: key, " = ", the value in its "%v" text, "\n". Booleans are "true" or
// "false", integers decimal, floats the shortest text that reads back to the same value
// ("60", "0.2", "1e+21", "1e-07", "-0", "NaN", "+Inf", "-Inf").
void write_config_value(std::string &buffer, std::string_view key, bool value);
void write_config_value(std::string &buffer, std::string_view key, core::i64 value);
void write_config_value(std::string &buffer, std::string_view key, core::i32 value);
void write_config_value(std::string &buffer, std::string_view key, core::f64 value);
// Any other type (a pointer that would turn into a bool, an unsigned or a float) is refused at
// compile time: convert it to one of the four first.
template <class T>
void write_config_value(std::string &buffer, std::string_view key, T value) = delete;

// Appends one line: key, " = ", the value, "\n". The value is written as it is unless the
// reader would not read it back unchanged (it begins or ends with white space, begins with a
// double quote, or holds a line feed); then it is written in double quotes with backslash
// escapes.
void write_config_string(std::string &buffer, std::string_view key, std::string_view value);

// Appends a whole section of colours (red, green, blue, alpha): an empty line first unless the
// buffer is empty, "[name]", then "color0 = r g b a", "color1 = ..." in list order.
void write_config_colors(std::string &buffer, std::string_view section_name,
                         std::span<const std::array<core::f64, 4>> colors);

}  // namespace ini
