// The value forms of the typed getters, and the getters.
#include "ini/ini_internal.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace ini {

using core::f64;
using core::i64;
using core::u64;
using core::usize;

namespace {

// --- integers ---

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

struct Int_Scan {
    usize consumed = 0;
    i64 value = 0;
    bool overflow = false;
};

Int_Scan scan_int(std::string_view text) {
    Int_Scan scan;
    usize i = 0;
    bool negative = false;
    if (text.size() > 1 && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        i = 1;
    }
    u64 base = 10;
    if (text.size() - i > 2 && text[i] == '0') {
        switch (text[i + 1]) {
        case 'b': base = 2; break;
        case 'o': base = 8; break;
        case 'd': base = 10; break;
        case 'z': base = 12; break;
        case 'x': base = 16; break;
        default: base = 0; break;
        }
        if (base != 0)
            i += 2;
        else
            base = 10;
    }
    // The magnitude may reach 2^63 only for a negative number.
    const u64 limit = negative ? u64(1) << 63 : u64(std::numeric_limits<i64>::max());
    u64 magnitude = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c == '_') continue;
        u64 d = u64(digit_value(c));
        if (d >= base) break;
        if (magnitude > (limit - d) / base) scan.overflow = true;
        if (!scan.overflow) magnitude = magnitude * base + d;
    }
    scan.consumed = i;
    if (!scan.overflow) scan.value = negative ? i64(0 - magnitude) : i64(magnitude);
    return scan;
}

// --- floats ---

bool is_dec(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_dec(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool starts_with_nocase(std::string_view text, usize at, std::string_view word) {
    if (text.size() - at < word.size()) return false;
    for (usize k = 0; k < word.size(); ++k) {
        char c = text[at + k];
        if (c >= 'A' && c <= 'Z') c = char(c + ('a' - 'A'));
        if (c != word[k]) return false;
    }
    return true;
}

// Reads a run of digits from text[*at]; an underscore is skipped when a digit stands on both
// sides of it. Appends the digits to clean and returns how many there were.
usize scan_digits(std::string_view text, usize *at, bool (*is_digit)(char), std::string *clean) {
    usize i = *at;
    usize count = 0;
    while (i < text.size()) {
        char c = text[i];
        if (is_digit(c)) {
            *clean += c;
            ++count;
            ++i;
        } else if (c == '_' && count > 0 && i + 1 < text.size() && is_digit(text[i + 1])) {
            ++i;
        } else {
            break;
        }
    }
    *at = i;
    return count;
}

// Reads an exponent (sign and decimal digits) at text[*at]; leaves *at alone when there is
// none. The exponent's value saturates far beyond any double.
bool scan_exponent(std::string_view text, usize *at, std::string *clean, i64 *exponent) {
    usize i = *at;
    std::string digits;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (scan_digits(text, &i, is_dec, &digits) == 0) return false;
    i64 value = 0;
    for (char c : digits) value = std::min<i64>(value * 10 + (c - '0'), 1'000'000'000);
    *exponent = negative ? -value : value;
    *clean += negative ? '-' : '+';
    *clean += digits;
    *at = i;
    return true;
}

struct Float_Scan {
    usize consumed = 0;
    f64 value = 0;
};

// The power of the first significant digit of a mantissa in its base's digits ("123.4" -> 2,
// "0.005" -> -3), for telling an overflow from an underflow.
i64 leading_power(std::string_view mantissa) {
    usize point = mantissa.find('.');
    i64 int_digits = i64(point == std::string_view::npos ? mantissa.size() : point);
    i64 index = 0;
    for (char c : mantissa) {
        if (c == '.') continue;
        if (c != '0') break;
        ++index;
    }
    return int_digits - 1 - index;
}

// Converts the cleaned text of a finite number; out-of-range magnitudes go to an infinity or
// to zero as rounding would take them.
f64 convert(const std::string &clean, usize mantissa_length, i64 exponent, bool hex, bool negative) {
    f64 value = 0;
    auto res = std::from_chars(clean.data(), clean.data() + clean.size(), value,
                               hex ? std::chars_format::hex : std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range) {
        i64 power = leading_power(std::string_view(clean).substr(0, mantissa_length));
        i64 magnitude = hex ? power * 4 + exponent : power + exponent;
        value = magnitude > 0 ? std::numeric_limits<f64>::infinity() : 0.0;
    } else if (res.ec != std::errc() || res.ptr != clean.data() + clean.size()) {
        value = 0;  // unreachable: the text was checked above
    }
    return negative ? -value : value;
}

Float_Scan scan_float(std::string_view text) {
    Float_Scan scan;
    usize i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (starts_with_nocase(text, i, "inf")) {
        scan.consumed = i + (starts_with_nocase(text, i, "infinity") ? 8 : 3);
        scan.value = negative ? -std::numeric_limits<f64>::infinity() : std::numeric_limits<f64>::infinity();
        return scan;
    }
    if (i == 0 && starts_with_nocase(text, 0, "nan")) {
        scan.consumed = 3;
        scan.value = std::numeric_limits<f64>::quiet_NaN();
        return scan;
    }

    // Hexadecimal: 0x, digits with an optional point, then p and a binary exponent.
    if (text.size() - i > 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        usize j = i + 2;
        std::string clean;
        usize digits = scan_digits(text, &j, is_hex, &clean);
        if (j < text.size() && text[j] == '.') {
            clean += '.';
            ++j;
            digits += scan_digits(text, &j, is_hex, &clean);
        }
        usize mantissa_length = clean.size();
        i64 exponent = 0;
        if (digits > 0 && j < text.size() && (text[j] == 'p' || text[j] == 'P')) {
            usize k = j + 1;
            clean += 'p';
            if (scan_exponent(text, &k, &clean, &exponent)) {
                scan.consumed = k;
                scan.value = convert(clean, mantissa_length, exponent, true, negative);
                return scan;
            }
        }
        // Not a complete hexadecimal number: what stands before the "x" is a decimal zero.
    }

    // Decimal: digits, an optional point and digits (one digit at least), an optional exponent.
    usize j = i;
    std::string clean;
    usize digits = scan_digits(text, &j, is_dec, &clean);
    if (j < text.size() && text[j] == '.') {
        clean += '.';
        ++j;
        digits += scan_digits(text, &j, is_dec, &clean);
    }
    if (digits == 0) return scan;  // not a number at all
    usize mantissa_length = clean.size();
    i64 exponent = 0;
    if (j < text.size() && (text[j] == 'e' || text[j] == 'E')) {
        usize k = j + 1;
        std::string exp_clean = "e";
        if (scan_exponent(text, &k, &exp_clean, &exponent)) {
            clean += exp_clean;
            j = k;
        }
    }
    scan.consumed = j;
    scan.value = convert(clean, mantissa_length, exponent, false, negative);
    return scan;
}

// The key lower-cased; ASCII keys without capitals are used as they are.
struct Lower_Key {
    std::string storage;
    std::string_view text;
    explicit Lower_Key(std::string_view key) {
        for (char c : key) {
            if ((c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80) {
                append_lower(storage, key);
                text = storage;
                return;
            }
        }
        text = key;
    }
};

const std::string *find_value(const Section &section, std::string_view key) {
    Lower_Key lower(key);
    auto it = section.values.find(lower.text);
    return it == section.values.end() ? nullptr : &it->second;
}

}  // namespace

bool parse_bool(std::string_view text, bool *out) {
    if (text == "1" || text == "t" || text == "T" || text == "true" || text == "TRUE" || text == "True") {
        *out = true;
        return true;
    }
    if (text == "0" || text == "f" || text == "F" || text == "false" || text == "FALSE" || text == "False") {
        *out = false;
        return true;
    }
    return false;
}

bool parse_int(std::string_view text, i64 *out) {
    if (text.empty()) return false;
    Int_Scan scan = scan_int(text);
    if (scan.overflow || scan.consumed != text.size()) return false;
    *out = scan.value;
    return true;
}

bool parse_f64(std::string_view text, f64 *out) {
    Float_Scan scan = scan_float(text);
    if (scan.consumed == 0 || scan.consumed != text.size()) return false;
    *out = scan.value;
    return true;
}

usize parse_int_prefix(std::string_view text, i64 *out) {
    Int_Scan scan = scan_int(text);
    *out = scan.overflow ? 0 : scan.value;
    return scan.overflow ? 0 : scan.consumed;
}

usize parse_f64_prefix(std::string_view text, f64 *out) {
    Float_Scan scan = scan_float(text);
    *out = scan.value;
    return scan.consumed;
}

bool get_bool(const Section &section, std::string_view key, bool default_value) {
    const std::string *value = find_value(section, key);
    bool result = default_value;
    if (value && parse_bool(*value, &result)) return result;
    return default_value;
}

i64 get_int(const Section &section, std::string_view key, i64 default_value) {
    const std::string *value = find_value(section, key);
    i64 result = default_value;
    if (value && parse_int(*value, &result)) return result;
    return default_value;
}

f64 get_f64(const Section &section, std::string_view key, f64 default_value) {
    const std::string *value = find_value(section, key);
    f64 result = default_value;
    if (value && parse_f64(*value, &result)) return result;
    return default_value;
}

std::string_view get_string(const Section &section, std::string_view key, std::string_view default_value) {
    const std::string *value = find_value(section, key);
    return value ? std::string_view(*value) : default_value;
}

}  // namespace ini
