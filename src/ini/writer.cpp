// The line writers of the preferences file.
#include "ini/ini_internal.h"

#include "core/format.h"

namespace ini {

using core::f64;
using core::i32;
using core::i64;
using core::u32;
using core::usize;

namespace {

// Whether the reader would not give the value back as it stands: trimming would eat white
// space at either end, a leading quote would be taken for a quoted value, and a line feed
// would end the line (and let the rest pass for lines of its own).
bool needs_quotes(std::string_view value) {
    if (value.empty()) return false;
    if (value.front() == ' ' || value.back() == ' ' || value.front() == '"') return true;
    if (value.find('\n') != std::string_view::npos) return true;
    ini::Utf8_Char first = ini::decode_first(value);
    ini::Utf8_Char last = ini::decode_last(value);
    return (first.valid && ini::is_white_space(first.code)) || (last.valid && ini::is_white_space(last.code));
}

void append_hex(std::string &out, char kind, u32 value, int digits) {
    static const char hex[] = "0123456789abcdef";
    out += '\\';
    out += kind;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += hex[(value >> shift) & 15];
}

void append_quoted_value(std::string &out, std::string_view value) {
    out += '"';
    while (!value.empty()) {
        ini::Utf8_Char ch = ini::decode_first(value);
        if (!ch.valid) {
            // Bytes that are not UTF-8 are kept byte for byte.
            for (usize k = 0; k < ch.length; ++k) append_hex(out, 'x', static_cast<unsigned char>(value[k]), 2);
            value.remove_prefix(ch.length);
            continue;
        }
        char32_t c = ch.code;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case 7: out += "\\a"; break;
        case 8: out += "\\b"; break;
        case 9: out += "\\t"; break;
        case 10: out += "\\n"; break;
        case 11: out += "\\v"; break;
        case 12: out += "\\f"; break;
        case 13: out += "\\r"; break;
        default:
            // The escape character goes out as \x1b with the other control characters, since
            // the reader knows no \e.
            if (c < 32)
                append_hex(out, 'x', u32(c), 2);
            else if ((c >= 127 && c <= 160) || c == 173)
                append_hex(out, 'u', u32(c), 4);
            else if (c > 0xFFFF)
                append_hex(out, 'U', u32(c), 8);
            else if (c > 255)
                append_hex(out, 'u', u32(c), 4);
            else
                out.append(value.substr(0, ch.length));
        }
        value.remove_prefix(ch.length);
    }
    out += '"';
}

}  // namespace

void write_config_value(std::string &buffer, std::string_view key, bool value) {
    core::format_to(buffer, "%s = %v\n", key, value);
}

void write_config_value(std::string &buffer, std::string_view key, i64 value) {
    core::format_to(buffer, "%s = %v\n", key, value);
}

void write_config_value(std::string &buffer, std::string_view key, i32 value) {
    core::format_to(buffer, "%s = %v\n", key, value);
}

void write_config_value(std::string &buffer, std::string_view key, f64 value) {
    core::format_to(buffer, "%s = %v\n", key, value);
}

void write_config_string(std::string &buffer, std::string_view key, std::string_view value) {
    buffer += key;
    buffer += " = ";
    if (needs_quotes(value))
        append_quoted_value(buffer, value);
    else
        buffer += value;
    buffer += '\n';
}

void write_config_colors(std::string &buffer, std::string_view section_name,
                         std::span<const std::array<f64, 4>> colors) {
    if (!buffer.empty()) buffer += '\n';
    core::format_to(buffer, "[%s]\n", section_name);
    std::string key;
    std::string value;
    for (usize i = 0; i < colors.size(); ++i) {
        const std::array<f64, 4> &c = colors[i];
        key.clear();
        value.clear();
        core::format_to(key, "color%d", i);
        core::format_to(value, "%v %v %v %v", c[0], c[1], c[2], c[3]);
        write_config_string(buffer, key, value);
    }
}

}  // namespace ini
