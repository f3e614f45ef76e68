// kui_string_conversion: numbers as display text and typed text back into numbers, for the
// number widgets.
//
// A converter pairs a format procedure with a parse procedure. Formats are printf-style with
// an optional unit after the number; parsing drops a trailing unit or word and evaluates the
// rest as an expression (expr_lang), so users may type arithmetic such as "2+3 px".
//
// No init or fini: the two fixed converters are constants. Main thread only (the format
// strings of run-time converters are kept in one table of the package).
#pragma once

#include "core/core.h"

#include <string>
#include <string_view>

namespace kui_string_conversion {

using core::f64;

struct Converter;

struct Parse_Result {
    f64 value = 0;
    bool ok = false;
};

using Parse_Proc = Parse_Result (*)(const Converter *converter, std::string_view text);
using Format_Proc = std::string (*)(const Converter *converter, f64 value);

struct Converter {
    Parse_Proc parse = nullptr;
    Format_Proc format = nullptr;
    // A run-time converter's format string (a `const std::string *`); null for the fixed ones.
    const void *data = nullptr;
};

// The number part of a text (up to the last digit or ")" before the first "of " or "per ", or
// in the whole text) evaluated as an expression. A text without a digit or ")" is invalid, and
// so is one the expression language rejects.
Parse_Result parse_number_text(std::string_view text);
// parse_number_text as a converter's parse procedure (the converter is not read).
Parse_Result parse_value(const Converter *converter, std::string_view text);

std::string format_float(const Converter *converter, f64 value);         // "%f"
std::string format_whole_number(const Converter *converter, f64 value);  // "%.0f"
// The value through the converter's format string.
std::string format_with_format_string(const Converter *converter, f64 value);

// printf-style formatting of one f64: "%%" is a percent sign; the verbs f, F, e, E, g, G and a
// take the value with their flags, width and precision, d and i take it rounded to a whole
// number, v writes its shortest exact form; any other "%" sequence is copied as it stands.
std::string format_number(std::string_view format, f64 value);

// A converter for a display format with a unit shown after a space ("%.0f" with "%" prints 50
// as "50 %"). The format string is kept for the rest of the run; equal pairs share it.
Converter runtime_format_converter(std::string_view format, std::string_view unit);

Converter init_float_converter();
Converter init_whole_number_converter();
inline const Converter float_converter = init_float_converter();
inline const Converter whole_number_converter = init_whole_number_converter();

// An all-zero converter stands for the float converter.
Converter converter_or_default(const Converter &converter);

// A converter (passed as user data) as the format and parse procedures of the number text
// boxes.
std::string format_adapter(f64 value, void *converter);
Parse_Result parse_adapter(std::string_view text, void *converter);

}  // namespace kui_string_conversion
