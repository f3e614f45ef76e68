/*
 * Turns typed arguments and a printf-like template into text appended to a caller's string.
 * format_append copies literal runs, parses each percent specification, takes the next argument
 * and chooses the output by verb and by the argument's kind. append_value gives an argument's
 * natural text and is also the fallback when a verb such as s or c meets another kind. Numeric
 * verbs go through snprintf with a rebuilt specification, while the others write straight to the
 * output and are padded afterwards from the offset where their text began. Apart from the output
 * string no state is carried between calls.
 */
#include "core/format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace core {

void append_utf8(std::string &out, char32_t c) {
    // Replacing surrogates and values past the Unicode range first means the branches below only
    // meet encodable code points, so four bytes are the most ever written.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+20AC gives 0xE0|0x2, 0x80|0x02 and 0x80|0x2C, which are the bytes E2 82 AC.
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Walks sequence by sequence and stops at the first malformed one; empty text is valid.
bool utf8_is_valid(std::string_view text) {
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const usize n = text.size();
    for (usize i = 0; i < n;) {
        const unsigned c = p[i];
        if (c < 0x80) {
            i++;
            continue;
        }
        // The length of the sequence and the range its second byte must fall in (narrower than
        // 80..BF where that excludes overlong forms, surrogates and code points past U+10FFFF).
        usize length = 0;
        unsigned low = 0x80, high = 0xBF;
        // C0 and C1 could only start overlong forms, so the range begins at C2. They end in the
        // final else, as do stray continuation bytes and F5 and above.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            // After E0, a second byte below A0 would encode a value under 0x800, which fits in two
            // bytes. After ED, one above 9F would reach the surrogates at D800.
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        // The length test has to come first: it keeps p[i + 1] and the loop below inside the text
        // when a sequence is cut off at the end. The subtraction cannot wrap because i < n here.
        if (n - i < length || p[i + 1] < low || p[i + 1] > high) return false;
        for (usize k = 2; k < length; k++) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

void append_float(std::string &out, f64 value) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value > 0 ? "+Inf" : "-Inf";
        return;
    }
    // Shortest round-trip digits in scientific form: d[.ddd]e±X.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, usize(res.ptr - buf));
    bool negative = !sci.empty() && sci[0] == '-';
    // The sign is set aside so that the digits can be handled alone, and is written back before
    // either notation. Negative zero therefore comes out as "-0".
    if (negative) sci.remove_prefix(1);
    usize e_pos = sci.find('e');
    std::string_view mantissa = sci.substr(0, e_pos);
    int exponent = 0;
    // std::from_chars does not accept a leading plus, so it is stepped over; a minus is left for
    // it to read.
    std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
    // With the point dropped, the value is the first digit, a point and the remaining digits,
    // times ten to the exponent. Both notations below are built from that pair.
    std::string digits;
    for (char ch : mantissa)
        if (ch != '.') digits += ch;
    if (negative) out += '-';
    if (exponent >= -4 && exponent <= 5) {
        if (exponent < 0) {
            out += "0.";
            // 0.00125 has digits "125" and exponent -3, so two zeros go between "0." and the
            // digits.
            out.append(usize(-exponent - 1), '0');
            out += digits;
        } else {
            // Number of digits before the point. 1234.5 has digits "12345" and exponent 3, so four
            // go before the point and "5" after it; 1200 has only "12" and gets two zeros
            // appended, with no point.
            usize int_len = usize(exponent) + 1;
            if (digits.size() <= int_len) {
                out += digits;
                out.append(int_len - digits.size(), '0');
            } else {
                out.append(digits, 0, int_len);
                out += '.';
                out.append(digits, int_len);
            }
        }
    } else {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1);
        }
        char ebuf[16];
        // The exponent has its sign and at least two digits: 1234567 becomes "1.234567e+06".
        std::snprintf(ebuf, sizeof ebuf, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        out += ebuf;
    }
}

std::string format_float(f64 value) {
    std::string out;
    append_float(out, value);
    return out;
}

std::string byte_size_text(u64 bytes) {
    // Below 1000 the count is exact and has no decimal; only 1 takes the singular.
    if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    // EB is enough as the last unit, since the largest u64 is about 18.4 EB.
    static constexpr const char *UNITS[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    f64 value = f64(bytes) / 1000;
    usize unit = 0;
    // Rounded to one decimal, 999.95 KB reads as 1.0 MB rather than 1000.0 KB.
    while (value >= 999.95 && unit + 1 < std::size(UNITS)) {
        value /= 1000;
        ++unit;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f %s", value, UNITS[unit]);
    return buf;
}

void append_duration(std::string &out, Duration d) {
    char buf[48];
    i64 ns = d.ns;
    // The unit is chosen by magnitude, so negative durations scale like positive ones. Taking it
    // as a float also avoids negating the smallest i64, which would overflow.
    f64 a = std::fabs(f64(ns));
    if (a < 1e3)
        std::snprintf(buf, sizeof buf, "%lldns", (long long)ns);
    else if (a < 1e6)
        std::snprintf(buf, sizeof buf, "%.3gus", f64(ns) / 1e3);
    else if (a < 1e9)
        std::snprintf(buf, sizeof buf, "%.3gms", f64(ns) / 1e6);
    else
        std::snprintf(buf, sizeof buf, "%.3gs", f64(ns) / 1e9);
    out += buf;
}

void append_quoted(std::string &out, std::string_view s) {
    out += '"';
    // The bytes are read as unsigned so that those of multi-byte UTF-8 sequences, 0x80 and up, do
    // not compare as below 0x20 where char is signed; they pass through unescaped.
    for (unsigned char ch : s) {
        switch (ch) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // Control characters without a short escape are written as two hex digits, so byte
            // 0x1B becomes \x1b.
            if (ch < 0x20 || ch == 0x7F) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%02x", ch);
                out += buf;
            } else {
                out += char(ch);
            }
        }
    }
    out += '"';
}

// Splits at the last separator of either style. The result is a view into the path given, so it
// lives no longer than that text; a path ending in a separator gives an empty name.
std::string_view file_name_of(std::string_view path) {
    usize slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string location_text(const Source_Location &loc) {
    std::string out(file_name_of(loc.file_name()));
    out += ':';
    out += std::to_string(loc.line());
    return out;
}

namespace {

// The kind says which union member is read, so it must match the member that was set. For a custom
// argument, p points at the caller's own value, which must still exist at this moment.
void append_value(std::string &out, const Fmt_Arg &a) {
    switch (a.kind) {
    case Fmt_Arg::Kind::Int: out += std::to_string(a.i); break;
    case Fmt_Arg::Kind::Uint: out += std::to_string(a.u); break;
    case Fmt_Arg::Kind::Float: append_float(out, a.f); break;
    case Fmt_Arg::Kind::Bool: out += a.b ? "true" : "false"; break;
    case Fmt_Arg::Kind::Char: append_utf8(out, a.c); break;
    case Fmt_Arg::Kind::String: out += a.s; break;
    case Fmt_Arg::Kind::Pointer: {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%p", a.p);
        out += buf;
        break;
    }
    case Fmt_Arg::Kind::Duration: append_duration(out, Duration{a.i}); break;
    case Fmt_Arg::Kind::Location: out += location_text(a.loc); break;
    case Fmt_Arg::Kind::Custom: a.custom(out, a.p); break;
    }
}

// Pads the text written since start to the given width, counted in bytes. A width of zero or less,
// including the -1 for "none given", does nothing, and longer text is never cut. Right alignment
// inserts the spaces at start, so what was in the string before stays untouched.
void pad(std::string &out, usize start, int width, bool left) {
    usize len = out.size() - start;
    if (width <= 0 || len >= usize(width)) return;
    usize fill = usize(width) - len;
    if (left)
        out.append(fill, ' ');
    else
        out.insert(start, fill, ' ');
}

}  // namespace

void format_append(std::string &out, std::string_view fmt, std::span<const Fmt_Arg> args) {
    usize next = 0;
    usize i = 0;
    while (i < fmt.size()) {
        char ch = fmt[i];
        if (ch != '%') {
            usize j = fmt.find('%', i);
            if (j == std::string_view::npos) j = fmt.size();
            out.append(fmt.substr(i, j - i));
            i = j;
            continue;
        }
        // Handled before any argument is looked at, so a doubled percent sign uses none up.
        if (i + 1 < fmt.size() && fmt[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        // Parse flags, width, precision and length, then the verb.
        usize spec_start = i++;
        std::string flags;
        while (i < fmt.size() && std::strchr("-+ 0#", fmt[i]) && fmt[i] != '\0') flags += fmt[i++];
        // -1 stands for "not given". That differs from zero for the precision, where a lone point
        // means 0.
        int width = -1, precision = -1;
        if (i < fmt.size() && fmt[i] == '*') {
            // A star takes its number from the same argument list, ahead of the value it applies
            // to, so "%*d" uses two arguments.
            width = next < args.size() ? int(args[next++].i) : 0;
            ++i;
        } else {
            while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') width = (width < 0 ? 0 : width * 10) + (fmt[i++] - '0');
        }
        if (i < fmt.size() && fmt[i] == '.') {
            ++i;
            precision = 0;
            if (i < fmt.size() && fmt[i] == '*') {
                precision = next < args.size() ? int(args[next++].i) : 0;
                ++i;
            } else {
                while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') precision = precision * 10 + (fmt[i++] - '0');
            }
        }
        while (i < fmt.size() && std::strchr("hlLqjzt", fmt[i]) && fmt[i] != '\0' && fmt[i] != 'q') ++i;
        if (i >= fmt.size()) {
            out.append(fmt.substr(spec_start));
            break;
        }
        char verb = fmt[i++];
        if (next >= args.size()) {
            out += "%!(MISSING)";
            continue;
        }
        // A copy, because a custom argument may be turned into an integer just below and the
        // caller's list is const.
        Fmt_Arg a = args[next++];
        if (a.kind == Fmt_Arg::Kind::Custom && std::strchr("diuxXobfFeEgGaA", verb)) {
            a.kind = Fmt_Arg::Kind::Int;
            a.i = a.number;
        }
        bool left = flags.find('-') != std::string::npos;
        usize start = out.size();
        switch (verb) {
        case 'v': append_value(out, a); break;
        case 's':
            if (a.kind == Fmt_Arg::Kind::String) {
                std::string_view s = a.s;
                // Precision limits a string by bytes, not by characters.
                if (precision >= 0 && usize(precision) < s.size()) s = s.substr(0, usize(precision));
                out += s;
            } else {
                append_value(out, a);
            }
            break;
        case 'q':
            if (a.kind == Fmt_Arg::Kind::String) {
                append_quoted(out, a.s);
            } else {
                // Other kinds are first written to a temporary string so that the quotes and
                // escapes cover their whole text.
                std::string tmp;
                append_value(tmp, a);
                append_quoted(out, tmp);
            }
            break;
        case 'r':
        case 'c':
            if (a.kind == Fmt_Arg::Kind::Char) append_utf8(out, a.c);
            else if (a.kind == Fmt_Arg::Kind::Int || a.kind == Fmt_Arg::Kind::Uint) append_utf8(out, char32_t(a.u));
            else append_value(out, a);
            break;
        case 'b': {
            u64 v = a.kind == Fmt_Arg::Kind::Bool ? u64(a.b) : a.u;
            std::string bits;
            // Testing after the body lets zero print as "0". Digits are inserted at the front,
            // lowest bit first: 5 gives "1", "01", then "101".
            do {
                bits.insert(bits.begin(), char('0' + (v & 1)));
                v >>= 1;
            } while (v);
            // Zero fill is done here because pad only adds spaces; pad then finds the width
            // already reached.
            if (width > 0 && flags.find('0') != std::string::npos && bits.size() < usize(width))
                bits.insert(0, usize(width) - bits.size(), '0');
            out += bits;
            break;
        }
        case 'd': case 'i': case 'u': case 'x': case 'X': case 'o':
        case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A': {
            // The specification is rebuilt from the parsed parts instead of being passed on.
            // Length modifiers of the template are thereby dropped, and "ll" is added for integers
            // to match the 64-bit value handed to snprintf.
            std::string spec = "%" + flags;
            if (width >= 0) spec += std::to_string(width);
            if (precision >= 0) spec += "." + std::to_string(precision);
            char buf[512];
            bool is_float_verb = std::strchr("fFeEgGaA", verb) != nullptr;
            if (is_float_verb) {
                f64 v = a.kind == Fmt_Arg::Kind::Float ? a.f
                        : a.kind == Fmt_Arg::Kind::Uint ? f64(a.u)
                                                        : f64(a.i);
                spec += verb;
                std::snprintf(buf, sizeof buf, spec.c_str(), v);
            } else if (a.kind == Fmt_Arg::Kind::Float) {
                // A float under an integer verb prints in decimal with its fraction cut off: 3.9
                // gives 3.
                spec += "lld";
                std::snprintf(buf, sizeof buf, spec.c_str(), (long long)a.f);
            } else {
                bool is_unsigned_verb = verb != 'd' && verb != 'i';
                spec += "ll";
                spec += verb;
                if (is_unsigned_verb || a.kind == Fmt_Arg::Kind::Uint)
                    std::snprintf(buf, sizeof buf, spec.c_str(), (unsigned long long)a.u);
                else
                    std::snprintf(buf, sizeof buf, spec.c_str(), (long long)a.i);
                // Prints an unsigned argument under "%d" again with "u" as the conversion,
                // replacing the text in buf. The largest u64 thus shows as 18446744073709551615,
                // not -1.
                if (!is_unsigned_verb && a.kind == Fmt_Arg::Kind::Uint && verb == 'd')
                    std::snprintf(buf, sizeof buf, (spec.substr(0, spec.size() - 1) + "u").c_str(), (unsigned long long)a.u);
            }
            out += buf;
            width = -1;  // snprintf already padded
            break;
        }
        case 'p': append_value(out, a); break;
        default:
            out.append(fmt.substr(spec_start, i - spec_start));
            // An unknown verb gives its argument back for the next specification: "%y %d" with 7
            // writes "%y 7". The continue also skips the padding.
            --next;
            continue;
        }
        pad(out, start, width, left);
    }
}

// Works on its own copy of the words. Empty text, and text starting with anything but a to z,
// comes back unchanged.
std::string sentence_start(std::string words) {
    if (!words.empty() && words[0] >= 'a' && words[0] <= 'z') words[0] = char(words[0] - 'a' + 'A');
    return words;
}

}  // namespace core
