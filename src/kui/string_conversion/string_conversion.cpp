// Number formats with units, and typed numbers read through the expression language.
#include "kui/string_conversion/kui_string_conversion.h"

#include "expr_lang/expr_lang.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <unordered_set>

namespace kui_string_conversion {

Parse_Result parse_number_text(std::string_view text) {
    // The scan ends before the earlier of "of " and "per ".
    core::usize end = text.size();
    for (std::string_view word : {std::string_view("of "), std::string_view("per ")}) {
        core::usize at = text.find(word);
        if (at != std::string_view::npos && at < end) end = at;
    }
    // Back to the last digit or ")": units and trailing words are dropped.
    while (end > 0) {
        char c = text[end - 1];
        if ((c >= '0' && c <= '9') || c == ')') break;
        --end;
    }
    if (end == 0) return {};
    expr_lang::Result r = expr_lang::evaluate(text.substr(0, end));
    if (!r.value) return {};
    return {*r.value, true};
}

Parse_Result parse_value(const Converter *, std::string_view text) { return parse_number_text(text); }

std::string format_number(std::string_view format, f64 value) {
    std::string out;
    core::usize i = 0;
    while (i < format.size()) {
        char c = format[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        // One conversion: flags, width, precision, verb. Widths and precisions are bounded so
        // that a format never asks for more than the buffer holds.
        core::usize j = i + 1;
        while (j < format.size() && std::string_view("-+ #0").find(format[j]) != std::string_view::npos) ++j;
        core::usize digits = 0;
        while (j < format.size() && format[j] >= '0' && format[j] <= '9' && digits < 2) ++j, ++digits;
        if (j < format.size() && format[j] == '.') {
            ++j;
            digits = 0;
            while (j < format.size() && format[j] >= '0' && format[j] <= '9' && digits < 2) ++j, ++digits;
        }
        char verb = j < format.size() ? format[j] : '\0';
        std::string spec(format.substr(i, j - i));
        char buf[512];
        int n = -1;
        if (std::string_view("fFeEgGa").find(verb) != std::string_view::npos && verb != '\0') {
            spec += verb;
            n = std::snprintf(buf, sizeof buf, spec.c_str(), value);
        } else if (verb == 'd' || verb == 'i') {
            spec += "lld";
            f64 r = std::round(value);
            long long whole = std::isfinite(r) && std::fabs(r) < 9.2e18 ? (long long)r : 0;
            n = std::snprintf(buf, sizeof buf, spec.c_str(), whole);
        } else if (verb == 'v') {
            auto res = std::to_chars(buf, buf + sizeof buf, value);
            n = int(res.ptr - buf);
        }
        if (n < 0 || verb == '\0') {
            // Not a conversion of a number: copied as it stands.
            out.append(format.substr(i, j - i + (verb != '\0')));
        } else {
            out.append(buf, core::usize(std::min(n, int(sizeof buf) - 1)));
        }
        i = j + (verb != '\0');
    }
    return out;
}

std::string format_float(const Converter *, f64 value) { return format_number("%f", value); }
std::string format_whole_number(const Converter *, f64 value) { return format_number("%.0f", value); }

std::string format_with_format_string(const Converter *converter, f64 value) {
    const auto *format = converter ? static_cast<const std::string *>(converter->data) : nullptr;
    return format ? format_number(*format, value) : format_float(converter, value);
}

Converter runtime_format_converter(std::string_view format, std::string_view unit) {
    std::string full(format);
    if (!unit.empty()) {
        full += ' ';
        for (char c : unit) {
            full += c;
            if (c == '%') full += '%';
        }
    }
    // Formats come from a small fixed set of parameter descriptions, so keeping each distinct
    // one for the run costs little and leaves every converter valid however long it is held.
    static std::unordered_set<std::string> formats;
    const std::string *kept = &*formats.insert(std::move(full)).first;
    return {parse_value, format_with_format_string, kept};
}

Converter init_float_converter() { return {parse_value, format_float, nullptr}; }
Converter init_whole_number_converter() { return {parse_value, format_whole_number, nullptr}; }

Converter converter_or_default(const Converter &c) {
    return !c.parse && !c.format && !c.data ? float_converter : c;
}

std::string format_adapter(f64 value, void *converter) {
    Converter c = converter_or_default(converter ? *static_cast<const Converter *>(converter) : Converter{});
    return c.format(&c, value);
}

Parse_Result parse_adapter(std::string_view text, void *converter) {
    Converter c = converter_or_default(converter ? *static_cast<const Converter *>(converter) : Converter{});
    return c.parse(&c, text);
}

}  // namespace kui_string_conversion
